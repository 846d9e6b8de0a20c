// The work modes (F2, F3, F4) and the display commands on a real main frame
// with a copy of the example project: the start-page question, the mode kept
// in the project file, zoom and its limit, the display switches, colours and
// line widths.

#include "helper_buttons.h"
#include "helper_frame.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/widgets/displaycontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/workmodecontroller.h"
#include "base/inifile.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QAction>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

// Drives a real, shown main frame with key presses and command ids, then checks the program's
// globals, the actions' texts and marks, and what reached the project or ini file. Qt Test calls
// init() before each data row and cleanup() after it. init() replaces the start-page question and
// the page jump with lambdas that record into the members here, so no dialog waits for a user.
// Tests that need a project call openDemo() first. The globals outlive the frame, so cleanup()
// must reset them or one row would leak into the next.
class TestWorkModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void withoutProjectOpensOne_data();
    void withoutProjectOpensOne();
    void studyAndQuizAskForStartPage_data();
    void studyAndQuizAskForStartPage();
    void cancelledQuestionStopsMode();
    void cutOutNeedsVideos();
    void zoom();
    void displaySwitches();
    void colours_data();
    void colours();
    void lineWidths_data();
    void lineWidths();

private:
    void openDemo();
    int storedMode() const;
    bool checked(int id) const { return m_frame->Action(id)->isChecked(); }

    // init() replaces these folders for each row, which deletes the previous ones from disk;
    // cleanup() has destroyed the old frame by then.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    // Each page jump appends its left and right page, so one jump to page 3 leaves 3, 4.
    QList<int> m_opened;
    int m_startPageAsked = 0;
    // What the replaced start-page question returns; false plays a cancelled question.
    bool m_startPageOk = true;
};

void TestWorkModes::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    m_opened.clear();
    m_startPageAsked = 0;
    m_startPageOk = true;
    // The page is set to 3 even when the answer is false, so a mode that ignored the cancel would
    // show up as an entry in m_opened.
    m_frame->m_askStartPage = [this](int &page) {
        ++m_startPageAsked;
        page = 3;
        return m_startPageOk;
    };
    m_frame->m_goToPage = [this](int left, int right) { m_opened << left << right; };
}

void TestWorkModes::cleanup()
{
    // The frame goes first, so it never lives on with globals reset under it. The mode is then set
    // by hand, because tests count on starting in StudyMode.
    m_frame.reset();
    ResetApplicationState();
    g_workMode = StudyMode;
}

void TestWorkModes::openDemo()
{
    // The trailing slash matters: file names are appended straight to this path here and below.
    const QString folder = m_projects->path() + QStringLiteral("/demo/");
    QVERIFY(CopyDemoProject(folder));
    g_projectFile = folder + QStringLiteral("demo.zuz");
    g_projectFolder = folder;
    g_projectOpen = true;
    // An unmodified project changes mode without a save question; cancelledQuestionStopsMode()
    // sets the flag again to get one.
    g_modified = false;
    m_frame->LoadScriptFile(folder + QStringLiteral("script/demo.script"));
    QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
}

int TestWorkModes::storedMode() const
{
    // Reads the file anew on each call, so it tells what was written and not what g_workMode
    // holds. It needs the path set by openDemo().
    return ProjectFile(g_projectFile).ReadWorkState().workMode;
}

void TestWorkModes::withoutProjectOpensOne_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("F2") << int(Qt::Key_F2);
    QTest::newRow("F3") << int(Qt::Key_F3);
    QTest::newRow("F4") << int(Qt::Key_F4);
}

void TestWorkModes::withoutProjectOpensOne()
{
    QFETCH(int, key);
    int opens = 0;
    // The counter takes the place of the real open command, so no project gets opened and the mode
    // has to stay as it was.
    m_frame->SetCommandHandler(Cmd::FileOpen, [&opens] { ++opens; });
    QVERIFY(m_frame->DispatchKey(key, Qt::NoModifier));
    QCOMPARE(opens, 1);
    QCOMPARE(m_startPageAsked, 0);
    QCOMPARE(g_workMode, int(StudyMode));
}

void TestWorkModes::studyAndQuizAskForStartPage_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("status");
    QTest::newRow("F3 confirmed") << int(Qt::Key_F3) << true << int(QuizMode) << "测验模式";
    // A cancelled question keeps the mode and writes it back as it was.
    QTest::newRow("F3 cancelled") << int(Qt::Key_F3) << false << int(StudyMode) << "勾勒模式";
    // Ends in StudyMode like the cancelled row but expects another status text, so the text cannot
    // be derived from the mode value alone.
    QTest::newRow("F2 from quiz") << int(Qt::Key_F2) << true << int(StudyMode) << "学习模式";
}

