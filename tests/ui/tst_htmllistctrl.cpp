/*
 * Works a CHTMLListCtrl with keys and mouse events and checks selection, check marks, item sizes,
 * scroll ranges and the notifications it sends. init() gives each test function, and each data
 * row, a new window with a list and a spy on the notify signal, and cleanup() takes them down
 * again. Events go to the list for keys and to its viewport for the mouse. The notifications()
 * helper turns the spy's records into structs, so that the tests can compare both their content
 * and their order.
 */
#include "ui/widgets/htmllistctrl.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// QSignalSpy stores signal arguments as QVariant, which can hold this struct only once it is
// declared as a metatype.
Q_DECLARE_METATYPE(HtmlListNotify)

class TestHtmlListCtrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void measuredAndFixedHeights();
    void arrowKeysWithoutSelection_data();
    void arrowKeysWithoutSelection();
    void arrowKeysMoveAndStop();
    void deleteAllResetsSelection();
    void clickSendsClickThenSelection();
    void clickOnLinkSelectsSilently();
    void rightAndDoubleClicks();
    void wideItemScrollsSideways();
    void pageDownKeepsSelection();
    void ctrlAChecksAll();
    void mouseMoveLeavesFocus();
    void headerPlace();

private:
    QList<HtmlListNotify> notifications() const;
    QWidget *m_window = nullptr;
    CHTMLListCtrl *m_list = nullptr;
    QSignalSpy *m_spy = nullptr;
};

void TestHtmlListCtrl::init()
{
    // Done before the spy is made, as the spy looks up the argument's type when it connects.
    qRegisterMetaType<HtmlListNotify>();
    m_window = new QWidget;
    m_window->resize(300, 200);
    m_list = new CHTMLListCtrl;
    QVERIFY(m_list->Create(m_window, QRect(0, 0, 300, 200), 77));
    // With the header hidden the viewport begins at the top of the list, and the fixed points the
    // tests click on hold. headerPlace() shows it again.
    m_list->GetHeaderCtrl()->hide();
    m_spy = new QSignalSpy(m_list, &CHTMLListCtrl::notify);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestHtmlListCtrl::cleanup()
{
    // The spy goes first, while the list it watches still exists. The list was handed to the
    // window in init() and gets no delete of its own.
    delete m_spy;
    delete m_window;
}

QList<HtmlListNotify> TestHtmlListCtrl::notifications() const
{
    QList<HtmlListNotify> out;
    for (const QList<QVariant> &args : *m_spy)
        out << args.at(0).value<HtmlListNotify>();
    return out;
}

void TestHtmlListCtrl::measuredAndFixedHeights()
{
    QCOMPARE(m_list->InsertItem(QStringLiteral("<h2>a</h2><br>版本:1")), 0);
    // A position of -1 puts the item at the end, here index 1. The last argument, 33, is taken as
    // its height instead of a measured one.
    QCOMPARE(m_list->InsertItem(QStringLiteral("x"), -1, QString(), 1, 33), 1);
    const int measured = m_list->Item(0)->height;
    // Two lines of text plus the 10 pixels of margin.
    QVERIFY(measured > 2 * m_list->fontMetrics().height());
    QVERIFY(!m_list->Item(0)->fixedHeight);
    QCOMPARE(m_list->Item(1)->height, 33);
    QVERIFY(m_list->Item(1)->fixedHeight);
    QCOMPARE(m_list->TotalHeight(), measured + 33);
    QVERIFY(m_list->MaxWidth() > 5);
}

void TestHtmlListCtrl::arrowKeysWithoutSelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("selected");
    // With nothing selected Down goes to index 2, the last of three, and Up to index 0. Other
    // tests rely on this to make a selection with one key.
    QTest::newRow("down selects the last") << int(Qt::Key_Down) << 2;
    QTest::newRow("up selects the first") << int(Qt::Key_Up) << 0;
}

void TestHtmlListCtrl::arrowKeysWithoutSelection()
{
    QFETCH(int, key);
    QFETCH(int, selected);
    for (int i = 0; i < 3; ++i)
        m_list->InsertItem(QStringLiteral("item %1").arg(i));
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key(key));
    QCOMPARE(m_list->GetSelection(), selected);
    const QList<HtmlListNotify> n = notifications();
    QCOMPARE(n.size(), 1);
    QCOMPARE(n[0].code, HTMLLIST_SELECTION);
    QCOMPARE(n[0].item, selected);
    // The id handed to Create() in init().
    QCOMPARE(n[0].idFrom, 77);
    QCOMPARE(n[0].text, QStringLiteral("item %1").arg(selected));
}

