// The boxes and dialogs a running frame shows for a script it refuses or
// reads in part, on the screens authors have: 1024×768 and 1600×1000, side by
// side (main sets the platform's two screens). Each comes up on the frame's
// screen and within its free area, its buttons on it, its text whole or
// scrolling; the command that converts a refused file is a paragraph of its
// own wherever it is shown.

#include "helper_command.h"
#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_textfit.h"
#include "helper_tripleclick.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "script/scriptlist.h"
#include "ui/widgets/fittedtext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// 40 characters, 120 bytes: four of them make a project folder of about
// 500 bytes.
const QString kLongName = QStringLiteral("第一单元到第十二单元的点读脚本和语音文件")
    + QStringLiteral("第一单元到第十二单元的点读脚本和语音文件");

// A script of UTF-16 text, which every reader refuses with the command
// that converts it.
const QByteArray kUtf16 = QByteArray::fromHex("fffe31000900f98cdc670d000a00");

bool writeFile(const QString &path, const QByteArray &bytes, bool append = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(append ? QIODevice::Append : QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

// What of window lies off the free area of screen: the window, a button,
// a text cut at its side or foot without a way to scroll to it; "" when
// nothing does.
QString offTheScreen(QWidget *window, const QRect &free)
{
    QStringList off;
    if (!free.contains(window->frameGeometry())) {
        const QRect f = window->frameGeometry();
        off << QStringLiteral("window %1×%2 at %3,%4")
                   .arg(f.width())
                   .arg(f.height())
                   .arg(f.x())
                   .arg(f.y());
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->isVisible()
            && !free.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
            off << QStringLiteral("button ") + button->text();
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().size() < 100)
            continue;
        // Shown whole, or scrolled to its foot; nothing runs past its side.
        auto *area = qobject_cast<QScrollArea *>(
            label->parentWidget() ? label->parentWidget()->parentWidget() : nullptr);
        const int wide = area ? area->viewport()->width() : label->width();
        if (const int widest = WidestLineOf(label); widest > wide)
            off << QStringLiteral("a line %1 px wide in %2 px").arg(widest).arg(wide);
        const int whole = label->wordWrap() ? label->heightForWidth(label->width())
                                            : label->sizeHint().height();
        if (label->height() < whole)
            off << QStringLiteral("text cut at %1 of %2 px").arg(label->height()).arg(whole);
        const int shown = area ? area->viewport()->height() : label->height();
        const int reach = area ? area->verticalScrollBar()->maximum() : 0;
        if (label->height() > shown + reach)
            off << QStringLiteral("text of %1 px, %2 px shown").arg(label->height()).arg(shown);
    }
    return off.join(QStringLiteral("; "));
}

QWidget *messageBox()
{
    QWidget *box = ActiveModal();
    return box && box->objectName() == u"CHtmlMsgBoxDialog" ? box : nullptr;
}

QString plainTextOf(const QLabel *label)
{
    const QString text = label->text();
    return WithoutSoftBreaks(
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text);
}

} // namespace

class TestBoxFit : public QObject
{
    Q_OBJECT

private:
    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;

    // The frame moved onto the screen of the given size; that screen, null
    // when there is none or the frame did not go there.
    QScreen *onScreen(const QSize &size)
    {
        QScreen *screen = nullptr;
        for (QScreen *each : QGuiApplication::screens()) {
            if (each->geometry().size() == size)
                screen = each;
        }
        if (!screen)
            return nullptr;
        const QRect free = screen->availableGeometry();
        m_frame->resize(free.width() * 3 / 4, free.height() * 3 / 4);
        m_frame->move(free.topLeft() + QPoint(20, 20));
        return QTest::qWaitFor([this, screen] { return m_frame->screen() == screen; }) ? screen
                                                                                       : nullptr;
    }

