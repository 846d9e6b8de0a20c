/*
 * Checks how two pictures are laid side by side in a view and how their scaled copies are cached.
 * The geometry tests set pictures, zoom and offsets on a fresh object and compare the resulting
 * rectangles and point conversions. The cache tests follow one path: a request for a size not held
 * yet returns null and starts work on another thread, a fast copy may stand in meanwhile, and the
 * finished smooth copy is announced by a callback and then kept for its side. WaitForIdle() or the
 * event loop has to run before a test may expect that copy.
 */
#include "pageview/viewgeometry.h"

#include <QTest>

class TestViewGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void viewToPicture_data();
    void viewToPicture();
    void roundTripAtZoom100();
    void sideAt();
    void zoomNeverZero();
    void scaledCacheKeepsScaledPicture();
    void fastCopiesUseDroppedMemory();
    void fastCopyTakesNearestPixels_data();
    void fastCopyTakesNearestPixels();
};

void TestViewGeometry::layout_data()
{
    QTest::addColumn<QSize>("left");
    QTest::addColumn<bool>("showLeft");
    QTest::addColumn<QSize>("right");
    QTest::addColumn<bool>("showRight");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("offsetL");
    QTest::addColumn<double>("offsetR");
    QTest::addColumn<int>("leftShownWidth");
    QTest::addColumn<QSize>("total");
    QTest::addColumn<QRect>("leftRect");
    QTest::addColumn<QRect>("rightRect");

    QTest::newRow("pair at 100") << QSize(1000, 1500) << true << QSize(1000, 1400) << true << 100
                                 << 0.0 << 0.0 << 1000 << QSize(2000, 1500)
                                 << QRect(0, 0, 1000, 1500) << QRect(1000, 0, 1000, 1400);
    QTest::newRow("pair at 50") << QSize(2000, 3000) << true << QSize(2000, 2800) << true << 50
                                << 0.0 << 0.0 << 1000 << QSize(2000, 1500)
                                << QRect(0, 0, 1000, 1500) << QRect(1000, 0, 1000, 1400);
    // Each page is truncated before the widths are added: 1001 gives 500 and 999 gives 499, so the
    // total is 999 and not 1000.
    QTest::newRow("odd sizes truncate")
        << QSize(1001, 1501) << true << QSize(999, 3) << true << 50 << 0.0 << 0.0 << 500
        << QSize(999, 750) << QRect(0, 0, 500, 750) << QRect(500, 0, 499, 1);
    // Truncation goes towards zero, so -51.18 becomes -51, not -52. The total size ignores the
    // shift.
    QTest::newRow("right only, shifted")
        << QSize() << false << QSize(1000, 1500) << true << 100 << 0.0 << -51.18 << 0
        << QSize(1000, 1500) << QRect() << QRect(-51, 0, 1000, 1500);
    // A hidden picture takes no room even when its size is known: the right page starts at 0.
    QTest::newRow("left loaded but hidden")
        << QSize(1000, 1500) << false << QSize(800, 900) << true << 100 << 0.0 << 0.0 << 0
        << QSize(800, 900) << QRect() << QRect(0, 0, 800, 900);
    // The compensated view moves each picture by its own offset only.
    QTest::newRow("compensated pair")
        << QSize(1000, 1500) << true << QSize(1000, 1500) << true << 100 << 25.6 << -51.18 << 1000
        << QSize(2000, 1500) << QRect(25, 0, 1000, 1500) << QRect(949, 0, 1000, 1500);
    // 25.6 and -51.18 are halved first, to 12.8 and -25.59, then truncated to 12 and -25; the
    // right page starts at 500, hence 475.
    QTest::newRow("offsets scale with zoom")
        << QSize(1000, 1500) << true << QSize(1000, 1500) << true << 50 << 25.6 << -51.18 << 500
        << QSize(1000, 750) << QRect(12, 0, 500, 750) << QRect(475, 0, 500, 750);
}

void TestViewGeometry::layout()
{
    QFETCH(QSize, left);
    QFETCH(bool, showLeft);
    QFETCH(QSize, right);
    QFETCH(bool, showRight);
    QFETCH(int, zoom);
    QFETCH(double, offsetL);
    QFETCH(double, offsetR);

    CViewGeometry geometry;
    geometry.SetPictures(left, showLeft, right, showRight);
    geometry.SetZoom(zoom);
    geometry.SetOffsets(offsetL, offsetR);

    // QTEST compares with the current row's column of that name, so these columns need no QFETCH.
    QTEST(geometry.LeftShownWidth(), "leftShownWidth");
    QTEST(geometry.TotalSize(), "total");
    QTEST(geometry.PictureRect(LeftViewSide), "leftRect");
    QTEST(geometry.PictureRect(RightViewSide), "rightRect");
    // The device's grid stays where the page lies, whatever the shifts.
    QCOMPARE(geometry.PageOrigin(RightViewSide), QPoint(geometry.LeftShownWidth(), 0));
}

