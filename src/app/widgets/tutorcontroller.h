#pragma once

// The tutoring pane and the script commands that bring scripts into a
// project: analysing the point-read script (F10, on the worker), hooking a
// point-read script to a page pair, hooking a tutoring script and showing
// the tutoring list. The list on screen is only ever changed on the
// user-interface thread: the worker reads into a copy that is swapped in.

#include "platform/diskversion.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CMainFrame;
class CommandRegistry;
class CScriptList;
class CTutorList;
struct ScriptFileContent;
struct ScriptRow;

class CTutorController : public QObject
{
    Q_OBJECT
public:
    explicit CTutorController(CMainFrame &frame);
    ~CTutorController() override;

    void RegisterCommands(CommandRegistry &commands);

    CTutorList *TutorList() const { return m_tutor; }

    // Project opening: the hooked tutoring script into the pane, or none.
    // What the opening tells of it (why it was not read, what was read
    // otherwise than written), each also in the monthly log.
    QStringList LoadTutorScript(const QString &path);
    void ClearTutorScriptRows();

    void OnAnalyseScript(); // 32780
    bool CanAnalyseScript() const;
    void OnHookScript(); // 32853
    void OnHookTutorScript(); // 32978
    void OnShowTutorList(); // 32979
    bool UpdateShowTutorList();

    // Loads and, when it is a workbook or lies outside the project's script
    // folder, converts a point-read script into the project (on the
    // user-interface thread). False when it could not be read or its copy
    // could not be made: the author has been told why, and the list, the
    // current script, the book record and the status are as they were.
    bool AnalyseScript(const QString &path);
    // "更改" in the hook-page dialog: the script chosen is read first and
    // becomes the book's (record, project file, list) only when it reads
    // and holds data; a workbook through its conversion, as hooking makes
    // it. False, told in one box, when nothing changed.
    bool ChangeScript(const QString &path);
    // Writes rows read from path as the project's .script copy, named after
    // scriptPath, which becomes the current script and the book record's;
    // the list takes the rows back from the copy. What the reading lost
    // (the reader's warnings, given) and what the copy could not hold as
    // read are told in one box. False, told, when the copy could not be
    // written, read back or recorded in the project file: nothing is taken
    // in then, and the copy's file is as it was before.
    bool ConvertScriptToText(const QString &path, const QString &scriptPath,
        const QList<ScriptRow> &rows, const QStringList &lost = {});
    void HookScript(const QString &path, int page, bool setScriptPath, bool noAsk);

    // Replaceable in tests: the open-file question (folder, filter) and the
    // message box (text, type, caption).
    std::function<QString(const QString &folder, const QString &filter)> m_askOpenFile;
    std::function<int(const QString &text, unsigned type, const QString &caption)> m_showMessage;
    // The page chosen last in the hook-page dialog; kept until the program
    // ends.
    int HookedPage() const { return m_hookedPage; }

Q_SIGNALS:
    // An analysis on the worker has ended and its rows are on screen.
    void analysisFinished(bool ok);

private:
    // Whether a script at path is kept as a converted copy in the project's
    // script folder.
    static bool NeedsConversion(const QString &path);
    // The end of an analysis on the worker: a stop changes nothing, a
    // failure (its reason) is told, and otherwise take takes the script in.
    void finishAnalysis(bool stopped, const QString &failure, const QString &statusBefore,
        const std::function<bool()> &take);
    // Takes the rows read from path in through their copy; scriptPath is
    // what the copy is named after. False when the copy could not be made:
    // the status goes back to statusBefore and nothing else changed.
    bool takeAnalysis(const QString &path, const QString &scriptPath, const QList<ScriptRow> &rows,
        const QStringList &lost, const QString &statusBefore);
    // The status an analysis leaves: done once taken, else as it was.
    bool analysed(bool taken, const QString &statusBefore);
    // A .script taken as it stands, as the opening takes it: its rows, path,
    // file time and read warnings become the current script's, and the book
    // record names it. False, told in one box, when it could not be read,
    // holds no data or the project file cannot name it: nothing changed.
    bool takeScriptFile(ScriptFileContent script);
    void setStatus(const QString &text);
    // A box of the analysis's; once an end has been asked for it goes to the
    // monthly log instead.
    int tell(const QString &html, unsigned type);
    // One box with the reader's and the writer's words for what the copy
    // (what, a script or a tutoring script, at target) holds otherwise than
    // the file read.
    void tellConversion(const QString &what, const QString &target, const QStringList &changes);
    // One box with what the reading of the script (what, a script or a
    // tutoring script) at path did not read as written; it is taken in as
    // it is.
    void tellRead(const QString &what, const QString &path, const QStringList &lost);
    void tellLines(const QString &head, const QStringList &lines);
    // One box saying why a script was not taken in and that nothing changed.
    bool refuse(const QString &why);
    // True when the copy at target holds, as now, the script this window
    // shows: saved there by this window's own edits.
    bool holdsTheShownScript(const QString &target, const DiskVersion &now) const;
    // The book record and the project file name path from now on; a project
    // file that cannot take it refuses, and nothing changes.
    bool recordScript(const QString &path);

    CMainFrame &m_frame;
    CTutorList *m_tutor = nullptr;
    int m_hookedPage = 0;
    // What this window last wrote of each script copy: another window's
    // copy made since is asked about, never written over unseen.
    SeenFiles m_seenCopies;
};
