// The main frame's settings sheet.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectSettingsSheet() { }
