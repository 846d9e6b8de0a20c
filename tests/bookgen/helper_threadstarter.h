#pragma once

// Threads that cannot be started, for the tests of the work that falls back
// to the calling thread then.

#include "bookgen/bookcipher.h"

inline std::future<void> FailingStarter(std::function<void()>)
{
    return {};
}

// Puts a starter in place for its lifetime.
class StarterInPlace
{
public:
    explicit StarterInPlace(ThreadStarter starter)
        : m_before(SetThreadStarter(starter))
    { }
    ~StarterInPlace() { SetThreadStarter(m_before); }
    StarterInPlace(const StarterInPlace &) = delete;
    StarterInPlace &operator=(const StarterInPlace &) = delete;

private:
    ThreadStarter m_before;
};
