/*
 * Draws outlines, grids, frames and selection marks into an in-memory image and compares single
 * pixels or colour counts with positions worked out by hand. Most tests build a Scene, change its
 * settings, state or outline list, call render() and probe the result, so anything set after
 * render() shows only in the next image. The later tests call the painter directly to compare
 * cached figures with plain QPainter strokes, and to show that outlines prepared ahead give the
 * same picture without adding to the cache. Expected positions count from the left page at x 0 and
 * the right page at x 1000, both scaled by the zoom.
 */
#include "helper_shapes.h"
#include "pageview/outlinelist.h"
#include "pageview/outlinepainter.h"
#include "pageview/shapegeometry.h"

#include <QPainter>
#include <QTest>

#include <numbers>

namespace {

// All three constants carry alpha 0xFF, because pixel() on a Format_RGB32 image returns opaque
// values; without it no comparison would match. COLORREF keeps red in the low byte and QRgb keeps
// blue there, so the two notations read in opposite byte order.
constexpr QRgb kPen = 0xFF0000FF; // COLORREF 0xFF0000: blue
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// The list key is taken from the record after nNumber is set, so the number in the list and the
// one in the record cannot differ. Numbers have to be distinct within a scene, since they are the
// keys.
void addOutline(
    COutlineList &list, int number, const ShapeGeometry &shape, int side, bool show = true)
{
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(number, 0).value;
    record.geo = shape;
    record.nSide = side;
    record.bShow = show ? 1 : 0;
    list.InsertOutline(record.key(), QString(), QString(), QString(), record, false);
}

// A page pair of white pictures drawn as the view draws them, then the
// layers over it.
struct Scene
{
    // state points at the list and grids of this same object. A copied Scene would still paint
    // from the original's, so tests use it in place.
    CViewGeometry geometry;
    OutlineDisplaySettings settings;
    OutlinePaintState state;
    COutlineList list;
    PageGrid grids[2];

    Scene()
    {
        geometry.SetPictures(QSize(1000, 1500), true, QSize(1000, 1500), true);
        settings.cellLineWidth = 1;
        state.outlines = &list;
        state.grids = grids;
    }

    // Without a size the image takes the geometry's total size at the current zoom, so SetZoom()
    // and SetOffsets() have to come before this call. A null cache makes the painter work without
    // one, which is the reference the cache test compares with.
    QImage render(QSize size = QSize(), OutlinePaintCache *cache = nullptr)
    {
        if (size.isEmpty())
            size = geometry.TotalSize();
        // If the geometry has no size either, one pixel is used: QPainter cannot begin on a null
        // image.
        QImage image(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_RGB32);
        // Light gray equals none of the probed colours, so area outside the pages is never counted
        // as page, pen or label.
        image.fill(Qt::lightGray);
        QPainter painter(&image);
        for (int side : { LeftViewSide, RightViewSide })
            painter.fillRect(geometry.PictureRect(side), Qt::white);
        COutlinePainter layers(painter, settings, geometry, cache);
        layers.PaintLayers(state);
        return image;
    }
};

// A null area means the whole image. Otherwise the area is clipped first, so pixel() is not asked
// for a point outside; an area wholly outside leaves an empty rectangle and the count is 0.
int countColour(const QImage &image, QRgb colour, const QRect &area = QRect())
{
    const QRect rect = area.isNull() ? image.rect() : area & image.rect();
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixel(x, y) == colour;
    }
    return count;
}

// Side and picture size go in before GetDefaultGrid(), which works on the same struct. Only bLeft
// differs between the two pages, yet the tests expect the left grid to start at 15 and the right
// one at 39.
PageGrid defaultGrid(bool left)
{
    PageGrid grid;
    grid.bLeft = left;
    grid.nImageWidth = 1000;
    grid.nImageHeight = 1500;
    GetDefaultGrid(&grid, GridSettings());
    grid.bValid = true;
    return grid;
}

} // namespace

