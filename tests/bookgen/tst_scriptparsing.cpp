/*
 * Runs the CScriptRowParser functions that read script cells, count rows and load outline files on
 * small known inputs, and compares the results with numbers worked out by hand. Cell functions get
 * plain strings, often from table rows; row counts go over a script filled through BlockFixture;
 * file functions read outline files that the helpers below build from records. Where rows are
 * needed, they are set before the parser is made from the fixture's snapshot. The helpers'
 * coordinates and grid values return as literals in the box checks, so changing one means changing
 * the other.
 */
#include "helper_blockfixture.h"

#include "bookgen/scriptparsing.h"
#include "pageview/outlinefiles.h"

#include <QTest>

namespace {

// Makes a visible rectangle, 30 wide and 40 high, for the given key. Key and position vary between
// records, while the grid values 7 and 9 differ from each other so that a mix-up of the two would
// show.
OutlineRecord outlineRecord(quint32 key, int left = 10, int top = 20)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nType = ShapeRectangle;
    record.geo.nLeft = qint16(left);
    record.geo.nTop = qint16(top);
    record.geo.nRight = qint16(left + 30);
    record.geo.nBottom = qint16(top + 40);
    record.geo.nX1 = qint16(left);
    record.geo.nY1 = qint16(top);
    record.geo.nX2 = qint16(left + 30);
    record.geo.nY2 = qint16(top + 40);
    record.nSide = LeftSide;
    record.nGridLeft = 7;
    record.nGridTop = 9;
    return record;
}

// Sub number 0 stands for the main outline itself. The box test relies on this: it writes a plain
// 3 into the file and expects key(3) back.
quint32 key(int mainNumber, int subNumber = 0)
{
    return OutlineKey::fromParts(mainNumber, subNumber).value;
}

// toBytes writes into the caller's memory, so the array must already have the full record size
// before data() is passed on.
QByteArray recordBytes(const OutlineRecord &record)
{
    QByteArray bytes(OutlineRecord::Size, '\0');
    record.toBytes(bytes.data());
    return bytes;
}

// An outline file here is just its records one after another, with no header, so an empty list
// gives an empty file. Each record lies 50 further right than the one before, with left edges at
// 10, 60, 110, which lets a test tell by position which record a box came from.
QByteArray outlineFile(const QList<quint32> &keys)
{
    QByteArray bytes;
    int shift = 0;
    for (quint32 k : keys)
        bytes += recordBytes(outlineRecord(k, 10 + 50 * shift++));
    return bytes;
}

} // namespace

// Qt Test calls the private slots itself and runs a test once for each row of the slot with the
// same name plus "_data". QFETCH finds a column by its name and needs its exact type, so a column
// and its fetch must be changed together.
class TestScriptParsing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textAttributes_data();
    void textAttributes();
    void voiceAttributes_data();
    void voiceAttributes();
    void clickModesAndNumbers();
    void textKindsAndPageWords_data();
    void textKindsAndPageWords();
    void lyrics_data();
    void lyrics();
    void lyricTotalsAbove();
    void outlineBlockCounts_data();
    void outlineBlockCounts();
    void sectionAndQuizCounts();
    void searchData();
    void bookPages();
    void outlineFileLoader_data();
    void outlineFileLoader();
    void outlineBoxesCountSubNumbersUp();
    void recordsNotShownKeepTheirIndex();
    void pageOutlineCounts();
};

