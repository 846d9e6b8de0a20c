// The main frame's cut-out mode and dialog.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectCutOut() { }
