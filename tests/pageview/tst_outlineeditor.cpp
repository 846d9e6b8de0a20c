/*
 * Drives the outline editor with made-up mouse, wheel and key events and checks the rows, numbers,
 * questions and repaints that result. A script supplies the outline numbers, a host supplies
 * settings and answers, a view supplies the geometry, and finished outlines land in a list that
 * the tests read back. Events arrive in view pixels, while rows hold picture pixels of one page
 * side, 1 for left and 2 for right. An edit works on a pending shape, which reaches its row only
 * when it is applied. Grids, work mode and current outline are globals, so several fixtures in one
 * test share them.
 */
#include "helper_editor.h"
#include "helper_shapes.h"
#include "pageview/outlineeditor.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "script/scriptlist.h"

#include <QTest>

namespace {

// Rows of a page section "p1-p2" with the given outline numbers.
QByteArray scriptOf(const QStringList &numbers)
{
    // The header has the page range in its fourth column. In the rows the number comes first and
    // the text third, so "3.1" gives "text 3.1", and a test can tell from an outline's text which
    // script row filled it.
    QByteArray data = "page\t\t\tp1-p2\n";
    for (const QString &number : numbers)
        data += (number + "\t\ttext " + number + "\tattr\tvoice" + number + "\n").toUtf8();
    return data;
}

// By default two pictures of 1000 x 800 stand side by side at zoom 100, so view x 1100 is x 100 on
// the right page. Tests change host.settings after construction and expect the next event to
// follow the new values.
struct Fixture
{
    explicit Fixture(int zoom = 100, QSize left = QSize(1000, 800), QSize right = QSize(1000, 800))
    {
        // An empty size also clears the flag beside it, so passing QSize() for one side gives a
        // view without that picture.
        view.geometry.SetPictures(left, !left.isEmpty(), right, !right.isEmpty());
        view.geometry.SetZoom(zoom);
        host.settings.projectKind = 2;
        host.settings.device = 2;
        host.settings.lastPage = 1;
        host.settings.pageFirstRow = 0;
        // Outlines may overlap while drawing without a question, which keeps host.messages empty
        // for the other checks. Tests about the question switch it on. ApplyShapeEdit asks even
        // with this off, see applyShapeEdit().
        host.settings.warnIntersect = false;
        script.LoadScriptData(scriptOf({ "1", "2", "3.1", "3.2", "3.3", "4" }));
    }

    void addRow(const QString &number, const ShapeGeometry &shape, int side)
    {
        OutlineRecord record;
        // The number is split into main and sub part, so "3.1" becomes (3, 1). A number without a
        // sub part must end up as sub number 0, hence the lower bound: "4" becomes (4, 0).
        record.nNumber = OutlineKey::fromParts(ParseOutlineNumberPart(number, true),
            std::max(ParseOutlineNumberPart(number, false), 0))
                             .value;
        record.geo = shape;
        record.nSide = side;
        record.bShow = 1;
        list.InsertOutline(record.key(), QString(), QString(), QString(), record, false);
    }

    // Sends press, a move to the midpoint, a move to the target and release, since the editor
    // builds its rubber band from the moves. Buttons in held count as down besides the left one
    // and stay down at the release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
        Qt::MouseButtons held = Qt::NoButton)
    {
        editor.OnLButtonDown(from, modifiers);
        editor.OnMouseMove((from + to) / 2, modifiers, Qt::LeftButton | held);
        editor.OnMouseMove(to, modifiers, Qt::LeftButton | held);
        editor.OnLButtonUp(to, modifiers, held);
    }

    // The move without a button comes first, so that the pointer is already at the spot when the
    // press arrives. Press and release at one point give a drag of size zero, which is too small
    // to draw a rectangle or ellipse.
    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        editor.OnMouseMove(at, modifiers, Qt::NoButton);
        editor.OnLButtonDown(at, modifiers);
        editor.OnLButtonUp(at, modifiers, Qt::NoButton);
    }

    // Returns a copy, so a test can compare or pass on the shape while the row itself changes.
    ShapeGeometry rowShape(int row) const
    {
        ShapeGeometry shape;
        list.GetRowShape(row, &shape);
        return shape;
    }

    COutlineList list;
    CScriptList script;
    RecordingEditorHost host;
    GeometryOnlyView view;
    // Must stay the last member: it is built from the four objects above, which therefore have to
    // be constructed before it and destroyed after it.
    COutlineEditor editor { list, script, host, view };
};

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row, and init() runs before each of these runs.
class TestOutlineEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void dragAcrossTheSpine_data();
    void dragAcrossTheSpine();
    void dragsStorePicturePixels_data();
    void dragsStorePicturePixels();
    void dragThreshold_data();
    void dragThreshold();
    void mainOutlinesSnapToTheGrid();
    void trianglesAndPolygons();
    void alignmentToTheLastOutline();
    void refusals_data();
    void refusals();
    void numberQueries_data();
    void numberQueries();
    void shapesIntersect_data();
    void shapesIntersect();
    void hitTest_data();
    void hitTest();
    void applyShapeEdit();
    void gridClicks();
    void keysAndDoubleClicks();
    void mouseEditFollowsTheDirection();
    void snappedDragFollowsThePointer_data();
    void snappedDragFollowsThePointer();
    void keysAndSnappedDragsTakeTurns();
    void oneGridRuleOnAPage_data();
    void oneGridRuleOnAPage();
    void emptyViewTakesNothing();
    void frameMessages();
};

// Without this reset a grid or last outline left by one test would change the snapping, numbering
// or alignment in the next one. It does not run between two fixtures of the same test, so those
// have to set or clear the grids themselves.
void TestOutlineEditor::init()
{
    g_workMode = StudyMode;
    g_curOutline = OutlineRecord();
    g_pageGrids[0] = PageGrid();
    g_pageGrids[1] = PageGrid();
}

void TestOutlineEditor::dragAcrossTheSpine_data()
{
    // The type named here must be the type streamed into the rows and the type given to QFETCH.
    // That is why enum values are cast to int before they go into the table.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rows");
    QTest::newRow("yes splits at the spine") << int(OutlinePrompter::IdYes) << 2;
    QTest::newRow("no draws nothing") << int(OutlinePrompter::IdNo) << 0;
}

