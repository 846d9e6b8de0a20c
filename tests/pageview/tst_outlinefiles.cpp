/*
 * Pins down the 56-byte outline record and the files made of such records, so that a change of
 * layout, file naming or error text shows up at once. sampleRecord() is turned into bytes,
 * compared with a written-out layout and read back; other tests build paths from page numbers,
 * parse damaged bytes, and merge the records set aside by the parser into a newly written file.
 * Tests that touch the disk work in a QTemporaryDir of their own, so none depends on files left by
 * another.
 */
#include "helper_prompter.h"
#include "helper_shapes.h"
#include "pageview/outlinefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QtTest runs the private slots in the order declared. A slot named after a test with "_data"
// added fills its table, and the test then runs once per row. The two helpers are plain private
// functions, so they are not run as tests.
class TestOutlineFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keyText_data();
    void keyText();
    void keyOrder();
    void recordBytes();
    void recordLowBytesOnly();
    void spareWordsAreWrittenAsZero();
    void fileNames_data();
    void fileNames();
    void missingPictureIsNamed();
    void namesFoundInAnyCase();
    void parseDamaged();
    void keptRecordsStayInPlace_data();
    void keptRecordsStayInPlace();
    void readMissingAndEmpty();
    void writeIsAtomic();
    void copySingleFile_data();
    void copySingleFile();
    void copyAsksBeforeOverwrite();

private:
    static OutlineRecord sampleRecord();
    static QByteArray write(const QString &path, const QByteArray &bytes);
};

OutlineRecord TestOutlineFiles::sampleRecord()
{
    // recordBytes() spells these values out byte by byte, so a change here needs the same change
    // there: number 5.2 becomes 05 00 02 00, and the grid origin 15, 10 becomes 0f and 0a.
    OutlineRecord record = RectangleRecord(LeftSide);
    record.nNumber = OutlineKey::fromParts(5, 2).value;
    record.nGridLeft = 15;
    record.nGridTop = 10;
    return record;
}

QByteArray TestOutlineFiles::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly truncates, so writing to a path again replaces the file. A failed fixture ends the
    // whole run through qFatal, because QVERIFY returns without a value and does not fit a
    // function that has a result.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return bytes;
}

void TestOutlineFiles::keyText_data()
{
    QTest::addColumn<int>("mainNumber");
    QTest::addColumn<int>("subNumber");
    QTest::addColumn<QString>("text");
    QTest::newRow("main only") << 5 << 0 << QStringLiteral("5");
    QTest::newRow("with sub") << 5 << 2 << QStringLiteral("5.2");
    // Both halves use their full 16 bits, which shows that neither number spills into the other.
    QTest::newRow("largest") << 65535 << 65535 << QStringLiteral("65535.65535");
}

void TestOutlineFiles::keyText()
{
    QFETCH(int, mainNumber);
    QFETCH(int, subNumber);
    QFETCH(QString, text);
    const OutlineKey key = OutlineKey::fromParts(mainNumber, subNumber);
    QCOMPARE(key.text(), text);
    // The cast must come before the shift: 65535 << 16 does not fit an int. For 5.2 the value is
    // 0x00020005.
    QCOMPARE(key.value, quint32(subNumber) << 16 | quint32(mainNumber));
}

// The order cannot be taken from the raw values: 2.9 is 0x00090002 and 3.0 is 0x00000003, so
// comparing those would put 3.0 first.
void TestOutlineFiles::keyOrder()
{
    // Main number first, although the sub number sits in the high bits.
    QVERIFY(OutlineKey::fromParts(2, 9) < OutlineKey::fromParts(3, 0));
    QVERIFY(OutlineKey::fromParts(3, 1) < OutlineKey::fromParts(3, 2));
    // A number without a sub number has sub 0 and so stands before its own subs.
    QVERIFY(OutlineKey::fromParts(3, 0) < OutlineKey::fromParts(3, 1));
}

