// The script dialog's reader and writer, which analysis and hooking use
// without a window: .script text and workbooks in, .script text out.
#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"
#include "helper_filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// A one-sheet .xlsx package; cells are given as sheetData XML.
QString writeWorkbook(
    const QTemporaryDir &dir, const QByteArray &sheetName, const QByteArray &sheetData)
{
    // The r: namespace and both relationship types are built from this one prefix, so they cannot
    // drift apart when a reader follows the types from the package to the workbook and on to the
    // sheet.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QMap<QString, QByteArray> parts;
    parts["_rels/.rels"] = "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel
        + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The sheet is reached by relationship id: "rId9" here has to equal the Id in
    // xl/_rels/workbook.xml.rels, whose target is sheet1.xml. Changing one without the other
    // leaves the sheet entry pointing at nothing.
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"" + rel + "\"><sheets><sheet name=\""
        + sheetName + "\" sheetId=\"1\" r:id=\"rId9\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships><Relationship Id=\"rId9\" Type=\"" + rel
        + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    parts["xl/worksheets/sheet1.xml"]
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData>"
        + sheetData + "</sheetData></worksheet>";
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An empty path tells the caller that the package could not be opened for writing.
    if (!z)
        return QString();
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // The final 0 leaves the buffer with the caller, and libzip does not copy it. The byte
        // arrays in parts must therefore stay alive and unchanged until zip_close has read them.
        zip_source_t *source
            = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        // A successful add hands the source over to the archive; after a failed add it still
        // belongs to this function. Freeing it in both cases would release it twice.
        if (zip_file_add(z, it.key().toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0)
            zip_source_free(source);
    }
    // libzip writes the package to disk at this point, so a reader can open the path only after
    // this call.
    zip_close(z);
    return path;
}

QStringList cells(const ScriptRow &row)
{
    // As a QStringList a whole row, label included, can be checked by one QCOMPARE, which reports
    // the first differing index.
    return QStringList(row.cells.begin(), row.cells.end());
}

} // namespace

