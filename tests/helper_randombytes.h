#pragma once

// Bytes no cipher or copy could get right by chance, the same for the same
// seed, made quickly enough for files of many MiB.

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

inline QByteArray RandomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 at = 0; at < size; at += 4) {
        const quint32 word = generator();
        std::memcpy(bytes.data() + at, &word, std::size_t(std::min<qint64>(4, size - at)));
    }
    return bytes;
}
