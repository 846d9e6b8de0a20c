/*
 * Reads XML-like text leniently and answers questions about it from a flat index of offsets.
 * LoadFile feeds LoadBytes, which settles the encoding, decodes into m_strText and calls Parse;
 * SetText enters at Parse directly. Parse walks the text with scanNode and fills m_elements, whose
 * entry 0 stands for the document, so index 0 also means "no element". FindChild, EnterElement and
 * LeaveElement move a position over that index, and the getters cut the current element's text out
 * of m_strText. Since elements hold offsets, the text and the index have to change together.
 */
#include "ui/xmldocument.h"

#include "platform/codec.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace {

// ---- node scanner

enum class NodeType {
    End,
    Whitespace,
    Text,
    StartTag,
    EndTag,
    ProcessingInstruction,
    Comment,
    CData,
    Doctype,
    Declaration,
    IllFormed
};

// One piece of markup or text, given as offsets into the scanned text. Left at its defaults it is
// the End node with length 0, on which the scanning loops stop. The name offsets are filled for
// the types StartTag and EndTag.
struct Node
{
    NodeType type = NodeType::End;
    int start = 0;
    int length = 0;
    bool empty = false; // empty-element tag
    int nameStart = 0;
    int nameEnd = 0;
    QString message; // of an ill-formed node
};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Looser than the XML name rules: any character from U+007F on may open a name. Digits, '-' and
// '.' may not, and a '<' before one of them makes scanNode report an ill-formed node.
bool startsTagName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u':' || u == u'_'
        || u == u'{' || u == u'|' || u == u'}' || u == u'~' || u >= 0x7F;
}

QString incorrect(const char *what, int offset)
{
    return QStringLiteral("偏移%1处的%2不正确").arg(offset).arg(QString::fromUtf8(what));
}

QString unterminated(const char *kind, int offset)
{
    return QStringLiteral("偏移%1处的%2没有结束").arg(offset).arg(QString::fromUtf8(kind));
}

// The offset just behind the '>' that ends a tag started at from, skipping
// quoted attribute values; -1 when the text ends first. With stopAtLt a '<'
// outside quotes ends the scan too (returned as -2 - its offset).
int tagEnd(QStringView t, int from, bool stopAtLt)
{
    const int n = int(t.size());
    // A quote opens a value only when '=' came before it with nothing but blanks between. In <a
    // b="x>y"> the first '>' is jumped over, while a stray apostrophe elsewhere in the tag hides
    // nothing.
    bool afterEquals = false;
    for (int i = from; i < n; ++i) {
        const QChar c = t[i];
        if (c == u'>')
            return i + 1;
        // Kept below -1 so that it cannot be taken for a missing end or a real offset: a '<' at 7
        // comes back as -9, and illFormed recovers -2 + 9 = 7.
        if (stopAtLt && c == u'<')
            return -2 - i;
        if (c == u'=') {
            afterEquals = true;
            continue;
        }
        if (afterEquals && (c == u'"' || c == u'\'')) {
            const qsizetype close = t.indexOf(c, i + 1);
            if (close < 0)
                return -1;
            // Resumes on the closing quote, which is not blank and so clears afterEquals below; a
            // second quote right behind it opens nothing.
            i = int(close);
        }
        if (!isBlank(c))
            afterEquals = false;
    }
    return -1;
}

// Wraps a markup error into a node that still has a length, so that scanning can resume behind it.
// The node ends with the tag's '>', just before the next '<', or at the end of the text. The
// search starts one past pos, which keeps the length at 1 or more and the callers moving.
Node illFormed(QStringView t, int pos, QString message)
{
    Node node;
    node.type = NodeType::IllFormed;
    node.start = pos;
    node.message = std::move(message);
    const int end = tagEnd(t, pos + 1, true);
    if (end >= 0)
        node.length = end - pos;
    else if (end == -1)
        node.length = int(t.size()) - pos;
    else
        node.length = (-2 - end) - pos;
    return node;
}

// Takes in the rest of the text, because no later boundary can be told without the closing mark;
// the next scan then gives End.
Node unterminatedNode(QStringView t, int pos, const char *kind)
{
    Node node;
    node.type = NodeType::IllFormed;
    node.start = pos;
    node.length = int(t.size()) - pos;
    node.message = unterminated(kind, pos);
    return node;
}

// A node ending with the given closing text, searched from search.
Node delimited(
    QStringView t, int pos, int search, QStringView close, NodeType type, const char *kind)
{
    // The search starts behind the opening mark, so the two marks cannot share characters: <!-->
    // does not close itself, as the search for --> begins at its '>'.
    const qsizetype at = t.indexOf(close, search);
    if (at < 0)
        return unterminatedNode(t, pos, kind);
    Node node;
    node.type = type;
    node.start = pos;
    node.length = int(at + close.size()) - pos;
    return node;
}

