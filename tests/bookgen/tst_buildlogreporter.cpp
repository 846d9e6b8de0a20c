// The reporter the generator writes its build log through: what it counts of
// the log for the author, and how it tells of a log it cannot write.

#include "bookgen/buildlogreporter.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBuildLogReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countsWhatTheLogHolds();
    void unwritableLogToldOncePerRun();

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
    report.Log("警告:目录(content)段后面还有其他段,目录照样生成", -1);
    report.Log("语音文件: a.mp3 不存在", -2);
    report.Log("图片文件: p.jpg 不存在,行号: 3", -2);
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

QTEST_GUILESS_MAIN(TestBuildLogReporter)
#include "tst_buildlogreporter.moc"
