/*
 * Checks how a shape on a page changes when it is moved, resized or clamped to the page. A shape
 * stores its points and its bounding box in separate fields, so an edit has to update both. Two
 * contexts steer the edits: project kind 2 takes a step as given, while kind 3 snaps rectangles to
 * the page grid. init() resets both contexts and the grids before every test function and data
 * row, so a test may alter them without affecting the next.
 */
#include "helper_shapes.h"
#include "pageview/shapeadjust.h"

#include <QTest>

namespace {

// Each side of the box repeats a coordinate of one point: the top comes from point 1, the right
// and bottom from point 2, the left from point 3. The expected values in adjust_data() rely on
// this tie, since moving an edge moves the point that lies on it.
ShapeGeometry Triangle()
{
    ShapeGeometry shape;
    shape.nType = ShapeTriangle;
    shape.nX1 = 30, shape.nY1 = 10; // top
    shape.nX2 = 50, shape.nY2 = 40; // right, bottom
    shape.nX3 = 10, shape.nY3 = 30; // left
    shape.nLeft = 10, shape.nTop = 10, shape.nRight = 50, shape.nBottom = 40;
    return shape;
}

// Here nX1, nY1 is the centre and nX2, nY2 are the half-width and half-height, not a second
// corner. The box follows from them: 100 - 20 = 80 and 100 + 20 = 120 across, 50 - 10 = 40 and 50
// + 10 = 60 down.
ShapeGeometry Ellipse()
{
    ShapeGeometry shape;
    shape.nType = ShapeEllipse;
    shape.nX1 = 100, shape.nY1 = 50, shape.nX2 = 20, shape.nY2 = 10;
    shape.nLeft = 80, shape.nTop = 40, shape.nRight = 120, shape.nBottom = 60;
    return shape;
}

} // namespace

class TestShapeAdjust : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void adjust_data();
    void adjust();
    void gridSteps_data();
    void gridSteps();
    void onlyRectanglesAreNudged();
    void clamp();

private:
    // Sides are numbered from 1, so index 0 serves side 1 and index 1 serves side 2. Both contexts
    // refer to this array, and a change made here after init() reaches them.
    PageGrid m_grids[2];
    ShapeAdjustContext m_learningComputer;
    ShapeAdjustContext m_pointReader;
};

void TestShapeAdjust::init()
{
    m_grids[0].rcGrid = { 15, 10, 961, 1482 };
    m_grids[1].rcGrid = { 39, 10, 985, 1482 };
    m_grids[0].bValid = m_grids[1].bValid = true;
    m_learningComputer.projectKind = 2;
    m_learningComputer.grids = m_grids;
    // The copy has to come after the grids are set, so that the two contexts differ in project
    // kind alone.
    m_pointReader = m_learningComputer;
    m_pointReader.projectKind = 3;
}

