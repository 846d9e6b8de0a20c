/*
 * Checks the book's sector ciphers at two levels: the block primitives against fixed vectors, then
 * the whole-buffer calls against expected bytes built from those same primitives. The key table is
 * loaded once before the tests and no test assigns to it afterwards. Random buffers come from
 * fixed seeds, so a failure can be repeated. The later tests use buffers of about 4 MiB that are
 * split over threads, and look at how the slices are delivered, how a refused slice or a failing
 * thread ends the run, and whether simultaneous calls disturb one another.
 */
#include "bookgen/bookcipher.h"
#include "bookgen/keyfile.h"
#include "helper_threadstarter.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The hex text must decode to at least N bytes, because copy_n reads N bytes without checking the
// length. Longer input is cut to its first N bytes.
template <std::size_t N> std::array<unsigned char, N> KeyFromHex(const char *hex)
{
    const QByteArray bytes = Hex(hex);
    std::array<unsigned char, N> key {};
    std::copy_n(bytes.constData(), N, key.begin());
    return key;
}

// The same size and seed give the same bytes on each run. Whole 32-bit words are filled first,
// then the remainder byte by byte: for 511 bytes, 127 words cover 508 and the loop adds the last
// 3.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// The non-const data() detaches a shared QByteArray first, so writing through this pointer leaves
// other copies, such as a test's `original`, untouched.
unsigned char *Data(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

// What a whole-buffer call of type `type` must produce, built from the
// primitive layer with the key entry that type selects.
QByteArray ExpectedCipherText(const BookSectorKeys &keys, unsigned type, QByteArray bytes)
{
    // Types 2 to 11 select DES, 12 to 21 AES and 22 to 31 IDEA, each with ten key entries; type 15
    // uses keys.aes[3]. Types 0 and 1 must not come here: type - 2 would wrap round to a huge
    // index.
    const auto direction = CipherDirection::Encrypt;
    if (type >= 22) {
        Key128 key;
        std::copy_n(keys.idea[type - 22].constData(), 16, key.begin());
        // Only whole 512-byte sectors are enciphered here and for DES. With 700 bytes, 700 / 512 *
        // 512 gives 512 and the last 188 stay plain.
        IdeaCryptBlocks(key, direction, Data(bytes), bytes.size() / 512 * 512);
    } else if (type >= 12) {
        Key128 key;
        std::copy_n(keys.aes[type - 12].constData(), 16, key.begin());
        // The full size is passed on, so a tail shorter than a 16-byte block is left to
        // AesCryptBlocks. The expected bytes therefore have that tail unchanged.
        AesCryptBlocks(key, direction, Data(bytes), bytes.size());
    } else {
        DesKey key;
        // DES keys are configured as strings and have to be derived first, whereas the AES and
        // IDEA entries are used directly as 16 raw key bytes.
        DesStringToKey(keys.des[type - 2], &key);
        DesCryptBlocks(key, direction, Data(bytes), bytes.size() / 512 * 512);
    }
    return bytes;
}

} // namespace

class TestBookCipher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot before the others and skips them all if it fails, so no test runs
    // with a half-filled key table.
    void initTestCase();
    void publishedVectors_data();
    void publishedVectors();
    void weakDesKeyIsUsable();
    void desStringToKey_data();
    void desStringToKey();
    void plainTypes_data();
    void plainTypes();
    void everyTypeRoundTrips();
    void partialUnitsStayPlain_data();
    void partialUnitsStayPlain();
    void equalBlocksEncipherEqually();
    void largeBuffersMatchSingleCall_data();
    void largeBuffersMatchSingleCall();
    void slicesGoOutEnciphered_data();
    void slicesGoOutEnciphered();
    void sliceRefusedByDoneFails();
    void threadFailureFailsTheRun_data();
    void threadFailureFailsTheRun();
    void concurrentCallsDoNotInterfere();
    void missingKeyFails();

private:
    // Filled by initTestCase. The threads in concurrentCallsDoNotInterfere read it without a lock,
    // which holds only while nothing writes to it.
    BookSectorKeys m_keys;
};

