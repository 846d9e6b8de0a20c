/*
 * Runs real CHtmlMessageBox boxes and answers them from a timer. ShowMessage() returns only when
 * its box has closed, so a test first arms a BoxDriver, whose look then fires inside the box's own
 * event loop, records buttons, title and text, and hands the box to the test's action. That action
 * has to close the box; what it measured is left in the test's locals and compared after
 * ShowMessage() has returned. The soft break test needs no box and works on strings alone.
 */
#include "helper_textfit.h"
#include "helper_tripleclick.h"

#include "ui/widgets/fittedtext.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Runs action on the box once it is up; records its buttons' captions.
struct BoxDriver
{
    QStringList captions;
    QString title;
    QString text;
    bool closable = true;
    // Stays false unless ownerEdit is set; true when a key sent to the owner's window did not
    // reach the edit.
    bool ownerWasBlocked = false;
    QLineEdit *ownerEdit = nullptr; // typed into while the box is up

    // The looks end with the driver: none is left to run on one that is gone.
    void arm(std::function<void(QDialog *)> action)
    {
        // Delay 0 means the next turn of an event loop, usually the one ShowMessage() starts. The
        // action is copied into the lambda, since arm() has long returned when it runs.
        QTimer::singleShot(0, &m_looks, [this, action] { poll(action, 0); });
    }

    // Looks for a visible modal dialog and, if there is none, looks again every 10 ms. After 200
    // repeats, about 2 seconds, it stops and the action does not run.
    void poll(std::function<void(QDialog *)> action, int tries)
    {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (tries < 200)
                QTimer::singleShot(
                    10, &m_looks, [this, action, tries] { poll(action, tries + 1); });
            return;
        }
        // A driver can be armed again for another box, as replacedCaptions() does, and must not
        // keep the old captions.
        captions.clear();
        QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
        // findChildren() follows the object tree, not the screen. Sorted by x, the captions read
        // from left to right.
        std::sort(buttons.begin(), buttons.end(),
            [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        for (QPushButton *b : buttons)
            captions << b->text();
        title = box->windowTitle();
        // Without a label of this name the field keeps its earlier value, which is empty in a new
        // driver.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("text")))
            text = label->text();
        closable = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        // The key is sent to the native window because that is where a modal dialog blocks input.
        // Sent straight to the line edit it would get through and prove nothing.
        if (ownerEdit) {
            const QString before = ownerEdit->text();
            QTest::keyClick(ownerEdit->window()->windowHandle(), Qt::Key_X);
            ownerWasBlocked = ownerEdit->text() == before;
        }
        // Comes last, because the action closes the box and all the looks above need it open.
        action(box);
    }

private:
    QObject m_looks;
};

// Buttons are found by an object name made from their id: IDOK is 1, so its button is named
// button1.
void clickButton(QDialog *box, int id)
{
    auto *b = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(id));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class TestHtmlMessageBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buttonSets_data();
    void buttonSets();
    void escapeEndsEveryBoxWithCancel_data();
    void escapeEndsEveryBoxWithCancel();
    void replacedCaptions();
    void enterPressesFirstButton();
    void enterPressesTheChosenDefault_data();
    void enterPressesTheChosenDefault();
    void captionFallback();
    void fromWorkerThread();
    void neverWiderThanTheScreen();
    void tallTextScrollsAboveTheButtons();
    void longWordWrapsAndIsCopiedWhole();
    void softBreaksOnlyInLongRuns_data();
    void softBreaksOnlyInLongRuns();
    void tripleClickTakesOneLine_data();
    void tripleClickTakesOneLine();
    void keysFromTheText_data();
    void keysFromTheText();
    void tabCyclesButtonsAndText();
    void boxOverADialogBelongsToIt();
};

