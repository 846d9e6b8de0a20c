#pragma once

// A small .xls workbook written here as an office program stores it: one
// worksheet of text cells behind a shared string table, in the "Workbook"
// stream of a compound document. Enough for the script readers' tests,
// which need no office program to make their fixtures.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace xlsworkbook {

inline QByteArray U16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

inline QByteArray U32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

inline QByteArray Record(quint16 code, const QByteArray &data)
{
    return U16(code) + U16(quint16(data.size())) + data;
}

inline QByteArray Bof(quint16 type)
{
    return Record(0x0809, U16(0x0600) + U16(type) + U16(6560) + U16(1997) + U32(0) + U32(0x0106));
}

inline QByteArray Eof()
{
    return Record(0x000A, {});
}

struct Sheet
{
    QString name;
    QList<QStringList> rows;
};

// One worksheet as office programs store it: its cells in row blocks of up
// to 32 rows (the block's ROW records, its cells, a DBCELL), every text a
// string of the shared table, which strings collects.
inline QByteArray SheetStream(const QList<QStringList> &rows, QStringList &strings)
{
    QByteArray blocks;
    int columns = 0;
    for (int first = 0; first < rows.size(); first += 32) {
        const int end = std::min<int>(first + 32, int(rows.size()));
        QByteArray block;
        QByteArray cells;
        for (int r = first; r < end; ++r) {
            int firstColumn = -1;
            int lastColumn = -1;
            for (int c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c].isEmpty())
                    continue;
                firstColumn = firstColumn < 0 ? c : firstColumn;
                lastColumn = c;
                cells += Record(0x00FD,
                    U16(quint16(r)) + U16(quint16(c)) + U16(15) + U32(quint32(strings.size())));
                strings << rows[r][c];
            }
            columns = std::max(columns, int(rows[r].size()));
            if (firstColumn >= 0)
                block += Record(0x0208,
                    U16(quint16(r)) + U16(quint16(firstColumn)) + U16(quint16(lastColumn + 1))
                        + U16(255) + U32(0) + U32(0x100));
        }
        if (block.isEmpty())
            continue;
        block += cells;
        blocks += block + Record(0x00D7, U32(quint32(block.size())));
    }
    return Bof(0x0010)
        + Record(
            0x0200, U32(0) + U32(quint32(rows.size())) + U16(0) + U16(quint16(columns)) + U16(0))
        + blocks + Eof();
}

// The BIFF8 stream: the globals with every sheet's entry and the shared
// table of all their texts (wide strings, with the EXTSST record that says
// where every eighth begins), then the sheets in their order.
inline QByteArray WorkbookStream(const QList<Sheet> &sheets)
{
    QStringList strings;
    QList<QByteArray> bodies;
    for (const Sheet &sheet : sheets)
        bodies << SheetStream(sheet.rows, strings);
    QByteArray sst = U32(quint32(strings.size())) + U32(quint32(strings.size()));
    QList<quint32> bucketStarts; // in the SST record's data
    for (int i = 0; i < strings.size(); ++i) {
        if (i % 8 == 0)
            bucketStarts << quint32(sst.size());
        sst += U16(quint16(strings[i].size())) + QByteArray(1, 1);
        for (QChar ch : strings[i])
            sst += U16(ch.unicode());
    }
    const auto globals = [&](const QList<quint32> &sheetsAt) {
        QByteArray g = Bof(0x0005);
        for (int i = 0; i < sheets.size(); ++i) {
            QByteArray name;
            for (QChar ch : sheets[i].name)
                name += U16(ch.unicode());
            g += Record(0x0085,
                U32(sheetsAt.value(i)) + QByteArray(2, '\0')
                    + QByteArray(1, char(sheets[i].name.size())) + QByteArray(1, 1) + name);
        }
        const quint32 sstAt = quint32(g.size());
        g += Record(0x00FC, sst);
        QByteArray extSst = U16(8);
        for (quint32 start : std::as_const(bucketStarts))
            extSst += U32(sstAt + 4 + start) + U16(quint16(4 + start)) + U16(0);
        g += Record(0x00FF, extSst);
        // Records a reader skips, so that the stream leaves the small-stream
        // area of the compound document and sits in plain sectors.
        while (g.size() < 4200)
            g += Record(0x005C, QByteArray(112, ' '));
        return g + Eof();
    };
    QList<quint32> sheetsAt;
    quint32 at = quint32(globals({}).size());
    for (const QByteArray &body : std::as_const(bodies)) {
        sheetsAt << at;
        at += quint32(body.size());
    }
    QByteArray stream = globals(sheetsAt);
    for (const QByteArray &body : std::as_const(bodies))
        stream += body;
    return stream;
}

