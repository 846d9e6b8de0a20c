// The main frame's script dialog, find, check dialog, unrecognised words, script-list menu.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectScriptDialogs() { }
