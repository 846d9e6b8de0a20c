// The termination signals taken over as events: which ones are taken, what
// each had before and gets back, a second signal of each kind, and, in a
// program of their own, an end that never finishes and the way out after
// an end.

#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Longer than any test runs: the watchdog of a watcher made in this process
// never cuts the test off.
constexpr auto kNeverInATest = 1h;

volatile sig_atomic_t g_ownHandlerRan = 0;

// What the child's own end would have ended with.
constexpr int kOwnEndStatus = 7;
// What a child whose end was taken back ends with, by itself.
constexpr int kTakenBackStatus = 5;

// An end asked for that a signal joins on its way: the end's time, and when
// the signal comes after the ask. Once the signal's end is done the way out
// never finishes: cut off the end's time after the signal, it would be
// this much later than the ask's time allows.
constexpr auto kSignalledEndTime = 2s;
constexpr auto kSignalAfterAsk = 1500ms;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

extern "C" void ownHandler(int)
{
    g_ownHandlerRan = 1;
}

void setAction(int number, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

using Handler = void (*)(int);

Handler actionOf(int number)
{
    struct sigaction action
    {
    };
    ::sigaction(number, nullptr, &action);
    return action.sa_handler;
}

// ---- The child: this test program started again as a program of its own
// ("--child <role>"), so that what happens to a whole process (its end by
// a signal, its way out) happens to that one. It says "ready" once it
// watches and "ended" once its end is done and the watcher is gone, and
// reads a line before leaving where its role waits for one.

void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

[[noreturn]] void stuckForGood()
{
    for (;;)
        ::pause();
}

int runChild(const QByteArray &role, int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The roles that must be cut off get little time; the one that must not
    // be gets plenty.
    const bool cutOff = role != "way-out";
    const bool signalledOnTheWay = role == "asked-then-signalled";
    auto *watcher = new CTerminationSignals(nullptr,
        signalledOnTheWay ? std::chrono::milliseconds(kSignalledEndTime)
            : cutOff      ? 300ms
                          : 10min);
    if (!watcher->IsWatching())
        return 2;
    say("ready");
    // The event loop never runs again (a write that hangs).
    if (role == "stuck")
        stuckForGood();
    // The program ends by itself (its window closed), then hangs while
    // letting go of what it held; no signal comes.
    if (role == "own-end-stuck-way-out") {
        watcher->EndFinished();
        CTerminationSignals::WatchTheWayOut(kOwnEndStatus);
        delete watcher;
        say("ended");
        stuckForGood();
    }
    // An end nobody signalled is asked for (the window closed); a box waits
    // for the author for longer than the end may take, then the end goes
    // on, or is taken back (the author kept the program).
    if (role == "asked-box-stuck" || role == "asked-taken-back") {
        watcher->EndAskedFor();
        if (role == "asked-taken-back")
            watcher->EndTakenBack();
        else
            watcher->WaitForAnswer(true);
        QElapsedTimer box;
        box.start();
        [[maybe_unused]] const bool waited
            = QTest::qWaitFor([&box] { return box.elapsed() > 1500; }, 60000);
        say("answered");
        if (role == "asked-taken-back") {
            delete watcher;
            return kTakenBackStatus;
        }
        watcher->WaitForAnswer(false);
        const CTerminationSignals::Storing storing(QStringLiteral("/某处/设置.ini"));
        stuckForGood();
    }
    // An end is asked for; a signal comes while it runs; the signal's end is
    // done and the way out never finishes. It says "asked <ms>" and, when
    // the cut-off writes the log, "cut <ms>", on the steady clock.
    std::optional<CTerminationSignals::Storing> storing;
    if (signalledOnTheWay) {
        CTerminationSignals::SetLogWriter([](const QString &) {
            say(QByteArray("cut " + QByteArray::number(steadyMs())).constData());
        });
        storing.emplace(QStringLiteral("/某处/设置.ini"));
        watcher->EndAskedFor();
        say(QByteArray("asked " + QByteArray::number(steadyMs())).constData());
        QTimer::singleShot(kSignalAfterAsk, &app, [] { ::kill(::getpid(), SIGTERM); });
    }
    // A signal's end is done; the program lets go of what it held.
    QObject::connect(
        watcher, &CTerminationSignals::received, &app,
        [role, watcher] {
            watcher->EndFinished();
            CTerminationSignals::WatchTheWayOut();
            delete watcher;
            say("ended");
            if (role == "stuck-way-out" || role == "asked-then-signalled")
                stuckForGood();
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                std::exit(3);
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    return app.exec();
}

// Runs the child in the given role, with the signals at their defaults and
// its home in the test's own temporary folder.
struct Child
{
    explicit Child(const QString &role)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), folder.path());
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int number : { SIGTERM, SIGHUP, SIGINT })
                std::signal(number, SIG_DFL);
        });
        process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), role });
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Waits for the child to say what (or to end first).
    bool reached(const QString &what)
    {
        const auto said = [&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.contains(what + u'\n') || process.state() == QProcess::NotRunning;
        };
        [[maybe_unused]] const bool done = QTest::qWaitFor(said, QuorvelTest::kWaitLimitMs);
        return output.contains(what + u'\n');
    }

    // All the child said, up to its end.
    QString said()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output;
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    QString errors() { return QString::fromUtf8(process.readAllStandardError()); }

    QTemporaryDir folder;
    QProcess process;
    QString output;
};

