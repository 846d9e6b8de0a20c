/*
 * Tests an HTML label, a modal input box and a log view by driving them with simulated clicks and
 * keys and comparing what they show or return. For the label, each data row becomes a real click
 * on a rendered link, and a spy registered with the desktop services records which addresses would
 * have been opened. The input box blocks inside its modal call, so a test first queues an action
 * that runs once the box is up and ends it with a button or a close, then checks the result code
 * and the stored text.
 */
#include "helper_whenshown.h"

#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/inputbox.h"
#include "ui/widgets/webbrowserview.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace {
// Runs action on the input box once it is shown.
void whenBoxShown(CInputBox &box, std::function<void(CInputBox *)> action)
{
    // The box is captured by reference, so it must outlive the callback; the action is copied, so
    // a temporary lambda may be passed.
    const auto itself = [&box] { return &box; };
    WhenShown(&box, itself, [&box, action](QWidget *) { action(&box); });
}
// Takes what the program hands to the desktop to open.
class UrlSpy : public QObject
{
    Q_OBJECT
public:
    UrlSpy()
    {
        // The handlers are global to the process. Schemes that the tests expect to be refused, qrc
        // and ftp, are caught too, so a link opened by mistake is recorded instead of reaching the
        // desktop.
        for (const char *scheme : { "file", "http", "https", "mailto", "qrc", "ftp" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlSpy() override
    {
        // Without this the global handlers would still point at a destroyed object in the next
        // data row.
        for (const char *scheme : { "file", "http", "https", "mailto", "qrc", "ftp" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public Q_SLOTS:
    // Found by its name at run time through the string given to setUrlHandler, so it must remain a
    // slot called open that takes a QUrl.
    void open(const QUrl &url) { urls << url; }
};

// The middle of the first link of the label, in viewport coordinates.
QPoint firstLinkPoint(CHtmlStatic &label)
{
    // Walks the document block by block and fragment by fragment until the first anchor. The
    // result depends on the current layout, so the label should be sized and shown before the
    // call.
    for (QTextBlock block = label.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor())
                continue;
            QTextCursor cursor(label.document());
            // Fragment positions count from the start of the document. A two-character link at
            // position 10 puts the cursor at 11, between its characters, well inside the clickable
            // area.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            return label.cursorRect(cursor).center();
        }
    }
    // With no link the point is null, which the caller checks before clicking.
    return {};
}

} // namespace

class TestHtmlWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void htmlStaticConvertsDialect();
    void htmlStaticScrollAndWrap();
    void htmlStaticLinksOpenOutside_data();
    void htmlStaticLinksOpenOutside();
    void inputBoxOk();
    void inputBoxCancelAndClose();
    void inputBoxBlocksItsOwner();
    void webViewShowsLog();
};

void TestHtmlWidgets::htmlStaticConvertsDialect()
{
    CHtmlStatic label(QStringLiteral("显示信息"));
    QCOMPARE(label.toPlainText(), QStringLiteral("显示信息"));
    label.SetHtmlText(
        QStringLiteral("第1页<br><font color=0x0000FF>缺少</font> <a href=\"http://x\">链接</a>"));
    // The getter returns the text exactly as it was set, not the markup converted for Qt.
    QCOMPARE(label.GetHtmlText(),
        QStringLiteral("第1页<br><font color=0x0000FF>缺少</font> <a href=\"http://x\">链接</a>"));
    // The dialect's number keeps red in the low byte: 0x0000FF has red FF and green and blue 00,
    // hence #ff0000 and not blue.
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
    // The scroll range follows the layout, which may settle after the window is exposed, so this
    // polls instead of checking once.
    QTRY_VERIFY(label.verticalScrollBar()->maximum() > 0);
    QCOMPARE(label.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    label.SetWordWrap(true);
    QCOMPARE(label.lineWrapMode(), QTextEdit::WidgetWidth);
    label.SetWordWrap(false);
    QCOMPARE(label.lineWrapMode(), QTextEdit::NoWrap);
}

void TestHtmlWidgets::htmlStaticLinksOpenOutside_data()
{
    QTest::addColumn<QString>("target"); // "%1" is a folder of the test
    QTest::addColumn<bool>("opened");
    QTest::newRow("text file") << "file://%1/报告.txt" << true;
    QTest::newRow("folder") << "file://%1" << true;
    QTest::newRow("web") << "http://example.org/help" << true;
    QTest::newRow("secure web") << "https://example.org/help" << true;
    QTest::newRow("mail") << "mailto:author@example.org" << true;
    QTest::newRow("program") << "file://%1/run.sh" << false;
    // This file gets no execute permission below, unlike run.sh, yet it must still be refused.
    QTest::newRow("desktop launcher") << "file://%1/start.desktop" << false;
    QTest::newRow("missing file") << "file://%1/missing.txt" << false;
    QTest::newRow("relative") << "报告.txt" << false;
    QTest::newRow("resource") << "qrc:/icons/app.png" << false;
    QTest::newRow("other scheme") << "ftp://example.org/x" << false;
}

void TestHtmlWidgets::htmlStaticLinksOpenOutside()
{
    QFETCH(QString, target);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    // All three files hold the same script line, so the text file has to open despite its content;
    // only names and permissions differ.
    for (const char *name : { "报告.txt", "run.sh", "start.desktop" }) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("run.sh")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString href = target.contains(QStringLiteral("%1")) ? target.arg(dir.path()) : target;

    UrlSpy spy;
    CHtmlStatic label;
    label.resize(400, 200);
    const QString text = QStringLiteral("第1页缺少语音:<a href=\"%1\">打开</a>").arg(href);
    label.SetHtmlText(text);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const QPoint point = firstLinkPoint(label);
    QVERIFY(!point.isNull());
    QTest::mouseClick(label.viewport(), Qt::LeftButton, {}, point);

    // The label keeps its report whatever the link.
    QVERIFY(label.source().isEmpty());
    QCOMPARE(label.GetHtmlText(), text);
    QVERIFY(label.toPlainText().contains(QStringLiteral("第1页缺少语音")));
    // A refused link must leave the spy empty, not merely record a different address.
    QCOMPARE(spy.urls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(spy.urls.first(), QUrl(href));
}

void TestHtmlWidgets::inputBoxOk()
{
    CInputBox box;
    whenBoxShown(box, [](CInputBox *b) {
        QCOMPARE(b->Edit()->text(), QStringLiteral("2"));
        // Where the platform never activates the window there is no focus widget at all, and that
        // case is accepted.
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

    // The same box is shown again: OK on an emptied field still returns 1, and the earlier "5" is
    // replaced by empty text.
    whenBoxShown(box, [](CInputBox *b) {
        b->Edit()->clear();
        b->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("9")), 1);
    QCOMPARE(box.m_strInput, QString());
}

void TestHtmlWidgets::inputBoxCancelAndClose()
{
    CInputBox box;
    whenBoxShown(box, [](CInputBox *b) {
        QTest::keyClick(b->Edit(), Qt::Key_Escape); // no keyboard cancel
        QVERIFY(b->isVisible());
        b->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 2);
    // The initial "1" is not stored when the box is cancelled.
    QCOMPARE(box.m_strInput, QString());
    // Closing the window gives the same code as the cancel button, 2.
    whenBoxShown(box, [](CInputBox *b) { b->close(); });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 2);
}

void TestHtmlWidgets::inputBoxBlocksItsOwner()
{
    // Typing into the owner reaches it only while no box is up.
    QWidget owner;
    owner.resize(400, 300);
    auto *edit = new QLineEdit(&owner);
    (new QVBoxLayout(&owner))->addWidget(edit);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    edit->setFocus();
    // The key goes to the window, not straight to the line edit, so it takes the path on which Qt
    // applies modal blocking.
    QTest::keyClick(owner.windowHandle(), Qt::Key_A);
    QCOMPARE(edit->text(), QStringLiteral("a"));

    CInputBox box(&owner);
    QString typedWhileUp;
    whenBoxShown(box, [&](CInputBox *b) {
        QTest::keyClick(owner.windowHandle(), Qt::Key_B);
        typedWhileUp = edit->text();
        b->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    });
    QCOMPARE(box.ShowModal(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("1")), 1);
    QCOMPARE(typedWhileUp, QStringLiteral("a")); // the key never reached the owner
    // The owner must accept keys again once the box is gone: "a" came before it, "b" was blocked,
    // and "c" makes "ac".
    QTest::keyClick(owner.windowHandle(), Qt::Key_C);
    QCOMPARE(edit->text(), QStringLiteral("ac"));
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
    // Closing flushes the buffered write, so the view finds the whole line when it reads the file.
    f.close();
    QVERIFY(view.Navigate(path));
    // The tags must survive as visible characters; parsed as HTML they would vanish from the plain
    // text.
    QVERIFY(view.toPlainText().contains(QStringLiteral("<b>不是标签</b>")));
    QCOMPARE(view.CurrentPath(), path);
}

QTEST_MAIN(TestHtmlWidgets)
#include "tst_htmlwidgets.moc"
