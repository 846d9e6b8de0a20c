// The question whether to reload a script changed on disk, on the real
// frame: 否 is an answer. The box's own closing, which under a window
// manager takes the focus away from the program for a moment and gives it
// back, does not ask again; a return from another program does, and so does
// another change of the file. The program's own save over the script is no
// change made elsewhere, whichever window saved it.

#include "helper_framefixture.h"

#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/messageboxflags.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

class TestReloadQuestion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void declinedReloadHolds();
    void scriptWindowsSaveIsTheFramesOwn_data();
    void scriptWindowsSaveIsTheFramesOwn();

private:
    // The application goes inactive and active again: the author left
    // for another program and came back, or a window manager took the
    // focus away for a moment between a box that closed and the window
    // below it. Whatever the program asks on its return is asked
    // and answered (by the test's answerer) before this returns.
    void focusAwayAndBack();
    // The script's time moved on, as a save in another program moves it.
    bool touchScript(int seconds);
    // How often the reload question has been asked.
    int asked() const { return int(m_boxes->texts.count(CScriptList::ScriptChangedQuestion())); }

    FrameFixture m_fixture;
    QString m_script;
    std::unique_ptr<BoxAnswerer> m_boxes;
};

void TestReloadQuestion::init()
{
    QVERIFY(m_fixture.start());
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
    m_script = folder + QStringLiteral("script/demo.script");
    m_fixture.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_fixture.frame.get()));
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    m_boxes = std::make_unique<BoxAnswerer>(IDNO);
}

void TestReloadQuestion::cleanup()
{
    m_boxes.reset();
    m_fixture.stop();
}

void TestReloadQuestion::focusAwayAndBack()
{
    // As the platform tells it when the focus goes to no window of the
    // program and back.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
}

bool TestReloadQuestion::touchScript(int seconds)
{
    QFile script(m_script);
    return script.open(QIODevice::Append)
        && script.setFileTime(
            QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
}

void TestReloadQuestion::declinedReloadHolds()
{
    QVERIFY(touchScript(60));
    // The author comes back from the editor: asked, and says 否.
    focusAwayAndBack();
    QCOMPARE(asked(), 1);
    // The box has closed: the window manager takes the focus away and
    // gives it back, maybe more than once. Nothing is asked.
    for (int i = 0; i < 3; ++i)
        focusAwayAndBack();
    QCOMPARE(asked(), 1);
    // The author works in the program, leaves for another one and comes
    // back: asked again, since the file still differs from what the list
    // shows.
    QTest::keyClick(m_fixture.frame.get(), Qt::Key_Shift);
    focusAwayAndBack();
    QCOMPARE(asked(), 2);
    focusAwayAndBack(); // that box's closing
    QCOMPARE(asked(), 2);

    // Another window of the program closes, then the
    // file changes again while the author stays: the window manager's
    // moment after the next box asks, since the file is not the one the 否
    // was about.
    {
        QDialog other(m_fixture.frame.get());
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.hide();
    }
    QVERIFY(touchScript(120));
    focusAwayAndBack();
    QCOMPARE(asked(), 3);
    focusAwayAndBack(); // that box's closing
    QCOMPARE(asked(), 3);
}

void TestReloadQuestion::scriptWindowsSaveIsTheFramesOwn_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("said"); // the window's information line; %1 the script
    QTest::newRow("保存脚本") << 32919 << QStringLiteral("脚本已保存:%1");
    QTest::newRow("解析脚本另存为 onto the same file") << 32870 << QStringLiteral("脚本另存为:%1");
}

// F11, a cell edited there and saved over the script the 脚本 pane shows:
// the pane shows the edit, and coming back from another program asks
// nothing of the program's own save.
void TestReloadQuestion::scriptWindowsSaveIsTheFramesOwn()
{
    QFETCH(int, command);
    QFETCH(QString, said);
    CMainFrame *frame = m_fixture.frame.get();
    // The script as the pane took it an hour ago: a save now is a change of
    // the file's time however fast it comes.
    QVERIFY(touchScript(-3600));
    frame->LoadScriptFile(m_script);
    QVERIFY(frame->SendCommand(Cmd::ParseScript));
    CScriptDlg *dialog = frame->ScriptDialogs().value(0);
    QVERIFY(dialog && dialog->WaitForWorker());
    CScriptList *edited = dialog->Script();
    int row = 0;
    while (row < edited->GetItemCount() && edited->GetItemText(row, SCRIPT_COL_TEXT) != u"cat")
        ++row;
    QVERIFY(row < edited->GetItemCount());
    edited->SetItemText(row, SCRIPT_COL_TEXT, QStringLiteral("edited cat"));
    QVERIFY(frame->m_scriptList->GetItemText(row, SCRIPT_COL_TEXT) != u"edited cat");

    // 是 to writing the rows over the file they were parsed from.
    QStringList questions;
    dialog->m_ask = [&questions](const QString &text, unsigned, const QString &) {
        questions << text;
        return IDYES;
    };
    dialog->m_chooseSavePath = [this] { return m_script; };
    dialog->CommandAction(command)->trigger();
    QVERIFY(dialog->WaitForWorker());
    QCOMPARE(dialog->InfoText(), said.arg(m_script));
    QVERIFY(!dialog->IsModified());

    QCOMPARE(frame->m_scriptList->GetItemText(row, SCRIPT_COL_TEXT), QStringLiteral("edited cat"));
    QTest::keyClick(frame, Qt::Key_Shift); // the author works on in the program
    focusAwayAndBack();
    QCOMPARE(asked(), 0);
    // A change made elsewhere after it is still asked about.
    QVERIFY(touchScript(60));
    focusAwayAndBack();
    QCOMPARE(asked(), 1);
}

QTEST_MAIN(TestReloadQuestion)
#include "tst_reloadquestion.moc"
