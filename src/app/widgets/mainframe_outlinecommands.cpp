// The main frame's outline list commands, outline dialogs, work modes and
// display commands, each in its controller.

#include "app/widgets/mainframe.h"

#include "app/widgets/displaycontroller.h"
#include "app/widgets/outlinecontroller.h"
#include "app/widgets/workmodecontroller.h"

void CMainFrame::ConnectOutlineCommands()
{
    m_outlineCommands = new COutlineController(*this);
    m_outlineCommands->RegisterCommands(*this);
    m_workModes = new CWorkModeController(*this);
    m_workModes->RegisterCommands(*this);
    m_display = new CDisplayController(*this);
    m_display->RegisterCommands(*this);
}
