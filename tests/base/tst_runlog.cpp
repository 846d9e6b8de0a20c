#include "base/runlog.h"
#include "bookgen/helper_filesizelimit.h"
#include "helper_lockfailures.h"
#include "helper_nonfiles.h"
#include "helper_otherprogram.h"
#include "helper_standarderror.h"
#include "platform/helper_openwatch.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/writeplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Called, when set, once before the program's next cut of a file (the
// test program's own ftruncate stands before the system's, as
// helper_lockfailures.h's flock does).
std::atomic<void (*)()> g_beforeCut { nullptr };

int cutThrough(int fd, off_t length)
{
    if (const auto before = g_beforeCut.exchange(nullptr))
        before();
    using Ftruncate = int (*)(int, off_t);
    static const auto system = reinterpret_cast<Ftruncate>(::dlsym(RTLD_NEXT, "ftruncate"));
    return system(fd, length);
}

} // namespace

extern "C" int ftruncate(int fd, off_t length) noexcept
{
    return cutThrough(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) noexcept
{
    return cutThrough(fd, length);
}

namespace {

// Another program that appends a line to a log as the program does: in its
// own process, under the file's lock. Told to append, it answers 'A' when
// it appended at once, or 'W' when the lock is held and it waits for it,
// then 'L' once it appended.
class OtherWriter
{
public:
    OtherWriter(const QString &path, const QByteArray &line)
    {
        int orders[2];
        int answers[2];
        if (::pipe(orders) != 0 || ::pipe(answers) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(orders[1]);
            ::close(answers[0]);
            char order = 0;
            if (::read(orders[0], &order, 1) != 1)
                ::_exit(1);
            const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0)
                ::_exit(1);
            const auto answer = [&](char said) {
                [[maybe_unused]] const ssize_t n = ::write(answers[1], &said, 1);
            };
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                answer('W');
                if (::flock(fd, LOCK_EX) != 0)
                    ::_exit(1);
            }
            const bool appended = ::write(fd, line.constData(), size_t(line.size())) == line.size();
            ::close(fd);
            answer(appended ? 'L' : 'F');
            ::_exit(0);
        }
        ::close(orders[0]);
        ::close(answers[1]);
        m_orders = orders[1];
        m_answers = answers[0];
    }
    ~OtherWriter()
    {
        ::close(m_orders);
        ::close(m_answers);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    OtherWriter(const OtherWriter &) = delete;
    OtherWriter &operator=(const OtherWriter &) = delete;

    // Appends, or waits for the lock: 'L' or 'W' ('F' or 0 when it failed).
    char append()
    {
        const char order = 1;
        if (::write(m_orders, &order, 1) != 1)
            return 0;
        return answer();
    }
    // The next answer, once it is given.
    char answer()
    {
        char said = 0;
        return ::read(m_answers, &said, 1) == 1 ? said : 0;
    }

private:
    pid_t m_child = -1;
    int m_orders = -1;
    int m_answers = -1;
};

OtherWriter *g_otherWriter = nullptr;
char g_otherAnswer = 0;

} // namespace

class TestRunLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void monthlyLogFormat();
    void monthlyLogUnwritable();
    void monthlyLogStaysInTheProgramFolder_data();
    void monthlyLogStaysInTheProgramFolder();
    void monthlyLogFromTwoThreads();
    void monthlyLogHeldByAStoppedProgram();
    void monthlyLogOnAFullDisk();
    void buildLogPrefixes_data();
    void buildLogPrefixes();
    void buildLogStartsAfresh();
    void buildLogVersionLine();
    void buildLogFilter();
    void buildLogNewDay();
    void buildLogFailures();
    void buildLogUndeletable();
    void buildLogStaysInProject_data();
    void buildLogStaysInProject();
    void buildLogNeverFollowsALinkSwappedIn();
    void buildLogOfARun_data();
    void buildLogOfARun();
    void buildLogOfARunWritesThroughItsOwnFile();
    void nonFilesAtTheLogsNames_data();
    void nonFilesAtTheLogsNames();
    void monthlyLogWritesThroughWhatItChecked();
    void monthlyLogWhileAFileAndAPipeSwap();
    void dayLogIsReplacedByTheOneRule_data();
    void dayLogIsReplacedByTheOneRule();
    void runThatLostALineKeepsTheDayLog_data();
    void runThatLostALineKeepsTheDayLog();
    void appendCutShortLeavesWholeLines_data();
    void appendCutShortLeavesWholeLines();
    void cutBackLeavesAnotherWritersLine_data();
    void cutBackLeavesAnotherWritersLine();

private:
    static QByteArray readAll(const QString &path);
    QString makeProject();
    QTemporaryDir m_home;
    QTemporaryDir m_projects;
    int m_projectCount = 0;
};

void TestRunLog::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_projects.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

QByteArray TestRunLog::readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project folder with its log folder, ending with '/' as the program keeps it.
QString TestRunLog::makeProject()
{
    const QString folder = m_projects.filePath(QString::number(++m_projectCount));
    QDir().mkpath(folder + "/log");
    return folder + "/";
}

void TestRunLog::monthlyLogFormat()
{
    const QDateTime when(QDate(2027, 1, 5), QTime(9, 5, 3, 7));
    QCOMPARE(WriteMonthlyLog("读取文件失败", when), 1);
    QCOMPARE(WriteMonthlyLog("second\nline", when.addSecs(3600 * 4)), 1);

    const QString path = m_home.filePath("2027年 1月log.txt");
    QCOMPARE(MonthlyLogPath(QDate(2027, 1, 31)), path);
    QCOMPARE(readAll(path),
        QByteArray("2027- 1- 5  9: 5: 3:   7: ") + QString("读取文件失败").toUtf8()
            + "\r\n2027- 1- 5 13: 5: 3:   7: second\r\nline\r\n");
    QCOMPARE(MonthlyLogPath(QDate(2027, 11, 2)), m_home.filePath("2027年11月log.txt"));
}

