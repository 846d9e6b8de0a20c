#include "app/worker.h"

#include "base/runlog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Counts progress steps from any thread.
class CountingSink : public ProgressSink
{
public:
    void setRange(int, int upper) override { range = upper; }
    void setText(const QString &) override { }
    void step() override { ++steps; }
    bool isCancelled() const override { return cancelled.load(); }
    std::atomic_int range { 0 };
    std::atomic_int steps { 0 };
    std::atomic_bool cancelled { false };
};
} // namespace

class TestWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsJobAndPostsResultOnOwnerThread();
    void refusesSecondStartWhileRunning();
    void cancelStopsRunningJob();
    void progressSinkCancels();
    void destructionCancelsAndWaits();
    void cancelAndWaitDeliversResults();
    void startRightAfterJobEnded();
    void jobStuckInAReadIsLeftBehind();
};

void TestWorker::runsJobAndPostsResultOnOwnerThread()
{
    // What the job reaches goes last, after the worker has waited for it.
    CountingSink sink;
    QThread *resultThread = nullptr;
    int sum = 0;
    CWorker worker;
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(
        QStringLiteral("sum"),
        [&](WorkerContext &ctx) {
            ctx.progress().setRange(0, 10);
            int local = 0;
            for (int i = 1; i <= 10; ++i) {
                local += i;
                ctx.progress().step();
            }
            ctx.post([&, local] {
                sum = local;
                resultThread = QThread::currentThread();
            });
        },
        &sink));
    QVERIFY(worker.IsRunning());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(sum, 55);
    QCOMPARE(resultThread, QThread::currentThread());
    QCOMPARE(sink.steps.load(), 10);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("sum"));
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QVERIFY(!worker.IsRunning());
}

void TestWorker::refusesSecondStartWhileRunning()
{
    // The flag outlives the worker, which waits for the job; a test that
    // ends early cancels the job as the worker goes.
    std::atomic_bool release { false };
    bool secondRan = false;
    CWorker worker;
    QVERIFY(worker.Start(QStringLiteral("first"), [&](WorkerContext &ctx) {
        while (!release && !ctx.isCancelled())
            QThread::msleep(2);
    }));
    QVERIFY(!worker.Start(QStringLiteral("second"), [&](WorkerContext &) { secondRan = true; }));
    QCOMPARE(worker.CurrentJob(), QStringLiteral("first"));
    release = true;
    QTRY_VERIFY(!worker.IsRunning());
    QVERIFY(!secondRan);
    // Free again once the first has ended.
    QVERIFY(worker.Start(QStringLiteral("third"), [](WorkerContext &) {}));
    QTRY_VERIFY(!worker.IsRunning());
}

void TestWorker::cancelStopsRunningJob()
{
    std::atomic_int iterations { 0 };
    bool sawCancel = true;
    CWorker worker;
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(QStringLiteral("endless"), [&](WorkerContext &ctx) {
        while (!ctx.isCancelled()) {
            ++iterations;
            QThread::msleep(1);
        }
    }));
    QTRY_VERIFY(iterations > 5);
    worker.Cancel();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    // A new job starts with the flag cleared.
    QVERIFY(worker.Start(
        QStringLiteral("next"), [&](WorkerContext &ctx) { sawCancel = ctx.isCancelled(); }));
    QTRY_VERIFY(!worker.IsRunning());
    QVERIFY(!sawCancel);
}

void TestWorker::progressSinkCancels()
{
    CountingSink sink;
    std::atomic_bool running { false };
    CWorker worker;
    QVERIFY(worker.Start(
        QStringLiteral("job"),
        [&](WorkerContext &ctx) {
            running = true;
            while (!ctx.isCancelled())
                QThread::msleep(1);
        },
        &sink));
    QTRY_VERIFY(running);
    sink.cancelled = true; // the progress window's Cancel
    QTRY_VERIFY(!worker.IsRunning());
}

