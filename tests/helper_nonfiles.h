#pragma once

// Things that are no files, put at names the program writes under, and a
// way to run what might block on them without the test blocking: the work
// runs in a forked child, which is killed when it has not answered within
// the limit. Include it in one source file of a test program.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

enum class NonFile {
    Fifo,
    Socket,
    CharacterDevice, // made only by root
};

// What the program says each one is.
inline QString NonFileWords(NonFile kind)
{
    switch (kind) {
    case NonFile::Fifo:
        return QStringLiteral("命名管道");
    case NonFile::Socket:
        return QStringLiteral("套接字");
    case NonFile::CharacterDevice:
        return QStringLiteral("字符设备");
    }
    return QString();
}

// Makes one at path; false with errno set. A character device is the
// system's null device, which nothing may be written to by the program.
inline bool MakeNonFile(NonFile kind, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case NonFile::Fifo:
        return ::mkfifo(name.constData(), 0666) == 0;
    case NonFile::Socket: {
        // A socket's address holds little more than a hundred bytes, less
        // than the path of a file in a test's temporary folder can take: the
        // socket is bound through its folder, held open, by a short name.
        const int slash = name.lastIndexOf('/');
        const QByteArray folderName = slash > 0 ? name.left(slash) : QByteArray(slash ? "." : "/");
        const int folder = ::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        const QByteArray through
            = "/proc/self/fd/" + QByteArray::number(folder) + '/' + name.mid(slash + 1);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (std::size_t(through.size()) >= sizeof address.sun_path) {
            ::close(folder);
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(address.sun_path, through.constData(), std::size_t(through.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The socket's name stays when its descriptor goes, as a dead
        // server's does.
        const bool bound
            = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        ::close(folder);
        errno = code;
        return bound;
    }
    case NonFile::CharacterDevice:
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    return false;
}

// The file type at path, without following a link; 0 when nothing is there.
inline unsigned TypeAt(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT
                                                                      : 0u;
}

// Runs work in a forked child and gives back what it returned; nothing when
// the child has not ended within the limit (it is killed then) or ended
// abnormally. The child shares nothing with the test afterwards: its
// changes to files are what the test sees.
inline std::optional<QByteArray> RunWithin(
    const std::function<QByteArray()> &work, std::chrono::seconds limit = std::chrono::seconds(120))
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(channel[0]);
        const QByteArray answer = work();
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.constData() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        // No exit handlers: they belong to the test (the leak check among them).
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready { channel[0], POLLIN, 0 };
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        answer.append(buffer, n);
    }
    ::close(channel[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}