void TestRunLog::monthlyLogStaysInTheProgramFolder_data()
{
    QTest::addColumn<QString>("target"); // where the link at the log's name leads
    QTest::addColumn<bool>("written");
    QTest::newRow("a file outside") << "outside/log.txt" << false;
    QTest::newRow("a missing name outside") << "outside/new.txt" << false;
    QTest::newRow("a file of the program folder") << "home/Config/log.txt" << true;
}

// The monthly log is one of the program's own files: a link at its name
// may lead to another file of the program folder, never out of it, and a
// link to a missing name outside makes nothing there.
void TestRunLog::monthlyLogStaysInTheProgramFolder()
{
    QFETCH(QString, target);
    QFETCH(bool, written);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Config")));
    const QString real = target.startsWith(u"home/") ? m_home.filePath(target.mid(5))
                                                     : outside.filePath(target.mid(8));
    if (!target.endsWith(u"new.txt")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine\n") == 5);
    }
    const QDateTime when(QDate(2030, 3, 1), QTime(8, 0));
    const QString log = MonthlyLogPath(when.date());
    QVERIFY(QFile::link(real, log));
    const auto removeLink = qScopeGuard([&] { QFile::remove(log); });
    QCOMPARE(WriteMonthlyLog(QStringLiteral("a line"), when), written ? 1 : 0);
    QVERIFY(QFileInfo(log).isSymLink());
    if (written) {
        QVERIFY(readAll(real).startsWith("mine\n2030"));
    } else {
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files),
            target.endsWith(u"new.txt") ? QStringList()
                                        : QStringList({ QStringLiteral("log.txt") }));
        QCOMPARE(readAll(real), target.endsWith(u"new.txt") ? QByteArray() : QByteArray("mine\n"));
    }
}

// A log that cannot take a line (a folder where the file should be, or the
// whole program folder unusable) leaves standard error as the one place the
// author may read it: each line goes there, after one that says, once, why
// the log could not take it. What is said once a run is said there once.
void TestRunLog::monthlyLogUnwritable()
{
    const QDateTime when(QDate(2027, 2, 1), QTime(1, 0));
    const QString log = MonthlyLogPath(when.date());
    const QString thisMonth = MonthlyLogPath();
    QVERIFY(QDir().mkpath(log + QStringLiteral("/x")));
    QVERIFY(QDir().mkpath(thisMonth + QStringLiteral("/x")));
    auto removeFolders = qScopeGuard([&] {
        QDir(log).removeRecursively();
        QDir(thisMonth).removeRecursively();
    });
    QTemporaryDir captureFolder;
    QVERIFY(captureFolder.isValid());
    CapturedStandardError captured(captureFolder.filePath(QStringLiteral("stderr")));
    QVERIFY(captured.IsCapturing());
    QCOMPARE(WriteMonthlyLog(QStringLiteral("读取文件失败"), when), 0);
    QCOMPARE(WriteMonthlyLog(QStringLiteral("second\nline"), when.addSecs(60)), 0);
    QCOMPARE(WriteMonthlyLogOnce(QStringLiteral("said once")), 0);
    QCOMPARE(WriteMonthlyLogOnce(QStringLiteral("said once")), 0);
    const QStringList lines = captured.Text().split(u'\n');
    QCOMPARE(lines.size(), 6); // the last piece is empty
    for (const QString &line : lines.first(5))
        QVERIFY2(line.startsWith(u"quorvel: "), qPrintable(line));
    const QString why = QStringLiteral("quorvel: 运行日志%1无法写入(");
    QVERIFY2(lines.at(0).startsWith(why.arg(log)) && lines.at(0).contains(u"文件夹")
            && lines.at(0).endsWith(QStringLiteral(")，要记入日志的内容写在这里")),
        qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("quorvel: 读取文件失败"));
    QCOMPARE(lines.at(2), QStringLiteral("quorvel: second line"));
    QVERIFY2(lines.at(3).startsWith(why.arg(thisMonth)), qPrintable(lines.at(3)));
    QCOMPARE(lines.at(4), QStringLiteral("quorvel: said once"));
    QVERIFY(QFileInfo(log).isDir());

    // Once the log can be written, what was said once is logged as well.
    removeFolders.dismiss();
    QVERIFY(QDir(thisMonth).removeRecursively() && QDir(log).removeRecursively());
    QCOMPARE(WriteMonthlyLogOnce(QStringLiteral("said once")), 1);
    QVERIFY(readAll(thisMonth).contains("said once"));
}

// A line the disk has no room for leaves no empty log behind, which would
// look as if nothing had gone wrong; a log that was there stays as it was.
void TestRunLog::monthlyLogOnAFullDisk()
{
    const QDateTime when(QDate(2031, 7, 1), QTime(1, 0));
    const QString log = MonthlyLogPath(when.date());
    {
        const FileSizeLimit full(0);
        QVERIFY(full.IsSet());
        QCOMPARE(WriteMonthlyLog(QStringLiteral("a line"), when), 0);
    }
    QVERIFY(!ExistsOrLink(log));
    QCOMPARE(WriteMonthlyLog(QStringLiteral("first"), when), 1);
    const QByteArray kept = readAll(log);
    {
        const FileSizeLimit full(rlim_t(kept.size()));
        QVERIFY(full.IsSet());
        QCOMPARE(WriteMonthlyLog(QStringLiteral("second"), when), 0);
    }
    QCOMPARE(readAll(log), kept);
}

