/*
 * Checks the contents block that WriteContentsBlock produces from a small script, by reading back
 * its bytes, recorded positions and reported messages. The shared rows go into a fixture together
 * with made-up text and voice block positions, and the file is padded so that the block begins at
 * a known offset. Expected values are then worked out from the layout: a 64-byte head, 28-byte
 * directory entries, then 36-byte records. Further cases cover a script with rows after the
 * section, one with no section, and a file closed before the write.
 */
#include "helper_blockfixture.h"

#include "bookgen/contentsblock.h"

#include <QTest>

namespace {

constexpr quint32 kText = 1000;
constexpr quint32 kVoice = 2000;
constexpr quint32 kStart = 3000;
// Stands both for a missing reference inside a record and for the position of a block that was not
// written.
constexpr quint32 kNone = 0xFFFFFFFF;

// Text id 4 gives 1000 + 16 + 32 * 4 = 1144.
quint32 textAt(int id)
{
    return kText + 16 + 32 * quint32(id);
}

// Ids here start at 1 for the first voiced row, so row 8 with id 5 gives 2000 + 20 + 160 = 2180.
quint32 voiceAt(int id)
{
    return kVoice + 20 + 32 * quint32(id);
}

// Text ids: rows 0, 2, 4, 6, 8-11 get 0-7. Voice ids: rows 0, 2, 4, 6 get
// 1-4, row 8 gets 5.
QList<QStringList> rows()
{
    return {
        { "1", "", "intro", "level1" },
        { "page", "", "", "p1,m1" },
        { "1", "", "lesson one", "level1" },
        { "page", "", "", "p2,m1" },
        { "1", "", "text" },
        { "page", "", "", "p3,m2" },
        { "2", "", "lesson two", "level2", "v2" },
        { "content" },
        { "", "", "Chapter 1", "page1,level1", "ch1" },
        { "", "", "link a", "hyperlink" },
        { "", "", "link b", "hyperlink" },
        { "", "", "Chapter 2", "page3,level2" },
    };
}

// The positions must be set before WriteContentsBlock runs, because the offsets in its records are
// built on them. Padding puts the end of the file at kStart, where the block is then appended.
void fill(BlockFixture &f, const QList<QStringList> &script)
{
    f.SetRows(script);
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
    f.Pad(int(kStart));
}

} // namespace

class TestContentsBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headAndDirectory();
    void records_data();
    void records();
    void sectionThatIsNotLastIsKept();
    void scriptWithoutContents();
    void failedWriteIsReported();
};

void TestContentsBlock::headAndDirectory()
{
    BlockFixture f;
    fill(f, rows());
    QVERIFY(WriteContentsBlock(*f.ctx));
    // The section's record and the units m1 and m2.
    const quint32 length = 64 + 3 * 28 + 4 * 36;
    // The length comes to 64 + 84 + 144 = 292, so the file must end at 3292.
    QCOMPARE(f.positions.lContents, kStart);
    QCOMPARE(f.positions.lContentsLen, length);
    QCOMPARE(f.file.End(), kStart + length);
    QCOMPARE(f.Bytes(kStart + 4, 4), QByteArray("ctnt"));
    QCOMPARE(f.U32(kStart + 8), 3u);
    QCOMPARE(f.U32(kStart + 12), length);
    QVERIFY(f.ChecksumHolds(kStart, 16));
    QVERIFY(f.report.Has(QStringLiteral("保存目录索引"), -1));

    // The first word is where the group's records start and the second how many it has. Records
    // begin at 64 + 3 * 28 = 148; the section's two take 72 bytes, which puts m1 at 220 and m2 at
    // 256.
    const QList<QList<quint32>> directory {
        { kStart + 148, 2, 0, 0 },
        { kStart + 148 + 72, 1, 1, 2 },
        { kStart + 148 + 108, 1, 2, 2 },
    };
    for (int i = 0; i < directory.size(); ++i) {
        for (int j = 0; j < 4; ++j)
            QCOMPARE(f.U32(kStart + 64 + 28 * i + 4 * j), directory.at(i).at(j));
        QCOMPARE(f.Bytes(kStart + 64 + 28 * i + 16, 12), QByteArray(12, '\0'));
    }
}

