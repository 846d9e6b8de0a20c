// The main frame's fine outline and word lists.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectFineOutline() { }