// Another program holds the month's log and is stopped there: a line is
// waited for a while, then goes to standard error with why, and the
// window goes on; once the other program lets go, lines reach the log.
void TestRunLog::monthlyLogHeldByAStoppedProgram()
{
    const QString log = MonthlyLogPath();
    QVERIFY(WriteMonthlyLog(QStringLiteral("before")));
    SetLockWaitForTesting(200);
    const auto fullWait = qScopeGuard([] { SetLockWaitForTesting(WriterLock::kLockWaitMs); });
    OtherProgram other(log, QByteArray());
    QVERIFY(other.started());
    QVERIFY(other.step(OtherProgram::Lock));
    QVERIFY(other.stop());
    bool released = false;
    const auto release = [&] {
        if (std::exchange(released, true))
            return true;
        other.goOn();
        return other.step(OtherProgram::LetGo);
    };
    const auto releaseAtEnd = qScopeGuard([&] { release(); });
    QTemporaryDir captureFolder;
    QVERIFY(captureFolder.isValid());
    CapturedStandardError captured(captureFolder.filePath(QStringLiteral("stderr")));
    QVERIFY(captured.IsCapturing());
    std::future<int> logged = std::async(
        std::launch::async, [] { return WriteMonthlyLog(QStringLiteral("while held")); });
    // The line's end is the event waited for; the limit only ends a wait
    // that would never end.
    const bool inTime = logged.wait_for(std::chrono::milliseconds(QuorvelTest::kWaitLimitMs))
        == std::future_status::ready;
    if (!inTime)
        release();
    QCOMPARE(logged.get(), 0);
    QVERIFY(inTime);
    const QString text = captured.Text();
    QVERIFY2(text.contains(QStringLiteral("正被另一个程序写入，等了5秒仍未写完"))
            && text.contains(QStringLiteral("quorvel: while held")),
        qPrintable(text));
    QVERIFY(!readAll(log).contains("while held"));
    QVERIFY(release());
    QCOMPARE(WriteMonthlyLog(QStringLiteral("after")), 1);
    QVERIFY(readAll(log).contains("after"));
}

void TestRunLog::monthlyLogFromTwoThreads()
{
    const QDateTime when(QDate(2027, 3, 1), QTime(12, 0));
    const QString line(200, u'x');
    auto writer = [&] {
        for (int i = 0; i < 300; ++i)
            WriteMonthlyLog(line, when);
    };
    std::thread first(writer);
    std::thread second(writer);
    first.join();
    second.join();
    const QList<QByteArray> lines = readAll(MonthlyLogPath(when.date())).split('\n');
    QCOMPARE(lines.size(), 601); // the last piece is empty
    const QByteArray expected = "2027- 3- 1 12: 0: 0:   0: " + line.toUtf8() + "\r";
    for (qsizetype i = 0; i < 600; ++i)
        QCOMPARE(lines.at(i), expected);
}

void TestRunLog::buildLogPrefixes_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("line");
    QTest::newRow("step") << 3 << "第3步:写入文本块";
    QTest::newRow("information") << -1 << "@@@信息@@@：写入文本块";
    QTest::newRow("error") << -2 << "!!!错误信息!!!:写入文本块";
    QTest::newRow("other negative") << -3 << "第-3步:写入文本块";
}

void TestRunLog::buildLogPrefixes()
{
    QFETCH(int, step);
    QFETCH(QString, line);
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    const BuildLogStatus status
        = WriteBuildLogLine(project, "英语 三年级", "写入文本块", step, day);
    QCOMPARE(status.outcome, BuildLogOutcome::Written);
    QCOMPARE(status.path, project + "log/20261214_英语 三年级.log");
    QCOMPARE(readAll(status.path), line.toUtf8() + "\r\n");
}

void TestRunLog::buildLogStartsAfresh()
{
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    WriteBuildLogLine(project, "Book", "old generation", 0, day);
    WriteBuildLogLine(project, "Book", "old step", 1, day);
    WriteBuildLogLine(project, "Book", "new generation", 0, day);
    const BuildLogStatus status = WriteBuildLogLine(project, "Book", "new step", 1, day);
    QCOMPARE(readAll(status.path),
        (BuildLogVersionLine() + "\r\nnew generation\r\n第1步:new step\r\n").toUtf8());

    // Another book of the same day keeps its own file.
    WriteBuildLogLine(project, "Other", "x", 0, day);
    QVERIFY(readAll(status.path).contains("new step"));
}

void TestRunLog::buildLogVersionLine()
{
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("5.1.1.0");
    QCOMPARE(BuildLogVersionLine(), QString("Pictavo版本号:5.1.1.0"));
    QCoreApplication::setApplicationVersion("0.0");
    QCOMPARE(BuildLogVersionLine(), QString("Vodidedu5.1.1.30"));
    QCoreApplication::setApplicationVersion(saved);
}

void TestRunLog::buildLogFilter()
{
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    WriteBuildLogLine(project, "Book", "kept", 1, day);
    for (int step : { 0, 2, -1, -2 }) {
        const BuildLogStatus status
            = WriteBuildLogLine(project, "Book", "p999_999_3.mp3", step, day);
        QCOMPARE(status.outcome, BuildLogOutcome::Filtered);
    }
    // Not even step 0 touches the old log.
    QCOMPARE(readAll(BuildLogPath(project, "Book", day)), QByteArray("第1步:kept\r\n"));
}

void TestRunLog::buildLogNewDay()
{
    const QString project = makeProject();
    WriteBuildLogLine(project, "Book", "start", 0, QDate(2026, 12, 14));
    const BuildLogStatus status
        = WriteBuildLogLine(project, "Book", "after midnight", 7, QDate(2026, 12, 15));
    QCOMPARE(status.path, project + "log/20261215_Book.log");
    QCOMPARE(readAll(status.path), QByteArray("第7步:after midnight\r\n"));
    QVERIFY(readAll(project + "log/20261214_Book.log").contains("start"));
}

