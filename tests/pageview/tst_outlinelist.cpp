/*
 * Exercises the outline list as a table model and as the source of the saved outline files. Rows
 * enter through InsertOutline(), which sorts them by number, and are read and changed through
 * their cell texts, the shape included; undo, grouping and saving then work on what the cells hold
 * at that moment. Saving sends the rows to a left and a right file by page side, adds the grid
 * origins, and brings back records that loading had set aside. A scripted prompter answers the
 * questions and records their wording, and files are written to temporary folders.
 */
#include "helper_prompter.h"
#include "helper_shapes.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// The number column from top to bottom, so that a test can compare row order in one step.
QStringList Numbers(const COutlineList &list)
{
    QStringList numbers;
    for (int row = 0; row < list.GetItemCount(); ++row)
        numbers << list.GetItemText(row, COutlineList::NumberColumn);
    return numbers;
}

// Returns the row the outline landed in, or -1 if the duplicate question was refused. With ask
// left false, duplicates go in without a question, so most tests need no prompter.
int Insert(COutlineList &list, int mainNumber, int subNumber, int side = 1, bool ask = false)
{
    return list.InsertOutline(OutlineKey::fromParts(mainNumber, subNumber), QString(), QString(),
        QString(), RectangleRecord(side), ask);
}

// Index 0 is the left page and index 1 the right, that is, side minus 1. The origins differ, 15,10
// against 39,12, so a saved record shows which page's grid it was given.
void Grids(PageGrid grids[2])
{
    grids[0].rcGrid = { 15, 10, 961, 1482 };
    grids[1].rcGrid = { 39, 12, 985, 1482 };
    grids[0].bValid = grids[1].bValid = true;
}

} // namespace

class TestOutlineList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sortedInsertion_data();
    void sortedInsertion();
    void duplicateQuestion();
    void rowCells();
    void geometryText_data();
    void geometryText();
    void parseRules();
    void rowShape();
    void findAndKeys();
    void undoByOutline();
    void countSideGroups_data();
    void countSideGroups();
    void saveEmptyList();
    void saveSplitsBySideInNumberOrder();
    void saveKeepsTheOriginWhereNoGridIs();
    void saveQuizIntoOneFile();
    void loadSaveIsByteIdentical();
    void saveRefusedOrFailed();
    void saveDamagedSide();
    void saveKeepsUnshownRecords_data();
    void saveKeepsUnshownRecords();
    void saveWritesTheFileInAnyCase();
};

void TestOutlineList::sortedInsertion_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("mainNumber");
    QTest::addColumn<int>("subNumber");
    QTest::addColumn<int>("row");
    // 3 is larger than 2.1 and smaller than 5, so it goes in at row 2.
    QTest::newRow("between") << QStringList { "1", "2.1", "5" } << 3 << 0 << 2;
    QTest::newRow("empty list") << QStringList() << 3 << 0 << 0;
    QTest::newRow("first") << QStringList { "2", "3" } << 1 << 5 << 0;
    QTest::newRow("last") << QStringList { "2", "3" } << 3 << 1 << 2;
    QTest::newRow("sub before larger sub") << QStringList { "3.1", "3.3" } << 3 << 2 << 1;
    QTest::newRow("main before its subs") << QStringList { "3.1", "3.3" } << 3 << 0 << 0;
    // A duplicate goes behind its equals: the rows of number 2 are 1 and 2, so the new one becomes
    // row 3.
    QTest::newRow("after duplicate") << QStringList { "1", "2", "2", "4" } << 2 << 0 << 3;
}

void TestOutlineList::sortedInsertion()
{
    QFETCH(QStringList, existing);
    QFETCH(int, mainNumber);
    QFETCH(int, subNumber);
    QFETCH(int, row);
    COutlineList list;
    for (const QString &number : existing) {
        const int dot = int(number.indexOf(u'.'));
        // "2.1" has its dot at 1 and gives 2 and 1. Without a dot the index is -1, and left(-1)
        // returns the whole string, so "5" gives 5 and 0.
        Insert(list, number.left(dot).toInt(), dot < 0 ? 0 : number.mid(dot + 1).toInt());
    }
    QCOMPARE(Numbers(list), existing);
    // Created after the starting rows are in, so the count of 1 below belongs to the tested
    // insertion alone.
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QCOMPARE(Insert(list, mainNumber, subNumber), row);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(list.GetItemText(row, 0), OutlineKey::fromParts(mainNumber, subNumber).text());
}

