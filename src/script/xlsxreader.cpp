#include "script/xlsxreader.h"

#include "platform/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// The folder part of a part name ("xl/workbook.xml" -> "xl/").
QString PartFolder(const QString &part)
{
    const qsizetype cut = part.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? QString() : part.left(cut + 1);
}

// A relationship target, relative to the folder of its source part unless it
// starts with "/".
QString ResolveTarget(const QString &sourceFolder, const QString &target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : sourceFolder + target;
    path = QDir::cleanPath(path);
    while (path.startsWith(QLatin1String("../")))
        path.remove(0, 3);
    return path;
}

// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
QString RelationshipsPart(const QString &part)
{
    const QString folder = PartFolder(part);
    return folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
}

struct Relationship
{
    QString type;
    QString target;
};

QHash<QString, Relationship> ParseRelationships(const QByteArray &xml, const QString &sourcePart)
{
    QHash<QString, Relationship> result;
    QXmlStreamReader reader(xml);
    const QString folder = PartFolder(sourcePart);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        result.insert(a.value(QLatin1String("Id")).toString(),
            { a.value(QLatin1String("Type")).toString(),
                ResolveTarget(folder, a.value(QLatin1String("Target")).toString()) });
    }
    return result;
}

// Texts of the package may hold characters XML cannot carry, written as
// "_xHHHH_" ("_x000D_" for a carriage return, "_x005F_" for "_" itself).
QString DecodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x')
            && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// "AB12" -> zero-based row 11, column 27; false when it is no cell reference
// or lies outside the grid.
bool ParseCellReference(QByteArrayView ref, int &row, int &column)
{
    qsizetype i = 0;
    qint64 col = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        if (col > kMaxColumns)
            return false;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9')
            return false;
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

// The kinds of cell a "t" attribute gives; what is not known is read as a
// number when it is one, else as text.
enum class CellType { Number, Shared, Inline, Formula, Boolean, Error, Date, Other };

CellType TypeOf(QByteArrayView t)
{
    static const std::pair<const char *, CellType> kTypes[] = {
        { "n", CellType::Number },
        { "s", CellType::Shared },
        { "inlineStr", CellType::Inline },
        { "str", CellType::Formula },
        { "b", CellType::Boolean },
        { "e", CellType::Error },
        { "d", CellType::Date },
    };
    if (t.isEmpty())
        return CellType::Number;
    for (const auto &[name, type] : kTypes) {
        if (t == name)
            return type;
    }
    return CellType::Other;
}

// The cells a worksheet part announces in its <dimension> ("A1:I65536") near
// its head, capped by what its size can hold (no stored cell takes fewer
// than 16 bytes); 0 when it announces nothing.
size_t ExpectedCellCount(QByteArrayView xml, qint64 partSize)
{
    const qsizetype at = xml.first(std::min<qsizetype>(xml.size(), 4096)).indexOf("<dimension");
    if (at < 0)
        return 0;
    const qsizetype open = xml.indexOf("ref=\"", at);
    const qsizetype close = open < 0 ? -1 : xml.indexOf('"', open + 5);
    if (close < 0)
        return 0;
    const QByteArrayView ref = xml.sliced(open + 5, close - open - 5);
    const qsizetype colon = ref.indexOf(':');
    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    if (colon < 0 || !ParseCellReference(ref.first(colon), firstRow, firstColumn)
        || !ParseCellReference(ref.sliced(colon + 1), lastRow, lastColumn))
        return 0;
    const qint64 cells = (qint64(std::abs(lastRow - firstRow)) + 1)
        * (qint64(std::abs(lastColumn - firstColumn)) + 1);
    return size_t(std::min<qint64>(cells, partSize / 16));
}

// A pull scanner for the two big parts of a package (shared strings and
// worksheets), several times faster than QXmlStreamReader on them. It checks
// what the readers rely on: tags close in order, entities are the five
// predefined ones or character references, nothing runs past the end; a
// document type declaration is refused (no entity expansion at all).
//
// It scans a whole document, or one that a source hands over piece by piece
// as the part inflates, so that a part of a hundred megabytes is never held
// whole. Views it gives (names, attributes, texts) stay valid until the next
// call of Next().
class XmlScanner
{
public:
    enum Token { StartElement, EndElement, Text, End, Error };
    // Fills at most room bytes at into; the count, 0 at the end, -1 on failure.
    using Source = std::function<qint64(char *into, qint64 room)>;

    explicit XmlScanner(QByteArray xml, Source source = {}, qsizetype chunk = 1 << 20)
        : m_buffer(std::move(xml))
        , m_xml(m_buffer)
        , m_source(std::move(source))
        , m_chunk(chunk)
        , m_atEnd(!m_source)
    { }
    // Makes this a piece of a larger document, at offset base of it, cut
    // where only its root element (qualified name) is open: inside the root
    // from its start unless it is the first piece, and inside it at its end
    // unless it is the last.
    void ScanPiece(QByteArrayView root, qint64 base, bool first, bool last)
    {
        m_base = base;
        if (!first) {
            m_openNames.assign(root.data(), size_t(root.size()));
            m_openEnds.assign(1, m_openNames.size());
        }
        if (!last)
            m_rootAtEnd.assign(root.data(), size_t(root.size()));
    }

    Token Next();
    // Local name of the current element, without its namespace prefix.
    QByteArrayView Name() const { return m_localName; }
    // The name with its prefix, as the start tag writes it.
    QByteArrayView QualifiedName() const { return m_qualifiedName; }
    // Raw value of an attribute of the current start tag, by local name.
    QByteArrayView Attribute(QByteArrayView localName) const;
    // Appends the current text token as UTF-8, entities decoded and line
    // ends normalised; false on a bad entity.
    bool AppendTextUtf8(QByteArray &out);
    QString ErrorString() const { return m_error; }
    // The source failed; it tells why.
    bool SourceFailed() const { return m_sourceFailed; }

private:
    Token Fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1(第%2字节)").arg(message).arg(m_base + m_pos);
        return Error;
    }
    // A token that runs past the bytes at hand: more are fetched and the
    // token is scanned again, or, at the end of the document, it fails.
    bool Refill();
    // Where needle begins at or after from. When the bytes at hand end
    // first, more are fetched and the token is to be scanned again (kRetry),
    // or at the end of the document it fails with message (kFailed).
    static constexpr qsizetype kRetry = -1, kFailed = -2;
    qsizetype FindEnd(const char *needle, qsizetype from, const char16_t *message)
    {
        const qsizetype end = m_xml.indexOf(QByteArrayView(needle), from);
        if (end >= 0)
            return end;
        if (m_atEnd) {
            Fail(QString::fromUtf16(message));
            return kFailed;
        }
        return Refill() ? kRetry : kFailed;
    }

    QByteArray m_buffer;
    QByteArrayView m_xml; // the bytes of m_buffer at hand
    Source m_source;
    qsizetype m_chunk;
    bool m_atEnd;
    std::string m_rootAtEnd; // the element left open where a piece ends
    bool m_sourceFailed = false;
    qint64 m_base = 0; // document offset of m_xml's first byte
    qsizetype m_pos = 0;
    QByteArrayView m_localName;
    QByteArrayView m_qualifiedName;
    QByteArrayView m_attributes;
    QByteArrayView m_text;
    bool m_textIsRaw = false; // CDATA: no entities
    bool m_pendingEnd = false;
    // Names of the open elements, one after the other, and where each ends;
    // copies, since the bytes they were read from move on.
    std::string m_openNames;
    std::vector<size_t> m_openEnds;
    QString m_error;
};

