#pragma once

// Voice cells with an empty ";"-group in every place, and one without, with
// the voices each of their first three groups plays.

#include <QList>
#include <QStringList>

struct GroupedVoiceCell
{
    const char *voice;
    QList<QStringList> groups;
};

inline const QList<GroupedVoiceCell> &GroupedVoiceCells()
{
    static const QList<GroupedVoiceCell> cells {
        { ";cat", { {}, { "cat" }, {} } },
        { "apple;;cat", { { "apple" }, {}, { "cat" } } },
        { "apple;", { { "apple" }, {}, {} } },
        { ";;cat", { {}, {}, { "cat" } } },
        { "apple,pear;cat", { { "apple", "pear" }, { "cat" }, {} } },
    };
    return cells;
}
