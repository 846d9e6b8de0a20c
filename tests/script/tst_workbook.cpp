// Workbooks saved by other spreadsheet programs, read through CWorkbook and
// compared cell for cell with LibreOffice's CSV export of the same files
// (tests/data/xls/make_fixtures.sh and fuzz/corpus/make-writers.sh
// regenerate them).
#include "helper_filebytes.h"
#include "helper_xlsworkbook.h"
#include "script/cellvaluetext.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// A workbook that the fuzz corpus holds as a seed is read there, not copied
// here; its expected texts lie here all the same.
QString Fixture(const QString &name)
{
    const QString here = QuorvelTest::dataPath(u"/xls/") + name;
    const QString seed = QuorvelTest::sourcePath(u"/fuzz/corpus/xls/") + name;
    return QFile::exists(here) || !QFile::exists(seed) ? here : seed;
}

// RFC 4180 records: quoted fields may hold commas, quotes and line breaks.
QList<QStringList> ReadCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Dates in the CSV are shown as dates; the workbook gives their serial number.
bool CsvNumber(const QString &text, double &number)
{
    static const QRegularExpression date(
        QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d)(?: (\\d\\d):(\\d\\d):(\\d\\d))?$"));
    const auto m = date.match(text);
    if (m.hasMatch()) {
        const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        number = double(QDate(1899, 12, 30).daysTo(day))
            + (m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60 + m.captured(6).toInt())
                / 86400.0;
        return true;
    }
    bool ok = false;
    number = text.toDouble(&ok);
    return ok;
}

QString Describe(const CellValue &v)
{
    static const char *names[] = { "empty", "number", "string", "boolean", "error" };
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(names[v.type])).arg(v.number).arg(v.text);
}

bool Matches(const CellValue &v, const QString &csv)
{
    double number = 0;
    switch (v.type) {
    case CellValue::Empty:
        return csv.isEmpty();
    case CellValue::String:
    case CellValue::Error:
        return v.text == csv;
    case CellValue::Boolean:
        // LibreOffice shows a boolean read from .xls as 1 or 0.
        return csv == (v.number ? QLatin1String("TRUE") : QLatin1String("FALSE"))
            || csv == (v.number ? QLatin1String("1") : QLatin1String("0"));
    case CellValue::Number:
        return CsvNumber(csv, number)
            && std::abs(number - v.number) <= 1e-9 * std::max(1.0, std::abs(number));
    }
    return false;
}

std::unique_ptr<CWorkbook> OpenOrFail(const QString &path)
{
    QString error;
    auto book = CWorkbook::Open(path, &error);
    if (!book)
        qWarning("%s", qPrintable(error));
    return book;
}

// A workbook of two sheets as an office program stores them: "notes", then
// "script" with two row blocks and one text longer than 512 bytes (C6).
QList<xlsworkbook::Sheet> DamageFixture()
{
    QList<QStringList> notes;
    for (int r = 0; r < 40; ++r)
        notes << QStringList { QStringLiteral("n%1").arg(r), QStringLiteral("note %1").arg(r) };
    QList<QStringList> script;
    for (int r = 0; r < 50; ++r) {
        const QString number = r % 5 == 0 ? QStringLiteral("page") : QString::number(r % 5);
        script << QStringList { number, QStringLiteral("c0"), QStringLiteral("text %1").arg(r),
            QStringLiteral("en,word"), QStringLiteral("voice_%1").arg(r) };
    }
    script[5][2] = QString(700, QChar(0x957F));
    return { { QStringLiteral("notes"), notes }, { QStringLiteral("script"), script } };
}

// Where the records of a workbook stream begin, in stream order.
QList<QPair<int, quint16>> Records(const QByteArray &stream)
{
    QList<QPair<int, quint16>> records;
    for (int at = 0; at + 4 <= stream.size();) {
        records.append({ at, qFromLittleEndian<quint16>(stream.constData() + at) });
        at += 4 + qFromLittleEndian<quint16>(stream.constData() + at + 2);
    }
    return records;
}

// The stream offset of the n-th record (from 0) with that code after the
// sheet's BOF (sheet 0 the globals).
int RecordOf(const QByteArray &stream, int sheet, quint16 code, int n)
{
    int bofs = -1;
    for (const auto &[at, recordCode] : Records(stream)) {
        bofs += recordCode == 0x0809;
        if (bofs == sheet && recordCode == code && n-- == 0)
            return at;
    }
    return -1;
}

