#include "app/widgets/projectcontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/booksheet.h"
#include "app/widgets/languagenamesdlg.h"
#include "app/widgets/shownlines.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "pageview/pagestate.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "project/projectcreator.h"
#include "project/projectfile.h"
#include "script/reasonlines.h"
#include "ui/unansweredbox.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScopedValueRollback>
#include <QThread>

namespace {
const QString kTip = QStringLiteral("提示");
// Shown in the frame's title in front of the open project.
const QString kTitleProgramName = QStringLiteral("Vodidedu5.1.1.30");

// Plain text, which may hold file names, as HTML of the message box.
QString html(const QString &plain)
{
    return CommandOnItsOwnLine(plain).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

QString appTitle()
{
    return QCoreApplication::applicationName();
}

// The folder of the project that opening the file at path opens: the one
// the file lies in, once a link in its place is followed, as the opening
// takes it.
QString projectFolderOf(const QString &path)
{
    QString file = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(file).isSymLink()) {
        if (const QString real = RealPlace(file); !real.isEmpty())
            file = real;
    }
    return JoinPath(QFileInfo(file).absolutePath(), QString());
}

QString heldElsewhereText(const QString &folder)
{
    return QStringLiteral(
        "工程文件夹\n%1\n已在另一个Quorvel窗口中打开，这个窗口不能再打开其中的工程。"
        "一个工程同一时间只在一个窗口中编辑，两个窗口保存的内容才不会互相覆盖。"
        "请在那个窗口中继续编辑；要在这里打开，请先在那个窗口打开别的工程或退出程序。")
        .arg(QDir::toNativeSeparators(folder));
}

QString notLockedText(const QString &folder, int code)
{
    return QStringLiteral("工程文件夹%1无法加锁(%2)，另一个Quorvel窗口仍可同时打开这个工程，"
                          "两个窗口保存的内容可能互相覆盖。请只在一个窗口中打开它。")
        .arg(QDir::toNativeSeparators(folder), SystemErrorText(code));
}
} // namespace

// Opening asks on the worker thread, through its job's link to the worker:
// the answers come from the user-interface thread, where the worker takes
// the questions in turn with the job's posts. A job left behind by an end
// gets "no" to each, without anything being asked and without reaching
// the controller, which may be gone. Opened on the user-interface thread
// itself (no job), it asks at once.
class CProjectController::Questions : public ProjectOpenQuestions
{
public:
    explicit Questions(QPointer<CProjectController> controller, const WorkerContext *job = nullptr)
        : m_controller(std::move(controller))
        , m_job(job)
    { }

    int AskConversionKind(const QString &path) override
    {
        return ask<int>([controller = m_controller,
                            path] { return controller ? controller->AskConversionKind(path) : 0; },
            0);
    }
    bool AskRenamePictures() override
    {
        return ask<bool>(
            [controller = m_controller] { return controller && controller->AskRenamePictures(); },
            false);
    }
    bool AskCopyScriptIntoProject(
        const QString &scriptPath, const QString &copyPath, const QString &sameNamed) override
    {
        return ask<bool>(
            [controller = m_controller, scriptPath, copyPath, sameNamed] {
                return controller
                    && controller->AskCopyScriptIntoProject(scriptPath, copyPath, sameNamed);
            },
            false);
    }

private:
    template <typename T> T ask(std::function<T()> question, T otherwise)
    {
        if (!m_job)
            return question();
        // The job's stop decides for the job's questions alone.
        return m_job->ask<T>(
            [controller = m_controller, question = std::move(question)] {
                if (!controller)
                    return question();
                const QScopedValueRollback forJob(controller->m_askingForJob, true);
                return question();
            },
            otherwise);
    }

    QPointer<CProjectController> m_controller;
    const WorkerContext *m_job;
};

CProjectController::CProjectController(
    ProjectFrameServices *frame, CWorker *worker, const QString &recentIniPath, QObject *parent)
    : QObject(parent)
    , m_frame(frame)
    , m_worker(worker)
    , m_recentProjects(recentIniPath.isEmpty() ? GetProgramIniPath() : recentIniPath)
    , m_questions(std::make_unique<Questions>(this))
{ }

CProjectController::~CProjectController()
{
    CloseProgress();
}

QWidget *CProjectController::Window() const
{
    return m_frame->FrameWindow();
}

// ---- Recent projects ---------------------------------------------------------

