// An end that takes too long, in a frame of its own run as a program of its
// own (this test program started again, "--child <row>"), so that the
// cut-off that ends a whole process ends that one: the end is timed from
// the moment it is asked for, its stores included, not counting a box that
// waits for the author; a store that never finishes is named on standard
// error and in the log with every store that was still to come, and leaves
// no temporary file.

#include "helper_drivenprogram.h"
#include "helper_framefixture.h"

#include "app/widgets/mainframe.h"
#include "app/widgets/programend.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "platform/programfolder.h"
#include "platform/terminationsignals.h"
#include "ui/messageboxflags.h"
#include "ui/playlist.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// ---- The disk the child stores to. Every sync of the program comes here
// first (this program's own definition stands before the system's, in a
// shared build as in a static one): once the end has been asked for, the
// sync of the new copy of one file of the program folder never returns, as
// on a network folder whose server has gone.
std::atomic_bool g_syncHangs { false };
// "/<the file's name>.quorvel-": the start of its new copy's name.
QByteArray g_hangingCopy;

bool isHangingCopy(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = 0;
    return std::strstr(target, g_hangingCopy.constData()) != nullptr;
}

} // namespace

extern "C" int fsync(int fd)
{
    if (g_syncHangs && isHangingCopy(fd)) {
        for (;;)
            ::pause();
    }
    using Fsync = int (*)(int);
    static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

namespace {

// How long the child's end may take.
constexpr auto kEndTime = 4s;
// How long the slow part before the stores takes, or the box is up: longer
// than the end may take, or near it. The job stops a second before the end's
// time is up, so that the store has begun by then; timed from the stores,
// the cut-off would come three seconds later: a margin a busy machine's late
// wake-up does not eat.
constexpr auto kJobStops = 3s;
constexpr auto kBoxUp = 5s;

// When the end was asked for, on the steady clock; read by the job's thread.
std::atomic<qint64> g_askedAtMs { -1 };

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 sinceAsked()
{
    const qint64 at = g_askedAtMs.load();
    return at < 0 ? -1 : steadyMs() - at;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A session manager that lets the program save without asking.
class SilentSession : public SessionEndRequest
{
public:
    bool allowsInteraction() override { return false; }
    void release() override { }
    void cancel() override { }
};

// The child: a shown frame whose end is asked for as the row says, and
// whose store of the file hanging never finishes. It says "home <program
// folder>" and "asked <ms since the epoch>"; and "answered" once a box that
// was up has been answered.
int runChild(const QByteArray &row, const QByteArray &hanging, int argc, char *argv[])
{
    g_hangingCopy = '/' + hanging + ".quorvel-";
    QApplication app(argc, argv);
    FrameFixture fixture;
    if (!fixture.start())
        return 2;
    CMainFrame &frame = *fixture.frame;
    CProgramEnd end(frame, kEndTime);
    CTerminationSignals::SetLogWriter([](const QString &line) { WriteMonthlyLog(line); });
    say("home " + QFile::encodeName(GetProgramFolder()));
    const auto ask = [] {
        g_syncHangs = true;
        say("asked " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        g_askedAtMs = steadyMs();
    };
    if (row == "job") {
        // A job that takes its time to stop: the end waits for it, and that
        // time is the end's.
        frame.m_askStopWorker = [](const QString &) { return true; };
        frame.Worker()->Start(QStringLiteral("等待"), [](WorkerContext &context) {
            while (!context.isCancelled() || sinceAsked() < qint64(kJobStops / 1ms))
                QThread::msleep(5);
        });
        QTimer::singleShot(0, &frame, [&] {
            ask();
            frame.EndAndClose(CMainFrame::EndQuestions::Ask);
        });
    } else if (row == "box") {
        // The close asks about the outlines; the author takes longer to
        // answer than the end may take.
        frame.m_askSaveOutlines = [] {
            CHtmlMessageBox box;
            return box.ShowMessage(QStringLiteral("勾勒信息有更改，是否保存?"),
                       MB_YESNOCANCEL | MB_ICONQUESTION, nullptr, QStringLiteral("提示"))
                == IDYES;
        };
        auto *answer = new QTimer(&app);
        QObject::connect(answer, &QTimer::timeout, &app, [answer] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || sinceAsked() < qint64(kBoxUp / 1ms))
                return;
            answer->stop();
            say("answered");
            box->done(IDYES);
        });
        answer->start(20);
        QTimer::singleShot(0, &frame, [&] {
            ask();
            frame.EndAndClose(CMainFrame::EndQuestions::Ask);
        });
    } else if (row == "close") {
        QTimer::singleShot(0, &frame, [&] {
            ask();
            frame.EndAndClose(CMainFrame::EndQuestions::Ask);
        });
    } else if (row == "session") {
        // The session's save, which may not ask.
        QTimer::singleShot(0, &frame, [&] {
            ask();
            SilentSession session;
            frame.CommitSessionData(session);
        });
    } else {
        return 3;
    }
    app.exec();
    return 4;
}

// The time of the log line that says the end was cut off, in ms since the
// epoch; -1 when there is none.
qint64 cutOffTime(const QString &log)
{
    static const QRegularExpression line(
        QStringLiteral("(\\d{4})-\\s*(\\d+)-\\s*(\\d+)\\s+(\\d+):\\s*(\\d+):\\s*(\\d+):\\s*(\\d+): "
                       "程序未能按时结束"));
    const QRegularExpressionMatch match = line.match(log);
    if (!match.hasMatch())
        return -1;
    const auto at = [&match](int i) { return match.captured(i).toInt(); };
    return QDateTime(QDate(at(1), at(2), at(3)), QTime(at(4), at(5), at(6), at(7)))
        .toMSecsSinceEpoch();
}

} // namespace

class TestEndTimed : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aStuckStoreIsCutOffInTimeFromTheAsk_data();
    void aStuckStoreIsCutOffInTimeFromTheAsk();
};

