// The workbook records and the built-in .xls reader: LibreOffice and xlwt
// workbooks, and workbook streams written record by record here for the
// layouts those programs never produce.
#include "platform/codec.h"
#include "script/cellvaluetext.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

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

// ---- a small BIFF8 record writer -------------------------------------------

QByteArray U16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray U32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray Rec(quint16 code, const QByteArray &data)
{
    return U16(code) + U16(quint16(data.size())) + data;
}

QByteArray Bof(quint16 type)
{
    return Rec(0x0809, U16(0x0600) + U16(type) + U16(6560) + U16(1997) + U32(0) + U32(0x0106));
}

QByteArray Eof()
{
    return Rec(0x000A, {});
}

QByteArray Cell(quint16 row, quint16 column)
{
    return U16(row) + U16(column) + U16(15);
}

QByteArray Number(quint16 r, quint16 c, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return Rec(0x0203, Cell(r, c) + QByteArray(b, 8));
}

QByteArray Rk(quint16 r, quint16 c, quint32 rk)
{
    return Rec(0x027E, Cell(r, c) + U32(rk));
}

QByteArray LabelSst(quint16 r, quint16 c, quint32 index)
{
    return Rec(0x00FD, Cell(r, c) + U32(index));
}

QByteArray BoolErr(quint16 r, quint16 c, quint8 value, quint8 isError)
{
    return Rec(0x0205, Cell(r, c) + QByteArray(1, char(value)) + QByteArray(1, char(isError)));
}

QByteArray Dimensions(
    quint32 firstRow, quint32 lastRowPlus1, quint16 firstCol, quint16 lastColPlus1)
{
    return Rec(
        0x0200, U32(firstRow) + U32(lastRowPlus1) + U16(firstCol) + U16(lastColPlus1) + U16(0));
}

QByteArray Row(quint16 row)
{
    return Rec(0x0208, U16(row) + U16(0) + U16(10) + U16(255) + U16(0) + U16(0) + U32(0x100));
}

QByteArray DbCell()
{
    return Rec(0x00D7, U32(0));
}

QByteArray BoundSheet(quint32 position, quint8 type, const QByteArray &latin1Name)
{
    return Rec(0x0085,
        U32(position) + QByteArray(1, 0) + QByteArray(1, char(type))
            + QByteArray(1, char(latin1Name.size())) + QByteArray(1, 0) + latin1Name);
}

QByteArray Utf16(const QString &text)
{
    QByteArray b;
    for (QChar c : text)
        b += U16(c.unicode());
    return b;
}

// One string of a shared string table: header and characters in the width
// given, without splitting.
QByteArray SstString(const QString &text, bool wide)
{
    return U16(quint16(text.size())) + QByteArray(1, char(wide ? 1 : 0))
        + (wide ? Utf16(text) : text.toLatin1());
}

// A workbook stream: globals with the sheet list (positions filled in) and
// the given SST records, then the sheets' bodies, each framed by BOF/EOF.
struct Sheet
{
    QByteArray name;
    quint16 bofType = 0x0010;
    quint8 boundType = 0;
    QByteArray body;
};

QByteArray Workbook(const QList<Sheet> &sheets, const QByteArray &sstRecords = {})
{
    // Two passes: the BOUNDSHEET positions depend on the globals' size.
    QByteArray globals;
    QList<quint32> positions(sheets.size(), 0);
    for (int pass = 0; pass < 2; ++pass) {
        globals = Bof(0x0005);
        for (int i = 0; i < sheets.size(); ++i)
            globals += BoundSheet(positions[i], sheets[i].boundType, sheets[i].name);
        globals += sstRecords + Eof();
        quint32 pos = quint32(globals.size());
        for (int i = 0; i < sheets.size(); ++i) {
            positions[i] = pos;
            pos += quint32(Bof(sheets[i].bofType).size() + sheets[i].body.size() + Eof().size());
        }
    }
    QByteArray stream = globals;
    for (const Sheet &s : sheets)
        stream += Bof(s.bofType) + s.body + Eof();
    return stream;
}

CXlsReader *Load(CXlsReader &reader, const QByteArray &stream)
{
    reader.ReadWorkbookStream(stream);
    reader.BuildSheets();
    return &reader;
}

} // namespace

class TestXlsReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void libreOfficeWorkbook();
    void bigSharedStringTableMatchesExport();
    void xlwtWorkbook();
    void dimensionsAndGrowth();
    void numbersAndConversions_data();
    void numbersAndConversions();
    void boolsErrorsAndFormulas();
    void sstWidthChangesAcrossContinue();
    void sstRunsAcrossContinue();
    void emptyAndInexpressibleStrings();
    void richStringCells_data();
    void richStringCells();
    void unreadCellsAreTold_data();
    void unreadCellsAreTold();
    void otherSubstreamsAreSkipped();
    void substreamsWithoutTheirEof_data();
    void substreamsWithoutTheirEof();
    void sheetsWithoutIndexOrDbCell();
    void embeddedChartKeepsTheSheet();
    void damagedStreams();
    void everyPrefixOfAStream();
    void sharedStringTableDamage_data();
    void sharedStringTableDamage();
    void sheetFoundWhereTheListPutsIt();
};

