// The outline commands on a real main frame: the outline list's menu and its
// Delete key, the region and renumber dialogs with their keys, the shape
// tools and the outline-totals double click.

#include "helper_buttons.h"
#include "helper_frame.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/outlinedialogs.h"
#include "script/widgets/colorlistctrl.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Menu commands that need at least one row in the outline list. listCommandsNeedRows checks every
// id twice, before and after the first outline is added.
const QList<int> kListCommands
    = { 32818, 32819, 32854, 32855, 32856, 32857, 32926, 32858, 32923, 32859, 32860 };

// Runs action on the modal dialog of type T once it is open.
template <typename T> void whenOpen(std::function<void(T *)> action)
{
    // Call whenOpen before the command that opens the dialog: the command returns only after the
    // dialog has closed, so the polling has to run inside the dialog's own event loop.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the action runs, because the action may process events and another tick
        // would then run it a second time. The deletion is deferred since the timer is still
        // emitting the signal being handled.
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start(10);
}

} // namespace

// Every test gets its own frame and starts with an empty outline list; add, select and numbers are
// the short ways to fill it, choose rows in it and read it back.
class TestOutlineCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listCommandsNeedRows();
    void deleteKey();
    void regionDialogKeys_data();
    void regionDialogKeys();
    void renumberFromViewMenu();
    void shapeTools();
    void totalsDoubleClick();

private:
    void add(int mainNumber, int left);
    QStringList numbers() const;
    void select(std::initializer_list<int> rows, int current);

    // Declared before the frame, so that the frame is destroyed first if cleanup has not released
    // it, while its folders still exist.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<CMainFrame> m_frame;
};

void TestOutlineCommands::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    // The folders are set before the frame starts, so that it starts up with them and not with the
    // user's own settings.
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    g_workMode = StudyMode;
}

void TestOutlineCommands::cleanup()
{
    // The frame goes first, so that it does not see the global state change under it while it is
    // still alive.
    m_frame.reset();
    ResetApplicationState();
}

// Inserts a 50 by 50 rectangle at the top of the left page; add(2, 100) covers x from 100 to 150.
// The position is given both as corner points and as bounds. The cell texts "a" and "t" are there
// to be recognised later, as regionDialogKeys does with "a". Inserting this way leaves g_modified
// false.
void TestOutlineCommands::add(int mainNumber, int left)
{
    OutlineRecord record;
    record.nSide = LeftSide;
    record.bShow = 1;
    record.geo.nX1 = record.geo.nLeft = qint16(left);
    record.geo.nY1 = record.geo.nTop = 0;
    record.geo.nX2 = record.geo.nRight = qint16(left + 50);
    record.geo.nY2 = record.geo.nBottom = 50;
    m_frame->m_outlineList->InsertOutline(OutlineKey::fromParts(mainNumber, 0), QStringLiteral("a"),
        QString(), QStringLiteral("t"), record, false);
}

QStringList TestOutlineCommands::numbers() const
{
    QStringList out;
    for (int row = 0; row < m_frame->m_outlineList->GetItemCount(); ++row)
        out << m_frame->m_outlineList->GetItemText(row, COutlineList::NumberColumn);
    return out;
}

