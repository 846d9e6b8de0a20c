/*
 * Compiles text with inline markup into device bytes: plain runs are encoded in code page 936, and
 * each markup span becomes four-byte opening and closing codes, with a 32-byte attribute block
 * after a format opening. One left-to-right scan drives this; a polyphone span is the exception,
 * as its body goes back into the text and is scanned again together with what follows. The script
 * list's functions at the end use the compiler and also turn attribute cells into masks, cut cell
 * text to the byte limit and compute table offsets.
 */
#include "script/markup.h"

#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <QtEndian>

#include <algorithm>
#include <map>
#include <vector>

using namespace scripttext;

// A pair's index is its MarkupCode, so table and enum must keep the same order. The opening
// markers all start with different characters, so at most one can match at a position. The null
// closing marker is never read, because empty spans are handled before the closing marker is
// fetched.
const std::array<MarkupPair, 6> g_markupPairs = { {
    { u"}}", nullptr },
    { u"<Font ", u"</Font>" },
    { u"##&&", u"&&##" },
    { u"@$", u"$@" },
    { u"^^**", u"**^^" },
    { u"&*", u"*&" },
} };

namespace {

enum MarkupCode {
    EmptySpan = 0,
    Font = 1,
    Polyphone = 2,
    PolyphoneHead = 3,
    PolyphoneItem = 4,
    Underline = 5
};

// The second byte tells opening (FF) from closing (FE). A format opening is followed by a 32-byte
// attribute block, a box opening is not.
const char kFormatOpen[] = "\xFF\xFF\x88\x80";
const char kFormatClose[] = "\xFF\xFE\x88\x80";
const char kBoxOpen[] = "\xFF\xFF\x80\xAA";
const char kBoxClose[] = "\xFF\xFE\x80\xAA";

// The array size of 5 is four code bytes plus the literal's terminating zero, which is dropped. A
// literal of another length does not compile.
QByteArray code(const char (&bytes)[5])
{
    return QByteArray(bytes, 4);
}

// For example, (true, 0xA4) gives FF FF 80 A4 and (false, 0xA4) gives FF FE 80 A4.
QByteArray spanCode(bool open, unsigned char last)
{
    const char bytes[4] = { '\xFF', open ? '\xFF' : '\xFE', '\x80', char(last) };
    return QByteArray(bytes, 4);
}

struct NamedCode
{
    const char16_t *name;
    std::uint32_t code;
};

const NamedCode colorTable[] = { { u"Default", 0 }, { u"Red", 1 }, { u"Green", 2 }, { u"Blue", 3 },
    { u"AirBlue", 4 }, { u"Orange", 5 } };
const NamedCode underlineTable[]
    = { { u"Default", 0 }, { u"Line", 1 }, { u"Point", 2 }, { u"Wavy", 3 }, { u"DLine", 4 } };

// On an unknown name *out stays as it was. Callers that ignore the result rely on this: a misspelt
// colour leaves the field of the block unchanged.
template <size_t N> bool lookUp(const NamedCode (&table)[N], QStringView value, std::uint32_t *out)
{
    for (const NamedCode &entry : table) {
        if (equalsNoCase(value, QStringView(entry.name))) {
            *out = entry.code;
            return true;
        }
    }
    return false;
}

// Empty and Font spans never get here, so the default case is the underline.
QString unclosedMessage(int markupCode, QStringView rest)
{
    const char *format = nullptr;
    switch (markupCode) {
    case Polyphone:
        format = "%1 没有对应的多音字标签";
        break;
    case PolyphoneHead:
        format = "%1 没有对应的多音字词头标签";
        break;
    case PolyphoneItem:
        format = "%1 没有对应的多音字词项标签";
        break;
    default:
        format = "%1 没有对应的下划线标签";
        break;
    }
    return QString::fromUtf8(format).arg(rest);
}

// The text while it is compiled: UTF-16 units, and the closing codes of
// polyphone spans that were put back into it. Those pass through every later
// step as the four bytes FF FE 80 A3, wherever they land (inside an
// underlined span, a polyphone head, a formatted span's body).
using Unit = char32_t;
using Units = std::vector<Unit>;
constexpr Unit kPolyphoneClose = 0x110000; // no UTF-16 unit has this value

// Needs at <= text.size(), otherwise the unsigned subtraction wraps round. The comparison is
// exact, so markers are case-sensitive.
bool startsWithAt(const Units &text, size_t at, QStringView marker)
{
    if (size_t(marker.size()) > text.size() - at)
        return false;
    for (qsizetype k = 0; k < marker.size(); ++k) {
        if (text[at + size_t(k)] != Unit(marker[k].unicode()))
            return false;
    }
    return true;
}

// Offset of the marker counted from `from`, or -1.
qsizetype indexOfFrom(const Units &text, size_t from, QStringView marker)
{
    // The bound is written as a sum because text.size() - marker.size() would wrap when the text
    // is shorter than the marker.
    for (size_t at = from; at + size_t(marker.size()) <= text.size(); ++at) {
        if (startsWithAt(text, at, marker))
            return qsizetype(at - from);
    }
    return -1;
}

int findMarkupPairAt(const Units &text, size_t at)
{
    for (size_t i = 0; i < g_markupPairs.size(); ++i) {
        if (startsWithAt(text, at, QStringView(g_markupPairs[i].szOpen)))
            return int(i);
    }
    return -1;
}

// The device bytes of a stretch copied as it is.
QByteArray bytesOf(const Units &text, size_t begin, size_t end)
{
    // Plain units are gathered into runs before encoding, so both halves of a surrogate pair reach
    // the encoder together. The units a, put-back code, b give 61 FF FE 80 A3 62.
    QByteArray out;
    QString plain;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == kPolyphoneClose) {
            out += cp936::encode(plain) + spanCode(false, 0xA3);
            plain.clear();
        } else {
            plain += QChar(char16_t(text[i]));
        }
    }
    return out + cp936::encode(plain);
}

