/*
 * Linear searches over the inherited list, where the first match wins, plus one call that refills
 * the list and one that appends to it.
 */
#include "base/stringarrayex.h"

#include "base/helpers.h"

int CStringArrayEx::FindContaining(const QString &text) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i).contains(text))
            return int(i);
    }
    return -1;
}

int CStringArrayEx::Find(const QString &text, bool caseSensitive) const
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i).compare(text, cs) == 0)
            return int(i);
    }
    return -1;
}

int CStringArrayEx::Split(const QString &text, QChar separator)
{
    return SplitString(text, separator, *this);
}

int CStringArrayEx::AddUnique(const QString &text)
{
    // Case counts here, so "A" and "a" become two entries.
    const int found = Find(text, true);
    if (found >= 0)
        return found;
    append(text);
    return int(size() - 1);
}

int CStringArrayEx::FindByFileName(const QString &text, bool keepExtension) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        // Only the element is cut down; text is compared as given, so without keepExtension "a"
        // finds "dir/a.txt" but "a.txt" does not.
        if (GetFileNameOfPath(at(i), keepExtension).compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
