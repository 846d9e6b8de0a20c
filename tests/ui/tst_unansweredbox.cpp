// A box nobody answers: the answer taken for each button set, and the run
// log's line, read as the box shows its text.

#include "ui/messageboxflags.h"
#include "ui/unansweredbox.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QTest>

class TestUnansweredBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writtenDown_data();
    void writtenDown();
};

void TestUnansweredBox::writtenDown_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("line");
    const QString head = QStringLiteral("程序结束时无人应答，未显示的提示按");
    QTest::newRow("是/否 takes 否") << "提示"
                                    << "继续吗?" << false << (MB_YESNO | MB_ICONQUESTION) << IDNO
                                    << head + "“否”处理:提示：继续吗?";
    QTest::newRow("是/否/取消 takes 取消")
        << "提示"
        << "保存吗?" << false << MB_YESNOCANCEL << IDCANCEL << head + "“取消”处理:提示：保存吗?";
    QTest::newRow("确定/取消 takes 取消")
        << ""
        << "x" << false << MB_OKCANCEL << IDCANCEL << head + "“取消”处理:x";
    QTest::newRow("重试/取消 takes 取消")
        << ""
        << "x" << false << MB_RETRYCANCEL << IDCANCEL << head + "“取消”处理:x";
    QTest::newRow("终止/重试/忽略 takes 忽略")
        << ""
        << "x" << false << MB_ABORTRETRYIGNORE << IDIGNORE << head + "“忽略”处理:x";
    QTest::newRow("a message takes 确定") << "温馨提示"
                                          << "完成" << false << (MB_OK | MB_ICONEXCLAMATION) << IDOK
                                          << head + "“确定”处理:温馨提示：完成";
    // The program's HTML dialect as the box shows it: one line, the markup
    // gone, every entity decoded.
    QTest::newRow("html read as shown")
        << "温馨提示"
        << "a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;<br><font color=0x0000FF>红</font>&nbsp;e"
        << true << MB_OK << IDOK << head + "“确定”处理:温馨提示：a<b> & \"c\" 'd' 红 e";
    QTest::newRow("plain text kept as it is")
        << ""
        << "a<br>&amp;\nb" << false << MB_OK << IDOK << head + "“确定”处理:a<br>&amp; b";
}

void TestUnansweredBox::writtenDown()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(unsigned, type);
    QFETCH(int, answer);
    QFETCH(QString, line);
    // The box's type and the buttons it shows give the same answer.
    QCOMPARE(UnansweredAnswerOfType(type), answer);
    QCOMPARE(UnansweredAnswer(CHtmlMessageBox::ButtonsOfType(type)), answer);
    QCOMPARE(UnansweredBoxLine(caption, text, html, answer), line);
    // A box up when the end answered it says so; a dialog without buttons
    // of its own is cancelled.
    QVERIFY(UnansweredBoxLine(caption, text, html, answer, true)
                .startsWith(QStringLiteral("程序结束时无人应答，已显示的提示按")));
    QCOMPARE(UnansweredAnswer(QList<int>()), IDCANCEL);
}

QTEST_GUILESS_MAIN(TestUnansweredBox)
#include "tst_unansweredbox.moc"
