#include "helper_frame.h"
#include "helper_whenshown.h"

#include "app/appstate.h"
#include "app/keybindings.h"
#include "app/widgets/dbusinterface.h"
#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/packagecontroller.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "bookgen/specialdatapackage.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/widgets/progresswnd.h"
#include "ui/widgets/webbrowserview.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <atomic>
#include <memory>

namespace {

// Counts the key presses that reach a widget.
class KeySpy : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
    // Whether the key reached the widget since the last call.
    bool reached(int key)
    {
        const bool seen = keys.contains(key);
        keys.clear();
        return seen;
    }
    QList<int> keys;
};

} // namespace

class TestMainFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstStartAndExit();
    void restartKeepsLayoutAndSettings();
    void startWithWindowsProgramFiles();
    void damagedKeyBindingsFallBack();
    void keyDispatch();
    void paneTabs();
    void commandsWithoutHandlerAreDisabled();
    void progressTimerAndCancel();
    void closingCancelsWorker();
    void privateMessagesForOutsideSenders();
    void monthLogCommands();
    void chooseStartPage();
    void openingShowsWhatItDoes();
    void commandLinePath_data();
    void commandLinePath();

private:
    std::unique_ptr<CMainFrame> startFrame();
    void pressKey(CMainFrame &frame, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
};

void TestMainFrame::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
}

void TestMainFrame::cleanup()
{
    ResetApplicationState();
}

std::unique_ptr<CMainFrame> TestMainFrame::startFrame()
{
    return startShownFrame();
}

void TestMainFrame::pressKey(CMainFrame &frame, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(frame.windowHandle(), key, mods);
}

void TestMainFrame::firstStartAndExit()
{
    auto frame = startFrame();
    QVERIFY(frame);
    QCOMPARE(frame->windowTitle(), QStringLiteral("Vodidedu5.1.1.30"));
    // The splash may already be gone when a loaded machine took longer than
    // its second to start: only that it was made and goes away is certain.
    QVERIFY(frame->Splash());
    QTRY_VERIFY(!frame->Splash()->isVisible()); // its timer: 2034 ms

    // Fifteen tabs; the default layout shows five.
    const QList<QDockWidget *> docks = frame->findChildren<QDockWidget *>();
    QCOMPARE(docks.size(), 15);
    const QList<int> open { Pane::OutlineList, Pane::ScriptList, Pane::Playlist,
        Pane::NextOutlineLabel, Pane::PageView };
    for (int id : { 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009, 3010, 3011, 3012, 3013,
             3014, 3015 })
        QCOMPARE(frame->IsPaneTabOpen(id), open.contains(id));
    QCOMPARE(frame->PaneDock(Pane::OutlineList)->windowTitle(), QStringLiteral("勾勒数据"));
    QCOMPARE(frame->PaneDock(Pane::OutlineTotals)->windowTitle(), QStringLiteral("勾勒总表"));
    QVERIFY(frame->tabifiedDockWidgets(frame->PaneDock(Pane::OutlineList))
                .contains(frame->PaneDock(Pane::ScriptList)));

    // Columns; the outline and script lists take 70 without stored widths.
    QCOMPARE(frame->m_lstScript->ColumnCount(), 9);
    QCOMPARE(frame->m_lstScript->model()->headerData(7, Qt::Horizontal).toString(),
        QStringLiteral("特殊数据"));
    QCOMPARE(frame->m_lstOutlines->ColumnCount(), 7);
    for (int c = 0; c < 7; ++c)
        QCOMPARE(frame->m_lstOutlines->columnWidth(c), 70);
    QCOMPARE(frame->m_lstParsedScript->ColumnCount(), 7);
    QCOMPARE(frame->m_lstWords->columnWidth(3), 400);
    QCOMPARE(frame->m_lstOutlineTotals->model()->headerData(2, Qt::Horizontal).toString(),
        QStringLiteral("信息（供Pictavo使用）"));

    // Status bar of nine panes, toolbar of 23 buttons.
    const QList<QLabel *> panes = frame->statusBar()->findChildren<QLabel *>(
        QRegularExpression(QStringLiteral("^indicator")));
    QCOMPARE(panes.size(), 9);
    QCOMPARE(frame->StatusText(59147), QStringLiteral("就绪"));
    QVERIFY(frame->StatusText(59149).startsWith(QStringLiteral("主程序版本:")));
    int buttons = 0;
    for (QAction *a : frame->ToolBar()->actions())
        buttons += a->isSeparator() ? 0 : 1;
    QCOMPARE(buttons, 23);

    // Settings and bindings in place.
    QCOMPARE(g_keyBindings, DefaultKeyBindings());
    QVERIFY(frame->KeyBindingError().isEmpty());
    QCOMPARE(g_gridHeightUm, 6500);
    QCOMPARE(g_leftPage, kNoPage);
    QCOMPARE(g_curOutlineRow, -1);
    QCOMPARE(g_projectKind, 3);

    // Exit writes the program ini file whole.
    QVERIFY(frame->close());
    CIniFile ini;
    QVERIFY(QFile::exists(ini.path()));
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("First")), QStringLiteral("No"));
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("网格颜色")),
        QStringLiteral("15764605"));
    QCOMPARE(
        ini.GetString(QStringLiteral("界面"), QStringLiteral("隐藏菜单")), QStringLiteral("No"));
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3002"), QStringLiteral("6"), -1), 70);
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3001"), QStringLiteral("8"), -1), 70);
    QVERIFY(!ini.GetString(QStringLiteral("用户习惯"), QStringLiteral("Custom")).isEmpty());
    // The layout stays in the program folder that $QUORVEL_HOME names;
    // nothing is written to the user's own profile.
    QSettings layout(m_home->filePath(QStringLiteral("Quorvel.conf")), QSettings::IniFormat);
    QVERIFY(!layout.value(QStringLiteral("MultiPaneCtrl/State")).toByteArray().isEmpty());
    QCOMPARE(
        QDir(m_profile->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    QFile raw(ini.path());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.readAll().contains(cp936::encode(QStringLiteral("[设置]\r\n"))));
}