void CProjectController::RegisterCommands(CommandRegistry &commands)
{
    commands.SetCommandHandler(Cmd::NewBook, [this] { OnNewBook(); });
    commands.SetCommandHandler(Cmd::ModifyBook, [this] { OnEditBook(); });
    commands.SetCommandHandler(
        Cmd::BrowseProject, [this] { OnBrowseProjectFolder(); },
        [this] { return IsBrowseProjectFolderEnabled(); });
    commands.SetCommandHandler(32898 /* 多国语言设置 */, [this] { OnLanguageNames(); });
    commands.SetCommandHandler(Cmd::FileOpen, [this] { OnOpenProject(); });
    commands.SetCommandHandler(
        Cmd::RecentClear, [this] { OnClearRecentFiles(); },
        [this] { return IsClearRecentFilesEnabled(); });
    for (int id = Cmd::RecentFirst; id <= Cmd::RecentLast; ++id)
        commands.SetCommandHandler(id, [this, id] { ChooseRecentFile(id); });
}

void CProjectController::ChooseRecentFile(int commandId)
{
    // The pair on screen belongs to the project being left: its changes are
    // saved (or dropped) before another project opens, as with every other
    // way of opening one.
    if (m_frame->AskSaveOutlines())
        OnRecentFile(commandId);
}

void CProjectController::LoadRecentProjects(QMenu *popup)
{
    m_recentProjects.Load();
    RebuildRecentMenu(popup);
}

void CProjectController::RebuildRecentMenu(QMenu *popup)
{
    if (popup)
        m_recentMenu = popup;
    QMenu *menu = popup ? popup : m_recentMenu.data();
    if (!menu)
        return;
    m_recentActions.removeAll(nullptr);
    QAction *clear = nullptr;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        const int id = action->data().toInt();
        if (id >= CRecentProjectList::kFirstCommand
            && id < CRecentProjectList::kFirstCommand + CRecentProjectList::kMaxCount) {
            // Placeholders of the menu's owner leave the menu only; the
            // actions made here go for good.
            menu->removeAction(action);
            if (m_recentActions.contains(action))
                delete action;
        } else if (id == CRecentProjectList::kClearCommand) {
            clear = action;
        }
    }
    // Oldest first, so that the path opened last sits just above the clear
    // command.
    const int count = m_recentProjects.Count();
    for (int i = 0; i < count; ++i) {
        const int slot = count - i - 1;
        const int id = CRecentProjectList::kFirstCommand + slot;
        auto *action = new QAction(m_recentProjects.Path(slot), menu);
        m_recentActions.append(action);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { ChooseRecentFile(id); });
        menu->insertAction(clear, action);
    }
}

void CProjectController::OnRecentFile(int commandId)
{
    const QString path = m_recentProjects.Path(commandId - CRecentProjectList::kFirstCommand);
    if (!path.isEmpty())
        OpenProjectAsync(path);
}

void CProjectController::OnClearRecentFiles()
{
    m_recentProjects.Clear();
    RebuildRecentMenu();
}

// ---- New book and book settings ------------------------------------------------

