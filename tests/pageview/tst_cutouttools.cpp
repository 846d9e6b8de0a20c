/*
 * Exercises a cut-out editing object, CCutoutWork, and the free functions around it for view
 * mapping, zoom, file names, scaling and the companion ini. A test puts a small picture into the
 * object with SetImage or Open, adjusts Settings(), runs tools, and compares pixels, mask cells,
 * points or undo counts with values worked out by hand or by a separate geometry test. Brush calls
 * take view coordinates plus zoom and offset, polygon points and fills take picture coordinates,
 * and shapes take source coordinates, so a picture pixel is shifted by the position given to
 * SetImage. A slot ending in _data fills the table for the slot of the same name, which runs once
 * per row. No state passes from one test to the next.
 */
#include "helper_shapes.h"
#include "pageview/cutoutcore.h"
#include "pageview/shapegeometry.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A w × h picture of one colour and one alpha.
QImage Picture(int w, int h, QRgb colour = qRgb(200, 100, 50), int alpha = 255)
{
    // ARGB32 stores colour and alpha separately. With a premultiplied format the colour of a pixel
    // with alpha 0 would be lost, and the tests that restore erased pixels or sample their colours
    // depend on it.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(qRed(colour), qGreen(colour), qBlue(colour), alpha));
    return image;
}

// Work on an opaque picture, as a reopened cut-out.
void Open(CCutoutWork &work, const QImage &image, const QString &path = QString())
{
    // The last argument makes SetImage keep the alpha channel of the picture instead of starting
    // fully transparent. QVERIFY returns only from this helper, so after a failure here the
    // calling test is marked failed but still runs on.
    QVERIFY(work.SetImage(image, path, 0, 0, true));
}

// Counts exact matches, so a half-transparent pixel is in neither the 0 count nor the 255 count.
int CountAlpha(const CCutoutWork &work, int alpha)
{
    int n = 0;
    for (int y = 0; y < work.Height(); ++y)
        for (int x = 0; x < work.Width(); ++x)
            n += work.Alpha(x, y) == alpha;
    return n;
}

// Makes the pixels of a rectangle transparent.
void Clear(QImage &image, const QRect &rect)
{
    // QRect::bottom() and right() are inclusive: QRect(4, 4, 6, 6) clears 4..9 in both directions.
    // Only the alpha byte is masked out; the colour stays behind, so a later restore can bring it
    // back and sample it. The rectangle has to lie inside the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            image.setPixel(x, y, image.pixel(x, y) & 0x00FFFFFFu);
}

} // namespace

// Qt Test calls the private slots in the order of declaration. The class has no fields, and each
// test builds its own CCutoutWork, so slots can be added, removed or moved without affecting the
// others, as long as a _data slot keeps the name of its test.
class TestCutoutTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setImageAlpha_data();
    void setImageAlpha();
    void shapeAlphaMakesUnionOpaque();
    void viewMapping_data();
    void viewMapping();
    void zoomSteps();
    void brushShape_data();
    void brushShape();
    void brushSampling();
    void brushFollowsZoomAndStaysInside();
    void brushInBorderMode();
    void polygonFillMatchesContainment_data();
    void polygonFillMatchesContainment();
    void borderFillStopsAtBorderRow();
    void classifyColor_data();
    void classifyColor();
    void colorSelection();
    void traceBorderFindsTransparentRing();
    void edgePass();
    void whiteBorder();
    void shadow();
    void shadowAngle_data();
    void shadowAngle();
    void background();
    void undoRedo();
    void undoIsBounded();
    void antsPattern();
    void typeOfFileName_data();
    void typeOfFileName();
    void rewriteTypeSuffix_data();
    void rewriteTypeSuffix();
    void pictureNames_data();
    void pictureNames();
    void saveWritesPngAndIni_data();
    void saveWritesPngAndIni();
    void saveFailureIsReported();
    void companionIniAbsentKeys();
    void randomOperationsStayInside();
};

void TestCutoutTools::setImageAlpha_data()
{
    // Column names and types have to match the QFETCH lines of the test exactly; a mismatch shows
    // up when the test runs, not when it is compiled.
    QTest::addColumn<bool>("sourceHasAlpha");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("expectedAlpha");
    QTest::newRow("fresh crop of an opaque page") << false << false << 0;
    QTest::newRow("reopened PNG without alpha") << false << true << 255;
    QTest::newRow("reopened PNG keeps its alpha") << true << true << 77;
    // A page picture that carries alpha still starts transparent, so only the
    // outlined shapes become opaque.
    QTest::newRow("fresh crop of a page with alpha") << true << false << 0;
}

