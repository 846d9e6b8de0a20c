// The main frame's script checking tools and their reports.

#include "app/widgets/mainframe.h"

#include "app/widgets/checktoolscontroller.h"

void CMainFrame::ConnectCheckTools()
{
    m_checkTools = new CCheckToolsController(*this);
    m_checkTools->RegisterCommands(*this);
}
