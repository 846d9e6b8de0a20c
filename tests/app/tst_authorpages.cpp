// What an author meets on the pages of the running frame: a blank page with
// a damaged grid entry, the position panes as pages come and go, and the
// question on turning away from a blank page that lacks outlines.

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagegrid.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "platform/privateprofile.h"
#include "project/bookinfo.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Answers the program's windows as an author would: the start-page dialog
// with a page or Esc, every message box with one answer, keeping its text.
class Author : public QObject
{
public:
    Author()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || m_answering)
                return;
            // Answered from a fresh event, so that an answer that opens the
            // next window leaves the timer free to answer that one too.
            m_answering = true;
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(modal)] {
                m_answering = false;
                if (window && window->isVisible())
                    answer(window);
            });
        });
        m_timer.start(10);
    }

    int startPage = 1;
    bool leaveHookDialog = false; // Esc in the start-page dialog
    int messageAnswer = IDYES;
    QStringList messages;

private:
    void answer(QWidget *modal)
    {
        if (auto *hook = qobject_cast<CHookPageDlg *>(modal)) {
            auto *page = hook->findChild<QLineEdit *>(QStringLiteral("edit1030"));
            if (leaveHookDialog) {
                QTest::keyClick(page, Qt::Key_Escape);
                return;
            }
            page->setText(QString::number(startPage));
            hook->findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        } else if (auto *box = qobject_cast<QDialog *>(modal)) {
            messages << ShownBoxText(box->findChild<QLabel *>(QStringLiteral("text")));
            auto *button
                = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(messageAnswer));
            if (!button)
                button = box->findChild<QPushButton *>(QStringLiteral("button1"));
            if (button)
                button->click();
            else
                box->reject();
        }
    }

    bool m_answering = false;
    QTimer m_timer;
};

QString picturePath(const QString &folder, int page)
{
    return folder + QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0'));
}

// The page's picture saved under another name: the page is shown blank.
bool hidePicture(const QString &folder, int page)
{
    return QFile::rename(picturePath(folder, page), folder + QStringLiteral("picture/moved.jpg"));
}

} // namespace

class TestAuthorPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void damagedGridOnABlankPage_data();
    void damagedGridOnABlankPage();
    void panesFollowThePages();
    void turningFromABlankPageAsks();

private:
    // The copy of the example opened as the author opens it, at page 1.
    bool openDemo(Author &author);
    // The pointer over a point of the view: the panes say where it is.
    void hover(QPoint at);
    // The side on which the single page shown lies.
    int shownSide() const;

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
};

void TestAuthorPages::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    m_frame->m_openFolder = [](const QString &) { return true; };
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
}

void TestAuthorPages::cleanup()
{
    g_modified = false;
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestAuthorPages::openDemo(Author &author)
{
    author.startPage = 1;
    m_frame->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz"));
    if (!QTest::qWaitFor([] { return g_pageOpen && g_leftPage == 1; }, 20000))
        return false;
    return QTest::qWaitFor([this] { return !m_frame->Worker()->IsRunning(); });
}

void TestAuthorPages::hover(QPoint at)
{
    // A move to where the pointer already is never reaches the view: come
    // from beside the point.
    QTest::mouseMove(m_frame->m_pView->viewport(), at + QPoint(3, 3));
    QTest::mouseMove(m_frame->m_pView->viewport(), at);
}

int TestAuthorPages::shownSide() const
{
    const CViewGeometry &geometry = m_frame->m_pView->Geometry();
    return geometry.HasPicture(LeftSide) ? LeftSide : RightSide;
}

void TestAuthorPages::damagedGridOnABlankPage_data()
{
    QTest::addColumn<QString>("entry"); // page 3's entry in 网格设定.ini
    QTest::addColumn<bool>("damaged");
    QTest::newRow("bad checksum") << QStringLiteral("C1030000CA050000250000006B00000024") << true;
    QTest::newRow("short") << QStringLiteral("C10300") << true;
    QTest::newRow("no entry") << QString() << false;
}

// A blank page with an ignored grid entry has no grid, as one without an
// entry has none: nothing drawn on it snaps, and the point pane names no cell.
void TestAuthorPages::damagedGridOnABlankPage()
{
    QFETCH(QString, entry);
    QFETCH(bool, damaged);
    QVERIFY(hidePicture(m_folder, 3));
    const QString gridFile = GridIniPath(m_folder);
    if (!entry.isEmpty())
        QVERIFY(PrivateProfile::writeString(
            gridFile, QStringLiteral("网格设定"), QStringLiteral("p3"), entry));
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    g_projectKind = kProjectPointReadMachine;
    g_warnIntersect = false;
    g_showOutlineInfoBox = false;

    Author author;
    QVERIFY(m_frame->GoToPage(3, 4));
    CImageView *view = m_frame->m_pView;
    const int side = shownSide();
    QVERIFY(view->HasBlankPage(side));
    if (damaged)
        QTRY_COMPARE(author.messages.size(), 1);
    QVERIFY2(author.messages.isEmpty() || author.messages[0].contains(QStringLiteral("p3已损坏")),
        qPrintable(author.messages.join(u'|')));
    QVERIFY(!g_pageGrids[side - 1].bValid);
    QCOMPARE(PrivateProfile::getString(gridFile, QStringLiteral("网格设定"), QStringLiteral("p3")),
        entry);

    m_frame->ShowPaneTab(Pane::PageView);
    QTRY_VERIFY(view->isVisible());
    view->SetZoom(100);
    view->ScrollToViewPoint(QPoint());
    m_frame->m_outlineList->DeleteAllItems();
    const QPoint from(60, 80);
    const QPoint to(160, 140);
    QWidget *port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), 1);
    int fromSide = 0;
    int toSide = 0;
    const QPoint a = view->PicturePointFromWidget(from, &fromSide);
    const QPoint b = view->PicturePointFromWidget(to, &toSide);
    QCOMPARE(fromSide, side);
    QCOMPARE(toSide, side);
    ShapeGeometry drawn;
    QVERIFY(m_frame->m_outlineList->GetRowShape(0, &drawn));
    // Where the pointer went, to the pixel.
    QCOMPARE(QRect(QPoint(drawn.nX1, drawn.nY1), QPoint(drawn.nX2, drawn.nY2)), QRect(a, b));

    hover(QPoint(100, 100));
    int hoverSide = 0;
    const QPoint p = view->PicturePointFromWidget(QPoint(100, 100), &hoverSide);
    const QString place
        = side == LeftSide ? QStringLiteral("左图(%1,%2)") : QStringLiteral("右图(%1,%2)");
    QTRY_COMPARE(m_frame->StatusText(Indicator::Point), place.arg(p.x()).arg(p.y()));
}

