#pragma once

// The main frame's project commands: new book, book settings, open project
// (command, dropped files, command line, recent items), browse the project
// folder, language names, and the recent-project menu. Opening runs on the
// frame's worker; its result is put into the application state on the
// user-interface thread only when it succeeded, so a failed open leaves the
// previous project as it was.
//
// A project is edited in one window at a time: the window holds the folder
// of the project it has open (ProjectLock), from before its opening writes
// anything until another project is opened or the controller goes. An
// opening of a folder another window holds is refused and changes nothing;
// the window's own folder opens again as ever.

#include "app/projectopener.h"
#include "platform/projectlock.h"
#include "project/recentprojects.h"

#include <QAction>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>

class CProgressSinkAdapter;
class CProgressWnd;
class CommandRegistry;
class CWorker;
class QMenu;
class QWidget;
struct BookWizardBuffer;

// What the project commands need of the main frame.
class ProjectFrameServices
{
public:
    virtual ~ProjectFrameServices() = default;
    // Parent of dialogs and message boxes.
    virtual QWidget *FrameWindow() = 0;
    // Offers to save changed outlines; false when the author cancels.
    virtual bool AskSaveOutlines() = 0;
    virtual void SetStatusText(int indicator, const QString &text) = 0;
    virtual void SetFrameTitle(const QString &title) = 0;
    virtual void ShowPaneTab(int controlId) = 0;
    // Forgets the pair last opened from the outline-totals list.
    virtual void ResetTotalsPair() = 0;
    // Puts the point-read script, read on the opening's worker, into the
    // script list in one step (and remembers it as the frame's script path);
    // a file that could not be read leaves the list empty.
    virtual void TakeScriptFile(ScriptFileContent script) = 0;
    // Loads the tutoring script into the tutoring list, or empties it; what
    // the opening tells of it (why it was not read, what was not read as
    // written).
    virtual QStringList LoadTutorScript(const QString &path) = 0;
    virtual void ClearTutorScriptRows() = 0;
    // Shows a generated book data file in the book tree.
    virtual void LoadBookData(const QString &path) = 0;
    // False when the desktop has no file manager that took the folder.
    virtual bool OpenFolderInFileManager(const QString &folder) = 0;
    // An end of the program has been asked for: an opening that finishes
    // now is not taken in.
    virtual bool EndAskedFor() = 0;
};

class CProjectController : public QObject
{
    Q_OBJECT
public:
    // Status-bar panes and pane tabs the commands use.
    static constexpr int kModeIndicator = 59145;
    static constexpr int kMessageIndicator = 59148;
    static constexpr int kPageViewTab = 3004;
    static constexpr int kBookTreeTab = 3005;

    // The worker is the frame's one worker; recentIniPath "" means the
    // program ini file.
    CProjectController(ProjectFrameServices *frame, CWorker *worker,
        const QString &recentIniPath = QString(), QObject *parent = nullptr);
    ~CProjectController() override;

    // The project commands and the recent-project items, with their enabled
    // tests.
    void RegisterCommands(CommandRegistry &commands);

    CRecentProjectList &RecentProjects() { return m_recentProjects; }
    // Loads the list and fills the popup "最近打开文件" (items go in front of
    // the clear command's action, data 32962).
    void LoadRecentProjects(QMenu *popup);
    void RebuildRecentMenu(QMenu *popup = nullptr);

    void OnNewBook(); // 32776
    void OnEditBook(); // 32777
    void OnBrowseProjectFolder(); // 32783
    bool IsBrowseProjectFolderEnabled() const;
    void OnLanguageNames(); // 32898
    void OnOpenProject(); // 32772
    void OnDropFiles(const QStringList &paths);
    // Starts opening on the worker: 1 started, 0 refused (a job runs, or
    // another window holds the project).
    int OpenProjectAsync(const QString &path);
    // Opens on the user-interface thread (after creating a new book).
    bool OpenProject(const QString &path, bool readState);
    // A recent item chosen in the menu or by its command: asks to save the
    // outlines on screen first, then opens it (OnRecentFile).
    void ChooseRecentFile(int commandId); // 32957 .. 32961
    void OnRecentFile(int commandId);
    void OnClearRecentFiles(); // 32962
    bool IsClearRecentFilesEnabled() const { return m_recentProjects.Count() > 0; }

    // Answers to the opening's questions; run on the user-interface thread.
    int AskConversionKind(const QString &oldProjectPath);
    bool AskRenamePictures();
    // The project file names a script outside the project: copy it in (as
    // copyPath, beside sameNamed when that is the project's own)?
    bool AskCopyScriptIntoProject(
        const QString &scriptPath, const QString &copyPath, const QString &sameNamed);

Q_SIGNALS:
    // A project opened by the worker: the frame asks for the start page with
    // this work mode (the one stored in the project file).
    void WM_CHOOSE_START_PAGE(int workMode);
    // Any successful open, on the user-interface thread.
    void projectOpened(const QString &projectFile);

protected:
    // The interactive parts, replaceable in tests.
    virtual int RunBookWizard(BookWizardBuffer *buffer);
    virtual QString PromptForFilePath(bool open, const QString &filter);
    // html is in the program's HTML dialect; returns the pressed button id.
    virtual int ShowMessage(const QString &html, unsigned type, const QString &caption,
        const QMap<int, QString> &buttonTexts = {});
    // One of the opening's questions: shown, or, for the opening's job,
    // written down once the job is told to stop or an end has been asked
    // for (ui/unansweredbox.h).
    int AskForOpening(
        const QString &html, unsigned type, const QMap<int, QString> &buttonTexts = {});
    virtual void RunLanguageNamesDialog(const QString &projectFolder);

private:
    class Questions;

    bool StartOpenWorker(const QString &path);
    // Makes sure this window may write in folder: the folder it holds, the
    // one already claimed for the opening under way, or one it holds in
    // claim now. False when another window holds it: *refusal says so, and
    // claim holds nothing.
    bool ClaimProjectFolder(const QString &folder, ProjectLock &claim, QString *refusal);
    // The opening under way ends: opened in folder, the window holds that
    // folder from now on; otherwise the claim goes and the window keeps the
    // folder it held. What to tell of a folder newly held without a lock.
    QString SettleClaim(bool opened, const QString &folder = QString());
    // The refusal, now or (for an opening started from anywhere, the
    // command line before the frame shows) once the frame's loop runs.
    void TellRefusal(const QString &refusal, bool later);
    void RevealFolder(const QString &folder);
    void FinishOpen(ProjectOpenResult result, bool fromWorker);
    void ApplyOpenResult(ProjectOpenResult &result);
    void CloseProgress();
    QWidget *Window() const;

    ProjectFrameServices *m_frame;
    QPointer<CWorker> m_worker;
    CRecentProjectList m_recentProjects;
    QPointer<QMenu> m_recentMenu;
    QList<QPointer<QAction>> m_recentActions;
    std::unique_ptr<Questions> m_questions;
    // A question of the opening's job is being answered (not one of an
    // opening on this thread).
    bool m_askingForJob = false;
    QPointer<CProgressWnd> m_progress;
    std::unique_ptr<CProgressSinkAdapter> m_progressSink;
    // The open project's folder, and the folder an opening under way has
    // claimed.
    ProjectLock m_hold;
    ProjectLock m_claim;
};