// A stretch as text, for attribute parsing and messages; a put-back code
// becomes `code` (U+FFFF never names an attribute).
QString textOf(const Units &text, size_t begin, size_t end, QStringView code)
{
    // With a one-unit replacement, positions in the result match positions in the units;
    // compileFont depends on that when it uses the index of '>' for both. An empty replacement
    // shifts them, which does no harm in a message.
    QString out;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == kPolyphoneClose)
            out += code;
        else
            out += QChar(char16_t(text[i]));
    }
    return out;
}

// `close` counts from `at`, not from the start of the text. With WColor=Red as the only attribute
// and the body "ab", '>' is at 16, the attributes are units 6 to 15, and the body runs from 17 up
// to close = 19.
void compileFont(const Units &text, size_t at, qsizetype close, QByteArray &out)
{
    const QString part = textOf(text, at, at + size_t(close), u"\uFFFF");
    const qsizetype openLength = 6; // "<Font "
    // Without a '>' the whole part counts as attributes and the body is empty.
    const qsizetype gt = part.indexOf(u'>');
    const QStringView attributes = gt < 0 ? QStringView(part).mid(openLength)
                                          : QStringView(part).mid(openLength, gt - openLength);

    // Ordered by key as written; of several items with one key the first wins.
    std::map<QString, QString> items;
    bool box = false;
    for (const QString &item : splitItems(attributes, { u' ' })) {
        const qsizetype eq = item.indexOf(u'=');
        const QString key = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        items.emplace(key, value);
        // Tested on each item rather than on the map, so a Box=True counts even when an earlier
        // item with the same key has kept the place.
        if (equalsNoCase(key, u"Box") && equalsNoCase(value, u"True"))
            box = true;
    }

    MarkupAttributes block;
    bool bold = false;
    bool italic = false;
    // Keys differing only in case are separate map entries but set the same field here. They are
    // applied in sort order, so the last one with a known value stands.
    for (const auto &[key, value] : items) {
        if (equalsNoCase(key, u"WColor"))
            lookUp(colorTable, value, &block.dwTextColor);
        else if (equalsNoCase(key, u"BColor"))
            lookUp(colorTable, value, &block.dwBackColor);
        else if (equalsNoCase(key, u"LColor"))
            lookUp(colorTable, value, &block.dwLineColor);
        else if (equalsNoCase(key, u"ULine"))
            lookUp(underlineTable, value, &block.dwUnderline);
        else if (equalsNoCase(key, u"Bold") && equalsNoCase(value, u"True"))
            bold = true;
        else if (equalsNoCase(key, u"Italic") && equalsNoCase(value, u"True"))
            italic = true;
    }
    // Bold and italic together are style 3, whatever order the keys sort in.
    block.dwFontStyle = (bold ? 1u : 0u) | (italic ? 2u : 0u);

    // The body is taken from the units, so a put-back code in it keeps its
    // bytes; the attribute text is cut at the first '>' of the same units.
    const QByteArray bodyBytes
        = gt < 0 ? QByteArray() : bytesOf(text, at + size_t(gt) + 1, at + size_t(close));
    // A span without a box always gets an attribute block, even if no attribute was recognised. A
    // box as the sole item needs none; with further items the format span is nested inside the box
    // and closes first.
    if (!box) {
        out += code(kFormatOpen) + block.toBytes() + bodyBytes + code(kFormatClose);
    } else if (items.size() == 1) {
        out += code(kBoxOpen) + bodyBytes + code(kBoxClose);
    } else {
        out += code(kBoxOpen) + code(kFormatOpen) + block.toBytes() + bodyBytes + code(kFormatClose)
            + code(kBoxClose);
    }
}

} // namespace