QList<QStringList> SheetTexts(const CWorkbookSheet &sheet)
{
    QList<QStringList> rows;
    for (int r = 0; r < sheet.GetRowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < sheet.GetColumnCount(); ++c)
            row << WorkbookValueText(sheet.Value(r, c));
        rows << row;
    }
    return rows;
}

} // namespace

class TestWorkbook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesCsvExport_data();
    void matchesCsvExport();
    void sheetsAndNames_data();
    void sheetsAndNames();
    void scriptSheetTexts_data();
    void scriptSheetTexts();
    void usedRangeCountsFromA1_data();
    void usedRangeCountsFromA1();
    void valueText_data();
    void valueText();
    void openErrors_data();
    void openErrors();
    void sheetLookups();
    void zeroBytesInAWorkbook_data();
    void zeroBytesInAWorkbook();
    void wholeWorkbooksTellNoDamage_data();
    void wholeWorkbooksTellNoDamage();
};

void TestWorkbook::matchesCsvExport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    for (const char *file : { "mixed.xls", "mixed.xlsx" }) {
        for (const char *sheet : { "Intro", "script", "Data", "Big" })
            QTest::addRow("%s %s", file, sheet) << file << sheet;
    }
    // openpyxl stores no formula results: only its formula-free sheets compare.
    QTest::addRow("openpyxl Data") << "openpyxl.xlsx"
                                   << "Data";
    QTest::addRow("openpyxl Big") << "openpyxl.xlsx"
                                  << "Big";
    QTest::addRow("xlwt First") << "xlwt.xls"
                                << "First";
    QTest::addRow("xlwt script") << "xlwt.xls"
                                 << "script";
    // Gnumeric stores texts with formatting runs in cell records of their
    // own (fuzz/corpus/make-writers.sh makes this file).
    QTest::addRow("gnumeric script") << "gnumeric.xls"
                                     << "script";
    // A chart sheet as Gnumeric writes it, without its own EOF, before the
    // script (the seed fuzz/corpus/make-writers.sh makes). LibreOffice loses
    // the sheet after it: the texts are the cells the maker wrote.
    QTest::addRow("gnumeric behind a chart sheet") << "gnumeric-chartsheet.xls"
                                                   << "script";
}

