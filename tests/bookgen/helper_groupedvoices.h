#pragma once

// Voice cells with an empty item or an empty ";"-group in every place, with
// full-width separators, and ones without, with the voice records each row
// takes, the voices each of their first three groups plays and the voice a
// karaoke outline names second. A voice is named as written in the cell;
// "" is the record of an empty item, which plays nothing.

#include <QList>
#include <QString>
#include <QStringList>

struct GroupedVoiceCell
{
    const char *voice;
    QStringList records;
    QList<QStringList> groups;
    // A karaoke outline's second voice: the first of the second group, none
    // (nullptr) when that group is empty; when the cell has one group, the
    // row's second record, none when it has one record only (the record
    // after it, "mother", is the row below's).
    const char *second;
    bool noteRowsOnly = false;

    QString Voice() const { return QString::fromUtf8(voice); }
};

inline const QList<GroupedVoiceCell> &GroupedVoiceCells()
{
    static const QList<GroupedVoiceCell> cells {
        { ";cat", { "", "cat" }, { {}, { "cat" }, {} }, "cat" },
        { "apple;;cat", { "apple", "", "cat" }, { { "apple" }, {}, { "cat" } }, nullptr },
        { "apple;", { "apple" }, { { "apple" }, {}, {} }, nullptr },
        { ";;cat", { "", "", "cat" }, { {}, {}, { "cat" } }, nullptr },
        { "apple,pear;cat", { "apple", "pear", "cat" }, { { "apple", "pear" }, { "cat" }, {} },
            "cat" },
        { "apple,;cat", { "apple", "", "cat" }, { { "apple", "" }, { "cat" }, {} }, "cat" },
        { "apple,,pear;cat", { "apple", "", "pear", "cat" },
            { { "apple", "", "pear" }, { "cat" }, {} }, "cat" },
        { ";pear", { "", "pear" }, { {}, { "pear" }, {} }, "pear" },
        { "apple;pear", { "apple", "pear" }, { { "apple" }, { "pear" }, {} }, "pear" },
        // Full-width separators read as their ASCII forms.
        { "apple，pear;cat", { "apple", "pear", "cat" }, { { "apple", "pear" }, { "cat" }, {} },
            "cat" },
        { "apple；cat", { "apple", "cat" }, { { "apple" }, { "cat" }, {} }, "cat" },
        { "；；cat", { "", "", "cat" }, { {}, {}, { "cat" } }, nullptr },
        { "apple，pear", { "apple", "pear" }, { { "apple", "pear" }, {}, {} }, "pear" },
        { "1,;3", { "1", "", "3" }, { { "1", "" }, { "3" }, {} }, "3", true },
        { "123", { "1", "2", "3" }, { { "1", "2", "3" }, {}, {} }, "2", true },
        { "1", { "1" }, { { "1" }, {}, {} }, nullptr, true },
    };
    return cells;
}
