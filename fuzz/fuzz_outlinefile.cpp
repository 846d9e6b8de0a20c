// Outline files come from project folders that may be damaged or hostile.
// Everything that follows reading one (the outline list, the geometry text and
// its parser, the hit test) must take any bytes without crashing or hanging.
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/shapegeometry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as the geometry text of a damaged list cell.
    const ShapeGeometry parsed = COutlineList::ParseShapeText(QString::fromUtf8(bytes));
    HitTestShape(parsed.nLeft, parsed.nTop, parsed);

    const OutlineFileContent content = ParseOutlineFile(bytes);
    const qsizetype whole = qsizetype(size) / OutlineRecord::Size;
    if (content.records.size() + content.keptRecords.size() != whole)
        std::abort();
    // Written back, every record the program does not show stands at its
    // old index, byte for byte, and no record is lost or added.
    const QByteArray written = SerializeOutlineFile(content.records, content.keptRecords);
    if (written.size() != whole * OutlineRecord::Size)
        std::abort();
    for (const KeptOutlineRecord &kept : content.keptRecords) {
        if (written.mid(qsizetype(kept.index) * OutlineRecord::Size, OutlineRecord::Size)
            != kept.bytes)
            std::abort();
    }
    COutlineList list;
    PageGrid grids[2];
    for (const OutlineRecord &record : content.records) {
        const int row = list.InsertOutline(record.key(), {}, {}, {}, record, false);
        const ShapeGeometry &shape = record.geo;
        HitTestShape((shape.nLeft + shape.nRight) / 2, (shape.nTop + shape.nBottom) / 2, shape);
        // The list keeps every field the file holds except the fourth point
        // of shapes that have none (the spare words are never read).
        OutlineRecord rebuilt = list.BuildRecord(row, record.nMode, grids);
        if (!IsPolygonType(shape.nType)) {
            rebuilt.geo.nX4 = shape.nX4;
            rebuilt.geo.nY4 = shape.nY4;
        }
        if (rebuilt.geo != shape || rebuilt.key() != record.key() || rebuilt.nSide != record.nSide)
            std::abort();
    }
    return 0;
}
