/*
 * Exercises the picture view through its public calls and through simulated mouse and key events.
 * A test usually writes pictures into a temporary project folder, hands the view a pointer to the
 * shared page state, loads one or two pages, and then checks the state, geometry, signals, painted
 * pixels or outline list. The view writes back into that state, so the state is set up before
 * loading and has to outlive the view. Page grids and the work mode are globals: the grids are
 * reset before each test, while a test that changes the work mode restores it itself.
 */
#include "helper_editor.h"
#include "helper_shapes.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/outlineprompter.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "platform/privateprofile.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers each message at once with IdOk and keeps only its text, in order, so a test can compare
// the exact list of messages and also prove that none was shown.
class RecordingPrompter : public OutlinePrompter
{
public:
    int showMessage(const QString &text, unsigned, const QString &, bool) override
    {
        messages.append(text);
        return IdOk;
    }
    QStringList messages;
};

// The fill is needed because a new QImage holds undefined pixels. The format takes 4 bytes a
// pixel, a figure loaderKeepsWithinItsBudget() counts on.
QImage pagePicture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Ends the whole program on failure, because a QVERIFY in a helper would only return from the
// helper and let the test run on without its file. A short write counts as a failure too.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A null format lets QImageWriter choose by the file's suffix. A given format wins over the
// suffix, which is how formats() gets PNG data into b.jpg and into a file with no suffix at all.
void writePicture(const QString &path, const QImage &image, const char *format = nullptr)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter writer(path, format);
    if (!writer.write(image))
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.errorString()));
}

// Built by hand because Qt's image plugins read TGA but do not write it. The result has an 18-byte
// header, 18 bytes of pixels and a 26-byte footer, 62 bytes in all.
QByteArray tgaBytes()
{
    // 2 x 3 uncompressed true-colour, top-left origin, blue-green-red pixels.
    QByteArray bytes(18, '\0');
    // Only the low bytes of the two-byte width and height are set; their high bytes stay zero from
    // the fill above.
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 3;
    bytes[16] = 24;
    bytes[17] = 0x20;
    // One pass for each of the 2 x 3 pixels, all pure red. The length has to be given, since the
    // bytes begin with zeros and would otherwise be read as an empty string.
    for (int i = 0; i < 6; ++i)
        bytes.append("\x00\x00\xff", 3);
    // The TrueVision 2.0 footer: no extension area, no developer area.
    bytes.append(QByteArray(8, '\0'));
    // The count of 17 leaves out the literal's own terminator; the closing zero byte is appended
    // separately on the next line.
    bytes.append("TRUEVISION-XFILE.", 17);
    bytes.append('\0');
    return bytes;
}

// A fixed picture of 1 x 1 pixel, since Qt reads GIF files but has no writer for them.
QByteArray gifBytes()
{
    return QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                               "010001000002024401003b");
}

// Adds a visible outline with empty texts. The number and sub-number are packed into one key
// value, and the list is given the key read back from the record, so the two cannot disagree. The
// shape is in pixels of its own page, not of the pair.
void addOutline(COutlineList &list, int number, int subNumber, const ShapeGeometry &shape, int side)
{
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(number, subNumber).value;
    record.geo = shape;
    record.nSide = side;
    record.bShow = 1;
    list.InsertOutline(record.key(), QString(), QString(), QString(), record, false);
}

} // namespace

// Qt Test runs each private slot as a test, except that init() runs before every test and before
// every data row, and a slot ending in _data fills the table for the test of that name. Tests
// therefore share no files or page state and may run alone or in any order.
class TestImageView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void formats_data();
    void formats();
    void refusedAndMissingPictures();
    void sameFileForBothSides();
    void picturePaths();
    void picturesFoundInAnyCase();
    void loadPages_data();
    void loadPages();
    void turningToAnOverlappingPair();
    void gridIsComputedAndStored();
    void damagedGridWarnsOncePerOpening();
    void failedPicturesAreReported_data();
    void failedPicturesAreReported();
    void largeScanDecodes();
    void loaderKeepsWithinItsBudget();
    void zoom50ScrollSizes();
    void paintedOutlineAndMouseConversion();
    void blankPageForAMissingPicture();
    void companionPage();
    void compensatedViewShiftsPictures();
    void antsTimerAdvancesPhase();
    void renderDemoPair();
    void mouseDrawsInPicturePixels_data();
    void mouseDrawsInPicturePixels();
    void dragSnapsAndPaintsItsBand();
    void keysEditAndGuideLines();
    void letterKeysScroll_data();
    void letterKeysScroll();
    void hoverTipInEveryEditingStyle_data();
    void hoverTipInEveryEditingStyle();
    void positionPaneInCutOutMode();
    void smoothPictureArrivesAfterZoom();
    void idleViewPreparesNeighbouringZooms();
    void rightButtonAndRotation();

private:
    // Pads the number with zeros to three digits: page 7 gives /picture/p007.jpg below the
    // temporary folder. The suffix stays .jpg even where a test writes PNG data, which works
    // because pictures are decoded by content.
    QString picturePath(int page) const
    {
        return m_dir->path()
            + QStringLiteral("/picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0'));
    }
    // Writes one plain picture per page number into the project's picture folder, replacing a file
    // already there.
    void writePages(std::initializer_list<int> pages, QSize size = QSize(1000, 1500));
    // A shown view of pages 1 and 2 (1000 x 800 each) that draws into the
    // list, numbered from a script of outlines 1 to 9.
    struct EditingView
    {
        // The view is declared last so that it is destroyed first, while the list, the script and
        // the host it was given are still alive. Keep that order when adding members.
        COutlineList outlines;
        CScriptList script;
        RecordingEditorHost host;
        CImageView view;
    };
    std::unique_ptr<EditingView> editingView(int zoom);

    // Replaced by init() for each test; destroying the old object deletes its folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Views are handed its address and write the shown pages into it, so tests read results from
    // here as well as from the view.
    PageViewValues m_state;
};

// Gives each test, and each data row, an empty project and default page state. The grids have to
// be cleared by hand because they are globals: one left valid by an earlier test would make a
// later check of bValid pass for nothing.
void TestImageView::init()
{
    m_state = PageViewValues();
    // Layout 1 shows two facing pages. The rows of loadPages_data() with layout 0 show what the
    // other value does: a single page.
    m_state.display.grid.bookLayout = 1;
    g_pageGrids[0] = g_pageGrids[1] = PageGrid();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The trailing slash matters, since paths are made by plain joining, as in projectFolder +
    // "picture/f02.jpg".
    m_state.projectFolder = m_dir->path() + u'/';
}

// Gives each page a pale colour of its own by turning the hue 40 degrees a page: page 1 gets 40,
// page 2 gets 80. Colours repeat after nine pages, so pages 1 and 10 look alike.
void TestImageView::writePages(std::initializer_list<int> pages, QSize size)
{
    for (int page : pages)
        writePicture(picturePath(page),
            pagePicture(size, QColor::fromHsv(page * 40 % 360, 60, 250)), "JPEG");
}

