// The .xlsx back end on packages written here part by part with libzip, for
// the layouts of writers other than LibreOffice: inline and rich strings,
// phonetic runs, cells and rows without references, ISO dates, odd
// relationship targets, chart sheets, and damaged packages.
#include "script/cellvaluetext.h"
#include "script/xlsxreader.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

using Parts = QMap<QString, QByteArray>;

// Serves twice: as the namespace bound to the r prefix in the workbook, and as the stem of the
// relationship types, to which "/worksheet", "/sharedStrings" or "/officeDocument" is appended.
// Being a plain array, it is joined with + only where the other operand is a QByteArray, hence the
// explicit conversions below.
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The cell markup goes in unescaped and unchecked, which lets the tests for damage pass broken XML
// through here. otherEncodings() replaces the text encoding="UTF-8" in the result, so the
// declaration has to keep that exact spelling.
QByteArray SheetXml(const QByteArray &sheetData)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + sheetData + "</sheetData></worksheet>";
}

// A package with the given worksheets (name, part data) in tab order.
Parts StandardParts(
    const QList<QPair<QByteArray, QByteArray>> &sheets, const QByteArray &sharedStrings = {})
{
    Parts parts;
    // The reader has to find its way by these links: the root relationships name the workbook
    // part, and the workbook's own relationships name the sheets and the shared strings.
    parts["_rels/.rels"] = QByteArray("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRelNs
        + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    QByteArray workbook = "<workbook xmlns:r=\"" + QByteArray(kRelNs) + "\"><sheets>";
    QByteArray rels = "<Relationships>";
    for (int i = 0; i < sheets.size(); ++i) {
        // Three numbers tell a sheet apart, and they differ on purpose: the first sheet has
        // sheetId 1 and file sheet1.xml but relationship rId10. The ids stay clear of rId99, used
        // for the strings, as long as there are fewer than 90 sheets.
        const QByteArray id = "rId" + QByteArray::number(i + 10);
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + QByteArray::number(i + 1)
            + "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs
            + "/worksheet\" Target=\"worksheets/sheet" + QByteArray::number(i + 1) + ".xml\"/>";
        parts["xl/worksheets/sheet" + QString::number(i + 1) + ".xml"] = SheetXml(sheets[i].second);
    }
    // Without strings, both the part and its relationship are left out, so tests such as
    // referencesMayBeLeftOut() and date1904() also cover a package that has no string table.
    if (!sharedStrings.isEmpty()) {
        rels += "<Relationship Id=\"rId99\" Type=\"" + QByteArray(kRelNs)
            + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts["xl/sharedStrings.xml"] = "<sst>" + sharedStrings + "</sst>";
    }
    parts["xl/workbook.xml"] = workbook + "</sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    return parts;
}

// Puts the parts into book.xlsx in dir and returns its path, or an empty string if libzip cannot
// create the archive. The name is fixed, so a second call with the same directory replaces the
// earlier package, as otherEncodings() does.
QString WritePackage(const QTemporaryDir &dir, const Parts &parts)
{
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return QString();
    // QMap iterates in key order, so the entries are stored sorted by part name, whatever order a
    // test added them in.
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // The parts outlive zip_close, which is when libzip reads them.
        zip_source_t *source
            = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        // A successful zip_file_add hands the source over to the archive. Only after a failure
        // does it still belong to the caller, who then has to free it.
        if (zip_file_add(z, it.key().toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0)
            zip_source_free(source);
    }
    zip_close(z);
    return path;
}

// Selects which Open() overload ReadAll() uses: the one that takes a path, or the one that takes
// the bytes of the whole file along with the path.
enum class From { File, Memory };

// Every cell of every sheet as "row,column:type:text", or the error of a
// sheet or of the package, read with parts inflated chunk bytes at a time
// (0: the reader's own size, which holds the small parts of the tests whole),
// from the file or from its bytes in memory.
QStringList ReadAll(const QString &path, qsizetype chunk, From from = From::File)
{
    CXlsxReader reader;
    // Set before Open(), so that the chunk size already holds when the first part is read.
    if (chunk > 0)
        reader.SetScanChunkSize(chunk);
    QString error;
    QFile file(path);
    const bool opened = from == From::File
        ? reader.Open(path, &error)
        : file.open(QIODevice::ReadOnly) && reader.Open(file.readAll(), path, &error);
    // A package that does not open yields a list of one entry, so callers can compare failures,
    // message included, in the same way as cell values.
    if (!opened)
        return { QStringLiteral("package: ") + error };
    QStringList cells;
    for (int i = 0; i < reader.GetSheetCount(); ++i) {
        CWorkbookSheet sheet;
        // A sheet that fails takes up one entry and the loop goes on with the next sheet.
        // chunkBoundaries() relies on the "sheet 0: " prefix to recognise a failed load.
        if (!reader.LoadSheet(i, sheet, &error)) {
            cells << QStringLiteral("sheet %1: %2").arg(i).arg(error);
            continue;
        }
        for (int r = 0; r < sheet.GetRowCount(); ++r) {
            for (int c = 0; c < sheet.GetColumnCount(); ++c) {
                const CellValue &value = sheet.Value(r, c);
                // Empty cells are left out, but a string cell with no text is not: it appears as
                // "0,0:2:", with nothing after the last colon. Rows and columns count from 0, so a
                // 5 in E1 reads "0,4:1:5". The text is filled in last, so a percent sign in it is
                // not taken for a placeholder.
                if (value.type != CellValue::Empty)
                    cells << QStringLiteral("%1,%2:%3:%4")
                                 .arg(r)
                                 .arg(c)
                                 .arg(int(value.type))
                                 .arg(WorkbookValueText(value));
            }
        }
    }
    return cells;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to build its table. A renamed test therefore needs its _data slot renamed too. Each test
// writes into a temporary directory of its own.
class TestXlsxReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellKinds_data();
    void cellKinds();
    void referencesMayBeLeftOut();
    void sheetsThroughRelationships();
    void date1904();
    void damagedPackages_data();
    void damagedPackages();
    void sheetsShareTheStrings();
    void otherEncodings();
    void inflatedSizeIsCapped_data();
    void inflatedSizeIsCapped();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void emptyFirstString_data();
    void emptyFirstString();
    void unreadStringsAreTold_data();
    void unreadStringsAreTold();
};

void TestXlsxReader::cellKinds_data()
{
    // Each row holds the markup of one cell, which cellKinds() wraps in row 1 and reads back from
    // A1. The string indexes refer to the three items defined there: 0 is plain, 1 is rich with a
    // phonetic run, 2 has escapes.
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    const int S = CellValue::String, N = CellValue::Number, B = CellValue::Boolean,
              E = CellValue::Error, X = CellValue::Empty;
    QTest::newRow("shared") << QByteArray("<c r=\"A1\" t=\"s\"><v>0</v></c>") << S << "plain";
    QTest::newRow("rich, phonetic skipped")
        << QByteArray("<c r=\"A1\" t=\"s\"><v>1</v></c>") << S << QString::fromUtf8("漢字かな");
    // The item is a_x000D_b_x005F_c. The first escape stands for a carriage return, the second for
    // the underscore itself, which gives a, CR, b, underscore, c.
    QTest::newRow("escaped") << QByteArray("<c r=\"A1\" t=\"s\"><v>2</v></c>") << S << "a\rb_c";
    QTest::newRow("index beyond the table")
        << QByteArray("<c r=\"A1\" t=\"s\"><v>9</v></c>") << X << "";
    QTest::newRow("inline") << QByteArray(
        "<c r=\"A1\" t=\"inlineStr\"><is><t>café 25°C</t></is></c>")
                            << S << QString::fromUtf8("café 25°C");
    QTest::newRow("inline rich") << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r>"
                                               "<t xml:space=\"preserve\"> b</t></r></is></c>")
                                 << S << "a b";
    QTest::newRow("formula string") << QByteArray("<c r=\"A1\" t=\"str\"><f>B1&amp;\"x\"</f><v>"
                                                  "yx</v></c>")
                                    << S << "yx";
    // The expected text is the one WorkbookValueText() forms, here with two decimals, and not the
    // digits stored in the file.
    QTest::newRow("formula number")
        << QByteArray("<c r=\"A1\"><f>1/3</f><v>0.3333333333</v></c>") << N << "0.33";
    // Formulas are not calculated: only a stored result counts, and a cell without one reads as
    // empty.
    QTest::newRow("formula without result") << QByteArray("<c r=\"A1\"><f>1/3</f></c>") << X << "";
    QTest::newRow("number") << QByteArray("<c r=\"A1\" t=\"n\"><v>12.5</v></c>") << N << "12.5";
    QTest::newRow("exponent") << QByteArray("<c r=\"A1\"><v>1.5E+3</v></c>") << N << "1500";
    QTest::newRow("true") << QByteArray("<c r=\"A1\" t=\"b\"><v>1</v></c>") << B << "True";
    QTest::newRow("false") << QByteArray("<c r=\"A1\" t=\"b\"><v>0</v></c>") << B << "False";
    QTest::newRow("error") << QByteArray("<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>") << E
                           << "#DIV/0!";
    // A date arrives as a plain number, counted in days with the time as a fraction: 2024-03-15 is
    // day 45366, and 18:00 is 18/24 of a day, so 0.75 is added.
    QTest::newRow("ISO date") << QByteArray("<c r=\"A1\" t=\"d\"><v>2024-03-15T18:00:00</v></c>")
                              << N << "45366.75";
    QTest::newRow("styled, empty") << QByteArray("<c r=\"A1\" s=\"3\"/>") << X << "";
    // Covers the five predefined entities and both kinds of character reference: hexadecimal 4E2D
    // is 中 and decimal 25991 is 文.
    QTest::newRow("entities") << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;b&lt;&#x4E2D;"
                                            "&#25991;&quot;&apos;&gt;</t></is></c>")
                              << S << QString::fromUtf8("a&b<中文\"'>");
    // Inside CDATA the "<" is plain text, and a comment contributes nothing without ending the
    // text. The pieces before and after it join to x<yz.
    QTest::newRow("CDATA, comment, single quotes")
        << QByteArray("<c r='A1' t='inlineStr'><is><t><![CDATA[x<y]]><!-- no -->z</t></is></c>")
        << S << "x<yz";
    // XML turns both CR LF and a lone CR into a single LF. A carriage return survives only in
    // escaped form, as in the row "escaped" above.
    QTest::newRow("line ends") << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>a\r\nb\rc</t>"
                                             "</is></c>")
                               << S << "a\nb\nc";
    // Were the prefix simply cut off, xmlns:t would pass for the cell's type and hide t="b". The
    // next row shows the other side: an ordinary prefix, as in x:t, is ignored and the attribute
    // counts.
    QTest::newRow("namespace declaration is no attribute")
        << QByteArray("<c xmlns:t=\"urn:x\" r=\"A1\" t=\"b\"><v>1</v></c>") << B << "True";
    QTest::newRow("prefixed elements")
        << QByteArray("<x:c r=\"A1\" x:t=\"s\"><x:v>0</x:v></x:c>") << S << "plain";
}

