#include "platform/regularfile.h"

#include "platform/livefile.h"
#include "platform/savefile.h"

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

} // namespace

int OpenRegularFileForReading(const QString &path, QString *error, qint64 *size)
{
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&](int code, const struct stat *status) {
        if (error) {
            *error = status && !S_ISREG(status->st_mode) ? NotAFileText(path, status->st_mode)
                                                         : readFailureText(code);
        }
        errno = code;
        return -1;
    };
    if (path.isEmpty())
        return refuse(ENOENT, nullptr);
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat status;
    if (fd < 0) {
        // A socket cannot be opened at all: it is named for what it is, not
        // for the system's "no such device".
        const int code = errno;
        const bool seen = ::stat(name.constData(), &status) == 0;
        return refuse(code, seen ? &status : nullptr);
    }
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return refuse(code, nullptr);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(EINVAL, &status);
    }
    // Of the flags a descriptor can change, it was opened with none but
    // O_NONBLOCK: clearing them all clears that one, without asking first
    // (a book opens thousands of files this way).
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        const int code = errno;
        ::close(fd);
        return refuse(code, nullptr);
    }
    if (size)
        *size = qint64(status.st_size);
    return fd;
}

QString NotARegularFileText(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return NotAFileText(path, status.st_mode);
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
