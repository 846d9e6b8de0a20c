/*
 * Checks the fixed-layout book record: its byte offsets, its text setters, and the conversion from
 * the older, smaller record. Records are built through fields and setters, turned into bytes and
 * compared with literal offsets and sizes, so a shift in the layout shows up even when reading and
 * writing still agree with each other. Refused texts are followed through the check object that
 * lives on the thread while a setter runs, which must therefore be created before the call it is
 * to hear. The conversion tests fill an old record by hand and look at what arrives in the new
 * one, including values that must be reset.
 */
#include "platform/codec.h"
#include "project/bookinfo.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

// Qt Test runs the private slots in turn; a slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row. The class has no members, so no slot depends
// on what another left behind.
class TestBookInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldsLandAtTheirOffsets();
    void roundTripKeepsEveryByte();
    void wrongSizeIsRefused();
    void textFieldsHoldTheirTextWholeOrNotAtAll_data();
    void textFieldsHoldTheirTextWholeOrNotAtAll();
    void passwordFillsTheWholeField();
    void fieldCheckKeepsTheFirstRefusal();
    void convertOld_data();
    void convertOld();
    void convertOldTakesOverEveryField();
    void convertOldKeepsScriptInsideItsFolder_data();
    void convertOldKeepsScriptInsideItsFolder();
    void convertOldRefusesAScriptPathTheRecordCannotHold_data();
    void convertOldRefusesAScriptPathTheRecordCannotHold();
};

namespace {
// Reads a little-endian integer whatever the host's byte order, and the offset need not be
// aligned. The caller keeps offset plus sizeof(T) within the bytes. Bytes 29 01 12 20 at offset 4
// read as qint32 give 0x20120129.
template <typename T> T at(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// Stops at the first NUL or after size bytes, whichever comes first, so a field filled to its last
// byte is still read without running into the next one. What follows the NUL is not looked at.
QByteArray textAt(const QByteArray &bytes, int offset, int size)
{
    return QByteArray(bytes.constData() + offset, qstrnlen(bytes.constData() + offset, size));
}

using Field = BookInfo::Field;

// The setter and getter of a text field.
bool setText(BookInfo &info, Field field, const QString &text)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a field is added. The new field then needs a case in textOf too.
    switch (field) {
    case Field::ProjectName:
        return info.setProjectName(text);
    case Field::Title:
        return info.setTitle(text);
    case Field::ScriptPath:
        return info.setScriptPath(text);
    case Field::Publisher:
        return info.setPublisher(text);
    case Field::Isbn:
        return info.setIsbn(text);
    case Field::Company:
        return info.setCompany(text);
    case Field::About:
        return info.setAbout(text);
    case Field::Pronunciation:
        return info.setPronunciation(text);
    case Field::Password:
        return info.setPassword(text);
    }
    // Reached only with a value that matches no case; the caller sees it as a refused text.
    return false;
}

// Must pair the same fields as setText, or the stored text would be compared with that of another
// field.
QString textOf(const BookInfo &info, Field field)
{
    switch (field) {
    case Field::ProjectName:
        return info.projectName();
    case Field::Title:
        return info.title();
    case Field::ScriptPath:
        return info.scriptPath();
    case Field::Publisher:
        return info.publisher();
    case Field::Isbn:
        return info.isbn();
    case Field::Company:
        return info.company();
    case Field::About:
        return info.about();
    case Field::Pronunciation:
        return info.pronunciation();
    case Field::Password:
        return info.password();
    }
    return QString();
}
} // namespace

