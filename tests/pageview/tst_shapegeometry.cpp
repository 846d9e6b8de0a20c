/*
 * Checks the shape geometry functions against fixed numbers and, for the polygon test, against
 * Qt's own QPolygon. The data-driven tests pair a _data slot, which fills named rows, with the
 * slot that fetches one row and makes one call; the others build their input in place. Many
 * expected values pin what happens exactly on an edge, at zero or through truncation to whole
 * pixels, so a changed comparison or rounding shows up as a failed row. No state passes from one
 * test to the next.
 */
#include "helper_shapes.h"
#include "pageview/shapegeometry.h"

#include <QPolygon>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// True when an edge crosses the row of y within a pixel of x: there the
// truncated crossing of the ray test may differ from an exact one.
bool NearEdge(const QPolygon &polygon, int x, int y)
{
    for (int j = 0; j < polygon.size(); ++j) {
        const QPoint a = polygon[j];
        // The modulo closes the outline: the last corner is joined to the first.
        const QPoint b = polygon[(j + 1) % polygon.size()];
        // A level edge has no single crossing and would divide by zero below, so its whole length,
        // widened by a pixel at both ends, counts as near.
        if (a.y() == b.y()) {
            if (y == a.y() && x >= std::min(a.x(), b.x()) - 1 && x <= std::max(a.x(), b.x()) + 1)
                return true;
            continue;
        }
        if (y < std::min(a.y(), b.y()) || y > std::max(a.y(), b.y()))
            continue;
        // Worked out in double to keep the fraction: the edge (0,0)-(10,20) crosses row 5 at 2.5,
        // so x = 2 and x = 3 are near, x = 1 and x = 4 are not.
        const double crossX = a.x() + double(y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
        if (std::abs(crossX - x) <= 1.0)
            return true;
    }
    return false;
}

} // namespace

class TestShapeGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void polygonAgreesWithQt();
    void polygonEdgeRules();
    void segments_data();
    void segments();
    void hitTest_data();
    void hitTest();
    void rectEx_data();
    void rectEx();
    void ellipseToBezier();
    void rotatePoints();
    void translate();
    void rotateEllipse();
};

// Each point is asked for twice: as it is, and moved by (7, -3) with the offset (-7, 3), which
// cancels the move, so both answers must equal Qt's.
void TestShapeGeometry::polygonAgreesWithQt()
{
    // The fixed seed repeats the same polygons and points, so a round named in a failure can be
    // reproduced.
    QRandomGenerator random(20261214);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        QPolygon polygon;
        // 3 to 8 corners in random order: the outline may cross itself, and the odd-even rule then
        // decides which parts are inside.
        const int n = 3 + int(random.bounded(6));
        for (int i = 0; i < n; ++i)
            polygon << QPoint(int(random.bounded(1000)), int(random.bounded(1000)));
        for (int probe = 0; probe < 100; ++probe) {
            // From -50 to 1049, while the corners stay within 0 to 999, so points beyond the
            // outline on every side are tried too.
            const int x = int(random.bounded(1100)) - 50;
            const int y = int(random.bounded(1100)) - 50;
            if (NearEdge(polygon, x, y))
                continue;
            ++compared;
            const bool expected = polygon.containsPoint(QPoint(x, y), Qt::OddEvenFill);
            if (PointInPolygon(polygon.constData(), x, y, n, 0, 0) != expected)
                QFAIL(qPrintable(QStringLiteral("round %1: (%2, %3)").arg(round).arg(x).arg(y)));
            // The offset moves the polygon instead of the point.
            QCOMPARE(PointInPolygon(polygon.constData(), x + 7, y - 3, n, -7, 3), expected);
        }
    }
    // Keeps the test from passing on skipped points alone: more than 20000 of the 300 * 100 =
    // 30000 must have been compared.
    QVERIFY(compared > 20000);
}

