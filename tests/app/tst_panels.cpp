// The pane commands, help, update, attribute help, the book's grid
// compensation, the quiz type of the whole book and the parsed-script pane on
// a real main frame, with the example project where one is needed.

#include "helper_framefixture.h"

#include "script/helper_tutor.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/panelscontroller.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "pageview/pagegrid.h"
#include "platform/privateprofile.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlstatic.h"

#include <QAction>
#include <QDockWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One message box as the panels controller requested it. It is filled by aggregate initialisation
// in init(), so the field order has to stay text, type, caption.
struct Shown
{
    QString text;
    unsigned type;
    QString caption;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each data row, so a row
// never sees the frame of the row before. The panels controller gets recording replacements for
// its boxes, document opening, program starts and grid editor; the tests send command numbers to
// the frame and then compare those records, the pane states and the stored files.
class TestPanels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void paneCommands_data();
    void paneCommands();
    void bookPicturesStayCheckedAndDisabled();
    void helpAndUpdate_data();
    void helpAndUpdate();
    void attributeHelp();
    void bookGrid();
    void bookGridFailureKeepsValues();
    void quizType();
    void parsedScriptFilledAfresh();

private:
    void openDemo();

    FrameFixture m_fixture;
    // Borrowed from m_fixture, which owns the frame; usable between init() and cleanup().
    CMainFrame *m_frame = nullptr;
    CPanelsController *m_panels = nullptr;
    QList<Shown> m_shown;
    QStringList m_opened;
    // One entry per started program: the program path first, then its arguments.
    QList<QStringList> m_started;
    // Stands in for the grid compensation editor: true accepts the changed values, false cancels.
    // A test that reaches the editor assigns it first, since calling an empty std::function
    // throws.
    std::function<bool(GridCompensation *)> m_edit;
    BoxAnswerer m_boxes; // boxes of project opening
};

void TestPanels::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    // The lookup goes by object name, so renaming the controller object makes the next check fail
    // for every test here.
    m_panels = m_frame->findChild<CPanelsController *>(QStringLiteral("panels"));
    QVERIFY(m_panels);
    // The same test object serves all tests and rows, so records left by the previous one have to
    // go before the hooks start appending.
    m_shown.clear();
    m_opened.clear();
    m_started.clear();
    m_panels->m_showMessage = [this](const QString &text, unsigned type, const QString &caption) {
        m_shown.append({ text, type, caption });
        return IDOK;
    };
    m_panels->m_openDocument = [this](const QString &path) {
        m_opened << path;
        return true;
    };
    m_panels->m_startProgram = [this](const QString &program, const QStringList &arguments) {
        m_started << (QStringList { program } + arguments);
        return true;
    };
    // m_edit is looked up when the editor is requested, not copied here, which lets a test assign
    // or swap it after init().
    m_panels->m_editCompensation = [this](GridCompensation *c) { return m_edit(c); };
}

void TestPanels::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

void TestPanels::openDemo()
{
    // The folder is joined directly with file names, so copyDemo() has to return it with a
    // trailing separator; an empty string means the copy failed.
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    QVERIFY(m_frame->Projects()->OpenProject(folder + "demo.zuz", true));
    QVERIFY(g_projectOpen);
    // Refreshes the actions at once, so a caller can read their enabled and checked states
    // straight after this helper.
    m_frame->UpdateCommandStates();
}

void TestPanels::paneCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("pane");
    // Whether the action carries a check mark once its pane is open. Rows with false still expect
    // the pane to open.
    QTest::addColumn<bool>("checks");

    QTest::newRow("勾勒列表") << 32965 << int(Pane::OutlineList) << true;
    QTest::newRow("脚本列表") << 32966 << int(Pane::ScriptList) << true;
    QTest::newRow("播放列表") << 32967 << int(Pane::Playlist) << true;
    QTest::newRow("书本信息") << 32969 << int(Pane::BookTree) << true;
    QTest::newRow("所见即所得") << 32986 << int(Pane::PageView2) << false;
    QTest::newRow("解析脚本") << 32997 << int(Pane::ParsedScriptList) << true;
    // Greyed in the menus, reached by their keys.
    QTest::newRow("未被识别") << 32993 << int(Pane::UnrecognisedList) << false;
    QTest::newRow("勾勒总数") << 32994 << int(Pane::OutlineTotals) << false;
}