void TestWorker::destructionCancelsAndWaits()
{
    std::atomic_bool started { false };
    std::atomic_bool ended { false };
    bool posted = false;
    {
        CWorker worker;
        QVERIFY(worker.Start(QStringLiteral("long"), [&](WorkerContext &ctx) {
            started = true;
            while (!ctx.isCancelled())
                QThread::msleep(1);
            ctx.post([&] { posted = true; });
            ended = true;
        }));
        QTRY_VERIFY(started);
    }
    QVERIFY(ended);
    // A result posted after the owner went away is dropped, never run on a
    // dead object.
    QCoreApplication::processEvents();
    QVERIFY(!posted);
}

void TestWorker::cancelAndWaitDeliversResults()
{
    bool posted = false;
    CWorker worker;
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(QStringLiteral("long"), [&](WorkerContext &ctx) {
        while (!ctx.isCancelled())
            QThread::msleep(1);
        ctx.post([&] { posted = true; });
    }));
    worker.CancelAndWait();
    QVERIFY(!worker.IsRunning());
    QVERIFY(posted);
    QCOMPARE(finished.count(), 1);
}

void TestWorker::startRightAfterJobEnded()
{
    CWorker worker;
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(QStringLiteral("quick"), [](WorkerContext &) {}));
    // No event is processed: the end notice is still on its way.
    QDeadlineTimer deadline(5000);
    while (worker.IsRunning() && !deadline.hasExpired())
        QThread::msleep(1);
    QVERIFY(!worker.IsRunning());
    QCOMPARE(finished.count(), 0);
    QVERIFY(worker.Start(QStringLiteral("next"), [](WorkerContext &) {}));
    QCOMPARE(finished.count(), 1); // the first job's notice comes first
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("quick"));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("next"));
}

// A job stuck in a read that never returns (a pipe nobody writes to, as a
// dead network folder would hold it) does not hold the wait for ever: past
// the stop limit it is left behind, reported finished as cancelled, and its
// unfinished file loses its name; what it does when it wakes reaches neither
// the worker nor the progress.
void TestWorker::jobStuckInAReadIsLeftBehind()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString part = folder.filePath(QStringLiteral("demo.bin.quorvel-part"));
    const QString kept = folder.filePath(QStringLiteral("demo.bin"));
    int pipeEnds[2];
    QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);
    // Shared with the job, which outlives the test's locals once left behind.
    struct Shared
    {
        std::atomic_bool reading { false };
        std::atomic_bool ended { false };
        int readEnd = -1;
        ~Shared() { ::close(readEnd); }
    };
    const auto shared = std::make_shared<Shared>();
    shared->readEnd = pipeEnds[0];
    CountingSink sink;
    bool posted = false;
    CWorker worker;
    worker.SetStopLimit(std::chrono::milliseconds(100));
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(
        QStringLiteral("stuck"),
        [shared, part, kept, &posted](WorkerContext &context) {
            QFile unfinished(part);
            QFile other(kept);
            if (unfinished.open(QIODevice::WriteOnly) && other.open(QIODevice::WriteOnly)) {
                shared->reading = true;
                char byte = 0;
                [[maybe_unused]] const ssize_t got = ::read(shared->readEnd, &byte, 1);
                context.progress().step();
                context.post([&posted] { posted = true; });
            }
            shared->ended = true;
        },
        &sink));
    QTRY_VERIFY(shared->reading);
    worker.CancelAndWait();
    QVERIFY(!worker.IsRunning());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("stuck"));
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QVERIFY(!QFile::exists(part));
    QVERIFY(QFile::exists(kept));
    QVERIFY(QFile(MonthlyLogPath()).open(QIODevice::ReadOnly));
    // Free for the next job.
    QVERIFY(worker.Start(QStringLiteral("next"), [](WorkerContext &) {}));
    QTRY_COMPARE(finished.count(), 2);

    QCOMPARE(::write(pipeEnds[1], "x", 1), ssize_t(1));
    ::close(pipeEnds[1]);
    QTRY_VERIFY(shared->ended);
    QCoreApplication::processEvents();
    QCOMPARE(sink.steps.load(), 0);
    QVERIFY(!posted);
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