void TestShapeGeometry::polygonEdgeRules()
{
    // A square (0,0)-(10,10): the top row is inside, the bottom row not; the
    // left column inside (the crossing of the right edge lies beyond), the
    // right column not.
    const QPoint square[4] = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    QVERIFY(PointInPolygon(square, 0, 0, 4, 0, 0));
    QVERIFY(PointInPolygon(square, 5, 0, 4, 0, 0));
    QVERIFY(!PointInPolygon(square, 5, 10, 4, 0, 0));
    QVERIFY(!PointInPolygon(square, 10, 5, 4, 0, 0));
    // No corners, or no array at all, means outside, even for a point in the middle of the square.
    QVERIFY(!PointInPolygon(square, 5, 5, 0, 0, 0));
    QVERIFY(!PointInPolygon(nullptr, 5, 5, 4, 0, 0));
    // Level with a vertex: the vertex counts for the edge below it only.
    const QPoint diamond[4] = { { 5, 0 }, { 10, 5 }, { 5, 10 }, { 0, 5 } };
    // From (2, 5) the ray to the right meets only the vertex at x = 10, counted once: odd, inside.
    // From (-2, 5) it meets x = 0 and x = 10: even, outside. Counting a vertex for both its edges
    // would turn the first answer round.
    QVERIFY(PointInPolygon(diamond, 2, 5, 4, 0, 0));
    QVERIFY(!PointInPolygon(diamond, -2, 5, 4, 0, 0));
}

void TestShapeGeometry::segments_data()
{
    // Eight numbers: x and y of both ends of the first segment, then of the second.
    QTest::addColumn<QList<int>>("coords");
    QTest::addColumn<bool>("expected");
    QTest::newRow("crossing") << QList<int> { 0, 0, 10, 10, 0, 10, 10, 0 } << true;
    QTest::newRow("boxes apart") << QList<int> { 0, 0, 10, 10, 11, 0, 20, 10 } << false;
    QTest::newRow("parallel") << QList<int> { 0, 0, 10, 0, 0, 5, 10, 5 } << false;
    QTest::newRow("collinear overlap") << QList<int> { 0, 0, 10, 0, 5, 0, 15, 0 } << true;
    // An end point on the other segment: 0 with a negative partner passes,
    // 0 with a positive one fails.
    QTest::newRow("touching, negative side") << QList<int> { 0, 0, 10, 0, 5, 0, 5, 5 } << true;
    // Differs from the row above only in the far end's y, -5 instead of 5; the touch at (5, 0) is
    // the same.
    QTest::newRow("touching, positive side") << QList<int> { 0, 0, 10, 0, 5, 0, 5, -5 } << false;
}

void TestShapeGeometry::segments()
{
    QFETCH(QList<int>, coords);
    QFETCH(bool, expected);
    QCOMPARE(SegmentsIntersect(coords[0], coords[1], coords[2], coords[3], coords[4], coords[5],
                 coords[6], coords[7]),
        expected);
}