bool XmlScanner::Refill()
{
    if (m_atEnd)
        return false;
    // What is left moves to the front; a token longer than the bytes read
    // so far doubles the room, so a long one is scanned a few times at most.
    const qsizetype keep = m_xml.size() - m_pos;
    const qsizetype room = std::max(m_chunk, keep);
    if (m_buffer.size() < keep + room)
        m_buffer.resize(keep + room);
    char *data = m_buffer.data();
    if (keep > 0 && m_pos > 0)
        std::memmove(data, data + m_pos, size_t(keep));
    m_base += m_pos;
    m_pos = 0;
    const qint64 n = m_source(data + keep, room);
    if (n < 0) {
        m_sourceFailed = true;
        m_atEnd = true;
        m_xml = QByteArrayView(data, keep);
        Fail(QStringLiteral("读取中断"));
        return false;
    }
    if (n == 0)
        m_atEnd = true;
    m_xml = QByteArrayView(data, keep + qsizetype(n));
    return true;
}

template <size_t N> bool NameIs(QByteArrayView name, const char (&literal)[N])
{
    return name.size() == qsizetype(N - 1) && std::memcmp(name.data(), literal, N - 1) == 0;
}

// A text with neither entities nor carriage returns is taken as it stands.
bool IsPlainText(QByteArrayView text)
{
    return text.isEmpty()
        || (!std::memchr(text.data(), '&', size_t(text.size()))
            && !std::memchr(text.data(), '\r', size_t(text.size())));
}

// What a byte means to the tag scanning: inside a name, what ends it (and
// the colon of a prefix); between a tag's attributes, what the scan must
// stop at (quotes, the tag's end, a stray '<').
enum : quint8 { NameEnd = 1, NameColon = 2, TagStop = 4 };
constexpr std::array<quint8, 256> kByteClass = [] {
    std::array<quint8, 256> table {};
    for (const char c : { ' ', '\t', '\r', '\n', '/', '>' })
        table[quint8(c)] |= NameEnd;
    table[quint8(':')] |= NameColon;
    for (const char c : { '"', '\'', '>', '<' })
        table[quint8(c)] |= TagStop;
    return table;
}();

// Null when c is not at or after from. An empty view may have no bytes at
// all (a null array's view), and memchr must never see its null pointer.
const char *FindByte(QByteArrayView text, qsizetype from, char c)
{
    if (from >= text.size())
        return nullptr;
    return static_cast<const char *>(
        std::memchr(text.data() + from, c, size_t(text.size() - from)));
}