void TestXlsReader::libreOfficeWorkbook()
{
    CXlsReader reader;
    QVERIFY2(reader.Load(Fixture("mixed.xls")), qPrintable(reader.ErrorString()));
    QCOMPARE(reader.GetSheetCount(), 5);
    CXlsSheet *intro = reader.GetSheet(0);
    QVERIFY(intro);
    QCOMPARE(intro->GetRowCount(), 7);
    QCOMPARE(intro->GetColumnCount(), 6);
    QCOMPARE(intro->Cell(0, 0)->GetType(), int(XLS_CELL_STRING));
    QCOMPARE(BuiltInCellText(*intro->Cell(0, 0)), QStringLiteral("Title"));
    // Compressed strings are Latin-1, not code page bytes.
    QCOMPARE(BuiltInCellText(*intro->Cell(1, 0)), QString::fromUtf8("café 25°C"));
    // The built-in reader keeps code page 936 text: what the code page lacks
    // becomes "?", in 8-bit and 16-bit strings alike.
    QCOMPARE(BuiltInCellText(*intro->Cell(2, 0)), QString::fromUtf8("?n?c?dé ?"));
    QCOMPARE(intro->Cell(0, 5)->GetType(), int(XLS_CELL_WSTRING));
    QCOMPARE(BuiltInCellText(*intro->Cell(0, 5)), QString::fromUtf8("你好，世界"));
    QCOMPARE(BuiltInCellText(*intro->Cell(0, 1)), QStringLiteral("12"));
    QCOMPARE(BuiltInCellText(*intro->Cell(1, 1)), QStringLiteral("12.500000"));
    QCOMPARE(BuiltInCellText(*intro->Cell(2, 1)), QStringLiteral("12.250000"));
    QCOMPARE(BuiltInCellText(*intro->Cell(4, 1)), QStringLiteral("-7.900000"));
    QCOMPARE(intro->Cell(4, 1)->GetInteger(), -7);
    // Formula cells stay empty in the built-in reader, cached results or not;
    // LibreOffice stores its booleans as the formulas TRUE() and FALSE().
    for (int r = 0; r < 7; ++r)
        QCOMPARE(intro->Cell(unsigned(r), 4)->GetType(), int(XLS_CELL_EMPTY));
    QCOMPARE(intro->Cell(0, 2)->GetType(), int(XLS_CELL_EMPTY));
    QCOMPARE(BuiltInCellText(*reader.GetSheet(2)->Cell(1, 2)), QString::fromUtf8("苹果 apple"));
    QVERIFY(!reader.GetSheet(5));
    QVERIFY(!reader.GetSheet(-1));
}

void TestXlsReader::bigSharedStringTableMatchesExport()
{
    // 3600 distinct Chinese strings: the table runs over many CONTINUE records.
    CXlsReader reader;
    QVERIFY(reader.Load(Fixture("mixed.xls")));
    QVERIFY(reader.Globals().m_sst.GetRecordSize() > 8224 * 4);
    QFile csv(Fixture("mixed.xls-Big.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    CXlsSheet *big = reader.GetSheet(4);
    QCOMPARE(big->GetRowCount(), lines.size());
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList fields = lines[r].split(QLatin1Char(','));
        for (int c = 0; c < 3; ++c)
            QCOMPARE(BuiltInCellText(*big->Cell(unsigned(r), unsigned(c))), fields[c]);
    }
}

void TestXlsReader::xlwtWorkbook()
{
    CXlsReader reader;
    QVERIFY(reader.Load(Fixture("xlwt.xls")));
    QCOMPARE(reader.GetSheetCount(), 2);
    CXlsSheet *first = reader.GetSheet(0);
    QCOMPARE(BuiltInCellText(*first->Cell(0, 0)), QString::fromUtf8("café 25°C"));
    QCOMPARE(BuiltInCellText(*first->Cell(0, 1)), QStringLiteral("1.230000"));
    QCOMPARE(BuiltInCellText(*first->Cell(0, 2)), QStringLiteral("123"));
    QCOMPARE(BuiltInCellText(*first->Cell(1, 0)), QString::fromUtf8("中文文本"));
    QCOMPARE(BuiltInCellText(*first->Cell(4, 4)), QStringLiteral("gap"));
    QCOMPARE(BuiltInCellText(*first->Cell(1, 1)), QStringLiteral("1")); // BOOLERR TRUE
    QCOMPARE(BuiltInCellText(*first->Cell(5, 0)),
        QStringLiteral("45366")); // a date, stored as an integer RK
    QCOMPARE(BuiltInCellText(*reader.GetSheet(1)->Cell(1, 2)), QString::fromUtf8("?rger"));
}

void TestXlsReader::dimensionsAndGrowth()
{
    CXlsReader reader;
    Load(reader,
        Workbook({ { "S", 0x10, 0, Dimensions(5, 10, 2, 4) + Row(40000) + Rk(40000, 1, 0x1EE) } }));
    CXlsSheet *sheet = reader.GetSheet(0);
    QVERIFY(sheet);
    // Rows 5-9 and columns 2-3 used: 10 rows, 4 columns; the cell in row 40000
    // lies outside and grows the table (rows are unsigned).
    QCOMPARE(sheet->GetColumnCount(), 4);
    QCOMPARE(sheet->GetRowCount(), 40001);
    QCOMPARE(sheet->Cell(40000, 1)->GetInteger(), 123);
    QCOMPARE(sheet->Cell(0, 0)->GetType(), int(XLS_CELL_EMPTY));
    QVERIFY(!sheet->Cell(70000, 0));
    QVERIFY(!sheet->Cell(0, 256));
    QVERIFY(sheet->Cell(40001, 0));
    QCOMPARE(sheet->GetRowCount(), 40002);
    QVERIFY(sheet->Cell(0, 200));
    QCOMPARE(sheet->GetColumnCount(), 201);
    QCOMPARE(sheet->Cell(40000, 1)->GetInteger(), 123); // kept while growing
}

void TestXlsReader::numbersAndConversions_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("integer");
    QTest::addColumn<QString>("text");
    QTest::newRow("RK 1.23") << Rk(0, 0, 0x1EF) << int(XLS_CELL_DOUBLE) << 1 << "1.230000";
    QTest::newRow("RK 123") << Rk(0, 0, 0x1EE) << int(XLS_CELL_INT) << 123 << "123";
    QTest::newRow("RK -5") << Rk(0, 0, quint32(-5 * 4) | 2) << int(XLS_CELL_INT) << -5 << "-5";
    QTest::newRow("RK double 2.5")
        << Rk(0, 0, 0x40040000) << int(XLS_CELL_DOUBLE) << 2 << "2.500000";
    QTest::newRow("number 7.9") << Number(0, 0, 7.9) << int(XLS_CELL_DOUBLE) << 7 << "7.900000";
    QTest::newRow("number -7.9") << Number(0, 0, -7.9) << int(XLS_CELL_DOUBLE) << -7 << "-7.900000";
    QTest::newRow("MULRK") << Rec(
        0x00BD, U16(0) + U16(0) + U16(15) + U32(0x1EE) + U16(15) + U32(0x1EF) + U16(1))
                           << int(XLS_CELL_INT) << 123 << "123";
}