void TestWorkbook::matchesCsvExport()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    auto book = OpenOrFail(Fixture(file));
    QVERIFY(book);
    const int index = book->FindSheet(sheet);
    QVERIFY(index >= 0);
    CWorkbookSheet cells;
    QString error;
    QVERIFY2(book->LoadSheet(index, cells, &error), qPrintable(error));
    const QList<QStringList> csv = ReadCsv(Fixture(file + QLatin1Char('-') + sheet + ".csv"));
    QVERIFY(!csv.isEmpty());

    // The export may carry trailing empty rows and columns; nothing beyond
    // the used range may hold a value.
    int compared = 0;
    for (int r = 0; r < std::max<int>(csv.size(), cells.GetRowCount()); ++r) {
        const QStringList row = csv.value(r);
        for (int c = 0; c < std::max<int>(row.size(), cells.GetColumnCount()); ++c) {
            const CellValue value = cells.Value(r, c);
            const QString expected = row.value(c);
            // xlwt stores no result for its formulas; LibreOffice recalculates.
            if (file == QLatin1String("xlwt.xls") && r == 2 && c == 3)
                continue;
            QVERIFY2(Matches(value, expected),
                qPrintable(QStringLiteral("row %1 column %2: read %3, exported \"%4\"")
                               .arg(r + 1)
                               .arg(c + 1)
                               .arg(Describe(value), expected)));
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

void TestWorkbook::sheetsAndNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    // LibreOffice saves the chart sheet as a worksheet holding a chart;
    // openpyxl keeps it a chart sheet, which is no worksheet.
    const QStringList mixed { "Intro", "Chart", "script", "Data", "Big" };
    QTest::newRow("xls") << "mixed.xls" << mixed;
    QTest::newRow("xlsx") << "mixed.xlsx" << mixed;
    QTest::newRow("openpyxl") << "openpyxl.xlsx"
                              << QStringList { "Intro", "script", "Data", "Big" };
    QTest::newRow("xlwt") << "xlwt.xls" << QStringList { "First", "script" };
    QTest::newRow("gnumeric") << "gnumeric.xls" << QStringList { "script" };
    QTest::newRow("gnumeric chart sheet") << "gnumeric-chartsheet.xls" << QStringList { "script" };
}

void TestWorkbook::sheetsAndNames()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    auto book = OpenOrFail(Fixture(file));
    QVERIFY(book);
    QCOMPARE(book->GetSheetCount(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(book->GetSheetName(i), names[i]);
    QCOMPARE(book->FindSheet(QStringLiteral("SCRIPT")), names.indexOf(QStringLiteral("script")));
    QCOMPARE(book->FindSheet(QStringLiteral("Chart")), names.indexOf(QStringLiteral("Chart")));
    QCOMPARE(book->FindSheet(QStringLiteral("scrip")), -1);
    CWorkbookSheet sheet;
    QString error;
    QVERIFY(!book->LoadSheet(names.size(), sheet, &error));
    QVERIFY(!error.isEmpty());
}

void TestWorkbook::scriptSheetTexts_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << "mixed.xls";
    QTest::newRow("xlsx") << "mixed.xlsx";
}

void TestWorkbook::scriptSheetTexts()
{
    // The texts a script list receives from the "script" sheet.
    QFETCH(QString, file);
    auto book = OpenOrFail(Fixture(file));
    QVERIFY(book);
    CWorkbookSheet sheet;
    QString error;
    QVERIFY(book->LoadSheet(book->FindSheet(QStringLiteral("script")), sheet, &error));
    QCOMPARE(sheet.GetRowCount(), 7);
    QCOMPARE(sheet.GetColumnCount(), 8);
    const QStringList columnA { "page", "1.1", "12", "12.5", "", "quiz", "True" };
    for (int r = 0; r < columnA.size(); ++r)
        QCOMPARE(WorkbookValueText(sheet.Value(r, 0)), columnA[r]);
    QCOMPARE(WorkbookValueText(sheet.Value(1, 2)), QString::fromUtf8("苹果 apple"));
    QCOMPARE(WorkbookValueText(sheet.Value(6, 2)), QString::fromUtf8("苹果 apple!"));
    QCOMPARE(WorkbookValueText(sheet.Value(2, 4)), QStringLiteral("v002_c,v003_e"));
    QCOMPARE(WorkbookValueText(sheet.Value(6, 7)), QStringLiteral("last"));
}

void TestWorkbook::usedRangeCountsFromA1_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << "mixed.xls";
    QTest::newRow("xlsx") << "mixed.xlsx";
}

void TestWorkbook::usedRangeCountsFromA1()
{
    // The Data sheet's first value is C3 and its last G8; an embedded chart
    // lies below it.
    QFETCH(QString, file);
    auto book = OpenOrFail(Fixture(file));
    QVERIFY(book);
    CWorkbookSheet sheet;
    QString error;
    QVERIFY(book->LoadSheet(book->FindSheet(QStringLiteral("Data")), sheet, &error));
    QCOMPARE(sheet.GetRowCount(), 8);
    QCOMPARE(sheet.GetColumnCount(), 7);
    QCOMPARE(sheet.Value(2, 2).text, QStringLiteral("first used cell"));
    QCOMPARE(sheet.Value(7, 6).text, QStringLiteral("corner"));
    QCOMPARE(sheet.GetCellCount(), 4);
}

