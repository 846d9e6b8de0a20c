/*
 * Turns the key=value text of a special-data cell into the fields of a SpecialData record. The
 * text is first cut into pairs, which are gathered in a map; once the cut is finished, each pair
 * is handed on and its value converted. Fields are therefore filled in the sort order of the keys,
 * not in the order of the cell. The record is added to, not reset: fields whose key is absent keep
 * what they held, so a caller who wants this cell's values alone passes a fresh record.
 */
#include "script/specialdata.h"

#include "script/attrvocabulary.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

// The start of a range is its key, so a second range with the same start is dropped: 3-5 followed
// by 3-9 leaves 3 -> 5.
void addLineRange(std::map<int, int> &lines, QStringView from, QStringView to)
{
    lines.emplace(atoiText(from.trimmed()), atoiText(to.trimmed()));
}

// Several spellings of a key can arrive here, since folding happens only now. Upper case sorts
// first, so with "Num" and "num" both present the value of "num" stays; attribute bits and line
// ranges add up instead. An unknown key changes nothing.
void applyPair(
    const QString &rawKey, const QString &value, const QString &projectFolder, SpecialData *out)
{
    const QString key = lowerAscii(rawKey);
    if (key == u"attr") {
        for (const AttrEntry &entry : g_specialAttrTable) {
            if (keywordEquals(value, entry.szKeyword)) {
                out->dwAttr |= entry.dwMask;
                break;
            }
        }
    } else if (key == u"file") {
        // Scripts are written on Windows: "\" in the name is a separator. The
        // name is kept otherwise as written (not cleaned), so a name that leads
        // out of data/ ("..", absolute) is still seen as such, and refused, by
        // whoever opens the file.
        QString name = value;
        name.replace(u'\\', u'/');
        out->strFile = projectFolder + QStringLiteral("data/") + name;
    } else if (key == u"name") {
        out->strName = value;
    } else if (key == u"folder") {
        out->strFolder = value;
    } else if (key == u"pos") {
        // Malformed items keep their place, so positions still match their index: "10,20;;30"
        // gives (10,20), (0,0), (0,0) and a count of 3.
        const QStringList items = splitItems(value, { u';' });
        out->nPosCount = int(items.size());
        out->pPos.clear();
        out->pPos.reserve(items.size());
        for (const QString &item : items) {
            const QStringList parts = splitItems(item, { u',' });
            out->pPos.append(
                parts.size() >= 2 ? QPoint(atoiText(parts[0]), atoiText(parts[1])) : QPoint(0, 0));
        }
    } else if (key == u"ma") {
        out->nMa = atoiText(value);
    } else if (key == u"mi") {
        out->nMi = atoiText(value);
    } else if (key == u"num") {
        out->nNum = atoiText(value);
    } else if (key == u"pgh") {
        // A single number is a range of one: "4" gives 4 and 4, "4-7" gives 4 and 7.
        const qsizetype dash = value.indexOf(u'-');
        if (dash < 0) {
            out->nPghFirst = out->nPghLast = atoiText(value);
        } else {
            out->nPghFirst = atoiText(QStringView(value).left(dash));
            out->nPghLast = atoiText(QStringView(value).mid(dash + 1));
        }
    } else if (key == u"line") {
        QString ranges = value;
        ranges.replace(u',', u';');
        // Commas have become semicolons, so one test finds either kind of list. Without a list,
        // "4" is stored as 4 -> 4.
        if (!ranges.contains(u';')) {
            const qsizetype dash = ranges.indexOf(u'-');
            if (dash < 0)
                addLineRange(out->mapLines, ranges, ranges);
            else
                addLineRange(out->mapLines, QStringView(ranges).left(dash),
                    QStringView(ranges).mid(dash + 1));
        } else {
            for (const QString &item : splitItems(ranges, { u';' })) {
                const QStringList parts = splitItems(item, { u'-' });
                if (item.contains(u'-') && parts.size() >= 2)
                    addLineRange(out->mapLines, parts[0], parts[1]);
            }
        }
    } else if (key == u"text") {
        // The match is exact and case-sensitive; other values leave the bit as it was.
        if (value == u"1" || value == u"true")
            out->bFlags |= 0x1;
    } else if (key == u"voice") {
        if (value == u"1" || value == u"true")
            out->bFlags |= 0x2;
    }
}

qsizetype skipLeading(const QString &text, qsizetype from, QChar c)
{
    while (from < text.size() && text[from] == c)
        ++from;
    return from;
}

} // namespace

bool ParseSpecialDataText(const QString &text, const QString &projectFolder, SpecialData *out)
{
    if (text.isEmpty() || !out)
        return false;

    // Keys are kept as written, so "Attr" and "attr" are two pairs; a key met
    // again keeps its first value.
    std::map<QString, QString> pairs;
    bool anyPair = false;
    QString rest = text;
    while (!rest.isEmpty()) {
        rest = rest.mid(skipLeading(rest, 0, u';'));
        const qsizetype eq = rest.indexOf(u'=');
        if (eq < 0)
            break;
        const QString key = rest.left(eq);
        qsizetype v = eq + 1;
        // Blanks must go before the bracket test, or "pos= (1,2;3,4)" would be cut at its inner
        // ";".
        while (v < rest.size() && rest[v].isSpace())
            ++v;
        QString raw = rest.mid(v);
        QString value;
        // The first ")" ends the value, so brackets do not nest. "()" gives an empty value.
        const qsizetype close = raw.startsWith(u'(') ? raw.indexOf(u')') : -1;
        if (close > 0) {
            value = raw.mid(1, close - 1);
            rest = raw.mid(close + 1);
        } else if (raw.startsWith(u'(')) {
            // An opening bracket without its close: the rest of the cell is
            // the value, and nothing after it is read.
            value = raw.mid(1);
            rest.clear();
        } else {
            raw = raw.mid(skipLeading(raw, 0, u';'));
            const qsizetype semi = raw.indexOf(u';');
            if (semi < 0) {
                value = raw;
                rest.clear();
            } else {
                value = raw.left(semi);
                rest = raw.mid(semi + 1);
            }
        }
        pairs.emplace(key, value);
        anyPair = true;
    }

    for (const auto &[key, value] : pairs)
        applyPair(key, value, projectFolder, out);
    return anyPair;
}