void TestWorkModes::studyAndQuizAskForStartPage()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    QFETCH(int, mode);
    QFETCH(QString, status);
    openDemo();
    // F2 has to start from another mode, or StudyMode at the end would prove nothing.
    if (key == Qt::Key_F2)
        g_workMode = QuizMode;
    g_pageOpen = true;
    // Overwrites the stored mode, so the storedMode() check below passes only if the command
    // writes the file, on the cancelled row too.
    QVERIFY(ProjectFile(g_projectFile).WriteWorkMode(7));
    m_startPageOk = confirmed;
    QVERIFY(m_frame->DispatchKey(key, Qt::NoModifier));
    QCOMPARE(m_startPageAsked, 1);
    // Set to true above, so this shows that the command closes the page even when the question is
    // cancelled.
    QVERIFY(!g_pageOpen);
    QCOMPARE(g_workMode, mode);
    QCOMPARE(storedMode(), mode);
    QCOMPARE(m_opened, confirmed ? (QList<int> { 3, 4 }) : QList<int>());
    QCOMPARE(m_frame->StatusText(Indicator::Mode), status);
}

void TestWorkModes::cancelledQuestionStopsMode()
{
    openDemo();
    g_modified = true;
    ButtonAnswerer answerer({ IDCANCEL });
    QVERIFY(m_frame->DispatchKey(Qt::Key_F3, Qt::NoModifier));
    QCOMPARE(answerer.texts.size(), 1);
    // Cancelling the first box ends the command before the start page is asked for.
    QCOMPARE(m_startPageAsked, 0);
    QCOMPARE(g_workMode, int(StudyMode));
    QVERIFY(g_modified);
}

void TestWorkModes::cutOutNeedsVideos()
{
    openDemo();
    // The demo's script has one video item (dog_hl on page 3).
    QVERIFY(m_frame->DispatchKey(Qt::Key_F4, Qt::NoModifier));
    QCOMPARE(g_workMode, int(CutOutMode));
    QCOMPARE(storedMode(), int(CutOutMode));
    QCOMPARE(m_startPageAsked, 0);
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_frame->StatusText(Indicator::Mode), QStringLiteral("抠图模式"));

    // Back to StudyMode, so that the last check can tell a refused F4 from the mode left by the
    // first one.
    g_workMode = StudyMode;
    CScriptList &script = *m_frame->m_scriptList;
    // Blanks the video column of each row in the loaded list; the script file on disk is not
    // touched.
    for (int row = 0; row < script.GetItemCount(); ++row)
        script.SetItemText(row, SCRIPT_COL_VIDEO, QString());
    ButtonAnswerer answerer;
    QVERIFY(m_frame->DispatchKey(Qt::Key_F4, Qt::NoModifier));
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY(answerer.texts.first().contains(QStringLiteral("书本没有视频数据,无需抠图")));
    QCOMPARE(g_workMode, int(StudyMode));
}

void TestWorkModes::zoom()
{
    m_frame->SendCommand(Cmd::ZoomActual);
    m_frame->UpdateCommandStates();
    QAction *in = m_frame->Action(Cmd::ZoomIn);
    QAction *out = m_frame->Action(Cmd::ZoomOut);
    QCOMPARE(in->text(), QStringLiteral("放大"));
    QCOMPARE(out->text(), QStringLiteral("缩小"));
    QVERIFY(!in->isChecked() && !out->isChecked());
    QVERIFY(checked(Cmd::ZoomActual));

    m_frame->SendCommand(Cmd::ZoomIn);
    // One step adds 10 to the 100 set above, and both views must follow.
    QCOMPARE(m_frame->m_pView->Zoom(), 110);
    QCOMPARE(m_frame->m_pView2->Zoom(), 110);
    QCOMPARE(in->text(), QStringLiteral("放大(110)%"));
    QVERIFY(in->isChecked());
    QVERIFY(!checked(Cmd::ZoomActual));

    // Zooming out stops at 10 %.
    for (int i = 0; i < 15; ++i)
        m_frame->SendCommand(Cmd::ZoomOut);
    // At 10 a step, 110 reaches the minimum after ten of the fifteen commands; the other five must
    // change nothing.
    QCOMPARE(m_frame->m_pView->Zoom(), CImageView::MinimumZoom);
    QCOMPARE(out->text(), QStringLiteral("缩小(10)%"));
    QVERIFY(out->isChecked());
    m_frame->SendCommand(Cmd::ZoomActual);
    QCOMPARE(m_frame->m_pView->Zoom(), 100);
}