// Qt Test runs each private slot as a test, except the _data slots, which it calls first to fill
// the rows their namesake fetches. The class has no fields, so no test depends on what another
// left behind.
class TestOutlinePainter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rightPageRectangleAtZoom100();
    void zoom50DrawsNoGridAndHalvesOutlines();
    void gridAndFrameAtZoom100();
    void hiddenOutlines_data();
    void hiddenOutlines();
    void selectedOutlineIsInverted();
    void editedOutlineHasTranslucentBox();
    void polygonsOfType3AndAbove();
    void tiltedEllipseSwapsAt90();
    void rectangleNeedsItsPicture();
    void compensatedViewMovesOutlinesWithPictures();
    void standardGridFramesOnlyForPointReadMachine();
    void cutOutModeDrawsOnlyTheSelection();
    void antsPattern_data();
    void antsPattern();
    void invertedLineRestoresPixels();
    void copiedFiguresMatchTheirStrokes_data();
    void copiedFiguresMatchTheirStrokes();
    void preparedOutlinesAreOnlyCopied_data();
    void preparedOutlinesAreOnlyCopied();
};

void TestOutlinePainter::rightPageRectangleAtZoom100()
{
    Scene scene;
    // The number square takes 20 x 20 pixels from the outline's top left corner, rows 20 to 39.
    // The edges are therefore probed at row 45, below the square and above the bottom edge at 60.
    addOutline(scene.list, 1, RectangleShape(10, 20, 110, 60), RightSide);
    const QImage image = scene.render();

    // Left and right edges of the outline, 1000 pixels right of its stored x.
    QCOMPARE(image.pixel(1010, 45), kPen);
    QCOMPARE(image.pixel(1110, 45), kPen);
    QCOMPARE(image.pixel(1060, 60), kPen);
    QVERIFY(image.pixel(1009, 45) != kPen);
    QVERIFY(image.pixel(1111, 45) != kPen);
    QCOMPARE(image.pixel(1060, 45), kWhite);
    // Nothing on the left page.
    QCOMPARE(countColour(image, kPen, QRect(0, 0, 1000, 1500)), 0);
    // The number square starts at the outline's left + 1000.
    QCOMPARE(image.pixel(1010 + 19, 20 + 19), kBlack);
    // This pixel lies on the outline's left edge as well, so black here shows that the square is
    // painted over the outline.
    QCOMPARE(image.pixel(1010, 39), kBlack);
    QVERIFY(image.pixel(1009, 30) != kBlack);
    QVERIFY(countColour(image, kWhite, QRect(1010, 20, 20, 20)) > 0); // the number "1"
}

void TestOutlinePainter::zoom50DrawsNoGridAndHalvesOutlines()
{
    Scene scene;
    // Both grids are supplied and valid, so the missing grid lines come from the zoom and not from
    // a lack of data.
    scene.grids[0] = defaultGrid(true);
    scene.grids[1] = defaultGrid(false);
    scene.settings.projectKind = 2;
    addOutline(scene.list, 1, RectangleShape(10, 20, 110, 60), RightSide);
    scene.geometry.SetZoom(50);
    const QImage image = scene.render();

    QCOMPARE(countColour(image, colorFromColorRef(scene.settings.gridColor).rgb()), 0);
    QCOMPARE(countColour(image, colorFromColorRef(scene.settings.pageFrameColor).rgb()), 0);
    // The right page starts at 500; the outline at half its coordinates.
    QCOMPARE(image.pixel(505, 30), kPen);
    QCOMPARE(image.pixel(530, 30), kPen);
    QCOMPARE(image.pixel(555, 20), kPen);
    QCOMPARE(image.pixel(555, 10), kPen);
    // One pixel outside on either side: 500 + 10 / 2 = 505 and 500 + 110 / 2 = 555 are the
    // outermost columns. This catches a pen that grew thicker or a rounding that went the other
    // way.
    QVERIFY(image.pixel(504, 30) != kPen);
    QVERIFY(image.pixel(556, 20) != kPen);
}