XmlScanner::Token XmlScanner::Next()
{
    if (!m_error.isEmpty())
        return Error;
    if (m_pendingEnd) {
        m_pendingEnd = false;
        return EndElement;
    }
    for (;;) {
        // Enough bytes at hand to tell what the next token is.
        while (!m_atEnd && m_xml.size() - m_pos < 16) {
            if (!Refill())
                return Error;
        }
        if (m_pos >= m_xml.size()) {
            if (m_openNames != m_rootAtEnd || m_openEnds.size() != (m_rootAtEnd.empty() ? 0 : 1))
                return Fail(QStringLiteral("文档意外结束"));
            return End;
        }
        if (m_xml[m_pos] != '<') {
            const char *lt = FindByte(m_xml, m_pos, '<');
            qsizetype end = lt ? lt - m_xml.data() : -1;
            if (end < 0) {
                // A text is handed over whole: it may go on in the next bytes.
                if (!m_atEnd) {
                    if (!Refill())
                        return Error;
                    continue;
                }
                end = m_xml.size();
            }
            m_text = m_xml.sliced(m_pos, end - m_pos);
            m_textIsRaw = false;
            m_pos = end;
            return Text;
        }
        const char next = m_pos + 1 < m_xml.size() ? m_xml[m_pos + 1] : '\0';
        if (next == '?') {
            const qsizetype end = FindEnd("?>", m_pos + 2, u"处理指令没有结束");
            if (end == kRetry)
                continue;
            if (end == kFailed)
                return Error;
            m_pos = end + 2;
            continue;
        }
        if (next == '!') {
            const QByteArrayView rest = m_xml.sliced(m_pos);
            if (rest.startsWith("<!--")) {
                const qsizetype end = FindEnd("-->", m_pos + 4, u"注释没有结束");
                if (end == kRetry)
                    continue;
                if (end == kFailed)
                    return Error;
                m_pos = end + 3;
                continue;
            }
            if (rest.startsWith("<![CDATA[")) {
                const qsizetype end = FindEnd("]]>", m_pos + 9, u"CDATA段没有结束");
                if (end == kRetry)
                    continue;
                if (end == kFailed)
                    return Error;
                m_text = m_xml.sliced(m_pos + 9, end - m_pos - 9);
                m_textIsRaw = true;
                m_pos = end + 3;
                return Text;
            }
            return Fail(QStringLiteral("不接受文档类型声明"));
        }
        const bool closing = next == '/';
        const char *const data = m_xml.data();
        const qsizetype size = m_xml.size();
        qsizetype i = m_pos + (closing ? 2 : 1);
        const qsizetype nameStart = i;
        qsizetype localStart = i;
        for (; i < size; ++i) {
            const quint8 kind = kByteClass[quint8(data[i])];
            if (kind & NameEnd)
                break;
            if ((kind & NameColon) && localStart == nameStart)
                localStart = i + 1;
        }
        const QByteArrayView name = m_xml.sliced(nameStart, i - nameStart);
        if (name.isEmpty() && i < size)
            return Fail(QStringLiteral("标记没有名称"));
        // The tag ends at the first '>' outside quotes; quoted values are
        // stepped over whole.
        const qsizetype attributesStart = i;
        bool complete = false;
        while (i < size) {
            while (i < size && !(kByteClass[quint8(data[i])] & TagStop))
                ++i;
            if (i >= size)
                break;
            const char c = data[i];
            if (c == '>') {
                complete = true;
                break;
            }
            if (c == '<')
                return Fail(QStringLiteral("标记中有'<'"));
            const char *close = FindByte(m_xml, i + 1, c);
            if (!close) {
                i = size;
                break;
            }
            i = close - data + 1;
        }
        if (!complete) {
            if (m_atEnd)
                return Fail(name.isEmpty() ? QStringLiteral("标记没有名称")
                                           : QStringLiteral("标记没有结束"));
            if (!Refill())
                return Error;
            continue;
        }
        m_pos = i + 1;
        m_localName = QByteArrayView(data + localStart, nameStart + name.size() - localStart);
        m_qualifiedName = name;
        if (closing) {
            const size_t start = m_openEnds.size() < 2 ? 0 : m_openEnds[m_openEnds.size() - 2];
            if (m_openEnds.empty() || m_openNames.size() - start != size_t(name.size())
                || std::memcmp(m_openNames.data() + start, name.data(), size_t(name.size())) != 0)
                return Fail(QStringLiteral("结束标记不匹配"));
            m_openEnds.pop_back();
            m_openNames.resize(start);
            return EndElement;
        }
        const bool selfClosing = m_xml[i - 1] == '/';
        m_attributes = m_xml.sliced(attributesStart, i - attributesStart - (selfClosing ? 1 : 0));
        if (selfClosing) {
            m_pendingEnd = true;
        } else {
            m_openNames.append(name.data(), size_t(name.size()));
            m_openEnds.push_back(m_openNames.size());
        }
        return StartElement;
    }
}

QByteArrayView XmlScanner::Attribute(QByteArrayView localName) const
{
    qsizetype i = 0;
    const QByteArrayView a = m_attributes;
    while (i < a.size()) {
        while (i < a.size() && (a[i] == ' ' || a[i] == '\t' || a[i] == '\r' || a[i] == '\n'))
            ++i;
        const qsizetype nameStart = i;
        while (i < a.size() && a[i] != '=' && a[i] != ' ' && a[i] != '\t' && a[i] != '\r'
            && a[i] != '\n')
            ++i;
        const QByteArrayView qualified = a.sliced(nameStart, i - nameStart);
        const qsizetype colon = qualified.indexOf(':');
        // Namespace declarations ("xmlns:r") are no attributes of the element.
        const QByteArrayView name = qualified.startsWith("xmlns") ? QByteArrayView()
            : colon >= 0                                          ? qualified.sliced(colon + 1)
                                                                  : qualified;
        while (i < a.size() && a[i] != '"' && a[i] != '\'')
            ++i;
        if (i >= a.size())
            break;
        const char quote = a[i];
        const qsizetype valueStart = ++i;
        while (i < a.size() && a[i] != quote)
            ++i;
        if (!name.isEmpty() && name == localName)
            return a.sliced(valueStart, i - valueStart);
        ++i;
    }
    return {};
}