void TestOutlineEditor::dragAcrossTheSpine()
{
    QFETCH(int, answer);
    QFETCH(int, rows);
    Fixture f;
    f.host.answers = { answer };
    // The left page ends at view x 1000, so the drag covers its last 100 pixels and the first 100
    // of the right page. After Yes the halves are 900 to 1000 on side 1 and 0 to 100 on side 2,
    // both from y 100 to 200.
    f.drag(QPoint(900, 100), QPoint(1100, 200));
    QCOMPARE(f.host.messages.value(0), QStringLiteral("勾勒坐标不在同一个页面里，是否继续?"));
    QCOMPARE(f.list.GetItemCount(), rows);
    // After No there are no rows, so the checks below would have nothing to read.
    if (rows == 0)
        return;
    QCOMPARE(f.list.GetRowPageSide(0), 1);
    QCOMPARE(f.rowShape(0), RectangleShape(900, 100, 1000, 200));
    QCOMPARE(f.list.GetRowPageSide(1), 2);
    QCOMPARE(f.rowShape(1), RectangleShape(0, 100, 100, 200));
    // Both halves keep the number of the one outline they come from; the second half does not use
    // up number 2.
    QCOMPARE(f.list.GetRowKey(0), OutlineKey::fromParts(1, 0));
    QCOMPARE(f.list.GetRowKey(1), OutlineKey::fromParts(1, 0));
    QCOMPARE(f.list.GetItemText(0, COutlineList::TextColumn), QStringLiteral("text 1"));
    // Each inserted half is reported to the host as an edit of its own.
    QCOMPARE(f.host.edits, 2);
}

void TestOutlineEditor::dragsStorePicturePixels_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("tool");
    QTest::addColumn<ShapeGeometry>("expected");
    // The expected shapes are the same for each zoom and side, because only the way to the view
    // pixels differs. The ellipse fills the dragged box: centre (100 + 300) / 2 = 200 and (120 +
    // 260) / 2 = 190, radii 200 / 2 = 100 and 140 / 2 = 70.
    for (int zoom : { 50, 100, 200 }) {
        for (int side : { 1, 2 }) {
            QTest::addRow("rectangle zoom %d side %d", zoom, side)
                << zoom << side << 0 << RectangleShape(100, 120, 300, 260);
            QTest::addRow("ellipse zoom %d side %d", zoom, side)
                << zoom << side << 2 << EllipseShape(200, 190, 100, 70);
        }
    }
}

void TestOutlineEditor::dragsStorePicturePixels()
{
    QFETCH(int, zoom);
    QFETCH(int, side);
    QFETCH(int, tool);
    QFETCH(ShapeGeometry, expected);
    Fixture f(zoom);
    f.host.settings.shape = tool;
    const CViewGeometry &g = f.view.geometry;
    // The corners go through the view's own conversion, so the drag passes the same zoom and page
    // offset that the editor has to take out again.
    f.drag(g.PictureToView(QPoint(100, 120), side), g.PictureToView(QPoint(300, 260), side));
    QCOMPARE(f.host.messages, QStringList());
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.list.GetRowPageSide(0), side);
    QCOMPARE(f.rowShape(0), expected);
    QCOMPARE(g_curOutline.nSide, side);
}

void TestOutlineEditor::dragThreshold_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("rows");
    // Width and height must both be more than 10 pixels: 11 x 11 draws, while 11 x 10 and 10 x 11
    // do not. The size counts without its sign, so a drag from (100, 100) to (89, 89) draws as
    // well.
    QTest::newRow("11 x 11") << QPoint(111, 111) << 0 << 1;
    QTest::newRow("11 x 10") << QPoint(111, 110) << 0 << 0;
    QTest::newRow("10 x 11") << QPoint(110, 111) << 0 << 0;
    QTest::newRow("upwards to the left") << QPoint(89, 89) << 0 << 1;
    QTest::newRow("ellipse 11 x 10") << QPoint(111, 110) << 2 << 0;
}

void TestOutlineEditor::dragThreshold()
{
    QFETCH(QPoint, to);
    QFETCH(int, tool);
    QFETCH(int, rows);
    Fixture f;
    f.host.settings.shape = tool;
    f.drag(QPoint(100, 100), to);
    QCOMPARE(f.list.GetItemCount(), rows);
    // The rubber band has to be gone after the release whether or not the drag was large enough to
    // draw.
    QCOMPARE(f.editor.Feedback().band, EditorFeedback::NoBand);

    // An ellipse from (10, 10) to (31, 35).
    Fixture e;
    e.host.settings.shape = 2;
    e.drag(QPoint(10, 10), QPoint(31, 35));
    // Centre and radii are cut to whole pixels: (10 + 31) / 2 gives 20, (10 + 35) / 2 gives 22, 21
    // / 2 gives 10 and 25 / 2 gives 12. The box keeps the dragged corners, so its right and bottom
    // stay 31 and 35, not the 30 and 34 that centre plus radius would give.
    ShapeGeometry ellipse = EllipseShape(20, 22, 10, 12);
    ellipse.nLeft = 10;
    ellipse.nTop = 10;
    ellipse.nRight = 31;
    ellipse.nBottom = 35;
    QCOMPARE(e.rowShape(0), ellipse);
}

void TestOutlineEditor::mainOutlinesSnapToTheGrid()
{
    Fixture f;
    f.host.settings.projectKind = 3;
    // The grid lines start at 40 and lie 27.5 apart: 40, 67.5, 95, 122.5. The drag from 100 to 112
    // lies between 95 and 122.5, and the second line is cut to 122 when stored.
    f.host.settings.grid.cellWidth = 27.5;
    f.host.settings.grid.cellHeight = 27.5;
    g_pageGrids[0].rcGrid = PixelRect { 40, 40, 900, 700 };
    g_pageGrids[1].rcGrid = PixelRect { 40, 40, 900, 700 };
    g_pageGrids[0].bValid = g_pageGrids[1].bValid = true;
    f.drag(QPoint(100, 100), QPoint(112, 112));
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.rowShape(0), RectangleShape(95, 95, 122, 122));
    QCOMPARE(f.list.GetItemText(0, COutlineList::NumberColumn), QStringLiteral("1"));

    // On the right page at zoom 200 the grid is that page's, in its pixels.
    Fixture r(200);
    // The page grids set above still hold, since they are global; only the host settings belong to
    // the fixture and need copying.
    r.host.settings = f.host.settings;
    const CViewGeometry &g = r.view.geometry;
    r.drag(g.PictureToView(QPoint(100, 100), 2), g.PictureToView(QPoint(112, 112), 2));
    QCOMPARE(r.rowShape(0), RectangleShape(95, 95, 122, 122));
    QCOMPARE(r.list.GetRowPageSide(0), 2);

    // A sub outline (Ctrl repeats the anchor's number 3.1) is not snapped.
    Fixture s;
    s.host.settings = f.host.settings;
    s.addRow(QStringLiteral("3.1"), RectangleShape(500, 500, 600, 600), 1);
    // The anchor is a row index, so 0 is the 3.1 just added.
    s.host.anchor = 0;
    s.drag(QPoint(100, 100), QPoint(112, 112), Qt::ControlModifier);
    QCOMPARE(s.list.GetItemCount(), 2);
    QCOMPARE(s.list.GetRowKey(1), OutlineKey::fromParts(3, 1));
    QCOMPARE(s.rowShape(1), RectangleShape(100, 100, 112, 112));
    // Ctrl inserts without the duplicate question.
    QCOMPARE(s.host.messages, QStringList());
}

