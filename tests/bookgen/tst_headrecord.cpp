// The lead-in of point-read-machine books: head record, address record and
// section heads, as first written and as completed at the end of the run.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"

#include "bookgen/gridgeneration.h"
#include "bookgen/headrecord.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QTest>

using bookreader::I32;
using bookreader::U16;
using bookreader::U32;

namespace {

// A fixed time makes both stored forms predictable: "20231102" at offset 24 and "20231102140509"
// at offset 269, with hour, minute and second padded to two digits.
const QDateTime kNow(QDate(2023, 11, 2), QTime(14, 5, 9));
// The length has to be given: the fifth byte is zero, and without the 6 the array would end after
// four bytes.
const QByteArray kAdapter("\x02\x42\xAC\x11\x00\x02", 6);

// Turns each reference into two rows: a "page" row with the reference in its fourth cell, then a
// word row so that the page has content. Two references give four rows.
QList<QStringList> pageRows(const QStringList &references)
{
    QList<QStringList> rows;
    for (const QString &reference : references) {
        rows.append({ "page", "", "", reference });
        rows.append({ "1", "c0", "word", "en" });
    }
    return rows;
}

// Fills the cells from the left; those past the end of a short list keep what a new ScriptRow
// holds.
void setRows(CScriptList &script, const QList<QStringList> &rows)
{
    QList<ScriptRow> list;
    for (const QStringList &cells : rows) {
        ScriptRow row;
        for (int i = 0; i < cells.size(); ++i)
            row.cells[std::size_t(i)] = cells.at(i);
        list.append(row);
    }
    script.SetRows(list);
}

} // namespace

// Most tests here call the record builders directly and read the returned bytes. leadInAndRewrite
// and startPage go through BlockFixture instead, because they also check file positions, the
// report and the values left in the context.
class TestHeadRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sectionRanges_data();
    void sectionRanges();
    void firstPageSide_data();
    void firstPageSide();
    void headRecordFields();
    void locating_data();
    void locating();
    void leadInAndRewrite();
    void startPage_data();
    void startPage();
};

// The six numbers are first and last page of front matter, body and appendix, in that order; a
// section without pages has NO_PAGE twice.
void TestHeadRecord::sectionRanges_data()
{
    QTest::addColumn<QStringList>("references");
    QTest::addColumn<QList<int>>("ranges"); // pref, main, apdx
    QTest::addColumn<bool>("joined");
    const int none = NO_PAGE;
    QTest::newRow("body only") << QStringList { "p2-p3", "p4-p5" }
                               << QList<int> { none, none, 2, 5, none, none } << true;
    // The last row no longer decides alone: the body is 2..5 either way.
    QTest::newRow("rows out of order")
        << QStringList { "p4-p5", "p2-p3" } << QList<int> { none, none, 2, 5, none, none } << true;
    // A star makes the page number negative, so "p*2-p*0" runs from -2 to 0, and the section word
    // counts in either case. Joined means that each section starts one page after the last: 0 is
    // followed by 1, and 3 by 4.
    QTest::newRow("three sections joined") << QStringList { "p*2-p*0,PREF", "p1-p3", "p4,apdx" }
                                           << QList<int> { -2, 0, 1, 3, 4, 4 } << true;
    // Front matter ends at 0 and the body begins at 2, so page 1 is missing and the sections are
    // not joined.
    QTest::newRow("gap after front matter") << QStringList { "p*1-p*0,pref", "p2-p3" }
                                            << QList<int> { -1, 0, 2, 3, none, none } << false;
    QTest::newRow("no front matter never warns")
        << QStringList { "p5-p6" } << QList<int> { none, none, 5, 6, none, none } << true;
    QTest::newRow("gap before appendix")
        << QStringList { "p1-p3", "p9,apdx" } << QList<int> { none, none, 1, 3, 9, 9 } << false;
}

