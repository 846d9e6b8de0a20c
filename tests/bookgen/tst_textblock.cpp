/*
 * Builds text blocks from small scripts and reads the bytes back at known positions. A test gives
 * the fixture its rows, may pad the file and set lText to the new end, calls WriteTextBlock, then
 * checks file, positions and report. The layout relied on is a 16-byte head (tag at +4, size at
 * +8, record count at +12), 32-byte records, the text bytes, then a lyric table or key point lists
 * if the script has them.
 */
#include "bookgen/bookgenerator.h"
#include "bookgen/recordids.h"
#include "bookgen/textblock.h"

#include "helper_blockfixture.h"

#include <QTest>

namespace {

// The bytes the markup compiler makes of "&*x*&": an underlined x.
QByteArray UnderlinedX()
{
    // The result is 41 bytes long, 4 + 32 + 1 + 4, and the record test places the next text by
    // that length.
    QByteArray block(32, '\0');
    block[16] = 1;
    return QByteArray("\xFF\xFF\x88\x80", 4) + block + "x" + QByteArray("\xFF\xFE\x88\x80", 4);
}

} // namespace

// A slot ending in _data fills the rows for the slot of the same name. Tests that write a block
// build their own BlockFixture, so they share no file or script.
class TestTextBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void emptyScript();
    void recordsFollowContentRows();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void cutCellsAreNamed_data();
    void cutCellsAreNamed();
    void customGlyphs();
    void lyricTable();
    void keyPointLists();
    void failedWriteFails();
    void stopEndsWithoutError();

private:
    QTemporaryDir m_home;
};

void TestTextBlock::initTestCase()
{
    // Self-made glyphs are noted in the monthly run log of the program folder.
    qputenv("QUORVEL_HOME", m_home.path().toLocal8Bit());
}

// A page row alone gives no record, so the block is a bare head in bytes 64 to 79. The write
// succeeds even though the lack of lyric marks is reported.
void TestTextBlock::emptyScript()
{
    BlockFixture f;
    f.SetRows({ { "page", "", "", "p1" } });
    f.Pad(64);
    f.positions.lText = 64;
    QVERIFY(WriteTextBlock(*f.ctx));

    QCOMPARE(f.file.End(), 64u + 16u);
    QCOMPARE(f.Bytes(68, 4), QByteArray("text"));
    QCOMPARE(f.U32(72), 16u);
    QCOMPARE(f.U32(76), 0u);
    QVERIFY(f.ChecksumHolds(64, 4));
    QCOMPARE(f.positions.lTextLen, 16u);
    QCOMPARE(f.positions.lLyricTable, 0u);
    QVERIFY(f.report.Has("没有找到歌词标识", -2));
}

// Voice ids run apart from text ids: v1 has 1, v2 and v3 use up 2 and 3, the "null" voice of the
// underlined row takes 4 and v4 gets 5.
void TestTextBlock::recordsFollowContentRows()
{
    BlockFixture f;
    f.SetRows({
        { "page", "", "", "p1-p2", "stray" }, // a section row owns no voice record
        { "1", "", "ab", "", "v1" },
        { "", "", "", "", "v2,v3" }, // voice without text: a text record without bytes
        { "2", "", "&*x*&", "en", "" }, // text alone: its "null" voice
        { "", "", "", "", "" }, // neither: no record
        { "3", "", "中文", "centre,newline", "v4" },
    });
    f.Pad(100);
    f.positions.lText = 100;
    ScriptRecordIds ids;
    QVERIFY(WriteTextBlock(*f.ctx, &ids));

    const quint32 table = 100 + 16;
    const quint32 texts = table + 4 * 32;
    QCOMPARE(f.U32(100 + 12), 4u);
    // The size field leaves out the record table: 16 + 2 + 41 + 4 = 63, while the file grows by 63
    // + 128 bytes.
    QCOMPARE(f.U32(100 + 8), 16u + 2 + 41 + 4);
    QVERIFY(f.ChecksumHolds(100, 4));
    QCOMPARE(f.positions.lTextLen, 16u + 2 + 41 + 4);
    QCOMPARE(f.file.End(), texts + 2 + 41 + 4);

    struct Expected
    {
        quint32 offset, size, attr, firstVoice;
        quint16 voices;
        quint32 kind;
    };
    // Offsets count from the start of the file, not of the block: texts is 116 + 128 = 244, so the
    // underlined text is at 246. The voice-only row keeps its text id, but its record names no
    // voices.
    const Expected expected[] = {
        { texts, 2, 0, 1, 1, 0 },
        { 0xFFFFFFFF, 0, 0, 0, 0, 0 },
        { texts + 2, 41, 0x1, 4, 1, 0 },
        { texts + 43, 4, 0, 5, 1, 18 },
    };
    for (int i = 0; i < 4; ++i) {
        const quint32 at = table + 32 * i;
        QCOMPARE(f.U32(at + TEXT_RECORD_OFFSET), expected[i].offset);
        QCOMPARE(f.U32(at + TEXT_RECORD_SIZE), expected[i].size);
        QCOMPARE(f.U32(at + TEXT_RECORD_ATTR), expected[i].attr);
        QCOMPARE(f.U32(at + TEXT_RECORD_FIRST_VOICE), expected[i].firstVoice);
        QCOMPARE(f.U16(at + TEXT_RECORD_VOICE_COUNT), expected[i].voices);
        QCOMPARE(f.U32(at + TEXT_RECORD_KIND), expected[i].kind);
        QCOMPARE(f.U32(at + TEXT_RECORD_KEY_POINTS), 0u);
    }
    QCOMPARE(f.Bytes(texts, 2), QByteArray("ab"));
    QCOMPARE(f.Bytes(texts + 2, 41), UnderlinedX());
    QCOMPARE(f.Bytes(texts + 43, 4), cp936::encode(QStringLiteral("中文")));

    QCOMPARE(ids.textId, (std::vector<int> { -1, 0, 1, 2, -1, 3 }));
    // Later blocks find the same ids through the script list's counts.
    QCOMPARE(f.script->CountItemsBefore(SCRIPT_COL_TEXT, 5), 3);
    QCOMPARE(f.script->CountItemsBefore(SCRIPT_COL_TEXT, 3), 2);
}

