#pragma once

// Start-up and exit of the program around the main frame.

#include <QStringList>

#include <memory>

class CMainFrame;
class QTranslator;

class CMainApp
{
public:
    CMainApp();
    ~CMainApp();

    // Starts the program: optional style sheet, updater, the main frame with
    // its settings and panes, a project named on the command line; shows the
    // frame maximised. False when the frame cannot be built (after telling
    // the user).
    bool InitInstance(const QStringList &arguments);
    // Ends the program; returns the exit code.
    int ExitInstance(int code);

    CMainFrame *MainFrame() const { return m_frame.get(); }

    // The project path of a command line: the arguments after the program,
    // without one pair of surrounding quotes.
    static QString ProjectPathFromArguments(const QStringList &arguments);

    // The file of Qt's own Chinese texts (file dialogs, standard buttons).
    static QString QtTranslationsFile();

private:
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<CMainFrame> m_frame;
};