    // What the start-page dialog is shown for the script at path.
    void runStartPageDialog(const QString &path, std::function<void(QWidget *)> look)
    {
        m_frame->LoadScriptFile(path);
        QObject call;
        WhenShown(
            &call, [] { return qobject_cast<CHookPageDlg *>(ActiveModal()); },
            [look](QWidget *hook) {
                look(hook);
                static_cast<QDialog *>(hook)->reject();
            });
        int page = 0;
        m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
            m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    }

    // The box 更改 in the start-page dialog brings up for the script at
    // path, which look sees before it is closed.
    void changeInStartPageDialog(const QString &path, std::function<void(QWidget *)> look)
    {
        QObject call;
        QString shown;
        ChangeScriptInHookDialog(&call, path, &shown, [](QDialog *hook) { hook->reject(); });
        WhenShown(&call, messageBox, [look](QWidget *box) {
            look(box);
            static_cast<QDialog *>(box)->done(IDOK);
        });
        int page = 0;
        m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
            m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_fixture.start());
        m_frame = m_fixture.frame.get();
    }
    void cleanup()
    {
        m_fixture.stop();
        m_frame = nullptr;
    }

    void fitsTheScreen_data();
    void fitsTheScreen();
    void commandIsAParagraphOfItsOwn_data();
    void commandIsAParagraphOfItsOwn();
};

void TestBoxFit::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("shown");
    const QStringList shown { QStringLiteral("opening, 60 unreadable cells"),
        QStringLiteral("start page, UTF-16 script"),
        QStringLiteral("start page, folder of one long word"),
        QStringLiteral("更改, UTF-16 script"), QStringLiteral("更改, folder of one long word") };
    for (const QSize &screen : { QSize(1024, 768), QSize(1600, 1000) }) {
        for (const QString &what : shown) {
            QTest::addRow("%d×%d, %s", screen.width(), screen.height(), qPrintable(what))
                << screen << what;
        }
    }
}

void TestBoxFit::fitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, shown);
    QScreen *on = onScreen(screen);
    QVERIFY(on);
    const QRect free = on->availableGeometry();
    const QString longFolder = m_fixture.projects->path() + u'/' + kLongName + u'/' + kLongName
        + u'/' + kLongName + u'/' + kLongName + u'/';
    QVERIFY(QFileInfo(longFolder).absoluteFilePath().toUtf8().size() >= 480);
    QString off = QStringLiteral("nothing came up");
    QString text;
    const auto look = [&](QWidget *window) {
        off = offTheScreen(window, free);
        if (auto *label = window->findChild<QLabel *>(QStringLiteral("text")))
            text = plainTextOf(label);
    };

    if (shown.startsWith(u"opening")) {
        QVERIFY(CopyDemoProject(longFolder));
        QByteArray lines;
        // "𠮷" in GB18030: two byte pairs that are no GBK character.
        for (int i = 3; i <= 62; ++i)
            lines += QByteArray::number(i) + "\t\t\x95\x34\xB2\x35\r\n";
        const QString script = longFolder + QStringLiteral("script/demo.script");
        QVERIFY(writeFile(script, lines, true));
        QObject call;
        WhenShown(
            &call,
            [] {
                QWidget *box = messageBox();
                auto *label = box ? box->findChild<QLabel *>(QStringLiteral("text")) : nullptr;
                return label && label->text().contains(QStringLiteral("脚本第")) ? box : nullptr;
            },
            [&look](QWidget *box) {
                look(box);
                static_cast<QDialog *>(box)->done(IDOK);
            });
        BoxAnswerer others; // any other question of the opening
        QVERIFY(m_frame->Projects()->OpenProject(longFolder + QStringLiteral("demo.zuz"), true));
        // The file is named once, above its lines.
        QCOMPARE(text.count(QDir::toNativeSeparators(script)), 1);
        QVERIFY2(text.contains(QStringLiteral("……等60处")), qPrintable(text));
        // The monthly log, which holds the lines of many files, names it
        // on each of the 60.
        QFile log(MonthlyLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll())
                     .count(QStringLiteral("点读脚本%1:").arg(QDir::toNativeSeparators(script))),
            60);
    } else if (shown.startsWith(u"start page")) {
        const QString folder = shown.endsWith(u"word")
            ? m_fixture.projects->path() + u'/' + QString(240, u'w') + u'/'
            : longFolder;
        const QString script = folder + QStringLiteral("点读脚本 第一册.script");
        QVERIFY(writeFile(script, kUtf16));
        runStartPageDialog(script, [&look](QWidget *hook) {
            QVERIFY(QTest::qWaitForWindowExposed(hook));
            look(hook);
        });
    } else {
        QString error;
        const QString demo = m_fixture.copyDemo();
        QVERIFY(!demo.isEmpty());
        QVERIFY2(m_fixture.takeDemoAsProject(demo, &error), qPrintable(error));
        const QString folder = shown.endsWith(u"word")
            ? m_fixture.projects->path() + u'/' + QString(240, u'w') + u'/'
            : longFolder;
        const QString script = folder + QStringLiteral("点读脚本 第一册.script");
        QVERIFY(writeFile(script, kUtf16));
        changeInStartPageDialog(script, look);
        QVERIFY2(text.contains(QStringLiteral("iconv")), qPrintable(text));
    }
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestBoxFit::commandIsAParagraphOfItsOwn_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("更改 in the start-page dialog") << QStringLiteral("change");
    QTest::newRow("挂钩") << QStringLiteral("hook");
    QTest::newRow("F10") << QStringLiteral("analysis");
    QTest::newRow("the start-page dialog's range") << QStringLiteral("start page");
}

