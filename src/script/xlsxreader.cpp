#include "script/xlsxreader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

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

// The cells a worksheet part announces in its <dimension> ("A1:I65536"),
// capped by what its bytes can hold (no stored cell takes fewer than 16);
// 0 when it announces nothing.
size_t ExpectedCellCount(QByteArrayView xml)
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
    return size_t(std::min<qint64>(cells, xml.size() / 16));
}

// A pull scanner for the two big parts of a package (shared strings and
// worksheets), several times faster than QXmlStreamReader on them. It checks
// what the readers rely on: tags close in order, entities are the five
// predefined ones or character references, nothing runs past the end; a
// document type declaration is refused (no entity expansion at all).
class XmlScanner
{
public:
    enum Token { StartElement, EndElement, Text, End, Error };

    explicit XmlScanner(QByteArrayView xml)
        : m_xml(xml)
    { }

    Token Next();
    // Local name of the current element, without its namespace prefix.
    QByteArrayView Name() const { return m_localName; }
    // Raw value of an attribute of the current start tag, by local name.
    QByteArrayView Attribute(QByteArrayView localName) const;
    // Appends the current text token, entities decoded and line ends
    // normalised; false on a bad entity.
    bool AppendText(QString &out);
    // The same as UTF-8 bytes.
    bool AppendTextUtf8(QByteArray &out);
    QString ErrorString() const { return m_error; }

private:
    Token Fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1(第%2字节)").arg(message).arg(m_pos);
        return Error;
    }
    qsizetype Find(const char *needle, qsizetype from) const
    {
        return m_xml.indexOf(QByteArrayView(needle), from);
    }
    void SetName(QByteArrayView qualified)
    {
        const qsizetype colon = qualified.indexOf(':');
        m_localName = colon < 0 ? qualified : qualified.sliced(colon + 1);
    }

    QByteArrayView m_xml;
    qsizetype m_pos = 0;
    QByteArrayView m_localName;
    QByteArrayView m_attributes;
    QByteArrayView m_text;
    bool m_textIsRaw = false; // CDATA: no entities
    bool m_pendingEnd = false;
    std::vector<QByteArrayView> m_open;
    QString m_error;
};

bool IsNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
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
        if (m_pos >= m_xml.size()) {
            if (!m_open.empty())
                return Fail(QStringLiteral("文档意外结束"));
            return End;
        }
        if (m_xml[m_pos] != '<') {
            qsizetype end = m_xml.indexOf('<', m_pos);
            if (end < 0)
                end = m_xml.size();
            m_text = m_xml.sliced(m_pos, end - m_pos);
            m_textIsRaw = false;
            m_pos = end;
            return Text;
        }
        const char next = m_pos + 1 < m_xml.size() ? m_xml[m_pos + 1] : '\0';
        if (next == '?') {
            const qsizetype end = Find("?>", m_pos + 2);
            if (end < 0)
                return Fail(QStringLiteral("处理指令没有结束"));
            m_pos = end + 2;
            continue;
        }
        if (next == '!') {
            const QByteArrayView rest = m_xml.sliced(m_pos);
            if (rest.startsWith("<!--")) {
                const qsizetype end = Find("-->", m_pos + 4);
                if (end < 0)
                    return Fail(QStringLiteral("注释没有结束"));
                m_pos = end + 3;
                continue;
            }
            if (rest.startsWith("<![CDATA[")) {
                const qsizetype end = Find("]]>", m_pos + 9);
                if (end < 0)
                    return Fail(QStringLiteral("CDATA段没有结束"));
                m_text = m_xml.sliced(m_pos + 9, end - m_pos - 9);
                m_textIsRaw = true;
                m_pos = end + 3;
                return Text;
            }
            return Fail(QStringLiteral("不接受文档类型声明"));
        }
        const bool closing = next == '/';
        qsizetype i = m_pos + (closing ? 2 : 1);
        const qsizetype nameStart = i;
        while (i < m_xml.size() && !IsNameEnd(m_xml[i]))
            ++i;
        const QByteArrayView name = m_xml.sliced(nameStart, i - nameStart);
        if (name.isEmpty())
            return Fail(QStringLiteral("标记没有名称"));
        // The tag ends at the first '>' outside quotes.
        char quote = 0;
        const qsizetype attributesStart = i;
        while (i < m_xml.size() && (quote || m_xml[i] != '>')) {
            const char c = m_xml[i];
            if (quote && c == quote)
                quote = 0;
            else if (!quote && (c == '"' || c == '\''))
                quote = c;
            else if (!quote && c == '<')
                return Fail(QStringLiteral("标记中有'<'"));
            ++i;
        }
        if (i >= m_xml.size())
            return Fail(QStringLiteral("标记没有结束"));
        m_pos = i + 1;
        SetName(name);
        if (closing) {
            if (m_open.empty() || m_open.back() != name)
                return Fail(QStringLiteral("结束标记不匹配"));
            m_open.pop_back();
            return EndElement;
        }
        const bool selfClosing = m_xml[i - 1] == '/';
        m_attributes = m_xml.sliced(attributesStart, i - attributesStart - (selfClosing ? 1 : 0));
        if (selfClosing)
            m_pendingEnd = true;
        else
            m_open.push_back(name);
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

