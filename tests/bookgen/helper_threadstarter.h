#pragma once

// Threads that cannot be started, or that fail, for the tests of the work
// that falls back to the calling thread, and of failures thrown on a thread
// that must fail the run.

#include "bookgen/workerthreads.h"

#include <atomic>
#include <new>
#include <optional>
#include <thread>

inline std::future<void> FailingStarter(std::function<void()>)
{
    return {};
}

// Starting a thread runs out of memory on the calling thread.
inline std::future<void> RefusingStarter(std::function<void()>)
{
    throw std::bad_alloc();
}

// The next thread started runs out of memory on its own thread, in place of
// its work; with `nested` set, only a thread started by another thread than
// the one that armed it does (one sharing another's work, not that other).
struct OutOfMemoryOnce
{
    inline static std::atomic_int pending { 0 };
    inline static std::atomic_bool nested { false };
    inline static std::atomic<std::thread::id> armedBy {};

    static void Arm(bool nestedOnly)
    {
        armedBy = std::this_thread::get_id();
        nested = nestedOnly;
        pending = 1;
    }
    static bool Spent() { return pending.load() <= 0; }

    static std::future<void> Starter(std::function<void()> work)
    {
        const bool eligible = !nested || std::this_thread::get_id() != armedBy.load();
        const bool fail = eligible && pending.fetch_sub(1) > 0;
        return std::async(std::launch::async, [work = std::move(work), fail] {
            if (fail)
                throw std::bad_alloc();
            work();
        });
    }
};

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

// How the rows of a table get their threads: as the system gives them, none
// at all (all the work falls to the caller), or none for want of
// memory to start one (the same, through an exception).
enum Threads { ThreadsGiven, NoThreadToBeHad, NoMemoryForAThread };

inline void PutStarter(std::optional<StarterInPlace> &place, int threads)
{
    if (threads == NoThreadToBeHad)
        place.emplace(FailingStarter);
    else if (threads == NoMemoryForAThread)
        place.emplace(RefusingStarter);
}
