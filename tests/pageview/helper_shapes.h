/*
 * Builds shape geometry with its bounding box already filled in, a ready-made record around one
 * such shape, and a plain file reader. Coordinates come in as int and are narrowed to 16 bits, so
 * they have to fit that range.
 */
#pragma once

// Shapes, records and file contents the outline tests share.

#include "pageview/outlinerecord.h"

#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <climits>
#include <initializer_list>

inline ShapeGeometry RectangleShape(int left, int top, int right, int bottom)
{
    ShapeGeometry shape;
    shape.nType = ShapeRectangle;
    shape.nLeft = shape.nX1 = qint16(left);
    shape.nTop = shape.nY1 = qint16(top);
    shape.nRight = shape.nX2 = qint16(right);
    shape.nBottom = shape.nY2 = qint16(bottom);
    return shape;
}

inline ShapeGeometry EllipseShape(int cx, int cy, int rx, int ry, int angle = 0)
{
    // The second point holds the radii, not a position. The box comes from centre and radii alone:
    // (900, 450) with radii 100 and 50 gives (800, 400)-(1000, 500), and an angle is stored
    // without changing it.
    ShapeGeometry shape;
    shape.nType = ShapeEllipse;
    shape.nX1 = qint16(cx);
    shape.nY1 = qint16(cy);
    shape.nX2 = qint16(rx);
    shape.nY2 = qint16(ry);
    shape.nAngle = qint16(angle);
    shape.nLeft = qint16(cx - rx);
    shape.nTop = qint16(cy - ry);
    shape.nRight = qint16(cx + rx);
    shape.nBottom = qint16(cy + ry);
    return shape;
}

// A triangle (type 1) or polygon of up to four points, with its bounding box.
inline ShapeGeometry PolygonShape(int type, std::initializer_list<QPoint> points)
{
    ShapeGeometry shape;
    shape.nType = qint16(type);
    qint16 *xs[4] = { &shape.nX1, &shape.nX2, &shape.nX3, &shape.nX4 };
    qint16 *ys[4] = { &shape.nY1, &shape.nY2, &shape.nY3, &shape.nY4 };
    int i = 0;
    // The box starts inside out so that the first point sets all four sides. Without points it
    // stays that way.
    shape.nLeft = shape.nTop = SHRT_MAX;
    shape.nRight = shape.nBottom = SHRT_MIN;
    for (const QPoint &p : points) {
        *xs[i] = qint16(p.x());
        *ys[i] = qint16(p.y());
        shape.nLeft = std::min<qint16>(shape.nLeft, qint16(p.x()));
        shape.nRight = std::max<qint16>(shape.nRight, qint16(p.x()));
        shape.nTop = std::min<qint16>(shape.nTop, qint16(p.y()));
        shape.nBottom = std::max<qint16>(shape.nBottom, qint16(p.y()));
        ++i;
    }
    return shape;
}

// A shown rectangle (10, 20)-(110, 60) on the given side.
inline OutlineRecord RectangleRecord(int side)
{
    OutlineRecord record;
    record.geo = RectangleShape(10, 20, 110, 60);
    record.nSide = side;
    record.bShow = 1;
    return record;
}

// The file's bytes, or "<missing>".
inline QByteArray ReadWholeFile(const QString &path)
{
    // The marker keeps a file that cannot be opened apart from an empty one, which reads as an
    // empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