void TestShapeGeometry::hitTest_data()
{
    QTest::addColumn<ShapeGeometry>("shape");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("expected");
    // Right and bottom belong to the rectangle: (110, 60) hits, x = 111 does not.
    const ShapeGeometry rect = RectangleShape(10, 20, 110, 60);
    QTest::newRow("rectangle inside") << rect << QPoint(50, 40) << true;
    QTest::newRow("rectangle corner") << rect << QPoint(110, 60) << true;
    QTest::newRow("rectangle outside") << rect << QPoint(111, 40) << false;
    // The box spans 30 to 70 and 40 to 60. At (69, 50) the sum is (19/20)² = 0.90, inside; at (70,
    // 50) it is exactly 1 and no longer counts; at (69, 59) it is 0.90 + 0.81, outside although in
    // the box.
    const ShapeGeometry ellipse = EllipseShape(50, 50, 20, 10);
    QTest::newRow("ellipse centre") << ellipse << QPoint(50, 50) << true;
    QTest::newRow("ellipse near axis end") << ellipse << QPoint(69, 50) << true;
    QTest::newRow("ellipse axis end on box") << ellipse << QPoint(70, 50) << false;
    QTest::newRow("ellipse box corner") << ellipse << QPoint(69, 59) << false;
    ShapeGeometry tilted = EllipseShape(400, 400, 300, 200, 30);
    // The box of a tilted ellipse reaches the long radius both ways, 400 - 300 to 400 + 300, as
    // rotateEllipse() expects it too.
    tilted.nLeft = tilted.nTop = 100;
    tilted.nRight = tilted.nBottom = 700;
    QTest::newRow("tilted ellipse centre") << tilted << QPoint(400, 400) << true;
    // Along the tilted long axis, beyond the short radius but within the long.
    const double rad = 30 * 3.1415926585 / 180;
    // 250 pixels up the tilted axis, at (616, 275): y is subtracted because it grows downwards on
    // the screen. The next row goes the same distance along the short axis, where the radius is
    // 200, and still lies in the box.
    QTest::newRow("tilted long axis")
        << tilted << QPoint(400 + int(250 * std::cos(rad)), 400 - int(250 * std::sin(rad))) << true;
    QTest::newRow("tilted across")
        << tilted << QPoint(400 + int(250 * std::sin(rad)), 400 + int(250 * std::cos(rad)))
        << false;
    const ShapeGeometry triangle
        = PolygonShape(ShapeTriangle, { { 0, 0 }, { 100, 0 }, { 0, 100 } });
    QTest::newRow("triangle inside") << triangle << QPoint(10, 10) << true;
    // The slanted edge x + y = 100 belongs to the triangle; (60, 60) adds up to 120 and misses,
    // though the box holds it.
    QTest::newRow("triangle on hypotenuse") << triangle << QPoint(50, 50) << true;
    QTest::newRow("triangle outside in box") << triangle << QPoint(60, 60) << false;
    const ShapeGeometry quad
        = PolygonShape(ShapePolygon, { { 0, 50 }, { 50, 0 }, { 100, 50 }, { 50, 100 } });
    QTest::newRow("polygon inside") << quad << QPoint(50, 50) << true;
    QTest::newRow("polygon corner of box") << quad << QPoint(5, 5) << false;
    ShapeGeometry oldQuad = quad;
    oldQuad.nType = ShapeOldPolygon;
    QTest::newRow("old polygon type") << oldQuad << QPoint(50, 50) << true;
    // Same coordinates and point as a hit above, so only the type can make it miss.
    ShapeGeometry unknown = rect;
    unknown.nType = -1;
    QTest::newRow("unknown type") << unknown << QPoint(50, 40) << false;
}

void TestShapeGeometry::hitTest()
{
    QFETCH(ShapeGeometry, shape);
    QFETCH(QPoint, point);
    QFETCH(bool, expected);
    QCOMPARE(HitTestShape(point.x(), point.y(), shape), expected);
}

void TestShapeGeometry::rectEx_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("excludeBand");
    QTest::addColumn<bool>("expected");
    // The rectangle is 10 to 110 by 20 to 60. The tolerance moves the left border out to 10 - 3 =
    // 7, and excludeBand then leaves out that moved border, not the original one.
    QTest::newRow("on border") << QPoint(10, 30) << 0 << false << true;
    QTest::newRow("on border, band excluded") << QPoint(10, 30) << 0 << true << false;
    QTest::newRow("inside, band excluded") << QPoint(11, 30) << 0 << true << true;
    QTest::newRow("within tolerance") << QPoint(7, 30) << 3 << false << true;
    QTest::newRow("on widened border") << QPoint(7, 30) << 3 << true << false;
    QTest::newRow("beyond tolerance") << QPoint(6, 30) << 3 << false << false;
}

void TestShapeGeometry::rectEx()
{
    QFETCH(QPoint, point);
    QFETCH(int, tolerance);
    QFETCH(bool, excludeBand);
    QFETCH(bool, expected);
    QCOMPARE(
        PointInRectEx(point.x(), point.y(), { 10, 20, 110, 60 }, tolerance, excludeBand), expected);
}

