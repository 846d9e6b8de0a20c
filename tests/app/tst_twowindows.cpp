// A project is edited in one window at a time: a second window of the
// program (a second frame here, with the lock of its own) is refused the
// project another window has open, changes nothing on disk, and keeps what
// it had open; the window that holds the project opens it again by any of
// its names, and lets go of it when it goes.
//
// Other programs are not kept out. A plain process writing the project's
// files while a window has the project open (forked from the test, as
// helper_otherinstance.h does) loses nothing to the window without a word:
// the window's save of an outline file the other program changed since this
// window read it asks whose outlines the file keeps, and each answer does
// what it says; the grid file and the book record, which a window changes
// one record and one field at a time over what the file holds at that
// moment, keep the other program's values; 调整书本网格 and F10 do not
// write over what the other program saved meanwhile.

#include "helper_buttons.h"
#include "helper_folderbytes.h"
#include "helper_framefixture.h"
#include "helper_otherinstance.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/gridcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/panelscontroller.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "pageview/gridcompensationsave.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagegrid.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/gridbasepointdlg.h"
#include "pageview/widgets/gridcountdlg.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// Where the file at path puts outline `number`'s left edge; -1 when it holds
// no such outline.
int fileLeft(const QString &path, int number)
{
    OutlineFileContent content;
    if (!ReadOutlineFile(path, &content, nullptr))
        return -1;
    for (const OutlineRecord &record : std::as_const(content.records)) {
        if (record.key().mainNumber() == number)
            return record.geo.nLeft;
    }
    return -1;
}

// Where a window's list puts outline `number`'s left edge; -1 without it.
int listLeft(CMainFrame *frame, int number)
{
    const COutlineList *list = frame->m_outlineList;
    const int row = list->FindRow(number, 0);
    ShapeGeometry shape;
    return row >= 0 && list->GetRowShape(row, &shape) ? shape.nLeft : -1;
}

// Moves outline `number` right by dx in the window, as a drag of it does.
bool moveOutline(CMainFrame *frame, int number, int dx)
{
    COutlineList *list = frame->m_outlineList;
    const int row = list->FindRow(number, 0);
    ShapeGeometry shape;
    if (row < 0 || !list->GetRowShape(row, &shape))
        return false;
    for (qint16 *x : { &shape.nX1, &shape.nX2, &shape.nLeft, &shape.nRight })
        *x = qint16(*x + dx);
    g_modified = true;
    return list->SetRowShape(row, shape);
}

// The save command of the window's menu (保存勾勒信息).
void saveOutlines(CMainFrame *frame)
{
    frame->UpdateCommandStates();
    QAction *save = frame->Action(Cmd::SaveOutlines);
    QVERIFY(save && save->isEnabled());
    save->trigger();
}

// Fills the grid dialog of type T with the values once it opens, and
// presses OK.
template <typename T> void whenOpen(QList<int> values)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, values] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        const QList<QSpinBox *> fields = dialog->template findChildren<QSpinBox *>();
        for (int i = 0; i < values.size() && i < fields.size(); ++i)
            fields[i]->setValue(values[i]);
        dialog->accept();
    });
    timer->start(10);
}

// Opens path in the frame through its project commands' one way in (the
// command line, 打开工程, the recent list and dropped files all take it) and
// waits for the opening to end; false when it did not start.
bool openIn(CMainFrame *frame, const QString &path)
{
    // The frame names the project in its title once the start page is
    // chosen, or its question closed without one.
    frame->setWindowTitle(QString());
    if (frame->Projects()->OpenProjectAsync(path) != 1)
        return false;
    return QTest::qWaitFor([&] {
        return frame->windowTitle().startsWith(QStringLiteral("打开工程:"))
            && !frame->Worker()->IsRunning() && !QApplication::activeModalWidget();
    });
}

// The boxes that refused a window the project another window has open.
QStringList refusals(const BoxAnswerer &boxes)
{
    return boxes.texts.filter(QStringLiteral("已在另一个Quorvel窗口中打开"));
}

// The program's other windows share its state: whose project the state
// shows once the frame's opening ended.
bool shows(const QString &projectFile)
{
    return g_projectOpen && g_projectFile == projectFile;
}

} // namespace

class TestTwoWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondFrameIsRefused_data();
    void secondFrameIsRefused();
    void refusedOpeningKeepsTheFramesProject();
    void saveAfterAnotherProgramAsks_data();
    void saveAfterAnotherProgramAsks();
    void changeAfterTheQuestionIsNotWrittenOver();
    void gridRecordOfAnotherProgramStays();
    void gridCompensationOfAnotherProgramStays();
    void scriptCopyChangedElsewhereIsAskedAbout_data();
    void scriptCopyChangedElsewhereIsAskedAbout();
    void recordFieldOfAnotherProgramStays();