// Selects whole rows and sets the current row separately, since commands may use either. A
// negative current leaves the current row as it was.
void TestOutlineCommands::select(std::initializer_list<int> rows, int current)
{
    QItemSelectionModel *selection = m_frame->m_lstOutlines->selectionModel();
    const QAbstractItemModel *model = m_frame->m_lstOutlines->model();
    selection->clearSelection();
    for (int row : rows)
        selection->select(
            model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate keeps the selection just built; a plain setCurrentIndex on the view could replace
    // it with the current row alone.
    if (current >= 0)
        selection->setCurrentIndex(model->index(current, 0), QItemSelectionModel::NoUpdate);
}

void TestOutlineCommands::listCommandsNeedRows()
{
    // The enabled states are refreshed by hand, so the test does not depend on when the frame
    // would do it.
    m_frame->UpdateCommandStates();
    for (int id : kListCommands)
        QVERIFY2(!m_frame->Action(id)->isEnabled(), qPrintable(QString::number(id)));
    add(1, 0);
    m_frame->UpdateCommandStates();
    for (int id : kListCommands)
        QVERIFY2(m_frame->Action(id)->isEnabled(), qPrintable(QString::number(id)));
}

void TestOutlineCommands::deleteKey()
{
    add(1, 0);
    add(2, 100);
    add(3, 200);
    ButtonAnswerer answerer({ IDYES });
    // Nothing selected: the key asks nothing and deletes nothing.
    m_frame->m_lstOutlines->setFocus();
    m_frame->m_lstOutlines->selectionModel()->clearSelection();
    QTest::keyClick(m_frame->m_lstOutlines, Qt::Key_Delete);
    // Gives a question that is posted rather than shown directly the time to appear, so that an
    // empty answer list proves something.
    QTest::qWait(50);
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(numbers().size(), 3);

    // Rows 0 and 2 hold the numbers 1 and 3, so one question covers both and only 2 remains. The
    // gap between them shows that the first removal does not shift the second onto the wrong row.
    select({ 0, 2 }, 2);
    QTest::keyClick(m_frame->m_lstOutlines, Qt::Key_Delete);
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY(answerer.texts.first().contains(QStringLiteral("确定删除勾勒2个勾勒区?")));
    QCOMPARE(numbers(), QStringList { "2" });
    QVERIFY(g_modified);
    QVERIFY(m_frame->Action(Cmd::SaveOutlines)->isEnabled());
}

void TestOutlineCommands::regionDialogKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("after");
    // The list stays sorted by number: outline 1 becomes 9 and moves behind 2.
    QTest::newRow("O takes the new number") << int(Qt::Key_O) << QStringList { "2", "9" };
    QTest::newRow("C cancels") << int(Qt::Key_C) << QStringList { "1", "2" };
}

void TestOutlineCommands::regionDialogKeys()
{
    QFETCH(int, key);
    QFETCH(QStringList, after);
    add(1, 0);
    add(2, 100);
    select({ 0 }, 0);
    int shown = 0;
    // The letter is sent to the focused line edit, so the dialog has to take O and C as commands
    // before the edit enters them as text.
    whenOpen<COutlineRegionDlg>([&shown, key](COutlineRegionDlg *dialog) {
        ++shown;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edit1034"));
        edit->setFocus();
        edit->setText(QStringLiteral("9"));
        QTest::keyClick(edit, Qt::Key(key));
    });
    m_frame->SendCommand(32854); // 修改勾勒内容
    // Checked right after the command: the dialog has run and closed by then, and exactly one was
    // opened.
    QCOMPARE(shown, 1);
    QCOMPARE(numbers(), after);
    // Cancelling must leave the project unmodified even though the edit already held a new number.
    QCOMPARE(g_modified, key == Qt::Key_O);
    if (key == Qt::Key_O) {
        // The moved outline keeps its cells and is the current one.
        QCOMPARE(m_frame->m_outlineList->GetItemText(1, COutlineList::AttributeColumn),
            QStringLiteral("a"));
        QCOMPARE(g_curOutlineRow, 1);
    }
}