// The offsets are written out as numbers instead of being taken from the struct, since the layout
// itself is what is tested. At the end the first and last byte of each listed gap are read, such
// as 2448 and 3075 for the tail.
void TestBookInfo::fieldsLandAtTheirOffsets()
{
    BookInfo info;
    info.nState = 1;
    info.nCreateStamp = BookInfo::kCreateStamp;
    info.setProjectName(QStringLiteral("书名"));
    info.setTitle(QStringLiteral("Title"));
    info.setScriptPath(QStringLiteral("/a/script/x.xls"));
    info.setPublisher(QStringLiteral("Pub"));
    // A negative value beside a positive one in adjoining 16-bit fields: a write that was too
    // wide, or a swap of the two, would change what is read at 1172 or 1174.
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
    // Element 7 lies at 2312 + 7 * 2 = 2326 and ends at 2328, just where the blank page count
    // begins.
    info.anTrim[7] = -8;
    info.nBlankPageCount = 1;
    // Element 19 lies at 2332 + 19 * 2 = 2370 and ends at the gap that starts at 2372. The high
    // bit is set, so the value is compared as unsigned.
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
    // Two characters of two bytes each: the record holds code page 936, not UTF-8, so the expected
    // bytes come from the same codec.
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
    // The password's 36 bytes run from 2408 up to 2444, where the next field starts without
    // padding.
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
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The old
    // record below draws on from the same generator, so its bytes depend on how many were drawn
    // before.
    QRandomGenerator generator(42);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    BookInfo info;
    QVERIFY(info.fromBytes(bytes));
    // Holds only if nothing is tidied up on the way: flags with odd values, texts without a
    // terminator and reserved bytes must all come back as they were read.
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
    // A value to recognise afterwards: had any of the refused buffers been copied in, the four
    // bytes 01 would have made it 0x01010101.
    info.nTotalPages = 5;
    // One byte short, then four bytes too long, then empty: the size must match exactly, and a
    // longer buffer is not cut to fit.
    QVERIFY(!info.fromBytes(QByteArray(3075, '\x01')));
    QVERIFY(!info.fromBytes(QByteArray(3080, '\x01')));
    QVERIFY(!info.fromBytes(QByteArray()));
    QCOMPARE(info.nTotalPages, 5);
    OldBookInfo old;
    QVERIFY(!old.fromBytes(QByteArray(1831, '\x01')));
}

// A text is stored whole or not at all: one of more bytes than the field
// holds, or with a character the record's code page lacks or a NUL that
// would end it early, leaves the field as it was, and the check living on
// the thread hears why, naming the field and the character or the sizes.
void TestBookInfo::textFieldsHoldTheirTextWholeOrNotAtAll_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why"); // "" when stored
    // One QChar but two bytes in the record, so repeated(63) makes 126 bytes. Limits count bytes,
    // not characters.
    const QString zhong(1, QChar(0x4E2D));
    const auto row = [](const char *name, Field field, const QString &text, const QString &why) {
        QTest::newRow(name) << int(field) << text << why;
    };
    row("title of 126 bytes", Field::Title, zhong.repeated(63), QString());
    // 64 two-byte characters need 128 bytes: the zero would not fit.
    row("title of 128 bytes", Field::Title, zhong.repeated(64),
        QStringLiteral("书名太长(128字节)，工程文件中最多只能保存127字节"));
    row("title with ö", Field::Title, QStringLiteral("Böök"),
        QStringLiteral("书名含有工程文件无法保存的字符\"ö\""));
    row("project name of 260 bytes", Field::ProjectName, QString(260, u'n'),
        QStringLiteral("工程名太长(260字节)，工程文件中最多只能保存259字节"));
    // The slash and 518 letters make 519 bytes, which with the closing zero fill the 520-byte
    // field; the next row has one byte more.
    row("script path of 519 bytes", Field::ScriptPath, u'/' + QString(518, u'o'), QString());
    row("script path of 520 bytes", Field::ScriptPath, u'/' + QString(519, u'o'),
        QStringLiteral("脚本路径太长(520字节)，工程文件中最多只能保存519字节"));
    // QStringLiteral takes its length from the literal, so the NUL stays inside the text instead
    // of ending it there.
    row("script path with a NUL", Field::ScriptPath, QStringLiteral("/a\0b.script"),
        QStringLiteral("脚本路径含有工程文件无法保存的字符\"U+0000\""));
    // This character takes two UTF-16 units. The message must quote the whole pair, not half of
    // it.
    row("script path with a character beyond 16 bits", Field::ScriptPath,
        QStringLiteral("/a\U0001F600.script"),
        QStringLiteral("脚本路径含有工程文件无法保存的字符\"\U0001F600\""));
    row("publisher of 256 bytes", Field::Publisher, zhong.repeated(128),
        QStringLiteral("出版社名太长(256字节)，工程文件中最多只能保存255字节"));
    row("isbn with ö", Field::Isbn, QStringLiteral("978-ö"),
        QStringLiteral("ISBN含有工程文件无法保存的字符\"ö\""));
    row("company of 15 bytes", Field::Company, QStringLiteral("ABCDEFGHIJKLMNO"), QString());
    row("company of 16 bytes", Field::Company, QStringLiteral("ABCDEFGHIJKLMNOP"),
        QStringLiteral("公司名太长(16字节)，工程文件中最多只能保存15字节"));
    row("about of 1011 bytes", Field::About, QString(1011, u'a'), QString());
    row("about of 1012 bytes", Field::About, QString(1012, u'a'),
        QStringLiteral("关于书本太长(1012字节)，工程文件中最多只能保存1011字节"));
    // An odd byte limit never takes half a character.
    row("pronunciation of 3 bytes", Field::Pronunciation, QStringLiteral("U中"), QString());
    // Two letters and a two-byte character make 4 bytes, leaving no room for the zero.
    row("pronunciation of 4 bytes", Field::Pronunciation, QStringLiteral("UK中"),
        QStringLiteral("书本发音太长(4字节)，工程文件中最多只能保存3字节"));
    // The limit here is 36, the full size of the field: unlike the other texts, a password needs
    // no closing zero.
    row("password of 37 bytes", Field::Password, QString(37, u'p'),
        QStringLiteral("密码太长(37字节)，工程文件中最多只能保存36字节"));
}

