#include "app/widgets/programend.h"

#include "app/widgets/mainframe.h"
#include "base/runlog.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

namespace {

// A box that waits for the author: a modal dialog on the screen.
bool IsBoxOnShow(const QWidget *widget)
{
    const auto *dialog = qobject_cast<const QDialog *>(widget);
    return dialog && dialog->isWindow() && dialog->isVisible()
        && (dialog->isModal() || dialog->windowModality() != Qt::NonModal)
        && !dialog->testAttribute(Qt::WA_DontShowOnScreen);
}

class QtSessionEnd : public SessionEndRequest
{
public:
    explicit QtSessionEnd(QSessionManager &manager)
        : m_manager(manager)
    { }
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void release() override { m_manager.release(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager &m_manager;
};

} // namespace

CProgramEnd::CProgramEnd(CMainFrame &frame, std::chrono::milliseconds endDeadline)
    : QObject(&frame)
    , m_frame(frame)
{
    qApp->installEventFilter(this);
    // Direct: the manager waits for the answer inside this call.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CProgramEnd::OnCommitDataRequest,
        Qt::DirectConnection);
    m_signals = new CTerminationSignals(this, endDeadline);
    // Every end is timed from the moment it is asked for; a session's save
    // after which the program goes on, or an end the author took back, is
    // no end any more.
    connect(&frame, &CMainFrame::endAskedFor, this, [this] {
        m_signals->EndAskedFor();
        m_storesToCome
            = std::make_unique<CTerminationSignals::StoresToCome>(m_frame.StoresForNextRun());
        // A box already up when the end was asked for waits for the author
        // as much as one that comes later.
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            NoteBox(box, true);
    });
    connect(&frame, &CMainFrame::endTakenBack, this, [this] {
        m_awaitingAnswer.clear();
        m_storesToCome.reset();
        m_signals->EndTakenBack();
    });
    // SIGHUP (a closed terminal, a dropped remote session) is taken as SIGTERM
    // is; so is the same signal sent again while the end is under way.
    connect(m_signals, &CTerminationSignals::received, this, &CProgramEnd::EndWhenFree);
    // Whichever way the program ended, a signal that comes after has nothing
    // left to ask for.
    connect(&frame, &CMainFrame::programEnded, this, [this] { m_signals->EndFinished(); });
}

void CProgramEnd::EndWhenFree()
{
    // An end that has finished (inside a session's save, say) still closes
    // the window.
    if (m_frame.Stage() == CMainFrame::EndStage::Ended) {
        m_signals->EndFinished();
        m_frame.close();
        return;
    }
    // An end under way goes on; the signal adds nothing to it but this:
    // nobody is there to answer from now on. A box the end shows itself
    // (what it could not store) would hold it until the signal's time runs
    // out, so it is answered as any other box is, and the end goes on once
    // it has gone.
    if (m_frame.HasEnded()) {
        m_frame.SetEndStage(CMainFrame::EndStage::EndingUnasked);
        if (m_waitingFor && m_waitingFor->isVisible())
            return;
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            if (!dialog->testAttribute(Qt::WA_DontShowOnScreen))
                CMainFrame::AnswerForNobody(*dialog, true, m_frame.EndsAnswerTo(*dialog));
            LookAgainWhenGone(dialog);
        }
        return;
    }
    // A box answered before has not gone yet: the end goes on once it has,
    // and it is not answered (nor written down) again.
    if (m_waitingFor && m_waitingFor->isVisible())
        return;
    // From here on nothing is asked; the frame answers a question of its own
    // end that is on the screen.
    const QPointer<QDialog> question = m_frame.m_endQuestion;
    if (m_frame.BeginEndWithoutQuestions()) {
        LookAgainWhenGone(question);
        return;
    }
    // A question on the screen holds its caller below this point, and maybe
    // the running job, which waits for the answer: the end would wait for
    // the job for ever. The question is answered as nobody's answer goes
    // (and written down), and the end, which stops the job, comes once the
    // callers have gone on. A box kept off the screen is answered already.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        if (!dialog->testAttribute(Qt::WA_DontShowOnScreen))
            CMainFrame::AnswerForNobody(*dialog, true, m_frame.EndsAnswerTo(*dialog));
        LookAgainWhenGone(dialog);
        return;
    }
    m_frame.EndAndClose(CMainFrame::EndQuestions::None);
}

void CProgramEnd::LookAgainWhenGone(QDialog *box)
{
    // Looking again at once, over and over, while a box stays (one that
    // refuses to close) would keep a processor busy until the signal's time
    // runs out; the box's going is what the end waits for.
    if (!box || !box->isVisible()) {
        QTimer::singleShot(0, this, &CProgramEnd::EndWhenFree);
        return;
    }
    m_waitingFor = box;
    box->installEventFilter(this);
    m_boxGone = connect(box, &QObject::destroyed, this, [this] {
        disconnect(m_boxGone);
        QTimer::singleShot(0, this, &CProgramEnd::EndWhenFree);
    });
}

