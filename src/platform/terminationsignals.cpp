#include "platform/terminationsignals.h"

#include "platform/livefile.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };
constexpr int kSignalCount = int(std::size(kSignals));

// Bytes the watchdog reads besides signal numbers.
constexpr unsigned char kResume = 0xF9;
constexpr unsigned char kPause = 0xFA;
constexpr unsigned char kEndTakenBack = 0xFB;
constexpr unsigned char kEndAsked = 0xFC;
constexpr unsigned char kWayOut = 0xFD;
constexpr unsigned char kEndFinished = 0xFE;
constexpr unsigned char kNewWatch = 0xFF;

// The pipes are made once and stay open as long as the process: a handler
// may be writing to them on any thread at any moment, also after the
// watching object has gone, and a closed descriptor's number could by then
// name another file. The event loop reads the first, the watchdog the
// second.
int g_readEnd = -1;
int g_writeEnd = -1;
int g_watchWriteEnd = -1;

std::atomic_int g_endDeadlineMs { 30000 };
// What the way out of an end nobody signalled is cut off with.
std::atomic_int g_wayOutStatus { 0 };

// What each signal had before it was taken over, and whether it was taken.
struct sigaction g_previous[kSignalCount];
bool g_taken[kSignalCount] = {};
bool g_watcherAlive = false;
// An end is under way: a signal came, or the owner has ended the program.
volatile sig_atomic_t g_signalled = 0;
bool g_endFinished = false;

// Safe inside a signal handler. A full pipe already holds a request to end;
// one more adds nothing.
void writeByte(int fd, unsigned char byte)
{
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    g_signalled = 1;
    writeByte(g_writeEnd, number);
    writeByte(g_watchWriteEnd, number);
    errno = savedErrno;
}

// What is being stored, what is still to come, and who writes the log.
// Made on first use and never taken down: the watchdog may use them while
// the objects of static lifetime go.
struct Stores
{
    struct ToCome
    {
        QString what;
        const void *plan; // the StoresToCome that named it
    };
    std::mutex lock;
    QStringList now;
    QList<ToCome> toCome;
    std::function<void(const QString &)> logWriter;
};

Stores &stores()
{
    alignas(Stores) static unsigned char storage[sizeof(Stores)];
    static Stores *const made = ::new (storage) Stores;
    return *made;
}

void writeError(const QByteArray &text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.constData(), text.size());
}