void TestViewGeometry::viewToPicture_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("view");
    // 1 is the left page, 2 the right.
    QTest::addColumn<int>("side");
    QTest::addColumn<QPoint>("picture");

    QTest::newRow("left at 100") << 100 << QPoint(10, 20) << 1 << QPoint(10, 20);
    QTest::newRow("right at 100") << 100 << QPoint(1010, 20) << 2 << QPoint(10, 20);
    QTest::newRow("right at 50") << 50 << QPoint(510, 20) << 2 << QPoint(20, 40);
    // Two view pixels show one picture pixel here, and the odd one is truncated: 21 / 2 gives 10.
    QTest::newRow("left at 200") << 200 << QPoint(21, 41) << 1 << QPoint(10, 20);
    QTest::newRow("right at 200") << 200 << QPoint(2021, 40) << 2 << QPoint(10, 20);
    // Points off the page are converted too, not clamped: 499 - 500 = -1, which at 50 percent is
    // -2.
    QTest::newRow("left of the right page") << 50 << QPoint(499, 0) << 2 << QPoint(-2, 0);
}

void TestViewGeometry::viewToPicture()
{
    QFETCH(int, zoom);
    QFETCH(QPoint, view);
    QFETCH(int, side);

    CViewGeometry geometry;
    geometry.SetPictures(QSize(1000, 1500), true, QSize(1000, 1500), true);
    geometry.SetZoom(zoom);
    QTEST(geometry.ViewToPicture(view, side), "picture");
}

void TestViewGeometry::roundTripAtZoom100()
{
    // SetZoom() is not called, so this also relies on a new geometry starting at 100.
    CViewGeometry geometry;
    geometry.SetPictures(QSize(1000, 1500), true, QSize(900, 1500), true);
    for (int side : { LeftViewSide, RightViewSide }) {
        // The last point is the final pixel of the narrower right picture, 900 by 1500.
        for (const QPoint p : { QPoint(0, 0), QPoint(10, 20), QPoint(899, 1499) }) {
            QCOMPARE(geometry.ViewToPicture(geometry.PictureToView(p, side), side), p);
        }
    }
    QCOMPARE(geometry.PictureToView(QPoint(10, 20), RightViewSide), QPoint(1010, 20));
}

void TestViewGeometry::sideAt()
{
    CViewGeometry geometry;
    geometry.SetPictures(QSize(1000, 1500), true, QSize(1000, 1500), true);
    // The left page covers 0 to 999, so x = 1000 is already the right page's first column.
    QCOMPARE(geometry.SideAt(QPoint(999, 5)), int(LeftViewSide));
    QCOMPARE(geometry.SideAt(QPoint(1000, 5)), int(RightViewSide));
    geometry.SetPictures(QSize(), false, QSize(1000, 1500), true);
    QCOMPARE(geometry.SideAt(QPoint(5, 5)), int(RightViewSide));
    geometry.SetPictures(QSize(), false, QSize(), false);
    QCOMPARE(geometry.SideAt(QPoint(5, 5)), int(NoViewSide));
}

void TestViewGeometry::zoomNeverZero()
{
    CViewGeometry geometry;
    geometry.SetPictures(QSize(1000, 1500), true, QSize(), false);
    // The conversion to picture points divides by the zoom, so 0 and negative values are raised to
    // 1. At 1 percent a view pixel spans 100 picture pixels: 3 becomes 300.
    geometry.SetZoom(0);
    QCOMPARE(geometry.Zoom(), 1);
    QCOMPARE(geometry.ViewToPicture(QPoint(3, 4), LeftViewSide), QPoint(300, 400));
    geometry.SetZoom(-20);
    QCOMPARE(geometry.Zoom(), 1);
}

