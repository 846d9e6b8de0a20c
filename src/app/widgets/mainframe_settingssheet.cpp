// The main frame's settings sheet.

#include "app/widgets/mainframe.h"

#include "app/widgets/settingssheetcontroller.h"

#include <algorithm>

void CMainFrame::ConnectSettingsSheet()
{
    m_settingsSheet = new CSettingsSheetController(*this);
    m_settingsSheet->RegisterCommands(*this);
    // Runs once on connecting, without waiting for one of the commands registered above.
    m_settingsSheet->ApplyHideSingleTab();
}

QList<int> CMainFrame::MenuOnlyDisabledCommands() const
{
    // Sorting this copy leaves the frame's collection untouched; 32990 and 32989 come back as
    // 32989, 32990.
    QList<int> ids(m_menuOnlyDisabled.cbegin(), m_menuOnlyDisabled.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}