bool XmlScanner::AppendTextUtf8(QByteArray &decoded)
{
    if (m_textIsRaw || IsPlainText(m_text)) {
        decoded += m_text;
        return true;
    }
    decoded.reserve(decoded.size() + m_text.size());
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        const char c = m_text[i];
        if (c == '\r') {
            decoded += '\n';
            if (i + 1 < m_text.size() && m_text[i + 1] == '\n')
                ++i;
            continue;
        }
        if (c != '&') {
            decoded += c;
            continue;
        }
        const qsizetype end = m_text.indexOf(';', i);
        if (end < 0 || end - i > 12) {
            Fail(QStringLiteral("实体不正确"));
            return false;
        }
        const QByteArrayView entity = m_text.sliced(i + 1, end - i - 1);
        if (entity == "lt")
            decoded += '<';
        else if (entity == "gt")
            decoded += '>';
        else if (entity == "amp")
            decoded += '&';
        else if (entity == "quot")
            decoded += '"';
        else if (entity == "apos")
            decoded += '\'';
        else if (entity.startsWith('#')) {
            bool ok = false;
            const uint code = entity.startsWith("#x")
                ? entity.sliced(2).toByteArray().toUInt(&ok, 16)
                : entity.sliced(1).toByteArray().toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                Fail(QStringLiteral("字符引用不正确"));
                return false;
            }
            decoded += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1).toUtf8();
        } else {
            Fail(QStringLiteral("未定义的实体"));
            return false;
        }
        i = end;
    }
    return true;
}

// The text of the current element (its text tokens, not those of children)
// as UTF-8; the scanner ends on its end tag.
bool ReadElementText(XmlScanner &x, QByteArray &text)
{
    text.truncate(0);
    for (int depth = 1; depth > 0;) {
        switch (x.Next()) {
        case XmlScanner::StartElement:
            ++depth;
            break;
        case XmlScanner::EndElement:
            --depth;
            break;
        case XmlScanner::Text:
            if (depth == 1 && !x.AppendTextUtf8(text))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// Text of the <t> elements inside the current element (a shared string or an
// inline string), skipping phonetic runs; the scanner ends on its end tag.
// The runs are gathered as UTF-8 in bytes (the caller's, kept between calls
// so that its room is reused) and decoded once.
bool ReadRichText(XmlScanner &x, QByteArray &bytes, QString &text)
{
    bytes.truncate(0);
    int phonetic = 0;
    int textDepth = 0;
    for (int depth = 1; depth > 0;) {
        switch (x.Next()) {
        case XmlScanner::StartElement:
            ++depth;
            if (NameIs(x.Name(), "rPh"))
                ++phonetic;
            else if (NameIs(x.Name(), "t") && phonetic == 0)
                textDepth = depth;
            break;
        case XmlScanner::EndElement:
            if (depth == textDepth)
                textDepth = 0;
            if (NameIs(x.Name(), "rPh"))
                --phonetic;
            --depth;
            break;
        case XmlScanner::Text:
            if (textDepth != 0 && depth == textDepth && !x.AppendTextUtf8(bytes))
                return false;
            break;
        default:
            return false;
        }
    }
    text = QString::fromUtf8(bytes);
    for (const char *p = FindByte(bytes, 0, '_'); p;
         p = FindByte(bytes, p - bytes.data() + 1, '_')) {
        if (p + 1 < bytes.constEnd() && p[1] == 'x') {
            text = DecodeEscapes(text);
            break;
        }
    }
    return true;
}

// The encoding a part must be converted from before it is scanned: empty for
// UTF-8, which the parts are in practice; UTF-16 (with a byte-order mark) and
// other declared encodings are converted. The head of the part is enough.
QByteArray ForeignEncoding(QByteArrayView xml)
{
    if (xml.startsWith("\xEF\xBB\xBF"))
        return {};
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF"))
        return "UTF-16";
    if (!xml.startsWith("<?xml"))
        return {};
    const qsizetype end = xml.indexOf("?>");
    const QByteArrayView declaration = xml.first(end < 0 ? 0 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype open = at + 8;
    while (open < declaration.size() && QByteArrayView(" \t\r\n=").contains(declaration[open]))
        ++open;
    if (open >= declaration.size() || (declaration[open] != '"' && declaration[open] != '\''))
        return {};
    const qsizetype close = declaration.indexOf(declaration[open], open + 1);
    if (close < 0)
        return {};
    const QByteArray encoding = declaration.sliced(open + 1, close - open - 1).toByteArray();
    if (encoding.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return {};
    return encoding;
}

bool ToUtf8(QByteArray &xml, QString *error)
{
    if (xml.startsWith("\xEF\xBB\xBF")) {
        xml.remove(0, 3);
        return true;
    }
    const QByteArray encoding = ForeignEncoding(xml);
    if (encoding.isEmpty())
        return true;
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid()) {
        *error = QStringLiteral("工作簿包中的一个部件使用了未知的编码%1")
                     .arg(QString::fromLatin1(encoding));
        return false;
    }
    const QString text = decoder.decode(xml);
    xml = text.toUtf8();
    return true;
}

// libzip's own texts are English; the failures an author can meet are said
// in Chinese, anything rarer keeps the library's text.
QString ZipErrorText(zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("不是zip压缩文件");
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("压缩文件已损坏");
    case ZIP_ER_NOENT:
        return QStringLiteral("文件不存在");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return QStringLiteral("文件无法读取");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("不支持的压缩方式");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("文件已加密");
    case ZIP_ER_MEMORY:
        return QStringLiteral("内存不足");
    default:
        return QString::fromLocal8Bit(zip_error_strerror(error));
    }
}

// One part of the package as it inflates. The size stored in the directory
// can lie; the cap counts what really inflates, in this part and in every
// part read before it.
class PartStream
{
public:
    PartStream(std::atomic<qint64> &inflated, qint64 cap)
        : m_inflated(inflated)
        , m_cap(cap)
    { }
    ~PartStream()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    PartStream(const PartStream &) = delete;
    PartStream &operator=(const PartStream &) = delete;

    bool Open(zip *archive, const QString &name, QString *error, bool required)
    {
        m_name = name;
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE);
        if (index < 0) {
            if (required)
                *error = QStringLiteral("工作簿包中没有部件%1").arg(name);
            return false;
        }
        m_file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        if (!m_file) {
            *error = QStringLiteral("无法读取工作簿包的部件%1:%2")
                         .arg(name, ZipErrorText(zip_get_error(archive)));
            return false;
        }
        zip_stat_t stat;
        const qint64 room = std::max<qint64>(m_cap - m_inflated.load(), 0);
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_SIZE))
            m_expected = qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(room)));
        return true;
    }

    // The size the directory gives, within the cap.
    qint64 ExpectedSize() const { return m_expected; }
    // What was inflated so far, and counted.
    qint64 Inflated() const { return m_read; }
    QString Error() const { return m_error; }

    // Up to room bytes; 0 at the end of the part, -1 when it is damaged or
    // goes over the cap (Error() says which). It inflates 64 KiB at a time,
    // so that it stops at most that far past the cap.
    qint64 Read(char *into, qint64 room)
    {
        constexpr qint64 kStep = 65536;
        qint64 total = 0;
        while (total < room) {
            const zip_int64_t n
                = zip_fread(m_file, into + total, zip_uint64_t(std::min(room - total, kStep)));
            if (n < 0) {
                m_error = QStringLiteral("工作簿包的部件%1已损坏:%2")
                              .arg(m_name, ZipErrorText(zip_file_get_error(m_file)));
                return -1;
            }
            if (n == 0)
                break;
            // Counted before it is kept: bytes that go over the cap are never
            // kept, and a part that failed still counts, so another thread
            // reading the same package stops too.
            m_read += n;
            if (m_inflated.fetch_add(n) + n > m_cap) {
                m_error = QStringLiteral("工作簿包解压后超过%1字节(在部件%2处)，"
                                         "它已损坏或者不是工作簿，不予读取")
                              .arg(m_cap)
                              .arg(m_name);
                return -1;
            }
            total += n;
        }
        return total;
    }

    // The rest of the part, appended to bytes; false on failure, with bytes
    // emptied.
    bool ReadRest(QByteArray &bytes)
    {
        constexpr qint64 kChunk = 65536;
        qint64 used = bytes.size();
        // Room for what the directory says is left, and a byte to meet the
        // end; a part that inflates to more than it said grows as it comes.
        bytes.resize(qsizetype(used + std::max<qint64>(m_expected - m_read, 0) + 1));
        for (;;) {
            if (bytes.size() == used)
                bytes.resize(qsizetype(std::max<qint64>(2 * bytes.size(), used + kChunk)));
            const qint64 n = Read(bytes.data() + used, bytes.size() - used);
            if (n < 0) {
                bytes.clear();
                return false;
            }
            if (n == 0)
                break;
            used += n;
        }
        bytes.truncate(qsizetype(used));
        return true;
    }

