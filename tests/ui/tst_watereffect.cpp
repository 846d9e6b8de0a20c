// The water ripple against a plain model of its rules, written cell by cell
// with (x, y) coordinates, and drops anywhere on and off the field.

#include "ui/watereffect.h"

#include <QTest>

#include <algorithm>
#include <vector>

namespace {

using Field = std::vector<std::vector<int>>; // [y][x]

// A second version of the ripple whose heights and pixels must match CWaterEffect exactly. Two
// height fields take turns: page names the one written next, and the other supplies the neighbour
// heights for it.
struct Model
{
    int w = 0, h = 0, page = 0;
    Field a, b;

    Model(int width, int height)
        : w(width)
        , h(height)
        , a(size_t(height), std::vector<int>(size_t(width), 0))
        , b(a)
    { }

    void drop(int x, int y, int radius, int height, int toPage)
    {
        Field &f = toPage == 0 ? a : b;
        for (int cy = -radius; cy < radius; ++cy) {
            for (int cx = -radius; cx < radius; ++cx) {
                const int px = x + cx, py = y + cy;
                // Cells of the outer ring are never raised. They stay 0, and render can read all
                // eight neighbours of an inner cell without leaving the field.
                if (px < 1 || px > w - 2 || py < 1 || py > h - 2)
                    continue;
                if (cx * cx + cy * cy < radius * radius)
                    f[size_t(py)][size_t(px)] += height;
            }
        }
    }

    // Draws the picture first and advances the heights afterwards, so a drop in field a shows in
    // the same frame. The picture is taken from a whichever page is current.
    void render(const std::vector<quint32> &source, std::vector<quint32> &target)
    {
        for (int y = 1; y < h - 1; ++y) {
            for (int x = 1; x < w - 1; ++x) {
                const int dx = a[size_t(y)][size_t(x)] - a[size_t(y)][size_t(x + 1)];
                const int dy = a[size_t(y)][size_t(x)] - a[size_t(y + 1)][size_t(x)];
                // The slope picks which source pixel shows here. A cell of 50 with a 0 to its
                // right has dx = 50 and reads 50 >> 3 = 6 pixels further right; -50 >> 3 rounds
                // down to -7. Only the whole index is checked, so a shift near the side runs on
                // into the next or previous row.
                const long j = long(y) * w + x + long(w) * (dy >> 3) + (dx >> 3);
                // For an index outside the picture, and for index 0, the target keeps the pixel it
                // had, so the two targets compared must start out alike.
                if (j <= 0 || j >= long(w) * h)
                    continue;
                const quint32 p = source[size_t(j)];
                quint32 out = 0;
                for (int shift : { 16, 8, 0 }) {
                    // Only dx shades the pixel: with dx = 50 a channel of 128 becomes 78. The
                    // clamp keeps a channel from spilling into the next one, and the top byte
                    // comes out as 0.
                    const int c = std::clamp(int((p >> shift) & 0xFF) - dx, 0, 255);
                    out |= quint32(c) << shift;
                }
                target[size_t(y) * size_t(w) + size_t(x)] = out;
            }
        }
        Field &next = page == 0 ? a : b;
        const Field &other = page == 0 ? b : a;
        // Starts as a copy so that the border cells, which the loop skips, keep their values.
        Field fresh = next;
        for (int y = 1; y < h - 1; ++y) {
            for (int x = 1; x < w - 1; ++x) {
                int sum = 0;
                for (int oy = -1; oy <= 1; ++oy)
                    for (int ox = -1; ox <= 1; ++ox)
                        if (ox || oy)
                            sum += other[size_t(y + oy)][size_t(x + ox)];
                // A quarter of the neighbours' sum less the cell's own older height, then damped
                // by 1/32: 64 becomes 62. Positive values below 32 lose nothing, while -1 >> 5 is
                // -1, so -1 becomes 0.
                const int n = (sum >> 2) - next[size_t(y)][size_t(x)];
                fresh[size_t(y)][size_t(x)] = n - (n >> 5);
            }
        }
        next = fresh;
        page ^= 1;
    }