void TestOutlineList::duplicateQuestion()
{
    COutlineList list;
    ScriptedPrompter prompter;
    list.setPrompter(&prompter);
    Insert(list, 1, 0);
    Insert(list, 7, 2);
    prompter.answers = { OutlinePrompter::IdNo };
    QCOMPARE(Insert(list, 7, 2, 1, true), -1);
    QCOMPARE(list.GetItemCount(), 2);
    // The question writes the number as 7-2, whereas the cell shows 7.2.
    QCOMPARE(prompter.texts, QStringList { "已经存在勾勒序号为：7-2的勾勒区,是否继续?" });
    QCOMPARE(prompter.captions, QStringList { "提示" });
    QCOMPARE(
        prompter.types[0], unsigned(OutlinePrompter::YesNo | OutlinePrompter::IconInformation));
    prompter.answers = { OutlinePrompter::IdYes };
    // 7.2 already stands in row 1, so the permitted duplicate follows in row 2. The next one comes
    // with ask false: it goes to row 3 without a question, which leaves two recorded texts.
    QCOMPARE(Insert(list, 7, 2, 1, true), 2);
    QCOMPARE(Insert(list, 7, 2, 1, false), 3);
    QCOMPARE(prompter.texts.size(), 2);
    // Without a prompter the question counts as refused.
    list.setPrompter(nullptr);
    QCOMPARE(Insert(list, 1, 0, 1, true), -1);
}

void TestOutlineList::rowCells()
{
    COutlineList list;
    OutlineRecord record = RectangleRecord(2);
    record.bShow = 0x100; // only the low byte counts: not shown
    QCOMPARE(
        list.InsertOutline(OutlineKey::fromParts(7, 0), "attr", "voice", "text", record, false), 0);
    // The three strings passed in do not end up side by side: the first two fill columns 1 and 2,
    // the last fills column 6, after the geometry, side and shown cells.
    QCOMPARE(list.GetItemText(0, 0), QStringLiteral("7"));
    QCOMPARE(list.GetItemText(0, 1), QStringLiteral("attr"));
    QCOMPARE(list.GetItemText(0, 2), QStringLiteral("voice"));
    // The order is type, first point, second point, angle, third point, then the box as left,top
    // and right,bottom. A rectangle has no third point and writes 0,0 for it.
    QCOMPARE(list.GetItemText(0, 3), QStringLiteral("[0:10,20;110,60;0;0,0;10,20;110,60]"));
    QCOMPARE(list.GetItemText(0, 4), QStringLiteral("2"));
    QCOMPARE(list.GetItemText(0, 5), QStringLiteral("0"));
    QCOMPARE(list.GetItemText(0, 6), QStringLiteral("text"));
    QCOMPARE(list.columnCount(), 7);
    QCOMPARE(list.headerData(3, Qt::Horizontal).toString(), QStringLiteral("勾勒信息"));
    QCOMPARE(list.data(list.index(0, 4)).toString(), QStringLiteral("2"));
    QVERIFY(list.setData(list.index(0, 5), QStringLiteral("1")));
    QCOMPARE(list.GetItemText(0, 5), QStringLiteral("1"));
    // Neither a row past the end nor a column past the last is an error that stops the program:
    // the setter returns false, and the getter a null string.
    QVERIFY(!list.SetItemText(1, 0, QStringLiteral("x")));
    QVERIFY(list.GetItemText(0, 7).isNull());
}

void TestOutlineList::geometryText_data()
{
    QTest::addColumn<ShapeGeometry>("shape");
    QTest::addColumn<QString>("text");
    ShapeGeometry triangle;
    triangle.nType = ShapeTriangle;
    triangle.nX1 = 1, triangle.nY1 = 2, triangle.nX2 = -3, triangle.nY2 = 4, triangle.nX3 = 5,
    triangle.nY3 = 6;
    // The box encloses the three corners: x runs from -3 to 5 and y from 2 to 6.
    triangle.nLeft = -3, triangle.nTop = 2, triangle.nRight = 5, triangle.nBottom = 6;
    QTest::newRow("triangle") << triangle << QStringLiteral("[1:1,2;-3,4;0;5,6;-3,2;5,6]");
    ShapeGeometry ellipse;
    ellipse.nType = ShapeEllipse;
    // For an ellipse the first pair is the centre and the second the half widths, so the box below
    // is 50 ± 20 by 40 ± 10.
    ellipse.nX1 = 50, ellipse.nY1 = 40, ellipse.nX2 = 20, ellipse.nY2 = 10, ellipse.nAngle = 375;
    ellipse.nLeft = 30, ellipse.nTop = 30, ellipse.nRight = 70, ellipse.nBottom = 50;
    QTest::newRow("ellipse") << ellipse << QStringLiteral("[2:50,40;20,10;375;0,0;30,30;70,50]");
    ShapeGeometry polygon = triangle;
    polygon.nType = ShapePolygon;
    // The polygon types add a fourth point, which stands at the very end of the text, after the
    // box.
    polygon.nX4 = 7, polygon.nY4 = -8;
    QTest::newRow("polygon") << polygon << QStringLiteral("[4:1,2;-3,4;0;5,6;-3,2;5,6;7,-8]");
    // The variable can be reused because the row above took its own copy of the shape.
    polygon.nType = ShapeOldPolygon;
    QTest::newRow("old polygon") << polygon << QStringLiteral("[3:1,2;-3,4;0;5,6;-3,2;5,6;7,-8]");
}