void TestXlsReader::numbersAndConversions()
{
    QFETCH(QByteArray, record);
    QFETCH(int, type);
    QFETCH(int, integer);
    QFETCH(QString, text);
    CXlsReader reader;
    Load(reader,
        Workbook({ { "S", 0x10, 0, Dimensions(0, 1, 0, 1) + Row(0) + record + DbCell() } }));
    CXlsCell *cell = reader.GetSheet(0)->Cell(0, 0);
    QCOMPARE(cell->GetType(), type);
    QCOMPARE(cell->GetInteger(), integer);
    QCOMPARE(BuiltInCellText(*cell), text);
    QVERIFY(!cell->GetString());
    QByteArray bytes;
    QVERIFY(cell->CopyString(bytes));
    QVERIFY(bytes.isEmpty());
}

void TestXlsReader::boolsErrorsAndFormulas()
{
    // A formula with a shared-formula companion and a cached string: the
    // records after them still belong to the same row block.
    const QByteArray formula = Rec(
        0x0006, Cell(0, 2) + QByteArray("\0\0\0\0\0\0\xFF\xFF", 8) + U16(8) + U32(0) + U16(0));
    const QByteArray shrfmla = Rec(0x04BC, U16(0) + U16(1) + QByteArray(2, 2) + U16(0) + U16(0));
    const QByteArray string = Rec(0x0207, U16(2) + QByteArray(1, 0) + "ok");
    CXlsReader reader;
    Load(reader,
        Workbook({ { "S", 0x10, 0,
            Dimensions(0, 1, 0, 4) + Row(0) + BoolErr(0, 0, 1, 0) + BoolErr(0, 1, 0x07, 1) + formula
                + shrfmla + string + Number(0, 3, 4.5) + DbCell() } }));
    CXlsSheet *sheet = reader.GetSheet(0);
    QCOMPARE(sheet->Cell(0, 0)->GetType(), int(XLS_CELL_INT));
    QCOMPARE(sheet->Cell(0, 0)->GetInteger(), 1);
    QCOMPARE(sheet->Cell(0, 1)->GetType(), int(XLS_CELL_EMPTY));
    QCOMPARE(sheet->Cell(0, 2)->GetType(), int(XLS_CELL_EMPTY));
    QCOMPARE(sheet->Cell(0, 3)->GetDouble(), 4.5);

    // The workbook interface gives the cached results and the error.
    QString error;
    auto book = OpenXlsWorkbookStream(Workbook({ { "S", 0x10, 0,
                                          Row(0) + BoolErr(0, 0, 1, 0) + BoolErr(0, 1, 0x07, 1)
                                              + formula + shrfmla + string + Number(0, 3, 4.5) } }),
        &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet values;
    QVERIFY(book->LoadSheet(0, values, &error));
    QCOMPARE(WorkbookValueText(values.Value(0, 0)), QStringLiteral("True"));
    QCOMPARE(WorkbookValueText(values.Value(0, 1)), QStringLiteral("#DIV/0!"));
    QCOMPARE(values.Value(0, 1).number, 7.0);
    QCOMPARE(WorkbookValueText(values.Value(0, 2)), QStringLiteral("ok"));
    QCOMPARE(WorkbookValueText(values.Value(0, 3)), QStringLiteral("4.5"));
}

void TestXlsReader::sstWidthChangesAcrossContinue()
{
    // String 0 begins with 8-bit characters and goes on, after the CONTINUE
    // boundary, in 16-bit ones; string 1 the other way round; string 2 follows.
    const QString chinese = QString::fromUtf8("中文字");
    QByteArray part1 = U32(3) + U32(3) + U16(5) + QByteArray(1, 0) + "ab";
    QByteArray part2 = QByteArray(1, 1) + Utf16(chinese) + U16(4) + QByteArray(1, 1)
        + Utf16(QStringLiteral("xy"));
    QByteArray part3 = QByteArray(1, 0) + "zw" + SstString(QStringLiteral("next"), false);
    // An empty CONTINUE between two parts is no boundary of its own.
    const QByteArray sst = Rec(0x00FC, part1) + Rec(0x003C, {}) + Rec(0x003C, part2)
        + Rec(0x003C, part3) + Rec(0x00FF, U16(8));
    CXlsReader reader;
    Load(reader,
        Workbook({ { "S", 0x10, 0,
                     Dimensions(0, 1, 0, 3) + Row(0) + LabelSst(0, 0, 0) + LabelSst(0, 1, 1)
                         + LabelSst(0, 2, 2) + DbCell() } },
            sst));
    const auto &strings = reader.Globals().m_sst.m_strings;
    QCOMPARE(int(strings.size()), 3);
    QCOMPARE(strings[0].m_text, QStringLiteral("ab") + chinese);
    QCOMPARE(strings[1].m_text, QStringLiteral("xyzw"));
    QCOMPARE(strings[2].m_text, QStringLiteral("next"));
    CXlsSheet *sheet = reader.GetSheet(0);
    // The first part's width decides the cell kind; no character is lost.
    QCOMPARE(sheet->Cell(0, 0)->GetType(), int(XLS_CELL_STRING));
    QCOMPARE(*sheet->Cell(0, 0)->GetString(), cp936::encode(QStringLiteral("ab") + chinese));
    QCOMPARE(sheet->Cell(0, 1)->GetType(), int(XLS_CELL_WSTRING));
    QCOMPARE(BuiltInCellText(*sheet->Cell(0, 1)), QStringLiteral("xyzw"));
    QCOMPARE(BuiltInCellText(*sheet->Cell(0, 2)), QStringLiteral("next"));
}

void TestXlsReader::sstRunsAcrossContinue()
{
    // A string with two formatting runs and a phonetic block whose bytes cross
    // the boundary (no option byte there); the next string is read from the
    // right offset.
    QByteArray first = U16(3) + QByteArray(1, 0x0C) + U16(2) + U32(6) + "abc" + U32(0x00010000);
    QByteArray part1 = U32(2) + U32(2) + first + QByteArray(2, 'R');
    QByteArray part2
        = QByteArray(2, 'R') + QByteArray(6, 'P') + SstString(QStringLiteral("ok"), true);
    CXlsReader reader;
    Load(reader,
        Workbook({ { "S", 0x10, 0, Row(0) + LabelSst(0, 0, 1) } },
            Rec(0x00FC, part1) + Rec(0x003C, part2)));
    const auto &strings = reader.Globals().m_sst.m_strings;
    QCOMPARE(int(strings.size()), 2);
    QCOMPARE(strings[0].m_text, QStringLiteral("abc"));
    QCOMPARE(strings[0].m_runCount, quint16(2));
    QCOMPARE(strings[1].m_text, QStringLiteral("ok"));
    QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 0)), QStringLiteral("ok"));
}

