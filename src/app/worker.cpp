#include "app/worker.h"

#include "base/runlog.h"
#include "platform/livefile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <condition_variable>
#include <list>
#include <mutex>

// What a job and its worker share; it lives as long as either of them. Once
// the job is left behind, it leads to neither the worker nor the progress
// sink: both may be gone by the time the job takes its next step.
class JobLink : public ProgressSink
{
public:
    JobLink(CWorker *worker, ProgressSink *sink, std::shared_ptr<std::atomic_bool> delivering)
        : m_worker(worker)
        , m_sink(sink)
        , m_delivering(std::move(delivering))
    { }

    void setRange(int lower, int upper) override
    {
        const std::lock_guard hold(m_lock);
        if (m_sink)
            m_sink->setRange(lower, upper);
    }
    void setText(const QString &text) override
    {
        const std::lock_guard hold(m_lock);
        if (m_sink)
            m_sink->setText(text);
    }
    void step() override
    {
        const std::lock_guard hold(m_lock);
        if (m_sink)
            m_sink->step();
    }
    bool isCancelled() const override
    {
        if (cancel.load())
            return true;
        const std::lock_guard hold(m_lock);
        return m_sink && m_sink->isCancelled();
    }

    void post(std::function<void()> fn)
    {
        const std::lock_guard hold(m_lock);
        if (!m_worker)
            return;
        QMetaObject::invokeMethod(
            m_worker,
            [fn = std::move(fn), delivering = m_delivering] {
                if (delivering->load())
                    fn();
            },
            Qt::QueuedConnection);
    }

    bool ask(std::function<void()> question)
    {
        auto pending = std::make_shared<Question>();
        {
            const std::lock_guard hold(m_lock);
            if (!m_worker)
                return false;
            m_questions.push_back(pending);
            QMetaObject::invokeMethod(
                m_worker,
                [pending, question = std::move(question), delivering = m_delivering] {
                    {
                        const std::lock_guard hold(pending->lock);
                        if (pending->state != Question::Waiting)
                            return;
                        // The owner is going away: nobody is there to ask.
                        if (!delivering->load()) {
                            pending->state = Question::Dropped;
                            pending->changed.notify_all();
                            return;
                        }
                        pending->state = Question::Asking;
                    }
                    question();
                    const std::lock_guard hold(pending->lock);
                    if (pending->state == Question::Asking)
                        pending->state = Question::Answered;
                    pending->changed.notify_all();
                },
                Qt::QueuedConnection);
        }
        std::unique_lock waiting(pending->lock);
        pending->changed.wait(waiting, [&pending] {
            return pending->state == Question::Answered || pending->state == Question::Dropped;
        });
        const bool answered = pending->state == Question::Answered;
        waiting.unlock();
        const std::lock_guard hold(m_lock);
        m_questions.remove(pending);
        return answered;
    }

    // Cuts the job off from the worker and the sink: a call of the job's
    // that is under way ends first. A question of the job's that waits for
    // its answer gets none, also one on the screen right now.
    void leaveBehind()
    {
        const std::lock_guard hold(m_lock);
        m_worker = nullptr;
        m_sink = nullptr;
        for (const std::shared_ptr<Question> &pending : m_questions) {
            const std::lock_guard holdQuestion(pending->lock);
            pending->state = Question::Dropped;
            pending->changed.notify_all();
        }
    }

    std::atomic_bool cancel { false };

private:
    // A question of the job's on its way to the owner's thread.
    struct Question
    {
        enum State { Waiting, Asking, Answered, Dropped };
        std::mutex lock;
        std::condition_variable changed;
        State state = Waiting;
    };

    mutable std::mutex m_lock;
    CWorker *m_worker;
    ProgressSink *m_sink;
    std::shared_ptr<std::atomic_bool> m_delivering;
    std::list<std::shared_ptr<Question>> m_questions;
};

WorkerContext::WorkerContext(std::shared_ptr<JobLink> link)
    : m_link(std::move(link))
{ }

bool WorkerContext::isCancelled() const
{
    return m_link->isCancelled();
}

const std::atomic_bool &WorkerContext::cancelFlag() const
{
    return m_link->cancel;
}

ProgressSink &WorkerContext::progress() const
{
    return *m_link;
}

void WorkerContext::post(std::function<void()> fn) const
{
    m_link->post(std::move(fn));
}

