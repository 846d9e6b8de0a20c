// The window chrome of a real main frame: title, menu bar and full-screen
// switches, the commands never offered, the commands offered only with a
// project, and the next-outline pane following pages and edits.

#include "helper_framefixture.h"
#include "helper_whenshown.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/keybindings.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/playlistcontroller.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "script/scriptlist.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/playlist.h"
#include "ui/widgets/htmlstatic.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>

class TestChrome : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void titleSuffix_data();
    void titleSuffix();
    void menuBarToggle();
    void fullScreenTwiceRestores();
    void neverOfferedCommands();
    void projectCommands();
    void saveParsedScriptAs();
    void playlistCommandsFollowRows();
    void nextOutlinePane();

private:
    QString nextOutlineText() const { return m_frame->m_pNextOutlineLabel->GetHtmlText(); }

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    BoxAnswerer m_boxes;
};

void TestChrome::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestChrome::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

void TestChrome::titleSuffix_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << ""
                          << "Vodidedu5.1.1.30";
    QTest::newRow("project") << "demo.zuz"
                             << "Vodidedu5.1.1.30----demo.zuz";
}

void TestChrome::titleSuffix()
{
    QFETCH(QString, suffix);
    QFETCH(QString, title);
    m_frame->SetTitleSuffix(QStringLiteral("other"));
    m_frame->SetTitleSuffix(suffix);
    QCOMPARE(m_frame->windowTitle(), title);
}

void TestChrome::menuBarToggle()
{
    m_frame->UpdateCommandStates();
    QAction *toggle = m_frame->Action(Cmd::ToggleMenuBar);
    QVERIFY(toggle->isChecked());
    QVERIFY(m_frame->SendCommand(Cmd::ToggleMenuBar));
    QVERIFY(!m_frame->HasMenuBar());
    QVERIFY(!m_frame->menuBar()->isVisible());
    QVERIFY(!toggle->isChecked());
    // It only takes the bar away.
    QVERIFY(m_frame->SendCommand(Cmd::ToggleMenuBar));
    QVERIFY(!m_frame->HasMenuBar());
    // The recent-project commands are still there for the keys.
    QVERIFY(m_frame->Action(Cmd::RecentFirst));
}

void TestChrome::fullScreenTwiceRestores()
{
    m_frame->showNormal();
    m_frame->setGeometry(100, 80, 900, 650);
    QTRY_COMPARE(m_frame->normalGeometry(), QRect(100, 80, 900, 650));
    const QRect before = m_frame->normalGeometry();
    QVERIFY(m_frame->SendCommand(Cmd::FullScreen));
    QVERIFY(m_frame->m_bFullScreen);
    QVERIFY(m_frame->isFullScreen());
    QVERIFY(m_frame->Action(Cmd::FullScreen)->isChecked());
    // The panes take the whole screen.
    QVERIFY(m_frame->ToolBar()->isHidden());
    QVERIFY(m_frame->statusBar()->isHidden());
    QVERIFY(m_frame->menuBar()->isHidden());
    QVERIFY(m_frame->SendCommand(Cmd::FullScreen));
    QVERIFY(!m_frame->m_bFullScreen);
    QVERIFY(!m_frame->isFullScreen());
    QVERIFY(!m_frame->Action(Cmd::FullScreen)->isChecked());
    QCOMPARE(m_frame->normalGeometry(), before);
    QVERIFY(!m_frame->ToolBar()->isHidden());
    QVERIFY(!m_frame->statusBar()->isHidden());
    QVERIFY(!m_frame->menuBar()->isHidden());

    // Maximised before: maximised after.
    m_frame->showMaximized();
    QVERIFY(m_frame->SendCommand(Cmd::FullScreen));
    QVERIFY(m_frame->SendCommand(Cmd::FullScreen));
    QVERIFY(m_frame->windowState() & Qt::WindowMaximized);
}

void TestChrome::neverOfferedCommands()
{
    g_projectOpen = true;
    m_frame->UpdateCommandStates();
    for (int id : { 32786, 32782, 32970, 32989, 32990, 32993, 32994, 32980 })
        QVERIFY2(!m_frame->Action(id)->isEnabled(), qPrintable(QString::number(id)));
}

