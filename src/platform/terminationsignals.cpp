#include "platform/terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };
constexpr int kSignalCount = int(std::size(kSignals));

// Bytes the watchdog reads besides signal numbers.
constexpr unsigned char kEndFinished = 0xFE;
constexpr unsigned char kStopWatching = 0xFF;

// Written by the handler, read by the event loop and by the watchdog; -1
// while nobody watches.
volatile sig_atomic_t g_writeEnd = -1;
volatile sig_atomic_t g_watchWriteEnd = -1;
int g_readEnd = -1;
int g_watchReadEnd = -1;

std::atomic_int g_endDeadlineMs { 30000 };

// What each signal had before it was taken over, and whether it was taken.
struct sigaction g_previous[kSignalCount];
bool g_taken[kSignalCount] = {};
bool g_endFinished = false;
std::thread g_watchdog;

// Safe inside a signal handler. A full pipe already holds a request to end;
// one more adds nothing.
void writeByte(int fd, unsigned char byte)
{
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

// Left in place of the handler once an end has finished: the program is on
// its way out and a late signal has nothing left to ask for.
extern "C" void absorbSignal(int) { }

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    writeByte(g_writeEnd, number);
    writeByte(g_watchWriteEnd, number);
    errno = savedErrno;
}

// Ends the process as the signal itself would have, had nobody taken it.
[[noreturn]] void cutOff(int signalNumber)
{
    const char text[] = "quorvel: 收到结束信号后未能按时结束,现已直接结束。\n";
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

// The end a signal asked for must finish in time: the event loop may never
// come back from a write that hangs (a named pipe, a dead network folder),
// and then only this thread can end the program.
void watch(int readEnd)
{
    using Clock = std::chrono::steady_clock;
    int pending = 0;
    Clock::time_point since;
    for (;;) {
        int timeout = -1;
        if (pending != 0) {
            const auto left = std::chrono::milliseconds(g_endDeadlineMs.load())
                - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
            if (left.count() <= 0)
                cutOff(pending);
            timeout = int(left.count());
        }
        pollfd ready { readEnd, POLLIN, 0 };
        const int got = ::poll(&ready, 1, timeout);
        if (got <= 0)
            continue;
        unsigned char bytes[16];
        const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == kStopWatching)
                return;
            if (bytes[i] == kEndFinished) {
                pending = 0;
            } else if (pending == 0) {
                pending = bytes[i];
                since = Clock::now();
            }
        }
    }
}

void tellWatchdog(unsigned char byte)
{
    writeByte(g_watchWriteEnd, byte);
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_writeEnd >= 0)
        return;
    int ends[2];
    int watchEnds[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (::pipe2(watchEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    g_watchReadEnd = watchEnds[0];
    g_watchWriteEnd = watchEnds[1];
    g_endFinished = false;
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::readPipe);
    g_watchdog = std::thread(watch, g_watchReadEnd);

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
        if (current.sa_handler != absorbSignal)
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
    for (int i = 0; i < kSignalCount; ++i) {
        if (!g_taken[i])
            continue;
        // Once the end has finished the program is on its way out: a TERM or
        // HUP arriving now has nothing left to ask for and must not cut off
        // what is still being let go.
        if (g_endFinished && kSignals[i] != SIGINT) {
            struct sigaction absorb
            {
            };
            absorb.sa_handler = absorbSignal;
            sigemptyset(&absorb.sa_mask);
            absorb.sa_flags = SA_RESTART;
            ::sigaction(kSignals[i], &absorb, nullptr);
        } else {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        }
        g_taken[i] = false;
    }
    tellWatchdog(kStopWatching);
    // The handler may run on any thread until the actions above are in
    // place; the pipes close only after.
    const int writeEnd = g_writeEnd;
    const int watchWriteEnd = g_watchWriteEnd;
    g_writeEnd = -1;
    if (g_watchdog.joinable())
        g_watchdog.join();
    g_watchWriteEnd = -1;
    ::close(writeEnd);
    ::close(watchWriteEnd);
    ::close(g_readEnd);
    ::close(g_watchReadEnd);
    g_readEnd = -1;
    g_watchReadEnd = -1;
}

void CTerminationSignals::EndFinished()
{
    if (!m_notifier)
        return;
    g_endFinished = true;
    tellWatchdog(kEndFinished);
}

void CTerminationSignals::SetEndDeadline(int milliseconds)
{
    g_endDeadlineMs = milliseconds;
}

int CTerminationSignals::EndDeadline()
{
    return g_endDeadlineMs.load();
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