void TestOutlineEditor::trianglesAndPolygons()
{
    Fixture f;
    f.host.settings.shape = 1;
    f.drag(QPoint(100, 100), QPoint(200, 200));
    QCOMPARE(f.list.GetItemCount(), 0);
    // The first drag has supplied two corners, and the move without a button only shows the band.
    // The points listed are the collected corners, without the pointer's own position.
    f.editor.OnMouseMove(QPoint(150, 300), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(f.editor.Feedback().band, EditorFeedback::LinesBand);
    QCOMPARE(f.editor.Feedback().points, (QList<QPoint> { { 100, 100 }, { 200, 200 } }));
    // The third click completes the triangle, and only now does a row appear.
    f.click(QPoint(150, 300));
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.rowShape(0), PolygonShape(1, { { 100, 100 }, { 200, 200 }, { 150, 300 } }));

    // A second point on the other page drops the collected points.
    Fixture across;
    across.host.settings.shape = 1;
    across.editor.OnLButtonDown(QPoint(900, 100), Qt::NoModifier);
    // The refusal comes while the pointer is still moving, before the release. The release
    // afterwards must not add a point or bring the band back.
    across.editor.OnMouseMove(QPoint(1100, 200), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(across.host.messages, QStringList { QStringLiteral("三角形不能跨页勾勒,请重新勾勒") });
    across.editor.OnLButtonUp(QPoint(1100, 200), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(across.list.GetItemCount(), 0);
    QCOMPARE(across.editor.Feedback().band, EditorFeedback::NoBand);

    // A four-point polygon at zoom 50 on the right page, written as type 4.
    Fixture p(50);
    p.host.settings.shape = 3;
    const CViewGeometry &g = p.view.geometry;
    // Turns picture pixels of the right page into view pixels, so the points read like the stored
    // shape expected below.
    auto at = [&](int x, int y) { return g.PictureToView(QPoint(x, y), 2); };
    // The drag gives corners one and two and each click one more, so the third corner still leaves
    // the list empty and the fourth closes the polygon.
    p.drag(at(100, 100), at(300, 140));
    p.click(at(300, 300));
    QCOMPARE(p.list.GetItemCount(), 0);
    p.click(at(100, 300));
    QCOMPARE(p.list.GetItemCount(), 1);
    QCOMPARE(
        p.rowShape(0), PolygonShape(4, { { 100, 100 }, { 300, 140 }, { 300, 300 }, { 100, 300 } }));
    QCOMPARE(p.list.GetRowPageSide(0), 2);
}

void TestOutlineEditor::alignmentToTheLastOutline()
{
    Fixture f;
    f.drag(QPoint(100, 100), QPoint(200, 200));
    QCOMPARE(f.list.GetItemCount(), 1);
    f.host.settings.copyMode = 1;
    // With copyMode 1 and L held, the new outline starts at the right edge of the last one. The
    // drag from 120 to 170 is 50 wide and becomes 200 to 250; top and bottom stay as drawn.
    f.editor.SetKeyHeld(Qt::Key_L, true);
    f.drag(QPoint(120, 300), QPoint(170, 350));
    QCOMPARE(f.list.GetItemCount(), 2);
    QCOMPARE(f.rowShape(1), RectangleShape(200, 300, 250, 350));
    // A released key aligns nothing.
    f.editor.SetKeyHeld(Qt::Key_L, false);
    f.drag(QPoint(400, 400), QPoint(450, 450));
    QCOMPARE(f.rowShape(2), RectangleShape(400, 400, 450, 450));
}

void TestOutlineEditor::refusals_data()
{
    QTest::addColumn<QString>("anchorNumber");
    QTest::addColumn<QString>("message");
    // The anchor's number goes into the question text as it was given, so a main number appears
    // without a sub part.
    QTest::newRow("sub number not in the script")
        << QStringLiteral("9.1") << QStringLiteral("勾勒号(9.1)不存在脚本中!");
    QTest::newRow("main number not in the script")
        << QStringLiteral("9") << QStringLiteral("勾勒号(9)不存在脚本中!");
}

void TestOutlineEditor::refusals()
{
    QFETCH(QString, anchorNumber);
    QFETCH(QString, message);
    Fixture f;
    f.addRow(anchorNumber, RectangleShape(500, 500, 600, 600), 1);
    f.host.anchor = 0;
    // Ctrl repeats the anchor's number, and the script of the fixture has no 9 or 9.1. The message
    // must be the only one, and the anchor's row must stay alone in the list.
    f.drag(QPoint(100, 100), QPoint(200, 200), Qt::ControlModifier);
    QCOMPARE(f.host.messages, QStringList { message });
    QCOMPARE(f.list.GetItemCount(), 1);

    // Every number of the page drawn: nothing more to draw.
    Fixture done;
    done.script.LoadScriptData(scriptOf({ "1" }));
    done.addRow(QStringLiteral("1"), RectangleShape(500, 500, 600, 600), 1);
    // The script is replaced by one with the single number 1, which already has a row, so the
    // search for the next number finds none.
    done.drag(QPoint(100, 100), QPoint(200, 200));
    QCOMPARE(done.host.messages, QStringList { QStringLiteral("该页不需要勾勒了") });

    // The region dialog cancelled inserts nothing.
    Fixture cancelled;
    cancelled.host.settings.showOutlineInfoBox = true;
    cancelled.host.regionOk = false;
    cancelled.drag(QPoint(100, 100), QPoint(200, 200));
    QCOMPARE(cancelled.host.regionDialogs, 1);
    QCOMPARE(cancelled.list.GetItemCount(), 0);

    // An intersection answered No inserts nothing; Yes inserts.
    for (int answer : { int(OutlinePrompter::IdNo), int(OutlinePrompter::IdYes) }) {
        Fixture crossing;
        crossing.host.settings.warnIntersect = true;
        crossing.addRow(QStringLiteral("1"), RectangleShape(150, 150, 300, 300), 1);
        crossing.host.answers = { answer };
        crossing.drag(QPoint(100, 100), QPoint(200, 200));
        // The message names the other outline by its row index, 0, and by its number, 1.
        QCOMPARE(crossing.host.messages,
            QStringList { QStringLiteral("当前勾勒与勾勒(0)<br>:勾勒号=(1)相交,是否继续?") });
        QCOMPARE(crossing.list.GetItemCount(), answer == OutlinePrompter::IdYes ? 2 : 1);
    }
}

void TestOutlineEditor::numberQueries_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("query");
    QTest::addColumn<QString>("expected");
    const QStringList full { "1", "2", "3.1", "3.2", "3.3", "4" };
    // Query 18 asks for the number after the anchor's sub number, 17 for the anchor's own number,
    // and 0 for the first script number that has no row yet. The anchor is a row index, and -1
    // means no anchor.
    QTest::newRow("next sub: the script's next")
        << full << QStringList { "3.2", "3.3" } << 0 << 18 << "3.3";
    // The script decides, not the list: 3.3 has a row but is not in this script, so main number 4
    // follows 3.2.
    QTest::newRow("next sub: the next main outline")
        << QStringList { "1", "2", "3.1", "3.2", "4" } << QStringList { "3.2", "3.3" } << 0 << 18
        << "4";
    // The script does go on with 3.3, but the anchor is the last row of the list, and then the
    // query gives -1.
    QTest::newRow("next sub after the last row")
        << full << QStringList { "3.1", "3.2" } << 1 << 18 << "-1";
    QTest::newRow("next sub without a sub number")
        << full << QStringList { "3", "4" } << 0 << 18 << "-1";
    QTest::newRow("same number") << full << QStringList { "1", "3.2" } << 1 << 17 << "3.2";
    QTest::newRow("same number of an empty list") << full << QStringList() << -1 << 17 << "-1";
    QTest::newRow("plain: first not drawn") << full << QStringList { "1", "3.1" } << -1 << 0 << "2";
    QTest::newRow("plain: subs one by one")
        << full << QStringList { "1", "2", "3.1" } << -1 << 0 << "3.2";
    // The row 3.1 is enough for the script's plain 3 to count as drawn, so the answer moves on to
    // 4.
    QTest::newRow("plain: a main number counts any sub")
        << QStringList { "1", "3", "4" } << QStringList { "1", "3.1" } << -1 << 0 << "4";
    // The entry "page" becomes the header of a second section, so 5 belongs to other pages and is
    // not offered.
    QTest::newRow("plain: the section ends") << QStringList { "1", "2", "3", "page", "5" }
                                             << QStringList { "1", "2", "3" } << -1 << 0 << "-1";
}

void TestOutlineEditor::numberQueries()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, rows);
    QFETCH(int, anchor);
    QFETCH(int, query);
    QFETCH(QString, expected);
    Fixture f;
    QByteArray data = scriptOf(script);
    // Turns a row numbered "page" into a section header by putting a page range into its fourth
    // column. The first header does not match, as no newline precedes it, and scripts without a
    // "page" entry stay unchanged.
    data.replace("\npage\t\ttext page\tattr", "\npage\t\ttext\tp3-p4");
    f.script.LoadScriptData(data);
    int x = 0;
    for (const QString &number : rows)
        f.addRow(number, RectangleShape(x, 0, x + 10, 10), 1), x += 20;
    f.host.anchor = anchor;
    int mainNumber = -1;
    int subNumber = -1;
    const int result = f.editor.GetNextOutlineNumber(&mainNumber, &subNumber, query);
    // Brings the three kinds of answer into one text: -1 for nothing found, "3.2" with a sub
    // number, and "4" when the sub number is not above 0.
    const QString answer = result == -1 ? QStringLiteral("-1")
        : subNumber > 0                 ? QStringLiteral("%1.%2").arg(mainNumber).arg(subNumber)
                                        : QString::number(mainNumber);
    QCOMPARE(answer, expected);
}