// Values must follow the column order and match the column types exactly, hence 0u for the uint
// mask. Kinds 18 to 21 are alignments joined with newline, in either order: "centre,newline" and
// "newline；centre" both give 18, while left gives 12 alone and 19 with newline.
void TestScriptParsing::textAttributes_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("mask");
    QTest::newRow("centre then newline") << "centre,newline"
                                         << "" << 18 << 0u;
    QTest::newRow("newline then left") << "newline,left"
                                       << "" << 19 << 0u;
    QTest::newRow("left then right stays left") << "left,right"
                                                << "" << 12 << 0u;
    QTest::newRow("semicolon separates") << "Right;NEWLINE"
                                         << "" << 20 << 0u;
    QTest::newRow("wide comma separates") << "setflush，newline"
                                          << "" << 21 << 0u;
    QTest::newRow("wide semicolon separates") << "newline；centre"
                                              << "" << 18 << 0u;
    // The mask joins a bit from the attribute with one from the voice's last letter. An explicit
    // language, as in the "en" row below, makes the parser ignore that letter.
    QTest::newRow("voice ending c is Chinese") << "ig"
                                               << "hello_c" << 0 << 0x1002u;
    QTest::newRow("voice ending e is English") << ""
                                               << "hello_E" << 0 << 0x1u;
    QTest::newRow("en given keeps the voice out") << "en"
                                                  << "hello_c" << 0 << 0x1u;
    QTest::newRow("partial keyword is no item") << "centred,igx"
                                                << "" << 0 << 0u;
}

// The kind is an optional output, so the second call leaves it out and must still return the same
// mask.
void TestScriptParsing::textAttributes()
{
    QFETCH(QString, attribute);
    QFETCH(QString, voice);
    QFETCH(int, kind);
    QFETCH(uint, mask);
    int textKind = 0;
    QCOMPARE(CScriptRowParser::ParseTextAttributes(attribute, voice, &textKind), mask);
    QCOMPARE(textKind, kind);
    QCOMPARE(CScriptRowParser::ParseTextAttributes(attribute, voice), mask);
}

// The same voice id can give different masks on different devices: "word_e" sets 0x10 on device 2
// and nothing on device 3. A delay of -1 means that no delay is expected to be written.
void TestScriptParsing::voiceAttributes_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<int>("delay");
    QTest::newRow("point-read machine: e sets nothing") << 3 << ""
                                                        << "word_e" << 0u << -1;
    QTest::newRow("learning computer: e is English") << 2 << ""
                                                     << "word_e" << 0x10u << -1;
    QTest::newRow("learning computer: c is Chinese") << 2 << "c0"
                                                     << "wordc" << 0x21u << -1;
    QTest::newRow("language given keeps the id out") << 2 << "EN"
                                                     << "wordc" << 0x10u << -1;
    QTest::newRow("se in the id: point-read machine") << 3 << ""
                                                      << "base1" << 0x100u << -1;
    QTest::newRow("se in the id: learning computer") << 2 << ""
                                                     << "base1" << 0x100u << -1;
    QTest::newRow("delay item") << 3 << "c1,delay250,uk"
                                << "" << 0x42u << 250;
    QTest::newRow("no id sets nothing") << 2 << "re"
                                        << "" << 0x400u << -1;
}

// Only the device number matters to these cells, so the parser gets an empty script and a folder
// that is never filled.
void TestScriptParsing::voiceAttributes()
{
    QFETCH(int, device);
    QFETCH(QString, attribute);
    QFETCH(QString, voice);
    QFETCH(uint, mask);
    QFETCH(int, delay);
    CScriptList script;
    BookInfo book;
    book.nDevice = qint16(device);
    const CScriptRowParser parser(script, book, QStringLiteral("/nowhere/"));
    // 0xFFFF marks the field as not written. A cell without a delay item must leave it alone,
    // which the comparison below turns into the table's -1; a real delay of 65535 could not be
    // told apart.
    std::uint16_t delayField = 0xFFFF;
    QCOMPARE(parser.ParseVoiceAttributes(attribute, voice, &delayField), mask);
    QCOMPARE(int(delayField == 0xFFFF ? -1 : delayField), delay);
}

