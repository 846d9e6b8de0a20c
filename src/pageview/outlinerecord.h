#pragma once

// The three records every part of the program exchanges about outlines. The
// outline files hold OutlineRecords back to back; the book generator copies
// them into the device's book, so their layout is fixed byte for byte.

#include <QString>
#include <QtGlobal>

#include <compare>

// An outline number: main number in the low 16 bits, sub number (0 = none) in
// the high 16 bits. Order is by main number, then sub number, which is not the
// order of the raw 32-bit value.
struct OutlineKey
{
    quint32 value = 0;

    constexpr OutlineKey() = default;
    constexpr explicit OutlineKey(quint32 raw)
        : value(raw)
    { }
    static constexpr OutlineKey fromParts(int mainNumber, int subNumber)
    {
        return OutlineKey((quint32(subNumber) << 16) | (quint32(mainNumber) & 0xFFFF));
    }

    constexpr int mainNumber() const { return int(value & 0xFFFF); }
    constexpr int subNumber() const { return int(value >> 16); }

    // "%d" without a sub number, else "%d.%d".
    QString text() const;

    friend constexpr bool operator==(OutlineKey a, OutlineKey b) { return a.value == b.value; }
    friend constexpr std::strong_ordering operator<=>(OutlineKey a, OutlineKey b)
    {
        if (a.mainNumber() != b.mainNumber())
            return a.mainNumber() <=> b.mainNumber();
        return a.subNumber() <=> b.subNumber();
    }
};

enum ShapeType : qint16 {
    ShapeRectangle = 0,
    ShapeTriangle = 1,
    ShapeEllipse = 2,
    // Older projects stored four-point polygons as 3; every reader takes 3 or
    // more as a polygon, and new polygons are written as 4.
    ShapeOldPolygon = 3,
    ShapePolygon = 4,
};

constexpr bool IsPolygonType(int type)
{
    return type >= ShapeOldPolygon;
}

// An outline's shape in page-picture pixels. For an ellipse (nX1, nY1) is the
// centre and (nX2, nY2) the radii; nAngle is its tilt in degrees.
struct ShapeGeometry
{
    qint16 nType = 0;
    qint16 nLeft = 0;
    qint16 nTop = 0;
    qint16 nRight = 0;
    qint16 nBottom = 0;
    qint16 nX1 = 0;
    qint16 nY1 = 0;
    qint16 nX2 = 0;
    qint16 nY2 = 0;
    qint16 nAngle = 0;
    qint16 nX3 = 0;
    qint16 nY3 = 0;
    qint16 nX4 = 0;
    qint16 nY4 = 0;
    // Bytes 28..31: neither read nor written (always written as 0), so a
    // record never carries spare bytes of another writer into the book.
    qint16 nSpare[2] = { 0, 0 };

    static constexpr int Size = 32;

    static ShapeGeometry fromBytes(const char *bytes);
    // Writes Size bytes, the last four 0 whatever nSpare holds.
    void toBytes(char *bytes) const;

    friend bool operator==(const ShapeGeometry &, const ShapeGeometry &) = default;
};
static_assert(sizeof(ShapeGeometry) == ShapeGeometry::Size);

enum PageSide : qint32 {
    LeftSide = 1,
    RightSide = 2,
};

struct OutlineRecord
{
    quint32 nNumber = 0; // OutlineKey
    ShapeGeometry geo;
    qint32 nSide = 0; // only the low byte is stored
    qint32 nGridLeft = 0; // the page grid's origin when the record was written
    qint32 nGridTop = 0;
    qint32 nMode = 0; // 0 study, 1 quiz
    qint32 bShow = 0; // only the low byte is stored

    static constexpr int Size = 56;

    OutlineKey key() const { return OutlineKey(nNumber); }

    // Reads Size bytes. nSide and bShow take their low byte only, as the
    // Windows program writes nothing else there.
    static OutlineRecord fromBytes(const char *bytes);
    // Writes Size bytes; the upper bytes of nSide and bShow are written as 0.
    void toBytes(char *bytes) const;

    friend bool operator==(const OutlineRecord &, const OutlineRecord &) = default;
};
static_assert(sizeof(OutlineRecord) == OutlineRecord::Size);
