/*
 * Draws, moves, copies, saves and deletes outlines on a real main frame with a copy of the demo
 * project, and checks the outcome in the outline list, the outline files and the global state.
 * Each test begins with openDemoPair, which opens pages 1 and 2, empties the list and sets the
 * view so that viewport pixels equal shape coordinates. Mouse drags then create the outlines, and
 * keys or commands act on them through the frame. Message boxes are answered and recorded by
 * BoxAnswerer, which has to exist before the step that may show one.
 */
#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/outlineeditingcontroller.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace {

// Gives the corner points and the bounds the same values, as a drawn rectangle has them; the other
// fields keep their defaults. The tests compare whole geometries with this.
ShapeGeometry rectangle(int left, int top, int right, int bottom)
{
    ShapeGeometry shape;
    shape.nLeft = shape.nX1 = qint16(left);
    shape.nTop = shape.nY1 = qint16(top);
    shape.nRight = shape.nX2 = qint16(right);
    shape.nBottom = shape.nY2 = qint16(bottom);
    return shape;
}

} // namespace

// The frame belongs to the fixture and m_frame is only a shortcut to it, valid between init and
// cleanup. The m_folder path is set by openDemoPair, and file names are built by appending to it
// directly.
class TestOutlineEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void drawnOutlinesAreAutoSavedAndSaved();
    void pendingEditIsCommittedBeforeSaving();
    void ctrlSSavesWithoutScrolling();
    void messagesHaveRealHandlers();
    void viewMenuGreysOutlineCommands();
    void deleteWithoutOutlineAsksNothing();
    void failedSaveKeepsPageProjectAndProgram_data();
    void failedSaveKeepsPageProjectAndProgram();
    void keysReachTheViewAfterADialog_data();
    void keysReachTheViewAfterADialog();

private:
    void openDemoPair();
    void drag(QPoint from, QPoint to);

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
};

void TestOutlineEditing::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestOutlineEditing::cleanup()
{
    // Some tests end with unsaved outlines. The flag is dropped before the frame stops, so there
    // is no change left to ask about.
    g_modified = false;
    m_fixture.stop();
    m_frame = nullptr;
    // The work mode is global and outlives the frame, so it is set back for the next test.
    g_workMode = StudyMode;
}

void TestOutlineEditing::openDemoPair()
{
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    g_projectKind = 2; // no grid snapping: the shapes are where they were drawn
    g_bookInfo.nDevice = 2;
    // Several tests compare the exact list of boxes shown, so notices that depend on these two
    // switches are kept out of the way.
    g_warnIntersect = false;
    g_showOutlineInfoBox = false;
    QVERIFY(m_frame->GoToPage(1, 2));
    QVERIFY(m_frame->m_pView->GetImage(LeftSide));
    // Every outline of the demo pair is drawn: start again from none.
    m_frame->m_outlineList->DeleteAllItems();
    // At zoom 100 and scrolled to the origin, a viewport point such as (20, 30) is the same point
    // in the stored shape. The expected rectangles of the tests rely on this.
    m_frame->m_pView->SetZoom(100);
    m_frame->m_pView->ScrollToViewPoint(QPoint());
}

// Draws from one corner to the opposite one, in viewport pixels. The shape is in the list once the
// button is released.
void TestOutlineEditing::drag(QPoint from, QPoint to)
{
    QWidget *port = m_frame->m_pView->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    // A stop halfway makes it a real drag with movement in between: from (20, 30) to (120, 90) it
    // passes (70, 60).
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
}

void TestOutlineEditing::drawnOutlinesAreAutoSavedAndSaved()
{
    openDemoPair();
    m_frame->ShowPaneTab(Pane::PageView);
    QTRY_VERIFY(m_frame->m_pView->isVisible());
    drag(QPoint(20, 30), QPoint(120, 90));
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    QVERIFY(g_modified);
    QVERIFY(m_frame->Action(Cmd::SaveOutlines)->isEnabled());
    // The recovery copy of the left page is written at once.
    const QString leftFile = OutlineFileForPage(m_folder, 1, StudyMode);
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(RecoveryCopyPath(leftFile), &content, &error), qPrintable(error));
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(content.records[0].geo, rectangle(20, 30, 120, 90));

    // Saving writes the outline file (the replace question answered Yes).
    BoxAnswerer boxes(IDYES);
    // The same geometry must now be in the outline file itself, and the recovery copy must be
    // gone, since it would otherwise outlive the changes it protects.
    m_frame->SendCommand(Cmd::SaveOutlines);
    QVERIFY2(!g_modified, qPrintable(boxes.texts.join(u'|')));
    QVERIFY2(ReadOutlineFile(leftFile, &content, &error), qPrintable(error));
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(content.records[0].geo, rectangle(20, 30, 120, 90));
    QVERIFY(!QFile::exists(RecoveryCopyPath(leftFile)));
}