private:
    std::atomic<qint64> &m_inflated;
    const qint64 m_cap;
    QString m_name;
    zip_file_t *m_file = nullptr;
    qint64 m_expected = 0;
    qint64 m_read = 0;
    QString m_error;
};

// The head of a part, at most chunk bytes; a part in another encoding than
// UTF-8 is read whole and converted. whole tells whether bytes hold it all.
bool ReadHead(PartStream &part, qsizetype chunk, QByteArray &bytes, bool &whole, QString *error)
{
    // No more room than the part needs by its directory entry (and a byte to
    // meet its end), so a small part costs a small buffer; one that inflates
    // to more than the entry said grows up to the chunk.
    bytes.resize(qsizetype(std::min<qint64>(chunk, part.ExpectedSize() + 1)));
    qsizetype used = 0;
    while (used < chunk) {
        if (used == bytes.size())
            bytes.resize(std::min(chunk, 2 * used));
        const qint64 n = part.Read(bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            *error = part.Error();
            return false;
        }
        if (n == 0)
            break;
        used += qsizetype(n);
    }
    bytes.truncate(used);
    // The head is enough to see the encoding.
    whole = used < chunk;
    if (!whole && !ForeignEncoding(bytes).isEmpty()) {
        if (!part.ReadRest(bytes)) {
            *error = part.Error();
            return false;
        }
        whole = true;
    }
    return ToUtf8(bytes, error);
}

// A scanner over a part as it inflates (or over all of it when that is
// already at hand). Null with *error set.
std::unique_ptr<XmlScanner> ScanPart(
    PartStream &part, qsizetype chunk, QString *error, QByteArray *head = nullptr)
{
    QByteArray bytes;
    bool whole = false;
    if (!ReadHead(part, chunk, bytes, whole, error))
        return nullptr;
    if (head)
        *head = bytes.first(std::min<qsizetype>(bytes.size(), 4096));
    if (whole)
        return std::make_unique<XmlScanner>(std::move(bytes));
    return std::make_unique<XmlScanner>(
        std::move(bytes), [&part](char *into, qint64 room) { return part.Read(into, room); },
        chunk);
}

// The items of a shared-strings part, in order.
bool ReadSharedStringItems(XmlScanner &x, qint64 partSize, QStringList &strings, QString *error)
{
    QByteArray bytes;
    QString text;
    for (;;) {
        const auto token = x.Next();
        if (token == XmlScanner::End)
            return true;
        if (token == XmlScanner::Error)
            break;
        if (token == XmlScanner::StartElement && NameIs(x.Name(), "sst")) {
            // No string takes fewer than 8 bytes ("<si><t/>"), whatever the
            // count says.
            const qint64 count = x.Attribute("uniqueCount").toLongLong();
            strings.reserve(qsizetype(std::clamp<qint64>(count, 0, partSize / 8)));
        }
        if (token == XmlScanner::StartElement && NameIs(x.Name(), "si")) {
            if (!ReadRichText(x, bytes, text))
                break;
            strings.append(text);
        }
    }
    if (x.SourceFailed())
        return false; // the part's own failure is said by the caller
    *error = QStringLiteral("共享字符串不是格式正确的XML:%1").arg(x.ErrorString());
    return false;
}