// The array order is the byte layout: dwFontStyle lands at offset 12, dwUnderline at 16,
// dwLineColor at 24. Fields are little-endian whatever the host's byte order.
QByteArray MarkupAttributes::toBytes() const
{
    QByteArray bytes(32, '\0');
    const std::uint32_t fields[8] = { dwTextColor, dwBackColor, dwReserved1, dwFontStyle,
        dwUnderline, dwEmptySpan, dwLineColor, dwReserved2 };
    for (int i = 0; i < 8; ++i)
        qToLittleEndian<std::uint32_t>(fields[i], bytes.data() + 4 * i);
    return bytes;
}

int FindMarkupPair(QStringView text)
{
    for (size_t i = 0; i < g_markupPairs.size(); ++i) {
        if (text.startsWith(QStringView(g_markupPairs[i].szOpen)))
            return int(i);
    }
    return -1;
}

// Appends to `out` without clearing it. `warnings` may be null, and unclosed markers are then
// handled the same way but silently.
void CompileMarkupText(QStringView source, QByteArray &out, WarningSink *warnings)
{
    Units text;
    text.reserve(size_t(source.size()));
    for (QChar c : source)
        text.push_back(Unit(c.unicode()));

    QString plain;
    // Must run before any code is appended to `out`, or the code would overtake the text that
    // stands in front of it.
    auto flushPlain = [&]() {
        if (!plain.isEmpty()) {
            out += cp936::encode(plain);
            plain.clear();
        }
    };

    size_t i = 0;
    while (i < text.size()) {
        // This test has to come before the cast to char16_t below, which would cut 0x110000 down
        // to a zero character.
        if (text[i] == kPolyphoneClose) {
            flushPlain();
            out += spanCode(false, 0xA3);
            ++i;
            continue;
        }
        const int markup = findMarkupPairAt(text, i);
        if (markup < 0) {
            plain += QChar(char16_t(text[i++]));
            continue;
        }
        flushPlain();
        const QStringView open(g_markupPairs[size_t(markup)].szOpen);
        const size_t openSize = size_t(open.size());

        if (markup == EmptySpan) {
            MarkupAttributes block;
            block.dwEmptySpan = 1;
            out += code(kFormatOpen) + block.toBytes() + code(kFormatClose);
            i += openSize;
            continue;
        }

        // Closing markers are looked for from the opening marker on, so the
        // two may share characters ("&*&" is an empty underlined span).
        const QStringView close(g_markupPairs[size_t(markup)].szClose);
        const qsizetype closeAt = indexOfFrom(text, i, close);
        if (markup == Font) {
            // An unclosed Font marker gives an empty format span and no warning. Just the marker
            // is skipped, so its attributes and the rest are scanned as ordinary text.
            if (closeAt < 0) {
                out += code(kFormatOpen) + MarkupAttributes().toBytes() + code(kFormatClose);
                i += openSize;
            } else {
                compileFont(text, i, closeAt, out);
                i += size_t(closeAt) + size_t(close.size());
            }
            continue;
        }

        // An unclosed marker stays in the output as plain text, and scanning goes on right behind
        // it, so later markup is still compiled. The warning quotes everything from the marker to
        // the end of the text.
        if (closeAt < 0) {
            if (warnings)
                warnings->warn(unclosedMessage(markup, textOf(text, i, text.size(), {})));
            plain += open;
            i += openSize;
            continue;
        }
        const size_t bodyBegin = i + openSize;
        // With shared characters the closing marker starts before the opening one ends. For "&*&"
        // at i, openSize is 2 and closeAt is 1, so the maximum lifts bodyEnd from i + 1 to i + 2:
        // the body is empty and `after` is i + 3.
        const size_t bodyEnd = std::max(bodyBegin, i + size_t(closeAt));
        const size_t after = i + size_t(closeAt) + size_t(close.size());
        if (markup == Polyphone) {
            // The body and the span's closing code go back in front of the
            // rest, so markup in the body is compiled with the text that
            // follows: an underline opened in the body may close after the
            // polyphone span, and then holds its closing code.
            out += spanCode(true, 0xA3);
            Units rest;
            rest.reserve(bodyEnd - bodyBegin + 1 + (text.size() - after));
            rest.insert(
                rest.end(), text.begin() + qsizetype(bodyBegin), text.begin() + qsizetype(bodyEnd));
            rest.push_back(kPolyphoneClose);
            rest.insert(rest.end(), text.begin() + qsizetype(after), text.end());
            text = std::move(rest);
            // Everything before i has already been written, so the new text starts at the body.
            // Each pass drops both markers and adds one unit, leaving the text at least 5 units
            // shorter even if they overlap ("##&&##"), so the loop ends.
            i = 0;
            continue;
        }
        // Head, item and underline bodies are copied, not scanned: a "}}" inside them comes out as
        // two characters, while in a polyphone body it becomes an empty span.
        const QByteArray body = bytesOf(text, bodyBegin, bodyEnd);
        switch (markup) {
        case PolyphoneHead:
            out += spanCode(true, 0xA4) + body + spanCode(false, 0xA4);
            break;
        case PolyphoneItem:
            out += spanCode(true, 0xA5) + body + spanCode(false, 0xA5);
            break;
        default: {
            MarkupAttributes block;
            // The same value as ULine=Line in a Font span.
            block.dwUnderline = 1;
            out += code(kFormatOpen) + block.toBytes() + body + code(kFormatClose);
            break;
        }
        }
        i = after;
    }
    // Without this, text behind the last markup would be lost.
    flushPlain();
}

