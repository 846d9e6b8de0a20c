/*
 * Runs WritePagesBlock over a one-page book with a quiz section and checks the quiz area and the
 * question area behind the page head. setUp writes the picture, the script and, unless told
 * otherwise, the quiz outlines, and sets the table positions; the tests then compare addresses and
 * counts in the finished file. The course decides the form of the quiz area: course 0 builds it
 * from numbered outlines, course 1 from script rows. The question area follows directly, and word
 * +52 of the page head points to it.
 */
#include "helper_blockfixture.h"

#include "bookgen/pagequizzes.h"
#include "bookgen/pagesblock.h"
#include "pageview/outlinefiles.h"

#include <QTest>

namespace {

constexpr quint32 kText = 0x1000;
constexpr quint32 kVoice = 0x2000;
constexpr quint32 kPages = 0x6000;
constexpr quint32 kNone = 0xFFFFFFFF;
// The only page slot: behind the block head and a one-entry index.
constexpr quint32 kSlot = kPages + 16 + 4;
// The page has no study outlines: its quizzes follow the page head.
constexpr quint32 kQuizArea = kSlot + 64;

// Voice records of 32 bytes follow a head of 20; id 0 is reserved. voiceAt(2) is 0x2000 + 20 + 64
// = 0x2054.
quint32 voiceAt(int id)
{
    return kVoice + 20 + 32 * quint32(id);
}

// The text table's head is 16 bytes, four fewer than the voice table's, so textAt(1) is 0x1030.
quint32 textAt(int id)
{
    return kText + 16 + 32 * quint32(id);
}

OutlineRecord region(quint32 key, int side, int left)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nLeft = record.geo.nX1 = qint16(left);
    record.geo.nTop = record.geo.nY1 = 20;
    record.geo.nRight = record.geo.nX2 = qint16(left + 50);
    record.geo.nBottom = record.geo.nY2 = 60;
    record.nSide = side;
    record.nGridLeft = 7;
    record.nGridTop = 9;
    return record;
}

// Goes through toBytes of the geometry itself, so comparisons with it check which shape was
// written and where, not the encoding of the fields.
QByteArray shapeOf(const OutlineRecord &record)
{
    QByteArray bytes(ShapeGeometry::Size, '\0');
    record.geo.toBytes(bytes.data());
    return bytes;
}

// Quiz outlines 1, 1.1 and 2; the page is a left page, so the region drawn
// on the right side lies on page 2.
const QList<OutlineRecord> kRegions { region(1, LeftSide, 10), region(0x10001, LeftSide, 100),
    region(2, RightSide, 200) };

// Text ids: rows 1, 3, 4, 5, 6 get 0-4. Voice ids: row 1 gets 1, row 3 2
// and 3, row 4 4, row 5 5, row 6 (a text without voice) 6.
void setUp(BlockFixture &f, int course, bool quizOutlines = true)
{
    BookInfo &book = f.snapshot.bookInfo;
    book.nDevice = 2;
    book.nCourse = qint16(course);
    book.nTotalPages = 1;
    book.nLayout = 1;
    book.bFirstPageLeft = 1;
    book.setTitle(QStringLiteral("书"));
    // Row 5 differs from row 3 by its attribute "Screen", which keeps it out of the quiz area of
    // course 1 and makes it a question without regions. Rows 4 and 6 have no number and stand
    // behind a question.
    f.SetRows({
        { "page", "", "", "p1" },
        { "1", "", "hello", "", "hello" },
        { "quiz", "", "", "p1-p1" },
        { "1", "", "Q one", "", "q1a,q1b" },
        { "", "", "after one", "", "a1" },
        { "2", "", "Q two", "Screen", "q2" },
        { "", "", "after two" },
    });
    f.Put("picture/p001.jpg", "not decoded");
    if (quizOutlines) {
        QString error;
        QDir().mkpath(f.folder + "oliTest");
        if (!WriteOutlineFile(f.folder + "oliTest/p001.olit", kRegions, &error))
            qFatal("%s", qPrintable(error));
    }
    f.Pad(256);
    f.positions.lBookInfo = f.file.End();
    f.file.Append(QByteArray(1024, '\0'));
    // Positions alone are set and no tables are written there, so the expected values are
    // addresses computed from ids.
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
    f.Pad(int(kPages));
}

