// The main frame's special-data packages and dictionaries.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectPackages() { }
