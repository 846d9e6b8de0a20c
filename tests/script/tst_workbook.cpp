// Workbooks saved by other spreadsheet programs, read through CWorkbook and
// compared cell for cell with LibreOffice's CSV export of the same files
// (tests/data/xls/make_fixtures.sh and fuzz/corpus/make-writers.sh
// regenerate them).
#include "helper_xlsworkbook.h"
#include "script/cellvaluetext.h"
#include "script/workbook.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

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
        8) << QStringLiteral("无法作为.xls工作簿打开%1:文件太短,不是复合文档");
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

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