// Classifies the text at pos by its first characters and finds where that piece ends. The caller
// continues at start + length, and the length is at least 1 until the text is used up. Nothing is
// carried between calls, so pairing start and end tags is left to Parse.
Node scanNode(QStringView t, int pos)
{
    const int n = int(t.size());
    Node node;
    node.start = pos;
    if (pos >= n)
        return node;
    const QChar c = t[pos];
    if (c != u'<') {
        // A run up to the next '<' starts as Whitespace; one non-blank character anywhere turns
        // the whole run, leading blanks included, into Text.
        node.type = isBlank(c) ? NodeType::Whitespace : NodeType::Text;
        int i = pos;
        for (; i < n && t[i] != u'<'; ++i) {
            if (!isBlank(t[i]))
                node.type = NodeType::Text;
        }
        node.length = i - pos;
        return node;
    }
    if (pos + 1 >= n)
        return unterminatedNode(t, pos, "标记");
    const QChar d = t[pos + 1];
    if (d == u'/') {
        node.type = NodeType::EndTag;
        node.nameStart = pos + 2;
        int i = pos + 2;
        // Whatever stands between the name and the next '>' is skipped; quotes are not honoured
        // here, unlike in a start tag.
        while (i < n && !isBlank(t[i]) && t[i] != u'/' && t[i] != u'>')
            ++i;
        node.nameEnd = i;
        const qsizetype close = t.indexOf(u'>', i);
        if (close < 0)
            return unterminatedNode(t, pos, "元素结束标记");
        node.length = int(close) + 1 - pos;
        return node;
    }
    if (d == u'?')
        return delimited(
            t, pos, pos + 2, u"?>", NodeType::ProcessingInstruction, "处理指令");
    if (d == u'!') {
        const QStringView rest = t.mid(pos);
        if (rest.startsWith(u"<!--"))
            return delimited(t, pos, pos + 4, u"-->", NodeType::Comment, "注释");
        // The full comment mark has been ruled out above. At the very end of the text <!- may be a
        // comment cut off, so it counts as unterminated; otherwise the next character is not '-'
        // and the mark is wrong.
        if (rest.startsWith(u"<!-"))
            return pos + 3 < n ? illFormed(t, pos, incorrect("注释标记", pos))
                               : unterminatedNode(t, pos, "注释");
        if (rest.startsWith(u"<![C"))
            return delimited(t, pos, pos + 4, u"]]>", NodeType::CData, "CDATA段");
        if (rest.startsWith(u"<!["))
            return pos + 3 < n ? illFormed(t, pos, incorrect("标记", pos))
                               : unterminatedNode(t, pos, "CDATA段");
        if (pos + 2 >= n)
            return unterminatedNode(t, pos, "标记");
        const QChar e = t[pos + 2];
        if (e == u'D') {
            // Counts the '<' of nested declarations, starting behind the DOCTYPE's own. In
            // <!DOCTYPE a [<!ENTITY b "c">]> the inner '>' brings depth from 1 back to 0, and the
            // last '>' finds 0 and ends the node.
            int depth = 0;
            for (int i = pos + 2; i < n; ++i) {
                if (t[i] == u'<') {
                    ++depth;
                } else if (t[i] == u'>') {
                    if (depth == 0) {
                        node.type = NodeType::Doctype;
                        node.length = i + 1 - pos;
                        return node;
                    }
                    --depth;
                }
            }
            return unterminatedNode(t, pos, "文档类型声明");
        }
        if (e == u'E' || e == u'A' || e == u'N') {
            // A null character means outside quotes. Inside them a '>' belongs to the value, and
            // only the same kind of quote closes it.
            QChar quote;
            for (int i = pos + 2; i < n; ++i) {
                const QChar x = t[i];
                if (!quote.isNull()) {
                    if (x == quote)
                        quote = QChar();
                } else if (x == u'"' || x == u'\'') {
                    quote = x;
                } else if (x == u'>') {
                    node.type = NodeType::Declaration;
                    node.length = i + 1 - pos;
                    return node;
                }
            }
            return unterminatedNode(t, pos, "文档类型声明");
        }
        return illFormed(t, pos, incorrect("!标记", pos));
    }
    if (startsTagName(d)) {
        node.type = NodeType::StartTag;
        node.nameStart = pos + 1;
        int i = pos + 1;
        while (i < n && !isBlank(t[i]) && t[i] != u'/' && t[i] != u'>')
            ++i;
        node.nameEnd = i;
        const int end = tagEnd(t, i, false);
        if (end < 0)
            return unterminatedNode(t, pos, "元素标记");
        node.length = end - pos;
        // The '/' marks an empty element when it follows the name, a blank or a quote. For <a/> at
        // 0, nameEnd is 2, end is 4 and slash is 2, so the tag is empty. In <a b=c/> the '/'
        // follows 'c', counts as part of the unquoted value, and the element stays open.
        const int slash = end - 2;
        if (slash >= node.nameEnd && t[slash] == u'/') {
            const QChar before = t[slash - 1];
            node.empty
                = slash == node.nameEnd || isBlank(before) || before == u'"' || before == u'\'';
        }
        return node;
    }
    return illFormed(t, pos, incorrect("标记名称字符", pos));
}

// ---- references

struct NamedReference
{
    const char *name;
    char32_t code;
};

