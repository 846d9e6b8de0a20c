#pragma once

// The program's one top-level window: fifteen panes as tabified dock widgets,
// the menus and toolbar built from the command table (app/commands.h), a
// status bar of nine panes, the tray icon, the splash, timer 1000 and the key
// dispatch of the key bindings. Other parts of the program plug in here:
//   - a pane's widget is made by its factory method (CreatePane) and can be
//     replaced with ReplacePaneWidget;
//   - a command is connected with SetCommandHandler; until then its menu item
//     is shown disabled;
//   - a private message (key bindings with a parameter) is answered by the
//     handler given to SetMessageHandler.

#include "app/commandregistry.h"
#include "app/commands.h"
#include "base/settingsstage.h"

#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class CBookViewerPane;
class CColorListCtrl;
class CGridController;
class CLogController;
class COutlineEditingController;
class CHtmlStatic;
class CImageView;
class COutlineList;
class CPageNavigator;
class CPictureLoader;
class CProgressWnd;
class CProjectController;
class CScriptList;
class CTutorController;
class CWebBrowserView;
class CWorker;
class FrameNavigatorHost;
class FrameOutlineHost;
class FramePageViewState;
class FrameProjectServices;
class MessageBoxPrompter;
class OutlinePrompter;
class OutlineSaver;
class QAction;
class QDialog;
class QDockWidget;
class QLabel;
class QMenu;
class QSettings;
class QSplashScreen;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
struct ScriptFileContent;

// Control ids of the panes.
namespace Pane {
inline constexpr int ScriptList = 3001, OutlineList = 3002, Playlist = 3003, PageView = 3004,
                     BookTree = 3005, InfoLabel = 3006, PluginView = 3007, NextOutlineLabel = 3008,
                     TutorList = 3009, WebView = 3010, PageView2 = 3011, WordList = 3012,
                     UnrecognisedList = 3013, OutlineTotals = 3014, ParsedScriptList = 3015;
}

// Private messages of the main frame.
inline constexpr int WM_CHOOSE_START_PAGE_ID = 2024;
inline constexpr int WM_BOOK_GENERATED_ID = 2025;
inline constexpr int WM_TURN_PAGE = 2028;
inline constexpr int WM_TRAY_NOTIFY = 2030;
inline constexpr int WM_UNDO_LAST_OUTLINE = 2031;
inline constexpr int WM_COPY_OUTLINE_TO_NEXT = 2032;
inline constexpr int WM_ROTATE_OUTLINE = 2033;
inline constexpr int WM_GET_PROJECT_FILE = 6026;
inline constexpr int WM_GET_SCRIPT_PATH = 6027;
inline constexpr int WM_GENERATE_SPECIAL_DATA = 6028;

inline constexpr int TIMER_GENERATE_PROGRESS = 1000;
inline constexpr int TIMER_SPLASH = 2034;
inline constexpr int TIMER_PLAYLIST = 1001;

// One tab the frame knows (kept to re-insert a closed tab).
struct PaneTabRecord
{
    QDockWidget *dock = nullptr;
    QString caption;
    int image = -1;
};

class CDisplayController;
class COutlineController;
class CWorkModeController;

class CPlaylistController;
class CPluginMgrView;
class CScriptDlg;
struct UnrecognisedSentence;
class CPackageController;

class CFineOutlineController;
class CPanelsController;
class CCheckToolsController;
class CSettingsSheetController;
class CCutoutController;
// What the frame needs of the session manager when the desktop session ends
// (logout, shutdown); the program's hook passes Qt's QSessionManager through.
class SessionEndRequest
{
public:
    virtual ~SessionEndRequest() = default;
    // True when the program may ask the author now (the manager may make it
    // wait for its turn first).
    virtual bool allowsInteraction() = 0;
    // The questions are over.
    virtual void release() = 0;
    // The author kept the program: the session does not end.
    virtual void cancel() = 0;
};