void TestOutlinePainter::gridAndFrameAtZoom100()
{
    Scene scene;
    scene.grids[0] = defaultGrid(true);
    scene.grids[1] = defaultGrid(false);
    scene.settings.projectKind = 2;
    // Grid and page frame share their edges, x 15 and x 1039, so each is switched on alone. With
    // both on, the pixel would only show which was painted last.
    scene.settings.showPageFrame = false;
    const QImage image = scene.render();
    const QRgb grid = colorFromColorRef(scene.settings.gridColor).rgb();
    // Left grid (15, 10, 961, 1482): a vertical line at its left edge, the
    // right page's at 1000 + 39.
    QCOMPARE(image.pixel(15, 700), grid);
    QCOMPARE(image.pixel(961, 700), grid);
    QCOMPARE(image.pixel(1039, 700), grid);
    QCOMPARE(image.pixel(14, 700), kWhite);
    // Horizontal lines fill the rectangle at the row pitch.
    QCOMPARE(image.pixel(500, 10), grid);
    // The row pitch of 13.77... loses its fraction: the line after row 10 is looked for at row 23.
    QCOMPARE(image.pixel(500, 10 + 13), grid);

    scene.settings.showGrid = false;
    scene.settings.showPageFrame = true;
    const QImage framed = scene.render();
    QCOMPARE(countColour(framed, grid), 0);
    const QRgb frame = colorFromColorRef(scene.settings.pageFrameColor).rgb();
    QCOMPARE(framed.pixel(15, 700), frame);
    QCOMPARE(framed.pixel(1039, 700), frame);
}

void TestOutlinePainter::hiddenOutlines_data()
{
    // Each value streamed into a row must have exactly its column's type, hence the quint32 and
    // QRgb casts below.
    QTest::addColumn<quint32>("hiddenColour");
    QTest::addColumn<bool>("showHidden");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QRgb>("colour");

    // The colour 0xFFFFFFFF suppresses hidden outlines even with showHidden on. Black in the last
    // column is just the value the white page must not show.
    QTest::newRow("never drawn") << quint32(0xFFFFFFFF) << true << false << kBlack;
    QTest::newRow("black") << quint32(0) << true << true << kBlack;
    QTest::newRow("switched off") << quint32(0) << false << false << kBlack;
    // Green is the middle byte in both notations, so only the alpha is added.
    QTest::newRow("green") << quint32(0x00FF00) << true << true << QRgb(0xFF00FF00);
}

void TestOutlinePainter::hiddenOutlines()
{
    QFETCH(quint32, hiddenColour);
    QFETCH(bool, showHidden);
    QFETCH(bool, drawn);
    QFETCH(QRgb, colour);

    Scene scene;
    scene.settings.projectKind = 2;
    scene.settings.hiddenOutlineColor = hiddenColour;
    scene.settings.showHiddenOutlines = showHidden;
    addOutline(scene.list, 1, RectangleShape(100, 100, 300, 300), LeftSide, false);
    addOutline(scene.list, 2, RectangleShape(400, 100, 600, 300), LeftSide, true);
    const QImage image = scene.render();

    // One comparison serves both outcomes: where drawn is false, the pixel has to differ from the
    // colour.
    QCOMPARE(image.pixel(100, 200) == colour, drawn);
    QCOMPARE(image.pixel(400, 200), kPen); // display outlines are unaffected
}

void TestOutlinePainter::selectedOutlineIsInverted()
{
    Scene scene;
    scene.settings.projectKind = 2;
    addOutline(scene.list, 1, RectangleShape(100, 100, 300, 300), LeftSide);
    addOutline(scene.list, 2, RectangleShape(100, 100, 300, 300), RightSide);
    // Rows count from 0, so row 1 is outline number 2 on the right page, at x 1100 to 1300.
    scene.state.curOutlineRow = 1;
    QImage image = scene.render();
    QCOMPARE(image.pixel(1200, 200), kBlack); // interior inverted
    QCOMPARE(image.pixel(200, 200), kWhite); // the other outline is not

    // Highlighting on click only follows the pressed row.
    scene.settings.invertOnClickOnly = true;
    // curOutlineRow stays at 1 while downRow is 0, so the two candidates lie on different pages
    // and the inverted one tells which field was followed.
    scene.state.downRow = 0;
    image = scene.render();
    QCOMPARE(image.pixel(200, 200), kBlack);
    QCOMPARE(image.pixel(1200, 200), kWhite);

    // No highlight while an outline is being edited.
    scene.state.editPending = true;
    scene.state.curOutlineRow = 0;
    scene.state.editShape = RectangleShape(100, 100, 300, 300);
    scene.state.editSide = LeftSide;
    image = scene.render();
    // Only black is ruled out: the edited shape's translucent box covers this point, so it is not
    // plain white either.
    QVERIFY(image.pixel(200, 200) != kBlack);
}

