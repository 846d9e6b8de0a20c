// The main frame's outline list commands, outline dialogs, work modes, display commands.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectOutlineCommands() { }
