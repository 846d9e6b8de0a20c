/*
 * Checks the scrambler at three levels: one 8-byte block through TeaEncipherBlock, a buffer
 * through ScrambleData, and a file through CopyFileScrambled. Fixed vectors pin down the block
 * function; the buffer test then uses that function as its reference, and the file tests use
 * ScrambleData, by way of Scrambled, as theirs. When a vector fails, look there first, since the
 * later expectations are computed with the same code. The file tests compare in chunks of 16
 * bytes, two cipher blocks, and a chunk is either plain or scrambled as a whole.
 */
#include "bookgen/scrambler.h"
#include "platform/savefile.h"

#include "helper_filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// The expected words of the "key 2" and "8 cycles" rows belong to this key, so changing it means
// replacing them too.
const ScramblerKey kKey = { 0x01234567, 0x12345678, 0x23456789, 0x3456789A };

// Lays the two words out in little-endian order whatever the host is: 0x01020304 becomes the bytes
// 04 03 02 01.
QByteArray Block(quint32 y, quint32 z)
{
    QByteArray block(8, Qt::Uninitialized);
    qToLittleEndian(y, block.data());
    qToLittleEndian(z, block.data() + 4);
    return block;
}

// The inverse of eight cycles; the devices do this, the program never does.
void UnscrambleBlock(unsigned char *block, const ScramblerKey &key)
{
    quint32 y = qFromLittleEndian<quint32>(block);
    quint32 z = qFromLittleEndian<quint32>(block + 4);
    // Starts from the sum that enciphering ends with and counts it down to zero. The product wraps
    // at 32 bits, which is intended: for eight cycles it is 0xF1BBCDC8.
    quint32 sum = 0x9E3779B9u * kScrambleCycles;
    for (int i = 0; i < kScrambleCycles; ++i) {
        // Enciphering changes y first and then z from the new y, so z has to be undone first,
        // while y still has the value that was used.
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= 0x9E3779B9u;
    }
    qToLittleEndian(y, block);
    qToLittleEndian(z, block + 4);
}

// Takes its argument by value, so the caller's bytes stay plain and can still be compared
// afterwards.
QByteArray Scrambled(QByteArray bytes)
{
    ScrambleData(bytes, bytes.size(), kKey);
    return bytes;
}

// The i * 7 part alone would repeat every 256 bytes; adding i / 256 shifts each such stretch by
// one, so byte 0 is 0 and byte 256 is 1. Data taken from a neighbouring stretch therefore shows up
// as a difference.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 256);
    return bytes;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestScrambler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void teaVectors_data();
    void teaVectors();
    void scrambleLengths_data();
    void scrambleLengths();
    void codebookAndInverse();
    void copyFile_data();
    void copyFile();
    void shortSourceIsZeroFilled();
    void failuresAreReported();
};

void TestScrambler::teaVectors_data()
{
    QTest::addColumn<int>("cycles");
    QTest::addColumn<ScramblerKey>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("expected");
    const ScramblerKey zero {};
    // Published TEA vectors (32 cycles), as words.
    QTest::newRow("TEA zero key") << 32 << zero << Block(0, 0) << Block(0x41EA3A0A, 0x94BAA940);
    QTest::newRow("TEA zero key 2")
        << 32 << zero << Block(0x01020304, 0x05060708) << Block(0x6A2F9CF3, 0xFCCF3C55);
    QTest::newRow("TEA key 2") << 32 << kKey << Block(0, 0) << Block(0x34E943B0, 0x900F5DCB);
    QTest::newRow("TEA key 2, 2") << 32 << kKey << Block(0x01020304, 0x05060708)
                                  << Block(0x773DC179, 0x878A81C0);
    // Eight cycles, the scrambler.
    QTest::newRow("8 cycles zero key") << 8 << zero << Block(0, 0) << Block(0xED285DA1, 0x455B33C1);
    QTest::newRow("8 cycles") << 8 << kKey << Block(0x01020304, 0x05060708)
                              << Block(0x99967479, 0xD90B65FE);
}

