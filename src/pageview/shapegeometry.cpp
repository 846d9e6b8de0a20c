/*
 * Tests points and segments against outline shapes, turns an ellipse into curve points, and moves
 * or tilts a stored shape in place. HitTestShape ties the tests together: it rejects by the
 * shape's stored box first, then picks the test for the type. The coordinate fields change meaning
 * with the type: an ellipse keeps its centre in nX1, nY1 and its radii in nX2, nY2. TranslateShape
 * and RotateEllipse update the box along with the shape, because a stale box would make hits fail
 * before the exact test runs. Nothing is kept between calls.
 */
#include "pageview/shapegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Degrees to radians with the constant the stored tilts were made with.
constexpr double RadiansPerDegree = 3.1415926585 / 180;

qint64 Area(qint64 px, qint64 py, qint64 qx, qint64 qy, qint64 rx, qint64 ry)
{
    // Twice the signed area of triangle PQR; the sign tells on which side of the line through two
    // corners the third lies, and 0 means all three are in line.
    return px * (qy - ry) + qx * (ry - py) + rx * (py - qy);
}

// A pair passes when its values lie on different sides (0 counting as
// non-negative), or when both are 0.
bool PairPasses(qint64 a, qint64 b)
{
    return (a < 0) != (b < 0) || (a == 0 && b == 0);
}

} // namespace

bool PointInPolygon(const QPoint *points, int x, int y, int n, int dx, int dy)
{
    if (!points || n <= 0)
        return false;
    int crossings = 0;
    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n;
        const qint64 xj = qint64(points[j].x()) - dx;
        const qint64 yj = qint64(points[j].y()) - dy;
        const qint64 xk = qint64(points[k].x()) - dx;
        const qint64 yk = qint64(points[k].y()) - dy;
        // A horizontal edge never crosses the ray, and skipping it keeps the division below from
        // dividing by zero. It also drops the zero-length closing edge that HitTestShape's
        // repeated first corner makes.
        if (yj == yk)
            continue;
        // The half-open range counts a corner shared by a rising pair of edges once, not twice.
        if (std::min(yj, yk) <= y && y < std::max(yj, yk)) {
            const qint64 crossX = xj + (y - yj) * (xk - xj) / (yk - yj);
            // Only crossings strictly to the right count, so a left border is inside and a right
            // border outside: in a square from 0 to 10, x = 0 sees one crossing and x = 10 none.
            if (crossX > x)
                ++crossings;
        }
    }
    return crossings % 2 == 1;
}

bool SegmentsIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    // Collinear segments give four zero areas and pass both pair checks, so this box test is what
    // tells separate ones from overlapping ones.
    if (std::max(x1, x2) < std::min(x3, x4) || std::max(x3, x4) < std::min(x1, x2)
        || std::max(y1, y2) < std::min(y3, y4) || std::max(y3, y4) < std::min(y1, y2))
        return false;
    if (!PairPasses(Area(x1, y1, x3, y3, x2, y2), Area(x1, y1, x4, y4, x2, y2)))
        return false;
    return PairPasses(Area(x3, y3, x1, y1, x4, y4), Area(x3, y3, x2, y2, x4, y4));
}

bool HitTestShape(int x, int y, const ShapeGeometry &shape)
{
    if (x < shape.nLeft || x > shape.nRight || y < shape.nTop || y > shape.nBottom)
        return false;
    switch (shape.nType) {
    case ShapeRectangle:
        return PointInRectEx(x, y, { shape.nX1, shape.nY1, shape.nX2, shape.nY2 }, 0, false);
    case ShapeTriangle: {
        const QPoint triangle[3]
            = { { shape.nX1, shape.nY1 }, { shape.nX2, shape.nY2 }, { shape.nX3, shape.nY3 } };
        return PointInTriangle(triangle, x, y);
    }
    case ShapeEllipse: {
        QPoint point(x, y);
        // The point is turned back by the tilt instead of turning the ellipse, so the upright test
        // below can be used.
        if (shape.nAngle != 0)
            RotatePoints(-shape.nAngle * RadiansPerDegree, QPoint(shape.nX1, shape.nY1), &point, 1);
        return PointInEllipse(shape.nX1, shape.nY1, shape.nX2, shape.nY2, point.x(), point.y());
    }
    default:
        break;
    }
    if (!IsPolygonType(shape.nType))
        return false;
    const QPoint polygon[5] = { { shape.nX1, shape.nY1 }, { shape.nX2, shape.nY2 },
        { shape.nX3, shape.nY3 }, { shape.nX4, shape.nY4 }, { shape.nX1, shape.nY1 } };
    return PointInPolygon(polygon, x, y, 5, 0, 0);
}

std::array<QPoint, 13> EllipseToBezier(const PixelRect &box)
{
    constexpr double Kappa = 0.2761423749154; // half of the circle's Bézier constant
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    const int ox = int(std::trunc((r - l) * Kappa));
    const int oy = int(std::trunc((b - t) * Kappa));
    const int cx = (l + r) / 2;
    const int cy = (t + b) / 2;
    // Runs from the left end over the top, right and bottom back to the left; entries 0, 3, 6, 9
    // and 12 lie on the curve, the others are control points. A box 100 wide from 0 gives ox = 27,
    // so the top controls are at x = 23 and 77.
    return { QPoint(l, cy), QPoint(l, cy - oy), QPoint(cx - ox, t), QPoint(cx, t),
        QPoint(cx + ox, t), QPoint(r, cy - oy), QPoint(r, cy), QPoint(r, cy + oy),
        QPoint(cx + ox, b), QPoint(cx, b), QPoint(cx - ox, b), QPoint(l, cy + oy), QPoint(l, cy) };
}

