#pragma once

// A second instance of the program, as a real process: forked from the
// test, it runs the steps it is told, one at a time, and answers each with
// its result. Fork it before the test holds a live file itself: the child
// shares the descriptors open at the fork, and their locks with them.

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Memory the test shares with the instances it forks afterwards: what
// they tell each other while a step runs (T of atomics, plain data).
template <typename T> class SharedWithOthers
{
public:
    SharedWithOthers()
        : m_memory(
            ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
        , m_value(new (m_memory) T())
    { }
    ~SharedWithOthers() { ::munmap(m_memory, sizeof(T)); }
    SharedWithOthers(const SharedWithOthers &) = delete;
    SharedWithOthers &operator=(const SharedWithOthers &) = delete;
    T *operator->() const { return m_value; }

private:
    void *m_memory;
    T *m_value;
};

class OtherInstance
{
public:
    // step(n) runs in the child when the test calls run(n).
    explicit OtherInstance(std::function<bool(int)> step)
    {
        // A step to a child that is gone fails; it does not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Gone with the test, whatever it was doing.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            char n = 0;
            while (::read(toChild[0], &n, 1) == 1) {
                const char answer = step(int(n)) ? 1 : 0;
                if (::write(fromChild[1], &answer, 1) != 1)
                    break;
            }
            // No exit handlers: they belong to the test process.
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
    }
    ~OtherInstance() { end(); }
    OtherInstance(const OtherInstance &) = delete;
    OtherInstance &operator=(const OtherInstance &) = delete;

    bool started() const { return m_pid > 0; }

    // Runs step n in the child and waits for its answer; false also when
    // the child is gone.
    bool run(int n)
    {
        const char step = char(n);
        char answer = 0;
        return m_to >= 0 && ::write(m_to, &step, 1) == 1 && ::read(m_from, &answer, 1) == 1
            && answer == 1;
    }

    // Runs step n while the test goes on; the future gives its answer.
    std::future<bool> start(int n)
    {
        return std::async(std::launch::async, [this, n] { return run(n); });
    }

    // Kills the child as a crash would, and waits until it is gone.
    void kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        end();
    }

private:
    void end()
    {
        if (m_to >= 0)
            ::close(m_to);
        if (m_from >= 0)
            ::close(m_from);
        m_to = m_from = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

// A moment another instance tells the test of (a step half way, a first
// round written): the test waits for the moment itself, not for a time.
// Make it before the instance and call forked() once the instance is made:
// should the instance end without telling, the wait ends too.
class Milestone
{
public:
    Milestone()
    {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~Milestone()
    {
        for (const int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    Milestone(const Milestone &) = delete;
    Milestone &operator=(const Milestone &) = delete;

    // In the instance: the moment has come (telling again does no harm).
    void tell()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
    }
    // In the test, once the instance is forked: only the instance tells.
    void forked()
    {
        if (m_pipe[1] >= 0)
            ::close(m_pipe[1]);
        m_pipe[1] = -1;
    }
    // In the test: true once told; false when the instance ended untold.
    bool reached()
    {
        char byte = 0;
        ssize_t n;
        do
            n = ::read(m_pipe[0], &byte, 1);
        while (n < 0 && errno == EINTR);
        return n == 1;
    }

private:
    int m_pipe[2] { -1, -1 };
};