void TestOutlineFiles::recordBytes()
{
    // Little-endian fields without padding. The number is at offset 0, the shape with its 2-byte
    // fields at 4 to 35, then 4-byte fields: side at 36, grid origin at 40 and 44, mode at 48,
    // shown at 52. Other tests in this class change or compare bytes at these offsets.
    const QByteArray expected = QByteArray::fromHex("05000200" // 5.2
                                                    "0000"
                                                    "0a00"
                                                    "1400"
                                                    "6e00"
                                                    "3c00" // type, box
                                                    "0a00"
                                                    "1400"
                                                    "6e00"
                                                    "3c00" // corners
                                                    "0000"
                                                    "0000"
                                                    "0000"
                                                    "0000"
                                                    "0000" // angle, 3, 4
                                                    "00000000" // spare words
                                                    "01000000" // side
                                                    "0f000000"
                                                    "0a000000" // grid origin
                                                    "00000000" // study mode
                                                    "01000000"); // shown
    // Checked first because fromBytes() below gets a bare pointer: a literal that is too short
    // would be read past its end.
    QCOMPARE(expected.size(), OutlineRecord::Size);
    char bytes[OutlineRecord::Size];
    sampleRecord().toBytes(bytes);
    QCOMPARE(QByteArray(bytes, sizeof bytes), expected);
    QCOMPARE(OutlineRecord::fromBytes(expected.constData()), sampleRecord());
    // Records follow each other with no header or separator, so two of them are exactly 112 bytes.
    QCOMPARE(SerializeOutlineRecords({ sampleRecord(), sampleRecord() }), expected + expected);
}

void TestOutlineFiles::recordLowBytesOnly()
{
    OutlineRecord record = sampleRecord();
    // Only the low byte reaches the file: 0x7702 is written as side 2, and 0x100 as 0, not shown,
    // although it is nonzero in memory.
    record.nSide = 0x7702;
    record.bShow = 0x100;
    char bytes[OutlineRecord::Size];
    record.toBytes(bytes);
    QCOMPARE(QByteArray(bytes + 36, 4), QByteArray::fromHex("02000000"));
    QCOMPARE(QByteArray(bytes + 52, 4), QByteArray::fromHex("00000000"));
    bytes[37] = 0x55; // upper bytes written by someone else are not read
    QCOMPARE(OutlineRecord::fromBytes(bytes).nSide, 2);
}

void TestOutlineFiles::spareWordsAreWrittenAsZero()
{
    // Bytes 28..31 of the shape go into the book: another writer's leftovers
    // there must not travel on, whatever the record holds in memory.
    OutlineRecord record = sampleRecord();
    record.geo.nSpare[0] = 0x1234;
    record.geo.nSpare[1] = -1;
    char bytes[OutlineRecord::Size];
    record.toBytes(bytes);
    // The shape starts at byte 4 of the record, so its spare words lie at record bytes 32 to 35.
    QCOMPARE(QByteArray(bytes + 4 + 28, 4), QByteArray(4, '\0'));

    // Now the other direction: the first and last spare byte are dirtied in the raw record.
    // Reading has to drop them, so that reading and writing again gives zeros.
    bytes[4 + 28] = 0x55;
    bytes[4 + 31] = char(0xAA);
    const OutlineRecord read = OutlineRecord::fromBytes(bytes);
    QCOMPARE(read.geo.nSpare[0], qint16(0));
    QCOMPARE(read.geo.nSpare[1], qint16(0));
    QCOMPARE(SerializeOutlineRecords({ read }).mid(4 + 28, 4), QByteArray(4, '\0'));
}

void TestOutlineFiles::fileNames_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("body page, study") << 7 << 0 << QStringLiteral("/b/oliFile/p007.oli");
    QTest::newRow("body page, quiz") << 123 << 1 << QStringLiteral("/b/oliTest/p123.olit");
    // Negative pages are front matter, named with "f" and two digits, so -3 becomes f03. Page 0
    // still counts as a body page, with "p" and three digits.
    QTest::newRow("front matter") << -3 << 0 << QStringLiteral("/b/oliFile/f03.oli");
    QTest::newRow("page 0") << 0 << 0 << QStringLiteral("/b/oliFile/p000.oli");
    // Mode 2 has no outline file of its own, so asking by page number gives an empty path.
    QTest::newRow("cut-out mode") << 4 << 2 << QString();
}

