#pragma once

// File systems whose locks refuse or fail, in the test's process and the
// processes it forks: the program's calls to flock(2) come here first (the
// test program's own definition stands before the system's, in a shared
// build as in a static one). NFS makes flock out of byte-range locks, which
// refuse an exclusive lock on a descriptor not open for writing and a shared
// one on a descriptor not open for reading (EBADF); some file systems give
// no locks at all (ENOLCK). Include it in one source file of a test program.

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

enum class LockFailures {
    None,
    ByteRanges, // as NFS: a lock needs the matching access
    Always, // no lock is ever given
};

inline std::atomic<LockFailures> g_lockFailures { LockFailures::None };

// Called before every lock call of the program, when set (helper_lockpause.h).
inline std::atomic<void (*)(int fd, int operation)> g_beforeLock { nullptr };

extern "C" int flock(int fd, int operation) noexcept
{
    if (const auto before = g_beforeLock.load())
        before(fd, operation);
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    switch (g_lockFailures.load()) {
    case LockFailures::None:
        break;
    case LockFailures::ByteRanges:
        if (((operation & LOCK_EX) && access == O_RDONLY)
            || ((operation & LOCK_SH) && access == O_WRONLY)) {
            errno = EBADF;
            return -1;
        }
        break;
    case LockFailures::Always:
        if (!(operation & LOCK_UN)) {
            errno = ENOLCK;
            return -1;
        }
        break;
    }
    using Flock = int (*)(int, int);
    static const auto system = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return system(fd, operation);
}