void TestScrambler::teaVectors()
{
    QFETCH(int, cycles);
    QFETCH(ScramblerKey, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, expected);
    QByteArray block = plain;
    TeaEncipherBlock(reinterpret_cast<unsigned char *>(block.data()), key, cycles);
    QCOMPARE(block.toHex(), expected.toHex());
    // Rows with the scrambler's own cycle count also go through ScrambleData, which has to give
    // the same block; the 32-cycle rows can only test the block function.
    if (cycles == kScrambleCycles) {
        block = plain;
        ScrambleData(block, block.size(), key);
        QCOMPARE(block.toHex(), expected.toHex());
    }
}

void TestScrambler::scrambleLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("capacity"); // bytes of the buffer
    QTest::addColumn<int>("blocks");
    // A partial last block is scrambled whole, from the buffer's bytes
    // behind the length.
    QTest::newRow("0") << 0 << 0 << 0;
    QTest::newRow("1") << 1 << 8 << 1;
    QTest::newRow("7") << 7 << 8 << 1;
    QTest::newRow("8") << 8 << 8 << 1;
    // The second block is made of byte 8, the last one inside the length, and bytes 9 to 15 behind
    // it.
    QTest::newRow("9") << 9 << 16 << 2;
    QTest::newRow("16") << 16 << 16 << 2;
    QTest::newRow("17") << 17 << 24 << 3;
    // A length cut to 16 bits would be 70000 - 65536 = 4464 and leave most of the buffer plain.
    QTest::newRow("70000: past 16 bits") << 70000 << 70000 << 8750;
    // A buffer that ends inside the last block: that block stays as it is.
    QTest::newRow("7 in a buffer of 7") << 7 << 7 << 0;
    // Bytes 0 to 7 are scrambled; bytes 8 to 12 do not fill a block and must come out unchanged.
    QTest::newRow("13 in a buffer of 13") << 13 << 13 << 1;
}

void TestScrambler::scrambleLengths()
{
    QFETCH(int, length);
    QFETCH(int, capacity);
    QFETCH(int, blocks);
    // A heap buffer of exactly `capacity` bytes: the sanitizer catches any
    // access past its end.
    const QByteArray original = Pattern(capacity);
    // The row with capacity 0 allocates one byte, but the span passed on still has size zero.
    auto buffer = std::make_unique<char[]>(std::max(capacity, 1));
    std::copy_n(original.constData(), capacity, buffer.get());
    ScrambleData(std::span(buffer.get(), std::size_t(capacity)), std::size_t(length), kKey);
    const QByteArray result(buffer.get(), capacity);
    // Whatever lies behind the last expected block must be untouched. When the blocks fill the
    // buffer, both sides are empty.
    QCOMPARE(result.mid(blocks * 8), original.mid(blocks * 8));
    for (int block = 0; block < blocks; ++block) {
        QByteArray expected = original.mid(block * 8, 8);
        TeaEncipherBlock(reinterpret_cast<unsigned char *>(expected.data()), kKey, 8);
        QCOMPARE(result.mid(block * 8, 8), expected);
    }
}

void TestScrambler::codebookAndInverse()
{
    const QByteArray block = Block(0xCAFEBABE, 0x00C0FFEE);
    QByteArray chunk = Scrambled(block + block);
    // Blocks are scrambled independently of each other and of their position, so equal input gives
    // equal output. Chaining them would break this check.
    QCOMPARE(chunk.left(8), chunk.mid(8));
    QVERIFY(chunk.left(8) != block);
    UnscrambleBlock(reinterpret_cast<unsigned char *>(chunk.data()), kKey);
    QCOMPARE(chunk.left(8), block);
}

void TestScrambler::copyFile_data()
{
    QTest::addColumn<int>("sourceSize");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("plainLength");
    QTest::newRow("plain head, scrambled rest") << 1024 << qint64(1024) << qint64(512);
    QTest::newRow("plain copy only") << 1024 << qint64(512) << qint64(512);
    QTest::newRow("all scrambled") << 4096 << qint64(4096) << qint64(0);
    // The chunk at 16 starts below 20 and so stays plain up to byte 31; scrambling begins at 32.
    QTest::newRow("plain length inside a chunk") << 96 << qint64(96) << qint64(20);
    // An end of 150 is rounded up to ten chunks, 160 bytes, and the last ten come from the source,
    // which has them.
    QTest::newRow("end inside a chunk") << 200 << qint64(150) << qint64(16);
    QTest::newRow("several batches") << 200000 << qint64(200000) << qint64(512);
    QTest::newRow("nothing") << 64 << qint64(0) << qint64(0);
}

