// Fuzzes the .xlsx reader. An input that is a zip file is read as it is. Any
// other input is split at lines "----" into the parts of a package (workbook,
// workbook relationships, shared strings, then worksheets), stored
// uncompressed, so that the fuzzer mutates the XML the reader parses rather
// than deflate streams and checksums.
#include "script/cellvaluetext.h"
#include "script/xlsxreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cstdint>

namespace {

bool WritePackage(const QString &path, const QByteArray &input)
{
    const QList<QByteArray> pieces = input.split('\n');
    QList<QByteArray> parts { QByteArray() };
    for (const QByteArray &line : pieces) {
        if (line == "----")
            parts.append(QByteArray());
        else
            parts.last() += line + '\n';
    }
    QStringList names { "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml" };
    for (int i = 3; i < parts.size(); ++i)
        names << QStringLiteral("xl/worksheets/sheet%1.xml").arg(i - 2);
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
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
    if (zip_close(z) == 0)
        return true;
    zip_discard(z);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::temp().filePath(
        QStringLiteral("fuzz_xlsx_%1.xlsx").arg(QCoreApplication::applicationPid()));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.startsWith("PK")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    } else if (!WritePackage(path, bytes)) {
        return 0;
    }
    CXlsxReader reader;
    QString error;
    if (reader.Open(path, &error)) {
        for (int i = 0; i < reader.GetSheetCount(); ++i) {
            CWorkbookSheet sheet;
            if (!reader.LoadSheet(i, sheet, &error))
                continue;
            for (int r = 0; r < std::min(sheet.GetRowCount(), 64); ++r) {
                for (int c = 0; c < std::min(sheet.GetColumnCount(), 16); ++c)
                    WorkbookValueText(sheet.Value(r, c));
            }
        }
    }
    QFile::remove(path);
    return 0;
}