private:
    // A window on the copy, with page 1 on show.
    CMainFrame *openWindow(std::unique_ptr<CMainFrame> &frame);

    FrameFixture m_fixture;
    std::unique_ptr<CMainFrame> m_a;
    std::unique_ptr<CMainFrame> m_b;
    std::unique_ptr<CMainFrame> m_c;
    QString m_folder;
    QString m_page1;
};

void TestTwoWindows::init()
{
    m_fixture.startFolders();
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    m_page1 = OutlineFileForPage(m_folder, 1, 0);
    QVERIFY(QFile::exists(m_page1));
}

void TestTwoWindows::cleanup()
{
    g_modified = false;
    for (std::unique_ptr<CMainFrame> *frame : { &m_a, &m_b, &m_c }) {
        if (*frame)
            (*frame)->Worker()->CancelAndWait();
        frame->reset();
    }
    m_fixture.stop();
}

CMainFrame *TestTwoWindows::openWindow(std::unique_ptr<CMainFrame> &frame)
{
    frame = startShownFrame();
    if (!frame)
        return nullptr;
    m_fixture.frame = nullptr;
    g_projectFile = m_folder + QStringLiteral("demo.zuz");
    g_projectFolder = m_folder;
    SetWriteRoot(m_folder);
    if (!ProjectFile(g_projectFile)
             .ReadBookInfo(&g_bookInfo, &g_tutorScriptPath, &g_tutorSourcePath, nullptr))
        return nullptr;
    g_projectOpen = true;
    g_workMode = StudyMode;
    frame->LoadScriptFile(m_folder + QStringLiteral("script/demo.script"));
    g_pageOpen = false;
    if (!frame->GoToPage(1, 2) || frame->m_outlineList->GetItemCount() == 0)
        return nullptr;
    return frame.get();
}

void TestTwoWindows::secondFrameIsRefused_data()
{
    // How the second window names the project the first has open
    // (demo.zuz), relative to the folder of the copies.
    QTest::addColumn<QString>("path");
    QTest::newRow("the same project file") << QStringLiteral("demo/demo.zuz");
    QTest::newRow("the folder's other project file") << QStringLiteral("demo/demo.uvprj");
    QTest::newRow("through a link to the folder") << QStringLiteral("链接/demo.zuz");
    QTest::newRow("a link to the project file") << QStringLiteral("快捷方式.zuz");
}

// Window A opens the copy; window B, a frame of the same program, is
// refused it whatever name it gives it: one box names the folder and why,
// nothing on disk changes, B opens nothing. A opens it again by that name
// as ever, and once A is gone B opens it.
void TestTwoWindows::secondFrameIsRefused()
{
    QFETCH(QString, path);
    const QString copies = m_fixture.projects->path() + u'/';
    QVERIFY(QFile::link(m_folder, copies + QStringLiteral("链接")));
    QVERIFY(QFile::link(
        m_folder + QStringLiteral("demo.zuz"), copies + QStringLiteral("快捷方式.zuz")));
    path = copies + path;
    BoxAnswerer boxes;
    m_a = startShownFrame();
    QVERIFY(m_a);
    m_fixture.frame = nullptr;
    QVERIFY(openIn(m_a.get(), m_folder + QStringLiteral("demo.zuz")));
    QVERIFY(shows(m_folder + QStringLiteral("demo.zuz")));
    const QMap<QString, QByteArray> before = FolderBytes(m_folder);

    m_b = startShownFrame();
    QVERIFY(m_b);
    QSignalSpy bOpened(m_b->Projects(), &CProjectController::projectOpened);
    QCOMPARE(m_b->Projects()->OpenProjectAsync(path), 0);
    QTRY_COMPARE(refusals(boxes).size(), 1);
    QVERIFY(!m_b->Worker()->IsRunning());
    QVERIFY(bOpened.isEmpty());
    QCOMPARE(FolderBytes(m_folder), before);
    QVERIFY(shows(m_folder + QStringLiteral("demo.zuz")));

    // The window that holds the project is never refused by its own hold.
    QVERIFY(openIn(m_a.get(), path));
    QCOMPARE(refusals(boxes).size(), 1);

    m_a->Worker()->CancelAndWait();
    m_a.reset();
    QVERIFY(openIn(m_b.get(), path));
    QCOMPARE(refusals(boxes).size(), 1);
    QCOMPARE(bOpened.size(), 1);
}

