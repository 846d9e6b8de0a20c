#pragma once

// Tests of a stop inside a large file count what was read instead of timing
// the run: the count does not depend on how busy the machine is.

#include <QByteArray>
#include <QFile>

// What this process has read so far, in bytes, by any read call.
inline qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
