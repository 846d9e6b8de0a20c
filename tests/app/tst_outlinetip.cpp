// An outline's tip in the running frame goes with the pages it speaks of:
// after Ctrl+O and Esc in the start-page dialog, nothing of the page left
// behind stays over the empty view.

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestOutlineTip : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tipGoesWithThePages();

private:
    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
};

void TestOutlineTip::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestOutlineTip::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

void TestOutlineTip::tipGoesWithThePages()
{
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    const QString project = folder + QStringLiteral("demo.zuz");
    // The author answers the start-page dialog with page 3, or leaves it
    // with Esc; any other box is answered and kept, so a failure never hangs.
    int startPage = 3;
    QStringList boxes;
    QTimer author;
    connect(&author, &QTimer::timeout, this, [&startPage, &boxes] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *hook = qobject_cast<CHookPageDlg *>(modal)) {
            auto *page = hook->findChild<QLineEdit *>(QStringLiteral("edit1030"));
            if (startPage == 0) {
                QTest::keyClick(page, Qt::Key_Escape);
                return;
            }
            page->setText(QString::number(startPage));
            hook->findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        } else if (auto *box = qobject_cast<QDialog *>(modal)) {
            boxes << ShownBoxText(box->findChild<QLabel *>(QStringLiteral("text")));
            box->reject();
        }
    });
    author.start(10);
    m_frame->OpenProjectAsync(project);
    QTRY_VERIFY(g_pageOpen && g_leftPage == 3);
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());

    CImageView *view = m_frame->m_pView;
    QTRY_VERIFY(view->isVisible());

    // The pointer comes from beside the page onto its first outline: the
    // outline's tip is shown.
    const COutlineList &outlines = *m_frame->m_outlineList;
    ShapeGeometry shape;
    QVERIFY(outlines.GetRowShape(0, &shape));
    const QPoint at = view->Geometry().PictureToView(
        QPoint((shape.nLeft + shape.nRight) / 2, shape.nTop + 20), outlines.GetRowPageSide(0));
    QVERIFY(view->viewport()->rect().contains(at));
    QTest::mouseMove(view->viewport(), QPoint(1, 1));
    QTest::mouseMove(view->viewport(), at);
    QTRY_VERIFY(!view->TipText().isEmpty());

    // Ctrl+O on the project, then Esc in the start-page dialog.
    startPage = 0;
    m_frame->OpenProjectAsync(project);
    const QString opened = QStringLiteral("打开工程:") + project;
    QTRY_COMPARE(m_frame->StatusText(Indicator::Message), opened);
    QCOMPARE(m_frame->windowTitle(), opened);
    QVERIFY(!view->Geometry().HasPicture(LeftSide) && !view->Geometry().HasPicture(RightSide));
    QCOMPARE(view->TipText(), QString());
    QCOMPARE(boxes, QStringList());
}

QTEST_MAIN(TestOutlineTip)
#include "tst_outlinetip.moc"
