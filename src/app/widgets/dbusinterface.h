#pragma once

// The main frame's answers to other programs, on the session bus as service
// "org.quorvel.Quorvel", object "/MainFrame": turning pages, the open project
// file, the hooked script and the special-data package. Without a session
// bus nothing is registered and nothing is reported.

#include <QObject>
#include <QString>

class CMainFrame;

class CDBusInterface : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.MainFrame")
public:
    explicit CDBusInterface(CMainFrame *frame);
    // True when the object is on the bus.
    bool Register();

public Q_SLOTS:
    // -1 next page pair, 1 previous page pair, other: ask for a page.
    void TurnPage(int direction);
    QString GetProjectFile() const;
    QString GetScriptPath() const;
    // 1 when the user cancelled the choice of a script, else 0.
    int GenerateSpecialData();

private:
    CMainFrame *m_frame;
};
