// The main frame's tutoring list, analysis and hooking.

#include "app/widgets/mainframe.h"

void CMainFrame::ConnectTutoring() { }

void CMainFrame::LoadTutorScript(const QString &) { }

void CMainFrame::ClearTutorScriptRows() { }