void TestRunLog::buildLogFailures()
{
    const QDate day(2026, 12, 14);
    // A project whose log folder was dropped gets it back with the log.
    const QString noLogFolder = m_projects.filePath("bare") + "/";
    QDir().mkpath(noLogFolder);
    BuildLogStatus status = WriteBuildLogLine(noLogFolder, "Book", "x", 1, day);
    QCOMPARE(status.outcome, BuildLogOutcome::Written);
    QCOMPARE(readAll(BuildLogPath(noLogFolder, "Book", day)), QByteArray("第1步:x\r\n"));

    // A file in the log folder's place stays; the line is lost, and why is
    // said with the log's path.
    const QString blocked = m_projects.filePath("blocked") + "/";
    QDir().mkpath(blocked);
    QFile blocker(blocked + "log");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    status = WriteBuildLogLine(blocked, "Book", "x", 1, day);
    QCOMPARE(status.outcome, BuildLogOutcome::Failed);
    QCOMPARE(status.failure, BuildLogFailure::Unwritable);
    QVERIFY2(status.error.contains(BuildLogPath(blocked, "Book", day)), qPrintable(status.error));
    QVERIFY(QFileInfo(blocked + "log").isFile());

    status = WriteBuildLogLine(QString(), "Book", "x", 1, day);
    QCOMPARE(status.outcome, BuildLogOutcome::Failed);
    QVERIFY(!status.error.isEmpty());

    // A title never leads the log file out of the log folder.
    const QString project = makeProject();
    for (const QString title : { "../../escaped", "a/b", "a\\b" }) {
        status = WriteBuildLogLine(project, title, "x", 0, day);
        QCOMPARE(status.outcome, BuildLogOutcome::Failed);
        QVERIFY(status.error.contains(title));
    }
    QCOMPARE(
        QDir(project + "log").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(m_projects.path()).entryList({ "*escaped*" }), QStringList());
}

void TestRunLog::buildLogUndeletable()
{
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    // A folder in the log file's place can be neither cut nor written; it
    // stays, and the author learns why.
    const QString path = BuildLogPath(project, "Book", day);
    QVERIFY(QDir().mkpath(path + "/keep"));
    const BuildLogStatus status = WriteBuildLogLine(project, "Book", "start", 0, day);
    QCOMPARE(status.outcome, BuildLogOutcome::Failed);
    QVERIFY2(status.error.contains(path), qPrintable(status.error));
    QVERIFY2(status.error.contains(SystemErrorText(EISDIR)), qPrintable(status.error));
    QVERIFY(QFileInfo::exists(path + "/keep"));
}

void TestRunLog::buildLogStaysInProject_data()
{
    QTest::addColumn<QString>("link"); // "log" the folder, "file" the day's log
    QTest::addColumn<bool>("outside");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("written");
    QTest::newRow("folder outside, new log") << "log" << true << 0 << false;
    QTest::newRow("folder outside, a step") << "log" << true << 3 << false;
    QTest::newRow("file outside, a step") << "file" << true << -2 << false;
    // Starting afresh deletes neither the link nor the file it points at,
    // as no deletion inside a project does.
    QTest::newRow("file outside, new log") << "file" << true << 0 << false;
    QTest::newRow("folder inside the project") << "log" << false << 0 << true;
}

void TestRunLog::buildLogStaysInProject()
{
    QFETCH(QString, link);
    QFETCH(bool, outside);
    QFETCH(int, step);
    QFETCH(bool, written);
    const QDate day(2026, 12, 14);
    const QString project = m_projects.filePath(QString::number(++m_projectCount)) + "/";
    const QString elsewhere
        = outside ? m_projects.filePath("elsewhere%1").arg(m_projectCount) : project + "logs";
    QVERIFY(QDir().mkpath(project) && QDir().mkpath(elsewhere));
    const QString name = QFileInfo(BuildLogPath(project, "Book", day)).fileName();
    const QByteArray kept = "someone else's file\r\n";
    {
        QFile other(elsewhere + "/" + name);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write(kept) == kept.size());
    }
    if (link == "log") {
        QVERIFY(QFile::link(elsewhere, project + "log"));
    } else {
        QVERIFY(QDir().mkpath(project + "log"));
        QVERIFY(QFile::link(elsewhere + "/" + name, project + "log/" + name));
    }

    const BuildLogStatus status = WriteBuildLogLine(project, "Book", "line", step, day);
    if (!outside) {
        QCOMPARE(status.outcome, BuildLogOutcome::Written);
        QVERIFY(readAll(elsewhere + "/" + name).endsWith("line\r\n"));
        return;
    }
    QCOMPARE(readAll(elsewhere + "/" + name), kept);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList { name });
    if (written) {
        QCOMPARE(status.outcome, BuildLogOutcome::Written);
        QVERIFY(!QFileInfo(status.path).isSymLink());
        QVERIFY(readAll(status.path).endsWith("line\r\n"));
        return;
    }
    QCOMPARE(status.outcome, BuildLogOutcome::Failed);
    QCOMPARE(status.failure, BuildLogFailure::Refused);
    // The author learns which file and why.
    QVERIFY2(status.error.contains(project + "log"), qPrintable(status.error));
    QVERIFY2(status.error.contains(QStringLiteral("工程文件夹之外")), qPrintable(status.error));
}