void CProgramEnd::AnswerBoxesOnShow(const QDialog *except)
{
    // Each is answered and written down once, as a signal's end does one by
    // one while their callers go on; one that a signal's end has answered
    // already is not.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != except && window != m_waitingFor && IsBoxOnShow(window)) {
            auto *box = static_cast<QDialog *>(window);
            CMainFrame::AnswerForNobody(*box, true, m_frame.EndsAnswerTo(*box));
        }
    }
}

void CProgramEnd::EndWhereItStands()
{
    if (m_frame.Stage() == CMainFrame::EndStage::Ended)
        return;
    // An end under way may be held by a box of its own (what it could not
    // store): that box is answered like every other, and what is left of
    // the end is done here, since its caller never goes on. So is that box
    // when it is still on its way to the screen: made, and not up yet.
    if (m_frame.HasEnded()) {
        m_frame.SetEndStage(CMainFrame::EndStage::EndingUnasked);
        AnswerBoxesOnShow(nullptr);
        if (QDialog *box = m_frame.m_storeProblemBox;
            box && box != m_waitingFor && !box->property(CMainFrame::kAnsweredByTheEnd).toBool()) {
            box->setAttribute(Qt::WA_DontShowOnScreen);
            CMainFrame::AnswerForNobody(*box, false);
        }
        LeaveTheDisplay();
        if (m_frame.m_endStoring)
            m_frame.CompleteEnd();
        return;
    }
    // The end's own question, when it is up, is answered by the frame; once
    // the outline question has been answered so, it is not asked again.
    const QPointer<QDialog> question = m_frame.m_endQuestion;
    const bool outlinesTold = question && question->isVisible() && m_frame.m_endQuestionIsOutlines;
    m_frame.BeginEndWithoutQuestions();
    AnswerBoxesOnShow(question);
    // Once the boxes on show are told (leaving, a window is hidden).
    LeaveTheDisplay();
    m_frame.EndUnasked(outlinesTold);
}

void CProgramEnd::EndForLostDisplay(CMainFrame *frame)
{
    // The end's time goes on, or starts now; it ends with status 1 as
    // Qt's own end of a broken display would.
    CTerminationSignals::WatchTheWayOut(1);
    WriteMonthlyLog(QStringLiteral("与显示服务器的连接已断开，程序不经询问结束。"));
    if (frame && frame->Stage() != CMainFrame::EndStage::Ended) {
        if (auto *end = frame->findChild<CProgramEnd *>()) {
            end->EndWhereItStands();
            return;
        }
    }
    // No boxes to write down: nobody could have been asked yet, or the end
    // has been done.
    LeaveTheDisplay();
    if (frame && frame->Stage() != CMainFrame::EndStage::Ended)
        frame->EndProgram(CMainFrame::EndQuestions::None);
}

void CProgramEnd::LeaveTheDisplay()
{
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        window->destroy();
}

bool CProgramEnd::WatchesSignals() const
{
    return m_signals->IsWatching();
}

void CProgramEnd::NoteBox(QDialog *box, bool shown)
{
    if (!shown) {
        ForgetBox(box);
        return;
    }
    if (!m_frame.EndIsTimed() || m_frame.NobodyToAsk() || !IsBoxOnShow(box)
        || m_awaitingAnswer.contains(box))
        return;
    m_awaitingAnswer << box;
    connect(box, &QObject::destroyed, this, [this, box] { ForgetBox(box); });
    if (m_awaitingAnswer.size() == 1)
        m_signals->WaitForAnswer(true);
}

void CProgramEnd::ForgetBox(const QDialog *box)
{
    if (m_awaitingAnswer.removeAll(box) > 0 && m_awaitingAnswer.isEmpty())
        m_signals->WaitForAnswer(false);
}

bool CProgramEnd::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide)
        && watched->isWidgetType()) {
        if (auto *box = qobject_cast<QDialog *>(watched); box && box->isWindow())
            NoteBox(box, event->type() == QEvent::Show);
    }
    if (watched == m_waitingFor && event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        disconnect(m_boxGone);
        m_waitingFor = nullptr;
        QTimer::singleShot(0, this, &CProgramEnd::EndWhenFree);
        return false;
    }
    // A quit closes only the windows on show, and the frame's close button
    // would only hide it to the tray: the program ends first, and the quit
    // then finds nothing that refuses it.
    if (watched == qApp && event->type() == QEvent::Quit) {
        // Under a question the end waits for it to go (as for a signal); the
        // quit is taken over meanwhile, or Qt's close of the windows would
        // ask the author again.
        if (QApplication::activeModalWidget()) {
            EndWhenFree();
            return true;
        }
        m_frame.EndAndClose(CMainFrame::EndQuestions::None);
    }
    return QObject::eventFilter(watched, event);
}

void CProgramEnd::OnCommitDataRequest(QSessionManager &manager)
{
    QtSessionEnd session(manager);
    m_frame.CommitSessionData(session);
}
