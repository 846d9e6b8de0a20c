// Cut-outs through the real main frame: F4 on the example project, a double
// click on an outline of page 3, the cut-out dialog saved with Enter, and the
// PNG and its companion ini read back; and the page keys in cut-out and quiz
// mode, front-matter pages included.

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "base/inifile.h"
#include "pageview/outlinelist.h"
#include "pageview/pagepictures.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/cutoutdlg.h"
#include "pageview/widgets/imageview.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>

class TestCutout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void doubleClickedOutlineIsCutOutAndSaved();
    void reopenedCutoutKeepsItsFileAndPlacement();
    void cutoutOfAnotherTypeIsFound();
    void pageKeysReachEveryCutoutPage_data();
    void pageKeysReachEveryCutoutPage();
    void pageKeysReachFrontMatter_data();
    void pageKeysReachFrontMatter();

private:
    struct CutoutRun
    {
        QStringList boxes; // texts of the other boxes, answered with the given button
        QString title;
        QString status; // status part 1 of the dialog
    };
    void openDemoPage3();
    void useSections(const QString &sections);
    QPoint dogOutline(ShapeGeometry *shape);
    CutoutRun cutOutAt(QPoint at, int answer);

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
};

void TestCutout::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestCutout::cleanup()
{
    g_modified = false;
    m_fixture.stop();
    m_frame = nullptr;
    g_workMode = StudyMode;
}

void TestCutout::openDemoPage3()
{
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    QVERIFY(m_frame->GoToPage(3, 4));
    QVERIFY(m_frame->m_pView->GetImage(LeftSide));
}

TestCutout::CutoutRun TestCutout::cutOutAt(QPoint at, int answer)
{
    // The dialog runs modally: look at it and save it with Enter. Any other
    // box is answered and kept, so a failure never hangs the test.
    CutoutRun run;
    // Boxes, also those the dialog's Enter brings up, are answered by a
    // timer of their own: a timer's handler is never re-entered.
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || qobject_cast<CCutoutDlg *>(modal))
            return;
        run.boxes << ShownBoxText(modal->findChild<QLabel *>(QStringLiteral("text")));
        if (auto *button = modal->findChild<QPushButton *>(QStringLiteral("button%1").arg(answer)))
            button->click();
        else if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("button1")))
            ok->click();
        else
            qobject_cast<QDialog *>(modal)->reject();
    });
    answerer.start(20);
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CCutoutDlg *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !run.title.isEmpty())
            return;
        run.title = dialog->windowTitle();
        run.status = dialog->StatusText(1);
        QWidget *keys = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(keys, Qt::Key_Escape);
        QTest::keyClick(keys, Qt::Key_Return);
        // Left open when nothing was saved: the author cancels.
        if (dialog->isVisible())
            dialog->reject();
    });
    watcher.start(20);
    QWidget *port = m_frame->m_pView->viewport();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
    return run;
}

QPoint TestCutout::dogOutline(ShapeGeometry *shape)
{
    openDemoPage3();
    m_frame->ShowPaneTab(Pane::PageView);
    CImageView *view = m_frame->m_pView;
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return {};
    view->SetZoom(100);
    view->ScrollToViewPoint(QPoint());
    // Outline 1 of page 3 is the dog; its script row names the video dog_hl.
    const COutlineList &outlines = *m_frame->m_outlineList;
    int row = -1;
    for (int r = 0; r < outlines.GetItemCount(); ++r) {
        if (outlines.GetItemText(r, COutlineList::NumberColumn) == QStringLiteral("1")
            && outlines.GetRowPageSide(r) == LeftSide)
            row = r;
    }
    if (row < 0 || !outlines.GetRowShape(row, shape)
        || !m_frame->DispatchKey(Qt::Key_F4, Qt::NoModifier))
        return {};
    const QPoint centre((shape->nLeft + shape->nRight) / 2, (shape->nTop + shape->nBottom) / 2);
    return view->Geometry().PictureToView(centre, LeftSide);
}