    std::vector<std::int32_t> flat(const Field &f) const
    {
        // Row after row, so that cell (x, y) is at y * w + x as in FieldA() and FieldB().
        std::vector<std::int32_t> out;
        for (const auto &row : f)
            out.insert(out.end(), row.begin(), row.end());
        return out;
    }
};

std::vector<quint32> gradient(int w, int h)
{
    // Neighbouring pixels differ in red across and in green down, so a read from the wrong place
    // shows. The top byte is 0, like that of the pixels the model writes.
    std::vector<quint32> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * size_t(w) + size_t(x)]
                = quint32((x * 7) & 0xFF) << 16 | quint32((y * 13) & 0xFF) << 8 | 0x80;
    return pixels;
}

} // namespace

class TestWaterEffect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framesFollowTheRules_data();
    void framesFollowTheRules();
    void stillWaterCopiesTheInterior();
    void dropChangesTheDiscOnly();
    void dropsAtEdgesAndOutsideStayInside_data();
    void dropsAtEdgesAndOutsideStayInside();
    void randomDropKeepsTheBlobWhole();
};

void TestWaterEffect::framesFollowTheRules_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<QPoint>>("drops");
    // The drop at index i lands just before frame i is rendered.
    QTest::newRow("small field") << 16 << 11 << QList<QPoint> { { 8, 5 } };
    QTest::newRow("banner, centre and corners")
        << 478 << 93 << QList<QPoint> { { 239, 46 }, { 0, 0 }, { 477, 92 }, { 2, 91 } };
    QTest::newRow("banner, drop on each side")
        << 478 << 93 << QList<QPoint> { { 20, 1 }, { 470, 60 }, { 1, 30 } };
}

void TestWaterEffect::framesFollowTheRules()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<QPoint>, drops);
    CWaterEffect water;
    water.Create(width, height);
    Model model(width, height);
    const std::vector<quint32> source = gradient(width, height);
    // The gradient's low byte is always 0x80, so this colour marks pixels that were not written,
    // and the comparison covers the border too.
    std::vector<quint32> target(source.size(), 0xABCDEFu);
    std::vector<quint32> expected = target;
    for (int frame = 0; frame < 24; ++frame) {
        // Drops land in both fields: the one about to be written and the
        // one being read.
        if (frame < drops.size()) {
            const QPoint p = drops.at(frame);
            // The page flips with each frame, so radius 10 goes with page 0 and radius 5 with page
            // 1.
            const int radius = frame % 2 ? 5 : 10;
            water.Drop(p.x(), p.y(), radius, 50, water.Page());
            model.drop(p.x(), p.y(), radius, 50, model.page);
        }
        water.Render(source.data(), target.data());
        model.render(source, expected);
        QCOMPARE(water.Page(), model.page);
        // Checked after each frame, so the number in the message is that of the first frame that
        // differs.
        QVERIFY2(water.FieldA() == model.flat(model.a), qPrintable(QString::number(frame)));
        QVERIFY2(water.FieldB() == model.flat(model.b), qPrintable(QString::number(frame)));
        QVERIFY2(target == expected, qPrintable(QString::number(frame)));
    }
    // The ripple moved pixels: something differs from the source.
    int moved = 0;
    // The border is left out: it still holds the marker colour and would count as moved even in
    // still water.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            moved += target[size_t(y * width + x)] != source[size_t(y * width + x)];
    QVERIFY(moved > 0);
}

void TestWaterEffect::stillWaterCopiesTheInterior()
{
    const int w = 20, h = 10;
    CWaterEffect water;
    water.Create(w, h);
    const std::vector<quint32> source = gradient(w, h);
    std::vector<quint32> target(source.size(), 0x123456u);
    water.Render(source.data(), target.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // With all heights 0 the slopes are 0 too, so an inner pixel is a plain copy of the
            // one at the same place.
            QCOMPARE(target[size_t(y * w + x)], border ? 0x123456u : source[size_t(y * w + x)]);
        }
    }
    QCOMPARE(water.Page(), 1);
}