void TestBookInfo::textFieldsHoldTheirTextWholeOrNotAtAll()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, why);
    const Field which = Field(field);
    BookInfo info;
    // A known text goes in first, so that a refusal can be told from a field that was cleared.
    QVERIFY(setText(info, which, QStringLiteral("ab")));
    const QByteArray before = info.toBytes();
    // Created after the first setter and before the one under test, so it can hear only the
    // latter's refusal.
    const BookFieldCheck check;
    QCOMPARE(setText(info, which, text), why.isEmpty());
    if (why.isEmpty()) {
        QCOMPARE(textOf(info, which), text);
        QCOMPARE(check.Refusal(), QString());
        return;
    }
    // The whole record is compared, so a refused text must not have touched neighbouring fields
    // either.
    QVERIFY(info.toBytes() == before);
    // The reason heard by the check and the one asked for directly must be the same string,
    // whichever way a caller gets it.
    QCOMPARE(check.Refusal(), BookInfo::WhyNotStored(which, text));
    QVERIFY2(check.Refusal().startsWith(why), qPrintable(check.Refusal()));
    // The text is named, but for a password, never shown, and an about
    // text, too long to repeat.
    const bool named = which != Field::Password && which != Field::About;
    QCOMPARE(check.Refusal().endsWith(u'\n' + text), named);
    // For a password or about text the message is the bare reason; for other fields something
    // follows it, ending in a line break and the text.
    QCOMPARE(check.Refusal() == why, !named);
}

void TestBookInfo::passwordFillsTheWholeField()
{
    BookInfo info;
    // 26 letters and 10 digits fill the 36 bytes exactly, so the getter must stop by size, as
    // there is no NUL to find.
    const QString full = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QVERIFY(info.setPassword(full));
    QCOMPARE(info.password(), full);
    QCOMPARE(info.szPassword[35], '9');
    QCOMPARE(info.nPinyinVersion, 0); // nothing spills into the next field
    // A shorter password must clear the rest of the field, or the old tail would stay in the
    // record; bytes 2 and 35 are the first and last of that tail.
    QVERIFY(info.setPassword(QStringLiteral("ab")));
    QCOMPARE(info.password(), QStringLiteral("ab"));
    QCOMPARE(info.szPassword[2], '\0');
    QCOMPARE(info.szPassword[35], '\0');
}

