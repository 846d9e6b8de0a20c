/*
 * Tests a list control's cell colours, row deletion and stored column widths. Each test builds its
 * own control and gives it columns and rows through fill, then reads the result back through the
 * control, its model or the ini file. The home folder set up before the first test is shared by
 * the whole class. The width test needs its order: the default widths are checked first, then new
 * ones are saved, and a fresh control with the same number loads them.
 */
#include "base/inifile.h"
#include "platform/programfolder.h"
#include "script/widgets/colorlistctrl.h"

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

class TestColorListCtrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cellColours();
    void deletion();
    void columnWidths();

private:
    void fill(CColorListCtrl &list, int rows);
    QTemporaryDir m_home;
};

// Qt Test runs this before the other slots, so the variable already names the temporary folder
// when the first control is built.
void TestColorListCtrl::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

// The tests count on nine columns: a coloured row adds nine entries, and the stored widths end at
// key 8. The model takes ownership of the items.
void TestColorListCtrl::fill(CColorListCtrl &list, int rows)
{
    QStringList titles;
    for (int c = 0; c < 9; ++c)
        titles << QStringLiteral("c%1").arg(c);
    list.SetColumns(titles, {});
    for (int r = 0; r < rows; ++r) {
        QList<QStandardItem *> items;
        for (int c = 0; c < 9; ++c)
            items << new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c));
        list.ItemModel()->appendRow(items);
    }
}

void TestColorListCtrl::cellColours()
{
    CColorListCtrl list(3001);
    fill(list, 5);
    const QColor text = list.palette().color(QPalette::Text);
    const QColor base = list.palette().color(QPalette::Base);
    QCOMPARE(list.TextColorOf(0, 0), text);
    QCOMPARE(list.BackColorOf(0, 0), base);

    list.SetCellColor(1, 2, 0x0000FF, 0x00FF00);
    list.SetCellColor(1, 2, 0xFF0000, 0xFFFFFF); // later entry wins
    // Colours are passed with red in the low byte, so 0xFF0000 reads back as (0, 0, 255).
    QCOMPARE(list.TextColorOf(1, 2), QColor(0, 0, 255));
    QCOMPARE(list.BackColorOf(1, 2), QColor(255, 255, 255));
    // The earlier entry is kept too; the lookup prefers the later one.
    QCOMPARE(list.CellColors().size(), 2);

    list.SetRowColor(3, 0x0000FF, 0xFFFFFF);
    QCOMPARE(list.CellColors().size(), 2 + 9);
    for (int c = 0; c < 9; ++c)
        QCOMPARE(list.TextColorOf(3, c), QColor(255, 0, 0));

    // Painting uses the colours (rendered offscreen).
    list.resize(600, 200);
    list.show();
    const QImage shot = list.viewport()->grab().toImage();
    const QRect cell = list.visualRect(list.model()->index(3, 0));
    // Samples near the cell's corner, because the background is wanted here and not the letters.
    QCOMPARE(shot.pixelColor(cell.left() + 2, cell.top() + 2), QColor(255, 255, 255));

    list.DeleteAllItems();
    QCOMPARE(list.model()->rowCount(), 0);
    QVERIFY(list.CellColors().isEmpty());
}

void TestColorListCtrl::deletion()
{
    CColorListCtrl list(3002);
    fill(list, 6);
    list.SetRowColor(3, 0x0000FF, 0xFFFFFF);
    list.SetCellColor(4, 0, 0x0000FF, 0xFFFFFF);
    // Row 17 does not exist, so all ten entries must stay, nine for row 3 and one for row 4.
    QVERIFY(!list.DeleteItem(17));
    QCOMPARE(list.CellColors().size(), 10);
    QVERIFY(list.DeleteItem(3));
    QCOMPARE(list.model()->rowCount(), 5);
    QCOMPARE(list.CellColors().size(), 1);
    QCOMPARE(list.CellColors().first().nRow, 4); // other rows keep their numbers
}

void TestColorListCtrl::columnWidths()
{
    {
        CColorListCtrl list(3001);
        fill(list, 0);
        QVERIFY(list.LoadColumnWidths());
        for (int c = 0; c < 9; ++c)
            QCOMPARE(list.columnWidth(c), 70); // no section yet
        list.setColumnWidth(2, 123);
        list.setColumnWidth(4, 0);
        list.SaveColumnWidths();
    }
    CIniFile ini;
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3001"), QStringLiteral("2"), -1), 123);
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3001"), QStringLiteral("8"), -1), 70);
    // Column 9 does not exist, so the default of -1 comes back.
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3001"), QStringLiteral("9"), -1), -1);
    CColorListCtrl again(3001);
    fill(again, 0);
    QVERIFY(again.LoadColumnWidths());
    QCOMPARE(again.columnWidth(2), 123);
    QVERIFY(again.isColumnHidden(4)); // a stored width of 0 hides the column

    CColorListCtrl empty(3002);
    QVERIFY(!empty.LoadColumnWidths()); // no header columns
}

QTEST_MAIN(TestColorListCtrl)
#include "tst_colorlistctrl.moc"
