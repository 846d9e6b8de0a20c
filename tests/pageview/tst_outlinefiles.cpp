#include "helper_prompter.h"
#include "helper_shapes.h"
#include "pageview/outlinefiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestOutlineFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keyText_data();
    void keyText();
    void keyOrder();
    void recordBytes();
    void recordLowBytesOnly();
    void fileNames_data();
    void fileNames();
    void parseDamaged();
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
    OutlineRecord record = RectangleRecord(LeftSide);
    record.nNumber = OutlineKey::fromParts(5, 2).value;
    record.nGridLeft = 15;
    record.nGridTop = 10;
    return record;
}

QByteArray TestOutlineFiles::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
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
    QTest::newRow("largest") << 65535 << 65535 << QStringLiteral("65535.65535");
}

void TestOutlineFiles::keyText()
{
    QFETCH(int, mainNumber);
    QFETCH(int, subNumber);
    QFETCH(QString, text);
    const OutlineKey key = OutlineKey::fromParts(mainNumber, subNumber);
    QCOMPARE(key.text(), text);
    QCOMPARE(key.value, quint32(subNumber) << 16 | quint32(mainNumber));
}

void TestOutlineFiles::keyOrder()
{
    // Main number first, although the sub number sits in the high bits.
    QVERIFY(OutlineKey::fromParts(2, 9) < OutlineKey::fromParts(3, 0));
    QVERIFY(OutlineKey::fromParts(3, 1) < OutlineKey::fromParts(3, 2));
    QVERIFY(OutlineKey::fromParts(3, 0) < OutlineKey::fromParts(3, 1));
}

void TestOutlineFiles::recordBytes()
{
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
    QCOMPARE(expected.size(), OutlineRecord::Size);
    char bytes[OutlineRecord::Size];
    sampleRecord().toBytes(bytes);
    QCOMPARE(QByteArray(bytes, sizeof bytes), expected);
    QCOMPARE(OutlineRecord::fromBytes(expected.constData()), sampleRecord());
    QCOMPARE(SerializeOutlineRecords({ sampleRecord(), sampleRecord() }), expected + expected);
}

void TestOutlineFiles::recordLowBytesOnly()
{
    OutlineRecord record = sampleRecord();
    record.nSide = 0x7702;
    record.bShow = 0x100;
    char bytes[OutlineRecord::Size];
    record.toBytes(bytes);
    QCOMPARE(QByteArray(bytes + 36, 4), QByteArray::fromHex("02000000"));
    QCOMPARE(QByteArray(bytes + 52, 4), QByteArray::fromHex("00000000"));
    bytes[37] = 0x55; // upper bytes written by someone else are not read
    QCOMPARE(OutlineRecord::fromBytes(bytes).nSide, 2);
}

void TestOutlineFiles::fileNames_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("body page, study") << 7 << 0 << QStringLiteral("/b/oliFile/p007.oli");
    QTest::newRow("body page, quiz") << 123 << 1 << QStringLiteral("/b/oliTest/p123.olit");
    QTest::newRow("front matter") << -3 << 0 << QStringLiteral("/b/oliFile/f03.oli");
    QTest::newRow("page 0") << 0 << 0 << QStringLiteral("/b/oliFile/p000.oli");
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
    QCOMPARE(byImage, mode == 2 ? OutlineFileForPage(QStringLiteral("/b/"), page, 0) : expected);
    QCOMPARE(OutlineFileForImage(QStringLiteral("/b/"), QStringLiteral("C:\\x\\p001.jpg"), 0),
        QStringLiteral("/b/oliFile/p001.oli"));
}

void TestOutlineFiles::parseDamaged()
{
    OutlineRecord badType = sampleRecord();
    badType.geo.nType = 7;
    OutlineRecord badSide = sampleRecord();
    badSide.nSide = 3;
    OutlineRecord oldPolygon = sampleRecord();
    oldPolygon.geo.nType = ShapeOldPolygon;
    const QByteArray bytes
        = SerializeOutlineRecords({ sampleRecord(), badType, oldPolygon, badSide }) + "tail";
    const OutlineFileContent content = ParseOutlineFile(bytes);
    QCOMPARE(content.records, QList<OutlineRecord>({ sampleRecord(), oldPolygon }));
    QCOMPARE(content.rejectedRecords, 2);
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

void TestOutlineFiles::readMissingAndEmpty()
{
    QTemporaryDir dir;
    OutlineFileContent content;
    QString error;
    QVERIFY(!ReadOutlineFile(dir.filePath("none.oli"), &content, &error));
    QVERIFY(error.contains(QStringLiteral("none.oli")));
    write(dir.filePath("empty.oli"), QByteArray());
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
    QVERIFY(
        error.startsWith(QStringLiteral("创建") + blocked + QStringLiteral("文件失败(错误代号:")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "p001.oli" }));
}

void TestOutlineFiles::copySingleFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("two records") << 112;
    QTest::newRow("two records and 8 bytes") << 120;
    QTest::newRow("empty") << 0;
}

void TestOutlineFiles::copySingleFile()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    write(dir.filePath("src"), bytes);
    write(dir.filePath("dst"), QByteArray(500, 'x'));
    QVERIFY(CopySingleFile(dir.filePath("src"), dir.filePath("dst"), false, nullptr));
    QFile copy(dir.filePath("dst"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QVERIFY(!CopySingleFile(dir.filePath("absent"), dir.filePath("dst2"), false, nullptr));
    QVERIFY(!QFile::exists(dir.filePath("dst2")));
}

void TestOutlineFiles::copyAsksBeforeOverwrite()
{
    QTemporaryDir dir;
    write(dir.filePath("src"), "new");
    write(dir.filePath("dst"), "old");
    ScriptedPrompter prompter;
    prompter.answers = { OutlinePrompter::IdNo, OutlinePrompter::IdYes };
    QVERIFY(!CopySingleFile(dir.filePath("src"), dir.filePath("dst"), true, &prompter));
    QCOMPARE(
        prompter.texts.value(0), dir.filePath("dst") + QStringLiteral("文件已存在，是否覆盖?"));
    QFile dst(dir.filePath("dst"));
    QVERIFY(dst.open(QIODevice::ReadOnly));
    QCOMPARE(dst.readAll(), QByteArray("old"));
    dst.close();
    QVERIFY(CopySingleFile(dir.filePath("src"), dir.filePath("dst"), true, &prompter));
    QVERIFY(dst.open(QIODevice::ReadOnly));
    QCOMPARE(dst.readAll(), QByteArray("new"));
}

QTEST_GUILESS_MAIN(TestOutlineFiles)
#include "tst_outlinefiles.moc"