// Each row fills either writerFormat or bytes. Rows with a writer format expect 40 x 30, the size
// formats() draws; changing one means changing the other.
void TestImageView::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("writerFormat"); // empty: fixed bytes below
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    QTest::newRow("jpeg") << "a.jpg" << QByteArray("JPEG") << QByteArray() << QSize(40, 30);
    QTest::newRow("png") << "a.PNG" << QByteArray("PNG") << QByteArray() << QSize(40, 30);
    QTest::newRow("bmp") << "a.bmp" << QByteArray("BMP") << QByteArray() << QSize(40, 30);
    QTest::newRow("tiff") << "a.tif" << QByteArray("TIFF") << QByteArray() << QSize(40, 30);
    QTest::newRow("pnm") << "a.ppm" << QByteArray("PPM") << QByteArray() << QSize(40, 30);
    QTest::newRow("gif") << "a.gif" << QByteArray() << gifBytes() << QSize(1, 1);
    QTest::newRow("tga") << "a.tga" << QByteArray() << tgaBytes() << QSize(2, 3);
    // The suffix only decides whether a file is taken; the decoder has to go by the content, or
    // this row would fail to open.
    QTest::newRow("png named jpg") << "b.jpg" << QByteArray("PNG") << QByteArray() << QSize(40, 30);
    // A name without a suffix is accepted, unlike one with an unknown suffix.
    // GetImageTypeFromExtension() keeps the two apart as -1 and 0, see picturePaths().
    QTest::newRow("no extension") << "noext" << QByteArray("PNG") << QByteArray() << QSize(40, 30);
    // Opened, but as an empty picture that draws nothing.
    QTest::newRow("damaged") << "c.jpg" << QByteArray() << QByteArray("not a picture")
                             << QSize(0, 0);
}

// Opens one file on the right side and checks the picture's size and the status text made from it.
// The damaged row runs through the same checks: opening still returns 1 and shows the side.
void TestImageView::formats()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, writerFormat);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    const QString path = m_dir->filePath(name);
    if (writerFormat.isEmpty())
        writeFile(path, bytes);
    else
        writePicture(path, pagePicture(QSize(40, 30), Qt::red), writerFormat.constData());

    CImageView view;
    view.SetState(&m_state);
    QSignalSpy status(&view, &CImageView::pictureStatusChanged);
    // Two ways of counting sides meet here: OpenPagePicture() takes 0 for left and 1 for right,
    // while GetImage(), GetPicturePath() and the outline records use 1 and 2.
    QCOMPARE(view.OpenPagePicture(path, 1), 1);
    QVERIFY(m_state.pair.showRight);
    // Tests the pointer, not the picture. For the damaged file the pointer is set but leads to an
    // image of size 0 x 0.
    QVERIFY(view.GetImage(2));
    QCOMPARE(view.GetImage(2)->size(), size);
    // The last signal counts, so earlier ones sent while opening do no harm. For a 40 x 30 picture
    // the text is R(40,30).
    QCOMPARE(status.last().at(0).toString(),
        QStringLiteral("R(%1,%2)")
            .arg(size.width() < 0 ? 0 : size.width())
            .arg(size.height() < 0 ? 0 : size.height()));
}

// A return of 0 has two outcomes. A suffix that is not taken, or an empty path, leaves the side as
// it was, with its old picture and path; a good suffix whose file is missing hides the side and
// drops its picture. Callers therefore have to look at showLeft too.
void TestImageView::refusedAndMissingPictures()
{
    writePages({ 1, 2 });
    CImageView view;
    view.SetState(&m_state);
    QCOMPARE(view.OpenPagePicture(picturePath(1), 0), 1);
    QVERIFY(m_state.pair.showLeft);

    // An extension the program does not take changes nothing.
    writeFile(m_dir->filePath("x.xyz"), "data");
    QCOMPARE(view.OpenPagePicture(m_dir->filePath("x.xyz"), 0), 0);
    QVERIFY(m_state.pair.showLeft);
    QCOMPARE(view.GetPicturePath(1), picturePath(1));
    QCOMPARE(view.OpenPagePicture(QString(), 0), 0);
    QVERIFY(m_state.pair.showLeft);

    // A missing file hides the side, and its old picture is not drawn again.
    QCOMPARE(view.OpenPagePicture(m_dir->filePath("gone.jpg"), 0), 0);
    QVERIFY(!m_state.pair.showLeft);
    QVERIFY(!view.GetImage(1));
    QCOMPARE(view.LeftShownWidth(), 0);
}

// Opening a side's file on the other side is refused with one message. The refusal leaves the
// first side shown and does not open the second. Page turning, where a file changes sides, is
// covered by turningToAnOverlappingPair().
void TestImageView::sameFileForBothSides()
{
    writePages({ 1 });
    RecordingPrompter prompter;
    CImageView view;
    view.SetState(&m_state);
    view.SetPrompter(&prompter);
    QCOMPARE(view.OpenPagePicture(picturePath(1), 0), 1);
    QCOMPARE(view.OpenPagePicture(picturePath(1), 1), 0);
    QCOMPARE(prompter.messages, QStringList { QStringLiteral("左右图片不能为同一文件!") });
    QVERIFY(m_state.pair.showLeft);
    QVERIFY(!m_state.pair.showRight);
}

// Page numbers map to names by sign: -2 is f02 with two digits, 7 is p007 with three. The flag
// picks the folder, picture for true and smallPic for false, with no falling back from one to the
// other: page 7 exists only in smallPic, so asking with true gives an empty string.
void TestImageView::picturePaths()
{
    writePicture(
        m_state.projectFolder + "picture/f02.jpg", pagePicture(QSize(10, 10), Qt::red), "JPEG");
    writePicture(
        m_state.projectFolder + "smallPic/p007.jpg", pagePicture(QSize(10, 10), Qt::red), "JPEG");
    CImageView view;
    view.SetState(&m_state);
    QCOMPARE(view.GetPagePicturePath(-2, true), m_state.projectFolder + "picture/f02.jpg");
    QCOMPARE(view.GetPagePicturePath(7, false), m_state.projectFolder + "smallPic/p007.jpg");
    QCOMPARE(view.GetPagePicturePath(7, true), QString());
    // The suffix is compared without regard to case. A path without one gives -1 and an unknown
    // one gives 0, so a test for "not above zero" would throw away the difference.
    QCOMPARE(CImageView::GetImageTypeFromExtension("a/B.JPEG"), 3);
    QCOMPARE(CImageView::GetImageTypeFromExtension("a/b.jng"), 17);
    QCOMPARE(CImageView::GetImageTypeFromExtension("a/b"), -1);
    QCOMPARE(CImageView::GetImageTypeFromExtension("a/b.doc"), 0);
}

// Windows ignores case in file names, but other systems may not, so folder and file have to be
// searched for without regard to case. The path returned carries the spelling found on disk, here
// Picture/P003.JPG, and a page that is absent in every spelling still gives an empty string.
void TestImageView::picturesFoundInAnyCase()
{
    // As a Windows project may hold them.
    writePicture(
        m_state.projectFolder + "Picture/P003.JPG", pagePicture(QSize(30, 40), Qt::red), "JPEG");
    writePicture(
        m_state.projectFolder + "Picture/p004.Jpg", pagePicture(QSize(30, 40), Qt::blue), "JPEG");
    CImageView view;
    view.SetState(&m_state);
    QCOMPARE(view.GetPagePicturePath(3, true), m_state.projectFolder + "Picture/P003.JPG");
    QCOMPARE(view.GetPagePicturePath(5, true), QString());
    // Finding the path is not enough: both files, each spelled differently, have to load through
    // the normal page route as well.
    QCOMPARE(view.LoadPages(3, 4, 0), 1);
    QVERIFY(m_state.pair.showLeft && m_state.pair.showRight);
    QCOMPARE(view.GetImage(2)->size(), QSize(30, 40));
}

