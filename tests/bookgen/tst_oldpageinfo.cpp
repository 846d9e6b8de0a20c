/*
 * Checks the bytes that WriteOldPageInfo appends for a one-page book and, apart from that, the bit
 * reduction of ReduceOldOutlineKind. The block tests share one pattern: the fixture gets script
 * rows, a picture, outline files and hand-made text and voice tables, the writer runs once, and
 * the test reads the file back at computed offsets. The tables and their positions have to be in
 * place before the writer runs, because the expected text pairs are values planted in the text
 * table. Offsets chain from kStart to the page record, and from its position words to the outlines
 * and the quiz part.
 */
#include "helper_blockfixture.h"

#include "bookgen/oldpageinfo.h"
#include "pageview/outlinefiles.h"

#include <QTest>

namespace {

constexpr quint32 kText = 1000;
constexpr quint32 kVoice = 3000;
constexpr quint32 kStart = 6000;
// Block head of 12 bytes (tag, length, page count) and one index entry of 4 bytes, so the page
// record starts at 6016. This holds for a book of one page; a second page would add an index entry
// and move the record.
constexpr quint32 kPage = kStart + 12 + 4;

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Box edges and the first two points get the same coordinates, so the expected cells do not depend
// on which of the two the writer takes.
OutlineRecord outline(quint32 key)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nLeft = record.geo.nX1 = 100;
    record.geo.nTop = record.geo.nY1 = 200;
    record.geo.nRight = record.geo.nX2 = 300;
    record.geo.nBottom = record.geo.nY2 = 400;
    record.nSide = LeftSide;
    return record;
}

// Text record i starts with (0x10000 + i, i + 1); voice records are only
// counted.
void putTables(BlockFixture &f, int texts, int voices)
{
    // Each table must end before the next Pad target: five texts take 16 + 5 * 32 = 176 bytes from
    // 1000, seven voices 20 + 7 * 32 = 244 bytes from 3000.
    f.Pad(int(kText));
    QByteArray text = u32(0) + "text" + u32(0) + u32(quint32(texts));
    // The planted values differ per record, so a pair found in the output names its source:
    // 0x10002 with 3 can come from record 2 alone.
    for (int i = 0; i < texts; ++i)
        text += u32(0x10000 + i) + u32(i + 1) + QByteArray(24, '\0');
    f.file.Append(text);
    f.Pad(int(kVoice));
    f.file.Append(
        u32(0) + "voic" + u32(3) + u32(0) + u32(quint32(voices)) + QByteArray(32 * voices, '\0'));
    f.Pad(int(kStart));
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
}

void putOutlines(BlockFixture &f, const QString &file, const QList<OutlineRecord> &records)
{
    QString error;
    // The subfolder has to exist before the file is written. A failure ends the run through
    // qFatal, because a QVERIFY in a helper returns from the helper alone and would let the test
    // go on without its outlines.
    QDir().mkpath(QFileInfo(f.folder + file).path());
    if (!WriteOutlineFile(f.folder + file, records, &error))
        qFatal("%s", qPrintable(error));
}

// A book of one page for a point-read machine.
void setUpBook(BlockFixture &f)
{
    BookInfo &book = f.snapshot.bookInfo;
    book.nDevice = 3;
    book.nTotalPages = 1;
    book.nLayout = 1;
    book.bFirstPageLeft = 1;
    f.positions.nStartPage = 1;
}