void TestHtmlListCtrl::arrowKeysMoveAndStop()
{
    for (int i = 0; i < 3; ++i)
        m_list->InsertItem(QStringLiteral("item %1").arg(i));
    m_list->setFocus();
    // The first Up selects item 0 and the second stays there. The three Downs below go to 1, to 2,
    // and then stop at 2.
    QTest::keyClick(m_list, Qt::Key_Up);
    QTest::keyClick(m_list, Qt::Key_Up);
    QCOMPARE(m_list->GetSelection(), 0);
    QTest::keyClick(m_list, Qt::Key_Down);
    QTest::keyClick(m_list, Qt::Key_Down);
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(m_list->GetSelection(), 2);
    // Keys on an empty list do nothing.
    m_list->DeleteAllItems();
    // Forgets the notifications of the moves above, so that the count tells only of keys on the
    // empty list.
    m_spy->clear();
    QTest::keyClick(m_list, Qt::Key_Down);
    QTest::keyClick(m_list, Qt::Key_PageDown);
    QCOMPARE(m_spy->count(), 0);
}

void TestHtmlListCtrl::deleteAllResetsSelection()
{
    for (int i = 0; i < 3; ++i)
        m_list->InsertItem(QStringLiteral("item %1").arg(i));
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(m_list->GetSelection(), 2);
    m_list->DeleteAllItems();
    QCOMPARE(m_list->GetSelection(), -1);
    QCOMPARE(m_list->TotalHeight(), 0);
    QCOMPARE(m_list->MaxWidth(), 0);
    // Indexes start at 0 again after the list is emptied, and inserting selects nothing.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_list->InsertItem(QStringLiteral("again %1").arg(i)), i);
    QCOMPARE(m_list->GetSelection(), -1);
}

void TestHtmlListCtrl::clickSendsClickThenSelection()
{
    m_list->InsertItem(QStringLiteral("first"), -1, QString(), 1, 40);
    m_list->InsertItem(QStringLiteral("second"), -1, QString(), 1, 40);
    // Both items are 40 pixels high, so the second covers 40 to 79 and y 60 falls on it.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(150, 60));
    QList<HtmlListNotify> n = notifications();
    QCOMPARE(n.size(), 2);
    QCOMPARE(n[0].code, HTMLLIST_CLICK);
    // The click notification carries no item even though an item was hit; only the selection that
    // follows names it.
    QCOMPARE(n[0].item, -1);
    QCOMPARE(n[1].code, HTMLLIST_SELECTION);
    QCOMPARE(n[1].item, 1);
    QCOMPARE(n[1].text, QStringLiteral("second"));
    QCOMPARE(m_list->GetSelection(), 1);
    QVERIFY(m_list->hasFocus());
    // Below the items: code 1 with no item.
    m_spy->clear();
    // The items end at 80 pixels, so y 150 hits neither. The selection made by the first click is
    // dropped.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(150, 150));
    n = notifications();
    QCOMPARE(n.size(), 2);
    QCOMPARE(n[1].item, -1);
    QCOMPARE(m_list->GetSelection(), -1);
}

void TestHtmlListCtrl::clickOnLinkSelectsSilently()
{
    m_list->SetLinkMessage(2025, 9);
    QSignalSpy links(m_list, &CHTMLListCtrl::linkMessage);
    m_list->InsertItem(QStringLiteral("<a href='https://example.org/x'>LINKLINKLINK</a>"));
    QPoint onLink;
    // Where the link lies depends on the font, so a grid of 2 pixels is searched until
    // HitTestLink() gives 0. A hit at exactly (0, 0) would count as a null point and the search
    // would go on.
    for (int x = 0; x < 200 && onLink.isNull(); x += 2) {
        for (int y = 0; y < 40 && onLink.isNull(); y += 2) {
            if (m_list->HitTestLink(QPoint(x, y)) == 0)
                onLink = QPoint(x, y);
        }
    }
    QVERIFY(!onLink.isNull());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, onLink);
    // Unlike a click on plain text this sends no notify at all, though the item is selected and
    // checked. The click shows only in linkMessage, with the two numbers set above and the link's
    // target.
    QCOMPARE(m_spy->count(), 0);
    QCOMPARE(m_list->GetSelection(), 0);
    QVERIFY(m_list->Item(0)->checked);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links[0].at(0).toInt(), 2025);
    QCOMPARE(links[0].at(1).toInt(), 9);
    QCOMPARE(links[0].at(2).toString(), QStringLiteral("https://example.org/x"));
}

