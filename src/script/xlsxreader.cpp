#include "script/xlsxreader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <zip.h>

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
bool ParseCellReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > kMaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

// Text of the <t> elements inside the current element (a shared string or an
// inline string), skipping phonetic runs; the reader ends on its end tag.
QString ReadRichText(QXmlStreamReader &reader)
{
    QString text;
    int phoneticDepth = 0;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("t") && phoneticDepth == 0) {
                // Leaves the reader on the element's end tag.
                text += reader.readElementText(QXmlStreamReader::IncludeChildElements);
                continue;
            }
            ++depth;
            if (reader.name() == QLatin1String("rPh"))
                ++phoneticDepth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (reader.name() == QLatin1String("rPh"))
                --phoneticDepth;
        }
    }
    return DecodeEscapes(text);
}

} // namespace

CXlsxReader::~CXlsxReader()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool CXlsxReader::ReadPart(const QString &name, QByteArray &bytes, QString *error, bool required)
{
    bytes.clear();
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(m_zip, utf8.constData(), ZIP_FL_NOCASE);
    if (index < 0) {
        if (required)
            *error = QStringLiteral("The workbook package has no part %1.").arg(name);
        return false;
    }
    zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file) {
        *error = QStringLiteral("Cannot read part %1 of the workbook package: %2")
                     .arg(name, QString::fromLocal8Bit(zip_strerror(m_zip)));
        return false;
    }
    // The size stored in the directory can lie; the cap counts what really
    // inflates.
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            *error = QStringLiteral("Part %1 of the workbook package is damaged: %2")
                         .arg(name, QString::fromLocal8Bit(zip_file_strerror(file)));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (bytes.size() + n > m_maxPartSize) {
            *error = QStringLiteral("Part %1 of the workbook package is larger than %2 bytes.")
                         .arg(name)
                         .arg(m_maxPartSize);
            ok = false;
            break;
        }
        bytes.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    if (!ok)
        bytes.clear();
    return ok;
}

bool CXlsxReader::Open(const QString &path, QString *error)
{
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_zip) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        *error = QStringLiteral("Cannot open %1 as a workbook package: %2")
                     .arg(path, QString::fromLocal8Bit(zip_error_strerror(&zipError)));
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
    if (ReadPart(QStringLiteral("_rels/.rels"), xml, error, false)) {
        for (const Relationship &r : ParseRelationships(xml, QString())) {
            if (r.type.endsWith(QLatin1String("/officeDocument")))
                workbookPart = r.target;
        }
    }
    if (!ReadPart(workbookPart, xml, error))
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
        *error = QStringLiteral("The workbook part is not well-formed XML: %1")
                     .arg(reader.errorString());
        return false;
    }

    QByteArray relsXml;
    if (!ReadPart(RelationshipsPart(workbookPart), relsXml, error))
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
            return ReadSharedStrings(r.target, error);
    }
    return true;
}

bool CXlsxReader::ReadSharedStrings(const QString &part, QString *error)
{
    QByteArray xml;
    if (!ReadPart(part, xml, error))
        return false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.name() == QLatin1String("si"))
            m_sharedStrings.append(ReadRichText(reader));
    }
    if (reader.hasError()) {
        *error = QStringLiteral("The shared strings are not well-formed XML: %1")
                     .arg(reader.errorString());
        return false;
    }
    return true;
}

bool CXlsxReader::LoadSheet(int index, CWorkbookSheet &sheet, QString *error)
{
    if (index < 0 || index >= GetSheetCount()) {
        *error = QStringLiteral("The workbook has no worksheet %1.").arg(index + 1);
        return false;
    }
    sheet.Clear(m_sheetNames[index]);
    QByteArray xml;
    if (!ReadPart(m_sheetParts[index], xml, error))
        return false;

    const QDateTime epoch(
        m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    QXmlStreamReader reader(xml);
    int row = -1;
    int column = -1;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("row")) {
            const auto r = reader.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int number = r.toInt(&ok);
            row = ok && number >= 1 && number <= kMaxRows ? number - 1 : row + 1;
            column = -1;
            continue;
        }
        if (reader.name() != QLatin1String("c"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto ref = attributes.value(QLatin1String("r"));
        if (ref.isEmpty()) {
            ++column;
            row = std::max(row, 0);
        } else if (!ParseCellReference(ref, row, column)) {
            *error = QStringLiteral("Sheet \"%1\" has a bad cell reference \"%2\".")
                         .arg(m_sheetNames[index], ref.toString());
            return false;
        }
        if (row >= kMaxRows || column >= kMaxColumns) {
            *error = QStringLiteral("Sheet \"%1\" has a cell outside the grid.")
                         .arg(m_sheetNames[index]);
            return false;
        }
        const QString type = attributes.value(QLatin1String("t")).toString();
        QString v;
        QString inlineText;
        bool hasValue = false, hasInline = false;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("c"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("v")) {
                v = reader.readElementText();
                hasValue = true;
            } else if (reader.name() == QLatin1String("is")) {
                inlineText = ReadRichText(reader);
                hasInline = true;
            } else {
                reader.skipCurrentElement();
            }
        }
        CellValue value;
        if (type == QLatin1String("inlineStr")) {
            if (hasInline)
                value = CellValue::FromString(inlineText);
        } else if (!hasValue) {
            // A styled but empty cell.
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const qsizetype i = v.trimmed().toLongLong(&ok);
            if (ok && i >= 0 && i < m_sharedStrings.size())
                value = CellValue::FromString(m_sharedStrings[i]);
        } else if (type == QLatin1String("str")) {
            value = CellValue::FromString(DecodeEscapes(v));
        } else if (type == QLatin1String("b")) {
            value = CellValue::FromBoolean(
                v.trimmed() == QLatin1String("1") || v.trimmed() == QLatin1String("true"));
        } else if (type == QLatin1String("e")) {
            value = CellValue::FromErrorText(v.trimmed());
        } else if (type == QLatin1String("d")) {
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
            bool ok = false;
            const double number = v.trimmed().toDouble(&ok);
            value = ok ? CellValue::FromNumber(number) : CellValue::FromString(v);
        }
        if (value.type != CellValue::Empty)
            sheet.SetValue(row, column, std::move(value));
    }
    if (reader.hasError()) {
        *error = QStringLiteral("Sheet \"%1\" is not well-formed XML: %2")
                     .arg(m_sheetNames[index], reader.errorString());
        return false;
    }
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
