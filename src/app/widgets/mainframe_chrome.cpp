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
#include "ui/unansweredbox.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSystemTrayIcon>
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

bool CMainFrame::AskEndQuestion(const std::function<bool()> &ask, bool outlines)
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
    const bool outerIsOutlines = m_endQuestionIsOutlines;
    m_endQuestion = nullptr;
    m_endQuestionIsOutlines = outlines;
    bool answer = false;
    {
        FirstShown watch(m_endQuestion);
        answer = ask();
    }
    m_endQuestion = outer;
    m_endQuestionIsOutlines = outerIsOutlines;
    return answer;
}

bool CMainFrame::AskOutlinesAtEnd(bool *asked)
{
    if (!m_askSaveOutlines)
        return true;
    *asked = true;
    return AskEndQuestion(m_askSaveOutlines, true);
}

bool CMainFrame::AskStopWorker()
{
    if (!m_worker->IsRunning())
        return true;
    const QString job = m_worker->CurrentJob();
    if (m_askStopWorker)
        return m_askStopWorker(job);
    // A job that ends while the question is up leaves nothing to stop: the
    // question goes by itself and the end goes on as if nothing ran (what
    // the job would have said is written down: EndAskedFor). Only
    // this question's own box is closed, whatever other boxes come and go
    // meanwhile. An answer the author gave first stands: 否 keeps the
    // program, even when the job ends just after it.
    bool wentByItself = false;
    const QMetaObject::Connection ended
        = connect(m_worker, &CWorker::finished, this, [this, &wentByItself] {
              if (m_endQuestion && m_endQuestion->isVisible()) {
                  wentByItself = true;
                  m_endQuestion->done(IDNO);
              }
          });
    const bool stop = AskEndQuestion([this, &job] {
        CHtmlMessageBox box;
        return box.ShowMessage(
                   QStringLiteral("“%1”还在进行中，要停止它并退出吗?").arg(HtmlEscape(job)),
                   MB_YESNO | MB_ICONQUESTION, this, QStringLiteral("提示"))
            == IDYES;
    });
    disconnect(ended);
    return stop || wentByItself;
}

namespace {

// While nobody is there to answer, a box that any code shows never reaches
// the screen: it is written down and answered as nobody's answer goes, so
// that the end goes on.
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
        CMainFrame::AnswerForNobody(*dialog, false);
        return false;
    }
};

} // namespace

void CMainFrame::AnswerForNobody(QDialog &box, bool shown)
{
    // The program's message box names each button by the id it answers.
    QList<int> buttons;
    for (const QAbstractButton *button : box.findChildren<QAbstractButton *>()) {
        bool isId = false;
        const int id = button->property(kButtonIdProperty).toInt(&isId);
        if (isId)
            buttons << id;
    }
    const int answer = UnansweredAnswer(buttons);
    const auto *label = box.findChild<QLabel *>(QStringLiteral("text"));
    const bool html = label && label->textFormat() != Qt::PlainText;
    WriteMonthlyLog(UnansweredBoxLine(
        box.windowTitle(), label ? label->text() : QString(), html, answer, shown));
    const QPointer<QDialog> target(&box);
    const auto answerIt = [target, answer, ownButtons = !buttons.isEmpty()] {
        if (!target)
            return;
        if (ownButtons)
            target->done(answer);
        else
            target->reject();
    };
    // A box whose own loop has not started is answered once that loop runs:
    // closed before it, the loop would wait for ever.
    if (shown)
        answerIt();
    else
        QMetaObject::invokeMethod(&box, answerIt, Qt::QueuedConnection);
}

bool CMainFrame::NobodyToAsk() const
{
    switch (m_endStage) {
    case EndStage::Running:
    case EndStage::Asking:
    case EndStage::Ending:
        return false;
    case EndStage::SavingUnasked:
    case EndStage::Coming:
    case EndStage::EndingUnasked:
    case EndStage::Ended:
        break;
    }
    return true;
}

void CMainFrame::SetEndStage(EndStage stage)
{
    m_endStage = stage;
    const bool nobody = NobodyToAsk();
    if (nobody && !m_unansweredBoxes) {
        m_unansweredBoxes = new UnansweredBoxes(this);
        qApp->installEventFilter(m_unansweredBoxes);
    } else if (!nobody && m_unansweredBoxes) {
        delete m_unansweredBoxes;
        m_unansweredBoxes = nullptr;
    }
}

int CMainFrame::TellAfterJob(const QString &caption, const QString &text, bool html, unsigned type,
    const std::function<int()> &show) const
{
    if (EndAskedFor())
        return WriteDownUnansweredBox(caption, text, html, type);
    return show();
}

bool CMainFrame::BeginEndWithoutQuestions()
{
    if (HasEnded())
        return false;
    SetEndStage(EndStage::Coming);
    // The end's own question is answered by the frame that runs it; the
    // caller of the question sees the end coming and goes no further.
    if (!m_endQuestion || !m_endQuestion->isVisible())
        return false;
    AnswerForNobody(*m_endQuestion, true);
    return true;
}

