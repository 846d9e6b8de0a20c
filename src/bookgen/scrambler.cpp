/*
 * Ciphers data in place as 8-byte blocks with a shortened TEA, and copies the leading bytes of one
 * device to another while ciphering the part behind a plain start. CopyFileScrambled works batch
 * by batch: it fills a buffer, passes the 16-byte chunks that lie past the plain part to
 * ScrambleData, and writes the buffer out. ScrambleData hands each block to TeaEncipherBlock. No
 * block depends on its neighbours, so nothing has to be carried from one chunk or batch to the
 * next.
 */
#include "bookgen/scrambler.h"

#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

constexpr quint32 kTeaDelta = 0x9E3779B9;
// Must stay a multiple of the 8-byte cipher block and divide kScrambledCopyBatch (65536 / 16 =
// 4096), or a chunk would straddle two batches.
constexpr qint64 kScrambleChunk = 16;
// Chunks are read and written many at a time; a multiple of the chunk size.

// The author knows a file being saved by its own name, not by the name of
// the temporary file the bytes go to first.
QString DeviceName(const QIODevice &device)
{
    if (const auto *file = qobject_cast<const QFileDevice *>(&device))
        return QDir::toNativeSeparators(SavedFileName(*file));
    return QStringLiteral("数据");
}

bool Fail(QString *error, const char *what, const QIODevice &device)
{
    // Both arguments go into one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    if (error)
        *error = QCoreApplication::translate("Scrambler", what)
                     .arg(DeviceName(device), device.errorString());
    return false;
}

constexpr char kCannotRead[] = QT_TRANSLATE_NOOP("Scrambler", "读取%1出错:%2");
constexpr char kCannotWrite[] = QT_TRANSLATE_NOOP("Scrambler", "写入%1出错:%2");

} // namespace

void TeaEncipherBlock(unsigned char *block, const ScramblerKey &key, int cycles)
{
    quint32 y = qFromLittleEndian<quint32>(block);
    quint32 z = qFromLittleEndian<quint32>(block + 4);
    quint32 sum = 0;
    for (int i = 0; i < cycles; ++i) {
        sum += kTeaDelta;
        y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        // Uses the y just changed; deciphering undoes the two lines in reverse order, so they
        // cannot be swapped.
        z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    }
    qToLittleEndian(y, block);
    qToLittleEndian(z, block + 4);
}

void ScrambleData(std::span<char> buffer, std::size_t length, const ScramblerKey &key)
{
    // Length 20 gives 2 + 1 = 3 blocks, but a buffer of 20 bytes holds only 2 whole ones and caps
    // the count.
    const std::size_t blocks = std::min(length / 8 + (length % 8 != 0), buffer.size() / 8);
    for (std::size_t block = 0; block < blocks; ++block)
        TeaEncipherBlock(
            reinterpret_cast<unsigned char *>(buffer.data() + 8 * block), key, kScrambleCycles);
}

bool CopyFileScrambled(QIODevice &source, QIODevice &destination, qint64 end, qint64 plainLength,
    const ScramblerKey &key, QString *error, const std::function<bool()> &stopped)
{
    if (end <= 0)
        return true;
    // Rounded up to whole chunks: an end of 20 copies 32 bytes.
    const qint64 total = (end + kScrambleChunk - 1) / kScrambleChunk * kScrambleChunk;
    if (!source.seek(0))
        return Fail(error, kCannotRead, source);
    if (!destination.seek(0))
        return Fail(error, kCannotWrite, destination);

    std::vector<char> batch(kScrambledCopyBatch);
    for (qint64 batchOffset = 0; batchOffset < total; batchOffset += kScrambledCopyBatch) {
        if (stopped && stopped()) {
            if (error)
                *error = QStringLiteral("已停止");
            return false;
        }
        const qint64 count = std::min(kScrambledCopyBatch, total - batchOffset);
        qint64 filled = 0;
        // A device may deliver less than asked, so reading goes on until the batch is full or the
        // source ends.
        while (filled < count) {
            const qint64 got = source.read(batch.data() + filled, count - filled);
            if (got < 0)
                return Fail(error, kCannotRead, source);
            if (got == 0)
                break;
            filled += got;
        }
        // A chunk the source does not fill is completed with zeros, never
        // with what an earlier chunk left in the buffer.
        std::fill(batch.begin() + filled, batch.begin() + count, char(0));

        for (qint64 chunk = 0; chunk < count; chunk += kScrambleChunk) {
            // The chunk's start decides: with a plainLength of 20 the chunk at 16 stays plain and
            // the one at 32 is the first scrambled.
            if (batchOffset + chunk >= plainLength)
                ScrambleData(std::span(batch).subspan(std::size_t(chunk), kScrambleChunk),
                    kScrambleChunk, key);
        }
        if (destination.write(batch.data(), count) != count)
            return Fail(error, kCannotWrite, destination);
    }
    return true;
}
