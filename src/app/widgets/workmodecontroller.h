#pragma once

// The work modes: study (F2) and quiz (F3) ask for the start page again and
// keep the chosen mode in the project file; cut-out (F4) needs video items in
// the script and keeps the shown pages.

#include <QObject>

#include <functional>

class CMainFrame;
class CommandRegistry;

class CWorkModeController : public QObject
{
    Q_OBJECT
public:
    explicit CWorkModeController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnModeStudy(); // 32877
    void OnModeQuiz(); // 32878
    void OnModeCutOut(); // 32963

    // Writes [工程设置] 勾勒模式 of the open project; replaceable in tests.
    std::function<bool(int mode)> m_writeMode;

private:
    void chooseStartPage(int mode);
    void storeMode();

    CMainFrame &m_frame;
};
