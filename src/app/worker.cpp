#include "app/worker.h"

#include <QCoreApplication>
#include <QThread>

bool WorkerContext::isCancelled() const
{
    return m_cancel->load() || (m_progress && m_progress->isCancelled());
}

ProgressSink &WorkerContext::progress() const
{
    return *m_progress;
}

void WorkerContext::post(std::function<void()> fn) const
{
    QMetaObject::invokeMethod(
        m_worker,
        [fn = std::move(fn), delivering = m_worker->m_delivering] {
            if (delivering->load())
                fn();
        },
        Qt::QueuedConnection);
}

CWorker::CWorker(QObject *parent)
    : QObject(parent)
{ }

CWorker::~CWorker()
{
    Shutdown();
}

void CWorker::Shutdown()
{
    *m_delivering = false;
    CancelAndWait();
}

bool CWorker::IsRunning() const
{
    return m_thread && !m_thread->isFinished();
}

bool CWorker::Start(const QString &name, Job job, ProgressSink *progress)
{
    if (IsRunning())
        return false;
    // An ended job whose notice has not been delivered yet is closed first,
    // so that its finished signal still comes before the next start.
    if (m_thread)
        onThreadFinished();
    m_cancel = false;
    m_nullProgress.cancelled = false;
    m_name = name;
    ProgressSink *sink = progress ? progress : &m_nullProgress;
    m_thread.reset(QThread::create([this, job = std::move(job), sink] {
        WorkerContext context(this, sink, &m_cancel);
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
    const QString name = m_name;
    const bool cancelled = m_cancel.load();
    m_name.clear();
    Q_EMIT finished(name, cancelled);
}

void CWorker::CancelAndWait()
{
    if (!m_thread)
        return;
    m_cancel = true;
    // A job may be waiting for an answer from this thread (a question asked
    // through a blocking queued call); keep delivering those while waiting so
    // that closing never hangs. The job's own end notice may be among them,
    // and closes the thread.
    while (m_thread && !m_thread->wait(20))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    onThreadFinished();
}