void TestShapeAdjust::adjust_data()
{
    QTest::addColumn<ShapeGeometry>("shape");
    QTest::addColumn<int>("op");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<ShapeGeometry>("expected");

    // The op numbers name what is dragged: 8 the left edge, 1 the top-left corner, 3 the
    // top-right, 5 the bottom-right, and 0 the whole shape. The effect of 9, the wheel, depends on
    // the shape type.
    QTest::newRow("rectangle left edge")
        << RectangleShape(10, 10, 50, 40) << 8 << QPoint(-5, 0) << RectangleShape(5, 10, 50, 40);
    QTest::newRow("rectangle top-left")
        << RectangleShape(10, 10, 50, 40) << 1 << QPoint(2, 3) << RectangleShape(12, 13, 50, 40);
    QTest::newRow("rectangle bottom-right")
        << RectangleShape(10, 10, 50, 40) << 5 << QPoint(2, 3) << RectangleShape(10, 10, 52, 43);
    QTest::newRow("rectangle wheel moves")
        << RectangleShape(10, 10, 50, 40) << 9 << QPoint(1, 1) << RectangleShape(11, 11, 51, 41);

    ShapeGeometry triangle = Triangle();
    triangle.nX3 = 5, triangle.nLeft = 5;
    QTest::newRow("triangle left edge moves point 3")
        << Triangle() << 8 << QPoint(-5, 0) << triangle;
    triangle = Triangle();
    // A corner drag can touch two points: the step -3 lifts point 1 from y 10 to 7, and the step 4
    // takes point 2 from x 50 to 54.
    triangle.nY1 = 7, triangle.nTop = 7, triangle.nX2 = 54, triangle.nRight = 54;
    QTest::newRow("triangle top-right") << Triangle() << 3 << QPoint(4, -3) << triangle;
    triangle = Triangle();
    triangle.nX3 = 11, triangle.nY2 = 41;
    triangle.nLeft = 11, triangle.nTop = 11, triangle.nRight = 51, triangle.nBottom = 41;
    QTest::newRow("triangle wheel") << Triangle() << 9 << QPoint(1, 1) << triangle;

    ShapeGeometry polygon = Triangle();
    polygon.nType = ShapePolygon;
    // The fourth point lies inside the triangle's box, so the copied box still fits the polygon.
    polygon.nX4 = 20, polygon.nY4 = 35;
    ShapeGeometry moved = polygon;
    moved.nX1 += 3, moved.nX2 += 3, moved.nX3 += 3, moved.nX4 += 3;
    moved.nY1 += 4, moved.nY2 += 4, moved.nY3 += 4, moved.nY4 += 4;
    moved.nLeft += 3, moved.nRight += 3, moved.nTop += 4, moved.nBottom += 4;
    QTest::newRow("polygon moves all four points") << polygon << 0 << QPoint(3, 4) << moved;

    ShapeGeometry ellipse = Ellipse();
    // For an ellipse the wheel step goes to the radii, 20 and 10 becoming 21 and 11, and the
    // centre stays put; a rectangle is moved instead.
    ellipse.nX2 = 21, ellipse.nY2 = 11;
    ellipse.nLeft = 81, ellipse.nTop = 41, ellipse.nRight = 121, ellipse.nBottom = 61;
    QTest::newRow("ellipse wheel grows") << Ellipse() << 9 << QPoint(1, 1) << ellipse;
    ellipse = Ellipse();
    ellipse.nX1 = 97, ellipse.nLeft = 77;
    QTest::newRow("ellipse left edge moves centre") << Ellipse() << 8 << QPoint(-3, 0) << ellipse;
}

void TestShapeAdjust::adjust()
{
    QFETCH(ShapeGeometry, shape);
    QFETCH(int, op);
    QFETCH(QPoint, delta);
    QFETCH(ShapeGeometry, expected);
    // The shape is edited in place. Comparing the whole geometry also catches a change to a field
    // that should have stayed as it was.
    AdjustShape(&shape, op, delta.x(), delta.y(), m_learningComputer);
    QCOMPARE(shape, expected);
}

void TestShapeAdjust::gridSteps_data()
{
    // Grid lines of the left page from x 15 at 25.59 pixels: 15, 40, 66, 91,
    // 117, 142, ...
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    // The expected edges agree with adding a nudge of 2 and dropping to the grid line at or below.
    // From 66, a step of 24 gives 92 and lands on 91, -3 gives 65 and lands on 40, and -1 gives 67
    // and returns to 66.
    QTest::newRow("small step stays") << 1 << 66 << 117;
    QTest::newRow("almost a cell moves one") << 24 << 91 << 142;
    QTest::newRow("back three goes a cell back") << -3 << 40 << 91;
    QTest::newRow("back one is taken up by the nudge") << -1 << 66 << 117;
    QTest::newRow("no step") << 0 << 66 << 117;
}

void TestShapeAdjust::gridSteps()
{
    QFETCH(int, dx);
    QFETCH(int, left);
    QFETCH(int, right);
    // Both vertical edges start on grid lines two cells apart, and each expected pair keeps that
    // distance.
    ShapeGeometry shape = RectangleShape(66, 30, 117, 60);
    AdjustShape(&shape, AdjustMove, dx, 0, m_pointReader);
    QCOMPARE(shape.nX1, qint16(left));
    QCOMPARE(shape.nLeft, qint16(left));
    QCOMPARE(shape.nX2, qint16(right));
    QCOMPARE(shape.nRight, qint16(right));
    QCOMPARE(shape.nY1, qint16(30));
}

