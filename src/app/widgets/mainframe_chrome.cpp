// The main frame's closing, tray, chrome, panels, help, checking tools.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectChrome() { }