void CProjectController::OnNewBook()
{
    if (!m_frame->AskSaveOutlines())
        return;
    // The new project opens here on the user-interface thread; an open
    // running on the worker would replace it when it ends.
    if (m_worker && m_worker->IsRunning()) {
        ShowMessage(html(QStringLiteral("有数据在处理中，请稍候打开工程!")),
            MB_OK | MB_ICONINFORMATION, kTip);
        return;
    }
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = GetProgramFolder();
    RunBookWizard(&buffer);
    if (buffer.info.nState == 0)
        return;

    // A folder that is there already (a project of the other kind) may be
    // another window's: nothing of the new project is written into it then.
    // A folder made now is held before anything is shown of it.
    QString refusal;
    const QString planned
        = ProjectCreator::NewProjectFolder(buffer.programFolder, buffer.info.projectName());
    if (QFileInfo(planned).isDir() && !ClaimProjectFolder(planned, m_claim, &refusal)) {
        TellRefusal(refusal, false);
        return;
    }
    QString path, error;
    if (!ProjectCreator::CreateProject(buffer.programFolder, &buffer.info, &path, &error)) {
        SettleClaim(false);
        ShowMessage(html(error), MB_OK | MB_ICONEXCLAMATION, kTip);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath() + u'/';
    if (!ClaimProjectFolder(folder, m_claim, &refusal)) {
        TellRefusal(refusal, false);
        return;
    }
    ShowMessage(html(ProjectCreator::CopyInstructions(folder, buffer.info.nDevice)),
        MB_OK | MB_ICONINFORMATION, kTip);
    RevealFolder(folder);
    if (OpenProject(path, true))
        WriteMonthlyLog(QStringLiteral("新建书本工程:") + path);
}

void CProjectController::OnEditBook()
{
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kLoadRecord;
    buffer.programFolder = GetProgramFolder();
    QString error;
    if (g_projectOpen) {
        if (!ProjectFile(g_projectFile).ReadBookInfo(&buffer.info, nullptr, nullptr, &error)) {
            ShowMessage(html(QStringLiteral("获取书本信息失败!\n") + error), MB_OK, appTitle());
            return;
        }
        RunBookWizard(&buffer);
        if (buffer.info.nState == 0)
            return;
        if (ProjectFile(g_projectFile).WriteBookInfo(buffer.info, &error)) {
            if (ShowMessage(html(QStringLiteral("成功修改书本数据!是否打开该工程?")),
                    MB_YESNO | MB_ICONINFORMATION, kTip)
                == IDYES)
                OpenProjectAsync(g_projectFile);
        } else {
            ShowMessage(
                html(QStringLiteral("修改书本数据失败!\n") + error), MB_OK | MB_ICONERROR, kTip);
        }
        return;
    }

    const QString path = PromptForFilePath(true, QStringLiteral("书本工程(*.uvprj *.zuz)"));
    if (path.isEmpty())
        return;
    const ProjectFile project(path);
    bool written = false;
    {
        // The record is another window's to write while that window has
        // the project open; this window holds it from reading it to
        // writing it back.
        ProjectLock hold;
        QString refusal;
        if (!ClaimProjectFolder(projectFolderOf(path), hold, &refusal)) {
            TellRefusal(refusal, false);
            return;
        }
        if (!project.ReadBookInfo(&buffer.info, nullptr, nullptr, &error)) {
            ShowMessage(html(QStringLiteral("获取书本信息失败!\n") + error), MB_OK, appTitle());
            return;
        }
        RunBookWizard(&buffer);
        if (buffer.info.nState == 0)
            return;
        written = project.WriteBookInfo(buffer.info, &error);
    }
    if (written) {
        if (ShowMessage(html(QStringLiteral("修改完书本工程,现在打开书本工程")),
                MB_YESNOCANCEL | MB_ICONINFORMATION, kTip)
            == IDYES)
            OpenProjectAsync(path);
    } else {
        ShowMessage(html(QStringLiteral("修改书本信息失败!\n") + error), MB_OK, appTitle());
    }
}

bool CProjectController::IsBrowseProjectFolderEnabled() const
{
    return !g_projectFolder.isEmpty() && g_projectOpen;
}

void CProjectController::OnBrowseProjectFolder()
{
    if (IsBrowseProjectFolderEnabled())
        RevealFolder(g_projectFolder);
}

void CProjectController::RevealFolder(const QString &folder)
{
    // Without a file manager nothing would happen at all: the author is told
    // where the folder is instead.
    if (!m_frame->OpenFolderInFileManager(folder))
        ShowMessage(html(QStringLiteral("无法用文件管理器打开文件夹:\n%1\n请手动打开该文件夹。")
                             .arg(QDir::toNativeSeparators(folder))),
            MB_OK | MB_ICONEXCLAMATION, kTip);
}

void CProjectController::OnLanguageNames()
{
    // Without a project the table would land in the working folder.
    if (!g_projectOpen || g_projectFolder.isEmpty()) {
        ShowMessage(html(QStringLiteral("请先打开书本工程!")), MB_OK | MB_ICONINFORMATION, kTip);
        return;
    }
    RunLanguageNamesDialog(g_projectFolder);
}

// ---- Opening -----------------------------------------------------------------

void CProjectController::OnOpenProject()
{
    if (!m_frame->AskSaveOutlines())
        return;
    const QString path
        = PromptForFilePath(true, QStringLiteral("书本工程(*.myprj *.uvprj *.zuz);;所有文件(*)"));
    if (path.isEmpty())
        return;
    if (m_worker && m_worker->IsRunning()) {
        ShowMessage(html(QStringLiteral("有数据在处理中，请稍候打开工程!")),
            MB_OK | MB_ICONINFORMATION, kTip);
        return;
    }
    static const QStringList bookData { QStringLiteral("bin"), QStringLiteral("cin"),
        QStringLiteral("min"), QStringLiteral("tia"), QStringLiteral("ein") };
    if (bookData.contains(QFileInfo(path).suffix().toLower())) {
        m_frame->LoadBookData(path);
        m_frame->ShowPaneTab(kBookTreeTab);
        return;
    }
    StartOpenWorker(path);
}

void CProjectController::OnDropFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    static const QStringList projects { QStringLiteral("uvprj"), QStringLiteral("myprj"),
        QStringLiteral("zuz") };
    if (!projects.contains(QFileInfo(path).suffix().toLower()))
        return;
    if (m_worker && m_worker->IsRunning()) {
        ShowMessage(html(QStringLiteral("数据在处理中，请稍等片刻")), MB_OK, kTip);
        return;
    }
    StartOpenWorker(path);
}