// Flattens the computed ranges into one list, so a single comparison covers all three sections,
// then builds the body's section head from the same result.
void TestHeadRecord::sectionRanges()
{
    QFETCH(QStringList, references);
    QFETCH(QList<int>, ranges);
    QFETCH(bool, joined);
    CScriptList script;
    setRows(script, pageRows(references));
    const SectionPageRanges r = ComputeSectionPageRanges(script);
    QCOMPARE(QList<int>({ r.pref.first, r.pref.last, r.main.first, r.main.last, r.apdx.first,
                 r.apdx.last }),
        ranges);
    QCOMPARE(r.joined, joined);

    // A section head is a four-letter tag, the number 16, and the first and last page. 16 is also
    // the distance between the heads that leadInAndRewrite finds at 548, 564 and 580.
    const QByteArray head = MakeSectionHead("main", r.main);
    QCOMPARE(head.left(4), QByteArray("main"));
    QCOMPARE(U32(head, 4), 16u);
    QCOMPARE(I32(head, 8), ranges.at(2));
    QCOMPARE(I32(head, 12), ranges.at(3));
}

// For pages 1, 4 and 5 the flag follows parity: with the first page on the left an even page gives
// 1, with it on the right an odd one does. Page 0 and a missing reference fall outside that
// pattern and give 1 with the first page on the right.
void TestHeadRecord::firstPageSide_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("firstPageLeft");
    QTest::addColumn<int>("flag");
    QTest::newRow("4, first on the left") << 4 << 1 << 1;
    QTest::newRow("5, first on the left") << 5 << 1 << 0;
    QTest::newRow("4, first on the right") << 4 << 0 << 0;
    QTest::newRow("5, first on the right") << 5 << 0 << 1;
    QTest::newRow("1, first on the left") << 1 << 1 << 0;
    QTest::newRow("0, first on the right") << 0 << 0 << 1;
    QTest::newRow("no page reference") << int(NO_PAGE) << 0 << 1;
}

void TestHeadRecord::firstPageSide()
{
    QFETCH(int, reference);
    QFETCH(int, firstPageLeft);
    QFETCH(int, flag);
    QCOMPARE(int(FirstPageOnRightFlag(reference, firstPageLeft)), flag);
}