void TestOutlineList::geometryText()
{
    QFETCH(ShapeGeometry, shape);
    QFETCH(QString, text);
    QCOMPARE(COutlineList::OutlineGeometryText(shape), text);
    // The way back has to give an equal shape, so fields the text leaves out must come back as
    // their default values.
    QCOMPARE(COutlineList::ParseShapeText(text), shape);
}

void TestOutlineList::parseRules()
{
    // Eleven values: no fourth point, even for a polygon type.
    const ShapeGeometry eleven = COutlineList::ParseShapeText("[4:1,2;3,4;5;6,7;1,2;6,7]");
    // After the type come two points, the angle, the third point and the box, which makes eleven
    // values. A fourth point would need two more.
    QCOMPARE(eleven.nType, qint16(4));
    QCOMPARE(eleven.nX4, qint16(0));
    QCOMPARE(eleven.nY4, qint16(0));
    // A group without "," sets the angle wherever it stands; one with ","
    // where the angle belongs is ignored; a missing second value is 0.
    const ShapeGeometry odd = COutlineList::ParseShapeText("[0:9;1,2;3,4;  -12abc;5]");
    // The angle is set three times and the last one wins: 9 from the first group, -12 from "
    // -12abc", then 5. The group "3,4" stands in the angle's place and is skipped, so only "1,2"
    // fills a point, the second one.
    QCOMPARE(odd.nAngle, qint16(5));
    QCOMPARE(odd.nX2, qint16(1));
    QCOMPARE(odd.nY2, qint16(2));
    QCOMPARE(odd.nX1, qint16(0));
    QCOMPARE(odd.nX3, qint16(0));
    // An unfinished text is read as far as it goes: 7 has no comma and is taken as the angle, and
    // "8," gives x 8 with y 0.
    QCOMPARE(COutlineList::ParseShapeText("[0:7;8,").nX2, qint16(8));
    QCOMPARE(COutlineList::ParseShapeText("[0:7;8,").nY2, qint16(0));
    // Numbers are read up to the first character that does not belong, so "-12x" is -12, and a
    // leading plus sign is accepted.
    QCOMPARE(COutlineList::ParseShapeText("[0:-12x,+7").nX1, qint16(-12));
    QCOMPARE(COutlineList::ParseShapeText("[0:-12x,+7").nY1, qint16(7));
    // Values are kept in 16 bits, as in the records.
    QCOMPARE(COutlineList::ParseShapeText("[0:70000,99999999999]").nX1, qint16(70000 - 65536));
    QCOMPARE(COutlineList::ParseShapeText(QString()), ShapeGeometry());
    QCOMPARE(COutlineList::ParseShapeText("[").nType, qint16(0));
}

