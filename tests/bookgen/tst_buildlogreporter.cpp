// The reporter the generator writes its build log through: what it counts of
// the log for the author, and how it tells of a log it cannot write.

#include "bookgen/buildlogreporter.h"
#include "platform/helper_fulldisk.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestBuildLogReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countsWhatTheLogHolds();
    void unwritableLogToldOncePerRun();
    void fullDiskAsTheRunEnds_data();
    void fullDiskAsTheRunEnds();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_projects;
};

void TestBuildLogReporter::initTestCase()
{
    QVERIFY(m_home.isValid() && m_projects.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

void TestBuildLogReporter::countsWhatTheLogHolds()
{
    const QString project = m_projects.filePath("counted") + "/";
    QVERIFY(QDir().mkpath(project + "log"));
    BuildLogReporter report(project, "Book");
    int failures = 0;
    report.onLogFailure = [&failures](const BuildLogStatus &) { ++failures; };

    report.Log("an earlier run", 0);
    report.Log("语音文件: old.mp3 不存在", -2);
    QCOMPARE(report.Summary().errors, 1);
    // A new start is a new log: its counts start from nothing.
    report.Log("生成书本:Book", 0);
    report.Log("标准头", 1);
    report.Log("加密类型为 5", -1);
    report.Log("警告:目录(content)段后面还有其他段，目录照样生成", -1);
    report.Log("语音文件: a.mp3 不存在", -2);
    report.Log("图片文件: p.jpg 不存在，行号: 3", -2);
    report.Log("p999_999_1.mp3 不存在", -2); // never written, so not in the log
    report.Log("第七步的警告", 7);
    QCOMPARE(report.Summary().errors, 2);
    QCOMPARE(report.Summary().warnings, 1);
    QVERIFY(report.Summary().logError.isEmpty());
    QCOMPARE(failures, 0);

    // The run made its book: its log is the day's, and holds what it counted.
    report.RunEnded(true);
    QFile log(BuildLogPath(project, "Book"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count(QStringLiteral("!!!错误信息!!!:")), report.Summary().errors);
    QVERIFY(!text.contains(QStringLiteral("an earlier run")));
    QCOMPARE(failures, 0);
}

void TestBuildLogReporter::unwritableLogToldOncePerRun()
{
    // A file where the log folder should be.
    const QString project = m_projects.filePath("blocked") + "/";
    QVERIFY(QDir().mkpath(project));
    QFile blocker(project + "log");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    BuildLogReporter report(project, "Book");
    QList<BuildLogStatus> told;
    report.onLogFailure = [&told](const BuildLogStatus &status) { told << status; };
    report.Log("生成书本:Book", 0);
    report.Log("语音文件: a.mp3 不存在", -2);
    report.Log("标准头", 1);
    report.Log("警告:a.mp3 不是完整的MP3", -1);
    report.Log("加密类型为 5", -1);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().failure, BuildLogFailure::Unwritable);
    QVERIFY(told.first().error.contains(BuildLogPath(project, "Book")));
    QCOMPARE(report.Summary().logError, told.first().error);
    // The run's errors count all the same, and what they said is kept for
    // the author, since no log holds it.
    QCOMPARE(report.Summary().errors, 1);
    QCOMPARE(report.Summary().warnings, 1);
    QCOMPARE(report.Summary().unwrittenLines,
        QStringList({ "语音文件: a.mp3 不存在", "警告:a.mp3 不是完整的MP3" }));
    // A long run keeps only the first of them.
    for (int i = 0; i < 3 * BuildLogSummary::kUnwrittenLinesKept; ++i)
        report.Log(QStringLiteral("图片文件: p%1.jpg 不存在").arg(i), -2);
    QCOMPARE(report.Summary().errors, 1 + 3 * BuildLogSummary::kUnwrittenLinesKept);
    QCOMPARE(report.Summary().unwrittenLines.size(), BuildLogSummary::kUnwrittenLinesKept);
}

void TestBuildLogReporter::fullDiskAsTheRunEnds_data()
{
    QTest::addColumn<bool>("bookInPlace"); // the run's book took the old one's place
    QTest::addColumn<bool>("emptyLogBefore"); // the day's log was there, empty
    QTest::newRow("no book, no log before") << false << false;
    QTest::newRow("no book, an empty log before") << false << true;
    QTest::newRow("the book in place") << true << false;
}

// The disk fills while the run goes on: its lines, each taken by the run's
// own file, reach the day's log together as the run ends, and fail there
// together. None of them is in a log, so the author is shown them all; a
// log the run made and put nothing in does not stay, while a file that was
// there stays. A run whose book took its place puts its file in the log's
// place by a rename, which needs no room: its log holds them.
void TestBuildLogReporter::fullDiskAsTheRunEnds()
{
    QFETCH(bool, bookInPlace);
    QFETCH(bool, emptyLogBefore);
    const QString disk = m_projects.filePath("disk");
    if (const QString why = MountSmallDisk(disk); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&disk] { UnmountSmallDisk(disk); });
    const QString project = disk + "/project/";
    QVERIFY(QDir().mkpath(project + "log"));
    const QString log = BuildLogPath(project, "Book");
    if (emptyLogBefore)
        QVERIFY(QFile(log).open(QIODevice::WriteOnly));

    BuildLogReporter report(project, "Book");
    report.Log("生成书本:Book", 0);
    report.Log("语音文件: a.mp3 不存在", -2);
    report.Log("标准头", 1);
    report.Log("警告:a.mp3 不是完整的MP3", -1);
    QVERIFY(report.Summary().logError.isEmpty());
    QVERIFY(FillDisk(disk).isEmpty());
    report.Log("写入书本失败:磁盘空间不足", -2);
    report.RunEnded(bookInPlace);

    const QStringList said { "语音文件: a.mp3 不存在", "警告:a.mp3 不是完整的MP3",
        "写入书本失败:磁盘空间不足" };
    QCOMPARE(report.Summary().errors, 2);
    QCOMPARE(report.Summary().warnings, 1);
    QCOMPARE(QDir(project + "log").entryList(QDir::Files | QDir::Hidden),
        bookInPlace || emptyLogBefore ? QStringList { QFileInfo(log).fileName() } : QStringList());
    if (bookInPlace) {
        QVERIFY(report.Summary().logError.isEmpty());
        QVERIFY(report.Summary().unwrittenLines.isEmpty());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString &line : said)
            QVERIFY2(text.contains(line), qPrintable(text));
        return;
    }
    QVERIFY2(report.Summary().logError.contains(log), qPrintable(report.Summary().logError));
    QCOMPARE(report.Summary().unwrittenLines, said);
    if (emptyLogBefore)
        QCOMPARE(QFileInfo(log).size(), 0);
}

QTEST_GUILESS_MAIN(TestBuildLogReporter)
#include "tst_buildlogreporter.moc"