// Sets the book's fields to mostly different values, so that a field written at a wrong offset
// shows up, then checks the record offset by offset.
void TestHeadRecord::headRecordFields()
{
    BookInfo book;
    book.setTitle(QStringLiteral("一二三四五六七八九十一二三四五六七")); // 34 bytes
    book.setPublisher(QStringLiteral("Pub"));
    book.setIsbn(QStringLiteral("ISBN-1"));
    book.setAbout(QStringLiteral("about"));
    book.setPronunciation(QStringLiteral("uk"));
    book.nDataVersion = 130;
    book.reserved2377[0] = 0xFE; // the byte behind the volume
    book.nTotalPages = 120;
    book.nWidthMm = 185;
    book.nHeightMm = 262;
    book.nThicknessMm = 7;
    book.nGrooveHeight = 11;
    book.nBodyStartPage = -1;
    book.bFirstPageLeft = 1;
    book.nBinding = 2;
    book.nLayout = 3;
    book.nPagesBeforeZero = 4;
    book.nGrooveVersion = 1;
    book.nGrooveHeight2 = 9;
    book.nBlankPageCount = 2;
    book.wBlankPages[1] = 0x1234;
    book.nGrade = 2;
    book.nCourse = 11;
    book.nShowText = 1;
    book.nQuizType = 2;
    book.nVolume = 3;
    book.nPinyinVersion = 2;

    const QByteArray r = MakeBookHeadRecord(book, GridCompensation(), 4, 17, kAdapter, kNow);
    QCOMPARE(r.size(), 512);
    QCOMPARE(r.left(4), QByteArray("head"));
    // 548 is the 512 bytes of this record plus the 36 bytes of the address record, which is where
    // the first section head starts.
    QCOMPARE(U32(r, 4), 548u);
    QCOMPARE(r.mid(8, 8), QByteArray("outline\0", 8));
    QCOMPARE(r.mid(16, 4), QByteArray("chi\0", 4));
    QCOMPARE(I32(r, 20), 130);
    QCOMPARE(r.mid(24, 8), QByteArray("20231102"));
    QCOMPARE(U32(r, 32), 200u);
    // 32 bytes never end inside a character: 16 characters, no terminator.
    QCOMPARE(r.mid(36, 32), cp936::encode(QStringLiteral("一二三四五六七八九十一二三四五六")));
    QCOMPARE(r.mid(68, 4), QByteArray("Pub\0", 4));
    // The byte 0xFE set above comes back as a signed 32-bit number, hence -2 and not 254.
    QCOMPARE(I32(r, 100), -2);
    QCOMPARE(quint8(r.at(104)), 17);
    QCOMPARE(I32(r, 108), 120);
    QCOMPARE(I32(r, 112), 185);
    QCOMPARE(I32(r, 116), 262);
    QCOMPARE(I32(r, 120), 7);
    QCOMPARE(I32(r, 124), 11);
    QCOMPARE(I32(r, 128), -1);
    QCOMPARE(U32(r, 132), 9u);
    QCOMPARE(quint8(r.at(136)), 1);
    QCOMPARE(quint8(r.at(137)), 2);
    QCOMPARE(quint8(r.at(138)), 3);
    QCOMPARE(I32(r, 140), 4);
    QCOMPARE(r.mid(144, 8), QByteArray("pvtwver\0", 8));
    // The same eight digits are stored twice, as text here and as hexadecimal digits of a number
    // at 160.
    QCOMPARE(r.mid(152, 8), QByteArray("20110721"));
    QCOMPARE(U32(r, 160), 0x20110721u);
    QCOMPARE(r.mid(164, 6), QByteArray("about\0", 6));
    QCOMPARE(I32(r, 228), 0);
    QCOMPARE(I32(r, 252), 1);
    QCOMPARE(I32(r, 256), 9);
    // The identification runs without gaps: 3 bytes of text, 6 of adapter address and 14 digits
    // take it from 260 to 283, where a zero ends it.
    QCOMPARE(r.mid(260, 3), QByteArray("ID:"));
    QCOMPARE(r.mid(263, 6), kAdapter);
    QCOMPARE(r.mid(269, 14), QByteArray("20231102140509"));
    QCOMPARE(quint8(r.at(283)), 0);
    QCOMPARE(I32(r, 284), 2);
    // Entries are two bytes wide, so the second one at 290 puts the first at 288, right behind the
    // four-byte count.
    QCOMPARE(U16(r, 290), 0x1234);
    QCOMPARE(quint8(r.at(329)), 2);
    QCOMPARE(quint8(r.at(330)), 11); // the plain course until the end of the run
    QCOMPARE(quint8(r.at(331)), 0);
    // Stored in upper case. The book keeps its own lower-case text, as the check of
    // pronunciation() further down shows.
    QCOMPARE(r.mid(332, 12), QByteArray("UK\0\0\0\0\0\0\0\0\0\0", 12));
    // This byte and the number at 340 stay zero on the first writing, although the quiz type is
    // already set; RewriteBookHeadRecord fills them in.
    QCOMPARE(quint8(r.at(336)), 0);
    QCOMPARE(U32(r, 340), 0u);
    QCOMPARE(r.mid(344, 7), QByteArray("ISBN-1\0", 7));
    QCOMPARE(quint8(r.at(376)), 3);
    // Version 2 is stored with the top bit set. Version 0 leaves the whole number 0, without that
    // bit.
    QCOMPARE(U32(r, 380), 0x80000002u);
    QCOMPARE(book.pronunciation(), QStringLiteral("uk"));

    book.nPinyinVersion = 0;
    QCOMPARE(U32(MakeBookHeadRecord(book, GridCompensation(), 4, 17, kAdapter, kNow), 380), 0u);
}

// The record keeps the first pair of positions and exchanges the second and third, so 1 2 3 4 5 6
// is stored as 1 2 5 6 3 4. With mode 0 the six bytes are stored as zeros.
void TestHeadRecord::locating_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("positions");
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("mode 1") << 1 << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << 1
                            << QByteArray("\x01\x02\x05\x06\x03\x04", 6);
    // 200 is negative as a signed byte: mode 0, bytes still stored.
    QTest::newRow("left position 200") << 1 << QByteArray("\x01\x02\x03\x04\xC8\x06", 6) << 0
                                       << QByteArray("\x01\x02\xC8\x06\x03\x04", 6);
    QTest::newRow("mode 0") << 0 << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << 0
                            << QByteArray(6, '\0');
}

void TestHeadRecord::locating()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, positions);
    QFETCH(int, storedMode);
    QFETCH(QByteArray, stored);
    GridCompensation grid;
    grid.locating.nLocateMode = mode;
    // Copies all six positions in one go, which relies on them lying next to each other from
    // byPageNumX on.
    std::memcpy(grid.locating.byPageNumX, positions.constData(), 6);
    const QByteArray r = MakeBookHeadRecord(BookInfo(), grid, 1, 2, kAdapter, kNow);
    QCOMPARE(I32(r, 228), storedMode);
    QCOMPARE(r.mid(232, 6), stored);
}

