#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/inputbox.h"
#include "ui/widgets/webbrowserview.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// Runs action on the input box once it is shown.
void whenBoxShown(std::function<void(CInputBox *)> action)
{
    QTimer::singleShot(20, [action] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<CInputBox *>(w); box && box->isVisible()) {
                action(box);
                return;
            }
        }
    });
}
} // namespace

class TestHtmlWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void htmlStaticConvertsDialect();
    void htmlStaticScrollAndWrap();
    void inputBoxOk();
    void inputBoxCancelAndClose();
    void inputBoxOwnerDisabled();
    void webViewShowsLog();
};

void TestHtmlWidgets::htmlStaticConvertsDialect()
{
    CHtmlStatic label(QStringLiteral("显示信息"));
    QCOMPARE(label.toPlainText(), QStringLiteral("显示信息"));
    label.SetHtmlText(
        QStringLiteral("第1页<br><font color=0x0000FF>缺少</font> <a href=\"http://x\">链接</a>"));
    QCOMPARE(label.GetHtmlText(),
        QStringLiteral("第1页<br><font color=0x0000FF>缺少</font> <a href=\"http://x\">链接</a>"));
    QVERIFY(label.toHtml().contains(QStringLiteral("#ff0000")));
    QVERIFY(label.toPlainText().contains(QStringLiteral("缺少")));
    label.SetBkColor(0xFFFFFF);
    QCOMPARE(label.palette().color(QPalette::Base), QColor(Qt::white));
}

void TestHtmlWidgets::htmlStaticScrollAndWrap()
{
    CHtmlStatic label;
    label.resize(200, 100);
    label.EnableVScroll(true);
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("行%1<br>").arg(i);
    label.SetHtmlText(lines);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QTRY_VERIFY(label.verticalScrollBar()->maximum() > 0);
    QCOMPARE(label.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    label.SetWordWrap(true);
    QCOMPARE(label.lineWrapMode(), QTextEdit::WidgetWidth);
    label.SetWordWrap(false);
    QCOMPARE(label.lineWrapMode(), QTextEdit::NoWrap);
}

void TestHtmlWidgets::inputBoxOk()
{
    CInputBox box;
    whenBoxShown([](CInputBox *b) {
        QCOMPARE(b->Edit()->text(), QStringLiteral("2"));
        QVERIFY(b->Edit()->hasFocus() || !QApplication::focusWidget());
        // Enter does not press OK.
        QTest::keyClick(b->Edit(), Qt::Key_Return);
        QVERIFY(b->isVisible());
        b->Edit()->setText(QStringLiteral("5"));
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
    });
    QCOMPARE(box.ShowModal(
                 QStringLiteral("请输入线宽数值"), QStringLiteral("输入框"), QStringLiteral("2")),
        1);
    QCOMPARE(box.m_strInput, QStringLiteral("5"));
    QCOMPARE(box.windowTitle(), QStringLiteral("输入框"));
    QVERIFY(!box.isVisible());

    whenBoxShown([](CInputBox *b) {
        b->Edit()->clear();
        b->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("9")), 1);
    QCOMPARE(box.m_strInput, QString());
}

void TestHtmlWidgets::inputBoxCancelAndClose()
{
    CInputBox box;
    whenBoxShown([](CInputBox *b) {
        QTest::keyClick(b->Edit(), Qt::Key_Escape); // no keyboard cancel
        QVERIFY(b->isVisible());
        b->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 2);
    QCOMPARE(box.m_strInput, QString());
    whenBoxShown([](CInputBox *b) { b->close(); });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 2);
}

void TestHtmlWidgets::inputBoxOwnerDisabled()
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    CInputBox box(&owner);
    bool modal = false;
    whenBoxShown([&modal](CInputBox *b) {
        modal = b->isModal() || QApplication::activeModalWidget() == b;
        b->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 1);
    QVERIFY(modal);
    QVERIFY(owner.isEnabled());
}

void TestHtmlWidgets::webViewShowsLog()
{
    CWebBrowserView view;
    QVERIFY(view.toPlainText().isEmpty());
    QVERIFY(!view.Navigate(QStringLiteral("/nonexistent/x.txt")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026年12月log.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("2026-12-14 10: 5: 3:   7: <b>不是标签</b>\r\n").toUtf8());
    f.close();
    QVERIFY(view.Navigate(path));
    QVERIFY(view.toPlainText().contains(QStringLiteral("<b>不是标签</b>")));
    QCOMPARE(view.CurrentPath(), path);
}

QTEST_MAIN(TestHtmlWidgets)
#include "tst_htmlwidgets.moc"
