#include "bookgen/workerthreads.h"

#include "platform/savefile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace {

std::future<void> StartOwnThread(std::function<void()> work)
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error &) {
        return {};
    } catch (const std::bad_alloc &) {
        return {}; // no memory for a thread's state: as good as no thread
    }
}

std::atomic<ThreadStarter> s_threadStarter { StartOwnThread };

} // namespace

std::future<void> StartThread(std::function<void()> work)
{
    return s_threadStarter.load()(std::move(work));
}

ThreadStarter SetThreadStarter(ThreadStarter starter)
{
    return s_threadStarter.exchange(starter);
}

struct WorkerThreads::Job
{
    std::function<void()> work;
    bool taken = false; // by a thread, or by whoever waits for it
    bool done = false;
    QString failure;
};

WorkerThreads::WorkerThreads(std::size_t limit)
    : m_limit(limit)
{
    // Every thread's future finds its place without asking for memory.
    m_threads.reserve(limit);
}

WorkerThreads::~WorkerThreads()
{
    Stop();
}

WorkerThreads::JobHandle WorkerThreads::Submit(std::function<void()> work) noexcept
{
    JobHandle job;
    bool start = false;
    try {
        job = std::make_shared<Job>();
        job->work = std::move(work);
        const std::lock_guard hold(m_lock);
        m_queue.push_back(job);
        start = !m_stopping && !m_noMoreThreads && m_queue.size() > m_idle
            && m_threads.size() + m_starting < m_limit;
        if (start)
            ++m_starting;
    } catch (const std::exception &) {
        return {};
    }
    m_work.notify_one();
    if (!start)
        return job;
    std::future<void> thread;
    try {
        thread = StartThread([this] { serve(); });
    } catch (const std::exception &) {
        // No memory to start one: as good as no thread.
    }
    const std::lock_guard hold(m_lock);
    --m_starting;
    if (thread.valid())
        m_threads.push_back(std::move(thread)); // room was made for it
    else
        m_noMoreThreads = true;
    return job;
}

void WorkerThreads::run(const JobHandle &job) noexcept
{
    try {
        job->work();
    } catch (const std::exception &failure) {
        job->failure = ThreadFailureReason(failure);
    } catch (...) {
        job->failure = QStringLiteral("意外错误");
    }
}

bool WorkerThreads::runNext(std::unique_lock<std::mutex> &lock) noexcept
{
    if (m_queue.empty())
        return false;
    const JobHandle job = std::move(m_queue.front());
    m_queue.pop_front();
    job->taken = true;
    lock.unlock();
    run(job);
    lock.lock();
    job->done = true;
    m_done.notify_all();
    return true;
}

void WorkerThreads::serve() noexcept
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (runNext(lock))
            continue;
        if (m_stopping)
            return;
        ++m_idle;
        m_work.wait(lock);
        --m_idle;
    }
}

QString WorkerThreads::Wait(const JobHandle &job) noexcept
{
    if (!job)
        return QString();
    std::unique_lock lock(m_lock);
    if (!job->taken) {
        // No thread came for it (none could be had, or all are busy): done
        // here rather than waited for.
        const auto at = std::find(m_queue.begin(), m_queue.end(), job);
        if (at != m_queue.end())
            m_queue.erase(at);
        job->taken = true;
        lock.unlock();
        run(job);
        lock.lock();
        job->done = true;
    } else {
        m_done.wait(lock, [&job] { return job->done; });
    }
    return job->failure;
}

QString WorkerThreads::hear(std::future<void> &thread) noexcept
{
    try {
        thread.get();
    } catch (const std::exception &ended) {
        return ThreadFailureReason(ended);
    } catch (...) {
        return QStringLiteral("意外错误");
    }
    return QString();
}

QString WorkerThreads::Failure() noexcept
{
    const std::lock_guard hold(m_lock);
    // Before the end, a thread that has ended has failed.
    for (std::future<void> &thread : m_threads) {
        if (thread.valid()
            && thread.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            QString failure = hear(thread);
            if (m_failure.isEmpty())
                m_failure = std::move(failure);
        }
    }
    return m_failure;
}

void WorkerThreads::Stop() noexcept
{
    std::vector<std::future<void>> threads;
    {
        const std::lock_guard hold(m_lock);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_work.notify_all();
    for (std::future<void> &thread : threads) {
        if (!thread.valid())
            continue;
        // Heard outside the lock: a thread that starts late serves here.
        QString failure = hear(thread);
        const std::lock_guard hold(m_lock);
        if (m_failure.isEmpty())
            m_failure = std::move(failure);
    }
    // Work nobody waited for and no thread took is not left undone.
    std::unique_lock lock(m_lock);
    while (runNext(lock)) { }
}

QString ThreadFailureReason(const std::exception &failure) noexcept
{
    try {
        if (dynamic_cast<const std::bad_alloc *>(&failure))
            return QStringLiteral("内存不足");
        if (const auto *system = dynamic_cast<const std::system_error *>(&failure))
            return SystemErrorText(system->code().value());
        return QStringLiteral("意外错误:%1").arg(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        return QStringLiteral("内存不足"); // the words themselves found no room
    }
}
