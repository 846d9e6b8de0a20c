#include "bookgen/bookcipher.h"

#include <gcrypt.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The default key of the public-domain d3des package; its first two halves
// are the two-key triple-DES keys of the string-to-key procedure.
constexpr unsigned char kD3desDefaultKey[16] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
    0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10 };

constexpr unsigned kFirstDesType = 2;
constexpr unsigned kFirstAesType = 12;
constexpr unsigned kFirstIdeaType = 22;
constexpr unsigned kLastCipherType = 31;

// Below this a slice is not worth a thread of its own.
constexpr std::size_t kMinSliceLength = 256 * 1024;

// Byte-swapped IDEA is enciphered in slices small enough to stay in cache
// between swapping and enciphering.
constexpr std::size_t kIdeaSwapSlice = 16 * 1024;

class CipherHandle
{
public:
    CipherHandle() = default;
    CipherHandle(const CipherHandle &) = delete;
    CipherHandle &operator=(const CipherHandle &) = delete;
    ~CipherHandle()
    {
        if (handle)
            gcry_cipher_close(handle);
    }

    bool open(int algorithm, const unsigned char *key, std::size_t keyLength)
    {
        if (!InitCipherLibrary())
            return false;
        if (gcry_cipher_open(&handle, algorithm, GCRY_CIPHER_MODE_ECB, 0) != 0) {
            handle = nullptr;
            return false;
        }
        // Keys derived from the configured strings may by chance be one of
        // DES's weak keys; the devices use them all the same.
        const bool weakAllowed
            = gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1) == 0;
        const gcry_error_t error = gcry_cipher_setkey(handle, key, keyLength);
        return error == 0 || (weakAllowed && gcry_err_code(error) == GPG_ERR_WEAK_KEY);
    }

    bool run(CipherDirection direction, unsigned char *data, std::size_t length)
    {
        const gcry_error_t error = direction == CipherDirection::Encrypt
            ? gcry_cipher_encrypt(handle, data, length, nullptr, 0)
            : gcry_cipher_decrypt(handle, data, length, nullptr, 0);
        return error == 0;
    }

private:
    gcry_cipher_hd_t handle = nullptr;
};

bool RunEcb(int algorithm, const unsigned char *key, std::size_t keyLength,
    CipherDirection direction, unsigned char *data, std::size_t length, std::size_t blockSize)
{
    length -= length % blockSize;
    if (length == 0)
        return true;
    CipherHandle cipher;
    return cipher.open(algorithm, key, keyLength) && cipher.run(direction, data, length);
}

void SwapWordBytes(unsigned char *data, std::size_t length)
{
    qbswap<2>(data, qsizetype(length / 2), data);
}

// How a slice went: a failed `done` leaves the reason empty, as it keeps its
// own.
struct Outcome
{
    bool ok = true;
    QString reason;
};

Outcome LibraryFailure()
{
    return { false, QStringLiteral("加密库出错") };
}

// Whatever a slice throws (memory running out on the way) is caught where it
// is thrown, so that it fails the run with its reason, whichever thread ran
// the slice.
template <typename Work>
Outcome Guarded(const Work &work, std::size_t offset, std::size_t count) noexcept
{
    try {
        return work(offset, count);
    } catch (const std::exception &failure) {
        return { false, ThreadFailureReason(failure) };
    }
}

// Runs the slices of ForEachSlice on `threads`. The calling thread takes the
// first slice itself, and every slice it could not hand over (no memory to
// queue it) or that no thread has taken by the time it waits for it.
template <typename Work>
Outcome RunSlices(std::size_t length, std::size_t sliceLength, std::size_t count, const Work &work,
    WorkerThreads &threads)
{
    // Room for everything made up front: once a thread runs, nothing may
    // throw here before it has been waited for.
    std::vector<Outcome> outcomes;
    std::vector<std::pair<std::size_t, WorkerThreads::JobHandle>> handed;
    try {
        outcomes.resize(count);
        handed.reserve(count);
    } catch (const std::bad_alloc &) {
        return { false, QStringLiteral("内存不足") };
    }
    for (std::size_t index = 1; index < count; ++index) {
        const std::size_t offset = index * sliceLength;
        Outcome &outcome = outcomes[index];
        const auto slice
            = [&outcome, &work, offset, size = std::min(sliceLength, length - offset)] {
                  outcome = Guarded(work, offset, size);
              };
        WorkerThreads::JobHandle job;
        try {
            job = threads.Submit(slice);
        } catch (const std::exception &) {
            // No memory to hand the slice over: done here.
        }
        if (job)
            handed.emplace_back(index, std::move(job));
        else
            slice();
    }
    outcomes[0] = Guarded(work, 0, std::min(sliceLength, length));
    for (auto &[index, job] : handed) {
        QString failure = threads.Wait(job);
        if (!failure.isEmpty() && outcomes[index].ok)
            outcomes[index] = { false, std::move(failure) };
    }
    for (Outcome &outcome : outcomes) {
        if (!outcome.ok)
            return std::move(outcome);
    }
    return {};
}

