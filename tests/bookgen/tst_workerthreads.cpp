#include "bookgen/bookcipher.h"
#include "bookgen/workerthreads.h"
#include "bookgen/bookfile.h"
#include "helper_bookreader.h"
#include "helper_threadstarter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

std::atomic_int s_started { 0 };

std::future<void> CountingStarter(std::function<void()> work)
{
    ++s_started;
    return std::async(std::launch::async, std::move(work));
}

} // namespace

class TestWorkerThreads : public QObject
{
    Q_OBJECT

private slots:
    void bookFileKeepsItsThreads();
    void everyJobRunsOnce_data();
    void everyJobRunsOnce();
};

// A book of many pieces is enciphered and written by one set of threads,
// started as the first pieces need them, not by threads started and ended
// for every piece and every slice of one.
void TestWorkerThreads::bookFileKeepsItsThreads()
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    s_started = 0;
    const StarterInPlace starter(CountingStarter);
    QTemporaryDir dir;
    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("book.part")), dir.path()));
    QVERIFY(file.SetSectorCipher(bookreader::TestKeys().sectors, 15, 512));
    const int pieces = 6;
    for (int i = 0; i < pieces; ++i)
        QVERIFY(file.Append(QByteArray(8 * kMiB + 1000, char('a' + i))));
    QVERIFY2(file.Close(), qPrintable(file.ErrorString()));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("book.part"))).size(),
        (pieces * (8 * kMiB + 1000) + 511) / 512 * 512);
    // Two writers, and the threads that share each piece's cipher slices
    // with its writer.
    QVERIFY2(s_started.load() <= 2 + cores - 1, qPrintable(QString::number(s_started.load())));
    QVERIFY(s_started.load() >= 1);
}

void TestWorkerThreads::everyJobRunsOnce_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("failing");
    QTest::newRow("threads given") << int(ThreadsGiven) << false;
    QTest::newRow("no thread to be had") << int(NoThreadToBeHad) << false;
    QTest::newRow("no memory to start a thread") << int(NoMemoryForAThread) << false;
    QTest::newRow("a thread runs out of memory on its way") << int(ThreadsGiven) << true;
}

// However many threads come, every job runs once, and Wait returns only
// when it has: what no thread takes, the waiter does. A thread that ended
// on its way fails the work with the reason, its jobs still done.
void TestWorkerThreads::everyJobRunsOnce()
{
    QFETCH(int, threads);
    QFETCH(bool, failing);
    std::optional<StarterInPlace> starter;
    PutStarter(starter, threads);
    if (failing) {
        starter.emplace(OutOfMemoryOnce::Starter);
        OutOfMemoryOnce::Arm(false);
    }
    constexpr int kJobs = 40;
    std::vector<std::atomic_int> runs(kJobs);
    std::mutex lock;
    std::set<std::thread::id> seen;
    {
        WorkerThreads pool(3);
        std::vector<WorkerThreads::JobHandle> jobs;
        for (int j = 0; j < kJobs; ++j) {
            jobs.push_back(pool.Submit([&, j] {
                ++runs[std::size_t(j)];
                const std::lock_guard hold(lock);
                seen.insert(std::this_thread::get_id());
            }));
            QVERIFY(jobs.back());
        }
        for (int j = 0; j < kJobs; ++j) {
            QCOMPARE(pool.Wait(jobs[std::size_t(j)]), QString());
            QCOMPARE(runs[std::size_t(j)].load(), 1);
        }
        pool.Stop();
        QCOMPARE(pool.Failure(), failing ? QStringLiteral("内存不足") : QString());
        if (failing)
            QVERIFY(OutOfMemoryOnce::Spent());
        // Work nobody waits for, queued after the end, is not lost either.
        std::atomic_int late { 0 };
        pool.Submit([&late] { ++late; });
        pool.Stop();
        QCOMPARE(late.load(), 1);
    }
    for (const std::atomic_int &count : runs)
        QCOMPARE(count.load(), 1);
    QVERIFY(seen.size() <= 4);
    if (threads != ThreadsGiven)
        QCOMPARE(seen, std::set { std::this_thread::get_id() });
}

QTEST_GUILESS_MAIN(TestWorkerThreads)
#include "tst_workerthreads.moc"