bool XmlScanner::AppendText(QString &out)
{
    if (m_textIsRaw || (!m_text.contains('&') && !m_text.contains('\r'))) {
        out += QString::fromUtf8(m_text);
        return true;
    }
    QByteArray decoded;
    if (!AppendTextUtf8(decoded))
        return false;
    out += QString::fromUtf8(decoded);
    return true;
}

bool XmlScanner::AppendTextUtf8(QByteArray &decoded)
{
    if (m_textIsRaw || (!m_text.contains('&') && !m_text.contains('\r'))) {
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
bool ReadRichText(XmlScanner &x, QString &text)
{
    text.clear();
    int phonetic = 0;
    int textDepth = 0;
    for (int depth = 1; depth > 0;) {
        switch (x.Next()) {
        case XmlScanner::StartElement:
            ++depth;
            if (x.Name() == "rPh")
                ++phonetic;
            else if (x.Name() == "t" && phonetic == 0)
                textDepth = depth;
            break;
        case XmlScanner::EndElement:
            if (depth == textDepth)
                textDepth = 0;
            if (x.Name() == "rPh")
                --phonetic;
            --depth;
            break;
        case XmlScanner::Text:
            if (textDepth != 0 && depth == textDepth && !x.AppendText(text))
                return false;
            break;
        default:
            return false;
        }
    }
    text = DecodeEscapes(text);
    return true;
}

// The parts are UTF-8 in practice; UTF-16 (with a byte-order mark) and other
// declared encodings are converted first.
bool ToUtf8(QByteArray &xml, QString *error)
{
    if (xml.startsWith("\xEF\xBB\xBF")) {
        xml.remove(0, 3);
        return true;
    }
    QByteArray encoding = "UTF-16";
    if (!xml.startsWith("\xFF\xFE") && !xml.startsWith("\xFE\xFF")) {
        if (!xml.startsWith("<?xml"))
            return true;
        const qsizetype end = xml.indexOf("?>");
        const QByteArray declaration = xml.left(end < 0 ? 0 : end);
        const qsizetype at = declaration.indexOf("encoding");
        if (at < 0)
            return true;
        qsizetype open = at + 8;
        while (open < declaration.size() && QByteArrayView(" \t\r\n=").contains(declaration[open]))
            ++open;
        if (open >= declaration.size() || (declaration[open] != '"' && declaration[open] != '\''))
            return true;
        const qsizetype close = declaration.indexOf(declaration[open], open + 1);
        if (close < 0)
            return true;
        encoding = declaration.mid(open + 1, close - open - 1);
        if (encoding.compare("UTF-8", Qt::CaseInsensitive) == 0)
            return true;
    }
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
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE);
    if (index < 0) {
        if (required)
            *error = QStringLiteral("工作簿包中没有部件%1").arg(name);
        return false;
    }
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file) {
        *error = QStringLiteral("无法读取工作簿包的部件%1:%2")
                     .arg(name, ZipErrorText(zip_get_error(archive)));
        return false;
    }
    // The size stored in the directory can lie; the cap counts what really
    // inflates, in this part and in every part read before it. The bytes
    // inflate straight into the part's buffer, sized as the directory says
    // and grown when the part turns out longer.
    zip_stat_t stat;
    const qint64 room = std::max<qint64>(m_maxInflatedSize - m_inflated.load(), 0);
    qint64 expected = 0;
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        expected = qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(room)));
    constexpr qint64 kChunk = 65536;
    bytes.resize(qsizetype(expected + kChunk));
    qint64 used = 0;
    bool ok = true;
    for (;;) {
        if (bytes.size() - used < kChunk)
            bytes.resize(qsizetype(std::max<qint64>(2 * bytes.size(), used + kChunk)));
        const zip_int64_t n = zip_fread(file, bytes.data() + used, zip_uint64_t(kChunk));
        if (n < 0) {
            *error = QStringLiteral("工作簿包的部件%1已损坏:%2")
                         .arg(name, ZipErrorText(zip_file_get_error(file)));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Counted before it is kept: bytes that go over the cap are never
        // kept, and a part that failed still counts, so the other thread
        // stops too.
        if (m_inflated.fetch_add(n) + n > m_maxInflatedSize) {
            *error = QStringLiteral("工作簿包解压后超过%1字节(在部件%2处),"
                                    "它已损坏或者不是工作簿,不予读取")
                         .arg(m_maxInflatedSize)
                         .arg(name);
            ok = false;
            break;
        }
        used += n;
    }
    bytes.truncate(qsizetype(used));
    zip_fclose(file);
    if (!ok)
        bytes.clear();
    return ok;
}