void TestRunLog::buildLogNeverFollowsALinkSwappedIn()
{
    // While the log is written, something keeps swapping the log folder with
    // a link to another folder holding a file of the log's name: no line may
    // land there, and starting afresh may never delete it.
    const QDate day(2026, 12, 14);
    const QString project = makeProject();
    const QString elsewhere = m_projects.filePath("swapped-elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const QString name = QFileInfo(BuildLogPath(project, "Book", day)).fileName();
    const QByteArray kept = "someone else's file\r\n";
    {
        QFile other(elsewhere + "/" + name);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write(kept) == kept.size());
    }
    QVERIFY(QFile::link(elsewhere, project + "spare"));
    const QByteArray log = QFile::encodeName(project + "log");
    const QByteArray spare = QFile::encodeName(project + "spare");
    if (::renameat2(AT_FDCWD, log.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE) != 0)
        QSKIP("this file system cannot swap two names at once");

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, log.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE);
    });
    // Why a line was lost is said in words: a link that turns back into a
    // folder while it is read is looked at again, never told as a number.
    QStringList reasons;
    for (int run = 0; run < 200; ++run) {
        reasons << WriteBuildLogLine(project, "Book", "start", 0, day).error;
        for (int step = 1; step <= 4; ++step)
            reasons << WriteBuildLogLine(project, "Book", "step", step, day).error;
    }
    stop = true;
    swapper.join();
    for (const QString &reason : std::as_const(reasons))
        QVERIFY2(!reason.contains(QStringLiteral("系统错误"))
                && !reason.contains(QStringLiteral("无法读取链接")),
            qPrintable(reason));
    QCOMPARE(readAll(elsewhere + "/" + name), kept);
    QCOMPARE(
        QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { name });
}

void TestRunLog::buildLogOfARun_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("failures");
    QTest::newRow("its book in place") << "book" << int(LockFailures::None);
    QTest::newRow("no book made") << "no book" << int(LockFailures::None);
    QTest::newRow("gone before its end") << "gone" << int(LockFailures::None);
    QTest::newRow("its book in place, no locks at all") << "book" << int(LockFailures::Always);
    QTest::newRow("no book made, no locks at all") << "no book" << int(LockFailures::Always);
}

// The day's log is the log of the book on disk. A run's lines stay its own
// while it goes; they take the day's log's place with the run's book, and
// follow it when the run made none (stopped or failed), also where nothing
// can be locked.
void TestRunLog::buildLogOfARun()
{
    QFETCH(QString, end);
    QFETCH(int, failures);
    g_lockFailures = LockFailures(failures);
    const auto unlock = qScopeGuard([] { g_lockFailures = LockFailures::None; });
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    const QString path = BuildLogPath(project, "Book", day);
    const QByteArray old = (BuildLogVersionLine() + "\r\n生成书本:the book on disk\r\n").toUtf8();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    {
        auto run = std::make_unique<BuildLogRun>();
        const BuildLogStatus status = run->Start(project, "Book", "生成书本:Book", day);
        QCOMPARE(status.outcome, BuildLogOutcome::Written);
        QCOMPARE(status.path, path);
        QCOMPARE(run->Write("标准头", 1).outcome, BuildLogOutcome::Written);
        QCOMPARE(
            run->Write("语音文件 a.mp3 不存在", kBuildLogError).outcome, BuildLogOutcome::Written);
        // Meanwhile the day's log stays the book's on disk; the run's lines
        // are in a file of its own beside it, which the run holds.
        QCOMPARE(readAll(path), old);
        const QString own = run->RunFilePath();
        QCOMPARE(QFileInfo(own).path(), QFileInfo(path).path());
        QVERIFY2(IsSaveTemporaryName(QFileInfo(own).fileName()), qPrintable(own));
        if (g_lockFailures == LockFailures::None) {
            const int fd = ::open(QFile::encodeName(own).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(fd >= 0);
            QCOMPARE(TryLockFile(fd), FileLock::HeldElsewhere);
            ::close(fd);
        }
        if (end == u"book")
            QCOMPARE(run->Finish(true, day).outcome, BuildLogOutcome::Written);
        else if (end == u"no book")
            QCOMPARE(run->Finish(false, day).outcome, BuildLogOutcome::Written);
        QVERIFY(!run->IsStarted() || end == u"gone");
    }
    const QByteArray lines = (BuildLogVersionLine()
        + "\r\n生成书本:Book\r\n第1步:标准头\r\n!!!错误信息!!!:语音文件 a.mp3 不存在\r\n")
                                 .toUtf8();
    QCOMPARE(readAll(path), end == u"book" ? lines : old + lines);
    // Nothing of the run is left beside the log.
    QCOMPARE(QDir(project + "log").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(path).fileName() });
}

// A run's lines go through the descriptor it holds: a file put at its name
// meanwhile gets none of them, and is neither taken for the day's log nor
// removed.
void TestRunLog::buildLogOfARunWritesThroughItsOwnFile()
{
    const QString project = makeProject();
    const QDate day(2026, 12, 14);
    BuildLogRun run;
    QCOMPARE(run.Start(project, "Book", "生成书本:Book", day).outcome, BuildLogOutcome::Written);
    const QString own = run.RunFilePath();
    QVERIFY(QFile::rename(own, own + ".moved"));
    const QByteArray decoy = "another file at the name\r\n";
    {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(decoy) == decoy.size());
    }
    QCOMPARE(run.Write("line", 2).outcome, BuildLogOutcome::Written);
    QCOMPARE(readAll(own), decoy);
    QVERIFY(readAll(own + ".moved").endsWith("第2步:line\r\n"));
    // Its name no longer leads to it: the lines follow the day's log.
    QCOMPARE(run.Finish(true, day).outcome, BuildLogOutcome::Written);
    const QString path = BuildLogPath(project, "Book", day);
    QCOMPARE(
        readAll(path), (BuildLogVersionLine() + "\r\n生成书本:Book\r\n第2步:line\r\n").toUtf8());
    QCOMPARE(readAll(own), decoy);
}

void TestRunLog::nonFilesAtTheLogsNames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("log");
    for (const NonFile kind : { NonFile::Fifo, NonFile::Socket, NonFile::CharacterDevice }) {
        const QString words = NonFileWords(kind);
        for (const char *log : { "monthly", "line", "run" })
            QTest::addRow("%s at the %s log", qPrintable(words), log) << int(kind) << log;
    }
}

