// Two windows on one copy of the example project, both on page 1, each
// saving after the other: a window's save of an outline file that the other
// window changed since this one read it asks whose outlines the file keeps,
// and each answer does what it says. The project record, which each window
// changes field by field over what the file holds now, keeps both windows'
// fields.

#include "helper_buttons.h"
#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/gridcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/panelscontroller.h"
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

} // namespace

class TestTwoWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondSaveAsks_data();
    void secondSaveAsks();
    void changeAfterTheQuestionIsNotWrittenOver();
    void gridRecordsOfBothWindowsStay();
    void gridCompensationOfTheOtherWindowStays();
    void scriptCopyChangedElsewhereIsAskedAbout_data();
    void scriptCopyChangedElsewhereIsAskedAbout();
    void recordFieldsOfBothWindowsStay();

private:
    // A window on the copy, with page 1 on show.
    CMainFrame *openWindow(std::unique_ptr<CMainFrame> &frame);

    FrameFixture m_fixture;
    std::unique_ptr<CMainFrame> m_a;
    std::unique_ptr<CMainFrame> m_b;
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
    for (std::unique_ptr<CMainFrame> *frame : { &m_a, &m_b }) {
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
    // The two windows share the program's state here, as they would hold
    // the same values in two programs: one project, one page.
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

void TestTwoWindows::secondSaveAsks_data()
{
    QTest::addColumn<int>("answer"); // to B's question
    QTest::addColumn<int>("fileLeft1"); // outline 1 in the file after B's save, A moved it
    QTest::addColumn<int>("fileLeft2"); // outline 2, B moved it
    QTest::addColumn<bool>("bStillModified");
    // 是: B's outlines replace the file, as the author chose knowingly.
    QTest::newRow("keep this window's") << int(IDYES) << 0 << 20 << false;
    // 否: the file stays, and B shows what it holds.
    QTest::newRow("take the file's") << int(IDNO) << 10 << 0 << false;
    // 取消: the file stays, B keeps its unsaved move.
    QTest::newRow("cancel") << int(IDCANCEL) << 10 << 0 << true;
}

// A moves outline 1 and saves; B, still showing the page as it read it,
// moves outline 2 and saves. B is told that another window changed the file
// and chooses; nothing either saved is lost without that box.
void TestTwoWindows::secondSaveAsks()
{
    QFETCH(int, answer);
    QFETCH(int, fileLeft1);
    QFETCH(int, fileLeft2);
    QFETCH(bool, bStillModified);
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    CMainFrame *b = openWindow(m_b);
    QVERIFY(b);
    const int left1 = fileLeft(m_page1, 1);
    const int left2 = fileLeft(m_page1, 2);
    QVERIFY(left1 >= 0 && left2 >= 0);

    {
        ButtonAnswerer author({ IDYES }); // "…文件已经存在，是否替换?"
        QVERIFY(moveOutline(a, 1, 10));
        saveOutlines(a);
        QCOMPARE(author.texts.size(), 1);
        QVERIFY2(author.texts[0].contains(QStringLiteral("是否替换")), qPrintable(author.texts[0]));
    }
    QCOMPARE(fileLeft(m_page1, 1), left1 + 10);
    QVERIFY(!g_modified);

    ButtonAnswerer author({ answer });
    QVERIFY(moveOutline(b, 2, 20));
    saveOutlines(b);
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
    QCOMPARE(g_modified, bStillModified);
    if (answer == IDNO) {
        // B is shown the file's outlines: A's move, not its own.
        QTRY_COMPARE(listLeft(b, 1), left1 + 10);
        QCOMPARE(listLeft(b, 2), left2);
    } else {
        QCOMPARE(listLeft(b, 1), left1);
        QCOMPARE(listLeft(b, 2), left2 + 20);
    }

    // And the other way round: A, which has not read B's save, is asked in
    // its turn; a window that has read the file saves as before.
    author.texts.clear();
    if (answer == IDYES) {
        author.answers = { IDCANCEL };
        QVERIFY(moveOutline(a, 3, 5));
        saveOutlines(a);
        QCOMPARE(author.texts.size(), 2);
        QVERIFY2(author.texts[0].contains(QStringLiteral("已被另一个窗口或程序改写")),
            qPrintable(author.texts[0]));
        QCOMPARE(fileLeft(m_page1, 2), left2 + 20);
    } else if (answer == IDNO) {
        author.answers = { IDYES };
        QVERIFY(moveOutline(b, 2, 20));
        saveOutlines(b);
        QCOMPARE(author.texts.size(), 1);
        QVERIFY2(author.texts[0].contains(QStringLiteral("是否替换")), qPrintable(author.texts[0]));
        QCOMPARE(fileLeft(m_page1, 1), left1 + 10);
        QCOMPARE(fileLeft(m_page1, 2), left2 + 20);
    }
}

// Between B's question and its write, A saves again: B's 是 answered what
// the file held at the question, so B's write is refused with the reason,
// and A's second save stays.
void TestTwoWindows::changeAfterTheQuestionIsNotWrittenOver()
{
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    CMainFrame *b = openWindow(m_b);
    QVERIFY(b);
    const int left1 = fileLeft(m_page1, 1);
    {
        ButtonAnswerer author({ IDYES });
        QVERIFY(moveOutline(a, 1, 10));
        saveOutlines(a);
        QCOMPARE(fileLeft(m_page1, 1), left1 + 10);
    }
    // Another save of the file comes while B's question is on the screen;
    // then B's author answers 是.
    QByteArray meanwhile;
    QStringList texts;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << ShownBoxText(box->findChild<QLabel *>(QStringLiteral("text")));
        if (texts.size() == 1) {
            QFile file(m_page1);
            if (file.open(QIODevice::ReadOnly))
                meanwhile = file.readAll();
            file.close();
            if (meanwhile.size() > 8)
                meanwhile[8] = char(meanwhile[8] + 1);
            if (!WriteFileAtomically(m_page1, m_folder, meanwhile))
                meanwhile.clear();
        }
        auto *button = box->findChild<QPushButton *>(
            texts.size() == 1 ? QStringLiteral("button6") : QStringLiteral("button1"));
        if (button)
            button->click();
        else
            box->reject();
    });
    answerer.start(10);
    QVERIFY(moveOutline(b, 2, 20));
    saveOutlines(b);
    QVERIFY(!meanwhile.isEmpty());
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(QStringLiteral("没有保存,文件保持原样")), qPrintable(texts[1]));
    QFile file(m_page1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), meanwhile);
    QVERIFY(g_modified);
}

