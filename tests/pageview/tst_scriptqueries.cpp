/*
 * Checks the lookups a page view makes on a script list: the page a row belongs to, outline
 * numbers and counts, and the extent of sections and blocks, along with parsing shape text and
 * finding image files. Qt Test calls the private slots one by one and runs pageAbove() once for
 * each row its _data function adds. The slots share no state, so each builds its own list or
 * directory and compares the answers with literal values.
 */
#include "script/helper_scriptrows.h"

#include "pageview/outlinelist.h"
#include "pageview/scriptqueries.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestScriptFrameQueries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstPage();
    void pageAbove_data();
    void pageAbove();
    void outlineCounts();
    void rowsInSection();
    void cellsAndBlocks();
    void outlineListRenumbering();
    void geometryText();
    void imagePaths();
};

void TestScriptFrameQueries::firstPage()
{
    CScriptList list;
    CScriptQueries queries(list);
    QCOMPARE(queries.GetFirstScriptPageRef(), NO_PAGE);
    // The query object was built on the empty list and still sees these rows, so it reads the list
    // live. The bare "page" row has no reference and is passed over; p*2 in the next row becomes
    // -2, a starred page being a negative number.
    fillScript(list, { "sys", "page", "page_start|||p*2-p*3", "page|||p4" });
    QCOMPARE(queries.GetFirstScriptPageRef(), -2);
}

void TestScriptFrameQueries::pageAbove_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("pair") << "p5-p6" << 5 << 6;
    QTest::newRow("front pair") << "p*3-p*4" << -3 << -4;
    // Other text in the cell is ignored: p12-p13 still yields 12 and 13 between "main;" and ",x".
    QTest::newRow("after text") << "main;p12-p13,x" << 12 << 13;
    // A single page is its own first page.
    QTest::newRow("single") << "p5" << 5 << 5;
    QTest::newRow("single front") << "p*12" << -12 << -12;
    QTest::newRow("upper case is no reference") << "P5-P6" << NO_PAGE << NO_PAGE;
    QTest::newRow("no digit after p") << "page 5" << NO_PAGE << NO_PAGE;
}

void TestScriptFrameQueries::pageAbove()
{
    QFETCH(QString, reference);
    QFETCH(int, first);
    QFETCH(int, second);
    CScriptList list;
    fillScript(list, { "1", "page", "2", "" });
    list.SetItemText(1, SCRIPT_COL_ATTR, reference);
    // The page row is at index 1, so the search from row 3 climbs to reach it. Row 0 has no page
    // row at or above it, and row 99, past the end, gives the same answer as row 3.
    QCOMPARE(FindPageNumberAbove(list, 3, true), first);
    QCOMPARE(FindPageNumberAbove(list, 3, false), second);
    QCOMPARE(FindPageNumberAbove(list, 0, true), NO_PAGE);
    QCOMPARE(FindPageNumberAbove(list, 99, false), second);
}

void TestScriptFrameQueries::outlineCounts()
{
    CScriptList list;
    fillScript(list,
        { "page|||p1", "1", "2", "2.1", "2.2", "", "0", "quiz|||p1-p1", "1", "2|||tag,spd=1", "3",
            "page|||spd" });
    CScriptQueries queries(list);
    // Without the flag, two counts share one value: 2 in the high 16 bits and 2 in the low 16
    // bits, 0x00020002. With it, the result is a plain 2.
    QCOMPARE(queries.CountScriptOutlines(1, false), (2u << 16) | 2u);
    QCOMPARE(queries.CountScriptOutlines(1, true), 2u);
    QCOMPARE(queries.CountScriptOutlines(9, false), 0u);

    COutlineList outlines;
    CScriptQueries withOutlines(list, &outlines);
    QCOMPARE(withOutlines.CountListedOutlines(), 0);
}

void TestScriptFrameQueries::rowsInSection()
{
    CScriptList list;
    fillScript(list, { "page|||p1", "1", "5.2", "5", "5.1", "quiz|||p1-p1", "7" });
    CScriptQueries queries(list);
    // The whole cell must match, so 5.2 in row 2 is passed over for the 5 in row 3. The quiz row
    // at index 5 ends the section, which hides the 7 below it.
    QCOMPARE(queries.FindScriptRowInSection(0, QStringLiteral("5")), 3);
    QCOMPARE(queries.FindScriptRowInSection(3, QStringLiteral("7")), -1);
    // The low 16 bits of the key hold the number and the high bits the part after the dot, so
    // 0x00020005 is 5.2. With the flag set the answer is row 4, which reads 5.1 but is the second
    // 5.x row from the top.
    QCOMPARE(queries.FindOutlineRowInScript(0, 0x00020005, false), 2);
    QCOMPARE(queries.FindOutlineRowInScript(0, 0x00020005, true), 4);
    QCOMPARE(queries.FindOutlineRowInScript(0, 5, true), 3);
}