void TestChrome::projectCommands()
{
    // Whoever handles them, the commands run only while a project is open.
    const QList<int> ids
        = { 32781, 32784, 32811, 32889, 32899, 32900, 32901, 32978, 32981, 32984, 32985 };
    QList<int> ran;
    for (int id : ids)
        m_frame->SetCommandHandler(id, [&ran, id] { ran << id; });
    m_frame->SetCommandHandler(
        32784, [&ran] { ran << 32784; }, [] { return false; }); // its own test still counts
    m_frame->UpdateCommandStates();
    for (int id : ids) {
        QVERIFY2(!m_frame->Action(id)->isEnabled(), qPrintable(QString::number(id)));
        // Refused, and not reported as sent.
        QVERIFY2(!m_frame->SendCommand(id), qPrintable(QString::number(id)));
    }
    QVERIFY(ran.isEmpty());
    g_projectOpen = true;
    m_frame->UpdateCommandStates();
    for (int id : ids) {
        QCOMPARE(m_frame->Action(id)->isEnabled(), id != 32784);
        QCOMPARE(m_frame->SendCommand(id), id != 32784);
    }
    QCOMPARE(ran.size(), ids.size() - 1);
    // The key of a greyed command is taken all the same, as a greyed menu
    // item's shortcut is: another binding of that key does not run.
    const QList<KeyBinding> bindings = g_keyBindings;
    const auto restore = qScopeGuard([&bindings] { g_keyBindings = bindings; });
    g_keyBindings.prepend({ 0, VK::F24, 32781, 0, QStringLiteral("other") });
    g_keyBindings.prepend({ 0, VK::F24, 32784, 0, QStringLiteral("greyed") });
    ran.clear();
    QVERIFY(m_frame->DispatchKey(Qt::Key_F24, Qt::NoModifier));
    QVERIFY(ran.isEmpty());
    g_keyBindings.removeFirst();
    QVERIFY(m_frame->DispatchKey(Qt::Key_F24, Qt::NoModifier));
    QCOMPARE(ran, QList<int> { 32781 });
    // Others are not held back.
    m_frame->SetCommandHandler(Cmd::FileOpen, [&ran] { ran << Cmd::FileOpen; });
    g_projectOpen = false;
    m_frame->SendCommand(Cmd::FileOpen);
    QCOMPARE(ran.last(), Cmd::FileOpen);
}

void TestChrome::saveParsedScriptAs()
{
    QAction *command = m_frame->Action(Cmd::SaveParsedScriptAs);
    QVERIFY(!command->isEnabled());
    const QString folder = m_fixture.copyDemo();
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
    m_frame->UpdateCommandStates();
    QVERIFY(command->isEnabled());

    // Offered beside the project's script, which is the hooked script itself.
    const QString hooked = folder + QStringLiteral("script/demo.script");
    QFile hookedFile(hooked);
    QVERIFY(hookedFile.open(QIODevice::ReadOnly));
    const QByteArray hookedBytes = hookedFile.readAll();
    hookedFile.close();
    QStringList suggested;
    QString answer;
    m_frame->m_askSaveScriptPath = [&](const QString &offered) {
        suggested << offered;
        return answer;
    };
    const auto scriptFolderFiles
        = [&folder] { return QDir(folder + QStringLiteral("script")).entryList(QDir::Files); };
    const QStringList before = scriptFolderFiles();
    m_boxes.texts.clear();

    // Only a .script file is written: a name without extension gets one,
    // any other extension writes nothing and asks nothing.
    for (const QString &name : { QStringLiteral("out1.txt"), QStringLiteral("表.xls"),
             QStringLiteral("表.xlsx"), QString() }) {
        answer = name.isEmpty() ? QString() : folder + QStringLiteral("script/") + name;
        command->trigger();
        QCOMPARE(scriptFolderFiles(), before);
    }
    QCOMPARE(suggested, QStringList(4, hooked));

    answer = folder + QStringLiteral("script/另存");
    command->trigger();
    const QString saved = answer + QStringLiteral(".script");
    CScriptList reread;
    QVERIFY(LoadScript(reread, saved, &error));
    QCOMPARE(reread.GetItemCount(), m_frame->m_scriptList->GetItemCount());
    QCOMPARE(reread.GetItemText(1, SCRIPT_COL_TEXT),
        QStringLiteral("<Font WColor=Red Bold=True>UNIT 1</Font>"));
    QVERIFY(m_frame->StatusText(Indicator::Message).endsWith(saved));
    QVERIFY(m_boxes.texts.isEmpty()); // a new file: nothing to ask

    // Writing over a file, the hooked script first, asks as 保存脚本 does;
    // No (the default) keeps the file as it was.
    m_frame->m_scriptList->SetItemText(1, SCRIPT_COL_TEXT, QStringLiteral("changed"));
    answer = hooked;
    m_boxes.answer = IDNO;
    command->trigger();
    QCOMPARE(m_boxes.texts.size(), 1);
    QCOMPARE(m_boxes.texts.first().replace(QChar::LineSeparator, u'\n'),
        QStringLiteral("列表中的内容解析自:\n%1\n是否用它们覆盖:\n%1").arg(hooked));
    QVERIFY(hookedFile.open(QIODevice::ReadOnly));
    QCOMPARE(hookedFile.readAll(), hookedBytes);
    hookedFile.close();
    m_boxes.answer = IDYES;
    command->trigger();
    QCOMPARE(m_boxes.texts.size(), 2);
    QVERIFY(LoadScript(reread, hooked, &error));
    QCOMPARE(reread.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("changed"));
    m_boxes.answer = IDOK;
}