void TestCutoutTools::setImageAlpha()
{
    QFETCH(bool, sourceHasAlpha);
    QFETCH(bool, existing);
    QFETCH(int, expectedAlpha);
    // The picture has 6 × 4 = 24 pixels, so a count of 24 below means that every pixel has the
    // expected alpha. RGB32 has no alpha channel, which is what the "without alpha" rows need.
    QImage source(6, 4, sourceHasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    source.fill(sourceHasAlpha ? QColor(10, 20, 30, 77) : QColor(10, 20, 30));
    CCutoutWork work;
    QVERIFY(work.SetImage(source, QStringLiteral("/x/a_hl.png"), 5, 6, existing));
    QCOMPARE(work.Image().format(), QImage::Format_ARGB32);
    QCOMPARE(CountAlpha(work, expectedAlpha), 24);
    // The colour survives a transparent alpha (the picture is not premultiplied).
    QCOMPARE(work.ColorAt(3, 2), COLORREF(10 | (20 << 8) | (30 << 16)));
    QCOMPARE(work.Left(), 5);
    QCOMPARE(work.Top(), 6);
    QVERIFY(work.IsPolygonMode());
    QCOMPARE(work.MaskAt(3, 2), 0);

    // A null image is refused, and the refusal also drops the picture loaded before. Reading a
    // pixel of the empty object gives alpha 0.
    QVERIFY(!work.SetImage(QImage(), QString(), 0, 0, false));
    QVERIFY(!work.HasImage());
    QCOMPARE(work.Alpha(0, 0), 0);
}

void TestCutoutTools::shapeAlphaMakesUnionOpaque()
{
    // A fresh crop at (100, 50) of two ellipses and a rectangle: the union
    // becomes opaque, the rest of the box stays transparent.
    CCutoutWork work;
    QVERIFY(work.SetImage(Picture(40, 30), QString(), 100, 50, false));
    // Shapes are given in source coordinates. The picture starts at (100, 50), so this centre is
    // picture pixel (15, 15), and the rectangle below covers picture pixels 30..39 × 20..29, up to
    // the last column and row.
    const ShapeGeometry ellipse = EllipseShape(115, 65, 15, 15);
    const ShapeGeometry rect = RectangleShape(130, 70, 139, 79);
    // The centre lies 4 left of and 3 above the picture's first pixel. Part of the shape therefore
    // maps to negative picture coordinates and has to be cut off, while pixel (0, 0) is still
    // covered.
    const ShapeGeometry overCorner = EllipseShape(96, 47, 10, 8, 30); // reaches past (0, 0)
    // The shapes are applied one after another, and a later one must not reset what an earlier one
    // made opaque. The check below therefore joins the three hit tests with "or".
    for (const ShapeGeometry &shape : { ellipse, rect, overCorner })
        work.ApplyShapeAlpha(255, shape);
    for (int y = 0; y < work.Height(); ++y) {
        for (int x = 0; x < work.Width(); ++x) {
            // HitTestShape works in source coordinates, so the picture's offset is added back
            // before each test.
            const bool in = HitTestShape(x + 100, y + 50, ellipse)
                || HitTestShape(x + 100, y + 50, rect) || HitTestShape(x + 100, y + 50, overCorner);
            QCOMPARE(work.Alpha(x, y), in ? 255 : 0);
        }
    }
    QCOMPARE(work.Alpha(0, 0), 255);
    QCOMPARE(work.Alpha(39, 0), 0);
    QCOMPARE(work.Alpha(15, 15), 255);

    // A selection of the source restricts the shape to the selected pixels.
    CCutoutWork selected;
    QVERIFY(selected.SetImage(Picture(40, 30), QString(), 100, 50, false));
    QImage selection;
    CCutoutWork::AddPolygonToSelection(
        &selection, QSize(40, 30), { QPoint(0, 0), QPoint(20, 0), QPoint(20, 30), QPoint(0, 30) });
    // The selection has the size of the picture and is in picture coordinates, unlike the shapes.
    // It is set before the shapes are applied, since it limits which of their pixels change.
    selected.SetSelection(selection);
    selected.ApplyShapeAlpha(255, rect);
    QCOMPARE(CountAlpha(selected, 255), 0); // the rectangle lies right of x 20
    // The ellipse spans picture columns 0 to about 30, so both pixels checked below are inside it.
    // Only x = 10 is also inside the selected columns; x = 25 has to stay transparent.
    selected.ApplyShapeAlpha(255, ellipse);
    QCOMPARE(selected.Alpha(10, 15), 255);
    QCOMPARE(selected.Alpha(25, 15), 0);
}

void TestCutoutTools::viewMapping_data()
{
    QTest::addColumn<int>("vx");
    QTest::addColumn<int>("vy");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<QPoint>("picture");
    QTest::newRow("identity") << 7 << 9 << 1.0 << 0 << QPoint(7, 9);
    // The offset is subtracted first, then the result is divided by the zoom and cut to an
    // integer: 7 / 2 = 3.5 gives 3 and 9 / 2 = 4.5 gives 4.
    QTest::newRow("zoom 2 truncates") << 7 << 9 << 2.0 << 0 << QPoint(3, 4);
    QTest::newRow("scrolled left") << 7 << 9 << 1.0 << -20 << QPoint(27, 9);
    // The offset applies to x alone: (10 + 40) / 0.4 = 125, while y is 10 / 0.4 = 25.
    QTest::newRow("zoom 0.4 scrolled") << 10 << 10 << 0.4 << -40 << QPoint(125, 25);
    // Truncation goes towards zero, so -1.5 becomes -1 and not -2.
    QTest::newRow("left of the picture") << -3 << 0 << 2.0 << 0 << QPoint(-1, 0);
    QTest::newRow("zero zoom taken as 1") << 5 << 6 << 0.0 << 0 << QPoint(5, 6);
    // INT_MAX / 0.2 is above ten thousand million and does not fit an int. The result is held at
    // plus or minus 1000000000, because converting such a double directly to int is undefined.
    QTest::newRow("far outside stays an int")
        << INT_MAX << INT_MIN << 0.2 << 0 << QPoint(1000000000, -1000000000);
}

void TestCutoutTools::viewMapping()
{
    QFETCH(int, vx);
    QFETCH(int, vy);
    QFETCH(double, zoom);
    QFETCH(int, offsetX);
    QFETCH(QPoint, picture);
    QCOMPARE(CutoutViewToPicture(vx, vy, zoom, offsetX), picture);
    // The way back is exact only from zoom 1 upwards. Below that, several picture pixels share one
    // view pixel (2.5 per axis at zoom 0.4), so a picture position can't be recovered from its
    // view position. The zero zoom row is skipped too.
    if (zoom >= 1.0) {
        const QPoint view = CutoutPictureToView(picture.x(), picture.y(), zoom, offsetX);
        QCOMPARE(CutoutViewToPicture(view.x(), view.y(), zoom, offsetX), picture);
    }
}

void TestCutoutTools::zoomSteps()
{
    double zoom = 1.0;
    // The step is 0.2, so four calls go from 1.0 to 0.2 and the other six have to leave the value
    // at the lower limit.
    for (int i = 0; i < 10; ++i)
        zoom = CutoutZoomOut(zoom);
    QCOMPARE(zoom, 0.2); // N at 0.2 keeps 0.2
    // Nine steps of 0.2 lead from 0.2 to 2.0. QCOMPARE allows doubles a tiny relative difference,
    // so the values need not match to the last bit.
    for (int i = 0; i < 9; ++i)
        zoom = CutoutZoomIn(zoom);
    QCOMPARE(zoom, 2.0); // steps do not drift
    QCOMPARE(CutoutZoomOut(zoom), 1.8);
}

void TestCutoutTools::brushShape_data()
{
    QTest::addColumn<int>("brushType");
    QTest::newRow("square") << 0;
    QTest::newRow("round") << 1;
    // Only type 1 is round; another value such as 3 falls back to the square instead of being
    // refused.
    QTest::newRow("other types are square") << 3;
}

void TestCutoutTools::brushShape()
{
    QFETCH(int, brushType);
    CCutoutWork work;
    Open(work, Picture(30, 30));
    work.Settings().nBrushWidth = 5;
    work.Settings().nBrushType = brushType;
    const QRect changed = work.EraseBrush(15, 15, 1.0, 0, false);
    int expected = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // A brush of width 5 reaches from centre - 5 to centre + 4, so 15 gives 10..19: ten
            // pixels a side, with the right and bottom ends excluded.
            const bool inSquare = x >= 10 && x <= 19 && y >= 10 && y <= 19;
            const bool hit = brushType == 1 ? PointInEllipse(15, 15, 5, 5, x, y) : inSquare;
            QCOMPARE(work.Alpha(x, y), hit ? 0 : 255);
            expected += hit;
        }
    }
    QCOMPARE(CountAlpha(work, 0), expected);
    // The returned rectangle may be smaller than the square around the brush, since a round brush
    // does not reach its outermost row and column. The check therefore asks for containment, not
    // equality.
    QVERIFY(QRect(10, 10, 10, 10).contains(changed));
    // A round brush reaches distance 4 on the axes, never 5.
    if (brushType == 1) {
        QCOMPARE(work.Alpha(11, 15), 0);
        QCOMPARE(work.Alpha(10, 15), 255);
    }
}

