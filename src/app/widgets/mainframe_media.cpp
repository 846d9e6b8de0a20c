// The main frame's player, playlist, plug-in pane.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectMedia() { }