void TestHtmlMessageBox::buttonSets_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("clicked");
    // Whether the title bar offers a close button. It does when the set has a Cancel button or is
    // OK alone, and does not for yes/no and abort/retry/ignore.
    QTest::addColumn<bool>("closable");
    QTest::newRow("ok + exclamation")
        << (MB_OK | MB_ICONEXCLAMATION) << QStringList { "确定" } << IDOK << true;
    QTest::newRow("ok cancel") << MB_OKCANCEL << QStringList { "确定", "取消" } << IDCANCEL << true;
    QTest::newRow("abort retry ignore")
        << MB_ABORTRETRYIGNORE << QStringList { "终止", "重试", "忽略" } << IDRETRY << false;
    QTest::newRow("yes no cancel")
        << MB_YESNOCANCEL << QStringList { "是", "否", "取消" } << IDNO << true;
    QTest::newRow("yes no") << MB_YESNO << QStringList { "是", "否" } << IDYES << false;
    QTest::newRow("retry cancel") << MB_RETRYCANCEL << QStringList { "重试", "取消" } << IDRETRY
                                  << true;
}

void TestHtmlMessageBox::buttonSets()
{
    QFETCH(unsigned, type);
    QFETCH(QStringList, captions);
    QFETCH(int, clicked);
    QFETCH(bool, closable);
    BoxDriver driver;
    driver.arm([clicked](QDialog *box) { clickButton(box, clicked); });
    CHtmlMessageBox box;
    const int result = box.ShowMessage(QStringLiteral("<font color=0x0000FF>注意</font><br>第二行"),
        type, nullptr, kWarmTipCaption);
    QCOMPARE(result, clicked);
    QCOMPARE(driver.captions, captions);
    QCOMPARE(driver.title, kWarmTipCaption);
    QCOMPARE(driver.closable, closable);
    // The message gives 0x0000FF, red in COLORREF order, so the label must hold it with the bytes
    // turned round.
    QVERIFY(driver.text.contains(QStringLiteral("#ff0000")));
    // The message text's own font: 14 pixels of 黑体.
    QVERIFY(driver.text.contains(QStringLiteral("font-size:14px;font-family:'黑体'")));
}

void TestHtmlMessageBox::escapeEndsEveryBoxWithCancel_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::newRow("ok") << MB_OK;
    QTest::newRow("yes no (no cancel button)") << MB_YESNO;
    QTest::newRow("abort retry ignore") << MB_ABORTRETRYIGNORE;
}

// IDCANCEL comes back even where no Cancel button is shown. A caller that asks yes or no has to
// reckon with this third answer.
void TestHtmlMessageBox::escapeEndsEveryBoxWithCancel()
{
    QFETCH(unsigned, type);
    BoxDriver driver;
    driver.arm([](QDialog *box) { QTest::keyClick(box, Qt::Key_Escape); });
    CHtmlMessageBox box;
    QCOMPARE(box.ShowMessage(QStringLiteral("text"), type, nullptr, kWarmTipCaption), IDCANCEL);
}

void TestHtmlMessageBox::replacedCaptions()
{
    BoxDriver driver;
    driver.arm([](QDialog *box) { clickButton(box, IDCANCEL); });
    CHtmlMessageBox box;
    box.SetButtonText(IDCANCEL, QStringLiteral("放弃"));
    // The first caption given for an id stays; this call changes nothing.
    box.SetButtonText(IDCANCEL, QStringLiteral("second is ignored"));
    QCOMPARE(
        box.ShowMessage(QStringLiteral("x"), MB_YESNOCANCEL, nullptr, kWarmTipCaption), IDCANCEL);
    // Once one caption is replaced, the buttons without a caption of their own show English words
    // instead of 是 and 否.
    QCOMPARE(driver.captions, (QStringList { "Yes", "No", "放弃" }));

    // The conversion question's three replaced captions.
    CHtmlMessageBox convert;
    convert.SetButtonText(IDYES, QStringLiteral("转换为点读机工程"));
    convert.SetButtonText(IDNO, QStringLiteral("转换为学习电脑工程"));
    convert.SetButtonText(IDCANCEL, QStringLiteral("取消"));
    // One arm() serves one box, so the driver is armed anew for the second.
    driver.arm([](QDialog *box) { clickButton(box, IDNO); });
    QCOMPARE(
        convert.ShowMessage(QStringLiteral("x"), MB_YESNOCANCEL, nullptr, kWarmTipCaption), IDNO);
    QCOMPARE(driver.captions, (QStringList { "转换为点读机工程", "转换为学习电脑工程", "取消" }));
}