int CProjectController::OpenProjectAsync(const QString &path)
{
    if (m_worker && m_worker->IsRunning()) {
        ShowMessage(html(QStringLiteral("正在处理数据中，请稍候再打开工程")), MB_OK, appTitle());
        return 0;
    }
    return StartOpenWorker(path) ? 1 : 0;
}

bool CProjectController::StartOpenWorker(const QString &path)
{
    if (!m_worker)
        return false;
    // Held before the opening writes anything (a conversion, a script
    // copied in, the record).
    QString refusal;
    if (!ClaimProjectFolder(projectFolderOf(path), m_claim, &refusal)) {
        TellRefusal(refusal, true);
        return false;
    }
    m_frame->SetStatusText(kMessageIndicator, QStringLiteral("正在打开工程,请稍等片刻"));
    CloseProgress();
    // An old project is converted on the way, which is what the window then
    // shows.
    m_progress = new CProgressWnd(Window(),
        ProjectFile::IsOldProjectPath(path) ? QStringLiteral("转换工程数据")
                                            : QStringLiteral("打开工程"));
    // Until the opening sends steps of its own, the window says what it is
    // waiting for.
    m_progress->SetText(
        QStringLiteral("正在打开工程,请稍等片刻\n%1").arg(QFileInfo(path).fileName()));
    m_progress->Show();
    m_progressSink = std::make_unique<CProgressSinkAdapter>(m_progress.data());
    const ProjectOpenRequest request { path, true };
    QPointer<CProjectController> self(this);
    const bool started = m_worker->Start(
        QStringLiteral("打开工程"),
        [request, self](WorkerContext &context) {
            JobProgress progress(context);
            Questions questions(self, &context);
            ProjectOpenResult result = ProjectOpener::OpenProject(request, questions, progress);
            context.post([self, result = std::move(result)]() mutable {
                if (self)
                    self->FinishOpen(std::move(result), true);
            });
        },
        m_progressSink.get(), m_progress.data());
    if (!started) {
        SettleClaim(false);
        CloseProgress();
        m_frame->SetStatusText(kMessageIndicator, QString());
    }
    return started;
}

bool CProjectController::OpenProject(const QString &path, bool readState)
{
    QString refusal;
    if (!ClaimProjectFolder(projectFolderOf(path), m_claim, &refusal)) {
        TellRefusal(refusal, false);
        return false;
    }
    NullProgressSink progress;
    ProjectOpenResult result
        = ProjectOpener::OpenProject({ path, readState }, *m_questions, progress);
    const bool opened = result.ok;
    FinishOpen(std::move(result), false);
    return opened;
}