inline QByteArray WorkbookStream(const QString &sheetName, const QList<QStringList> &rows)
{
    return WorkbookStream(QList<Sheet> { { sheetName, rows } });
}

// A version-3 compound document holding the stream as "Workbook".
inline QByteArray CompoundDocument(const QByteArray &stream)
{
    constexpr quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
    const quint32 dataSectors = quint32((stream.size() + 511) / 512);
    const quint32 directorySector = dataSectors;
    const quint32 fatSector = dataSectors + 1;
    QByteArray fat;
    for (quint32 i = 0; i < 128; ++i) {
        quint32 next = kFree;
        if (i < dataSectors)
            next = i + 1 < dataSectors ? i + 1 : kEnd;
        else if (i == directorySector)
            next = kEnd;
        else if (i == fatSector)
            next = kFatSector;
        fat += U32(next);
    }
    const auto entry
        = [&](const QString &entryName, quint8 type, quint32 child, quint32 start, quint32 size) {
              QByteArray slot(128, '\0');
              for (int i = 0; i < entryName.size(); ++i)
                  qToLittleEndian<quint16>(entryName[i].unicode(), slot.data() + 2 * i);
              qToLittleEndian<quint16>(quint16((entryName.size() + 1) * 2), slot.data() + 64);
              slot[66] = char(type);
              slot[67] = 1;
              qToLittleEndian<quint32>(kFree, slot.data() + 68);
              qToLittleEndian<quint32>(kFree, slot.data() + 72);
              qToLittleEndian<quint32>(child, slot.data() + 76);
              qToLittleEndian<quint32>(start, slot.data() + 116);
              qToLittleEndian<quint32>(size, slot.data() + 120);
              return slot;
          };
    QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, kEnd, 0)
        + entry(QStringLiteral("Workbook"), 2, kFree, 0, quint32(stream.size()));
    directory.resize(512, '\0');

    QByteArray header(512, '\0');
    std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    qToLittleEndian<quint16>(0x3E, header.data() + 24);
    qToLittleEndian<quint16>(3, header.data() + 26);
    qToLittleEndian<quint16>(0xFFFE, header.data() + 28);
    qToLittleEndian<quint16>(9, header.data() + 30);
    qToLittleEndian<quint16>(6, header.data() + 32);
    qToLittleEndian<quint32>(1, header.data() + 44);
    qToLittleEndian<quint32>(directorySector, header.data() + 48);
    qToLittleEndian<quint32>(4096, header.data() + 56);
    qToLittleEndian<quint32>(kEnd, header.data() + 60);
    qToLittleEndian<quint32>(kEnd, header.data() + 68);
    for (int i = 0; i < 109; ++i)
        qToLittleEndian<quint32>(i == 0 ? fatSector : kFree, header.data() + 76 + 4 * i);

    QByteArray body = stream;
    body.resize(qsizetype(dataSectors) * 512, '\0');
    return header + body + directory + fat;
}

// Writes the rows as the only worksheet of an .xls workbook at path.
inline bool Write(const QString &path, const QString &sheetName, const QList<QStringList> &rows)
{
    QFile out(path);
    const QByteArray bytes = CompoundDocument(WorkbookStream(sheetName, rows));
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace xlsworkbook