// Text ids: rows 1-4 get 0-3, row 6 gets 4. Voice ids: row 1 1 and 2, row 2
// 3, row 3 4, row 4 (a text without voice) 5, row 6 6.
void setUp(BlockFixture &f, const QString &quizText = QStringLiteral("Q"),
    const QString &quizVoice = QStringLiteral("qv"), int quizVoices = 1)
{
    // Row 0 opens the page section and row 5 the quiz section; neither takes a text or voice id.
    // Rows 2 and 4 have no number, so they continue outlines 1 and 2.
    setUpBook(f);
    f.SetRows({
        { "page", "", "", "p1,m1,u2,l3" },
        { "1", "", "one", "sg,main", "v1,v2" },
        { "", "", "uno", "", "v3" },
        { "2", "", "two", "pj,sg,u", "v4" },
        { "", "", "ignored", "ig" },
        { "quiz", "", "", "p1-p1" },
        { "1", "", quizText, "", quizVoice },
    });
    f.Put("picture/p001.jpg", "not decoded");
    // Outline 1 drawn as two shapes, a record without number and an outline
    // the page section does not have.
    putOutlines(
        f, "oliFile/p001.oli", { outline(1), outline(1), outline(2), outline(0), outline(5) });
    putOutlines(f, "oliTest/p001.olit", { outline(1) });
    // Voice ids 0 to 5 are used up before the quiz row, hence 6 + quizVoices records. A caller
    // that passes another quizVoice has to pass the number of records it takes as well, or the
    // table's count no longer fits the script.
    putTables(f, 5, 6 + quizVoices);
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The fixture is a local variable of the test functions, so rows share no file or
// script.
class TestOldPageInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindWords_data();
    void kindWords();
    void blockAndPageRecord();
    void outlineRecords_data();
    void outlineRecords();
    void voicePairsPerRecord_data();
    void voicePairsPerRecord();
    void quizPart_data();
    void quizPart();
    void quizVoicesAsTaken_data();
    void quizVoicesAsTaken();
    void course4HasNoOutlines();
    void failedWriteIsReported();
};

// The rows pin down an order of precedence. 0x200 drops the other bits. 0x1000000 stays together
// with one companion: 0x20000000, 0x1000 or 0x2000. Without these two, 0x20000000 beats 0x1000,
// 0x1000 beats 0x20 and 0x400000, and 0x2000 beats 0x20. A mask with none of the deciding bits
// comes back unchanged, as 0x420 does.
void TestOldPageInfo::kindWords_data()
{
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<quint32>("kind");
    QTest::newRow("sg and main") << quint32(0x1000 | 0x20000000) << quint32(0x20000000);
    QTest::newRow("sg alone") << quint32(0x1000) << quint32(0x1000);
    QTest::newRow("pj, sg and u") << quint32(0x20 | 0x1000 | 0x400000) << quint32(0x1000);
    QTest::newRow("0x200 wins") << quint32(0x200 | 0x1000000 | 0x20000000) << quint32(0x200);
    QTest::newRow("0x1000000 with main") << quint32(0x1000000 | 0x20000000) << quint32(0x21000000);
    QTest::newRow("0x1000000 with sg") << quint32(0x1000000 | 0x1000) << quint32(0x1001000);
    QTest::newRow("0x1000000 keeps 0x2000")
        << quint32(0x1000000 | 0x2000 | 0x20) << quint32(0x1002000);
    QTest::newRow("0x2000") << quint32(0x2000 | 0x20) << quint32(0x2000);
    QTest::newRow("none of them") << quint32(0x420) << quint32(0x420);
}

void TestOldPageInfo::kindWords()
{
    QFETCH(quint32, mask);
    QFETCH(quint32, kind);
    QCOMPARE(ReduceOldOutlineKind(mask), kind);
}

void TestOldPageInfo::blockAndPageRecord()
{
    BlockFixture f;
    setUp(f);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    QCOMPARE(f.positions.lOldPageInfo, kStart);
    // The page: its record, five outline positions, three outlines of 74,
    // 74 and 50 bytes, a quiz part of 8 + 20 + 8 + 8 bytes.
    const quint32 pageLength = 48 + 20 + 74 + 74 + 50 + 44;
    // pageLength is 310. The length word of the block counts from its tag, so it is 12 + 4 + 310 =
    // 326, while the page record's own length word leaves out the block head and the index.
    QCOMPARE(f.Bytes(kStart, 4), QByteArray("pags"));
    QCOMPARE(f.U32(kStart + 4), 16 + pageLength);
    QCOMPARE(f.U32(kStart + 8), 1u);
    QCOMPARE(f.U32(kStart + 12), kPage);
    QCOMPARE(f.file.End(), kStart + 16 + pageLength);

    // Words of the page record by index; word 0 is the tag and is compared as bytes. Words 3 to 5
    // are m1, u2, l3 of the page row, word 7 counts the five records of the outline file, word 8
    // (+32) is the position of the quiz part. The last word, 0x20001000, joins the kinds of the
    // two outlines, 0x20000000 and 0x1000.
    const QList<quint32> record { 0, pageLength, 1, 1, 2, 3, 2, 5, kPage + 68 + 74 + 74 + 50, 0, 1,
        0x20001000 };
    QCOMPARE(f.Bytes(kPage, 4), QByteArray("page"));
    for (int i = 1; i < record.size(); ++i)
        QCOMPARE(f.U32(kPage + 4 * i), record.at(i));
    // No record for the outline without number and for outline 5.
    const QList<quint32> table { kPage + 68, kPage + 142, kPage + 216, 0, 0 };
    // The two records without data keep their place in the table as 0, so index i of the table
    // still matches record i of the outline file.
    for (int i = 0; i < table.size(); ++i)
        QCOMPARE(f.U32(kPage + 48 + 4 * i), table.at(i));
    QVERIFY(f.report.Has(QStringLiteral("找不到第1页的第5个勾勒区数据!"), -2));
    QVERIFY(f.report.Has(QStringLiteral("(旧)页信息:完成"), -1));
}

