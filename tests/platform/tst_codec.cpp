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
    void brokenUtf8Places_data();
    void brokenUtf8Places();
    void unmarkedUtf16IsTold_data();
    void unmarkedUtf16IsTold();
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
    // Well-formed, but nothing that code page 936 text could not give: "é"
    // and "æ" are "茅" and "忙" there. This is what the bytes cannot tell.
    QTest::newRow("two-byte utf-8 only") << QByteArray("caf\xC3\xA9") << false;
    QTest::newRow("phonetics without a telling symbol") << QByteArray("/k\xC3\xA6t/") << false;
    QTest::newRow("four-byte utf-8 only") << QByteArray("\xF0\x9F\x98\x80") << false;
    // Phonetic symbols take two bytes, most of them with a second byte
    // 80-A0 ("ˈ" CB 88, "ə" C9 99), which in code page 936 would be a
    // character outside GB2312.
    QTest::newRow("phonetics, two-byte sequences only")
        << QByteArray("apple\t/\xCB\x88\xC3\xA6p\xC9\x99l/\tcat\t/k\xC3\xA6t/") << true;
    // Such a character in code page 936 among its punctuation, which is no
    // UTF-8: "試，".
    QTest::newRow("gbk outside gb2312, with punctuation")
        << QByteArray("\xD4\x87\xA3\xAC") << false;
    // A three-byte character among bytes that are not UTF-8: as many
    // places that break UTF-8 as sequences that tell.
    QTest::newRow("cut at the end") << QByteArray("\xE4\xB8\x80\xE5\xAD") << false;
    QTest::newRow("overlong form") << QByteArray("\xE4\xB8\x80\xE0\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xE4\xB8\x80\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xE4\xB8\x80\xF4\x90\x80\x80") << false;
    QTest::newRow("gbk after utf-8") << QByteArray("\xE4\xB8\x80\xC4\xE3") << false;
    QTest::newRow("two chinese characters and a latin-1 byte")
        << QByteArray("\xE8\x8B\xB9\xE6\x9E\x9C\tH\xE9llo") << false;
    // UTF-8 Chinese with a byte of another encoding pasted in ("苹果猫"
    // and "H\xE9llo"), or a character cut short: damaged UTF-8.
    QTest::newRow("utf-8 with a latin-1 byte")
        << QByteArray("\xE8\x8B\xB9\xE6\x9E\x9C\tH\xE9llo\t\xE7\x8C\xAB") << true;
    QTest::newRow("utf-8 with a character cut short")
        << QByteArray("\xE8\x8B\xB9\xE6\x9E\t\xE7\x8C\xAB\xE4\xB8\x80") << true;
    // Traditional words, in a script row as the example's text cell: in
    // code page 936 each is well-formed UTF-8 of letters no Chinese book
    // holds, or of symbols among no Latin letter ("全螢幕模式" is "ȫΞĻģʽ"),
    // or a rare character followed by an ASCII letter ("鋼砲" is "䓳h").
    const QString traditional = QStringLiteral(
        "請 記 話 號 變 輸 還 車 見 聽 處 試 全螢幕模式 請輸入 記號 聽見 變車 試聽 "
        "鋼砲 針盤 鐘擺 璧爐台 軋鋼機");
    for (const QString &word : traditional.split(u' ')) {
        const QString line = QStringLiteral("1\t\t%1\t\t\t\t\t\t\r\n").arg(word);
        QTest::addRow("gbk %s", qPrintable(word)) << cp936::encode(line) << false;
        QTest::addRow("utf-8 %s", qPrintable(word)) << line.toUtf8() << true;
    }
    // What decodes to phonetic symbols tells inside Latin words: pinyin with
    // tone marks, a transcription, a Greek letter in a formula.
    QTest::newRow("pinyin") << QStringLiteral("ni3\tn\u01D0 h\u01CEo\t").toUtf8() << true;
    QTest::newRow("greek letter in a word") << QByteArray("2\xCF\x80r") << true;
    // Phonetic symbols with no Latin letter beside them read as the
    // traditional characters their bytes also are.
    QTest::newRow("transcription without a latin letter")
        << QStringLiteral("/\u0254\u02D0/").toUtf8() << false;
    // Letters of other scripts tell nothing, nor do they outweigh Chinese.
    QTest::newRow("russian only")
        << QStringLiteral("\u0440\u0443\u0441\u0441\u043A\u0438\u0439").toUtf8() << false;
    QTest::newRow("russian and chinese")
        << QStringLiteral("\u0440\u0443\u0441\u0441\u043A\u0438\u0439\t\u4FC4\u8BED\t").toUtf8()
        << true;
}

void TestCodec::utf8TextIsTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QCOMPARE(cp936::isUtf8Text(bytes), utf8);
}

void TestCodec::brokenUtf8Places_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qsizetype>>("places");
    QTest::newRow("well-formed") << QByteArray("a\xE4\xB8\x80\xC3\xA9") << QList<qsizetype>();
    QTest::newRow("a latin-1 byte") << QByteArray("H\xE9llo") << QList<qsizetype> { 1 };
    // A character cut short is one place, however many bytes it kept.
    QTest::newRow("cut short, then a byte alone")
        << QByteArray("\xE4\xB8x\x80") << QList<qsizetype> { 0, 3 };
    QTest::newRow("cut at the end") << QByteArray("ab\xF0\x9F\x98") << QList<qsizetype> { 2 };
    QTest::newRow("the mark is no place")
        << QByteArray("\xEF\xBB\xBF\xFF") << QList<qsizetype> { 3 };
}

void TestCodec::brokenUtf8Places()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qsizetype>, places);
    QCOMPARE(cp936::brokenUtf8Places(bytes), places);
}

void TestCodec::unmarkedUtf16IsTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("order");
    const QString line = QString::fromUtf8("1\tc0\t一苹果\ten\r\n");
    QByteArray little;
    QByteArray big;
    for (const QChar c : line) {
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const int none = int(cp936::Utf16Order::None);
    // "一" is 4E00: a zero byte in the other half of its pair.
    QTest::newRow("little-endian") << little << int(cp936::Utf16Order::LittleEndian);
    QTest::newRow("big-endian") << big << int(cp936::Utf16Order::BigEndian);
    QTest::newRow("with its mark") << QByteArray("\xFF\xFE") + little << none;
    QTest::newRow("cut by a byte") << little.chopped(1) << none;
    // Code page 936 text with one zero byte.
    QTest::newRow("gbk, one zero byte")
        << QByteArray("1\tc0\t\xC6\xBB\0\xB9\xFB\ten\r\n", 14) << none;
    QTest::newRow("zero pair") << QByteArray("a\0\0\0b\0", 6) << none;
    QTest::newRow("control characters") << QByteArray("a\0\x01\0b\0\x90\0", 8) << none;
    QTest::newRow("surrogate alone") << QByteArray("a\0\x00\xD8\x62\0", 6) << none;
    QTest::newRow("surrogate pair")
        << QByteArray("a\0\x3D\xD8\x00\xDE\x62\0", 8) << int(cp936::Utf16Order::LittleEndian);
    // A picture's header: zero bytes on both sides.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << none;
}

void TestCodec::unmarkedUtf16IsTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, order);
    QCOMPARE(int(cp936::unmarkedUtf16(bytes)), order);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