void TestXlsxReader::cellKinds()
{
    QFETCH(QByteArray, cell);
    QFETCH(int, type);
    QFETCH(QString, text);
    // The second item joins its two runs into 漢字かな. The text inside rPh gives only the
    // pronunciation and must not be added. With three items in the table, index 9 has nothing to
    // refer to.
    const QByteArray strings = "<si><t>plain</t></si>"
                               "<si><r><rPr><b/></rPr><t>漢字</t></r><r><t>かな</t></r>"
                               "<rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>"
                               "<si><t>a_x000D_b_x005F_c</t></si>";
    QTemporaryDir dir;
    QString error;
    auto book = OpenXlsxWorkbook(
        WritePackage(dir, StandardParts({ { "S", "<row r=\"1\">" + cell + "</row>" } }, strings)),
        &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet sheet;
    QVERIFY2(book->LoadSheet(0, sheet, &error), qPrintable(error));
    QCOMPARE(int(sheet.Value(0, 0).type), type);
    QCOMPARE(WorkbookValueText(sheet.Value(0, 0)), text);
    // The row is present in the XML in all cases, but the sheet's size follows the cells that hold
    // a value, so an empty result leaves no rows.
    QCOMPARE(sheet.GetRowCount(), type == CellValue::Empty ? 0 : 1);
}

void TestXlsxReader::referencesMayBeLeftOut()
{
    // Some writers leave out the row and cell references: cells follow one
    // another, rows too; a later reference sets the position again.
    QTemporaryDir dir;
    QString error;
    // The positions come out as A1 and B1, then C2 given and D2 following it, then A5, because
    // only the row was given. Counted from 0, as Value() does, these are (0,0), (0,1), (1,2),
    // (1,3) and (4,0).
    const QByteArray data = "<row><c><v>1</v></c><c><v>2</v></c></row>"
                            "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"
                            "<row r=\"5\"><c><v>5</v></c></row>";
    auto book = OpenXlsxWorkbook(WritePackage(dir, StandardParts({ { "S", data } })), &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet sheet;
    QVERIFY(book->LoadSheet(0, sheet, &error));
    QCOMPARE(sheet.Value(0, 0).number, 1.0);
    QCOMPARE(sheet.Value(0, 1).number, 2.0);
    QCOMPARE(sheet.Value(1, 2).number, 3.0);
    QCOMPARE(sheet.Value(1, 3).number, 4.0);
    QCOMPARE(sheet.Value(4, 0).number, 5.0);
    // The size reaches from A1 to the furthest cell: row 5 comes from A5 and column D from the
    // second row, although rows 3 and 4 hold nothing.
    QCOMPARE(sheet.GetRowCount(), 5);
    QCOMPARE(sheet.GetColumnCount(), 4);
}

void TestXlsxReader::sheetsThroughRelationships()
{
    // Tab order comes from the workbook, files from the relationships: the
    // chart sheet is no worksheet, targets may be absolute, names escaped, and
    // the workbook part itself may live elsewhere.
    Parts parts;
    parts["_rels/.rels"] = QByteArray("<Relationships><Relationship Id=\"a\" Type=\"") + kRelNs
        + "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
    // The sheets are listed as x2, x9, x1, while the relationships below run x1, x2, x9 and the
    // sheetIds start at 7. An order taken from anything but this list would show up in the checks.
    parts["book/main.xml"] = QByteArray("<workbook xmlns:r=\"") + kRelNs
        + "\"><sheets><sheet name=\"First &amp; more\" sheetId=\"7\" r:id=\"x2\"/>"
          "<sheet name=\"Chart\" sheetId=\"8\" r:id=\"x9\"/>"
          "<sheet name=\"script\" sheetId=\"9\" r:id=\"x1\"/></sheets></workbook>";
    // A target starting with a slash counts from the package root, any other from the folder of
    // the workbook part, so sheets/a.xml means book/sheets/a.xml. The chart sheet's part is not in
    // the package at all, and the workbook has to open regardless.
    parts["book/_rels/main.xml.rels"] = QByteArray("<Relationships>")
        + "<Relationship Id=\"x1\" Type=\"" + kRelNs
        + "/worksheet\" Target=\"/book/sheets/z.xml\"/>" + "<Relationship Id=\"x2\" Type=\""
        + kRelNs + "/worksheet\" Target=\"sheets/a.xml\"/>" + "<Relationship Id=\"x9\" Type=\""
        + kRelNs + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>";
    parts["book/sheets/a.xml"] = SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    parts["book/sheets/z.xml"] = SheetXml("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>"
                                          "page</t></is></c></row>");
    QTemporaryDir dir;
    QString error;
    auto book = OpenXlsxWorkbook(WritePackage(dir, parts), &error);
    QVERIFY2(book, qPrintable(error));
    // The chart sheet is dropped from the numbering, so "script" has index 1 although it is the
    // third entry in the workbook.
    QCOMPARE(book->GetSheetCount(), 2);
    QCOMPARE(book->GetSheetName(0), QStringLiteral("First & more"));
    // Sheet names are found without regard to case: the workbook spells this one "script".
    QCOMPARE(book->FindSheet(QStringLiteral("Script")), 1);
    CWorkbookSheet sheet;
    QVERIFY2(book->LoadSheet(1, sheet, &error), qPrintable(error));
    QCOMPARE(sheet.Value(1, 1).text, QStringLiteral("page"));
    QCOMPARE(sheet.GetRowCount(), 2);
    QCOMPARE(sheet.GetColumnCount(), 2);
}

void TestXlsxReader::date1904()
{
    Parts parts = StandardParts(
        { { "S", "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1904-01-02</v></c></row>" } });
    // Switches the workbook to dates counted from 1904-01-01 as day 0, which makes 1904-01-02 day
    // 1. Counted from 1900, the same date would be 1463.
    parts["xl/workbook.xml"].replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
    QTemporaryDir dir;
    QString error;
    auto book = OpenXlsxWorkbook(WritePackage(dir, parts), &error);
    QVERIFY(book);
    CWorkbookSheet sheet;
    QVERIFY(book->LoadSheet(0, sheet, &error));
    QCOMPARE(sheet.Value(0, 0).number, 1.0);
}

void TestXlsxReader::damagedPackages_data()
{
    QTest::addColumn<QString>("damage");
    // False means that opening already fails. True means that the workbook opens and the damage
    // shows only in LoadSheet(), since sheets and shared strings are not read before that.
    QTest::addColumn<bool>("opens");
    QTest::newRow("not a package") << "notzip" << false;
    QTest::newRow("no workbook part") << "noworkbook" << false;
    QTest::newRow("no workbook relationships") << "norels" << false;
    QTest::newRow("workbook not XML") << "badworkbook" << false;
    QTest::newRow("shared strings not XML") << "badstrings" << true;
    QTest::newRow("sheet part missing") << "nosheet" << true;
    QTest::newRow("sheet not XML") << "badsheet" << true;
    // A damage name with no branch of its own in damagedPackages() is written as the cell's
    // reference, so this row and the next three are themselves the bad references.
    QTest::newRow("row 0") << "A0" << true;
    // XFD is the last column of the grid and 1048576 its last row. This reference and the one in
    // the next row each lie one step beyond.
    QTest::newRow("column beyond XFD") << "XFE1" << true;
    QTest::newRow("row beyond the grid") << "A1048577" << true;
    QTest::newRow("reference of digits only") << "12" << true;
    QTest::newRow("document type declaration") << "doctype" << true;
    QTest::newRow("undefined entity") << "entity" << true;
    QTest::newRow("mismatched end tag") << "mismatch" << true;
    QTest::newRow("character reference to a surrogate") << "surrogate" << true;
}

void TestXlsxReader::damagedPackages()
{
    QFETCH(QString, damage);
    QFETCH(bool, opens);
    // The intact package that each case then damages. Its only cell is a number, so "badstrings"
    // also shows that a broken string table fails the load of a sheet that uses no string.
    Parts parts = StandardParts(
        { { "S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" } }, "<si><t>x</t></si>");
    if (damage == "noworkbook")
        parts.remove("xl/workbook.xml");
    else if (damage == "norels")
        parts.remove("xl/_rels/workbook.xml.rels");
    else if (damage == "badworkbook")
        parts["xl/workbook.xml"] = "<workbook><sheets><sheet name=\"S\"";
    else if (damage == "badstrings")
        parts["xl/sharedStrings.xml"] = "<sst><si><t>x</si>";
    else if (damage == "nosheet")
        parts.remove("xl/worksheets/sheet1.xml");
    else if (damage == "doctype")
        parts["xl/worksheets/sheet1.xml"] = "<!DOCTYPE w [<!ENTITY a \"aaaa\">]>"
            + SheetXml("<row><c r=\"A1\"><v>&a;</v></c></row>");
    else if (damage == "entity")
        parts["xl/worksheets/sheet1.xml"] = SheetXml("<row><c r=\"A1\"><v>&nbsp;</v></c></row>");
    else if (damage == "mismatch")
        parts["xl/worksheets/sheet1.xml"] = SheetXml("<row><c r=\"A1\"><v>1</c></v></row>");
    else if (damage == "surrogate")
        parts["xl/worksheets/sheet1.xml"] = SheetXml("<row><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                                     "&#xD800;</t></is></c></row>");
    else if (damage == "badsheet")
        parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row><c r=\"A1\"><v>1</c>";
    else
        parts["xl/worksheets/sheet1.xml"]
            = SheetXml("<row><c r=\"" + damage.toLatin1() + "\"><v>1</v></c></row>");
    QTemporaryDir dir;
    QString path = WritePackage(dir, parts);
    // Overwrites the finished package with bytes that begin like a zip entry but contain no
    // archive. The sheet part chosen above does not matter in this case.
    if (damage == "notzip") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("PK\3\4 but no more");
    }
    QString error;
    auto book = OpenXlsxWorkbook(path, &error);
    QCOMPARE(bool(book), opens);
    if (book) {
        CWorkbookSheet sheet;
        QVERIFY(!book->LoadSheet(0, sheet, &error));
    }
    // The message comes from OpenXlsxWorkbook() or from LoadSheet(), depending on the case. Either
    // way, the call that fails has to fill it in.
    QVERIFY(!error.isEmpty());
    // Read from memory, a package fails alike.
    QCOMPARE(ReadAll(path, 0, From::Memory), ReadAll(path, 0));
}

void TestXlsxReader::sheetsShareTheStrings()
{
    // The shared strings are read with the first sheet loaded and kept, also
    // after a sheet that failed to load.
    QTemporaryDir dir;
    QString error;
    auto book = OpenXlsxWorkbook(
        WritePackage(dir,
            StandardParts({ { "A", "<row><c r=\"A1\" t=\"s\"><v>1</v></c></row>" },
                              { "B", "<row><c r=\"A0\" t=\"s\"><v>0</v></c></row>" },
                              { "C", "<row><c r=\"B2\" t=\"s\"><v>0</v></c></row>" } },
                "<si><t>zero</t></si><si><t>one</t></si>")),
        &error);
    QVERIFY(book);
    CWorkbookSheet sheet;
    // Sheet B goes first because its reference A0 makes it fail. The string table is thus first
    // needed by a load that does not succeed, and the loads below have to get their texts all the
    // same.
    QVERIFY(!book->LoadSheet(1, sheet, &error));
    // The second round finds the strings already read. The sheets are taken in the order C, A and
    // use different indexes, so a table that was lost or shifted would give wrong texts.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(book->LoadSheet(2, sheet, &error));
        QCOMPARE(sheet.Value(1, 1).text, QStringLiteral("zero"));
        QVERIFY(book->LoadSheet(0, sheet, &error));
        QCOMPARE(sheet.Value(0, 0).text, QStringLiteral("one"));
        // The same sheet object is filled again and again: B2 from sheet C has to be gone once
        // sheet A, with only A1, is loaded.
        QCOMPARE(sheet.GetCellCount(), 1);
    }
}

void TestXlsxReader::otherEncodings()
{
    // UTF-8 is what writers use, but XML allows UTF-16 with a byte-order mark
    // and any encoding its declaration names.
    Parts parts
        = StandardParts({ { "S",
                            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c>"
                            "<c r=\"B1\" t=\"s\"><v>0</v></c></row>" } },
            "<si><t>中文</t></si>");
    // The declaration also uses single quotes and a further attribute after the encoding, forms
    // that XML allows as well as the usual one.
    const QString strings
        = QString::fromUtf8("<?xml version=\"1.0\" encoding='UTF-16' standalone=\"yes\"?>"
            + parts["xl/sharedStrings.xml"]);
    // FF FE is the byte-order mark for little-endian UTF-16, so the loop writes the low byte of
    // each code unit first: 中, U+4E2D, becomes 2D 4E.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : strings)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    parts["xl/sharedStrings.xml"] = utf16;
    // Only the declaration changes. The cell text was written with the single byte E9, which is é
    // in ISO-8859-1. The sheet and the strings now have different encodings, so each part has to
    // be decoded by its own.
    parts["xl/worksheets/sheet1.xml"].replace("encoding=\"UTF-8\"", "encoding = 'ISO-8859-1'");
    QTemporaryDir dir;
    QString error;
    auto book = OpenXlsxWorkbook(WritePackage(dir, parts), &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet sheet;
    QVERIFY2(book->LoadSheet(0, sheet, &error), qPrintable(error));
    QCOMPARE(sheet.Value(0, 0).text, QString::fromUtf8("café"));
    QCOMPARE(sheet.Value(0, 1).text, QString::fromUtf8("中文"));

    // The package still opens, because the sheet's encoding matters only when the sheet is loaded.
    // The message has to name the encoding, so that a user can tell what was wrong.
    parts["xl/worksheets/sheet1.xml"].replace("ISO-8859-1", "X-NO-SUCH-CODEC");
    book = OpenXlsxWorkbook(WritePackage(dir, parts), &error);
    QVERIFY(book);
    QVERIFY(!book->LoadSheet(0, sheet, &error));
    QVERIFY(error.contains(QStringLiteral("X-NO-SUCH-CODEC")));
}

void TestXlsxReader::inflatedSizeIsCapped_data()
{
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("loads");
    // Each of the two large parts is under 1 MiB, both together over it.
    QTest::newRow("one part over the cap") << qint64(4096) << false;
    // The cap applies to the package as a whole: two parts of 700000 bytes make 1.4 million, over
    // the 1048576 allowed here but under the 2097152 of the next row.
    QTest::newRow("each part under, all together over") << qint64(1024 * 1024) << false;
    QTest::newRow("all together under") << qint64(2 * 1024 * 1024) << true;
    QTest::newRow("default") << CXlsxReader::kMaxInflatedSize << true;
}

void TestXlsxReader::inflatedSizeIsCapped()
{
    QFETCH(qint64, cap);
    QFETCH(bool, loads);
    // Two parts that inflate to 700 kB each from a few kilobytes of package:
    // a shared string of one letter repeated, and a sheet padded with white
    // space. The directory's sizes are not trusted: what inflates counts.
    const int large = 700 * 1000;
    // White space between rows carries no meaning, so the sheet gets large without gaining cells.
    // B2 lies behind the padding and is found only if the part is read to its end.
    const QByteArray sheet = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
        + QByteArray(large, ' ') + "<row r=\"2\"><c r=\"B2\"><v>5</v></c></row>";
    QTemporaryDir dir;
    const QString path = WritePackage(
        dir, StandardParts({ { "S", sheet } }, "<si><t>" + QByteArray(large, 'a') + "</t></si>"));
    // Makes sure that the package really is tiny, so that a limit on the size of the file could
    // not explain a refusal.
    QVERIFY(QFileInfo(path).size() < 16 * 1024);

    CXlsxReader reader;
    // Set before Open(), which inflates parts too. A refusal there counts as not loaded, just like
    // one in LoadSheet().
    reader.SetMaxInflatedSize(cap);
    QString error;
    const bool opened = reader.Open(path, &error);
    CWorkbookSheet values;
    const bool loaded = opened && reader.LoadSheet(0, values, &error);
    QCOMPARE(loaded, loads);
    if (loads) {
        QCOMPARE(values.Value(0, 0).text.size(), large);
        QCOMPARE(values.Value(1, 1).number, 5.0);
        QVERIFY(reader.InflatedSize() <= cap);
    } else {
        // The message has to give the limit in bytes. With the cap of 4096, inflating may end at
        // 135168 bytes at most, which is 4096 plus two buffers of 65536.
        QVERIFY2(error.contains(QStringLiteral("解压后超过%1字节").arg(cap)),
            qPrintable(error));
        // Inflating stopped at the cap: the sheet's reader and the shared
        // strings' each went at most one read buffer past it.
        QVERIFY(reader.InflatedSize() <= cap + 2 * 65536);
    }
}

void TestXlsxReader::chunkBoundaries_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<bool>("valid");
    // Six items, indexes 0 to 5: plain text, runs with a phonetic part, escapes with entities,
    // CDATA beside a comment, an item without content, and line ends to be normalised.
    QByteArray strings = "<si><t>plain</t></si>"
                         "<si><r><rPr><sz val=\"10\"/><rFont val=\"Noto Sans CJK\"/></rPr>"
                         "<t xml:space=\"preserve\">1 </t></r><r><t>漢字</t></r>"
                         "<rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>"
                         "<si><t>a_x000D_b&amp;c&#x4E2D;&#25991;</t></si>"
                         "<si><t><![CDATA[x<y]]><!-- note --></t></si>"
                         "<si/>"
                         "<si><t>\r\nline\rend</t></si>";
    QByteArray cells;
    for (int r = 1; r <= 40; ++r) {
        const QByteArray n = QByteArray::number(r);
        cells += "<row r=\"" + n + "\" spans=\"1:9\" ht=\"12.8\">" + "<c r=\"A" + n
            + "\" t=\"s\"><v>" + QByteArray::number(r % 6) + "</v></c>" + "<c r=\"B" + n
            + "\" s=\"2\"><v>" + n + ".25</v></c>" + "<c t=\"inlineStr\"><is><r><t>第" + n
            + "</t></r><r><t>行 &lt;&gt;</t></r></is></c>" + "<c r=\"D" + n + "\" t=\"b\"><v>"
            + QByteArray::number(r % 2) + "</v></c>" + "<c r=\"E" + n
            + "\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>" + "<c r=\"F" + n
            + "\" t=\"str\"><f>A1&amp;\"x\"</f><v>y&quot;x</v></c>" + "<c r=\"G" + n
            + "\" t=\"d\"><v>2024-03-15T18:00:00</v></c>" + "<c r=\"H" + n + "\" s=\"3\"/>"
            + "<x:c r=\"I" + n + "\"><x:v>1.5E+3</x:v></x:c></row>";
    }
    // Neither row has a number, so the first becomes row 41, following the last of the loop, with
    // 7 in A41 and string 1 in B41. The other is an empty element and adds nothing.
    cells += "<row><c><v>7</v></c><c t=\"s\"><v>1</v></c></row><row/>";
    QTest::newRow("every kind of cell") << cells << strings << true;
    // 3000 characters of three bytes each make 9000 bytes, more than twice the largest chunk of
    // 4096. None of the chunk sizes is a multiple of three, so some cuts fall inside a character.
    QTest::newRow("long texts") << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
        + QString(3000, QChar(0x6587)).toUtf8() + "&amp;</t></is></c></row>")
                                << "<si><t>" + QByteArray(5000, 'w') + "</t></si>" << true;
    // Cut where an item tag stands inside a comment, the strings are read
    // again in one go and come out the same.
    QTest::newRow("item tag in a comment")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>"
                      "2</v></c></row>")
        << strings + "<!-- <si><t>not an item</t></si> --><si><t>last</t></si>" << true;
    // The prefixed item comes first, so index 1 is "plain". If reading in pieces missed it, each
    // later index would move by one and the cell would read differently.
    QTest::newRow("prefixed shared strings")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")
        << "<x:si xmlns:x=\"urn:x\"><x:t>a</x:t></x:si>" + strings << true;
    // In this row and those after it the damage follows valid content, so the reader has already
    // taken in many small chunks when it gets there. The error still has to be the same as when
    // the part is read whole.
    QTest::newRow("strings with a run of '<'")
        << cells << strings + "<si><t>" + QByteArray(20000, '<') + "</t></si>" << false;
    QTest::newRow("strings end early") << cells << strings + "<si><t>cut" << false;
    QTest::newRow("strings with a stray end tag") << cells << strings + "</t>" << false;
    QTest::newRow("sheet with an unfinished CDATA section")
        << cells + "<row><c t=\"inlineStr\"><is><t><![CDATA[open</t></is></c></row>" << strings
        << false;
    QTest::newRow("sheet with an unfinished comment") << cells + "<!-- open" << strings << false;
    QTest::newRow("sheet with a bad entity late")
        << cells + "<row><c><v>&bad;</v></c></row>" << strings << false;
    QTest::newRow("sheet with an unfinished tag") << cells + "<row r=\"9" << strings << false;
}