void TestOutlineEditor::shapesIntersect_data()
{
    QTest::addColumn<ShapeGeometry>("a");
    QTest::addColumn<ShapeGeometry>("b");
    QTest::addColumn<bool>("expected");
    // Neither bar has a corner inside the other, so a test of corners alone would miss the
    // crossing. The next row moves it off the centre (50, 50), which a test of the centres would
    // miss.
    QTest::newRow("plus sign") << RectangleShape(0, 40, 100, 60) << RectangleShape(40, 0, 60, 100)
                               << true;
    QTest::newRow("bars crossing away from the middle")
        << RectangleShape(0, 40, 100, 60) << RectangleShape(10, 0, 30, 100) << true;
    // Rectangles that only share the line x = 50 do not intersect. Ellipses are judged
    // differently: below, the boxes 0 to 20 and 20 to 40 merely touch, and that counts.
    QTest::newRow("shared border")
        << RectangleShape(0, 0, 50, 50) << RectangleShape(50, 0, 100, 50) << false;
    QTest::newRow("apart") << RectangleShape(0, 0, 50, 50) << RectangleShape(60, 0, 100, 50)
                           << false;
    // The ellipse lies inside the triangle, yet this pair of kinds is not reported as
    // intersecting.
    QTest::newRow("triangle and ellipse never")
        << PolygonShape(1, { { 0, 0 }, { 100, 0 }, { 50, 100 } }) << EllipseShape(50, 30, 20, 20)
        << false;
    QTest::newRow("ellipses whose boxes touch")
        << EllipseShape(10, 10, 10, 10) << EllipseShape(30, 10, 10, 10) << true;
    QTest::newRow("rectangle edge across a triangle")
        << RectangleShape(40, 40, 200, 60) << PolygonShape(1, { { 0, 0 }, { 100, 0 }, { 50, 100 } })
        << true;
    QTest::newRow("polygon holding a rectangle corner")
        << PolygonShape(4, { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } })
        << RectangleShape(90, 90, 200, 200) << true;
}

void TestOutlineEditor::shapesIntersect()
{
    QFETCH(ShapeGeometry, a);
    QFETCH(ShapeGeometry, b);
    QFETCH(bool, expected);
    QCOMPARE(ShapesIntersect(a, b), expected);
    // The answer must not depend on which of the two shapes comes first, although the shapes may
    // be of different kinds.
    QCOMPARE(ShapesIntersect(b, a), expected);
}

void TestOutlineEditor::hitTest_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("viewPoint");
    QTest::addColumn<int>("row");
    // Row 0: left (900..1000); row 1 right (350..450); row 2 right, under row 1.
    QTest::newRow("beyond the left width: right page") << 100 << QPoint(1400, 50) << 1;
    // The border pixel still belongs to the left page, and an outline's right edge counts as part
    // of it, so x 1000 hits the outline from 900 to 1000.
    QTest::newRow("at the left width: left page") << 100 << QPoint(1000, 50) << 0;
    // At zoom 200 the left page is 2000 view pixels wide. The remaining 800 and the y of 100 are
    // halved to (400, 50).
    QTest::newRow("zoom 200 on the right page") << 200 << QPoint(2000 + 800, 100) << 1;
    QTest::newRow("zoom 50 on the left page") << 50 << QPoint(475, 25) << 0;
    QTest::newRow("nothing there") << 100 << QPoint(300, 700) << -1;
}

