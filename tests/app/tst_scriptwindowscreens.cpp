// The script window (F11) on the real frame, on screens of the sizes
// authors work on. A long reason (a project deep in folders of long names
// whose script is refused as UTF-16, with the command that converts it)
// leaves the window on the screen at its size, its list its rows, and the
// reason whole in an information line that scrolls; the command, a
// paragraph of its own in the box and in that line, is taken alone by a
// triple click.

#include "helper_framefixture.h"

#include "app/commands.h"
#include "platform/codec.h"
#include "script/reasonlines.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/widgets/editlistctrl.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>

#include <functional>

namespace {

// Two screens side by side, named by their sizes.
const QByteArray kScreens = R"({"screens": [
    {"name": "1024x768", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
    {"name": "1600x1000", "x": 1024, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96}
]})";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// What a triple click at pos in widget selects: a double click, then the
// press that follows it at once.
void tripleClick(QWidget *widget, const QPoint &pos)
{
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
}

// A selection as plain text, without the paragraph end a selected block
// may carry.
QString selected(QString text)
{
    return text.remove(QChar::ParagraphSeparator).remove(QChar::LineSeparator);
}

} // namespace

class TestScriptWindowScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void commandIsTakenAlone();

private:
    // F11 with the frame on screen: the window parses the refused script;
    // onBox has the box that says so while it is up, and closes it.
    CScriptDlg *openScriptWindow(QScreen *screen, const std::function<void(QDialog *)> &onBox);
    QPlainTextEdit *infoLine(CScriptDlg *dialog) const
    {
        return dialog->findChild<QPlainTextEdit *>(QStringLiteral("ctl1013"));
    }

    FrameFixture m_fixture;
    QString m_reason; // as the window shows it, the command on a line of its own
    QString m_command;
};

void TestScriptWindowScreens::init()
{
    QVERIFY(m_fixture.start());
    // About 500 bytes of folders above the project.
    QString folder = m_fixture.projects->path();
    for (int i = 0; i < 4; ++i)
        folder += u'/' + QString(40, QChar(u'长' + i));
    folder += QStringLiteral("/demo/");
    QVERIFY(CopyDemoProject(folder));
    const QString script = folder + QStringLiteral("script/demo.script");
    QFile file(script);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = cp936::decode(file.readAll());
    file.close();
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(utf16), utf16.size());
    file.close();
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
    m_reason = CommandOnItsOwnLine(ScriptEncodingRefusal(script, utf16));
    m_command = m_reason.section(u'\n', -1);
    QVERIFY2(m_command.startsWith(QStringLiteral("iconv -f UTF-16 ")), qPrintable(m_reason));
}

void TestScriptWindowScreens::cleanup()
{
    m_fixture.stop();
}

CScriptDlg *TestScriptWindowScreens::openScriptWindow(
    QScreen *screen, const std::function<void(QDialog *)> &onBox)
{
    CMainFrame *frame = m_fixture.frame.get();
    frame->move(screen->availableGeometry().topLeft());
    if (!QTest::qWaitFor([&] { return frame->screen() == screen; }))
        return nullptr;
    bool boxSeen = false;
    QTimer boxes;
    connect(&boxes, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || boxSeen)
            return;
        boxSeen = true;
        onBox(box);
    });
    boxes.start(10);
    if (!frame->SendCommand(Cmd::ParseScript))
        return nullptr;
    CScriptDlg *dialog = frame->ScriptDialogs().value(0);
    if (!dialog || !dialog->WaitForWorker() || !boxSeen)
        return nullptr;
    return dialog;
}

void TestScriptWindowScreens::windowFitsTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("1024×768") << QStringLiteral("1024x768");
    QTest::newRow("1600×1000") << QStringLiteral("1600x1000");
}

void TestScriptWindowScreens::windowFitsTheScreen()
{
    QFETCH(QString, screen);
    QScreen *shownOn = screenNamed(screen);
    QVERIFY(shownOn);
    CScriptDlg *dialog = openScriptWindow(shownOn, [](QDialog *box) { box->reject(); });
    QVERIFY(dialog);
    QCOMPARE(dialog->InfoText(), m_reason);

    // The window keeps its size, on the screen, and so are its buttons.
    QCOMPARE(dialog->size(), QSize(860, 560));
    const QRect available = shownOn->availableGeometry();
    QVERIFY2(available.contains(dialog->frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3×%4")
                       .arg(dialog->frameGeometry().x())
                       .arg(dialog->frameGeometry().y())
                       .arg(dialog->frameGeometry().width())
                       .arg(dialog->frameGeometry().height())));
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 4);
    for (const QPushButton *button : buttons)
        QVERIFY2(available.contains(QRect(button->mapToGlobal(QPoint()), button->size())),
            qPrintable(button->text()));

    // The list keeps its rows: the line takes a few of its own at most.
    const CEditListCtrl *list = dialog->List();
    const int rowHeight = list->verticalHeader()->defaultSectionSize();
    QVERIFY2(list->viewport()->height() >= 12 * rowHeight,
        qPrintable(QString::number(list->viewport()->height())));
    QPlainTextEdit *info = infoLine(dialog);
    QVERIFY(info);
    QVERIFY2(info->height() <= 4 * info->fontMetrics().lineSpacing(),
        qPrintable(QString::number(info->height())));

    // The line scrolls to the end of the command.
    QScrollBar *scroll = info->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->maximum());
    QTextCursor end(info->document());
    end.movePosition(QTextCursor::End);
    QTRY_VERIFY(info->viewport()->rect().contains(info->cursorRect(end)));
}

void TestScriptWindowScreens::commandIsTakenAlone()
{
    QString inBox;
    QString boxText;
    CScriptDlg *dialog
        = openScriptWindow(screenNamed(QStringLiteral("1024x768")), [&](QDialog *box) {
              auto *label = box->findChild<QLabel *>(QStringLiteral("text"));
              if (label) {
                  boxText = ShownBoxText(label);
                  // The last line of the text: the end of the command.
                  const QRect text = label->contentsRect();
                  tripleClick(label,
                      QPoint(text.left() + 10,
                          text.bottom() - label->fontMetrics().lineSpacing() / 2));
                  inBox = selected(label->selectedText());
              }
              box->reject();
          });
    QVERIFY(dialog);
    QCOMPARE(boxText, m_reason);
    QCOMPARE(inBox, m_command);

    QPlainTextEdit *info = infoLine(dialog);
    QVERIFY(info);
    info->verticalScrollBar()->setValue(info->verticalScrollBar()->maximum());
    QTextCursor end(info->document());
    end.movePosition(QTextCursor::End);
    QTRY_VERIFY(info->viewport()->rect().contains(info->cursorRect(end)));
    tripleClick(info->viewport(), info->cursorRect(end).center() - QPoint(4, 0));
    QCOMPARE(selected(info->textCursor().selectedText()), m_command);
}

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    const QString screens = config.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScreens) != kScreens.size())
        qFatal("the screens could not be written");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    QApplication app(argc, argv);
    TestScriptWindowScreens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scriptwindowscreens.moc"