// Where a shared-strings part may be cut into pieces: before the start tag
// of its last item (<si>, with or without a prefix) after from; -1 when
// there is none.
qsizetype LastItemStart(QByteArrayView xml, qsizetype from)
{
    qsizetype end = xml.size();
    while (end > from) {
        const void *found = memrchr(xml.data() + from, '<', size_t(end - from));
        if (!found)
            return -1;
        const qsizetype at = static_cast<const char *>(found) - xml.data();
        // Item tags have short names: the look stays near the '<', so that
        // a run of '<' costs no more than its length.
        const qsizetype limit = std::min(xml.size(), at + 64);
        qsizetype i = at + 1;
        qsizetype local = i;
        for (; i < limit && !(kByteClass[quint8(xml[i])] & NameEnd); ++i) {
            if (xml[i] == ':' && local == at + 1)
                local = i + 1;
        }
        if (i < limit && i - local == 2 && xml[local] == 's' && xml[local + 1] == 'i')
            return at;
        end = at;
    }
    return -1;
}

struct StringPiece
{
    QStringList strings;
    bool ok = false;
};

StringPiece ReadStringPiece(QByteArray bytes, QByteArray root, qint64 base, bool first, bool last)
{
    StringPiece piece;
    XmlScanner x(std::move(bytes));
    x.ScanPiece(root, base, first, last);
    QString ignored;
    piece.ok = ReadSharedStringItems(x, 0, piece.strings, &ignored);
    return piece;
}

} // namespace

CXlsxReader::~CXlsxReader()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool CXlsxReader::ReadPart(
    zip *archive, const QString &name, QByteArray &bytes, QString *error, bool required) const
{
    bytes.clear();
    PartStream part(m_inflated, m_maxInflatedSize);
    if (!part.Open(archive, name, error, required))
        return false;
    if (!part.ReadRest(bytes)) {
        *error = part.Error();
        return false;
    }
    return true;
}

zip *CXlsxReader::OpenArchive(QString *error) const
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip *archive = nullptr;
    if (m_inMemory) {
        zip_source_t *source = zip_source_buffer_create(
            m_package.constData(), zip_uint64_t(m_package.size()), 0, &zipError);
        if (source) {
            archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
            if (!archive)
                zip_source_free(source);
        }
    } else {
        QString why;
        const int fd = OpenRegularFileForReading(m_path, &why);
        if (fd < 0) {
            *error = QStringLiteral("无法作为工作簿包打开%1:%2").arg(m_path, why);
            zip_error_fini(&zipError);
            return nullptr;
        }
        int code = 0;
        // Read only; on success the archive owns the descriptor.
        archive = zip_fdopen(fd, 0, &code);
        if (!archive) {
            ::close(fd);
            zip_error_init_with_code(&zipError, code);
        }
    }
    if (!archive)
        *error = QStringLiteral("无法作为工作簿包打开%1:%2").arg(m_path, ZipErrorText(&zipError));
    zip_error_fini(&zipError);
    return archive;
}

bool CXlsxReader::Open(const QString &path, QString *error)
{
    m_path = path;
    m_inflated = 0;
    m_zip = OpenArchive(error);
    return m_zip && ReadWorkbook(error);
}

bool CXlsxReader::Open(const QByteArray &package, const QString &name, QString *error)
{
    m_package = package;
    m_inMemory = true;
    return Open(name, error);
}

bool CXlsxReader::ReadWorkbook(QString *error)
{
    // The package relationships name the workbook part.
    QByteArray xml;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (ReadPart(m_zip, QStringLiteral("_rels/.rels"), xml, error, false)) {
        for (const Relationship &r : ParseRelationships(xml, QString())) {
            if (r.type.endsWith(QLatin1String("/officeDocument")))
                workbookPart = r.target;
        }
    }
    if (!ReadPart(m_zip, workbookPart, xml, error))
        return false;

    struct SheetEntry
    {
        QString name, id;
    };
    QList<SheetEntry> entries;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("sheet")) {
            const QXmlStreamAttributes a = reader.attributes();
            QString id;
            for (const QXmlStreamAttribute &attribute : a) {
                if (attribute.name() == QLatin1String("id"))
                    id = attribute.value().toString();
            }
            entries.append({ a.value(QLatin1String("name")).toString(), id });
        } else if (reader.name() == QLatin1String("workbookPr")) {
            const auto v = reader.attributes().value(QLatin1String("date1904"));
            m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        }
    }
    if (reader.hasError()) {
        *error = QStringLiteral("工作簿部件不是格式正确的XML:%1")
                     .arg(reader.errorString());
        return false;
    }

    QByteArray relsXml;
    if (!ReadPart(m_zip, RelationshipsPart(workbookPart), relsXml, error))
        return false;
    const QHash<QString, Relationship> rels = ParseRelationships(relsXml, workbookPart);
    for (const SheetEntry &entry : entries) {
        const Relationship r = rels.value(entry.id);
        // Chart sheets, dialog and macro sheets have other relationship types.
        if (!r.type.endsWith(QLatin1String("/worksheet")))
            continue;
        m_sheetNames << DecodeEscapes(entry.name);
        m_sheetParts << r.target;
    }
    for (const Relationship &r : rels) {
        if (r.type.endsWith(QLatin1String("/sharedStrings")))
            m_sharedStringsPart = r.target;
    }
    return true;
}