void TestMainFrame::restartKeepsLayoutAndSettings()
{
    {
        auto frame = startFrame();
        QVERIFY(frame);
        frame->ShowPaneTab(Pane::InfoLabel);
        QVERIFY(frame->IsPaneTabOpen(Pane::InfoLabel));
        frame->PaneDock(Pane::Playlist)->close();
        frame->m_lstOutlines->setColumnWidth(1, 155);
        frame->ToolBar()->hide();
        g_gridColor = 0x00ABCDEF;
        g_exitToTray = false;
        QVERIFY(frame->close());
    }
    ResetApplicationState();
    auto frame = startFrame();
    QVERIFY(frame);
    QVERIFY(frame->IsPaneTabOpen(Pane::InfoLabel));
    QVERIFY(!frame->IsPaneTabOpen(Pane::Playlist));
    QVERIFY(frame->IsPaneTabOpen(Pane::PageView));
    QCOMPARE(frame->m_lstOutlines->columnWidth(1), 155);
    QVERIFY(frame->ToolBar()->isHidden());
    QCOMPARE(g_gridColor, COLORREF(0x00ABCDEF));
    frame->ToolBar()->show();
    QVERIFY(frame->close());

    // A stored layout that cannot be read gives the default layout.
    CMainFrame::OpenLayoutProfile()->setValue(
        QStringLiteral("MultiPaneCtrl/State"), QByteArray("garbage"));
    ResetApplicationState();
    auto again = startFrame();
    QVERIFY(again);
    QVERIFY(!again->IsPaneTabOpen(Pane::InfoLabel));
    QVERIFY(again->IsPaneTabOpen(Pane::Playlist));
    again->close();
}