// The stores an end that is cut off leaves unfinished, those under way
// first, then those not yet begun: named on standard error and in the log,
// their temporary files unnamed (the rest of each goes with the process).
// Done on a thread of its own, given a few seconds: what hung the store (a
// folder that never answers) may hang this too, and the end is cut off all
// the same.
void tellWhatIsUnfinished()
{
    struct Done
    {
        std::mutex lock;
        std::condition_variable told;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    try {
        std::thread([done] {
            QStringList underWay;
            QStringList toCome;
            std::function<void(const QString &)> writeLog;
            {
                Stores &list = stores();
                const std::lock_guard hold(list.lock);
                underWay = list.now;
                for (const Stores::ToCome &store : std::as_const(list.toCome))
                    toCome << store.what;
                writeLog = list.logWriter;
            }
            QStringList names;
            for (const QStringList &part : { underWay, FilesBeingWritten(), toCome }) {
                for (const QString &what : part) {
                    if (!what.isEmpty() && !names.contains(what))
                        names << what;
                }
            }
            if (!names.isEmpty()) {
                const QString list = names.join(QStringLiteral("、"));
                writeError(QStringLiteral("quorvel: 未能按时写完:%1\n").arg(list).toUtf8());
                UnlinkHeldTemporaryFiles();
                if (writeLog)
                    writeLog(QStringLiteral("程序未能按时结束，已直接结束。未能按时写完的有:%1")
                                 .arg(list));
            }
            const std::lock_guard hold(done->lock);
            done->done = true;
            done->told.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return;
    }
    std::unique_lock wait(done->lock);
    done->told.wait_for(wait, std::chrono::seconds(5), [&done] { return done->done; });
}

// Ends the process as the signal itself would have, had nobody taken it.
[[noreturn]] void cutOff(int signalNumber)
{
    tellWhatIsUnfinished();
    const char text[] = "quorvel: 收到结束信号后未能按时结束，现已直接结束。\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::kill(::getpid(), signalNumber);
    // A signal whose default is to go on (none of ours) must still end.
    ::_exit(128 + signalNumber);
}

// Ends the process with the status its end would have had: an end no signal
// asked for, cut off on its way out.
[[noreturn]] void cutOffWithStatus(int status)
{
    tellWhatIsUnfinished();
    const char text[] = "quorvel: 程序未能按时结束，现已直接结束。\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(status);
}

// The end a signal asked for must finish in time: the event loop may never
// come back from a write that hangs (a named pipe, a dead network folder),
// nor the program from letting go of what it held, and then only this
// thread can end it. So must every other end, from the moment it is asked
// for to its way out, whoever asked for it; only a box that waits for the
// author stops its clock. It runs until the process is gone, touching
// nothing that the end of the process takes down.
void watch(int readEnd)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - from);
    };
    // The clock of the end under way: the time spent before the present
    // stretch, and when that began (unless it stands still for a box).
    bool timing = false;
    bool paused = false;
    milliseconds spent { 0 };
    Clock::time_point stretch;
    int endAs = 0; // the signal the end is cut off as, 0 for the way out's status
    int first = 0; // the first signal of this watch
    Clock::time_point firstAt;
    // A timed end has finished with this much spent: its way out has what
    // is left.
    bool timedEndFinished = false;
    milliseconds finishedSpent { 0 };
    const auto stop = [&] {
        if (timing && !paused)
            spent += since(stretch);
        timing = paused = false;
    };
    const auto start = [&](milliseconds already) {
        timing = true;
        paused = false;
        spent = already;
        stretch = Clock::now();
    };
    for (;;) {
        int timeout = -1;
        if (timing && !paused) {
            const auto left = milliseconds(g_endDeadlineMs.load()) - spent - since(stretch);
            if (left.count() <= 0) {
                if (endAs != 0)
                    cutOff(endAs);
                cutOffWithStatus(g_wayOutStatus.load());
            }
            timeout = int(left.count());
        }
        pollfd ready { readEnd, POLLIN, 0 };
        if (::poll(&ready, 1, timeout) <= 0)
            continue;
        unsigned char bytes[16];
        const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            switch (bytes[i]) {
            case kNewWatch:
                timing = paused = timedEndFinished = false;
                endAs = first = 0;
                break;
            case kEndAsked:
                if (!timing)
                    start(milliseconds(0));
                break;
            case kEndTakenBack:
                if (timing && first == 0)
                    timing = paused = false;
                break;
            case kPause:
                if (timing && !paused && first == 0) {
                    spent += since(stretch);
                    paused = true;
                }
                break;
            case kResume:
                if (timing && paused) {
                    paused = false;
                    stretch = Clock::now();
                }
                break;
            case kEndFinished:
                // Also when a signal came after the ask: the end keeps the
                // clock of its ask.
                if (timing) {
                    stop();
                    timedEndFinished = true;
                    finishedSpent = spent;
                }
                timing = paused = false;
                endAs = 0;
                break;
            case kWayOut:
                // Counted from the end's ask or from the first signal,
                // whichever came first (and so leaves less); else from now.
                // A way out already timed keeps its time, and no box stops
                // it.
                if (timing) {
                    if (paused) {
                        paused = false;
                        stretch = Clock::now();
                    }
                    break;
                }
                start(timedEndFinished ? finishedSpent : milliseconds(0));
                endAs = first;
                if (first != 0 && since(firstAt) > spent) {
                    spent = milliseconds(0);
                    stretch = firstAt;
                }
                break;
            default:
                if (first == 0) {
                    first = bytes[i];
                    firstAt = Clock::now();
                }
                // A signal while an end nobody signalled is timed keeps that
                // time, and is what the end is cut off as; nobody answers a
                // box from now on.
                if (!timing)
                    start(milliseconds(0));
                else if (paused) {
                    paused = false;
                    stretch = Clock::now();
                }
                if (endAs == 0)
                    endAs = bytes[i];
            }
        }
    }
}