const char kCutOffNotice[] = "收到结束信号后未能按时结束";
const char kOwnEndCutOffNotice[] = "程序未能按时结束";

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void eachSignalArrivesAsAnEvent_data();
    void eachSignalArrivesAsAnEvent();
    void whatWasThereBeforeIsKept();
    void lateSignalsAfterTheEndAreAbsorbed();
    void aStuckEndIsCutOff_data();
    void aStuckEndIsCutOff();
    void aFirstCtrlCOnTheWayOutIsTakenIn();
    void anAskedEndIsTimedExceptWhileABoxWaits_data();
    void anAskedEndIsTimedExceptWhileABoxWaits();
    void aSignalDuringAnAskedEndKeepsItsClock();
};

void TestTerminationSignals::init()
{
    for (int number : { SIGTERM, SIGHUP, SIGINT })
        setAction(number, SIG_DFL);
}

void TestTerminationSignals::eachSignalArrivesAsAnEvent_data()
{
    QTest::addColumn<int>("number");
    // A second TERM or HUP is taken in like the first; a second Ctrl+C is
    // meant to end the program at once and finds the default again.
    QTest::addColumn<bool>("secondTaken");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
}

void TestTerminationSignals::eachSignalArrivesAsAnEvent()
{
    QFETCH(int, number);
    QFETCH(bool, secondTaken);
    CTerminationSignals watcher(nullptr, kNeverInATest);
    QVERIFY(watcher.IsWatching());
    QSignalSpy received(&watcher, &CTerminationSignals::received);
    QCOMPARE(::kill(::getpid(), number), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.at(0).at(0).toInt(), number);
    QCOMPARE(actionOf(number) != SIG_DFL, secondTaken);
    if (secondTaken) {
        QCOMPARE(::kill(::getpid(), number), 0);
        QVERIFY(received.wait());
        QCOMPARE(received.size(), 2);
    }
    watcher.EndFinished();
}

// A hang-up or interrupt ignored by whoever started the program (nohup, a
// shell's background job) stays ignored; a handler that was there before
// comes back when a watching without an end is over.
void TestTerminationSignals::whatWasThereBeforeIsKept()
{
    setAction(SIGHUP, SIG_IGN);
    setAction(SIGINT, SIG_IGN);
    setAction(SIGTERM, ownHandler);
    {
        CTerminationSignals watcher(nullptr, kNeverInATest);
        QVERIFY(watcher.IsWatching());
        QVERIFY(actionOf(SIGHUP) == SIG_IGN);
        QVERIFY(actionOf(SIGINT) == SIG_IGN);
        QVERIFY(actionOf(SIGTERM) != ownHandler);
    }
    QVERIFY(actionOf(SIGHUP) == SIG_IGN);
    QVERIFY(actionOf(SIGINT) == SIG_IGN);
    QVERIFY(actionOf(SIGTERM) == ownHandler);
    g_ownHandlerRan = 0;
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(int(g_ownHandlerRan), 1);

    CTerminationSignals watcher(nullptr, kNeverInATest);
    QSignalSpy received(&watcher, &CTerminationSignals::received);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
    watcher.EndFinished();
}

// Once the end has finished, the program lets go of everything on its way
// out; a TERM or HUP sent again then (kill run twice), or a first Ctrl+C,
// must not cut that off.
void TestTerminationSignals::lateSignalsAfterTheEndAreAbsorbed()
{
    {
        CTerminationSignals watcher(nullptr, kNeverInATest);
        QVERIFY(watcher.IsWatching());
        watcher.EndFinished();
    }
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QCOMPARE(::kill(::getpid(), SIGINT), 0);
    // Still here; a new watcher takes them as before.
    CTerminationSignals watcher(nullptr, kNeverInATest);
    QSignalSpy received(&watcher, &CTerminationSignals::received);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.at(0).at(0).toInt(), int(SIGHUP));
    watcher.EndFinished();
}

void TestTerminationSignals::aStuckEndIsCutOff_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("signalled"); // by a TERM, once the child is ready
    // The event loop never comes back from a write that hangs.
    QTest::newRow("the end never finishes") << QStringLiteral("stuck") << true;
    // The signal's end is done; letting go of what the program held hangs
    // (a plug-in, an object of static lifetime).
    QTest::newRow("the way out never finishes") << QStringLiteral("stuck-way-out") << true;
    // The program ended by itself and hangs on its way out, unsignalled.
    QTest::newRow("the way out of the program's own end never finishes")
        << QStringLiteral("own-end-stuck-way-out") << false;
}