// The result is 1 when every requested page has its picture. For a pair, -1 means the left is
// missing, -2 the right and -3 both; a single missing page gives -2. In layout 1 a missing page's
// number is replaced by 0xCCCCCCCC, while layout 0 keeps it.
void TestImageView::loadPages_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("onLeft"); // side rule for a single page
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("leftPage");
    QTest::addColumn<int>("rightPage");
    QTest::addColumn<bool>("showLeft");
    QTest::addColumn<bool>("showRight");
    // A page without its picture is a blank page: of the facing picture's
    // size, else the nearest page's, else A4 at 100 dots per inch.
    QTest::addColumn<QSize>("blankLeft");
    QTest::addColumn<QSize>("blankRight");
    QTest::addColumn<int>("leftWidth");

    // Pages 1, 2 and 4 have pictures (1000 x 1500).
    const QSize none;
    // A default QSize is -1 x -1 and counts as empty, so it stands for "no blank page on this
    // side" in the rows below.
    const QSize facing(1000, 1500);
    // A4 is 210 x 297 mm: 210 / 25.4 x 100 rounds to 827, and 297 / 25.4 x 100 to 1169.
    const QSize a4(827, 1169);
    QTest::newRow("pair") << 1 << 1 << 2 << true << 1 << 1 << 2 << true << true << none << none
                          << 1000;
    QTest::newRow("right missing") << 1 << 2 << 3 << true << -2 << 2 << int(0xCCCCCCCC) << true
                                   << false << none << facing << 1000;
    QTest::newRow("left missing") << 1 << 3 << 4 << true << -1 << int(0xCCCCCCCC) << 4 << false
                                  << true << facing << none << 1000;
    // Neither side has a facing picture to copy, so the size comes from page 4, the nearest one
    // with a picture.
    QTest::newRow("both missing") << 1 << 5 << 6 << true << -3 << int(0xCCCCCCCC) << int(0xCCCCCCCC)
                                  << false << false << facing << facing << 1000;
    // Page 4 is too far from pages 20 and 21 to lend its size, so both blanks fall back to A4 and
    // the left one is 827 wide.
    QTest::newRow("no picture near") << 1 << 20 << 21 << true << -3 << int(0xCCCCCCCC)
                                     << int(0xCCCCCCCC) << false << false << a4 << a4 << 827;
    QTest::newRow("single on the left")
        << 1 << 2 << 2 << true << 1 << 2 << 2 << true << false << none << none << 1000;
    QTest::newRow("single on the right")
        << 1 << 2 << 2 << false << 1 << 2 << 2 << false << true << none << none << 0;
    // The side rule puts the single page on the right, so only that side gets a blank page and the
    // left takes no width.
    QTest::newRow("single missing") << 1 << 3 << 3 << false << -2 << int(0xCCCCCCCC)
                                    << int(0xCCCCCCCC) << false << false << none << facing << 0;
    // Only the first number is used and the page goes into the right slot, although the side rule
    // asks for the left. Both page numbers are set to it.
    QTest::newRow("layout 0 shows one page")
        << 0 << 4 << 5 << true << 1 << 4 << 4 << false << true << none << none << 0;
    QTest::newRow("layout 0 missing")
        << 0 << 3 << 4 << true << -2 << 3 << 3 << false << false << none << facing << 0;
}

// Loads the pages of one row and compares everything the view reports. QTEST reads the expected
// value from the named column, so a column must have the same type as the value compared with it.
void TestImageView::loadPages()
{
    QFETCH(int, layout);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, onLeft);

    writePages({ 1, 2, 4 });
    m_state.display.grid.bookLayout = layout;
    CImageView view;
    view.SetState(&m_state);
    // The rule ignores the page number, so the row alone decides the side. It matters only when
    // left and right are the same page.
    view.SetPageSideRule([onLeft](int) { return onLeft; });
    QTEST(view.LoadPages(left, right, 0), "result");
    QTEST(m_state.pair.leftPage, "leftPage");
    QTEST(m_state.pair.rightPage, "rightPage");
    QTEST(m_state.pair.showLeft, "showLeft");
    QTEST(m_state.pair.showRight, "showRight");
    // The show flags speak of real pictures only. A blank page leaves its flag false and its image
    // pointer null, and is known by HasBlankPage() alone.
    QCOMPARE(view.GetImage(1) != nullptr, m_state.pair.showLeft);
    QCOMPARE(view.GetImage(2) != nullptr, m_state.pair.showRight);
    QFETCH(QSize, blankLeft);
    QFETCH(QSize, blankRight);
    QCOMPARE(view.HasBlankPage(LeftSide), !blankLeft.isEmpty());
    QCOMPARE(view.HasBlankPage(RightSide), !blankRight.isEmpty());
    if (!blankLeft.isEmpty())
        QCOMPARE(view.Geometry().PictureSize(LeftSide), blankLeft);
    if (!blankRight.isEmpty())
        QCOMPARE(view.Geometry().PictureSize(RightSide), blankRight);
    QTEST(view.LeftShownWidth(), "leftWidth");
}

// Pair 2-3 turns to 3-4, so page 3 is wanted on the left while the right slot still holds it.
// Checking for a clash against the old right slot would refuse it as in sameFileForBothSides(),
// with a message and an empty side.
void TestImageView::turningToAnOverlappingPair()
{
    writePages({ 2, 3, 4 });
    RecordingPrompter prompter;
    CImageView view;
    view.SetState(&m_state);
    view.SetPrompter(&prompter);
    QCOMPARE(view.LoadPages(2, 3, 0), 1);
    // Page 3 moves from the right slot to the left: no same-file clash.
    QCOMPARE(view.LoadPages(3, 4, 0), 1);
    QVERIFY(prompter.messages.isEmpty());
    QCOMPARE(view.GetPicturePath(1), picturePath(3));
    QCOMPARE(view.GetPicturePath(2), picturePath(4));
}

// Loading pages that have no stored grid works one out for each side, puts it in g_pageGrids (0
// left, 1 right) and writes it to the project's grid file under the page number.
void TestImageView::gridIsComputedAndStored()
{
    writePages({ 1, 2 });
    CImageView view;
    view.SetState(&m_state);
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QVERIFY(g_pageGrids[0].bValid);
    QVERIFY(g_pageGrids[1].bValid);
    // The pages mirror each other. The left has margins of 15 outside and 1000 - 961 = 39 at the
    // fold; the right has 39 at the fold and 1000 - 985 = 15 outside. Both grids are 946 wide and
    // 1472 high.
    QCOMPARE(g_pageGrids[0].rcGrid, (PixelRect { 15, 10, 961, 1482 }));
    QCOMPARE(g_pageGrids[1].rcGrid, (PixelRect { 39, 10, 985, 1482 }));
    PageGridSetting stored;
    QCOMPARE(
        ReadGridSetting(GridIniPath(m_state.projectFolder), 2, &stored), GridRecordState::Valid);
    QCOMPARE(stored.nBaseX, 39);
}

// A grid record that cannot be read is reported by signal, once for each opening of a project
// rather than at each page turn. The view remembers what it has told until ForgetGridWarnings() is
// called.
void TestImageView::damagedGridWarnsOncePerOpening()
{
    writePages({ 1, 2 });
    // Written before any view loads the page, so the first load already meets the damaged record.
    QVERIFY(PrivateProfile::writeString(GridIniPath(m_state.projectFolder),
        QStringLiteral("网格设定"), QStringLiteral("p1"), QStringLiteral("C10300")));
    CImageView view;
    view.SetState(&m_state);
    QSignalSpy warnings(&view, &CImageView::gridWarning);
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0][0].toString().contains(QStringLiteral("p1")));
    // Turning away and back, or computing the grid again, says nothing new.
    QCOMPARE(view.LoadPages(2, 2, 0), 1);
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    // Hands in the very text already shown, which must be swallowed like a repeat from page
    // loading.
    view.ReportGridWarnings({ warnings[0][0].toString() });
    QCOMPARE(warnings.size(), 1);
    // The next opening of a project tells again.
    view.ForgetGridWarnings();
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QCOMPARE(warnings.size(), 2);
}