void TestWorkbook::valueText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << int(CellValue::Empty) << 0.0 << ""
                           << "";
    QTest::newRow("string") << int(CellValue::String) << 0.0 << "p1-p2"
                            << "p1-p2";
    QTest::newRow("12") << int(CellValue::Number) << 12.0 << ""
                        << "12";
    QTest::newRow("3.0") << int(CellValue::Number) << 3.0 << ""
                         << "3";
    QTest::newRow("12.5") << int(CellValue::Number) << 12.5 << ""
                          << "12.5";
    QTest::newRow("2.25") << int(CellValue::Number) << 2.25 << ""
                          << "2.25";
    QTest::newRow("10.5") << int(CellValue::Number) << 10.5 << ""
                          << "10.5";
    QTest::newRow("100") << int(CellValue::Number) << 100.0 << ""
                         << "100";
    QTest::newRow("1/3") << int(CellValue::Number) << 1.0 / 3 << ""
                         << "0.33";
    QTest::newRow("-7.9") << int(CellValue::Number) << -7.9 << ""
                          << "-7.9";
    QTest::newRow("0.999") << int(CellValue::Number) << 0.999 << ""
                           << "1";
    // Whole numbers take a shorter way; they print as "%.2f" cut would.
    QTest::newRow("0") << int(CellValue::Number) << 0.0 << ""
                       << "0";
    QTest::newRow("-0") << int(CellValue::Number) << -0.0 << ""
                        << "0";
    QTest::newRow("-42") << int(CellValue::Number) << -42.0 << ""
                         << "-42";
    QTest::newRow("12 digits") << int(CellValue::Number) << 123456789012.0 << ""
                               << "123456789012";
    QTest::newRow("1e15") << int(CellValue::Number) << 1e15 << ""
                          << "1000000000000000";
    QTest::newRow("1e20") << int(CellValue::Number) << 1e20 << ""
                          << "100000000000000000000";
    QTest::newRow("date serial") << int(CellValue::Number) << 45366.75 << ""
                                 << "45366.75";
    QTest::newRow("true") << int(CellValue::Boolean) << 1.0 << ""
                          << "True";
    QTest::newRow("false") << int(CellValue::Boolean) << 0.0 << ""
                           << "False";
    QTest::newRow("error") << int(CellValue::Error) << 7.0 << "#DIV/0!"
                           << "#DIV/0!";
}

void TestWorkbook::valueText()
{
    QFETCH(int, type);
    QFETCH(double, number);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CellValue value;
    value.type = CellValue::Type(type);
    value.number = number;
    value.text = text;
    QCOMPARE(WorkbookValueText(value), expected);
}

void TestWorkbook::openErrors_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said"); // %1 the path
    const QString neither = QStringLiteral("文件%1既不是.xls也不是.xlsx工作簿");
    QTest::newRow("empty file") << QByteArray() << neither;
    QTest::newRow("text file") << QByteArray("page\t\t\tp1\r\n") << neither;
    QTest::newRow("cut compound document") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
        8) << QStringLiteral("无法作为.xls工作簿打开%1:文件太短，不是复合文档");
    QTest::newRow("compound document holding no workbook")
        << xlsworkbook::CompoundDocument(QByteArray(5000, 'x'))
        << QStringLiteral("无法作为.xls工作簿打开%1:工作簿数据流不是以BOF记录开头的");
    QTest::newRow("cut zip") << QByteArray("PK\x03\x04garbage", 11)
                             << QStringLiteral("无法作为工作簿包打开%1:不是zip压缩文件");
}

