#include "app/widgets/dbusinterface.h"

#include "app/widgets/mainframe.h"

#include <QDBusConnection>
#include <QFile>

CDBusInterface::CDBusInterface(CMainFrame *frame)
    : QObject(frame)
    , m_frame(frame)
{ }

bool CDBusInterface::Register()
{
    // Without a session bus to be found, asking for one only waits for an
    // autolaunch that cannot help.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFile::exists(runtime + QStringLiteral("/bus"))))
        return false;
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