void TestContentsBlock::records_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<QList<quint32>>("words"); // +4, +8, +20, +24
    QTest::addColumn<QList<int>>("halves"); // +12, +14, +16
    // Two hyperlink rows behind the entry: their count and the first one's
    // text; they get no record of their own.
    QTest::newRow("entry with links")
        << 0 << QList<quint32> { textAt(4), voiceAt(5), textAt(5), 2 } << QList<int> { 1, 0, 1 };
    QTest::newRow("entry without voice and links")
        << 1 << QList<quint32> { textAt(7), kNone, kNone, 0 } << QList<int> { 3, 0, 2 };
    // The intro's level row comes before any lesson code: no record.
    QTest::newRow("unit m1") << 2 << QList<quint32> { textAt(1), kNone, 0, 0 }
                             << QList<int> { 1, 0, 1 };
    // Row 6 names a voice in its fifth cell, so its id 4 is referenced, while m1's row has none.
    // Units hold 0 at +20, unlike an entry without links, which holds kNone there.
    QTest::newRow("unit m2") << 3 << QList<quint32> { textAt(3), voiceAt(4), 0, 0 }
                             << QList<int> { 3, 0, 2 };
}

void TestContentsBlock::records()
{
    QFETCH(int, record);
    QFETCH(QList<quint32>, words);
    QFETCH(QList<int>, halves);
    BlockFixture f;
    fill(f, rows());
    QVERIFY(WriteContentsBlock(*f.ctx));
    // Records are numbered straight through the groups: 0 and 1 belong to the section, 2 and 3 to
    // the units.
    const qint64 at = kStart + 148 + 36 * record;
    QCOMPARE(f.U32(at), 0u);
    QCOMPARE(f.U32(at + 4), words.at(0));
    QCOMPARE(f.U32(at + 8), words.at(1));
    QCOMPARE(int(f.I16(at + 12)), halves.at(0));
    QCOMPARE(int(f.I16(at + 14)), halves.at(1));
    QCOMPARE(int(f.I16(at + 16)), halves.at(2));
    QCOMPARE(f.U16(at + 18), quint16(0));
    QCOMPARE(f.U32(at + 20), words.at(2));
    QCOMPARE(f.U32(at + 24), words.at(3));
    QCOMPARE(f.Bytes(at + 28, 8), QByteArray(8, '\0'));
}

void TestContentsBlock::sectionThatIsNotLastIsKept()
{
    BlockFixture f;
    QList<QStringList> script = rows();
    script.append({ "dic", "", "", "p1" });
    script.append({ "", "", "word" });
    fill(f, script);
    bool notLast = false;
    QCOMPARE(FindContentsSectionRow(*f.script, &notLast), 7);
    QVERIFY(notLast);
    QVERIFY(WriteContentsBlock(*f.ctx));
    QCOMPARE(f.positions.lContents, kStart);
    // The section still counts two entries, so the rows from "dic" on are not taken as contents.
    QCOMPARE(f.U32(kStart + 64 + 4), 2u);
    QCOMPARE(f.report.Count(-1), 2);
}

void TestContentsBlock::scriptWithoutContents()
{
    BlockFixture f;
    fill(f, { { "page", "", "", "p1,m1" }, { "1", "", "one", "level1" } });
    // Having no section counts as success: nothing is written and the end of the file stays put.
    QVERIFY(WriteContentsBlock(*f.ctx));
    QCOMPARE(f.positions.lContents, kNone);
    QCOMPARE(f.positions.lContentsLen, 0u);
    QCOMPARE(f.file.End(), kStart);
}

void TestContentsBlock::failedWriteIsReported()
{
    BlockFixture f;
    fill(f, rows());
    // Closed only after fill, which still needs the file for its padding.
    f.file.Close();
    QVERIFY(!WriteContentsBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("写入目录信息块出错!"), -2));
}

QTEST_GUILESS_MAIN(TestContentsBlock)
#include "tst_contentsblock.moc"