class CMainFrame : public QMainWindow, public CommandRegistry
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    // Builds the panes, menus, toolbar and status bar, loads the settings and
    // key bindings and restores the layout. False when the window cannot be
    // built.
    bool OnCreate();

    // ---- panes
    void ShowPaneTab(int controlId);
    // The settings file of the docking layout: in the program folder when
    // $QUORVEL_HOME names it, else the user's profile "Quorvel"; a link
    // there may not lead out of that folder. Qt works on a copy read the
    // checked way, written back when the object goes (settingsstage.h);
    // toStore: opened only to store the layout into.
    static std::unique_ptr<CheckedSettings> OpenLayoutProfile(bool toStore = false);
    bool IsPaneTabOpen(int controlId) const;
    QDockWidget *PaneDock(int controlId) const { return m_docks.value(controlId); }
    QWidget *PaneWidget(int controlId) const;
    // Puts another widget into a pane (the frame takes it over); the member
    // pointer of the pane follows when the widget is of the member's kind.
    void ReplacePaneWidget(int controlId, QWidget *widget);
    void ApplyPaneStyle(int style);
    // From any thread (the generator shows its steps there).
    void SetStatusText(int indicatorId, const QString &text);
    QString StatusText(int indicatorId) const;

    // ---- commands and messages
    QAction *Action(int id) const { return m_actions.value(id); }
    void SetCommandHandler(
        int id, std::function<void()> handler, std::function<bool()> enabled = {}) override;
    // Runs the command as a menu click would; true when it ran, false when
    // it has no handler or is disabled at the moment.
    bool SendCommand(int id);
    using MessageHandler = std::function<int(int wParam, int lParam)>;
    void SetMessageHandler(int message, MessageHandler handler);
    int SendPrivateMessage(int message, int wParam, int lParam);
    // Updates every action's enabled state from its enabled test.
    void UpdateCommandStates();
    // Shows a command disabled in the menus while its key binding still runs
    // it (commands kept off the menus but reachable by their keys).
    void SetMenuOnlyDisabled(int id);

    // Key dispatch of g_keyBindings: true when the key press was consumed.
    bool DispatchKey(int qtKey, Qt::KeyboardModifiers modifiers);

    // ---- settings
    void LoadSettings();
    void SaveSettings();
    // SaveSettings without telling: what it would tell, "" when there is
    // nothing to.
    QString StoreSettings();

    CLogController *Logs() const { return m_logs; }

    // ---- progress and worker
    CWorker *Worker() const { return m_worker; }
    // The generation's progress window; destroyed by OnBookGenerated.
    void SetProgressWnd(CProgressWnd *progress);
    void OnBookGenerated();
    void OnChooseStartPage(int workMode);
    void OnTimer(int timerId);

    // ---- start page: the hook-page dialog fills the page and answers true
    // when confirmed; GoToPage opens a pair. OnCreate connects both to the
    // real dialog and navigation; tests may replace them.
    std::function<bool(int &page)> m_askStartPage;
    std::function<void(int leftPage, int rightPage)> m_goToPage;

    // ---- project opening (the project commands)
    std::function<void(const QString &path)> m_openProjectAsync;
    void OpenProjectAsync(const QString &path);
    // Answers of the session-bus interface.
    QString GetProjectFile() const;
    QString GetScriptPath() const;
    void TurnPage(int direction);
    int GenerateSpecialData();
    std::function<int()> m_generateSpecialData;

    // ---- 解析脚本另存为: the loaded script written as a .script file the
    // author names (asked with a file dialog unless replaced).
    void OnSaveParsedScriptAs();
    std::function<QString(const QString &suggested)> m_askSaveScriptPath;

    // ---- the program's end (mainframe_chrome.cpp)
    enum class EndQuestions {
        Ask, // the author ended it: a running job and unsaved outlines are asked about
        None, // a signal or a quit: nobody to ask
    };
    // Every way of ending the program comes here: the close button, 关闭,
    // the tray's 退出, a session's end, a quit event, SIGTERM, SIGHUP, SIGINT.
    // With questions, false when the author keeps the program running.
    // Without, a running job is stopped and unsaved outlines stay in their
    // recovery copies, which the next opening offers. Then everything kept
    // across runs is stored, and programEnded is sent. Once ended, it
    // answers true at once.
    bool EndProgram(EndQuestions questions);
    // EndProgram, then the window closes (also when it is hidden in the
    // tray).
    bool EndAndClose(EndQuestions questions);
    // Where the end is. Each way of ending moves it on; only the questions
    // of an end the author may still cancel, and a session's save, lead back
    // to Running.
    enum class EndStage {
        Running, // no end under way
        Asking, // the author's end asks its questions; 取消 keeps the program
        SavingUnasked, // a session's save that may not ask; the program goes on
        Coming, // an end that asks nothing is on its way (a signal, a quit)
        Ending, // the author agreed: the job stops and everything is stored
        EndingUnasked, // the same, with nobody to ask
        Ended, // programEnded has been sent
    };
    EndStage Stage() const { return m_endStage; }
    // What an owner keeps across runs, stored by store at the end and at a
    // session's save, after the layout and before the settings, in the order
    // added; what names it (its file) for an end cut off before it has
    // finished. store tells nothing itself: it gives why it could not store
    // ("" when it did, or has nothing to tell), which the end tells with
    // what the other stores could not keep.
    void AddStoreForNextRun(const QString &what, std::function<QString()> store);
    // Every store an end makes for the next run, in the order they come.
    QStringList StoresForNextRun() const;
    bool HasEnded() const
    {
        return m_endStage == EndStage::Ending || m_endStage == EndStage::EndingUnasked
            || m_endStage == EndStage::Ended;
    }
    // The end is decided, asked or not: nothing more is opened on the
    // desktop (a folder, a log), since nobody would look at it.
    bool EndIsComing() const { return m_endStage == EndStage::Coming || HasEnded(); }
    // An end has been asked for, by the author or from outside, and not
    // taken back: its questions may be up, or a session's save is under way.
    // A job that finishes by itself now asks nothing and opens nothing on the
    // desktop: nobody waits for it, and the end goes on. What it would have
    // said goes to the monthly log (TellAfterJob).
    bool EndAskedFor() const { return m_endStage != EndStage::Running; }
    // A box at the end of a job: shown by show while no end has been asked
    // for; else written down with the answer nobody's answer takes (as for a
    // box nobody is there to answer), which it returns. html: the text is in
    // the program's HTML dialect.
    int TellAfterJob(const QString &caption, const QString &text, bool html, unsigned type,
        const std::function<int()> &show) const;
    // An end that asks nothing is coming (a signal, a quit): from here on no
    // box reaches the screen (what it would ask goes to the monthly log with
    // the answer taken for it), and the end's own question, when one is up,
    // is answered by the frame as its 取消 would be (true then: the end
    // should wait for the question's caller to go on). The end itself
    // follows with EndProgram(EndQuestions::None).
    bool BeginEndWithoutQuestions();
    // Nobody is there to answer a box: an end without questions is coming
    // or under way, a session's save may not ask, or the program has ended.
    bool NobodyToAsk() const;
    // Answers a box nobody is there to answer as an end does (取消 where it
    // has one, else 否, else 确定) and writes down what it said and the
    // answer taken. shown: the box is up, in its own event loop; else it is
    // answered once its loop runs. answer: what the end does in its place,
    // when that is not nobody's answer (0). The box then bears the property
    // kAnsweredByTheEnd. A box bearing kToldInTheLog (what the end could
    // not store) says what the monthly log has already: it is not written
    // down again.
    static void AnswerForNobody(QDialog &box, bool shown, int answer = 0);
    static constexpr char kAnsweredByTheEnd[] = "quorvelAnsweredByTheEnd";
    static constexpr char kToldInTheLog[] = "quorvelToldInTheLog";
    // What the end does in place of the author's answer to a box of its
    // own questions: 是 to the stop question, since the end stops the job;
    // 0 (nobody's answer) for every other box.
    int EndsAnswerTo(const QDialog &box) const;
    // An end has been asked for and is timed (CProgramEnd cuts off one
    // that takes too long): from the moment it is asked for until it has
    // ended, or the program goes on after all.
    bool EndIsTimed() const { return m_endTimed; }
    // The session ends, or is checkpointed: where the manager lets the
    // program ask, the running job and the outlines are asked about as the
    // close asks (取消 cancels the session's end); then everything kept across
    // runs is stored. The program goes on until the manager ends it.
    void CommitSessionData(SessionEndRequest &session);
    void OnTrayShow();
    void OnTrayExit();
    bool HasMenuBar() const;
    void ShowMenuBar(bool show);

    // The models behind panes 3001 and 3002.
    CScriptList *m_scriptList = nullptr;
    COutlineList *m_outlineList = nullptr;

    // Pane members (null until OnCreate).
    CColorListCtrl *m_lstScript = nullptr;
    CColorListCtrl *m_lstOutlines = nullptr;
    CColorListCtrl *m_lstPlaylist = nullptr;
    QTreeView *m_treeBook = nullptr;
    CColorListCtrl *m_lstTutor = nullptr;
    CColorListCtrl *m_lstWords = nullptr;
    CColorListCtrl *m_lstUnrecognised = nullptr;
    CColorListCtrl *m_lstOutlineTotals = nullptr;
    CColorListCtrl *m_lstParsedScript = nullptr;
    CImageView *m_pView = nullptr;
    CImageView *m_pView2 = nullptr;
    CHtmlStatic *m_pInfoLabel = nullptr;
    CHtmlStatic *m_pNextOutlineLabel = nullptr;
    CWebBrowserView *m_pWebView = nullptr;
    QWidget *m_pPluginView = nullptr;

    QPointer<CProgressWnd> m_pProgress;
    QString m_strScriptPath;
    bool m_bReallyExit = false;
    bool m_bFullScreen = false;
    int m_lastTotalsPages[2] = { -999, -999 };

    // Elapsed-time ticks of the running generation (timer 1000).
    int m_nElapsedTicks = 0;
    // The current step text of the running job (m_strStatus); any thread.
    void SetJobStatus(const QString &text);
    QString JobStatus() const;

    // Asked before the window closes; false keeps it open (Cancel).
    std::function<bool()> m_askSaveOutlines;

    // ---- project, script, outlines and pages (mainframe_wiring.cpp)
    CProjectController *Projects() const { return m_projects; }
    CPageNavigator *Navigator() const { return m_navigator.get(); }
    OutlineSaver *Saver() const { return m_saver.get(); }
    // The program's message box for the outline and page code.
    OutlinePrompter &Prompter() const;
    // Loads the point-read script into the script list and remembers it as
    // the frame's script path; a file that cannot be read leaves it empty.
    void LoadScriptFile(const QString &path);
    void TakeScriptFile(ScriptFileContent script); // the same, read on the opening's worker
    bool GoToPage(int nLeft, int nRight);
    // Navigation has opened a pair (any way: start page, page commands,
    // jumps from lists).
    void OnPairOpened();
    // Files dropped on the window: the first opens when it is a project.
    void OnDropFiles(const QStringList &paths);
    // The hook-page dialog over the script's page range: true when closed
    // with OK, the entered page in page.
    bool RunHookPageDialog(int firstPage, int lastPage, int startPage, int *page);
    bool OnSaveOutlines(); // false when the save failed
    int AskSaveOutlines(); // IDYES, IDNO or IDCANCEL
    int AutoSaveOutlines(bool bSave);
    CGridController *Grid() const { return m_grid; }
    // Opens a folder in the desktop's file manager (replaceable in tests);
    // false when no file manager took it.
    std::function<bool(const QString &folder)> m_openFolder;
    // The first line of a damaged keybind.kbd, when the defaults were taken.
    QString KeyBindingError() const { return m_keyBindingError; }

    // ---- subsystems, each wired in its own file mainframe_<area>.cpp and
    // called once from OnCreate after the page commands. Each area keeps
    // its members in its own block at the end of the class.
    void ConnectOutlineEditing(); // mainframe_outlineediting.cpp: drawing and editing outlines in
                                  // the page views
    void ConnectOutlineCommands(); // mainframe_outlinecommands.cpp: outline list commands, outline
                                   // dialogs, work modes, display commands
    void ConnectScriptDialogs(); // mainframe_scriptdialogs.cpp: script dialog, find, check dialog,
                                 // unrecognised words, script-list menu
    void ConnectTutoring(); // mainframe_tutoring.cpp: tutoring list, analysis and hooking
    void ConnectBookViewer(); // mainframe_bookviewer.cpp: book viewer pane
    void ConnectMedia(); // mainframe_media.cpp: player, playlist, plug-in pane
    void ConnectPackages(); // mainframe_packages.cpp: special-data packages and dictionaries
    void ConnectAbout(); // mainframe_about.cpp: about box
    void ConnectSettingsSheet(); // mainframe_settingssheet.cpp: settings sheet
    void WatchReturns(); // mainframe_wiring.cpp: the script looked at again on a return
    void ConnectCutOut(); // mainframe_cutout.cpp: cut-out mode and dialog
    void ConnectFineOutline(); // mainframe_fineoutline.cpp: fine outline and word lists
    void ConnectChrome(); // mainframe_chrome.cpp: closing, tray, chrome, panels, help, book-wide
                          // commands
    void ConnectCheckTools(); // mainframe_checktools.cpp: script checking tools and their reports
    // Project opening clears the tutoring rows and shows generated books.
    void ClearTutorScriptRows(); // mainframe_tutoring.cpp
    void LoadBookData(const QString &path); // mainframe_bookviewer.cpp

    QSystemTrayIcon *TrayIcon() const { return m_tray; }
    QSplashScreen *Splash() const { return m_pSplash; }
    QToolBar *ToolBar() const { return m_wndToolBar; }