void CProjectController::FinishOpen(ProjectOpenResult result, bool fromWorker)
{
    // An opening that finishes once an end has been asked for (its question
    // may be up, or the end stops the worker) is not taken in: the end goes
    // on, with no page to choose. What it would have said goes to the
    // monthly log.
    if (fromWorker && m_frame->EndAskedFor()) {
        SettleClaim(false);
        CloseProgress();
        m_frame->SetStatusText(kMessageIndicator, QString());
        // A failure the end's own stop caused is no news.
        const bool stopped = result.cancelled || (m_worker && m_worker->IsCancelRequested());
        if (!result.ok && !stopped)
            WriteDownUnansweredBox(appTitle(), html(result.error), true, MB_OK);
        if (result.ok && !result.warnings.isEmpty())
            WriteDownUnansweredBox(kWarmTipCaption, html(result.warnings.join(u'\n')), true,
                MB_OK | MB_ICONEXCLAMATION);
        if (result.ok)
            WriteMonthlyLog(QStringLiteral("程序结束时工程%1已打开完毕，未载入")
                                .arg(QDir::toNativeSeparators(result.projectFile)));
        return;
    }
    // Nor is one that was stopped: nothing more is shown or asked.
    if (fromWorker && m_worker && m_worker->IsCancelRequested()) {
        SettleClaim(false);
        CloseProgress();
        m_frame->SetStatusText(kMessageIndicator, QString());
        return;
    }
    if (!result.ok) {
        SettleClaim(false);
        CloseProgress();
        // The status bar tells the outcome before the message is read, not
        // "opening" behind it.
        if (result.cancelled) {
            m_frame->SetStatusText(kMessageIndicator, QString());
        } else {
            m_frame->SetStatusText(kMessageIndicator, QStringLiteral("打开书本失败"));
            ShowMessage(html(result.error), MB_OK, appTitle());
        }
        return;
    }
    // Said once, as the window comes to hold the folder.
    if (const QString notLocked = SettleClaim(true, result.projectFolder); !notLocked.isEmpty()) {
        WriteMonthlyLog(notLocked);
        result.warnings.prepend(notLocked);
    }
    ApplyOpenResult(result);
    CloseProgress();
    if (!result.warnings.isEmpty())
        ShowMessage(html(result.warnings.join(u'\n')), MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
    emit projectOpened(result.projectFile);
    if (fromWorker)
        emit WM_CHOOSE_START_PAGE(g_workMode);
}

void CProjectController::ApplyOpenResult(ProjectOpenResult &result)
{
    m_frame->ResetTotalsPair();
    g_projectKind = result.projectKind;
    g_bookInfo = result.bookInfo;
    g_projectFolder = result.projectFolder;
    // From now on no save may leave the project through a link inside it.
    SetWriteRoot(g_projectFolder);
    g_tutorScriptPath = result.tutorScriptPath;
    g_tutorSourcePath = result.tutorSourcePath;
    // What the scripts' reading met is told in the opening's box of
    // problems. The rows were read on the worker: taking them is one reset
    // of the list, whatever the script's size.
    // The file is named once, above its lines.
    if (!result.script.warnings.isEmpty()) {
        const QString file
            = QStringLiteral("点读脚本%1:").arg(QDir::toNativeSeparators(result.script.path));
        result.warnings << file << LinesForABox(result.script.warnings, file);
    }
    m_frame->TakeScriptFile(std::move(result.script));
    if (!g_tutorScriptPath.isEmpty())
        result.warnings << m_frame->LoadTutorScript(g_tutorScriptPath);
    else
        m_frame->ClearTutorScriptRows();

    const QString fileName = QFileInfo(result.projectFile).fileName();
    if (result.stateRead) {
        g_lastPage = result.state.lastPage;
        g_leftPage = result.state.lastPage;
        g_workMode = result.state.workMode;
        static const QStringList modes { QStringLiteral("学习模式"), QStringLiteral("测验模式"),
            QStringLiteral("抠图模式") };
        if (g_workMode >= 0 && g_workMode < modes.size())
            m_frame->SetStatusText(kModeIndicator, modes.at(g_workMode));
        m_frame->SetStatusText(kMessageIndicator, fileName);
        g_shape = result.state.shape;
    }
    g_pageOpen = false;
    g_projectFile = result.projectFile;
    g_projectOpen = true;

    m_recentProjects.Add(result.projectFile);
    RebuildRecentMenu();
    m_frame->ShowPaneTab(kPageViewTab);
    m_frame->SetFrameTitle(
        QStringLiteral("%1——%2(%3)").arg(kTitleProgramName, fileName, result.projectFile));
}

bool CProjectController::ClaimProjectFolder(
    const QString &folder, ProjectLock &claim, QString *refusal)
{
    if (m_hold.Holds(folder) || m_claim.Holds(folder))
        return true;
    if (claim.Take(folder) != ProjectLock::Outcome::HeldElsewhere)
        return true;
    *refusal = heldElsewhereText(folder);
    return false;
}

QString CProjectController::SettleClaim(bool opened, const QString &folder)
{
    QString notLocked;
    if (opened && !m_hold.Holds(folder)) {
        if (m_claim.IsHeld() && !m_claim.IsLocked())
            notLocked = notLockedText(m_claim.Folder(), m_claim.NotLockedReason());
        // The project left behind is let go of with it.
        m_hold = std::move(m_claim);
    }
    m_claim.Release();
    return notLocked;
}

void CProjectController::TellRefusal(const QString &refusal, bool later)
{
    if (!later) {
        ShowMessage(html(refusal), MB_OK | MB_ICONEXCLAMATION, appTitle());
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, refusal] {
            // An end asked for meanwhile brings up no box of its own.
            if (m_frame->EndAskedFor())
                WriteDownUnansweredBox(appTitle(), html(refusal), true, MB_OK);
            else
                ShowMessage(html(refusal), MB_OK | MB_ICONEXCLAMATION, appTitle());
        },
        Qt::QueuedConnection);
}

