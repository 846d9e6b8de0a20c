// The page view in cut-out mode: the polygon and rectangle selection, the
// cut-out started by a double click (region, file name, reopening), and the
// picture of a link-question outline, on real pictures in a temporary
// project.

#include "helper_editor.h"
#include "helper_prompter.h"
#include "helper_shapes.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/cutoutdlg.h"
#include "pageview/widgets/imageview.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers questions from a list (No when it runs out), records them, and
// looks at the prepared cut-out dialog instead of running it.
class RecordingCutoutHost : public CutoutViewHost
{
public:
    // Hands out the prepared answers in order. Once they are used up, a box whose low four type
    // bits say Ok alone returns IdOk, and one with a choice returns IdNo, so an unplanned question
    // declines instead of blocking the test.
    int showMessage(const QString &text, unsigned type, const QString &caption, bool) override
    {
        texts << text;
        captions << caption;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (type & 0xF) == Ok ? IdOk : IdNo;
    }
    // Writes the row through to the view state, since the row has to be seen there. The check
    // covers a host that has no state yet, as a freshly constructed one has none.
    void SetCurrentRow(int row) override
    {
        if (state)
            state->curOutlineRow = row;
    }
    // Copies out what the tests compare while the dialog is still alive, as it is only passed by
    // reference. Returning Rejected ends the call as a cancelled dialog would.
    int RunCutoutDialog(CCutoutDlg &dialog) override
    {
        ++runs;
        path = dialog.Path();
        image = dialog.Work().Image();
        position = QPoint(dialog.Work().Left(), dialog.Work().Top());
        pageWidth = dialog.Work().PageWidth();
        return QDialog::Rejected;
    }

    // Not owned. Assigning a fresh host resets it to null, so init() has to set it again after
    // that assignment.
    PageViewValues *state = nullptr;
    QList<int> answers;
    QStringList texts;
    QStringList captions;
    int runs = 0;
    QString path;
    QImage image;
    QPoint position;
    // Starts at -1 because 0 is a real result: a reopened picture reports a page width of 0.
    int pageWidth = -1;
};

// A page of horizontal colour bands, so every crop shows where it was cut.
QImage bandedPage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // The colour depends on y alone: row 125 has red 875 % 256 = 107 and green 375 % 256 =
        // 119. Neighbouring rows differ by 7 in red, and the colours repeat after 256 rows.
        const QRgb colour = qRgb((y * 7) % 256, (y * 3) % 256, 200);
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, colour);
    }
    return image;
}

// Adds one visible outline without going through the mouse. The number is given as text, so that
// sub numbers such as "5.2" can be packed too, and the key is taken from the record after its
// fields are filled.
void addOutline(COutlineList &list, const QString &number, const ShapeGeometry &shape, int side)
{
    OutlineRecord record;
    record.nNumber = PackOutlineId(number);
    record.geo = shape;
    record.nSide = side;
    record.bShow = 1;
    list.InsertOutline(record.key(), QString(), QString(), QString(), record, false);
}

// Both pages share this size. The tests rely on the left page starting at the view's origin, so at
// zoom 100 a view point there is also its picture point; points on the right page go through
// PictureToView().
constexpr QSize kPageSize(600, 400);

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of the
// functions that have a _data partner. Every case therefore gets its own folder, view and hosts.
class TestCutoutMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void shiftRectangle();
    void clickSelectsNothing();
    void freeHandSelectionAndDrag();
    void regionUnitesSameNumberAndSide();
    void selectionLimitsTheCutout();
    void fileNames_data();
    void fileNames();
    void existingCutout_data();
    void existingCutout();
    void doubleClickOutsideDoesNothing();
    void linkQuestionPicture_data();
    void linkQuestionPicture();
    void drawnLinkOutlineSavesItsPicture();

private:
    // Ends in a slash, so the tests append relative names directly.
    QString folder() const { return m_dir->path() + u'/'; }
    void doubleClick(QPoint viewPoint);

    // Replacing or destroying the object removes the folder with its files, so a cut-out saved by
    // one case cannot make the next one ask about an existing file.
    std::unique_ptr<QTemporaryDir> m_dir;
    PageViewValues m_state;
    COutlineList m_outlines;
    CScriptList m_script;
    RecordingEditorHost m_editorHost;
    RecordingCutoutHost m_host;
    // The view is given the addresses of the state, the lists and the hosts above. As the last
    // member it is destroyed first, so it does not outlive them.
    std::unique_ptr<CImageView> m_view;
};