void TestViewGeometry::scaledCacheKeepsScaledPicture()
{
    QImage source(400, 600, QImage::Format_RGB32);
    source.fill(Qt::red);
    CScaledPictureCache cache;
    int ready = 0;
    cache.SetReadyCallback([&ready] { ++ready; });
    // At the picture's own size nothing is scaled: the equal cache key shows that the source's own
    // pixels come back at once.
    QCOMPARE(cache.Scaled(LeftViewSide, source, source.size())->cacheKey(), source.cacheKey());

    // The smooth copy is made beside the caller, which is told when it is
    // ready, and then kept.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(200, 300)));
    // Asking again while the copy is being made starts no second one; the count of 3 further down
    // would come out higher.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(200, 300)));
    // Waits by running the event loop, through which the callback is delivered.
    QTRY_COMPARE(ready, 1);
    const QImage *scaled = cache.Scaled(LeftViewSide, source, QSize(200, 300));
    QVERIFY(scaled);
    QCOMPARE(scaled->size(), QSize(200, 300));
    QCOMPARE(scaled->pixelColor(100, 150), QColor(Qt::red));
    QCOMPARE(cache.Scaled(LeftViewSide, source, QSize(200, 300))->cacheKey(), scaled->cacheKey());

    // Another zoom or another picture is scaled anew; a copy for a size
    // asked for before is dropped when it arrives late.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(100, 150)));
    QImage other(400, 600, QImage::Format_RGB32);
    other.fill(Qt::blue);
    QVERIFY(!cache.Scaled(LeftViewSide, other, QSize(100, 150)));
    QVERIFY(!cache.Scaled(RightViewSide, source, QSize(100, 150)));
    cache.WaitForIdle();
    // One from before and two now, the left copy of other and the right copy of source. The
    // overtaken left copy of source is dropped without a call. The count is already complete when
    // WaitForIdle() returns.
    QCOMPARE(ready, 3);
    QCOMPARE(
        cache.Scaled(LeftViewSide, other, QSize(100, 150))->pixelColor(50, 75), QColor(Qt::blue));
    // Each side keeps its own.
    QCOMPARE(
        cache.Scaled(RightViewSide, source, QSize(100, 150))->pixelColor(50, 75), QColor(Qt::red));

    // A copy under way when the cache goes is waited for, never delivered.
    {
        CScaledPictureCache gone;
        gone.SetReadyCallback([] { QFAIL("delivered after the cache was gone"); });
        QVERIFY(!gone.Scaled(LeftViewSide, source, QSize(300, 450)));
    }
    // Gives a delivery that was still queued the chance to arrive and fail the test.
    QCoreApplication::processEvents();
}

void TestViewGeometry::fastCopiesUseDroppedMemory()
{
    QImage source(400, 600, QImage::Format_RGB32);
    source.fill(Qt::red);
    CScaledPictureCache cache;
    // The limit is in bytes: room for one picture of the source's size at 4 bytes a pixel.
    cache.SetSpareLimit(400 * 600 * 4);
    // No copy was dropped yet: the caller scales what it shows itself.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(200, 300)));
    QVERIFY(!cache.FastScaled(LeftViewSide, source, QSize(200, 300)));
    cache.WaitForIdle();
    // Only the address is kept. A QImage copy would share the pixels and keep them in use, so they
    // could not be written over.
    const uchar *smooth = cache.Scaled(LeftViewSide, source, QSize(200, 300))->constBits();

    // The next zoom's fast copy lies in the memory of the copy it drops.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(150, 225)));
    const QImage *fast = cache.FastScaled(LeftViewSide, source, QSize(150, 225));
    QVERIFY(fast);
    QVERIFY(fast->constBits() == smooth);
    QCOMPARE(fast->size(), QSize(150, 225));
    QCOMPARE(fast->pixelColor(149, 224), QColor(Qt::red));
    // Asked again for the same size, the cache hands out the copy it has.
    QCOMPARE(cache.FastScaled(LeftViewSide, source, QSize(150, 225)), fast);
    // Once the smooth copy is there, the fast copy's memory serves the next.
    cache.WaitForIdle();
    // The smooth copy has memory of its own, as it was made while the fast one was still on show
    // in the old block.
    QVERIFY(cache.Scaled(LeftViewSide, source, QSize(150, 225))->constBits() != smooth);
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(100, 150)));
    QVERIFY(cache.FastScaled(LeftViewSide, source, QSize(100, 150))->constBits() == smooth);

    // Memory too small for the size, or beyond the limit, is never used.
    cache.WaitForIdle();
    // 300 by 450 needs 540000 bytes, more than either block used so far holds.
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(300, 450)));
    QVERIFY(!cache.FastScaled(LeftViewSide, source, QSize(300, 450)));
    cache.WaitForIdle();
    // The 300 by 450 copy dropped next would be large enough for 200 by 300, so only the limit of
    // 0 can refuse it.
    cache.SetSpareLimit(0);
    QVERIFY(!cache.Scaled(LeftViewSide, source, QSize(200, 300)));
    QVERIFY(!cache.FastScaled(LeftViewSide, source, QSize(200, 300)));

    // With no copy to take memory from, memory is made ready on the worker:
    // the next paint makes its fast copy there.
    CScaledPictureCache fresh;
    fresh.SetSpareLimit(400 * 600 * 4);
    QVERIFY(!fresh.Scaled(RightViewSide, source, QSize(200, 300)));
    QVERIFY(!fresh.FastScaled(RightViewSide, source, QSize(200, 300)));
    fresh.WaitForIdle();
    // The fast copy is made in this call, on the caller's thread; the worker only provided the
    // memory.
    const QImage *prepared = fresh.FastScaled(RightViewSide, source, QSize(200, 300));
    QVERIFY(prepared);
    QCOMPARE(prepared->pixelColor(199, 299), QColor(Qt::red));
}

