#include "bookgen/bookfile.h"

#include "helper_bookreader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray RandomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one enciphering pass over the finished plain bytes gives: the prefix
// as it is, the rest completed to whole sectors with zeros and enciphered.
QByteArray EncipheredCopy(
    QByteArray plain, const BookSectorKeys &keys, unsigned type, qint64 prefix)
{
    const qint64 rest = plain.size() - prefix;
    plain.append(QByteArray((kBookSectorSize - rest % kBookSectorSize) % kBookSectorSize, '\0'));
    EncryptBookSectors(keys, type, plain.data() + prefix, std::size_t(plain.size() - prefix));
    return plain;
}

} // namespace

class TestBookFile : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsOneEncipheringPass_data();
    void sameBytesAsOneEncipheringPass();
    void cipherOnlyBeforeBytesGoOut();
    void failedWriteIsReported();
};

void TestBookFile::sameBytesAsOneEncipheringPass_data()
{
    QTest::addColumn<bool>("sectored");
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<qint64>("prefix");
    QTest::newRow("DES behind the lead-in") << true << 5u << qint64(512);
    QTest::newRow("AES behind the lead-in") << true << 15u << qint64(512);
    QTest::newRow("IDEA behind the lead-in") << true << 25u << qint64(512);
    QTest::newRow("DES behind a prefix of two and a half sectors") << true << 3u << qint64(1280);
    QTest::newRow("no cipher, sectors completed") << true << 0u << qint64(1280);
    QTest::newRow("a plain file") << false << 0u << qint64(512);
}

// Appends, appended files and patches on both sides of the pieces already on
// disk, and reads of what was written, against a copy kept in memory: the
// file ends as one enciphering pass over the finished bytes would leave it.
void TestBookFile::sameBytesAsOneEncipheringPass()
{
    QFETCH(bool, sectored);
    QFETCH(unsigned, type);
    QFETCH(qint64, prefix);
    const BookKeys keys = bookreader::TestKeys();
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media.mp3"));
    const QByteArray mediaBytes = RandomBytes(11 * kMiB + 333, 7);
    {
        QFile out(media);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mediaBytes);
    }

    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("book.part"))));
    QByteArray model;
    const auto writeAt = [&](qint64 offset, const QByteArray &bytes) {
        QVERIFY(file.WriteAt(offset, bytes));
        if (offset + bytes.size() > model.size())
            model.resize(offset + bytes.size(), '\0');
        model.replace(offset, bytes.size(), bytes);
    };
    const auto append = [&](const QByteArray &bytes) {
        QVERIFY(file.Append(bytes));
        model += bytes;
    };
    const auto readBack = [&](qint64 offset, qint64 size) {
        QByteArray bytes;
        QVERIFY(file.ReadAt(offset, size, &bytes));
        QCOMPARE(bytes, model.mid(offset, size));
    };

    append(RandomBytes(600, 1));
    if (sectored)
        QVERIFY(file.SetSectorCipher(keys.sectors, type, prefix));
    append(RandomBytes(3 * kMiB + 17, 2));
    qint64 appended = 0;
    QVERIFY(file.AppendFile(media, &appended));
    QCOMPARE(appended, qint64(mediaBytes.size()));
    model += mediaBytes;
    append(RandomBytes(9 * kMiB + 5, 3)); // more than one piece at once
    // Patches into the prefix, across its end, inside the written pieces,
    // across the end of what is on disk, and behind the end.
    writeAt(4, RandomBytes(40, 4));
    writeAt(prefix - 8, RandomBytes(20, 5));
    writeAt(5 * kMiB + 3, RandomBytes(1500, 6));
    writeAt(file.Size() - 700, RandomBytes(1400, 8));
    writeAt(file.Size() + 300, RandomBytes(10, 9));
    append(RandomBytes(77, 10));
    QCOMPARE(file.Size(), qint64(model.size()));
    readBack(0, 1000);
    readBack(prefix - 3, 600);
    readBack(5 * kMiB, 4000);
    readBack(file.Size() - 2000, 2000);
    QByteArray beyond;
    QVERIFY(!file.ReadAt(file.Size() - 10, 11, &beyond));

    QVERIFY2(file.Commit(), qPrintable(file.ErrorString()));
    readBack(5 * kMiB, 4000);
    QVERIFY(file.Close());
    QVERIFY(!file.Append(QByteArray("late")));
    const QByteArray expected
        = sectored ? EncipheredCopy(model, keys.sectors, type, prefix) : model;
    const QByteArray written = ReadFile(dir.filePath(QStringLiteral("book.part")));
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void TestBookFile::cipherOnlyBeforeBytesGoOut()
{
    const BookKeys keys = bookreader::TestKeys();
    QTemporaryDir dir;
    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("book.part"))));
    QVERIFY(file.Append(QByteArray(9 * kMiB, 'x')));
    QVERIFY(!file.SetSectorCipher(keys.sectors, 5, 512));
    QVERIFY(file.SetSectorCipher(keys.sectors, 5, 16 * kMiB));
}

// A piece that cannot be written fails the next step of the writer, and
// the commit, with the file's name.
void TestBookFile::failedWriteIsReported()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    BookFile file;
    QVERIFY(file.Open(QStringLiteral("/dev/full")));
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = file.Append(QByteArray(5 * kMiB, 'x'));
    QVERIFY(!ok || !file.Commit());
    QVERIFY(file.Failed());
    QVERIFY2(
        file.ErrorString().contains(QStringLiteral("/dev/full")), qPrintable(file.ErrorString()));
    QVERIFY(!file.Close());

    // A file that could not be opened does not close as a success either.
    QTemporaryDir dir;
    BookFile folder;
    QVERIFY(!folder.Open(dir.path()));
    QVERIFY(!folder.Close());
}

QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