void TestWorkbook::openErrors()
{
    // What is wrong, naming the file once, whatever kind of workbook it is.
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QString error;
    QVERIFY(!CWorkbook::Open(path, &error));
    QCOMPARE(error, said.arg(path));
    const QString missing = dir.filePath(QStringLiteral("missing.xlsx"));
    QVERIFY(!CWorkbook::Open(missing, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法打开文件") + missing + u':')
            && error.count(missing) == 1,
        qPrintable(error));
}

void TestWorkbook::sheetLookups()
{
    // Cells arrive in any order; a later value of a cell wins, an empty one
    // erases it; rows without cells and places outside the used range are
    // empty.
    CWorkbookSheet sheet;
    sheet.Clear(QStringLiteral("S"));
    sheet.SetValue(5, 2, CellValue::FromNumber(1));
    sheet.SetValue(0, 3, CellValue::FromString(QStringLiteral("a")));
    sheet.SetValue(5, 0, CellValue::FromString(QStringLiteral("b")));
    sheet.SetValue(2, 1, CellValue::FromBoolean(true));
    sheet.SetValue(5, 2, CellValue::FromNumber(2));
    sheet.SetValue(2, 1, CellValue());
    sheet.SetSharedString(7, 4, 1);
    sheet.SetSharedString(7, 5, 9);
    sheet.ResolveSharedStrings({ QStringLiteral("x"), QStringLiteral("y") });
    sheet.Finish();
    QCOMPARE(sheet.GetRowCount(), 8);
    QCOMPARE(sheet.GetColumnCount(), 5);
    QCOMPARE(sheet.GetCellCount(), 4);
    QCOMPARE(sheet.Value(0, 3).text, QStringLiteral("a"));
    QCOMPARE(sheet.Value(5, 0).text, QStringLiteral("b"));
    QCOMPARE(sheet.Value(5, 2).number, 2.0);
    QCOMPARE(sheet.Value(7, 4).text, QStringLiteral("y"));
    const QList<QPair<int, int>> empty { { 2, 1 }, { 1, 0 }, { 5, 1 }, { 7, 5 }, { 0, 0 },
        { -1, 3 }, { 0, -1 }, { 8, 0 }, { 0, 300 }, { 100000, 2 } };
    for (const auto &[row, column] : empty)
        QCOMPARE(int(sheet.Value(row, column).type), int(CellValue::Empty));
}

void TestWorkbook::zeroBytesInAWorkbook_data()
{
    // Zeros written over a part of the workbook stream: the sheet or the
    // workbook is refused with the place where the damage shows, or the
    // sheet reads as the whole one did with the lost cells counted. Never
    // cells read from zeros, rows shifted or a sheet read as another.
    QTest::addColumn<int>("from"); // stream offset of the first zero byte
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("opening"); // pattern of the refusal, %1 the path
    QTest::addColumn<QString>("notes"); // pattern of the refusal of "notes"
    QTest::addColumn<QString>("script"); // the same of "script"
    QTest::addColumn<QString>("told"); // what the script's reading tells
    QTest::addColumn<QList<QPoint>>("lost"); // cells of the script read as empty

    const QByteArray stream = xlsworkbook::WorkbookStream(DamageFixture());
    const auto rowOf
        = [&](int record) { return qFromLittleEndian<quint16>(stream.constData() + record + 4); };
    const QString zeros = QStringLiteral(
        "工作表\"%1\"已损坏:数据流第%2字节起是一串零字节，不是记录\\(损坏处在第%3行或其后\\)");
    // Over the cells of the script's second row block: the record the zeros
    // begin in reads as a cell of string 0, the next ones as no records.
    const int scriptCell = RecordOf(stream, 2, 0x00FD, 180);
    QTest::newRow("script cells")
        << scriptCell + 6 << 512 << QString() << QString()
        << zeros.arg("script").arg(scriptCell + 14).arg(rowOf(scriptCell) + 1) << QString()
        << QList<QPoint>();
    // Over cells of the sheet before the script, not reaching it: the script
    // is read from where the sheet list puts it.
    const int notesCell = RecordOf(stream, 1, 0x00FD, 6);
    QTest::newRow("the sheet before the script")
        << notesCell + 6 << 512 << QString()
        << zeros.arg("notes").arg(notesCell + 14).arg(rowOf(notesCell) + 1) << QString()
        << QString() << QList<QPoint>();
    const int scriptStart = RecordOf(stream, 2, 0x0809, 0);
    QTest::newRow("the script's start")
        << scriptStart << 512 << QString() << QString()
        << QStringLiteral(
               "工作表\"script\"已损坏:工作表列表说它从数据流第%1字节开始，那里却不是工作表的开头")
               .arg(scriptStart)
        << QString() << QList<QPoint>();
    const int sheetList = RecordOf(stream, 0, 0x0085, 0);
    QTest::newRow("the sheet list")
        << sheetList << 512
        << QStringLiteral("无法作为\\.xls工作簿打开%1:工作簿已损坏:数据流第")
            + QString::number(sheetList) + QStringLiteral("字节起是一串零字节，不是记录")
        << QString() << QString() << QString() << QList<QPoint>();
    // Over the headers of many strings: they read as empty strings, and
    // those after them as others.
    const int sst = RecordOf(stream, 0, 0x00FC, 0);
    QTest::newRow("shared strings")
        << sst + 300 << 512
        << QStringLiteral("无法作为\\.xls工作簿打开%1:工作簿已损坏:共享字符串表在数据流第[0-9]+"
                          "字节处\\(第[0-9]+个字符串\\)已损坏")
        << QString() << QString() << QString() << QList<QPoint>();
    // Inside the characters of one long text: that text is lost, no other.
    QByteArray longText;
    for (int i = 0; i < 8; ++i)
        longText += xlsworkbook::U16(0x957F);
    QTest::newRow("inside one text")
        << int(stream.indexOf(longText)) + 100 << 512 << QString() << QString() << QString()
        << QStringLiteral(
               "工作表\"script\"中有1个单元格无法读取，已作为空单元格(第一个在第6行第C列)")
        << QList<QPoint> { { 2, 5 } };
}

void TestWorkbook::zeroBytesInAWorkbook()
{
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, opening);
    QFETCH(QString, notes);
    QFETCH(QString, script);
    QFETCH(QString, told);
    QFETCH(QList<QPoint>, lost);
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.xls"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.xls"));
    QByteArray bytes = xlsworkbook::CompoundDocument(xlsworkbook::WorkbookStream(DamageFixture()));
    QVERIFY(writeAll(whole, bytes));
    // The stream lies in the sectors right after the 512-byte header.
    QVERIFY(from > 0 && 512 + from + length <= bytes.size());
    std::memset(bytes.data() + 512 + from, 0, size_t(length));
    QVERIFY(writeAll(damaged, bytes));

    QString error;
    auto book = CWorkbook::Open(whole, &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet sheet;
    QVERIFY(book->LoadSheet(book->FindSheet(QStringLiteral("script")), sheet, &error));
    QList<QStringList> expected = SheetTexts(sheet);
    for (const QPoint &cell : std::as_const(lost))
        expected[cell.y()][cell.x()].clear();

    book = CWorkbook::Open(damaged, &error);
    const auto matches = [](const QString &pattern, const QString &text) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern))
            .match(text)
            .hasMatch();
    };
    if (!opening.isEmpty()) {
        QVERIFY(!book);
        QVERIFY2(
            matches(opening.arg(QRegularExpression::escape(damaged)), error), qPrintable(error));
        return;
    }
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->GetSheetCount(), 2);
    const QString patterns[] = { notes, script };
    for (int i = 0; i < 2; ++i) {
        CWorkbookSheet read;
        const bool loaded = book->LoadSheet(i, read, &error);
        if (!patterns[i].isEmpty()) {
            QVERIFY2(!loaded, qPrintable(book->GetSheetName(i)));
            QVERIFY2(matches(patterns[i], error), qPrintable(error));
        } else {
            QVERIFY2(loaded, qPrintable(error));
            if (i == 1) {
                QCOMPARE(read.UnreadText(), told);
                QCOMPARE(SheetTexts(read), expected);
            }
        }
    }

    // The built-in reader refuses what the workbook interface refuses.
    CXlsReader reader;
    QCOMPARE(reader.Load(damaged), !lost.isEmpty());
}