void TestChrome::playlistCommandsFollowRows()
{
    CColorListCtrl *view = m_frame->m_lstPlaylist;
    CPlaylist *list = m_frame->Playlist()->List();
    for (const char *name : { "apple", "bird", "cat" })
        QVERIFY(list->AddPlaylistRow(QString::fromLatin1(name),
            QuorvelTest::sourcePath(u"/examples/demo/eng/%1.mp3")
                .arg(QLatin1String(name))));
    m_frame->ShowPaneTab(Pane::Playlist);
    QVERIFY(QTest::qWaitForWindowExposed(view));

    // The enabled commands of the popup of a right click at point.
    const auto offered = [this, view](const QPoint &point) {
        return EnabledPopupItems(m_frame, view->viewport(), point);
    };
    const QPoint onRow = view->visualRect(list->index(1, 0)).center();
    const QPoint belowRows(onRow.x(), view->visualRect(list->index(2, 0)).bottom() + 30);
    QVERIFY(belowRows.y() < view->viewport()->height());
    const QString remove = QStringLiteral("删除所选文件(&Q)");

    // While the list has rows its commands are offered, deleting only on a
    // row, whether one is selected or not; with nothing playing, neither
    // play, pause nor stop.
    view->clearSelection();
    const QStringList onNoRow = offered(belowRows);
    QCOMPARE(onNoRow.size(), 9);
    QVERIFY(!onNoRow.contains(remove));
    for (const char *playback : { "播放(&P)", "暂停(&U)", "停止(&S)" })
        QVERIFY(!onNoRow.contains(QString::fromUtf8(playback)));
    view->selectRow(1);
    QCOMPARE(offered(belowRows), onNoRow);
    view->clearSelection();
    QStringList withRow = offered(onRow);
    QVERIFY(withRow.removeOne(remove));
    QCOMPARE(withRow, onNoRow);

    // Deleting with no row selected deletes and asks nothing; with one it
    // asks first.
    view->clearSelection();
    m_boxes.texts.clear();
    QVERIFY(m_frame->SendCommand(32824));
    QCOMPARE(list->GetItemCount(), 3);
    QVERIFY(m_boxes.texts.isEmpty());
    view->selectRow(0);
    m_boxes.answer = IDYES;
    QVERIFY(m_frame->SendCommand(32824));
    m_boxes.answer = IDOK;
    QCOMPARE(m_boxes.texts, QStringList { QStringLiteral("确定删除文件: apple") });
    QCOMPARE(list->GetItemCount(), 2);

    // An empty list offers only adding and importing.
    list->DeleteAllItems();
    QCOMPARE(offered(belowRows),
        QStringList({ QStringLiteral("添加文件到播放列表(&F)"),
            QStringLiteral("添加目录到播放列表(&D)"), QStringLiteral("导入播放列表(&I)") }));
}

void TestChrome::nextOutlinePane()
{
    QCOMPARE(nextOutlineText(), QStringLiteral("还未打开书本工程"));
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    // Outlines of earlier sessions are not wanted here.
    QDir(folder + QStringLiteral("oliFile")).removeRecursively();
    m_frame->m_askStartPage = [](int &) { return false; };
    QVERIFY(m_frame->Projects()->OpenProject(folder + "demo.zuz", true));
    m_frame->ShowNextOutlineInfo(0);
    QCOMPARE(nextOutlineText(), QStringLiteral("未打开书本页面"));

    // A page turn: the first row of page 1, its markup formatting the words
    // rather than showing as text.
    QVERIFY(m_frame->GoToPage(1, 2));
    QCOMPARE(nextOutlineText(),
        QStringLiteral("下一勾勒:<font color = red>[1]/3</font><br><Font WColor=Red "
                       "Bold=True>UNIT 1</Font>"));
    QCOMPARE(m_frame->m_pNextOutlineLabel->toPlainText(), QStringLiteral("下一勾勒:[1]/3\nUNIT 1"));

    // An outline drawn: the pane moves on once the edit is done.
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(1, 0).value;
    record.nSide = LeftSide;
    record.geo.nType = ShapeRectangle;
    record.geo.nX1 = record.geo.nY1 = 10;
    record.geo.nX2 = record.geo.nY2 = 50;
    m_frame->m_outlineList->InsertOutline(record.key(), {}, {}, {}, record, false);
    QTRY_VERIFY(nextOutlineText().startsWith(QStringLiteral("下一勾勒:<font color = red>[2]/3")));
    QVERIFY(nextOutlineText().endsWith(QStringLiteral("apple<br>苹果")));
}

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