void TestOutlinePainter::editedOutlineHasTranslucentBox()
{
    Scene scene;
    scene.settings.projectKind = 2;
    addOutline(scene.list, 1, RectangleShape(100, 100, 300, 300), RightSide);
    scene.state.editPending = true;
    scene.state.curOutlineRow = 0;
    // The row is being moved: the edited shape is drawn, not the row's.
    scene.state.editShape = RectangleShape(150, 150, 350, 350);
    scene.state.editSide = RightSide;
    const QImage image = scene.render();

    const QColor inside = image.pixelColor(1250, 250);
    QCOMPARE(inside.red(), 255);
    // Red at 79/255 leaves 255 - 79 = 176 of white's green and blue. The range allows for rounding
    // in the blend.
    QVERIFY(inside.green() > 150 && inside.green() < 200); // 79/255 red over white
    QCOMPARE(inside.green(), inside.blue());
    QCOMPARE(image.pixel(1150, 250), kPen);
    QCOMPARE(image.pixel(1100, 120), kWhite); // the old place is empty
}

void TestOutlinePainter::polygonsOfType3AndAbove()
{
    for (int type : { 3, 4 }) {
        Scene scene;
        scene.settings.projectKind = 2;
        addOutline(scene.list, 1,
            PolygonShape(
                type, { QPoint(100, 100), QPoint(300, 100), QPoint(300, 300), QPoint(100, 300) }),
            LeftSide);
        const QImage image = scene.render();
        QCOMPARE(image.pixel(200, 100), kPen);
        QCOMPARE(image.pixel(100, 200), kPen); // the closing side P4-P1
        // The centre lies on the line from P3 to P1. Were the fourth point dropped, the closing
        // side would run through here, so white shows both that all four are used and that nothing
        // is filled.
        QCOMPARE(image.pixel(200, 200), kWhite);
    }
}

void TestOutlinePainter::tiltedEllipseSwapsAt90()
{
    Scene scene;
    scene.settings.projectKind = 2;
    scene.settings.cellLineWidth = 2;
    addOutline(scene.list, 1, EllipseShape(300, 400, 80, 30, 0), LeftSide);
    // The angle is in degrees. At 90 the half axes change places, so this one spans x 570 to 630
    // and y 320 to 480.
    addOutline(scene.list, 2, EllipseShape(600, 400, 80, 30, 90), LeftSide);
    const QImage image = scene.render();

    // Upright: wide. The far ends of the x axis are inked, not of y beyond 30.
    QVERIFY(countColour(image, kPen, QRect(376, 395, 8, 10)) > 0);
    // The upright ellipse ends at 400 - 30 = 370, below these rows 330 to 359.
    QCOMPARE(countColour(image, kPen, QRect(295, 330, 10, 30)), 0);
    // Turned by 90 degrees: tall.
    QVERIFY(countColour(image, kPen, QRect(595, 316, 10, 8)) > 0);
    // Left upright, the second ellipse would reach x 680 and ink this strip; turned, it ends at
    // 630.
    QCOMPARE(countColour(image, kPen, QRect(640, 395, 40, 10)), 0);
}

void TestOutlinePainter::rectangleNeedsItsPicture()
{
    Scene scene;
    scene.settings.projectKind = 2;
    scene.geometry.SetPictures(QSize(), false, QSize(), false);
    addOutline(scene.list, 1, RectangleShape(10, 20, 110, 60), RightSide);
    addOutline(scene.list, 2,
        PolygonShape(ShapeTriangle, { QPoint(10, 100), QPoint(110, 100), QPoint(60, 150) }),
        RightSide);
    // The size is given so that the image does not depend on a geometry without pictures. Both
    // shapes appear at their stored coordinates, with no left page to shift them.
    const QImage image = scene.render(QSize(300, 300));
    // Without a right picture the triangle is still drawn, the rectangle is
    // not.
    QCOMPARE(image.pixel(60, 100), kPen);
    // Rows 15 to 64 hold the whole rectangle, 20 to 60, and stop short of the triangle, which
    // starts at 100.
    QCOMPARE(countColour(image, kPen, QRect(0, 15, 200, 50)), 0);
}