void TestHtmlMessageBox::enterPressesFirstButton()
{
    QMainWindow main;
    auto *edit = new QLineEdit(&main);
    main.setCentralWidget(edit);
    main.resize(400, 300);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    edit->setFocus();
    // A control for the check in poll(), which sends its key by this same route: the route is
    // shown to work before it is expected to be blocked.
    QTest::keyClick(main.windowHandle(), Qt::Key_A);
    QCOMPARE(edit->text(), QStringLiteral("a")); // typing reaches it without a box
    CHtmlMessageBox::SetMainWindow(&main);
    BoxDriver driver;
    driver.ownerEdit = edit;
    driver.arm([](QDialog *box) {
        // focusWidget() is null when no child of the box has had the focus; the key then goes to
        // the box itself.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    CHtmlMessageBox box;
    QCOMPARE(box.ShowMessage(QString(), MB_YESNO, nullptr, kWarmTipCaption), IDYES);
    QVERIFY(driver.ownerWasBlocked); // the box without owner blocks the main window
    QVERIFY(driver.text.isEmpty());
    // The main window is a local of this test, so the static pointer to it is cleared before it
    // goes.
    CHtmlMessageBox::SetMainWindow(nullptr);
}

void TestHtmlMessageBox::enterPressesTheChosenDefault_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("answer");
    QTest::newRow("second of yes/no") << (MB_YESNO | MB_DEFBUTTON2) << IDNO;
    QTest::newRow("third of yes/no/cancel") << (MB_YESNOCANCEL | MB_DEFBUTTON3) << IDCANCEL;
    // OK alone has no third button to be the default, and Enter still answers IDOK.
    QTest::newRow("past the last button") << (MB_OK | MB_DEFBUTTON3) << IDOK;
}

void TestHtmlMessageBox::enterPressesTheChosenDefault()
{
    QFETCH(unsigned, type);
    QFETCH(int, answer);
    BoxDriver driver;
    driver.arm([](QDialog *box) {
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    CHtmlMessageBox box;
    QCOMPARE(box.ShowMessage(QStringLiteral("x"), type, nullptr, kWarmTipCaption), answer);
}

void TestHtmlMessageBox::captionFallback()
{
    BoxDriver driver;
    driver.arm([](QDialog *box) { clickButton(box, IDOK); });
    CHtmlMessageBox box;
    QCOMPARE(box.ShowMessage(QStringLiteral("x"), MB_OK, nullptr, QString()), IDOK);
    // The caption passed in is empty, and the title falls back to this word.
    QCOMPARE(driver.title, QStringLiteral("Error"));
}

void TestHtmlMessageBox::fromWorkerThread()
{
    BoxDriver driver;
    // The driver lives in the main thread and still finds the box, because a box asked for by a
    // worker is shown there while the worker waits for its answer.
    driver.arm([](QDialog *box) { clickButton(box, IDNO); });
    int result = 0;
    std::unique_ptr<QThread> thread(QThread::create([&result] {
        CHtmlMessageBox box;
        result = box.ShowMessage(QStringLiteral("worker asks"), MB_YESNO, nullptr, kWarmTipCaption);
    }));
    // The thread writes result and asks through this thread's events: a test
    // that ends early still lets it finish before either goes.
    const auto finish = qScopeGuard([&thread] {
        // A plain wait() would block the thread whose events the worker's question needs, and both
        // would stand still. Waiting 10 ms at a time leaves room to handle events in between.
        while (!thread->wait(QDeadlineTimer(10)))
            QCoreApplication::processEvents();
    });
    thread->start();
    // QTRY_VERIFY keeps the event loop turning while it waits. The result is read only after the
    // thread has finished, so the two threads do not touch it at once.
    QTRY_VERIFY(thread->isFinished());
    QCOMPARE(result, IDNO);
    QCOMPARE(driver.captions, (QStringList { "是", "否" }));
}

void TestHtmlMessageBox::neverWiderThanTheScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A box of one short line keeps it on one line.
    QSize shortBox;
    int shortLine = 0;
    BoxDriver driver;
    driver.arm([&](QDialog *box) {
        shortBox = box->frameGeometry().size();
        // The height of a one-line text, used further down as the measure for how far the long
        // path wraps.
        shortLine = box->findChild<QLabel *>(QStringLiteral("text"))->height();
        clickButton(box, IDOK);
    });
    CHtmlMessageBox box;
    box.ShowMessage(QStringLiteral("脚本文件不在工程文件夹中"), MB_OK | MB_ICONEXCLAMATION, nullptr,
        kWarmTipCaption);
    QVERIFY(shortBox.width() < screen.width() / 2);

    // A long path wraps within the screen and shows whole.
    QString path = QStringLiteral("/home/author/书本");
    // Each part is numbered with the length reached so far. The path starts with 15 characters, so
    // the first part added is 第15单元, and it goes on until there are at least 400.
    while (path.size() < 400)
        path += QStringLiteral("/第%1单元的点读脚本").arg(path.size());
    QSize longBox;
    QLabel *text = nullptr;
    QString shown;
    driver.arm([&](QDialog *b) {
        longBox = b->frameGeometry().size();
        text = b->findChild<QLabel *>(QStringLiteral("text"));
        QVERIFY(text->wordWrap());
        QVERIFY(text->height() > 3 * shortLine);
        QVERIFY(b->geometry().left() >= screen.left() && b->geometry().right() <= screen.right());
        // The label holds HTML; its plain text is what the reader sees and what the path is looked
        // for in.
        shown = QTextDocumentFragment::fromHtml(text->text()).toPlainText();
        clickButton(b, IDOK);
    });
    box.ShowMessage(QStringLiteral("脚本文件不在工程文件夹中:<br>") + path,
        MB_OK | MB_ICONEXCLAMATION, nullptr, kWarmTipCaption);
    // Tells only whether the action ran. The label may have gone with its box, so the pointer is
    // not followed.
    QVERIFY(text);
    QVERIFY(longBox.width() <= screen.width());
    QVERIFY(shown.contains(path));
}

// More lines than the screen holds: the box keeps to the screen's free
// area, its buttons on it, and the text scrolls to its last line.
void TestHtmlMessageBox::tallTextScrollsAboveTheButtons()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("脚本第%1行第3列有1处GBK没有的字符").arg(i);
    QRect box;
    QRect button;
    int scrollRange = -1;
    int textHeight = 0;
    int shownHeight = 0;
    BoxDriver driver;
    driver.arm([&](QDialog *b) {
        box = b->frameGeometry();
        auto *ok = b->findChild<QPushButton *>(QStringLiteral("button1"));
        // The button's position is relative to its parent and has to be turned into screen
        // coordinates before it can be compared with the free area.
        button = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        auto *area = b->findChild<QScrollArea *>(QStringLiteral("textArea"));
        scrollRange = area->verticalScrollBar()->maximum();
        textHeight = area->widget()->height();
        shownHeight = area->viewport()->height();
        clickButton(b, IDOK);
    });
    CHtmlMessageBox msg;
    msg.ShowMessage(
        lines.join(QStringLiteral("<br>")), MB_OK | MB_ICONEXCLAMATION, nullptr, kWarmTipCaption);
    QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("%1 px high").arg(box.height())));
    QVERIFY(screen.contains(button));
    QVERIFY(textHeight > shownHeight);
    // The range is exactly the height that does not fit, so scrolling to the maximum brings up the
    // last line with no empty space after it.
    QCOMPARE(scrollRange, textHeight - shownHeight);
}