void TestScriptFrameQueries::cellsAndBlocks()
{
    CScriptList list;
    fillScript(list, { "page|||P1|Voice", "1|||Attr|Voice", "", "", "2" });
    QCOMPARE(CScriptQueries::GetScriptCellLower(list, 1, true), QStringLiteral("attr"));
    QCOMPARE(CScriptQueries::GetScriptCellLower(list, 1, false), QStringLiteral("voice"));
    // Row 0 does hold "P1" in this cell, yet the answer is empty because it is a page row.
    QCOMPARE(CScriptQueries::GetScriptCellLower(list, 0, true), QString());
    QCOMPARE(CScriptQueries::GetScriptCellLower(list, -1, true), QString());
    // A block is a numbered row plus the blank rows under it: rows 1 to 3 count as 3. A blank row
    // starts no block and gives 0.
    QCOMPARE(CScriptQueries::GetBlockRowCount(list, 1), 3);
    QCOMPARE(CScriptQueries::GetBlockRowCount(list, 2), 0);
    QCOMPARE(CScriptQueries::GetBlockRowCount(list, 4), 1);
}

void TestScriptFrameQueries::outlineListRenumbering()
{
    COutlineList outlines;
    for (const OutlineKey key :
        { OutlineKey::fromParts(1, 0), OutlineKey::fromParts(2, 0), OutlineKey::fromParts(2, 0),
            OutlineKey::fromParts(3, 2), OutlineKey::fromParts(4, 0) })
        QVERIFY(outlines.InsertOutline(key, QString(), QString(), QString(), OutlineRecord(), false)
            >= 0);
    // Blanking the number after the insert leaves a row without a number at index 4.
    outlines.SetItemText(4, COutlineList::NumberColumn, QString());
    CScriptList list;
    CScriptQueries queries(list, &outlines);
    QCOMPARE(queries.CountListedOutlines(), 4); // "1", "2", "3.2", ""
    // Only the part before the dot shifts, so 3.2 becomes 2.2. The new number may repeat one
    // already listed, as row 0 shows, while a blank number is refused and left blank.
    QVERIFY(queries.AddToOutlineNumber(3, -1));
    QCOMPARE(outlines.GetItemText(3, 0), QStringLiteral("2.2"));
    QVERIFY(queries.AddToOutlineNumber(0, 1));
    QCOMPARE(outlines.GetItemText(0, 0), QStringLiteral("2"));
    QVERIFY(!queries.AddToOutlineNumber(4, 1));
    QCOMPARE(outlines.GetItemText(4, 0), QString());
}

void TestScriptFrameQueries::geometryText()
{
    // The last two pairs are the box around the first two: 100 - 40 = 60 and 120 - 25 = 95, then
    // 140 and 145.
    const ShapeGeometry shape
        = ParseOutlineText(QStringLiteral("[2:100,120;40,25;30;0,0;60,95;140,145]"));
    QCOMPARE(shape.nType, qint16(2));
    QCOMPARE(shape.nX1, qint16(100));
    QCOMPARE(shape.nY1, qint16(120));
    QCOMPARE(shape.nX2, qint16(40));
    QCOMPARE(shape.nAngle, qint16(30));
    QCOMPARE(shape.nLeft, qint16(60));
    QCOMPARE(shape.nBottom, qint16(145));
    QCOMPARE(ParseOutlineText(QString()), ShapeGeometry());
    // The angle is the field without a comma, here the first one.
    QCOMPARE(ParseOutlineText(QStringLiteral("[0:45;1,2]")).nAngle, qint16(45));
}

void TestScriptFrameQueries::imagePaths()
{
    QTemporaryDir dir;
    const QString project = dir.path() + u'/';
    QVERIFY(QDir().mkpath(project + QStringLiteral("image")));
    QFile file(project + QStringLiteral("image/Pic.JPG"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The returned path has the spelling found on disk, not the one asked for. A name with "../"
    // gives an empty path even though it leads to an existing file.
    QCOMPARE(GetImageFilePath(project, QStringLiteral("pic.jpg")),
        project + QStringLiteral("image/Pic.JPG"));
    QCOMPARE(GetImageFilePath(project, QStringLiteral("none.jpg")), QString());
    QCOMPARE(GetImageFilePath(project, QStringLiteral("../image/Pic.JPG")), QString());
}

QTEST_GUILESS_MAIN(TestScriptFrameQueries)
#include "tst_scriptqueries.moc"