void TestWorkModes::displaySwitches()
{
    m_frame->SendCommand(32843); // 显示所有
    QVERIFY(g_showGrid && g_showCells && g_showPageFrame);
    m_frame->UpdateCommandStates();
    QVERIFY(checked(32843));
    QVERIFY(!checked(32839));
    // The grid is on at this point, so the command turns it off. That alone takes the mark from
    // 32843 and gives it to 32839.
    m_frame->SendCommand(32840); // 显示网格
    m_frame->UpdateCommandStates();
    QVERIFY(!g_showGrid);
    QVERIFY(!checked(32843));
    QVERIFY(checked(32839));
    QVERIFY(!checked(32840));
    m_frame->SendCommand(32839); // 仅显示图片
    QVERIFY(!g_showGrid && !g_showCells && !g_showPageFrame);

    // The page items show which pages are on screen and change nothing.
    g_showLeftPage = true;
    // Only the left page is on, so exactly one of the three page items, 32837, may carry the mark.
    g_showRightPage = false;
    m_frame->SendCommand(32836);
    m_frame->UpdateCommandStates();
    QVERIFY(m_frame->Action(32836)->isEnabled());
    QVERIFY(checked(32837));
    QVERIFY(!checked(32836));
    QVERIFY(!checked(32838));
    QVERIFY(g_showLeftPage && !g_showRightPage);
}

void TestWorkModes::colours_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("changed");
    // Picking the pen's colour for the fill or the hidden outline brings up a question, and No
    // keeps the old colour. The grid row would answer No as well, but its colour changes because
    // nothing is asked.
    QTest::newRow("fill like pen, No") << 32885 << int(IDNO) << true << false;
    QTest::newRow("fill like pen, Yes") << 32885 << int(IDYES) << true << true;
    QTest::newRow("hidden like pen, No") << 32924 << int(IDNO) << true << false;
    QTest::newRow("grid, never asked") << 32847 << int(IDNO) << false << true;
}

void TestWorkModes::colours()
{
    QFETCH(int, command);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, changed);
    auto *display = m_frame->findChild<CDisplayController *>();
    QVERIFY(display);
    // The pen gets the colour the replaced dialog will pick, and the other three a different one,
    // so a change is visible.
    g_penColor = 0x0000FF;
    g_fillColor = g_hiddenOutlineColor = g_gridColor = 0x00FF00;
    display->m_pickColor = [](COLORREF *color) {
        *color = 0x0000FF;
        return true;
    };
    ButtonAnswerer answerer({ answer });
    m_frame->SendCommand(command);
    QCOMPARE(answerer.texts.size(), asked ? 1 : 0);
    const COLORREF now = command == 32885 ? g_fillColor
        : command == 32924                ? g_hiddenOutlineColor
                                          : g_gridColor;
    QCOMPARE(now, changed ? COLORREF(0x0000FF) : COLORREF(0x00FF00));

    // Cancelling the colour dialog changes nothing and asks nothing.
    display->m_pickColor = [](COLORREF *) { return false; };
    // A third value, unlike both colours used above, so any write by the cancelled dialog would
    // show.
    g_gridColor = 0x123456;
    m_frame->SendCommand(32847);
    QCOMPARE(g_gridColor, COLORREF(0x123456));
}

void TestWorkModes::lineWidths_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("refused");
    QTest::newRow("cells") << 32851 << "单元格线宽"
                           << "3" << 3 << false;
    QTest::newRow("grid, leading digits") << 32852 << "网格线宽"
                                          << " 4px" << 4 << false;
    // Text without a number counts as 0, which is accepted and stored; only the negative row is
    // refused.
    QTest::newRow("page frame, no number") << 32850 << "页线宽"
                                           << "abc" << 0 << false;
    QTest::newRow("negative refused") << 32851 << "单元格线宽"
                                      << "-2" << 5 << true;
}

void TestWorkModes::lineWidths()
{
    QFETCH(int, command);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(int, width);
    QFETCH(bool, refused);
    auto *display = m_frame->findChild<CDisplayController *>();
    // All three start at 5, so the prompt must offer "5" whichever command runs, and a refused
    // width must leave 5.
    g_cellLineWidth = g_gridLineWidth = g_pageLineWidth = 5;
    QString shown;
    display->m_askText = [&](const QString &current, QString *entered) {
        shown = current;
        *entered = typed;
        return true;
    };
    ButtonAnswerer answerer;
    m_frame->SendCommand(command);
    QCOMPARE(shown, QStringLiteral("5"));
    const int now = command == 32851 ? g_cellLineWidth
        : command == 32852           ? g_gridLineWidth
                                     : g_pageLineWidth;
    QCOMPARE(now, width);
    QCOMPARE(answerer.texts.size(), refused ? 1 : 0);
    // Written to the program ini file at once (a refused width not at all).
    const CIniFile ini(GetProgramIniPath());
    // -99 is the fallback for a missing key. init() made a fresh program folder, so a refused -2
    // reads back as -99, while an accepted " 4px" reads back as 4.
    QCOMPARE(ini.GetInt(CSettings::SectionSettings(), key, -99), refused ? -99 : width);
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestWorkModes)
#include "tst_workmodes.moc"