void TestOutlinePainter::compensatedViewMovesOutlinesWithPictures()
{
    Scene scene;
    scene.settings.projectKind = 2;
    scene.settings.showPageFrame = false;
    scene.grids[1] = defaultGrid(false);
    scene.geometry.SetOffsets(0, -51.18);
    addOutline(scene.list, 1,
        PolygonShape(ShapeTriangle, { QPoint(100, 100), QPoint(200, 100), QPoint(150, 200) }),
        RightSide);
    const QImage image = scene.render();
    QCOMPARE(image.pixel(1000 - 51 + 150, 100), kPen);
    // The shifted top side ends at 1000 - 51 + 200 = 1149, so x 1150 is just past it. Unshifted,
    // it would be the middle of that side.
    QVERIFY(image.pixel(1000 + 150, 100) != kPen);
    // The grid stays where the device puts it.
    QCOMPARE(image.pixel(1039, 700), colorFromColorRef(scene.settings.gridColor).rgb());
}

void TestOutlinePainter::standardGridFramesOnlyForPointReadMachine()
{
    // The frame grows inward on each page from edges that mirror each other, 961 and 39 on a width
    // of 1000. With 27 x 25.59 = 690.9, 961 - 690.9 gives 270 and 39 + 690.9 gives 729: the
    // fraction is dropped, not rounded.
    const PixelRect left
        = COutlinePainter::StandardGridFrame(LeftViewSide, QSize(1000, 1500), GridSettings());
    const PixelRect right
        = COutlinePainter::StandardGridFrame(RightViewSide, QSize(1000, 1500), GridSettings());
    // 27 columns of 25.59... and 72 rows of 13.77... pixels from the base point.
    QCOMPARE(left.left, 270);
    QCOMPARE(left.right, 961);
    QCOMPARE(left.bottom, 1482);
    QCOMPARE(left.top, 489);
    QCOMPARE(right.left, 39);
    QCOMPARE(right.right, 729);
    QCOMPARE(right.top, 489);

    Scene scene;
    scene.settings.projectKind = 2;
    QCOMPARE(countColour(scene.render(), kBlack), 0);
    scene.settings.projectKind = 3;
    const QImage image = scene.render();
    // Strips one pixel wide on the frame edges nearest the middle, 961 and 1000 + 39. Rows 600 to
    // 799 lie inside the frame's 489 to 1482.
    QVERIFY(countColour(image, kBlack, QRect(961, 600, 1, 200)) > 0);
    QVERIFY(countColour(image, kBlack, QRect(1039, 600, 1, 200)) > 0);
    QVERIFY(countColour(image, kBlack, QRect(961, 600, 1, 200)) < 200); // dotted
}

void TestOutlinePainter::cutOutModeDrawsOnlyTheSelection()
{
    Scene scene;
    scene.settings.workMode = 2;
    scene.grids[0] = defaultGrid(true);
    addOutline(scene.list, 1, RectangleShape(10, 20, 110, 60), LeftSide);
    scene.state.curOutlineRow = 0;
    QImage image = scene.render();
    // That is every pixel of the 2000 x 1500 image, so neither the grid nor the selected outline
    // left a mark.
    QCOMPARE(countColour(image, kWhite), 2 * 1000 * 1500);

    scene.state.antsPoints = { QPoint(100, 100), QPoint(300, 100), QPoint(300, 300) };
    image = scene.render();
    // The side covers 201 pixels, and four white then four black make about 100 of them black. The
    // limit of 80 leaves room at the corners.
    QVERIFY(countColour(image, kBlack, QRect(100, 100, 201, 1)) > 80);
    QVERIFY(countColour(image, kBlack, QRect(300, 100, 1, 201)) > 80);
}

void TestOutlinePainter::antsPattern_data()
{
    QTest::addColumn<int>("phase");
    QTest::newRow("phase 0") << 0;
    QTest::newRow("phase 3") << 3;
    QTest::newRow("phase 7") << 7;
}

void TestOutlinePainter::antsPattern()
{
    QFETCH(int, phase);
    Scene scene;
    scene.settings.workMode = 2;
    scene.state.antsPhase = phase;
    scene.state.antsPoints = { QPoint(100, 100), QPoint(200, 100), QPoint(200, 200) };
    const QImage image = scene.render();
    // Four white then four black pixels, shifted by the phase.
    for (int k = 0; k < 40; ++k) {
        // With phase 3 the first pixel gives 3 and is white, k = 1 to 4 give 4 to 7 and are black,
        // and k = 5 wraps to 0 and is white again.
        const bool black = (phase + k) % 8 >= 4;
        QCOMPARE(image.pixel(100 + k, 100), black ? kBlack : kWhite);
    }
    // Fewer than three points draw nothing.
    scene.state.antsPoints.removeLast();
    QCOMPARE(countColour(scene.render(), kBlack), 0);
}