void TestOutlineEditor::hitTest()
{
    QFETCH(int, zoom);
    QFETCH(QPoint, viewPoint);
    QFETCH(int, row);
    Fixture f(zoom);
    f.addRow(QStringLiteral("1"), RectangleShape(900, 0, 1000, 100), 1);
    f.addRow(QStringLiteral("2"), RectangleShape(350, 0, 450, 100), 2);
    f.addRow(QStringLiteral("3"), RectangleShape(300, 0, 500, 200), 2);
    QCOMPARE(f.editor.HitTestOutline(viewPoint), row);
}

void TestOutlineEditor::applyShapeEdit()
{
    // Point-read machine without grid cells: a rectangle's corners step 2
    // pixels inwards, an ellipse keeps its centre and radii.
    Fixture f;
    f.host.settings.projectKind = 3;
    f.host.settings.device = 0;
    g_pageGrids[0].rcGrid = PixelRect { 15, 10, 961, 1482 };
    g_pageGrids[0].bValid = true;
    f.addRow(QStringLiteral("1"), RectangleShape(30, 30, 60, 60), 1);
    f.addRow(QStringLiteral("2"), EllipseShape(300, 300, 20, 10), 1);
    f.host.currentRow = 0;
    QVERIFY(f.editor.ApplyShapeEdit(RectangleShape(30, 30, 60, 60), 1));
    // Only the corners move inwards, from 30 to 32 and from 60 to 58. The box fields keep the
    // outer 30 to 60, so they are set by hand here.
    ShapeGeometry shrunk = RectangleShape(32, 32, 58, 58);
    shrunk.nLeft = 30;
    shrunk.nTop = 30;
    shrunk.nRight = 60;
    shrunk.nBottom = 60;
    QCOMPARE(f.rowShape(0), shrunk);
    f.host.currentRow = 1;
    QVERIFY(f.editor.ApplyShapeEdit(EllipseShape(310, 300, 20, 10), 1));
    QCOMPARE(f.rowShape(1), EllipseShape(310, 300, 20, 10));
    QCOMPARE(f.host.edits, 2);
    // On a page without a grid nothing widens the step back: the rectangle
    // stays as edited, edit after edit.
    g_pageGrids[0].bValid = false;
    f.host.currentRow = 0;
    QVERIFY(f.editor.ApplyShapeEdit(RectangleShape(30, 30, 60, 60), 1));
    // The second call takes the stored row as its input; if each edit took another 2 pixels off,
    // the rectangle would shrink here.
    QVERIFY(f.editor.ApplyShapeEdit(f.rowShape(0), 1));
    QCOMPARE(f.rowShape(0), RectangleShape(30, 30, 60, 60));

    // Right-page shapes are picture pixels: the zoom never scales them.
    Fixture z(200);
    z.addRow(QStringLiteral("1"), RectangleShape(10, 10, 50, 50), 2);
    z.host.currentRow = 0;
    QVERIFY(z.editor.ApplyShapeEdit(RectangleShape(100, 100, 200, 200), 2));
    QCOMPARE(z.rowShape(0), RectangleShape(100, 100, 200, 200));
    // Clamped to the picture of its side.
    QVERIFY(z.editor.ApplyShapeEdit(RectangleShape(-3, 5, 1200, 900), 2));
    ShapeGeometry clamped = RectangleShape(0, 5, 1000, 800);
    QCOMPARE(z.rowShape(0), clamped);

    // An intersection answered No keeps the row; with no current row nothing
    // is written.
    Fixture i;
    i.addRow(QStringLiteral("1"), RectangleShape(10, 10, 50, 50), 1);
    i.addRow(QStringLiteral("2"), RectangleShape(100, 100, 150, 150), 1);
    i.host.currentRow = 0;
    i.host.answers = { OutlinePrompter::IdNo };
    // The new rectangle reaches from 90 to 120 into row 1, which starts at 100. The question comes
    // although warnIntersect is off in this fixture, and the answer No makes the call return
    // false.
    QVERIFY(!i.editor.ApplyShapeEdit(RectangleShape(90, 90, 120, 120), 1));
    QCOMPARE(i.rowShape(0), RectangleShape(10, 10, 50, 50));
    QCOMPARE(i.host.messages.size(), 1);
    i.host.currentRow = -1;
    QVERIFY(!i.editor.ApplyShapeEdit(RectangleShape(0, 0, 5, 5), 1));
    // Neither the refused edit nor the one without a current row may be reported to the host.
    QCOMPARE(i.host.edits, 0);
}

void TestOutlineEditor::gridClicks()
{
    Fixture f;
    f.host.settings.editOutlineMode = 2;
    f.addRow(QStringLiteral("1"), EllipseShape(100, 100, 5, 5), 1);
    // In this mode Shift+click both selects the outline under the pointer and takes it up for
    // editing.
    f.click(QPoint(100, 100), Qt::ShiftModifier);
    QVERIFY(f.editor.IsEditPending());
    QCOMPARE(f.host.currentRow, 0);
    // One click cannot make an ellipse: it waits for the second.
    f.click(QPoint(50, 80));
    QVERIFY(f.editor.IsEditPending());
    QCOMPARE(f.editor.EditShape(), EllipseShape(100, 100, 5, 5));
    // The two clicks are opposite corners of the new box. From (50, 80) and (10, 20) come centre
    // (30, 50) and radii 20 and 30, and the second click also applies the edit.
    f.click(QPoint(10, 20));
    QVERIFY(!f.editor.IsEditPending());
    ShapeGeometry ellipse = EllipseShape(30, 50, 20, 30);
    QCOMPARE(f.rowShape(0), ellipse);

    // Clicks on the right page at zoom 200 give right-page picture pixels,
    // corners in any order.
    Fixture r(200);
    r.host.settings.editOutlineMode = 2;
    r.addRow(QStringLiteral("1"), RectangleShape(10, 10, 20, 20), 2);
    const CViewGeometry &g = r.view.geometry;
    r.click(g.PictureToView(QPoint(15, 15), 2), Qt::ShiftModifier);
    // These clicks are the top-right and bottom-left corners, so left and right, top and bottom
    // have to be put in order before storing.
    r.click(g.PictureToView(QPoint(300, 100), 2));
    r.click(g.PictureToView(QPoint(100, 250), 2));
    QCOMPARE(r.rowShape(0), RectangleShape(100, 100, 300, 250));
}