void TestOutlineList::rowShape()
{
    COutlineList list;
    OutlineRecord record = RectangleRecord(1);
    list.InsertOutline(OutlineKey::fromParts(1, 0), {}, {}, {}, record, false);
    ShapeGeometry inserted;
    // The shape is read back from the row's geometry text, so it has to survive the trip through
    // the cell.
    QVERIFY(list.GetRowShape(0, &inserted));
    QCOMPARE(inserted, record.geo);
    ShapeGeometry polygon = COutlineList::ParseShapeText("[4:1,2;3,4;0;5,6;1,2;5,6;7,8]");
    QVERIFY(list.SetRowShape(0, polygon));
    ShapeGeometry read;
    QVERIFY(list.GetRowShape(0, &read));
    QCOMPARE(read, polygon);
    QCOMPARE(read.nX4, qint16(7));
    // Each shape stays with its row when rows come and go before it; an
    // edit in the list view's cell is read back.
    list.InsertOutline(OutlineKey::fromParts(0, 0), {}, {}, {}, RectangleRecord(0), false);
    QVERIFY(list.GetRowShape(1, &read));
    QCOMPARE(read, polygon);
    // Triangle text without the box: the first three points are enough to give nX3 as 5.
    QVERIFY(list.setData(list.index(1, COutlineList::GeometryColumn), "[1:9,8;7,6;0;5,4]"));
    QVERIFY(list.GetRowShape(1, &read));
    QCOMPARE(read.nType, qint16(ShapeTriangle));
    QCOMPARE(read.nX3, qint16(5));
    QVERIFY(list.DeleteItem(0));

    // Only the fields the text holds are written.
    list.SetItemText(0, COutlineList::GeometryColumn, "[0:1,2;3,4]");
    // The two marks stand for fields that "[0:1,2;3,4]" does not reach. GetRowShape() does not
    // clear the shape first, so a caller who passes a used one keeps its old values there.
    ShapeGeometry partial;
    partial.nLeft = 99;
    partial.nX3 = 98;
    QVERIFY(list.GetRowShape(0, &partial));
    QCOMPARE(partial.nX2, qint16(3));
    QCOMPARE(partial.nLeft, qint16(99));
    QCOMPARE(partial.nX3, qint16(98));
    list.SetItemText(0, COutlineList::GeometryColumn, QString());
    // An empty cell holds no shape: the call fails and leaves the argument as it was, hence nX2 is
    // still 3 from the read before.
    QVERIFY(!list.GetRowShape(0, &partial));
    QCOMPARE(partial.nX2, qint16(3));
    QVERIFY(!list.GetRowShape(5, &partial));
}

void TestOutlineList::findAndKeys()
{
    COutlineList list;
    for (const auto &[mainNumber, subNumber] : { std::pair { 3, 0 }, { 4, 1 }, { 4, 2 }, { 5, 0 } })
        Insert(list, mainNumber, subNumber, mainNumber == 5 ? 2 : 1);
    // There is no 4.0 in the list. Sub number 0 then finds the first row with main number 4, which
    // is 4.1 in row 1, whereas 4.3 has to match exactly and is not found.
    QCOMPARE(list.FindRow(4, 0), 1);
    QCOMPARE(list.FindRow(4, 2), 2);
    QCOMPARE(list.FindRow(4, 3), -1);
    QCOMPARE(list.FindRow(6, 0), -1);
    QCOMPARE(list.GetRowKey(2), OutlineKey::fromParts(4, 2));
    QCOMPARE(list.GetRowPageSide(3), 2);
    list.SetItemText(0, 0, QStringLiteral("abc"));
    // A number cell that cannot be read gives this value as its key. The same value is returned
    // when there is no last inserted outline.
    QCOMPARE(list.GetRowKey(0).value, 0xFFFFFFFFu);
}

void TestOutlineList::undoByOutline()
{
    COutlineList list;
    // With nothing recorded the getters fall back to fixed answers: no row, the marker key, the
    // left side, and no shape.
    QCOMPARE(list.UndoLastInsert(), -1);
    QCOMPARE(list.GetLastInsertedKey().value, 0xFFFFFFFFu);
    QCOMPARE(list.GetLastInsertedPageSide(), 1);
    ShapeGeometry shape;
    QVERIFY(!list.GetLastInsertedShape(&shape));

    // InsertOutline() records nothing for undo by itself; the caller has to push the row it
    // returned, and before another insertion moves it. Here the returned rows are 0, 0 and 2, and
    // the list ends up as 3, 5, 8.
    list.PushInsertedRow(Insert(list, 5, 0, 2));
    list.PushInsertedRow(Insert(list, 3, 0));
    list.PushInsertedRow(Insert(list, 8, 0));
    list.PushInsertedRow(42); // not a row: ignored
    QCOMPARE(list.GetLastInsertedKey(), OutlineKey::fromParts(8, 0));

    // Deleting a row above the last inserted one shifts its row number; undo
    // still removes outline 8, not whatever moved into its old row.
    list.DeleteItem(0);
    QCOMPARE(Numbers(list), QStringList({ "5", "8" }));
    // Outline 8 was pushed as row 2 but stands in row 1 since outline 3 went. The return value is
    // the row it was removed from.
    QCOMPARE(list.UndoLastInsert(), 1);
    QCOMPARE(Numbers(list), QStringList({ "5" }));

    // Outline 3 was deleted meanwhile: its entry is passed over.
    QCOMPARE(list.GetLastInsertedKey(), OutlineKey::fromParts(5, 0));
    QCOMPARE(list.GetLastInsertedPageSide(), 2);
    QVERIFY(list.GetLastInsertedShape(&shape));
    // Outline 5 was inserted for side 2, but its shape equals that of side 1: the helper's
    // geometry does not depend on the side.
    QCOMPARE(shape, RectangleRecord(1).geo);

    // Renumbered in place, it is still the outline that undo removes.
    Insert(list, 1, 0);
    // Outline 1 moved outline 5 to row 1. Changing its number must not break the link to its undo
    // entry.
    list.SetItemText(1, 0, QStringLiteral("6"));
    QCOMPARE(list.UndoLastInsert(), 1);
    QCOMPARE(Numbers(list), QStringList({ "1" }));
    // Outline 1 is still in the list but was never pushed, so there is nothing left to undo.
    QCOMPARE(list.UndoLastInsert(), -1);

    list.PushInsertedRow(0);
    // Forgets the entries without touching the rows, so the list still has its one outline below.
    list.ClearInsertedRows();
    QCOMPARE(list.UndoLastInsert(), -1);
    QCOMPARE(list.GetItemCount(), 1);
}