void TestOutlineEditing::pendingEditIsCommittedBeforeSaving()
{
    openDemoPair();
    drag(QPoint(20, 30), QPoint(120, 90));
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    CImageView *view = m_frame->m_pView;
    // The double click below is to take up the current outline, so row 0 is made current first.
    g_curOutlineRow = 0;
    view->setFocus();
    // The point (60, 60) lies inside the rectangle, and the double click starts an edit that stays
    // pending until it is committed.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    QVERIFY(view->IsEditPending());
    QTest::keyClick(view, Qt::Key_D);
    ShapeGeometry shape;
    // D has moved the shape in the view only; the list keeps the old position as long as the edit
    // is pending.
    QVERIFY(m_frame->m_outlineList->GetRowShape(0, &shape));
    QCOMPARE(shape, rectangle(20, 30, 120, 90));

    BoxAnswerer boxes(IDYES);
    m_frame->SendCommand(Cmd::SaveOutlines);
    // Saving commits the edit first. Without that step the file would get the old rectangle from
    // the list instead of the one moved a pixel to the right, from 20 to 21 and from 120 to 121.
    QVERIFY(!view->IsEditPending());
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(OutlineFileForPage(m_folder, 1, StudyMode), &content, &error),
        qPrintable(error));
    // With no record in the file, value(0) gives a default one, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(content.records.value(0).geo, rectangle(21, 30, 121, 90));
}

void TestOutlineEditing::ctrlSSavesWithoutScrolling()
{
    openDemoPair();
    m_frame->ShowPaneTab(Pane::PageView);
    QTRY_VERIFY(m_frame->m_pView->isVisible());
    drag(QPoint(20, 30), QPoint(120, 90));
    QVERIFY(g_modified);
    CImageView *view = m_frame->m_pView;
    // Room for the scrolling below: with a shorter range the positions 20 and 30 could be clamped,
    // and the comparisons would prove nothing.
    QVERIFY(view->verticalScrollBar()->maximum() >= 40);
    view->setFocus();
    view->ScrollToViewPoint(QPoint(0, 20));

    // The keys go to the window, as the author's do: the frame's bindings
    // first, then the view.
    BoxAnswerer boxes(IDYES);
    // S is also the view's scroll key. The frame has to use up Ctrl+S, or the view would scroll
    // from 20 as well.
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(!g_modified, qPrintable(boxes.texts.join(u'|')));
    QCOMPARE(view->verticalScrollBar()->value(), 20);
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(OutlineFileForPage(m_folder, 1, StudyMode), &content, &error),
        qPrintable(error));
    QCOMPARE(content.records.size(), 1);
    // S alone still scrolls the view down.
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_S);
    // One press of S moves the view by 10, from 20 to 30, which shows that the key still reaches
    // it.
    QCOMPARE(view->verticalScrollBar()->value(), 30);
}

void TestOutlineEditing::messagesHaveRealHandlers()
{
    openDemoPair();
    BoxAnswerer boxes;
    // Q and Shift+Q, as the key bindings send them, tilt the current ellipse.
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(1, 0).value;
    record.geo.nType = ShapeEllipse;
    record.geo.nX1 = 200;
    record.geo.nY1 = 200;
    record.geo.nX2 = 40;
    record.geo.nY2 = 20;
    record.nSide = LeftSide;
    record.bShow = 1;
    // Put into the list directly, because the drag helper draws with the current tool and this
    // test needs an ellipse.
    m_frame->m_outlineList->InsertOutline(record.key(), {}, {}, {}, record, false);
    g_curOutlineRow = 0;
    // DispatchKey answers false for Q although the tilt takes place, so the effect is read from
    // the shape and not from the return value.
    QVERIFY(m_frame->DispatchKey(Qt::Key_Q, Qt::NoModifier) == false);
    ShapeGeometry shape;
    QVERIFY(m_frame->m_outlineList->GetRowShape(0, &shape));
    // Q adds 5 to the angle, and Shift+Q takes the same step back to 0.
    QCOMPARE(shape.nAngle, 5);
    m_frame->DispatchKey(Qt::Key_Q, Qt::ShiftModifier);
    QVERIFY(m_frame->m_outlineList->GetRowShape(0, &shape));
    QCOMPARE(shape.nAngle, 0);
    QVERIFY(g_modified);

    // J with nothing inserted since the page opened says so.
    g_userCustom.nCopyMode = 0;
    m_frame->DispatchKey(Qt::Key_J, Qt::NoModifier);
    // Retried, because the box may come up only after DispatchKey has returned.
    QTRY_COMPARE(boxes.texts, QStringList { QStringLiteral("未找到下一个勾勒") });

    // A drawn outline, copied to the right under the script's next number,
    // then both undone with Ctrl+Z.
    m_frame->m_outlineList->DeleteAllItems();
    g_curOutlineRow = -1;
    drag(QPoint(20, 30), QPoint(120, 90));
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    m_frame->DispatchKey(Qt::Key_L, Qt::NoModifier);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 2);
    QCOMPARE(
        m_frame->m_outlineList->GetItemText(1, COutlineList::NumberColumn), QStringLiteral("2"));
    QVERIFY(m_frame->m_outlineList->GetRowShape(1, &shape));
    // The copy stands directly to the right of the original: the width is 100, so 20 to 120
    // becomes 120 to 220, and the height stays as it was.
    QCOMPARE(shape, rectangle(120, 30, 220, 90));
    // Each Ctrl+Z takes back one step, first the copy and then the drawn outline.
    m_frame->DispatchKey(Qt::Key_Z, Qt::ControlModifier);
    m_frame->DispatchKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 0);
    // With nothing left to undo, the key must do nothing.
    m_frame->DispatchKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 0);
}

