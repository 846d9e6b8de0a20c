// Reading speed of the workbook readers on a 65,536-row, 9-column sheet of
// mostly distinct Chinese strings (targets: .xls 0.4 s, .xlsx 0.5 s on a
// quiet machine), each beside a floor measured in the same run: reading the
// file's bytes and making each distinct text once from 16-bit units (.xls),
// or inflating the sheet and shared-strings parts once and decoding each
// distinct text once from UTF-8 (.xlsx). The .xlsx reader works on several
// threads and can beat its single-threaded floor. LibreOffice's
// command-line CSV conversion of the same files is timed after them.
//
//   bench_workbook [WORK_FOLDER]
//
// The first run writes the sheet as CSV and has LibreOffice (soffice, from
// libreoffice-calc-nogui) save it as .xls and .xlsx in WORK_FOLDER (default:
// a folder "bench_workbook" in the system's temporary folder); later runs
// reuse those files. Build in Release for meaningful figures.
#include "script/cellvaluetext.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRows = 65536;
constexpr int kColumns = 9;

bool RunOffice(const QString &folder, const QStringList &arguments, qint64 *elapsedMs = nullptr)
{
    QProcess process;
    QStringList all { QStringLiteral("-env:UserInstallation=file://%1/profile").arg(folder),
                      QStringLiteral("--headless") };
    all += arguments;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("soffice"), all);
    if (!process.waitForFinished(15 * 60 * 1000) || process.exitCode() != 0) {
        std::fprintf(stderr, "soffice failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    return true;
}

bool MakeInputs(const QString &folder)
{
    const QString csv = folder + QStringLiteral("/sheet.csv");
    if (QFileInfo::exists(folder + "/sheet.xls") && QFileInfo::exists(folder + "/sheet.xlsx"))
        return true;
    std::printf("writing %d x %d cells and converting them with LibreOffice...\n", kRows, kColumns);
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(65536);
    for (int r = 0; r < kRows; ++r) {
        QString line;
        for (int c = 0; c < kColumns; ++c) {
            if (c)
                line += QLatin1Char(',');
            // One cell in ten repeats a common word; the rest are distinct.
            if ((r + c) % 10 == 0) {
                line += QString::fromUtf8("课文朗读");
                continue;
            }
            line += QString::number(r * kColumns + c);
            const int length = 4 + int(random.bounded(9));
            for (int i = 0; i < length; ++i)
                line += QChar(char16_t(0x4E00 + random.bounded(0x9FA5 - 0x4E00)));
        }
        file.write(line.toUtf8() + '\n');
    }
    file.close();
    const QString filter = QStringLiteral("--infilter=CSV:44,34,76,1");
    return RunOffice(folder, { filter, "--convert-to", "xls:MS Excel 97", "--outdir", folder, csv })
            && RunOffice(folder, { filter, "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                                   "--outdir", folder, csv });
}

// Runs a reading job and its floor seven times each, interleaved so that a
// busy machine weighs on both alike; prints the medians side by side.
void Measure(const char *what, const std::function<qint64()> &job,
    const std::function<qint64()> &floor)
{
    QList<double> times, floorTimes;
    qint64 cells = 0;
    // BENCH_WORKBOOK_RUNS=1 runs each once (for callgrind).
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_WORKBOOK_RUNS"));
    const int count = qEnvironmentVariableIsSet("BENCH_WORKBOOK_RUNS") ? runs : 7;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        cells = job();
        times << timer.nsecsElapsed() / 1e6;
        timer.restart();
        if (floor)
            floor();
        floorTimes << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    std::sort(floorTimes.begin(), floorTimes.end());
    if (!floor) {
        std::printf("%-40s median %8.1f ms (best %8.1f)\n", what, times[count / 2], times.first());
        return;
    }
    std::printf("%-40s median %8.1f ms (best %8.1f)   floor median %8.1f ms   x%.1f   (%lld "
                "cells)\n",
        what, times[count / 2], times.first(), floorTimes[count / 2],
        times[count / 2] / floorTimes[count / 2], static_cast<long long>(cells));
}

// The distinct texts of a sheet, gathered once before the floors are timed:
// what any reader must at least decode.
QStringList DistinctTexts(const QString &path)
{
    QString error;
    auto book = CWorkbook::Open(path, &error);
    CWorkbookSheet sheet;
    if (!book || !book->LoadSheet(0, sheet, &error))
        return {};
    QSet<QString> seen;
    for (int r = 0; r < sheet.GetRowCount(); ++r) {
        for (int c = 0; c < sheet.GetColumnCount(); ++c) {
            if (sheet.Value(r, c).type == CellValue::String)
                seen.insert(sheet.Value(r, c).text);
        }
    }
    return QStringList(seen.begin(), seen.end());
}

// The texts as one block of UTF-16 (.xls) or UTF-8 (.xlsx) units and the
// length of each, as a file holds them.
template <typename Unit> struct EncodedTexts
{
    std::vector<Unit> units;
    std::vector<qsizetype> lengths;
};

EncodedTexts<char16_t> Utf16Texts(const QStringList &texts)
{
    EncodedTexts<char16_t> out;
    for (const QString &text : texts) {
        out.units.insert(out.units.end(), text.utf16(), text.utf16() + text.size());
        out.lengths.push_back(text.size());
    }
    return out;
}

EncodedTexts<char> Utf8Texts(const QStringList &texts)
{
    EncodedTexts<char> out;
    for (const QString &text : texts) {
        const QByteArray utf8 = text.toUtf8();
        out.units.insert(out.units.end(), utf8.begin(), utf8.end());
        out.lengths.push_back(utf8.size());
    }
    return out;
}

// Every text made once by decode (units, length); returns how many.
template <typename Unit, typename Decode>
qint64 MakeEach(const EncodedTexts<Unit> &texts, Decode decode)
{
    QStringList made;
    made.reserve(qsizetype(texts.lengths.size()));
    const Unit *at = texts.units.data();
    for (const qsizetype length : texts.lengths) {
        made.append(decode(at, length));
        at += length;
    }
    return made.size();
}

// The floor of an .xls: its bytes read once, and every distinct text made
// once from 16-bit units.
qint64 XlsFloor(const QString &path, const EncodedTexts<char16_t> &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll().isEmpty())
        return -1;
    return MakeEach(
        texts, [](const char16_t *at, qsizetype length) { return QString::fromUtf16(at, length); });
}

// The floor of an .xlsx: the sheet and shared-strings parts inflated once,
// and every distinct text decoded once from UTF-8.
qint64 XlsxFloor(const QString &path, const EncodedTexts<char> &texts)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return -1;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const char *part : { "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml" }) {
        zip_file_t *file = zip_fopen(archive, part, 0);
        if (!file)
            continue;
        while (zip_fread(file, buffer.data(), zip_uint64_t(buffer.size())) > 0) { }
        zip_fclose(file);
    }
    zip_discard(archive);
    return MakeEach(
        texts, [](const char *at, qsizetype length) { return QString::fromUtf8(at, length); });
}