// The innermost check hears the refusals made while it lives, the first of
// them; without a check a refusal still stores nothing.
void TestBookInfo::fieldCheckKeepsTheFirstRefusal()
{
    BookInfo info;
    // No check lives yet, so the return value is the only sign of the refusal.
    QVERIFY(!info.setCompany(QString(16, u'c')));
    QCOMPARE(info.company(), QString());
    const BookFieldCheck outer;
    {
        const BookFieldCheck inner;
        QVERIFY(!info.setTitle(QStringLiteral("ö")));
        // A second refusal, for 32 bytes in a field that holds 31 and a zero, must not replace the
        // first one.
        QVERIFY(!info.setIsbn(QString(32, u'1')));
        QVERIFY(inner.Refusal().startsWith(QStringLiteral("书名")));
    }
    QCOMPARE(outer.Refusal(), QString());
    // With the inner check gone the outer one hears again, so the end of a check must hand the
    // thread back to the one before it.
    QVERIFY(!info.setIsbn(QString(32, u'1')));
    QVERIFY(outer.Refusal().startsWith(QStringLiteral("ISBN太长")));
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
    // In project mode only flag 1 means a right-hand first page, giving 0 in the new field; 0 and
    // 2 both give 1. The show-text value is inverted in both modes: 1 and 5 become 0, and 0
    // becomes 1.
    QTest::newRow("flag 1 is right") << project << 1 << 1 << 1 << 0 << 0 << true;
    QTest::newRow("flag 0 is left") << project << 0 << 5 << 1 << 1 << 0 << true;
    QTest::newRow("flag 2 is left") << project << 2 << 0 << 1 << 1 << 1 << true;
    // The wizard takes the flag as it stands, so the same flag 1 gives the opposite side from
    // project mode. It also leaves the state at 0 and does not take over the quiz type or
    // pronunciation.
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
    // Three bytes, so the terminator is copied with the two letters.
    std::copy_n("US", 3, old.szPronunciation);
    BookInfo info;
    // Leftovers in the target: the conversion must start from an empty record, so both this stamp
    // and the device must be 0 afterwards.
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
    // The old field is wider than the new 16-bit one, which keeps the low half: 0x10005 becomes 5.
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
    // The folder ends in a slash here and not in the other conversion tests; the script path must
    // come out with a single slash either way.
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
    // Nothing in the old record above supplies a font version or password, so neither may come out
    // with a value.
    QCOMPARE(info.nFontVersion, 0);
    QCOMPARE(info.password(), QString());
}

void TestBookInfo::convertOldKeepsScriptInsideItsFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare name") << "a.xls"
                               << "/p/script/a.xls";
    // A backslash must count as a separator on any host, or the whole Windows path would become
    // the file name.
    QTest::newRow("windows path") << "C:\\old\\a.xls"
                                  << "/p/script/a.xls";
    // Only the last part of the stored path survives and is placed in the project's script folder,
    // so the leading steps upward have no effect.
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

// A project folder deep enough, or named with a character the record lacks,
// gives a script path the new record cannot hold: the conversion is refused,
// naming the path, and the record names no script rather than another.
void TestBookInfo::convertOldRefusesAScriptPathTheRecordCannotHold_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("why");
    // "/" + 505 + "/script/a.xls" is 519 bytes; one more is 520.
    QTest::newRow("519 bytes") << u'/' + QString(505, u'p') << QString();
    QTest::newRow("520 bytes") << u'/' + QString(506, u'p')
                               << QStringLiteral("脚本路径太长(520字节)");
    // The stored script name is plain; the character comes from the folder, so the joined path is
    // what has to be checked.
    QTest::newRow("ö") << QStringLiteral("/böoks") << QStringLiteral("无法保存的字符\"ö\"");
}

void TestBookInfo::convertOldRefusesAScriptPathTheRecordCannotHold()
{
    QFETCH(QString, folder);
    QFETCH(QString, why);
    OldBookInfo old;
    cp936::encodeField(QStringLiteral("a.xls"), old.szScriptName, 520);
    BookInfo info;
    // Set to show that a refused conversion still empties the record, unlike a refused setter,
    // which leaves its field alone.
    QVERIFY(info.setTitle(QStringLiteral("before")));
    QString error;
    const bool converted
        = ConvertOldBookInfo(old, &info, folder, OldBookConversion::Project, &error);
    const QString path = folder + QStringLiteral("/script/a.xls");
    if (why.isEmpty()) {
        QVERIFY2(converted, qPrintable(error));
        QCOMPARE(info.scriptPath(), path);
        return;
    }
    QVERIFY(!converted);
    QCOMPARE(info.scriptPath(), QString());
    QCOMPARE(info.title(), QString());
    // The rows give only a part of the reason, but the path must close the message in full, so the
    // user can see which one was meant.
    QVERIFY2(error.contains(why) && error.endsWith(path), qPrintable(error));
}

// Runs the slots with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestBookInfo)
#include "tst_bookinfo.moc"