void TestCutout::reopenedCutoutKeepsItsFileAndPlacement()
{
    ShapeGeometry shape;
    const QPoint at = dogOutline(&shape);
    QVERIFY(m_frame->m_pView->viewport()->rect().contains(at));
    QCOMPARE(cutOutAt(at, IDYES).boxes, QStringList());
    const QString png = m_folder + QStringLiteral("video/dog_hl.png");
    const QString ini = png + QStringLiteral(".ini");
    const QByteArray placement = [&ini] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(placement.contains("left"));
    const QSize size = QImage(png).size();

    // The author last saved a "wdo" cut-out, then reopens this one.
    QVERIFY(CIniFile().WriteInt(QStringLiteral("抠图设置"), QStringLiteral("抠图类型"), 5));
    const CutoutRun run = cutOutAt(at, IDYES);
    QCOMPARE(run.boxes, QStringList { QStringLiteral("图片文件%1存在，是否打开?").arg(png) });
    QCOMPARE(run.status, QStringLiteral("图片:dog_hl.png"));
    QCOMPARE(QImage(png).size(), size);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), placement);
    QCOMPARE(QDir(m_folder + QStringLiteral("video")).entryList({ "dog_*.png*" }, QDir::Files),
        (QStringList { "dog_hl.png", "dog_hl.png.ini" }));
}

void TestCutout::cutoutOfAnotherTypeIsFound()
{
    ShapeGeometry shape;
    const QPoint at = dogOutline(&shape);
    QVERIFY(m_frame->m_pView->viewport()->rect().contains(at));
    // A "wdo" cut-out of the dog exists; the remembered type is that one.
    const QString wdo = m_folder + QStringLiteral("video/dog_wdo.png");
    QImage old(40, 20, QImage::Format_ARGB32);
    old.fill(Qt::blue);
    QVERIFY(old.save(wdo));
    QVERIFY(CIniFile().WriteInt(QStringLiteral("抠图设置"), QStringLiteral("抠图类型"), 5));

    // Declining to open it makes a fresh cut-out, which then asks before
    // it replaces the file; No keeps the file.
    const CutoutRun run = cutOutAt(at, IDNO);
    QCOMPARE(run.boxes,
        (QStringList { QStringLiteral("图片文件%1存在，是否打开?").arg(wdo),
            QStringLiteral("图片文件%1已存在，是否覆盖?").arg(wdo) }));
    QCOMPARE(QImage(wdo).size(), QSize(40, 20));
}