void TestOutlineFiles::fileNames()
{
    QFETCH(int, page);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(OutlineFileForPage(QStringLiteral("/b/"), page, mode), expected);
    // The picture's name gives the same file; cut-out mode reads study files.
    const QString picture = QStringLiteral("/b/picture/") + OutlinePageTitle(page) + ".jpg";
    const QString byImage = OutlineFileForImage(QStringLiteral("/b/"), picture, mode);
    // The two lookups differ in mode 2 alone: for page 4 the page number gives an empty path,
    // while the picture name gives oliFile/p004.oli.
    QCOMPARE(byImage, mode == 2 ? OutlineFileForPage(QStringLiteral("/b/"), page, 0) : expected);
    // A page whose picture is missing keeps the outline file of its own name.
    QCOMPARE(PageOutlineFile(QStringLiteral("/b/"), page, picture, mode), byImage);
    QCOMPARE(PageOutlineFile(QStringLiteral("/b/"), page, QString(), mode), byImage);
    // The backslashes have to be understood on every platform, although Qt treats them as
    // separators on Windows only.
    QCOMPARE(OutlineFileForImage(QStringLiteral("/b/"), QStringLiteral("C:\\x\\p001.jpg"), 0),
        QStringLiteral("/b/oliFile/p001.oli"));
}

void TestOutlineFiles::missingPictureIsNamed()
{
    // The book's log names the picture and the records, which stay.
    QCOMPARE(MissingPagePictureText(3, QStringLiteral("/b/oliFile/p003.oli"), 2),
        QStringLiteral("第 3 页没有相应图片(picture/p003.jpg)!勾勒文件/b/oliFile/p003.oli中的2条"
                       "勾勒数据照常保留"));
    QVERIFY(MissingPagePictureText(-2, QString(), 1).contains(QStringLiteral("picture/f02.jpg")));
}

void TestOutlineFiles::namesFoundInAnyCase()
{
    // A Windows project spells its folders and files as it likes.
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QVERIFY(QDir(folder).mkpath("OliFile"));
    QVERIFY(QDir(folder).mkpath("OLITEST"));
    // One record goes in, so the read at the end of this test can tell that this file was opened.
    write(folder + "OliFile/P007.OLI", SerializeOutlineRecords({ sampleRecord() }));
    // The content does not matter, but the name has to exist: RecoveryCopyPath() is expected to
    // return this upper-case spelling.
    write(folder + "OliFile/P007.OLI.TMP~", QByteArray());

    QCOMPARE(OutlineFileForPage(folder, 7, 0), folder + "OliFile/P007.OLI");
    QCOMPARE(
        OutlineFileForImage(folder, folder + "picture/p007.jpg", 0), folder + "OliFile/P007.OLI");
    QCOMPARE(RecoveryCopyPath(folder + "OliFile/P007.OLI"), folder + "OliFile/P007.OLI.TMP~");
    QCOMPARE(OutlineFileOfCopy(folder + "OliFile/P007.OLI.TMP~"), folder + "OliFile/P007.OLI");
    // A file not there yet goes into the folder as it is spelt.
    QCOMPARE(OutlineFileForPage(folder, 8, 0), folder + "OliFile/p008.oli");
    QCOMPARE(OutlineFileForPage(folder, 8, 1), folder + "OLITEST/p008.olit");
    // Case is ignored in the last part of the path only. The folder is taken as given, so with
    // "olifile" the path comes back unchanged, while the next call, with the folder spelt right,
    // finds P007.OLI.
    QCOMPARE(FindFileNoCase(folder + "olifile/p007.oli"), folder + "olifile/p007.oli");
    QCOMPARE(FindFileNoCase(folder + "OliFile/p007.oli"), folder + "OliFile/P007.OLI");

    OutlineFileContent content;
    QVERIFY(ReadOutlineFile(OutlineFileForPage(folder, 7, 0), &content, nullptr));
    QCOMPARE(content.records.size(), 1);
}