// Tests that write do so in a QTemporaryDir of their own, so no test depends on files left by
// another and the slots can run singly. Expected rows have nine cells: eight of data and a ninth
// holding the row label.
class TestScriptDialogFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each case is one line of file bytes and the nine cells it must give. Missing fields are
    // padded with empty cells, and the label comes from the row index, not from the file.
    void textLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("three fields")
            << QByteArray("1\tC0,MA\ttext\r\n")
            << QStringList { "1", "C0,MA", "text", "", "", "", "", "", "第0行" };
        QTest::newRow("empty line")
            << QByteArray("\r\n") << QStringList { "", "", "", "", "", "", "", "", "第0行" };
        // The line has ten fields. Fields 0 to 7 fill the data cells, while "label" and "extra"
        // are dropped, because cell 8 is replaced by the computed "第0行".
        QTest::newRow("ninth field is not the label")
            << QByteArray("a\tb\tc\td\te\tf\tg\th\tlabel\textra\n")
            << QStringList { "a", "b", "c", "d", "e", "f", "g", "h", "第0行" };
        // Cells keep their spaces and full-width commas: no conversion.
        QTest::newRow("cells as they are")
            << cp936::encode(QStringLiteral("1\t C0，MA \t苹果\n"))
            << QStringList { "1", " C0，MA ", "苹果", "", "", "", "", "", "第0行" };
        QTest::newRow("no final line end") << QByteArray(
            "page\t\t\tp5") << QStringList { "page", "", "", "p5", "", "", "", "", "第0行" };
    }
    void textLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.script"));
        QVERIFY(writeAll(path, line));
        QList<ScriptRow> rows;
        QString error;
        QVERIFY(ReadScriptRows(path, rows, &error));
        // One line gives one row whether or not it has a line end: the closing break must not
        // start an extra empty row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(cells(rows.first()), expected);
    }

    void everyLineIsARowLabelledFromZero()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.script"));
        // The middle line is blank but still counts, so the third line lands at index 2 with the
        // label "第2行". Skipping blank lines would shift each later row number.
        QVERIFY(writeAll(path, "page\t\t\tp1\r\n\r\n1\t\tx\r\n"));
        CScriptList list;
        QVERIFY(LoadScript(list, path));
        QCOMPARE(list.GetItemCount(), 3);
        QCOMPARE(list.GetItemText(2, SCRIPT_COL_LINE), QStringLiteral("第2行"));
        QCOMPARE(list.GetItemText(2, SCRIPT_COL_TEXT), QStringLiteral("x"));
        // Loading again replaces, never appends.
        QVERIFY(LoadScript(list, path));
        QCOMPARE(list.GetItemCount(), 3);
    }

    void writesEightTabbedCellsPerLine()
    {
        QList<ScriptRow> rows(2);
        rows[0].cells = { "page", "", "", "p1", "", "", "", "", "第0行" };
        rows[1].cells = { "1", "C0,MA", QStringLiteral("苹果"), "", "v1", "", "", "spd", "第1行" };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.script"));
        QString error;
        QVERIFY2(SaveScript(rows, path, &error), qPrintable(error));
        // A tab follows each of the eight cells, the last one too, so a line has eight tabs before
        // its CRLF. After "p1" come five: one closes it and four close the empty cells 4 to 7. The
        // ninth cell, the label, is not written.
        QCOMPARE(readAll(path),
            QByteArray("page\t\t\tp1\t\t\t\t\t\r\n1\tC0,MA\t")
                + cp936::encode(QStringLiteral("苹果")) + "\t\tv1\t\t\tspd\t\r\n");
    }

    void longCellsAreWrittenWholeAndReadBack()
    {
        QList<ScriptRow> rows(1);
        // In cp936 the character takes two bytes, so 400 of them plus "end" make 800 + 3 = 803
        // bytes. A fixed-size line or cell buffer in the writer or the reader would cut this text
        // and fail the comparison below.
        const QString longText = QString(400, QChar(0x4E2D)) + QStringLiteral("end"); // 803 bytes
        rows[0].cells[SCRIPT_COL_TEXT] = longText;
        rows[0].cells[SCRIPT_COL_SPECIAL] = QString(300, u'x');
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.script"));
        QVERIFY(SaveScript(rows, path));
        QList<ScriptRow> back;
        // The error pointer is optional: passing null must not disturb a successful read.
        QVERIFY(ReadScriptRows(path, back, nullptr));
        QCOMPARE(back.first().cells[SCRIPT_COL_TEXT], longText);
        QCOMPARE(back.first().cells[SCRIPT_COL_SPECIAL], QString(300, u'x'));
    }

    void breaksInsideCellsBecomeSpacesWithAWarning()
    {
        QList<ScriptRow> rows(1);
        // Tab and line breaks separate cells and rows in the file, so left in a cell they would
        // split it when read back. Each one becomes a single space: "line1\nline2\tx\r" turns into
        // "line1 line2 x " with a space at the end.
        rows[0].cells[SCRIPT_COL_TEXT] = QStringLiteral("line1\nline2\tx\r");
        rows[0].cells[SCRIPT_COL_ATTR] = QStringLiteral("ok");
        CollectingWarningSink warnings;
        const QByteArray bytes = ScriptFileBytes(rows, &warnings);
        QCOMPARE(bytes, QByteArray("\t\tline1 line2 x \tok\t\t\t\t\t\r\n"));
        // Three replacements in one cell give one warning, not three. Its position counts from
        // one, so row 0, cell 2 is reported as "第1行第3列", unlike the row labels, which count from
        // zero.
        QCOMPARE(warnings.messages.size(), 1);
        QVERIFY(warnings.messages.first().contains(QStringLiteral("第1行第3列")));
    }

    void refusedSaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("errorPart");
        // Says whether the error must contain the path. The empty list is refused for its content,
        // so its text must leave the path out; the other refusals concern the target and must name
        // it.
        QTest::addColumn<bool>("named");
        QTest::newRow("empty list") << "a.script" << 0 << QStringLiteral("没有数据") << false;
        QTest::newRow("xls workbook") << "a.xls" << 1 << QStringLiteral("Excel") << true;
        // The upper-case extension checks that workbook names are recognised regardless of case.
        QTest::newRow("xlsx workbook") << "a.XLSX" << 1 << QStringLiteral("Excel") << true;
        // Saving does not create missing parent folders; it reports a write error instead.
        QTest::newRow("missing folder")
            << "no/such/a.script" << 1 << QStringLiteral("写入文件") << true;
        QTest::newRow("folder in the way")
            << "folder.script" << 1 << QStringLiteral("写入文件") << true;
    }
    void refusedSaves()
    {
        QFETCH(QString, name);
        QFETCH(int, rowCount);
        QFETCH(QString, errorPart);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The set-up follows the name: "folder..." gets a directory at the target path, a plain
        // name gets an existing file, and a name with a slash gets nothing, since its parent
        // folder has to be missing.
        const bool folder = name.startsWith(QStringLiteral("folder"));
        if (folder)
            QVERIFY(QDir().mkdir(path));
        else if (!name.contains(u'/'))
            QVERIFY(writeAll(path, "original"));
        QList<ScriptRow> rows(rowCount);
        QString error;
        QVERIFY(!SaveScript(rows, path, &error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // The author is told which file could not be written.
        QVERIFY2(error.contains(path) == named, qPrintable(error));
        // A refused save must leave the target as it was. An implementation that truncated the
        // file before checking the rows or the extension would lose "original" here.
        if (folder)
            QVERIFY(QFileInfo(path).isDir());
        else if (!name.contains(u'/'))
            QCOMPARE(readAll(path), QByteArray("original"));
    }

    // Both formats are held to the same expected rows, so a change to one workbook reader that
    // makes it differ from the other on these cells shows up here.
    void workbookFixtures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xls") << "mixed.xls";
        QTest::newRow("xlsx") << "mixed.xlsx";
    }
    void workbookFixtures()
    {
        QFETCH(QString, name);
        QList<ScriptRow> rows;
        QString error;
        QVERIFY2(ReadScriptRows(QuorvelTest::dataPath(u"/xls/") + name, rows, &error),
            qPrintable(error));
        QCOMPARE(rows.size(), 7);
        QCOMPARE(cells(rows.at(1)),
            (QStringList { "1.1", "C0,MA", QStringLiteral("苹果 apple"), "wod", "v001_c", "",
                "pic1.jpg", "x", QStringLiteral("第1行") }));
        // Whole numbers carry no decimal part, "12" and not "12.0", while the next row keeps its
        // fraction as "12.5".
        QCOMPARE(rows.at(2).cells[SCRIPT_COL_NUMBER], QStringLiteral("12"));
        QCOMPARE(rows.at(2).cells[SCRIPT_COL_VOICE], QStringLiteral("v002_c,v003_e"));
        QCOMPARE(rows.at(3).cells[SCRIPT_COL_NUMBER], QStringLiteral("12.5"));
        QCOMPARE(rows.at(6).cells[SCRIPT_COL_NUMBER], QStringLiteral("True"));
        QCOMPARE(rows.at(6).cells[SCRIPT_COL_SPECIAL], QStringLiteral("last"));
    }

    void richTextCellsOfAGnumericWorkbook()
    {
        // Gnumeric stores a text with formatting runs in a cell record of
        // its own: the script keeps its text, the runs' formatting goes.
        CScriptList list;
        QString error;
        QVERIFY2(LoadScript(list, QuorvelTest::dataPath(u"/xls/gnumeric.xls"), &error),
            qPrintable(error));
        QCOMPARE(list.GetItemCount(), 3);
        QCOMPARE(list.GetItemText(1, SCRIPT_COL_TEXT), QString::fromUtf8("Hello 世界!"));
        QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE), QStringLiteral("v001"));
        QCOMPARE(list.GetItemText(2, SCRIPT_COL_TEXT), QString::fromUtf8("第二行"));
        QCOMPARE(list.GetItemText(2, SCRIPT_COL_ATTR), QStringLiteral("italic"));
    }

    void numbersKeepTheirValueInEveryColumn()
    {
        QTemporaryDir dir;
        // Cells are placed by their reference, not by their order: C1, D1 and F1 are absent and
        // must come out empty. I1 holds 9 but is the ninth column, so the label replaces it. Row 2
        // is absent as well, yet row 3 must still land at index 2. The sheet name "Script" with a
        // capital is accepted.
        const QString path = writeWorkbook(dir, "Script",
            "<row r=\"1\"><c r=\"A1\"><v>12</v></c><c r=\"B1\" t=\"b\"><v>1</v></c>"
            "<c r=\"E1\"><v>3.5</v></c><c r=\"G1\"><v>12.25</v></c>"
            "<c r=\"H1\" t=\"inlineStr\"><is><t>spd</t></is></c><c r=\"I1\"><v>9</v></c></row>"
            "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>third</t></is></c></row>");
        QList<ScriptRow> rows;
        QString error;
        QVERIFY2(ReadScriptRows(path, rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 3);
        // B1 has type "b" with the value 1 and reads as "True", while the untyped 12, 3.5 and
        // 12.25 keep their digits.
        QCOMPARE(cells(rows.at(0)),
            (QStringList { "12", "True", "", "", "3.5", "", "12.25", "spd", "第0行" }));
        QCOMPARE(cells(rows.at(1)), (QStringList { "", "", "", "", "", "", "", "", "第1行" }));
        QCOMPARE(rows.at(2).cells[SCRIPT_COL_TEXT], QStringLiteral("third"));
    }

    void workbookWithoutScriptSheetIsRefused()
    {
        QTemporaryDir dir;
        const QString path
            = writeWorkbook(dir, "Sheet1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        CScriptList list;
        QString error;
        QVERIFY(!LoadScript(list, path, &error));
        // The whole text is compared, so changing the wording or the way the path is inserted
        // breaks this test.
        QCOMPARE(error,
            QStringLiteral("解析脚本%1出现了错误,excel表中的sheet表名称是否为：script").arg(path));
        QCOMPARE(list.GetItemCount(), 0);
    }

    void unreadableInputsFailWithAText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing script") << "none.script" << QByteArray();
        // The extension selects the reader: script text under an .xlsx name has to fail and must
        // not be read as text instead.
        QTest::newRow("text named xlsx") << "fake.xlsx" << QByteArray("page\t\t\tp1\r\n");
    }
    void unreadableInputsFailWithAText()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Empty content means that the file is not created at all, which is how the "missing
        // script" case gets its missing file.
        if (!content.isEmpty())
            QVERIFY(writeAll(path, content));
        QList<ScriptRow> rows;
        QString error;
        QVERIFY(!ReadScriptRows(path, rows, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(rows.isEmpty());
    }

    void cancelledReadGivesNoRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.script"));
        QVERIFY(writeAll(path, "1\r\n2\r\n"));
        NullProgressSink progress;
        // The flag is set before the read starts, so the read must notice it, return false and
        // hand back no rows, although the file itself is valid. The error text is not checked.
        progress.cancelled = true;
        QList<ScriptRow> rows;
        QString error;
        QVERIFY(!ReadScriptRows(path, rows, &error, &progress));
        QVERIFY(rows.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScriptDialogFile)
#include "tst_scriptdialogfile.moc"
