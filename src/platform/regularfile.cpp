#include "platform/regularfile.h"

#include "platform/livefile.h"
#include "platform/savefile.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The system's reason in the words the rest of the program uses; a read
// lacks the right to read, never the right to write.
QString readFailureText(int code)
{
    if (code == EACCES || code == EPERM)
        return QStringLiteral("没有读取的权限");
    return SystemErrorText(code);
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int openRetrying(const QByteArray &name, int flags)
{
    int fd;
    do
        fd = ::open(name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// True when fd is open on the file seen.
bool isFileSeen(int fd, const struct stat &seen)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == seen.st_dev
        && status.st_ino == seen.st_ino;
}

// Opens the file that look (a descriptor for the path alone) was taken of,
// for reading without waiting. Through the descriptor itself when /proc is
// there; without it, by the place the file really is, its final step not
// followed, and only after the file there is seen to be the one looked at:
// what is put at the name meanwhile is never read, and a device put there
// in that moment is refused by the check that follows the opening.
int reopenLooked(int look, const QString &path, const struct stat &seen, bool followed)
{
    int fd = openRetrying("/proc/self/fd/" + QByteArray::number(look), kReadFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const QString real = followed ? RealPlace(path) : path;
    if (real.isEmpty()) {
        errno = ESTALE;
        return -1;
    }
    const QByteArray name = QFile::encodeName(real);
    const int there = openRetrying(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (there < 0)
        return -1;
    // A link put at the real place is a descriptor of the link: not the same.
    const bool same = isFileSeen(there, seen);
    ::close(there);
    if (!same) {
        errno = ESTALE;
        return -1;
    }
    fd = openRetrying(name, kReadFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        errno = ESTALE;
    return fd;
}

int openRegular(const QString &path, bool followLast, QString *error, qint64 *size)
{
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](int code, const struct stat *status) {
        if (error) {
            if (status && !S_ISREG(status->st_mode))
                *error = NotAFileText(path, status->st_mode);
            else if (code == ENOENT && followLast && !DanglingLinkText(path).isEmpty())
                *error = DanglingLinkText(path);
            else if (code == ESTALE)
                *error = QStringLiteral("%1 在读取时被换成了别的文件").arg(path);
            else
                *error = readFailureText(code);
        }
        errno = code;
        return -1;
    };
    const auto closing = [](int fd) {
        const int code = errno;
        ::close(fd);
        errno = code;
    };
    if (path.isEmpty())
        return refuse(ENOENT, nullptr);
    // Looked at first, without opening it: a descriptor for the path alone
    // runs no device's opening (a serial line's control lines, a watchdog)
    // and waits on no named pipe.
    const int look = openRetrying(name, O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
    if (look < 0)
        return refuse(errno, nullptr);
    struct stat seen;
    if (::fstat(look, &seen) != 0) {
        closing(look);
        return refuse(errno, nullptr);
    }
    if (!S_ISREG(seen.st_mode)) {
        closing(look);
        return refuse(EINVAL, &seen);
    }
    // Then the file looked at is opened, so that nothing put at the name
    // meanwhile is; the descriptor must be the file looked at.
    const int fd = reopenLooked(look, path, seen, followLast);
    closing(look);
    if (fd < 0)
        return refuse(errno, nullptr);
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        closing(fd);
        return refuse(errno, nullptr);
    }
    if (status.st_dev != seen.st_dev || status.st_ino != seen.st_ino) {
        closing(fd);
        return refuse(ESTALE, nullptr);
    }
    // Of the flags a descriptor can change, it was opened with none but
    // O_NONBLOCK: clearing them all clears that one, without asking first
    // (a book opens thousands of files this way).
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        closing(fd);
        return refuse(errno, nullptr);
    }
    if (size)
        *size = qint64(status.st_size);
    return fd;
}

} // namespace

int OpenRegularFileForReading(const QString &path, QString *error, qint64 *size)
{
    return openRegular(path, true, error, size);
}

int OpenRegularFileAtName(const QString &path, QString *error)
{
    return openRegular(path, false, error, nullptr);
}

QString NotARegularFileText(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return NotAFileText(path, status.st_mode);
}

QString DanglingLinkText(const QString &path)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::lstat(name.constData(), &status) != 0 || !S_ISLNK(status.st_mode)
        || ::stat(name.constData(), &status) == 0 || errno != ENOENT)
        return QString();
    return QStringLiteral("%1 是一个链接，它指向的文件不存在").arg(QDir::toNativeSeparators(path));
}

QString NotAFolderText(const QString &path)
{
    struct stat status;
    if (path.isEmpty())
        return SystemErrorText(ENOENT);
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int code = errno;
        const QString dangling = DanglingLinkText(path);
        return dangling.isEmpty() ? SystemErrorText(code) : dangling;
    }
    if (S_ISDIR(status.st_mode))
        return QString();
    if (S_ISREG(status.st_mode))
        return QStringLiteral("%1 是一个文件，不是文件夹").arg(QDir::toNativeSeparators(path));
    // A named pipe or a device is named as what it is, and as no folder:
    // the words of NotAFileText, which says what is no file.
    static const QString noFile = QStringLiteral("不是普通文件");
    QString text = NotAFileText(path, status.st_mode);
    if (text.endsWith(noFile))
        text.replace(text.size() - noFile.size(), noFile.size(), QStringLiteral("不是文件夹"));
    return text;
}

bool RegularFile::open(OpenMode mode)
{
    if (isOpen())
        return QFile::open(mode);
    if (mode & WriteOnly) {
        setErrorString(QStringLiteral("%1 只能以只读方式打开").arg(fileName()));
        return false;
    }
    const QString name = QFile::fileName();
    // The program's own resources are in memory and never wait.
    if (name.startsWith(u':'))
        return QFile::open(mode);
    QString why;
    const int fd = OpenRegularFileForReading(name, &why);
    if (fd < 0) {
        setErrorString(why);
        return false;
    }
    // Should it fail, the descriptor is closed with it.
    if (!QFile::open(fd, mode, AutoCloseHandle))
        return false;
    m_openedName = name;
    return true;
}

void RegularFile::close()
{
    QFile::close();
    // The descriptor's engine knows no name; a later open goes by the name
    // again.
    if (!m_openedName.isNull())
        QFile::setFileName(std::exchange(m_openedName, QString()));
}

QString RegularFile::fileName() const
{
    return m_openedName.isNull() ? QFile::fileName() : m_openedName;
}
