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

// A list cell counted as "';' turned into ',', then split at ','": a cell
// without separator is one item.
inline int countListItems(QStringView cell)
{
    return countItems(cell, { u',', u';' });
}

} // namespace scripttext