// Something that is no file at a log's name is never opened for writing: a
// named pipe would hold the program there for ever. The line is lost, the
// build log says what is there, and the thing stays.
void TestRunLog::nonFilesAtTheLogsNames()
{
    QFETCH(int, kind);
    QFETCH(QString, log);
    if (NonFile(kind) == NonFile::CharacterDevice && ::geteuid() != 0)
        QSKIP("only root makes a device");
    const QString project = makeProject();
    const QDateTime when(QDate(2027, 4, 2), QTime(10, 0));
    const QString path = log == u"monthly" ? MonthlyLogPath(when.date())
                                           : BuildLogPath(project, "Book", when.date());
    QVERIFY2(MakeNonFile(NonFile(kind), path), strerror(errno));
    const auto gone = qScopeGuard([&] { QFile::remove(path); });
    const std::optional<QByteArray> said = RunWithin([&]() -> QByteArray {
        if (log == u"monthly")
            return QByteArray::number(WriteMonthlyLog("lost", when));
        if (log == u"line")
            return WriteBuildLogLine(project, "Book", "x", 1, when.date()).error.toUtf8();
        BuildLogRun run;
        run.Start(project, "Book", "生成书本:Book", when.date());
        run.Write("line", 2);
        return run.Finish(false, when.date()).error.toUtf8();
    });
    QVERIFY2(said.has_value(), "the write waited on what is at the log's name");
    if (log == u"monthly")
        QCOMPARE(*said, QByteArray("0"));
    else
        QVERIFY2(QString::fromUtf8(*said).contains(NonFileWords(NonFile(kind))), said->constData());
    QCOMPARE(TypeAt(path),
        NonFile(kind) == NonFile::Fifo         ? unsigned(S_IFIFO)
            : NonFile(kind) == NonFile::Socket ? unsigned(S_IFSOCK)
                                               : unsigned(S_IFCHR));
}

// Another program puts a named pipe at the monthly log's name in the moment
// after the log was opened and checked: the line goes into the file that
// was checked, and the name is never opened again (the opening would wait
// on the pipe for ever).
void TestRunLog::monthlyLogWritesThroughWhatItChecked()
{
    const QDateTime when(QDate(2027, 5, 3), QTime(8, 0));
    const QString path = MonthlyLogPath(when.date());
    const QString aside = m_home.filePath("aside");
    QVERIFY(::mkfifo(QFile::encodeName(aside).constData(), 0666) == 0);
    const auto gone = qScopeGuard([&] {
        QFile::remove(path);
        QFile::remove(aside);
    });
    QCOMPARE(WriteMonthlyLog("first", when), 1);
    const std::optional<QByteArray> said = RunWithin([&] {
        OpenWatch watch(QFile::encodeName(QFileInfo(path).fileName()));
        watch.beforeOpening = [&](int opening) {
            if (opening >= 1)
                ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                    QFile::encodeName(aside).constData(), RENAME_EXCHANGE);
        };
        const int written = WriteMonthlyLog("second", when);
        int waiting = 0;
        for (const WatchedOpen &opening : watch.openings())
            waiting += opening.waits() ? 1 : 0;
        return QStringLiteral("%1 %2 %3")
            .arg(written)
            .arg(watch.openings().size())
            .arg(waiting)
            .toUtf8();
    });
    QVERIFY2(said, "the log waited on the pipe");
    QCOMPARE(*said, QByteArray("1 1 0"));
    QCOMPARE(TypeAt(path), unsigned(S_IFREG));
    QVERIFY(readAll(path).endsWith(": second\r\n"));
}

// The same race, run for real: a file and a named pipe keep swapping names
// while lines are logged. No line waits, none goes into the pipe, and
// every line said to be written is in the file whole.
void TestRunLog::monthlyLogWhileAFileAndAPipeSwap()
{
    const QDateTime when(QDate(2027, 6, 4), QTime(8, 0));
    const QString path = MonthlyLogPath(when.date());
    const QString aside = m_home.filePath("aside");
    QVERIFY(::mkfifo(QFile::encodeName(aside).constData(), 0666) == 0);
    const auto gone = qScopeGuard([&] {
        QFile::remove(path);
        QFile::remove(aside);
    });
    QCOMPARE(WriteMonthlyLog("first", when), 1);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray spare = QFile::encodeName(aside);
    if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE) != 0)
        QSKIP("this file system cannot swap two names at once");
    const std::optional<QByteArray> said = RunWithin([&] {
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(
                    AT_FDCWD, name.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE);
        });
        int written = 0;
        for (int i = 0; i < 3000; ++i)
            written += WriteMonthlyLog("line", when);
        stop = true;
        swapper.join();
        return QByteArray::number(written);
    });
    QVERIFY2(said, "a line waited on the pipe");
    const QString file = TypeAt(path) == S_IFREG ? path : aside;
    QCOMPARE(TypeAt(file == path ? aside : path), unsigned(S_IFIFO));
    const QByteArray lines = readAll(file);
    QCOMPARE(lines.count("\r\n"), said->toInt() + 1);
    QCOMPARE(lines.count(": line\r\n"), said->toInt());
}

void TestRunLog::dayLogIsReplacedByTheOneRule_data()
{
    QTest::addColumn<QString>("what"); // what stands at the day's log
    QTest::addColumn<QString>("said"); // in the reason; "" when replaced
    QTest::newRow("a named pipe") << "fifo" << NonFileWords(NonFile::Fifo);
    QTest::newRow("a socket") << "socket" << NonFileWords(NonFile::Socket);
    QTest::newRow("a character device") << "device" << NonFileWords(NonFile::CharacterDevice);
    QTest::newRow("a link to a file outside") << "link out" << QStringLiteral("工程文件夹之外");
    QTest::newRow("a link to a named pipe outside")
        << "link to fifo out" << QStringLiteral("工程文件夹之外");
    QTest::newRow("a link to a file inside") << "link in" << QString();
    QTest::newRow("a read-only file") << "mode 000" << QStringLiteral("只读");
}