void TestOldPageInfo::outlineRecords_data()
{
    QTest::addColumn<quint32>("at");
    QTest::addColumn<int>("sub");
    QTest::addColumn<quint32>("kind");
    QTest::addColumn<QByteArray>("parts");
    QTest::addColumn<QList<quint32>>("voicePairs");
    QTest::addColumn<QList<quint32>>("textPairs");
    // Pairs are listed flat, two words each. A voice pair is 0 and the voice id; a text pair is
    // the two words planted in the text table, so text id 1 gives 0x10001 and 2.
    const QList<quint32> oneVoices { 0, 1, 0, 2, 0, 3 };
    const QList<quint32> oneTexts { 0x10000, 1, 0x10001, 2 };
    // The parts hold one byte per script row of the outline, the number of voice records of that
    // row: 2 for "one" and 1 for "uno". The length is passed to QByteArray because outline 2 has a
    // zero byte there, which would end a plain C string.
    QTest::newRow("outline 1") << kPage + 68 << 0 << quint32(0x20000000)
                               << QByteArray("\x02\x01", 2) << oneVoices << oneTexts;
    // The second shape of outline 1 counts its sub number up.
    QTest::newRow("outline 1, second shape") << kPage + 142 << 1 << quint32(0x20000000)
                                             << QByteArray("\x02\x01", 2) << oneVoices << oneTexts;
    // The ignored text row has no text pair; its part count is 0.
    QTest::newRow("outline 2") << kPage + 216 << 0 << quint32(0x1000) << QByteArray("\x01\x00", 2)
                               << QList<quint32> { 0, 4 } << QList<quint32> { 0x10002, 3 };
}

void TestOldPageInfo::outlineRecords()
{
    QFETCH(quint32, at);
    QFETCH(int, sub);
    QFETCH(quint32, kind);
    QFETCH(QByteArray, parts);
    QFETCH(QList<quint32>, voicePairs);
    QFETCH(QList<quint32>, textPairs);
    BlockFixture f;
    setUp(f);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    QCOMPARE(f.Bytes(at, 4), QByteArray("rect"));
    // Cells of the box (100, 200)-(300, 400) in the standard pitches.
    QCOMPARE(f.Bytes(at + 4, 4), QByteArray("\x04\x0E\x0B\x1C", 4));
    // Outline 1 fills 74 bytes: 32 fixed, 2 part bytes, three voice pairs (24) and two text pairs
    // (16). Outline 2 fills 32 + 2 + 8 + 8 = 50.
    QCOMPARE(f.U32(at + 8), kind);
    QCOMPARE(f.U32(at + 12), quint32(voicePairs.size() / 2));
    QCOMPARE(f.U32(at + 16), 0u);
    QCOMPARE(f.U16(at + 20), quint16(kind == 0x1000 ? 2 : 1));
    QCOMPARE(f.U16(at + 22), quint16(sub));
    QCOMPARE(int(quint8(f.Bytes(at + 24, 1).at(0))), textPairs.size() / 2);
    QCOMPARE(f.Bytes(at + 26, 2), QByteArray("bk"));
    QCOMPARE(f.U32(at + 28), quint32(parts.size()));
    QCOMPARE(f.Bytes(at + 32, parts.size()), parts);
    // The pairs start right behind the part bytes without padding, at +34 for two rows. Text pairs
    // follow the voice pairs, so their place depends on the voice count: +58 for outline 1, which
    // has three.
    const qint64 pairs = at + 32 + parts.size();
    for (int i = 0; i < voicePairs.size(); ++i)
        QCOMPARE(f.U32(pairs + 4 * i), voicePairs.at(i));
    for (int i = 0; i < textPairs.size(); ++i)
        QCOMPARE(f.U32(pairs + 4 * voicePairs.size() + 4 * i), textPairs.at(i));
}