void TestScrambler::copyFile()
{
    QFETCH(int, sourceSize);
    QFETCH(qint64, end);
    QFETCH(qint64, plainLength);
    QTemporaryDir dir;
    const QByteArray source = Pattern(sourceSize);
    QVERIFY(WriteFile(dir.filePath("source"), source));

    QFile in(dir.filePath("source"));
    QFile out(dir.filePath("destination"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(CopyFileScrambled(in, out, end, plainLength, kKey, &error), qPrintable(error));
    out.close();

    const QByteArray written = ReadFile(dir.filePath("destination"));
    const qint64 chunks = (end + 15) / 16;
    QCOMPARE(written.size(), chunks * 16);
    for (qint64 chunk = 0; chunk < chunks; ++chunk) {
        const QByteArray original = source.mid(chunk * 16, 16);
        // The start of a chunk decides for all of it, even where plainLength falls in its middle.
        const QByteArray expected = chunk * 16 < plainLength ? original : Scrambled(original);
        QCOMPARE(written.mid(chunk * 16, 16), expected);
    }
}

void TestScrambler::shortSourceIsZeroFilled()
{
    // The source ends 8 bytes into a chunk, and end lies a chunk further:
    // the missing bytes are zeros, never a copy of the chunk before.
    QTemporaryDir dir;
    // 1000 is 62 * 16 + 8: the chunk at 992 has eight source bytes and the one at 1008 has none.
    // Both lie past the plain 512 bytes, so the zeros are scrambled as well.
    const QByteArray source = Pattern(1000);
    QVERIFY(WriteFile(dir.filePath("source"), source));
    QFile in(dir.filePath("source"));
    QFile out(dir.filePath("destination"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY(CopyFileScrambled(in, out, 1024, 512, kKey, &error));
    out.close();
    const QByteArray written = ReadFile(dir.filePath("destination"));
    QCOMPARE(written.size(), 1024);
    QCOMPARE(written.mid(992, 16), Scrambled(source.mid(992, 8) + QByteArray(8, '\0')));
    QCOMPARE(written.mid(1008, 16), Scrambled(QByteArray(16, '\0')));
}

void TestScrambler::failuresAreReported()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("source"), Pattern(1024)));
    QFile in(dir.filePath("source"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QString error;

    // A destination that cannot be written.
    QVERIFY(WriteFile(dir.filePath("readonly"), QByteArray(16, 'x')));
    QFile readOnly(dir.filePath("readonly"));
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    // Has to come before the call that triggers the warning; the test also fails if the expected
    // message never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QIODevice::write.*ReadOnly device"));
    QVERIFY(!CopyFileScrambled(in, readOnly, 1024, 512, kKey, &error));
    QVERIFY(error.contains(QLatin1String("readonly")));

    // A source that cannot be read.
    error.clear();
    QFile notOpen(dir.filePath("source"));
    // The destination is opened properly, so the failure can only come from the source.
    QFile out(dir.filePath("destination"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("seek: IODevice is not open"));
    QVERIFY(!CopyFileScrambled(notOpen, out, 1024, 512, kKey, &error));
    QVERIFY(!error.isEmpty());

    // A package being saved stops growing half-way, as on a full disk: the
    // author hears the system's reason, for the file the author knows.
    const QString big = dir.filePath("big");
    QVERIFY(WriteFile(big, Pattern(256 * 1024)));
    QFile bigSource(big);
    QVERIFY(bigSource.open(QIODevice::ReadOnly));
    const QString target = dir.filePath("demo.spd");
    ContainedSaveFile saved(target, QString());
    QVERIFY2(saved.open(&error), qPrintable(error));
    {
        // The limit of 100 KiB lies below the 256 KiB to be copied, so the copy starts normally
        // and fails on the way. The inner scope ends the limit object before the message is
        // compared.
        const FileSizeLimit limit(100 * 1024);
        QVERIFY(limit.IsSet());
        QVERIFY(!CopyFileScrambled(bigSource, saved.device(), 256 * 1024, 512, kKey, &error));
    }
    // The whole text is compared, so the message must name the target path given to
    // ContainedSaveFile, in the platform's own separators.
    QCOMPARE(error,
        QStringLiteral("写入%1出错:文件超出了允许的大小").arg(QDir::toNativeSeparators(target)));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestScrambler)
#include "tst_scrambler.moc"