void TestPanels::paneCommands()
{
    QFETCH(int, command);
    QFETCH(int, pane);
    QFETCH(bool, checks);
    QDockWidget *dock = m_frame->PaneDock(pane);
    // Starting from a hidden pane gives an unchecked action and makes the later tab check depend
    // on the command itself.
    dock->hide();
    m_frame->UpdateCommandStates();
    QAction *action = m_frame->Action(command);
    QCOMPARE(action->isChecked(), false);
    QVERIFY(m_frame->SendCommand(command));
    QVERIFY(m_frame->IsPaneTabOpen(pane));
    // Opening the pane is followed by an explicit refresh, because the check mark is read from the
    // action and not from the dock.
    m_frame->UpdateCommandStates();
    QCOMPARE(action->isChecked(), checks);
    // These two commands have just opened their panes through SendCommand() although their actions
    // are disabled: the menu state does not block the command.
    const bool menuDisabled = command == 32993 || command == 32994;
    QCOMPARE(action->isEnabled(), !menuDisabled);
}

void TestPanels::bookPicturesStayCheckedAndDisabled()
{
    // With both list panes hidden the action is still expected to be checked, so its mark does not
    // depend on them being open.
    for (int pane : { Pane::OutlineList, Pane::ScriptList })
        m_frame->PaneDock(pane)->hide();
    m_frame->UpdateCommandStates();
    QAction *action = m_frame->Action(32968);
    QVERIFY(action->isChecked());
    QVERIFY(!action->isEnabled());
    openDemo();
    QVERIFY(action->isChecked());
    QVERIFY(!action->isEnabled());
}

void TestPanels::helpAndUpdate_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("missingText");
    QTest::addColumn<QString>("caption");
    // The column type has to match both the streamed flags and QFETCH exactly, hence unsigned as
    // in Shown::type.
    QTest::addColumn<unsigned>("type");

    QTest::newRow("help") << int(Cmd::Help) << "help.chm"
                          << "帮助文档不存在，重新安装可能解决此问题"
                          << "提示" << MB_OK;
    QTest::newRow("update") << 32931 << "Updater.exe"
                            << "升级程序不存在，重新安装可能解决此问题"
                            << "温馨提示" << MB_ICONEXCLAMATION;
}

// Runs each command twice, first with its file absent from the fixture's home folder and then with
// it present.
void TestPanels::helpAndUpdate()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, missingText);
    QFETCH(QString, caption);
    QFETCH(unsigned, type);
    // Absent: the box, and nothing started.
    QVERIFY(m_frame->SendCommand(command));
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.at(0).text, missingText);
    QCOMPARE(m_shown.at(0).caption, caption);
    QCOMPARE(m_shown.at(0).type, type);
    QVERIFY(m_opened.isEmpty() && m_started.isEmpty());

    // An empty file is enough, as the hooks launch nothing; what changes the outcome is that the
    // file exists at this path.
    const QString path = m_fixture.home->filePath(file);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Drops the box of the first run, so that the emptiness check below speaks for the second run
    // alone.
    m_shown.clear();
    QVERIFY(m_frame->SendCommand(command));
    QVERIFY(m_shown.isEmpty());
    // Help goes through the document hook with the bare path, the update through the program hook
    // with one argument. Comparing whole lists also proves that the absent-file run added nothing
    // and that this run added one entry.
    if (command == Cmd::Help)
        QCOMPARE(m_opened, QStringList { path });
    else
        QCOMPARE(m_started, (QList<QStringList> { QStringList { path, QStringLiteral("/-m") } }));
}

void TestPanels::attributeHelp()
{
    // Greyed in the menu; the command still fills the information pane.
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(32980)->isEnabled());
    QVERIFY(m_frame->SendCommand(32980));
    QVERIFY(m_frame->IsPaneTabOpen(Pane::InfoLabel));
    const QString html = m_frame->m_pInfoLabel->GetHtmlText();
    const QStringList headings = { "<h2>勾勒属性(第4(D)列):</h2><br><table>",
        "<h2>语音属性(第2(B)列):</h2><br><table>", "<h2>文本属性(第4(D)列):</h2><br><table>",
        "<h2>图片属性(第4(D)列):</h2><br><table>", "<h2>特殊数据(第8(H)列)属性:</h2><br><table>",
        "<h2>测验题型(第4(D)列):</h2><br><table>" };
    // Each search starts where the previous heading was found, so the headings must appear in this
    // order as well as exist.
    int at = 0;
    for (const QString &heading : headings) {
        const int found = html.indexOf(heading, at);
        // indexOf() gives -1 for a missing or misplaced heading, which is below any value of at
        // and fails here with that heading as the message.
        QVERIFY2(found >= at, qPrintable(heading));
        at = found;
    }
    // The terms add up to 158 rows. Adding or removing a keyword in any of the tables changes the
    // sum, and the matching term has to follow.
    QCOMPARE(html.count(QStringLiteral("<tr>")), 60 + 27 + 39 + 6 + 17 + 9);
    QCOMPARE(html.count(QStringLiteral("</table>")), 6);
    // The markup is compared literally, including "color=blue" without spaces and "color =
    // magenta" with them.
    QVERIFY(html.startsWith(QStringLiteral("<h2>勾勒属性(第4(D)列):</h2><br><table><tr><td><font "
                                           "color=blue>wod</font></td><td><font color = "
                                           "magenta>单词</font></td></tr>")));
    // The quiz kinds start with the empty keyword.
    QVERIFY(html.contains(QStringLiteral("<tr><td><font color=blue></font></td><td><font color = "
                                         "magenta>认读测验</font></td></tr>")));
}