// The limit is in bytes, not characters. 中 takes two bytes in code page 936, so 4094 letters and 中
// make 4096; a cut at 4095 would split the character, and the text ends at 4094 instead.
void TestTextBlock::longTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("5000 bytes") << QString(5000, u'a') << 4095;
    QTest::newRow("exactly 4095") << QString(4095, u'a') << 4095;
    QTest::newRow("a character across the limit stays out")
        << QString(4094, u'a') + QStringLiteral("中") << 4094;
}

void TestTextBlock::longTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(int, stored);
    BlockFixture f;
    f.SetRows({ { "1", "", text, "", "" } });
    QVERIFY(WriteTextBlock(*f.ctx));
    QCOMPARE(f.U32(16 + TEXT_RECORD_SIZE), quint32(stored));
    QCOMPARE(f.file.End(), quint32(16 + 32 + stored));
}

// Every text cell the book holds only the start of is named in the build
// log, once, at the author's row, as a warning: rows a rewrite adds or
// fills show another row's text and move the rows below them.
void TestTextBlock::cutCellsAreNamed_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("named");
    const auto named = [](int row, int whole, int kept) {
        return QStringLiteral("警告:点读脚本第 %1 行第 3 列有 %2 字节，超过书本能存的 4095 字节，"
                              "书本中只有它的前 %3 字节；请把它分成几行")
            .arg(row)
            .arg(whole)
            .arg(kept);
    };
    const QString a5000(5000, u'a');
    QTest::newRow("over the limit")
        << QStringList { "1||a", "2||" + a5000 } << QStringList { named(2, 5000, 4095) };
    QTest::newRow("at the limit") << QStringList { "1||" + QString(4095, u'a') } << QStringList();
    QTest::newRow("a character across the limit stays out")
        << QStringList { "1||" + QString(4094, u'a') + QStringLiteral("中") }
        << QStringList { named(1, 4096, 4094) };
    QTest::newRow("rewritten rows") << QStringList { "1|c0|" + a5000 + "||v1", "|c1|b||vb",
        "2||two|rewrite=1", "3||" + QString(4100, u'a') }
                                    << QStringList { named(1, 5000, 4095), named(4, 4100, 4095) };
}

void TestTextBlock::cutCellsAreNamed()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, named);
    BlockFixture f;
    QList<QStringList> cells;
    for (const QString &row : rows)
        cells << row.split(u'|');
    f.SetRows(cells);
    // The rewrite can add and move rows, so it runs before the count cache is turned on and the
    // block is written.
    PrepareGenerationScript(*f.script);
    f.script->EnableCountCache();
    QVERIFY(WriteTextBlock(*f.ctx));
    QStringList warnings;
    for (const auto &[text, step] : std::as_const(f.report.lines)) {
        // A warning reported under a step other than -1 gets the step added to its text, which
        // makes the comparison fail and shows the step.
        if (text.startsWith(u"警告"))
            warnings << text + (step == -1 ? QString() : QStringLiteral(" (step %1)").arg(step));
    }
    QCOMPARE(warnings, named);
}

