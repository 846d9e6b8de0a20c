#pragma once

// Another program at a file the program writes, as a real process: one
// that holds the file's lock (and may be stopped there, as in a debugger),
// and one that saves the file as an editor does, its own file renamed over
// the name without any lock.

#include "helper_otherinstance.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Puts bytes at path as an editor saves them: written beside it, renamed
// over the name, no lock taken.
inline bool PutByRename(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".editor";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written
        = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return fd >= 0 && ::close(fd) == 0 && written
        && ::rename(temporary.constData(), name.constData()) == 0;
}

// Another program writing path; step(n) runs one of its steps.
class OtherProgram
{
public:
    enum Step {
        Lock = 1, // takes the lock of the file at path
        PutAndLetGo, // puts theirs in place (PutByRename) and lets go
        Put, // puts theirs in place, whatever it holds
        LetGo,
    };

    OtherProgram(const QString &path, const QByteArray &theirs)
        : m_instance([this, path, theirs](int step) { return run(step, path, theirs); })
    { }
    ~OtherProgram()
    {
        if (m_stopped)
            goOn();
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool started() const { return m_instance.started(); }
    bool step(Step n) { return m_instance.run(n); }
    // Stopped as in a debugger, holding what it holds.
    bool stop()
    {
        m_stopped = m_pid->load() > 0 && ::kill(m_pid->load(), SIGSTOP) == 0;
        return m_stopped;
    }
    void goOn()
    {
        ::kill(m_pid->load(), SIGCONT);
        m_stopped = false;
    }

private:
    bool run(int step, const QString &path, const QByteArray &theirs)
    {
        m_pid->store(::getpid());
        switch (step) {
        case Lock:
            m_held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            return m_held >= 0 && ::flock(m_held, LOCK_EX) == 0;
        case PutAndLetGo:
            return PutByRename(path, theirs) && ::close(m_held) == 0;
        case Put:
            return PutByRename(path, theirs);
        case LetGo:
            return ::close(m_held) == 0;
        }
        return false;
    }

    SharedWithOthers<std::atomic<pid_t>> m_pid;
    int m_held = -1; // in the other program
    bool m_stopped = false;
    OtherInstance m_instance;
};