void TestCutoutTools::brushSampling()
{
    QImage image = Picture(10, 10, qRgb(1, 2, 3));
    image.setPixel(1, 0, qRgba(9, 8, 7, 255));
    image.setPixel(5, 5, qRgba(40, 40, 40, 0)); // already transparent
    image.setPixel(7, 7, qRgba(50, 60, 70, 128)); // half-transparent shadow
    CCutoutWork work;
    Open(work, image);
    // Width 1 covers 2 × 2 view pixels, the centre and its neighbours to the left and above. A
    // brush at (1, 0) thus touches (0, 0) and (1, 0); the row above lies outside the picture.
    work.Settings().nBrushWidth = 1;

    // Erasing samples each new colour once, in order; a transparent pixel
    // gives no colour.
    work.EraseBrush(0, 0, 1.0, 0, false);
    work.EraseBrush(1, 0, 1.0, 0, false);
    work.EraseBrush(5, 5, 1.0, 0, false);
    work.EraseBrush(0, 0, 1.0, 0, false);
    // COLORREF has red in its lowest byte, so colour 1, 2, 3 is 0x030201. The brush at (5, 5) also
    // erased three ordinary pixels, but their colour was already in the set.
    QCOMPARE(work.EraseSet().Colors(), (std::vector<COLORREF> { 0x030201u, 0x070809u }));
    QCOMPARE(work.EraseSet().Red(), (std::vector<std::uint8_t> { 1, 9 }));
    // All four pixels under this brush are transparent by now, so nothing changes and the returned
    // rectangle is empty.
    QVERIFY(work.EraseBrush(5, 5, 1.0, 0, false).isEmpty());

    // A single right click touches fully transparent pixels only.
    QVERIFY(work.RestoreBrush(7, 7, 1.0, 0, true).isEmpty());
    QCOMPARE(work.Alpha(7, 7), 128);
    QVERIFY(work.KeepSet().IsEmpty());
    work.RestoreBrush(5, 5, 1.0, 0, true);
    QCOMPARE(work.Alpha(5, 5), 255);
    // A drag makes the shadow pixel opaque and samples it.
    work.RestoreBrush(7, 7, 1.0, 0, false);
    QCOMPARE(work.Alpha(7, 7), 255);
    QVERIFY(work.KeepSet().Contains(70u << 16 | 60u << 8 | 50u));
    // The three colours are 1, 2, 3 and 40, 40, 40 from the click at (5, 5), and 50, 60, 70 from
    // the drag at (7, 7). The opaque pixels beside (7, 7) add nothing, because a pixel is sampled
    // only when its alpha is changed.
    QCOMPARE(work.KeepSet().Count(), 3);

    work.Escape();
    QVERIFY(work.KeepSet().IsEmpty());
    QVERIFY(work.EraseSet().IsEmpty());
}

void TestCutoutTools::brushFollowsZoomAndStaysInside()
{
    // At zoom 2 with the picture drawn 20 view pixels to the right, a square
    // brush of radius 4 at view (30, 10) covers view 26..33 × 6..13, that is
    // picture 3..6 × 3..6.
    CCutoutWork work;
    Open(work, Picture(20, 20));
    // The width counts view pixels, not picture pixels: eight view pixels a side are only four
    // picture pixels at zoom 2. The visible brush keeps its size when the user zooms.
    work.Settings().nBrushWidth = 4;
    work.EraseBrush(30, 10, 2.0, 20, false);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool hit = x >= 3 && x <= 6 && y >= 3 && y <= 6;
            QCOMPARE(work.Alpha(x, y), hit ? 0 : 255);
        }
    }
    // Brushes on the corners and beyond the picture only touch the inside.
    CCutoutWork corner;
    Open(corner, Picture(8, 8));
    corner.Settings().nBrushWidth = 3;
    // The brush covers -3..2 in both directions. Cut to the picture this leaves 0..2, so the
    // returned rectangle is the clipped one and nine pixels are erased.
    const QRect changed = corner.EraseBrush(0, 0, 1.0, 0, false);
    QCOMPARE(changed, QRect(0, 0, 3, 3));
    QCOMPARE(CountAlpha(corner, 0), 9);
    QVERIFY(corner.EraseBrush(-100, 500, 1.0, 0, false).isEmpty());
    corner.Settings().nBrushWidth = 100000; // out of range: held to the limit
    corner.EraseBrush(4, 4, 1.0, 0, false);
    QCOMPARE(CountAlpha(corner, 0), 64);
}

void TestCutoutTools::brushInBorderMode()
{
    QImage image = Picture(12, 12);
    Clear(image, QRect(0, 0, 12, 12));
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            image.setPixel(x, y, qRgba(200, 100, 50, 255));
    CCutoutWork work;
    Open(work, image);
    // The opaque square is 4..7, so the ring runs along 3..8: a 6 × 6 block without its 4 × 4
    // centre, 20 points. Tracing also switches the object from polygon to border mode, in which
    // brush strokes update mask and points.
    work.TraceBorder();
    QVERIFY(!work.IsPolygonMode());
    const auto before = work.Points().size();
    QCOMPARE(before, size_t(6 * 6 - 4 * 4));
    QCOMPARE(work.MaskAt(3, 3), 1);

    // An erase drag over the ring's corner frees its cells and takes the
    // points out; a restore click marks a cell and removes only the release
    // point.
    work.Settings().nBrushWidth = 1;
    // The brush covers 2..3 × 2..3. Of these four pixels only (3, 3) belongs to the ring, so
    // exactly one point goes.
    work.EraseBrush(3, 3, 1.0, 0, false);
    QCOMPARE(work.MaskAt(3, 3), 0);
    QCOMPARE(work.Points().size(), before - 1);
    QVERIFY(
        std::find(work.Points().begin(), work.Points().end(), QPoint(3, 3)) == work.Points().end());
    // This click also covers (8, 8), which is a ring point, but the release point (9, 9) is not
    // one. The number of points therefore stays the same.
    work.RestoreBrush(9, 9, 1.0, 0, true);
    QCOMPARE(work.MaskAt(9, 9), 1);
    QCOMPARE(work.Alpha(9, 9), 255);
    QCOMPARE(work.Points().size(), before - 1);
    // Now the release point itself is on the ring, and that one point is taken out although its
    // mask cell was already set.
    work.RestoreBrush(8, 8, 1.0, 0, true);
    QCOMPARE(work.Points().size(), before - 2);
}

void TestCutoutTools::polygonFillMatchesContainment_data()
{
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("level");
    QTest::newRow("left click inside clears the inside") << QPoint(10, 10) << 0;
    QTest::newRow("left click outside clears the outside") << QPoint(1, 38) << 0;
    QTest::newRow("right click inside restores the inside") << QPoint(10, 10) << 255;
    // In polygon mode the release point may lie outside the picture. It only decides which side of
    // the polygon is filled, here the outside.
    QTest::newRow("release left of the picture") << QPoint(-5, 10) << 0;
}

void TestCutoutTools::polygonFillMatchesContainment()
{
    QFETCH(QPoint, release);
    QFETCH(int, level);
    // The picture starts with the opposite alpha of the fill level, so both a missed pixel and one
    // filled by mistake show up.
    const int start = level == 0 ? 255 : 0;
    CCutoutWork work;
    Open(work, Picture(40, 40, qRgb(1, 2, 3), start));
    // A concave pen polygon, closed by the pen (first vertex appended).
    const std::vector<QPoint> polygon
        = { { 3, 3 }, { 30, 5 }, { 17, 14 }, { 36, 33 }, { 4, 30 }, { 11, 18 }, { 3, 3 } };
    for (const QPoint &p : polygon)
        work.AddPoint(p);
    QVERIFY(work.Fill(release, std::uint8_t(level)));
    // A pixel is filled when it lies on the same side of the polygon as the release point.
    // Comparing each pixel with this one answer covers clicks inside and outside with a single
    // rule.
    const bool inside0
        = PointInPolygon(polygon.data(), release.x(), release.y(), int(polygon.size()), 0, 0);
    int filled = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool in = PointInPolygon(polygon.data(), x, y, int(polygon.size()), 0, 0);
            QCOMPARE(work.Alpha(x, y), in == inside0 ? level : start);
            filled += in == inside0;
        }
    }
    // Guards the loop above: without a lower limit, a polygon or release point that selects almost
    // nothing would still pass.
    QVERIFY(filled > 100);
    QVERIFY(work.Points().empty());
    QCOMPARE(work.UndoCount(), 1);
    // A successful fill in polygon mode uses up its points, so a second call has nothing to fill.
    // It must return false and leave no empty undo step.
    QVERIFY(!work.Fill(release, 0)); // no points, nothing done
    QCOMPARE(work.UndoCount(), 1);
}