void TestBookCipher::initTestCase()
{
    BookKeys keys;
    QString error;
    QVERIFY2(LoadBookKeyFile(
                 QuorvelTest::dataPath(u"/keys/test-book-keys.ini"), &keys, &error),
        qPrintable(error));
    m_keys = keys.sectors;
}

void TestBookCipher::publishedVectors_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::newRow("AES-128 FIPS-197 C.1")
        << "aes" << Hex("000102030405060708090a0b0c0d0e0f")
        << Hex("00112233445566778899aabbccddeeff") << Hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("AES-128 FIPS-197 B")
        << "aes" << Hex("2b7e151628aed2a6abf7158809cf4f3c")
        << Hex("3243f6a8885a308d313198a2e0370734") << Hex("3925841d02dc09fbdc118597196a0b32");
    QTest::newRow("DES classic") << "des" << Hex("133457799bbcdff1") << Hex("0123456789abcdef")
                                 << Hex("85e813540f0ab405");
    // The published IDEA vector with the two bytes of every 16-bit word
    // exchanged, in key, plain text and cipher text.
    QTest::newRow("IDEA words low byte first")
        << "idea" << Hex("01000200030004000500060007000800") << Hex("0000010002000300")
        << Hex("fb112bed9801e56d");
}

void TestBookCipher::publishedVectors()
{
    QFETCH(QString, cipher);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipherText);

    // Two copies of the block: codebook mode enciphers each on its own.
    QByteArray buffer = plain + plain;
    // Works on `buffer` in place, so the order of calls matters: the decrypting call below takes
    // the cipher text that the encrypting call left there.
    auto run = [&](CipherDirection direction) {
        if (cipher == QLatin1String("des"))
            return DesCryptBlocks(
                KeyFromHex<8>(key.toHex()), direction, Data(buffer), buffer.size());
        if (cipher == QLatin1String("aes"))
            return AesCryptBlocks(
                KeyFromHex<16>(key.toHex()), direction, Data(buffer), buffer.size());
        return IdeaCryptBlocks(KeyFromHex<16>(key.toHex()), direction, Data(buffer), buffer.size());
    };
    QVERIFY(run(CipherDirection::Encrypt));
    // Comparing as hex makes a failure print readable digits instead of raw bytes.
    QCOMPARE(buffer.toHex(), (cipherText + cipherText).toHex());
    QVERIFY(run(CipherDirection::Decrypt));
    QCOMPARE(buffer.toHex(), (plain + plain).toHex());
}

void TestBookCipher::weakDesKeyIsUsable()
{
    // 01..01 is a weak DES key (enciphering twice gives the plain text back);
    // a key derived from a configured string may be one.
    const DesKey weak = KeyFromHex<8>("0101010101010101");
    QByteArray buffer = Hex("0123456789abcdef");
    QVERIFY(DesCryptBlocks(weak, CipherDirection::Encrypt, Data(buffer), 8));
    // Without this check a cipher that did nothing at all would also give the plain text back
    // after two passes.
    QVERIFY(buffer != Hex("0123456789abcdef"));
    QVERIFY(DesCryptBlocks(weak, CipherDirection::Encrypt, Data(buffer), 8));
    QCOMPARE(buffer.toHex(), QByteArray("0123456789abcdef"));
}

void TestBookCipher::desStringToKey_data()
{
    // Expected keys computed with OpenSSL's triple DES (des-ede3, key
    // 0123456789ABCDEF FEDCBA9876543210 0123456789ABCDEF).
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty: one pass") << QByteArray() << Hex("1a4d672dca6cb335");
    // The text is taken eight characters at a time, so the ninth character, I, causes a second
    // pass.
    QTest::newRow("nine characters: two passes")
        << QByteArray("ABCDEFGHI") << Hex("468b9159f5ab493b");
    // Masking with 0x7F turns 0xC1 into 0x41, 'A', and 0xC8 into 0x48, 'H'. The text becomes
    // ABCDEFGHI and must give the same key as the row above.
    QTest::newRow("high bits are masked")
        << QByteArray("\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8I") << Hex("468b9159f5ab493b");
    QTest::newRow("thirty-two characters: four passes")
        << QByteArray("K7pQ2rX9mB4vN8cT1wZ6yH3jL5dF0gSa") << Hex("34f6cb81a83d1df5");
}