// A refused opening keeps the window's own project, and the window's hold
// of it: a third window is refused that one in its turn.
void TestTwoWindows::refusedOpeningKeepsTheFramesProject()
{
    const QString other = m_fixture.projects->path() + QStringLiteral("/另一本/");
    QVERIFY(CopyDemoProject(other));
    BoxAnswerer boxes;
    m_a = startShownFrame();
    m_b = startShownFrame();
    m_c = startShownFrame();
    QVERIFY(m_a && m_b && m_c);
    m_fixture.frame = nullptr;
    QVERIFY(openIn(m_a.get(), m_folder + QStringLiteral("demo.zuz")));
    QVERIFY(openIn(m_b.get(), other + QStringLiteral("demo.zuz")));
    QCOMPARE(m_b->Projects()->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz")), 0);
    QTRY_COMPARE(refusals(boxes).size(), 1);
    QVERIFY(shows(other + QStringLiteral("demo.zuz")));
    QCOMPARE(m_c->Projects()->OpenProjectAsync(other + QStringLiteral("demo.uvprj")), 0);
    QTRY_COMPARE(refusals(boxes).size(), 2);
    QVERIFY2(refusals(boxes)[1].contains(QDir::toNativeSeparators(other)),
        qPrintable(refusals(boxes)[1]));
    // B opening another project lets go of the one it had.
    const QString third = m_fixture.projects->path() + QStringLiteral("/第三本/");
    QVERIFY(CopyDemoProject(third));
    QVERIFY(openIn(m_b.get(), third + QStringLiteral("demo.zuz")));
    QVERIFY(openIn(m_c.get(), other + QStringLiteral("demo.uvprj")));
    QCOMPARE(refusals(boxes).size(), 2);
}

void TestTwoWindows::saveAfterAnotherProgramAsks_data()
{
    QTest::addColumn<int>("answer"); // to the window's question
    QTest::addColumn<int>("fileLeft1"); // outline 1 in the file after the save; the other moved it
    QTest::addColumn<int>("fileLeft2"); // outline 2; the window moved it
    QTest::addColumn<bool>("stillModified");
    // 是: the window's outlines replace the file, as the author chose knowingly.
    QTest::newRow("keep this window's") << int(IDYES) << 0 << 20 << false;
    // 否: the file stays, and the window shows what it holds.
    QTest::newRow("take the file's") << int(IDNO) << 10 << 0 << false;
    // 取消: the file stays, the window keeps its unsaved move.
    QTest::newRow("cancel") << int(IDCANCEL) << 10 << 0 << true;
}

// Another program moves outline 1 in the page's file; the window, still
// showing the page as it read it, moves outline 2 and saves. It is told
// that another program changed the file and chooses; nothing either saved
// is lost without that box.
void TestTwoWindows::saveAfterAnotherProgramAsks()
{
    QFETCH(int, answer);
    QFETCH(int, fileLeft1);
    QFETCH(int, fileLeft2);
    QFETCH(bool, stillModified);
    const int left1 = fileLeft(m_page1, 1);
    const int left2 = fileLeft(m_page1, 2);
    QVERIFY(left1 >= 0 && left2 >= 0);
    OtherInstance other([&](int) {
        OutlineFileContent content;
        if (!ReadOutlineFile(m_page1, &content, nullptr))
            return false;
        for (OutlineRecord &record : content.records) {
            if (record.key().mainNumber() == 1) {
                for (qint16 *x :
                    { &record.geo.nX1, &record.geo.nX2, &record.geo.nLeft, &record.geo.nRight })
                    *x = qint16(*x + 10);
            }
        }
        return WriteOutlineFileKeeping(m_page1, content.records, nullptr);
    });
    QVERIFY(other.started());
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    QVERIFY(other.run(1));
    QCOMPARE(fileLeft(m_page1, 1), left1 + 10);

    ButtonAnswerer author({ answer });
    QVERIFY(moveOutline(a, 2, 20));
    saveOutlines(a);
    QVERIFY(!author.texts.isEmpty());
    QVERIFY2(author.texts[0].contains(QStringLiteral("已被另一个窗口或程序改写")),
        qPrintable(author.texts[0]));
    QVERIFY2(
        author.texts[0].contains(QDir::toNativeSeparators(m_page1)), qPrintable(author.texts[0]));
    // A cancelled save says that the outlines were not saved; the others
    // say nothing more.
    QCOMPARE(author.texts.size(), answer == IDCANCEL ? 2 : 1);
    if (answer == IDCANCEL)
        QVERIFY2(author.texts[1].contains(QStringLiteral("勾勒信息没有全部保存")),
            qPrintable(author.texts[1]));
    QCOMPARE(fileLeft(m_page1, 1), left1 + fileLeft1);
    QCOMPARE(fileLeft(m_page1, 2), left2 + fileLeft2);
    QCOMPARE(g_modified, stillModified);
    if (answer != IDNO) {
        QCOMPARE(listLeft(a, 1), left1);
        QCOMPARE(listLeft(a, 2), left2 + 20);
        return;
    }
    // The window is shown the file's outlines: the other program's move,
    // not its own; having read the file, it saves as before.
    QTRY_COMPARE(listLeft(a, 1), left1 + 10);
    QCOMPARE(listLeft(a, 2), left2);
    author.texts.clear();
    author.answers = { IDYES };
    QVERIFY(moveOutline(a, 2, 20));
    saveOutlines(a);
    QCOMPARE(author.texts.size(), 1);
    QVERIFY2(author.texts[0].contains(QStringLiteral("是否替换")), qPrintable(author.texts[0]));
    QCOMPARE(fileLeft(m_page1, 1), left1 + 10);
    QCOMPARE(fileLeft(m_page1, 2), left2 + 20);
}

// Another program saves the page, and again while the window's question is
// on the screen: the 是 answered what the file held at the question, so the
// window's write is refused with the reason, and the newer save stays.
void TestTwoWindows::changeAfterTheQuestionIsNotWrittenOver()
{
    // Each step changes one byte of an outline's geometry.
    OtherInstance other([&](int) {
        QFile file(m_page1);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = file.readAll();
        file.close();
        if (bytes.size() <= 8)
            return false;
        bytes[8] = char(bytes[8] + 1);
        return WriteFileAtomically(m_page1, m_folder, bytes);
    });
    QVERIFY(other.started());
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    QVERIFY(other.run(1));
    QStringList texts;
    QByteArray meanwhile; // what the other program's second save wrote
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << ShownBoxText(box->findChild<QLabel *>(QStringLiteral("text")));
        QFile saved(m_page1);
        if (texts.size() == 1 && other.run(2) && saved.open(QIODevice::ReadOnly))
            meanwhile = saved.readAll();
        auto *button = box->findChild<QPushButton *>(
            texts.size() == 1 ? QStringLiteral("button6") : QStringLiteral("button1"));
        if (button)
            button->click();
        else
            box->reject();
    });
    answerer.start(10);
    QVERIFY(moveOutline(a, 2, 20));
    saveOutlines(a);
    QVERIFY(!meanwhile.isEmpty());
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(QStringLiteral("没有保存，文件保持原样")), qPrintable(texts[1]));
    QFile file(m_page1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), meanwhile);
    QVERIFY(g_modified);
}