void TestOutlineEditing::viewMenuGreysOutlineCommands()
{
    openDemoPair();
    COutlineEditingController *editing = m_frame->OutlineEditing();
    QVERIFY(editing);
    g_curOutlineRow = -1;
    // The menu is built after the current row is cleared and is never shown; its actions are found
    // by their object names and triggered directly.
    auto menu = editing->BuildViewMenu(m_frame->m_pView);
    QCOMPARE(menu->title(), QStringLiteral("主右键菜单"));
    // These commands work on the current outline, so they must be present but disabled without
    // one.
    for (int id : { 32909, 32910, 32916, 32922 }) {
        auto *action = menu->findChild<QAction *>(QStringLiteral("cmd%1").arg(id));
        QVERIFY2(action, qPrintable(QString::number(id)));
        QVERIFY(!action->isEnabled());
    }
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("cmd32865")));
    auto *corner = menu->findChild<QAction *>(QStringLiteral("cmd32906"));
    QVERIFY(corner && corner->isEnabled());
    // The two corner commands are checked by the scroll bar: the first goes to its maximum, the
    // second back to 0.
    corner->trigger();
    QScrollBar *bar = m_frame->m_pView->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    menu->findChild<QAction *>(QStringLiteral("cmd32903"))->trigger();
    QCOMPARE(bar->value(), 0);
}

void TestOutlineEditing::deleteWithoutOutlineAsksNothing()
{
    openDemoPair();
    BoxAnswerer boxes;
    g_curOutlineRow = -1;
    m_frame->m_pView->setFocus();
    QTest::keyClick(m_frame->m_pView, Qt::Key_Delete);
    // Leaves time for a question that would be shown later from the event loop.
    QTest::qWait(50);
    QCOMPARE(boxes.texts, QStringList());
}

// Each row names a way to leave the page, or to make a book from it, that has to ask about unsaved
// outlines first. The test picks its branch by this word, and "close" is the last else.
void TestOutlineEditing::failedSaveKeepsPageProjectAndProgram_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("page turn") << "page";
    QTest::newRow("mode switch") << "mode";
    QTest::newRow("another project") << "open";
    QTest::newRow("closing") << "close";
    QTest::newRow("generating the book") << "generate";
}