// Takes the command through three states: no project, an accepted edit and a cancelled edit. The
// later steps build on the values stored by the earlier ones.
void TestPanels::bookGrid()
{
    int runs = 0;
    m_edit = [&runs](GridCompensation *c) {
        // Counts editor calls, so the test can tell that the command stopped before the editor
        // when no project was open.
        ++runs;
        // A project without the section shows zeros.
        if (*c != GridCompensation())
            return false;
        // The first offset is the vertical one: 4 is read back below as nVertical.
        c->offsets = { 4, -2 };
        c->locating.nLocateMode = 1;
        return true;
    };
    // Without a project the command is not offered.
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(32981)->isEnabled());
    m_frame->SendCommand(32981);
    QCOMPARE(runs, 0);

    openDemo();
    // g_projectFolder is read after openDemo(), since the path has to point into the project just
    // opened.
    const QString ini = GridIniPath(g_projectFolder);
    // Removing the section makes the editor start from default values, which the callback insists
    // on: anything else returns false, counts as cancelled and leaves the expected box out.
    PrivateProfile::deleteSection(ini, QStringLiteral("网格补偿"));
    QVERIFY(m_frame->Action(32981)->isEnabled());
    QVERIFY(m_frame->SendCommand(32981));
    QCOMPARE(runs, 1);
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.at(0).text, QStringLiteral("设置成功!"));
    QCOMPARE(m_shown.at(0).type, MB_OK | MB_ICONINFORMATION);
    QCOMPARE(m_shown.at(0).caption, QStringLiteral("温馨提示"));
    for (const char *key : { "水平和垂直网格", "水平和垂直网格微调", "垂直网格定位" })
        QVERIFY(PrivateProfile::hasKey(ini, QStringLiteral("网格补偿"), QString::fromUtf8(key)));
    GridCompensation stored;
    ReadGridCompensation(ini, &stored, nullptr);
    QCOMPARE(stored.offsets.nVertical, 4);
    QCOMPARE(stored.locating.nLocateMode, 1);

    // Cancelled: nothing is written, no box.
    m_edit = [](GridCompensation *c) {
        // The values are changed before cancelling, so a save that ignored the result would store
        // 9 where 4 is still expected.
        c->offsets = { 9, 9 };
        return false;
    };
    m_shown.clear();
    m_frame->SendCommand(32981);
    QVERIFY(m_shown.isEmpty());
    ReadGridCompensation(ini, &stored, nullptr);
    QCOMPARE(stored.offsets.nVertical, 4);
}

void TestPanels::bookGridFailureKeepsValues()
{
    openDemo();
    // The grid file is a link out of the project: the save is refused and
    // the file it points at keeps its values.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("grid.ini"));
    GridCompensation earlier;
    earlier.offsets = { 1, 2 };
    // The target is written in the real format first, so the final comparison reads genuine
    // earlier values and not defaults.
    QVERIFY(WriteGridCompensation(target, earlier));
    const QString ini = GridIniPath(g_projectFolder);
    // QFile::link() does not replace an existing file, so the name has to be free first. The
    // result is not checked because the file may not be there.
    QFile::remove(ini);
    QVERIFY(QFile::link(target, ini));
    m_edit = [](GridCompensation *c) {
        c->offsets = { 5, 6 };
        return true;
    };
    QVERIFY(m_frame->SendCommand(32981));
    QCOMPARE(m_shown.size(), 1);
    // Just the start of the text is compared, leaving room for details after it.
    QVERIFY(m_shown.at(0).text.startsWith(QStringLiteral("设置失败!")));
    QCOMPARE(m_shown.at(0).type, MB_OK | MB_ICONWARNING);
    GridCompensation stored;
    // Reads the link's target directly, and compares the whole structure: { 1, 2 } must have
    // survived the attempt to store { 5, 6 }.
    ReadGridCompensation(target, &stored, nullptr);
    QCOMPARE(stored, earlier);
}