// The grid file holds every page's grid as a record of its own: another
// program sets page 1's base point while the window shows page 1 with the
// grid it read, then the window sets the page's counts. The window changes
// its record over what the file holds at that moment, so its counts go
// with the other program's base point, not with the one it showed.
void TestTwoWindows::gridRecordOfAnotherProgramStays()
{
    const QString gridFile = GridIniPath(m_folder);
    const PageGridSetting others { 300, 400, 20, 30 };
    OtherInstance other([&](int) { return WriteGridSetting(gridFile, 1, others); });
    QVERIFY(other.started());
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    const bool left = g_leftPage == 1;
    QVERIFY(left || g_rightPage == 1);
    QVERIFY(other.run(1));
    whenOpen<CGridCountDlg>({ 12, 9 });
    a->Grid()->OnGridCount(left);
    PageGridSetting now;
    QCOMPARE(ReadGridSetting(gridFile, 1, &now), GridRecordState::Valid);
    QCOMPARE(now.nBaseX, others.nBaseX);
    QCOMPARE(now.nBaseY, others.nBaseY);
    QCOMPARE(now.nCols, 12);
    QCOMPARE(now.nRows, 9);
}

// 调整书本网格 saves what its author made of the values the dialog showed:
// another program's compensation saved while the dialog is open is not
// written over, and the box says why.
void TestTwoWindows::gridCompensationOfAnotherProgramStays()
{
    const QString gridFile = GridIniPath(m_folder);
    GridCompensation others;
    others.offsets = { 4, -2 };
    OtherInstance other([&](int) { return SaveGridCompensation(gridFile, others, nullptr); });
    QVERIFY(other.started());
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    QStringList told;
    CPanelsController *panels = a->Panels();
    panels->m_showMessage = [&](const QString &html, unsigned, const QString &) {
        told << html;
        return IDOK;
    };
    panels->m_editCompensation = [&](GridCompensation *shown) {
        if (!other.run(1))
            return false;
        shown->fineTune = { 1, 1 };
        return true;
    };
    panels->OnAdjustBookGrid();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(told[0]));
    GridCompensation now;
    ReadGridCompensation(gridFile, &now, nullptr);
    QCOMPARE(now, others);
}

