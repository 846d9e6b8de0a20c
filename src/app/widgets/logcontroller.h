#pragma once

// The log commands: show and delete this month's run log, show the open
// book's build log.

#include <QObject>

class CMainFrame;
class CommandRegistry;

class CLogController : public QObject
{
    Q_OBJECT
public:
    explicit CLogController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnViewMonthLog(); // 32896
    void OnDeleteMonthLog(); // 32897
    void OnViewBookLog(); // 32901

private:
    CMainFrame &m_frame;
};