// Rebuilds the whole setup in dependency order: files on disk, then state and script, then the
// hosts, then the view that is connected to them, and the pages last.
void TestCutoutMode::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("picture")));
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("video")));
    // The pages are PNG data under a .jpg name, p007.jpg and p008.jpg. Lossless storage is what
    // lets regionUnitesSameNumberAndSide() compare a pixel exactly.
    for (int page : { 7, 8 })
        QVERIFY(bandedPage(kPageSize).save(
            folder() + QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0')),
            "PNG"));
    m_state = PageViewValues();
    m_state.display.grid.bookLayout = 1;
    m_state.projectFolder = folder();
    m_outlines.DeleteAllItems();
    // Rows 3 and 5 end without a picture name, so their cut-outs get a name built from page and
    // number. Rows 6 and 8 supply a name in the last cell.
    m_script.LoadScriptData("page\t\t\tp7-p8\n"
                            "3\t\tthree\ten\tv3\n"
                            "5\t\tfive\ten\tv5\n"
                            "6\t\tdog\ten\tdog\tdog_sg\n"
                            "8\t\tbad\ten\tbad\t..\\evil\n");
    m_editorHost = RecordingEditorHost();
    m_editorHost.settings.projectKind = 2;
    m_editorHost.settings.lastPage = 7;
    m_editorHost.settings.pageFirstRow = 0;
    m_editorHost.settings.warnIntersect = false;
    m_host = RecordingCutoutHost();
    m_host.state = &m_state;
    m_view = std::make_unique<CImageView>();
    m_view->SetState(&m_state);
    m_view->SetOutlineList(&m_outlines);
    m_view->EnableEditing(m_outlines, m_script, m_editorHost);
    m_view->EnableCutout(m_outlines, m_script, m_host);
    // Wide enough for two pages of 600 side by side, with space left over to the right and below,
    // where some tests need points that hit no picture.
    m_view->resize(1300, 500);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QCOMPARE(m_view->LoadPages(7, 8, 0), 1);
    m_view->SetZoom(100);
    // The mode is a global, set only once the pages are loaded and the zoom is fixed. cleanup()
    // has to put it back.
    g_workMode = CutOutMode;
}

// Also runs after a failed check, so the global mode does not leak into the next case. The view
// goes while everything it points to still exists.
void TestCutoutMode::cleanup()
{
    g_workMode = StudyMode;
    m_view.reset();
}

void TestCutoutMode::doubleClick(QPoint viewPoint)
{
    // As the window system sends it: press, release, double click, release.
    QWidget *port = m_view->viewport();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, viewPoint);
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, viewPoint);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, viewPoint);
}

// Drags up and to the left, so the end point is the top left corner and the rectangle has to be
// normalised. The handlers are called directly, without mouse events.
void TestCutoutMode::shiftRectangle()
{
    CImageView &view = *m_view;
    view.CutoutLButtonDown(Qt::ShiftModifier, QPoint(100, 100));
    view.CutoutMouseMove(Qt::LeftButton, Qt::ShiftModifier, QPoint(70, 80));
    view.CutoutMouseMove(Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 60));
    // The ants start with the release, not while the rectangle is still being dragged.
    QVERIFY(!view.CutoutAntsRunning());
    view.CutoutLButtonUp(Qt::ShiftModifier, QPoint(40, 60));
    // The corners run from the press point (100, 100) along its row to x = 40, up to the release
    // point (40, 60), and back. The first point is repeated to close the line, and the
    // intermediate move to (70, 80) leaves nothing behind.
    const std::vector<QPoint> expected { QPoint(100, 100), QPoint(40, 100), QPoint(40, 60),
        QPoint(100, 60), QPoint(100, 100) };
    QCOMPARE(view.CutoutPoints(), expected);
    QVERIFY(view.CutoutIsRectangle());
    QCOMPARE(view.CutoutRect(), QRect(QPoint(40, 60), QPoint(100, 100)));
    QVERIFY(view.CutoutAntsRunning());
    // The mask is 255 inside the selection and 0 outside it.
    const QImage mask = view.CutoutSelection(LeftSide);
    QCOMPARE(qGray(mask.pixel(70, 80)), 255);
    QCOMPARE(qGray(mask.pixel(20, 20)), 0);
    // The next press clears the points and stops the ants.
    view.CutoutLButtonDown(Qt::NoModifier, QPoint(5, 5));
    QVERIFY(view.CutoutPoints().empty());
    QVERIFY(!view.CutoutAntsRunning());
}

// A click leaves fewer than three points, which enclose no area. The selection is then a null
// image, not a black mask, so callers can tell no selection from an empty one.
void TestCutoutMode::clickSelectsNothing()
{
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QVERIFY(m_view->CutoutPoints().size() < 3);
    QVERIFY(!m_view->CutoutAntsRunning());
    QVERIFY(m_view->CutoutSelection(LeftSide).isNull());
}