// The point, grid-origin and size panes speak of the pages on show: a page
// turn leaves no place on the page before, and a page gone leaves them empty.
void TestAuthorPages::panesFollowThePages()
{
    Author author;
    QVERIFY(openDemo(author));
    CImageView *view = m_frame->m_pView;
    m_frame->ShowPaneTab(Pane::PageView);
    QTRY_VERIFY(view->isVisible());
    view->SetZoom(100);
    view->ScrollToViewPoint(QPoint());
    const int firstSide = shownSide();
    const auto place = [](int side) {
        return side == LeftSide ? QStringLiteral("左图(") : QStringLiteral("右图(");
    };
    QCOMPARE(m_frame->StatusText(Indicator::Ready),
        QStringLiteral("%1(1240,1754)").arg(QChar(firstSide == LeftSide ? u'L' : u'R')));
    hover(QPoint(100, 100));
    QTRY_VERIFY(m_frame->StatusText(Indicator::Point).startsWith(place(firstSide)));

    // Page 2 lies on the other side: nothing is said of a place until the
    // pointer moves over it.
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(g_leftPage, 2);
    const int secondSide = shownSide();
    QVERIFY(secondSide != firstSide);
    QCOMPARE(m_frame->StatusText(Indicator::Point), QString());
    QCOMPARE(m_frame->StatusText(Indicator::Centre), QString());
    hover(QPoint(101, 100));
    QTRY_VERIFY(m_frame->StatusText(Indicator::Point).startsWith(place(secondSide)));
    QVERIFY(!m_frame->StatusText(Indicator::Ready).isEmpty());

    // Ctrl+O on the same project, then Esc in the start-page dialog: no page
    // is shown, and no pane speaks of one.
    author.leaveHookDialog = true;
    m_frame->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz"));
    // The dialog left, the frame says which project is open.
    QTRY_COMPARE(m_frame->StatusText(Indicator::Message),
        QStringLiteral("打开工程:") + m_folder + QStringLiteral("demo.zuz"));
    QVERIFY(!g_pageOpen);
    QVERIFY(!view->Geometry().HasPicture(LeftSide) && !view->Geometry().HasPicture(RightSide));
    QCOMPARE(m_frame->StatusText(Indicator::Point), QString());
    QCOMPARE(m_frame->StatusText(Indicator::Centre), QString());
    QCOMPARE(m_frame->StatusText(Indicator::Ready), QString());
    QCOMPARE(m_frame->StatusText(Indicator::Page), QStringLiteral("页信息"));
}

// A blank page's outlines are the author's: turning away from one that has
// fewer than its script section calls for asks first, as from any page.
void TestAuthorPages::turningFromABlankPageAsks()
{
    QVERIFY(hidePicture(m_folder, 3));
    // Page 3 keeps two of its three outlines: outline 3 goes, every shape
    // of it.
    const QString outlineFile = OutlineFileForPage(m_folder, 3, StudyMode);
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(outlineFile, &content, &error), qPrintable(error));
    const qsizetype before = content.records.size();
    content.records.removeIf(
        [](const OutlineRecord &record) { return record.key() == OutlineKey::fromParts(3, 0); });
    QVERIFY(content.records.size() < before);
    {
        QFile file(outlineFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(SerializeOutlineRecords(content.records));
    }
    Author author;
    QVERIFY(openDemo(author));
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(g_leftPage, 2);
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(g_leftPage, 3);
    QVERIFY(m_frame->m_pView->HasBlankPage(shownSide()));
    const int rows = m_frame->m_outlineList->GetItemCount();
    QCOMPARE(rows, content.records.size());
    author.messages.clear();

    // 否 stays on the page.
    author.messageAnswer = IDNO;
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(author.messages.size(), 1);
    QCOMPARE(author.messages[0], QStringLiteral("第3页应勾勒数(3),实际勾勒数(2),是否继续?"));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(g_leftPage, 3);
    QCOMPARE(m_frame->m_outlineList->GetItemCount(), rows);

    // 是 goes on.
    author.messageAnswer = IDYES;
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(g_leftPage, 4);
    QCOMPARE(author.messages.size(), 2);
    QCOMPARE(author.messages[1], author.messages[0]);
}

QTEST_MAIN(TestAuthorPages)
#include "tst_authorpages.moc"
