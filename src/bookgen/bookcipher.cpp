#include "bookgen/bookcipher.h"

#include "platform/savefile.h"

#include <gcrypt.h>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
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

std::future<void> StartOwnThread(std::function<void()> work)
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error &) {
        return {};
    } catch (const std::bad_alloc &) {
        return {}; // no memory for a thread's state: as good as no thread
    }
}

std::atomic<ThreadStarter> s_threadStarter { StartOwnThread };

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
// is thrown, so that it fails the run with its reason instead of staying
// unread in a future.
template <typename Work>
Outcome Guarded(const Work &work, std::size_t offset, std::size_t count) noexcept
{
    try {
        return work(offset, count);
    } catch (const std::exception &failure) {
        return { false, ThreadFailureReason(failure) };
    }
}

bool IsHanded(const std::future<void> &thread)
{
    return thread.valid();
}

bool IsHanded(const WorkerThreads::JobHandle &job)
{
    return bool(job);
}

// Runs the slices of ForEachSlice: `hand` gives a slice to another thread
// and returns its handle, or an empty one when the calling thread must do it
// (no thread, or no memory to hand it over); `await` waits for a handle and
// gives "" or why its thread failed around the slice, which may not have
// run. The calling thread takes the first slice itself.
template <typename Handle, typename Work, typename Hand, typename Await>
Outcome RunSlices(std::size_t length, std::size_t sliceLength, std::size_t count, const Work &work,
    const Hand &hand, const Await &await)
{
    // Room for everything made up front: once a thread runs, nothing may
    // throw here before it has been waited for.
    std::vector<Outcome> outcomes;
    std::vector<std::pair<std::size_t, Handle>> handed;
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
        if (Handle handle = hand(slice); IsHanded(handle))
            handed.emplace_back(index, std::move(handle));
        else
            slice();
    }
    outcomes[0] = Guarded(work, 0, std::min(sliceLength, length));
    for (auto &[index, handle] : handed) {
        QString failure = await(handle);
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
// the slices is the run's. Without `threads`, each slice but the first gets
// a thread of its own; with them, the slices they have not taken by the time
// the caller waits for them, the caller does itself.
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
    if (threads) {
        Outcome outcome = RunSlices<WorkerThreads::JobHandle>(
            length, sliceLength, count, work,
            [threads](const auto &slice) { return threads->Submit(slice); },
            [threads](const WorkerThreads::JobHandle &job) { return threads->Wait(job); });
        if (!outcome.ok)
            return outcome;
        QString failure = threads->Failure();
        if (!failure.isEmpty())
            return { false, std::move(failure) };
        return {};
    }
    return RunSlices<std::future<void>>(
        length, sliceLength, count, work,
        [](const auto &slice) {
            try {
                return StartThread(slice);
            } catch (const std::exception &) {
                return std::future<void>(); // no memory to hand the slice over
            }
        },
        [](std::future<void> &thread) {
            try {
                thread.get();
            } catch (const std::exception &failure) {
                return ThreadFailureReason(failure);
            }
            return QString();
        });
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

std::future<void> StartThread(std::function<void()> work)
{
    return s_threadStarter.load()(std::move(work));
}

ThreadStarter SetThreadStarter(ThreadStarter starter)
{
    return s_threadStarter.exchange(starter);
}

struct WorkerThreads::Job
{
    std::function<void()> work;
    bool taken = false; // by a thread, or by whoever waits for it
    bool done = false;
    QString failure;
};

WorkerThreads::WorkerThreads(std::size_t limit)
    : m_limit(limit)
{
    // Every thread's future finds its place without asking for memory.
    m_threads.reserve(limit);
}

WorkerThreads::~WorkerThreads()
{
    Stop();
}

WorkerThreads::JobHandle WorkerThreads::Submit(std::function<void()> work) noexcept
{
    JobHandle job;
    bool start = false;
    try {
        job = std::make_shared<Job>();
        job->work = std::move(work);
        const std::lock_guard hold(m_lock);
        m_queue.push_back(job);
        start = !m_stopping && !m_noMoreThreads && m_queue.size() > m_idle
            && m_threads.size() + m_starting < m_limit;
        if (start)
            ++m_starting;
    } catch (const std::exception &) {
        return {};
    }
    m_work.notify_one();
    if (!start)
        return job;
    std::future<void> thread;
    try {
        thread = StartThread([this] { serve(); });
    } catch (const std::exception &) {
        // No memory to start one: as good as no thread.
    }
    const std::lock_guard hold(m_lock);
    --m_starting;
    if (thread.valid())
        m_threads.push_back(std::move(thread)); // room was made for it
    else
        m_noMoreThreads = true;
    return job;
}

void WorkerThreads::run(const JobHandle &job) noexcept
{
    try {
        job->work();
    } catch (const std::exception &failure) {
        job->failure = ThreadFailureReason(failure);
    } catch (...) {
        job->failure = QStringLiteral("意外错误");
    }
}

bool WorkerThreads::runNext(std::unique_lock<std::mutex> &lock) noexcept
{
    if (m_queue.empty())
        return false;
    const JobHandle job = std::move(m_queue.front());
    m_queue.pop_front();
    job->taken = true;
    lock.unlock();
    run(job);
    lock.lock();
    job->done = true;
    m_done.notify_all();
    return true;
}

void WorkerThreads::serve() noexcept
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (runNext(lock))
            continue;
        if (m_stopping)
            return;
        ++m_idle;
        m_work.wait(lock);
        --m_idle;
    }
}

