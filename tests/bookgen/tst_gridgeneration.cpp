// Outline shapes into device cells and millimetres: the worked values of the
// grid conversion, the shifts of a page's own grid, the book-wide offsets and
// what a damaged grid record or an out-of-range cell gives.

#include "helper_blockfixture.h"

#include "bookgen/gridgeneration.h"
#include "helper_nonfiles.h"
#include "pageview/pagegrid.h"
#include "platform/helper_openwatch.h"

#include <QFile>
#include <QTest>

namespace {

ShapeGeometry rectangle(int left, int top, int right, int bottom)
{
    ShapeGeometry shape;
    shape.nType = ShapeRectangle;
    shape.nLeft = shape.nX1 = qint16(left);
    shape.nTop = shape.nY1 = qint16(top);
    shape.nRight = shape.nX2 = qint16(right);
    shape.nBottom = shape.nY2 = qint16(bottom);
    return shape;
}

QList<int> box(const ShapeGeometry &s)
{
    return { s.nLeft, s.nTop, s.nRight, s.nBottom };
}

QList<int> points(const ShapeGeometry &s)
{
    return { s.nX1, s.nY1, s.nX2, s.nY2 };
}

// Cell pitches of 10 pixels keep the arithmetic readable.
void tenPixelCells(GenerationSnapshot &snapshot)
{
    snapshot.grid.cellWidth = 10;
    snapshot.grid.cellHeight = 10;
    snapshot.grid.gridHeight = 27;
    snapshot.grid.gridWidth = 72;
}

} // namespace

class TestGridGeneration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screenQuiz_data();
    void screenQuiz();
    void pageSide_data();
    void pageSide();
    void packCellBox();
    void shiftCellBox_data();
    void shiftCellBox();
    void tallBookRowShift_data();
    void tallBookRowShift();
    void pageGridShifts_data();
    void pageGridShifts();
    void offsetAndFineTune();
    void millimetres();
    void damagedRecordTakesDefaultGrid();
    void clampedCellIsLogged();
    void pictureSwappedForAPipe();
};

void TestGridGeneration::screenQuiz_data()
{
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("course");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("quizType");
    QTest::newRow("grade 2, course 11") << 2 << 11 << 1 << 2;
    QTest::newRow("grade 2, course 1") << 2 << 1 << 0 << 1;
    QTest::newRow("grade 5, course 1") << 5 << 1 << 1 << 2;
    QTest::newRow("grade 5, course 0") << 5 << 0 << 0 << 1;
    QTest::newRow("grade 0, course 7") << 0 << 7 << 7 << 2;
}

void TestGridGeneration::screenQuiz()
{
    QFETCH(int, grade);
    QFETCH(int, course);
    QFETCH(int, screen);
    QFETCH(int, quizType);
    BookInfo book;
    book.nGrade = qint16(grade);
    book.nCourse = qint16(course);
    QCOMPARE(IsScreenQuizBook(book), screen);
    QCOMPARE(ExpectedQuizType(book), quizType);
}

void TestGridGeneration::pageSide_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("firstLeft");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("blankEntry");
    QTest::addColumn<int>("side");
    QTest::newRow("landscape is never left") << 0 << 1 << 4 << 0 << 0;
    QTest::newRow("first page left") << 1 << 1 << 3 << 0 << 1;
    QTest::newRow("next page right") << 1 << 1 << 4 << 0 << 0;
    QTest::newRow("first page right") << 1 << 0 << 3 << 0 << 0;
    // One blank page inserted before page 3 moves page 4 to the left.
    QTest::newRow("blank page before") << 1 << 1 << 4 << ((3 << 6) | 1) << 1;
    QTest::newRow("blank page after") << 1 << 1 << 4 << ((9 << 6) | 1) << 0;
}

void TestGridGeneration::pageSide()
{
    QFETCH(int, layout);
    QFETCH(int, firstLeft);
    QFETCH(int, page);
    QFETCH(int, blankEntry);
    QFETCH(int, side);
    BookInfo book;
    book.nLayout = layout;
    book.bFirstPageLeft = firstLeft;
    book.nBlankPageCount = blankEntry ? 1 : 0;
    book.wBlankPages[0] = quint16(blankEntry);
    QCOMPARE(GetPageSide(book, page, 3), side);
}