void TestScriptParsing::clickModesAndNumbers()
{
    // Both items add to the click modes, giving 0x5, but there is only one random count, and it is
    // the 2 of the second item, not the 4 of the first.
    const QString cell = QStringLiteral("C0_Random=4,C2_Random=2");
    QCOMPARE(CScriptRowParser::ParseRandomCount(cell), std::uint16_t(2));
    QCOMPARE(CScriptRowParser::ParseClickModes(cell), 0x5u);
    // Case-sensitive keywords; the first matching entry of an item counts.
    QCOMPARE(CScriptRowParser::ParseClickModes(QStringLiteral("c0_random=1,tip,sreg")), 0x120u);
    QCOMPARE(CScriptRowParser::ParseRandomCount(QStringLiteral("tip")), std::uint16_t(0));
    QCOMPARE(
        CScriptRowParser::ParseEvaluateValue(QStringLiteral("tip,Evaluate=85")), std::uint16_t(85));
    QCOMPARE(CScriptRowParser::ParseEvaluateValue(QStringLiteral("tip")), std::uint16_t(0));
}

// Without a page word the page kind is 2, as in the first row. The page number after the keyword
// is 0 when there is none and negative when written with a star: "page*3" gives -3.
void TestScriptParsing::textKindsAndPageWords_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("pageKind");
    QTest::addColumn<int>("pageAfter");
    QTest::newRow("wod sen tag") << "wod,sen,tag" << 0x50u << 0x10u << 2u << 0;
    QTest::newRow("separators and case") << "WOD；game;spd" << 0x10u << 0x480000u << 2u << 0;
    QTest::newRow("page reference") << "main,page12" << 0x20000000u << 0u << 2u << 12;
    QTest::newRow("front page reference") << "pref,page*3,x" << 0u << 0u << 1u << -3;
    QTest::newRow("cover beats content") << "content,cover" << 0u << 0u << 8u << 0;
    QTest::newRow("appendix") << "apdx" << 0u << 0u << 4u << 0;
    QTest::newRow("bp") << "bp" << 0u << 0u << 64u << 0;
}

void TestScriptParsing::textKindsAndPageWords()
{
    QFETCH(QString, attribute);
    QFETCH(uint, mask);
    QFETCH(uint, value);
    QFETCH(uint, pageKind);
    QFETCH(int, pageAfter);
    // Starting from junk values proves that both outputs are overwritten even when the result is
    // 0, as in the appendix row.
    std::uint32_t gotMask = 0xDEAD, gotValue = 0xBEEF;
    QCOMPARE(CScriptRowParser::ParseTextKinds(attribute, &gotMask, &gotValue), 1);
    QCOMPARE(gotMask, mask);
    QCOMPARE(gotValue, value);
    // The page kind is added to the flags already there, so the 0x100 set beforehand must survive
    // the call.
    std::uint32_t flags = 0x100;
    CScriptRowParser::GetPageKindFlag(attribute, &flags);
    QCOMPARE(flags, 0x100u | pageKind);
    QCOMPARE(CScriptRowParser::ParsePageAfterKeyword(attribute), pageAfter);
}

// The packed time has the minute in the top byte, the second in the next and the fraction in the
// low 16 bits: 1:05.50 becomes 0x01, 0x05, 0x0032. The fraction is the number as written, so ".5"
// is 5 and not 50. A missing colon gives 0xFF000000, while a missing dot after the colon gives 0.
void TestScriptParsing::lyrics_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<uint>("packed");
    QTest::newRow("minute five seconds fifty") << "1:05.50" << 0x01050032u;
    QTest::newRow("fraction as written") << "1:05.5" << 0x01050005u;
    QTest::newRow("no colon") << "105.5" << 0xFF000000u;
    QTest::newRow("no dot after colon") << "1:05" << 0u;
    QTest::newRow("dot only before colon") << "1.2:05" << 0u;
}

void TestScriptParsing::lyrics()
{
    QFETCH(QString, time);
    QFETCH(uint, packed);
    QCOMPARE(CScriptRowParser::ParseLyricTime(time), packed);
}