void TestCutout::useSections(const QString &sections)
{
    // The script of a copy of the example project: a "page" section for each
    // page reference, with a video when it ends in "*", and a quiz of its
    // own when it ends in "?".
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    // Each video has its cut-out, so that leaving a page asks nothing.
    QByteArray script;
    int videos = 0;
    for (const QString &section : sections.split(u' ')) {
        const bool video = section.endsWith(u'*');
        const bool quiz = section.endsWith(u'?');
        const QString reference = video || quiz ? section.chopped(1) : section;
        script += cp936::encode(QStringLiteral("page\t\t\t%1\t\t\t\t\t\r\n").arg(reference));
        const QString clip = video ? QStringLiteral("clip%1").arg(++videos) : QString();
        script += cp936::encode(QStringLiteral("1\tc0\tword\ten\tapple\t%1\t\t\t\r\n").arg(clip));
        QFile ini(m_folder + QStringLiteral("video/%1.ini").arg(clip));
        QVERIFY(!video || (ini.open(QIODevice::WriteOnly) && ini.write("[抠图]\r\n") > 0));
        if (quiz)
            script += cp936::encode(QStringLiteral("quiz\t\t\t%1-%1\t\t\t\t\t\r\n").arg(reference));
    }
    QFile file(m_folder + QStringLiteral("script/demo.script"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(script), script.size());
    file.close();
    // Pages 5 to 8 look like 1 to 4: the two pages of a pair differ. The
    // front-matter pages have pictures of their own names.
    const auto picture = [this](int page) {
        return m_folder + QStringLiteral("picture/") + PagePictureFileName(page);
    };
    for (int page = 5; page <= 8; ++page)
        QVERIFY(QFile::copy(picture(page - 4), picture(page)));
    for (int page = -1; page >= -2; --page)
        QVERIFY(QFile::copy(picture(-page), picture(page)));
}

void TestCutout::pageKeysReachEveryCutoutPage_data()
{
    // The script's sections: a page reference each, "*" when a row of the
    // section names a video. The pages shown after F4 on the start page and
    // then PageDown (or PageUp) each time, until the last key finds none.
    QTest::addColumn<QString>("sections");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("down");
    QTest::addColumn<QList<int>>("up");
    QTest::newRow("single pages") << "p1 p2* p3* p4* p5*" << 2 << QList<int> { 3, 4, 5 }
                                  << QList<int> { 4, 3, 2 };
    QTest::newRow("single pages with gaps")
        << "p1* p2 p3* p4 p5 p6*" << 1 << QList<int> { 3, 6 } << QList<int> { 3, 1 };
    QTest::newRow("ranges") << "p1-p2* p3-p4 p5-p6* p7-p8*" << 1 << QList<int> { 5, 7 }
                            << QList<int> { 5, 1 };
    QTest::newRow("ranges and single pages")
        << "p1-p2* p3* p4* p5-p6* p7" << 1 << QList<int> { 3, 4, 5 } << QList<int> { 4, 3, 1 };
}

void TestCutout::pageKeysReachEveryCutoutPage()
{
    QFETCH(QString, sections);
    QFETCH(int, start);
    QFETCH(QList<int>, down);
    QFETCH(QList<int>, up);
    useSections(sections);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    QVERIFY(m_frame->GoToPage(start, start + 1));
    QVERIFY(m_frame->DispatchKey(Qt::Key_F4, Qt::NoModifier));
    QCOMPARE(g_workMode, int(CutOutMode));

    const auto turns = [this](int key, int count) {
        QList<int> shown;
        for (int i = 0; i < count; ++i) {
            if (!m_frame->DispatchKey(key, Qt::NoModifier))
                break;
            shown << g_leftPage;
        }
        return shown;
    };
    BoxAnswerer boxes;
    QCOMPARE(turns(Qt::Key_PageDown, int(down.size())), down);
    // The last page with cut-outs has none after it: the page stays.
    turns(Qt::Key_PageDown, 1);
    QCOMPARE(g_leftPage, down.last());
    QCOMPARE(turns(Qt::Key_PageUp, int(up.size())), up);
    QCOMPARE(g_leftPage, start);
    QCOMPARE(boxes.texts, QStringList());
}

void TestCutout::pageKeysReachFrontMatter_data()
{
    // Front-matter pages are written p*1, p*2 and are the pages -1, -2. The
    // sections as useSections reads them; the mode the author turns in; the
    // page on show before the first key ("" for none: the project has just
    // been opened in that mode); then each key with what follows it: ">"
    // and the page it opens, or "=" and the page that stays because the
    // command is off ("-" when no page is on show).
    QTest::addColumn<QString>("sections");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("turns");
    // clang-format off
    QTest::newRow("cut-out: back from p1 to p*1")
        << "p*1* p1*" << "cut-out" << "p1" << "U>p*1 U=p*1 D>p1 D=p1";
    QTest::newRow("cut-out: back from p1 to p*2")
        << "p*2* p*1 p1* p2" << "cut-out" << "p1" << "U>p*2 U=p*2 D>p1 D=p1";
    QTest::newRow("cut-out: through both front pages")
        << "p*2* p*1* p1* p2*" << "cut-out" << "p2"
        << "U>p1 U>p*1 U>p*2 U=p*2 D>p*1 D>p1 D>p2 D=p2";
    QTest::newRow("cut-out: none shown, forward from the first page")
        << "p*2* p*1* p1*" << "cut-out" << "" << "D>p*2 D>p*1 D>p1 D=p1";
    QTest::newRow("cut-out: none shown, back from page 0")
        << "p*2* p*1* p1*" << "cut-out" << "" << "U>p*1 U>p*2 U=p*2";
    QTest::newRow("cut-out: none shown, no front matter")
        << "p1 p2* p3*" << "cut-out" << "" << "U=- D>p2 D>p3 D=p3";
    QTest::newRow("quiz: back from p1 to p*1")
        << "p*1? p1?" << "quiz" << "p1" << "U>p*1 U=p*1 D>p1 D=p1";
    QTest::newRow("quiz: through both front pages")
        << "p*2? p*1? p1? p2" << "quiz" << "p1" << "U>p*1 U>p*2 U=p*2 D>p*1 D>p1 D=p1";
    QTest::newRow("quiz: none shown, forward from the first page")
        << "p*2? p*1? p1?" << "quiz" << "" << "D>p*2 D>p*1 D>p1 D=p1";
    QTest::newRow("quiz: none shown, back from page 0")
        << "p*2? p*1? p1?" << "quiz" << "" << "U>p*1 U>p*2 U=p*2";
    // Listed after p*1, p*2 lies before the script's first page and never
    // opens: a turn passes it for the nearest page beyond that does, and the
    // command is off only when none does.
    QTest::newRow("cut-out, p*1 listed first: none shown, forward and back")
        << "p*1* p*2* p1 p2* p3 p4*" << "cut-out" << ""
        << "D>p*1 D>p2 D>p4 D=p4 U>p2 U>p*1 U=p*1";
    QTest::newRow("cut-out, p*1 listed first: none shown, back")
        << "p*1* p*2* p1 p2* p3 p4*" << "cut-out" << "" << "U>p*1 U=p*1 D>p2";
    QTest::newRow("cut-out, p*1 listed first: from a body page")
        << "p*1* p*2* p1 p2* p3 p4*" << "cut-out" << "p4" << "U>p2 U>p*1 U=p*1 D>p2 D>p4 D=p4";
    QTest::newRow("quiz, p*1 listed first: none shown, forward and back")
        << "p*1? p*2? p1 p2? p3 p4?" << "quiz" << ""
        << "D>p*1 D>p2 D>p4 D=p4 U>p2 U>p*1 U=p*1";
    QTest::newRow("quiz, p*1 listed first: none shown, back")
        << "p*1? p*2? p1 p2? p3 p4?" << "quiz" << "" << "U>p*1 U=p*1 D>p2";
    QTest::newRow("quiz, p*1 listed first: from a body page")
        << "p*1? p*2? p1 p2? p3 p4?" << "quiz" << "p4" << "U>p2 U>p*1 U=p*1 D>p2 D>p4 D=p4";
    QTest::newRow("quiz, p*2 listed first: from a body page")
        << "p*2? p*1? p1 p2? p3 p4?" << "quiz" << "p4"
        << "U>p2 U>p*1 U>p*2 U=p*2 D>p*1 D>p2 D>p4 D=p4";
    // clang-format on
}

void TestCutout::pageKeysReachFrontMatter()
{
    QFETCH(QString, sections);
    QFETCH(QString, mode);
    QFETCH(QString, start);
    QFETCH(QString, turns);
    useSections(sections);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    const auto pageNumber
        = [](const QString &name) { return name == u"-" ? NO_PAGE : ParsePageNumber(name, true); };
    const bool quiz = mode == u"quiz";
    if (quiz && !start.isEmpty()) {
        // F3 asks for the start page: the author names it.
        m_frame->m_askStartPage = [&](int &page) {
            page = pageNumber(start);
            return true;
        };
        QVERIFY(m_frame->DispatchKey(Qt::Key_F3, Qt::NoModifier));
        QCOMPARE(g_workMode, int(QuizMode));
    } else if (quiz) {
        g_workMode = QuizMode; // kept in the project, no page chosen yet
    } else {
        if (!start.isEmpty())
            QVERIFY(m_frame->GoToPage(pageNumber(start), pageNumber(start) + 1));
        QVERIFY(m_frame->DispatchKey(Qt::Key_F4, Qt::NoModifier));
        QCOMPARE(g_workMode, int(CutOutMode));
    }
    // A quiz page alone on the right of a two-page view leaves the left
    // side to its facing page, which is no page of the quiz.
    const auto shown = [] { return g_leftPage != NO_PAGE ? g_leftPage : g_rightPage; };
    QCOMPARE(shown(), start.isEmpty() ? NO_PAGE : pageNumber(start));
    m_frame->UpdateCommandStates();

    BoxAnswerer boxes;
    for (const QString &turn : turns.split(u' ')) {
        const bool down = turn.startsWith(u'D');
        const bool opens = turn.at(1) == u'>';
        const int expected = pageNumber(turn.mid(2));
        const int command = down ? Cmd::PageNext : Cmd::PagePrev;
        QVERIFY2(m_frame->Action(command)->isEnabled() == opens, qPrintable(turn));
        QVERIFY(m_frame->DispatchKey(down ? Qt::Key_PageDown : Qt::Key_PageUp, Qt::NoModifier));
        QVERIFY2(
            shown() == expected, qPrintable(QStringLiteral("%1: page %2").arg(turn).arg(shown())));
    }
    QCOMPARE(boxes.texts, QStringList());
}

void TestCutout::doubleClickedOutlineIsCutOutAndSaved()
{
    ShapeGeometry shape;
    const QPoint at = dogOutline(&shape);
    CImageView *view = m_frame->m_pView;
    QVERIFY(view->viewport()->rect().contains(at));
    QCOMPARE(g_workMode, int(CutOutMode));

    const CutoutRun run = cutOutAt(at, IDYES);
    const QStringList &boxes = run.boxes;
    const QString &title = run.title;
    const QString &status = run.status;
    QCOMPARE(boxes, QStringList());
    QCOMPARE(title, QStringLiteral("抠图"));
    QCOMPARE(status, QStringLiteral("图片:dog_hl.png"));

    // The PNG: opaque inside the outline, its size that of the box scaled to
    // a page 400 pixels wide (小图 is on by default).
    const QString png = m_folder + QStringLiteral("video/dog_hl.png");
    const QImage saved(png);
    QVERIFY(!saved.isNull());
    QVERIFY(saved.hasAlphaChannel());
    const int pageWidth = view->GetImage(LeftSide)->width();
    const int width = shape.nRight - shape.nLeft;
    const int height = shape.nBottom - shape.nTop;
    QCOMPARE(saved.size(),
        QSize(std::max(1, width * 400 / pageWidth), std::max(1, height * 400 / pageWidth)));
    QCOMPARE(qAlpha(saved.pixel(saved.width() / 2, saved.height() / 2)), 255);

    const CIniFile ini(png + QStringLiteral(".ini"));
    const QString section = QStringLiteral("抠图");
    QCOMPARE(ini.GetInt(section, QStringLiteral("left"), -1), shape.nLeft * 400 / pageWidth);
    QCOMPARE(ini.GetInt(section, QStringLiteral("top"), -1), shape.nTop * 400 / pageWidth);
    QCOMPARE(ini.GetInt(section, QStringLiteral("宽"), -1), saved.width());
    QCOMPARE(ini.GetInt(section, QStringLiteral("高"), -1), saved.height());
    QCOMPARE(ini.GetString(section, QStringLiteral("标准")), QStringLiteral("小图"));
    QCOMPARE(CIniFile().GetInt(QStringLiteral("抠图设置"), QStringLiteral("抠图类型"), -1), 0);
}

QTEST_MAIN(TestCutout)
#include "tst_cutout.moc"
