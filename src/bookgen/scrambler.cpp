#include "bookgen/scrambler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

constexpr quint32 kTeaDelta = 0x9E3779B9;
constexpr qint64 kChunkSize = 16;
// Chunks are read and written many at a time; a multiple of the chunk size.
constexpr qint64 kCopyPiece = 64 * 1024;

QString DeviceName(const QIODevice &device)
{
    if (const auto *file = qobject_cast<const QFileDevice *>(&device))
        return QDir::toNativeSeparators(file->fileName());
    return QCoreApplication::translate("Scrambler", "the data");
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

void TeaEncipherBlock(unsigned char *block, const ScramblerKey &key, int cycles)
{
    quint32 y = qFromLittleEndian<quint32>(block);
    quint32 z = qFromLittleEndian<quint32>(block + 4);
    quint32 sum = 0;
    for (int i = 0; i < cycles; ++i) {
        sum += kTeaDelta;
        y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    }
    qToLittleEndian(y, block);
    qToLittleEndian(z, block + 4);
}

void ScrambleData(void *buffer, std::size_t length, const ScramblerKey &key)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
    for (std::size_t offset = 0; offset + 8 <= length; offset += 8)
        TeaEncipherBlock(bytes + offset, key, kScrambleCycles);
}

bool CopyFileScrambled(QIODevice &source, QIODevice &destination, qint64 end, qint64 plainLength,
    const ScramblerKey &key, QString *error)
{
    if (end <= 0)
        return true;
    const qint64 total = (end + kChunkSize - 1) / kChunkSize * kChunkSize;
    if (!source.seek(0))
        return Fail(error,
            QCoreApplication::translate("Scrambler", "Cannot read %1: %2")
                .arg(DeviceName(source), source.errorString()));
    if (!destination.seek(0))
        return Fail(error,
            QCoreApplication::translate("Scrambler", "Cannot write %1: %2")
                .arg(DeviceName(destination), destination.errorString()));

    std::vector<char> piece(kCopyPiece);
    for (qint64 pieceOffset = 0; pieceOffset < total; pieceOffset += kCopyPiece) {
        const qint64 count = std::min(kCopyPiece, total - pieceOffset);
        qint64 filled = 0;
        while (filled < count) {
            const qint64 got = source.read(piece.data() + filled, count - filled);
            if (got < 0)
                return Fail(error,
                    QCoreApplication::translate("Scrambler", "Cannot read %1: %2")
                        .arg(DeviceName(source), source.errorString()));
            if (got == 0)
                break;
            filled += got;
        }
        // A chunk the source does not fill is completed with zeros, never
        // with what an earlier chunk left in the buffer.
        std::fill(piece.begin() + filled, piece.begin() + count, char(0));

        for (qint64 chunk = 0; chunk < count; chunk += kChunkSize) {
            if (pieceOffset + chunk >= plainLength)
                ScrambleData(piece.data() + chunk, kChunkSize, key);
        }
        if (destination.write(piece.data(), count) != count)
            return Fail(error,
                QCoreApplication::translate("Scrambler", "Cannot write %1: %2")
                    .arg(DeviceName(destination), destination.errorString()));
    }
    return true;
}