// Runs on a thread of its own, beside the first worksheet's parsing, with an
// archive handle of its own (a libzip archive serves one thread at a time).
bool CXlsxReader::ReadSharedStrings(QString *error)
{
    m_sharedStrings.clear();
    QString reason;
    zip *archive = OpenArchive(&reason);
    if (!archive) {
        *error = QStringLiteral("无法再次打开%1读取共享字符串").arg(m_path);
        return false;
    }
    PieceResult result = ReadSharedStringPieces(archive, error);
    if (result == PieceResult::ScanWhole) {
        m_sharedStrings.clear();
        result = ReadSharedStringsInOrder(archive, error) ? PieceResult::Read : PieceResult::Failed;
    }
    zip_discard(archive);
    return result == PieceResult::Read;
}

// The part is cut, as it inflates, before items (<si>) into pieces that are
// scanned side by side. A cut that was no place between two items (an item
// tag inside a comment, say) leaves a piece that does not scan; the part is
// then scanned again in one go, which also says what is wrong with it.
CXlsxReader::PieceResult CXlsxReader::ReadSharedStringPieces(zip *archive, QString *error)
{
    PartStream part(m_inflated, m_maxInflatedSize);
    if (!part.Open(archive, m_sharedStringsPart, error, true))
        return PieceResult::Failed;
    QByteArray bytes;
    bool whole = false;
    if (!ReadHead(part, m_scanChunk, bytes, whole, error))
        return PieceResult::Failed;
    if (whole) {
        XmlScanner x(bytes);
        return ReadSharedStringItems(x, bytes.size(), m_sharedStrings.emplace_back(), error)
            ? PieceResult::Read
            : PieceResult::Failed;
    }
    // What an attempt that gives up inflated is not counted twice.
    auto scanWhole = [&] {
        m_inflated.fetch_sub(part.Inflated());
        return PieceResult::ScanWhole;
    };
    // The root element, whose name every piece but the first starts inside.
    QByteArray root;
    {
        XmlScanner x(bytes);
        XmlScanner::Token token;
        while ((token = x.Next()) == XmlScanner::Text) { }
        if (token != XmlScanner::StartElement)
            return scanWhole();
        root = x.QualifiedName().toByteArray();
    }

    const int workers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
    const qsizetype pieceSize = 4 * m_scanChunk;
    std::deque<std::future<StringPiece>> pending;
    bool scanned = true;
    auto collect = [&] {
        StringPiece piece = pending.front().get();
        pending.pop_front();
        scanned = scanned && piece.ok;
        if (scanned)
            m_sharedStrings.push_back(std::move(piece.strings));
    };
    qint64 base = 0;
    bool first = true;
    bool atEnd = false;
    qsizetype wanted = pieceSize;
    while (scanned) {
        while (bytes.size() < wanted && !atEnd) {
            const qsizetype used = bytes.size();
            bytes.resize(used + m_scanChunk);
            const qint64 n = part.Read(bytes.data() + used, m_scanChunk);
            if (n < 0) {
                *error = part.Error();
                pending.clear(); // waits for the pieces under way
                return PieceResult::Failed;
            }
            bytes.truncate(used + qsizetype(n));
            atEnd = n == 0;
        }
        const qsizetype cut = atEnd ? bytes.size() : LastItemStart(bytes, 1);
        if (cut <= 0 && !atEnd) {
            wanted = 2 * bytes.size(); // an item longer than a piece: fewer looks for a cut
            continue;
        }
        wanted = pieceSize;
        QByteArray piece = std::move(bytes);
        bytes = piece.sliced(cut);
        piece.truncate(cut);
        // Scanned here when no thread can be had.
        pending.push_back(std::async(std::launch::async | std::launch::deferred, ReadStringPiece,
            std::move(piece), root, base, first, atEnd));
        base += cut;
        first = false;
        if (atEnd)
            break;
        if (int(pending.size()) >= workers)
            collect();
    }
    while (!pending.empty())
        collect();
    return scanned ? PieceResult::Read : scanWhole();
}

bool CXlsxReader::ReadSharedStringsInOrder(zip *archive, QString *error)
{
    PartStream part(m_inflated, m_maxInflatedSize);
    if (!part.Open(archive, m_sharedStringsPart, error, true))
        return false;
    const std::unique_ptr<XmlScanner> x = ScanPart(part, m_scanChunk, error);
    const bool ok = x
        && ReadSharedStringItems(*x, part.ExpectedSize(), m_sharedStrings.emplace_back(), error);
    if (x && x->SourceFailed())
        *error = part.Error();
    return ok;
}