// With "sc" the cell 0xB0A1 becomes the two bytes B0 A1; without it the six characters are stored
// as typed, right behind those two bytes.
void TestTextBlock::customGlyphs()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "0xB0A1", "sc", "" }, { "2", "", "0xB0A1", "", "" } });
    QVERIFY(WriteTextBlock(*f.ctx));
    const quint32 texts = 16 + 2 * 32;
    QCOMPARE(f.Bytes(texts, 2), QByteArray("\xB0\xA1"));
    // Without "sc" the code is text.
    QCOMPARE(f.U32(16 + 32 + TEXT_RECORD_SIZE), 6u);
    QCOMPARE(f.Bytes(texts + 2, 6), QByteArray("0xB0A1"));
}

// Marks of the "sg" rows go into one table in script order, four bytes each: minutes in the top
// byte, seconds in the next, the digits after the point in the low half. [1:05.50] gives 1, 5 and
// 50 (0x32); [0:10.5] gives 0, 10 and 5, as the fraction is not scaled to 50.
void TestTextBlock::lyricTable()
{
    BlockFixture f;
    f.SetRows({
        { "1", "", "[1:05.50]la[0:10.5]li", "sg", "" },
        { "2", "", "[9:99.9] not a song", "", "" },
        { "3", "", "[2:00.0]x[", "sg", "" }, // a final "[" opens no mark
        { "4", "", "no marks", "sg", "" },
    });
    QVERIFY(WriteTextBlock(*f.ctx));

    const quint32 table = f.positions.lLyricTable;
    QVERIFY(table > 0);
    QCOMPARE(f.file.End(), table + 12);
    QCOMPARE(f.U32(table), 0x01050032u);
    QCOMPARE(f.U32(table + 4), 0x000A0005u);
    QCOMPARE(f.U32(table + 8), 0x02000000u);

    // The flag needs both "sg" and a mark: the second row has a mark but no "sg", the fourth has
    // "sg" but no mark, and both stay clear.
    QCOMPARE(f.U32(16 + TEXT_RECORD_ATTR) & kTextAttrLyrics, kTextAttrLyrics);
    QCOMPARE(f.U32(16 + 32 + TEXT_RECORD_ATTR) & kTextAttrLyrics, 0u);
    QCOMPARE(f.U32(16 + 96 + TEXT_RECORD_ATTR) & kTextAttrLyrics, 0u);
    // The table is counted in the block size.
    QCOMPARE(f.U32(8), table + 12 - 4 * 32);
    QVERIFY(!f.report.Has("没有找到歌词标识", -2));
}

// A list is a count, 28 zero bytes and four bytes a number, so three numbers take 32 + 12 = 44
// bytes and one takes 36. The list of a row without a record is still written and counted in the
// block size.
void TestTextBlock::keyPointLists()
{
    BlockFixture f;
    f.SetRows({
        { "1", "", "word", "key(3,17,42)", "" },
        { "2", "", "", "key(5)", "" }, // no text, no voice: its list belongs to no record
        { "3", "", "next", "", "" },
    });
    QVERIFY(WriteTextBlock(*f.ctx));

    const quint32 texts = 16 + 2 * 32;
    const quint32 first = texts + 4 + 4;
    QCOMPARE(f.U32(16 + TEXT_RECORD_KEY_POINTS), first);
    QCOMPARE(f.U32(first), 3u);
    QCOMPARE(f.Bytes(first + 4, 28), QByteArray(28, '\0'));
    QCOMPARE(f.U32(first + 32), 3u);
    QCOMPARE(f.U32(first + 36), 17u);
    QCOMPARE(f.U32(first + 40), 42u);
    const quint32 second = first + 44;
    QCOMPARE(f.U32(second), 1u);
    QCOMPARE(f.U32(second + 32), 5u);
    // The row below the unattached list keeps its own record clear.
    QCOMPARE(f.U32(16 + 32 + TEXT_RECORD_KEY_POINTS), 0u);
    QCOMPARE(f.file.End(), second + 36);
    QCOMPARE(f.U32(8), 16u + 8 + 44 + 36);
}

// With the file closed, writing the head already fails, and the error must be reported under -2 as
// well as returned.
void TestTextBlock::failedWriteFails()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "ab", "", "" } });
    f.file.Close();
    QVERIFY(!WriteTextBlock(*f.ctx));
    QVERIFY(f.report.Has("写入文本头出错!", -2));
}

// A stop returns false just as a failure does; what tells them apart is that nothing is reported
// under -2.
void TestTextBlock::stopEndsWithoutError()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "ab", "", "" } });
    f.stop = true;
    QVERIFY(!WriteTextBlock(*f.ctx));
    QCOMPARE(f.report.Count(-2), 0);
    QCOMPARE(f.positions.lTextLen, 0u);
}

QTEST_GUILESS_MAIN(TestTextBlock)
#include "tst_textblock.moc"