void TestOutlineEditing::failedSaveKeepsPageProjectAndProgram()
{
    QFETCH(QString, action);
    openDemoPair();
    // A file in the place of the outline folder: neither the outline files
    // nor their recovery copies can be written.
    QVERIFY(QDir(m_folder).rename(QStringLiteral("oliFile"), QStringLiteral("oliFile.away")));
    QFile blocker(m_folder + QStringLiteral("oliFile"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BoxAnswerer boxes(IDYES);
    drag(QPoint(20, 30), QPoint(120, 90));
    // The failed recovery copy does not cost the drawing: the outline is in the list and counts as
    // a change.
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    QVERIFY(g_modified);
    // The author learns at once that no recovery copy is kept, and why.
    const QString copy = RecoveryCopyPath(OutlineFileForPage(m_folder, 1, StudyMode));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(
        boxes.texts[0].contains(QStringLiteral("没有恢复副本")) && boxes.texts[0].contains(copy),
        qPrintable(boxes.texts[0]));
    const QString status = m_frame->StatusText(Indicator::Message);
    QVERIFY2(status.contains(copy), qPrintable(status));

    // Yes to the save question: the save fails and the action goes no further.
    boxes.texts.clear();
    const QString project = g_projectFile;
    if (action == QLatin1String("page"))
        m_frame->SendCommand(Cmd::PageNext);
    else if (action == QLatin1String("mode"))
        m_frame->SendCommand(Cmd::ModeQuiz);
    else if (action == QLatin1String("open"))
        m_frame->OnDropFiles({ m_folder + QStringLiteral("demo.uvprj") });
    else if (action == QLatin1String("generate")) {
        // With keys to make it with: the save question is what comes first.
        g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
        m_frame->SendCommand(Cmd::GenerateBook);
    } else {
        // A failed save has to refuse the close event, which close() reports as false.
        QVERIFY(!m_frame->close());
    }
    const QString told = boxes.texts.join(u'|');
    QVERIFY2(told.contains(QStringLiteral("勾勒信息有更改")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("失败")), qPrintable(told));
    // The question about the book's path belongs to a later step, so its absence shows that
    // generating stopped at the failed save.
    QVERIFY2(!told.contains(QStringLiteral("生成书本(路径")), qPrintable(told));
    // Beyond the save's own boxes, the author learns that no book was made.
    if (action == QLatin1String("generate")) {
        QVERIFY2(told.contains(QStringLiteral("书本未生成")), qPrintable(told));
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成"));
    }
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->isVisible());
    // From here on everything must be as before the action: project, page, work mode, and the
    // unsaved outline with its flag, so that the author can try again.
    QCOMPARE(g_projectFile, project);
    QVERIFY(g_pageOpen);
    QCOMPARE(g_workMode, int(StudyMode));
    QCOMPARE(g_leftPage, 1);
    QVERIFY(g_modified);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
}

void TestOutlineEditing::keysReachTheViewAfterADialog_data()
{
    QTest::addColumn<bool>("modal");
    QTest::newRow("解析脚本") << false;
    QTest::newRow("a box") << true;
}

// The author worked in 勾勒数据, opened a dialog over the frame and closed
// it: the frame takes the keyboard back, and pointing at an outline takes
// it up for A, D, W and S without a click on the view first.
void TestOutlineEditing::keysReachTheViewAfterADialog()
{
    QFETCH(bool, modal);
    openDemoPair();
    g_editOutlineMode = 1; // 只能按键修改
    drag(QPoint(20, 30), QPoint(120, 90));
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    m_frame->activateWindow();
    // Keyboard focus is only meaningful in an active window, so this has to come before the click
    // on the list.
    QVERIFY(QTest::qWaitForWindowActive(m_frame));
    auto *list = qobject_cast<QAbstractScrollArea *>(m_frame->PaneWidget(Pane::OutlineList));
    QVERIFY(list);
    // Takes the focus away from the view, where the drag may have left it; otherwise the keys
    // would arrive there without the frame's help.
    QTest::mouseClick(list->viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), list);

    if (modal) {
        BoxAnswerer boxes;
        CHtmlMessageBox box;
        QCOMPARE(
            box.ShowMessage(QStringLiteral("提示"), MB_OK, m_frame, QStringLiteral("提示")), IDOK);
    } else {
        // This dialog does not block: the call returns it while it may still be working, so the
        // test waits until it is no longer busy before closing it.
        CScriptDlg *dialog = m_frame->OnParseScript();
        dialog->activateWindow();
        QTRY_VERIFY(!dialog->IsBusy());
        dialog->close();
    }
    QTRY_VERIFY(m_frame->isActiveWindow());

    // The pointer moves over the view onto the outline, no button held.
    QWidget *port = m_frame->m_pView->viewport();
    // The first point is outside the outline, which spans 20 to 120 by 30 to 90, and the second is
    // inside, so the pointer really enters it.
    for (const QPoint point : { QPoint(200, 200), QPoint(60, 60) }) {
        QMouseEvent move(QEvent::MouseMove, point, port->mapToGlobal(point), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    // Pointing alone has started the edit; no button was pressed on the view.
    QVERIFY(m_frame->m_pView->IsEditPending());
    // Sent to the window rather than to the view, so the key arrives only if the focus is where it
    // belongs. A moves the outline one pixel left and Return commits it, which gives 19 to 119.
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_A);
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_Return);
    ShapeGeometry shape;
    QVERIFY(m_frame->m_outlineList->GetRowShape(0, &shape));
    QCOMPARE(shape, rectangle(19, 30, 119, 90));
}

QTEST_MAIN(TestOutlineEditing)
#include "tst_outlineediting.moc"