void TestXlsReader::emptyAndInexpressibleStrings()
{
    const QByteArray sst = Rec(0x00FC,
        U32(4) + U32(4) + SstString(QString(), true) + SstString(QString(), false)
            + SstString(QString::fromUtf8("한글"), true)
            + SstString(QString::fromUtf8("€5"), true));
    CXlsReader reader;
    Load(reader,
        Workbook(
            { { "S", 0x10, 0,
                Dimensions(0, 1, 0, 5) + Row(0) + LabelSst(0, 0, 0) + LabelSst(0, 1, 1)
                    + LabelSst(0, 2, 2) + LabelSst(0, 3, 3) + LabelSst(0, 4, 99) + DbCell() } },
            sst));
    CXlsSheet *sheet = reader.GetSheet(0);
    QCOMPARE(sheet->Cell(0, 0)->GetType(), int(XLS_CELL_WSTRING));
    QCOMPARE(*sheet->Cell(0, 0)->GetWString(), QString());
    QCOMPARE(sheet->Cell(0, 1)->GetType(), int(XLS_CELL_EMPTY));
    QCOMPARE(*sheet->Cell(0, 2)->GetWString(), QStringLiteral("??"));
    QCOMPARE(*sheet->Cell(0, 3)->GetWString(), QString::fromUtf8("€5"));
    QCOMPARE(sheet->Cell(0, 4)->GetType(), int(XLS_CELL_EMPTY)); // index beyond the table
    QByteArray bytes;
    QVERIFY(!sheet->Cell(0, 0)->CopyString(bytes));
}

void TestXlsReader::richStringCells_data()
{
    // A text cell with formatting runs as some programs store it: the cell
    // head, a 16-bit count, the width flag, the characters, then the runs.
    const auto rstring = [](const QString &text, bool wide, quint16 runs) {
        QByteArray data = Cell(0, 0) + U16(quint16(text.size())) + QByteArray(1, char(wide))
            + (wide ? Utf16(text) : text.toLatin1()) + U16(runs);
        for (quint16 i = 0; i < runs; ++i)
            data += U16(i) + U16(i + 1);
        return data;
    };
    const auto record = [](const QByteArray &data) { return Rec(0x00D6, data); };
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");
    const QString hello = QString::fromUtf8("Hello 世界!");
    QTest::newRow("16-bit, three runs") << record(rstring(hello, true, 3)) << hello;
    QTest::newRow("8-bit, no runs") << record(rstring("plain", false, 0)) << "plain";
    QTest::newRow("no run count") << record(Cell(0, 0) + U16(3) + QByteArray(1, 0) + "abc")
                                  << "abc";
    // Too long for one record, cut into a CONTINUE at the record's limit,
    // here inside a character, with nothing added where the next part starts.
    const QString longText = QString(4199, QChar(0x7C97)) + u'x';
    const QByteArray longCell = rstring(longText, true, 2);
    QTest::newRow("cut inside a character")
        << record(longCell.first(8224)) + Rec(0x003C, longCell.sliced(8224)) << longText;
    const QString longLatin(8300, u'b');
    const QByteArray latinCell = rstring(longLatin, false, 1);
    QTest::newRow("8-bit, cut with nothing added")
        << record(latinCell.first(8224)) + Rec(0x003C, latinCell.sliced(8224)) << longLatin;
    // Cut where the characters change width, the next part starting with its
    // width as a shared string's parts do.
    QTest::newRow("parts with their width") << record(Cell(0, 0) + U16(4) + QByteArray(1, 0) + "ab")
            + Rec(0x003C, QByteArray(1, 1) + Utf16(QString::fromUtf8("中文")) + U16(1) + U32(1))
                                            << QString::fromUtf8("ab中文");
    // The same without runs: read as they stand, the characters would keep
    // the option byte, as a NUL or as half a character, and lose their end.
    QTest::newRow("8-bit parts with their width, no runs")
        << record(Cell(0, 0) + U16(4) + QByteArray(1, 0) + "ab")
            + Rec(0x003C, QByteArray(1, 0) + "cd")
        << "abcd";
    QTest::newRow("parts changing width, no runs")
        << record(Cell(0, 0) + U16(4) + QByteArray(1, 0) + "ab")
            + Rec(0x003C, QByteArray(1, 1) + Utf16(QString::fromUtf8("中文")))
        << QString::fromUtf8("ab中文");
    // Cut with nothing added, where the part after the cut also reads as a
    // 16-bit part ("a" is odd) whose runs end the record: the characters as
    // they stand end it first.
    QTest::newRow("cut, the rest also reading as parts")
        << record(Cell(0, 0) + U16(5) + QByteArray(1, 0) + "xy")
            + Rec(0x003C, "abc" + U16(1) + U16(0) + U16(0))
        << "xyabc";
    // Cut with nothing added, its run count wrong: neither reading ends the
    // record, and the characters as they stand are taken.
    QTest::newRow("cut, runs not ending the record")
        << record(Cell(0, 0) + U16(5) + QByteArray(1, 0) + "ab")
            + Rec(0x003C, "bcd" + U16(2) + U16(0) + U16(0))
        << "abbcd";
    QTest::newRow("longer than its record")
        << record(Cell(0, 0) + U16(50) + QByteArray(1, 0) + "abc") << QString();
}