void TestOutlineEditor::keysAndDoubleClicks()
{
    Fixture f;
    f.host.settings.projectKind = 3;
    f.host.settings.grid.cellWidth = 27.5;
    f.host.settings.grid.cellHeight = 27.5;
    f.host.settings.snapOnEdit = 1;
    f.addRow(QStringLiteral("1"), PolygonShape(1, { { 100, 100 }, { 200, 100 }, { 150, 200 } }), 1);
    f.host.currentRow = 0;
    f.editor.OnLButtonDblClk();
    QVERIFY(f.editor.IsEditPending());
    // One grid step, truncated to whole pixels.
    QVERIFY(f.editor.OnKeyPress(Qt::Key_A, Qt::NoModifier));
    // The step of 27.5 is cut to 27, so x 100, 200 and 150 become 73, 173 and 123.
    QCOMPARE(f.editor.EditShape(), PolygonShape(1, { { 73, 100 }, { 173, 100 }, { 123, 200 } }));
    QVERIFY(f.host.modified);
    // Ctrl+A while editing consumes the key and changes nothing.
    QVERIFY(f.editor.OnKeyPress(Qt::Key_A, Qt::ControlModifier));
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.editor.EditShape(), PolygonShape(1, { { 73, 100 }, { 173, 100 }, { 123, 200 } }));
    // The row changes only when the edit is applied: second double click.
    QCOMPARE(f.rowShape(0), PolygonShape(1, { { 100, 100 }, { 200, 100 }, { 150, 200 } }));
    f.editor.OnLButtonDblClk();
    QVERIFY(!f.editor.IsEditPending());
    QCOMPARE(f.rowShape(0), PolygonShape(1, { { 73, 100 }, { 173, 100 }, { 123, 200 } }));

    // Esc drops an edit; Enter applies one.
    f.editor.OnLButtonDblClk();
    f.editor.OnKeyPress(Qt::Key_D, Qt::ShiftModifier);
    f.view.repaints.clear();
    f.editor.OnKeyPress(Qt::Key_Escape, Qt::NoModifier);
    QVERIFY(!f.editor.IsEditPending());
    QCOMPARE(f.rowShape(0).nRight, 173);
    // The outline shows again where it was: the whole view is repainted,
    // not only the area of the dropped shape.
    QCOMPARE(f.view.repaints, QList<QRect> { QRect() });
    f.editor.OnLButtonDblClk();
    f.editor.OnKeyPress(Qt::Key_D, Qt::ShiftModifier);
    QVERIFY(f.editor.OnKeyPress(Qt::Key_Return, Qt::NoModifier));
    // The earlier Shift+D was dropped by Esc, so one step counts: 173 + 27 = 200.
    QCOMPARE(f.rowShape(0).nRight, 200);

    // With grid clicks the second double click leaves the edit pending.
    f.host.settings.editOutlineMode = 2;
    f.editor.OnLButtonDblClk();
    f.editor.OnLButtonDblClk();
    QVERIFY(f.editor.IsEditPending());
    f.editor.CancelEdit();

    // Outside an edit the letters scroll by 10 and stay unconsumed; Ctrl+A
    // draws the whole page; Delete goes to the frame.
    f.view.scroll = QPoint(7, 0);
    QVERIFY(!f.editor.OnKeyPress(Qt::Key_Left, Qt::NoModifier));
    // A step of 10 from 7 would go to -3; the scroll position stops at 0.
    QCOMPARE(f.view.scroll, QPoint(0, 0));
    QVERIFY(!f.editor.OnKeyPress(Qt::Key_S, Qt::NoModifier));
    QCOMPARE(f.view.scroll, QPoint(0, 10));
    f.list.DeleteAllItems();
    // The press makes the right page the one the next Ctrl+A draws on. Being a mere click, it adds
    // no row itself, so the single row below comes from the key.
    f.editor.OnLButtonDown(QPoint(1500, 10), Qt::NoModifier);
    f.editor.OnLButtonUp(QPoint(1500, 10), Qt::NoModifier, Qt::NoButton);
    QVERIFY(f.editor.OnKeyPress(Qt::Key_A, Qt::ControlModifier));
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.list.GetRowPageSide(0), 2);
    QCOMPARE(f.rowShape(0), RectangleShape(0, 0, 1000, 800));
    QCOMPARE(f.host.currentRow, 0);
    f.editor.OnKeyPress(Qt::Key_Delete, Qt::NoModifier);
    QCOMPARE(f.host.deletes, 1);
}

void TestOutlineEditor::mouseEditFollowsTheDirection()
{
    Fixture f;
    f.addRow(QStringLiteral("1"), RectangleShape(100, 100, 200, 200), 1);
    // The click selects the row and leaves the pointer at (150, 150), from which the moves below
    // are measured.
    f.click(QPoint(150, 150));
    QCOMPARE(f.host.currentRow, 0);
    f.editor.OnLButtonDblClk();
    // Right and up with Ctrl: the top-right corner follows.
    f.editor.OnMouseMove(QPoint(155, 147), Qt::ControlModifier, Qt::NoButton);
    ShapeGeometry expected = RectangleShape(100, 97, 205, 200);
    QCOMPARE(f.editor.EditShape(), expected);
    // With Shift it moves the other way.
    f.editor.OnMouseMove(QPoint(160, 144), Qt::ShiftModifier, Qt::NoButton);
    QCOMPARE(f.editor.EditShape(), RectangleShape(100, 100, 200, 200));
    // The wheel moves a rectangle by one pixel.
    QVERIFY(f.editor.OnWheel(120));
    QCOMPARE(f.editor.EditShape(), RectangleShape(101, 101, 201, 201));
}

// A point-read-machine page with the default pitches (25.59 x 13.78 pixels)
// from (15, 10), and a rectangle on its lines: columns 10 to 14, rows 20 to
// 24, the lines cut to whole pixels as the grid gives them.
struct GridFixture : Fixture
{
    // Leaves the test with an edit pending and the pointer at start. The members below are
    // declared after this constructor but are already set when its body runs.
    GridFixture()
    {
        host.settings.projectKind = 3;
        host.settings.device = 3;
        g_pageGrids[0].rcGrid = PixelRect { 15, 10, 961, 1482 };
        g_pageGrids[0].bValid = true;
        addRow(QStringLiteral("1"), onLines, 1);
        click(start);
        editor.OnLButtonDblClk();
    }

    // Column 10 is 15 + 10 * 25.59 = 270.9 and column 14 is 373.26; row 20 is 10 + 20 * 13.78 =
    // 285.6 and row 24 is 340.72. Cut to whole pixels these are the four values here.
    const ShapeGeometry onLines = RectangleShape(270, 285, 373, 340);
    const QPoint start { 320, 310 };
};