void TestOldPageInfo::voicePairsPerRecord_data()
{
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("voices"); // records the row takes
    // This special-data text makes the row a note row, where the voice column is counted as notes:
    // "1234" takes four records, one per digit, while names between commas take one each.
    const QString notes = QStringLiteral("folder=notes");
    QTest::newRow("note row, digits") << notes << "1234" << 4;
    QTest::newRow("note row, names") << notes << "father,mother" << 2;
    QTest::newRow("note row, with a rest") << notes << "1,2,0" << 3;
    QTest::newRow("note row, groups") << notes << "1;2" << 2;
    QTest::newRow("note row, full-width comma") << notes << QString::fromUtf8("5，6") << 2;
    // A lone "0" takes no record, although a "0" among other notes counts, as the third item of
    // "1,2,0" does.
    QTest::newRow("note row, no note") << notes << "0" << 0;
    QTest::newRow("other row") << QString() << "v1,v2" << 2;
    // Every item between separators takes a record, in every kind of row.
    QTest::newRow("other row, groups") << QString() << "v1;v2" << 2;
    // Empty items are not skipped: ";v2" has an empty group and v2, which makes 2, and "v1,;v2"
    // makes 3.
    QTest::newRow("other row, empty first group") << QString() << ";v2" << 2;
    QTest::newRow("other row, empty item before a group") << QString() << "v1,;v2" << 3;
    QTest::newRow("other row, full-width comma") << QString() << QString::fromUtf8("v1，v2") << 2;
    QTest::newRow("other row, full-width semicolon")
        << QString() << QString::fromUtf8("v1；v2") << 2;
}

// An outline's voice pairs name the records its row takes, one pair each:
// the first row's from id 1 (0 is the system voice), the next row's behind
// them.
void TestOldPageInfo::voicePairsPerRecord()
{
    QFETCH(QString, special);
    QFETCH(QString, voice);
    QFETCH(int, voices);
    BlockFixture f;
    setUpBook(f);
    f.SetRows({
        { "page", "", "", "p1" },
        { "1", "", "one", "", voice, "", "", special },
        { "2", "", "two", "", "v9" },
    });
    f.Put("picture/p001.jpg", "not decoded");
    putOutlines(f, "oliFile/p001.oli", { outline(1), outline(2) });
    // One reserved record, those of the first row and one for "v9".
    putTables(f, 2, 1 + voices + 1);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    for (int k = 0; k < 2; ++k) {
        const quint32 at = f.U32(kPage + 48 + 4 * k);
        QCOMPARE(f.Bytes(at, 4), QByteArray("rect"));
        const int pairs = k == 0 ? voices : 1;
        // The second outline shows whether the first row was counted right: after four records its
        // id is 5, after none it is 1. A wrong count in the writer would shift it.
        const quint32 first = k == 0 ? 1 : 1 + voices;
        QCOMPARE(f.U32(at + 12), quint32(pairs));
        QCOMPARE(f.U32(at + 28), 1u);
        QCOMPARE(int(quint8(f.Bytes(at + 32, 1).at(0))), pairs);
        // With a single script row there is one part byte, so the pairs start at +33. A pair is 8
        // bytes and the id is its second word, hence the + 4.
        for (int i = 0; i < pairs; ++i)
            QCOMPARE(f.U32(at + 33 + 8 * i + 4), first + quint32(i));
    }
}

void TestOldPageInfo::quizPart_data()
{
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("course");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("answers"); // 8 bytes each
    // An answer that is a region is a word followed by the box in cells, one byte per edge: left
    // 4, top 14, right 11, bottom 28. The bytes match those of the study outlines because the
    // coordinates do.
    QByteArray region = u32(1) + QByteArray("\x04\x0E\x0B\x1C", 4);
    // The quiz row's region in the quiz outline file.
    QTest::newRow("regions") << 0 << 0 << "Q" << region;
    // Course code 1: one answer per character behind "&".
    QTest::newRow("answers behind &")
        << 5 << 1 << "Q&AB"
        << (u32(1) + QByteArray("A\0\0\0", 4) + u32(1) + QByteArray("B\0\0\0", 4));
}

