#pragma once

// The one background worker of the main frame. Only one job runs at a time:
// Start refuses while one runs, as every starter must check. A job never
// touches a widget: it reads a snapshot handed to it, reports progress
// through a thread-safe ProgressSink, polls the cancel flag, sends its
// results back with post, which runs them on the thread that owns the worker
// (queued), and asks the author with ask. Every stop (the progress window's
// 取消, an end of the program) reaches it through its context, and it
// reaches the frame only through its context too. Destroying the worker
// cancels a running job and waits for it.
//
// Threads: CWorker belongs to the thread that owns it (the user-interface
// thread), and every one of its calls is made there: Start replaces what
// the calls read, unguarded. A job's WorkerContext belongs to the job's
// thread. A stop belongs to the job it was asked of: once that job has
// ended, nothing is being stopped. Another thread that wants to see a job's
// stop holds that job's own flag (StopFlag).
//
// The wait has a limit: a job that does not stop in time (stuck in a read or
// a write that never returns, on a dead network folder say) is left behind,
// so that the program's end still stores what it keeps and ends. From then
// on the job reaches nothing of the worker's: its progress and its results
// go nowhere, its questions get the answer that changes nothing, its
// progress window goes, and the files it holds under the program's
// temporary names lose their names, so that nothing unfinished stays once
// the process is gone.

#include "platform/sinks.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

class CWorker;
class JobLink;

// What a job gets to talk to the world.
class WorkerContext
{
public:
    explicit WorkerContext(std::shared_ptr<JobLink> link);
    // True when the job should stop: the worker was cancelled or the
    // progress window's Cancel was pressed.
    bool isCancelled() const;
    // The worker's cancel flag itself, for code that polls a flag of its own
    // (the book generator); set by Cancel and by the progress window's stop.
    // It lives as long as the job.
    const std::atomic_bool &cancelFlag() const;
    ProgressSink &progress() const;
    // Runs fn on the worker's owning (user-interface) thread, in order,
    // after the job has moved on; never blocks. Dropped once the job has
    // been left behind.
    void post(std::function<void()> fn) const;
    // Asks on the worker's owning thread, in order with the posts, and
    // waits for the answer. A job left behind, or one whose owner is going
    // away, gets otherwise without anything being asked; so does one left
    // behind while its question is up.
    template <typename T> T ask(std::function<T()> question, T otherwise) const
    {
        // Shared with the question: left behind, the job may be gone before
        // the question returns.
        const auto answer = std::make_shared<T>(otherwise);
        if (!askOnOwner([question = std::move(question), answer] { *answer = question(); }))
            return otherwise;
        return *answer;
    }

private:
    bool askOnOwner(std::function<void()> question) const;

    std::shared_ptr<JobLink> m_link;
};

// A job's progress as the code it runs sees it: the steps go to the
// window; the stop is the window's 取消 or the worker's own, which an end
// of the program that asks nothing sets.
class JobProgress : public ProgressSink
{
public:
    explicit JobProgress(const WorkerContext &context)
        : m_context(context)
    { }
    void setRange(int lower, int upper) override { m_context.progress().setRange(lower, upper); }
    void setText(const QString &text) override { m_context.progress().setText(text); }
    void step() override { m_context.progress().step(); }
    bool isCancelled() const override { return m_context.isCancelled(); }

private:
    const WorkerContext &m_context;
};

class CWorker : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void(WorkerContext &)>;

    explicit CWorker(QObject *parent = nullptr);
    ~CWorker() override;

    // Starts the job unless one runs; the progress sink (may be null) must
    // stay until the job has ended or has been left behind. The job's
    // window (its progress window, may be null) is removed when the job is
    // left behind; otherwise the job's own result removes it. Returns false,
    // starting nothing, while a job runs.
    bool Start(
        const QString &name, Job job, ProgressSink *progress = nullptr, QObject *window = nullptr);
    // True from Start until the job's function has returned.
    bool IsRunning() const;
    QString CurrentJob() const { return m_name; }

    // Asks the running job to stop; nothing without one.
    void Cancel();
    // True once the running job has been asked to stop, until its end has
    // been taken in (its posts, which come before, still see it); false
    // after that and while no job runs.
    bool IsCancelRequested() const;
    // The running job's own stop flag, which it keeps for as long as anyone
    // holds it: a thread of its own (a watcher, code the job runs) reads it
    // there, where the worker's calls may not be made. Null while no job
    // runs.
    std::shared_ptr<const std::atomic_bool> StopFlag() const;
    // Cancels and waits for the job to end; results it posted meanwhile run.
    // A job still running once the stop limit is up is left behind (see
    // above), written down in the monthly log, and reported finished as
    // cancelled.
    void CancelAndWait();
    // How long CancelAndWait waits for a job that was told to stop.
    void SetStopLimit(std::chrono::milliseconds limit) { m_stopLimit = limit; }
    static constexpr std::chrono::milliseconds kStopLimit { 10000 };
    // For an owner that is going away: results still on their way would land
    // on half-destroyed objects, so they are dropped; then the job is
    // cancelled and waited for. Nothing the job posts is delivered after.
    void Shutdown();

Q_SIGNALS:
    void started(const QString &name);
    void finished(const QString &name, bool cancelled);

private:
    void onThreadFinished();
    void leaveJobBehind();

    std::unique_ptr<QThread> m_thread;
    QString m_name;
    QPointer<QObject> m_window;
    quint64 m_generation = 0;
    std::shared_ptr<JobLink> m_link;
    std::chrono::milliseconds m_stopLimit = kStopLimit;
    std::shared_ptr<std::atomic_bool> m_delivering = std::make_shared<std::atomic_bool>(true);
};

// True once an end has gone on without a job (CWorker left it behind): its
// thread may still run, and wake, while the process ends, so the process
// must end without taking down what that thread may use (the objects of
// static lifetime) once it has stored what it keeps.
bool IsJobLeftBehind();