void TestOutlinePainter::invertedLineRestoresPixels()
{
    CViewGeometry geometry;
    OutlineDisplaySettings settings;
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Painting detaches the image from this shared copy, which therefore keeps the white pixels.
    const QImage before = image;
    {
        QPainter painter(&image);
        COutlinePainter layers(painter, settings, geometry);
        layers.DrawLine(QPoint(10, 10), QPoint(150, 120), 0xFF0000, true);
    }
    // Without this check a DrawLine() that did nothing would pass the final comparison.
    QVERIFY(image != before);
    {
        QPainter painter(&image);
        COutlinePainter layers(painter, settings, geometry);
        // Inverting a pixel twice gives it back, so the same call with the same end points has to
        // erase the line. The points must match exactly, or some pixels would be inverted only
        // once.
        layers.DrawLine(QPoint(10, 10), QPoint(150, 120), 0xFF0000, true);
    }
    QCOMPARE(image, before);
}

void TestOutlinePainter::copiedFiguresMatchTheirStrokes_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("scroll");
    QTest::newRow("zoom 100") << 100 << QPoint(13, 7);
    QTest::newRow("zoom 30") << 30 << QPoint(0, 0);
    // At 37 percent a height of 120 becomes 44.4, so equal ellipses come out 44 or 45 pixels high
    // depending on where they stand. A cached figure reused for the wrong one of the two would
    // show.
    QTest::newRow("zoom 37, odd scroll") << 37 << QPoint(5, 11);
}

void TestOutlinePainter::copiedFiguresMatchTheirStrokes()
{
    QFETCH(int, zoom);
    QFETCH(QPoint, scroll);
    CViewGeometry geometry;
    geometry.SetPictures(QSize(1000, 1500), true, QSize(1000, 1500), true);
    geometry.SetZoom(zoom);
    OutlineDisplaySettings settings;
    // Same sizes at odd and even places, upright and tilted, on both pages.
    QList<QPair<ShapeGeometry, int>> ellipses;
    // The last left centres, such as 150 + 211 * 5 = 1205, lie beyond the page's 1000 pixels, so
    // figures that run over onto the other page are compared too.
    for (int i = 0; i < 6; ++i) {
        ellipses.append({ EllipseShape(150 + 211 * i, 120 + 97 * i, 100, 60, 0), LeftSide });
        ellipses.append({ EllipseShape(151 + 211 * i, 420 + 97 * i, 100, 60, 30), LeftSide });
        ellipses.append({ EllipseShape(150 + 133 * i, 320 + 101 * i, 41, 90, 75), RightSide });
    }
    const QStringList numbers { "7", "12", "3.1", "150" };

    // What QPainter strokes itself, with the painter's pen of the figures.
    QImage expected(geometry.TotalSize(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.translate(-scroll);
        QPen pen(QColor(0, 0, 255));
        // Colour and width repeat the 0xFF0000 and 2 passed to DrawEllipse() below. They have to
        // be changed together.
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::SquareCap);
        for (const auto &[e, side] : std::as_const(ellipses)) {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const auto map = [&](int x, int y) { return geometry.PictureToView({ x, y }, side); };
            if (e.nAngle == 0) {
                const QPoint from = map(e.nX1 - e.nX2, e.nY1 - e.nY2);
                const QPoint to = map(e.nX1 + e.nX2, e.nY1 + e.nY2);
                // The size is the plain difference of the mapped corners. QRect(from, to) would
                // count the end pixel as well and be one larger each way.
                painter.drawEllipse(QRect(from, QSize(to.x() - from.x(), to.y() - from.y())));
                continue;
            }
            std::array<QPoint, 13> points
                = EllipseToBezier({ e.nX1 - e.nX2, e.nY1 - e.nY2, e.nX1 + e.nX2, e.nY1 + e.nY2 });
            // Turning happens in picture coordinates, before the mapping to the view. The other
            // order would turn points already rounded to the zoom and give slightly different
            // curves.
            RotatePoints(
                e.nAngle * std::numbers::pi / 180.0, QPoint(e.nX1, e.nY1), points.data(), 13);
            QPainterPath path;
            path.moveTo(map(points[0].x(), points[0].y()));
            // Thirteen points are one start and four cubic pieces of three: i takes 1, 4, 7 and
            // 10, and the last piece ends at point 12.
            for (int i = 1; i + 2 < 13; i += 3)
                path.cubicTo(map(points[i].x(), points[i].y()),
                    map(points[i + 1].x(), points[i + 1].y()),
                    map(points[i + 2].x(), points[i + 2].y()));
            path.closeSubpath();
            painter.drawPath(path);
        }
        QFont font;
        font.setPixelSize(14);
        painter.setFont(font);
        for (int i = 0; i < numbers.size(); ++i) {
            // At least 20 pixels wide, and wider once the text plus 4 needs more. The text starts
            // 2 pixels in.
            const QRect square(QPoint(40 + 60 * i, 1300),
                QSize(std::max(20, QFontMetrics(font).horizontalAdvance(numbers[i]) + 4), 20));
            painter.fillRect(square, Qt::black);
            painter.setPen(Qt::white);
            painter.drawText(
                square.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, numbers[i]);
        }
    }

    // The same figures through the cache, cold and then warm.
    OutlinePaintCache cache;
    for (int paint = 0; paint < 2; ++paint) {
        QImage image(geometry.TotalSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(-scroll);
        // The painter is new in each pass while the cache outlives it, so the second pass meets
        // what the first one stored. Both passes must equal the direct strokes, bit for bit.
        COutlinePainter layers(painter, settings, geometry, &cache);
        for (const auto &[e, side] : std::as_const(ellipses))
            layers.DrawEllipse(e, side, 0xFF0000, 2);
        for (int i = 0; i < numbers.size(); ++i)
            layers.DrawNumberLabel(numbers[i], QPoint(40 + 60 * i, 1300));
        // Ends the painting before the image is compared.
        painter.end();
        QVERIFY2(image == expected, qPrintable(QStringLiteral("paint %1").arg(paint)));
    }
}

void TestOutlinePainter::preparedOutlinesAreOnlyCopied_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("zoom 100") << 100;
    QTest::newRow("zoom 30") << 30;
    QTest::newRow("zoom 37") << 37;
}

