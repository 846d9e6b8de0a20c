#pragma once

// Watches the program's openings of one file name, as strace would, and
// can swap what stands there at the very moment of an opening: the race
// of another program that puts a named pipe in a file's place, won every
// time. Include it in one source file of a test program only: it puts its
// own open functions in front of the system's for the whole program, and
// passes every other opening on untouched.
//
// An opening of the watched name records its flags and what stood at the
// name when it was made. One that would wait on a named pipe is made
// without waiting all the same (and recorded), so that a fault fails its
// test instead of hanging it.

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>

struct WatchedOpen
{
    int flags = 0;
    mode_t found = 0; // what stood at the name (its type bits); 0 nothing
    // A descriptor for the path alone (O_PATH) is a look: it opens nothing.
    bool looks() const { return (flags & O_PATH) != 0; }
    bool waits() const { return S_ISFIFO(found) && !(flags & O_NONBLOCK) && !looks(); }
    bool onNoFile() const { return found != 0 && !S_ISREG(found) && !S_ISDIR(found) && !looks(); }
};

class OpenWatch
{
public:
    // name: the last part of the paths watched (a path's own name).
    explicit OpenWatch(const QByteArray &name)
    {
        const std::lock_guard lock(mutex());
        m_name = name;
        current() = this;
    }
    ~OpenWatch()
    {
        const std::lock_guard lock(mutex());
        current() = nullptr;
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Called with the opening's number (0 the first) just before it is made.
    std::function<void(int)> beforeOpening;

    QList<WatchedOpen> openings() const
    {
        const std::lock_guard lock(mutex());
        return m_openings;
    }

    // Every opening goes through here.
    static int open(int folder, const char *path, int flags, mode_t mode, bool at)
    {
        OpenWatch *watch = nullptr;
        {
            const std::lock_guard lock(mutex());
            watch = current();
            if (watch && !watch->watches(path))
                watch = nullptr;
        }
        if (watch) {
            int number = 0;
            {
                const std::lock_guard lock(mutex());
                number = int(watch->m_openings.size());
            }
            if (watch->beforeOpening)
                watch->beforeOpening(number);
            struct stat status;
            WatchedOpen seen { flags, 0 };
            if (::fstatat(at ? folder : AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) == 0)
                seen.found = status.st_mode & S_IFMT;
            if (seen.waits())
                flags |= O_NONBLOCK;
            const std::lock_guard lock(mutex());
            watch->m_openings << seen;
        }
        return real(folder, path, flags, mode, at);
    }

private:
    bool watches(const char *path) const
    {
        const char *slash = std::strrchr(path, '/');
        return m_name == QByteArray(slash ? slash + 1 : path);
    }

    static int real(int folder, const char *path, int flags, mode_t mode, bool at)
    {
        using OpenAt = int (*)(int, const char *, int, ...);
        using Open = int (*)(const char *, int, ...);
        static const auto openAt = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
        static const auto openPath = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
        return at ? openAt(folder, path, flags, mode) : openPath(path, flags, mode);
    }

    static std::recursive_mutex &mutex()
    {
        static std::recursive_mutex m;
        return m;
    }
    static OpenWatch *&current()
    {
        static OpenWatch *watch = nullptr;
        return watch;
    }

    QByteArray m_name;
    QList<WatchedOpen> m_openings;
};

namespace openwatch_detail {
inline mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int))
                                                                 : 0;
}
} // namespace openwatch_detail

// The system's names for the openings, whatever the headers turn them into.
extern "C" int openwatch_openat(int folder, const char *path, int flags, ...) __asm__("openat");
extern "C" int openwatch_openat64(int folder, const char *path, int flags, ...) __asm__("openat64");
extern "C" int openwatch_open(const char *path, int flags, ...) __asm__("open");
extern "C" int openwatch_open64(const char *path, int flags, ...) __asm__("open64");

extern "C" int openwatch_openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = openwatch_detail::modeOf(flags, arguments);
    va_end(arguments);
    return OpenWatch::open(folder, path, flags, mode, true);
}

extern "C" int openwatch_openat64(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = openwatch_detail::modeOf(flags, arguments);
    va_end(arguments);
    return OpenWatch::open(folder, path, flags, mode, true);
}

extern "C" int openwatch_open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = openwatch_detail::modeOf(flags, arguments);
    va_end(arguments);
    return OpenWatch::open(AT_FDCWD, path, flags, mode, false);
}

extern "C" int openwatch_open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = openwatch_detail::modeOf(flags, arguments);
    va_end(arguments);
    return OpenWatch::open(AT_FDCWD, path, flags, mode, false);
}