void TestScriptParsing::lyricTotalsAbove()
{
    // Opening brackets are what is counted, closed or not, except one that is the last character
    // of the text: "[a[b[" gives 2.
    QCOMPARE(CScriptRowParser::CountLyricTimes(QStringLiteral("[00:01.00]la[00:02.50]la")), 2);
    QCOMPARE(CScriptRowParser::CountLyricTimes(QStringLiteral("only at the end[")), 0);
    QCOMPARE(CScriptRowParser::CountLyricTimes(QStringLiteral("[a[b[")), 2);
    QCOMPARE(CScriptRowParser::CountLyricTimes(QStringLiteral("none")), 0);

    BlockFixture f;
    f.SetRows({
        { "page", "", "[x]", "sg,p1" }, // a section row: its attribute does not count
        { "1", "", "[a][b][c]", "SG" },
        { "", "", "[d]", "" }, // no sg
        { "2", "", "[e][f", "wod,sg" },
        { "3", "", "", "" },
    });
    // Only rows strictly above the given one are summed. Above row 2 that is the 3 of row 1; above
    // row 4 the 2 of "[e][f" join them, making 5. Each time takes 4 bytes in the table, hence
    // offset 20, and an index past the end sums the whole script.
    const CScriptRowParser parser(f.snapshot);
    QCOMPARE(parser.CountLyricTimesAbove(0), 0);
    QCOMPARE(parser.CountLyricTimesAbove(1), 0);
    QCOMPARE(parser.CountLyricTimesAbove(2), 3);
    QCOMPARE(parser.CountLyricTimesAbove(4), 5);
    QCOMPARE(parser.GetLyricTableOffset(4), 20);
    QCOMPARE(parser.CountLyricTimesAbove(99), 5);
}

// A block is the outline's own row plus the unnumbered rows after it. Outline 1 has three filled
// rows, "hello", the one with only voice c, and "world"; its voices are a, b, c and one "null" for
// "world", which makes 4. The empty row adds to neither count.
void TestScriptParsing::outlineBlockCounts_data()
{
    QTest::addColumn<quint32>("outline");
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("voices");
    QTest::newRow("main number with continuation rows") << key(1) << 3 << 4;
    QTest::newRow("own sub row") << key(3, 1) << 1 << 2;
    // 3.2 has no row: the block of 3.1 is counted.
    QTest::newRow("missing sub counted from first sub") << key(3, 2) << 1 << 2;
    // The same number in the next page's section is another outline.
    QTest::newRow("number only in a later section") << key(7) << 0 << 0;
    // A sub-outline is found through its first sub number's row only: 5.2
    // has a row of its own, but without 5.1 it counts nothing.
    QTest::newRow("sub row without a first sub") << key(5, 2) << 0 << 0;
    QTest::newRow("last row of the list counts") << key(9) << 1 << 1;
}

void TestScriptParsing::outlineBlockCounts()
{
    QFETCH(quint32, outline);
    QFETCH(int, texts);
    QFETCH(int, voices);
    BlockFixture f;
    f.SetRows({
        { "page", "", "", "p4-p5" },
        { "1", "", "hello", "", "a,b" }, // 2 voices
        { "", "", "", "", "c" }, // voice only
        { "", "", "world" }, // text only: one "null" voice
        { "", "", "" }, // empty
        { "3.1", "", "three", "", "x;y" },
        { "5.2", "", "five" },
        { "page", "", "", "p6-p7" },
        { "7", "", "seven", "", "s" },
        { "9", "", "nine" },
    });
    const CScriptRowParser parser(f.snapshot);
    // Both counts come back packed into 32 bits with the same number in each half, so 3 is
    // expected as 0x00030003.
    const quint32 packedTexts = (quint32(texts) << 16) | quint32(texts);
    const quint32 packedVoices = (quint32(voices) << 16) | quint32(voices);
    // Outline 9 belongs to the second page section, whose heading is row 7. The search does not
    // run on from one section into the next, so starting at row 0 would miss it, just as it misses
    // outline 7.
    const int start = outline == key(9) ? 7 : 0;
    QCOMPARE(parser.CountOutlineTextRows(start, outline), packedTexts);
    QCOMPARE(parser.CountOutlineVoices(start, outline), packedVoices);
}