// A limit of 0 also makes the test cut the file in half, so a row is either truncated or over the
// limit, not both. An empty reason matches any message, because every string contains the empty
// one.
void TestImageView::failedPicturesAreReported_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("limitMb"); // 0: the program's own
    QTest::addColumn<bool>("partlyShown");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated PNG") << QByteArray("PNG") << 0 << false << QString();
    QTest::newRow("truncated JPEG")
        << QByteArray("JPEG") << 0 << true << QStringLiteral("文件不完整");
    QTest::newRow("over the allocation limit")
        << QByteArray("PNG") << 1 << false << QStringLiteral("1000×1500");
}

// Page 1 is spoiled and page 2 is good, so each count of failures belongs to page 1. A failed
// picture does not make LoadPages() fail: it returns 1, and only the signal tells what went wrong.
void TestImageView::failedPicturesAreReported()
{
    QFETCH(QByteArray, format);
    QFETCH(int, limitMb);
    QFETCH(bool, partlyShown);
    QFETCH(QString, reason);

    // At 4 bytes a pixel this picture takes 160000 bytes and fits the 1 MB limit, whereas page 1
    // needs 1000 x 1500 x 4 = 6000000.
    writePages({ 2 }, QSize(200, 200));
    QImage noisy(1000, 1500, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        // Pixels that change all over keep the compressed file large, so cutting it in half loses
        // picture data.
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    }
    writePicture(picturePath(1), noisy, format.constData());
    if (limitMb == 0) {
        QFile file(picturePath(1));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    }
    // Raised first, so that the value saved below is the program's raised limit and that is what
    // later tests get back.
    RaisePictureAllocationLimit();
    const int limit = QImageReader::allocationLimit();
    if (limitMb > 0)
        QImageReader::setAllocationLimit(limitMb);
    // The limit belongs to the whole process. The guard restores it even when a failing check
    // leaves the function early.
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });

    CImageView view;
    view.SetState(&m_state);
    QSignalSpy failures(&view, &CImageView::pictureFailed);
    // The page opens as the Part has it (an empty or partial picture), and
    // the author is told once which file and why.
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QCOMPARE(failures.size(), 1);
    const QString message = failures[0][0].toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(picturePath(1))), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The truncated JPEG keeps the part that could be decoded; in the other rows the side holds a
    // null image.
    QCOMPARE(view.GetImage(1)->isNull(), !partlyShown);
    // Page 1 leaves the view and comes back, and its failure is reported afresh. Grid warnings
    // differ: they stay silent until forgotten.
    QCOMPARE(view.LoadPages(2, 2, 0), 1);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QCOMPARE(failures.size(), 2);
}

// Qt counts at least 32 bits a pixel against its limit, so even this 8-bit scan needs 4960 x 7016
// x 4 = 139197440 bytes, about 133 MB. It decodes only if DecodePictureFile() works under a raised
// limit.
void TestImageView::largeScanDecodes()
{
    // A 600 dpi A4 scan, over Qt's own 128 MB for a decoded picture.
    const QString path = picturePath(1);
    {
        // The inner block frees the scan before the file is decoded again.
        QImage scan(4960, 7016, QImage::Format_Grayscale8);
        scan.fill(230);
        writePicture(path, scan, "JPEG");
    }
    // Filled beforehand so that an empty string afterwards proves the function clears it on
    // success.
    QString error = QStringLiteral("untouched");
    const QImage image = DecodePictureFile(path, &error);
    QCOMPARE(image.size(), QSize(4960, 7016));
    QVERIFY(error.isEmpty());
    QVERIFY(PictureAllocationLimitMb() >= 256);
}

// Each picture takes 40000 bytes. The small budget of 60000 has room for one and a half, yet two
// are kept, because a pair on show has to stay loaded; the third load pushes out an older one. The
// budget of 400000 keeps all three.
void TestImageView::loaderKeepsWithinItsBudget()
{
    writePages({ 1, 2, 3 }, QSize(100, 100));
    const qint64 picture = 100 * 100 * 4;
    CPictureLoader bounded(6, picture * 3 / 2);
    CPictureLoader roomy(6, picture * 10);
    for (int page : { 1, 2, 3 }) {
        QVERIFY(!bounded.Load(picturePath(page)).isNull());
        QVERIFY(!roomy.Load(picturePath(page)).isNull());
    }
    // The pair used last stays even beyond the budget.
    QCOMPARE(bounded.KeptPictures(), 2);
    QCOMPARE(roomy.KeptPictures(), 3);
}

// At 50 % the pages are 1000 x 1500 and 1000 x 1400. Widths add up and the taller page sets the
// height, giving 2000 x 1500, and the right page starts where the left ends.
void TestImageView::zoom50ScrollSizes()
{
    writePicture(picturePath(1), pagePicture(QSize(2000, 3000), Qt::white), "JPEG");
    writePicture(picturePath(2), pagePicture(QSize(2000, 2800), Qt::white), "JPEG");
    CImageView view;
    view.SetState(&m_state);
    view.resize(600, 400);
    view.show();
    // The viewport has its real size only once the window is up, and the scroll ranges checked
    // below depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    view.SetZoom(50);
    QCOMPARE(view.Geometry().TotalSize(), QSize(2000, 1500));
    QCOMPARE(view.LeftShownWidth(), 1000);
    QCOMPARE(view.Geometry().PictureRect(2).left(), 1000);
    // Each range ends at the content size less the visible part, so the last pixel can just be
    // reached.
    QCOMPARE(view.horizontalScrollBar()->maximum(), 2000 - view.viewport()->width());
    QCOMPARE(view.verticalScrollBar()->maximum(), 1500 - view.viewport()->height());
}