void TestWaterEffect::dropChangesTheDiscOnly()
{
    CWaterEffect water;
    water.Create(478, 93);
    water.Drop(0, 40, 10, 50, 0);
    water.Drop(200, 40, 10, 50, 0);
    const auto &a = water.FieldA();
    for (int y = 0; y < 93; ++y) {
        for (int x = 0; x < 478; ++x) {
            int expected = 0;
            // The drop at x = 0 is clipped to column 1.
            if (x >= 1 && x * x + (y - 40) * (y - 40) < 100 && x <= 9 && y >= 30 && y <= 49)
                expected += 50;
            // The rim is excluded: an offset of (8, 6) gives 64 + 36 = 100 and stays 0, while (9,
            // 4) gives 97 and is raised. The two discs are too far apart to overlap.
            const int cx = x - 200, cy = y - 40;
            if (cx >= -10 && cx < 10 && cy >= -10 && cy < 10 && cx * cx + cy * cy < 100)
                expected += 50;
            QCOMPARE(a[size_t(y * 478 + x)], expected);
        }
    }
    // The last argument of both drops was 0, which selects field A, so B must be untouched.
    QVERIFY(
        std::all_of(water.FieldB().begin(), water.FieldB().end(), [](int v) { return v == 0; }));
}

void TestWaterEffect::dropsAtEdgesAndOutsideStayInside_data()
{
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<int>("radius");
    QTest::addColumn<bool>("touches");
    QTest::newRow("top left") << QPoint(0, 0) << 10 << true;
    QTest::newRow("bottom right") << QPoint(477, 92) << 10 << true;
    // With the centre on row 93, rows 84 to 91 of the disc still lie inside the field.
    QTest::newRow("one row past the last") << QPoint(100, 93) << 10 << true;
    QTest::newRow("far right") << QPoint(5000, 40) << 10 << false;
    QTest::newRow("far below") << QPoint(40, 5000) << 5 << false;
    QTest::newRow("huge radius") << QPoint(239, 46) << 4000 << true;
}

void TestWaterEffect::dropsAtEdgesAndOutsideStayInside()
{
    QFETCH(QPoint, centre);
    QFETCH(int, radius);
    QFETCH(bool, touches);
    CWaterEffect water;
    water.Create(478, 93);
    water.Drop(centre.x(), centre.y(), radius, 50, 1);
    const auto &b = water.FieldB();
    int changed = 0;
    for (int y = 0; y < 93; ++y) {
        for (int x = 0; x < 478; ++x) {
            const int v = b[size_t(y * 478 + x)];
            if (x == 0 || y == 0 || x == 477 || y == 92)
                QCOMPARE(v, 0);
            changed += v != 0;
        }
    }
    QCOMPARE(changed > 0, touches);
    std::vector<quint32> source(478 * 93, 0x808080u), target(source);
    // Nothing is compared here; the frames only have to run through with heights right beside the
    // border.
    for (int i = 0; i < 5; ++i)
        water.Render(source.data(), target.data());
}

void TestWaterEffect::randomDropKeepsTheBlobWhole()
{
    CWaterEffect water;
    water.Create(100, 50);
    water.m_random = [] { return 1000; };
    // A position of -1, -1 asks for a random place. 1000 % 79 = 52 and 1000 % 29 = 14 give (63,
    // 25). The divisors are the field's size less twice the radius and 1, so x stays within 11 to
    // 89 and the disc ends at column 98 at most, the last inner one.
    water.Drop(-1, -1, 10, 50, 0);
    // x = 1 + 10 + 1000 % 79, y = 1 + 10 + 1000 % 29.
    const int x = 11 + 1000 % 79, y = 11 + 1000 % 29;
    QCOMPARE(water.FieldA()[size_t(y * 100 + x)], 50);
    int cells = 0;
    for (int v : water.FieldA())
        cells += v == 50;
    int disc = 0;
    for (int cy = -10; cy < 10; ++cy)
        for (int cx = -10; cx < 10; ++cx)
            disc += cx * cx + cy * cy < 100;
    // Equal counts mean that no part of the disc was clipped.
    QCOMPARE(cells, disc);
    // A field too small for the radius drops in its middle.
    water.Create(8, 8);
    // Here 8 - 2 * 10 - 1 is negative, which leaves no range to pick a place from.
    water.Drop(-1, -1, 10, 50, 0);
    QCOMPARE(water.FieldA()[4 * 8 + 4], 50);
}

QTEST_GUILESS_MAIN(TestWaterEffect)
#include "tst_watereffect.moc"