Q_SIGNALS:
    // Private messages from the worker (delivered queued).
    void WM_CHOOSE_START_PAGE(int workMode);
    void WM_BOOK_GENERATED();
    // List notifications for the lists' owners.
    void listRowDoubleClicked(int controlId, int row);
    void outlineRowChanged(int row);
    // The program became active again while a project is open.
    void frameActivated();
    // The window is closing for good (after the outline question and the
    // layout).
    void frameClosing();
    // Everything is stored and the running job is over: the program quits.
    void programEnded();
    // An end has been asked for (EndIsTimed), and taken back: the program
    // goes on.
    void endAskedFor();
    void endTakenBack();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // One factory method per pane.
    QWidget *CreatePane(int controlId);
    CColorListCtrl *CreateReportList(int controlId);
    void WireReportList(CColorListCtrl *list);
    void LayoutColumns();
    void BuildDocks();
    void BuildDefaultLayout();
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildTray();
    void ShowSplash();
    void HideSplash();
    void ConnectOwnCommands();
    void ShowListMenu(int controlId, const QPoint &globalPos, int row);
    void OnFullScreen();
    void KeepTabCaptionsWhole();
    bool SaveLayout(QString *error);
    bool RestoreLayout();
    // mainframe_wiring.cpp
    void CreateModels();
    void ConnectProjectCommands(QMenu *recentMenu);
    void ConnectPageCommands();
    void CheckScriptChanged();
    void UpdateViews();
    void SetZoom(int percent);
    void UpdateZoomCommands();

    QMap<int, QDockWidget *> m_docks;
    QList<int> m_tabOrder;
    QMap<int, PaneTabRecord> m_closedTabs;
    QMap<int, QAction *> m_actions;
    QMap<int, std::function<void()>> m_handlers;
    QMap<int, std::function<bool()>> m_enabledTests;
    QSet<int> m_menuOnlyDisabled;
    QMap<int, MessageHandler> m_messageHandlers;
    QMap<int, QLabel *> m_statusPanes;
    QToolBar *m_wndToolBar = nullptr;
    QSplashScreen *m_pSplash = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    CWorker *m_worker = nullptr;
    int m_splashTimer = 0;
    int m_progressTimer = 0;
    bool m_created = false;
    bool m_defaultSizesPending = false;
    // A pane asked to the front before the window was first shown; raised
    // again on that first show.
    int m_paneToFrontOnShow = 0;
    bool m_menuBarHidden = false;
    QRect m_normalGeometry;
    QString m_keyBindingError;
    QString m_strStatus;
    mutable QMutex m_statusMutex;
    QMenu *m_recentMenu = nullptr;
    std::shared_ptr<CPictureLoader> m_pictureLoader;

    std::unique_ptr<MessageBoxPrompter> m_prompter;
    std::unique_ptr<FrameProjectServices> m_projectServices;
    std::unique_ptr<FrameOutlineHost> m_outlineHost;
    std::unique_ptr<FrameNavigatorHost> m_navigatorHost;
    std::unique_ptr<FramePageViewState> m_pageViewState;
    std::unique_ptr<OutlineSaver> m_saver;
    std::unique_ptr<CPageNavigator> m_navigator;
    CProjectController *m_projects = nullptr;
    CGridController *m_grid = nullptr;
    CLogController *m_logs = nullptr;
    bool m_checkingScript = false;
    // The script file as it stood when the program last became active and
    // looked at it (the file's identity, size and time).
    QByteArray m_scriptStampLooked;
    QString m_shownProjectFile; // the project the outline list and views belong to
    // A pair opened by GoToPage is on show, in work mode m_pairMode; stale
    // once its project has been opened again and no start page was chosen
    // yet.
    bool m_pairShown = false;
    bool m_pairStale = false;
    int m_pairMode = 0;
    // Empties the views, the outline list and the page pane: no pair is on
    // show.
    void ClearShownPair();

    // ---- members of the subsystem files, one block per file
    // mainframe_outlineediting.cpp
