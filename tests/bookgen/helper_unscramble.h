#pragma once

// The devices' side of the scrambler, for reading packages and dictionaries
// back: eight TEA cycles run backwards over every 8-byte block from byte 512
// on, written here independently of the program's scrambler.

#include "bookgen/scrambler.h"

#include <QByteArray>
#include <QtEndian>

inline quint32 ReadU32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

inline QByteArray Unscramble(QByteArray data, const ScramblerKey &key)
{
    constexpr quint32 delta = 0x9E3779B9u;
    for (qint64 at = 512; at + 8 <= data.size(); at += 8) {
        auto *p = reinterpret_cast<uchar *>(data.data() + at);
        quint32 y = qFromLittleEndian<quint32>(p), z = qFromLittleEndian<quint32>(p + 4);
        quint32 sum = delta * 8;
        for (int i = 0; i < 8; ++i) {
            z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
            y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
            sum -= delta;
        }
        qToLittleEndian(y, p);
        qToLittleEndian(z, p + 4);
    }
    return data;
}