bool WorkerContext::askOnOwner(std::function<void()> question) const
{
    return m_link->ask(std::move(question));
}

CWorker::CWorker(QObject *parent)
    : QObject(parent)
{
    m_link = std::make_shared<JobLink>(nullptr, nullptr, m_delivering);
}

CWorker::~CWorker()
{
    Shutdown();
}

void CWorker::Shutdown()
{
    *m_delivering = false;
    CancelAndWait();
}

void CWorker::Cancel()
{
    // With no job there is nothing to stop: a stop is never kept for the
    // next one.
    if (m_thread)
        m_link->cancel = true;
}

bool CWorker::IsCancelRequested() const
{
    // The ended job's link stays until the next start; its stop went with it.
    return m_thread && m_link->cancel.load();
}

std::shared_ptr<const std::atomic_bool> CWorker::StopFlag() const
{
    if (!m_thread)
        return nullptr;
    return std::shared_ptr<const std::atomic_bool>(m_link, &m_link->cancel);
}

bool CWorker::IsRunning() const
{
    return m_thread && !m_thread->isFinished();
}

bool CWorker::Start(const QString &name, Job job, ProgressSink *progress, QObject *window)
{
    if (IsRunning())
        return false;
    // An ended job whose notice has not been delivered yet is closed first,
    // so that its finished signal still comes before the next start.
    if (m_thread)
        onThreadFinished();
    m_name = name;
    m_window = window;
    m_link = std::make_shared<JobLink>(this, progress, m_delivering);
    m_thread.reset(QThread::create([link = m_link, job = std::move(job)] {
        WorkerContext context(link);
        job(context);
    }));
    m_thread->setObjectName(name);
    // A stale notice of an earlier job (ended through CancelAndWait) must not
    // end this one.
    const quint64 generation = ++m_generation;
    connect(
        m_thread.get(), &QThread::finished, this,
        [this, generation] {
            if (generation == m_generation)
                onThreadFinished();
        },
        Qt::QueuedConnection);
    m_thread->start();
    Q_EMIT started(name);
    return true;
}

void CWorker::onThreadFinished()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread.reset();
    m_window = nullptr;
    const QString name = m_name;
    const bool cancelled = m_link->cancel.load();
    m_name.clear();
    Q_EMIT finished(name, cancelled);
}

void CWorker::CancelAndWait()
{
    if (!m_thread)
        return;
    m_link->cancel = true;
    // A job may be waiting for an answer from this thread (a question it
    // asked with ask, which waits until it is answered here); keep
    // delivering those, with the job's posts, while waiting so that closing
    // never hangs. The job's own end notice may be among them, and closes
    // the thread.
    const QDeadlineTimer limit(m_stopLimit);
    while (m_thread && !m_thread->wait(20)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // A job that ended while its posts ran, at the last moment, has
        // stopped in time: it is closed as any other.
        if (m_thread && limit.hasExpired() && !m_thread->isFinished()) {
            leaveJobBehind();
            return;
        }
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    onThreadFinished();
}

namespace {
// Set once for the rest of the process: a thread left behind never counts
// as gone.
std::atomic_bool g_jobLeftBehind { false };
} // namespace

bool IsJobLeftBehind()
{
    return g_jobLeftBehind;
}

void CWorker::leaveJobBehind()
{
    g_jobLeftBehind = true;
    m_link->leaveBehind();
    // The thread cannot be destroyed while it runs; should it ever end, it
    // goes by itself. Its notice no longer reaches this worker.
    QThread *thread = m_thread.release();
    disconnect(thread, nullptr, this, nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // It may have ended right before the connection: then it goes now.
    if (thread->isFinished())
        thread->deleteLater();
    ++m_generation;
    // Its window would wait for a result that never comes.
    delete m_window.data();
    m_window = nullptr;
    const QString name = m_name;
    m_name.clear();
    QString line = QStringLiteral("“%1”在要求停止后%2秒内没有停止(可能卡在一次不返回的读写中)，"
                                  "不再等待它。")
                       .arg(name)
                       .arg(m_stopLimit.count() / 1000.0);
    const QStringList removed = UnlinkHeldTemporaryFiles();
    if (!removed.isEmpty())
        line += QStringLiteral("它未完成的文件已删除:") + removed.join(QStringLiteral("、"));
    WriteMonthlyLog(line);
    Q_EMIT finished(name, true);
}