void TestShapeAdjust::onlyRectanglesAreNudged()
{
    ShapeGeometry ellipse = Ellipse();
    // Even with the snapping context these shapes take the exact step: the centre goes from 100 to
    // 105, and the triangle's right point from 50 to 53.
    AdjustShape(&ellipse, AdjustMove, 5, 0, m_pointReader);
    QCOMPARE(ellipse.nX1, qint16(105));
    QCOMPARE(ellipse.nX2, qint16(20));
    ShapeGeometry triangle = Triangle();
    AdjustShape(&triangle, AdjustRight, 3, 0, m_pointReader);
    QCOMPARE(triangle.nX1, qint16(30));
    QCOMPARE(triangle.nX2, qint16(53));
    QCOMPARE(triangle.nRight, qint16(53));
    // A side without a grid takes the step as it is: the nudge is only for
    // the snap to take back, else each step would drift 2 pixels.
    ShapeGeometry right = RectangleShape(66, 30, 117, 60);
    ShapeAdjustContext context = m_pointReader;
    context.editSide = 0;
    AdjustShape(&right, AdjustLeft, 1, 0, context);
    QCOMPARE(right, RectangleShape(67, 30, 117, 60));
    // Side 2 does have a grid entry, but with bValid cleared it counts as no grid. The step starts
    // from the 67 left by the previous call, hence 64 and 114.
    context.editSide = 2;
    m_grids[1].bValid = false;
    AdjustShape(&right, AdjustMove, -3, 0, context);
    QCOMPARE(right, RectangleShape(64, 30, 114, 60));
}

void TestShapeAdjust::clamp()
{
    const QSize pictures[2] = { QSize(1000, 800), QSize(900, 700) };
    ShapeGeometry shape = RectangleShape(-3, 5, 1200, 900);
    // Page 1 uses the first picture, 1000 by 800. Edges outside it are pulled to its border, -3 to
    // 0 and 1200 to 1000, while the top at 5 stays.
    ClampShapeToPage(&shape, 1, pictures, m_grids, GridSettings(), 2);
    QCOMPARE(shape, RectangleShape(0, 5, 1000, 800));

    PageGrid grids[2];
    grids[0].rcGrid = { 14, 14, 900, 900 };
    grids[0].bValid = true;
    shape = RectangleShape(30, 30, 60, 60);
    // For kind 3 a rectangle grows outward to whole cells: left and top drop to the line before
    // them, right and bottom rise to the line after. With columns at 14, 39 and 65, the edges 30
    // and 60 become 14 and 65.
    ClampShapeToPage(&shape, 1, pictures, grids, GridSettings(), 3);
    QCOMPARE(shape, RectangleShape(14, 27, 65, 69));
    // A page without a grid of its own (shown blank, its picture missing)
    // has no cells to widen to.
    shape = RectangleShape(30, 30, 60, 60);
    ClampShapeToPage(&shape, 2, pictures, grids, GridSettings(), 3);
    QCOMPARE(shape, RectangleShape(30, 30, 60, 60));

    ShapeGeometry triangle = Triangle();
    triangle.nX2 = 950;
    triangle.nRight = 950;
    // Page 2 is 900 wide, so 950 is cut to 900 in both the point and the box, which must stay
    // equal.
    ClampShapeToPage(&triangle, 2, pictures, grids, GridSettings(), 3);
    ShapeGeometry expected = Triangle();
    expected.nX2 = 900;
    expected.nRight = 900;
    QCOMPARE(triangle, expected);
    ShapeGeometry ellipse = Ellipse();
    // Page 1 has a valid grid, yet the ellipse is unchanged: widening to cells is for rectangles,
    // and this one already lies inside the picture.
    ClampShapeToPage(&ellipse, 1, pictures, grids, GridSettings(), 3);
    QCOMPARE(ellipse, Ellipse());
}

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestShapeAdjust)
#include "tst_shapeadjust.moc"
