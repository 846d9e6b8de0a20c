/*
 * Checks that CScriptListView shows a CScriptList as its model, colours its rows and follows a
 * selection made on the list. The list is declared before the view in each test, so the view is
 * destroyed first. Column widths go through the program ini file, so initTestCase has to point the
 * program folder at a temporary one before any view is made.
 */
#include "helper_scriptrows.h"

#include "platform/programfolder.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptlistview.h"

#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

class TestScriptListView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void showsTheScript();
    void rowColours();
    void selectRow();

private:
    QTemporaryDir m_home;
};

void TestScriptListView::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    // The reset comes after the variable is set, so that the folder is worked out from the new
    // value.
    ResetProgramFolder();
}

void TestScriptListView::showsTheScript()
{
    CScriptList list;
    fillScript(list, { "page|||p1", "1||Hello" });
    CScriptListView view;
    view.SetScriptList(&list);
    QCOMPARE(view.ControlId(), 3001);
    QCOMPARE(view.ColumnCount(), 9);
    QCOMPARE(view.model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("文本"));
    QCOMPARE(view.model()->index(1, 2).data().toString(), QStringLiteral("Hello"));
    // Column widths are kept in the program ini file.
    view.setColumnWidth(2, 222);
    view.SaveColumnWidths();
    // This view is made after the save, so it can have the width 222 only from the stored file.
    CScriptListView other;
    other.SetScriptList(&list);
    QCOMPARE(other.columnWidth(2), 222);
}

void TestScriptListView::rowColours()
{
    CScriptList list;
    fillScript(list, { "1", "", "2" });
    CScriptListView view;
    view.SetScriptList(&list);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Row 1 has no number and belongs to the block of row 0, so it is coloured too. Red is the
    // lowest byte: 0x0000FF becomes (255, 0, 0).
    list.ColorBlock(0, 0x0000FF);
    QCOMPARE(view.CellTextColor(1, 5), QColor(255, 0, 0));
    QCOMPARE(view.CellBackColor(1, 5), QColor(255, 255, 255));
    QCOMPARE(view.CellTextColor(2, 0), view.palette().color(QPalette::Text));
    view.SetRowColor(2, 0x00FF00, 0x000000);
    QCOMPARE(view.CellTextColor(2, 0), QColor(0, 255, 0));

    // The painted pixels carry the row's background.
    list.SetRowColor(2, 0x000000, 0x00FFFF);
    view.viewport()->repaint();
    const QRect cell = view.visualRect(list.index(2, 3));
    // Row 2 has no text in column 3, so a pixel near the corner shows just the background.
    // 0x00FFFF has red and green set, which is yellow.
    const QImage shot = view.viewport()->grab(cell).toImage();
    QCOMPARE(QColor(shot.pixel(2, 2)), QColor(255, 255, 0));
}

void TestScriptListView::selectRow()
{
    CScriptList list;
    QList<ScriptRow> rows(300);
    for (int i = 0; i < rows.size(); ++i)
        rows[i].cells[0] = QString::number(i);
    list.SetRows(rows);
    CScriptListView view;
    view.SetScriptList(&list);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Row 3 is selected first so that the size check shows the old selection being replaced. Row
    // 250 is far outside a view 200 pixels high, so it must also be scrolled to.
    view.selectRow(3);
    list.SelectRow(250);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 250);
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(list.index(250, 0))));
}

QTEST_MAIN(TestScriptListView)
#include "tst_scriptlistview.moc"