void TestXlsxReader::chunkBoundaries()
{
    // The two big parts are scanned as they inflate, and the shared strings
    // in pieces side by side. Read a chunk of a few bytes at a time, every
    // construct is cut somewhere: values and errors must not change.
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, strings);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString path = WritePackage(dir, StandardParts({ { "S", sheetData } }, strings));
    // Reading with the reader's own chunk size gives the reference that the other runs are held
    // against, be it values or the error message.
    const QStringList whole = ReadAll(path, 0);
    QVERIFY(!whole.isEmpty());
    // Entries for cells begin with a row number, so this prefix can only mean a sheet that failed
    // to load. The check keeps a case from passing merely because all runs fail alike.
    QCOMPARE(whole.first().startsWith(QStringLiteral("sheet 0: ")), !valid);
    // The row tags of chunkBoundaries_data() are at least 33 bytes long, so the three smallest
    // sizes cut each of them somewhere. The odd sizes move the cuts to other offsets than the even
    // ones.
    for (const qsizetype chunk : { 16, 17, 29, 64, 250, 4096 }) {
        QCOMPARE(ReadAll(path, chunk), whole);
        QCOMPARE(ReadAll(path, chunk, From::Memory), whole);
    }
}

void TestXlsxReader::emptyFirstString_data()
{
    // The forms an emptied cell or a generator leaves, as a shared string
    // and as the text of an inline string: the first text read has no bytes
    // at all, not even room for them.
    QTest::addColumn<QByteArray>("item");
    // The same form as in the item column, with is in place of si.
    QTest::addColumn<QByteArray>("inlineText");
    QTest::newRow("preserved empty text") << QByteArray("<si><t xml:space=\"preserve\"></t></si>")
                                          << QByteArray("<is><t xml:space=\"preserve\"></t></is>");
    QTest::newRow("empty text element")
        << QByteArray("<si><t/></si>") << QByteArray("<is><t/></is>");
    QTest::newRow("empty item") << QByteArray("<si/>") << QByteArray("<is/>");
    QTest::newRow("item without content") << QByteArray("<si></si>") << QByteArray("<is></is>");
    QTest::newRow("empty run") << QByteArray("<si><r><t/></r></si>")
                               << QByteArray("<is><r><t/></r></is>");
}

