#pragma once

// Sector ciphers of the book data file. A book's cipher type byte picks one
// of three block ciphers in codebook mode and one of ten key strings:
//   2..11  DES, one 512-byte sector at a time, key entry type - 2
//   12..21 AES-128, every 16-byte block of the buffer, key entry type - 12
//   22..31 IDEA, one 512-byte sector at a time, key entry type - 22
//   others leave the data plain.
// The block ciphers come from libgcrypt; this layer adds the key derivation
// and byte orders the devices expect. Every call builds its own key schedules,
// so the generator and the viewer can encipher and decipher at the same time.

#include "bookgen/workerthreads.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>

// The key strings, loaded from the book key file (see keyfile.h). The device
// firmware holds the same strings.
struct BookSectorKeys
{
    static constexpr int kCount = 10;
    static constexpr int kDesLength = 32;
    static constexpr int kAesLength = 128;
    static constexpr int kIdeaLength = 16;

    std::array<QByteArray, kCount> des; // letters and digits
    std::array<QByteArray, kCount> aes; // letters, digits, '/' and '.'; 16 used
    std::array<QByteArray, kCount> idea; // letters and digits
};

constexpr std::size_t kBookSectorSize = 512;

// Transform the first `length` bytes in place. Types outside 2..31, and bytes
// after the last whole unit (sector or AES block), are left unchanged.
// Returns false when the cipher library or one of the threads sharing the
// work fails; the buffer is then in an undefined state and must not be
// written out.
bool EncryptBookSectors(
    const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length);
bool DecryptBookSectors(
    const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length);

// Enciphers as EncryptBookSectors does and hands every slice to `done` as soon
// as it is enciphered, on the thread that enciphered it, while its bytes are
// still in the cache: a writer writes each slice from there instead of the
// whole buffer from one thread afterwards. `done` gets the slice and its
// offset in the buffer; the slices cover the buffer once, the bytes after the
// last whole unit included. Types that leave the data plain hand the whole
// buffer over at once. False when the cipher library, a thread or `done`
// failed; *reason then says why ("内存不足" when memory ran out), except after
// a failure of `done`'s, which keeps its own reason. With `threads`, the
// slices go to those (and the caller) instead of threads started for the
// call, and a thread of theirs that has failed fails the call.
using SliceDone
    = std::function<bool(const unsigned char *slice, std::size_t offset, std::size_t length)>;
bool EncryptBookSectorsThen(const BookSectorKeys &keys, unsigned type, void *buffer,
    std::size_t length, const SliceDone &done, QString *reason, WorkerThreads *threads = nullptr);

// Family operations; `index` 10 and above takes entry 0. Large buffers are
// split over all cores at sector boundaries.
bool DesEncryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);
bool DesDecryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);
bool AesEncryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);
bool AesDecryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);
bool IdeaEncryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);
bool IdeaDecryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length);

// Primitive layer with explicit keys, codebook mode over every whole block of
// `length` bytes (a trailing partial block is left unchanged).
enum class CipherDirection { Encrypt, Decrypt };

using DesKey = std::array<unsigned char, 8>;
using Key128 = std::array<unsigned char, 16>;

// The d3des string-to-key: the text (characters masked to 7 bits) folded into
// the package's default key through two-key triple DES, eight characters per
// pass, at least one pass.
bool DesStringToKey(const QByteArray &text, DesKey *key);

bool DesCryptBlocks(
    const DesKey &key, CipherDirection direction, unsigned char *data, std::size_t length);
bool AesCryptBlocks(
    const Key128 &key, CipherDirection direction, unsigned char *data, std::size_t length);
// IDEA with key and data read as 16-bit words, low byte first (the published
// cipher reads them high byte first).
bool IdeaCryptBlocks(
    const Key128 &key, CipherDirection direction, unsigned char *data, std::size_t length);

// Makes sure libgcrypt is initialised; safe to call from any thread, any
// number of times. False when the installed library is too old.
bool InitCipherLibrary();
