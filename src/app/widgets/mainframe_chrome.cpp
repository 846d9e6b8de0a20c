// The main frame's closing, tray, title, panels, help and book-wide commands.

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/nextoutlineinfo.h"
#include "app/widgets/panelscontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "pageview/outlineeditor.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTextDocumentFragment>
#include <QTimer>

#include <utility>

namespace {

const QString kTitle = QStringLiteral("Vodidedu5.1.1.30");

// Never offered by the menus: 32786, 批生成, 生成特殊数据, 精细勾勒处理, 单词列表,
// 未被识别, 勾勒总数, 查询勾勒属性.
constexpr int kAlwaysDisabled[] = { 32786, 32782, 32970, 32989, 32990, 32993, 32994, 32980 };

} // namespace

void CMainFrame::ConnectChrome()
{
    m_panels = new CPanelsController(*this, m_tutoring ? m_tutoring->TutorList() : nullptr);
    m_panels->RegisterCommands(*this);
    // A command without a handler shows disabled anyway; one with a handler
    // stays reachable by a key binding.
    for (int id : kAlwaysDisabled) {
        if (m_handlers.contains(id))
            SetMenuOnlyDisabled(id);
    }

    // The pane follows every change of the outlines and of the page: one
    // refresh once the change is complete.
    m_nextOutlineTimer = new QTimer(this);
    m_nextOutlineTimer->setSingleShot(true);
    m_nextOutlineTimer->setInterval(0);
    connect(m_nextOutlineTimer, &QTimer::timeout, this, [this] { ShowNextOutlineInfo(0); });
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(m_outlineList, signal, this, &CMainFrame::ScheduleNextOutlineInfo);
    connect(m_outlineList, &QAbstractItemModel::dataChanged, this,
        &CMainFrame::ScheduleNextOutlineInfo);
    connect(
        m_outlineList, &QAbstractItemModel::modelReset, this, &CMainFrame::ScheduleNextOutlineInfo);
    connect(this, &CMainFrame::outlineRowChanged, this, &CMainFrame::ScheduleNextOutlineInfo);
    ShowNextOutlineInfo(0);
}

bool CMainFrame::IsProjectCommand(int id)
{
    // 生成书本, 解析脚本另存为, 矩形, the script checks, 查看书本日志, 挂钩教辅脚本,
    // 调整书本网格, 书本点击, 屏幕点击.
    static const QSet<int> ids
        = { 32781, 32784, 32811, 32889, 32899, 32900, 32901, 32978, 32981, 32984, 32985 };
    return ids.contains(id);
}

void CMainFrame::ScheduleNextOutlineInfo()
{
    if (m_nextOutlineTimer)
        m_nextOutlineTimer->start();
}

void CMainFrame::ShowNextOutlineInfo(int /*unused*/)
{
    if (!m_pNextOutlineLabel || !m_scriptList)
        return;
    NextOutlineQuery query;
    query.projectOpen = g_projectOpen;
    query.sectionRow = g_workMode == QuizMode ? g_pageQuizRow : g_pageFirstRow;
    query.hasOutlines = m_outlineList && m_outlineList->GetItemCount() > 0;
    if (query.projectOpen && query.sectionRow >= 0 && query.hasOutlines && m_pView
        && m_pView->Editor()) {
        int mainNumber = 0;
        int subNumber = 0;
        query.proposed = m_pView->Editor()->GetNextOutlineNumber(&mainNumber, &subNumber, 0) != -1;
        if (query.proposed)
            query.proposedKey = OutlineKey::fromParts(mainNumber, subNumber).value;
    }
    m_pNextOutlineLabel->SetHtmlText(NextOutlineInfoHtml(*m_scriptList, query));
}

void CMainFrame::SetTitleSuffix(const QString &suffix)
{
    setWindowTitle(suffix.isEmpty() ? kTitle : kTitle + QStringLiteral("----") + suffix);
}

void CMainFrame::AddTrayIcon()
{
    if (m_tray)
        m_tray->show();
}

void CMainFrame::RemoveTrayIcon()
{
    if (m_tray)
        m_tray->hide();
}

bool CMainFrame::AskEndQuestion(const std::function<bool()> &ask)
{
    // The first window shown inside the call is the question's box: nothing
    // else runs between the call and its box going up.
    struct FirstShown : QObject
    {
        QPointer<QDialog> &box;
        explicit FirstShown(QPointer<QDialog> &slot)
            : box(slot)
        {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                auto *dialog = qobject_cast<QDialog *>(watched);
                if (dialog && dialog->isWindow()) {
                    box = dialog;
                    qApp->removeEventFilter(this);
                }
            }
            return false;
        }
    };
    const QPointer<QDialog> outer = m_endQuestion;
    m_endQuestion = nullptr;
    bool answer = false;
    {
        FirstShown watch(m_endQuestion);
        answer = ask();
    }
    m_endQuestion = outer;
    return answer;
}

bool CMainFrame::AskStopWorker()
{
    if (!m_worker->IsRunning())
        return true;
    const QString job = m_worker->CurrentJob();
    if (m_askStopWorker)
        return m_askStopWorker(job) || !m_worker->IsRunning();
    // A job that ends while the question is up leaves nothing to stop: the
    // question goes by itself and the end goes on as if nothing ran. Only
    // this question's own box is closed, whatever other boxes come and go
    // meanwhile.
    const QMetaObject::Connection ended = connect(m_worker, &CWorker::finished, this, [this] {
        if (m_endQuestion)
            m_endQuestion->done(IDNO);
    });
    const bool stop = AskEndQuestion([this, &job] {
        CHtmlMessageBox box;
        return box.ShowMessage(
                   QStringLiteral("“%1”还在进行中，要停止它并退出吗?").arg(HtmlEscape(job)),
                   MB_YESNO | MB_ICONQUESTION, this, QStringLiteral("提示"))
            == IDYES;
    });
    disconnect(ended);
    return stop || !m_worker->IsRunning();
}

