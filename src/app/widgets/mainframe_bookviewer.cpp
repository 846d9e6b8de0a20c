// The main frame's book viewer pane.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectBookViewer() { }

void CMainFrame::LoadBookData(const QString &) { }