// Checks both directions of the same mapping: page pixels to the screen when painting, and pointer
// to page pixels. At 100 % the right page begins at 1000, and scrolling by 900 puts it at 100 in
// the viewport.
void TestImageView::paintedOutlineAndMouseConversion()
{
    // PNG data keeps the white exact, which the comparison of single pixels needs.
    writePicture(picturePath(1), pagePicture(QSize(1000, 1500), Qt::white), "PNG");
    writePicture(picturePath(2), pagePicture(QSize(1000, 1500), Qt::white), "PNG");
    m_state.display.cellLineWidth = 1;
    m_state.display.projectKind = 2;
    m_state.display.showGrid = m_state.display.showPageFrame = false;
    COutlineList outlines;
    addOutline(outlines, 1, 0, RectangleShape(10, 20, 110, 60), RightSide);

    CImageView view;
    view.SetState(&m_state);
    view.SetOutlineList(&outlines);
    view.resize(640, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    view.horizontalScrollBar()->setValue(900);
    const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb pen = colorFromColorRef(m_state.display.penColor).rgb();
    // The outline's right edge is 110 on its page, 1110 in the view and 210 in the viewport. The
    // next two samples are its bottom edge at y = 60 and its inside, which must stay white.
    QCOMPARE(shown.pixel(1110 - 900, 45), pen);
    QCOMPARE(shown.pixel(1060 - 900, 60), pen);
    QCOMPARE(shown.pixel(1060 - 900, 45), qRgb(255, 255, 255));

    int side = 0;
    // Viewport x = 110 plus the scroll of 900 is 1010, so 10 on the right page. The second point
    // gives 50 + 900 = 950, still on the left page.
    QCOMPARE(view.PicturePointFromWidget(QPoint(1010 - 900, 20), &side), QPoint(10, 20));
    QCOMPARE(side, 2);
    QCOMPARE(view.PicturePointFromWidget(QPoint(50, 20), &side), QPoint(950, 20));
    QCOMPARE(side, 1);
}

void TestImageView::blankPageForAMissingPicture()
{
    // Page 2's picture is missing: its outlines are drawn and edited on a
    // blank page of page 1's size beside it.
    writePicture(picturePath(1), pagePicture(QSize(1000, 1500), Qt::white), "PNG");
    m_state.display.cellLineWidth = 1;
    m_state.display.projectKind = 2;
    m_state.display.showGrid = m_state.display.showPageFrame = false;
    EditingView v;
    v.script.LoadScriptData("page\t\t\tp1-p2\n1\t\ttext\tattr\tvoice\n");
    v.host.settings.projectKind = 2;
    v.host.settings.device = 2;
    v.host.settings.warnIntersect = false;
    addOutline(v.outlines, 1, 0, RectangleShape(10, 20, 110, 60), RightSide);
    CImageView &view = v.view;
    view.SetState(&m_state);
    view.SetOutlineList(&v.outlines);
    view.EnableEditing(v.outlines, v.script, v.host);
    view.resize(640, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The result still says that the right picture is missing, though the blank page can be drawn
    // and edited on.
    QCOMPARE(view.LoadPages(1, 2, 0), -2);
    QVERIFY(view.HasBlankPage(RightSide));
    QVERIFY(!view.GetImage(RightSide));

    view.horizontalScrollBar()->setValue(900);
    const QRgb pen = colorFromColorRef(m_state.display.penColor).rgb();
    auto shown = [&view] {
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(shown().pixel(1110 - 900, 45), pen);
    QCOMPARE(shown().pixel(1060 - 900, 60), pen);
    QCOMPARE(shown().pixel(1060 - 900, 45), qRgb(255, 255, 255));

    // Pointed at, double-clicked, moved 20 pixels and applied with Enter.
    COutlineEditor &editor = *view.Editor();
    // The editor takes points of the whole pair, without the scroll subtracted: x = 1060 is x = 60
    // on page 2. Events sent to the viewport, as in other tests, need the scroll taken off.
    editor.OnMouseMove(QPoint(1060, 40), Qt::NoModifier, Qt::NoButton);
    QCOMPARE(v.host.currentRow, 0);
    editor.OnLButtonDown(QPoint(1060, 40), Qt::NoModifier);
    editor.OnLButtonUp(QPoint(1060, 40), Qt::NoModifier, Qt::NoButton);
    editor.OnLButtonDblClk();
    editor.OnMouseMove(QPoint(1080, 40), Qt::NoModifier, Qt::NoButton);
    // Enter writes the change to the list. The move from 1060 to 1080 turns 10..110 into 30..130
    // and leaves the height alone.
    QVERIFY(editor.OnKeyPress(Qt::Key_Return, Qt::NoModifier));
    ShapeGeometry moved;
    QVERIFY(v.outlines.GetRowShape(0, &moved));
    QCOMPARE(moved, RectangleShape(30, 20, 130, 60));

    // A grid worked out from the blank page's guessed size would move the
    // outlines' cells: the page has none, and none is stored for it...
    QVERIFY(!g_pageGrids[1].bValid);
    const QString gridFile = GridIniPath(m_state.projectFolder);
    PageGridSetting stored;
    QCOMPARE(ReadGridSetting(gridFile, 2, &stored), GridRecordState::Missing);
    QCOMPARE(ReadGridSetting(gridFile, 1, &stored), GridRecordState::Valid);
    // ...but the grid stored for the page is its grid, picture or not.
    QVERIFY(WriteGridSetting(gridFile, 2, PageGridSetting { 41, 1400, 20, 60 }));
    QCOMPARE(view.LoadPages(1, 2, 0), -2);
    QVERIFY(g_pageGrids[1].bValid);
    QCOMPARE(g_pageGrids[1].rcGrid.left, 41);

    // Once the picture is there, it is shown instead.
    writePicture(picturePath(2), pagePicture(QSize(900, 1400), Qt::white), "PNG");
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    QVERIFY(!view.HasBlankPage(RightSide));
    QCOMPARE(view.Geometry().PictureSize(RightSide), QSize(900, 1400));
}

// Starts with page 1 alone on the left and lets the view add its facing page. The side rule puts
// odd pages on the left, so the companion is page 2 on the right.
void TestImageView::companionPage()
{
    writePages({ 1, 2 });
    CImageView view;
    view.SetState(&m_state);
    view.SetPageSideRule([](int page) { return page % 2 == 1; });
    QCOMPARE(view.LoadPages(1, 1, 0), 1);
    QVERIFY(m_state.pair.showLeft && !m_state.pair.showRight);
    QCOMPARE(view.LoadCompanionPage(), 1);
    QVERIFY(m_state.pair.showRight);
    // The added page does not become part of the pair's numbering: rightPage holds the mark for
    // "no page" even though page 2's picture and path are in place.
    QCOMPARE(m_state.pair.rightPage, int(0xCCCCCCCC));
    QCOMPARE(view.GetPicturePath(2), picturePath(2));
    // Both shown: nothing to add.
    QCOMPARE(view.LoadCompanionPage(), 0);
}

// Two views share one page state but differ in the last argument of LoadPages(), which switches
// compensation on. The plain view is checked after the other has loaded, so the shift must belong
// to the view and not to the shared state.
void TestImageView::compensatedViewShiftsPictures()
{
    writePages({ 0, 1 });
    // Glued binding, groove version 0, 100 pages, groove 10 mm: the right
    // page moves left by two 6.5 mm columns.
    m_state.book.nBinding = 1;
    m_state.book.nGrooveVersion = 0;
    m_state.book.nGrooveHeight = 10;
    m_state.book.nTotalPages = 100;
    CImageView plain;
    CImageView compensated;
    plain.SetState(&m_state);
    compensated.SetState(&m_state);
    QCOMPARE(plain.LoadPages(0, 1, 0), 1);
    QCOMPARE(compensated.LoadPages(0, 1, 1), 1);
    QCOMPARE(plain.Geometry().PictureRect(2).left(), 1000);
    QCOMPARE(compensated.CompFactor(), 1);
    QCOMPARE(compensated.Compensation().wCompR, quint16(2));
    // Two columns of 6.5 mm are 13 mm, and 13 / 25.4 x 100 rounds to 51 pixels at 100 dots per
    // inch. The right page now overlaps the left one, which stays at 0.
    QCOMPARE(compensated.Geometry().PictureRect(2).left(), 1000 - 51);
    QCOMPARE(compensated.Geometry().PictureRect(1).left(), 0);
}

void TestImageView::antsTimerAdvancesPhase()
{
    CImageView view;
    view.SetState(&m_state);
    view.SetAntsPoints({ QPoint(1, 1), QPoint(5, 1), QPoint(5, 5) }, LeftSide);
    const int phase = view.AntsPhase();
    // QTRY_VERIFY keeps the event loop running while it waits; without that the timer could not
    // fire.
    QTRY_VERIFY(view.AntsPhase() != phase);
    // An empty list of points is the way to stop the ants.
    view.SetAntsPoints({}, LeftSide);
    // Stopped, not slowed: no timer is left to move the phase.
    QVERIFY(!view.CutoutAntsRunning());
}

void TestImageView::renderDemoPair()
{
    // The example project's first pair, with outlines of every kind, drawn
    // the way the page view draws it. Set QUORVEL_PAGEVIEW_PNG to keep the
    // picture for a look.
    const QString demo = QuorvelTest::sourcePath(u"/examples/demo/picture/");
    // The first copy fails because the picture folder does not exist yet and QFile::copy does not
    // make it; the folder is then created and the copy tried again. For the second file the first
    // attempt succeeds.
    for (const char *name : { "p001.jpg", "p002.jpg" })
        QVERIFY(QFile::copy(demo + name, m_state.projectFolder + "picture/" + name)
            || (QDir().mkpath(m_state.projectFolder + "picture")
                && QFile::copy(demo + name, m_state.projectFolder + "picture/" + name)));

    COutlineList outlines;
    addOutline(outlines, 1, 0, RectangleShape(150, 150, 600, 260), LeftSide);
    ShapeGeometry tilted;
    tilted.nType = ShapeEllipse;
    tilted.nX1 = 400;
    tilted.nY1 = 700;
    tilted.nX2 = 200;
    tilted.nY2 = 80;
    tilted.nAngle = 30;
    tilted.nLeft = tilted.nTop = 200;
    tilted.nRight = tilted.nBottom = 600;
    addOutline(outlines, 2, 0, tilted, LeftSide);
    // RectangleShape() fills in the fields that are not set here; the lines below move the other
    // three corners to (700,350), (650,600) and (250,560), all within its bounds.
    ShapeGeometry quad = RectangleShape(200, 300, 700, 600);
    quad.nType = ShapePolygon;
    quad.nX2 = 700;
    quad.nY2 = 350;
    quad.nX3 = 650;
    quad.nY3 = 600;
    quad.nX4 = 250;
    quad.nY4 = 560;
    addOutline(outlines, 3, 1, quad, RightSide);
    addOutline(outlines, 4, 0, RectangleShape(300, 900, 900, 1000), RightSide);

    m_state.display.projectKind = 3;
    // Rows count from 0 in the order of insertion, so this selects outline 4, the last one added.
    m_state.curOutlineRow = 3;
    CImageView view;
    view.SetState(&m_state);
    view.SetOutlineList(&outlines);
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    const QSize total = view.Geometry().TotalSize();
    // Two pages of 1240 x 1754 side by side, hence the 1240 added below to reach a point on the
    // right page.
    QCOMPARE(total, QSize(2480, 1754));
    QImage image(total, QImage::Format_RGB32);
    {
        // The block ends the painter before the image is read, so all drawing has reached the
        // pixels.
        QPainter painter(&image);
        view.Render(painter, image.rect());
    }
    const QRgb pen = colorFromColorRef(m_state.display.penColor).rgb();
    QCOMPARE(image.pixel(150, 200), pen);
    // The selected outline is inverted: its border is no longer in the pen colour.
    QVERIFY(image.pixel(1240 + 300, 950) != pen);
    QVERIFY(image.save(m_dir->filePath("demo.png")));
    const QString keep = qEnvironmentVariable("QUORVEL_PAGEVIEW_PNG");
    if (!keep.isEmpty())
        QVERIFY(image.save(keep));

    // The window as the author sees it at half size, before and after
    // turning to the next pair.
    for (const char *name : { "p003.jpg", "p004.jpg" })
        QVERIFY(QFile::copy(demo + name, m_state.projectFolder + "picture/" + name));
    view.resize(1300, 900);
    view.SetZoom(50);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage before = view.grab().toImage();
    // The outlines belong to pages 1 and 2 and would otherwise be drawn over pages 3 and 4.
    outlines.DeleteAllItems();
    QCOMPARE(view.LoadPages(3, 4, 0), 1);
    const QImage after = view.grab().toImage();
    QVERIFY(before != after);
    QCOMPARE(after.size(), QSize(1300, 900));
    if (!keep.isEmpty()) {
        // QString::replace changes the string in place, so it works on a copy and keep stays the
        // same for the next save.
        QVERIFY(before.save(QString(keep).replace(".png", "-window.png")));
        QVERIFY(after.save(QString(keep).replace(".png", "-turned.png")));
    }
}

// Returns null when the window does not appear or the pages do not load, since QVERIFY cannot be
// used in a function that returns a value; callers check the pointer first. The bundle lives on
// the heap because the view is given the addresses of its neighbours, which must not move on
// return.
std::unique_ptr<TestImageView::EditingView> TestImageView::editingView(int zoom)
{
    writePages({ 1, 2 }, QSize(1000, 800));
    auto v = std::make_unique<EditingView>();
    // The script has one page line followed by outlines 1 to 9. The first shape drawn takes number
    // 1, as mouseDrawsInPicturePixels() checks by its key.
    QByteArray script = "page\t\t\tp1-p2\n";
    for (int n = 1; n <= 9; ++n)
        script += QByteArray::number(n) + "\t\ttext\tattr\tvoice\n";
    v->script.LoadScriptData(script);
    v->host.settings.projectKind = 2;
    v->host.settings.device = 2;
    v->host.settings.lastPage = 1;
    v->host.settings.pageFirstRow = 0;
    v->host.settings.warnIntersect = false;
    v->view.SetState(&m_state);
    v->view.SetOutlineList(&v->outlines);
    // Editing is enabled before the pages load. Settings are still looked up later, so a test may
    // change host.settings after this function returns.
    v->view.EnableEditing(v->outlines, v->script, v->host);
    v->view.resize(700, 500);
    v->view.show();
    if (!QTest::qWaitForWindowExposed(&v->view) || v->view.LoadPages(1, 2, 0) != 1)
        return nullptr;
    v->view.SetZoom(zoom);
    return v;
}

// The corners used by the test are even numbers, so they stay whole at 50 % and come back without
// rounding: (400,300) is (200,150) there and (800,600) at 200 %.
void TestImageView::mouseDrawsInPicturePixels_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("side");
    for (int zoom : { 50, 100, 200 }) {
        QTest::addRow("zoom %d left", zoom) << zoom << 1;
        QTest::addRow("zoom %d right", zoom) << zoom << 2;
    }
}

// Follows one outline from mouse drag to list, to file and back, then edits it with mouse and
// keys. The saved shape must be the same at every zoom and on both sides, because outlines are
// kept in pixels of their own page.
void TestImageView::mouseDrawsInPicturePixels()
{
    QFETCH(int, zoom);
    QFETCH(int, side);
    auto v = editingView(zoom);
    QVERIFY(v);
    CImageView &view = v->view;
    // Scroll so the shape's corner is in sight, then drag with the mouse.
    const QPoint from = view.Geometry().PictureToView(QPoint(400, 300), side);
    const QPoint to = view.Geometry().PictureToView(QPoint(520, 380), side);
    view.ScrollToViewPoint(from - QPoint(100, 100));
    // Read back from the bars rather than computed, because scrolling stops at the ends of the
    // range.
    const QPoint scroll(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    QWidget *port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from - scroll);
    // A step halfway makes this a real drag with movement before the final point.
    QTest::mouseMove(port, (from + to) / 2 - scroll);
    QTest::mouseMove(port, to - scroll);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to - scroll);
    QCOMPARE(v->outlines.GetItemCount(), 1);

    // Saved and read back from the outline file: picture pixels of its page.
    const QString left = OutlineFileForPage(m_state.projectFolder, 1, 0);
    const QString right = OutlineFileForPage(m_state.projectFolder, 2, 0);
    QDir().mkpath(QFileInfo(left).absolutePath());
    QVERIFY(v->outlines.SaveOutlineFiles(left, right, 0, true, g_pageGrids));
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(side == 1 ? left : right, &content, &error), qPrintable(error));
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(content.records[0].geo, RectangleShape(400, 300, 520, 380));
    QCOMPARE(content.records[0].nSide, side);
    QCOMPARE(content.records[0].key(), OutlineKey::fromParts(1, 0));

    // The hover shows the outline's text; a double click and D with Shift
    // widen it by one pixel, Enter applies it.
    // The cursor may already rest there from an earlier case: a move to
    // where it is sends no event.
    QTest::mouseMove(port, QPoint(1, 1));
    QTest::mouseMove(port, (from + to) / 2 - scroll);
    QTRY_COMPARE(v->host.currentRow, 0);
    QVERIFY(view.TipText().contains(QStringLiteral("[1.0]")));
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, (from + to) / 2 - scroll);
    QVERIFY(view.IsEditPending());
    // With Shift the letter moves the right edge by a pixel, 520 to 521; without it the same key
    // scrolls, see letterKeysScroll(). Keys go to the view, mouse events to its viewport.
    QTest::keyClick(&view, Qt::Key_D, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Return);
    QVERIFY(!view.IsEditPending());
    ShapeGeometry widened;
    QVERIFY(v->outlines.GetRowShape(0, &widened));
    QCOMPARE(widened, RectangleShape(400, 300, 521, 380));
}