void TestGridGeneration::packCellBox()
{
    // 3 pixels in on each side, then whole cells.
    const CellBox cells = PackCellBox(27, 40, 63, 80, 10, 10);
    QCOMPARE(int(CellBoxByte(cells, 0)), 3);
    QCOMPARE(int(CellBoxByte(cells, 1)), 4);
    QCOMPARE(int(CellBoxByte(cells, 2)), 6);
    QCOMPARE(int(CellBoxByte(cells, 3)), 7);
    // A narrow outline: the right column lies before the left one, as computed.
    const CellBox narrow = PackCellBox(18, 0, 21, 2, 10, 10);
    QCOMPARE(int(CellBoxByte(narrow, 0)), 2);
    QCOMPARE(int(CellBoxByte(narrow, 2)), 1);
    QCOMPARE(int(CellBoxByte(narrow, 3)), 0); // 2 stays below 3
    // From an origin: coordinates before it become 0, the far corner follows.
    const CellBox origin = PackCellBoxFromOrigin(5, 5, 8, 300, 10, 10, 50, 20);
    QCOMPARE(int(CellBoxByte(origin, 0)), 0);
    QCOMPARE(int(CellBoxByte(origin, 1)), 0);
    QCOMPARE(int(CellBoxByte(origin, 2)), 0);
    QCOMPARE(int(CellBoxByte(origin, 3)), 27);
    // A cell beyond 255 is held at 255.
    CellClamp clamp;
    const CellBox wide = PackCellBox(0, 0, 3000, 10, 10, 10, &clamp);
    QCOMPARE(int(CellBoxByte(wide, 2)), 255);
    QVERIFY(clamp.clamped);
}

void TestGridGeneration::shiftCellBox_data()
{
    QTest::addColumn<int>("columnShift");
    QTest::addColumn<int>("rowShift");
    QTest::addColumn<bool>("shiftColumns");
    QTest::addColumn<QList<int>>("bytes");
    QTest::addColumn<bool>("clamped");
    // The box is {10, 20, 30, 250}.
    QTest::newRow("left page") << 2 << 2 << true << QList<int> { 12, 22, 32, 252 } << false;
    QTest::newRow("right page: rows only")
        << 2 << 2 << false << QList<int> { 10, 22, 30, 252 } << false;
    QTest::newRow("below 0 stays 0") << -15 << -25 << true << QList<int> { 0, 0, 15, 225 } << false;
    QTest::newRow("above 255 is held") << 0 << 10 << true << QList<int> { 10, 30, 30, 255 } << true;
}

void TestGridGeneration::shiftCellBox()
{
    QFETCH(int, columnShift);
    QFETCH(int, rowShift);
    QFETCH(bool, shiftColumns);
    QFETCH(QList<int>, bytes);
    QFETCH(bool, clamped);
    const CellBox box = 10u | 20u << 8 | 30u << 16 | 250u << 24;
    CellClamp clamp;
    const CellBox shifted = ShiftCellBox(box, columnShift, rowShift, shiftColumns, &clamp);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(CellBoxByte(shifted, i)), bytes.at(i));
    QCOMPARE(clamp.clamped, clamped);
}

void TestGridGeneration::tallBookRowShift_data()
{
    QTest::addColumn<int>("heightMm");
    QTest::addColumn<int>("shift");
    QTest::newRow("261 mm") << 261 << 4;
    QTest::newRow("260 mm") << 260 << 0;
}

void TestGridGeneration::tallBookRowShift()
{
    QFETCH(int, heightMm);
    QFETCH(int, shift);
    BlockFixture f;
    f.snapshot.grid.cellHeight = 12.3;
    f.snapshot.bookInfo.nHeightMm = heightMm;
    f.snapshot.bookInfo.nCourse = 4; // no page shifts: only the row shift is looked at
    GridGeneration grid(f.snapshot, &f.report);
    ShapeGeometry shape = rectangle(0, 0, 100, 100);
    grid.CompensateOutlineCells(&shape, 1, true, 0, 0);
    QCOMPARE(grid.GridCompensated(), shift);
}

