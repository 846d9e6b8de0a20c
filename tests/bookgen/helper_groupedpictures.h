#pragma once

// Picture cells with an empty item or an empty ";"-group in every place,
// with full-width separators, and plain ones, with the picture records each
// row takes and the pictures of each of its ";"-groups. A picture is named
// as written in the cell; "" is the record of an empty item, which shows
// nothing. The first group is the row's own; an egg's groups are the ones
// after it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

struct GroupedPictureCell
{
    const char *picture;
    QStringList records;
    QList<QStringList> groups;

    QString Picture() const { return QString::fromUtf8(picture); }
    // The pictures of the egg's group g, none past the cell's groups.
    QStringList EggGroup(int g) const { return groups.value(g + 1); }
};

inline const QList<GroupedPictureCell> &GroupedPictureCells()
{
    static const QList<GroupedPictureCell> cells {
        { "p;q,r;s", { "p", "q", "r", "s" }, { { "p" }, { "q", "r" }, { "s" } } },
        { "p,q;r", { "p", "q", "r" }, { { "p", "q" }, { "r" } } },
        { "p", { "p" }, { { "p" } } },
        { "p,q,r", { "p", "q", "r" }, { { "p", "q", "r" } } },
        { "p;q;", { "p", "q" }, { { "p" }, { "q" } } },
        { "p;q,;s", { "p", "q", "", "s" }, { { "p" }, { "q", "" }, { "s" } } },
        { "p;;s", { "p", "", "s" }, { { "p" }, {}, { "s" } } },
        { ";q;s", { "", "q", "s" }, { {}, { "q" }, { "s" } } },
        { "p;,r;s", { "p", "", "r", "s" }, { { "p" }, { "", "r" }, { "s" } } },
        // Full-width separators read as their ASCII forms.
        { "p；q；s", { "p", "q", "s" }, { { "p" }, { "q" }, { "s" } } },
        { "p，q;r,s", { "p", "q", "r", "s" }, { { "p", "q" }, { "r", "s" } } },
        { "p;q，r；；s", { "p", "q", "r", "", "s" }, { { "p" }, { "q", "r" }, {}, { "s" } } },
    };
    return cells;
}

// The bytes stored in the test projects for a picture of the cells above.
inline QByteArray GroupedPictureBytes(const QString &name)
{
    return name.isEmpty() ? QByteArray() : "picture " + name.toUtf8();
}

// The rows of a test table over every cell above read through each kind of
// script: columns "kind" and "cell" (the cell's index above).
inline void AddGroupedPictureRows(const QStringList &kinds)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("cell");
    for (const QString &kind : kinds) {
        for (int c = 0; c < GroupedPictureCells().size(); ++c)
            QTest::addRow("%s, %s", qPrintable(kind), GroupedPictureCells().at(c).picture)
                << kind << c;
    }
}