void TestOutlineEditor::snappedDragFollowsThePointer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<ShapeGeometry>("shape");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<ShapeGeometry>("expected");

    const ShapeGeometry onLines = RectangleShape(270, 285, 373, 340);
    // 120 pixels are four whole cells across, eight down.
    const ShapeGeometry fourRight = RectangleShape(373, 285, 475, 340);
    const ShapeGeometry fourLeft = RectangleShape(168, 285, 270, 340);
    // The result has to be the same for each step size. Most of these steps are shorter than a
    // cell, so movement that does not fill a cell must be kept for the next move, not lost.
    for (int step : { 1, 2, 3, 5, 10, 23, 24, 25, 60 }) {
        QTest::addRow("right in steps of %d", step)
            << 3 << onLines << QPoint(step, 0) << 120 << 0 << fourRight;
        QTest::addRow("left in steps of %d", step)
            << 3 << onLines << QPoint(-step, 0) << 120 << 0 << fourLeft;
    }
    QTest::newRow("less than a cell stays") << 3 << onLines << QPoint(-2, 0) << 24 << 0 << onLines;
    QTest::newRow("down in steps of 3")
        << 3 << onLines << QPoint(0, 3) << 120 << 0 << RectangleShape(270, 395, 373, 450);
    QTest::newRow("up in steps of 5")
        << 3 << onLines << QPoint(0, -5) << 120 << 0 << RectangleShape(270, 175, 373, 230);
    QTest::newRow("diagonally in steps of 2")
        << 3 << onLines << QPoint(2, 2) << 120 << 0 << RectangleShape(373, 395, 475, 450);
    // Handles: Ctrl pulls the edge the pointer goes to, Shift pushes it back.
    QTest::newRow("ctrl pulls the right edge")
        << 3 << onLines << QPoint(4, 0) << 120 << int(Qt::ControlModifier)
        << RectangleShape(270, 285, 475, 340);
    QTest::newRow("ctrl pulls the left edge")
        << 3 << onLines << QPoint(-4, 0) << 120 << int(Qt::ControlModifier)
        << RectangleShape(168, 285, 373, 340);
    // The distance runs along the longer axis: 60 pixels across are two cells, to column 16 at
    // 424. The 20 pixels down are one cell, to row 25 at 354.
    QTest::newRow("ctrl pulls the bottom-right corner")
        << 3 << onLines << QPoint(3, 1) << 60 << int(Qt::ControlModifier)
        << RectangleShape(270, 285, 424, 354);
    QTest::newRow("shift pushes the left edge in")
        << 3 << onLines << QPoint(-3, 0) << 60 << int(Qt::ShiftModifier)
        << RectangleShape(322, 285, 373, 340);
    // What does not snap follows the pointer pixel by pixel, as ever.
    QTest::newRow("ellipse") << 3 << EllipseShape(320, 310, 40, 20) << QPoint(-3, 0) << 120 << 0
                             << EllipseShape(200, 310, 40, 20);
    QTest::newRow("learning computer")
        << 2 << onLines << QPoint(-3, 0) << 120 << 0 << RectangleShape(150, 285, 253, 340);
}

void TestOutlineEditor::snappedDragFollowsThePointer()
{
    QFETCH(int, kind);
    QFETCH(ShapeGeometry, shape);
    QFETCH(QPoint, step);
    QFETCH(int, distance);
    QFETCH(int, modifiers);
    QFETCH(ShapeGeometry, expected);
    GridFixture f;
    f.host.settings.projectKind = kind;
    // The constructor has already taken up the rectangle on the lines. The edit is dropped and
    // started again so that it works with this row's shape and project kind.
    f.list.SetRowShape(0, shape);
    f.editor.CancelEdit();
    f.editor.OnLButtonDblClk();
    QVERIFY(f.editor.IsEditPending());
    const auto held = Qt::KeyboardModifiers(modifiers);

    // Pressed, moved by many small steps and released, as a hand drags.
    QPoint at = f.start;
    f.editor.OnLButtonDown(at, held);
    const int along = std::max(std::abs(step.x()), std::abs(step.y()));
    for (int gone = 0; gone < distance;) {
        // The last step is shortened to end exactly at the distance: steps of 23 make 115 pixels,
        // and 5 remain to reach 120.
        const int next = std::min(along, distance - gone);
        gone += next;
        at += step * next / along;
        f.editor.OnMouseMove(at, held, Qt::LeftButton);
        // Never ahead of the pointer, never the other way.
        const ShapeGeometry now = f.editor.EditShape();
        const QPoint pointer = at - f.start;
        // An edge may stay behind or go the pointer's way, with one pixel to spare. Lines cut to
        // whole pixels need that: one cell of 25.59 pixels runs from 270 to 296, which is 26.
        const auto behind = [](int moved, int pointer) {
            return moved == 0 || (moved * pointer > 0 && std::abs(moved) <= std::abs(pointer) + 1);
        };
        // Both edges are checked on their own, so an edge that a handle leaves alone passes with
        // 0. Shift reverses the direction for x only, as the Shift row moves sideways; a row with
        // Shift and vertical movement would need the same for y.
        for (int moved : { now.nLeft - shape.nLeft, now.nRight - shape.nRight })
            QVERIFY2(behind(moved, (held & Qt::ShiftModifier) ? -pointer.x() : pointer.x()),
                qPrintable(QStringLiteral("%1 pixels after %2").arg(moved).arg(gone)));
        for (int moved : { now.nTop - shape.nTop, now.nBottom - shape.nBottom })
            QVERIFY(behind(moved, pointer.y()));
    }
    f.editor.OnLButtonUp(at, held, Qt::NoButton);
    QVERIFY(f.editor.IsEditPending());
    QCOMPARE(f.editor.EditShape(), expected);
}