// --- the script list's text-record functions -----------------------------------

int CScriptList::FindMarkupPair(QStringView text)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::FindMarkupPair(text);
}

// Adds to `bytes` and always returns 1; unclosed markup is reported through `warnings` alone.
int CScriptList::CompileMarkup(
    const QString &text, QByteArray &bytes, int row, WarningSink *warnings) const
{
    Q_UNUSED(row);
    CompileMarkupText(text, bytes, warnings);
    return 1;
}

// Masks of all matching items are combined, so order and repeats do not matter and unknown items
// add nothing.
std::uint32_t CScriptList::ParseTextAttributes(const QString &attribute)
{
    std::uint32_t mask = 0;
    for (const QString &item : splitItems(attribute, { u',', u';' })) {
        for (const AttrEntry &entry : g_textAttrTable) {
            if (keywordEquals(item, entry.szKeyword))
                mask |= entry.dwMask;
        }
    }
    return mask;
}

bool CScriptList::IsIgnoredTextRow(int row) const
{
    return ParseTextAttributes(cell(row, SCRIPT_COL_ATTR)) & TEXT_ATTR_IG;
}

// Takes the text between the first '=' after "attr" and the next ';' or the end, trimmed. "attr =
// x ; y" looks up "x". Unlike ParseTextAttributes it yields a single table entry's mask, or 0 when
// nothing matches.
std::uint32_t CScriptList::GetSpecialAttr(int row) const
{
    const QString special = lowerAscii(cell(row, SCRIPT_COL_SPECIAL));
    const qsizetype attr = special.indexOf(u"attr");
    if (attr < 0)
        return 0;
    const qsizetype eq = special.indexOf(u'=', attr);
    if (eq < 0)
        return 0;
    QString value = special.mid(eq + 1);
    const qsizetype semi = value.indexOf(u';');
    if (semi >= 0)
        value = value.left(semi);
    value = value.trimmed();
    for (const AttrEntry &entry : g_specialAttrTable) {
        if (keywordEquals(value, entry.szKeyword))
            return entry.dwMask;
    }
    return 0;
}

// *wholeBytes becomes the uncut byte length only if the text was cut; otherwise it is 0, so
// callers can use it as the sign of a cut.
QString CScriptList::GetBookText(int row, int column, qsizetype *wholeBytes) const
{
    if (wholeBytes)
        *wholeBytes = 0;
    const QString &text = cell(row, column);
    // Most cells are far below the limit: one character takes at most four bytes.
    if (text.size() * 4 <= SCRIPT_CELL_BYTE_LIMIT)
        return text;
    QString kept = cp936::truncateToBytes(text, SCRIPT_CELL_BYTE_LIMIT);
    // Text past the quick test may still fit, as many characters take fewer than four bytes. Then
    // nothing was cut and the length stays 0.
    if (wholeBytes && kept.size() < text.size())
        *wholeBytes = cp936::byteLength(text);
    return kept;
}

// Counts bytes after the cell limit is applied and leaves section rows out. The sum is capped at
// the largest int instead of overflowing.
int CScriptList::GetTotalTextLength() const
{
    qsizetype total = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (!IsSectionRow(row))
            total += cp936::byteLength(GetBookText(row, SCRIPT_COL_TEXT));
    }
    return int(std::min<qsizetype>(total, 0x7FFFFFFF));
}

// Each voice counted before the row adds 32: a count of 3 gives 3 * 32 + 20 = 116.
int CScriptList::GetVoiceTableOffset(int row) const
{
    return CountVoicesBefore(row) * 32 + 20;
}

// Counts items of the text column instead of voices, from a base of 16: a count of 3 gives 112.
int CScriptList::GetTextTableOffset(int row) const
{
    return CountItemsBefore(SCRIPT_COL_TEXT, row) * 32 + 16;
}
