#pragma once

// Holds the program at one lock call, so that a test can do what another
// process might do in that very moment: LockPause::arm(operation) stops the
// next call of flock(2) with exactly that operation (LOCK_EX for a writer
// locking its new file, LOCK_EX | LOCK_NB for a clearer) before it is made;
// reached() waits until a thread is stopped there, go() lets it on. Include
// it after helper_lockfailures.h in one source file of a test program.

#include "helper_lockfailures.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

class LockPause
{
public:
    LockPause()
    {
        if (::pipe(m_reached) != 0 || ::pipe(m_go) != 0)
            m_reached[0] = -1;
    }
    ~LockPause()
    {
        g_beforeLock = nullptr;
        s_armed = 0;
        for (const int fd : { m_reached[0], m_reached[1], m_go[0], m_go[1] })
            if (fd >= 0)
                ::close(fd);
    }
    LockPause(const LockPause &) = delete;
    LockPause &operator=(const LockPause &) = delete;

    bool arm(int operation)
    {
        if (m_reached[0] < 0)
            return false;
        s_current = this;
        s_armed = operation;
        g_beforeLock = &stop;
        return true;
    }
    // True once a thread stopped at the armed call; false when none did
    // within the (generous) limit.
    bool reached(int milliseconds = 120000)
    {
        pollfd ready { m_reached[0], POLLIN, 0 };
        int polled;
        do
            polled = ::poll(&ready, 1, milliseconds);
        while (polled < 0 && errno == EINTR);
        char byte = 0;
        return polled == 1 && ::read(m_reached[0], &byte, 1) == 1;
    }
    void go()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_go[1], &byte, 1);
    }

private:
    static void stop(int, int operation)
    {
        int armed = operation;
        if (!s_armed.compare_exchange_strong(armed, 0))
            return;
        LockPause *pause = s_current;
        char byte = 1;
        if (::write(pause->m_reached[1], &byte, 1) != 1)
            return;
        while (::read(pause->m_go[0], &byte, 1) < 0 && errno == EINTR) { }
    }

    static inline std::atomic<int> s_armed { 0 };
    static inline LockPause *s_current = nullptr;
    int m_reached[2] { -1, -1 };
    int m_go[2] { -1, -1 };
};
