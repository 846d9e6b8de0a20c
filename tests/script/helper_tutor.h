#pragma once

// Tutoring sheets for the tests: rows of a tutoring list given as cells
// with "|" between them, and workbooks written here as an office program
// writes them (one worksheet, texts as inline strings, numbers as numbers).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include "script/tutorlist.h"

#include <zip.h>

#include <initializer_list>

inline QList<QStringList> tutorCells(std::initializer_list<const char *> rows)
{
    QList<QStringList> out;
    for (const char *text : rows)
        out.append(QString::fromUtf8(text).split(u'|'));
    return out;
}

inline void fillTutor(CTutorList &list, std::initializer_list<const char *> rows)
{
    QList<TutorRow> out;
    for (const QStringList &cells : tutorCells(rows)) {
        TutorRow row;
        for (int i = 0; i < cells.size() && i < TUTOR_COLUMN_COUNT; ++i)
            row.cells[size_t(i)] = cells.at(i);
        out.append(row);
    }
    list.SetRows(out, TUTOR_COLUMN_COUNT);
}

// The first cells of the loaded rows, for short comparisons.
inline QStringList firstCells(const CTutorList &list)
{
    QStringList cells;
    for (int r = 0; r < list.GetItemCount(); ++r)
        cells << list.GetItemText(r, TUTOR_COL_DIRECTORY);
    return cells;
}

namespace tutorworkbook {

inline QByteArray Escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline QByteArray ColumnName(int column)
{
    return QByteArray(1, char('A' + column));
}

// A cell written "=12.5" is stored as the number 12.5, one written "=s9" as
// the shared text 9, which the workbook (it has no table of them) lacks, as
// a damaged file holds it; any other as text.
inline QByteArray SheetXml(const QList<QStringList> &rows)
{
    QByteArray data;
    for (int r = 0; r < rows.size(); ++r) {
        data += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString &cell = rows[r][c];
            if (cell.isEmpty())
                continue;
            const QByteArray ref = ColumnName(c) + QByteArray::number(r + 1);
            if (cell.startsWith(u"=s"))
                data += "<c r=\"" + ref + "\" t=\"s\"><v>" + cell.mid(2).toUtf8() + "</v></c>";
            else if (cell.startsWith(u'='))
                data += "<c r=\"" + ref + "\"><v>" + cell.mid(1).toUtf8() + "</v></c>";
            else
                data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                    + Escaped(cell) + "</t></is></c>";
        }
        data += "</row>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + data + "</sheetData></worksheet>";
}

// Writes the rows as the first worksheet of an .xlsx package at path.
inline bool Write(const QString &path, const QList<QStringList> &rows,
    const QString &sheetName = QStringLiteral("教辅"))
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QList<QPair<QByteArray, QByteArray>> parts = {
        { "_rels/.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel
                + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" },
        { "xl/workbook.xml",
            "<workbook xmlns:r=\"" + rel + "\"><sheets><sheet name=\"" + Escaped(sheetName)
                + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
        { "xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel
                + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>" },
        { "xl/worksheets/sheet1.xml", SheetXml(rows) },
    };
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto &[name, bytes] : parts) {
        // The parts outlive zip_close, which is when libzip reads them.
        zip_source_t *source
            = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (zip_file_add(z, name.constData(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

} // namespace tutorworkbook