void TestShapeGeometry::ellipseToBezier()
{
    // One start point and three points for each of four curves make 13. The outline runs from the
    // left middle over the top, and the last point repeats the first to close it; the control
    // points lie at 50 - 27 = 23 and 25 - 13 = 12.
    const auto points = EllipseToBezier({ 0, 0, 100, 50 });
    // Offsets trunc(100 * 0.27614...) = 27 and trunc(50 * 0.27614...) = 13.
    const std::array<QPoint, 13> expected = { QPoint(0, 25), QPoint(0, 12), QPoint(23, 0),
        QPoint(50, 0), QPoint(77, 0), QPoint(100, 12), QPoint(100, 25), QPoint(100, 38),
        QPoint(77, 50), QPoint(50, 50), QPoint(23, 50), QPoint(0, 38), QPoint(0, 25) };
    QCOMPARE(points, expected);
}

void TestShapeGeometry::rotatePoints()
{
    QPoint points[2] = { { 110, 100 }, { 100, 90 } };
    // The angle falls just short of a right angle, so its cosine is a tiny positive number; that
    // is what pulls the second point's y below 100.
    RotatePoints(3.14159265358979 / 2, QPoint(100, 100), points, 2);
    // Counter-clockwise on the screen: right of the centre goes above it.
    QCOMPARE(points[0], QPoint(100, 90));
    // Truncated, not rounded: 100 - 10 * cos(90°) lies just below 100.
    QCOMPARE(points[1], QPoint(90, 99));
    QCOMPARE(CrossProduct(0, 0, 1, 0, 0, 0, 0, 1), qint64(1));
}

void TestShapeGeometry::translate()
{
    ShapeGeometry ellipse = EllipseShape(50, 50, 20, 10);
    TranslateShape(&ellipse, 5, -5);
    QCOMPARE(ellipse, EllipseShape(55, 45, 20, 10));
    ShapeGeometry triangle = PolygonShape(ShapeTriangle, { { 0, 0 }, { 10, 0 }, { 0, 10 } });
    TranslateShape(&triangle, 3, 4);
    QCOMPARE(triangle, PolygonShape(ShapeTriangle, { { 3, 4 }, { 13, 4 }, { 3, 14 } }));
    // A triangle leaves the fourth corner unused; it must stay 0 and not become 3, or equal
    // triangles would differ.
    QCOMPARE(triangle.nX4, qint16(0));
    ShapeGeometry rect = RectangleShape(10, 20, 110, 60);
    TranslateShape(&rect, 1, 1);
    QCOMPARE(rect, RectangleShape(11, 21, 111, 61));
}

void TestShapeGeometry::rotateEllipse()
{
    // Tilted, the box becomes centre ± 300, the longer radius: -200 to 400 and -250 to 350, with
    // the negative sides cut to 0.
    ShapeGeometry shape = EllipseShape(100, 50, 300, 200);
    RotateEllipse(&shape, 15, QSize(1000, 800));
    QCOMPARE(shape.nAngle, qint16(15));
    QCOMPARE(shape.nLeft, qint16(0));
    QCOMPARE(shape.nTop, qint16(0));
    QCOMPARE(shape.nRight, qint16(400));
    QCOMPARE(shape.nBottom, qint16(350));
    ShapeGeometry wide = EllipseShape(900, 700, 300, 200);
    RotateEllipse(&wide, 15, QSize(1000, 800));
    QCOMPARE(wide.nRight, qint16(1000));
    QCOMPARE(wide.nBottom, qint16(800));
    // An empty page size sets no upper limit: 900 + 300 and 700 + 300 stay as they are.
    ShapeGeometry unclamped = EllipseShape(900, 700, 300, 200);
    RotateEllipse(&unclamped, 15, QSize(0, 0));
    QCOMPARE(unclamped.nRight, qint16(1200));
    QCOMPARE(unclamped.nBottom, qint16(1000));
    // Back to 0 degrees: the box follows the radii again, unclamped.
    RotateEllipse(&shape, -15, QSize(1000, 800));
    QCOMPARE(shape, EllipseShape(100, 50, 300, 200));
    // Only ellipses turn; another shape comes back unchanged, angle and box included.
    ShapeGeometry rect = RectangleShape(0, 0, 10, 10);
    RotateEllipse(&rect, 15, QSize(100, 100));
    QCOMPARE(rect, RectangleShape(0, 0, 10, 10));
}

QTEST_GUILESS_MAIN(TestShapeGeometry)
#include "tst_shapegeometry.moc"
