#pragma once

// What this test program writes to its standard error while one of these
// lives goes to a file instead, read back by Text(); standard error is the
// test's own again once it is read, or the object goes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class CapturedStandardError
{
public:
    // file: where it goes meanwhile, in a temporary folder of the test.
    explicit CapturedStandardError(const QString &file)
        : m_path(file)
    {
        std::fflush(stderr);
        const int fd = ::open(
            QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_saved = fd >= 0 ? ::dup(STDERR_FILENO) : -1;
        if (m_saved >= 0)
            ::dup2(fd, STDERR_FILENO);
        if (fd >= 0)
            ::close(fd);
    }
    ~CapturedStandardError() { Restore(); }
    CapturedStandardError(const CapturedStandardError &) = delete;
    CapturedStandardError &operator=(const CapturedStandardError &) = delete;

    bool IsCapturing() const { return m_saved >= 0; }

    // Everything written since it began, UTF-8; it ends the capture.
    QString Text()
    {
        Restore();
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QString m_path;
    int m_saved = -1;
};
