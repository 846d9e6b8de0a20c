/*
 * Converts outline records to and from their fixed little-endian layout, and outline numbers to
 * text. An OutlineRecord puts its number first, hands the next 32 bytes to ShapeGeometry and
 * places its own fields after them. Reader and writer repeat the same offsets, so both must change
 * together. Only a pointer is passed, so callers provide at least Size bytes.
 */
#include "pageview/outlinerecord.h"

#include <QtEndian>

QString OutlineKey::text() const
{
    // A raw value of 0x00020005 gives "5.2", 0x00000005 just "5".
    if (subNumber() == 0)
        return QString::number(mainNumber());
    return QStringLiteral("%1.%2").arg(mainNumber()).arg(subNumber());
}

namespace {

// The fields in file order.
constexpr qint16 ShapeGeometry::*ShapeFields[] = {
    &ShapeGeometry::nType,
    &ShapeGeometry::nLeft,
    &ShapeGeometry::nTop,
    &ShapeGeometry::nRight,
    &ShapeGeometry::nBottom,
    &ShapeGeometry::nX1,
    &ShapeGeometry::nY1,
    &ShapeGeometry::nX2,
    &ShapeGeometry::nY2,
    &ShapeGeometry::nAngle,
    &ShapeGeometry::nX3,
    &ShapeGeometry::nY3,
    &ShapeGeometry::nX4,
    &ShapeGeometry::nY4,
};
constexpr int SpareOffset = 28;

} // namespace

ShapeGeometry ShapeGeometry::fromBytes(const char *bytes)
{
    ShapeGeometry shape;
    int offset = 0;
    // Position in the table sets the offset: nAngle, tenth, is read from byte 18.
    for (auto field : ShapeFields) {
        shape.*field = qFromLittleEndian<qint16>(bytes + offset);
        offset += 2;
    }
    // Bytes 28..31 are spare and always 0 in what this program writes; what
    // another writer left there is not carried on into the book.
    return shape;
}

void ShapeGeometry::toBytes(char *bytes) const
{
    int offset = 0;
    for (auto field : ShapeFields) {
        qToLittleEndian<qint16>(this->*field, bytes + offset);
        offset += 2;
    }
    qToLittleEndian<qint32>(0, bytes + SpareOffset);
}

OutlineRecord OutlineRecord::fromBytes(const char *bytes)
{
    OutlineRecord record;
    record.nNumber = qFromLittleEndian<quint32>(bytes);
    record.geo = ShapeGeometry::fromBytes(bytes + 4);
    // Through quint8 a stored 0xFF becomes 255, not -1 where char is signed.
    record.nSide = quint8(bytes[36]);
    record.nGridLeft = qFromLittleEndian<qint32>(bytes + 40);
    record.nGridTop = qFromLittleEndian<qint32>(bytes + 44);
    record.nMode = qFromLittleEndian<qint32>(bytes + 48);
    record.bShow = quint8(bytes[52]);
    return record;
}

void OutlineRecord::toBytes(char *bytes) const
{
    qToLittleEndian<quint32>(nNumber, bytes);
    geo.toBytes(bytes + 4);
    // Fills bytes 36 to 39, so 0x102 is stored as 2.
    qToLittleEndian<qint32>(nSide & 0xFF, bytes + 36);
    qToLittleEndian<qint32>(nGridLeft, bytes + 40);
    qToLittleEndian<qint32>(nGridTop, bytes + 44);
    qToLittleEndian<qint32>(nMode, bytes + 48);
    qToLittleEndian<qint32>(bShow & 0xFF, bytes + 52);
}
