// Fuzzes the .xlsx reader. An input that is a zip file is read as it is. Any
// other input is split at lines "----" into the parts of a package (workbook,
// workbook relationships, shared strings, then sheets), stored uncompressed,
// so that the fuzzer mutates the XML the reader parses rather than deflate
// streams and checksums. The shared strings and the sheets take the names the
// relationships part gives them, in its order, as a spreadsheet program's
// package does: a chartsheet relationship names a part in xl/chartsheets/, and
// the reader meets it where it would in a real file. Parts the relationships
// do not name are worksheets. Packages are made and read in memory; the parts
// are scanned in small chunks, so that every construct meets a chunk's end
// and the shared strings are cut into pieces.
#include "script/cellvaluetext.h"
#include "script/xlsxreader.h"

#include <QDir>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr qsizetype kScanChunk = 64;

// The part a target of the workbook's relationships names: relative to xl/
// unless it starts with "/".
QString WorkbookTarget(const QString &target)
{
    return QDir::cleanPath(
        target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target);
}

// The names of the parts after the relationships: the shared strings, then
// one per sheet relationship (worksheet, chartsheet, dialog or macro sheet)
// in the order the relationships part lists them, read as far as it is well
// formed; sheets beyond those get worksheet names no relationship took.
QStringList PartNames(const QByteArray &relationships, qsizetype sheets)
{
    QString sharedStrings = QStringLiteral("xl/sharedStrings.xml");
    QStringList names;
    QXmlStreamReader reader(relationships);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        const QStringView type = a.value(QLatin1String("Type"));
        const QString target = WorkbookTarget(a.value(QLatin1String("Target")).toString());
        if (type.endsWith(QLatin1String("/sharedStrings")))
            sharedStrings = target;
        else if (type.endsWith(QLatin1String("sheet"), Qt::CaseInsensitive))
            names << target;
    }
    for (int n = 1; names.size() < sheets; ++n) {
        const QString name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
        if (!names.contains(name))
            names << name;
    }
    names.prepend(sharedStrings);
    return names;
}

// The bytes of a package holding the parts, or empty.
QByteArray MakePackage(const QByteArray &input)
{
    const QList<QByteArray> pieces = input.split('\n');
    QList<QByteArray> parts { QByteArray() };
    for (const QByteArray &line : pieces) {
        if (line == "----")
            parts.append(QByteArray());
        else
            parts.last() += line + '\n';
    }
    QStringList names { "xl/workbook.xml", "xl/_rels/workbook.xml.rels" };
    if (parts.size() > 1)
        names << PartNames(parts[1], parts.size() - 3);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        return {};
    zip_source_keep(buffer); // outlives the archive, which writes into it
    zip_t *z = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!z) {
        zip_source_free(buffer);
        return {};
    }
    for (int i = 0; i < parts.size() && i < names.size(); ++i) {
        // The parts live until the archive is closed, when libzip reads them.
        zip_source_t *source
            = zip_source_buffer(z, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        const zip_int64_t index = zip_file_add(z, names[i].toUtf8().constData(), source, 0);
        if (index < 0)
            zip_source_free(source);
        else
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    QByteArray package;
    zip_stat_t stat;
    if (zip_close(z) != 0) {
        zip_discard(z);
    } else if (zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && zip_source_open(buffer) == 0) {
        package.resize(qsizetype(stat.size));
        if (zip_source_read(buffer, package.data(), stat.size) != zip_int64_t(stat.size))
            package.clear();
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return package;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray package = bytes.startsWith("PK") ? bytes : MakePackage(bytes);
    if (package.isEmpty())
        return 0;
    CXlsxReader reader;
    reader.SetScanChunkSize(kScanChunk);
    QString error;
    if (reader.Open(package, QStringLiteral("fuzz.xlsx"), &error)) {
        for (int i = 0; i < reader.GetSheetCount(); ++i) {
            CWorkbookSheet sheet;
            if (!reader.LoadSheet(i, sheet, &error))
                continue;
            sheet.UnreadText();
            for (int r = 0; r < std::min(sheet.GetRowCount(), 64); ++r) {
                for (int c = 0; c < std::min(sheet.GetColumnCount(), 16); ++c)
                    WorkbookValueText(sheet.Value(r, c));
            }
        }
    }
    return 0;
}
