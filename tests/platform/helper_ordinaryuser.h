#pragma once

// What an author sees on permissions is what an ordinary user sees; the
// suite runs as root, who may write anything. RunAsOrdinaryUser runs a piece
// of work as "nobody" in a forked child when this process is root (in this
// process otherwise) and hands back the text it returned. The files the work
// touches must be that user's: GiveToOrdinaryUser hands a folder over.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QThreadPool>

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t kOrdinaryUser = 65534;
inline constexpr gid_t kOrdinaryGroup = 65534;

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

// Makes folder and everything in it the user's (the ordinary user's by
// default); nothing to do when this process is no root (its files are an
// ordinary user's already).
inline bool GiveToOrdinaryUser(
    const QString &folder, uid_t user = kOrdinaryUser, gid_t group = kOrdinaryGroup)
{
    if (!IsRoot())
        return true;
    bool given = ::lchown(QFile::encodeName(folder).constData(), user, group) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        given = ::lchown(QFile::encodeName(it.next()).constData(), user, group) == 0 && given;
    return given;
}

// The text work returned, or one beginning with "child:" when the child
// could not become the ordinary user or ended without an answer.
inline QString RunAsOrdinaryUser(const std::function<QString()> &work)
{
    if (!IsRoot())
        return work();
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("child: no pipe");
    // The child has only the thread that forks it: threads of Qt's pool
    // that this process started would not be there, and work handed to
    // them (a large image converted while a window is drawn) would never be
    // done. The pool lets them all go first, so the child starts its own.
    QThreadPool::globalInstance()->waitForDone();
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("child: no fork");
    if (child == 0) {
        ::close(channel[0]);
        QByteArray answer;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0
            || ::setuid(kOrdinaryUser) != 0)
            answer = "child: still root";
        else
            answer = work().toUtf8();
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.constData() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        // No exit handlers: they belong to the parent (the leak check among them).
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child: ended abnormally (%1)").arg(status);
    return QString::fromUtf8(answer);
}
