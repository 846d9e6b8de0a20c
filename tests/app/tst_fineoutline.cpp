// The fine-outline commands on a real main frame: the sentence lists built
// from the outline pane, the word-list pane and the outline-totals rows.

#include "helper_frame.h"

#include "app/keybindings.h"
#include "app/widgets/fineoutlinecontroller.h"
#include "pageview/outlinelist.h"
#include "script/widgets/colorlistctrl.h"

#include <QStandardItemModel>
#include <QTemporaryDir>

// Runs commands 32989 and 32990 on a shown main frame and checks what they leave in panes 3012 and
// 3014 and in the controller's left sentence list. Each test starts from the empty outline list
// and the open pages 4 and 5 that init sets up, adds its rows through addRow, then gives the
// commands and reads the result back. Course and page numbers are globals, so init sets them again
// before each test.
class TestFineOutlineCommands : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_profile;
    std::unique_ptr<CMainFrame> m_frame;
    // Belongs to the frame: once cleanup resets the frame this pointer dangles, until the next
    // init finds the new frame's list.
    COutlineList *m_outlines = nullptr;

    void addRow(int number, int side, const QString &text, QRect box)
    {
        OutlineRecord record;
        record.nSide = side;
        // Edges are stored, not sizes, and QRect's right and bottom are inclusive: QRect(10, 10,
        // 50, 20) gives 10, 10, 59, 29. Each must fit 16 bits.
        record.geo.nLeft = qint16(box.left());
        record.geo.nTop = qint16(box.top());
        record.geo.nRight = qint16(box.right());
        record.geo.nBottom = qint16(box.bottom());
        // A failure here is recorded but returns from addRow only; the calling test runs on.
        QVERIFY(m_outlines->InsertOutline(
                    OutlineKey::fromParts(number, 0), QString(), QString(), text, record, false)
            >= 0);
    }
    // Null when the pane is not a CColorListCtrl, so callers verify the model before reading it.
    QStandardItemModel *pane(int id)
    {
        auto *list = qobject_cast<CColorListCtrl *>(m_frame->PaneWidget(id));
        return list ? list->ItemModel() : nullptr;
    }
    static QString cell(QStandardItemModel *m, int row, int column)
    {
        const QStandardItem *item = m->item(row, column);
        // A missing cell reads as empty text, so a comparison fails instead of crashing.
        return item ? item->text() : QString();
    }

private slots:
    void init()
    {
        useFreshProgramFolder(m_home.path(), m_profile.path());
        m_frame = startShownFrame();
        QVERIFY(m_frame);
        QVERIFY(m_frame->FineOutline());
        m_outlines = m_frame->findChild<COutlineList *>();
        QVERIFY(m_outlines);
        // The row and sentence counts below hold only if the tests' own rows are the only ones.
        m_outlines->DeleteAllItems();
        g_bookInfo.nCourse = 0;
        g_leftPage = 4;
        g_rightPage = 5;
    }
    void cleanup() { m_frame.reset(); }

    void wordListShowsSentencesAndWords()
    {
        addRow(4, 1, QStringLiteral("the cat"), QRect(10, 10, 50, 20));
        addRow(5, 2, QStringLiteral("a dog"), QRect(20, 40, 50, 20));
        // Both stay greyed in the menu; keys the author binds to them (on
        // the key-binding page) run them.
        QVERIFY(!m_frame->Action(32989)->isEnabled());
        QVERIFY(!m_frame->Action(32990)->isEnabled());
        // VK::F1 + 8 is F9 and VK::F1 + 9 is F10, the keys clicked below.
        g_keyBindings.append({ VK::Shift, VK::F1 + 8, 32989, 0, QStringLiteral("精细勾勒处理") });
        g_keyBindings.append({ VK::Shift, VK::F1 + 9, 32990, 0, QStringLiteral("单词列表") });
        QTest::keyClick(m_frame->windowHandle(), Qt::Key_F9, Qt::ShiftModifier);
        QTest::keyClick(m_frame->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QStandardItemModel *words = pane(3012);
        QVERIFY(words);
        // A heading and two words for each sentence: 2 * (1 + 2) = 6, the left page in rows 0 to
        // 2, the right in 3 to 5.
        QCOMPARE(words->rowCount(), 6);
        QCOMPARE(cell(words, 0, 0), QStringLiteral("左页第1个句子"));
        QCOMPARE(cell(words, 0, 1), QStringLiteral("句子下面所有单词"));
        QCOMPARE(cell(words, 0, 2), QStringLiteral("1"));
        QCOMPARE(cell(words, 0, 3), QStringLiteral("x0 = 10, y0 = 10, x1 = 59, y1 = 29"));
        QCOMPARE(cell(words, 2, 0), QStringLiteral("2"));
        QCOMPARE(cell(words, 2, 1), QStringLiteral("cat"));
        QCOMPARE(cell(words, 2, 4), QStringLiteral("4.0"));
        QCOMPARE(cell(words, 3, 0), QStringLiteral("右页第1个句子"));
        QCOMPARE(cell(words, 5, 1), QStringLiteral("dog"));
        QCOMPARE(cell(words, 5, 2), QStringLiteral("2"));
    }

    // The shape is built from two points because QRect(0, 0, 0, 0) would have right and bottom at
    // -1, not zero.
    void unmatchedSentencesAppendToTotals()
    {
        // A sentence whose shape is all zero has words without a box.
        addRow(5, 1, QStringLiteral("lost word"), QRect(QPoint(0, 0), QPoint(0, 0)));
        addRow(6, 1, QStringLiteral("kept word"), QRect(10, 10, 50, 20));
        QStandardItemModel *totals = pane(3014);
        QVERIFY(totals);
        // Counted from here, so rows already in the pane do not matter.
        const int before = totals->rowCount();
        QVERIFY(m_frame->SendCommand(32989));
        QVERIFY(m_frame->SendCommand(32989));
        QCOMPARE(totals->rowCount(), before + 2);
        // The open page pair set in init.
        QCOMPARE(cell(totals, before, 0), QStringLiteral("4, 5"));
        QCOMPARE(cell(totals, before, 1), QStringLiteral("5"));
        QCOMPARE(cell(totals, before, 2), QStringLiteral("1,0"));
    }

    void otherCoursesKeepTheLists()
    {
        addRow(4, 1, QStringLiteral("the cat"), QRect(10, 10, 50, 20));
        QVERIFY(m_frame->SendCommand(32989));
        addRow(8, 1, QStringLiteral("more"), QRect(10, 10, 50, 20));
        g_bookInfo.nCourse = 1;
        QVERIFY(m_frame->SendCommand(32989));
        // Two left-side rows exist by now; a list rebuilt for course 1 would not still hold just
        // the first run's one sentence.
        QCOMPARE(m_frame->FineOutline()->LeftSentences().size(), size_t(1));
    }
};

QTEST_MAIN(TestFineOutlineCommands)
#include "tst_fineoutline.moc"
