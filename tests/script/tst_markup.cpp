/*
 * Checks how script text with markers such as &* and ##&& turns into code page 936 bytes with
 * control codes, and how single cells give attribute bits, byte lengths and table offsets. The
 * tables for compile and unclosedMarkers pair a text with its exact result, and Qt Test runs the
 * test of the same name once per row. Expected bytes are put together by hand from hex strings and
 * blocks, so they do not lean on the compiler being tested. Each test makes its own lists and
 * buffers, so their order does not matter.
 */
#include "helper_scriptrows.h"

#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/markup.h"
#include "script/scriptlist.h"

#include <QTest>

namespace {

// Builds the 32 bytes that follow formatOpen: eight 32-bit fields, low byte first, zero unless
// named. block({ { 4, 1 } }) puts 01 at byte 4 * 4 = 16 and leaves the rest zero. An index has to
// be 0 to 7, as 8 would already write past the 32 bytes.
QByteArray block(std::initializer_list<std::pair<int, quint32>> fields)
{
    QByteArray bytes(32, '\0');
    for (const auto &[index, value] : fields) {
        for (int b = 0; b < 4; ++b)
            bytes[index * 4 + b] = char((value >> (8 * b)) & 0xFF);
    }
    return bytes;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const QByteArray formatOpen = hex("FFFF8880");
const QByteArray formatClose = hex("FFFE8880");

} // namespace

// Qt Test runs the private slots as tests; a name ending in _data fills the table for the slot
// without that ending. A new test has to be declared in this section to be run.
class TestMarkup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compile_data();
    void compile();
    void unclosedMarkers_data();
    void unclosedMarkers();
    void markersNeverSplitCharacters();
    void findMarkupPair();
    void textAttributes();
    void specialAttr();
    void textLengthAndOffsets();
};

