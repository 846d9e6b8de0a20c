/*
 * Compares strings before and after ConvertHtmlDialect(), which turns numeric colours inside tags
 * into CSS notation, drops icon tags and leaves other markup and plain text alone. A further test
 * covers HtmlEscape() and HtmlColor() and how escaped data passes through the conversion. No
 * widget is involved, so the test runs with a core application only.
 */
#include "ui/htmlconvert.h"

#include <QTest>

class TestHtmlConvert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convert_data();
    void convert();
    void escape();
};

void TestHtmlConvert::convert_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // COLORREF is 0x00BBGGRR: 0xFF0000 is blue, 0x0000FF red.
    QTest::newRow("colorref blue") << "<font color=0xFF0000>x</font>"
                                   << "<font color=\"#0000ff\">x</font>";
    QTest::newRow("colorref red quoted") << "<font color='0x0000FF'>x</font>"
                                         << "<font color=\"#ff0000\">x</font>";
    // Green is the middle byte and keeps its place when red and blue change sides. The tag is
    // converted without a closing one.
    QTest::newRow("six digits green") << "<font color=0x00FF00>"
                                      << "<font color=\"#00ff00\">";
    QTest::newRow("named colour kept") << "<font color=red>a</font>"
                                       << "<font color=red>a</font>";
    // Blue is 56, green 1E and red EC; written red first that gives #ec1e56.
    QTest::newRow("css colour") << "<span style=\"color:0x561EEC\">a</span>"
                                << "<span style=\"color:#ec1e56\">a</span>";
    QTest::newRow("br h2 link table kept")
        << "a<br><h2>T</h2><a href=\"http://x\">l</a><table><tr><td>1</td></tr></table>"
        << "a<br><h2>T</h2><a href=\"http://x\">l</a><table><tr><td>1</td></tr></table>";
    QTest::newRow("unknown icon dropped") << "<icon handle=0x1234>text"
                                          << "text";
    QTest::newRow("text with 0x outside tags") << "color=0xFF0000"
                                               << "color=0xFF0000";
    QTest::newRow("chinese") << "生成书本<br>完成"
                             << "生成书本<br>完成";
}

void TestHtmlConvert::convert()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ConvertHtmlDialect(input), expected);
}

void TestHtmlConvert::escape()
{
    const QString hostile = QStringLiteral("<a href='x'>p&1\"</a>");
    const QString escaped = HtmlEscape(hostile);
    QVERIFY(!escaped.contains(u'<'));
    QVERIFY(!escaped.contains(u'\''));
    // The ampersands of the new entities must not be escaped again, or &lt; would come out as
    // &amp;lt;.
    QCOMPARE(escaped, QStringLiteral("&lt;a href=&#39;x&#39;&gt;p&amp;1&quot;&lt;/a&gt;"));
    // Escaped data survives the conversion unchanged (no tag is made of it).
    QCOMPARE(ConvertHtmlDialect(QStringLiteral("<b>%1</b>").arg(escaped)),
        QStringLiteral("<b>%1</b>").arg(escaped));
    QCOMPARE(HtmlColor(0x00FFFFFF), QStringLiteral("#ffffff"));
}

QTEST_GUILESS_MAIN(TestHtmlConvert)
#include "tst_htmlconvert.moc"