namespace {

// While nobody is there to answer, a box that any code shows never reaches
// the screen: its text goes to the monthly log and it is answered as Esc
// would answer it (取消; a 是/否 question reads that as 否), so that the end
// goes on.
class UnansweredBoxes : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->isModal()
            || dialog->testAttribute(Qt::WA_DontShowOnScreen))
            return false;
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        QString text = dialog->windowTitle();
        if (const auto *label = dialog->findChild<QLabel *>(QStringLiteral("text")))
            text += u'：' + QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        text.replace(u'\n', u' ');
        WriteMonthlyLog(
            QStringLiteral("程序结束时无人应答，未显示的提示按“取消”处理:%1").arg(text));
        // Answered once its own loop runs: closed now, the loop would wait
        // for ever.
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void CMainFrame::SetNobodyToAsk(bool nobody)
{
    m_nobodyToAsk = nobody;
    if (nobody && !m_unansweredBoxes) {
        m_unansweredBoxes = new UnansweredBoxes(this);
        qApp->installEventFilter(m_unansweredBoxes);
    } else if (!nobody && m_unansweredBoxes) {
        delete m_unansweredBoxes;
        m_unansweredBoxes = nullptr;
    }
}

bool CMainFrame::BeginEndWithoutQuestions()
{
    if (m_ended)
        return false;
    m_endRequested = true;
    SetNobodyToAsk(true);
    // The end's own question is answered by the frame that runs it; the
    // caller of the question sees the end coming and goes no further.
    if (!m_endQuestion || !m_endQuestion->isVisible())
        return false;
    m_endQuestion->reject();
    return true;
}

bool CMainFrame::EndProgram(EndQuestions questions)
{
    if (m_ended)
        return true;
    if (questions == EndQuestions::Ask && !m_endRequested) {
        // A second way out taken while the questions are up (the close
        // button again, the tray) waits for the answers of the first.
        if (m_askingBeforeEnd)
            return false;
        m_askingBeforeEnd = true;
        // A running job is stopped only when the author agrees; then the
        // outlines are asked for. Once m_bReallyExit is set it stays: an end
        // cancelled here asks again next time instead of hiding.
        const bool go = AskStopWorker() && !EndIsComing()
            && (!m_askSaveOutlines || AskEndQuestion(m_askSaveOutlines));
        m_askingBeforeEnd = false;
        // A signal may have come while the questions were up: its end, which
        // asks nothing, goes on from here.
        if (EndIsComing())
            return EndProgram(EndQuestions::None);
        if (!go)
            return false;
    } else {
        // Nobody answers a box now: what goes wrong is written down instead.
        m_endRequested = true;
        SetNobodyToAsk(true);
        // Ended from here on: whatever runs the event loop below (a box kept
        // off the screen) finds the end under way and does not start it again.
        m_ended = true;
        // Outline files are replaced only with the author's yes; the edits
        // are kept in the recovery copies, offered when the pages open next.
        if (g_modified)
            AutoSaveOutlines(true);
    }
    m_ended = true;
    // The job ends before anything is stored: what it writes is finished or
    // removed, and its results arrive while the frame is whole.
    m_worker->CancelAndWait();
    RemoveTrayIcon();
    // The layout and the bars are stored as the window shows them outside
    // full screen.
    if (m_bFullScreen)
        OnFullScreen();
    StoreForNextRun();
    Q_EMIT frameClosing();
    if (m_progressTimer) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
    }
    HideSplash();
    delete m_pProgress.data();
    m_pProgress = nullptr;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    Q_EMIT programEnded();
    return true;
}

bool CMainFrame::EndAndClose(EndQuestions questions)
{
    if (!EndProgram(questions))
        return false;
    close();
    return true;
}

void CMainFrame::CommitSessionData(SessionEndRequest &session)
{
    if (m_ended)
        return;
    // Interaction is asked for only when there is a question to ask: the
    // manager lets one program ask at a time, and everyone waits for it. A
    // question already on the screen (the job may be waiting for its answer)
    // is not joined by more; the end that follows answers it.
    if ((g_modified || m_worker->IsRunning()) && !m_askingBeforeEnd && !m_endRequested
        && !QApplication::activeModalWidget() && session.allowsInteraction()) {
        // Waiting for the turn to ask runs the event loop: a signal or a quit
        // may have ended the program meanwhile, and then nothing more is
        // asked or saved. The session goes on to its end, not cancelled.
        if (!EndIsComing()) {
            m_askingBeforeEnd = true;
            // Both questions come before anything is stopped: 取消 to the
            // second keeps the run going, as the close button's does.
            const bool go = AskStopWorker() && !EndIsComing()
                && (!m_askSaveOutlines || AskEndQuestion(m_askSaveOutlines));
            m_askingBeforeEnd = false;
            if (!go && !EndIsComing()) {
                // The cancel ends the questions too; the manager hears both
                // at once.
                session.cancel();
                return;
            }
        }
        if (EndIsComing()) {
            EndProgram(EndQuestions::None);
        } else {
            m_worker->CancelAndWait();
            StoreForNextRun();
        }
        // What may fail while storing is told while the author may still
        // look; then the questions are over.
        session.release();
        return;
    }
    if (EndIsComing()) {
        EndProgram(EndQuestions::None);
        return;
    }
    const bool before = m_nobodyToAsk;
    SetNobodyToAsk(true);
    if (g_modified)
        AutoSaveOutlines(true);
    StoreForNextRun();
    SetNobodyToAsk(before);
}