// A folder named with one word longer than a line: the text breaks it where
// the line ends and stays within the screen; what the author copies of it
// is the path itself.
void TestHtmlMessageBox::longWordWrapsAndIsCopiedWhole()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The 240 letters have neither a space nor a slash between them, so the line has no natural
    // place to break.
    const QString path = QStringLiteral("/home/author/") + QString(240, u'b')
        + QStringLiteral("/script/book.script");
    QRect box;
    int widestLine = 0;
    int textWidth = 0;
    QString copied;
    BoxDriver driver;
    driver.arm([&](QDialog *b) {
        box = b->frameGeometry();
        auto *text = b->findChild<QLabel *>(QStringLiteral("text"));
        widestLine = WidestLineOf(text);
        // What shows of it: the area it scrolls in cuts what runs past.
        textWidth = b->findChild<QScrollArea *>(QStringLiteral("textArea"))->viewport()->width();
        // A triple click on the path, then Ctrl+C.
        for (int y = 2; y < text->height(); y += 4) {
            // A double click followed at once by a click in the same place makes the triple click,
            // which takes a whole paragraph.
            QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(4, y));
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, y));
            if (text->selectedText().contains(QStringLiteral("book.script")))
                break;
            // A click at the far edge separates two tries, so that the next double click starts
            // afresh.
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 2, y));
        }
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        clickButton(b, IDOK);
    });
    CHtmlMessageBox msg;
    msg.ShowMessage(QStringLiteral("脚本文件不在工程文件夹中:<br>") + path,
        MB_OK | MB_ICONEXCLAMATION, nullptr, kWarmTipCaption);
    QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("%1 px wide").arg(box.width())));
    QVERIFY2(widestLine <= textWidth,
        qPrintable(QStringLiteral("%1 > %2").arg(widestLine).arg(textWidth)));
    // The selection may bring white space at its ends, which trimmed() drops. A soft break left
    // inside the path would still make the comparison fail.
    QCOMPARE(copied.trimmed(), path);
}