void TestBookCipher::desStringToKey()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    DesKey derived {};
    QVERIFY(DesStringToKey(text, &derived));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(derived.data()), 8).toHex(), key.toHex());
}

void TestBookCipher::plainTypes_data()
{
    QTest::addColumn<unsigned>("type");
    // 1 and 32 lie just outside the enciphered range of 2 to 31. 0x10C has the low byte 12, an AES
    // type, so it would be enciphered if the type were cut down to one byte.
    for (unsigned type : { 0u, 1u, 32u, 255u, 0x10Cu })
        QTest::addRow("type %u", type) << type;
}

void TestBookCipher::plainTypes()
{
    QFETCH(unsigned, type);
    // The type doubles as the seed, so each row works on different bytes.
    const QByteArray original = RandomBytes(1024, type);
    QByteArray buffer = original;
    QVERIFY(EncryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    QCOMPARE(buffer, original);
    QVERIFY(DecryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    QCOMPARE(buffer, original);
}

void TestBookCipher::everyTypeRoundTrips()
{
    const QByteArray original = RandomBytes(3 * 512, 7);
    // Encryption is compared with the primitives before decryption is tried. A round trip alone
    // would also pass if both directions picked the same wrong key.
    for (unsigned type = 2; type <= 31; ++type) {
        QByteArray buffer = original;
        QVERIFY(EncryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
        // The type picks the family and the key entry type - first type.
        QVERIFY2(buffer == ExpectedCipherText(m_keys, type, original),
            qPrintable(QString::number(type)));
        // Eight bytes is the DES and IDEA block. For AES this checks both halves of each 16-byte
        // block, so no part of the buffer may be left plain.
        for (int block = 0; block < buffer.size(); block += 8)
            QVERIFY(buffer.mid(block, 8) != original.mid(block, 8));
        QVERIFY(DecryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
        QVERIFY2(buffer == original, qPrintable(QString::number(type)));
    }
    // Neighbouring entries are different keys.
    QByteArray first = original, last = original;
    QVERIFY(EncryptBookSectors(m_keys, 22, first.data(), first.size()));
    QVERIFY(EncryptBookSectors(m_keys, 31, last.data(), last.size()));
    // Types 22 and 31 are the first and last IDEA entries. Equal results would mean that the index
    // is ignored or the table repeats a key.
    QVERIFY(first != last);
}

void TestBookCipher::partialUnitsStayPlain_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("length");
    // The number of leading bytes that must be enciphered; everything from there to the end stays
    // as it was.
    QTest::addColumn<int>("changed");
    QTest::newRow("DES 700") << 2u << 700 << 512;
    // AES works in 16-byte blocks, not sectors: 700 / 16 is 43 whole blocks, which makes 688 bytes
    // and leaves 12 plain.
    QTest::newRow("AES 700") << 21u << 700 << 688;
    QTest::newRow("IDEA 700") << 31u << 700 << 512;
    QTest::newRow("DES below a sector") << 11u << 511 << 0;
    QTest::newRow("AES below a block") << 12u << 15 << 0;
    // 504 bytes are 63 whole IDEA blocks but less than one sector, so nothing may change. The
    // sector decides here, not the block.
    QTest::newRow("IDEA below a sector") << 22u << 504 << 0;
    QTest::newRow("empty") << 12u << 0 << 0;
}

void TestBookCipher::partialUnitsStayPlain()
{
    QFETCH(unsigned, type);
    QFETCH(int, length);
    QFETCH(int, changed);
    const QByteArray original = RandomBytes(length, 700);
    QByteArray buffer = original;
    QVERIFY(EncryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    // mid(changed) runs to the end of the buffer, so the whole plain tail is compared at once;
    // with `changed` 0 that is the entire buffer.
    QCOMPARE(buffer.mid(changed), original.mid(changed));
    for (int block = 0; block < changed; block += 8)
        QVERIFY(buffer.mid(block, 8) != original.mid(block, 8));
    QVERIFY(DecryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    QCOMPARE(buffer, original);
}

void TestBookCipher::equalBlocksEncipherEqually()
{
    for (unsigned type : { 5u, 15u, 25u }) {
        QByteArray sector = RandomBytes(512, type);
        const QByteArray block = sector.left(16);
        // Offset 320 is a multiple of both 8 and 16, so the copy falls on block boundaries for all
        // three ciphers. At an unaligned offset the two places would not encipher alike.
        sector.replace(320, 16, block);
        QVERIFY(EncryptBookSectors(m_keys, type, sector.data(), sector.size()));
        QCOMPARE(sector.mid(320, 16), sector.left(16));
        QVERIFY(sector.left(16) != block);
    }
}

void TestBookCipher::largeBuffersMatchSingleCall_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("length");
    // Held as int because QFETCH must name exactly the type given to addColumn; hence the casts in
    // the rows.
    QTest::addColumn<int>("threads");
    // Large enough to be split over several threads; the tails do not fill
    // a slice, a sector or a block.
    const int large = 4 * 1024 * 1024 + 3 * 512;
    QTest::newRow("DES") << 3u << large + 100 << int(ThreadsGiven);
    QTest::newRow("AES sectors") << 13u << large << int(ThreadsGiven);
    // The extra 117 bytes are seven AES blocks, which are enciphered, and 5 bytes that stay plain.
    QTest::newRow("AES blocks and a tail") << 20u << large + 16 * 7 + 5 << int(ThreadsGiven);
    QTest::newRow("IDEA") << 30u << large + 511 << int(ThreadsGiven);
    // The system has no thread to give: the caller does every slice itself.
    QTest::newRow("DES, no thread to be had") << 3u << large + 100 << int(NoThreadToBeHad);
    QTest::newRow("AES, no thread to be had") << 20u << large + 16 * 7 + 5 << int(NoThreadToBeHad);
    QTest::newRow("IDEA, no memory to start a thread")
        << 25u << large + 511 << int(NoMemoryForAThread);
}

void TestBookCipher::largeBuffersMatchSingleCall()
{
    QFETCH(unsigned, type);
    QFETCH(int, length);
    QFETCH(int, threads);
    // Lives until the test returns, so the chosen way of starting threads covers both the
    // encrypting and the decrypting call.
    std::optional<StarterInPlace> starter;
    PutStarter(starter, threads);
    const QByteArray original = RandomBytes(length, type);
    QByteArray buffer = original;
    QVERIFY(EncryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    // QVERIFY instead of QCOMPARE keeps megabytes of bytes out of the failure message.
    QVERIFY(buffer == ExpectedCipherText(m_keys, type, original));
    QVERIFY(DecryptBookSectors(m_keys, type, buffer.data(), buffer.size()));
    QVERIFY(buffer == original);
}

void TestBookCipher::slicesGoOutEnciphered_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("threads");
    const int large = 4 * 1024 * 1024 + 3 * 512;
    QTest::newRow("DES and a tail") << 5u << large + 100 << int(ThreadsGiven);
    QTest::newRow("AES blocks and a tail") << 15u << large + 16 * 7 + 5 << int(ThreadsGiven);
    QTest::newRow("IDEA") << 25u << large << int(ThreadsGiven);
    QTest::newRow("plain: all at once") << 0u << large << int(ThreadsGiven);
    QTest::newRow("DES, no thread to be had") << 5u << large + 100 << int(NoThreadToBeHad);
    QTest::newRow("a single sector") << 15u << 512 << int(ThreadsGiven);
}

// Every slice reaches `done` once, already enciphered, on the thread that
// enciphered it; together they are the buffer, tail and all.
void TestBookCipher::slicesGoOutEnciphered()
{
    QFETCH(unsigned, type);
    QFETCH(int, length);
    QFETCH(int, threads);
    std::optional<StarterInPlace> starter;
    PutStarter(starter, threads);
    const QByteArray original = RandomBytes(length, type + 1);
    // ExpectedCipherText has no branch for plain types, so type 0 is answered here with the
    // original bytes.
    const QByteArray expected = type == 0 ? original : ExpectedCipherText(m_keys, type, original);
    QByteArray buffer = original;
    struct Slice
    {
        std::size_t offset, length;
        std::thread::id thread;
        bool enciphered;
    };
    // True when more than one thread must be seen delivering slices. hardware_concurrency() may
    // return 0 when the count is unknown, and that counts as not shared.
    const bool shared = type != 0 && length > 512 && threads == ThreadsGiven
        && std::thread::hardware_concurrency() > 1;
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Slice> slices;
    // Runs on several threads at once. buffer.data() in the call below has already detached the
    // buffer, so Data(buffer) here only reads the pointer and cannot move the bytes being
    // enciphered.
    const SliceDone done = [&](const unsigned char *slice, std::size_t offset, std::size_t size) {
        const bool enciphered = std::memcmp(slice, expected.constData() + offset, size) == 0
            && slice == Data(buffer) + offset;
        // The comparison above is done without the lock, so slices are checked in parallel; only
        // the shared list needs protection.
        std::unique_lock hold(lock);
        slices.push_back({ offset, size, std::this_thread::get_id(), enciphered });
        arrived.notify_all();
        // On a busy machine the caller could finish its own slice before any
        // thread has started and then take every queued slice itself: it
        // waits here until a thread has delivered one, so the test sees the
        // sharing it means rather than a lucky overlap.
        if (shared && std::this_thread::get_id() == caller) {
            // Waiting releases the lock, which lets the other threads add their slices. The time
            // limit turns a missing thread into a failed check at the end instead of a test that
            // hangs.
            arrived.wait_for(hold, std::chrono::minutes(2), [&] {
                return std::any_of(slices.begin(), slices.end(),
                    [&](const Slice &s) { return s.thread != caller; });
            });
        }
        return true;
    };
    QString reason;
    QVERIFY(EncryptBookSectorsThen(m_keys, type, buffer.data(), buffer.size(), done, &reason));
    QVERIFY(reason.isEmpty());
    QVERIFY(buffer == expected);

    // Slices arrive in any order, so they are sorted by offset before being checked as one chain.
    std::sort(slices.begin(), slices.end(),
        [](const Slice &a, const Slice &b) { return a.offset < b.offset; });
    std::size_t covered = 0;
    std::set<std::thread::id> threadsSeen;
    for (const Slice &slice : slices) {
        // Each slice must begin where the one before it ended, which rules out gaps, overlaps and
        // slices delivered twice.
        QCOMPARE(slice.offset, covered);
        QVERIFY(slice.enciphered);
        covered += slice.length;
        threadsSeen.insert(slice.thread);
    }
    QCOMPARE(covered, std::size_t(length));
    // The caller takes the first slice; the others go out from the threads
    // that enciphered them, not back through the caller.
    QVERIFY(slices.front().thread == caller);
    // Checked both ways: a shared run must show at least two threads, and the plain, single-sector
    // and no-thread rows must show just the caller.
    QCOMPARE(threadsSeen.size() > 1, shared);
}

// A slice that `done` cannot take fails the run; `done` keeps its reason,
// and the other slices still go out.
void TestBookCipher::sliceRefusedByDoneFails()
{
    QByteArray buffer = RandomBytes(4 * 1024 * 1024, 9);
    // Atomic because `done` is called from several threads.
    std::atomic_int calls { 0 };
    const SliceDone done = [&](const unsigned char *, std::size_t offset, std::size_t) {
        ++calls;
        // Refuses only the slice at offset 0 and accepts the others.
        return offset != 0;
    };
    QString reason = QStringLiteral("unchanged");
    QVERIFY(!EncryptBookSectorsThen(m_keys, 15, buffer.data(), buffer.size(), done, &reason));
    QCOMPARE(reason, QStringLiteral("unchanged"));
    // One slice for each hardware thread, at least 1 and at most 16: 8 threads give 8 calls, 32
    // give 16. Reaching the full count shows that the refusal did not stop the remaining slices.
    QCOMPARE(calls.load(),
        int(std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 16)));
}

void TestBookCipher::threadFailureFailsTheRun_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<bool>("encipher");
    QTest::newRow("enciphering DES") << 5u << true;
    QTest::newRow("enciphering AES") << 15u << true;
    QTest::newRow("deciphering IDEA") << 25u << false;
}

// A thread sharing the work that runs out of memory fails the whole call
// with that reason, instead of leaving its slice as it was.
void TestBookCipher::threadFailureFailsTheRun()
{
    QFETCH(unsigned, type);
    QFETCH(bool, encipher);
    if (std::thread::hardware_concurrency() < 2)
        QSKIP("one core: no slice goes to a thread of its own");
    // Must outlive both calls below, since each of them starts threads of its own.
    const StarterInPlace starter(OutOfMemoryOnce::Starter);
    QByteArray buffer = RandomBytes(4 * 1024 * 1024, type);
    OutOfMemoryOnce::Arm(false);
    QVERIFY(!(encipher ? EncryptBookSectors : DecryptBookSectors)(
        m_keys, type, buffer.data(), buffer.size()));
    // Shows that the armed failure really happened, so the call did not return false for some
    // other reason.
    QVERIFY(OutOfMemoryOnce::Spent());

    // The first call has used up the failure, so it is armed again. The buffer may be partly
    // processed by now, which does not matter because only the result and the reason are checked.
    OutOfMemoryOnce::Arm(false);
    QString reason;
    QVERIFY(!EncryptBookSectorsThen(
        m_keys, type, buffer.data(), buffer.size(), [](auto...) { return true; }, &reason));
    QCOMPARE(reason, QStringLiteral("内存不足"));
}

void TestBookCipher::concurrentCallsDoNotInterfere()
{
    // The generator and the viewer may encipher and decipher at once.
    const QByteArray original = RandomBytes(64 * 512, 42);
    // Two types from each family, so the threads mix different ciphers as well as different keys
    // of one cipher.
    const unsigned types[] = { 2, 12, 22, 9, 19, 29 };
    QByteArray results[std::size(types)];
    bool ok[std::size(types)] = {};
    {
        // The inner scope ends by destroying the jthreads, which joins them. Only after that may
        // `results` and `ok` be read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < std::size(types); ++i) {
            // `i` is captured by value because the loop goes on changing it. Each thread writes
            // only to its own elements of `ok` and `results`, so no lock is needed.
            threads.emplace_back([&, i] {
                ok[i] = true;
                for (int round = 0; round < 20 && ok[i]; ++round) {
                    QByteArray buffer = original;
                    ok[i] = EncryptBookSectors(m_keys, types[i], buffer.data(), buffer.size());
                    results[i] = buffer;
                }
            });
        }
    }
    for (std::size_t i = 0; i < std::size(types); ++i) {
        // The checks are made here and not in the threads, because a failing QVERIFY only returns
        // from the function it stands in.
        QVERIFY(ok[i]);
        QVERIFY(results[i] == ExpectedCipherText(m_keys, types[i], original));
    }
}

void TestBookCipher::missingKeyFails()
{
    // Key strings shorter than a key never make it through the key file;
    // a caller that fills the table itself gets a failure, not plain data.
    const BookSectorKeys empty;
    // A full sector, so the call has something to encipher and must look for the key.
    QByteArray buffer(512, 'x');
    QVERIFY(!EncryptBookSectors(empty, 12, buffer.data(), buffer.size()));
    QVERIFY(!EncryptBookSectors(empty, 22, buffer.data(), buffer.size()));
}

// Supplies main() with a QCoreApplication and no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestBookCipher)
#include "tst_bookcipher.moc"
