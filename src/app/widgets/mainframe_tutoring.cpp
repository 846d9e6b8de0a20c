// The main frame's tutoring list, analysis and hooking.

#include "app/widgets/mainframe.h"

#include "app/widgets/tutorcontroller.h"
#include "script/tutorlist.h"
#include "script/widgets/colorlistctrl.h"

void CMainFrame::ConnectTutoring()
{
    m_tutoring = new CTutorController(*this);
    m_tutoring->RegisterCommands(*this);
    // Pane 3009 shows the loaded tutoring sheet.
    if (m_lstTutor)
        m_lstTutor->setModel(m_tutoring->TutorList());
}

void CMainFrame::ClearTutorScriptRows()
{
    if (m_tutoring)
        m_tutoring->ClearTutorScriptRows();
}
