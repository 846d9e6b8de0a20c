// The file-name block: the language-name records of names/names.mln behind a
// 16-byte head, or the default record, or nothing for Unicode books.

#include "helper_blockfixture.h"

#include "bookgen/filenameblock.h"
#include "platform/codec.h"

#include <QTest>

// Each test fills a fresh BlockFixture, sets positions.lFileName to the end of the output, calls
// WriteFileNameBlock and reads the bytes back at fixed offsets. In the 16-byte head the tag "name"
// stands at 4, the block's size, head included, at 8 and the record count at 12. Records take 256
// bytes, so three of them give 768 + 16 = 784.
class TestFileNameBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesFile_data();
    void namesFile();
    void defaultRecordWithoutNames();
    void unicodeBookHasHeadOnly();
};

void TestFileNameBlock::namesFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("size");
    QTest::newRow("three records") << "names/names.mln" << 768 << 3u << 784u;
    // The count is rounded down; the whole file is appended and counted.
    QTest::newRow("a partial record") << "names/names.mln" << 700 << 2u << 716u;
    QTest::newRow("written in capitals") << "Names/NAMES.MLN" << 256 << 1u << 272u;
    // An empty file still counts as present: the head stands alone, without the default record.
    QTest::newRow("empty file") << "names/names.mln" << 0 << 0u << 16u;
}

void TestFileNameBlock::namesFile()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    QFETCH(uint, count);
    QFETCH(uint, size);
    BlockFixture f;
    QByteArray names(bytes, '\0');
    // 251 is not a divisor of 256, so consecutive records differ (the second starts with 5) and a
    // swapped or shifted one shows.
    for (int i = 0; i < bytes; ++i)
        names[i] = char(i % 251);
    f.Put(name, names);
    // Starting at 1000 shows that the size field counts the block alone, not the file up to its
    // end.
    f.Pad(1000);
    f.positions.lFileName = f.file.End();
    QVERIFY(WriteFileNameBlock(*f.ctx));
    QCOMPARE(f.Bytes(1004, 4), QByteArray("name"));
    QCOMPARE(f.U32(1008), size);
    QCOMPARE(f.U32(1012), count);
    QVERIFY(f.ChecksumHolds(1000, 4));
    QCOMPARE(f.Bytes(1016, bytes), names);
    QCOMPARE(f.file.End(), 1000 + size);
    QCOMPARE(f.report.Count(-2), 0);
}

void TestFileNameBlock::defaultRecordWithoutNames()
{
    BlockFixture f;
    f.snapshot.bookInfo.setTitle(QStringLiteral("快乐英语"));
    f.positions.lFileName = f.file.End();
    QVERIFY(WriteFileNameBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("语言定义不存在，写入默认的长文件名"), -2));
    QCOMPARE(f.U32(8), 272u);
    QCOMPARE(f.U32(12), 1u);
    QVERIFY(f.ChecksumHolds(0, 4));
    // The default record fills 256 bytes: 4 for this number, then the title zero-padded to 128 and
    // again to 124.
    QCOMPARE(f.U32(16), 13u);
    const QByteArray title = cp936::encode(QStringLiteral("快乐英语"));
    QCOMPARE(f.Bytes(20, 128), title + QByteArray(128 - title.size(), '\0'));
    QCOMPARE(f.Bytes(148, 124), title + QByteArray(124 - title.size(), '\0'));
}

void TestFileNameBlock::unicodeBookHasHeadOnly()
{
    BlockFixture f;
    f.snapshot.bookInfo.nTextEncoding = 1;
    // With names present, only the encoding can be why no records follow.
    f.Put("names/names.mln", QByteArray(512, 'n'));
    f.positions.lFileName = f.file.End();
    QVERIFY(WriteFileNameBlock(*f.ctx));
    QCOMPARE(f.file.End(), 16u);
    QCOMPARE(f.U32(8), 16u);
    QCOMPARE(f.U32(12), 0u);
    QVERIFY(f.ChecksumHolds(0, 4));
}

QTEST_GUILESS_MAIN(TestFileNameBlock)
#include "tst_filenameblock.moc"
