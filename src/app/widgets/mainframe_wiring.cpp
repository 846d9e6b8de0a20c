// The main frame's project, script, outline, page and grid commands: the
// models behind the script and outline panes, the project controller, the
// outline saver, the page navigator and the grid dialogs, connected to the
// frame's commands, panes and messages.

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/pagenavigator.h"
#include "app/widgets/displaycontroller.h"
#include "app/widgets/frameservices.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/gridcontroller.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "pageview/outlinelist.h"
#include "pageview/outlinesaver.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "pageview/widgets/messageboxprompter.h"
#include "platform/sinks.h"
#include "project/bookinfo.h"
#include "script/reasonlines.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include <sys/stat.h>

namespace {

bool isPage(int page)
{
    return page != kNoPage;
}

// The point and grid-origin panes speak of the page under the pointer; its
// next move over the view fills them in again.
void ClearPositionPanes(CMainFrame &frame)
{
    frame.SetStatusText(Indicator::Point, QString());
    frame.SetStatusText(Indicator::Centre, QString());
}

} // namespace

// ---------------------------------------------------------------- models

void CMainFrame::CreateModels()
{
    m_prompter = std::make_unique<MessageBoxPrompter>(this);
    m_scriptList = new CScriptList(this);
    m_outlineList = new COutlineList(this);
    m_outlineList->setPrompter(m_prompter.get());
    m_outlineHost = std::make_unique<FrameOutlineHost>(*this);
    m_saver = std::make_unique<OutlineSaver>(*m_outlineList, *m_outlineHost, g_modified);
    m_navigatorHost = std::make_unique<FrameNavigatorHost>(*this);
    m_pageViewState = std::make_unique<FramePageViewState>();
    m_navigator = std::make_unique<CPageNavigator>(
        *m_scriptList, *m_outlineList, m_navigatorHost->State(), *m_navigatorHost);
    m_projectServices = std::make_unique<FrameProjectServices>(*this);
    m_projects = new CProjectController(m_projectServices.get(), m_worker, QString(), this);
    m_openFolder = [](const QString &folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
}

OutlinePrompter &CMainFrame::Prompter() const
{
    return *m_prompter;
}

void CMainFrame::LoadScriptFile(const QString &path)
{
    TakeScriptFile(CScriptList::ReadScriptFile(path));
}

void CMainFrame::TakeScriptFile(ScriptFileContent script)
{
    m_strScriptPath = script.path;
    m_scriptList->SetProjectFolder(g_projectFolder);
    // A path that is no script leaves the list empty, never with the rows
    // of the project before; a script read replaces them in one step.
    if (!script.hasRows)
        m_scriptList->DeleteAllItems();
    m_scriptList->TakeScriptFile(std::move(script));
    // The empty list alone would only say that the script has no page
    // numbers: what stands at its name is said.
    if (const QString why = m_scriptList->LoadError(); !why.isEmpty()) {
        WriteMonthlyLog(why);
        SetStatusText(Indicator::Message, why);
    }
}

void CMainFrame::CheckScriptChanged()
{
    // The question box itself takes the focus away and gives it back: no
    // second question while the first is open.
    if (m_checkingScript || !g_projectOpen)
        return;
    m_checkingScript = true;
    bool reloaded = false;
    m_scriptList->CheckFileChanged([this, &reloaded](const QString &question) {
        reloaded = m_prompter->showMessage(question, MB_YESNO, kWarmTipCaption) == IDYES;
        return reloaded;
    });
    m_checkingScript = false;
    // A script saved by another program may be one that cannot be read (in
    // another encoding, say): the emptied list is told of as an opening
    // tells it.
    if (const QString why = m_scriptList->LoadError(); reloaded && !why.isEmpty()) {
        WriteMonthlyLog(why);
        SetStatusText(Indicator::Message, why);
    } else if (const QStringList lost = m_scriptList->LoadWarnings(); reloaded && !lost.isEmpty()) {
        // Read, but not all as written: each place goes to the monthly log,
        // and the status bar says where to look.
        const QString head = QStringLiteral("点读脚本%1:")
                                 .arg(QDir::toNativeSeparators(m_scriptList->ScriptPath()));
        for (const QString &line : lost)
            WriteMonthlyLog(head + line);
        SetStatusText(Indicator::Message,
            head + lost.first()
                + (lost.size() > 1 ? QStringLiteral("等%1处").arg(lost.size()) : QString()));
    }
    // A reloaded script may have other first and last pages.
    UpdateCommandStates();
}

// ---------------------------------------------------------------- projects

void CMainFrame::ConnectProjectCommands(QMenu *recentMenu)
{
    CProjectController *projects = m_projects;
    projects->RegisterCommands(*this);
    m_openProjectAsync = [projects](const QString &path) { projects->OpenProjectAsync(path); };
    projects->LoadRecentProjects(recentMenu);

    connect(projects, &CProjectController::WM_CHOOSE_START_PAGE, this,
        &CMainFrame::WM_CHOOSE_START_PAGE);
    connect(projects, &CProjectController::projectOpened, this, [this](const QString &file) {
        // A project opened again (after its book settings changed) keeps its
        // pair and unsaved outlines: the next page asks to save them. Of any
        // other project nothing may stay on show, or be saved into the
        // outline files of the new one.
        if (file != m_shownProjectFile)
            ClearShownPair();
        else if (m_pairShown)
            // Until a start page is chosen the pair is no page of the opened
            // project: the record and the script may have changed under it.
            m_pairStale = true;
        m_shownProjectFile = file;
        // Damaged grid records are reported once per page and opening.
        for (CImageView *view : { m_pView, m_pView2 })
            view->ForgetGridWarnings();
        UpdateCommandStates();
    });
}

// ---------------------------------------------------------------- pages

void CMainFrame::ConnectPageCommands()
{
    auto sideRule = [this](int page) {
        return m_navigator->GetPageSide(page, g_bookInfo.bFirstPageLeft != 0);
    };
    for (CImageView *view : { m_pView, m_pView2 }) {
        view->SetOutlineList(m_outlineList);
        view->SetPageSideRule(sideRule);
        view->SetPrompter(m_prompter.get());
    }
    // Both views compute the same grids: one of them tells.
    connect(m_pView, &CImageView::gridWarning, this,
        [this](const QString &text) { ShowWarning(HtmlEscape(text), this); });
    // A page picture that cannot be shown is named with the reason, once
    // (both views load the same files), and kept in the run log. The box
    // comes up once the page has been opened, not in the middle of it.
    connect(
        m_pView, &CImageView::pictureFailed, this,
        [this](const QString &message) {
            WriteMonthlyLog(message);
            ShowWarning(HtmlEscape(message), this);
        },
        Qt::QueuedConnection);
    connect(m_pView, &CImageView::pictureStatusChanged, this,
        [this](const QString &text) { SetStatusText(Indicator::Ready, text); });
    // The views draw the outline list's current row as the current outline.
    connect(this, &CMainFrame::outlineRowChanged, this, [this](int row) {
        g_curOutlineRow = row;
        UpdateViews();
    });
    connect(m_outlineList, &QAbstractItemModel::modelReset, this, &CMainFrame::UpdateViews);
    connect(m_outlineList, &QAbstractItemModel::rowsInserted, this, &CMainFrame::UpdateViews);
    connect(m_outlineList, &QAbstractItemModel::rowsRemoved, this, &CMainFrame::UpdateViews);
    connect(m_outlineList, &QAbstractItemModel::dataChanged, this, &CMainFrame::UpdateViews);
    connect(this, &CMainFrame::frameActivated, this, &CMainFrame::CheckScriptChanged);

    m_goToPage = [this](int left, int right) { GoToPage(left, right); };
    m_askStartPage = [this](int &page) {
        const int first = m_scriptList->GetFirstPageRef();
        const int start = (g_leftPage == 0 || !isPage(g_leftPage)) ? first : g_leftPage;
        return RunHookPageDialog(first, m_scriptList->GetLastPageRef(), start, &page);
    };
    // A page turn saves or drops the changes of the pair it leaves: the save
    // command follows.
    CPageNavigator *navigator = m_navigator.get();
    auto navigate = [this, navigator](void (CPageNavigator::*command)()) {
        return [this, navigator, command] {
            (navigator->*command)();
            UpdateCommandStates();
        };
    };
    // At the first and the last page the turn leads nowhere: the command is
    // off rather than answering with a refusal and the start-page dialog.
    SetCommandHandler(Cmd::PagePrev, navigate(&CPageNavigator::OnPageBack),
        [navigator] { return navigator->CanStep(false); });
    SetCommandHandler(Cmd::PageNext, navigate(&CPageNavigator::OnPageForward),
        [navigator] { return navigator->CanStep(true); });
    SetCommandHandler(Cmd::PageGoTo, navigate(&CPageNavigator::OnGoToPage));
    SetCommandHandler(
        Cmd::SaveOutlines, [this] { OnSaveOutlines(); }, [] { return g_modified; });

    // Book generation (F5), on the frame's worker.
    auto *generate = new CGenerateController(*this);
    generate->RegisterCommands(*this);
    m_grid = new CGridController(this, m_pView, *m_pageViewState);
    connect(m_grid, &CGridController::gridsChanged, this, &CMainFrame::UpdateViews);
    m_grid->RegisterCommands(*this);
}

void CMainFrame::ClearShownPair()
{
    m_outlineList->DeleteAllItems();
    m_outlineList->ClearInsertedRows();
    g_modified = false;
    for (CImageView *view : { m_pView, m_pView2 })
        view->ClosePictures(true, true);
    // The hooked pages shown are gone with them, and so are the sizes of
    // their pictures and the pointer's place on them.
    for (const StatusPane &pane : StatusPanes()) {
        if (pane.id == Indicator::Page)
            SetStatusText(pane.id, pane.text);
    }
    SetStatusText(Indicator::Ready, QString());
    ClearPositionPanes(*this);
    g_pageOpen = false;
    // No section is the pair's any more: the next-outline pane says no page
    // is open.
    g_pageFirstRow = g_pageQuizRow = -1;
    ShowNextOutlineInfo(0);
    m_pairShown = false;
    m_pairStale = false;
    UpdateViews();
    UpdateCommandStates();
}

void CMainFrame::OnPairOpened()
{
    // A place on the pages left behind would read as one on these.
    ClearPositionPanes(*this);
    m_pairShown = true;
    m_pairStale = false;
    m_pairMode = g_workMode;
}

bool CMainFrame::GoToPage(int nLeft, int nRight)
{
    const bool opened = m_navigator->GoToPage(nLeft, nRight);
    UpdateViews();
    UpdateCommandStates();
    return opened;
}

bool CMainFrame::RunHookPageDialog(int firstPage, int lastPage, int startPage, int *page)
{
    CHookPageDlg dialog(this);
    // A script that could not be read says why it has no pages.
    dialog.SetPageRange(lastPage, firstPage, m_scriptList->LoadError());
    // A script hooked in the dialog is the one the page is looked up in: it
    // is read at once, and the dialog shows its range once it is the book's.
    connect(&dialog, &CHookPageDlg::scriptChosen, this, [this, &dialog](const QString &path) {
        if (m_tutoring->ChangeScript(path)) {
            dialog.SetScriptPath(g_bookInfo.scriptPath());
            dialog.SetPageRange(m_scriptList->GetLastPageRef(), m_scriptList->GetFirstPageRef(),
                m_scriptList->LoadError());
        }
        UpdateCommandStates();
    });
    // A page without a section in the script would come back to this dialog
    // through a refusal box: the dialog refuses it itself.
    dialog.SetPageCheck([this](int typed) {
        const QString why = m_navigator->WhyNoStartPage(typed);
        if (why.isEmpty())
            return why;
        if (!isPage(m_scriptList->GetFirstPageRef())) {
            const QString unread = m_scriptList->LoadError();
            if (unread.isEmpty())
                return QStringLiteral("脚本中没有页码，请用\"更改\"指定书本相应的脚本!");
            // The reason is whole sentences, maybe with a command that
            // converts the file: the advice stands on a line of its own.
            return CommandOnItsOwnLine(unread)
                + QStringLiteral("\n请用\"更改\"指定书本相应的脚本!");
        }
        return why + QStringLiteral("，请重新输入!");
    });
    dialog.nPage = startPage;
    dialog.exec();
    if (dialog.bOk && page)
        *page = dialog.nPage;
    return dialog.bOk;
}

void CMainFrame::SetZoom(int percent)
{
    if (m_display)
        m_display->SetZoom(percent);
}

void CMainFrame::UpdateZoomCommands()
{
    // The zoom, display-switch and page items show their state.
    if (m_display)
        m_display->UpdateCommands();
}

void CMainFrame::UpdateViews()
{
    for (CImageView *view : { m_pView, m_pView2 }) {
        if (view)
            view->viewport()->update();
    }
}

// ---------------------------------------------------------------- outlines

bool CMainFrame::OnSaveOutlines()
{
    const bool saved = m_saver->SaveForAction();
    UpdateCommandStates();
    return saved;
}

int CMainFrame::AskSaveOutlines()
{
    const int answer = m_saver->AskSaveOutlines();
    UpdateCommandStates();
    return answer;
}

int CMainFrame::AutoSaveOutlines(bool bSave)
{
    return m_saver->AutoSaveOutlines(bSave);
}

namespace {

// Whether the author has been in another program since the last look: the
// application was inactive while none of the program's boxes or dialogs
// was up or closing. Under a window manager the focus leaves the program
// for a moment as a box closes, and the application goes inactive and
// active again, maybe more than once; that is no return from anywhere. A
// box closing is over once the author presses a key or a button in the
// program. (Leaving right after a box closed, without a touch of the
// program, is taken for its closing: what changed in the file meanwhile
// is asked about all the same, see the frame's constructor.)
class ReturnWatch : public QObject
{
public:
    explicit ReturnWatch(QObject *parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
    }

    // The application went inactive.
    void Left() { m_away = !m_closing && !QApplication::activeModalWidget(); }
    // The application is active again: true once for a return from
    // another program.
    bool CameBack() { return std::exchange(m_away, false); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                m_closing = true;
            break;
        // A press, not a release: the key that closes a box is pressed
        // before it closes, and released over the window below.
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            if (QGuiApplication::applicationState() == Qt::ApplicationActive)
                m_closing = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_closing = false;
    bool m_away = false;
};

// What tells a file's change: a new file at the name, new content, a new
// time.
QByteArray fileStamp(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(status.st_dev)) + ':'
        + QByteArray::number(qulonglong(status.st_ino)) + ':'
        + QByteArray::number(qlonglong(status.st_size)) + ':'
        + QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(status.st_mtim.tv_nsec));
}

} // namespace

void CMainFrame::WatchReturns()
{
    // Coming back to the program: the script file may have changed on disk.
    // The program's own boxes and dialogs closing do not count, or a
    // declined reload would be asked again at once: the script is looked at
    // again after a return from another program, or when the file has
    // changed since the last look.
    auto *returns = new ReturnWatch(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        [this, returns](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                returns->Left();
                return;
            }
            const bool back = returns->CameBack();
            if (!g_projectOpen)
                return;
            const QByteArray stamp
                = fileStamp(m_scriptList ? m_scriptList->ScriptPath() : QString());
            if (!back && stamp == m_scriptStampLooked)
                return;
            m_scriptStampLooked = stamp;
            Q_EMIT frameActivated();
        });
}