void RotatePoints(double radians, QPoint centre, QPoint *points, int n)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double cx = centre.x();
    const double cy = centre.y();
    for (int i = n - 1; i >= 0; --i) {
        const double x = points[i].x() - cx;
        const double y = points[i].y() - cy;
        // Truncation drops the fraction, so repeated small turns of the same points add up errors.
        // A quarter turn takes (10, 0) about the origin to (0, -10), which is up on the screen.
        points[i]
            = QPoint(int(std::trunc(cx + x * c + y * s)), int(std::trunc(cy + y * c - x * s)));
    }
}

qint64 CrossProduct(int a, int b, int c, int d, int e, int f, int g, int h)
{
    return (qint64(c) - a) * (qint64(h) - f) - (qint64(d) - b) * (qint64(g) - e);
}

bool PointInRectEx(int x, int y, PixelRect rect, int tolerance, bool excludeBand)
{
    const qint64 x0 = x, y0 = y, tol = tolerance;
    if (x0 + tol < rect.left || rect.right < x0 - tol || y0 + tol < rect.top
        || rect.bottom < y0 - tol)
        return false;
    if (!excludeBand)
        return true;
    // With left = 10 and tolerance 2, x = 8 is on the band and fails here, while x = 9 passes.
    return !(x0 + tol == rect.left || x0 - tol == rect.right || y0 + tol == rect.top
        || y0 - tol == rect.bottom);
}

bool PointInTriangle(const QPoint p[3], int x, int y)
{
    const auto cross = [x, y](const QPoint &a, const QPoint &b) {
        return CrossProduct(a.x(), a.y(), x, y, b.x(), b.y(), x, y);
    };
    // The three values are at most about 2^33 for 16-bit coordinates, so their
    // pairwise products are compared by sign, which is exact for any input.
    const auto sign = [](qint64 v) { return (v > 0) - (v < 0); };
    const int v = sign(cross(p[0], p[1]));
    const int u = sign(cross(p[1], p[2]));
    const int w = sign(cross(p[2], p[0]));
    // No two signs may be opposite, which works for either winding order; a zero, meaning a point
    // in line with an edge, agrees with both.
    return v * u >= 0 && w * v >= 0 && w * u >= 0;
}

bool PointInEllipse(int cx, int cy, int rx, int ry, int x, int y)
{
    const qint64 dx = std::llabs(qint64(x) - cx);
    const qint64 dy = std::llabs(qint64(y) - cy);
    // Also rejects zero or negative radii, since the distances are never negative, so the
    // divisions below are by positive numbers.
    if (!(dx < rx && dy < ry))
        return false;
    // Both distances are below their radius, so the products stay within 64
    // bits for every 16-bit shape; doubles keep wider inputs from overflowing.
    if (rx <= 0x7FFF && ry <= 0x7FFF) {
        const qint64 rx2 = qint64(rx) * rx, ry2 = qint64(ry) * ry;
        return ry2 * dx * dx + rx2 * dy * dy < rx2 * ry2;
    }
    const long double ex = (long double)dx / rx, ey = (long double)dy / ry;
    return ex * ex + ey * ey < 1;
}

void TranslateShape(ShapeGeometry *shape, int dx, int dy)
{
    if (!shape)
        return;
    // The sum is made in int and then cut to 16 bits, so callers must keep the moved coordinates
    // within that range.
    const auto move = [](qint16 &value, int delta) { value = qint16(value + delta); };
    move(shape->nLeft, dx);
    move(shape->nRight, dx);
    move(shape->nTop, dy);
    move(shape->nBottom, dy);
    int points = 0;
    if (shape->nType == ShapeRectangle)
        points = 2;
    else if (shape->nType == ShapeTriangle)
        points = 3;
    else if (shape->nType == ShapeEllipse)
        points = 1;
    else if (IsPolygonType(shape->nType))
        points = 4;
    qint16 *xs[4] = { &shape->nX1, &shape->nX2, &shape->nX3, &shape->nX4 };
    qint16 *ys[4] = { &shape->nY1, &shape->nY2, &shape->nY3, &shape->nY4 };
    for (int i = 0; i < points; ++i) {
        move(*xs[i], dx);
        move(*ys[i], dy);
    }
}

void RotateEllipse(ShapeGeometry *shape, short step, QSize pictureSize)
{
    if (!shape || shape->nType != ShapeEllipse)
        return;
    shape->nAngle = qint16(shape->nAngle + step);
    const int cx = shape->nX1, cy = shape->nY1, rx = shape->nX2, ry = shape->nY2;
    if (shape->nAngle == 0) {
        shape->nLeft = qint16(cx - rx);
        shape->nTop = qint16(cy - ry);
        shape->nRight = qint16(cx + rx);
        shape->nBottom = qint16(cy + ry);
        return;
    }
    // The larger radius reaches past the ellipse at any tilt. Centre (100, 50) with radii 40 and
    // 20 gives the box 60, 10, 140, 90; a picture 80 high cuts the bottom to 80. Only the box is
    // clamped; centre and radii stay, so the next step starts from them.
    const int r = std::max(rx, ry);
    int left = cx - r, top = cy - r, right = cx + r, bottom = cy + r;
    const int width = pictureSize.width(), height = pictureSize.height();
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (width != 0 && right > width)
        right = width;
    if (height != 0 && bottom > height)
        bottom = height;
    shape->nLeft = qint16(left);
    shape->nTop = qint16(top);
    shape->nRight = qint16(right);
    shape->nBottom = qint16(bottom);
}