// A program stuck where its event loop never comes back, or after it, while
// letting go of what it held: the signal still ends it once the end's time
// is up, as the system would have; an end nobody signalled ends with the
// status the program gave its way out.
void TestTerminationSignals::aStuckEndIsCutOff()
{
    QFETCH(QString, role);
    QFETCH(bool, signalled);
    Child child(role);
    QVERIFY2(child.reached(QStringLiteral("ready")), qPrintable(child.errors()));
    if (signalled)
        child.signal(SIGTERM);
    // The child ends by itself; the limit only keeps a failure from hanging.
    QVERIFY(child.process.waitForFinished(QuorvelTest::kWaitLimitMs));
    const QString errors = child.errors();
    if (signalled) {
        QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
        QVERIFY2(errors.contains(QString::fromUtf8(kCutOffNotice)), qPrintable(errors));
    } else {
        QVERIFY2(child.process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
        QCOMPARE(child.process.exitCode(), kOwnEndStatus);
        QVERIFY2(errors.contains(QString::fromUtf8(kOwnEndCutOffNotice)), qPrintable(errors));
    }
    if (role != u"stuck")
        QVERIFY(child.said().contains(u"ended\n"));
}

// The signal's end is done and its watcher gone while the program still lets
// go of what it held: a Ctrl+C then is the first, taken into the end like
// the TERM before it, and the program ends by itself with status 0.
void TestTerminationSignals::aFirstCtrlCOnTheWayOutIsTakenIn()
{
    Child child(QStringLiteral("way-out"));
    QVERIFY2(child.reached(QStringLiteral("ready")), qPrintable(child.errors()));
    child.signal(SIGTERM);
    QVERIFY2(child.reached(QStringLiteral("ended")), qPrintable(child.errors()));
    child.signal(SIGINT);
    // The child reads the line only once the signal, sent before it, has
    // been dealt with.
    child.process.write("go\n");
    QVERIFY(child.process.waitForFinished(QuorvelTest::kWaitLimitMs));
    const QString errors = child.errors();
    QVERIFY2(child.process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(child.process.exitCode(), 0);
}

void TestTerminationSignals::anAskedEndIsTimedExceptWhileABoxWaits_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("cutOff");
    // The box is up five times the end's time; then the end goes on, and
    // hangs in a store, which is named when the end is cut off.
    QTest::newRow("a box, then a store that hangs") << QStringLiteral("asked-box-stuck") << true;
    // The author kept the program: nothing is timed any more.
    QTest::newRow("taken back") << QStringLiteral("asked-taken-back") << false;
}

// An end the program was asked for (the window closed, a quit) is timed
// from that moment, except while a box waits for the author; what it was
// storing when it is cut off is named on standard error, and the status is
// the end's own. One taken back is not cut off.
void TestTerminationSignals::anAskedEndIsTimedExceptWhileABoxWaits()
{
    QFETCH(QString, role);
    QFETCH(bool, cutOff);
    Child child(role);
    QVERIFY2(child.reached(QStringLiteral("ready")), qPrintable(child.errors()));
    QVERIFY(child.process.waitForFinished(QuorvelTest::kWaitLimitMs));
    const QString errors = child.errors();
    QVERIFY2(child.said().contains(u"answered\n"), qPrintable(errors));
    QVERIFY2(child.process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(child.process.exitCode(), cutOff ? 0 : kTakenBackStatus);
    QCOMPARE(errors.contains(QString::fromUtf8(kOwnEndCutOffNotice)), cutOff);
    if (cutOff)
        QVERIFY2(
            errors.contains(QStringLiteral("未能按时写完:/某处/设置.ini")), qPrintable(errors));
}

// A signal that comes while an end asked for runs changes what the end is
// cut off as, not its time: the way out after the signal's end is cut off
// the end's time after the ask.
void TestTerminationSignals::aSignalDuringAnAskedEndKeepsItsClock()
{
    Child child(QStringLiteral("asked-then-signalled"));
    QVERIFY(child.process.waitForFinished(QuorvelTest::kWaitLimitMs));
    const QString said = child.said();
    const QString what = said + child.errors();
    QVERIFY2(said.contains(u"ended\n"), qPrintable(what));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    const auto at = [&said](const QString &word) {
        const QRegularExpressionMatch match = QRegularExpression(
            QStringLiteral("^%1 (\\d+)$").arg(word), QRegularExpression::MultilineOption)
                                                  .match(said);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    const qint64 asked = at(QStringLiteral("asked"));
    const qint64 cut = at(QStringLiteral("cut"));
    QVERIFY2(asked >= 0 && cut >= 0, qPrintable(what));
    // Timed from the signal, it would be cut off 1.5 s later than this.
    const qint64 end = std::chrono::milliseconds(kSignalledEndTime).count();
    QVERIFY2(cut - asked >= end - 50 && cut - asked < end + 1000,
        qPrintable(QStringLiteral("cut off %1 ms after the ask").arg(cut - asked)));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argc, argv);
    QCoreApplication app(argc, argv);
    TestTerminationSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationsignals.moc"