public:
    COutlineEditingController *OutlineEditing() const { return m_outlineEditing; }
    // Applies the page views' unfinished edits to their rows (before saving).
    void CommitPendingEdits();

private:
    COutlineEditingController *m_outlineEditing = nullptr;
    // mainframe_outlinecommands.cpp
    COutlineController *m_outlineCommands = nullptr;
    CWorkModeController *m_workModes = nullptr;
    CDisplayController *m_display = nullptr;
    // mainframe_scriptdialogs.cpp
public:
    // 32807 (F11): a new modeless script dialog, parsing the frame's script.
    CScriptDlg *OnParseScript();
    QList<CScriptDlg *> ScriptDialogs() const;
    void OnScriptViewRow(); // 32872
    void OnScriptPlayRowVoice(); // 32873
    void OnScriptGoToPage(); // 32874, and a double click in the script list
    // Fills the unrecognised-word list from a row of the outline totals.
    void ShowUnrecognisedWords(int totalsRow);
    // The fine-outline sentence a totals row points at (left page or right,
    // sentence index); false when there is none. Set by the fine outline.
    std::function<bool(bool leftPage, int index, UnrecognisedSentence *out)> m_fineSentence;
    // What a double click on an unrecognised word reads from its locator.
    int m_wordListTarget[3] = { 0, 0, 0 };

