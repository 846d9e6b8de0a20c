#include "platform/codec.h"
#include "project/bookinfo.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

class TestBookInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldsLandAtTheirOffsets();
    void roundTripKeepsEveryByte();
    void wrongSizeIsRefused();
    void textFieldsKeepTheirLimits();
    void passwordFillsTheWholeField();
    void convertOld_data();
    void convertOld();
    void convertOldTakesOverEveryField();
    void convertOldKeepsScriptInsideItsFolder_data();
    void convertOldKeepsScriptInsideItsFolder();
};

namespace {
template <typename T> T at(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

QByteArray textAt(const QByteArray &bytes, int offset, int size)
{
    return QByteArray(bytes.constData() + offset, qstrnlen(bytes.constData() + offset, size));
}
} // namespace

void TestBookInfo::fieldsLandAtTheirOffsets()
{
    BookInfo info;
    info.nState = 1;
    info.nCreateStamp = BookInfo::kCreateStamp;
    info.setProjectName(QStringLiteral("书名"));
    info.setTitle(QStringLiteral("Title"));
    info.setScriptPath(QStringLiteral("/a/script/x.xls"));
    info.setPublisher(QStringLiteral("Pub"));
    info.nEdition = -1;
    info.nPrintRun = 300;
    info.setIsbn(QStringLiteral("ISBN"));
    info.nTotalPages = 123456;
    info.nBodyStartPage = 7;
    info.bFirstPageLeft = 1;
    info.nPagesBeforeZero = -3;
    info.nShowText = 1;
    info.nDataVersion = 130;
    info.nFontVersion = -1;
    info.setCompany(QStringLiteral("Ltd"));
    info.nLayout = 3;
    info.nGrooveHeight2 = 77;
    info.setAbout(QStringLiteral("about"));
    info.nBlackEdgeLeft = 39;
    info.anTrim[7] = -8;
    info.nBlankPageCount = 1;
    info.wBlankPages[19] = 0xFFC1;
    info.nVolume = 3;
    info.setPronunciation(QStringLiteral("UK"));
    info.nDevice = 2;
    info.nQuizType = 2;
    info.nListeningUnit = 3;
    info.nCipherCode = 25;
    info.setPassword(QStringLiteral("pw"));
    info.nPinyinVersion = 2;

    const QByteArray b = info.toBytes();
    QCOMPARE(b.size(), 3076);
    QCOMPARE(at<qint32>(b, 0), 1);
    QCOMPARE(at<qint32>(b, 4), 0x20120129);
    QCOMPARE(textAt(b, 8, 260), cp936::encode(QStringLiteral("书名")));
    QCOMPARE(textAt(b, 268, 128), QByteArray("Title"));
    QCOMPARE(textAt(b, 396, 520), QByteArray("/a/script/x.xls"));
    QCOMPARE(textAt(b, 916, 256), QByteArray("Pub"));
    QCOMPARE(at<qint16>(b, 1172), qint16(-1));
    QCOMPARE(at<qint16>(b, 1174), qint16(300));
    QCOMPARE(textAt(b, 1176, 32), QByteArray("ISBN"));
    QCOMPARE(at<qint32>(b, 1208), 123456);
    QCOMPARE(at<qint16>(b, 1212), qint16(7));
    QCOMPARE(at<qint32>(b, 1216), 1);
    QCOMPARE(at<qint16>(b, 1220), qint16(-3));
    QCOMPARE(at<qint16>(b, 1230), qint16(1));
    QCOMPARE(at<qint32>(b, 1232), 130);
    QCOMPARE(at<qint32>(b, 1240), -1);
    QCOMPARE(textAt(b, 1244, 16), QByteArray("Ltd"));
    QCOMPARE(at<qint32>(b, 1264), 3);
    QCOMPARE(at<qint32>(b, 1288), 77);
    QCOMPARE(textAt(b, 1292, 1012), QByteArray("about"));
    QCOMPARE(at<qint32>(b, 2304), 39);
    QCOMPARE(at<qint16>(b, 2312 + 14), qint16(-8));
    QCOMPARE(at<qint32>(b, 2328), 1);
    QCOMPARE(at<quint16>(b, 2332 + 38), quint16(0xFFC1));
    QCOMPARE(quint8(b.at(2376)), quint8(3));
    QCOMPARE(textAt(b, 2380, 4), QByteArray("UK"));
    QCOMPARE(at<qint16>(b, 2390), qint16(2));
    QCOMPARE(at<qint32>(b, 2396), 2);
    QCOMPARE(quint8(b.at(2400)), quint8(3));
    QCOMPARE(at<qint32>(b, 2404), 25);
    QCOMPARE(textAt(b, 2408, 36), QByteArray("pw"));
    QCOMPARE(at<qint32>(b, 2444), 2);
    // The gaps stay zero in a record built here.
    for (int gap : { 1214, 1215, 2372, 2375, 2377, 2379, 2392, 2395, 2401, 2403, 2448, 3075 })
        QCOMPARE(int(b.at(gap)), 0);
}

void TestBookInfo::roundTripKeepsEveryByte()
{
    // Random bytes stand for a record with unknown content in the reserved
    // areas, as a later version might write it.
    QByteArray bytes(BookInfo::kSize, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    BookInfo info;
    QVERIFY(info.fromBytes(bytes));
    QCOMPARE(info.toBytes(), bytes);

    QByteArray old(OldBookInfo::kSize, Qt::Uninitialized);
    for (char &c : old)
        c = char(generator.bounded(256));
    OldBookInfo oldInfo;
    QVERIFY(oldInfo.fromBytes(old));
    QCOMPARE(oldInfo.toBytes(), old);
}

void TestBookInfo::wrongSizeIsRefused()
{
    BookInfo info;
    info.nTotalPages = 5;
    QVERIFY(!info.fromBytes(QByteArray(3075, '\x01')));
    QVERIFY(!info.fromBytes(QByteArray(3080, '\x01')));
    QVERIFY(!info.fromBytes(QByteArray()));
    QCOMPARE(info.nTotalPages, 5);
    OldBookInfo old;
    QVERIFY(!old.fromBytes(QByteArray(1831, '\x01')));
}

void TestBookInfo::textFieldsKeepTheirLimits()
{
    BookInfo info;
    // 64 two-byte characters need 128 bytes: one must go to keep the zero.
    const QString title(64, QChar(0x4E2D));
    info.setTitle(title);
    QCOMPARE(info.title(), title.left(63));
    QCOMPARE(info.szTitle[127], '\0');
    // 15 characters of company fit, the 16th does not.
    info.setCompany(QStringLiteral("ABCDEFGHIJKLMNOP"));
    QCOMPARE(info.company(), QStringLiteral("ABCDEFGHIJKLMNO"));
    // An odd byte limit never leaves half a character behind.
    info.setPronunciation(QStringLiteral("U中"));
    QCOMPARE(info.pronunciation(), QStringLiteral("U中"));
    info.setPronunciation(QStringLiteral("UK中"));
    QCOMPARE(info.pronunciation(), QStringLiteral("UK"));
}

void TestBookInfo::passwordFillsTheWholeField()
{
    BookInfo info;
    const QString full = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    info.setPassword(full);
    QCOMPARE(info.password(), full);
    QCOMPARE(info.szPassword[35], '9');
    QCOMPARE(info.nPinyinVersion, 0); // nothing spills into the next field
    info.setPassword(full + QStringLiteral("X"));
    QCOMPARE(info.password(), full);
    info.setPassword(QStringLiteral("ab"));
    QCOMPARE(info.password(), QStringLiteral("ab"));
    QCOMPARE(info.szPassword[2], '\0');
    QCOMPARE(info.szPassword[35], '\0');
}

void TestBookInfo::convertOld_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("firstPageFlag");
    QTest::addColumn<int>("showText");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("firstPageLeft");
    QTest::addColumn<int>("newShowText");
    QTest::addColumn<bool>("takesQuizAndPronunciation");

    const int project = int(OldBookConversion::Project);
    const int wizard = int(OldBookConversion::Wizard);
    QTest::newRow("flag 1 is right") << project << 1 << 1 << 1 << 0 << 0 << true;
    QTest::newRow("flag 0 is left") << project << 0 << 5 << 1 << 1 << 0 << true;
    QTest::newRow("flag 2 is left") << project << 2 << 0 << 1 << 1 << 1 << true;
    QTest::newRow("wizard copies flag 1") << wizard << 1 << 0 << 0 << 1 << 1 << false;
    QTest::newRow("wizard copies flag 0") << wizard << 0 << 1 << 0 << 0 << 0 << false;
}

void TestBookInfo::convertOld()
{
    QFETCH(int, mode);
    QFETCH(int, firstPageFlag);
    QFETCH(int, showText);

    OldBookInfo old;
    old.nFirstPageFlag = firstPageFlag;
    old.nShowText = quint8(showText);
    old.nQuizType = 2;
    std::copy_n("US", 3, old.szPronunciation);
    BookInfo info;
    info.nCreateStamp = BookInfo::kCreateStamp;
    info.nDevice = 2;
    ConvertOldBookInfo(old, &info, QStringLiteral("/p"), OldBookConversion(mode));

    QTEST(info.nState, "state");
    QTEST(info.bFirstPageLeft, "firstPageLeft");
    QTEST(int(info.nShowText), "newShowText");
    QCOMPARE(info.nCreateStamp, 0);
    QCOMPARE(info.nDevice, qint16(0));
    QFETCH(bool, takesQuizAndPronunciation);
    QCOMPARE(info.nQuizType, takesQuizAndPronunciation ? 2 : 0);
    QCOMPARE(info.pronunciation(), takesQuizAndPronunciation ? QStringLiteral("US") : QString());
}

void TestBookInfo::convertOldTakesOverEveryField()
{
    OldBookInfo old;
    // 32 bytes of text without terminator: the zero fill of the larger new
    // field ends it.
    std::fill(std::begin(old.szProjectName), std::end(old.szProjectName), 'N');
    cp936::encodeField(QStringLiteral("出版社"), old.szPublisher, 32);
    cp936::encodeField(QStringLiteral("书名"), old.szTitle, 32);
    std::fill(std::begin(old.szAbout), std::end(old.szAbout), 'A');
    cp936::encodeField(QStringLiteral("脚本.xls"), old.szScriptName, 520);
    old.nBodyStartPage = 3;
    old.nEdition = 2;
    old.nTotalPages = 48;
    old.nPagesBeforeZero = 0x10005;
    old.nDataVersion = 120;
    old.nGrooveHeight = 11;
    old.nWidthMm = 170;
    old.nThicknessMm = 9;
    old.nHeightMm = 250;
    old.nBinding = 1;
    old.nLayout = 3;
    old.nGrooveVersion = 4;
    old.nGrooveHeight2 = 6;
    old.nGrade = 5;
    old.nCourse = 2;

    BookInfo info;
    ConvertOldBookInfo(old, &info, QStringLiteral("/books/old/"));
    QCOMPARE(info.projectName(), QString(32, u'N'));
    QCOMPARE(info.publisher(), QStringLiteral("出版社"));
    QCOMPARE(info.title(), QStringLiteral("书名"));
    QCOMPARE(info.about(), QString(64, u'A'));
    QCOMPARE(info.scriptPath(), QStringLiteral("/books/old/script/脚本.xls"));
    QCOMPARE(info.nBodyStartPage, qint16(3));
    QCOMPARE(info.nEdition, qint16(2));
    QCOMPARE(info.nTotalPages, 48);
    QCOMPARE(info.nPagesBeforeZero, qint16(5));
    QCOMPARE(info.nDataVersion, 120);
    QCOMPARE(info.nGrooveHeight, 11);
    QCOMPARE(info.nWidthMm, 170);
    QCOMPARE(info.nThicknessMm, 9);
    QCOMPARE(info.nHeightMm, 250);
    QCOMPARE(info.nBinding, 1);
    QCOMPARE(info.nLayout, 3);
    QCOMPARE(info.nGrooveVersion, 4);
    QCOMPARE(info.nGrooveHeight2, 6);
    QCOMPARE(info.nGrade, qint16(5));
    QCOMPARE(info.nCourse, qint16(2));
    QCOMPARE(info.nFontVersion, 0);
    QCOMPARE(info.password(), QString());
}

void TestBookInfo::convertOldKeepsScriptInsideItsFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare name") << "a.xls"
                               << "/p/script/a.xls";
    QTest::newRow("windows path") << "C:\\old\\a.xls"
                                  << "/p/script/a.xls";
    QTest::newRow("climbing out") << "../../etc/passwd"
                                  << "/p/script/passwd";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBookInfo::convertOldKeepsScriptInsideItsFolder()
{
    QFETCH(QString, stored);
    OldBookInfo old;
    cp936::encodeField(stored, old.szScriptName, 520);
    BookInfo info;
    ConvertOldBookInfo(old, &info, QStringLiteral("/p"));
    QTEST(info.scriptPath(), "expected");
}

QTEST_GUILESS_MAIN(TestBookInfo)
#include "tst_bookinfo.moc"