void TestCutoutTools::borderFillStopsAtBorderRow()
{
    // An opaque picture with a transparent hole 4..9 × 4..9 whose border
    // ring touches the clicked column: J, then Shift + left click in the
    // hole clears rows only down to the ring.
    const QImage image = Picture(14, 14, qRgb(1, 2, 3), 255);
    CCutoutWork work;
    QImage holed = image;
    Clear(holed, QRect(4, 4, 6, 6));
    Open(work, holed);
    // The ring here lies inside the hole: its outermost cells, rows and columns 4 and 9, are the
    // transparent pixels that touch the frame. The inner 5..8 × 5..8 is not marked.
    work.TraceBorder(); // the transparent pixels next to the opaque frame
    QCOMPARE(work.MaskAt(4, 4), 1);
    QCOMPARE(work.MaskAt(6, 6), 0);
    // The hole is already transparent, so level 255 is used to make the effect visible: the 16
    // inner pixels turn opaque, while the 20 ring cells keep alpha 0 and hold the fill back from
    // the frame.
    QVERIFY(work.Fill(QPoint(6, 6), 255));
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 14; ++x) {
            const bool inner = x >= 5 && x <= 8 && y >= 5 && y <= 8;
            const bool hole = x >= 4 && x <= 9 && y >= 4 && y <= 9;
            QCOMPARE(work.Alpha(x, y), (inner || !hole) ? 255 : 0);
        }
    }
    QVERIFY(!work.Points().empty()); // border mode keeps the points
    // Border mode starts from the release pixel itself, so column 99 of a picture 14 wide is
    // refused. Polygon mode accepts such a point.
    QVERIFY(!work.Fill(QPoint(99, 6), 0)); // release outside the picture
}

void TestCutoutTools::classifyColor_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<COLORREF>("color");
    QTest::addColumn<bool>("keep");
    QTest::newRow("sampled keep colour") << 1 << 0 << COLORREF(0xC83264) << true;
    // A colour that was sampled exactly is decided before mode and tolerance count: even tolerance
    // 255 with keep first does not save the erase sample.
    QTest::newRow("sampled erase colour") << 0 << 255 << COLORREF(0x0A0A0A) << false;
    // One channel in range is enough. Blue is 0xC3 = 195, exactly 200 - 5, so the lower bound
    // belongs to the range, although red and green are far from the keep samples.
    QTest::newRow("keep first: blue in range") << 0 << 5 << COLORREF(0xC30000) << true;
    // The keep reds are 100 and 110, so with tolerance 5 the upper bound is 115 = 0x73, which is
    // out. The next row has 114 = 0x72, which is in.
    QTest::newRow("keep first: red at upper bound excluded")
        << 0 << 5 << COLORREF(0x000073) << false;
    QTest::newRow("keep first: red below upper bound") << 0 << 5 << COLORREF(0x000072) << true;
    QTest::newRow("keep first: nothing near") << 0 << 5 << COLORREF(0x808080) << false;
    // Green is 0x0E = 14, exactly 10 + 4, and still counts as near the erase sample. For red the
    // same value 14 is already out, as the row with 0x80800E shows, so the two channels treat
    // their upper bound differently.
    QTest::newRow("erase first: green near erase") << 1 << 4 << COLORREF(0x800E80) << false;
    QTest::newRow("erase first: far from erase") << 1 << 4 << COLORREF(0x808080) << true;
    QTest::newRow("erase first: red upper bound excluded") << 1 << 4 << COLORREF(0x80800E) << true;
    QTest::newRow("average: green much nearer erase") << 2 << 0 << COLORREF(0x69691E) << false;
    QTest::newRow("average: within tolerance") << 2 << 200 << COLORREF(0x202020) << true;
}

void TestCutoutTools::classifyColor()
{
    QFETCH(int, mode);
    QFETCH(int, tolerance);
    QFETCH(COLORREF, color);
    QFETCH(bool, keep);
    // Keep samples red 100..110, green 50, blue 200 (restored from
    // transparent); erase sample 10, 10, 10.
    QImage image = Picture(3, 1);
    image.setPixel(0, 0, qRgba(100, 50, 200, 0));
    image.setPixel(1, 0, qRgba(110, 50, 200, 0));
    image.setPixel(2, 0, qRgb(10, 10, 10));
    CCutoutWork work;
    Open(work, image);
    work.Settings().nBrushWidth = 1;
    // This stroke covers pixels 0 and 1 and samples both keep colours. The next one covers pixels
    // 1 and 2, both opaque by then, and adds nothing. The erase stroke centred at 3, just outside
    // the picture, reaches pixel 2 only.
    work.RestoreBrush(1, 0, 1.0, 0, false);
    work.RestoreBrush(2, 0, 1.0, 0, false);
    work.EraseBrush(3, 0, 1.0, 0, false);
    QCOMPARE(work.KeepSet().Count(), 2);
    QCOMPARE(work.EraseSet().Count(), 1);
    work.Settings().nPriorityMode = mode;
    work.Settings().nTolerance = tolerance;
    // Runs after the samples, mode and tolerance are final and before the first ClassifyColor,
    // which is asked about a single colour and relies on this preparation.
    work.PrepareClassification();
    QCOMPARE(work.ClassifyColor(color), keep);
}

void TestCutoutTools::colorSelection()
{
    // A brush of radius 1 covers the 2 × 2 view pixels left of and above its
    // centre, so the samples sit at the ends of the row.
    QImage image = Picture(4, 1);
    image.setPixel(0, 0, qRgb(200, 200, 200)); // keep sample
    image.setPixel(1, 0, qRgb(198, 199, 197)); // near keep, far from erase
    image.setPixel(2, 0, qRgb(12, 8, 11)); // near erase
    image.setPixel(3, 0, qRgb(10, 10, 10)); // erase sample
    CCutoutWork work;
    Open(work, image);
    work.Settings().nBrushWidth = 1;
    work.RestoreBrush(1, 0, 1.0, 0, false); // opaque already: not sampled
    QVERIFY(work.KeepSet().IsEmpty());
    QVERIFY(!work.ApplyColorSelection());

    // Only keep samples: nothing happens, no undo step.
    QImage clear = image;
    Clear(clear, QRect(0, 0, 1, 1));
    Open(work, clear);
    work.Settings().nBrushWidth = 1;
    work.Settings().nTolerance = 5;
    work.Settings().nPriorityMode = 1;
    // The brush covers pixels 0 and 1, but only pixel 0 was cleared, so only 200, 200, 200 is
    // sampled.
    work.RestoreBrush(1, 0, 1.0, 0, false);
    QCOMPARE(work.KeepSet().Count(), 1);
    QVERIFY(!work.ApplyColorSelection());
    // The restore stroke did change a pixel, yet the count is 0: brush strokes add no undo step of
    // their own, and neither does the refused colour selection.
    QCOMPARE(work.UndoCount(), 0);
    QVERIFY(work.IsPolygonMode());

    // With both sets one undo step; the dark pixel near the erase sample goes.
    work.EraseBrush(4, 0, 1.0, 0, false);
    QCOMPARE(work.EraseSet().Count(), 1);
    // Mode 1 asks the erase samples first. With tolerance 5, pixel 2 (12, 8, 11) is near 10, 10,
    // 10 and is cleared, while pixel 1 (198, 199, 197) is far from it and stays.
    QVERIFY(work.ApplyColorSelection());
    QCOMPARE(work.UndoCount(), 1);
    QVERIFY(!work.IsPolygonMode());
    QCOMPARE(work.Alpha(0, 0), 255);
    QCOMPARE(work.Alpha(1, 0), 255);
    QCOMPARE(work.Alpha(2, 0), 0);
}

