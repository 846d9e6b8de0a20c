#pragma once

// Readers that take a path get the fuzzer's input through a file. The files
// live in a folder in memory (/dev/shm where there is one), made once per
// run and removed at its end: an input costs neither disk writes nor the
// syncs of files the program saves, and nothing is left behind.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

inline const QTemporaryDir &MemoryFolder()
{
    static const QTemporaryDir dir(
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        + QStringLiteral("/quorvel-fuzz-XXXXXX"));
    return dir;
}

// The input as the whole content of path.
inline bool WriteInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}
