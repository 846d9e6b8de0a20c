#include "app/widgets/dbusinterface.h"

#include "app/widgets/mainframe.h"

#include <QDBusConnection>

CDBusInterface::CDBusInterface(CMainFrame *frame)
    : QObject(frame)
    , m_frame(frame)
{ }

bool CDBusInterface::Register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(QStringLiteral("/MainFrame"), this, QDBusConnection::ExportAllSlots))
        return false;
    // A second instance keeps its object but cannot own the name.
    bus.registerService(QStringLiteral("org.quorvel.Quorvel"));
    return true;
}

void CDBusInterface::TurnPage(int direction)
{
    m_frame->TurnPage(direction);
}

QString CDBusInterface::GetProjectFile() const
{
    return m_frame->GetProjectFile();
}

QString CDBusInterface::GetScriptPath() const
{
    return m_frame->GetScriptPath();
}

int CDBusInterface::GenerateSpecialData()
{
    return m_frame->GenerateSpecialData();
}