void TestCutoutTools::traceBorderFindsTransparentRing()
{
    QImage image = Picture(8, 6);
    Clear(image, QRect(0, 0, 8, 6));
    image.setPixel(3, 2, qRgba(1, 1, 1, 255));
    image.setPixel(0, 5, qRgba(1, 1, 1, 255)); // ring cut by the picture's edges
    CCutoutWork work;
    Open(work, image);
    work.TraceBorder();
    // Diagonal neighbours count as border, so the pixel at (3, 2) gives all eight cells around it.
    // The one at (0, 5) gives just (1, 4) and (1, 5), because its neighbour (0, 4) lies in column
    // 0.
    const std::vector<QPoint> expected = { { 1, 4 }, { 1, 5 }, { 2, 1 }, { 2, 2 }, { 2, 3 },
        { 3, 1 }, { 3, 3 }, { 4, 1 }, { 4, 2 }, { 4, 3 } };
    QCOMPARE(work.Points(), expected); // column by column; column 0 and row 0 never
    for (const QPoint &p : expected)
        QCOMPARE(work.MaskAt(p.x(), p.y()), 1);
    // A second trace adds nothing: the ring's cells are taken.
    work.TraceBorder();
    QCOMPARE(work.Points().size(), expected.size());
}

void TestCutoutTools::edgePass()
{
    // A 4 × 4 opaque square on a transparent 8 × 8 picture: its outer ring
    // are edges, its centre 2 × 2 is interior.
    QImage image = Picture(8, 8);
    Clear(image, QRect(0, 0, 8, 8));
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            image.setPixel(x, y, qRgba(100, 100, 100, 255));
    image.setPixel(3, 3, qRgba(101, 101, 101, 255)); // within tolerance
    CCutoutWork work;
    Open(work, image);
    work.Settings().nTolerance = 32;
    // Unlike TraceBorder, which collects transparent pixels around the shape, this pass marks the
    // opaque edge pixels themselves: 16 in the square less the 4 inner ones makes 12. Pixel (3, 3)
    // differs from its neighbours by 1, well within 32.
    work.FindEdges(0);
    QVERIFY(!work.IsPolygonMode());
    QCOMPARE(work.Points().size(), size_t(12));
    QCOMPARE(work.MaskAt(3, 3), 0);
    QCOMPARE(work.MaskAt(2, 2), 1);
    QCOMPARE(work.Points().front(), QPoint(2, 2));

    // A sampled keep colour is marked in the mask without a point.
    QImage keepImage = image;
    keepImage.setPixel(2, 2, qRgba(7, 7, 7, 0));
    CCutoutWork keep;
    Open(keep, keepImage);
    keep.Settings().nBrushWidth = 1;
    // The click covers 1..2 × 1..2, so it also makes three background pixels opaque and samples
    // their leftover colour 200, 100, 50. The check below is only about (2, 2), whose colour 7, 7,
    // 7 is now a keep sample.
    keep.RestoreBrush(2, 2, 1.0, 0, true);
    keep.FindEdges(0);
    QCOMPARE(keep.MaskAt(2, 2), 1);
    QVERIFY(
        std::find(keep.Points().begin(), keep.Points().end(), QPoint(2, 2)) == keep.Points().end());
}

void TestCutoutTools::whiteBorder()
{
    QImage image = Picture(9, 9);
    Clear(image, QRect(0, 0, 9, 9));
    image.setPixel(4, 4, qRgba(1, 2, 3, 255));
    CCutoutWork work;
    Open(work, image);
    work.Settings().nWhiteBorder = 0;
    QVERIFY(work.WhiteBorder()); // width 0: an undo step, no pixel changed
    QCOMPARE(work.UndoCount(), 1);
    QCOMPARE(CountAlpha(work, 255), 1);

    // Points and mask are emptied between the two runs, because cells that are still marked are
    // not collected again by a trace and the second run needs its full ring.
    work.ClearPoints();
    work.ClearMask();
    work.Settings().nWhiteBorder = 1;
    QVERIFY(work.WhiteBorder());
    // Every ring point itself turns white (k = 0); k = -1 reaches one further.
    QCOMPARE(work.PixelAt(3, 3), qRgba(255, 255, 255, 255));
    // The outline is painted around the shape, never over it, so the opaque pixel keeps its own
    // colour.
    QCOMPARE(work.PixelAt(4, 4), qRgba(1, 2, 3, 255));
    QCOMPARE(work.Alpha(2, 3), 255);
    QCOMPARE(work.Alpha(8, 8), 0);

    // Points on the picture's edge never write outside it.
    CCutoutWork edge;
    Open(edge, Picture(3, 3, qRgb(0, 0, 0), 0));
    // A fully transparent picture has no border to trace, so two corner points are entered by
    // hand. With width 50 in a 3 × 3 picture, nearly all of the painting falls outside and has to
    // be clipped.
    edge.AddPoint({ 2, 2 });
    edge.AddPoint({ 0, 0 });
    edge.Settings().nWhiteBorder = 50;
    QVERIFY(edge.WhiteBorder());
    QVERIFY(CountAlpha(edge, 255) > 0);
}

