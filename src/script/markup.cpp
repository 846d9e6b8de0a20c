#include "script/markup.h"

#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <QtEndian>

#include <map>

using namespace scripttext;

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

const char kFormatOpen[] = "\xFF\xFF\x88\x80";
const char kFormatClose[] = "\xFF\xFE\x88\x80";
const char kBoxOpen[] = "\xFF\xFF\x80\xAA";
const char kBoxClose[] = "\xFF\xFE\x80\xAA";

QByteArray code(const char (&bytes)[5])
{
    return QByteArray(bytes, 4);
}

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

void compileFont(QStringView rest, qsizetype close, QByteArray &out)
{
    const QStringView part = rest.left(close);
    const qsizetype openLength = 6; // "<Font "
    const qsizetype gt = part.indexOf(u'>');
    const QStringView attributes
        = gt < 0 ? part.mid(openLength) : part.mid(openLength, gt - openLength);
    const QStringView body = gt < 0 ? QStringView() : part.mid(gt + 1);

    // Ordered by key as written; of several items with one key the first wins.
    std::map<QString, QString> items;
    bool box = false;
    for (const QString &item : splitItems(attributes, { u' ' })) {
        const qsizetype eq = item.indexOf(u'=');
        const QString key = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        items.emplace(key, value);
        if (equalsNoCase(key, u"Box") && equalsNoCase(value, u"True"))
            box = true;
    }

    MarkupAttributes block;
    bool bold = false;
    bool italic = false;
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

    const QByteArray bodyBytes = cp936::encode(body.toString());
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

void CompileMarkupText(QStringView text, QByteArray &out, WarningSink *warnings)
{
    QString plain;
    auto flushPlain = [&]() {
        if (!plain.isEmpty()) {
            out += cp936::encode(plain);
            plain.clear();
        }
    };

    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView rest = text.mid(i);
        const int markup = FindMarkupPair(rest);
        if (markup < 0) {
            plain += text[i++];
            continue;
        }
        flushPlain();
        const QStringView open(g_markupPairs[size_t(markup)].szOpen);

        if (markup == EmptySpan) {
            MarkupAttributes block;
            block.dwEmptySpan = 1;
            out += code(kFormatOpen) + block.toBytes() + code(kFormatClose);
            i += open.size();
            continue;
        }

        // Closing markers are looked for from the opening marker on, so the
        // two may share characters ("&*&" is an empty underlined span).
        const QStringView close(g_markupPairs[size_t(markup)].szClose);
        const qsizetype closeAt = rest.indexOf(close);
        if (markup == Font) {
            if (closeAt < 0) {
                out += code(kFormatOpen) + MarkupAttributes().toBytes() + code(kFormatClose);
                i += open.size();
            } else {
                compileFont(rest, closeAt, out);
                i += closeAt + close.size();
            }
            continue;
        }

        if (closeAt < 0) {
            if (warnings)
                warnings->warn(unclosedMessage(markup, rest));
            plain += open;
            i += open.size();
            continue;
        }
        const QStringView body
            = closeAt > open.size() ? rest.mid(open.size(), closeAt - open.size()) : QStringView();
        switch (markup) {
        case Polyphone:
            // Markup inside a polyphone span is compiled too.
            out += spanCode(true, 0xA3);
            CompileMarkupText(body, out, warnings);
            out += spanCode(false, 0xA3);
            break;
        case PolyphoneHead:
            out += spanCode(true, 0xA4) + cp936::encode(body.toString()) + spanCode(false, 0xA4);
            break;
        case PolyphoneItem:
            out += spanCode(true, 0xA5) + cp936::encode(body.toString()) + spanCode(false, 0xA5);
            break;
        default: {
            MarkupAttributes block;
            block.dwUnderline = 1;
            out += code(kFormatOpen) + block.toBytes() + cp936::encode(body.toString())
                + code(kFormatClose);
            break;
        }
        }
        i += closeAt + close.size();
    }
    flushPlain();
}

// --- the script list's text-record functions -----------------------------------

int CScriptList::FindMarkupPair(QStringView text)
{
    return ::FindMarkupPair(text);
}

int CScriptList::CompileMarkup(
    const QString &text, QByteArray &bytes, int row, WarningSink *warnings) const
{
    Q_UNUSED(row);
    CompileMarkupText(text, bytes, warnings);
    return 1;
}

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

QString CScriptList::GetBookText(int row, int column) const
{
    const QString &text = cell(row, column);
    // Most cells are far below the limit: one character takes at most four bytes.
    if (text.size() * 4 <= SCRIPT_CELL_BYTE_LIMIT)
        return text;
    return cp936::truncateToBytes(text, SCRIPT_CELL_BYTE_LIMIT);
}

int CScriptList::GetTotalTextLength() const
{
    qsizetype total = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (!IsSectionRow(row))
            total += cp936::byteLength(GetBookText(row, SCRIPT_COL_TEXT));
    }
    return int(std::min<qsizetype>(total, 0x7FFFFFFF));
}

int CScriptList::GetVoiceTableOffset(int row) const
{
    return CountVoicesBefore(row) * 32 + 20;
}

int CScriptList::GetTextTableOffset(int row) const
{
    return CountItemsBefore(SCRIPT_COL_TEXT, row) * 32 + 16;
}
