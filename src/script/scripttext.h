#pragma once

// Small text rules shared by the script queries. Cells are QStrings; every
// test here works on characters, so a code page 936 trail byte can never be
// mistaken for '@', ',' or a letter. Case folding is ASCII-only, as the
// device files are matched byte for byte apart from the ASCII letters.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

namespace scripttext {

inline QChar lowerAsciiChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
}

inline QString lowerAscii(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (QChar c : text)
        *d++ = lowerAsciiChar(c);
    return out;
}

inline bool equalsNoCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lowerAsciiChar(a[i]) != lowerAsciiChar(b[i]))
            return false;
    }
    return true;
}

inline bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The C run-time decimal conversion: leading white space, an optional sign,
// then the digits; 0 when there are none. Saturates instead of overflowing.
inline int atoiText(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size()
        && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'
            || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > 0x7FFFFFFFLL)
            value = 0x80000000LL;
        ++i;
    }
    if (negative)
        value = -value;
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return int(value);
}

inline QString removeSpaces(const QString &text)
{
    if (!text.contains(u' '))
        return text;
    QString out = text;
    out.remove(u' ');
    return out;
}

// Splits at every occurrence of any of the separators: empty items in the
// middle are kept, an empty rest after the last separator is dropped.
inline QStringList splitItems(QStringView text, std::initializer_list<QChar> separators)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (QChar s : separators) {
            if (text[i] == s) {
                out.append(text.mid(start, i - start).toString());
                start = i + 1;
                break;
            }
        }
    }
    if (start < text.size())
        out.append(text.mid(start).toString());
    return out;
}

// Number of items splitItems would give, without building them.
inline int countItems(QStringView text, std::initializer_list<QChar> separators)
{
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (QChar s : separators) {
            if (text[i] == s) {
                ++count;
                start = i + 1;
                break;
            }
        }
    }
    if (start < text.size())
        ++count;
    return count;
}

// The separators of a list cell, the full-width "，" and "；" read as ","
// and ";" wherever the cell came from: every separator ends an item, a
// group separator ends a ";"-group too.
inline bool isGroupSeparator(QChar c)
{
    return c == u';' || c == QChar(0xFF1B);
}

inline bool isListSeparator(QChar c)
{
    return c == u',' || c == QChar(0xFF0C) || isGroupSeparator(c);
}

// The one walk of a list cell (voices outside note rows, pictures), as its
// records are taken and numbered: every separator ends an item, a group
// separator ends its group too, and every item between separators, empty or
// not, takes one record; an empty rest after the last separator takes none.
// onItem(start, length) is called for each record in order;
// onGroup(first, count) for each group, first the group's first record,
// counted from the cell's first, count the records of the items that start
// in it: 0 for an empty group, whose empty item still takes its record, and
// no group at all behind a group separator that ends the cell. Returns the
// number of records.
template <typename OnItem, typename OnGroup>
int walkListCell(QStringView cell, OnItem &&onItem, OnGroup &&onGroup)
{
    int count = 0;
    int groupFirst = 0;
    qsizetype start = 0;
    qsizetype groupStart = 0;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (!isListSeparator(c))
            continue;
        onItem(start, i - start);
        ++count;
        start = i + 1;
        if (isGroupSeparator(c)) {
            onGroup(groupFirst, i == groupStart ? 0 : count - groupFirst);
            groupFirst = count;
            groupStart = i + 1;
        }
    }
    if (start < cell.size()) {
        onItem(start, cell.size() - start);
        ++count;
    }
    if (groupStart < cell.size())
        onGroup(groupFirst, count - groupFirst);
    return count;
}

// The records of a list cell as walkListCell takes them; a cell without
// separator is one record.
inline int countListItems(QStringView cell)
{
    return walkListCell(
        cell, [](qsizetype, qsizetype) {}, [](int, int) {});
}

} // namespace scripttext