private:
    int ScriptAnchorRow() const;
    QList<QPointer<CScriptDlg>> m_scriptDialogs;
    // mainframe_tutoring.cpp
    CTutorController *m_tutoring = nullptr;

public:
    CTutorController *Tutoring() const { return m_tutoring; }

private:
    // mainframe_bookviewer.cpp
    CBookViewerPane *m_bookViewer = nullptr;
    // Shows a dropped book file in the viewer; false leaves the drop to the
    // project opening.
    std::function<bool(const QStringList &paths)> m_openDroppedBook;
    // mainframe_media.cpp
public:
    // Plays one sound file through the frame's player (a missing file is
    // reported); the playlist moves on when it has played to its end.
    void PlayFile(const QString &path);
    CPlaylistController *Playlist() const { return m_playlist; }
    CPluginMgrView *PluginMgrView() const { return m_pPluginMgrView; }
    void OnPlaylistTimer(); // timer 1001
    void OnManagePlugins(); // 32932

private:
    CPlaylistController *m_playlist = nullptr;
    CPluginMgrView *m_pPluginMgrView = nullptr;
    // mainframe_packages.cpp
public:
    CPackageController *Packages() const { return m_packages; }

private:
    CPackageController *m_packages = nullptr;
    // mainframe_about.cpp
    // mainframe_settingssheet.cpp