bool CXlsxReader::LoadSheet(int index, CWorkbookSheet &sheet, QString *error)
{
    if (index < 0 || index >= GetSheetCount()) {
        *error = QStringLiteral("工作簿没有第%1个工作表").arg(index + 1);
        return false;
    }
    sheet.Clear(m_sheetNames[index]);

    // The shared strings are read once, on a second thread while this one
    // parses the sheet; string cells keep their index until both are done.
    bool stringsRead = true;
    QString stringsError;
    std::thread strings;
    if (!m_sharedStringsRead && !m_sharedStringsPart.isEmpty())
        strings = std::thread([&] { stringsRead = ReadSharedStrings(&stringsError); });
    struct Join
    {
        std::thread &thread;
        ~Join()
        {
            if (thread.joinable())
                thread.join();
        }
    } join { strings };

    // Scanned as it inflates, so the part is never held whole.
    PartStream part(m_inflated, m_maxInflatedSize);
    if (!part.Open(m_zip, m_sheetParts[index], error, true))
        return false;
    QByteArray head;
    const std::unique_ptr<XmlScanner> scanner = ScanPart(part, m_scanChunk, error, &head);
    if (!scanner)
        return false;
    XmlScanner &x = *scanner;

    const QDateTime epoch(
        m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    auto malformed = [&] {
        *error = x.SourceFailed() ? part.Error()
                                  : QStringLiteral("工作表\"%1\"不是格式正确的XML:%2")
                                        .arg(m_sheetNames[index], x.ErrorString());
        return false;
    };
    sheet.Reserve(ExpectedCellCount(head, std::max<qint64>(part.ExpectedSize(), head.size())));
    int row = -1;
    int column = -1;
    QByteArray bytes; // a <v> as UTF-8; numbers and string indexes are read from it
    QString v;
    QString inlineText;
    QByteArray inlineBytes;
    for (;;) {
        const auto token = x.Next();
        if (token == XmlScanner::End)
            break;
        if (token == XmlScanner::Error)
            return malformed();
        if (token != XmlScanner::StartElement)
            continue;
        if (NameIs(x.Name(), "row")) {
            bool ok = false;
            const int number = x.Attribute("r").toInt(&ok);
            row = ok && number >= 1 && number <= kMaxRows ? number - 1 : row + 1;
            column = -1;
            continue;
        }
        if (!NameIs(x.Name(), "c"))
            continue;
        const QByteArrayView ref = x.Attribute("r");
        if (ref.isEmpty()) {
            ++column;
            row = std::max(row, 0);
        } else if (!ParseCellReference(ref, row, column)) {
            *error = QStringLiteral("工作表\"%1\"中的单元格引用\"%2\"不正确")
                         .arg(m_sheetNames[index], QString::fromUtf8(ref));
            return false;
        }
        if (row >= kMaxRows || column >= kMaxColumns) {
            *error = QStringLiteral("工作表\"%1\"中有超出表格范围的单元格")
                         .arg(m_sheetNames[index]);
            return false;
        }
        const CellType type = TypeOf(x.Attribute("t"));
        bool hasValue = false, hasInline = false;
        for (int depth = 1; depth > 0;) {
            const auto inner = x.Next();
            if (inner == XmlScanner::StartElement && depth == 1 && NameIs(x.Name(), "v")) {
                if (!ReadElementText(x, bytes))
                    return malformed();
                hasValue = true;
            } else if (inner == XmlScanner::StartElement && depth == 1 && NameIs(x.Name(), "is")) {
                if (!ReadRichText(x, inlineBytes, inlineText))
                    return malformed();
                hasInline = true;
            } else if (inner == XmlScanner::StartElement) {
                ++depth;
            } else if (inner == XmlScanner::EndElement) {
                --depth;
            } else if (inner != XmlScanner::Text) {
                return malformed();
            }
        }
        CellValue value;
        bool ok = false;
        if (type == CellType::Shared) {
            // A shared string's value is its index in the table. Anything
            // else names no string: the cell is lost. Without a value it is
            // a styled empty cell.
            if (hasValue) {
                const qint64 i = bytes.trimmed().toLongLong(&ok);
                if (ok && i >= 0 && i <= std::numeric_limits<int>::max())
                    sheet.SetSharedString(row, column, int(i));
                else
                    sheet.SetUnread(row, column);
            }
            continue;
        }
        if (hasValue && type == CellType::Number) {
            const double number = bytes.trimmed().toDouble(&ok);
            if (ok) {
                sheet.SetValue(row, column, CellValue::FromNumber(number));
                continue;
            }
        }
        // What is not a plain number is read as text.
        if (hasValue)
            v = QString::fromUtf8(bytes);
        if (type == CellType::Inline) {
            if (hasInline)
                value = CellValue::FromString(inlineText);
        } else if (!hasValue) {
            // A styled but empty cell.
        } else if (type == CellType::Formula) {
            value = CellValue::FromString(DecodeEscapes(v));
        } else if (type == CellType::Boolean) {
            value = CellValue::FromBoolean(
                v.trimmed() == QLatin1String("1") || v.trimmed() == QLatin1String("true"));
        } else if (type == CellType::Error) {
            value = CellValue::FromErrorText(v.trimmed());
        } else if (type == CellType::Date) {
            // Dates written as ISO 8601 text become serial numbers, as dates
            // stored as numbers are.
            QDateTime when = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
            if (!when.isValid())
                when = QDateTime(QDate::fromString(v.trimmed(), Qt::ISODate), QTime(0, 0));
            if (when.isValid()) {
                when.setTimeZone(QTimeZone::utc());
                value = CellValue::FromNumber(double(epoch.msecsTo(when)) / 86400000.0);
            } else {
                value = CellValue::FromString(v);
            }
        } else {
            const double number = v.trimmed().toDouble(&ok);
            value = ok ? CellValue::FromNumber(number) : CellValue::FromString(v);
        }
        if (value.type != CellValue::Empty)
            sheet.SetValue(row, column, std::move(value));
    }
    if (strings.joinable())
        strings.join();
    if (!stringsRead) {
        m_sharedStrings.clear();
        *error = stringsError;
        return false;
    }
    m_sharedStringsRead = true;
    sheet.ResolveSharedStrings(m_sharedStrings);
    sheet.Finish();
    return true;
}

std::unique_ptr<CWorkbook> OpenXlsxWorkbook(const QString &path, QString *error)
{
    auto book = std::make_unique<CXlsxReader>();
    if (!book->Open(path, error))
        return nullptr;
    return book;
}
