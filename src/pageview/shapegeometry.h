#pragma once

// Pure geometry on outline shapes, in page-picture pixels (y downwards). The
// edge rules (which borders belong to a shape) are part of how the page view
// picks and checks outlines, so they are kept exactly.

#include "pageview/outlinerecord.h"

#include <QPoint>
#include <QSize>

#include <array>

// A rectangle by its four edges, as the page records hold them (right and
// bottom are edges, not the last pixel as in QRect).
struct PixelRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

// Ray crossing over n vertices, each taken as (x - dx, y - dy); an edge counts
// for the rows from its lower y up to, not including, its upper y.
bool PointInPolygon(const QPoint *points, int x, int y, int n, int dx, int dy);

// Segment P1P2 against segment P3P4; collinear overlapping segments intersect.
bool SegmentsIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

// Whether (x, y) lies in the shape; box edges belong to the shape.
bool HitTestShape(int x, int y, const ShapeGeometry &shape);

// The start point and four cubic segments of the ellipse in the box.
std::array<QPoint, 13> EllipseToBezier(const PixelRect &box);

// Rotates the points in place about the centre; on the screen a positive
// angle turns them counter-clockwise.
void RotatePoints(double radians, QPoint centre, QPoint *points, int n);

// Cross product of vector (a, b)->(c, d) with vector (e, f)->(g, h).
qint64 CrossProduct(int a, int b, int c, int d, int e, int f, int g, int h);

// With the exclude-band flag a point exactly on the widened border is outside.
bool PointInRectEx(int x, int y, PixelRect rect, int tolerance, bool excludeBand);

// Points on an edge are inside.
bool PointInTriangle(const QPoint p[3], int x, int y);

// Strictly inside: the ends of the axes are outside.
bool PointInEllipse(int cx, int cy, int rx, int ry, int x, int y);

// Moves every point the type uses, and the box; an ellipse keeps its radii.
void TranslateShape(ShapeGeometry *shape, int dx, int dy);

// Tilts an ellipse by step degrees (other types are left alone). A tilted
// ellipse's box is the square of its larger radius, clamped to the picture;
// an empty picture size does not clamp the right and bottom.
void RotateEllipse(ShapeGeometry *shape, short step, QSize pictureSize);