// A digest of every cell's text, printed with BENCH_WORKBOOK_DIGEST set, to
// compare readers and builds.
QByteArray Digest(const QStringList &texts)
{
    return QCryptographicHash::hash(texts.join(QChar(0)).toUtf8(), QCryptographicHash::Sha1)
        .toHex();
}

qint64 ReadWorkbook(const QString &path)
{
    QString error;
    auto book = CWorkbook::Open(path, &error);
    if (!book)
        return -1;
    CWorkbookSheet sheet;
    if (!book->LoadSheet(0, sheet, &error))
        return -1;
    qint64 cells = 0;
    QStringList texts;
    const bool digest = qEnvironmentVariableIsSet("BENCH_WORKBOOK_DIGEST");
    for (int r = 0; r < sheet.GetRowCount(); ++r) {
        for (int c = 0; c < sheet.GetColumnCount(); ++c) {
            const QString text = WorkbookValueText(sheet.Value(r, c));
            cells += !text.isEmpty();
            if (digest)
                texts << text;
        }
    }
    if (digest)
        std::printf("%s: %s\n", qPrintable(path), Digest(texts).constData());
    return cells;
}

qint64 ReadBuiltIn(const QString &path)
{
    CXlsReader reader;
    if (!reader.Load(path) || !reader.GetSheet(0))
        return -1;
    CXlsSheet *sheet = reader.GetSheet(0);
    qint64 cells = 0;
    for (int r = 0; r < sheet->GetRowCount(); ++r) {
        for (int c = 0; c < sheet->GetColumnCount(); ++c)
            cells += !BuiltInCellText(*sheet->Cell(unsigned(r), unsigned(c))).isEmpty();
    }
    return cells;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::temp().filePath(QStringLiteral("bench_workbook"));
    QDir().mkpath(folder);
    if (!MakeInputs(folder))
        return 1;
    const QString xls = folder + "/sheet.xls", xlsx = folder + "/sheet.xlsx";
    std::printf("inputs: %s (%lld bytes), %s (%lld bytes)\n", qPrintable(xls),
                static_cast<long long>(QFileInfo(xls).size()), qPrintable(xlsx),
                static_cast<long long>(QFileInfo(xlsx).size()));

    // BENCH_WORKBOOK_ONLY=xls, xlsx or builtin times that reader alone (for
    // a profiler).
    const QByteArray only = qgetenv("BENCH_WORKBOOK_ONLY");
    const bool floors = only.isEmpty();
    using Job = std::function<qint64()>;
    const auto xlsTexts = Utf16Texts(floors ? DistinctTexts(xls) : QStringList());
    const auto xlsxTexts = Utf8Texts(floors ? DistinctTexts(xlsx) : QStringList());
    if (only.isEmpty() || only == "xls")
        Measure(
            "CWorkbook .xls, every cell to text", [&] { return ReadWorkbook(xls); },
            floors ? Job([&] { return XlsFloor(xls, xlsTexts); }) : Job());
    if (only.isEmpty() || only == "xlsx")
        Measure(
            "CWorkbook .xlsx, every cell to text", [&] { return ReadWorkbook(xlsx); },
            floors ? Job([&] { return XlsxFloor(xlsx, xlsxTexts); }) : Job());
    if (only.isEmpty() || only == "builtin")
        Measure(
            "CXlsReader .xls, every cell to text", [&] { return ReadBuiltIn(xls); },
            floors ? Job([&] { return XlsFloor(xls, xlsTexts); }) : Job());
    if (qEnvironmentVariableIsSet("BENCH_WORKBOOK_NO_OFFICE"))
        return 0;

    // LibreOffice, same files, same run: its start-up is measured on its own
    // with a one-cell file and reported beside the whole conversion.
    QFile tiny(folder + "/tiny.csv");
    if (tiny.open(QIODevice::WriteOnly))
        tiny.write("1\n");
    tiny.close();
    const QString out = folder + "/out";
    qint64 startup = 0, fromXls = 0, fromXlsx = 0;
    if (RunOffice(folder, { "--convert-to", "csv", "--outdir", out, folder + "/tiny.csv" }, &startup)
        && RunOffice(folder, { "--convert-to", "csv", "--outdir", out, xls }, &fromXls)
        && RunOffice(folder, { "--convert-to", "csv", "--outdir", out, xlsx }, &fromXlsx)) {
        std::printf("%-46s %8lld ms\n", "LibreOffice start-up (one-cell CSV)",
                    static_cast<long long>(startup));
        std::printf("%-46s %8lld ms\n", "LibreOffice .xls -> CSV", static_cast<long long>(fromXls));
        std::printf("%-46s %8lld ms\n", "LibreOffice .xlsx -> CSV",
                    static_cast<long long>(fromXlsx));
    }
    return 0;
}