// When a run's book has taken the old one's place, its lines take the day's
// log's place by the rule every replacing rename keeps: a link stays a link
// and the file it leads to inside the project gets the lines; a link out,
// what is no file and a read-only file are refused with the reason, and
// nothing outside the project changes.
void TestRunLog::dayLogIsReplacedByTheOneRule()
{
    QFETCH(QString, what);
    QFETCH(QString, said);
    if (what == u"device" && ::geteuid() != 0)
        QSKIP("only root makes a device");
    const QDate day(2027, 7, 5);
    const QString project = makeProject();
    const QString path = BuildLogPath(project, "Book", day);
    const QString outside = m_projects.filePath(QStringLiteral("outside%1").arg(m_projectCount));
    QVERIFY(QDir().mkpath(outside));
    const QString outsideFile = outside + "/other.log";
    const QString outsideFifo = outside + "/pipe";
    const QString insideFile = project + "kept/book.log";
    QVERIFY(QDir().mkpath(project + "kept"));
    const QByteArray old = "the old log\r\n";
    for (const QString &file : { outsideFile, insideFile }) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(old) == old.size());
    }
    QVERIFY(MakeNonFile(NonFile::Fifo, outsideFifo));
    const QMap<QString, NonFile> kinds { { "fifo", NonFile::Fifo }, { "socket", NonFile::Socket },
        { "device", NonFile::CharacterDevice } };
    if (kinds.contains(what)) {
        QVERIFY2(MakeNonFile(kinds.value(what), path), strerror(errno));
    } else if (what == u"mode 000") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(old) == old.size());
        out.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    } else {
        const QString target = what == u"link out" ? outsideFile
            : what == u"link in"                   ? insideFile
                                                   : outsideFifo;
        QVERIFY(QFile::link(target, path));
    }
    const unsigned type = TypeAt(path);
    const auto gone = qScopeGuard([&] { QFile::remove(path); });

    const std::optional<QByteArray> answer = RunWithin([&] {
        BuildLogRun run;
        run.Start(project, "Book", "生成书本:Book", day);
        run.Write("line", 2);
        const BuildLogStatus status = run.Finish(true, day);
        return (QByteArray::number(int(status.outcome)) + ' ' + status.error.toUtf8());
    });
    QVERIFY2(answer, "the run's end waited on what is at the log's name");
    const QString status = QString::fromUtf8(*answer);
    QCOMPARE(TypeAt(path), type);
    QCOMPARE(readAll(outsideFile), old);
    QCOMPARE(TypeAt(outsideFifo), unsigned(S_IFIFO));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        QStringList({ "other.log", "pipe" }));
    // Nothing of the run is left beside the log.
    QCOMPARE(QDir(project + "log")
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(path).fileName() });
    if (said.isEmpty()) {
        QCOMPARE(status.section(u' ', 0, 0).toInt(), int(BuildLogOutcome::Written));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(readAll(insideFile),
            (BuildLogVersionLine() + "\r\n生成书本:Book\r\n第2步:line\r\n").toUtf8());
        return;
    }
    QCOMPARE(status.section(u' ', 0, 0).toInt(), int(BuildLogOutcome::Failed));
    QVERIFY2(status.contains(said) && status.contains(QDir::toNativeSeparators(path)),
        qPrintable(status));
    if (what == u"mode 000") {
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 07777), 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QCOMPARE(readAll(path), old);
    }
    QCOMPARE(readAll(insideFile), old);
}

void TestRunLog::runThatLostALineKeepsTheDayLog_data()
{
    QTest::addColumn<bool>("bookInPlace");
    QTest::addColumn<bool>("fromTheStart"); // else after a line went down
    QTest::newRow("book in place, nothing written") << true << true;
    QTest::newRow("book in place, a line lost part way") << true << false;
    QTest::newRow("no book, a line lost part way") << false << false;
}

// A run whose file could not take one of its lines (a full disk, here a
// file-size limit that stops the write part way) has no whole log to give:
// the day's log keeps the earlier runs' lines, whatever became of the book,
// and the run ends Failed with the lost line's reason. A line after the lost
// one is not written after the gap.
void TestRunLog::runThatLostALineKeepsTheDayLog()
{
    QFETCH(bool, bookInPlace);
    QFETCH(bool, fromTheStart);
    const QString project = makeProject();
    const QDate day(2027, 8, 2);
    const QString path = BuildLogPath(project, "Book", day);
    const QByteArray old
        = (BuildLogVersionLine() + "\r\n生成书本:Book\r\n第19步:完成了数据的生成!!!\r\n").toUtf8();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    BuildLogRun run;
    BuildLogStatus lost;
    {
        std::unique_ptr<FileSizeLimit> full;
        if (fromTheStart) {
            full = std::make_unique<FileSizeLimit>(0);
            QVERIFY(full->IsSet());
            lost = run.Start(project, "Book", "生成书本:Book", day);
        } else {
            QCOMPARE(
                run.Start(project, "Book", "生成书本:Book", day).outcome, BuildLogOutcome::Written);
            full = std::make_unique<FileSizeLimit>(QFileInfo(run.RunFilePath()).size() + 7);
            QVERIFY(full->IsSet());
            lost = run.Write("写入书本失败:磁盘空间不足", kBuildLogError);
        }
        QCOMPARE(lost.outcome, BuildLogOutcome::Failed);
        QVERIFY2(lost.error.contains(SystemErrorText(EFBIG)), qPrintable(lost.error));
    }
    // Room again: the lines after the lost one are lost with it.
    const qint64 held = QFileInfo(run.RunFilePath()).size();
    const BuildLogStatus after = run.Write("完成了数据的生成!!!", 20);
    QCOMPARE(after.outcome, BuildLogOutcome::Failed);
    QCOMPARE(after.error, lost.error);
    QCOMPARE(QFileInfo(run.RunFilePath()).size(), held);

    const BuildLogStatus end = run.Finish(bookInPlace, day);
    QCOMPARE(end.outcome, BuildLogOutcome::Failed);
    QCOMPARE(end.error, lost.error);
    QCOMPARE(readAll(path), old);
    QCOMPARE(
        QDir(project + "log").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(path).fileName() });
}