// The band follows the raw pointer during the drag, and the shape snaps to whole grid cells when
// the button is released.
void TestImageView::dragSnapsAndPaintsItsBand()
{
    auto v = editingView(100);
    QVERIFY(v);
    v->host.settings.projectKind = 3;
    v->host.settings.grid.cellWidth = 27.5;
    v->host.settings.grid.cellHeight = 27.5;
    // Set after editingView(), because loading the pages there works out a grid and would
    // overwrite this one.
    g_pageGrids[0].rcGrid = PixelRect { 40, 40, 900, 700 };
    m_state.display.showGrid = m_state.display.showPageFrame = m_state.display.showCells = false;
    m_state.display.projectKind = 2;
    QWidget *port = v->view.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(port, QPoint(180, 150));
    // The band follows the pointer before anything is inserted.
    const QImage shown = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The band's top edge lies at y = 100, where the button went down, and not at the cell edge
    // 95.
    QCOMPARE(shown.pixel(140, 100), colorFromColorRef(m_state.display.penColor).rgb());
    QCOMPARE(v->outlines.GetItemCount(), 0);
    QTest::mouseMove(port, QPoint(112, 112));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(112, 112));
    QCOMPARE(v->outlines.GetItemCount(), 1);
    ShapeGeometry shape;
    QVERIFY(v->outlines.GetRowShape(0, &shape));
    // Cell edges lie at 40 + n x 27.5: 95 for n = 2 and 122.5 for n = 3. The drag from 100 to 112
    // stays within that cell, so the outline covers all of it, with 122.5 cut to 122.
    QCOMPARE(shape, RectangleShape(95, 95, 122, 122));
    QCOMPARE(v->view.Editor()->Feedback().band, EditorFeedback::NoBand);
}