void TestOutlineEditor::keysAndSnappedDragsTakeTurns()
{
    // A key step moves one cell; the drag after it starts from there.
    GridFixture f;
    QPoint at = f.start;
    // Nine moves of 3 are 27 pixels, just over a cell of 25.59, so the left edge goes from column
    // 10 to column 11, 296.
    for (int i = 0; i < 9; ++i)
        f.editor.OnMouseMove(at += QPoint(3, 0), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(f.editor.EditShape().nLeft, 296);
    QVERIFY(f.editor.OnKeyPress(Qt::Key_D, Qt::NoModifier));
    QCOMPARE(f.editor.EditShape().nLeft, 322);
    // After the key step to column 12 these 15 pixels do not fill a cell, so the edge stays at
    // 322. The four moves after them make it 27 and bring column 13, 347.
    for (int i = 0; i < 5; ++i)
        f.editor.OnMouseMove(at += QPoint(3, 0), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(f.editor.EditShape().nLeft, 322);
    for (int i = 0; i < 4; ++i)
        f.editor.OnMouseMove(at += QPoint(3, 0), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(f.editor.EditShape(), RectangleShape(347, 285, 450, 340));
    // Applied, the rectangle keeps its cells.
    QVERIFY(f.editor.OnKeyPress(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(f.rowShape(0), RectangleShape(347, 285, 450, 340));
}

void TestOutlineEditor::oneGridRuleOnAPage_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<ShapeGeometry>("drawn");
    QTest::addColumn<ShapeGeometry>("copied");
    QTest::addColumn<ShapeGeometry>("dragged");
    QTest::addColumn<QString>("pane");
    // Drawn from (275, 290) to (360, 330), copied to the right, then taken
    // up and dragged 60 pixels to the right.
    QTest::newRow("a stored grid: all snap")
        << true << RectangleShape(270, 285, 373, 340) << RectangleShape(373, 285, 475, 340)
        << RectangleShape(322, 285, 424, 340) << QString::fromUtf8("左图(300,300);网格:(11,20)");
    // A blank page for a missing picture, no grid stored for it: the grid
    // guessed from its size is none to snap to.
    QTest::newRow("no stored grid: none snaps")
        << false << RectangleShape(275, 290, 360, 330) << RectangleShape(360, 290, 445, 330)
        << RectangleShape(335, 290, 420, 330) << QString::fromUtf8("左图(300,300)");
}

// On one page either every outline snaps to its grid, drawn, copied or
// dragged, or none does; the position pane names cells only where they are.
void TestOutlineEditor::oneGridRuleOnAPage()
{
    QFETCH(bool, stored);
    QFETCH(ShapeGeometry, drawn);
    QFETCH(ShapeGeometry, copied);
    QFETCH(ShapeGeometry, dragged);
    QFETCH(QString, pane);
    Fixture f;
    f.host.settings.projectKind = 3;
    f.host.settings.device = 3;
    g_pageGrids[0].rcGrid = PixelRect { 15, 10, 961, 1482 };
    g_pageGrids[0].nCols = 37;
    g_pageGrids[0].nRows = 106;
    // The rectangle and the counts are filled in either way; only this flag tells a stored grid
    // from a guessed one.
    g_pageGrids[0].bValid = stored;

    f.drag(QPoint(275, 290), QPoint(360, 330));
    QCOMPARE(f.list.GetItemCount(), 1);
    QCOMPARE(f.rowShape(0), drawn);
    QCOMPARE(f.editor.CopyLastOutline(2), 1);
    QCOMPARE(f.list.GetItemCount(), 2);
    QCOMPARE(f.rowShape(1), copied);

    // The copy starts to the right of x 300, so the click can only hit the drawn outline in row 0.
    f.click(QPoint(300, 300));
    QCOMPARE(f.host.currentRow, 0);
    QCOMPARE(f.host.pointText, pane);
    QCOMPARE(f.host.centreText, QString());
    f.editor.OnLButtonDblClk();
    QVERIFY(f.editor.IsEditPending());
    QPoint at(300, 300);
    f.editor.OnLButtonDown(at, Qt::NoModifier);
    for (int i = 0; i < 20; ++i)
        f.editor.OnMouseMove(at += QPoint(3, 0), Qt::NoModifier, Qt::LeftButton);
    f.editor.OnLButtonUp(at, Qt::NoModifier, Qt::NoButton);
    QVERIFY(f.editor.OnKeyPress(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(f.rowShape(0), dragged);
}

// With no page shown there is nothing to draw on: no outline, no question,
// and the position pane shows nothing of the page shown before.
void TestOutlineEditor::emptyViewTakesNothing()
{
    Fixture f;
    f.host.settings.projectKind = 3;
    g_pageGrids[0].rcGrid = PixelRect { 15, 10, 961, 1482 };
    g_pageGrids[0].bValid = true;
    g_pageGrids[1] = g_pageGrids[0];
    // An outline drawn on the page shown before, then no page.
    f.drag(QPoint(100, 100), QPoint(300, 300));
    QCOMPARE(f.list.GetItemCount(), 1);
    f.host.currentRow = -1;
    f.view.geometry.SetPictures(QSize(), false, QSize(), false);
    // The counters and messages are cleared so that only what happens without a page is counted.
    // The two texts get old values first, as otherwise empty texts at the end would not prove that
    // anything was cleared.
    f.host.regionDialogs = 0;
    f.host.messages.clear();
    f.host.pointText = QStringLiteral("左图(5,5)");
    f.host.centreText = QStringLiteral("x = 15, y = 1482");

    f.drag(QPoint(100, 100), QPoint(300, 300));
    f.editor.OnLButtonDblClk();
    // The call gives 1 here too although no copy is made, so the result is no sign of success; the
    // row count below is what shows that nothing was added.
    QCOMPARE(f.editor.CopyLastOutline(2), 1);
    QVERIFY(!f.editor.NewWholePageOutline());
    QCOMPARE(f.list.GetItemCount(), 1);
    QVERIFY(!f.editor.IsEditPending());
    QCOMPARE(f.host.regionDialogs, 0);
    QCOMPARE(f.host.messages, QStringList());
    QCOMPARE(f.host.pointText, QString());
    QCOMPARE(f.host.centreText, QString());
}

void TestOutlineEditor::frameMessages()
{
    Fixture f;
    // Nothing inserted yet.
    QCOMPARE(f.editor.CopyLastOutline(2), 1);
    QCOMPARE(f.host.messages, QStringList { QStringLiteral("未找到下一个勾勒") });
    QVERIFY(!f.editor.UndoLastInsert());

    f.drag(QPoint(100, 100), QPoint(200, 150));
    QCOMPARE(f.editor.CopyLastOutline(2), 1);
    QCOMPARE(f.list.GetItemCount(), 2);
    QCOMPARE(f.list.GetRowKey(1), OutlineKey::fromParts(2, 0));
    // The copy is placed against the right edge of the drawn outline with the same size, 200 to
    // 300, and takes the next script number with its text.
    QCOMPARE(f.rowShape(1), RectangleShape(200, 100, 300, 150));
    QCOMPARE(f.host.currentRow, 1);
    QCOMPARE(f.list.GetItemText(1, COutlineList::TextColumn), QStringLiteral("text 2"));
    // Undo removes the copy, then the drawn outline.
    QVERIFY(f.editor.UndoLastInsert());
    QCOMPARE(f.list.GetItemCount(), 1);
    // The undone copy was the current row, so no row is current afterwards.
    QCOMPARE(f.host.currentRow, -1);

    // Q and Shift+Q tilt the current ellipse by 5 degrees either way.
    f.list.DeleteAllItems();
    f.addRow(QStringLiteral("1"), EllipseShape(300, 300, 40, 20), 1);
    f.host.currentRow = 0;
    f.editor.RotateCurrentOutline(2, 0);
    QCOMPARE(f.rowShape(0).nAngle, 5);
    // The first argument gives the direction and the second the step in degrees, with 0 standing
    // for 5. From 5 this goes to 0, and the step of 10 then gives -10.
    f.editor.RotateCurrentOutline(1, 0);
    f.editor.RotateCurrentOutline(1, 10);
    QCOMPARE(f.rowShape(0).nAngle, -10);
}

// This main creates no GUI application, so the editor and its helpers have to work here without
// widgets. The moc output is included below because the class with Q_OBJECT is defined in a source
// file.
QTEST_GUILESS_MAIN(TestOutlineEditor)
#include "tst_outlineeditor.moc"