void TestTwoWindows::scriptCopyChangedElsewhereIsAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("copyIsMine"); // else the other program's
    QTest::addColumn<bool>("rowsAreTheFiles");
    QTest::newRow("keep this window's") << int(IDYES) << true << false;
    QTest::newRow("take the file's") << int(IDNO) << false << true;
    QTest::newRow("cancel") << int(IDCANCEL) << false << false;
}

// F10 on a script outside the project keeps its copy in the project's
// script folder. Another program saves the copy with a change of its own;
// the window's next F10 asks before it replaces it, and each answer does
// what it says.
void TestTwoWindows::scriptCopyChangedElsewhereIsAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(bool, copyIsMine);
    QFETCH(bool, rowsAreTheFiles);
    const QString outside = m_fixture.projects->path() + QStringLiteral("/other.script");
    QVERIFY(QFile::copy(m_folder + QStringLiteral("script/demo.script"), outside));
    const QString copy = m_folder + QStringLiteral("script/other.script");
    const auto kitten = [](QByteArray rows) { return rows.replace("\tcat\t", "\tkitten\t"); };
    OtherInstance other([&](int) {
        QFile file(copy);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray rows = file.readAll();
        file.close();
        return rows.contains("\tcat\t") && WriteFileAtomically(copy, m_folder, kitten(rows));
    });
    QVERIFY(other.started());
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    QStringList told;
    CTutorController *tutoring = a->Tutoring();
    tutoring->m_askOpenFile = [&](const QString &, const QString &) { return outside; };
    tutoring->m_showMessage = [&](const QString &text, unsigned, const QString &) {
        told << text;
        return answer;
    };
    const auto analyse = [&] {
        QSignalSpy finished(tutoring, &CTutorController::analysisFinished);
        a->m_scriptList->DeleteAllItems();
        return a->SendCommand(Cmd::AnalyseScript) && finished.wait(10000)
            && QTest::qWaitFor([&] { return !a->Worker()->IsRunning(); });
    };
    const auto listHolds = [&](const QString &text) {
        for (int row = 0; row < a->m_scriptList->GetItemCount(); ++row) {
            if (a->m_scriptList->GetItemText(row, 2) == text)
                return true;
        }
        return false;
    };
    QVERIFY(analyse());
    QVERIFY2(told.isEmpty(), qPrintable(told.join(u'|')));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray mine = file.readAll();
    file.close();
    QVERIFY(other.run(1));

    QVERIFY(analyse());
    QVERIFY(!told.isEmpty());
    QVERIFY2(told[0].contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(told[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), copyIsMine ? mine : kitten(mine));
    file.close();
    QCOMPARE(listHolds(QStringLiteral("kitten")), rowsAreTheFiles);
    if (copyIsMine)
        QVERIFY(listHolds(QStringLiteral("cat")));
}

// The book record: a window changes its own field over the record the file
// holds at that moment, so another program's field, written after the
// window read the record, is never written back to what it was.
void TestTwoWindows::recordFieldOfAnotherProgramStays()
{
    const QString project = m_folder + QStringLiteral("demo.zuz");
    BookInfo opened;
    QString error;
    QVERIFY2(
        ProjectFile(project).ReadBookInfo(&opened, nullptr, nullptr, &error), qPrintable(error));
    const int quizType = opened.nQuizType + 1;
    OtherInstance other([&](int) {
        BookInfo its;
        return ProjectFile(project).ReadBookInfo(&its, nullptr, nullptr, nullptr)
            && ProjectFile(project).UpdateBookInfo(
                its, [&](BookInfo &record) { record.nQuizType = quizType; }, nullptr);
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));
    const QString script = m_folder + QStringLiteral("script/other.script");
    QVERIFY(opened.scriptPath() != script);
    QVERIFY(ProjectFile(project).UpdateBookInfo(
        opened, [&](BookInfo &record) { record.setScriptPath(script); }, &error));
    BookInfo now;
    QVERIFY(ProjectFile(project).ReadBookInfo(&now, nullptr, nullptr, &error));
    QCOMPARE(now.scriptPath(), script);
    QCOMPARE(int(now.nQuizType), quizType);
}

QTEST_MAIN(TestTwoWindows)
#include "tst_twowindows.moc"