// Section headings and the sys row are no content and do not count as outlines. The row numbers
// used below are positions in this list, with sys at 0, the first page heading at 1 and quiz at 6,
// so inserting a row shifts them.
void TestScriptParsing::sectionAndQuizCounts()
{
    BlockFixture f;
    f.SetRows({
        { "sys", "", "", "", "sysvoice" },
        { "page", "", "", "p2-p3" },
        { "1", "", "a" },
        { "1.1", "", "b" },
        { "1.2", "", "" },
        { "0", "", "zero" },
        { "quiz", "", "", "p2-p2" },
        { "1", "", "q", "" },
        { "2", "", "q", "Screen" },
        { "3", "", "q", "screen,creg" },
        { "", "", "r", "screen" },
        { "page", "", "", "p4-p5" },
        { "1", "", "after" },
    });
    const CScriptRowParser parser(f.snapshot);
    // The high half counts the sub numbers 1.1 and 1.2, the low half the main number 1. The row
    // numbered 0 counts in neither.
    QCOMPARE(parser.CountSectionOutlines(2, SECTION_KIND_PAGE), (2u << 16) | 1u);
    QCOMPARE(parser.CountSectionOutlines(2, SECTION_KIND_QUIZ), 3u);
    QCOMPARE(parser.CountSectionOutlines(9, SECTION_KIND_PAGE), 0u);
    QCOMPARE(parser.CountQuizRows(6, QUIZ_ROWS_NO_ATTRIBUTE), 1);
    QCOMPARE(parser.CountQuizRows(6, QUIZ_ROWS_SCREEN), 1);
    // All three numbered quiz rows count here; the unnumbered one after them does not, although it
    // has an attribute.
    QCOMPARE(parser.CountQuizRows(6, QUIZ_ROWS_ALL), 3);
    QCOMPARE(parser.FindSysRow(), 0);
    // Rows 2 and 3 are the content among the first four; sys and the page heading are passed over.
    QCOMPARE(parser.CountContentRowsBefore(4), 2);
    QCOMPARE(CScriptRowParser::CountSameOutlineRows(*f.script, 2), 1);
    QCOMPARE(CScriptRowParser::CountRowVoiceItems(*f.script, 0), 1);

    // The counter is a running total that the call adds to, while the offset is replaced, so both
    // start at values that would reveal the opposite.
    int offset = -7;
    int counter = 10;
    QVERIFY(CScriptRowParser::CountBlockContentRows(*f.script, 2, &offset, &counter));
    QCOMPARE(counter, 11);
    QCOMPARE(offset, 0 * 32 + 16); // no content row before row 2
    // Row 4 has a number but no text or voice, so the call reports no content and leaves the
    // counter at 11.
    QVERIFY(!CScriptRowParser::CountBlockContentRows(*f.script, 4, &offset, &counter));
    QCOMPARE(counter, 11);
    // 0xFFFFFFFF means "no offset" and must pass through unchanged; adding the base to it would
    // wrap around to a small offset that looks valid.
    QCOMPARE(CScriptRowParser::OffsetOrNone(100, 0xFFFFFFFF), 0xFFFFFFFFu);
    QCOMPARE(CScriptRowParser::OffsetOrNone(100, 20), 120u);
}

void TestScriptParsing::searchData()
{
    BlockFixture f;
    // Made before any file exists: the folder is searched when FindSearchData is called, so the
    // files put later are still found.
    const CScriptRowParser parser(f.snapshot);
    QString path = QStringLiteral("untouched");
    QVERIFY(!parser.FindSearchData(&path));
    QCOMPARE(path, QStringLiteral("untouched"));

    // The length 7 has to be given because the signature begins with zero bytes; without it the
    // literal would be read as an empty string.
    const QByteArray signed_ = QByteArray("\0\0\0\0ziv", 7) + QByteArray(200, 'x');
    f.Put("data/a.ziv", signed_);
    f.Put("data/B.ZIV", signed_);
    f.Put("data/c.ziv", QByteArray("not search data"));
    f.Put("data/d.txt", signed_);
    // c.ziv is refused for its content and d.txt for its extension. The extension and the name
    // order both ignore case, otherwise B.ZIV would sort before a.ziv and not be the last.
    QVERIFY(parser.FindSearchData(&path));
    // The last accepted file in name order.
    QCOMPARE(path, f.folder + "data/B.ZIV");
}