void TestOutlineCommands::renumberFromViewMenu()
{
    add(1, 0);
    add(2, 100);
    add(3, 200);
    // Nothing current: the page view's commands do nothing.
    g_curOutlineRow = -1;
    // Neither an answerer nor a whenOpen action is waiting here, so a dialog opened by mistake
    // would hold the test up.
    m_frame->SendCommand(32909);
    m_frame->SendCommand(32910);

    select({ 0 }, 0);
    // Making a row current in the list carries over to g_curOutlineRow, which the page view's
    // commands work on.
    QCOMPARE(g_curOutlineRow, 0);
    whenOpen<CRenumberOutlineDlg>([](CRenumberOutlineDlg *dialog) {
        auto *main = dialog->findChild<QLineEdit *>(QStringLiteral("edit1125"));
        // The old number has to be selected when the dialog opens, so that typing 5 replaces it;
        // otherwise the field would hold both digits.
        QCOMPARE(main->selectedText(), QStringLiteral("1"));
        QTest::keyClicks(main, QStringLiteral("5"));
        QTest::keyClick(main, Qt::Key_Return);
    });
    m_frame->SendCommand(32909); // 修改勾勒序号
    QCOMPARE(numbers(), (QStringList { "2", "3", "5" }));
    QVERIFY(g_modified);

    // Delete of the view's menu on the current outline, answered Yes.
    select({ 0 }, 0);
    // After the renumbering row 0 holds outline 2, which is the number the question must name.
    ButtonAnswerer answerer({ IDYES });
    m_frame->SendCommand(32910); // 删除勾勒框
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY(answerer.texts.first().contains(QStringLiteral("确定删除勾勒区:2")));
    QCOMPARE(numbers(), (QStringList { "3", "5" }));
}

void TestOutlineCommands::shapeTools()
{
    // These three tools stay disabled for project kind 3, where only the rectangle may be drawn,
    // and can be chosen with kind 2.
    const QList<int> others = { Cmd::ShapeTriangle, Cmd::ShapeEllipse, Cmd::ShapePolygon };
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(Cmd::ShapeRectangle)->isEnabled());
    g_projectOpen = true;
    g_projectKind = 3;
    m_frame->UpdateCommandStates();
    QVERIFY(m_frame->Action(Cmd::ShapeRectangle)->isEnabled());
    for (int id : others)
        QVERIFY(!m_frame->Action(id)->isEnabled());
    g_projectKind = 2;
    m_frame->UpdateCommandStates();
    // The digit keys choose the tools.
    QVERIFY(m_frame->DispatchKey(Qt::Key_3, Qt::NoModifier));
    // The shape value is one less than the digit pressed: 3 gives 2 and 4 gives 3.
    QCOMPARE(g_shape, 2);
    QCOMPARE(m_frame->StatusText(Indicator::Shape), QStringLiteral("椭圆"));
    QVERIFY(m_frame->DispatchKey(Qt::Key_4, Qt::NoModifier));
    QCOMPARE(g_shape, 3);
    QCOMPARE(m_frame->StatusText(Indicator::Shape), QStringLiteral("多边形"));
    m_frame->SendCommand(Cmd::ShapeRectangle);
    QCOMPARE(g_shape, 0);
    QCOMPARE(m_frame->StatusText(Indicator::Shape), QStringLiteral("矩形"));
}

void TestOutlineCommands::totalsDoubleClick()
{
    add(1, 0);
    add(2, 100);
    add(3, 200);
    QStandardItemModel *totals = m_frame->m_lstOutlineTotals->ItemModel();
    QVERIFY(totals);
    // The model takes ownership of the items. The two rows share the page pair 5,6 and name
    // outlines 2 and 3, which are rows 1 and 2 of the outline list.
    totals->appendRow(
        { new QStandardItem("5,6"), new QStandardItem("2"), new QStandardItem("1,0") });
    totals->appendRow(
        { new QStandardItem("5,6"), new QStandardItem("3"), new QStandardItem("1,1") });
    QList<int> opened;
    // Replaces the page change with a recorder, so the outlines added above stay in the list and
    // each call leaves two numbers in opened.
    m_frame->m_goToPage = [&opened](int left, int right) { opened << left << right; };

    Q_EMIT m_frame->listRowDoubleClicked(Pane::OutlineTotals, 0);
    QCOMPARE(opened, (QList<int> { 5, 6 }));
    QCOMPARE(g_curOutlineRow, 1);
    QCOMPARE(m_frame->m_lstOutlines->currentIndex().row(), 1);

    // The same pair again is not opened again.
    Q_EMIT m_frame->listRowDoubleClicked(Pane::OutlineTotals, 1);
    // Still the two numbers of the first call: the second double click only moves the current
    // outline.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(g_curOutlineRow, 2);
}

QTEST_MAIN(TestOutlineCommands)
#include "tst_outlinecommands.moc"
