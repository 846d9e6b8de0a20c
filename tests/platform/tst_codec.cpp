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
    void unreadablePairIsOneCharacter_data();
    void unreadablePairIsOneCharacter();
    void truncation_data();
    void truncation();
    void fields();
    void agreesWithIconv();
    void utf8TextIsTold_data();
    void utf8TextIsTold();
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

void TestCodec::unreadablePairIsOneCharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString apple = QString::fromUtf8("苹果");
    const QString unreadable(QChar::ReplacementCharacter);
    // "𠮷" in GB18030: two pairs, neither a GBK character, whose second
    // bytes are digits.
    QTest::newRow("gb18030 four-byte character") << QByteArray("\xC6\xBB\xB9\xFB\x95\x34\xB2\x35!")
                                                 << apple + unreadable + unreadable + u'!';
    QTest::newRow("lead byte before DEL") << QByteArray("a\x81\x7F"
                                                        "b")
                                          << u'a' + unreadable + u'b';
    QTest::newRow("lead byte before FF") << QByteArray("\x81\xFF") << unreadable;
    // A TAB or line end is where text is cut, never half a character.
    QTest::newRow("lead byte before a TAB")
        << QByteArray("\x81\tb") << unreadable + QStringLiteral("\tb");
    QTest::newRow("lead byte before a CR") << QByteArray("\x81\r") << unreadable + u'\r';
    QTest::newRow("valid pair after an unreadable one")
        << QByteArray("\x95\x34\xC6\xBB") << unreadable + QString::fromUtf8("苹");
}

void TestCodec::unreadablePairIsOneCharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(cp936::decode(bytes), text);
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
    const QByteArray utf8Bytes = utf8.readAll();
    const QString text = QString::fromUtf8(utf8Bytes);
    const QByteArray bytes = gbk.readAll();
    QCOMPARE(cp936::encode(text), bytes);
    QCOMPARE(cp936::decode(bytes), text);
    // The same text in the two encodings is told apart.
    QVERIFY(cp936::isUtf8Text(utf8Bytes));
    QVERIFY(!cp936::isUtf8Text(bytes));
}

void TestCodec::utf8TextIsTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    // Code page 936 text that is well-formed UTF-8 by chance, as two-byte
    // sequences: "一学" reads as "һѧ".
    QTest::newRow("gbk, valid utf-8 by chance") << QByteArray("1\t\xD2\xBB\xD1\xA7\t") << false;
    QTest::newRow("gbk with punctuation") << QByteArray("\xC4\xE3\xBA\xC3\xA3\xAC") << false;
    QTest::newRow("ascii") << QByteArray("page\t\tp1\r\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("utf-8 chinese") << QByteArray("1\t\xE4\xB8\x80\xE5\xAD\xA6\t") << true;
    QTest::newRow("utf-8 mark, ascii after it") << QByteArray("\xEF\xBB\xBFpage") << true;
    QTest::newRow("utf-8 mark, not well-formed after it")
        << QByteArray("\xEF\xBB\xBF\xD2\xBB\xA3") << true;
    // Well-formed, but nothing that code page 936 text could not give.
    QTest::newRow("two-byte utf-8 only") << QByteArray("caf\xC3\xA9") << false;
    QTest::newRow("four-byte utf-8 only") << QByteArray("\xF0\x9F\x98\x80") << false;
    // A three-byte character among bytes that are not UTF-8.
    QTest::newRow("cut at the end") << QByteArray("\xE4\xB8\x80\xE5\xAD") << false;
    QTest::newRow("overlong form") << QByteArray("\xE4\xB8\x80\xE0\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xE4\xB8\x80\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xE4\xB8\x80\xF4\x90\x80\x80") << false;
    QTest::newRow("gbk after utf-8") << QByteArray("\xE4\xB8\x80\xC4\xE3") << false;
}

void TestCodec::utf8TextIsTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QCOMPARE(cp936::isUtf8Text(bytes), utf8);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