void TestOutlineFiles::parseDamaged()
{
    OutlineRecord badType = sampleRecord();
    badType.geo.nType = 7;
    OutlineRecord badSide = sampleRecord();
    badSide.nSide = 3;
    OutlineRecord oldPolygon = sampleRecord();
    oldPolygon.geo.nType = ShapeOldPolygon;
    // File order: good record 0, bad type 1, old polygon 2, bad side 3, then four odd bytes. The
    // old polygon is a valid type and must land among the shown records, not the kept ones.
    const QByteArray bytes
        = SerializeOutlineRecords({ sampleRecord(), badType, oldPolygon, badSide }) + "tail";
    const OutlineFileContent content = ParseOutlineFile(bytes);
    QCOMPARE(content.records, QList<OutlineRecord>({ sampleRecord(), oldPolygon }));
    // The records not shown are kept as they were, with their places.
    QCOMPARE(content.keptRecords,
        QList<KeptOutlineRecord>({ { 1, bytes.mid(OutlineRecord::Size, OutlineRecord::Size) },
            { 3, bytes.mid(3 * OutlineRecord::Size, OutlineRecord::Size) } }));
    QCOMPARE(content.trailingBytes, 4);
    QVERIFY(content.isDamaged());
    const QString problem = content.problemText(QStringLiteral("p001.oli"));
    QVERIFY(problem.contains(QStringLiteral("p001.oli")));
    QVERIFY(problem.contains(QStringLiteral("2")));

    // A 100-byte file holds one record; its 44-byte tail is reported.
    QCOMPARE(ParseOutlineFile(bytes.left(100)).records.size(), 1);
    QCOMPARE(ParseOutlineFile(bytes.left(100)).trailingBytes, 44);
    QVERIFY(
        ParseOutlineFile(SerializeOutlineRecords({ sampleRecord() })).problemText("x").isEmpty());
}

void TestOutlineFiles::keptRecordsStayInPlace_data()
{
    // Letters are kept records at their index in the old file, digits the
    // outlines written now, in the order given.
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("written");
    // A kept record goes back to its old index as long as enough outlines come before it. X was at
    // 1 and Y at 3, and the outlines fill the other places in order.
    QTest::newRow("unchanged") << "1X2Y3"
                               << "123"
                               << "1X2Y3";
    QTest::newRow("outline added at the end") << "1X2Y3"
                                              << "1234"
                                              << "1X2Y34";
    QTest::newRow("outline added in front") << "1X2Y3"
                                            << "0123"
                                            << "0X1Y23";
    // Two outlines are left: 2 takes index 0, X keeps 1, 3 takes index 2 and Y keeps 3.
    QTest::newRow("first outline deleted") << "1X2Y3"
                                           << "23"
                                           << "2X3Y";
    // With no outline to fill index 0, the kept records close up and leave no gap in the file.
    QTest::newRow("every outline deleted") << "1X2Y3"
                                           << ""
                                           << "XY";
    QTest::newRow("kept first and last") << "X12Y"
                                         << "12"
                                         << "X12Y";
    QTest::newRow("only kept") << "XY"
                               << ""
                               << "XY";
}

void TestOutlineFiles::keptRecordsStayInPlace()
{
    QFETCH(QString, old);
    QFETCH(QString, shown);
    QFETCH(QString, written);
    // The old file, the outlines and the expected bytes are all built here, so a character means
    // the same 56 bytes in each of them.
    const auto record = [](QChar c) {
        OutlineRecord record = sampleRecord();
        if (c.isDigit()) {
            record.nNumber = OutlineKey::fromParts(c.digitValue(), 0).value;
        } else {
            // Bytes the reader would never write: type 9, side 0x7703.
            record.nNumber = c.unicode();
            // The unknown type makes the parser set the record aside; the letter's code as number
            // tells X from Y.
            record.geo.nType = 9;
        }
        QByteArray bytes = SerializeOutlineRecords({ record });
        if (!c.isDigit()) {
            // Patched after serializing, because toBytes() writes zero above the low byte of the
            // side. A kept record rebuilt from its fields would lose the 0x77 and fail the
            // comparison.
            bytes[36] = 3;
            bytes[37] = 0x77;
        }
        return bytes;
    };
    QByteArray oldBytes;
    for (QChar c : old)
        oldBytes += record(c);
    const OutlineFileContent content = ParseOutlineFile(oldBytes);
    QList<OutlineRecord> records;
    for (QChar c : shown)
        records.append(OutlineRecord::fromBytes(record(c).constData()));
    QByteArray expected;
    for (QChar c : written)
        expected += record(c);
    QCOMPARE(SerializeOutlineFile(records, content.keptRecords), expected);
}