void TestXlsReader::richStringCells()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    const QByteArray stream
        = Workbook({ { "S", 0x10, 0, Row(0) + cell + Number(0, 1, 7) + DbCell() } });
    QString error;
    auto book = OpenXlsWorkbookStream(stream, &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet values;
    QVERIFY2(book->LoadSheet(0, values, &error), qPrintable(error));
    QCOMPARE(values.Value(0, 0).text, text);
    QCOMPARE(WorkbookValueText(values.Value(0, 1)), QStringLiteral("7"));
    // A cell that could not be read is not lost without a word.
    QCOMPARE(values.GetUnreadCount(), text.isEmpty() ? 1 : 0);
    // The built-in reader reads the same text.
    CXlsReader reader;
    Load(reader, stream);
    QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 0)), text);
}

void TestXlsReader::unreadCellsAreTold_data()
{
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("read"); // "D2=5": cells read beside the lost ones
    const QString told = QStringLiteral("工作表\"S\"中有%1个单元格无法读取，已作为空单元格");
    QTest::newRow("a text the table lacks")
        << LabelSst(2, 2, 5) << told.arg(1) + QStringLiteral("(第一个在第3行第C列)")
        << QStringList();
    QTest::newRow("beyond the 256 columns")
        << Number(1, 300, 1) << told.arg(1) + QStringLiteral("(第一个在第2行第KO列)")
        << QStringList();
    QTest::newRow("too short for its value")
        << Rec(0x0203, Cell(0, 3) + "abc") << told.arg(1) + QStringLiteral("(第一个在第1行第D列)")
        << QStringList();
    QTest::newRow("too short for its place") << Rec(0x027E, "ab") << told.arg(1) << QStringList();
    QTest::newRow("several, the first in place named")
        << Rec(0x027E, "ab") + LabelSst(4, 0, 9) + Rec(0x0205, Cell(1, 5))
        << told.arg(3) + QStringLiteral("(第一个在第2行第F列)") << QStringList();
    // Blanks hold no value: nothing is lost.
    QTest::newRow("damaged blanks")
        << Rec(0x0201, "ab") + Rec(0x00BE, U16(0)) << QString() << QStringList();

    // A cell that a later record gives a value is read; one lost by two
    // records is one cell.
    QTest::newRow("damaged, then read")
        << Rec(0x0203, Cell(1, 3) + "abc") + Number(1, 3, 5) << QString() << QStringList { "D2=5" };
    QTest::newRow("damaged twice")
        << Rec(0x0203, Cell(1, 3) + "abc") + LabelSst(1, 3, 9) + Number(1, 4, 5)
        << told.arg(1) + QStringLiteral("(第一个在第2行第D列)") << QStringList { "E2=5" };

    // A formula's text result lies in the STRING record right after it (or
    // after its shared formula); without it the text is lost.
    const auto formula = [](quint16 row, quint16 column, quint8 type) {
        return Rec(0x0006,
            Cell(row, column) + QByteArray(1, char(type)) + QByteArray(5, 0) + "\xFF\xFF" + U16(8)
                + U32(0) + U16(0));
    };
    const QByteArray string = Rec(0x0207, U16(2) + QByteArray(1, 0) + "ok");
    QTest::newRow("formula text") << formula(1, 2, 0) + string << QString()
                                  << QStringList { "C2=ok" };
    QTest::newRow("formula text without its STRING")
        << formula(1, 2, 0) + Number(1, 3, 5)
        << told.arg(1) + QStringLiteral("(第一个在第2行第C列)") << QStringList { "D2=5" };
    QTest::newRow("formula text, its STRING late")
        << formula(1, 2, 0) + Number(1, 3, 5) + string
        << told.arg(1) + QStringLiteral("(第一个在第2行第C列)") << QStringList { "D2=5" };
    QTest::newRow("formula text, its STRING damaged")
        << formula(1, 2, 0) + Rec(0x0207, U16(9) + QByteArray(1, 0) + "ok") + Number(1, 3, 5)
        << told.arg(1) + QStringLiteral("(第一个在第2行第C列)") << QStringList { "D2=5" };
    QTest::newRow("formula of an unknown result type")
        << formula(1, 2, 9) + formula(1, 3, 1)
        << told.arg(1) + QStringLiteral("(第一个在第2行第C列)") << QStringList { "D2=False" };

    // A MULRK's values are those it holds; the cells its last column names
    // beyond them are lost, up to the sheet's last column.
    const auto mulRk = [](quint16 first, const QList<quint32> &rks, quint16 last) {
        QByteArray data = U16(1) + U16(first);
        for (quint32 rk : rks)
            data += U16(15) + U32(rk);
        return Rec(0x00BD, data + U16(last));
    };
    QTest::newRow("MULRK naming more cells than it holds")
        << mulRk(1, { 0x1EE, 0x0A }, 4) << told.arg(2) + QStringLiteral("(第一个在第2行第D列)")
        << QStringList { "B2=123", "C2=2" };
    QTest::newRow("MULRK naming fewer cells than it holds") << mulRk(
        1, { 0x1EE, 0x0A, 0x1EF }, 1) << QString() << QStringList { "B2=123", "C2=2", "D2=1.23" };
    QTest::newRow("MULRK naming cells beyond the sheet")
        << mulRk(253, { 0x1EE }, 0xFFFF) << told.arg(2) + QStringLiteral("(第一个在第2行第IU列)")
        << QStringList { "IT2=123" };
    QTest::newRow("MULRK backwards")
        << mulRk(3, { 0x1EE }, 0) << QString() << QStringList { "D2=123" };
}