// A triple click on the command, wherever the frame shows it, selects the
// command and nothing else.
void TestBoxFit::commandIsAParagraphOfItsOwn()
{
    QFETCH(QString, where);
    const QString demo = m_fixture.copyDemo();
    QVERIFY(!demo.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(demo, &error), qPrintable(error));
    const QString outside
        = m_fixture.projects->path() + QStringLiteral("/书/点读脚本 第一册.script");
    QVERIFY(writeFile(outside, kUtf16));
    QStringList taken;
    bool looked = false;
    const auto look = [&](QWidget *window) {
        looked = true;
        QLabel *label = window->findChild<QLabel *>(QStringLiteral("text"));
        if (!label)
            label = window->findChild<QLabel *>(QStringLiteral("label1193"));
        QVERIFY(label);
        taken = TripleClickSelectionsHolding(label, QStringLiteral("iconv -f "));
    };
    if (where == u"change") {
        changeInStartPageDialog(outside, look);
    } else if (where == u"start page") {
        runStartPageDialog(outside, look);
    } else {
        auto *tutoring = m_frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
        QVERIFY(tutoring);
        QObject call;
        WhenShown(&call, messageBox, [&look](QWidget *box) {
            look(box);
            static_cast<QDialog *>(box)->done(IDOK);
        });
        if (where == u"hook") {
            tutoring->HookScript(outside, 1, true, false);
        } else {
            // The project's own script, saved again as UTF-16.
            QVERIFY(writeFile(demo + QStringLiteral("script/demo.script"), kUtf16));
            QSignalSpy finished(tutoring, &CTutorController::analysisFinished);
            QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
            QVERIFY(!finished.isEmpty() || finished.wait(QuorvelTest::kWaitLimitMs));
        }
        QTRY_VERIFY(looked);
    }
    QVERIFY(looked);
    QCOMPARE(taken.size(), 1);
    QVERIFY2(IsCommandAlone(taken.first()), qPrintable(taken.first()));
}

// Two screens side by side, of the sizes tried: set before the
// application reads the platform.
int main(int argc, char **argv)
{
    QTemporaryDir screens;
    const QString config = screens.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!screens.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens":[)"
                      R"({"name":"small","x":0,"y":0,"width":1024,"height":768},)"
                      R"({"name":"large","x":1024,"y":0,"width":1600,"height":1000}]})")
            < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestBoxFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxfit.moc"
