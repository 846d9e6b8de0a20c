// The program file ended while a job of its own cannot stop: the job's
// threads are held at a read (as a read that never returns would hold
// them), the end leaves the job behind once its time is up, and the program
// then ends without taking down what the job's thread may still use,
// whichever way it was ended.

#include "helper_drivenprogram.h"
#include "helper_frame.h"
#include "helper_parts.h"
#include "helper_stuckfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLeftBehind : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void leftBehindJobEndsWithoutTeardown_data();
    void leftBehindJobEndsWithoutTeardown();
};

namespace {

// What an end that cannot finish in time is cut off after
// (CTerminationSignals).
constexpr qint64 kCutOffMs = 30000;

// What a sanitizer says when it finds a fault.
bool sanitizerReport(const QString &errors)
{
    return errors.contains(QStringLiteral("ERROR: AddressSanitizer"))
        || errors.contains(QStringLiteral("ERROR: LeakSanitizer"))
        || errors.contains(QStringLiteral("runtime error:"));
}

} // namespace

void TestLeftBehind::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
}

void TestLeftBehind::leftBehindJobEndsWithoutTeardown_data()
{
    // The package is held at a read of its voice by a tracer of the test's
    // (no right to mount needed); the opening, started by the program's
    // start, reads its script from a folder whose reads never return.
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("end"); // the driver's steps
    // The job is let go once it is left behind, while the program ends (a
    // read that returns at last); else it stays held until the process is
    // gone.
    QTest::addColumn<bool>("letGo");
    const QList<std::pair<const char *, const char *>> ends = {
        { "close, 是", "window+yes" },
        { "SIGTERM", "term" },
        { "SIGINT", "int" },
    };
    for (const char *job : { "生成特殊数据", "打开工程" }) {
        for (const auto &[name, steps] : ends)
            QTest::addRow("%s held, %s", job, name) << QString::fromUtf8(job) << steps << false;
        QTest::addRow("%s let go as the program ends, close, 是", job)
            << QString::fromUtf8(job) << "window+yes" << true;
        QTest::addRow("%s let go as the program ends, SIGTERM", job)
            << QString::fromUtf8(job) << "term" << true;
    }
}

// The end waits for the job as long as it may, leaves it behind (the log
// says so once), stores what the next run starts from and ends at once:
// with status 0, well before the cut-off, with no sanitizer's report (no
// object of static lifetime taken down under the job's thread, no leak
// check stopped by it), and with nothing unfinished of the job's or the
// run's left on the disk.
void TestLeftBehind::leftBehindJobEndsWithoutTeardown()
{
    QFETCH(QString, job);
    QFETCH(QString, end);
    QFETCH(bool, letGo);
    const bool opening = job == u"打开工程";
    ProgramRunFolders run;
    QVERIFY(run.make());
    const QString home = run.home.path();
    const QString &folder = run.project;
    StuckFiles stuck;
    if (opening) {
        // The script is a link to the same bytes on a folder whose reads by
        // the job never return.
        QString error;
        const StuckFiles::InPlace placed
            = stuck.MountInPlaceOf(folder + QStringLiteral("script/demo.script"),
                run.books.filePath(QStringLiteral("网络文件夹")), &error);
        if (placed == StuckFiles::InPlace::MountRefused)
            QSKIP(qPrintable(QStringLiteral("no folder whose reads never return: ") + error));
        QVERIFY2(placed == StuckFiles::InPlace::Done, qPrintable(error));
    } else {
        // The voice of the package's row, a file with a hole: it takes no
        // room, and the package is still reading it when it is held.
        QVERIFY(QFile(folder + QStringLiteral("eng/book.mp3")).resize(qint64(4) << 30));
    }

    // The program waits for the test's word ("go") once the job runs.
    QProcessEnvironment environment = drivenEnvironment(home,
        (opening ? QString() : QStringLiteral("page+cmd32995+")) + QStringLiteral("go+") + end);
    environment.insert(QStringLiteral("TMPDIR"), run.temporary.path());
    TestedProgram program;
    QVERIFY2(program.launch(environment, { folder + QStringLiteral("demo.zuz") }),
        qPrintable(program.what()));
    stuck.AnswerMainThreadOf(program.processId());

    FrozenThreads frozen;
    if (opening) {
        QTRY_VERIFY_WITH_TIMEOUT(
            stuck.HeldReads() > 0 || program.state() == QProcess::NotRunning, 180000);
    } else {
        QVERIFY2(program.waitForStep(QStringLiteral("cmd32995")), qPrintable(program.what()));
        // The system keeps fifteen bytes of a thread's name.
        const QByteArray threadName = job.toUtf8().left(15);
        const auto jobRuns = [&] {
            const QString tasks = QStringLiteral("/proc/%1/task").arg(program.processId());
            for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == threadName)
                    return true;
            }
            return program.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(jobRuns(), 180000);
        QString error;
        QVERIFY2(
            frozen.Freeze(program.processId(), threadName, &error, FrozenThreads::AtReadOrSync),
            qPrintable(error));
    }
    QVERIFY2(program.state() == QProcess::Running, qPrintable(program.what()));

    const QString lastStep = end.section(u'+', -1);
    program.write("go\n");
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY2(program.waitForStep(lastStep), qPrintable(program.what()));
    if (letGo) {
        const auto leftBehind = [&] {
            return monthlyLogs(home).contains(QStringLiteral("不再等待它"))
                || program.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(leftBehind(), 180000);
        frozen.Release();
        stuck.Unmount();
    }
    // The wait above may have seen the program end already.
    const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(180000);
    const qint64 took = sinceEnd.elapsed();
    if (!ended)
        program.kill();
    frozen.Release();
    const QString errors = program.what();
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!sanitizerReport(errors), qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("未能按时结束")), qPrintable(errors));
    QVERIFY2(took < kCutOffMs, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));

    QVERIFY(storedForNextRun(home));
    QCOMPARE(monthlyLogs(home).count(QStringLiteral("不再等待它")), 1);
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("*.quorvel-*") }, QDir::Files | QDir::Hidden),
        QStringList());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("demo.spd")));
    QCOMPARE(run.settingsStages(), QStringList());
}

QTEST_GUILESS_MAIN(TestLeftBehind)
#include "tst_leftbehind.moc"