void TestOutlineFiles::readMissingAndEmpty()
{
    QTemporaryDir dir;
    OutlineFileContent content;
    QString error;
    QVERIFY(!ReadOutlineFile(dir.filePath("none.oli"), &content, &error));
    QVERIFY(error.contains(QStringLiteral("none.oli")));
    write(dir.filePath("empty.oli"), QByteArray());
    // Unlike a file that does not exist, an empty one is read successfully: it is a page without
    // outlines.
    QVERIFY(ReadOutlineFile(dir.filePath("empty.oli"), &content, &error));
    QVERIFY(content.records.isEmpty());
    QVERIFY(!content.isDamaged());
}

void TestOutlineFiles::writeIsAtomic()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p001.oli");
    QString error;
    QVERIFY(WriteOutlineFile(path, { sampleRecord() }, &error));
    OutlineFileContent content;
    QVERIFY(ReadOutlineFile(path, &content, &error));
    QCOMPARE(content.records, QList<OutlineRecord>({ sampleRecord() }));

    // A write that cannot happen leaves the old file whole and says so.
    const QString blocked = dir.filePath("missing-folder/p001.oli");
    QVERIFY(!WriteOutlineFile(blocked, { sampleRecord() }, &error));
    // The system's error code follows this text, so only the start is compared.
    QVERIFY(
        error.startsWith(QStringLiteral("创建") + blocked + QStringLiteral("文件失败(错误代号:")));
    // The listing has to show p001.oli alone: the failed write may not add a file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "p001.oli" }));
}

void TestOutlineFiles::copySingleFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("two records") << 112;
    // 120 is no multiple of 56, so a copy made by whole records would lose the last 8 bytes.
    QTest::newRow("two records and 8 bytes") << 120;
    QTest::newRow("empty") << 0;
}

void TestOutlineFiles::copySingleFile()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QByteArray bytes(size, '\0');
    // The values wrap at 256, so byte 56 is 392 - 256 = 136 while byte 0 is 0: the two records
    // differ, and a mixed-up block is noticed.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    write(dir.filePath("src"), bytes);
    // Longer than any source in the table, so that old bytes left behind the copy would show.
    write(dir.filePath("dst"), QByteArray(500, 'x'));
    QVERIFY(CopySingleFile(dir.filePath("src"), dir.filePath("dst"), false, nullptr));
    QFile copy(dir.filePath("dst"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    // A source that cannot be opened must not leave an empty target behind.
    QVERIFY(!CopySingleFile(dir.filePath("absent"), dir.filePath("dst2"), false, nullptr));
    QVERIFY(!QFile::exists(dir.filePath("dst2")));
}

void TestOutlineFiles::copyAsksBeforeOverwrite()
{
    QTemporaryDir dir;
    write(dir.filePath("src"), "new");
    write(dir.filePath("dst"), "old");
    ScriptedPrompter prompter;
    // One answer per question: the first copy is refused and the second allowed.
    prompter.answers = { OutlinePrompter::IdNo, OutlinePrompter::IdYes };
    QVERIFY(!CopySingleFile(dir.filePath("src"), dir.filePath("dst"), true, &prompter));
    QCOMPARE(
        prompter.texts.value(0), dir.filePath("dst") + QStringLiteral("文件已存在，是否覆盖?"));
    QFile dst(dir.filePath("dst"));
    QVERIFY(dst.open(QIODevice::ReadOnly));
    QCOMPARE(dst.readAll(), QByteArray("old"));
    // QFile refuses to open while it is already open, so it is closed before the second read.
    dst.close();
    QVERIFY(CopySingleFile(dir.filePath("src"), dir.filePath("dst"), true, &prompter));
    QVERIFY(dst.open(QIODevice::ReadOnly));
    QCOMPARE(dst.readAll(), QByteArray("new"));
}

// Runs with a QCoreApplication, so no display is needed. The moc include below belongs to it, as
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOutlineFiles)
#include "tst_outlinefiles.moc"