void TestWorkbook::wholeWorkbooksTellNoDamage_data()
{
    QTest::addColumn<QString>("file");
    for (const char *file : { "mixed.xls", "xlwt.xls", "gnumeric.xls", "gnumeric-chartsheet.xls",
             "gnumeric-empty-first-string.xls", "gnumeric-two-sheets-mini-stream.xls",
             "libreoffice.xls", "libreoffice-empty-first-string.xls",
             "libreoffice-two-sheets-mini-stream.xls" })
        QTest::newRow(file) << QString::fromLatin1(file);
    QTest::newRow("zero bytes after the last record") << QString();
}

void TestWorkbook::wholeWorkbooksTellNoDamage()
{
    // What office programs write reads whole: no sheet refused, no cell
    // told lost. Zero bytes after the last record are the padding of a
    // stream some programs write to a fixed size, not damage.
    QFETCH(QString, file);
    QTemporaryDir dir;
    QString path = Fixture(file);
    if (file.isEmpty()) {
        path = dir.filePath(QStringLiteral("padded.xls"));
        QVERIFY(writeAll(path,
            xlsworkbook::CompoundDocument(
                xlsworkbook::WorkbookStream(DamageFixture()) + QByteArray(3000, '\0'))));
    }
    QString error;
    auto book = CWorkbook::Open(path, &error);
    QVERIFY2(book, qPrintable(error));
    QVERIFY(book->GetSheetCount() > 0);
    for (int i = 0; i < book->GetSheetCount(); ++i) {
        CWorkbookSheet sheet;
        QVERIFY2(book->LoadSheet(i, sheet, &error), qPrintable(error));
        QCOMPARE(sheet.UnreadText(), QString());
    }
    CXlsReader reader;
    QVERIFY2(reader.Load(path), qPrintable(reader.ErrorString()));
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