// The grid file holds every page's grid as a record of its own: A sets page
// 1's base point, then B, which showed page 1 before, its counts. Each
// window changes its record over what the file holds at that moment, so
// B's counts go with A's base point, not with the one B showed.
void TestTwoWindows::gridRecordsOfBothWindowsStay()
{
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    CMainFrame *b = openWindow(m_b);
    QVERIFY(b);
    const bool left = g_leftPage == 1;
    QVERIFY(left || g_rightPage == 1);
    const QString gridFile = GridIniPath(m_folder);
    PageGridSetting before;
    if (ReadGridSetting(gridFile, 1, &before) != GridRecordState::Valid) {
        const PageGrid &grid = g_pageGrids[left ? 0 : 1];
        before = { left ? grid.rcGrid.right : grid.rcGrid.left, grid.rcGrid.bottom, g_gridHeight,
            g_gridWidth };
    }
    // The windows share the program's state here: B's grid on show is put
    // back to what B showed before it acts, as B's own program would hold it.
    const PageGrid shownByB = g_pageGrids[left ? 0 : 1];
    whenOpen<CGridBasePointDlg>({ before.nBaseX + 7, before.nBaseY - 3 });
    a->Grid()->OnGridBasePoint(left);
    g_pageGrids[left ? 0 : 1] = shownByB;
    whenOpen<CGridCountDlg>({ before.nCols - 2, before.nRows - 1 });
    b->Grid()->OnGridCount(left);
    PageGridSetting now;
    QCOMPARE(ReadGridSetting(gridFile, 1, &now), GridRecordState::Valid);
    QCOMPARE(now.nBaseX, before.nBaseX + 7);
    QCOMPARE(now.nBaseY, before.nBaseY - 3);
    QCOMPARE(now.nCols, before.nCols - 2);
    QCOMPARE(now.nRows, before.nRows - 1);
}