void TestCutoutTools::shadow()
{
    // No pure white: no points, nothing changes.
    CCutoutWork none;
    Open(none, Picture(6, 6, qRgb(250, 250, 250), 0));
    // QImage shares its data until one side is written to. The setPixel below detaches this copy,
    // so the object's own picture changes only when it is opened again.
    QImage grey = none.Image();
    grey.setPixel(3, 3, qRgba(250, 250, 250, 255));
    Open(none, grey);
    QVERIFY(!none.Shadow());
    QVERIFY(none.Points().empty());
    QCOMPARE(none.Image(), grey);

    // One white pixel at (10, 4); angle 30 looks one row up and to the
    // right, so the transparent pixels (9, 5) and (10, 5) see it. The shadow
    // painted from (9, 5) falls with |k|.
    QImage image = Picture(21, 9);
    Clear(image, QRect(0, 0, 21, 9));
    image.setPixel(10, 4, qRgba(255, 255, 255, 255));
    CCutoutWork work;
    Open(work, image);
    work.Settings().nShadowWidth = 4;
    work.Settings().nShadowAngle = 30;
    QVERIFY(work.Shadow());
    QCOMPARE(work.UndoCount(), 1);
    QCOMPARE(work.Points(), (std::vector<QPoint> { { 9, 5 }, { 10, 5 } }));
    QCOMPARE(work.PixelAt(9, 5), qRgba(0, 0, 0, 128));
    // The alpha values fit 128 × (4 - |k|) / 4 for shadow width 4: 128 at the point itself, then
    // 96, 64 and 32 for the next three pixels to the left.
    QCOMPARE(qAlpha(work.PixelAt(8, 5)), 96);
    QCOMPARE(qAlpha(work.PixelAt(7, 5)), 64);
    QCOMPARE(qAlpha(work.PixelAt(6, 5)), 32);
    // k = -4 gives alpha 0: black, still transparent.
    QCOMPARE(work.PixelAt(5, 5), qRgba(0, 0, 0, 0));
    QCOMPARE(work.PixelAt(10, 4), qRgba(255, 255, 255, 255));
}

void TestCutoutTools::shadowAngle_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("stored");
    QTest::newRow("-30") << -30 << 330;
    QTest::newRow("725") << 725 << 5;
    // The stored range is 0..360 with both ends included, so 360 is not folded to 0, whereas -720
    // is.
    QTest::newRow("360 stays") << 360 << 360;
    QTest::newRow("-720") << -720 << 0;
    // -2147483648 leaves the remainder -128 when divided by 360, and -128 + 360 = 232. Simply
    // negating the value first would overflow an int.
    QTest::newRow("most negative") << INT_MIN << 232;
}

void TestCutoutTools::shadowAngle()
{
    QFETCH(int, angle);
    QFETCH(int, stored);
    QCOMPARE(CCutoutWork::NormaliseShadowAngle(angle), stored);
    CCutoutWork work;
    Open(work, Picture(4, 4));
    work.Settings().nShadowAngle = angle;
    // The edge pass writes the normalised angle back into the settings, so a caller that shows the
    // setting afterwards sees 330 where -30 was entered.
    work.FindEdges(1);
    QCOMPARE(work.Settings().nShadowAngle, stored);
}

void TestCutoutTools::background()
{
    QImage image = Picture(3, 1);
    image.setPixel(0, 0, qRgba(5, 5, 5, 0));
    image.setPixel(1, 0, qRgba(5, 5, 5, 10));
    CCutoutWork work;
    Open(work, image);
    // Red is the lowest byte of a COLORREF, the reverse of QRgb. Only pixels with alpha 0 get the
    // background; the pixel with alpha 10 is neither replaced nor blended.
    work.Settings().crBackground = 0x0000FF; // red
    QVERIFY(work.Background());
    QCOMPARE(work.PixelAt(0, 0), qRgba(255, 0, 0, 255));
    QCOMPARE(work.PixelAt(1, 0), qRgba(5, 5, 5, 10));
    QCOMPARE(work.UndoCount(), 1);
}

void TestCutoutTools::undoRedo()
{
    CCutoutWork work;
    Open(work, Picture(10, 10));
    const QImage start = work.Image();
    work.AddPoint({ 0, 0 });
    work.AddPoint({ 5, 0 });
    work.AddPoint({ 5, 5 });
    work.AddPoint({ 0, 5 });
    // Four points without a repeated first one are enough here. The fill also empties the point
    // list, so the points added next form a polygon of their own and are not joined to this one.
    QVERIFY(work.Fill({ 2, 2 }, 0));
    const QImage afterFirst = work.Image();
    work.AddPoint({ 5, 5 });
    work.AddPoint({ 9, 5 });
    work.AddPoint({ 9, 9 });
    work.AddPoint({ 5, 9 });
    QVERIFY(work.Fill({ 7, 7 }, 0));
    const QImage afterSecond = work.Image();
    // If both fills gave the same picture, the undo and redo comparisons below could not tell one
    // state from the other.
    QVERIFY(afterFirst != afterSecond);

    QVERIFY(work.Undo());
    QCOMPARE(work.Image(), afterFirst);
    QVERIFY(work.Redo());
    QCOMPARE(work.Image(), afterSecond);
    QVERIFY(!work.Redo());
    QVERIFY(work.Undo());
    QVERIFY(work.Undo());
    QCOMPARE(work.Image(), start);
    QVERIFY(!work.Undo());
    QCOMPARE(work.RedoCount(), 2);

    // A new edit after an undo keeps the redo entries.
    work.Background();
    // The picture is back to fully opaque here, so the background call had no transparent pixel to
    // paint, yet it still counts as one undo step.
    QCOMPARE(work.RedoCount(), 2);
    QCOMPARE(work.UndoCount(), 1);
}

void TestCutoutTools::undoIsBounded()
{
    CCutoutWork work;
    Open(work, Picture(4, 4));
    // The levels alternate between 0 and 255, so each pass changes the picture left by the one
    // before. The 40 passes must be no fewer than MaxUndoSteps; if that limit is raised above 40,
    // this number has to grow with it.
    for (int i = 0; i < 40; ++i) {
        work.Settings().crBackground = COLORREF(i);
        work.AddPoint({ 0, 0 });
        work.Fill({ 9, 9 }, std::uint8_t(i % 2 ? 255 : 0));
    }
    QCOMPARE(work.UndoCount(), CCutoutWork::MaxUndoSteps);
    // The newest steps are the ones kept.
    const QImage newest = work.Image();
    QVERIFY(work.Undo());
    QVERIFY(work.Image() != newest);
    // Undo returns false once its list is empty, which ends the loop. Each undone step moves to
    // the redo list, so that list ends up with the same number of entries.
    while (work.Undo()) { }
    QCOMPARE(work.RedoCount(), CCutoutWork::MaxUndoSteps);
}

void TestCutoutTools::antsPattern()
{
    CCutoutWork work;
    Open(work, Picture(40, 10));
    work.AddPoint({ 0, 0 });
    work.AddPoint({ 16, 0 });
    // Phase 0: runs of four white then four black along the segment, its end
    // pixel left to the next segment.
    CutoutAntsPixels ants = work.AntsPattern(1.0, 0);
    // The segment from x = 0 to x = 16 gives the 16 pixels 0..15. Two points form one segment
    // only; no line leads back to the first point, or the sum would be larger.
    QCOMPARE(ants.white.size() + ants.black.size(), 16);
    QCOMPARE(ants.white.mid(0, 4), (QVector<QPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }));
    QCOMPARE(ants.black.first(), QPoint(4, 0));
    QVERIFY(ants.white.contains(QPoint(8, 0)));
    // The pattern moves with the phase.
    for (int i = 0; i < 3; ++i)
        work.AdvanceAntsPhase();
    // Three steps shift the pattern by three pixels: one white pixel is left of the first run of
    // four, so black starts at x = 1.
    ants = work.AntsPattern(1.0, 0);
    QCOMPARE(ants.white.first(), QPoint(0, 0));
    QCOMPARE(ants.black.first(), QPoint(1, 0));
    // Three steps before and five here make eight, the length of one white and one black run, so
    // the phase wraps to 0.
    for (int i = 0; i < 5; ++i)
        work.AdvanceAntsPhase();
    QCOMPARE(work.AntsPhase(), 0);
    // Zoom and scroll place the pixels in the view.
    ants = work.AntsPattern(2.0, 5);
    // The first point moves to 0 × 2 + 5 = 5. The runs are laid out in view pixels, so the segment
    // is now 32 pixels long at zoom 2.
    QCOMPARE(ants.white.first(), QPoint(5, 0));
    QCOMPARE(ants.white.size() + ants.black.size(), 32);

    // Border mode: a point with its mask cell set paints its predecessor
    // white or itself black.
    QImage ring = Picture(5, 5);
    Clear(ring, QRect(0, 0, 5, 5));
    ring.setPixel(2, 2, qRgba(1, 1, 1, 255));
    CCutoutWork border;
    Open(border, ring);
    border.TraceBorder();
    ants = border.AntsPattern(1.0, 0);
    // The ring around one pixel has 8 points but gives 7 painted pixels. The first white one is
    // (1, 1), the first point in column order, which is painted as the predecessor of the second.
    QCOMPARE(ants.white.size() + ants.black.size(), 7);
    QCOMPARE(ants.white.first(), QPoint(1, 1));
}

