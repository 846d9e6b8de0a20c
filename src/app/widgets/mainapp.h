#pragma once

// Start-up and exit of the program around the main frame.

#include <QByteArray>
#include <QLocale>
#include <QStringList>

#include <memory>

class CMainFrame;
class QObject;
class QSettings;
class QTranslator;
class SettingsStage;

// Qt's dialogs write dates and sizes in the system locale, which Qt reads
// from the environment once, while the application object is made. Made
// before that object and restored right after it, this puts the program's
// Chinese there for that moment only: the author's own environment stays as
// it was for glibc and for the programs started from here.
class CChineseSystemLocale
{
public:
    CChineseSystemLocale();
    ~CChineseSystemLocale() { Restore(); }
    void Restore();

private:
    bool m_restored = false;
    bool m_hadValue = false;
    QByteArray m_value;
};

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
    // Ends the program: lets go of the frame and all it holds before main()
    // returns; returns the exit code.
    int ExitInstance(int code);

    CMainFrame *MainFrame() const { return m_frame.get(); }

    // The project path of a command line: the arguments after the program,
    // without one pair of surrounding quotes.
    static QString ProjectPathFromArguments(const QStringList &arguments);

    // The file of Qt's own Chinese texts (file dialogs, standard buttons).
    static QString QtTranslationsFile();

private:
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<QTranslator> m_missingQtTexts;
    QLocale m_localeBefore;
    std::unique_ptr<SettingsStage> m_qtSettings; // Qt's own settings
    std::unique_ptr<QSettings> m_qtSettingsHeld; // what Qt holds of them
    std::unique_ptr<QObject> m_qtSettingsWatch; // looks at Qt's writes of them
    std::unique_ptr<CMainFrame> m_frame;
};
