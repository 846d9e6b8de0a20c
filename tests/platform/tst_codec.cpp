#include "platform/codec.h"

#include <QFile>
#include <QTest>

class TestCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void danglingLeadByte();
    void truncation_data();
    void truncation();
    void fields();
    void agreesWithIconv();
};

void TestCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("abc 123") << QStringLiteral("abc 123");
    QTest::newRow("chinese") << QByteArray("\xC4\xE3\xBA\xC3") << QString::fromUtf8("你好");
    QTest::newRow("user-defined area") << QByteArray("\xAA\xA1") << QString(QChar(0xE000));
    QTest::newRow("euro") << QByteArray("\x80") << QString(QChar(0x20AC));
    QTest::newRow("trail byte looks like @") << QByteArray("\x81\x40") << QString(QChar(0x4E02));
}

void TestCodec::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(cp936::decode(bytes), text);
    QCOMPARE(cp936::encode(text), bytes);
    QCOMPARE(cp936::byteLength(text), bytes.size());
}

void TestCodec::danglingLeadByte()
{
    const QString text = cp936::decode(QByteArray("A\xC4"));
    QCOMPARE(text.size(), 2);
    QCOMPARE(text.at(0), QChar(u'A'));
    QCOMPARE(text.at(1), QChar::ReplacementCharacter);
    QVERIFY(!cp936::canEncode(QString::fromUtf8("\xF0\x9F\x98\x80")));
    // Nothing of one call carries into the next (the converters are reused).
    QCOMPARE(cp936::decode(QByteArray("B")), QStringLiteral("B"));
    QCOMPARE(cp936::decode(QByteArray("\xC4")), QString(QChar::ReplacementCharacter));
    QCOMPARE(cp936::decode(QByteArray("\xE3")), QString(QChar::ReplacementCharacter));
}

void TestCodec::truncation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");
    const QString mixed = QString::fromUtf8("a你b好");
    QTest::newRow("fits") << mixed << 6 << mixed;
    QTest::newRow("cut before a character") << mixed << 3 << QString::fromUtf8("a你");
    QTest::newRow("never splits") << mixed << 2 << QStringLiteral("a");
    QTest::newRow("zero") << mixed << 0 << QString();
}

void TestCodec::truncation()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);
    QCOMPARE(cp936::truncateToBytes(text, maxBytes), expected);
    QCOMPARE(cp936::truncateBytes(cp936::encode(text), maxBytes), cp936::encode(expected));
}

void TestCodec::fields()
{
    char field[5];
    cp936::encodeField(QString::fromUtf8("你好吗"), field, sizeof field);
    QCOMPARE(QByteArray(field, 5), QByteArray("\xC4\xE3\xBA\xC3\0", 5));
    QCOMPARE(cp936::decodeField(field, sizeof field), QString::fromUtf8("你好"));
    const char full[2] = { 'a', 'b' };
    QCOMPARE(cp936::decodeField(full, 2), QStringLiteral("ab"));
}

// The fixture pair was made with iconv (UTF-8 to CP936), an independent converter.
void TestCodec::agreesWithIconv()
{
    QFile utf8(QuorvelTest::dataPath(u"/platform/iconv-utf8.txt"));
    QFile gbk(QuorvelTest::dataPath(u"/platform/iconv-cp936.bin"));
    QVERIFY(utf8.open(QIODevice::ReadOnly));
    QVERIFY(gbk.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(utf8.readAll());
    const QByteArray bytes = gbk.readAll();
    QCOMPARE(cp936::encode(text), bytes);
    QCOMPARE(cp936::decode(bytes), text);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