void TestCutoutTools::typeOfFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("hl") << "w001_002_hl.png" << 0;
    QTest::newRow("wd in capitals") << "video/W001_002_WD.PNG" << 1;
    QTest::newRow("wdo") << "w001_002_wdo.png" << 5;
    QTest::newRow("snn with backslash path") << "C:\\book\\video\\w1_2_snn.png" << 6;
    QTest::newRow("sub number") << "w007_005.2_sg.png" << 4;
    // An unknown code and a name without any code both give 0, the same value as "hl", so a result
    // of 0 does not prove that the name carries that code.
    QTest::newRow("unknown code") << "w001_002_xx.png" << 0;
    QTest::newRow("no underscore") << "picture.png" << 0;
}

void TestCutoutTools::typeOfFileName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(CutoutTypeOfFileName(name), type);
}

void TestCutoutTools::rewriteTypeSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("rewritten");
    QTest::newRow("hl to wd") << "/p/video/w003_012_hl.png" << 1 << "/p/video/w003_012_wd.png";
    // The whole code is replaced. Matching only the "_wd" in "_wdo" would leave a stray "o" in the
    // new name.
    QTest::newRow("wdo to snn") << "/p/video/w003_012_wdo.png" << 6 << "/p/video/w003_012_snn.png";
    QTest::newRow("snn to hl") << "/p/w003_012_snn.png" << 0 << "/p/w003_012_hl.png";
    QTest::newRow("sub number kept") << "/p/w007_005.2_hl.png" << 2 << "/p/w007_005.2_lt.png";
    QTest::newRow("no code gets one appended") << "/p/猫咪.png" << 3 << "/p/猫咪_sn.png";
    QTest::newRow("Chinese title with code") << "/p/小猫_hl.png" << 5 << "/p/小猫_wdo.png";
    QTest::newRow("short Chinese title") << "/p/猫.png" << 1 << "/p/猫_wd.png";
    // "xyz" is not a known code and is taken as part of the title, so the new code is appended
    // instead of replacing it.
    QTest::newRow("unknown ending kept") << "/p/a_xyz.png" << 0 << "/p/a_xyz_hl.png";
    QTest::newRow("backslash folder")
        << "D:\\b\\video\\w1_2_hl.png" << 4 << "D:\\b\\video\\w1_2_sg.png";
    QTest::newRow("other extension becomes png") << "/p/w1_2_hl.bmp" << 1 << "/p/w1_2_wd.png";
}

void TestCutoutTools::rewriteTypeSuffix()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    QFETCH(QString, rewritten);
    QCOMPARE(RewriteCutoutTypeSuffix(path, type), rewritten);
    // Reading the type back from the new name ties the two functions together: a code added to one
    // of them has to be added to the other.
    QCOMPARE(CutoutTypeOfFileName(rewritten), type);
}

void TestCutoutTools::pictureNames_data()
{
    QTest::addColumn<QString>("scriptName");
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("fileName"); // "" when refused
    QTest::newRow("generated main") << "" << 0 << "w007_005_hl.png";
    // A sub number goes behind the second number after a dot, and 0 means no sub number. Both
    // numbers are padded to three digits: 7 and 5 give w007_005.
    QTest::newRow("generated sub") << "" << 2 << "w007_005.2_hl.png";
    QTest::newRow("script name") << "cat_wd" << 0 << "cat_wd.png";
    QTest::newRow("leaves the folder") << "../../etc/x" << 0 << "";
    QTest::newRow("backslash escape") << "..\\x" << 0 << "";
    QTest::newRow("absolute") << "/tmp/x" << 0 << "";
}

void TestCutoutTools::pictureNames()
{
    QFETCH(QString, scriptName);
    QFETCH(int, sub);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/video/");
    QString path, error;
    const bool ok = BuildCutoutPicturePath(folder, scriptName, 7, 5, sub, &path, &error);
    // The empty expected name stands for a refusal. In that case the function has to return false
    // and also fill in the error text checked below.
    QCOMPARE(ok, !fileName.isEmpty());
    if (ok)
        QCOMPARE(QDir::cleanPath(path), QDir::cleanPath(folder + fileName));
    else
        QVERIFY(!error.isEmpty());
}

void TestCutoutTools::saveWritesPngAndIni_data()
{
    QTest::addColumn<bool>("small");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("standard");
    // At page width 1600 the small picture is a quarter of the full one: 200 × 100 becomes 50 ×
    // 25, and the position (800, 400) becomes (200, 100).
    QTest::newRow("small picture") << true << 1600 << QSize(50, 25) << QPoint(200, 100) << "小图";
    QTest::newRow("reopened PNG saves full size")
        << true << 0 << QSize(200, 100) << QPoint(800, 400) << "大图";
    QTest::newRow("小图 off") << false << 1600 << QSize(200, 100) << QPoint(800, 400) << "大图";
}