void TestHtmlMessageBox::softBreaksOnlyInLongRuns_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("broken");
    const QString word(60, u'w');
    QTest::newRow("short words") << QStringLiteral("/home/author/book/script/a.script") << false;
    // Every character of Chinese text is a place to break.
    QTest::newRow("Chinese") << QString(60, QChar(0x4E66)) << false;
    // A run of 60 letters after the last slash is too long to stay whole, while the path above, 33
    // characters in short parts, is left as it is.
    QTest::newRow("one long word") << QStringLiteral("/home/") + word << true;
    // Tags and entities stay whole; the word between them is broken.
    QTest::newRow("in a tag")
        << QStringLiteral("<a href=\"http://x/%1\">x</a><font color=0x0000FF>%1</font>").arg(word)
        << true;
    // On screen each entity is one character, so this is a single run of 20 + 1 + 20 + 2 = 43
    // without a space.
    QTest::newRow("entities") << QStringLiteral("%1&amp;%1&quot;&#39;").arg(word.left(20)) << true;
}

// Break points go only into runs a line cannot hold, never into a tag or an
// entity, and what is copied is the text without them.
void TestHtmlMessageBox::softBreaksOnlyInLongRuns()
{
    QFETCH(QString, html);
    QFETCH(bool, broken);
    const QString shown = HtmlWithSoftBreaks(html);
    QCOMPARE(shown.contains(QChar(kSoftBreak)), broken);
    // Taking the breaks out again must give back the input exactly, markup included.
    QCOMPARE(WithoutSoftBreaks(shown), html);
    QCOMPARE(WithSoftBreaks(html).contains(QChar(kSoftBreak)), broken);
    // The markup reads as it did.
    QCOMPARE(WithoutSoftBreaks(QTextDocumentFragment::fromHtml(shown).toPlainText()),
        QTextDocumentFragment::fromHtml(html).toPlainText());
    // Matches one whole tag, or one whole entity such as &amp; or &#39;. A soft break inside
    // either would change how the text is read.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[#a-z0-9]+;"));
    auto it = markup.globalMatch(shown);
    while (it.hasNext())
        QVERIFY2(!it.next().captured().contains(QChar(kSoftBreak)), qPrintable(shown));
}

