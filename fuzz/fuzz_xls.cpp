// Fuzzes the .xls readers. An input that starts like a compound document is
// read as a file (compound document, built-in reader, workbook interface);
// any other input is taken as a workbook stream, so that the fuzzer reaches
// the record layer without first having to build a valid compound document.
#include "memoryfolder.h"

#include "script/cellvaluetext.h"
#include "script/compoundfile.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <algorithm>
#include <cstdint>

namespace {

void ReadSheets(CWorkbook &book)
{
    for (int i = 0; i < book.GetSheetCount(); ++i) {
        CWorkbookSheet sheet;
        QString error;
        if (!book.LoadSheet(i, sheet, &error))
            continue;
        sheet.UnreadText();
        for (int r = 0; r < std::min(sheet.GetRowCount(), 64); ++r) {
            for (int c = 0; c < std::min(sheet.GetColumnCount(), 16); ++c)
                WorkbookValueText(sheet.Value(r, c));
        }
    }
    book.FindSheet(QStringLiteral("script"));
}

void ReadBuiltIn(CXlsReader &reader)
{
    for (int i = 0; i < reader.GetSheetCount(); ++i) {
        CXlsSheet *sheet = reader.GetSheet(i);
        // Asking for cells materialises rows: stay within a small window.
        for (int r = 0; r < std::min(sheet->GetRowCount(), 64); ++r) {
            for (int c = 0; c < std::min(sheet->GetColumnCount(), 16); ++c)
                BuiltInCellText(*sheet->Cell(unsigned(r), unsigned(c)));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("\xD0\xCF\x11\xE0")) {
        CXlsReader reader;
        reader.ReadWorkbookStream(bytes);
        reader.BuildSheets();
        ReadBuiltIn(reader);
        QString error;
        if (auto book = OpenXlsWorkbookStream(bytes, &error))
            ReadSheets(*book);
        return 0;
    }

    const QString path = MemoryFolder().filePath(QStringLiteral("fuzz.xls"));
    if (!WriteInput(path, data, size))
        return 0;

    CCompoundFile compound;
    if (compound.Open(path)) {
        QByteArray stream;
        quint32 streamSize = 0;
        compound.GetStreamSize(QStringLiteral("\\Workbook"), streamSize);
        compound.ChangeDirectory(QStringLiteral("..\\x"));
        compound.ReadStream(QStringLiteral("Workbook"), stream);
        compound.ReadStream(QStringLiteral("\\"), stream);
    }
    CXlsReader reader;
    if (reader.Load(path))
        ReadBuiltIn(reader);
    QString error;
    if (auto book = CWorkbook::Open(path, &error))
        ReadSheets(*book);
    return 0;
}