void TestXlsReader::unreadCellsAreTold()
{
    QFETCH(QByteArray, cells);
    QFETCH(QString, told);
    QFETCH(QStringList, read);
    const QByteArray sst = Rec(0x00FC, U32(1) + U32(1) + SstString(QStringLiteral("one"), false));
    QString error;
    auto book = OpenXlsWorkbookStream(
        Workbook({ { "S", 0x10, 0, Row(0) + LabelSst(0, 0, 0) + cells + DbCell() } }, sst), &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet values;
    QVERIFY2(book->LoadSheet(0, values, &error), qPrintable(error));
    QCOMPARE(values.UnreadText(), told);
    QCOMPARE(values.Value(0, 0).text, QStringLiteral("one"));
    for (const QString &cell : std::as_const(read)) {
        // A reference of column letters and row number, then the text.
        const qsizetype digits = cell.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        int column = 0;
        for (QChar letter : cell.first(digits))
            column = column * 26 + (letter.unicode() - u'A' + 1);
        const QString row = cell.sliced(digits).section(u'=', 0, 0);
        QCOMPARE(
            WorkbookValueText(values.Value(row.toInt() - 1, column - 1)), cell.section(u'=', 1));
    }
}

void TestXlsReader::otherSubstreamsAreSkipped()
{
    // Chart and macro sheets before, between and after the worksheets.
    const QByteArray chartBody = Rec(0x1002, QByteArray(16, 0)) + Bof(0x20) + Eof();
    const QList<Sheet> sheets {
        { "Chart0", 0x20, 2, chartBody },
        { "One", 0x10, 0, Row(0) + LabelSst(0, 0, 0) + DbCell() },
        { "Macro", 0x40, 1, Rk(0, 0, 0x1EE) },
        { "script", 0x10, 0, Row(0) + LabelSst(0, 0, 1) + DbCell() },
    };
    const QByteArray sst
        = Rec(0x00FC, U32(2) + U32(2) + SstString("one", false) + SstString("two", false));
    const QByteArray stream = Workbook(sheets, sst);
    CXlsReader reader;
    Load(reader, stream);
    QCOMPARE(reader.GetSheetCount(), 2);
    QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 0)), QStringLiteral("one"));
    QCOMPARE(BuiltInCellText(*reader.GetSheet(1)->Cell(0, 0)), QStringLiteral("two"));

    QString error;
    auto book = OpenXlsWorkbookStream(stream, &error);
    QVERIFY(book);
    QCOMPARE(book->GetSheetCount(), 2);
    QCOMPARE(book->GetSheetName(0), QStringLiteral("One"));
    QCOMPARE(book->FindSheet("script"), 1);
    CWorkbookSheet values;
    QVERIFY(book->LoadSheet(1, values, &error));
    QCOMPARE(values.Value(0, 0).text, QStringLiteral("two"));
}

void TestXlsReader::substreamsWithoutTheirEof_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("script"); // the "script" sheet's A1, or empty for the fixture
    // Gnumeric writes a chart sheet as the sheet's BOF, the chart's BOF and
    // one EOF (the seed fuzz/corpus/make-writers.sh makes).
    CCompoundFile compound;
    QVERIFY(compound.Open(Fixture("gnumeric-chartsheet.xls")));
    QByteArray gnumeric;
    QCOMPARE(compound.ReadStream(QStringLiteral("Workbook"), gnumeric), int(CF_OK));
    QTest::newRow("Gnumeric chart sheet") << gnumeric << QString();
    // The same by hand, and a macro sheet that lost its EOF: each ends at the
    // BOF of the worksheet after it.
    const QByteArray sst = Rec(0x00FC, U32(1) + U32(1) + SstString("two", false));
    const QByteArray script = Row(0) + LabelSst(0, 0, 0) + DbCell();
    QTest::newRow("chart sheet") << Workbook(
        { { "Chart", 0x20, 2, Bof(0x20) + Rec(0x1002, QByteArray(16, 0)) },
            { "script", 0x10, 0, script } },
        sst) << QStringLiteral("two");
    QTest::newRow("macro sheet") << Workbook(
        { { "Macro", 0x40, 1, Bof(0x20) + Rk(0, 0, 0x1EE) }, { "script", 0x10, 0, script } }, sst)
                                 << QStringLiteral("two");
}

void TestXlsReader::substreamsWithoutTheirEof()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, script);
    CXlsReader reader;
    Load(reader, stream);
    QCOMPARE(reader.GetSheetCount(), 1);
    QString error;
    auto book = OpenXlsWorkbookStream(stream, &error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->GetSheetCount(), 1);
    QCOMPARE(book->FindSheet(QStringLiteral("script")), 0);
    CWorkbookSheet values;
    QVERIFY2(book->LoadSheet(0, values, &error), qPrintable(error));
    if (script.isEmpty()) {
        // page, p1 / 1, 4 / 2, 9, as Gnumeric reads it back.
        QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 1)), QStringLiteral("p1"));
        QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(2, 1)), QStringLiteral("9"));
        QCOMPARE(values.Value(0, 0).text, QStringLiteral("page"));
        QCOMPARE(WorkbookValueText(values.Value(2, 1)), QStringLiteral("9"));
    } else {
        QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 0)), script);
        QCOMPARE(values.Value(0, 0).text, script);
    }
}

