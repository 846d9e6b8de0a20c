#pragma once

// The general-purpose list of strings: cells and lines cut into items, and
// the book generator's record of the files it has already stored.

#include <QString>
#include <QStringList>

class CStringArrayEx : public QStringList
{
public:
    CStringArrayEx() = default;
    CStringArrayEx(const QStringList &strings)
        : QStringList(strings)
    { }

    // Index of the first element that contains text (case-sensitive; an empty
    // text matches the first element); -1 when none.
    int FindContaining(const QString &text) const;

    // Index of the first element equal to text; -1 when none.
    int Find(const QString &text, bool caseSensitive) const;

    // Empties the array and fills it with the parts of text between
    // separators (empty parts kept, an empty rest after the last separator
    // dropped). Returns the number of elements.
    int Split(const QString &text, QChar separator);

    // Index of text after the call: the index found when it is already there
    // (compared exactly), else the index it was appended at.
    int AddUnique(const QString &text);

    // Index of the first element whose file name (after the last '\' or '/',
    // without its extension unless keepExtension) equals text ignoring case;
    // -1 when none.
    int FindByFileName(const QString &text, bool keepExtension) const;
};