// 调整书本网格 saves what its author made of the values the dialog showed:
// another window's compensation saved while the dialog is open is not
// written over, and the box says why.
void TestTwoWindows::gridCompensationOfTheOtherWindowStays()
{
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    const QString gridFile = GridIniPath(m_folder);
    GridCompensation others;
    others.offsets = { 4, -2 };
    QStringList told;
    CPanelsController *panels = a->Panels();
    panels->m_showMessage = [&](const QString &html, unsigned, const QString &) {
        told << html;
        return IDOK;
    };
    panels->m_editCompensation = [&](GridCompensation *shown) {
        QString error;
        if (!SaveGridCompensation(gridFile, others, &error))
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
    QTest::addColumn<bool>("copyIsMine"); // else the other window's
    QTest::addColumn<bool>("rowsAreTheFiles");
    QTest::newRow("keep this window's") << int(IDYES) << true << false;
    QTest::newRow("take the file's") << int(IDNO) << false << true;
    QTest::newRow("cancel") << int(IDCANCEL) << false << false;
}

// F10 on a script outside the project keeps its copy in the project's
// script folder. Another window saves the copy with a change of its own;
// this window's next F10 asks before it replaces it, and each answer does
// what it says.
void TestTwoWindows::scriptCopyChangedElsewhereIsAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(bool, copyIsMine);
    QFETCH(bool, rowsAreTheFiles);
    CMainFrame *a = openWindow(m_a);
    QVERIFY(a);
    const QString outside = m_fixture.projects->path() + QStringLiteral("/other.script");
    QVERIFY(QFile::copy(m_folder + QStringLiteral("script/demo.script"), outside));
    const QString copy = m_folder + QStringLiteral("script/other.script");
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
    QByteArray others = mine;
    QVERIFY(others.contains("\tcat\t"));
    others.replace("\tcat\t", "\tkitten\t");
    QVERIFY(WriteFileAtomically(copy, m_folder, others));

    QVERIFY(analyse());
    QVERIFY(!told.isEmpty());
    QVERIFY2(told[0].contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(told[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), copyIsMine ? mine : others);
    file.close();
    QCOMPARE(listHolds(QStringLiteral("kitten")), rowsAreTheFiles);
    if (copyIsMine)
        QVERIFY(listHolds(QStringLiteral("cat")));
}

// The book record: each window changes its own field over the record the
// file holds at that moment, so two windows with the record they opened
// with never write each other's field back to what it was.
void TestTwoWindows::recordFieldsOfBothWindowsStay()
{
    const QString project = m_folder + QStringLiteral("demo.zuz");
    BookInfo openedByA;
    BookInfo openedByB;
    QString error;
    QVERIFY2(
        ProjectFile(project).ReadBookInfo(&openedByA, nullptr, nullptr, &error), qPrintable(error));
    openedByB = openedByA;
    const QString script = m_folder + QStringLiteral("script/other.script");
    QVERIFY(openedByA.scriptPath() != script);
    const int quizType = openedByA.nQuizType + 1;
    QVERIFY(ProjectFile(project).UpdateBookInfo(
        openedByA, [&](BookInfo &record) { record.setScriptPath(script); }, &error));
    QVERIFY(ProjectFile(project).UpdateBookInfo(
        openedByB, [&](BookInfo &record) { record.nQuizType = quizType; }, &error));
    BookInfo now;
    QVERIFY(ProjectFile(project).ReadBookInfo(&now, nullptr, nullptr, &error));
    QCOMPARE(now.scriptPath(), script);
    QCOMPARE(int(now.nQuizType), quizType);
}

QTEST_MAIN(TestTwoWindows)
#include "tst_twowindows.moc"
