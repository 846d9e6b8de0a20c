// The main frame's about box.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectAbout() { }