void CProjectController::CloseProgress()
{
    m_progressSink.reset();
    if (m_progress)
        delete m_progress.data();
}

// ---- Questions and interactive parts ---------------------------------------------

int CProjectController::AskConversionKind(const QString &)
{
    const QMap<int, QString> buttons { { IDYES, QStringLiteral("转换为点读机工程") },
        { IDNO, QStringLiteral("转换为学习电脑工程") }, { IDCANCEL, QStringLiteral("取消") } };
    switch (AskForOpening(QStringLiteral("打开的旧版本数据需要先转换之后才可使用，是否转换?"),
        MB_YESNOCANCEL | MB_ICONQUESTION, buttons)) {
    case IDYES:
        return kProjectPointReadMachine;
    case IDNO:
        return kProjectLearningComputer;
    default:
        return 0;
    }
}

bool CProjectController::AskRenamePictures()
{
    return AskForOpening(QStringLiteral("是否同时更改图片命名规则?<br><font color=red>注意:"
                                        "点读机Pictavo与新版Pictavo对于书本负页命名规则有不同"
                                        "</font>"),
               MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

bool CProjectController::AskCopyScriptIntoProject(
    const QString &scriptPath, const QString &copyPath, const QString &sameNamed)
{
    // The project's own script of the same name is named, and stays.
    const QString beside = sameNamed.isEmpty()
        ? QString()
        : QStringLiteral("工程的script文件夹中已有内容不同的同名脚本%1，它保持不变，"
                         "复制的脚本将命名为%2。\n")
              .arg(QDir::toNativeSeparators(sameNamed), QFileInfo(copyPath).fileName());
    return AskForOpening(html(QStringLiteral("脚本文件不在工程文件夹中:\n%1\n%2"
                                             "是否复制到工程的script文件夹并改用复制的脚本?")
                                  .arg(QDir::toNativeSeparators(scriptPath), beside)),
               MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

int CProjectController::AskForOpening(
    const QString &html, unsigned type, const QMap<int, QString> &buttonTexts)
{
    // Once the opening's job is told to stop (the program ends, asking
    // nothing), or an end has been asked for (its question may be up), no
    // question of the job's comes up: it is written down with the answer
    // that changes nothing, as what the job says at its end is. An opening
    // of no job (a new book's) has no stop to heed.
    if (m_askingForJob && (m_frame->EndAskedFor() || (m_worker && m_worker->IsCancelRequested())))
        return WriteDownUnansweredBox(kWarmTipCaption, html, true, type);
    return ShowMessage(html, type, kWarmTipCaption, buttonTexts);
}

int CProjectController::RunBookWizard(BookWizardBuffer *buffer)
{
    return ::RunBookWizard(buffer, Window());
}

QString CProjectController::PromptForFilePath(bool open, const QString &filter)
{
    return open ? QFileDialog::getOpenFileName(Window(), QString(), QString(), filter)
                : QFileDialog::getSaveFileName(Window(), QString(), QString(), filter);
}

int CProjectController::ShowMessage(const QString &text, unsigned type, const QString &caption,
    const QMap<int, QString> &buttonTexts)
{
    CHtmlMessageBox box;
    for (auto it = buttonTexts.cbegin(); it != buttonTexts.cend(); ++it)
        box.SetButtonText(it.key(), it.value());
    return box.ShowMessage(text, type, Window(), caption);
}

void CProjectController::RunLanguageNamesDialog(const QString &projectFolder)
{
    CLanguageNamesDlg dialog(projectFolder);
    dialog.exec();
}
