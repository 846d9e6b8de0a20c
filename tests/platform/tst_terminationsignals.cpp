// The termination signals taken over as events: which ones are taken, what
// each had before and gets back, a second signal of each kind, and an end
// that never finishes.

#include "platform/terminationsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_ownHandlerRan = 0;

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
    void anEndThatNeverFinishesIsCutOff();
};

void TestTerminationSignals::init()
{
    for (int number : { SIGTERM, SIGHUP, SIGINT })
        setAction(number, SIG_DFL);
    CTerminationSignals::SetEndDeadline(30000);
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
    CTerminationSignals watcher;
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
// comes back when the watching ends.
void TestTerminationSignals::whatWasThereBeforeIsKept()
{
    setAction(SIGHUP, SIG_IGN);
    setAction(SIGINT, SIG_IGN);
    setAction(SIGTERM, ownHandler);
    {
        CTerminationSignals watcher;
        QVERIFY(watcher.IsWatching());
        QVERIFY(actionOf(SIGHUP) == SIG_IGN);
        QVERIFY(actionOf(SIGINT) == SIG_IGN);
        QVERIFY(actionOf(SIGTERM) != ownHandler);
        QSignalSpy received(&watcher, &CTerminationSignals::received);
        QCOMPARE(::kill(::getpid(), SIGHUP), 0);
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        QVERIFY(received.wait());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
    }
    QVERIFY(actionOf(SIGHUP) == SIG_IGN);
    QVERIFY(actionOf(SIGINT) == SIG_IGN);
    QVERIFY(actionOf(SIGTERM) == ownHandler);
    g_ownHandlerRan = 0;
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(int(g_ownHandlerRan), 1);
}

// Once the end has finished, the program lets go of everything on its way
// out; a TERM or HUP sent again then (kill run twice) must not cut that off.
void TestTerminationSignals::lateSignalsAfterTheEndAreAbsorbed()
{
    {
        CTerminationSignals watcher;
        QVERIFY(watcher.IsWatching());
        watcher.EndFinished();
    }
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    // Still here; a new watcher takes them as before.
    CTerminationSignals watcher;
    QSignalSpy received(&watcher, &CTerminationSignals::received);
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.at(0).at(0).toInt(), int(SIGHUP));
}

// The program is stuck where the event loop never comes back (a write that
// hangs): the signal still ends it once the end's time is up, as the
// system would have.
void TestTerminationSignals::anEndThatNeverFinishesIsCutOff()
{
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(ready[0]);
        CTerminationSignals::SetEndDeadline(300);
        auto *watcher = new CTerminationSignals;
        const char byte = watcher->IsWatching() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        // Stuck for good: the event loop never runs again.
        for (;;)
            ::pause();
    }
    // A child that outlives a failed check is not left behind.
    struct Reaper
    {
        pid_t child;
        bool reaped = false;
        ~Reaper()
        {
            if (!reaped) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    } reaper { child };
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(byte, 'y');
    QCOMPARE(::kill(child, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    // The child ends by itself; the limit only keeps a failure from hanging.
    const auto reaped = [&] {
        if (ended == 0)
            ended = ::waitpid(child, &status, WNOHANG);
        return ended != 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 60000);
    reaper.reaped = true;
    QCOMPARE(ended, child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