// Held keys change what the mouse does, so press and release are sent separately with the mouse
// events between them. The view is not scrolled until the end, so viewport points and page points
// are the same up to there.
void TestImageView::keysEditAndGuideLines()
{
    auto v = editingView(100);
    QVERIFY(v);
    v->view.setFocus();
    QWidget *port = v->view.viewport();
    // Z held shows the guide lines through the pointer; released, they go.
    QTest::keyPress(&v->view, Qt::Key_Z);
    QTest::mouseMove(port, QPoint(300, 200));
    QVERIFY(v->view.Editor()->Feedback().guides);
    QCOMPARE(v->view.Editor()->Feedback().guidePoint, QPoint(300, 200));
    QTest::keyRelease(&v->view, Qt::Key_Z);
    QVERIFY(!v->view.Editor()->Feedback().guides);

    // Held L aligns the next outline to the last one's right edge.
    v->host.settings.copyMode = 1;
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(port, QPoint(200, 200));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::keyPress(&v->view, Qt::Key_L);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(120, 300));
    QTest::mouseMove(port, QPoint(170, 350));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(170, 350));
    QTest::keyRelease(&v->view, Qt::Key_L);
    QCOMPARE(v->outlines.GetItemCount(), 2);
    ShapeGeometry aligned;
    QVERIFY(v->outlines.GetRowShape(1, &aligned));
    // The shape moves without changing size: 120..170 becomes 200..250, starting at the first
    // outline's right edge, and its height range 300..350 is kept.
    QCOMPARE(aligned, RectangleShape(200, 300, 250, 350));

    // Arrow keys scroll by 10 once (not again by the scroll area).
    v->view.horizontalScrollBar()->setValue(50);
    QTest::keyClick(&v->view, Qt::Key_Right);
    // Were the key handled a second time by the scroll area, the value would pass 60. The letter A
    // then takes the same step back.
    QCOMPARE(v->view.horizontalScrollBar()->value(), 60);
    QTest::keyClick(&v->view, Qt::Key_A);
    QCOMPARE(v->view.horizontalScrollBar()->value(), 50);
}

// The expected scroll is a change in pixels, positive to the right and down. A default QPoint is
// (0,0), meaning no movement.
void TestImageView::letterKeysScroll_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("scrolled");
    QTest::newRow("S") << int(Qt::Key_S) << Qt::KeyboardModifiers() << QPoint(0, 10);
    QTest::newRow("W") << int(Qt::Key_W) << Qt::KeyboardModifiers() << QPoint(0, -10);
    QTest::newRow("D") << int(Qt::Key_D) << Qt::KeyboardModifiers() << QPoint(10, 0);
    QTest::newRow("A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << QPoint(-10, 0);
    // Ctrl makes the letter a command's chord: Ctrl+S saves, nothing scrolls.
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::ControlModifier)
                            << QPoint();
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier)
                            << QPoint();
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << Qt::KeyboardModifiers(Qt::ControlModifier)
                            << QPoint();
}

void TestImageView::letterKeysScroll()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, scrolled);
    auto v = editingView(100);
    QVERIFY(v);
    CImageView &view = v->view;
    view.setFocus();
    // Starting from 50, a step of 10 needs a range of at least 60; with less, the end of the bar
    // would hide the step.
    QVERIFY(view.verticalScrollBar()->maximum() >= 60);
    view.ScrollToViewPoint(QPoint(50, 50));
    QTest::keyClick(&view, Qt::Key(key), modifiers);
    QCOMPARE(view.VisibleRect().topLeft(), QPoint(50, 50) + scrolled);
    // Letters that scroll must not also start or change an outline.
    QCOMPARE(v->outlines.GetItemCount(), 0);
}

void TestImageView::hoverTipInEveryEditingStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("mouse and keys") << 0;
    QTest::newRow("keys only") << 1;
    QTest::newRow("grid clicks") << 2;
}