// The total comes from the book info, not from page pictures, as none are put here. The front
// cover (封面) and back cover (封底) pictures add one page each, and only when the argument is true.
void TestScriptParsing::bookPages()
{
    BlockFixture f;
    f.snapshot.bookInfo.nTotalPages = 12;
    QCOMPARE(CScriptRowParser(f.snapshot).CountBookPages(true), 12);
    f.Put("picture/封面.jpg", "x");
    QCOMPARE(CScriptRowParser(f.snapshot).CountBookPages(true), 13);
    f.Put("picture/封底.jpg", "x");
    QCOMPARE(CScriptRowParser(f.snapshot).CountBookPages(true), 14);
    QCOMPARE(CScriptRowParser(f.snapshot).CountBookPages(false), 12);
}

// The result counts runs of equal keys, not records: 4, 4, 4, 6 loads four records and returns 2.
// A capacity of -1 loads the whole file. In the first row the fifth key does not fit but is still
// counted, so the result can exceed the number of records loaded.
void TestScriptParsing::outlineFileLoader_data()
{
    QTest::addColumn<QList<quint32>>("keys");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("result");
    QTest::newRow("five different, room for four")
        << QList<quint32> { 1, 2, 3, 4, 5 } << 4 << 4 << 5;
    QTest::newRow("a region of two shapes") << QList<quint32> { 1, 1, 2 } << 3 << 3 << 2;
    QTest::newRow("a zero key starts no run") << QList<quint32> { 1, 0, 2 } << 3 << 3 << 2;
    QTest::newRow("all of the file") << QList<quint32> { 4, 4, 4, 6 } << -1 << 4 << 2;
    QTest::newRow("empty file") << QList<quint32> {} << 3 << 0 << 0;
}

void TestScriptParsing::outlineFileLoader()
{
    QFETCH(QList<quint32>, keys);
    QFETCH(int, capacity);
    QFETCH(int, loaded);
    QFETCH(int, result);
    BlockFixture f;
    const QString path = f.Put("oliFile/p001.oli", outlineFile(keys));
    QList<OutlineRecord> records;
    QCOMPARE(CScriptRowParser::ReadOutlineFile(path, &records, capacity), result);
    QCOMPARE(records.size(), loaded);
    // Whatever the capacity, the loaded records are the first ones of the file, in file order.
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(records.at(i).nNumber, keys.at(i));
    // The list still holds the records of the call above. A file that does not exist must empty it
    // and return 0, not leave old records behind.
    QCOMPARE(CScriptRowParser::ReadOutlineFile(f.folder + "oliFile/none.oli", &records, 4), 0);
    QVERIFY(records.isEmpty());
}