bool CXlsxReader::Open(const QString &path, QString *error)
{
    int code = 0;
    m_path = path;
    m_inflated = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_zip) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        *error = QStringLiteral("无法作为工作簿包打开%1:%2").arg(path, ZipErrorText(&zipError));
        zip_error_fini(&zipError);
        return false;
    }
    return ReadWorkbook(error);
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
    int code = 0;
    zip *archive = zip_open(QFile::encodeName(m_path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        *error = QStringLiteral("无法再次打开%1读取共享字符串").arg(m_path);
        return false;
    }
    QByteArray xml;
    const bool read = ReadPart(archive, m_sharedStringsPart, xml, error) && ToUtf8(xml, error);
    zip_discard(archive);
    if (!read)
        return false;
    XmlScanner x(xml);
    for (;;) {
        const auto token = x.Next();
        if (token == XmlScanner::End)
            return true;
        if (token == XmlScanner::Error)
            break;
        if (token == XmlScanner::StartElement && x.Name() == "sst") {
            // No string takes fewer than 8 bytes ("<si><t/>"), whatever the
            // count says.
            const qint64 count = x.Attribute("uniqueCount").toLongLong();
            m_sharedStrings.reserve(qsizetype(std::clamp<qint64>(count, 0, xml.size() / 8)));
        }
        if (token == XmlScanner::StartElement && x.Name() == "si") {
            QString text;
            if (!ReadRichText(x, text))
                break;
            m_sharedStrings.append(text);
        }
    }
    *error = QStringLiteral("共享字符串不是格式正确的XML:%1").arg(x.ErrorString());
    return false;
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

    QByteArray xml;
    if (!ReadPart(m_zip, m_sheetParts[index], xml, error))
        return false;

    const QDateTime epoch(
        m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    if (!ToUtf8(xml, error))
        return false;
    XmlScanner x(xml);
    auto malformed = [&] {
        *error = QStringLiteral("工作表\"%1\"不是格式正确的XML:%2")
                     .arg(m_sheetNames[index], x.ErrorString());
        return false;
    };
    sheet.Reserve(ExpectedCellCount(xml));
    int row = -1;
    int column = -1;
    QByteArray bytes; // a <v> as UTF-8; numbers and string indexes are read from it
    QString v;
    QString inlineText;
    for (;;) {
        const auto token = x.Next();
        if (token == XmlScanner::End)
            break;
        if (token == XmlScanner::Error)
            return malformed();
        if (token != XmlScanner::StartElement)
            continue;
        if (x.Name() == "row") {
            bool ok = false;
            const int number = x.Attribute("r").toInt(&ok);
            row = ok && number >= 1 && number <= kMaxRows ? number - 1 : row + 1;
            column = -1;
            continue;
        }
        if (x.Name() != "c")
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
        const QByteArrayView type = x.Attribute("t");
        bool hasValue = false, hasInline = false;
        for (int depth = 1; depth > 0;) {
            const auto inner = x.Next();
            if (inner == XmlScanner::StartElement && depth == 1 && x.Name() == "v") {
                if (!ReadElementText(x, bytes))
                    return malformed();
                hasValue = true;
            } else if (inner == XmlScanner::StartElement && depth == 1 && x.Name() == "is") {
                if (!ReadRichText(x, inlineText))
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
        if (hasValue && type == "s") {
            const qint64 i = bytes.trimmed().toLongLong(&ok);
            if (ok && i >= 0 && i <= std::numeric_limits<int>::max())
                sheet.SetSharedString(row, column, int(i));
            if (ok)
                continue;
        } else if (hasValue && (type.isEmpty() || type == "n")) {
            const double number = bytes.trimmed().toDouble(&ok);
            if (ok) {
                sheet.SetValue(row, column, CellValue::FromNumber(number));
                continue;
            }
        }
        // What is not a plain number or string index is read as text.
        if (hasValue)
            v = QString::fromUtf8(bytes);
        if (type == "inlineStr") {
            if (hasInline)
                value = CellValue::FromString(inlineText);
        } else if (!hasValue) {
            // A styled but empty cell.
        } else if (type == "s") {
            const qint64 i = v.trimmed().toLongLong(&ok);
            if (ok && i >= 0 && i <= std::numeric_limits<int>::max())
                sheet.SetSharedString(row, column, int(i));
        } else if (type == "str") {
            value = CellValue::FromString(DecodeEscapes(v));
        } else if (type == "b") {
            value = CellValue::FromBoolean(
                v.trimmed() == QLatin1String("1") || v.trimmed() == QLatin1String("true"));
        } else if (type == "e") {
            value = CellValue::FromErrorText(v.trimmed());
        } else if (type == "d") {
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