void TestCutoutMode::freeHandSelectionAndDrag()
{
    QWidget *port = m_view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    for (QPoint p : { QPoint(120, 20), QPoint(120, 120), QPoint(20, 120) })
        QTest::mouseMove(port, p);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(20, 120));
    // Closed back to its first point.
    const std::vector<QPoint> expected { QPoint(120, 20), QPoint(120, 120), QPoint(20, 120),
        QPoint(120, 20) };
    QCOMPARE(m_view->CutoutPoints(), expected);
    QVERIFY(!m_view->CutoutIsRectangle());
    QVERIFY(m_view->CutoutAntsRunning());
    QImage mask = m_view->CutoutSelection(LeftSide);
    QCOMPARE(mask.size(), kPageSize);
    // 100 + 100 = 200 lies inside the triangle. 30 + 40 = 70 lies outside, although it would be
    // inside the full square.
    QCOMPARE(qGray(mask.pixel(100, 100)), 255);
    QCOMPARE(qGray(mask.pixel(30, 40)), 0);

    // Ctrl + right drag moves the line and the selection with it.
    m_view->CutoutRButtonDown(Qt::ControlModifier, QPoint(50, 50));
    // The drag from (50, 50) to (80, 90) shifts everything by (30, 40), so the first point (120,
    // 20) becomes (150, 60) and the slanted edge moves to x + y = 210.
    m_view->CutoutMouseMove(Qt::RightButton, Qt::ControlModifier, QPoint(80, 90));
    QCOMPARE(m_view->CutoutPoints().front(), QPoint(150, 60));
    mask = m_view->CutoutSelection(LeftSide);
    QCOMPARE(qGray(mask.pixel(130, 140)), 255);
    // (100, 50) was selected before the move, as 150 is above 140, but is not any more, as 150 is
    // below 210. The old mask must not remain under the new one.
    QCOMPARE(qGray(mask.pixel(100, 50)), 0);
    // A drag over no picture is dropped.
    m_view->CutoutMouseMove(Qt::RightButton, Qt::ControlModifier, QPoint(1290, 450));
    QCOMPARE(m_view->CutoutPoints().front(), QPoint(150, 60));

    // Pages loaded again start without a selection.
    QCOMPARE(m_view->LoadPages(7, 8, 0), 1);
    QVERIFY(m_view->CutoutSelection(LeftSide).isNull());
    QVERIFY(m_view->CutoutPoints().empty());
    QVERIFY(!m_view->CutoutAntsRunning());
}

// The two right-hand shapes are cut out together. The left one has the same number but another
// side, and including it would pull the position away from (100, 100).
void TestCutoutMode::regionUnitesSameNumberAndSide()
{
    addOutline(m_outlines, QStringLiteral("3"), RectangleShape(100, 100, 200, 150), RightSide);
    addOutline(m_outlines, QStringLiteral("3"), RectangleShape(300, 120, 350, 300), RightSide);
    addOutline(m_outlines, QStringLiteral("3"), RectangleShape(10, 10, 50, 50), LeftSide);
    const QPoint onFirst = m_view->Geometry().PictureToView(QPoint(150, 125), RightSide);
    doubleClick(onFirst);
    QCOMPARE(m_host.runs, 1);
    QVERIFY(m_host.texts.isEmpty());
    QCOMPARE(m_host.path, folder() + QStringLiteral("video/w008_003_hl.png"));
    QCOMPARE(m_host.position, QPoint(100, 100));
    // The bounding box of both shapes runs from (100, 100) to (350, 300), hence 250 by 200.
    QCOMPARE(m_host.image.size(), QSize(250, 200));
    QCOMPARE(m_host.pageWidth, kPageSize.width());
    // Inside either shape opaque with the page's pixels; between them clear.
    QCOMPARE(m_host.image.pixel(50, 25), bandedPage(kPageSize).pixel(150, 125));
    // Picture points are page points less (100, 100). (220, 100) is page (320, 200) in the second
    // shape, (150, 100) is page (250, 200) in the gap, and (0, 199) is page (100, 299) below the
    // first shape.
    QCOMPARE(qAlpha(m_host.image.pixel(220, 100)), 255);
    QCOMPARE(qAlpha(m_host.image.pixel(150, 100)), 0);
    QCOMPARE(qAlpha(m_host.image.pixel(0, 199)), 0);
}