// The pipes and the watchdog, made by the first watcher of the process.
bool openChannels()
{
    if (g_writeEnd >= 0)
        return true;
    int ends[2];
    int watchEnds[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (::pipe2(watchEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    try {
        // Never joined: it watches until the process is gone, also through
        // the destruction of the objects of static lifetime.
        std::thread(watch, watchEnds[0]).detach();
    } catch (const std::system_error &) {
        for (int fd : { ends[0], ends[1], watchEnds[0], watchEnds[1] })
            ::close(fd);
        return false;
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    g_watchWriteEnd = watchEnds[1];
    return true;
}

void tellWatchdog(unsigned char byte)
{
    writeByte(g_watchWriteEnd, byte);
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject *parent, std::chrono::milliseconds endDeadline)
    : QObject(parent)
{
    if (g_watcherAlive || !openChannels())
        return;
    // What a watcher before this one received is no request to this one.
    unsigned char stale[64];
    while (::read(g_readEnd, stale, sizeof stale) > 0) { }
    g_endDeadlineMs = int(endDeadline.count());
    g_signalled = 0;
    g_endFinished = false;
    tellWatchdog(kNewWatch);
    g_watcherAlive = true;
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::readPipe);

    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals)
        sigaddset(&action.sa_mask, number);
    for (int i = 0; i < kSignalCount; ++i) {
        const int number = kSignals[i];
        struct sigaction current
        {
        };
        ::sigaction(number, nullptr, &current);
        // What an earlier watcher left behind is not the program's
        // inheritance: the one before it is.
        if (current.sa_handler != onTerminationSignal)
            g_previous[i] = current;
        // A hang-up or interrupt that the program's starter ignores (nohup, a
        // shell's background job) is not meant for it.
        g_taken[i] = number == SIGTERM || g_previous[i].sa_handler != SIG_IGN;
        if (!g_taken[i]) {
            ::sigaction(number, &g_previous[i], nullptr);
            continue;
        }
        // Interrupted reads and waits of the program go on as before. A
        // second Ctrl+C finds the system's default again: whoever presses it
        // twice wants the program gone now.
        action.sa_flags = SA_RESTART | (number == SIGINT ? SA_RESETHAND : 0);
        ::sigaction(number, &action, nullptr);
    }
}

CTerminationSignals::~CTerminationSignals()
{
    if (!m_notifier)
        return;
    // Once an end is under way the program is on its way out, and lets go
    // of what it holds after this object: a signal now asks for nothing new
    // and must not cut that off. The handlers stay (they reach only the
    // watchdog from here on), and SIGINT stays as it stands: taken once,
    // ending the program at the second.
    const bool endUnderWay = g_signalled || g_endFinished;
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_taken[i] && !endUnderWay)
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_taken[i] = false;
    }
    g_watcherAlive = false;
}

void CTerminationSignals::EndFinished()
{
    if (!m_notifier)
        return;
    g_endFinished = true;
    tellWatchdog(kEndFinished);
}

void CTerminationSignals::EndAskedFor()
{
    if (m_notifier)
        tellWatchdog(kEndAsked);
}

void CTerminationSignals::EndTakenBack()
{
    if (m_notifier)
        tellWatchdog(kEndTakenBack);
}

void CTerminationSignals::WaitForAnswer(bool waiting)
{
    if (m_notifier)
        tellWatchdog(waiting ? kPause : kResume);
}

CTerminationSignals::Storing::Storing(const QString &what)
    : m_what(what)
{
    Stores &list = stores();
    const std::lock_guard hold(list.lock);
    list.now << m_what;
}

CTerminationSignals::Storing::~Storing()
{
    Stores &list = stores();
    const std::lock_guard hold(list.lock);
    list.now.removeOne(m_what);
    // The store has been made (or its failure told): it is to come no more.
    const auto named = std::find_if(list.toCome.cbegin(), list.toCome.cend(),
        [this](const Stores::ToCome &store) { return store.what == m_what; });
    if (named != list.toCome.cend())
        list.toCome.erase(named);
}

CTerminationSignals::StoresToCome::StoresToCome(const QStringList &what)
{
    Stores &list = stores();
    const std::lock_guard hold(list.lock);
    for (const QString &store : what)
        list.toCome.append({ store, this });
}

CTerminationSignals::StoresToCome::~StoresToCome()
{
    Stores &list = stores();
    const std::lock_guard hold(list.lock);
    list.toCome.removeIf([this](const Stores::ToCome &store) { return store.plan == this; });
}

void CTerminationSignals::SetLogWriter(std::function<void(const QString &line)> writer)
{
    Stores &list = stores();
    const std::lock_guard hold(list.lock);
    list.logWriter = std::move(writer);
}

void CTerminationSignals::WatchTheWayOut(int status)
{
    // Also for a process that never watched: its way out is timed the same.
    if (!openChannels())
        return;
    g_wayOutStatus = status;
    tellWatchdog(kWayOut);
}

void CTerminationSignals::readPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(g_readEnd, numbers, sizeof numbers);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT received(numbers[i]);
    }
}