void TestXlsReader::sheetsWithoutIndexOrDbCell()
{
    // No INDEX, no DBCELL, cells with and without ROW records: every cell
    // stays in its own sheet.
    const QList<Sheet> sheets {
        { "A", 0x10, 0, Row(0) + Rk(0, 0, 0x1EE) + Rk(1, 0, 0x2) },
        { "B", 0x10, 0, Rk(0, 1, 0x6) + Number(2, 0, 2.5) + Rec(0x023E, QByteArray(18, 0)) },
        { "C", 0x10, 0, Number(0, 0, 9) },
    };
    CXlsReader reader;
    Load(reader, Workbook(sheets));
    QCOMPARE(reader.GetSheetCount(), 3);
    QCOMPARE(reader.GetSheet(0)->GetRowCount(), 2);
    QCOMPARE(reader.GetSheet(0)->GetColumnCount(), 1);
    QCOMPARE(reader.GetSheet(1)->GetRowCount(), 3);
    QCOMPARE(reader.GetSheet(1)->Cell(0, 1)->GetInteger(), 1);
    QCOMPARE(reader.GetSheet(1)->Cell(2, 0)->GetDouble(), 2.5);
    QCOMPARE(reader.GetSheet(2)->Cell(0, 0)->GetDouble(), 9.0);
}

void TestXlsReader::embeddedChartKeepsTheSheet()
{
    const QByteArray chart = Bof(0x20) + Rec(0x1002, QByteArray(16, 0)) + Bof(0x20) + Eof() + Eof();
    CXlsReader reader;
    Load(reader,
        Workbook(
            { { "S", 0x10, 0,
                  Row(0) + Rk(0, 0, 0x1EE) + DbCell() + chart + Row(1) + Rk(1, 0, 0x2) + DbCell() },
                { "T", 0x10, 0, Rk(0, 0, 0x6) } }));
    QCOMPARE(reader.GetSheetCount(), 2);
    QCOMPARE(reader.GetSheet(0)->Cell(1, 0)->GetInteger(), 0);
    QCOMPARE(reader.GetSheet(0)->GetRowCount(), 2);
    QCOMPARE(reader.GetSheet(1)->Cell(0, 0)->GetInteger(), 1);
}

void TestXlsReader::damagedStreams()
{
    CXlsReader reader;
    // Not a BOF first: nothing is read.
    QCOMPARE(reader.ReadWorkbookStream(Eof() + Bof(0x10) + Eof()), 0u);
    reader.BuildSheets();
    QVERIFY(!reader.GetSheet(0));
    QString error;
    QVERIFY(!OpenXlsWorkbookStream(Rec(0x0001, {}), &error));
    QVERIFY(!error.isEmpty());

    // Counts that promise more than the stream holds, in the globals and in
    // a sheet.
    const QByteArray globals[] = {
        Rec(0x00FC, U32(1) + U32(0xFFFFFFFF) + U16(0xFFFF) + QByteArray(1, 1) + "ab"),
        Rec(0x0085, U32(0) + U16(0) + QByteArray(1, char(200)) + QByteArray(1, 1) + "x"),
        QByteArray("\x31\x00\xFF\xFF", 4),
    };
    const QByteArray cells[] = {
        Rec(0x00BD, U16(0) + U16(5) + U32(0) + U16(1)), // MULRK count
        Rec(0x00BE, U16(0) + U16(0xFFFF) + U16(0) + U16(3)), // MULBLANK backwards
        Rec(0x020B, U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(0)), // INDEX rows
        Dimensions(0, 0xFFFFFFFF, 0, 0xFFFF), LabelSst(0, 1, 0xFFFFFFFF),
        QByteArray("\xFD\x00\xFF\xFF", 4), // length past the end
    };
    for (const QByteArray &bad : globals) {
        CXlsReader r;
        Load(r, Workbook({ { "S", 0x10, 0, Row(0) + Rk(0, 0, 0x1EE) } }, bad));
        QVERIFY(r.GetSheetCount() <= 1);
    }
    for (const QByteArray &bad : cells) {
        CXlsReader r;
        Load(r, Workbook({ { "S", 0x10, 0, Row(0) + Rk(0, 0, 0x1EE) + bad } }));
        CXlsSheet *sheet = r.GetSheet(0);
        QVERIFY(sheet);
        QVERIFY(sheet->GetRowCount() <= 65536);
        QVERIFY(sheet->GetColumnCount() <= 256);
        QCOMPARE(sheet->Cell(0, 0)->GetInteger(), 123);
    }
}

