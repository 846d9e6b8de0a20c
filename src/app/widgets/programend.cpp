#include "app/widgets/programend.h"

#include "app/widgets/mainframe.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>

namespace {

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

CProgramEnd::CProgramEnd(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    qApp->installEventFilter(this);
    // Direct: the manager waits for the answer inside this call.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CProgramEnd::OnCommitDataRequest,
        Qt::DirectConnection);
    m_signals = new CTerminationSignals(this);
    // SIGHUP (a closed terminal, a dropped remote session) is taken as SIGTERM
    // is; so is the same signal sent again while the end is under way.
    connect(m_signals, &CTerminationSignals::received, this, &CProgramEnd::EndWhenFree);
    // Whichever way the program ended, a signal that comes after has nothing
    // left to ask for.
    connect(&frame, &CMainFrame::programEnded, this, [this] { m_signals->EndFinished(); });
}

void CProgramEnd::EndWhenFree()
{
    // An end under way goes on; the signal adds nothing to it. One that has
    // finished (inside a session's save, say) still closes the window.
    if (m_frame.HasEnded()) {
        if (m_frame.Stage() == CMainFrame::EndStage::Ended) {
            m_signals->EndFinished();
            m_frame.close();
        }
        return;
    }
    // From here on nothing is asked; the frame answers a question of its own
    // end that is on the screen.
    if (m_frame.BeginEndWithoutQuestions()) {
        QTimer::singleShot(0, this, &CProgramEnd::EndWhenFree);
        return;
    }
    // A question on the screen holds its caller below this point, and maybe
    // the running job, which waits for the answer: the end would wait for
    // the job for ever. The question is answered as nobody's answer goes
    // (and written down), and the end, which stops the job, comes once the
    // callers have gone on. A box kept off the screen is answered already.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        if (!dialog->testAttribute(Qt::WA_DontShowOnScreen))
            CMainFrame::AnswerForNobody(*dialog, true);
        QTimer::singleShot(0, this, &CProgramEnd::EndWhenFree);
        return;
    }
    m_frame.EndAndClose(CMainFrame::EndQuestions::None);
}

bool CProgramEnd::WatchesSignals() const
{
    return m_signals->IsWatching();
}

bool CProgramEnd::eventFilter(QObject *watched, QEvent *event)
{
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
