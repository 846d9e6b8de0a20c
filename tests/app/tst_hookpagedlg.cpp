#include "helper_whenshown.h"

#include "app/appstate.h"
#include "app/widgets/hookpagedlg.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The dialog with the script choice answered without a file dialog.
class HookPageDlg : public CHookPageDlg
{
public:
    QString chosen;

protected:
    QString PromptForScript() override { return chosen; }
};

// Runs the dialog modally and lets act do what the author does in it.
void runWith(CHookPageDlg &dialog, const std::function<void(CHookPageDlg &)> &act)
{
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        act(dialog);
        if (dialog.isVisible())
            dialog.reject();
    });
    dialog.exec();
}

QLineEdit *pageEdit(CHookPageDlg &dialog)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("edit1030"));
}

QString rangeText(CHookPageDlg &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("label1193"))->text();
}

// Presses "确定" and closes the message box that refuses it; the box's text,
// "" when none came up.
QString refusalOfOk(CHookPageDlg &dialog)
{
    QString text;
    // Bound to this call: no answer is left pending once it returns.
    QObject call;
    const auto messageBox = []() -> QWidget * {
        QWidget *box = QApplication::activeModalWidget();
        return box && box->objectName() == u"CHtmlMsgBoxDialog" ? box : nullptr;
    };
    WhenShown(&call, messageBox, [&text](QWidget *box) {
        text = box->findChild<QLabel *>(QStringLiteral("text"))->text();
        box->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    });
    dialog.findChild<QPushButton *>(QStringLiteral("button1027"))->click();
    return text;
}

// The dialog with the real file dialog of "更改".
class RealPromptDlg : public CHookPageDlg
{
public:
    QString prompt() { return PromptForScript(); }
};

} // namespace

class TestHookPageDlg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ResetApplicationState();
        g_bookInfo = BookInfo();
    }
    void cleanup() { init(); }
    void enterTakesTheTypedPage();
    void escapeLeavesWithoutOk();
    void noScriptNoOk();
    void scriptWithoutPages_data();
    void scriptWithoutPages();
    void pageCheckedBeforeOk_data();
    void pageCheckedBeforeOk();
    void changedScriptIsTheOwners_data();
    void changedScriptIsTheOwners();
    void scriptChoiceListsWorkbooks();
};

void TestHookPageDlg::enterTakesTheTypedPage()
{
    g_bookInfo.setScriptPath(QStringLiteral("/书/script/a.script"));
    CHookPageDlg dialog;
    dialog.SetPageRange(40, -2);
    dialog.nPage = 7;
    runWith(dialog, [](CHookPageDlg &d) {
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label1193"))->text(),
            QStringLiteral("页码起始范围:-2~40"));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("edit1028"))->text(),
            QStringLiteral("/书/script/a.script"));
        // The start value is selected, so typing replaces it.
        QCOMPARE(pageEdit(d)->selectedText(), QStringLiteral("7"));
        QTest::keyClicks(pageEdit(d), QStringLiteral("-1"));
        QTest::keyClick(pageEdit(d), Qt::Key_Return);
    });
    QVERIFY(dialog.bOk);
    QCOMPARE(dialog.nPage, -1);
}

void TestHookPageDlg::escapeLeavesWithoutOk()
{
    g_bookInfo.setScriptPath(QStringLiteral("/书/script/a.script"));
    CHookPageDlg dialog;
    dialog.nPage = 3;
    runWith(dialog, [](CHookPageDlg &d) {
        QTest::keyClicks(pageEdit(d), QStringLiteral("9"));
        QTest::keyClick(pageEdit(d), Qt::Key_Escape);
    });
    QVERIFY(!dialog.bOk);
    QCOMPARE(dialog.nPage, 3);
    QCOMPARE(g_bookInfo.scriptPath(), QStringLiteral("/书/script/a.script"));
}

void TestHookPageDlg::noScriptNoOk()
{
    HookPageDlg dialog;
    QString warning;
    runWith(dialog, [&warning](CHookPageDlg &d) {
        // The message box comes up over the dialog: note it and close it.
        QObject click;
        const auto overDialog = [&d]() -> QWidget * {
            QWidget *box = QApplication::activeModalWidget();
            return box != &d ? box : nullptr;
        };
        WhenShown(&click, overDialog, [&warning](QWidget *box) {
            warning = box->findChild<QLabel *>(QStringLiteral("text"))->text();
            box->findChild<QPushButton *>(QStringLiteral("button1"))->click();
        });
        d.findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        QVERIFY(d.isVisible());
    });
    QVERIFY(warning.contains(QStringLiteral("请务必指定书本与之相应的脚本!")));
    QVERIFY(!dialog.bOk);
}