void TestXlsReader::everyPrefixOfAStream()
{
    // Cut anywhere, a workbook stream reads what lies before the cut.
    QFile file(Fixture("xlwt.xls"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CCompoundFile compound;
    QVERIFY(compound.Open(Fixture("xlwt.xls")));
    QByteArray stream;
    QCOMPARE(compound.ReadStream("Workbook", stream), int(CF_OK));
    for (qsizetype n = 0; n <= stream.size(); ++n) {
        CXlsReader reader;
        Load(reader, stream.left(n));
        QString error;
        if (auto book = OpenXlsWorkbookStream(stream.left(n), &error)) {
            for (int i = 0; i < book->GetSheetCount(); ++i) {
                CWorkbookSheet sheet;
                QVERIFY2(book->LoadSheet(i, sheet, &error),
                    qPrintable(QStringLiteral("cut at %1: %2").arg(n).arg(error)));
            }
        }
    }
}

void TestXlsReader::sharedStringTableDamage_data()
{
    // Sixteen strings "s0" .. "s15" in cells A1 .. P1, the table followed by
    // its EXTSST (where strings 0 and 8 begin), as office programs write it.
    QTest::addColumn<QByteArray>("sst");
    QTest::addColumn<QString>("damage"); // the workbook's refusal; empty: it reads
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("texts");
    const quint32 sstAt = quint32(Bof(0x0005).size() + BoundSheet(0, 0, "S").size());
    const auto table = [&](quint32 count, const QStringList &strings, int firstPlaceOff = 0) {
        QByteArray data = U32(count) + U32(count);
        QByteArray extSst = U16(8);
        for (int i = 0; i < strings.size(); ++i) {
            if (i % 8 == 0)
                extSst
                    += U32(sstAt + 4 + quint32(data.size()) + quint32(i == 0 ? firstPlaceOff : 0))
                    + U16(quint16(4 + data.size())) + U16(0);
            data += SstString(strings[i], false);
        }
        return Rec(0x00FC, data) + Rec(0x00FF, extSst);
    };
    QStringList strings;
    for (int i = 0; i < 16; ++i)
        strings << QStringLiteral("s%1").arg(i);
    const QString damaged
        = QStringLiteral("工作簿已损坏:共享字符串表在数据流第%1字节处(第%2个字符串)已损坏");
    // Where a string begins in the stream: after the heads and the strings
    // before it.
    const auto placeOf = [&](int string) {
        quint32 at = sstAt + 12;
        for (int i = 0; i < string; ++i)
            at += quint32(SstString(strings[i], false).size());
        return at;
    };

    QTest::newRow("whole") << table(16, strings) << QString() << QString() << strings;
    // Some programs count more strings than they write.
    QTest::newRow("counting more strings than it holds")
        << table(20, strings) << QString() << QString() << strings;
    // An EXTSST that does not place the first string is not this table's.
    QTest::newRow("EXTSST placing the first string elsewhere")
        << table(16, strings, 1) << QString() << QString() << strings;

    QByteArray pastTheEnd = table(16, strings);
    pastTheEnd[placeOf(15) - sstAt] = 9; // string 15 says 9 characters, holds 3
    QTest::newRow("a string running past the table")
        << pastTheEnd << damaged.arg(placeOf(15)).arg(16) << QString() << QStringList();
    // Zero bytes read as empty strings reach the count before the table ends.
    QTest::newRow("bytes after the strings it counts")
        << table(14, strings) << damaged.arg(placeOf(14)).arg(15) << QString() << QStringList();
    // Strings 2 .. 4 turned into one: the table holds two strings fewer, as a
    // table counting too many does, but its EXTSST places string 8 where
    // string 10 is read.
    QByteArray merged = table(16, strings);
    merged.replace(placeOf(2) - sstAt, 3, U16(12) + QByteArray(1, 0));
    QTest::newRow("strings elsewhere than EXTSST places them")
        << merged << damaged.arg(placeOf(0)).arg(1) << QString() << QStringList();
    // A table that reads whole to its count is not doubted for its EXTSST.
    QByteArray misplaced = table(16, strings);
    misplaced[misplaced.size() - 8] = char(misplaced[misplaced.size() - 8] + 1);
    QTest::newRow("EXTSST misplacing a later string of a whole table")
        << misplaced << QString() << QString() << strings;

    // Zero characters inside a text were written over it: that cell is lost.
    QStringList zeros = strings;
    zeros[3] = QString::fromLatin1("a\0\0b", 4);
    QStringList read = strings;
    read[3].clear();
    QTest::newRow("zero characters inside a text")
        << table(16, zeros) << QString()
        << QStringLiteral("工作表\"S\"中有1个单元格无法读取，已作为空单元格(第一个在第1行第D列)")
        << read;
    // A zero at its end is the terminator some programs count.
    QStringList terminated = strings;
    terminated[3] = QString::fromLatin1("ab\0", 3);
    QTest::newRow("a zero as the last character")
        << table(16, terminated) << QString() << QString() << terminated;
}

void TestXlsReader::sharedStringTableDamage()
{
    QFETCH(QByteArray, sst);
    QFETCH(QString, damage);
    QFETCH(QString, told);
    QFETCH(QStringList, texts);
    QByteArray cells = Row(0);
    for (quint16 c = 0; c < 16; ++c)
        cells += LabelSst(0, c, c);
    QString error;
    auto book
        = OpenXlsWorkbookStream(Workbook({ { "S", 0x10, 0, cells + DbCell() } }, sst), &error);
    if (!damage.isEmpty()) {
        QVERIFY(!book);
        QCOMPARE(error, damage);
        return;
    }
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet values;
    QVERIFY2(book->LoadSheet(0, values, &error), qPrintable(error));
    QCOMPARE(values.UnreadText(), told);
    for (int c = 0; c < 16; ++c)
        QCOMPARE(values.Value(0, c).text, texts[c]);
}

void TestXlsReader::sheetFoundWhereTheListPutsIt()
{
    // Zero bytes in sheet A, and after them bytes that read as one record
    // long enough to step over A's EOF, B's BOF and B's first record: read
    // in stream order, B is never met. It is read from where the sheet list
    // puts it; A is told damaged where its records stop.
    const QByteArray b = Row(0) + Rk(0, 0, 0x1EE) + DbCell();
    const QByteArray swallow
        = Rec(0x1234, QByteArray(quint16(Eof().size() + Bof(0x10).size() + Row(0).size()), 'x'));
    const QByteArray a = Row(0) + Rk(0, 0, 0x6) + QByteArray(8, 0) + swallow.first(4);
    const QByteArray stream = Workbook({ { "A", 0x10, 0, a }, { "B", 0x10, 0, b } });
    QString error;
    auto book = OpenXlsWorkbookStream(stream, &error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->GetSheetCount(), 2);
    QCOMPARE(book->FindSheet(QStringLiteral("B")), 1);
    CWorkbookSheet values;
    QVERIFY(!book->LoadSheet(0, values, &error));
    const int zeros = int(stream.indexOf(Rk(0, 0, 0x6)) + Rk(0, 0, 0x6).size());
    QCOMPARE(error,
        QStringLiteral(
            "工作表\"A\"已损坏:数据流第%1字节起是一串零字节，不是记录(损坏处在第1行或其后)")
            .arg(zeros));
    QVERIFY2(book->LoadSheet(1, values, &error), qPrintable(error));
    QCOMPARE(WorkbookValueText(values.Value(0, 0)), QStringLiteral("123"));
    QCOMPARE(values.UnreadText(), QString());
}

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