void TestOldPageInfo::quizPart()
{
    QFETCH(int, grade);
    QFETCH(int, course);
    QFETCH(QString, text);
    QFETCH(QByteArray, answers);
    BlockFixture f;
    // Grade and course may be set before setUp, which leaves these two fields alone.
    f.snapshot.bookInfo.nGrade = qint16(grade);
    f.snapshot.bookInfo.nCourse = qint16(course);
    setUp(f, text);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    // The quiz part is found through word +32 of the page record. It opens with a count and one
    // position per quiz, so a single quiz starts 8 bytes in.
    const quint32 part = f.U32(kPage + 32);
    QCOMPARE(f.U32(part), 1u);
    const quint32 quiz = part + 8;
    QCOMPARE(f.U32(part + 4), quiz);
    // The quiz row's one voice (record 6), no second and third voice, no
    // row behind it.
    QCOMPARE(f.U32(quiz), kVoice + 20 + 32 * 6);
    QCOMPARE(f.U32(quiz + 4), 0xFFFFFFFFu);
    QCOMPARE(f.U32(quiz + 8), 0xFFFFFFFFu);
    QCOMPARE(f.U32(quiz + 12), 0xFFFFFFFFu);
    QCOMPARE(int(quint8(f.Bytes(quiz + 16, 1).at(0))), answers.size() / 8);
    QCOMPARE(int(quint8(f.Bytes(quiz + 17, 1).at(0))), 1);
    QCOMPARE(f.Bytes(quiz + 18, 2), QByteArray("as"));
    QCOMPARE(f.Bytes(quiz + 20, answers.size()), answers);
    // The text pair comes after the answers, so it sits at +28 with one answer and at +36 with
    // two. 0x10004 is the first word of text record 4, the quiz row's text.
    QCOMPARE(f.U32(quiz + 20 + answers.size()), 0x10004u);
    QCOMPARE(f.file.End(), quiz + 20 + answers.size() + 8);
}

void TestOldPageInfo::quizVoicesAsTaken_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("voices"); // records the quiz row takes
    QTest::newRow("one") << "qv" << 1;
    QTest::newRow("groups") << "q1;q2" << 2;
    QTest::newRow("empty first group") << ";q2" << 2;
    QTest::newRow("full-width separators") << QString::fromUtf8("q1，q2；q3,q4") << 4;
}

// A quiz names up to three of its row's voice records, counted as the
// voice table takes them.
void TestOldPageInfo::quizVoicesAsTaken()
{
    QFETCH(QString, voice);
    QFETCH(int, voices);
    BlockFixture f;
    setUp(f, QStringLiteral("Q"), voice, voices);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    const quint32 quiz = f.U32(kPage + 32) + 8;
    // Four records still fill three words, those of ids 6, 7 and 8 at 3212, 3244 and 3276. With
    // one record the other two words are 0xFFFFFFFF.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            f.U32(quiz + 4 * i), i < voices ? kVoice + 20 + 32 * (6 + quint32(i)) : 0xFFFFFFFFu);
}

void TestOldPageInfo::course4HasNoOutlines()
{
    BlockFixture f;
    f.snapshot.bookInfo.nCourse = 4;
    setUp(f);
    QVERIFY(WriteOldPageInfo(*f.ctx));
    // The outline file still holds five records, yet the count is 0 and the table of positions is
    // left out too, so the quiz part moves from +266 to +48.
    QCOMPARE(f.U32(kPage + 28), 0u);
    // The quiz part follows the page record directly.
    QCOMPARE(f.U32(kPage + 32), kPage + 48);
}

void TestOldPageInfo::failedWriteIsReported()
{
    BlockFixture f;
    setUp(f);
    // Closing after setUp lets the prepared tables be written first, so the failure falls on the
    // writer's own output.
    f.file.Close();
    QVERIFY(!WriteOldPageInfo(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("旧书页头错误!"), -2));
}

QTEST_GUILESS_MAIN(TestOldPageInfo)
#include "tst_oldpageinfo.moc"
