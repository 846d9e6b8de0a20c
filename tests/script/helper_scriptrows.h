#pragma once

// Builds script lists for tests: each row is given as its cells from column
// 0 on, with "|" between cells ("1|c0|Hello|en|a,b").

#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QList>
#include <QString>

#include <initializer_list>

inline void fillScript(CScriptList &list, std::initializer_list<const char *> rows)
{
    QList<ScriptRow> out;
    for (const char *text : rows) {
        ScriptRow row;
        const QStringList cells = QString::fromUtf8(text).split(u'|');
        for (int i = 0; i < cells.size() && i < SCRIPT_COLUMN_COUNT; ++i)
            row.cells[size_t(i)] = cells.at(i);
        out.append(row);
    }
    list.SetRows(out);
}

// Sets the widest row as a load of eight-cell lines would.
inline void fillScriptLoaded(CScriptList &list, std::initializer_list<const char *> rows)
{
    QByteArray data;
    for (const char *text : rows) {
        QString line = QString::fromUtf8(text);
        QStringList cells = line.split(u'|');
        while (cells.size() < 8)
            cells.append(QString());
        data += cp936::encode(cells.join(u'\t')) + "\t\r\n";
    }
    list.LoadScriptData(data);
}