void TestMainFrame::startWithWindowsProgramFiles()
{
    QVERIFY(QFile::copy(
        QuorvelTest::dataPath(u"/app/windows_program.ini"), GetProgramIniPath()));
    QDir().mkpath(m_home->path() + QStringLiteral("/Config"));
    QList<KeyBinding> bindings { KeyBinding { 0, 0x75, 32781, 0, QStringLiteral("生成书本") } };
    QCOMPARE(WriteKeyBindingFile(KeyBindingFilePath(), bindings), 1);

    auto frame = startFrame();
    QVERIFY(frame);
    QCOMPARE(g_keyBindings, bindings);
    QCOMPARE(g_uiStyle, 12);
    QCOMPARE(g_exitToTray, true);
    QCOMPARE(g_userCustom.nCopyMode, 1);
    QCOMPARE(frame->m_lstScript->columnWidth(0), 55); // stored widths
    QCOMPARE(frame->m_lstScript->columnWidth(1), 80);
    QCOMPARE(frame->m_lstScript->columnWidth(2), 70);
    // First=No but no layout stored yet: the default layout.
    QVERIFY(frame->IsPaneTabOpen(Pane::NextOutlineLabel));

    int generated = 0;
    g_projectOpen = true; // generating needs an open project
    frame->SetCommandHandler(32781, [&] { ++generated; });
    pressKey(*frame, Qt::Key_F6);
    QCOMPARE(generated, 1);
    pressKey(*frame, Qt::Key_F5); // the file replaced the defaults
    QCOMPARE(generated, 1);

    // Exit to tray is on, but without a tray the window really closes.
    QVERIFY(frame->close());
    CIniFile ini;
    QCOMPARE(ini.GetString(QStringLiteral("最近打开文件"), QStringLiteral("文件1")),
        QStringLiteral("D:\\书本\\英语三年级\\英语三年级.zuz"));
}