// Records that share a key become boxes with keys of their own, the sub number rising by one for
// each repeat: 3, 3, 3 turns into 3, 3.1, 3.2, and 4.1, 4.1 into 4.1, 4.2. The result is still the
// number of runs, here 2.
void TestScriptParsing::outlineBoxesCountSubNumbersUp()
{
    BlockFixture f;
    const QString path = f.Put("oliFile/p001.oli", outlineFile({ 3, 3, 3, key(4, 1), key(4, 1) }));
    std::vector<OutlineBox> boxes;
    QCOMPARE(CScriptRowParser::ReadOutlineBoxes(path, &boxes, 5), 2);
    QCOMPARE(boxes.size(), size_t(5));
    const quint32 expected[] = { key(3), key(3, 1), key(3, 2), key(4, 1), key(4, 2) };
    for (size_t i = 0; i < boxes.size(); ++i)
        QCOMPARE(boxes[i].dwKey, expected[i]);
    // Box 1 is the file's second record, so its left edge is 10 + 50 = 60; its bottom is 20 + 40 =
    // 60.
    QCOMPARE(boxes[1].nLeft, 60);
    QCOMPARE(boxes[1].nBottom, 60);
    QCOMPARE(int(boxes[1].bySide), int(LeftSide));
    QCOMPARE(boxes[1].nGridTop, 9);

    // The vector is replaced, not added to, so it shrinks from five boxes to two. Both belong to
    // outline 3, hence a result of 1.
    QCOMPARE(CScriptRowParser::ReadOutlineBoxes(path, &boxes, 2), 1);
    QCOMPARE(boxes.size(), size_t(2));
    QCOMPARE(CScriptRowParser::ReadOutlineBoxes(path, nullptr, 2), 0);
}

void TestScriptParsing::recordsNotShownKeepTheirIndex()
{
    BlockFixture f;
    OutlineRecord hidden = outlineRecord(2);
    hidden.geo.nType = 9; // a shape the program does not show
    // Index 1 must stay with the hidden record, or the record after it would move up. The ten
    // extra bytes at the end are too few for another record; the read still succeeds with three
    // and fills the problem text.
    const QByteArray bytes = recordBytes(outlineRecord(1)) + recordBytes(hidden)
        + recordBytes(outlineRecord(3)) + QByteArray(10, '\x01');
    const QString path = f.Put("oliFile/p001.oli", bytes);

    QList<OutlineRecord> records;
    QString error, problem;
    QVERIFY(CScriptRowParser::ReadAllOutlineRecords(path, &records, &error, &problem));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(1).nNumber, 2u);
    QCOMPARE(records.at(1).geo.nType, qint16(9));
    QCOMPARE(records.at(2).nNumber, 3u);
    QVERIFY(!problem.isEmpty());

    // A missing file counts as success with no records, unlike a read error. The problem text may
    // be left out of the call.
    QVERIFY(CScriptRowParser::ReadAllOutlineRecords(f.folder + "none.oli", &records, &error));
    QVERIFY(records.isEmpty());
}

void TestScriptParsing::pageOutlineCounts()
{
    BlockFixture f;
    f.Put("picture/p004.jpg", "x");
    f.Put("picture/p005.jpg", "x");
    // The zero bytes after the records must not add to the count.
    f.Put("oliFile/p004.oli", outlineFile({ 1, 1, 2 }) + QByteArray(20, '\0'));
    f.Put("oliFile/p005.oli", outlineFile({ 2, 3 }));
    f.Put("oliTest/p004.olit", outlineFile({ 1 }));
    f.Put("oliFile/p006.oli", outlineFile({ 1 })); // no picture: not the page's file
    const CScriptRowParser parser(f.snapshot);
    QCOMPARE(parser.CountPageOutlines(4, 4, OUTLINE_FILE_STUDY, false), 3);
    QCOMPARE(parser.CountPageOutlines(4, 4, OUTLINE_FILE_STUDY, true), 2);
    QCOMPARE(parser.CountPageOutlines(4, 5, OUTLINE_FILE_STUDY, false), 5);
    // Distinct numbers are taken over the whole page range: page 4 has 1 and 2, page 5 has 2 and
    // 3, and the shared 2 counts once, giving 3 and not 4.
    QCOMPARE(parser.CountPageOutlines(4, 5, OUTLINE_FILE_STUDY, true), 3);
    QCOMPARE(parser.CountPageOutlines(4, 5, OUTLINE_FILE_QUIZ, false), 1);
    QCOMPARE(parser.CountPageOutlines(6, 6, OUTLINE_FILE_STUDY, false), 0);
    QCOMPARE(parser.GetPageOutlineFile(6, OUTLINE_FILE_STUDY), QString());
}

// Runs the tests under a core application without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScriptParsing)
#include "tst_scriptparsing.moc"
