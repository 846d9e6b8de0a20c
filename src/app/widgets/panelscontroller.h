#pragma once

// The frame's pane commands (which tab comes to the front, and which menu
// items show as checked), the help file, the updater, the attribute help,
// the book's grid compensation, the whole book's quiz type and the copy of
// the tutoring rows into the parsed-script pane.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CMainFrame;
class CommandRegistry;
class CTutorList;
struct GridCompensation;

class CPanelsController : public QObject
{
    Q_OBJECT
public:
    // tutor: the tutoring list whose converted rows pane 3015 copies (may be
    // null: the pane then stays empty).
    CPanelsController(CMainFrame &frame, CTutorList *tutor);

    void RegisterCommands(CommandRegistry &commands);

    void OnHelp(); // 32816
    void OnCheckUpdate(); // 32931
    void OnQueryOutlineAttributes(); // 32980
    void OnAdjustBookGrid(); // 32981
    void OnQuizType(int type); // 32984 (0, book click), 32985 (1, screen click)
    void OnShowParsedScript(); // 32997

    // Replaceable in tests: opening a document with the desktop's program,
    // starting a program (both false when that failed), the message box
    // (text in the program's HTML dialect, MB_* type, caption; the pressed
    // button) and the compensation dialog (false when not confirmed).
    std::function<bool(const QString &path)> m_openDocument;
    std::function<bool(const QString &program, const QStringList &arguments)> m_startProgram;
    std::function<int(const QString &html, unsigned type, const QString &caption)> m_showMessage;
    std::function<bool(GridCompensation *compensation)> m_editCompensation;

private:
    // Registers a command that brings a pane to the front and, when checked
    // is set, shows its item checked while the pane is open.
    void registerPane(CommandRegistry &commands, int id, int pane, bool checked);

    CMainFrame &m_frame;
    CTutorList *m_tutor;
};