void TestHookPageDlg::scriptWithoutPages_data()
{
    QTest::addColumn<QString>("why"); // the script's reason for having no page
    QTest::addColumn<QString>("range");
    // A new book: its script names no page.
    QTest::newRow("read, naming no page") << QString() << "页码起始范围:脚本中没有页码";
    // It has pages, but they could not be read: the range says why.
    const QString unread = QStringLiteral("无法读取点读脚本/书/script/new.script:<没有读取的权限>");
    QTest::newRow("not read") << unread << QStringLiteral("页码起始范围:") + unread;
    // A refusal runs over many lines, the command that converts the file
    // last, on a line of its own.
    const QString sentence = QStringLiteral(
        "点读脚本/书/一本很长的书名/script/new.script是UTF-8编码的文本，而点读脚本须为GBK编码，"
        "没有读取。请用GBK编码另存它，或在终端中转换");
    const QString command = QStringLiteral(
        "iconv -f UTF-8 -t GBK "
        "/书/一本很长的书名/script/new.script > /书/一本很长的书名/script/new.script.gbk && mv "
        "/书/一本很长的书名/script/new.script.gbk /书/一本很长的书名/script/new.script");
    QTest::newRow("refused, at length")
        << sentence + QStringLiteral(": ") + command
        << QStringLiteral("页码起始范围:") + sentence + QStringLiteral(":\n") + command;
}

// No page or range to show; the range says why there is none.
void TestHookPageDlg::scriptWithoutPages()
{
    QFETCH(QString, why);
    QFETCH(QString, range);
    g_bookInfo.setScriptPath(QStringLiteral("/书/script/new.script"));
    CHookPageDlg dialog;
    dialog.SetPageRange(kNoPage, kNoPage, why);
    dialog.nPage = kNoPage;
    QString shown;
    runWith(dialog, [&shown](CHookPageDlg &d) {
        QCOMPARE(pageEdit(d)->text(), QString());
        shown = rangeText(d);
        // Shown as it is, a reason naming a file in angle brackets too.
        auto *label = d.findChild<QLabel *>(QStringLiteral("label1193"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Every line of it, clear of the page row above.
        QTRY_VERIFY2(label->height() >= label->heightForWidth(label->width()),
            qPrintable(QStringLiteral("%1 < %2")
                           .arg(label->height())
                           .arg(label->heightForWidth(label->width()))));
        QVERIFY(label->mapTo(&d, QPoint(0, 0)).y()
            >= pageEdit(d)->mapTo(&d, QPoint(0, pageEdit(d)->height())).y());
    });
    QCOMPARE(shown, range);
    QVERIFY(!dialog.bOk);
}

void TestHookPageDlg::pageCheckedBeforeOk_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a page of the script") << 2 << "2"
                                          << "4" << true;
    QTest::newRow("beyond the script") << 2 << "2"
                                       << "99" << false;
    QTest::newRow("nothing typed") << 2 << "2"
                                   << "" << false;
    // A start value the check refuses is not offered: the first page is.
    QTest::newRow("no start page") << 0 << "1"
                                   << "3" << true;
    QTest::newRow("a start beyond the script") << 9 << "1"
                                               << "" << false;
}

void TestHookPageDlg::pageCheckedBeforeOk()
{
    QFETCH(int, start);
    QFETCH(QString, offered);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    g_bookInfo.setScriptPath(QStringLiteral("/书/script/a.script"));
    CHookPageDlg dialog;
    dialog.SetPageRange(4, 1);
    dialog.nPage = start;
    QList<int> checked;
    dialog.SetPageCheck([&checked](int page) {
        checked << page;
        return page >= 1 && page <= 4 ? QString() : QStringLiteral("不存在%1<页>").arg(page);
    });
    QString refusal;
    QString shown;
    runWith(dialog, [&](CHookPageDlg &d) {
        shown = pageEdit(d)->text();
        pageEdit(d)->setText(typed);
        refusal = refusalOfOk(d);
        // A refused page stays selected for typing again.
        if (!taken)
            QCOMPARE(pageEdit(d)->selectedText(), typed);
    });
    QCOMPARE(shown, offered);
    QCOMPARE(checked, (QList<int> { start, typed.toInt() }));
    QCOMPARE(dialog.bOk, taken);
    QCOMPARE(dialog.nPage, taken ? typed.toInt() : offered.toInt());
    // The check's text, shown as text.
    QCOMPARE(refusal.isEmpty(), taken);
    if (!taken)
        QVERIFY(refusal.contains(QStringLiteral("不存在%1&lt;页&gt;").arg(typed.toInt())));
}

void TestHookPageDlg::changedScriptIsTheOwners_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("read and recorded") << true;
    QTest::newRow("refused") << false;
}