QString WorkerThreads::Wait(const JobHandle &job) noexcept
{
    if (!job)
        return QString();
    std::unique_lock lock(m_lock);
    if (!job->taken) {
        // No thread came for it (none could be had, or all are busy): done
        // here rather than waited for.
        const auto at = std::find(m_queue.begin(), m_queue.end(), job);
        if (at != m_queue.end())
            m_queue.erase(at);
        job->taken = true;
        lock.unlock();
        run(job);
        lock.lock();
        job->done = true;
    } else {
        m_done.wait(lock, [&job] { return job->done; });
    }
    return job->failure;
}

QString WorkerThreads::hear(std::future<void> &thread) noexcept
{
    try {
        thread.get();
    } catch (const std::exception &ended) {
        return ThreadFailureReason(ended);
    } catch (...) {
        return QStringLiteral("意外错误");
    }
    return QString();
}

QString WorkerThreads::Failure() noexcept
{
    const std::lock_guard hold(m_lock);
    // Before the end, a thread that has ended has failed.
    for (std::future<void> &thread : m_threads) {
        if (thread.valid()
            && thread.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            QString failure = hear(thread);
            if (m_failure.isEmpty())
                m_failure = std::move(failure);
        }
    }
    return m_failure;
}

void WorkerThreads::Stop() noexcept
{
    std::vector<std::future<void>> threads;
    {
        const std::lock_guard hold(m_lock);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_work.notify_all();
    for (std::future<void> &thread : threads) {
        if (!thread.valid())
            continue;
        // Heard outside the lock: a thread that starts late serves here.
        QString failure = hear(thread);
        const std::lock_guard hold(m_lock);
        if (m_failure.isEmpty())
            m_failure = std::move(failure);
    }
    // Work nobody waited for and no thread took is not left undone.
    std::unique_lock lock(m_lock);
    while (runNext(lock)) { }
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

QString ThreadFailureReason(const std::exception &failure) noexcept
{
    try {
        if (dynamic_cast<const std::bad_alloc *>(&failure))
            return QStringLiteral("内存不足");
        if (const auto *system = dynamic_cast<const std::system_error *>(&failure))
            return SystemErrorText(system->code().value());
        return QStringLiteral("意外错误:%1").arg(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        return QStringLiteral("内存不足"); // the words themselves found no room
    }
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