void TestMainFrame::damagedKeyBindingsFallBack()
{
    QDir().mkpath(m_home->path() + QStringLiteral("/Config"));
    QByteArray data = SerializeKeyBindings(DefaultKeyBindings().mid(0, 2));
    data.truncate(20); // shorter than its header
    QFile f(KeyBindingFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    auto frame = startFrame();
    QVERIFY(frame);
    QCOMPARE(g_keyBindings, DefaultKeyBindings());
    QVERIFY(!frame->KeyBindingError().isEmpty());
    QVERIFY(frame->StatusText(59148).contains(QStringLiteral("默认快捷键")));
    QVERIFY(QFile::exists(MonthlyLogPath()));
    frame->close();
}

void TestMainFrame::keyDispatch()
{
    auto frame = startFrame();
    QVERIFY(frame);
    frame->ShowPaneTab(Pane::OutlineList);
    frame->m_lstOutlines->setFocus();
    QTRY_VERIFY(frame->m_lstOutlines->hasFocus());
    KeySpy spy;
    frame->m_lstOutlines->installEventFilter(&spy);

    QList<int> commands;
    g_projectOpen = true; // 32781 and 32811 need an open project
    frame->SetCommandHandler(32781, [&] { commands << 32781; });
    frame->SetCommandHandler(32772, [&] { commands << 32772; });
    frame->SetCommandHandler(32811, [&] { commands << 32811; });
    // The frame's own handlers of 2031 to 2033 answer: an ellipse is the
    // current outline.
    OutlineRecord ellipse;
    ellipse.nNumber = OutlineKey::fromParts(1, 0).value;
    ellipse.geo.nType = ShapeEllipse;
    ellipse.geo.nX1 = ellipse.geo.nY1 = 100;
    ellipse.geo.nX2 = ellipse.geo.nY2 = 20;
    ellipse.nSide = LeftSide;
    frame->m_outlineList->InsertOutline(ellipse.key(), {}, {}, {}, ellipse, false);
    g_curOutlineRow = 0;
    auto angle = [&] {
        ShapeGeometry shape;
        frame->m_outlineList->GetRowShape(0, &shape);
        return int(shape.nAngle);
    };

    // A plain key bound to a command is consumed.
    pressKey(*frame, Qt::Key_F5);
    QCOMPARE(commands, QList<int> { 32781 });
    QVERIFY(!spy.reached(Qt::Key_F5));
    // A command without a handler lets the key go on.
    g_keyBindings.append({ 0, VK::F1 + 8, 39999, 0, QStringLiteral("no handler") });
    pressKey(*frame, Qt::Key_F9);
    QVERIFY(spy.reached(Qt::Key_F9));
    // A modified command acts and the key still reaches the window.
    pressKey(*frame, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(commands, (QList<int> { 32781, 32772 }));
    QVERIFY(spy.reached(Qt::Key_O));
    // Q and Shift+Q turn opposite ways; the key goes on.
    pressKey(*frame, Qt::Key_Q);
    QCOMPARE(angle(), 5);
    pressKey(*frame, Qt::Key_Q, Qt::ShiftModifier);
    QCOMPARE(angle(), 0);
    QVERIFY(spy.reached(Qt::Key_Q));
    // J copies the last drawn outline to the left (none yet: it says so);
    // Ctrl+Z undoes only what was drawn, so the ellipse stays.
    {
        BoxAnswerer boxes;
        pressKey(*frame, Qt::Key_J);
        QTRY_COMPARE(boxes.texts, QStringList { QStringLiteral("未找到下一个勾勒") });
    }
    pressKey(*frame, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(frame->m_outlineList->GetItemCount(), 1);
    g_curOutlineRow = -1;
    // With Ctrl held the plain key 1 does nothing and goes on.
    spy.keys.clear();
    pressKey(*frame, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(commands.size(), 2);
    QVERIFY(spy.reached(Qt::Key_1));
    pressKey(*frame, Qt::Key_1);
    QCOMPARE(commands.last(), 32811);
    QVERIFY(!spy.reached(Qt::Key_1));
    // A disabled command still consumes its plain key.
    frame->SetCommandHandler(
        32781, [&] { commands << -1; }, [] { return false; });
    pressKey(*frame, Qt::Key_F5);
    QCOMPARE(commands.last(), 32811);
    QVERIFY(!spy.reached(Qt::Key_F5));

    // F7 is the frame's own full-screen switch; Alt brings a hidden menu back.
    frame->ShowMenuBar(false);
    QVERIFY(!frame->HasMenuBar());
    pressKey(*frame, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(frame->HasMenuBar());
    frame->m_lstOutlines->removeEventFilter(&spy);
    // The drawn outline is unsaved: closing asks, and the answer saves it.
    BoxAnswerer boxes;
    frame->close();
}

void TestMainFrame::paneTabs()
{
    auto frame = startFrame();
    QVERIFY(frame);
    QVERIFY(!frame->IsPaneTabOpen(Pane::WebView));
    frame->ShowPaneTab(Pane::WebView);
    QVERIFY(frame->IsPaneTabOpen(Pane::WebView));
    QVERIFY(!frame->PaneDock(Pane::PageView)->features().testFlag(QDockWidget::DockWidgetClosable));
    frame->PaneDock(Pane::ScriptList)->close();
    QVERIFY(!frame->IsPaneTabOpen(Pane::ScriptList));
    frame->ShowPaneTab(Pane::ScriptList);
    QVERIFY(frame->IsPaneTabOpen(Pane::ScriptList));
    QVERIFY(frame->SendCommand(Cmd::ShowNextOutlinePane));

    // A pane can take another widget of its kind.
    auto *list = new CColorListCtrl(Pane::ScriptList);
    frame->ReplacePaneWidget(Pane::ScriptList, list);
    QCOMPARE(frame->m_lstScript, list);
    QCOMPARE(frame->PaneDock(Pane::ScriptList)->widget(), list);

    // The outline list reports its current row, also over a model set later.
    QSignalSpy rows(frame.get(), &CMainFrame::outlineRowChanged);
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QString::number(i + 1)));
    frame->m_lstOutlines->setModel(&model);
    frame->m_lstOutlines->setCurrentIndex(model.index(2, 0));
    QCOMPARE(rows.count(), 1);
    QCOMPARE(rows.at(0).at(0).toInt(), 2);
    frame->m_lstOutlines->setModel(frame->m_lstOutlines->ItemModel());

    // Status text from the worker lands on the user-interface thread.
    std::unique_ptr<QThread> thread(
        QThread::create([&] { frame->SetStatusText(59148, QStringLiteral("第3步:保存文本")); }));
    thread->start();
    // Waited for whatever it takes: the thread reaches the frame, which must
    // outlive it.
    thread->wait();
    QTRY_COMPARE(frame->StatusText(59148), QStringLiteral("第3步:保存文本"));
    frame->close();
}

void TestMainFrame::commandsWithoutHandlerAreDisabled()
{
    auto frame = startFrame();
    QVERIFY(frame);
    for (const CommandInfo &c : CommandTable())
        QVERIFY2(frame->Action(c.id), qPrintable(QString::number(c.id)));
    QVERIFY(!frame->Action(32970)->isEnabled()); // 生成特殊数据: not built yet
    QVERIFY(frame->Action(Cmd::Exit)->isEnabled());
    QVERIFY(frame->Action(Cmd::ViewMonthLog)->isEnabled());
    QVERIFY(!frame->Action(Cmd::ViewBookLog)->isEnabled()); // no project
    bool ran = false;
    frame->SetCommandHandler(
        32970, [&] { ran = true; }, [] { return g_projectOpen; });
    QVERIFY(!frame->Action(32970)->isEnabled());
    g_projectOpen = true;
    frame->UpdateCommandStates();
    QVERIFY(frame->Action(32970)->isEnabled());
    frame->Action(32970)->trigger();
    QVERIFY(ran);
    QVERIFY(frame->menuBar()->actions().size() >= 7);
    frame->close();
}

void TestMainFrame::progressTimerAndCancel()
{
    auto frame = startFrame();
    QVERIFY(frame);
    auto *progress = new CProgressWnd(frame.get(), QStringLiteral("正在生成书本中"));
    progress->SetRange(0, 4, 1);
    frame->SetProgressWnd(progress);
    frame->SetJobStatus(QStringLiteral("保存教辅数据块"));
    frame->m_nElapsedTicks = 0;
    frame->OnTimer(TIMER_GENERATE_PROGRESS);
    frame->OnTimer(TIMER_GENERATE_PROGRESS);
    QCOMPARE(progress->m_nPos, 2);
    progress->StepIt();
    QCOMPARE(progress->ShownText(), QStringLiteral("(已用时间:00 : 00 : 01)保存教辅数据块"));
    frame->OnTimer(TIMER_GENERATE_PROGRESS); // fills up: back to half
    QCOMPARE(progress->m_nPos, 2);
    // The window's 取消 stops the job it shows; the job holds until then.
    QSignalSpy finished(frame->Worker(), &CWorker::finished);
    QVERIFY(frame->Worker()->Start(QStringLiteral("生成书本"), [](WorkerContext &ctx) {
        while (!ctx.isCancelled())
            QThread::msleep(1);
    }));
    QVERIFY(!frame->Worker()->IsCancelRequested());
    progress->OnCancel();
    QVERIFY(frame->Worker()->IsCancelRequested());
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toBool(), true);
    // The stop went with the job: none is kept for the next.
    QVERIFY(!frame->Worker()->IsCancelRequested());
    Q_EMIT frame->WM_BOOK_GENERATED();
    QTRY_VERIFY(frame->m_pProgress.isNull());
    frame->close();
}

void TestMainFrame::closingCancelsWorker()
{
    auto frame = startFrame();
    QVERIFY(frame);
    // Shared with the job: a test that ends early leaves the job, cancelled
    // as the frame goes, a flag that is still there.
    const auto ended = std::make_shared<std::atomic_bool>(false);
    QVERIFY(frame->Worker()->Start(QStringLiteral("open"), [ended](WorkerContext &ctx) {
        while (!ctx.isCancelled())
            QThread::msleep(1);
        *ended = true;
    }));
    QVERIFY(!frame->Worker()->Start(QStringLiteral("second"), [](WorkerContext &) {}));
    BoxAnswerer boxes(IDYES); // stop the running job and close
    QVERIFY(frame->close());
    QVERIFY(*ended);
    QVERIFY(!frame->Worker()->IsRunning());
}

void TestMainFrame::privateMessagesForOutsideSenders()
{
    auto frame = startFrame();
    QVERIFY(frame);
    QCOMPARE(frame->GetProjectFile(), QString());
    g_projectFile = QStringLiteral("/tmp/书/书.zuz");
    QCOMPARE(frame->GetProjectFile(), g_projectFile);
    QList<int> commands;
    for (int id : { Cmd::PageNext, Cmd::PagePrev, Cmd::PageGoTo })
        frame->SetCommandHandler(id, [&commands, id] { commands << id; });
    frame->TurnPage(-1);
    frame->TurnPage(1);
    frame->TurnPage(7);
    QCOMPARE(commands, (QList<int> { Cmd::PageNext, Cmd::PagePrev, Cmd::PageGoTo }));
    // Without a project the script is asked for first; cancelled, the
    // answer is 1 (tst_packages follows the package itself).
    frame->Packages()->m_askScriptPath = [] { return QString(); };
    QCOMPARE(frame->GenerateSpecialData(), 1);

    // The same answers through the session-bus object (registered or not:
    // without a bus that fails silently).
    auto *bus = new CDBusInterface(frame.get());
    bus->Register();
    cp936::encodeField(QStringLiteral("/b/script/点读.xls"), g_bookInfo.szScriptPath,
        sizeof g_bookInfo.szScriptPath);
    QCOMPARE(bus->GetScriptPath(), QStringLiteral("/b/script/点读.xls"));
    QCOMPARE(bus->GetProjectFile(), g_projectFile);
    bus->TurnPage(-1);
    QCOMPARE(commands.last(), int(Cmd::PageNext));
    g_bookInfo = BookInfo();
    g_projectFile.clear();

    // With the example project open, the bus writes its special-data
    // package with the keys of the settings.
    const QString folder = m_home->path() + QStringLiteral("/Prj/demo/");
    QVERIFY(CopyDemoProject(folder));
    g_projectFile = folder + QStringLiteral("demo.zuz");
    g_projectFolder = folder;
    QString error;
    QVERIFY2(ProjectFile(g_projectFile)
                 .ReadBookInfo(&g_bookInfo, &g_tutorScriptPath, &g_tutorSourcePath, &error),
        qPrintable(error));
    g_projectOpen = true;
    frame->LoadScriptFile(folder + QStringLiteral("script/demo.script"));
    g_bookKeyFile = QuorvelTest::sourcePath(u"/tests/data/keys/test-book-keys.ini");
    QStringList opened;
    frame->m_openFolder = [&opened](const QString &f) {
        opened << f;
        return true;
    };
    const QString package = folder + QStringLiteral("demo.spd");
    QVERIFY(!QFile::exists(package));
    QSignalSpy finished(frame->Packages(), &CPackageController::packageFinished);
    QCOMPARE(bus->GenerateSpecialData(), 0); // started
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    QCOMPARE(finished.at(0).at(1).toString(), package);
    QVERIFY(QFileInfo(package).size() > 592);
    QCOMPARE(QFileInfo(package).size() % 16, 0);
    QCOMPARE(frame->StatusText(Indicator::Message), QStringLiteral("特殊数据已生成: ") + package);
    QCOMPARE(opened, QStringList { folder });
    QCOMPARE(g_projectFolder, folder);
    // The package is told before its job's thread has quite ended; closing
    // in between would rightly ask whether to stop the job.
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    frame->close();
}

void TestMainFrame::monthLogCommands()
{
    auto frame = startFrame();
    QVERIFY(frame);
    QFile::remove(MonthlyLogPath());
    QString boxText;
    QObject command; // no look is left once the command returns
    WhenShown(&command, ActiveModal, [&boxText](QWidget *box) {
        boxText = box->findChild<QLabel *>(QStringLiteral("text"))->text();
        box->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    });
    frame->SendCommand(Cmd::ViewMonthLog);
    QVERIFY(boxText.contains(QStringLiteral("没有当月日志文件")));

    QCOMPARE(WriteMonthlyLog(QStringLiteral("打开文件失败")), 1);
    frame->SendCommand(Cmd::ViewMonthLog);
    QVERIFY(frame->IsPaneTabOpen(Pane::WebView));
    QVERIFY(frame->m_pWebView->toPlainText().contains(QStringLiteral("打开文件失败")));
    frame->SendCommand(Cmd::DeleteMonthLog);
    QVERIFY(!QFile::exists(MonthlyLogPath()));
    frame->close();
}

void TestMainFrame::chooseStartPage()
{
    auto frame = startFrame();
    QVERIFY(frame);
    g_projectFile = QStringLiteral("/b/书.zuz");
    // Not confirmed (the dialog left without OK): the title names the project.
    frame->m_askStartPage = [](int &) { return false; };
    Q_EMIT frame->WM_CHOOSE_START_PAGE(1);
    QTRY_COMPARE(frame->windowTitle(), QStringLiteral("打开工程:/b/书.zuz"));
    QCOMPARE(frame->StatusText(59148), QStringLiteral("打开工程:/b/书.zuz"));

    QList<int> opened;
    frame->m_askStartPage = [](int &page) {
        page = 5;
        return true;
    };
    frame->m_goToPage = [&](int left, int right) { opened << left << right; };
    // The outline list on screen holds the pair's outlines.
    QAbstractItemModel *shown = frame->m_lstOutlines->model();
    QCOMPARE(shown, frame->m_outlineList);
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(1, 0).value;
    record.nSide = LeftSide;
    auto addOutline = [&] {
        frame->m_outlineList->InsertOutline(
            OutlineKey::fromParts(1, 0), QString(), QString(), QString(), record, false);
    };

    // A change of work mode with unsaved outlines keeps them (the next page
    // asks to save them).
    addOutline();
    g_workMode = 0;
    g_modified = true;
    Q_EMIT frame->WM_CHOOSE_START_PAGE(2);
    QTRY_COMPARE(opened, (QList<int> { 5, 6 }));
    QCOMPARE(g_workMode, 2);
    QCOMPARE(frame->StatusText(59145), QStringLiteral("抠图模式"));
    QCOMPARE(shown->rowCount(), 1);

    // Nothing modified: the other mode's outlines go.
    g_modified = false;
    opened.clear();
    Q_EMIT frame->WM_CHOOSE_START_PAGE(1);
    QTRY_COMPARE(opened, (QList<int> { 5, 6 }));
    QCOMPARE(g_workMode, 1);
    QCOMPARE(frame->StatusText(59145), QStringLiteral("测验模式"));
    QCOMPARE(shown->rowCount(), 0);

    // The same mode again leaves the list as it is.
    addOutline();
    opened.clear();
    Q_EMIT frame->WM_CHOOSE_START_PAGE(1);
    QTRY_COMPARE(opened, (QList<int> { 5, 6 }));
    QCOMPARE(shown->rowCount(), 1);
    frame->close();
}

void TestMainFrame::openingShowsWhatItDoes()
{
    auto frame = startFrame();
    QVERIFY(frame);
    const QString folder = m_home->path() + QStringLiteral("/Prj/demo/");
    QVERIFY(CopyDemoProject(folder));
    frame->m_askStartPage = [](int &) { return false; };

    // The progress window says what it waits for, not just "取消".
    frame->OpenProjectAsync(folder + QStringLiteral("demo.zuz"));
    auto *progress = frame->findChild<CProgressWnd *>();
    QVERIFY(progress);
    QCOMPARE(progress->ShownText(), QStringLiteral("正在打开工程,请稍等片刻\ndemo.zuz"));
    QTRY_VERIFY(g_projectOpen);
    QTRY_VERIFY(!frame->findChild<CProgressWnd *>());
    QTRY_VERIFY(!frame->Worker()->IsRunning());

    // A failed opening says so in the status bar, already while its message
    // is read.
    const QString bad = m_home->path() + QStringLiteral("/坏.zuz");
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cp936::encode(QStringLiteral("[设置]\r\n书本信息=0102\r\n")));
    }
    QString statusWhileAsked;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        statusWhileAsked = frame->StatusText(Indicator::Message);
        box->reject();
    });
    answer.start(10);
    frame->OpenProjectAsync(bad);
    QCOMPARE(frame->StatusText(Indicator::Message), QStringLiteral("正在打开工程,请稍等片刻"));
    QTRY_COMPARE(statusWhileAsked, QStringLiteral("打开书本失败"));
    QTRY_VERIFY(!frame->Worker()->IsRunning());
    QCOMPARE(frame->StatusText(Indicator::Message), QStringLiteral("打开书本失败"));
    QCOMPARE(g_projectFile, folder + QStringLiteral("demo.zuz"));
    frame->close();
}

void TestMainFrame::commandLinePath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    QTest::newRow("quoted") << QStringList { "quorvel", "\"/书本/a.zuz\"" } << "/书本/a.zuz";
    QTest::newRow("plain") << QStringList { "quorvel", "/书本/a.zuz" } << "/书本/a.zuz";
    QTest::newRow("split by the shell")
        << QStringList { "quorvel", "/my", "book.zuz" } << "/my book.zuz";
    QTest::newRow("one quote") << QStringList { "quorvel", "\"" } << "\"";
    QTest::newRow("none") << QStringList { "quorvel" } << "";
}

void TestMainFrame::commandLinePath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QCOMPARE(CMainApp::ProjectPathFromArguments(arguments), path);
}

QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
