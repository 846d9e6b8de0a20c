// The main frame's drawing and editing outlines in the page views.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectOutlineEditing() { }