public:
    CSettingsSheetController *SettingsSheet() const { return m_settingsSheet; }
    // Commands shown disabled in the menus but run by their key bindings.
    QList<int> MenuOnlyDisabledCommands() const;

private:
    CSettingsSheetController *m_settingsSheet = nullptr;
    // mainframe_cutout.cpp
    CCutoutController *m_cutout = nullptr;
    // mainframe_fineoutline.cpp
public:
    CFineOutlineController *FineOutline() const { return m_fineOutline; }

private:
    CFineOutlineController *m_fineOutline = nullptr;
    // mainframe_chrome.cpp
public:
    // The next-outline pane (3008): what the author is expected to outline
    // next on the shown page. The argument changes nothing.
    void ShowNextOutlineInfo(int unused = 0);
    // Fills the pane once the present change (a page turn, an edit) is done.
    void ScheduleNextOutlineInfo();
    // The title "Vodidedu5.1.1.30", with "----" and the suffix when there is
    // one.
    void SetTitleSuffix(const QString &suffix);
    void AddTrayIcon();
    void RemoveTrayIcon();
    // Commands enabled only while a project is open, whoever handles them.
    static bool IsProjectCommand(int id);
    CPanelsController *Panels() const { return m_panels; }
    // Asked when the window closes while the worker runs: true stops the job
    // and closes (tests answer here).
    std::function<bool(const QString &job)> m_askStopWorker;

