#pragma once

// The scrambler of special-data packages and dictionary files: TEA cut to
// eight cycles, in codebook mode over 8-byte blocks whose two 32-bit words
// are stored low byte first. The devices only unscramble; this system only
// scrambles.

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <span>

class QIODevice;

// k0..k3, loaded from the book key file (see keyfile.h); the device firmware
// holds the same words.
using ScramblerKey = std::array<quint32, 4>;

constexpr int kScrambleCycles = 8;

// TEA's encipher direction with a given number of cycles (32 is the
// published cipher).
void TeaEncipherBlock(unsigned char *block, const ScramblerKey &key, int cycles);

// Scrambles the first `length` bytes of the buffer in place, in (length + 7)
// / 8 blocks: a partial last block is scrambled as a whole 8-byte block, so
// the buffer should reach the next multiple of 8. A block the buffer does not
// hold whole is left as it is; nothing past the buffer is read or written.
void ScrambleData(std::span<char> buffer, std::size_t length, const ScramblerKey &key);

// Copies bytes [0, end) of `source` to the same offsets of `destination` in
// 16-byte chunks, scrambling each chunk that starts at or after
// `plainLength`. Every chunk is written whole: where the source ends inside a
// chunk, the chunk is filled up with zero bytes. Returns false with an error
// text when a seek, read or write fails, or when stopped (asked before every
// batch read, so a stop takes effect inside a large file) says stop.
// A batch is kScrambledCopyBatch bytes: a caller that counts the asks
// counts the batches.
constexpr qint64 kScrambledCopyBatch = 64 * 1024;
bool CopyFileScrambled(QIODevice &source, QIODevice &destination, qint64 end, qint64 plainLength,
    const ScramblerKey &key, QString *error, const std::function<bool()> &stopped = {});