void TestXlsxReader::emptyFirstString()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, inlineText);
    // First in the table (and, read in pieces, first in a piece), and the
    // first inline string of its sheet.
    const QByteArray cells = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\">" + inlineText
        + "</c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c>"
          "<c r=\"D1\" t=\"s\"><v>2</v></c><c r=\"E1\"><v>5</v></c></row>";
    QTemporaryDir dir;
    // The item stands before and after "next", so the table is empty, next, empty. An empty item
    // has to keep its place: if it were dropped, index 1 would no longer give "next".
    const QString path = WritePackage(
        dir, StandardParts({ { "S", cells } }, item + "<si><t>next</t></si>" + item));
    // Empty texts, and the cells around them read.
    const QStringList expected { "0,0:2:", "0,1:2:", "0,2:2:next", "0,3:2:", "0,4:1:5" };
    // Type 2 in the expected entries is a string. ReadAll() leaves out empty cells, so an empty
    // text mistaken for no value would be missing from the list.
    QCOMPARE(ReadAll(path, 0), expected);
    for (const qsizetype chunk : { 16, 23, 64 })
        QCOMPARE(ReadAll(path, chunk), expected);
}

void TestXlsxReader::unreadStringsAreTold_data()
{
    QTest::addColumn<QByteArray>("cells");
    // The message expected from UnreadText(), empty where nothing was lost. The test's table holds
    // a single string, so 0 is the only index that can be read.
    QTest::addColumn<QString>("told");
    // The first part of the message names the sheet and the number of cells. The rows append the
    // place of the first lost cell, with the row counted from 1 and the column as a letter.
    const QString told = QStringLiteral("工作表\"S\"中有%1个单元格无法读取，已作为空单元格");
    const auto row = [](int r, const QByteArray &cells) {
        return "<row r=\"" + QByteArray::number(r) + "\">" + cells + "</row>";
    };
    // Indexes no string table holds.
    QTest::newRow("beyond the table") << row(3, "<c r=\"B3\" t=\"s\"><v>9</v></c>")
            + row(5, "<c r=\"A5\" t=\"s\"><v>99999999999</v></c>")
                                      << told.arg(2) + QStringLiteral("(第一个在第3行第B列)");
    // Values that are no index at all.
    QTest::newRow("not whole numbers")
        << row(2, "<c r=\"C2\" t=\"s\"><v>1.0</v></c><c r=\"D2\" t=\"s\"><v>abc</v></c>")
            + row(4, "<c r=\"B4\" t=\"s\"><v></v></c><c r=\"C4\" t=\"s\"><v>-1</v></c>")
        << told.arg(4) + QStringLiteral("(第一个在第2行第C列)");
    // A cell given again, as some writers repeat one, is read in the end.
    QTest::newRow("lost, then read")
        << row(2, "<c r=\"B2\" t=\"s\"><v>x</v></c><c r=\"B2\" t=\"s\"><v>0</v></c>") << QString();
    // The other order has the same outcome: once a value has been read for a cell, a later entry
    // that cannot be read is not reported.
    QTest::newRow("read, then lost")
        << row(2, "<c r=\"B2\"><v>5</v></c><c r=\"B2\" t=\"s\"><v>x</v></c>") << QString();
    // Cells are counted, not entries: two failures at B2 make one lost cell.
    QTest::newRow("lost twice") << row(
        2, "<c r=\"B2\" t=\"s\"><v>x</v></c><c r=\"B2\" t=\"s\"><v>7</v></c>")
                                << told.arg(1) + QStringLiteral("(第一个在第2行第B列)");
    // A styled cell holds no value: nothing is lost.
    QTest::newRow("styled, no value") << row(2, "<c r=\"B2\" t=\"s\" s=\"1\"/>") << QString();
}

void TestXlsxReader::unreadStringsAreTold()
{
    // The cells read as empty, and say so.
    QFETCH(QByteArray, cells);
    QFETCH(QString, told);
    QTemporaryDir dir;
    // A1 holds a valid index ahead of the cells under test, which shows that lost cells neither
    // fail the load nor disturb their neighbours.
    const QString path = WritePackage(dir,
        StandardParts({ { "S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + cells } },
            "<si><t>one</t></si>"));
    QString error;
    auto book = OpenXlsxWorkbook(path, &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet sheet;
    QVERIFY2(book->LoadSheet(0, sheet, &error), qPrintable(error));
    QCOMPARE(sheet.UnreadText(), told);
    QCOMPARE(sheet.Value(0, 0).text, QStringLiteral("one"));
    // Read again, the sheet starts afresh.
    const int count = sheet.GetUnreadCount();
    QVERIFY2(book->LoadSheet(0, sheet, &error), qPrintable(error));
    QCOMPARE(sheet.GetUnreadCount(), count);
    QCOMPARE(sheet.UnreadText(), told);
}

// Supplies main() with a QCoreApplication, as nothing here needs a display. The include after it
// brings in the generated code that Q_OBJECT requires for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsxreader.moc"