void TestHtmlMessageBox::tripleClickTakesOneLine_data()
{
    QTest::addColumn<QString>("html");
    // The &gt; here is shown as >, which is why the expected selection is not spelled like this
    // string.
    const QString command = QStringLiteral("iconv -f UTF-16 -t GBK a.script &gt; a.script.gbk");
    QTest::newRow("between two sentences") << QStringLiteral(
        "点读脚本a.script是UTF-16编码的文本，没有读取:<br>%1<br>点读脚本列表没有改变。")
                                                  .arg(command);
    QTest::newRow("last, after an empty line")
        << QStringLiteral("没有读取:<br><br>%1").arg(command);
    QTest::newRow("after a coloured word")
        << QStringLiteral("<font color=0x0000FF>没有读取</font>:<br>%1").arg(command);
}

// Each line of a box is a paragraph of its own: a triple click on the
// command selects the command, not the sentences around it.
void TestHtmlMessageBox::tripleClickTakesOneLine()
{
    QFETCH(QString, html);
    QStringList taken;
    BoxDriver driver;
    driver.arm([&](QDialog *b) {
        // Gathers what triple clicks on the label select wherever that holds iconv. A sentence
        // from a neighbouring line in it would make the text differ from the bare command.
        taken = TripleClickSelectionsHolding(
            b->findChild<QLabel *>(QStringLiteral("text")), QStringLiteral("iconv"));
        clickButton(b, IDOK);
    });
    CHtmlMessageBox msg;
    msg.ShowMessage(html, MB_OK | MB_ICONINFORMATION, nullptr, kWarmTipCaption);
    QCOMPARE(
        taken, QStringList { QStringLiteral("iconv -f UTF-16 -t GBK a.script > a.script.gbk") });
}

void TestHtmlMessageBox::keysFromTheText_data()
{
    QTest::addColumn<QString>("way"); // into the text
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    for (const char *way : { "click", "selection", "Tab" }) {
        // IDNO is the second button, which keysFromTheText() makes the default. The first button,
        // Yes, would show that the chosen default had been lost.
        QTest::addRow("%s, Enter", way) << way << int(Qt::Key_Return) << IDNO;
        QTest::addRow("%s, Space", way) << way << int(Qt::Key_Space) << IDNO;
        QTest::addRow("%s, Esc", way) << way << int(Qt::Key_Escape) << IDCANCEL;
    }
}

// With the focus in the text (a click, a selection to copy, a Tab), Enter
// and Space still answer the default button and Esc closes the box.
void TestHtmlMessageBox::keysFromTheText()
{
    QFETCH(QString, way);
    QFETCH(int, key);
    bool inText = false;
    BoxDriver driver;
    driver.arm([&](QDialog *b) {
        auto *text = b->findChild<QLabel *>(QStringLiteral("text"));
        if (way == u"click") {
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, 4));
        } else if (way == u"selection") {
            // A double click selects the word under it, which leaves the focus in the text with a
            // selection, as before copying.
            QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(4, 4));
            QVERIFY(text->hasSelectedText());
        } else {
            // Three buttons and the text make four stops, so four Tabs go round once. If the text
            // is not among them the loop still ends and inText stays false.
            for (int i = 0; i < 4 && b->focusWidget() != text; ++i)
                QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
        }
        inText = b->focusWidget() == text;
        QTest::keyClick(b->focusWidget(), Qt::Key(key));
        // If the key did not close the box, it is ended with -2, which matches no expected answer.
        // The test then fails instead of hanging.
        if (b->isVisible())
            b->done(-2);
    });
    CHtmlMessageBox msg;
    const int answer
        = msg.ShowMessage(QStringLiteral("保存修改吗？<br>iconv -f UTF-8 -t GBK a.script"),
            MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, nullptr, kWarmTipCaption);
    QVERIFY(inText);
    // QTEST takes the expected value from the data column of that name, so it needs no QFETCH.
    QTEST(answer, "answer");
}