void TestPanels::quizType()
{
    // The example project with a quiz section for page 1.
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    CScriptList file;
    QVERIFY(file.LoadScriptFile(folder + "script/demo.script") > 0);
    QList<ScriptRow> rows = file.Rows();
    // Cells are split at each bar and empty parts are kept, so positions hold: "quiz|||p1" puts
    // "quiz" in cell 0 and "p1" in cell 3, and the second row leaves cell 3 empty with "apple" in
    // cell 4.
    for (const char *cells : { "quiz|||p1", "1|c0|question||apple" }) {
        ScriptRow row;
        const QStringList parts = QString::fromUtf8(cells).split(u'|');
        for (int i = 0; i < parts.size(); ++i)
            row.cells[size_t(i)] = parts.at(i);
        rows.append(row);
    }
    file.SetRows(rows);
    // The rows must be on disk before the project is opened, because opening loads the script.
    // openDemo() is not used here, as it would take another copy without them.
    QVERIFY(file.SaveScriptFile(folder + "script/demo.script"));
    QVERIFY(m_frame->Projects()->OpenProject(folder + "demo.zuz", true));
    CScriptList &script = *m_frame->m_scriptList;
    // The question was appended last, so it is the last row; the text check below confirms that
    // before its attribute is relied on.
    const int quizRow = script.GetItemCount() - 1;
    QCOMPARE(script.GetItemText(quizRow, SCRIPT_COL_TEXT), QStringLiteral("question"));

    QVERIFY(m_frame->SendCommand(32985)); // 屏幕点击
    QCOMPARE(script.GetItemText(quizRow, SCRIPT_COL_ATTR), QStringLiteral("screen"));
    QCOMPARE(g_bookInfo.nQuizType, 2);
    BookInfo stored;
    QString tutor, source, error;
    // Reads the project file again, showing that the type was saved and not just set in
    // g_bookInfo.
    QVERIFY(ProjectFile(g_projectFile).ReadBookInfo(&stored, &tutor, &source, &error));
    QCOMPARE(stored.nQuizType, 2);
    QVERIFY(m_frame->SendCommand(32984)); // 书本点击
    // Type 1 is written as an empty attribute, so going back from type 2 has to clear "screen".
    QCOMPARE(script.GetItemText(quizRow, SCRIPT_COL_ATTR), QString());
    QCOMPARE(g_bookInfo.nQuizType, 1);
    QVERIFY(ProjectFile(g_projectFile).ReadBookInfo(&stored, &tutor, &source, &error));
    QCOMPARE(stored.nQuizType, 1);
    QVERIFY(m_shown.isEmpty());

    // Without a project neither command is offered.
    g_projectOpen = false;
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(32984)->isEnabled());
    QVERIFY(!m_frame->Action(32985)->isEnabled());
}

// Shows the pane twice from the same parsed rows and then compares it cell by cell with them.
void TestPanels::parsedScriptFilledAfresh()
{
    auto *tutoring = m_frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
    QVERIFY(tutoring);
    CTutorList *tutor = tutoring->TutorList();
    fillTutor(*tutor, { "&&&&课", "####课文解析", "|旁白|2 第二段", "|旁白|第三行" });
    tutor->ConvertToScript(*m_frame->m_scriptList);
    const CScriptList &rows = tutor->ScriptRows();
    // Guards the comparisons below, which would pass without testing anything if the conversion
    // gave no rows.
    QVERIFY(rows.GetItemCount() > 0);

    QStandardItemModel *pane = m_frame->m_lstParsedScript->ItemModel();
    // The second pass catches a fill that appends: with n parsed rows the pane would then hold 2n.
    for (int use = 0; use < 2; ++use) {
        QVERIFY(m_frame->SendCommand(32997));
        QCOMPARE(pane->rowCount(), rows.GetItemCount());
    }
    QVERIFY(m_frame->IsPaneTabOpen(Pane::ParsedScriptList));
    for (int row = 0; row < rows.GetItemCount(); ++row) {
        // item() returns null for a cell that was never set, so the pane has to create an item
        // even where the text is empty.
        for (int column = 0; column < pane->columnCount(); ++column)
            QCOMPARE(pane->item(row, column)->text(), rows.GetItemText(row, column));
    }
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