void TestOutlineList::countSideGroups_data()
{
    QTest::addColumn<QStringList>("rows"); // number:side
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("groups");
    // A group is a run of neighbouring rows with the same number and side. The two rows of number
    // 1 make one group and number 2 makes another.
    QTest::newRow("same number once") << QStringList { "1:1", "1:1", "2:1" } << 1 << 2;
    // The row of side 2 in between ends the first run, so the same number counts twice on side 1.
    // Seen from side 2, in the next row of the table, there is one run.
    QTest::newRow("side change splits") << QStringList { "1:1", "1:2", "1:1" } << 1 << 2;
    QTest::newRow("right side") << QStringList { "1:1", "1:2", "1:1" } << 2 << 1;
    QTest::newRow("other side") << QStringList { "1:1" } << 3 << 0;
}

void TestOutlineList::countSideGroups()
{
    QFETCH(QStringList, rows);
    QFETCH(int, side);
    QFETCH(int, groups);
    COutlineList list;
    for (const QString &row : rows)
        Insert(list, row.section(u':', 0, 0).toInt(), 0, row.section(u':', 1, 1).toInt());
    // Insertion keeps equal numbers in order, so the rows stand as listed.
    QCOMPARE(list.CountSideGroups(side), groups);
}

void TestOutlineList::saveEmptyList()
{
    QTemporaryDir dir;
    COutlineList list;
    PageGrid grids[2];
    // The arguments are the left path, the right path, the mode, whether this is an automatic
    // recovery copy, and the grids. A list without rows still counts as saved, and both files are
    // empty.
    QVERIFY(
        list.SaveOutlineFiles(dir.filePath("p001.oli"), dir.filePath("p002.oli"), 0, false, grids));
    QCOMPARE(ReadWholeFile(dir.filePath("p001.oli")), QByteArray());
    QCOMPARE(ReadWholeFile(dir.filePath("p002.oli")), QByteArray());
    // Cut-out mode has no outline files: nothing is touched.
    Insert(list, 1, 0);
    QVERIFY(!list.SaveOutlineFiles(dir.filePath("p001.oli"), QString(), 2, true, grids));
    // Without a path for either page there is nowhere to write, and the save reports failure.
    QVERIFY(!list.SaveOutlineFiles(QString(), QString(), 0, true, grids));
}

void TestOutlineList::saveSplitsBySideInNumberOrder()
{
    QTemporaryDir dir;
    COutlineList list;
    PageGrid grids[2];
    Grids(grids);
    Insert(list, 1, 0, 1);
    Insert(list, 2, 0, 2);
    Insert(list, 3, 0, 1);
    Insert(list, 4, 0, 1);
    // A renumbering command changes the number in place: 3 becomes 5 and
    // stands before 4 in the list, but not in the file.
    list.SetItemText(2, 0, QStringLiteral("5"));
    QVERIFY(list.SaveOutlineFiles(dir.filePath("l.oli"), dir.filePath("r.oli"), 0, false, grids));
    OutlineFileContent left, right;
    QVERIFY(ReadOutlineFile(dir.filePath("l.oli"), &left, nullptr));
    QVERIFY(ReadOutlineFile(dir.filePath("r.oli"), &right, nullptr));
    // The list now reads 1, 2, 5, 4. Outline 2 goes to the right file, and the others are written
    // to the left one as 1, 4, 5.
    QCOMPARE(left.records.size(), 3);
    QCOMPARE(left.records[0].key(), OutlineKey::fromParts(1, 0));
    QCOMPARE(left.records[1].key(), OutlineKey::fromParts(4, 0));
    QCOMPARE(left.records[2].key(), OutlineKey::fromParts(5, 0));
    QCOMPARE(left.records[0].nGridLeft, 15);
    QCOMPARE(left.records[0].nGridTop, 10);
    QCOMPARE(right.records.size(), 1);
    QCOMPARE(right.records[0].nSide, 2);
    QCOMPARE(right.records[0].nGridLeft, 39);
    QCOMPARE(right.records[0].nGridTop, 12);
    QCOMPARE(right.records[0].nMode, 0);
    QCOMPARE(right.records[0].geo, RectangleRecord(2).geo);
}