// Runs `work(offset, count)` over [0, length) split at sector boundaries over
// all cores; `work` must handle any whole number of sectors plus a tail.
// Waits for every slice, whatever failed; the first failure in the order of
// the slices is the run's, then a thread of `threads` that has failed.
// Without `threads`, the call keeps threads of its own for its slices, one
// for each slice but the first, and ends them before it returns.
template <typename Work>
Outcome ForEachSlice(std::size_t length, WorkerThreads *threads, const Work &work)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices = std::min(cores, length / kMinSliceLength);
    if (slices <= 1)
        return Guarded(work, 0, length);

    const std::size_t sectors = (length / kBookSectorSize + slices - 1) / slices;
    const std::size_t sliceLength = sectors * kBookSectorSize;
    const std::size_t count = (length + sliceLength - 1) / sliceLength;
    std::optional<WorkerThreads> own;
    if (!threads) {
        try {
            threads = &own.emplace(count - 1);
        } catch (const std::exception &) {
            // No memory for them: the caller does the work itself.
            return Guarded(work, 0, length);
        }
    }
    Outcome outcome = RunSlices(length, sliceLength, count, work, *threads);
    // The call's own threads are heard from once they have ended.
    if (own)
        own->Stop();
    if (!outcome.ok)
        return outcome;
    QString failure = threads->Failure();
    if (!failure.isEmpty())
        return { false, std::move(failure) };
    return {};
}

const QByteArray &KeyEntry(
    const std::array<QByteArray, BookSectorKeys::kCount> &table, unsigned index)
{
    return table[index < table.size() ? index : 0];
}

bool FirstBytesAsKey(const QByteArray &text, Key128 *key)
{
    if (text.size() < qsizetype(key->size()))
        return false;
    std::memcpy(key->data(), text.constData(), key->size());
    return true;
}

Outcome ShortKey()
{
    return { false, QStringLiteral("书本密钥不足16个字符") };
}

// Runs one primitive over every whole unit of the buffer, split over cores;
// with `done`, every slice goes to it once enciphered, the tail included.
template <typename Key>
Outcome CryptUnits(bool (*crypt)(const Key &, CipherDirection, unsigned char *, std::size_t),
    const Key &key, CipherDirection direction, void *buffer, std::size_t length, std::size_t unit,
    const SliceDone *done, WorkerThreads *threads)
{
    unsigned char *data = static_cast<unsigned char *>(buffer);
    const std::size_t whole = length - length % unit;
    const std::size_t span = done ? length : whole;
    if (span == 0)
        return {};
    // Slices start on sector boundaries, which are unit boundaries too.
    return ForEachSlice(span, threads, [&](std::size_t offset, std::size_t count) -> Outcome {
        const std::size_t units = std::min(offset + count, whole) - offset;
        if (units > 0 && !crypt(key, direction, data + offset, units))
            return LibraryFailure();
        if (done && !(*done)(data + offset, offset, count))
            return { false, QString() };
        return {};
    });
}

Outcome DesSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction, const SliceDone *done = nullptr, WorkerThreads *threads = nullptr)
{
    DesKey key;
    if (!DesStringToKey(KeyEntry(keys.des, index), &key))
        return LibraryFailure();
    return CryptUnits(
        DesCryptBlocks, key, direction, buffer, length, kBookSectorSize, done, threads);
}

Outcome AesBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction, const SliceDone *done = nullptr, WorkerThreads *threads = nullptr)
{
    Key128 key;
    if (!FirstBytesAsKey(KeyEntry(keys.aes, index), &key))
        return ShortKey();
    return CryptUnits(AesCryptBlocks, key, direction, buffer, length, 16, done, threads);
}

Outcome IdeaSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction, const SliceDone *done = nullptr, WorkerThreads *threads = nullptr)
{
    Key128 key;
    if (!FirstBytesAsKey(KeyEntry(keys.idea, index), &key))
        return ShortKey();
    return CryptUnits(
        IdeaCryptBlocks, key, direction, buffer, length, kBookSectorSize, done, threads);
}

