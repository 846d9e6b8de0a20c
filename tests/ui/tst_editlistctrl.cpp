/*
 * Opens a real CEditListCtrl on screen, works it with synthetic clicks and keys, and checks what
 * its cells hold afterwards. A test builds its own Fixture, a list of three rows and three
 * columns, clicks a cell and takes the editor that opened from ActiveEditor(). The editor is then
 * ended by a key, by a choice or by moving the focus, and the tests poll until that has taken
 * effect. GetItemText(), IsModified() and the cellEdited signal give the outcome, and one
 * Fixture's state does not reach the next test.
 */
#include "ui/widgets/editlistctrl.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

// Cells are edited in place by a click: texts typed or chosen are written
// back, Esc restores, and the modified flag tells only of real changes.
class TestEditListCtrl : public QObject
{
    Q_OBJECT

private:
    // Three columns: 0 free text, 1 choices, 2 read-only.
    struct Fixture
    {
        CEditListCtrl list { 7 };
        Fixture()
        {
            list.SetColumns({ "a", "b", "c" }, { 120, 120, 120 });
            list.ItemModel()->setRowCount(3);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    list.SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
            // Emptied after the loop has filled it, so that there is one combo cell with no text
            // for the Escape test.
            list.SetItemText(2, 1, QString());
            list.SetComboColumn(1, true);
            list.SetReadOnlyColumn(2, true);
            // Only column 1 gets choices. The last one equals the text of cell (0, 1), which lets
            // comboChoice() pick what the cell already holds.
            list.SetComboItemsProvider([](int column, QStringList &choices) {
                if (column == 1)
                    choices << "C0,MA"
                            << "C1,FA"
                            << "r0c1";
            });
            list.resize(420, 200);
            list.show();
            // The clicks are aimed at laid-out cell rectangles, so the window has to be up before
            // a test goes on.
            QVERIFY(QTest::qWaitForWindowExposed(&list));
        }
        // visualRect() answers in viewport coordinates, hence the event goes to the viewport and
        // not to the list. The cell must be within view, as nothing is scrolled here.
        void click(int row, int column, Qt::KeyboardModifiers mods = {})
        {
            const QRect rect = list.visualRect(list.model()->index(row, column));
            QTest::mouseClick(list.viewport(), Qt::LeftButton, mods, rect.center());
        }
    };

private Q_SLOTS:
    void typedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("signalCount");
        QTest::newRow("enter commits a change")
            << "new" << int(Qt::Key_Return) << "new" << true << 1;
        // Return on an unchanged text still emits cellEdited once, but the modified flag stays
        // false.
        QTest::newRow("same text is no change")
            << "r1c0" << int(Qt::Key_Return) << "r1c0" << false << 1;
        QTest::newRow("escape restores") << "new" << int(Qt::Key_Escape) << "r1c0" << false << 0;
    }
    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, expected);
        QFETCH(bool, modified);
        QFETCH(int, signalCount);
        Fixture f;
        QSignalSpy edited(&f.list, &CEditListCtrl::cellEdited);
        f.click(1, 0);
        auto *edit = qobject_cast<CInPlaceEdit *>(f.list.ActiveEditor());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("r1c0"));
        QVERIFY(edit->hasSelectedText()); // typing replaces the whole text
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key(endKey));
        QTRY_VERIFY(!f.list.ActiveEditor());
        QCOMPARE(f.list.GetItemText(1, 0), expected);
        QCOMPARE(f.list.IsModified(), modified);
        QCOMPARE(edited.size(), signalCount);
        // With no signal recorded the spy is empty and first() would have nothing to return.
        if (signalCount)
            QCOMPARE(edited.first(), (QVariantList { 1, 0, expected }));
    }

    void leavingTheEditorCommits()
    {
        Fixture f;
        f.click(0, 0);
        auto *edit = qobject_cast<CInPlaceEdit *>(f.list.ActiveEditor());
        QVERIFY(edit);
        QTest::keyClicks(edit, "moved");
        f.click(1, 0); // the next cell's editor takes the focus
        QTRY_COMPARE(f.list.GetItemText(0, 0), QStringLiteral("moved"));
        QVERIFY(f.list.IsModified());
    }

    void cellTextIsKeptWholeWhenTheEditorLosesFocus_data()
    {
        QTest::addColumn<QString>("text");
        // A QLineEdit takes 32767 characters by default. A text of 40000 is well over that, and
        // 32768 is the shortest one the default would cut.
        QTest::newRow("beyond a line edit's default limit") << QString(40000, u'字');
        QTest::newRow("just above it") << QString(32768, u'a');
    }
    void cellTextIsKeptWholeWhenTheEditorLosesFocus()
    {
        QFETCH(QString, text);
        Fixture f;
        f.list.SetItemText(0, 0, text);
        f.click(0, 0);
        auto *edit = qobject_cast<CInPlaceEdit *>(f.list.ActiveEditor());
        QVERIFY(edit);
        // A text cut on its way into the editor would be written back short when the focus leaves.
        QCOMPARE(edit->text().size(), text.size());
        f.click(1, 0); // nothing typed: the focus just moves on
        // The old editor may be gone by now, so its pointer is only compared and not followed.
        QTRY_VERIFY(f.list.ActiveEditor() != edit);
        QCOMPARE(f.list.GetItemText(0, 0), text);
        QVERIFY(!f.list.IsModified());
    }

    void comboOffersTheCellTextThenTheOwnersChoices()
    {
        Fixture f;
        f.click(1, 1);
        auto *combo = qobject_cast<CInPlaceCombo *>(f.list.ActiveEditor());
        QVERIFY(combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(items, (QStringList { "r1c1", "C0,MA", "C1,FA", "r0c1" }));
        QCOMPARE(combo->currentText(), QStringLiteral("r1c1"));
    }

    void comboChoice_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("modified");
        QTest::newRow("another text") << 1 << "C1,FA" << true;
        QTest::newRow("the same text") << 0 << "r0c1" << false;
    }
    void comboChoice()
    {
        QFETCH(int, row);
        QFETCH(QString, choice);
        QFETCH(bool, modified);
        Fixture f;
        QSignalSpy edited(&f.list, &CEditListCtrl::cellEdited);
        f.click(row, 1);
        auto *combo = qobject_cast<CInPlaceCombo *>(f.list.ActiveEditor());
        QVERIFY(combo);
        const int index = combo->findText(choice, Qt::MatchExactly);
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
        // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the
        // test emits it to stand for the pick.
        Q_EMIT combo->activated(index);
        QTRY_VERIFY(!f.list.ActiveEditor());
        QCOMPARE(f.list.GetItemText(row, 1), choice);
        QCOMPARE(f.list.IsModified(), modified);
        // Choosing the text already there counts as an edit too: one signal, as with Return on an
        // unchanged text.
        QCOMPARE(edited.size(), 1);
    }

    void comboOverAnEmptyCellClosedWithEscapeStaysEmpty()
    {
        Fixture f;
        f.click(2, 1);
        auto *combo = qobject_cast<CInPlaceCombo *>(f.list.ActiveEditor());
        QVERIFY(combo);
        // Moves the combo off its first entry without activated(), so that Escape has a pending
        // choice to throw away.
        combo->setCurrentIndex(1);
        QTest::keyClick(combo, Qt::Key_Escape);
        QTRY_VERIFY(!f.list.ActiveEditor());
        QCOMPARE(f.list.GetItemText(2, 1), QString());
        QVERIFY(!f.list.IsModified());
    }

    void noEditor_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("editingOn");
        QTest::addColumn<int>("comboWidth");
        QTest::newRow("read-only column") << 2 << 0 << true << 120;
        QTest::newRow("ctrl click") << 0 << int(Qt::ControlModifier) << true << 120;
        QTest::newRow("shift click") << 0 << int(Qt::ShiftModifier) << true << 120;
        QTest::newRow("editing off") << 0 << 0 << false << 120;
        QTest::newRow("combo narrower than 10") << 1 << 0 << true << 9;
    }
    void noEditor()
    {
        QFETCH(int, column);
        QFETCH(int, modifiers);
        QFETCH(bool, editingOn);
        QFETCH(int, comboWidth);
        Fixture f;
        f.list.SetEditingEnabled(editingOn);
        // The header raises a section to its minimum size, so without this the width of 9 would
        // not take hold.
        f.list.horizontalHeader()->setMinimumSectionSize(1);
        f.list.setColumnWidth(1, comboWidth);
        f.click(1, column, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!f.list.ActiveEditor());
        QTest::keyClick(f.list.viewport(), Qt::Key_F2);
        // F2 must not get round the read-only column or the switched-off editing. The other rows
        // leave open what F2 does.
        if (column == 2 || !editingOn)
            QVERIFY(!f.list.ActiveEditor());
    }

    void allowedCharactersFilterTypingButBackspacePasses()
    {
        Fixture f;
        f.list.SetAllowedChars(0, "0123456789");
        f.click(0, 0);
        auto *edit = qobject_cast<CInPlaceEdit *>(f.list.ActiveEditor());
        QVERIFY(edit);
        // The first key replaces the selected cell text with 1, the a is dropped, and the 2 is
        // added, which leaves 12.
        QTest::keyClicks(edit, "1a2");
        QCOMPARE(edit->text(), QStringLiteral("12"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("1"));
    }

    void cellOfAColumnScrolledAwayIsBroughtIntoView()
    {
        Fixture f;
        // Three columns of 120 pixels need 360, more than twice this width. Scrolled fully right,
        // column 1 starts left of the viewport, and GetCellRect() has to scroll it back before it
        // answers.
        f.list.resize(150, 200);
        f.list.horizontalScrollBar()->setValue(f.list.horizontalScrollBar()->maximum());
        const QRect rect = f.list.GetCellRect(0, 1);
        QVERIFY(f.list.viewport()->rect().contains(rect.topLeft()));
    }

    void hitTestOutsideTheCellsFindsNothing()
    {
        Fixture f;
        int row = -1;
        int column = -1;
        QVERIFY(!f.list.HitTestCell(QPoint(5, f.list.viewport()->height() - 2), &row, &column));
        // The point lies on the first cell, so it is the null row pointer that makes this a miss.
        QVERIFY(!f.list.HitTestCell(QPoint(5, 5), nullptr, &column));
        QVERIFY(f.list.HitTestCell(
            f.list.visualRect(f.list.model()->index(2, 1)).center(), &row, &column));
        QCOMPARE(row, 2);
        QCOMPARE(column, 1);
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestEditListCtrl)
#include "tst_editlistctrl.moc"
