#pragma once

// What happens while the disk takes a file: the program's calls to fsync(2)
// come here first (the test program's own definition stands before the
// system's, in a shared build as in a static one, as helper_lockfailures.h's
// flock does). A SyncWatch runs its action when a file whose name (as
// /proc/self/fd says it) matches its pattern is synced, before the sync
// itself: a stop pressed then comes while the sync is on its way, as one
// pressed during the seconds a large file's sync takes would. It may also
// make those syncs fail, as a disk that reports an error then does. Include
// it in one source file of a test program.

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

// Called before every sync of the program, when set; a non-zero return is
// the errno the sync then fails with.
inline std::atomic<int (*)(int fd)> g_beforeSync { nullptr };

extern "C" int fsync(int fd)
{
    if (const auto before = g_beforeSync.load()) {
        if (const int failure = before(fd)) {
            errno = failure;
            return -1;
        }
    }
    using Fsync = int (*)(int);
    static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

class SyncWatch
{
public:
    // action runs, on the syncing thread, before each sync of a file (or a
    // folder) whose name matches pattern; failure, when not 0, is the errno
    // that sync then fails with.
    SyncWatch(const QString &pattern, std::function<void()> action, int failure = 0)
        : m_pattern(pattern)
        , m_action(std::move(action))
        , m_failure(failure)
    {
        s_current = this;
        g_beforeSync = &seen;
    }
    ~SyncWatch()
    {
        g_beforeSync = nullptr;
        s_current = nullptr;
    }
    SyncWatch(const SyncWatch &) = delete;
    SyncWatch &operator=(const SyncWatch &) = delete;

    // The syncs of matching files so far.
    int Matched() const { return m_matched.load(); }

private:
    static int seen(int fd)
    {
        SyncWatch *watch = s_current.load();
        char buffer[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (!watch || size <= 0)
            return 0;
        const QString name = QFile::decodeName(QByteArray(buffer, int(size)));
        if (!watch->m_pattern.match(name).hasMatch())
            return 0;
        ++watch->m_matched;
        watch->m_action();
        return watch->m_failure;
    }

    static inline std::atomic<SyncWatch *> s_current { nullptr };
    const QRegularExpression m_pattern;
    const std::function<void()> m_action;
    const int m_failure;
    std::atomic_int m_matched { 0 };
};