bool CMainFrame::EndProgram(EndQuestions questions)
{
    if (HasEnded())
        return true;
    if (questions == EndQuestions::None || m_endStage == EndStage::Coming) {
        EndUnasked(false);
        return true;
    }
    // A second way out taken while the questions are up (the close button
    // again, the tray) waits for the answers of the first.
    if (m_endStage == EndStage::Asking)
        return false;
    const EndStage before = m_endStage;
    SetEndStage(EndStage::Asking);
    // A running job is stopped only when the author agrees; then the
    // outlines are asked for. Once m_bReallyExit is set it stays: an end
    // cancelled here asks again next time instead of hiding.
    bool outlinesAsked = false;
    const bool go = AskStopWorker() && !EndIsComing() && AskOutlinesAtEnd(&outlinesAsked);
    // A signal may have come while the questions were up: its end, which
    // asks nothing, goes on from here.
    if (EndIsComing()) {
        if (!HasEnded())
            EndUnasked(outlinesAsked);
        return true;
    }
    if (!go) {
        SetEndStage(before);
        return false;
    }
    SetEndStage(EndStage::Ending);
    FinishEnd();
    return true;
}

void CMainFrame::EndUnasked(bool outlinesTold)
{
    // Nobody answers a box now: what goes wrong is written down instead.
    // Ended from here on: whatever runs the event loop below (a box kept off
    // the screen) finds the end under way and does not start it again.
    SetEndStage(EndStage::EndingUnasked);
    if (g_modified) {
        // Outline files are replaced only with the author's yes. The
        // question the author would have had goes to the monthly log with
        // the answer taken (取消), unless it was up and the end answered it;
        // the edits are kept in the recovery copies, offered when the pages
        // open next.
        if (!outlinesTold)
            AskSaveOutlines();
        AutoSaveOutlines(true);
    }
    FinishEnd();
}

void CMainFrame::FinishEnd()
{
    // The job ends before anything is stored: what it writes is finished or
    // removed, and its results arrive while the frame is whole.
    m_worker->CancelAndWait();
    RemoveTrayIcon();
    // The layout and the bars are stored as the window shows them outside
    // full screen.
    if (m_bFullScreen)
        OnFullScreen();
    m_endStoring = true;
    StoreForNextRun();
    CompleteEnd();
}

void CMainFrame::CompleteEnd()
{
    // An end held by a box of its store, which could not go back to its
    // event loop, has been completed from there already.
    if (m_endStage == EndStage::Ended)
        return;
    Q_EMIT frameClosing();
    if (m_progressTimer) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
    }
    HideSplash();
    delete m_pProgress.data();
    m_pProgress = nullptr;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    SetEndStage(EndStage::Ended);
    Q_EMIT programEnded();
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
    if (HasEnded())
        return;
    // Interaction is asked for only when there is a question to ask: the
    // manager lets one program ask at a time, and everyone waits for it. A
    // question already on the screen (the job may be waiting for its answer)
    // is not joined by more; the end that follows answers it.
    if ((g_modified || m_worker->IsRunning()) && m_endStage == EndStage::Running
        && !QApplication::activeModalWidget() && session.allowsInteraction()) {
        // Waiting for the turn to ask runs the event loop: a signal or a quit
        // may have ended the program meanwhile, and then nothing more is
        // asked or saved. The session goes on to its end, not cancelled.
        bool outlinesAsked = false;
        if (!EndIsComing()) {
            SetEndStage(EndStage::Asking);
            // Both questions come before anything is stopped: 取消 to the
            // second keeps the run going, as the close button's does.
            const bool go = AskStopWorker() && !EndIsComing() && AskOutlinesAtEnd(&outlinesAsked);
            if (!go && !EndIsComing()) {
                SetEndStage(EndStage::Running);
                // The cancel ends the questions too; the manager hears both
                // at once.
                session.cancel();
                return;
            }
        }
        if (EndIsComing()) {
            if (!HasEnded())
                EndUnasked(outlinesAsked);
        } else {
            // The job's results that arrive while it stops are still those
            // of an end: they ask nothing and open nothing.
            m_worker->CancelAndWait();
            SetEndStage(EndStage::Running);
            StoreForNextRun();
        }
        // What may fail while storing is told while the author may still
        // look; then the questions are over.
        session.release();
        return;
    }
    if (EndIsComing()) {
        EndUnasked(false);
        return;
    }
    const EndStage before = m_endStage;
    SetEndStage(EndStage::SavingUnasked);
    if (g_modified)
        AutoSaveOutlines(true);
    StoreForNextRun();
    // An end that came meanwhile (a signal during a box kept off the
    // screen) has moved the stage on.
    if (m_endStage == EndStage::SavingUnasked)
        SetEndStage(before);
}