void TestMarkup::compile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QStringLiteral("ab") << hex("6162");
    QTest::newRow("chinese") << QString::fromUtf8("中a") << hex("D6D061");
    QTest::newRow("underline") << QStringLiteral("&*x*&")
                               << formatOpen + block({ { 4, 1 } }) + "x" + formatClose;
    // The markers &* and *& overlap in the middle character, so three characters give an opening
    // and a closing code with nothing between, and y is plain text again.
    QTest::newRow("empty underline shares the &")
        << QStringLiteral("&*&y") << formatOpen + block({ { 4, 1 } }) + formatClose + "y";
    QTest::newRow("empty span") << QStringLiteral("}}")
                                << formatOpen + block({ { 5, 1 } }) + formatClose;
    QTest::newRow("font colour and bold")
        << QStringLiteral("<Font WColor=Red Bold=True>x</Font>")
        << formatOpen + block({ { 0, 1 }, { 3, 1 } }) + "x" + formatClose;
    QTest::newRow("font all fields")
        << QStringLiteral("<Font bcolor=orange LColor=AirBlue ULine=DLine WColor=Blue>x</Font>z")
        << formatOpen + block({ { 0, 3 }, { 1, 5 }, { 4, 4 }, { 6, 4 } }) + "x" + formatClose + "z";
    // Field 3 holds bits: bold alone gave 1 above and italic adds 2, so both together give 3.
    QTest::newRow("bold and italic") << QStringLiteral("<Font Italic=True Bold=True>x</Font>")
                                     << formatOpen + block({ { 3, 3 } }) + "x" + formatClose;
    // What the tag does not know leaves its field at zero without a warning, and the codes are
    // still written.
    QTest::newRow("unknown key and value") << QStringLiteral("<Font Size=9 WColor=Pink>x</Font>")
                                           << formatOpen + block({}) + "x" + formatClose;
    // A box is a pair of codes of its own, outside the format codes. With no other attribute the
    // format codes and their block are left out altogether.
    QTest::newRow("box alone") << QStringLiteral("<Font Box=True>x</Font>")
                               << hex("FFFF80AA78FFFE80AA");
    QTest::newRow("box with attributes")
        << QStringLiteral("<Font box=true ULine=Wavy>x</Font>")
        << hex("FFFF80AA") + formatOpen + block({ { 4, 3 } }) + "x" + formatClose + hex("FFFE80AA");
    QTest::newRow("font without close")
        << QStringLiteral("<Font x") << formatOpen + block({}) + formatClose + "x";
    QTest::newRow("polyphone compiles its body") << QStringLiteral("##&&a&*b*&&&##")
                                                 << hex("FFFF80A3") + "a" + formatOpen
            + block({ { 4, 1 } }) + "b" + formatClose + hex("FFFE80A3");
    // 262A622A26 is &*b*& byte for byte: unlike the polyphone body above, the body of a head is
    // not compiled.
    QTest::newRow("polyphone head copies its body")
        << QStringLiteral("@$&*b*&$@") << hex("FFFF80A4") + hex("262A622A26") + hex("FFFE80A4");
    QTest::newRow("polyphone item")
        << QString::fromUtf8("^^**行**^^") << hex("FFFF80A5") + hex("D0D0") + hex("FFFE80A5");
    QTest::newRow("empty head shares the @") << QStringLiteral("@$@") << hex("FFFF80A4FFFE80A4");
    // The body of a polyphone span and its closing code go back in front of
    // the rest of the text, so spans opened inside may close after it and
    // then carry the closing code as plain bytes.
    QTest::newRow("underline crosses the polyphone end") << QStringLiteral("##&&x&*y&&##z*&")
                                                         << hex("FFFF80A3") + "x" + formatOpen
            + block({ { 4, 1 } }) + "y" + hex("FFFE80A3") + "z" + formatClose;
    // When ##&& meets its &&##, the text still to be read becomes @$a, the closing code and b$@.
    // The head then opens and runs to $@, so its copied body is a, the code FFFE80A3 and b.
    QTest::newRow("head crosses the polyphone end")
        << QStringLiteral("##&&@$a&&##b$@")
        << hex("FFFF80A3FFFF80A4") + "a" + hex("FFFE80A3") + "b" + hex("FFFE80A4");
    QTest::newRow("font crosses the polyphone end")
        << QStringLiteral("##&&<Font Bold=True>x&&##y</Font>z")
        << hex("FFFF80A3") + formatOpen + block({ { 3, 1 } }) + "x" + hex("FFFE80A3") + "y"
            + formatClose + "z";
    QTest::newRow("polyphone inside polyphone")
        << QStringLiteral("##&&a##&&b&&##c&&##")
        << hex("FFFF80A3") + "a" + hex("FFFF80A3") + "b" + hex("FFFE80A3") + "c" + hex("FFFE80A3");
    QTest::newRow("empty polyphone shares the &&")
        << QStringLiteral("##&&##d") << hex("FFFF80A3FFFE80A3") + "d";
}

void TestMarkup::compile()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    CScriptList list;
    CollectingWarningSink warnings;
    QByteArray bytes;
    QCOMPARE(list.CompileMarkup(text, bytes, 0, &warnings), 1);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    QVERIFY2(warnings.messages.isEmpty(), qPrintable(warnings.messages.join(u'\n')));
}

void TestMarkup::unclosedMarkers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The message repeats the text from the open marker to the end, so the a in front of ##&& is
    // not in it.
    QTest::newRow("polyphone") << QStringLiteral("a##&&b")
                               << QString::fromUtf8("##&&b 没有对应的多音字标签");
    QTest::newRow("head") << QStringLiteral("@$b")
                          << QString::fromUtf8("@$b 没有对应的多音字词头标签");
    QTest::newRow("item") << QStringLiteral("^^**b")
                          << QString::fromUtf8("^^**b 没有对应的多音字词项标签");
    QTest::newRow("underline") << QString::fromUtf8("&*下")
                               << QString::fromUtf8("&*下 没有对应的下划线标签");
}

void TestMarkup::unclosedMarkers()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    CollectingWarningSink warnings;
    QByteArray bytes;
    CompileMarkupText(text, bytes, &warnings);
    // Reported once, and the text is kept as it was written.
    QCOMPARE(warnings.messages, QStringList { message });
    QCOMPARE(bytes, cp936::encode(text));
    // Without a sink the compiler still works.
    QByteArray again;
    CompileMarkupText(text, again, nullptr);
    QCOMPARE(again, bytes);
}