void TestGridGeneration::pageGridShifts_data()
{
    QTest::addColumn<bool>("left");
    QTest::addColumn<QList<int>>("cells");
    // Outline (100, 200)-(300, 400) from origin (0, 0), 10-pixel cells:
    // {10, 20, 29, 39}; a grid of 25 columns and 70 rows against 27 and 72.
    QTest::newRow("left page: 2 columns right, 2 rows down")
        << true << QList<int> { 12, 22, 31, 41 };
    QTest::newRow("right page: 2 rows down") << false << QList<int> { 10, 22, 29, 41 };
}

void TestGridGeneration::pageGridShifts()
{
    QFETCH(bool, left);
    QFETCH(QList<int>, cells);
    BlockFixture f;
    tenPixelCells(f.snapshot);
    QVERIFY(WriteGridSetting(GridIniPath(f.folder), 5, { 500, 900, 25, 70 }));
    GridGeneration grid(f.snapshot, &f.report);
    std::int8_t columns = 0, rows = 0;
    QVERIFY(grid.GetGridShiftCells(&columns, &rows, 5, 27, 72, 0));
    QCOMPARE(int(columns), 2);
    QCOMPARE(int(rows), 2);

    ShapeGeometry shape = rectangle(100, 200, 300, 400);
    shape.nX3 = 77;
    QCOMPARE(grid.CompensateOutlineCells(&shape, 5, left, 0, 0), 1);
    QCOMPARE(box(shape), cells);
    QCOMPARE(points(shape), cells);
    QCOMPARE(int(shape.nX3), 77);

    // Course 4 takes no shift.
    f.snapshot.bookInfo.nCourse = 4;
    ShapeGeometry unshifted = rectangle(100, 200, 300, 400);
    grid.CompensateOutlineCells(&unshifted, 5, left, 0, 0);
    QCOMPARE(box(unshifted), QList<int>({ 10, 20, 29, 39 }));
}

void TestGridGeneration::offsetAndFineTune()
{
    BlockFixture f;
    tenPixelCells(f.snapshot);
    f.snapshot.bookInfo.nCourse = 4;
    GridCompensation compensation;
    compensation.offsets = { 7, -1 }; // the low byte of the second value: one cell back
    // Fine tune in micrometres, counted in whole millimetres: 2.9 mm is 2 mm,
    // 7.87 pixels at 100 dpi, truncated to 7.
    compensation.fineTune = { 2900, 5500 };
    QVERIFY(WriteGridCompensation(GridIniPath(f.folder), compensation));
    GridGeneration grid(f.snapshot, &f.report);
    QCOMPARE(grid.Compensation().offsets.nHorizontal, -1);

    ShapeGeometry shape = rectangle(100, 200, 300, 400);
    grid.CompensateOutlineCells(&shape, 1, true, 10, 20);
    // origin (10 + 19, 20 + 7): 5 mm is 19.68 pixels -> 19
    // (74, 176)-(268, 370) -> {7, 17, 26, 37}, minus one cell each
    QCOMPARE(box(shape), QList<int>({ 6, 16, 25, 36 }));
}

void TestGridGeneration::millimetres()
{
    BlockFixture f;
    tenPixelCells(f.snapshot);
    QVERIFY(WriteGridSetting(GridIniPath(f.folder), 2, { 500, 900, 27, 72 }));
    GridGeneration grid(f.snapshot, &f.report);
    std::int8_t x = 9, y = 9;
    QVERIFY(grid.GetGridShiftMm(&x, &y, 2, 175, 252, 0));
    QCOMPARE(int(x), 0); // 175 - 175.5 truncates to 0
    QCOMPARE(int(y), 0);

    // Millimetres at 100 dpi: (100, 200)-(300, 400) is
    // (103 / 3.937, 203 / 3.937)-(297 / 3.937, 397 / 3.937).
    ShapeGeometry shape = rectangle(100, 200, 300, 400);
    grid.CompensateOutlineMm(&shape, 2, true, 0, 0);
    QCOMPARE(points(shape), QList<int>({ 26, 51, 75, 100 }));
    QCOMPARE(box(shape), QList<int>({ 100, 200, 300, 400 })); // the box keeps its values

    // A tall book moves the millimetre box 12 mm down.
    f.snapshot.bookInfo.nHeightMm = 300;
    ShapeGeometry tall = rectangle(100, 200, 300, 400);
    grid.CompensateOutlineMm(&tall, 2, true, 0, 0);
    QCOMPARE(points(tall), QList<int>({ 26, 63, 75, 112 }));
}

