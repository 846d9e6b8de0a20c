#pragma once

// Threads that share a run's work, and the words for what failed on one of
// them.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

// Starts work on a thread of its own and gives its future; the future is
// invalid when the system cannot start another thread (or has no memory for
// one), and the caller then does the work itself: a run goes on, slower,
// instead of ending or waiting for a thread that never came. A failure the
// work throws stays in the future: whoever waits for it reads it with get().
std::future<void> StartThread(std::function<void()> work);

// Threads kept for a run's work: for the whole of a book file (its pieces,
// the cipher slices of each), so that no thread is started and ended per
// piece or per slice, or for the slices of one cipher call. They are
// started through StartThread as the work first needs them, one whenever
// work waits and no thread is free, at most `limit`; where none can be had,
// the work falls to whoever waits for it. A thread that ends on its way
// (runs out of memory instead of running) leaves its work to the others;
// Failure() tells of it, so that the run fails with the reason as it would
// have with a thread of its own.
class WorkerThreads
{
public:
    struct Job;
    using JobHandle = std::shared_ptr<Job>;

    explicit WorkerThreads(std::size_t limit);
    // Stop().
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Queues the work for the first free thread. Null when there is no
    // memory to queue it: the caller then does it itself.
    JobHandle Submit(std::function<void()> work) noexcept;
    // Waits until the job has run; a job that no thread has taken yet runs
    // here, on the caller. "" or why the work failed (what it threw, in
    // words).
    QString Wait(const JobHandle &job) noexcept;
    // The reason of the first thread that ended on its way ("内存不足"), or
    // "": asks the threads that have ended, without waiting for the others.
    QString Failure() noexcept;
    // Runs what is still queued, ends the threads and waits for them; then
    // Failure() has heard from every one.
    void Stop() noexcept;

private:
    void serve() noexcept;
    // Runs the oldest queued job, the lock let go meanwhile; false when none
    // is queued.
    bool runNext(std::unique_lock<std::mutex> &lock) noexcept;
    void run(const JobHandle &job) noexcept;
    // "" or why the thread ended on its way; waits for it.
    static QString hear(std::future<void> &thread) noexcept;

    const std::size_t m_limit;
    std::mutex m_lock;
    std::condition_variable m_work; // a job queued, or the end
    std::condition_variable m_done; // a job has run
    std::deque<JobHandle> m_queue;
    std::vector<std::future<void>> m_threads;
    std::size_t m_idle = 0;
    std::size_t m_starting = 0; // counted against the limit while they start
    bool m_stopping = false;
    bool m_noMoreThreads = false; // the system gave none: none is asked for again
    QString m_failure;
};

// What a failure thrown on a thread was, in words: "内存不足" when memory ran
// out. Never throws.
QString ThreadFailureReason(const std::exception &failure) noexcept;

// How StartThread starts threads. Tests put in starters whose threads fail
// to start or start late; SetThreadStarter returns the one it replaced.
using ThreadStarter = std::future<void> (*)(std::function<void()> work);
ThreadStarter SetThreadStarter(ThreadStarter starter);