void TestEndTimed::aStuckStoreIsCutOffInTimeFromTheAsk_data()
{
    QTest::addColumn<QString>("row");
    // The file of the program folder whose store never finishes, and the
    // stores named as not finished, in the order they come.
    QTest::addColumn<QString>("hanging");
    QTest::addColumn<QStringList>("unfinished");
    // The time from the ask to the cut-off: at least, and less than.
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("lessThanMs");
    const int end = int(kEndTime / 1ms);
    const QString settings = QStringLiteral("quorvel.ini");
    // The job's stop counts: cut off the end's time after the ask, before
    // the end's time after the store began.
    QTest::newRow("the close, a job slow to stop")
        << QStringLiteral("job") << settings << QStringList { settings } << end
        << end + int(kJobStops / 1ms) - 250;
    // The box's time does not count.
    QTest::newRow("the close, a box up longer than the end may take")
        << QStringLiteral("box") << settings << QStringList { settings }
        << int(kBoxUp / 1ms) + end - 500 << int(kBoxUp / 1ms) + end * 2;
    QTest::newRow("the session's save")
        << QStringLiteral("session") << settings << QStringList { settings } << end << end * 2;
    // The stores not yet begun are named after the one under way.
    QTest::newRow("the close, its first store hangs")
        << QStringLiteral("close") << QStringLiteral("Quorvel.conf")
        << QStringList { QStringLiteral("Quorvel.conf"), QString::fromUtf16(kDefaultPlaylistName),
               settings }
        << end << end * 2;
}

void TestEndTimed::aStuckStoreIsCutOffInTimeFromTheAsk()
{
    QFETCH(QString, row);
    QFETCH(QString, hanging);
    QFETCH(QStringList, unfinished);
    QFETCH(int, atLeastMs);
    QFETCH(int, lessThanMs);
    QProcess child;
    child.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (int number : { SIGTERM, SIGHUP, SIGINT })
            std::signal(number, SIG_DFL);
    });
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), row, hanging });
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // The child ends by itself, cut off; the limit only keeps a failure from
    // hanging the test.
    const bool ended = child.waitForFinished(QuorvelTest::kWaitLimitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    const QString what = QStringLiteral("said:\n%1\nstandard error:\n%2").arg(said, errors);
    QVERIFY2(ended, qPrintable(what));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(what));
    QVERIFY2(child.exitCode() == 0, qPrintable(what));
    QVERIFY2(errors.contains(QStringLiteral("程序未能按时结束")), qPrintable(what));
    const QRegularExpressionMatch home
        = QRegularExpression(QStringLiteral("^home (.+)$"), QRegularExpression::MultilineOption)
              .match(said);
    const QRegularExpressionMatch asked
        = QRegularExpression(QStringLiteral("^asked (\\d+)$"), QRegularExpression::MultilineOption)
              .match(said);
    QVERIFY2(home.hasMatch() && asked.hasMatch(), qPrintable(what));
    if (row == u"box")
        QVERIFY2(said.contains(u"answered\n"), qPrintable(what));
    // The store that never finished is named, with its folder, and so is
    // every store that was to come after it.
    const QDir folder(home.captured(1));
    QStringList paths;
    for (const QString &file : std::as_const(unfinished))
        paths << folder.filePath(file);
    // The whole list, up to the end of its line.
    const QString named
        = QRegularExpression::escape(paths.join(QStringLiteral("、"))) + QStringLiteral("\\r?$");
    const auto namedIn = [&named](const QString &text, const QString &before) {
        return QRegularExpression(before + named, QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch();
    };
    QVERIFY2(namedIn(errors, QStringLiteral("未能按时写完:")), qPrintable(what));
    const QString log = monthlyLogs(home.captured(1));
    QVERIFY2(namedIn(log, QStringLiteral("未能按时写完的有:")), qPrintable(log));
    // Nothing half-written is left.
    QCOMPARE(QDir(home.captured(1))
                 .entryList({ QStringLiteral("*.quorvel-*") }, QDir::Files | QDir::System),
        QStringList());
    // In time, counted from the ask.
    const qint64 cutOff = cutOffTime(log);
    QVERIFY2(cutOff >= 0, qPrintable(log));
    const qint64 took = cutOff - asked.captured(1).toLongLong();
    QVERIFY2(took >= atLeastMs - 50 && took < lessThanMs,
        qPrintable(QStringLiteral("cut off %1 ms after the ask").arg(took)));
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argv[3], argc, argv);
    QApplication app(argc, argv);
    TestEndTimed test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtimed.moc"
