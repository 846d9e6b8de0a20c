#include "platform/projectlock.h"

#include "platform/livefile.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ProjectLock::~ProjectLock()
{
    Release();
}

ProjectLock::ProjectLock(ProjectLock &&other) noexcept
{
    *this = std::move(other);
}

ProjectLock &ProjectLock::operator=(ProjectLock &&other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
        m_held = std::exchange(other.m_held, false);
        m_notLocked = std::exchange(other.m_notLocked, 0);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_folder = std::exchange(other.m_folder, QString());
    }
    return *this;
}

ProjectLock::Outcome ProjectLock::Take(const QString &folder, int *code)
{
    Release();
    // A descriptor of its own: the lock is this hold's, not shared with any
    // other open of the folder in this process. Never handed to a program
    // started from here, which would keep the folder held after a crash.
    const QByteArray encoded = QFile::encodeName(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        const int reason = errno;
        if (fd >= 0)
            ::close(fd);
        if (code)
            *code = reason;
        if (reason == ENOENT || reason == ENOTDIR)
            return Outcome::NoFolder;
        // A folder that cannot be opened for reading (no right to list it)
        // cannot be locked either: it is held by its identity alone, and
        // the opening that follows says what else it cannot do there.
        if (::stat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return Outcome::NoFolder;
        m_held = true;
        m_notLocked = reason;
        m_device = status.st_dev;
        m_inode = status.st_ino;
        m_folder = folder;
        return Outcome::NotLockable;
    }
    int reason = 0;
    const FileLock lock = TryLockFile(fd, &reason);
    if (code)
        *code = reason;
    if (lock == FileLock::HeldElsewhere) {
        ::close(fd);
        return Outcome::HeldElsewhere;
    }
    m_held = true;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_folder = folder;
    if (lock == FileLock::Failed) {
        m_notLocked = reason;
        ::close(fd);
        return Outcome::NotLockable;
    }
    m_fd = fd;
    return Outcome::Taken;
}

void ProjectLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_held = false;
    m_notLocked = 0;
    m_device = 0;
    m_inode = 0;
    m_folder.clear();
}

bool ProjectLock::Holds(const QString &folder) const
{
    struct stat status;
    return m_held && ::stat(QFile::encodeName(folder).constData(), &status) == 0
        && S_ISDIR(status.st_mode) && status.st_dev == m_device && status.st_ino == m_inode;
}
