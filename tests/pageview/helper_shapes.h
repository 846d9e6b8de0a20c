#pragma once

// Shapes, records and file contents the outline tests share.

#include "pageview/outlinerecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>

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
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