// "更改" records nothing itself: the owner reads the script chosen, and only
// a script it takes is shown, with its range. The record, the project file
// and the dialog stay as they were when the owner refuses it.
void TestHookPageDlg::changedScriptIsTheOwners()
{
    QFETCH(bool, taken);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    g_projectFile = folder.filePath(QStringLiteral("书.zuz"));
    g_projectFolder = folder.path() + u'/';
    g_projectOpen = true;
    const QString before = g_projectFolder + QStringLiteral("script/book.script");
    g_bookInfo.setScriptPath(before);
    QVERIFY(ProjectFile(g_projectFile).WriteBookInfo(g_bookInfo));
    QFile project(g_projectFile);
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QByteArray projectBefore = project.readAll();
    project.close();

    HookPageDlg dialog;
    dialog.chosen = QStringLiteral("/书/script/新.script");
    dialog.SetPageRange(kNoPage, kNoPage);
    dialog.nPage = kNoPage;
    QStringList chosen;
    QObject::connect(&dialog, &CHookPageDlg::scriptChosen, &dialog, [&](const QString &path) {
        chosen << path;
        if (taken) {
            dialog.SetScriptPath(path);
            dialog.SetPageRange(4, 1);
        }
    });
    QString shown;
    QString range;
    runWith(dialog, [&](CHookPageDlg &d) {
        d.findChild<QPushButton *>(QStringLiteral("button1029"))->click();
        shown = d.findChild<QLineEdit *>(QStringLiteral("edit1028"))->text();
        range = rangeText(d);
        if (taken)
            QCOMPARE(pageEdit(d)->selectedText(), QStringLiteral("1"));
        QTest::keyClick(pageEdit(d), Qt::Key_Escape);
    });
    QCOMPARE(chosen, QStringList { dialog.chosen });
    QCOMPARE(shown, taken ? dialog.chosen : before);
    QCOMPARE(range,
        taken ? QStringLiteral("页码起始范围:1 ~ 4")
              : QStringLiteral("页码起始范围:脚本中没有页码"));
    QVERIFY(!dialog.bOk);
    QCOMPARE(g_bookInfo.scriptPath(), before);
    QVERIFY(project.open(QIODevice::ReadOnly));
    QVERIFY(project.readAll() == projectBefore);
}

void TestHookPageDlg::scriptChoiceListsWorkbooks()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    g_projectFolder = folder.path() + u'/';
    QVERIFY(QDir().mkpath(g_projectFolder + QStringLiteral("script")));
    const QStringList names { "book.xlsx", "book.xls", "book.script", "notes.txt" };
    for (const QString &name : names) {
        QFile file(g_projectFolder + QStringLiteral("script/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // What the open dialog lists in the script folder, then cancelled.
    QStringList listed;
    // Bound to this call: a dialog that never comes leaves no answer
    // pending on a list that is gone.
    QObject call;
    QTimer::singleShot(0, &call, [&listed] {
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
        const auto close = qScopeGuard([dialog] { dialog->reject(); });
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
        for (int row = 0; row < 3; ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
    });
    RealPromptDlg hook;
    QCOMPARE(hook.prompt(), QString());
    listed.sort();
    QCOMPARE(listed, (QStringList { "book.script", "book.xls", "book.xlsx" }));
}

QTEST_MAIN(TestHookPageDlg)
#include "tst_hookpagedlg.moc"