// Follows the lead-in through both stages: first written with an empty address record, then
// completed once the positions of the later blocks are known.
void TestHeadRecord::leadInAndRewrite()
{
    BlockFixture f;
    f.snapshot.bookInfo.setTitle(QStringLiteral("Book"));
    f.snapshot.bookInfo.nQuizType = 2;
    f.snapshot.bookInfo.nGrade = 3;
    f.snapshot.bookInfo.nCourse = 12;
    f.snapshot.now = kNow;
    f.snapshot.adapterAddress = kAdapter;
    f.snapshot.pickCipherType = [] { return 23; };
    f.SetRows(pageRows({ "p1-p2,pref", "p3-p6" }));

    // 512 bytes of head record, 36 of addresses and three section heads of 16 give 596.
    QCOMPARE(WriteBookHeadRecord(*f.ctx, GridCompensation()), 596u);
    QCOMPARE(f.file.End(), 596u);
    QCOMPARE(int(f.ctx->cipherType), 23);
    QVERIFY(f.report.Has(QStringLiteral("加密类型为 23"), -1));
    QVERIFY(f.report.Has(QStringLiteral("起始页 = 1"), -1));
    QCOMPARE(f.positions.lPrefHead, 548u);
    QCOMPARE(f.positions.lMainHead, 564u);
    QCOMPARE(f.positions.lApdxHead, 580u);
    QCOMPARE(f.positions.nStartPage, 1);
    QCOMPARE(f.Bytes(512, 36), QByteArray(36, '\0'));
    QCOMPARE(f.Bytes(548, 4), QByteArray("pref"));
    QCOMPARE(qint32(f.U32(556)), 1);
    QCOMPARE(qint32(f.U32(560)), 2);
    QCOMPARE(qint32(f.U32(572)), 3);
    QCOMPARE(qint32(f.U32(576)), 6);
    // The script has no appendix, yet its head is written; both page numbers carry this filler.
    QCOMPARE(f.U32(588), 0xCCCCCCCCu);
    QCOMPARE(f.U32(592), 0xCCCCCCCCu);

    // Set by hand in place of the blocks that would be written between the two stages. They must
    // be in place before the rewrite, which reads them.
    f.positions.lStandardHeader = 596;
    f.positions.lText = 4096;
    f.positions.lOldPageInfo = 7000;
    f.positions.lOldVoiceIndex = 7100;
    f.positions.lOldVocabulary = 7200;
    f.positions.lSystemVoice = 7300;
    QVERIFY(RewriteBookHeadRecord(*f.ctx));
    QCOMPARE(quint8(f.Bytes(336, 1).at(0)), 2);
    QCOMPARE(f.U32(340), 596u);
    QCOMPARE(quint8(f.Bytes(330, 1).at(0)), 1); // grade 3, course 12: screen quiz
    // The first slot stays 0. The text position is stored 4 higher than lText, 4096 becoming 4100,
    // while the others are taken as they are. The standard header goes to offset 340 of the head
    // record, not in here.
    const quint32 address[9] = { 0, 548, 564, 580, 7000, 7100, 7200, 4100, 7300 };
    for (int i = 0; i < 9; ++i)
        QCOMPARE(f.U32(512 + 4 * i), address[i]);
}

// The start page comes from the first section that has pages, in the order front matter, body,
// appendix.
void TestHeadRecord::startPage_data()
{
    QTest::addColumn<QStringList>("references");
    QTest::addColumn<int>("startPage");
    QTest::newRow("no front matter: the body's first page") << QStringList { "p3-p4" } << 3;
    QTest::newRow("appendix only") << QStringList { "p7,apdx" } << 7;
    QTest::newRow("no page rows keep 0") << QStringList {} << 0;
}

void TestHeadRecord::startPage()
{
    QFETCH(QStringList, references);
    QFETCH(int, startPage);
    BlockFixture f;
    f.snapshot.pickCipherType = [] { return 2; };
    f.SetRows(pageRows(references));
    // The length is the same 596 even for a script without page rows, since all three section
    // heads are written regardless.
    QCOMPARE(WriteBookHeadRecord(*f.ctx, GridCompensation()), 596u);
    QCOMPARE(f.positions.nStartPage, startPage);
}

QTEST_GUILESS_MAIN(TestHeadRecord)
#include "tst_headrecord.moc"
