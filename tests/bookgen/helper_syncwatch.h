#pragma once

// What happens while the disk takes a file: the program's calls to fsync(2)
// come here first (the test program's own definition stands before the
// system's, in a shared build as in a static one, as helper_lockfailures.h's
// flock does). A SyncWatch runs its action when a file whose name (as
// /proc/self/fd says it) matches its pattern is synced, before the sync
// itself: a stop pressed then comes while the sync is on its way, as one
// pressed during the seconds a large file's sync takes would. Include it in
// one source file of a test program.

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

// Called before every sync of the program, when set.
inline std::atomic<void (*)(int fd)> g_beforeSync { nullptr };

extern "C" int fsync(int fd)
{
    if (const auto before = g_beforeSync.load())
        before(fd);
    using Fsync = int (*)(int);
    static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

class SyncWatch
{
public:
    // action runs, on the syncing thread, before each sync of a file whose
    // name matches pattern.
    SyncWatch(const QString &pattern, std::function<void()> action)
        : m_pattern(pattern)
        , m_action(std::move(action))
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
    static void seen(int fd)
    {
        SyncWatch *watch = s_current.load();
        char buffer[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (!watch || size <= 0)
            return;
        const QString name = QFile::decodeName(QByteArray(buffer, int(size)));
        if (!watch->m_pattern.match(name).hasMatch())
            return;
        ++watch->m_matched;
        watch->m_action();
    }

    static inline std::atomic<SyncWatch *> s_current { nullptr };
    const QRegularExpression m_pattern;
    const std::function<void()> m_action;
    std::atomic_int m_matched { 0 };
};