void TestCutoutMode::selectionLimitsTheCutout()
{
    addOutline(m_outlines, QStringLiteral("5"), RectangleShape(100, 100, 300, 200), LeftSide);
    m_view->CutoutLButtonDown(Qt::ShiftModifier, QPoint(50, 50));
    m_view->CutoutMouseMove(Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 250));
    m_view->CutoutLButtonUp(Qt::ShiftModifier, QPoint(200, 250));
    // The first press of the double click clears the selection's points, as shiftRectangle()
    // shows, yet the cut-out must still be limited. The selection mask therefore has to outlast
    // the points.
    doubleClick(QPoint(150, 150));
    QCOMPARE(m_host.runs, 1);
    QCOMPARE(m_host.path, folder() + QStringLiteral("video/w007_005_hl.png"));
    QCOMPARE(qAlpha(m_host.image.pixel(50, 50)), 255); // page (150, 150)
    QCOMPARE(qAlpha(m_host.image.pixel(150, 50)), 0); // page (250, 150): not selected
}

void TestCutoutMode::fileNames_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("name");

    QTest::newRow("main number") << "5" << int(LeftSide) << "w007_005_hl.png";
    // Only the main number is padded to three digits; the sub number follows as it is.
    QTest::newRow("sub number") << "5.2" << int(LeftSide) << "w007_005.2_hl.png";
    QTest::newRow("right page") << "5" << int(RightSide) << "w008_005_hl.png";
    // A name from the script replaces the whole built name, including the _hl ending, and gets
    // .png added.
    QTest::newRow("script name") << "6" << int(LeftSide) << "dog_sg.png";
    // Only the file name of a script's name counts: it stays in video/.
    QTest::newRow("name with folders") << "8" << int(LeftSide) << "evil.png";
}

void TestCutoutMode::fileNames()
{
    QFETCH(QString, number);
    QFETCH(int, side);
    QFETCH(QString, name);
    addOutline(m_outlines, number, RectangleShape(100, 100, 200, 200), side);
    doubleClick(m_view->Geometry().PictureToView(QPoint(150, 150), side));
    QCOMPARE(m_host.runs, 1);
    QCOMPARE(m_host.path, folder() + QStringLiteral("video/") + name);
}

void TestCutoutMode::existingCutout_data()
{
    QTest::addColumn<int>("answer");
    // The cast matters: Qt Test requires the type streamed into a column to match the declared
    // one, so the enum value must go in as an int.
    QTest::addColumn<bool>("reopened");
    QTest::newRow("open it") << int(OutlinePrompter::IdYes) << true;
    QTest::newRow("cut anew") << int(OutlinePrompter::IdNo) << false;
}

// Both answers open the dialog once; they differ in what it holds. The saved picture is 30 by 20
// with alpha 100, a fresh cut is 100 by 100 and opaque, so size and alpha each tell the two apart.
void TestCutoutMode::existingCutout()
{
    QFETCH(int, answer);
    QFETCH(bool, reopened);
    const QString path = folder() + QStringLiteral("video/w007_005_hl.png");
    QImage saved(30, 20, QImage::Format_ARGB32);
    saved.fill(qRgba(10, 20, 30, 100));
    QVERIFY(saved.save(path));
    addOutline(m_outlines, QStringLiteral("5"), RectangleShape(100, 100, 200, 200), LeftSide);
    m_host.answers = { answer };
    doubleClick(QPoint(150, 150));
    QCOMPARE(m_host.texts, QStringList { QStringLiteral("图片文件%1存在，是否打开?").arg(path) });
    QCOMPARE(m_host.captions, QStringList { QStringLiteral("提示") });
    QCOMPARE(m_host.runs, 1);
    QCOMPARE(m_host.image.size(), reopened ? QSize(30, 20) : QSize(100, 100));
    QCOMPARE(m_host.pageWidth, reopened ? 0 : kPageSize.width());
    QCOMPARE(qAlpha(m_host.image.pixel(5, 5)), reopened ? 100 : 255);
}

void TestCutoutMode::doubleClickOutsideDoesNothing()
{
    addOutline(m_outlines, QStringLiteral("5"), RectangleShape(100, 100, 200, 200), LeftSide);
    // On the left page, but beyond the outline that ends at (200, 200).
    doubleClick(QPoint(400, 300)); // no outline there
    QCOMPARE(m_host.runs, 0);
    doubleClick(QPoint(1250, 450)); // no picture there
    QCOMPARE(m_host.runs, 0);
}