// Tab goes round the buttons and the text, and back to where it started.
void TestHtmlMessageBox::tabCyclesButtonsAndText()
{
    QList<QWidget *> visited;
    QList<QWidget *> expected;
    BoxDriver driver;
    driver.arm([&](QDialog *b) {
        // The ids of Yes and No are 6 and 7, hence these two names.
        expected = { b->findChild<QPushButton *>(QStringLiteral("button6")),
            b->findChild<QPushButton *>(QStringLiteral("button7")),
            b->findChild<QLabel *>(QStringLiteral("text")) };
        // Notes the focus before each Tab. There are three stops and four looks, so the fourth has
        // to find the first stop again.
        for (int i = 0; i < 4; ++i) {
            visited << b->focusWidget();
            QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
        }
        b->done(IDCANCEL);
    });
    CHtmlMessageBox msg;
    msg.ShowMessage(QStringLiteral("x"), MB_YESNO, nullptr, kWarmTipCaption);
    QCOMPARE(visited.size(), 4);
    // The box opens with the focus on Yes. These widgets may be gone by now, so only their
    // addresses are compared.
    QCOMPARE(visited.first(), expected.first());
    QCOMPARE(visited.last(), visited.first());
    // Compared as sets: each of the three stops has to be visited, while the order after the first
    // is left open.
    QCOMPARE(QSet<QWidget *>(visited.begin(), visited.end()),
        QSet<QWidget *>(expected.begin(), expected.end()));
}

// A box asked for by the main window (or by nobody) while a modal dialog is
// up comes up over that dialog, the one window the keyboard reaches, and
// answers its keys; one asked for from inside the dialog keeps its owner.
void TestHtmlMessageBox::boxOverADialogBelongsToIt()
{
    QMainWindow main;
    main.resize(400, 300);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    CHtmlMessageBox::SetMainWindow(&main);
    // Locals go in reverse order, so this runs before the main window is destroyed, and also when
    // a failed check leaves the test early.
    const auto forget = qScopeGuard([] { CHtmlMessageBox::SetMainWindow(nullptr); });
    QDialog dialog(&main);
    auto *edit = new QLineEdit(&dialog);
    QList<QWidget *> owners;
    QList<int> answers;
    // Fires inside the dialog.exec() below, so the boxes are asked for while the dialog is up and
    // modal.
    QTimer::singleShot(0, &dialog, [&] {
        BoxDriver driver;
        for (QWidget *asked : { static_cast<QWidget *>(&main), static_cast<QWidget *>(nullptr),
                 static_cast<QWidget *>(edit) }) {
            // The dialog is modal too and would also be found by poll(). No event loop turns
            // between this call and ShowMessage(), so the look comes when the box is already on
            // top.
            driver.arm([&owners](QDialog *box) {
                owners << box->parentWidget();
                // Gives the window system time to activate the box. The result is not checked
                // here, because a box without the keyboard shows up in the answers.
                [[maybe_unused]] const bool active
                    = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
                // Sent to the window that has the focus, not to the box, as this is where a user's
                // key would go.
                QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
                // Escape gives IDCANCEL. A box it did not reach is closed with IDOK instead, which
                // the comparison of the answers turns into a failure.
                if (box->isVisible())
                    box->done(IDOK);
            });
            CHtmlMessageBox box;
            answers << box.ShowMessage(QStringLiteral("x"), MB_OK, asked, kWarmTipCaption);
        }
        // Ends dialog.exec(), which would otherwise go on waiting after the third box.
        dialog.reject();
    });
    dialog.exec();
    QCOMPARE(owners, (QList<QWidget *> { &dialog, &dialog, edit }));
    QCOMPARE(answers, (QList<int> { IDCANCEL, IDCANCEL, IDCANCEL }));
}

// The boxes are widgets and need the QApplication that this macro creates before it runs the
// tests.
QTEST_MAIN(TestHtmlMessageBox)
#include "tst_htmlmessagebox.moc"
