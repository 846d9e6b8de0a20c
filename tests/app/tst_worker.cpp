#include "app/worker.h"

#include "base/runlog.h"
#include "platform/livefile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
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
    void jobEndingAtTheLimitIsNotLeftBehind();
    void questionsReachTheOwnerOnlyWhileLinked_data();
    void questionsReachTheOwnerOnlyWhileLinked();
};

namespace {

// The monthly log as the program has written it so far.
QString monthlyLog()
{
    QFile log(MonthlyLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

void TestWorker::runsJobAndPostsResultOnOwnerThread()
{
    // What the job reaches goes last, after the worker has waited for it.
    CountingSink sink;
    QThread *resultThread = nullptr;
    int sum = 0;
    // Held until the test has looked: a job may end before the next line.
    const auto release = std::make_shared<std::atomic_bool>(false);
    CWorker worker;
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(
        QStringLiteral("sum"),
        [&, release](WorkerContext &ctx) {
            while (!*release && !ctx.isCancelled())
                QThread::yieldCurrentThread();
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
    *release = true;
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

// A stop belongs to the job it was asked of: the job's posts still see
// it, and once the job has ended nothing is being stopped, until the next
// job starts and after; a stop asked while no job runs stops nothing.
void TestWorker::cancelStopsRunningJob()
{
    std::atomic_int iterations { 0 };
    bool sawCancel = true;
    bool postSawStop = false;
    CWorker worker;
    QVERIFY(!worker.StopFlag());
    QSignalSpy finished(&worker, &CWorker::finished);
    QVERIFY(worker.Start(QStringLiteral("endless"), [&](WorkerContext &ctx) {
        while (!ctx.isCancelled()) {
            ++iterations;
            QThread::msleep(1);
        }
        ctx.post([&] { postSawStop = worker.IsCancelRequested(); });
    }));
    const std::shared_ptr<const std::atomic_bool> stop = worker.StopFlag();
    QVERIFY(stop);
    QTRY_VERIFY(iterations > 5);
    QVERIFY(!worker.IsCancelRequested() && !*stop);
    worker.Cancel();
    QVERIFY(worker.IsCancelRequested() && *stop);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QVERIFY(postSawStop);
    QVERIFY(!worker.IsCancelRequested());
    QVERIFY(!worker.StopFlag());
    worker.Cancel();
    QVERIFY(!worker.IsCancelRequested());
    // A new job starts with the flag cleared.
    QVERIFY(worker.Start(
        QStringLiteral("next"), [&](WorkerContext &ctx) { sawCancel = ctx.isCancelled(); }));
    QTRY_VERIFY(!worker.IsRunning());
    QVERIFY(!sawCancel);
    // The thread's end is told through the event loop, after it has ended.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(1).toBool(), false);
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
// the stop limit it is left behind, reported finished as cancelled, and
// written down in the monthly log with the unfinished files it held, whose
// names are removed: an unfinished book, a save's temporary file and a
// scratch file in a project's tmp/. A file at a name of its own stays.
// What it does when it wakes reaches neither the worker nor the progress.
void TestWorker::jobStuckInAReadIsLeftBehind()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    QVERIFY(QDir(root).mkdir(QStringLiteral("tmp")));
    const QString part = folder.filePath(QStringLiteral("demo.bin.quorvel-part"));
    const QString scratch = folder.filePath(QStringLiteral("tmp/Temp.~"));
    const QString saved = folder.filePath(QStringLiteral("demo.zuz"));
    const QString kept = folder.filePath(QStringLiteral("demo.bin"));
    int pipeEnds[2];
    QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);
    // Shared with the job, which outlives the test's locals once left behind.
    struct Shared
    {
        std::atomic_bool reading { false };
        std::atomic_bool ended { false };
        int readEnd = -1;
        QString saveTemporary; // the path of the save's temporary file
        LiveFile files[4];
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
        [shared, part, scratch, saved, kept, root, &posted](WorkerContext &context) {
            QString error;
            if (shared->files[0].Create(part, root, &error)
                && shared->files[1].Create(scratch, root, &error)
                && shared->files[2].CreateTemporary(saved, root, &error)
                && shared->files[3].Create(kept, root, &error)) {
                shared->saveTemporary = shared->files[2].Path();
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
    const QString logBefore = monthlyLog();
    worker.CancelAndWait();
    QVERIFY(!worker.IsRunning());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("stuck"));
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QVERIFY(!QFile::exists(part));
    QVERIFY(!QFile::exists(scratch));
    QVERIFY(!QFile::exists(shared->saveTemporary));
    QVERIFY(QFile::exists(kept));

    // One line, naming the job and every file whose name went.
    const QString log = monthlyLog();
    QVERIFY(log.startsWith(logBefore));
    const QStringList lines = log.mid(logBefore.size()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QString line = lines.first();
    QVERIFY2(line.contains(QStringLiteral("“stuck”在要求停止后0.1秒内没有停止")), qPrintable(line));
    const int named = line.indexOf(QStringLiteral("它未完成的文件已删除:"));
    QVERIFY2(named > 0, qPrintable(line));
    QStringList removed = line.mid(named + QStringLiteral("它未完成的文件已删除:").size())
                              .trimmed()
                              .split(QStringLiteral("、"));
    removed.sort();
    QStringList expected { part, scratch, shared->saveTemporary };
    expected.sort();
    QCOMPARE(removed, expected);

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

// A job that ends while the wait delivers what it posted, with the limit
// up by the time the wait looks again, stopped in time: it is closed as any
// other and not written down as left behind.
void TestWorker::jobEndingAtTheLimitIsNotLeftBehind()
{
    constexpr std::chrono::milliseconds kLimit(50);
    CWorker worker;
    worker.SetStopLimit(kLimit);
    QSignalSpy finished(&worker, &CWorker::finished);
    const auto release = std::make_shared<std::atomic_bool>(false);
    const auto posted = std::make_shared<std::atomic_bool>(false);
    QElapsedTimer sinceStop;
    bool delivered = false;
    QVERIFY(
        worker.Start(QStringLiteral("just in time"), [&, release, posted](WorkerContext &context) {
            // Runs inside the wait: the job ends, and the limit passes, before
            // the wait looks again.
            context.post([&] {
                delivered = true;
                *release = true;
                while (worker.IsRunning())
                    QThread::yieldCurrentThread();
                while (!sinceStop.hasExpired(2 * kLimit.count()))
                    QThread::msleep(1);
            });
            *posted = true;
            while (!*release)
                QThread::yieldCurrentThread();
        }));
    // The post is on its way before the wait begins, however late the job's
    // thread got to run; no event is handled meanwhile.
    while (!*posted)
        QThread::yieldCurrentThread();
    const QString logBefore = monthlyLog();
    sinceStop.start();
    worker.CancelAndWait();
    QVERIFY(delivered);
    QVERIFY(!worker.IsRunning());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("just in time"));
    QVERIFY2(!monthlyLog().mid(logBefore.size()).contains(QStringLiteral("没有停止")),
        qPrintable(monthlyLog().mid(logBefore.size())));
    // Its notice, had it been left behind, would come now.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void TestWorker::questionsReachTheOwnerOnlyWhileLinked_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::newRow("while running") << QStringLiteral("running") << 7 << true;
    QTest::newRow("the owner going away") << QStringLiteral("shutdown") << -1 << false;
    QTest::newRow("left behind") << QStringLiteral("left behind") << -1 << false;
    QTest::newRow("left behind with the question up") << QStringLiteral("up") << -1 << true;
    QTest::newRow("left behind with the question queued")
        << QStringLiteral("queued") << -1 << false;
}

// A job's question is asked on the owner's thread and the job waits for
// its answer; a job whose owner is going away, or one left behind, gets the
// answer that changes nothing, without anything being asked. Left behind
// while its question is up (an end came while the box waited for the
// author), it gets that answer at once, whatever the box is answered
// later; left behind while its question is still on its way, the question
// is never asked.
void TestWorker::questionsReachTheOwnerOnlyWhileLinked()
{
    QFETCH(QString, when);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    struct Shared
    {
        std::atomic_bool holding { false };
        std::atomic_bool release { false };
        std::atomic_bool posted { false };
        std::atomic_bool inPost { false };
        std::atomic_bool asking { false };
        std::atomic_int answer { 0 };
        std::atomic_bool answered { false };
        std::atomic_bool asked { false };
        // The job had its answer while its question was still up.
        std::atomic_bool answeredWhileUp { false };
        QThread *askedOn = nullptr;
    };
    const auto shared = std::make_shared<Shared>();
    auto worker = std::make_unique<CWorker>();
    // The rows that leave the job behind hold it where the stop cannot
    // reach it: the wait runs out whatever the machine's speed. The others
    // keep the limit, which a slow machine never reaches.
    const bool leftBehind = when == u"left behind" || when == u"up" || when == u"queued";
    if (leftBehind)
        worker->SetStopLimit(std::chrono::milliseconds(100));
    const bool hold = when == u"left behind";
    CWorker *owner = worker.get();
    QElapsedTimer sinceStop;
    QVERIFY(worker->Start(
        QStringLiteral("asking"), [shared, hold, when, owner, &sinceStop](WorkerContext &context) {
            // Held out of reach of the stop, as a read that never returns.
            if (hold) {
                shared->holding = true;
                while (!shared->release)
                    QThread::yieldCurrentThread();
            }
            if (when == u"queued") {
                // Delivered by the wait. While it runs the question comes in
                // behind it, after the wait's round of deliveries began, so
                // that the round leaves it queued; the limit is up when the
                // round ends.
                context.post([shared, &sinceStop] {
                    shared->inPost = true;
                    while (!shared->asking)
                        QThread::yieldCurrentThread();
                    while (!sinceStop.hasExpired(300))
                        QThread::msleep(1);
                });
                shared->posted = true;
                // Bounded: a failed check may leave the post undelivered.
                const QDeadlineTimer deadline(30000);
                while (!shared->inPost && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
            }
            shared->asking = true;
            shared->answer = context.ask<int>(
                [shared, when, owner] {
                    shared->asked = true;
                    shared->askedOn = QThread::currentThread();
                    if (when == u"up") {
                        // An end comes while the question is up, and cannot
                        // wait for a job that waits for this answer.
                        owner->CancelAndWait();
                        QDeadlineTimer deadline(10000);
                        while (!shared->answered && !deadline.hasExpired())
                            QThread::yieldCurrentThread();
                        shared->answeredWhileUp = shared->answered.load();
                    }
                    return 7;
                },
                -1);
            shared->answered = true;
        }));
    if (when == u"running") {
        QTRY_VERIFY(shared->answered);
        QCOMPARE(shared->askedOn, QThread::currentThread());
    } else if (when == u"shutdown") {
        // No event is handled before: the question waits for the owner.
        worker->Shutdown();
        QVERIFY(shared->answered);
    } else if (when == u"up") {
        QTRY_VERIFY(shared->asked);
        QVERIFY(shared->answeredWhileUp);
    } else if (when == u"queued") {
        // No event is handled before the wait.
        while (!shared->posted)
            QThread::yieldCurrentThread();
        sinceStop.start();
        worker->CancelAndWait();
        QTRY_VERIFY(shared->answered);
        QCoreApplication::processEvents();
    } else {
        QTRY_VERIFY(shared->holding);
        worker->CancelAndWait();
        shared->release = true;
        QTRY_VERIFY(shared->answered);
        QCoreApplication::processEvents();
    }
    worker.reset();
    QCoreApplication::processEvents();
    QCOMPARE(shared->answer.load(), answer);
    QCOMPARE(shared->asked.load(), asked);
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
