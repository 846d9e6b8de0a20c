#pragma once

// The same script rows stored as each kind of script an author keeps (a
// .script text, an .xls or an .xlsx workbook) and read back the way the
// program reads that kind: a .script as a project opens it, a workbook as
// the script analysis reads it.

#include "helper_tutor.h"
#include "helper_xlsworkbook.h"

#include "script/scriptlist.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace scriptkinds {

inline QStringList Kinds()
{
    return { QStringLiteral("script"), QStringLiteral("xls"), QStringLiteral("xlsx") };
}

// Writes the rows as base + "." + kind; the path written, or "" on failure.
inline QString Write(const QString &base, const QString &kind, const QList<ScriptRow> &rows)
{
    const QString path = base + u'.' + kind;
    if (kind == QStringLiteral("script")) {
        CScriptList list;
        list.SetRows(rows);
        const QByteArray bytes = list.SaveScriptData();
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path
                                                                                  : QString();
    }
    QList<QStringList> cells;
    for (const ScriptRow &row : rows) {
        QStringList line;
        for (int c = 0; c < SCRIPT_COL_LINE; ++c)
            line << row.cells[size_t(c)];
        cells << line;
    }
    const QString sheet = QStringLiteral("script");
    const bool written = kind == QStringLiteral("xls") ? xlsworkbook::Write(path, sheet, cells)
                                                       : tutorworkbook::Write(path, cells, sheet);
    return written ? path : QString();
}

// Reads the script at path into list as the program reads its kind; "" or
// what failed.
inline QString Read(CScriptList &list, const QString &path)
{
    if (path.endsWith(QStringLiteral(".script"))) {
        list.LoadScriptFile(path);
        return list.LoadError();
    }
    QString error;
    if (!LoadScript(list, path, &error))
        return error.isEmpty() ? QStringLiteral("cannot read ") + path : error;
    return QString();
}

} // namespace scriptkinds
