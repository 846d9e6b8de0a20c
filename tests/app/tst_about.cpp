// The about box: drops where the mouse presses and moves on the banner
// (corners and outside included, under the sanitizers), the ripple running
// on its timer, and About reachable from the running frame.

#include "app/commands.h"
#include "app/widgets/aboutdlg.h"
#include "helper_frame.h"
#include "ui/widgets/htmlstatic.h"

#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>

namespace {

int changedCells(const CWaterEffect &water)
{
    const auto nonZero = [](int v) { return v != 0; };
    return int(std::count_if(water.FieldA().begin(), water.FieldA().end(), nonZero)
        + std::count_if(water.FieldB().begin(), water.FieldB().end(), nonZero));
}

// Sent directly: QTest takes the point (0, 0) for the widget's centre.
void sendMouse(QWidget *widget, const QPoint &pos, bool press)
{
    QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseMove, QPointF(pos),
        widget->mapToGlobal(QPointF(pos)), press ? Qt::LeftButton : Qt::NoButton,
        press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dropRows_data();
    void dropRows();
    void clicksAndMovesDrop_data();
    void clicksAndMovesDrop();
    void rippleRunsAndBoxIsBuilt();
    void aboutCommandShowsTheBox();
};

void TestAbout::dropRows_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("row");
    // Rows are stored bottom-up: y maps to 93 - y, the top edge clipped to
    // the last row.
    QTest::newRow("top edge") << QPoint(10, 0) << 92;
    QTest::newRow("second row") << QPoint(10, 1) << 92;
    QTest::newRow("middle") << QPoint(10, 40) << 53;
    QTest::newRow("bottom row") << QPoint(477, 92) << 1;
    QTest::newRow("below") << QPoint(10, 93) << -1;
    QTest::newRow("right of it") << QPoint(478, 10) << -1;
    QTest::newRow("left of it") << QPoint(-1, 10) << -1;
}

void TestAbout::dropRows()
{
    QFETCH(QPoint, pos);
    QFETCH(int, row);
    QCOMPARE(CAboutDlg::DropRow(pos), row);
}

void TestAbout::clicksAndMovesDrop_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("press");
    QTest::addColumn<bool>("drops");
    QTest::newRow("press top left") << QPoint(0, 0) << true << true;
    QTest::newRow("press top right") << QPoint(477, 0) << true << true;
    QTest::newRow("press bottom left") << QPoint(0, 92) << true << true;
    QTest::newRow("press bottom right") << QPoint(477, 92) << true << true;
    QTest::newRow("press below") << QPoint(200, 93) << true << false;
    QTest::newRow("press on the credits") << QPoint(470, 200) << true << false;
    QTest::newRow("move top edge") << QPoint(239, 0) << false << true;
    QTest::newRow("move bottom right") << QPoint(477, 92) << false << true;
    QTest::newRow("move below") << QPoint(10, 120) << false << false;
}

void TestAbout::clicksAndMovesDrop()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, press);
    QFETCH(bool, drops);
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.Water().Clear();
    sendMouse(&about, pos, press);
    const int changed = changedCells(about.Water());
    QCOMPARE(changed > 0, drops);
    if (!drops)
        return;
    // A press drops radius 10: even clipped to a corner that is a quarter
    // disc of some 70 cells.
    if (press)
        QVERIFY(changed > 40);
}

void TestAbout::rippleRunsAndBoxIsBuilt()
{
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.IsInitialised());
    QCOMPARE(about.Banner().size(), QSize(478, 93));
    QCOMPARE(about.Water().Width(), 478);
    QCOMPARE(about.Water().Height(), 93);
    QCOMPARE(about.Water().Damping(), 5);
    QCOMPARE(about.Credits()->objectName(), QStringLiteral("1148"));
    QCOMPARE(about.Greeting()->objectName(), QStringLiteral("1149"));
    QVERIFY(about.Greeting()->GetHtmlText().contains(QStringLiteral("您好!")));
    auto *ok = about.findChild<QPushButton *>();
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("确定"));

    const QImage still = about.Banner().copy();
    QTest::mouseClick(&about, Qt::LeftButton, Qt::NoModifier, QPoint(239, 46));
    QTRY_VERIFY(about.Banner() != still);
    // The credits scroll up from the control's bottom edge.
    const int start = about.Credits()->m_nCreditsY;
    QTRY_VERIFY(about.Credits()->m_nCreditsY < start);
    ok->click();
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void TestAbout::aboutCommandShowsTheBox()
{
    QTemporaryDir home, profile;
    useFreshProgramFolder(home.path(), profile.path());
    auto frame = startShownFrame();
    QVERIFY(frame);
    frame->UpdateCommandStates();
    QVERIFY(frame->Action(Cmd::About)->isEnabled());
    bool shown = false;
    // Bound to this call: a box that never comes leaves no answer pending.
    QObject call;
    QTimer::singleShot(0, &call, [&] {
        auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget());
        shown = about != nullptr;
        if (about)
            sendMouse(about, QPoint(0, 0), true);
        if (QWidget *modal = QApplication::activeModalWidget())
            qobject_cast<QDialog *>(modal)->accept();
    });
    frame->Action(Cmd::About)->trigger();
    QVERIFY(shown);
    frame->close();
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