void TestOutlineList::saveKeepsTheOriginWhereNoGridIs()
{
    // A page shown blank for its missing picture has no grid: its outlines
    // are written with the grid origin they came with, not with a made-up one.
    QTemporaryDir dir;
    COutlineList list;
    PageGrid grids[2];
    Grids(grids);
    // The rectangle still holds 39,12, so taking the origin from it without looking at the flag
    // would fail the test below.
    grids[1].bValid = false;
    OutlineRecord record = RectangleRecord(2);
    record.nNumber = OutlineKey::fromParts(1, 0).value;
    record.nGridLeft = 21;
    record.nGridTop = 7;
    list.InsertOutline(record.key(), {}, {}, {}, record, false);
    Insert(list, 2, 0, 1);
    QVERIFY(list.SaveOutlineFiles(dir.filePath("l.oli"), dir.filePath("r.oli"), 0, false, grids));
    OutlineFileContent right;
    QVERIFY(ReadOutlineFile(dir.filePath("r.oli"), &right, nullptr));
    QCOMPARE(right.records.size(), 1);
    QCOMPARE(right.records[0].nGridLeft, 21);
    QCOMPARE(right.records[0].nGridTop, 7);
    OutlineFileContent left;
    QVERIFY(ReadOutlineFile(dir.filePath("l.oli"), &left, nullptr));
    QCOMPARE(left.records[0].nGridLeft, 15);
}

void TestOutlineList::saveQuizIntoOneFile()
{
    QTemporaryDir dir;
    COutlineList list;
    PageGrid grids[2];
    Grids(grids);
    Insert(list, 1, 0, 1);
    Insert(list, 2, 0, 2);
    // In mode 1 the two sides share one file. With no left path, that file is the right one.
    QVERIFY(list.SaveOutlineFiles(QString(), dir.filePath("r.olit"), 1, false, grids));
    OutlineFileContent content;
    QVERIFY(ReadOutlineFile(dir.filePath("r.olit"), &content, nullptr));
    QCOMPARE(content.records.size(), 2);
    QCOMPARE(content.records[0].nMode, 1);
    QCOMPARE(content.records[0].nGridLeft, 15); // each record keeps its own side's grid
    QCOMPARE(content.records[1].nGridLeft, 39);
    // With both paths given, the left file takes the two records and the right one is written
    // empty.
    QVERIFY(
        list.SaveOutlineFiles(dir.filePath("l.olit"), dir.filePath("r2.olit"), 1, false, grids));
    QCOMPARE(ReadWholeFile(dir.filePath("r2.olit")), QByteArray());
    QCOMPARE(ReadWholeFile(dir.filePath("l.olit")).size(), 2 * OutlineRecord::Size);
}