// The named references of HTML 4.01, and apos.
const NamedReference kReferences[] = {
    { "quot", 34 },
    { "amp", 38 },
    { "apos", 39 },
    { "lt", 60 },
    { "gt", 62 },
    { "OElig", 338 },
    { "oelig", 339 },
    { "Scaron", 352 },
    { "scaron", 353 },
    { "Yuml", 376 },
    { "circ", 710 },
    { "tilde", 732 },
    { "ensp", 8194 },
    { "emsp", 8195 },
    { "thinsp", 8201 },
    { "zwnj", 8204 },
    { "zwj", 8205 },
    { "lrm", 8206 },
    { "rlm", 8207 },
    { "ndash", 8211 },
    { "mdash", 8212 },
    { "lsquo", 8216 },
    { "rsquo", 8217 },
    { "sbquo", 8218 },
    { "ldquo", 8220 },
    { "rdquo", 8221 },
    { "bdquo", 8222 },
    { "dagger", 8224 },
    { "Dagger", 8225 },
    { "permil", 8240 },
    { "lsaquo", 8249 },
    { "rsaquo", 8250 },
    { "euro", 8364 },
    { "fnof", 402 },
    { "Alpha", 913 },
    { "Beta", 914 },
    { "Gamma", 915 },
    { "Delta", 916 },
    { "Epsilon", 917 },
    { "Zeta", 918 },
    { "Eta", 919 },
    { "Theta", 920 },
    { "Iota", 921 },
    { "Kappa", 922 },
    { "Lambda", 923 },
    { "Mu", 924 },
    { "Nu", 925 },
    { "Xi", 926 },
    { "Omicron", 927 },
    { "Pi", 928 },
    { "Rho", 929 },
    { "Sigma", 931 },
    { "Tau", 932 },
    { "Upsilon", 933 },
    { "Phi", 934 },
    { "Chi", 935 },
    { "Psi", 936 },
    { "Omega", 937 },
    { "alpha", 945 },
    { "beta", 946 },
    { "gamma", 947 },
    { "delta", 948 },
    { "epsilon", 949 },
    { "zeta", 950 },
    { "eta", 951 },
    { "theta", 952 },
    { "iota", 953 },
    { "kappa", 954 },
    { "lambda", 955 },
    { "mu", 956 },
    { "nu", 957 },
    { "xi", 958 },
    { "omicron", 959 },
    { "pi", 960 },
    { "rho", 961 },
    { "sigmaf", 962 },
    { "sigma", 963 },
    { "tau", 964 },
    { "upsilon", 965 },
    { "phi", 966 },
    { "chi", 967 },
    { "psi", 968 },
    { "omega", 969 },
    { "thetasym", 977 },
    { "upsih", 978 },
    { "piv", 982 },
    { "bull", 8226 },
    { "hellip", 8230 },
    { "prime", 8242 },
    { "Prime", 8243 },
    { "oline", 8254 },
    { "frasl", 8260 },
    { "weierp", 8472 },
    { "image", 8465 },
    { "real", 8476 },
    { "trade", 8482 },
    { "alefsym", 8501 },
    { "larr", 8592 },
    { "uarr", 8593 },
    { "rarr", 8594 },
    { "darr", 8595 },
    { "harr", 8596 },
    { "crarr", 8629 },
    { "lArr", 8656 },
    { "uArr", 8657 },
    { "rArr", 8658 },
    { "dArr", 8659 },
    { "hArr", 8660 },
    { "forall", 8704 },
    { "part", 8706 },
    { "exist", 8707 },
    { "empty", 8709 },
    { "nabla", 8711 },
    { "isin", 8712 },
    { "notin", 8713 },
    { "ni", 8715 },
    { "prod", 8719 },
    { "sum", 8721 },
    { "minus", 8722 },
    { "lowast", 8727 },
    { "radic", 8730 },
    { "prop", 8733 },
    { "infin", 8734 },
    { "ang", 8736 },
    { "and", 8743 },
    { "or", 8744 },
    { "cap", 8745 },
    { "cup", 8746 },
    { "int", 8747 },
    { "there4", 8756 },
    { "sim", 8764 },
    { "cong", 8773 },
    { "asymp", 8776 },
    { "ne", 8800 },
    { "equiv", 8801 },
    { "le", 8804 },
    { "ge", 8805 },
    { "sub", 8834 },
    { "sup", 8835 },
    { "nsub", 8836 },
    { "sube", 8838 },
    { "supe", 8839 },
    { "oplus", 8853 },
    { "otimes", 8855 },
    { "perp", 8869 },
    { "sdot", 8901 },
    { "lceil", 8968 },
    { "rceil", 8969 },
    { "lfloor", 8970 },
    { "rfloor", 8971 },
    { "lang", 9001 },
    { "rang", 9002 },
    { "loz", 9674 },
    { "spades", 9824 },
    { "clubs", 9827 },
    { "hearts", 9829 },
    { "diams", 9830 },
};

// Latin-1 names, U+00A0 onwards.
const char *const kLatin1Names[96] = { "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar",
    "sect", "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2",
    "sup3", "acute", "micro", "para", "middot", "cedil", "sup1", "ordm", "raquo", "frac14",
    "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig",
    "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH",
    "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute",
    "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde", "auml",
    "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
    "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash",
    "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml" };

struct ReferenceTables
{
    QHash<QString, char32_t> exact;
    QHash<QString, char32_t> folded; // the small form wins where both exist
};

const ReferenceTables &referenceTables()
{
    // Built on the first lookup and only read afterwards; the language runs a local static's
    // initialiser once even when several threads arrive together.
    static const ReferenceTables tables = [] {
        ReferenceTables r;
        auto add = [&r](const char *name, char32_t code) {
            const QString key = QString::fromLatin1(name);
            r.exact.insert(key, code);
            const QString lower = key.toLower();
            // A small-letter name always takes the folded slot, a capitalised one just when it is
            // free. So &ALPHA; has no exact entry and gives alpha (945), not Alpha (913),
            // whichever was added first.
            if (key == lower || !r.folded.contains(lower))
                r.folded.insert(lower, code);
        };
        for (const NamedReference &ref : kReferences)
            add(ref.name, ref.code);
        // The position gives the code: "copy" is entry 9, so 0xA0 + 9 = 0xA9. The names must
        // therefore stay in code order.
        for (int i = 0; i < 96; ++i)
            add(kLatin1Names[i], char32_t(0xA0 + i));
        return r;
    }();
    return tables;
}

// The code point of a reference name (between '&' and ';'); 0 when none.
char32_t referenceCode(QStringView name)
{
    // For #x41 the digits give 4 * 16 + 1 = 65. Reading stops at the first character foreign to
    // the base, so #65z still gives 65, and # without digits gives 0, which the caller treats as
    // no reference.
    if (name.startsWith(u'#')) {
        int base = 10;
        int i = 1;
        if (name.size() > 1 && (name[1] == u'x' || name[1] == u'X')) {
            base = 16;
            i = 2;
        }
        char32_t value = 0;
        for (; i < name.size(); ++i) {
            const char16_t u = name[i].unicode();
            int digit = -1;
            if (u >= u'0' && u <= u'9')
                digit = u - u'0';
            else if (base == 16 && u >= u'a' && u <= u'f')
                digit = u - u'a' + 10;
            else if (base == 16 && u >= u'A' && u <= u'F')
                digit = u - u'A' + 10;
            if (digit < 0)
                break;
            value = value * char32_t(base) + char32_t(digit);
            // Checked after each digit, so the value is at most 0x10FFFF before the next
            // multiplication and 32 bits cannot overflow.
            if (value > 0x10FFFF)
                return 0;
        }
        return value;
    }
    const ReferenceTables &tables = referenceTables();
    const QString key = name.toString();
    // The exact spelling goes first, because Dagger and dagger are different characters.
    if (const auto it = tables.exact.constFind(key); it != tables.exact.constEnd())
        return it.value();
    return tables.folded.value(key.toLower(), 0);
}

} // namespace