Outcome CryptBookSectors(const BookSectorKeys &keys, unsigned type, void *buffer,
    std::size_t length, CipherDirection direction, const SliceDone *done = nullptr,
    WorkerThreads *threads = nullptr)
{
    if (type < kFirstDesType || type > kLastCipherType) {
        if (!done || length == 0)
            return {};
        return Guarded(
            [&](std::size_t, std::size_t) -> Outcome {
                if (!(*done)(static_cast<const unsigned char *>(buffer), 0, length))
                    return { false, QString() };
                return {};
            },
            0, length);
    }
    if (type >= kFirstIdeaType)
        return IdeaSectors(keys, type - kFirstIdeaType, buffer, length, direction, done, threads);
    if (type >= kFirstAesType)
        return AesBlocks(keys, type - kFirstAesType, buffer, length, direction, done, threads);
    return DesSectors(keys, type - kFirstDesType, buffer, length, direction, done, threads);
}

} // namespace

bool InitCipherLibrary()
{
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            // No key of ours lives in libgcrypt's secure memory pool.
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

bool EncryptBookSectors(const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length)
{
    return CryptBookSectors(keys, type, buffer, length, CipherDirection::Encrypt).ok;
}

bool EncryptBookSectorsThen(const BookSectorKeys &keys, unsigned type, void *buffer,
    std::size_t length, const SliceDone &done, QString *reason, WorkerThreads *threads)
{
    Outcome outcome
        = CryptBookSectors(keys, type, buffer, length, CipherDirection::Encrypt, &done, threads);
    if (!outcome.ok && reason && !outcome.reason.isEmpty())
        *reason = std::move(outcome.reason);
    return outcome.ok;
}

bool DecryptBookSectors(const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length)
{
    return CryptBookSectors(keys, type, buffer, length, CipherDirection::Decrypt).ok;
}

bool DesEncryptSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return DesSectors(keys, index, buffer, length, CipherDirection::Encrypt).ok;
}

bool DesDecryptSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return DesSectors(keys, index, buffer, length, CipherDirection::Decrypt).ok;
}

bool AesEncryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return AesBlocks(keys, index, buffer, length, CipherDirection::Encrypt).ok;
}

bool AesDecryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return AesBlocks(keys, index, buffer, length, CipherDirection::Decrypt).ok;
}

bool IdeaEncryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return IdeaSectors(keys, index, buffer, length, CipherDirection::Encrypt).ok;
}

bool IdeaDecryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return IdeaSectors(keys, index, buffer, length, CipherDirection::Decrypt).ok;
}

bool DesStringToKey(const QByteArray &text, DesKey *key)
{
    // Two-key triple DES: encipher with K1, decipher with K2, encipher with K1.
    unsigned char tripleKey[24];
    std::memcpy(tripleKey, kD3desDefaultKey, 16);
    std::memcpy(tripleKey + 16, kD3desDefaultKey, 8);
    CipherHandle cipher;
    if (!cipher.open(GCRY_CIPHER_3DES, tripleKey, sizeof tripleKey))
        return false;

    std::memcpy(key->data(), kD3desDefaultKey, key->size());
    // The text ends at its first NUL, as a C string would.
    const qsizetype length = qstrnlen(text.constData(), text.size());
    qsizetype position = 0;
    do {
        for (std::size_t i = 0; i < key->size() && position < length; ++i)
            (*key)[i] ^= static_cast<unsigned char>(text.at(position++)) & 0x7F;
        if (!cipher.run(CipherDirection::Encrypt, key->data(), key->size()))
            return false;
    } while (position < length);
    return true;
}

bool DesCryptBlocks(
    const DesKey &key, CipherDirection direction, unsigned char *data, std::size_t length)
{
    return RunEcb(GCRY_CIPHER_DES, key.data(), key.size(), direction, data, length, 8);
}

bool AesCryptBlocks(
    const Key128 &key, CipherDirection direction, unsigned char *data, std::size_t length)
{
    return RunEcb(GCRY_CIPHER_AES128, key.data(), key.size(), direction, data, length, 16);
}

bool IdeaCryptBlocks(
    const Key128 &key, CipherDirection direction, unsigned char *data, std::size_t length)
{
    length -= length % 8;
    if (length == 0)
        return true;
    Key128 wordSwappedKey = key;
    SwapWordBytes(wordSwappedKey.data(), wordSwappedKey.size());
    CipherHandle cipher;
    if (!cipher.open(GCRY_CIPHER_IDEA, wordSwappedKey.data(), wordSwappedKey.size()))
        return false;
    for (std::size_t offset = 0; offset < length; offset += kIdeaSwapSlice) {
        const std::size_t count = std::min(kIdeaSwapSlice, length - offset);
        SwapWordBytes(data + offset, count);
        if (!cipher.run(direction, data + offset, count))
            return false;
        SwapWordBytes(data + offset, count);
    }
    return true;
}