void TestRunLog::appendCutShortLeavesWholeLines_data()
{
    QTest::addColumn<QString>("log"); // which log takes the appended lines
    QTest::newRow("a run's lines after the day's log") << "run";
    QTest::newRow("a build log line with no run") << "line";
    QTest::newRow("a line of the monthly log") << "month";
}

// The disk takes only part of what is appended (here a file-size limit
// that falls inside a character): the log keeps what it held before, whole,
// and the next line starts a line of its own.
void TestRunLog::appendCutShortLeavesWholeLines()
{
    QFETCH(QString, log);
    const QString project = makeProject();
    const QDate day(2027, 8, 3);
    const QDateTime when(QDate(2031, 8, 3), QTime(10, 0));
    const QString path
        = log == u"month" ? MonthlyLogPath(when.date()) : BuildLogPath(project, "Book", day);
    const QByteArray old = QStringLiteral("上一次的一行\r\n").toUtf8();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    // Past the first byte of the first character that is no ASCII.
    const auto cutInside = [&old](const QByteArray &appended) {
        qsizetype at = 0;
        while (at < appended.size() && uchar(appended.at(at)) < 0x80)
            ++at;
        return rlim_t(old.size() + at + 1);
    };
    bool written = true;
    BuildLogRun run;
    if (log == u"run") {
        QCOMPARE(
            run.Start(project, "Book", "生成书本:Book", day).outcome, BuildLogOutcome::Written);
        QCOMPARE(
            run.Write("语音文件 a.mp3 不存在", kBuildLogError).outcome, BuildLogOutcome::Written);
        const FileSizeLimit full(cutInside(readAll(run.RunFilePath())));
        QVERIFY(full.IsSet());
        written = run.Finish(false, day).outcome == BuildLogOutcome::Written;
    } else if (log == u"line") {
        const FileSizeLimit full(cutInside(QStringLiteral("第3步:文本块").toUtf8()));
        QVERIFY(full.IsSet());
        written = WriteBuildLogLine(project, "Book", "文本块", 3, day).outcome
            == BuildLogOutcome::Written;
    } else {
        const FileSizeLimit full(cutInside(QByteArray("2031- 8- 3 10: 0: 0:   0: 读")));
        QVERIFY(full.IsSet());
        written = WriteMonthlyLog(QStringLiteral("读取文件失败"), when) == 1;
    }
    QVERIFY(!written);
    QCOMPARE(readAll(path), old);
    if (log == u"month")
        QCOMPARE(WriteMonthlyLog(QStringLiteral("next"), when), 1);
    else
        QCOMPARE(
            WriteBuildLogLine(project, "Book", "next", 4, day).outcome, BuildLogOutcome::Written);
    QVERIFY(readAll(path).startsWith(old));
    QVERIFY(readAll(path).endsWith("next\r\n"));
    QCOMPARE(readAll(path).count("\r\n"), 2);
}

void TestRunLog::cutBackLeavesAnotherWritersLine_data()
{
    appendCutShortLeavesWholeLines_data();
}

// The disk takes part of a line, and another program appends its own line
// right before the part is cut off again: the cut takes only this
// program's bytes. The other program's line goes down whole, after the
// cut.
void TestRunLog::cutBackLeavesAnotherWritersLine()
{
    QFETCH(QString, log);
    const QString project = makeProject();
    const QDate day(2027, 8, 4);
    const QDateTime when(QDate(2031, 8, 4), QTime(10, 0));
    const QString path
        = log == u"month" ? MonthlyLogPath(when.date()) : BuildLogPath(project, "Book", day);
    const QByteArray old = QStringLiteral("上一次的一行\r\n").toUtf8();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QByteArray other = QStringLiteral("另一个程序的一行\r\n").toUtf8();
    // Started before the file-size limit, which its writes do not meet.
    OtherWriter writer(path, other);
    const auto cutInside = [&old](const QByteArray &appended) {
        qsizetype at = 0;
        while (at < appended.size() && uchar(appended.at(at)) < 0x80)
            ++at;
        return rlim_t(old.size() + at + 1);
    };
    g_otherWriter = &writer;
    g_otherAnswer = 0;
    const auto arm = [] { g_beforeCut = [] { g_otherAnswer = g_otherWriter->append(); }; };
    const auto disarm = qScopeGuard([] { g_beforeCut = nullptr; });
    bool written = true;
    BuildLogRun run;
    if (log == u"run") {
        QCOMPARE(
            run.Start(project, "Book", "生成书本:Book", day).outcome, BuildLogOutcome::Written);
        const FileSizeLimit full(cutInside(readAll(run.RunFilePath())));
        QVERIFY(full.IsSet());
        arm();
        written = run.Finish(false, day).outcome == BuildLogOutcome::Written;
    } else if (log == u"line") {
        const FileSizeLimit full(cutInside(QStringLiteral("第3步:文本块").toUtf8()));
        QVERIFY(full.IsSet());
        arm();
        written = WriteBuildLogLine(project, "Book", "文本块", 3, day).outcome
            == BuildLogOutcome::Written;
    } else {
        const FileSizeLimit full(cutInside(QByteArray("2031- 8- 4 10: 0: 0:   0: 读")));
        QVERIFY(full.IsSet());
        arm();
        written = WriteMonthlyLog(QStringLiteral("读取文件失败"), when) == 1;
    }
    QVERIFY(!written);
    if (g_otherAnswer == 'W')
        QCOMPARE(writer.answer(), 'L');
    QCOMPARE(readAll(path), old + other);
    // The other program came in between the write and its cut: it waited
    // for the lock, and appended once the cut was made.
    QCOMPARE(g_otherAnswer, 'W');
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