// Works in one pass, so a result is not decoded again: &amp;lt; becomes &lt; and stays so. An '&'
// that starts no known reference is kept as plain text and the scan goes on behind it, so no input
// fails.
QString CXmlDocument::DecodeReferences(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        // At most nine ASCII characters before the ';'.
        qsizetype semicolon = -1;
        // The bound keeps a text full of bare '&' from being searched to its end for each of them.
        for (qsizetype j = i + 1; j < n && j <= i + 10; ++j) {
            if (text[j] == u';') {
                semicolon = j;
                break;
            }
            if (text[j].unicode() >= 0x80)
                break;
        }
        const char32_t code = semicolon > i + 1
            ? referenceCode(QStringView(text).mid(i + 1, semicolon - i - 1))
            : 0;
        // Zero covers a missing ';' as well as an unknown name. Surrogate codes are refused
        // because alone they are no characters and would leave broken UTF-16 in the text.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i = semicolon;
    }
    return out;
}

// ---- encoding

namespace {

// Reads an attribute's value in the tag that starts at tagStart (behind its
// name); "" when absent.
QString attributeValue(QStringView t, int from, int end, QStringView wanted)
{
    // Walks the attributes in order and returns the first whose name matches in any case. It stays
    // below end, so a quote that is never closed gives the rest of that range as the value.
    int i = from;
    while (i < end) {
        while (i < end && isBlank(t[i]))
            ++i;
        if (i >= end || t[i] == u'/' || t[i] == u'>' || t[i] == u'?')
            return QString();
        const int nameStart = i;
        while (i < end && !isBlank(t[i]) && t[i] != u'=' && t[i] != u'/' && t[i] != u'>'
            && t[i] != u'?')
            ++i;
        const QStringView name = t.mid(nameStart, i - nameStart);
        // Just a '=' without a name gets here, the other stops having returned above. It must be
        // stepped over or the loop would stand still.
        if (i == nameStart) {
            ++i;
            continue;
        }
        while (i < end && isBlank(t[i]))
            ++i;
        if (i >= end || t[i] != u'=')
            continue;
        ++i;
        while (i < end && isBlank(t[i]))
            ++i;
        QStringView value;
        if (i < end && (t[i] == u'"' || t[i] == u'\'')) {
            const QChar quote = t[i];
            const int valueStart = ++i;
            while (i < end && t[i] != quote)
                ++i;
            value = t.mid(valueStart, i - valueStart);
            if (i < end)
                ++i;
        } else {
            const int valueStart = i;
            while (i < end && !isBlank(t[i]) && t[i] != u'>' && t[i] != u'/' && t[i] != u'?')
                ++i;
            value = t.mid(valueStart, i - valueStart);
        }
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return value.toString();
    }
    return QString();
}

// From "text/html; charset=gb2312" this gives "gb2312". The first "charset" decides: without a '='
// behind it the result is empty, even if another one follows.
QString charsetOfContent(const QString &content)
{
    // Name by name: "charset" followed by "=" and the name after it.
    static const QString separators = QStringLiteral(" \t\r\n;,=\"'");
    const qsizetype at = content.indexOf(QLatin1String("charset"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    qsizetype i = at + 7;
    while (i < content.size() && isBlank(content[i]))
        ++i;
    if (i >= content.size() || content[i] != u'=')
        return QString();
    ++i;
    while (i < content.size() && isBlank(content[i]))
        ++i;
    const qsizetype start = i;
    while (i < content.size() && !separators.contains(content[i]))
        ++i;
    return content.mid(start, i - start);
}

// The decoder of an encoding name, ready for a new text; the code page 936
// decoder for "" and for names nothing knows. Opening a converter by name
// costs more than decoding a small file: each is opened once per thread and
// kept, a few at most (a program meets few encodings).
QStringDecoder &decoderFor(const QString &name)
{
    static const QHash<QString, QString> aliases {
        { "chinese", "windows-936" },
        { "cn-gb", "windows-936" },
        { "csgb2312", "windows-936" },
        { "csgb231280", "windows-936" },
        { "csiso58gb231280", "windows-936" },
        { "gb2312", "windows-936" },
        { "gb2312-80", "windows-936" },
        { "gb231280", "windows-936" },
        { "gb_2312-80", "windows-936" },
        { "gbk", "windows-936" },
        { "iso-ir-58", "windows-936" },
        { "euc-cn", "windows-936" },
        { "x-euc-cn", "windows-936" },
        { "unicode", "UTF-16LE" },
        { "utf-16", "UTF-16LE" },
        { "unicodefffe", "UTF-16BE" },
        { "x-ansi", "windows-1252" },
        { "us", "windows-1252" },
    };
    const QString fallback = QStringLiteral("windows-936");
    // A decoder carries the state of the text it is reading, so threads do not share one. The
    // reference handed out points into this map; a later call on the same thread may reset or drop
    // that decoder, so decoding has to be finished before it.
    thread_local std::map<QString, QStringDecoder> opened;
    const auto open = [](const QString &real) -> QStringDecoder * {
        auto found = opened.find(real);
        if (found == opened.end()) {
            QStringDecoder decoder(real.toLatin1().constData());
            if (!decoder.isValid())
                return nullptr;
            // Reached with a valid decoder in hand, so an unknown name never empties the map; a
            // ninth encoding does and starts it afresh.
            if (opened.size() >= 8)
                opened.clear();
            found = opened.emplace(real, std::move(decoder)).first;
        }
        // Drops a half-read sequence and the error mark of an earlier text, which LoadBytes would
        // otherwise take through hasError for its own.
        found->second.resetState();
        return &found->second;
    };
    const QString folded = name.toLower();
    // The alias keys are in lower case, hence the folding. A name without an alias goes to the
    // converter in its folded form.
    const QString real = aliases.value(folded, folded);
    QStringDecoder *decoder = nullptr;
    if (!real.isEmpty() && real.size() < 100)
        decoder = open(real);
    return decoder ? *decoder : *open(fallback);
}

// The UTF-8 test: every byte with its high bit set starts a valid sequence,
// and there is at least one.
bool looksLikeUtf8(const QByteArray &bytes)
{
    int sequences = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0)
            break;
        if (!(b & 0x80))
            continue;
        // The lead byte's bits give the length: E4 has 0x20 set and 0x10 clear, so two more bytes
        // must follow, each with its high bit set. A sequence cut off by the end of the data fails
        // the test.
        int length;
        if (!(b & 0x20))
            length = 2;
        else if (!(b & 0x10))
            length = 3;
        else if (!(b & 0x08))
            length = 4;
        else
            return false;
        for (int k = 1; k < length; ++k) {
            if (i + k >= n || !(static_cast<unsigned char>(bytes[i + k]) & 0x80))
                return false;
        }
        i += length - 1;
        ++sequences;
    }
    // Plain ASCII has no sequence and gives false; LoadBytes then decodes it with code page 936,
    // which reads those bytes the same.
    return sequences > 0;
}

} // namespace