void TestViewGeometry::fastCopyTakesNearestPixels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    // Heights that split into uneven bands, two bands and one.
    QTest::newRow("four bands") << int(QImage::Format_RGB32) << QSize(301, 451);
    QTest::newRow("two bands") << int(QImage::Format_RGB32) << QSize(90, 130);
    QTest::newRow("one band") << int(QImage::Format_RGB32) << QSize(333, 63);
    QTest::newRow("with alpha") << int(QImage::Format_ARGB32_Premultiplied) << QSize(512, 700);
    // Its centre falls on (498.5, 701.5) in the source, so the pixel (498, 701) is expected.
    QTest::newRow("one pixel") << int(QImage::Format_RGB32) << QSize(1, 1);
    // Converted by the painter.
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << QSize(299, 467);
}

// The fast copy is scaled in bands on several threads. Every pixel must come
// from the source pixel under its centre: no seam, no band shifted by a row.
void TestViewGeometry::fastCopyTakesNearestPixels()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    // Each source pixel holds its own coordinates.
    QImage source(997, 1403, QImage::Format(format));
    // x goes into the low 12 bits and y into the next 12, which is enough for 997 and 1403, both
    // below 4096. The pixel (5, 2) becomes 0xFF002005. Alpha stays full, so the premultiplied
    // format holds the same values.
    if (source.depth() == 32) {
        for (int y = 0; y < source.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                row[x] = 0xFF000000u | quint32(y) << 12 | quint32(x);
        }
    } else {
        source.fill(0x80);
    }

    CScaledPictureCache cache;
    // Exactly the bytes of one copy: the limit itself is still allowed. The cast makes the product
    // 64 bits wide.
    cache.SetSpareLimit(qint64(size.width()) * size.height() * 4);
    // The first request finds no memory and gets null, but it makes the worker prepare some.
    QVERIFY(!cache.Scaled(LeftViewSide, source, size));
    QVERIFY(!cache.FastScaled(LeftViewSide, source, size));
    cache.WaitForIdle(); // the memory for it is ready
    const QImage *fast = cache.FastScaled(LeftViewSide, source, size);
    QVERIFY(fast);
    QCOMPARE(fast->size(), size);
    // 8 bits cannot hold coordinates, so for grey only the size and the last pixel's colour are
    // checked.
    if (source.depth() != 32) {
        QCOMPARE(fast->pixel(size.width() - 1, size.height() - 1), qRgb(0x80, 0x80, 0x80));
        return;
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const quint32 pixel = fast->pixel(x, y);
            const double sx = pixel & 0xFFF;
            const double sy = (pixel >> 12) & 0xFFF;
            // The pixel's centre carried over to the source. For a width of 90, x = 0 gives 0.5 *
            // 997 / 90 = 5.54, so source column 5 is the only one accepted.
            const double cx = (x + 0.5) * source.width() / size.width();
            const double cy = (y + 0.5) * source.height() / size.height();
            // Half-open on both axes, so a centre on the border of two source pixels belongs to
            // the right or lower one.
            if (!(sx <= cx && cx < sx + 1 && sy <= cy && cy < sy + 1))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 came from %3,%4")
                                     .arg(x).arg(y).arg(sx).arg(sy)));
        }
    }
}

// QImage needs no window system, and the core application supplies the event loop the cache's
// callbacks arrive through.
QTEST_GUILESS_MAIN(TestViewGeometry)
#include "tst_viewgeometry.moc"