private:
    // An end that cannot go back to the event loop finishes the end's own
    // question and the end itself where it stands.
    friend class CProgramEnd;
    bool AskStopWorker();
    // The docking layout's settings file; why the program ini file cannot
    // be used, or "" when it can.
    static QString LayoutProfilePath();
    static QString ProgramIniProblem();
    // The layout, playlist, column widths, settings and bars.
    void StoreForNextRun();
    // What could not be stored, one line each: in one box when the author
    // is there, else in the status line.
    void TellStoreProblem(const QStringList &lines);
    // Runs one of the end's questions, remembering the box it shows (and
    // whether it is the outlines' question) so that the frame, its owner,
    // can answer it when the end cannot wait.
    bool AskEndQuestion(const std::function<bool()> &ask, bool outlines = false);
    // The end's outline question, when there is one to ask; *asked is set
    // when it was asked.
    bool AskOutlinesAtEnd(bool *asked);
    // Moves the end on; boxes are kept off the screen while nobody is
    // there to answer them.
    void SetEndStage(EndStage stage);
    // The program goes on after an end was asked for: the end's time no
    // longer runs.
    void TakeEndBack();
    // The end without questions: the job stops, unsaved outlines stay in
    // their recovery copies, everything else is stored. outlinesTold: the
    // outline question was up and the end has answered it.
    void EndUnasked(bool outlinesTold);
    // What every end does once it is decided: the job stops, everything kept
    // across runs is stored, programEnded is sent.
    void FinishEnd();
    // FinishEnd's last steps, once what is kept has been stored: the end's
    // windows go and programEnded is sent, once.
    void CompleteEnd();
    // FinishEnd has come to storing what the next run starts from.
    bool m_endStoring = false;
    struct StoreForNextRunOf
    {
        QString what;
        std::function<QString()> store;
    };
    QList<StoreForNextRunOf> m_storesForNextRun;
    bool m_endTimed = false;
    EndStage m_endStage = EndStage::Running;
    // The box of a store problem while TellStoreProblem shows it, from the
    // moment it is made: an end that cannot go back to the event loop
    // writes it down also when it has not come up yet.
    QPointer<QDialog> m_storeProblemBox;
    QPointer<QDialog> m_endQuestion;
    bool m_endQuestionIsOutlines = false;
    // Keeps boxes off the screen while nobody is there to answer them.
    QObject *m_unansweredBoxes = nullptr;
    CPanelsController *m_panels = nullptr;
    QTimer *m_nextOutlineTimer = nullptr;
    Qt::WindowStates m_stateBeforeFullScreen;
    QRect m_geometryBeforeFullScreen;
    bool m_barsBeforeFullScreen[2] = { true, true }; // toolbar, status bar
    // mainframe_checktools.cpp
    CCheckToolsController *m_checkTools = nullptr;
};