// Scans the bytes as Latin-1, where each byte becomes one character. An XML declaration ahead of
// the tags settles the matter, whether or not it names an encoding; otherwise the Content-Type
// meta of an html document is looked for. LoadBytes passes only the beginning of the data, so a
// tag cut off there becomes an ill-formed node reaching to the end, and the search gives "".
QString CXmlDocument::DeclaredEncoding(const QByteArray &bytes)
{
    const QString t = QString::fromLatin1(bytes);
    const QStringView view(t);
    bool tagSeen = false;
    bool piSeen = false;
    bool html = false;
    int pos = 0;
    for (;;) {
        const Node node = scanNode(view, pos);
        if (node.type == NodeType::End || node.length <= 0)
            return QString();
        pos = node.start + node.length;
        const QStringView name = view.mid(node.nameStart, node.nameEnd - node.nameStart);
        switch (node.type) {
        case NodeType::ProcessingInstruction: {
            // A declaration counts just as the first processing instruction and before any tag;
            // later ones are passed over.
            if (piSeen || tagSeen) {
                piSeen = true;
                break;
            }
            piSeen = true;
            int i = node.start + 2;
            const int end = node.start + node.length;
            while (i < end && !isBlank(view[i]) && view[i] != u'?')
                ++i;
            if (view.mid(node.start + 2, i - node.start - 2).compare(u"xml", Qt::CaseInsensitive)
                == 0)
                return attributeValue(view, i, end, u"encoding");
            break;
        }
        case NodeType::StartTag:
            // When the scan meets a start tag other than html first, it gives up at once, so an
            // ordinary XML file is not searched for a meta.
            if (!tagSeen && name.compare(u"html", Qt::CaseInsensitive) != 0)
                return QString();
            tagSeen = true;
            html = true;
            if (name.compare(u"meta", Qt::CaseInsensitive) == 0) {
                const int end = node.start + node.length;
                if (attributeValue(view, node.nameEnd, end, u"http-equiv")
                        .compare(u"Content-Type", Qt::CaseInsensitive)
                    == 0)
                    return charsetOfContent(attributeValue(view, node.nameEnd, end, u"content"));
            }
            break;
        case NodeType::EndTag:
            tagSeen = true;
            if (html && name.compare(u"head", Qt::CaseInsensitive) == 0)
                return QString();
            break;
        default:
            break;
        }
    }
}