void compareWords(BlockFixture &f, qint64 at, const QList<quint32> &words)
{
    // QVERIFY2 leaves this helper at the first wrong word but not the calling test, which goes on
    // although the failure is recorded. The message gives the byte offset from at.
    for (int i = 0; i < words.size(); ++i)
        QVERIFY2(f.U32(at + 4 * i) == words.at(i),
            qPrintable(QStringLiteral("+%1: %2 != %3")
                           .arg(4 * i)
                           .arg(f.U32(at + 4 * i))
                           .arg(words.at(i))));
}

} // namespace

class TestPageQuizzes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void regionPages_data();
    void regionPages();
    void quizAreaCourse0();
    void quizAreaOtherCourses();
    void questionArea_data();
    void questionArea();
    void pageWithoutQuizSection();
    void course0WithoutQuizOutlines();
};

void TestPageQuizzes::regionPages_data()
{
    // The page number moves by one when the region lies on the other side of the spread: for page
    // 5, up to 6 from a left page and down to 4 from a right page.
    QTest::addColumn<bool>("pageIsLeft");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("page");
    QTest::newRow("left page, right region") << true << int(RightSide) << 6;
    QTest::newRow("left page, left region") << true << int(LeftSide) << 5;
    QTest::newRow("right page, left region") << false << int(LeftSide) << 4;
    QTest::newRow("right page, right region") << false << int(RightSide) << 5;
}

void TestPageQuizzes::regionPages()
{
    QFETCH(bool, pageIsLeft);
    QFETCH(int, side);
    QFETCH(int, page);
    QCOMPARE(QuizRegionPage(5, side, pageIsLeft), page);
}

void TestPageQuizzes::quizAreaCourse0()
{
    BlockFixture f;
    setUp(f, 0);
    QVERIFY(WritePagesBlock(*f.ctx));
    // Two quizzes (main numbers 1 and 2); quiz 1 gets the region numbered 1
    // only, not 1.1.
    QCOMPARE(f.U32(kQuizArea), 2u);
    // A count and two positions make 12 bytes. A quiz is a head of 32 bytes and 40 per region: a
    // page word, 32 bytes of shape and the two grid values.
    const quint32 first = kQuizArea + 12;
    const quint32 second = first + 32 + 40;
    QCOMPARE(f.U32(kQuizArea + 4), first);
    QCOMPARE(f.U32(kQuizArea + 8), second);
    // Three words for the quiz row's own voices, then the voice of the row behind it, "a1". An
    // absent voice is kNone.
    compareWords(f, first, { voiceAt(2), voiceAt(3), kNone, voiceAt(4) });
    QCOMPARE(f.U16(first + 16), quint16(1));
    QCOMPARE(f.U16(first + 18), quint16(2));
    QCOMPARE(f.U32(first + 20), textAt(1));
    QCOMPARE(f.Bytes(first + 24, 8), QByteArray(8, '\0'));
    QCOMPARE(f.U32(first + 32), 1u);
    QCOMPARE(f.Bytes(first + 36, 32), shapeOf(kRegions.at(0)));
    QCOMPARE(f.U16(first + 68), quint16(7));
    QCOMPARE(f.U16(first + 70), quint16(9));

    // The row behind quiz 2 has a text without a voice. It uses up voice id 6, but the fourth word
    // stays kNone instead of pointing to that record.
    compareWords(f, second, { voiceAt(5), kNone, kNone, kNone });
    QCOMPARE(f.U16(second + 16), quint16(1));
    QCOMPARE(f.U32(second + 20), textAt(3));
    // Drawn on the right side of the spread: page 2.
    QCOMPARE(f.U32(second + 32), 2u);
    QCOMPARE(f.Bytes(second + 36, 32), shapeOf(kRegions.at(2)));
}

void TestPageQuizzes::quizAreaOtherCourses()
{
    BlockFixture f;
    setUp(f, 1);
    QVERIFY(WritePagesBlock(*f.ctx));
    // One numbered row without attribute: one quiz of 32 + 40 bytes whose
    // one shape names the page; missing voices are 0.
    QCOMPARE(f.U32(kQuizArea), 1u);
    const quint32 quiz = kQuizArea + 8;
    QCOMPARE(f.U32(kQuizArea + 4), quiz);
    // Same words as for course 0 except for the gap: a missing voice is 0 here, not kNone.
    compareWords(f, quiz, { voiceAt(2), voiceAt(3), 0, voiceAt(4) });
    QCOMPARE(f.U16(quiz + 16), quint16(1));
    QCOMPARE(f.U32(quiz + 32), 1u);
    QCOMPARE(f.Bytes(quiz + 36, 4), QByteArray(4, '\0'));
    QCOMPARE(f.U32(kSlot + 52), quiz + 72);
}