void TestGridGeneration::damagedRecordTakesDefaultGrid()
{
    BlockFixture f;
    // A right page 1000 x 1500 pixels: the default grid has 37 columns and
    // 107 rows with the standard pitches.
    f.PutImage("picture/p003.jpg", 1000, 1500, "JPG");
    f.Put("网格设定.ini", cp936::encode(QStringLiteral("[网格设定]\r\np3=00112233\r\n")));
    GridGeneration grid(f.snapshot, &f.report);
    int columns = 0, rows = 0;
    grid.PageGridCounts(3, &columns, &rows);
    QCOMPARE(columns, 37);
    QCOMPARE(rows, 107);
    std::int8_t columnShift = 0, rowShift = 0;
    QVERIFY(!grid.GetGridShiftCells(&columnShift, &rowShift, 3, 27, 72, 0));
    QCOMPARE(int(columnShift), 27 - 37);
    QCOMPARE(int(rowShift), 72 - 107);
    QCOMPARE(f.report.Count(-2), 1); // reported once, however often asked

    // A page without record and without picture keeps the standard counts.
    grid.PageGridCounts(9, &columns, &rows);
    QCOMPARE(columns, 27);
    QCOMPARE(rows, 72);
    QCOMPARE(f.report.Count(-2), 1);
}

void TestGridGeneration::clampedCellIsLogged()
{
    BlockFixture f;
    tenPixelCells(f.snapshot);
    QVERIFY(WriteGridSetting(GridIniPath(f.folder), 1, { 500, 900, 27, 10 }));
    GridGeneration grid(f.snapshot, &f.report);
    // 62 rows down from row 240 would pass 255.
    ShapeGeometry shape = rectangle(0, 2400, 50, 2450);
    grid.CompensateOutlineCells(&shape, 1, false, 0, 0);
    QCOMPARE(int(shape.nTop), 255);
    QCOMPARE(int(shape.nBottom), 255);
    QCOMPARE(f.report.Count(-2), 1);
}

// A page picture that another program swaps for a named pipe after it was
// looked for: the run is not held on the pipe, says why the picture was not
// read, and counts the page as one without a picture.
void TestGridGeneration::pictureSwappedForAPipe()
{
    BlockFixture f;
    f.PutImage("picture/p003.jpg", 1000, 1500, "JPG");
    const QString picture = f.folder + QStringLiteral("picture/p003.jpg");
    OpenWatch watch("p003.jpg");
    watch.beforeOpening = [&picture](int opening) {
        if (opening == 0)
            QVERIFY(QFile::remove(picture) && MakeNonFile(NonFile::Fifo, picture));
    };
    GridGeneration grid(f.snapshot, &f.report);
    int columns = 0, rows = 0;
    grid.PageGridCounts(3, &columns, &rows);
    QCOMPARE(columns, 27);
    QCOMPARE(rows, 72);
    const QList<WatchedOpen> openings = watch.openings();
    QVERIFY(!openings.isEmpty());
    for (const WatchedOpen &opening : openings)
        QVERIFY(!opening.waits());
    QCOMPARE(f.report.Count(-2), 1);
    QString said;
    for (const auto &[text, step] : f.report.lines)
        said += step == -2 ? text : QString();
    QVERIFY2(
        said.contains(picture) && said.contains(NonFileWords(NonFile::Fifo)), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestGridGeneration)
#include "tst_gridgeneration.moc"