// Moves the pointer onto one outline, straight to another and then off both. The tip has to follow
// in all three styles, while an edit is pending only in style 1 and ends when the pointer leaves.
void TestImageView::hoverTipInEveryEditingStyle()
{
    QFETCH(int, style);
    auto v = editingView(100);
    QVERIFY(v);
    v->host.settings.editOutlineMode = style;
    addOutline(v->outlines, 1, 0, RectangleShape(100, 100, 300, 250), LeftSide);
    addOutline(v->outlines, 2, 0, RectangleShape(400, 100, 600, 250), LeftSide);
    QWidget *port = v->view.viewport();
    // The tip's pale yellow box, drawn where the pointer came onto the outline.
    const auto tipShownAt = [port](QPoint at) {
        const QImage shown = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shown.pixel(at + QPoint(2, 2)) == qRgb(255, 255, 225);
    };
    QTest::mouseMove(port, QPoint(200, 170));
    QVERIFY2(v->view.TipText().contains(QStringLiteral("[1.0]")), qPrintable(v->view.TipText()));
    QVERIFY(tipShownAt(QPoint(200, 170)));
    // In the keys-only style the outline under the pointer is the edited one.
    QCOMPARE(v->view.IsEditPending(), style == 1);

    QTest::mouseMove(port, QPoint(500, 170));
    QVERIFY2(v->view.TipText().contains(QStringLiteral("[2.0]")), qPrintable(v->view.TipText()));
    QVERIFY(tipShownAt(QPoint(500, 170)));
    QCOMPARE(v->view.IsEditPending(), style == 1);

    // This point lies below both outlines, which end at y = 250.
    QTest::mouseMove(port, QPoint(350, 400));
    QVERIFY(v->view.TipText().isEmpty());
    QVERIFY(!tipShownAt(QPoint(500, 170)));
    QVERIFY(!v->view.IsEditPending());
}

// In cut-out mode the position text is still updated, with the side named and the point given in
// that page's own pixels.
void TestImageView::positionPaneInCutOutMode()
{
    auto v = editingView(100);
    QVERIFY(v);
    g_workMode = CutOutMode;
    // The mode is global and init() does not reset it, so the guard puts it back even when a check
    // fails.
    auto reset = qScopeGuard([] { g_workMode = StudyMode; });
    QSignalSpy cutOut(&v->view, &CImageView::cutOutMouse);
    QWidget *port = v->view.viewport();
    QTest::mouseMove(port, QPoint(120, 80));
    QCOMPARE(v->host.pointText, QStringLiteral("左图(120,80)"));
    v->view.ScrollToViewPoint(QPoint(900, 0));
    QTest::mouseMove(port, QPoint(250, 90));
    // Scrolled by 900, the pointer at 250 is 1150 in the pair and therefore 150 on the right page.
    QCOMPARE(v->host.pointText, QStringLiteral("右图(150,90)"));
    // The selection still takes every move; no outline is hovered.
    QCOMPARE(cutOut.size(), 2);
    QCOMPARE(v->host.currentRow, -1);
}

void TestImageView::smoothPictureArrivesAfterZoom()
{
    // Stripes one pixel wide: a fast scale picks single stripes, a smooth
    // one mixes them to grey.
    QImage stripes(1000, 800, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    // PNG keeps the stripes exact; JPEG could already blend them and make the fast copy look grey
    // too.
    writePicture(picturePath(1), stripes, "PNG");
    writePicture(picturePath(2), stripes, "PNG");
    m_state.display.showGrid = m_state.display.showPageFrame = false;
    m_state.display.projectKind = 2;
    CImageView view;
    view.SetState(&m_state);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    view.SetZoom(50);
    // The red channel is enough because the stripes are black and white. Picking single stripes
    // gives 0 or 255, while mixing two of them at 50 % gives about 127, well inside the limits.
    const auto grey = [&view] {
        const QImage shown
            = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb pixel = shown.pixel(100, 100);
        return qRed(pixel) > 60 && qRed(pixel) < 196;
    };
    // The first paint does not wait for the smooth copy; once it is made the
    // view repaints with it by itself.
    QVERIFY(!grey());
    // Waits with the event loop running, so the view can take up the finished copy and repaint
    // without a call from here.
    QTRY_VERIFY(grey());
    view.SetZoom(25);
    QVERIFY(!grey());
    // The direct way: blocks until the smooth copies are made, so the next grab can be checked at
    // once.
    view.WaitForScaledPictures();
    QVERIFY(grey());
}

// Uses the size of the paint cache as evidence: a paint that finds its strokes ready adds no
// bytes, one that has to make them does.
void TestImageView::idleViewPreparesNeighbouringZooms()
{
    writePicture(picturePath(1), pagePicture(QSize(1000, 1500), Qt::white), "PNG");
    writePicture(picturePath(2), pagePicture(QSize(1000, 1500), Qt::white), "PNG");
    m_state.display.projectKind = 2;
    COutlineList outlines;
    // Twelve ellipses of different sizes, alternating between the pages, so that each needs
    // strokes of its own. The last is centred at (870,1360), still on its page.
    for (int i = 0; i < 12; ++i)
        addOutline(outlines, i + 1, 0,
            EllipseShape(100 + 70 * i, 150 + 110 * i, 30 + i, 20 + 2 * i, i % 3 ? 0 : 25),
            i % 2 ? RightSide : LeftSide);
    CImageView view;
    view.SetState(&m_state);
    view.SetOutlineList(&outlines);
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.LoadPages(1, 2, 0), 1);
    view.SetZoom(50);
    // Paints at once, without waiting for the event loop, so the next check sees the state right
    // after a paint.
    view.viewport()->repaint();
    // Idle after the paint: the zoom commands' neighbours are made ready.
    QVERIFY(view.IsPreparingZooms());
    QTRY_VERIFY(!view.IsPreparingZooms());
    const qint64 prepared = view.PaintCache().Bytes();
    // The zooms one step of 10 away on either side of 50, then 50 again. All three must be served
    // from what is already cached.
    for (int zoom : { 40, 60, 50 }) {
        view.SetZoom(zoom);
        view.viewport()->repaint();
        QCOMPARE(view.PaintCache().Bytes(), prepared);
    }
    // Two steps away nothing was made ahead: that paint makes its strokes.
    view.SetZoom(30);
    view.viewport()->repaint();
    QVERIFY(view.PaintCache().Bytes() > prepared);
}

void TestImageView::rightButtonAndRotation()
{
    auto v = editingView(100);
    QVERIFY(v);
    QSignalSpy menus(&v->view, &CImageView::contextMenuRequested);
    QTest::mouseClick(v->view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(menus.size(), 1);

    // In cut-out mode the mouse goes to the polygon selection only.
    g_workMode = CutOutMode;
    auto reset = qScopeGuard([] { g_workMode = StudyMode; });
    QSignalSpy cutOut(&v->view, &CImageView::cutOutMouse);
    QTest::mouseClick(v->view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseClick(v->view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    QCOMPARE(menus.size(), 1);
    // Two clicks of a press and a release each make four signals. The right click opened no menu
    // and the left one drew nothing.
    QCOMPARE(cutOut.size(), 4);
    QCOMPARE(v->outlines.GetItemCount(), 0);
    // Set back here because rotation is tested in the normal mode; the guard above covers only
    // leaving early or at the end.
    g_workMode = StudyMode;

    // Two pages shown: the picture does not turn.
    RecordingPrompter prompter;
    v->view.SetPrompter(&prompter);
    QVERIFY(!v->view.RotatePictureClockwise());
    QCOMPARE(prompter.messages, QStringList { QStringLiteral("请先只打开一张图片，然后再旋转!") });
    // Closes the right picture and keeps the left, which is what turning needs. A quarter turn
    // swaps 1000 x 800 to 800 x 1000, and the opposite turn restores it.
    v->view.ClosePictures(false, true);
    QVERIFY(v->view.RotatePictureClockwise());
    QCOMPARE(v->view.GetImage(1)->size(), QSize(800, 1000));
    QVERIFY(v->view.RotatePictureAnticlockwise());
    QCOMPARE(v->view.GetImage(1)->size(), QSize(1000, 800));
    // The zoom stays at 10 % or more.
    v->view.SetZoom(0);
    QCOMPARE(v->view.Zoom(), 10);
}

// Supplies main() with the application object that widgets need. The include below it is required
// because a class with Q_OBJECT is defined in a source file, so its generated code has to be
// compiled here.
QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