void TestOutlineList::loadSaveIsByteIdentical()
{
    QTemporaryDir dir;
    QFile fixture(QuorvelTest::dataPath(u"/pageview/p012.oli"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray original = fixture.readAll();
    const QString path = dir.filePath("p012.oli");
    // QFile::copy() closes the source first, so its content had to be read before this call.
    QVERIFY(fixture.copy(path));

    OutlineFileContent content;
    QVERIFY(ReadOutlineFile(path, &content, nullptr));
    QVERIFY(!content.isDamaged());
    QVERIFY(content.records.size() >= 4);
    COutlineList list;
    PageGrid grids[2];
    for (const OutlineRecord &record : content.records) {
        QCOMPARE(list.InsertOutline(record.key(), {}, {}, {}, record, false) >= 0, true);
        // The side is 1 or 2, as other sides are not among the shown records, so the index stays
        // within the array. The origins are copied back so that the save has the same values to
        // write as the file holds; identical bytes depend on the records of a side sharing one
        // origin.
        grids[record.nSide - 1].rcGrid.left = record.nGridLeft;
        grids[record.nSide - 1].rcGrid.top = record.nGridTop;
    }
    ScriptedPrompter prompter;
    prompter.answers = { OutlinePrompter::IdYes };
    list.setPrompter(&prompter);
    // The mode argument goes into each saved record, so it is taken from the file to keep those
    // bytes the same.
    QVERIFY(list.SaveOutlineFiles(path, QString(), content.records[0].nMode, false, grids));
    QCOMPARE(prompter.texts, QStringList { path + QStringLiteral("文件已经存在，是否替换?") });
    QCOMPARE(ReadWholeFile(path), original);
}

void TestOutlineList::saveRefusedOrFailed()
{
    QTemporaryDir dir;
    COutlineList list;
    ScriptedPrompter prompter;
    list.setPrompter(&prompter);
    PageGrid grids[2];
    Insert(list, 1, 0, 1);
    Insert(list, 2, 0, 2);
    const QString left = dir.filePath("l.oli");
    const QString right = dir.filePath("r.oli");
    // Even an empty file counts as existing, so the left page gets its question as well.
    QFile(left).open(QIODevice::WriteOnly);
    QFile file(right);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();

    // The right file is kept at the author's word; its outline is not saved,
    // so the save does not count as done.
    prompter.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdNo };
    QVERIFY(!list.SaveOutlineFiles(left, right, 0, false, grids));
    // Entry 1, because the left file is asked about and handled first. The wording differs as
    // well: 已存在 here, 已经存在 for the left file.
    QCOMPARE(prompter.texts[1], right + QStringLiteral("文件已存在，是否替换?"));
    QCOMPARE(prompter.captions[1], QStringLiteral("请先确定"));
    QCOMPARE(ReadWholeFile(right), QByteArray("old"));
    // A refusal for the right file does not take back the left one, which was already saved with
    // its single outline.
    QCOMPARE(ReadWholeFile(left).size(), OutlineRecord::Size);

    // A file that cannot be written fails the save although the other was
    // written, and why is given, in words, for the caller to tell; neither
    // save shows anything itself.
    prompter.texts.clear();
    const QString blocked = dir.filePath("no/such/folder/r.oli");
    QString error;
    QVERIFY(!list.SaveOutlineFiles(dir.filePath("l2.oli"), blocked, 0, false, grids, &error));
    QVERIFY(prompter.texts.isEmpty());
    QVERIFY2(error.contains(blocked) && error.contains(SystemErrorText(ENOENT)), qPrintable(error));
    QCOMPARE(ReadWholeFile(dir.filePath("l2.oli")).size(), OutlineRecord::Size);
    prompter.texts.clear();
    // As an automatic copy the save asks nothing, although the left file exists by now. It still
    // fails, because the right file has no folder to go into.
    QVERIFY(!list.SaveOutlineFiles(left, blocked, 0, true, grids));
    QVERIFY(list.SaveOutlineFiles(left, right, 0, true, grids));
    QVERIFY(prompter.texts.isEmpty());
    QCOMPARE(ReadWholeFile(right).size(), OutlineRecord::Size);
}

void TestOutlineList::saveDamagedSide()
{
    QTemporaryDir dir;
    COutlineList list;
    PageGrid grids[2];
    Grids(grids);
    Insert(list, 1, 0, 9); // first: no row before it, skipped
    Insert(list, 2, 0, 2);
    Insert(list, 3, 0, 9); // goes with outline 2, as a record of its side
    QVERIFY(list.SaveOutlineFiles(dir.filePath("l.oli"), dir.filePath("r.oli"), 0, true, grids));
    OutlineFileContent right;
    QVERIFY(ReadOutlineFile(dir.filePath("r.oli"), &right, nullptr));
    // Written with side 9 it would be kept aside on the next read, and
    // written once more from the list by the next save.
    QCOMPARE(right.records.size(), 2);
    QVERIFY(right.keptRecords.isEmpty());
    QCOMPARE(right.records[1].key(), OutlineKey::fromParts(3, 0));
    QCOMPARE(right.records[1].nSide, 2);
    QCOMPARE(right.records[1].nGridLeft, 39); // grid origin of outline 2's page
    // Outline 1 has no side of its own and no row before it to borrow one from, so it is in
    // neither file.
    QCOMPARE(ReadWholeFile(dir.filePath("l.oli")), QByteArray());
    // The second save has to leave the size at 112 bytes; a record that was both set aside and
    // still in the list would make it 168.
    QVERIFY(list.SaveOutlineFiles(dir.filePath("l.oli"), dir.filePath("r.oli"), 0, true, grids));
    QCOMPARE(ReadWholeFile(dir.filePath("r.oli")).size(), 2 * OutlineRecord::Size);
}

void TestOutlineList::saveKeepsUnshownRecords_data()
{
    QTest::addColumn<bool>("recoveryCopy");
    QTest::newRow("save") << false;
    QTest::newRow("auto-save copy") << true;
}

void TestOutlineList::saveKeepsUnshownRecords()
{
    QFETCH(bool, recoveryCopy);
    QTemporaryDir dir;
    const QString path = dir.filePath("p001.oli");
    OutlineRecord badType = RectangleRecord(1);
    // The raw value 7 is outline 7 without a sub number, as the main number sits in the low 16
    // bits.
    badType.nNumber = 7;
    badType.geo.nType = 7;
    OutlineRecord badSide = RectangleRecord(1);
    badSide.nNumber = 8;
    badSide.nSide = 0;
    OutlineRecord one = RectangleRecord(1), two = RectangleRecord(1);
    one.nNumber = 1;
    two.nNumber = 2;
    QByteArray original = SerializeOutlineRecords({ one, badType, two, badSide });
    // Byte 37 of a record is the second byte of its side. Rebuilding the record from its fields
    // would write zero there, so this byte proves that the raw bytes were carried over.
    original[OutlineRecord::Size + 37] = 0x77; // a byte the reader never takes
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(original);
    file.close();
    const QByteArray keptX = original.mid(OutlineRecord::Size, OutlineRecord::Size);
    const QByteArray keptY = original.mid(3 * OutlineRecord::Size, OutlineRecord::Size);

    // Loading shows two outlines; the author deletes 1 and draws 3.
    OutlineFileContent content;
    QVERIFY(ReadOutlineFile(path, &content, nullptr));
    COutlineList list;
    // The list is given the shown records alone. It is never handed content.keptRecords, so the
    // save has to fetch those from the file on disk.
    for (const OutlineRecord &record : std::as_const(content.records))
        list.InsertOutline(record.key(), {}, {}, {}, record, false);
    QCOMPARE(Numbers(list), QStringList({ "1", "2" }));
    list.DeleteItem(0);
    Insert(list, 3, 0, 1);

    ScriptedPrompter prompter;
    // One yes for each of the two plain saves. The recovery copy overwrites without asking and
    // needs neither.
    prompter.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    list.setPrompter(&prompter);
    PageGrid grids[2];
    // When the copy is first saved it does not exist yet, so the kept records can come only from
    // the outline file it belongs to.
    const QString target = recoveryCopy ? RecoveryCopyPath(path) : path;
    for (int save = 0; save < 2; ++save) {
        // Saved twice: the second save finds the kept records where the
        // first put them and writes each once.
        QVERIFY(list.SaveOutlineFiles(target, QString(), 0, recoveryCopy, grids));
        const QByteArray written = ReadWholeFile(target);
        QCOMPARE(written.size(), 4 * OutlineRecord::Size);
        // The list holds 2 and 3, and the file becomes 2, X, 3, Y: the kept records stay at
        // indexes 1 and 3, the new outline 3 takes index 2, and the size stays at 224 bytes.
        QCOMPARE(written.mid(OutlineRecord::Size, OutlineRecord::Size), keptX);
        QCOMPARE(written.mid(3 * OutlineRecord::Size, OutlineRecord::Size), keptY);
        const OutlineFileContent saved = ParseOutlineFile(written);
        QCOMPARE(saved.records.size(), 2);
        QCOMPARE(saved.records[0].key(), OutlineKey::fromParts(2, 0));
        QCOMPARE(saved.records[1].key(), OutlineKey::fromParts(3, 0));
    }
    // Saving the recovery copy reads the real file but must not change it.
    if (recoveryCopy)
        QCOMPARE(ReadWholeFile(path), original);
}

void TestOutlineList::saveWritesTheFileInAnyCase()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("P001.OLI");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    COutlineList list;
    ScriptedPrompter prompter;
    prompter.answers = { OutlinePrompter::IdYes };
    list.setPrompter(&prompter);
    Insert(list, 1, 0, 1);
    PageGrid grids[2];
    QVERIFY(list.SaveOutlineFiles(dir.filePath("p001.oli"), QString(), 0, false, grids));
    // The question names the file as it is spelt on disk, not as the caller asked for it.
    QCOMPARE(prompter.texts, QStringList { existing + QStringLiteral("文件已经存在，是否替换?") });
    // One entry shows that the outline went into the existing file, instead of a second one that
    // differs only in case.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "P001.OLI" });
    QCOMPARE(ReadWholeFile(existing).size(), OutlineRecord::Size);
}

QTEST_GUILESS_MAIN(TestOutlineList)
#include "tst_outlinelist.moc"