void TestCutoutMode::linkQuestionPicture_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("exists"); // the file is there before
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("written");

    // Rows that expect no question still have a yes ready, so a question asked by mistake would
    // also lead to a written file.
    const int yes = OutlinePrompter::IdYes;
    const int no = OutlinePrompter::IdNo;
    // The attribute cell is a word list: ASCII and full-width separators both split it, case is
    // ignored, and only the whole word "link" counts.
    QTest::newRow("Link and full-width semicolon")
        << QStringLiteral("en,Link；word") << "q1.png" << false << yes << 1 << true;
    QTest::newRow("full-width comma")
        << QStringLiteral("word，LINK") << "q2.jpg" << false << yes << 1 << true;
    QTest::newRow("linked is no link") << "en,linked"
                                       << "q3.png" << false << yes << 0 << false;
    QTest::newRow("answered no") << "link"
                                 << "q4.png" << false << no << 1 << false;
    QTest::newRow("already there") << "link"
                                   << "q5.png" << true << yes << 0 << false;
    QTest::newRow("no picture cell") << "link"
                                     << "" << false << yes << 0 << false;
    QTest::newRow("name leaving the folder") << "link"
                                             << "..\\outside.png" << false << yes << 1 << false;
}

void TestCutoutMode::linkQuestionPicture()
{
    QFETCH(QString, attribute);
    QFETCH(QString, picture);
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(bool, written);
    const QString imageFolder = folder() + QStringLiteral("image/");
    if (exists) {
        QVERIFY(QDir().mkpath(imageFolder));
        QFile file(imageFolder + picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    CScriptList script;
    // The loader takes bytes, so the row is encoded as cp936 to carry the full-width separators.
    script.LoadScriptData(
        cp936::encode(QStringLiteral("1\t\ttext\t%1\tvoice\t\t%2\n").arg(attribute, picture)));
    ScriptedPrompter prompter;
    prompter.answers = { answer };
    m_view->SetPrompter(&prompter);
    OutlineRecord record;
    record.nSide = RightSide;
    record.geo = RectangleShape(40, 30, 140, 90);
    // True is expected in every row, also when the picture is declined, already there, not named
    // or refused. The return value does not tell whether a file was written.
    QVERIFY(m_view->SaveLinkQuestionPicture(script, 0, record));

    QCOMPARE(prompter.texts.size(), questions);
    if (questions && written)
        QCOMPARE(prompter.texts.first(), QStringLiteral("连线题此勾勒区图片需要自动保存!"));
    // The image folder is made once the row is known to be a link question.
    QCOMPARE(QDir(imageFolder).exists(), questions > 0 || exists);
    QVERIFY(!QFile::exists(folder() + QStringLiteral("outside.png")));
    const QString path = imageFolder + picture;
    if (!written) {
        // With an empty picture cell the path is the image folder itself, which must not exist
        // either.
        QVERIFY(!QFile::exists(path) || exists);
        return;
    }
    QImageReader reader(path);
    // The data is JPEG whatever the name says, so q1.png holds JPEG too. The size follows from the
    // shape: 140 - 40 by 90 - 30.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    QCOMPARE(saved.size(), QSize(100, 60));
    // The right page's band of row 30 (JPEG keeps the colour close).
    const QColor expected = QColor(bandedPage(kPageSize).pixel(60, 30));
    // Saved pixel (20, 0) is page (60, 30), where red is 30 * 7 = 210. A limit of 12 accepts a
    // crop one row off (7) but not two (14).
    QVERIFY(std::abs(QColor(saved.pixel(20, 0)).red() - expected.red()) < 12);
}

void TestCutoutMode::drawnLinkOutlineSavesItsPicture()
{
    // Drawing in study mode: the picture is saved right before the outline
    // goes into the list.
    g_workMode = StudyMode;
    // Replaces the script loaded by init(), so that the outline drawn next belongs to a link
    // question.
    m_script.LoadScriptData("page\t\t\tp7-p8\n1\t\tpair\ten,link\tv1\t\tpair.jpg\n");
    ScriptedPrompter prompter;
    prompter.answers = { OutlinePrompter::IdYes };
    m_view->SetPrompter(&prompter);
    // The editor's questions go to its own host, apart from the prompter, so each list holds only
    // the answers for its own side.
    m_editorHost.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    QWidget *port = m_view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    QTest::mouseMove(port, QPoint(100, 90));
    QTest::mouseMove(port, QPoint(150, 120));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(150, 120));
    QCOMPARE(m_outlines.GetItemCount(), 1);
    QCOMPARE(prompter.texts, QStringList { QStringLiteral("连线题此勾勒区图片需要自动保存!") });
    const QImage saved(folder() + QStringLiteral("image/pair.jpg"));
    QCOMPARE(saved.size(), QSize(100, 60));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCutoutMode)
#include "tst_cutoutmode.moc"