void TestOutlinePainter::preparedOutlinesAreOnlyCopied()
{
    QFETCH(int, zoom);
    Scene scene;
    scene.settings.cellLineWidth = 2;
    scene.settings.projectKind = 2;
    scene.geometry.SetZoom(zoom);
    // Half widths run from 40 to 75 in steps of 5, so no two ellipses have the same size. Even
    // ones are upright on the left page, odd ones tilted by 35 degrees on the right.
    for (int i = 0; i < 8; ++i) {
        addOutline(scene.list, i + 1,
            EllipseShape(120 + 110 * i, 150 + 160 * i, 40 + 5 * i, 30, i % 2 ? 35 : 0),
            i % 2 ? RightSide : LeftSide);
        addOutline(
            scene.list, 20 + i, RectangleShape(60 + 100 * i, 1300, 140 + 100 * i, 1380), LeftSide);
    }
    // An outline with bShow 0 belongs in the list too: however the settings treat it, painting it
    // must neither differ from the direct image nor store anything new.
    addOutline(scene.list, 40, EllipseShape(500, 700, 80, 50), RightSide, false);
    const QImage direct = scene.render();

    // Made ahead on a device that only gives the pixel ratio: nothing is
    // drawn there, and a paint afterwards only copies.
    OutlinePaintCache cache;
    QImage device(1, 1, QImage::Format_RGB32);
    device.fill(Qt::white);
    {
        QPainter painter(&device);
        // Settings, geometry and cache are the same ones render() uses below. Preparing for
        // another zoom or line width would leave figures that the paint cannot use.
        COutlinePainter(painter, scene.settings, scene.geometry, &cache)
            .PrepareOutlines(scene.list);
    }
    QCOMPARE(device.pixel(0, 0), kWhite);
    const qint64 prepared = cache.Bytes();
    // Guards the last check: a cache that never stores anything would also keep its size.
    QVERIFY(prepared > 0);
    QCOMPARE(scene.render(QSize(), &cache), direct);
    // An unchanged size means the paint added no figure, so every one it wanted to keep had been
    // prepared.
    QCOMPARE(cache.Bytes(), prepared);
}

// Fonts and text drawing need a GUI application object, which this macro creates before the tests
// run.
QTEST_MAIN(TestOutlinePainter)
#include "tst_outlinepainter.moc"