void TestPageQuizzes::questionArea_data()
{
    QTest::addColumn<int>("course");
    QTest::addColumn<quint32>("quizAreaLength");
    // Two quizzes need a head of 12 bytes and one quiz needs 8, with 72 bytes per quiz, so the
    // question area starts 156 or 80 bytes into the page's data.
    QTest::newRow("course 0") << 0 << quint32(12 + 2 * 72);
    QTest::newRow("course 1") << 1 << quint32(8 + 72);
}

void TestPageQuizzes::questionArea()
{
    QFETCH(int, course);
    QFETCH(quint32, quizAreaLength);
    BlockFixture f;
    setUp(f, course);
    QVERIFY(WritePagesBlock(*f.ctx));
    const quint32 area = kQuizArea + quizAreaLength;
    QCOMPARE(f.U32(kSlot + 52), area);
    // Two numbered rows; "Screen" is the screen kind 0x1.
    QCOMPARE(f.U32(area), 2u);
    QCOMPARE(f.U32(area + 4), 0x1u);
    // The area has a head of 32 bytes and a position per question. Question 1 takes 64 bytes and
    // 48 for its region: the page word, 32 bytes of shape and 12 zero bytes. Question 2 has no
    // region and takes 64.
    const quint32 first = area + 32 + 8;
    const quint32 second = first + 64 + 48;
    QCOMPARE(f.U32(area + 32), first);
    QCOMPARE(f.U32(area + 36), second);

    // Row 1: no attribute, so its regions answer it: the one numbered 1.
    QCOMPARE(f.U32(first), voiceAt(2));
    QCOMPARE(f.U16(first + 8), quint16(3));
    QCOMPARE(f.U16(first + 10), quint16(0));
    QCOMPARE(f.U32(first + 12), 0u);
    QCOMPARE(f.U16(first + 16), quint16(1));
    QCOMPARE(f.U16(first + 18), quint16(2));
    QCOMPARE(f.U32(first + 20), textAt(1));
    QCOMPARE(f.U32(first + 24), 0u);
    QCOMPARE(f.U32(first + 64), 1u);
    QCOMPARE(f.Bytes(first + 68, 32), shapeOf(kRegions.at(0)));
    QCOMPARE(f.Bytes(first + 100, 12), QByteArray(12, '\0'));

    // Row 2: a screen question, no regions.
    QCOMPARE(f.U32(second), voiceAt(5));
    QCOMPARE(f.U16(second + 8), quint16(2));
    QCOMPARE(f.U16(second + 16), quint16(0));
    QCOMPARE(f.U32(second + 20), textAt(3));
    QCOMPARE(f.U32(second + 24), 0x1u);
    QCOMPARE(f.U16(second + 28), quint16(0));

    // The page entry holds everything, and the block ends with it.
    const quint32 end = second + 64;
    // The page length counts from the page slot, the block length from the block's start, so they
    // differ by the 20 bytes of head and index.
    QCOMPARE(f.U32(kSlot + 4), end - kSlot);
    QCOMPARE(f.file.End(), end);
    QCOMPARE(f.U32(kPages + 8), end - kPages);
}

void TestPageQuizzes::pageWithoutQuizSection()
{
    BlockFixture f;
    setUp(f, 0);
    // Replaces the rows of setUp but leaves the quiz outline file on disk: without a quiz section
    // the file adds nothing and +52 is kNone.
    f.SetRows({ { "page", "", "", "p1" }, { "1", "", "hello", "", "hello" } });
    QVERIFY(WritePagesBlock(*f.ctx));
    QCOMPARE(f.U32(kSlot + 52), kNone);
    QCOMPARE(f.U32(kSlot + 4), 64u);
}

void TestPageQuizzes::course0WithoutQuizOutlines()
{
    BlockFixture f;
    // The quiz section stays in the script and just the outline file is absent, which gives 0 in
    // +52 instead of the kNone of a page without a quiz section.
    setUp(f, 0, false);
    QVERIFY(WritePagesBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral(" 1 页没有测验勾勒信息"), -2));
    // Neither area: the page is its head, and +52 stays 0.
    QCOMPARE(f.U32(kSlot + 52), 0u);
    QCOMPARE(f.U32(kSlot + 4), 64u);
}

QTEST_GUILESS_MAIN(TestPageQuizzes)
#include "tst_pagequizzes.moc"