void TestCutoutTools::saveWritesPngAndIni()
{
    QFETCH(bool, small);
    QFETCH(int, pageWidth);
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(QString, standard);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/video/w001_002_hl.png");
    CCutoutWork work;
    QVERIFY(work.SetImage(Picture(200, 100), path, 800, 400, false));
    work.SetPageWidth(pageWidth);
    work.Settings().bSmallPicture = small;
    // The rectangle covers picture columns 0..99 of 200. One opaque and one transparent half let
    // the pixel checks below show that alpha survives both the scaling and the PNG file.
    work.ApplyShapeAlpha(255, RectangleShape(800, 400, 899, 499)); // left half
    QString error;
    // The "video" folder does not exist in the fresh temporary directory, so saving also has to
    // create it.
    QVERIFY2(work.Save(&error), qPrintable(error));

    QImageReader reader(path);
    const QImage saved = reader.read();
    QCOMPARE(saved.size(), size);
    QVERIFY(saved.hasAlphaChannel());
    QCOMPARE(qAlpha(saved.pixel(0, 0)), 255);
    QCOMPARE(qAlpha(saved.pixel(size.width() - 1, 0)), 0);

    const CutoutPlacement placement = ReadCutoutIni(path);
    QCOMPARE(placement.left, position.x());
    QCOMPARE(placement.top, position.y());
    QCOMPARE(placement.width, size.width());
    QCOMPARE(placement.height, size.height());
    QCOMPARE(placement.bSmall, standard == QStringLiteral("小图"));
    // Reading the values back can't show the encoding, the line ends or the order of the keys, so
    // the raw bytes of the ini are checked as well.
    QFile ini(path + QStringLiteral(".ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray bytes = ini.readAll();
    QVERIFY(bytes.startsWith("[\xbf\xd9\xcd\xbc]\r\nleft=")); // 抠图 in code page 936
    QVERIFY(bytes.indexOf("top=") < bytes.indexOf("\xbf\xed=")); // top before 宽

    // Scaled sizes never reach 0.
    QCOMPARE(ScaledCutoutSize(QSize(3, 1), 1600), QSize(1, 1));
    // A position may become 0 or negative, unlike a size: -8 / 4 = -2 and 3 / 4 = 0, whereas the
    // size 3 × 1 is held at 1 × 1.
    QCOMPARE(ScaledCutoutPosition(QPoint(-8, 3), 1600), QPoint(-2, 0));
}

void TestCutoutTools::saveFailureIsReported()
{
    QTemporaryDir dir;
    // "video" is a file, so no folder can be made for the picture.
    QFile blocker(dir.path() + QStringLiteral("/video"));
    // Opening for writing creates the empty file, which then takes the place where the folder
    // would have to be.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.path() + QStringLiteral("/video/w001_002_hl.png");
    CCutoutWork work;
    QVERIFY(work.SetImage(Picture(4, 4), path, 0, 0, true));
    QString error;
    QVERIFY(!work.Save(&error));
    QVERIFY(!error.isEmpty());
    // A picture that could not be written must not leave an ini behind that describes it.
    QVERIFY(!QFile::exists(path + QStringLiteral(".ini")));

    CCutoutWork unnamed;
    QVERIFY(unnamed.SetImage(Picture(4, 4), QString(), 0, 0, true));
    // An object with a picture but no path has nowhere to save to and must report failure.
    QVERIFY(!unnamed.Save(&error));

    // The ini alone: a folder where the ini would go.
    const QString png = dir.path() + QStringLiteral("/a_hl.png");
    // A folder can't be opened as a file for writing, so the failure does not depend on the access
    // rights of the user who runs the test.
    QVERIFY(QDir().mkpath(png + QStringLiteral(".ini")));
    QVERIFY(!WriteCutoutIni(png, CutoutPlacement { 1, 2, 3, 4, false }, &error));
    QVERIFY(!error.isEmpty());
}

void TestCutoutTools::companionIniAbsentKeys()
{
    QTemporaryDir dir;
    const QString png = dir.path() + QStringLiteral("/a_hl.png");
    QFile ini(png + QStringLiteral(".ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The text is given as code page 936 bytes. A hex escape in C++ takes in all hex digits that
    // follow it, so the character after each one must not be 0-9 or a-f. The width key is left out
    // on purpose.
    ini.write("[\xbf\xd9\xcd\xbc]\r\nleft=12\r\ntop=-3\r\n\xb8\xdf=40\r\n");
    ini.close();
    const CutoutPlacement p = ReadCutoutIni(png);
    QCOMPARE(p.left, 12);
    QCOMPARE(p.top, -3);
    // An absent number is read as -1, which keeps it apart from a stored 0. An absent size
    // standard means full size, and a missing ini gives the same result as a default
    // CutoutPlacement.
    QCOMPARE(p.width, -1);
    QCOMPARE(p.height, 40);
    QVERIFY(!p.bSmall);
    QCOMPARE(ReadCutoutIni(dir.path() + QStringLiteral("/none.png")), CutoutPlacement());
}

void TestCutoutTools::randomOperationsStayInside()
{
    // Every tool in random order with positions in and far outside a tiny
    // picture, under the sanitizers: nothing is read or written outside, and
    // undo always returns a picture of the same size and format.
    QRandomGenerator random(22);
    // The generator has a fixed seed, so a failing run can be repeated with the same build. Alpha
    // is either 0 or 255, which gives both erasing and restoring something to work on.
    QImage image = Picture(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y,
                qRgba(random.bounded(256), 255, random.bounded(2) * 255,
                    random.bounded(2) ? 255 : 0));
    CCutoutWork work;
    QVERIFY(work.SetImage(image, QString(), -3, 4, true));
    // The upper bound is excluded, so the values run from -30 to 39, far beyond the 7 × 5 picture
    // on every side, and hit it often enough to change pixels.
    const auto coordinate = [&random] { return random.bounded(-30, 40); };
    for (int step = 0; step < 3000; ++step) {
        CutoutSettings &s = work.Settings();
        // The settings are drawn anew for each step, so a tool also meets points, mask and samples
        // that were made under other settings. The angle range goes past a full turn in both
        // directions.
        s.nBrushWidth = random.bounded(1, 12);
        s.nBrushType = random.bounded(2);
        s.nPriorityMode = random.bounded(3);
        s.nTolerance = random.bounded(256);
        s.nWhiteBorder = random.bounded(0, 9);
        s.nShadowWidth = random.bounded(0, 9);
        s.nShadowAngle = random.bounded(-800, 800);
        // Gives zooms from 0.2 to 2.8 in steps of 0.2.
        const double zoom = 0.2 * random.bounded(1, 15);
        const int offset = random.bounded(-60, 60);
        // Draws 0..15. Cases 0 to 14 are listed, so the default branch stands for 15 alone; a new
        // case needs a larger bound here, or it takes the place of the default.
        switch (random.bounded(16)) {
        case 0:
            work.EraseBrush(coordinate(), coordinate(), zoom, offset, random.bounded(2));
            break;
        case 1:
            work.RestoreBrush(coordinate(), coordinate(), zoom, offset, random.bounded(2));
            break;
        case 2:
            work.AddPoint(QPoint(coordinate(), coordinate()));
            break;
        case 3:
            // Return values are ignored on purpose in this loop: a refused operation is a valid
            // result. What counts is the state of the picture after the step.
            work.Fill(QPoint(coordinate(), coordinate()), random.bounded(2) ? 255 : 0);
            break;
        case 4:
            work.ApplyColorSelection();
            break;
        case 5:
            work.TraceBorder();
            break;
        case 6:
            work.FindEdges(random.bounded(2));
            break;
        case 7:
            work.WhiteBorder();
            break;
        case 8:
            work.Shadow();
            break;
        case 9:
            work.Background();
            break;
        case 10:
            work.Undo();
            break;
        case 11:
            work.Redo();
            break;
        case 12:
            work.Escape();
            break;
        case 13:
            work.ClearPoints();
            work.ClearMask();
            break;
        case 14:
            work.AdvanceAntsPhase();
            work.AntsPattern(zoom, offset);
            break;
        default:
            work.ApplyShapeAlpha(255, EllipseShape(coordinate(), coordinate(), 3, 2));
            break;
        }
        // Checked after each step and not just at the end, so a failure points to the operation
        // that caused it.
        QCOMPARE(work.Image().size(), QSize(7, 5));
        QCOMPARE(work.Image().format(), QImage::Format_ARGB32);
    }
}

// The tests use only QImage and files, so the main function without a GUI application is enough
// and no display is needed. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCutoutTools)
#include "tst_cutouttools.moc"
