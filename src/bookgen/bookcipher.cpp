#include "bookgen/bookcipher.h"

#include <gcrypt.h>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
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

std::future<void> StartOwnThread(std::function<void()> work)
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error &) {
        return {};
    }
}

std::atomic<ThreadStarter> s_threadStarter { StartOwnThread };

// Runs `work` over [data, data + length) split at sector boundaries over all
// cores; `work` must handle any whole number of sectors plus a tail.
template <typename Work>
bool ForEachSlice(unsigned char *data, std::size_t length, const Work &work)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices = std::min(cores, length / kMinSliceLength);
    if (slices <= 1)
        return work(data, length);

    const std::size_t sectors = (length / kBookSectorSize + slices - 1) / slices;
    const std::size_t sliceLength = sectors * kBookSectorSize;
    std::atomic_bool ok { true };
    std::vector<std::future<void>> running;
    for (std::size_t offset = sliceLength; offset < length; offset += sliceLength) {
        const std::size_t count = std::min(sliceLength, length - offset);
        const auto slice = [&ok, &work, data, offset, count] {
            if (!work(data + offset, count))
                ok = false;
        };
        std::future<void> thread = StartThread(slice);
        if (thread.valid())
            running.push_back(std::move(thread));
        else
            slice();
    }
    // The calling thread takes the first slice itself.
    if (!work(data, std::min(sliceLength, length)))
        ok = false;
    for (std::future<void> &thread : running)
        thread.wait();
    return ok;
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

// Runs one primitive over every whole unit of the buffer, split over cores.
template <typename Key>
bool CryptUnits(bool (*crypt)(const Key &, CipherDirection, unsigned char *, std::size_t),
    const Key &key, CipherDirection direction, void *buffer, std::size_t length, std::size_t unit)
{
    length -= length % unit;
    return length == 0
        || ForEachSlice(static_cast<unsigned char *>(buffer), length,
            [crypt, &key, direction](unsigned char *data, std::size_t count) {
                return crypt(key, direction, data, count);
            });
}

bool DesSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction)
{
    DesKey key;
    return DesStringToKey(KeyEntry(keys.des, index), &key)
        && CryptUnits(DesCryptBlocks, key, direction, buffer, length, kBookSectorSize);
}

bool AesBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction)
{
    Key128 key;
    return FirstBytesAsKey(KeyEntry(keys.aes, index), &key)
        && CryptUnits(AesCryptBlocks, key, direction, buffer, length, 16);
}

bool IdeaSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length,
    CipherDirection direction)
{
    Key128 key;
    return FirstBytesAsKey(KeyEntry(keys.idea, index), &key)
        && CryptUnits(IdeaCryptBlocks, key, direction, buffer, length, kBookSectorSize);
}

bool CryptBookSectors(const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length,
    CipherDirection direction)
{
    if (type < kFirstDesType || type > kLastCipherType)
        return true;
    if (type >= kFirstIdeaType)
        return IdeaSectors(keys, type - kFirstIdeaType, buffer, length, direction);
    if (type >= kFirstAesType)
        return AesBlocks(keys, type - kFirstAesType, buffer, length, direction);
    return DesSectors(keys, type - kFirstDesType, buffer, length, direction);
}

} // namespace

std::future<void> StartThread(std::function<void()> work)
{
    return s_threadStarter.load()(std::move(work));
}

ThreadStarter SetThreadStarter(ThreadStarter starter)
{
    return s_threadStarter.exchange(starter);
}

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
    return CryptBookSectors(keys, type, buffer, length, CipherDirection::Encrypt);
}

bool DecryptBookSectors(const BookSectorKeys &keys, unsigned type, void *buffer, std::size_t length)
{
    return CryptBookSectors(keys, type, buffer, length, CipherDirection::Decrypt);
}

bool DesEncryptSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return DesSectors(keys, index, buffer, length, CipherDirection::Encrypt);
}

bool DesDecryptSectors(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return DesSectors(keys, index, buffer, length, CipherDirection::Decrypt);
}

bool AesEncryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return AesBlocks(keys, index, buffer, length, CipherDirection::Encrypt);
}

bool AesDecryptBlocks(const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return AesBlocks(keys, index, buffer, length, CipherDirection::Decrypt);
}

bool IdeaEncryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return IdeaSectors(keys, index, buffer, length, CipherDirection::Encrypt);
}

bool IdeaDecryptSectors(
    const BookSectorKeys &keys, unsigned index, void *buffer, std::size_t length)
{
    return IdeaSectors(keys, index, buffer, length, CipherDirection::Decrypt);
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