void TestHtmlListCtrl::rightAndDoubleClicks()
{
    m_list->InsertItem(QStringLiteral("only"));
    QTest::mousePress(m_list->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    // A double click is sent together with its ordinary presses and releases, which may bring
    // other codes. The test therefore looks for the two codes instead of comparing the whole list.
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QList<unsigned> codes;
    for (const HtmlListNotify &n : notifications()) {
        codes << n.code;
        if (n.code == HTMLLIST_RCLICK || n.code == HTMLLIST_DBLCLICK)
            QCOMPARE(n.item, -1);
    }
    QVERIFY(codes.contains(HTMLLIST_RCLICK));
    QVERIFY(codes.contains(HTMLLIST_DBLCLICK));
}

void TestHtmlListCtrl::wideItemScrollsSideways()
{
    QCOMPARE(m_list->horizontalScrollBar()->maximum(), 0);
    // The nobr tag keeps the 400 letters on one line, so the item cannot wrap to the viewport. The
    // scroll range must be exactly the part that does not fit.
    m_list->InsertItem(QStringLiteral("<nobr>") + QString(400, u'W') + QStringLiteral("</nobr>"));
    QVERIFY(m_list->MaxWidth() > m_list->viewport()->width());
    QCOMPARE(
        m_list->horizontalScrollBar()->maximum(), m_list->MaxWidth() - m_list->viewport()->width());
    QCOMPARE(m_list->horizontalScrollBar()->pageStep(), m_list->viewport()->width());
}

void TestHtmlListCtrl::pageDownKeepsSelection()
{
    // Twenty items of 50 pixels make 1000. A viewport 200 high could scroll to 800 at most, and
    // ten PageDowns have to get to the end and stop there.
    for (int i = 0; i < 20; ++i)
        m_list->InsertItem(QStringLiteral("item %1").arg(i), -1, QString(), 1, 50);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Up); // selects 0
    m_spy->clear();
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(m_list, Qt::Key_PageDown);
    QCOMPARE(m_list->GetSelection(), 0);
    QCOMPARE(m_spy->count(), 0);
    // Scrolled so that the last item ends at the bottom, not beyond.
    QCOMPARE(m_list->verticalScrollBar()->value(), 20 * 50 - m_list->viewport()->height());
    QTest::keyClick(m_list, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(m_list->verticalScrollBar()->value(), 0);
    QTest::keyClick(m_list, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_list->verticalScrollBar()->value(), m_list->verticalScrollBar()->maximum());
}

void TestHtmlListCtrl::ctrlAChecksAll()
{
    for (int i = 0; i < 3; ++i)
        m_list->InsertItem(QStringLiteral("item %1").arg(i));
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_list->Item(i)->checked);
    const QList<HtmlListNotify> n = notifications();
    // One notification stands for the whole list and carries item 0, rather than one for each
    // item.
    QCOMPARE(n.size(), 1);
    QCOMPARE(n[0].code, HTMLLIST_CHECK);
    QCOMPARE(n[0].item, 0);
    QVERIFY(n[0].checked);
    m_list->SetCheck(1, false);
    QVERIFY(!m_list->Item(1)->checked);
}

void TestHtmlListCtrl::mouseMoveLeavesFocus()
{
    auto *edit = new QLineEdit(m_window);
    // The edit starts at y 180 and the list is cut to 170, so they do not overlap and the moves
    // below are over the list alone.
    edit->setGeometry(0, 180, 100, 20);
    edit->show();
    m_list->setGeometry(0, 0, 300, 170);
    m_list->InsertItem(QStringLiteral("item"));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::mouseMove(m_list->viewport(), QPoint(20, 10));
    // A second move, within the list, after the first has brought the pointer in.
    QTest::mouseMove(m_list->viewport(), QPoint(40, 12));
    QVERIFY(edit->hasFocus());
}

void TestHtmlListCtrl::headerPlace()
{
    m_list->GetHeaderCtrl()->show();
    // The room for the header shows as the gap between the frame and the viewport. It is polled
    // because the layout may follow show() and hide() later.
    QTRY_COMPARE(
        m_list->viewport()->geometry().top() - m_list->frameWidth(), CHTMLListCtrl::kHeaderHeight);
    m_list->GetHeaderCtrl()->hide();
    QTRY_COMPARE(m_list->viewport()->geometry().top() - m_list->frameWidth(), 0);
}

QTEST_MAIN(TestHtmlListCtrl)
#include "tst_htmllistctrl.moc"