void TestMarkup::markersNeverSplitCharacters()
{
    // 丂 is 81 40 and 乗 81 5C in code page 936: a byte scan would see "@$"
    // and open a polyphone head. Markers are found between characters only.
    const QString text = QString::fromUtf8("丂$乗亇}乸^^");
    // 亇 ends in byte 7D, which is also }, so 亇} would look like }} to a byte scan. The ^^ at the
    // end lacks its ** and stays text.
    CollectingWarningSink warnings;
    QByteArray bytes;
    CompileMarkupText(text, bytes, &warnings);
    QCOMPARE(bytes, cp936::encode(text));
    QVERIFY(warnings.messages.isEmpty());
}

// The result is the number of the marker pair whose opening stands right at the start, or -1; in
// x&* it comes one character later and does not count. Case matters for the font tag.
void TestMarkup::findMarkupPair()
{
    QCOMPARE(FindMarkupPair(u"}}x"), 0);
    QCOMPARE(FindMarkupPair(u"<Font a"), 1);
    QCOMPARE(FindMarkupPair(u"<font a"), -1);
    QCOMPARE(FindMarkupPair(u"##&&"), 2);
    QCOMPARE(FindMarkupPair(u"@$"), 3);
    QCOMPARE(FindMarkupPair(u"^^**"), 4);
    QCOMPARE(FindMarkupPair(u"&*"), 5);
    QCOMPARE(FindMarkupPair(u"x&*"), -1);
}

void TestMarkup::textAttributes()
{
    // Names may be parted by ; or by a comma, and lower case is required: EN gives no bit.
    QCOMPARE(CScriptList::ParseTextAttributes(QStringLiteral("en;ig")), 0x1001u);
    QCOMPARE(CScriptList::ParseTextAttributes(QStringLiteral("EN")), 0u);
    QCOMPARE(CScriptList::ParseTextAttributes(QStringLiteral("cn,wmh,word,xml")), 0x20002u);
    CScriptList list;
    fillScript(list, { "1|||en,ig", "2|||en" });
    QVERIFY(list.IsIgnoredTextRow(0));
    QVERIFY(!list.IsIgnoredTextRow(1));
}

void TestMarkup::specialAttr()
{
    CScriptList list;
    fillScript(list,
        { "1|||||||file=a.bin;attr= wreg ;pos=(1,2)", "2|||||||ATTR=Kok", "3|||||||attr",
            "4|||||||name=x" });
    // The value is found among the other parts of the cell and trimmed; a key without a value, or
    // another key, gives 0 below.
    QCOMPARE(list.GetSpecialAttr(0), 0x80u);
    QCOMPARE(list.GetSpecialAttr(1), 0x1u); // the cell is lower-cased first
    QCOMPARE(list.GetSpecialAttr(2), 0u);
    QCOMPARE(list.GetSpecialAttr(3), 0u);
}

void TestMarkup::textLengthAndOffsets()
{
    CScriptList list;
    // 2048 two-byte characters are 4096 bytes: the book reads 4095, which
    // would split the last character, so 4094 count.
    const QString longText = QString::fromUtf8("字").repeated(2048);
    fillScript(list, { "page||ignored|p1", "1||ab", "2", "3||||v" });
    // The insert moves the rows numbered 2 and 3 down by one, so index 4 below is the row with the
    // voice v.
    list.InsertItem(2, QStringLiteral("1.1"));
    list.SetItemText(2, SCRIPT_COL_TEXT, longText);
    QCOMPARE(list.GetTotalTextLength(), 2 + 4094);
    QCOMPARE(list.GetBookText(2, SCRIPT_COL_TEXT), longText.left(2047));
    QCOMPARE(list.GetBookText(1, SCRIPT_COL_TEXT), QStringLiteral("ab"));
    // Text records: rows 1, 2 and 4 (row 3 has neither text nor voice).
    QCOMPARE(list.GetTextTableOffset(4), 2 * 32 + 16);
    // Voices: system voice, null of row 1, null of row 2.
    QCOMPARE(list.GetVoiceTableOffset(4), 3 * 32 + 20);
}

// No test here opens a window, so the guiless main is enough. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMarkup)
#include "tst_markup.moc"