// Reads the whole file and hands it to LoadBytes. A failure here discards the previous document
// too: the text is cleared, a lone document entry remains so that index 0 stays usable, and
// m_strResult gets the first line of the reason.
bool CXmlDocument::LoadFile(const QString &path)
{
    m_nFileFlags = 0;
    RegularFile file(path);
    auto fail = [this](const QString &reason) {
        m_strText.clear();
        m_elements.assign(1, Element());
        m_strResult = reason.section(QLatin1Char('\n'), 0, 0);
        ResetPosition();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法打开文件:%1").arg(file.errorString()));
    // Tested before reading, so that an oversized file is not brought into memory. LoadBytes
    // repeats the test for callers with bytes of their own.
    if (file.size() > kMaxFileSize)
        return fail(QStringLiteral("文件太大(%1字节)").arg(file.size()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got even after an error, so without this test part of a file would
    // be parsed as the whole.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("无法读取文件:%1").arg(file.errorString()));
    file.close();
    return LoadBytes(std::move(bytes));
}

// Picks the encoding by byte-order mark, then declaration, then a leading '<', and last by testing
// the bytes. m_strResult ends up as the encoding, the length notes and any problem Parse found.
// False after decoding means not well-formed, and the elements that were read can still be walked.
bool CXmlDocument::LoadBytes(QByteArray bytes)
{
    // Clears kIgnoreCase as well, so end tags are matched by exact case during a load. SetText
    // leaves the flags alone.
    m_nFileFlags = 0;
    if (bytes.size() > kMaxFileSize) {
        m_strText.clear();
        m_elements.assign(1, Element());
        m_strResult = QStringLiteral("文件太大(%1字节)").arg(bytes.size());
        ResetPosition();
        return false;
    }
    // Byte-order marks, then what the first 1,024 bytes declare.
    QString encoding;
    QString result;
    int unit = 1;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringLiteral("UTF-8");
        m_nFileFlags |= kUtf8Bom;
        bytes.remove(0, 3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringLiteral("UTF-16LE");
        m_nFileFlags |= kUtf16LE;
        unit = 2;
        bytes.remove(0, 2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringLiteral("UTF-16BE");
        m_nFileFlags |= kUtf16BE;
        unit = 2;
        bytes.remove(0, 2);
    }
    if (!encoding.isEmpty()) {
        result = encoding + QStringLiteral(" 字节顺序标记 + ");
    } else {
        encoding = DeclaredEncoding(bytes.left(1024));
        // XML without a mark or declaration is UTF-8 by its standard, so a leading '<' is enough
        // and the byte test below is skipped.
        if (encoding.isEmpty() && bytes.startsWith('<'))
            encoding = QStringLiteral("UTF-8");
        if (!encoding.isEmpty())
            result = encoding + QLatin1Char(' ');
    }

    QString notes;
    // Stays empty in the branches for empty input and for UTF-32, and Parse then reports an empty
    // document.
    QString text;
    if (bytes.isEmpty()) {
        notes = QStringLiteral("长度0 ");
    } else if (unit == 2) {
        QByteArray units;
        units.reserve(bytes.size());
        int nulls = 0;
        const bool bigEndian = m_nFileFlags & kUtf16BE;
        // Takes whole pairs, so an odd last byte is dropped. Big-endian pairs are swapped, which
        // is why one UTF-16LE decoder serves both orders.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            char lo = bytes[i];
            char hi = bytes[i + 1];
            if (bigEndian)
                std::swap(lo, hi);
            if (lo == 0 && hi == 0) {
                ++nulls;
                continue;
            }
            units += lo;
            units += hi;
        }
        notes = QStringLiteral("长度%1 ").arg(bytes.size() / 2);
        if (nulls)
            notes += QStringLiteral("(去掉%1个空字符) ").arg(nulls);
        if (bigEndian)
            notes += QStringLiteral("已交换字节顺序 ");
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder.decode(units);
        notes += QStringLiteral("转为%1字节 ").arg(text.size() * 2);
        if (decoder.hasError())
            notes += QStringLiteral("(转换时丢失了字符!) ");
    } else if (encoding.startsWith(QLatin1String("UTF-32"))) {
        // Four-byte units cannot be read as 8-bit text.
        notes = QStringLiteral("长度%1 ").arg(bytes.size());
    } else {
        const qsizetype before = bytes.size();
        bytes.removeIf([](char c) { return c == 0; });
        notes = QStringLiteral("长度%1 ").arg(before);
        if (before != bytes.size())
            notes += QStringLiteral("(去掉%1个空字符) ").arg(before - bytes.size());
        bool detected = false;
        // Without mark, declaration or leading '<' the bytes themselves decide. When the test
        // fails, encoding stays "", which decoderFor turns into code page 936.
        if (encoding.isEmpty()) {
            detected = looksLikeUtf8(bytes);
            if (detected)
                encoding = QStringLiteral("UTF-8");
            result = detected ? QStringLiteral("UTF-8 ") : QStringLiteral("ANSI ");
        }
        QStringDecoder &decoder = decoderFor(encoding);
        text = decoder.decode(bytes);
        notes += QStringLiteral("转为长度%1 ").arg(text.size());
        if (decoder.hasError())
            notes += QStringLiteral("(转换时丢失了字符!) ");
        if (result == QLatin1String("ANSI ") || detected)
            notes += QStringLiteral("(按UTF-8检测) ");
    }
    // Still empty just for empty input without a byte-order mark.
    if (result.isEmpty())
        result = QStringLiteral("ANSI ");
    m_strText = text;
    m_strResult.clear();
    Parse();
    // Parse leaves its problem in m_strResult, so it is saved before the load report takes that
    // place.
    const QString problem = m_strResult;
    m_strResult = result + notes;
    if (!problem.isEmpty())
        m_strResult += QLatin1Char(' ') + problem;
    return IsWellFormed();
}

bool CXmlDocument::SetText(const QString &text)
{
    m_strText = text;
    m_strResult.clear();
    Parse();
    return IsWellFormed();
}

// Well-formed means that the document entry carries no error flag and that there is exactly one
// root: a first child without a following sibling.
bool CXmlDocument::IsWellFormed() const
{
    if (m_elements.empty())
        return false;
    const Element &doc = m_elements.front();
    if (doc.nLevelFlags & kNotWellFormed || doc.iFirstChild == 0)
        return false;
    return m_elements[size_t(doc.iFirstChild)].iNextSibling == 0;
}

// Puts the position before the first root, with no current element. Parse needs this because old
// indexes mean nothing once m_elements is rebuilt.
void CXmlDocument::ResetPosition()
{
    m_iParent = 0;
    m_iCurrent = 0;
    m_iChild = 0;
    m_nPosType = 0;
}

// Stops at more characters than the name scan in scanNode, '=' and quotes among them. If offset
// already stands on a stop, the result is still one further, though not past the end of the text.
int CXmlDocument::TagNameEnd(int offset) const
{
    static const QString stops = QStringLiteral(" \t\n\r<>=\\/?!\"';");
    const int n = int(m_strText.size());
    int i = offset;
    while (i < n && !stops.contains(m_strText[i]))
        ++i;
    return i == offset ? qMin(i + 1, n) : i;
}

// Compares the tag name with the beginning of name, which may carry more behind it. "item/x" and
// "item[2]" match the tag item, as '/' and '[' may follow; "items" does not, nor does the shorter
// "ite".
bool CXmlDocument::NameMatches(int element, const QString &name) const
{
    int start = m_elements[size_t(element)].nOffset + 1;
    const int n = int(m_strText.size());
    while (start < n && isBlank(m_strText[start]))
        ++start;
    const int end = TagNameEnd(start);
    const QStringView tagName = QStringView(m_strText).mid(start, end - start);
    if (tagName.size() > name.size())
        return false;
    const Qt::CaseSensitivity cs
        = (m_nFileFlags & kIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (QStringView(name).left(tagName.size()).compare(tagName, cs) != 0)
        return false;
    if (name.size() == tagName.size())
        return true;
    const QChar next = name[tagName.size()];
    return next == u' ' || next == u'=' || next == u'/' || next == u'[' || next == u']';
}

// Rebuilds m_elements from m_strText in one pass with a stack of open elements. Markup errors do
// not stop it: they raise flags, and unpaired tags are repaired into a tree that can still be
// walked. The depth and work limits do stop it, leaving the elements read so far.
void CXmlDocument::Parse()
{
    const QStringView t(m_strText);
    const int n = int(t.size());
    m_elements.clear();
    m_elements.reserve(size_t(n / 64 + 8));
    // The document entry has to come first: 0 ends the child and sibling chains and is the parent
    // of the roots.
    m_elements.emplace_back();
    QString message;
    auto note = [&message](QString text) {
        if (message.isEmpty())
            message = std::move(text);
    };
    auto nameOf = [this](int e) {
        const int start = m_elements[size_t(e)].nOffset + 1;
        return m_strText.mid(start, TagNameEnd(start) - start);
    };
    if (n == 0) {
        m_elements[0].nLevelFlags |= kNotWellFormed;
        m_strResult = QStringLiteral("空文档");
        ResetPosition();
        return;
    }
    std::vector<int> open; // innermost last
    open.reserve(6);
    int firstElement = 0;
    auto innermost = [&open] { return open.empty() ? 0 : open.back(); };

    // Closes an open element that was never ended: its children become its
    // following siblings under its own parent.
    // Mismatched end tags make the work grow with the square of the nesting;
    // past this many steps a document is refused rather than read for ever.
    qint64 budget = kMaxWorkSteps;
    // Relies on e being the last child of its parent, which holds for an open element because
    // later nodes go inside it. Its children can therefore be hung on right behind it. In
    // <a><b><c></a>, closing b moves c after it, so a ends up with the children b and c.
    auto closeNeverEnded = [this, &budget](int e) {
        Element &el = m_elements[size_t(e)];
        el.nTotalLen = el.nOpenTagLen;
        // Zero is what makes GetElementContent and GetElementText return an empty string for this
        // element.
        el.nCloseTagLen = 0;
        el.nLevelFlags |= kNeverEnded;
        const int parent = el.iParent;
        // The ill-formed spot lies in content that now belongs to the parent, so the mark moves up
        // with it.
        if (el.nLevelFlags & kIllFormedInside) {
            el.nLevelFlags &= ~kIllFormedInside;
            m_elements[size_t(parent)].nLevelFlags |= kIllFormedInside;
        }
        m_elements[0].nLevelFlags |= kNotWellFormed;
        const int first = el.iFirstChild;
        if (first == 0)
            return;
        // A first child's iPrevSibling holds the last child, so the end of the chain is known
        // without walking it.
        const int last = m_elements[size_t(first)].iPrevSibling;
        for (int c = first; c != 0; c = m_elements[size_t(c)].iNextSibling) {
            m_elements[size_t(c)].iParent = parent;
            --budget;
        }
        // Splices the children in behind e: their first member stops being a first child, and the
        // parent's first child must point back to the new last one. This also works when e itself
        // is that first child.
        m_elements[size_t(first)].nLevelFlags &= ~kFirstChild;
        m_elements[size_t(first)].iPrevSibling = e;
        m_elements[size_t(e)].iNextSibling = first;
        m_elements[size_t(e)].iFirstChild = 0;
        m_elements[size_t(last)].iNextSibling = 0;
        const int parentFirst = m_elements[size_t(parent)].iFirstChild;
        m_elements[size_t(parentFirst)].iPrevSibling = last;
    };

    int pos = 0;
    bool tooDeep = false;
    QString refusal; // a document refused part-way: said above any other problem
    // A break inside the switch leaves just the switch, so these conditions are what ends the loop
    // after a refusal.
    while (pos < n && !tooDeep && refusal.isEmpty()) {
        if (budget <= 0) {
            m_elements[0].nLevelFlags |= kNotWellFormed;
            refusal = QStringLiteral("文档太复杂(偏移%1)").arg(pos);
            break;
        }
        const Node node = scanNode(t, pos);
        if (node.type == NodeType::End || node.length <= 0)
            break;
        // Advanced before the switch because the EndTag case uses pos as the offset just behind
        // the end tag.
        pos = node.start + node.length;
        switch (node.type) {
        case NodeType::StartTag: {
            if (open.size() >= size_t(kMaxDepth)) {
                m_elements[0].nLevelFlags |= kNotWellFormed;
                refusal = QStringLiteral("元素嵌套超过%1层(偏移%2)")
                              .arg(kMaxDepth)
                              .arg(node.start);
                tooDeep = true;
                break;
            }
            const int parent = innermost();
            const int e = int(m_elements.size());
            Element el;
            el.nOffset = node.start;
            el.nOpenTagLen = node.length;
            el.nTotalLen = node.length;
            // The depth shares this field with the flag bits. It is the number of elements open
            // around this one, 0 for a root.
            el.nLevelFlags = int(open.size());
            el.iParent = parent;
            Element &p = m_elements[size_t(parent)];
            // Children are chained through iNextSibling, ending in 0, while the first child's
            // iPrevSibling points to the last. A lone child points to itself, so appending never
            // has to walk the chain.
            if (p.iFirstChild == 0) {
                p.iFirstChild = e;
                el.iPrevSibling = e;
                el.nLevelFlags |= kFirstChild;
            } else {
                const int last = m_elements[size_t(p.iFirstChild)].iPrevSibling;
                m_elements[size_t(last)].iNextSibling = e;
                m_elements[size_t(p.iFirstChild)].iPrevSibling = e;
                el.iPrevSibling = last;
            }
            // push_back may move the elements and leave p dangling, so the parent's links are set
            // before it.
            m_elements.push_back(el);
            if (firstElement == 0)
                firstElement = e;
            if (!node.empty)
                open.push_back(e);
            break;
        }
        case NodeType::EndTag: {
            const QString name = m_strText.mid(node.nameStart, node.nameEnd - node.nameStart);
            auto match = open.rend();
            // Searches from the innermost element outwards, so an end tag can reach past elements
            // that were never ended. Each comparison uses up budget, even when nothing matches.
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                --budget;
                if (NameMatches(*it, name)) {
                    match = it;
                    break;
                }
            }
            if (match == open.rend()) {
                // An end tag without a partner closes nothing; it just leaves its mark on the
                // document and on the element it stands in.
                m_elements[0].nLevelFlags |= kNotWellFormed;
                m_elements[size_t(innermost())].nLevelFlags |= kIllFormedInside;
                note(QStringLiteral("偏移%2处的结束标记'%1'没有开始标记")
                         .arg(name)
                         .arg(node.start));
                break;
            }
            const int matched = *match;
            if (match != open.rbegin()) {
                const int inner = open.back();
                note(QStringLiteral(
                         "偏移%2处的结束标记'%1'与偏移%4处的开始标记'%3'不匹配")
                         .arg(name)
                         .arg(node.start + 1)
                         .arg(nameOf(inner))
                         .arg(m_elements[size_t(inner)].nOffset));
            }
            // The elements inside the matched one never ended. Closed
            // outermost first, each child moves once, to the element it ends
            // under, rather than once for every level it was nested in.
            const auto neverEnded = match.base();
            // base() of the reverse iterator points one past the matched element. With a, b and c
            // open and a matched, b and c are closed here, and a is left for pop_back below.
            for (auto it = neverEnded; it != open.end(); ++it)
                closeNeverEnded(*it);
            open.erase(neverEnded, open.end());
            Element &el = m_elements[size_t(matched)];
            // Runs from the start tag's '<' to behind the end tag. For <a>xy</a> at 0 that is 9,
            // and the tag lengths 3 and 4 leave the 2 characters that GetElementContent cuts out.
            el.nTotalLen = pos - el.nOffset;
            el.nCloseTagLen = node.length;
            open.pop_back();
            break;
        }
        case NodeType::IllFormed:
            m_elements[0].nLevelFlags |= kNotWellFormed;
            m_elements[size_t(innermost())].nLevelFlags |= kIllFormedInside;
            note(node.message);
            break;
        default:
            break;
        }
    }
    // Elements are still open here when the text ended too early or was refused part-way. The
    // innermost is named in the message; closing again runs outermost first.
    if (!open.empty()) {
        note(QStringLiteral("偏移%2处的元素'%1'没有结束")
                 .arg(nameOf(open.back()))
                 .arg(m_elements[size_t(open.back())].nOffset));
        for (const int e : open)
            closeNeverEnded(e);
        open.clear();
    }
    Element &doc = m_elements[0];
    doc.nTotalLen = n;
    // Either message below replaces one noted earlier. An unclosed root with children is reported
    // as having siblings, since closeNeverEnded has just turned its children into them.
    if (firstElement == 0) {
        message = QStringLiteral("没有根元素");
        doc.nLevelFlags |= kNotWellFormed;
    } else {
        doc.iFirstChild = firstElement;
        if (m_elements[size_t(firstElement)].iNextSibling != 0) {
            message = QStringLiteral("根元素有同级元素");
            doc.nLevelFlags |= kNotWellFormed;
        }
    }
    m_strResult = refusal.isEmpty() ? message : refusal;
    ResetPosition();
}

// Searches behind the current element, or from the parent's first child when none is current, so
// repeated calls give the matches in order. An empty name matches any element. A miss leaves the
// position as it was, and siblings already passed are not searched again.
bool CXmlDocument::FindChild(const QString &name)
{
    if (m_elements.empty())
        return false;
    int candidate = m_iCurrent ? m_elements[size_t(m_iCurrent)].iNextSibling
                               : m_elements[size_t(m_iParent)].iFirstChild;
    for (; candidate != 0; candidate = m_elements[size_t(candidate)].iNextSibling) {
        if (name.isEmpty() || NameMatches(candidate, name)) {
            m_iCurrent = candidate;
            m_iParent = m_elements[size_t(candidate)].iParent;
            m_iChild = 0;
            m_nPosType = 1;
            return true;
        }
    }
    return false;
}

// Makes the current element the parent, so that FindChild searches among its children; fails when
// there is no current element.
bool CXmlDocument::EnterElement()
{
    if (m_iCurrent == 0 || m_nPosType != 1)
        return false;
    m_iParent = m_iCurrent;
    // After FindChild m_iChild is 0, which puts the position before the first child. After
    // LeaveElement it is the child that was left, so entering again resumes there.
    m_iCurrent = m_iChild;
    m_iChild = 0;
    m_nPosType = m_iCurrent ? 1 : 0;
    return true;
}

// The parent becomes current again and the child is remembered for EnterElement. At the top level,
// where the parent is the document entry, nothing moves and the result is false.
bool CXmlDocument::LeaveElement()
{
    if (m_iParent == 0)
        return false;
    m_iChild = m_iCurrent;
    m_iCurrent = m_iParent;
    m_iParent = m_elements[size_t(m_iCurrent)].iParent;
    m_nPosType = 1;
    return true;
}

// Returns the raw text between the tags, with inner markup and references as they stand. An
// element without an end tag, whether empty or never ended, gives "".
QString CXmlDocument::GetElementContent() const
{
    if (m_iCurrent == 0)
        return QString();
    const Element &el = m_elements[size_t(m_iCurrent)];
    if (el.nCloseTagLen == 0)
        return QString();
    const int start = el.nOffset + el.nOpenTagLen;
    return m_strText.mid(start, el.nOffset + el.nTotalLen - el.nCloseTagLen - start);
}

// Gives the decoded text of an element without child elements. With children the result is "", so
// mixed content has to be read through GetElementContent.
QString CXmlDocument::GetElementText() const
{
    if (m_iCurrent == 0)
        return QString();
    const Element &el = m_elements[size_t(m_iCurrent)];
    if (el.iFirstChild != 0 || el.nCloseTagLen == 0)
        return QString();
    const QString content = GetElementContent();
    // Without a '<' there is no comment or CDATA section to sort out, so the content is decoded
    // whole, blanks included.
    if (!content.contains(u'<'))
        return DecodeReferences(content);
    QString out;
    const QStringView view(content);
    int pos = 0;
    while (pos < content.size()) {
        const Node node = scanNode(view, pos);
        if (node.type == NodeType::End || node.length <= 0)
            break;
        pos = node.start + node.length;
        // Text is decoded, CDATA goes in as written, and comments, processing instructions and
        // blank runs between them add nothing. <![CDATA[a<b]]> has length 15; skipping 9
        // characters and taking 15 - 12 = 3 gives a<b.
        if (node.type == NodeType::Text)
            out += DecodeReferences(content.mid(node.start, node.length));
        else if (node.type == NodeType::CData)
            out += view.mid(node.start + 9, node.length - 12);
    }
    return out;
}

// Ends the name by the rule of TagNameEnd, so the result is the same text that NameMatches
// compares.
QString CXmlDocument::GetTagName() const
{
    if (m_iCurrent == 0)
        return QString();
    const int start = m_elements[size_t(m_iCurrent)].nOffset + 1;
    return m_strText.mid(start, TagNameEnd(start) - start);
}
