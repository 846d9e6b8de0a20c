// The main frame's special-data packages and dictionaries.

#include "app/widgets/mainframe.h"
#include "app/widgets/packagecontroller.h"

void CMainFrame::ConnectPackages()
{
    m_packages = new CPackageController(*this);
    m_packages->RegisterCommands(*this);
    // The session bus's GenerateSpecialData (message 6028).
    m_generateSpecialData = [this] { return m_packages->GenerateSpecialData(); };
}
