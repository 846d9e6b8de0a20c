// The letter classifier and region growing, on glyphs drawn cell by cell so
// that every run and hole is known.

#include "pageview/letterclassifier.h"

#include <QTest>

#include <vector>

namespace {

// A glyph from rows of text: '#' is ink; the origin is placed at (ox, oy).
std::vector<FinePoint> Glyph(const QStringList &rows, int ox = 40, int oy = 70)
{
    // Points come out row by row, left to right within a row. Rows may differ in length, since
    // each one is scanned to its own end.
    std::vector<FinePoint> points;
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == QLatin1Char('#'))
                points.push_back({ ox + x, oy + y });
    return points;
}

// A solid block with its corner at (0, 0), so the point count is width times height: 13 x 77 gives
// 1001.
std::vector<FinePoint> Rectangle(int width, int height)
{
    std::vector<FinePoint> points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            points.push_back({ x, y });
    return points;
}

// An outline one cell thick; corners are added once, so 10 x 12 gives 2 * 10 + 2 * 12 - 4 = 40
// points.
std::vector<FinePoint> Ring(int width, int height)
{
    std::vector<FinePoint> points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                points.push_back({ x, y });
    return points;
}

} // namespace

class TestLetterClassifier : public QObject
{
    Q_OBJECT

private slots:
    void sizeLimits_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("classified");
        QTest::addColumn<QString>("code");
        // The blocks are solid, so a row sets ink and height together: this one has 5 points in 1
        // row. The 3 x 5 block below has 15 points, yet is still refused at 5 rows.
        QTest::newRow("5-point speck") << 5 << 1 << false << QString();
        QTest::newRow("1001-point blot") << 13 << 77 << false << QString();
        QTest::newRow("5 tall") << 3 << 5 << false << QString();
        QTest::newRow("31 tall") << 1 << 31 << false << QString();
        // Height 31 is refused above, but width 31 is not: with 6 rows and 186 points the glyph
        // gets a result, and its code is '*'.
        QTest::newRow("31 wide") << 31 << 6 << true << QStringLiteral("*");
    }
    void sizeLimits()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, classified);
        QFETCH(QString, code);
        const std::vector<FinePoint> points = Rectangle(width, height);
        const auto result = FineRecogniseGlyph(points.data(), int(points.size()));
        QCOMPARE(result.has_value(), classified);
        // A refused glyph has no result to read, so the code column counts only in rows that
        // expect one.
        if (result) {
            QCOMPARE(QString(QLatin1Char(result->code)), code);
            // Both bounds are inclusive, hence the + 1: columns 0 to 30 make a width of 31.
            QCOMPARE(result->right - result->left + 1, width);
            QCOMPARE(result->bottom - result->top + 1, height);
        }
    }

    void sixTallIsClassified()
    {
        // The lower edge of the height range: 6 rows pass where 5 are refused. Only the presence
        // of a result matters here, not the letter.
        const std::vector<FinePoint> points = Rectangle(2, 6);
        QVERIFY(FineRecogniseGlyph(points.data(), int(points.size())).has_value());
    }

    void letters_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("code");
        // A one-pixel ring: one hole, one run per edge, long sides.
        QStringList ring;
        for (const FinePoint &p : Ring(10, 12)) {
            // Rows of dots are added until row p.y exists, so the indexing below stays in range.
            // The width of 10 must match the Ring call.
            while (ring.size() <= p.y)
                ring << QString(10, QLatin1Char('.'));
            ring[p.y][p.x] = QLatin1Char('#');
        }
        QTest::newRow("ring is o") << ring << QStringLiteral("o");
        QTest::newRow("bar is l") << QStringList(14, QStringLiteral("##")) << QStringLiteral("l");
        // Stems stand in columns 0 and 7. The bar in row 5 leaves the space above it open at the
        // top and the space below open at the bottom, so nothing is enclosed.
        QStringList h(12, QStringLiteral("#......#"));
        h[5] = QStringLiteral("########");
        QTest::newRow("two stems and a bar is H") << h << QStringLiteral("H");
        // Filling row 5 splits the ring's inside, 8 cells wide, into rows 1 to 4 and rows 6 to 10:
        // two holes of 32 and 40 cells.
        QStringList two = ring;
        two[5] = QStringLiteral("##########");
        QTest::newRow("two holes with a straight left side is B") << two << QStringLiteral("B");
    }
    void letters()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, code);
        const std::vector<FinePoint> points = Glyph(rows);
        const auto result = FineRecogniseGlyph(points.data(), int(points.size()));
        // QVERIFY leaves the function on failure, so the lines below do not read an empty result.
        QVERIFY(result);
        QCOMPARE(QString(QLatin1Char(result->code)), code);
        // The bounds are in the caller's coordinates, not relative to the glyph. The drawings have
        // ink in their first row and column, so the bounds start exactly at Glyph's default origin
        // (40, 70).
        QCOMPARE(result->left, 40);
        QCOMPARE(result->top, 70);
        QCOMPARE(result->used, 0);
    }

    void measures_data()
    {
        QTest::addColumn<QStringList>("rows");
        // These four columns are counts of runs along each side, not coordinates like the bounds
        // in letters().
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("holes");
        // Row 2 has a one-cell gap with ink below it: in a tall glyph the gap
        // is bridged before the top runs are counted.
        QStringList bridged(12, QStringLiteral("#.........."));
        bridged[2] = QStringLiteral("####.####..");
        // The ink at column 4 lies straight under the gap at column 4 of row 2; this one cell
        // makes the difference from the next case.
        bridged[3] = QStringLiteral("#...#......");
        QTest::newRow("tall top gap bridged") << bridged << 1 << 1 << 1 << 1 << 0;
        // Without the ink below, the gap splits the top edge.
        QStringList open = bridged;
        // Only the cell at column 4 goes, and only the top count changes, from 1 to 2.
        open[3] = QStringLiteral("#..........");
        QTest::newRow("open gap splits the top") << open << 2 << 1 << 1 << 1 << 0;
        // Specks of background of fewer than 3 cells are no holes.
        QStringList speck(10, QStringLiteral("#####"));
        speck[4] = QStringLiteral("##.##");
        QTest::newRow("one-cell gap is no hole") << speck << 1 << 1 << 1 << 1 << 0;
        // With row 4 this makes a column of three joined cells, exactly the smallest hole that
        // counts. The earlier test row holds its own copy and keeps its single gap.
        speck[5] = QStringLiteral("##.##");
        speck[6] = QStringLiteral("##.##");
        QTest::newRow("three-cell gap is a hole") << speck << 1 << 1 << 1 << 1 << 1;
        // Ink in the glyph's last column: reading beyond the map gives 0.
        QStringList edge(30, QString(30, QLatin1Char('#')));
        QTest::newRow("full 30 x 30 block") << edge << 1 << 1 << 1 << 1 << 0;
    }
    void measures()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, holes);
        const std::vector<FinePoint> points = Glyph(rows, 0, 0);
        // Measuring without classifying shows a wrong count directly, where letters() would show
        // only a wrong letter.
        const auto m = FineMeasureGlyph(points.data(), int(points.size()));
        QVERIFY(m);
        QCOMPARE(m->top, top);
        QCOMPARE(m->bottom, bottom);
        QCOMPARE(m->left, left);
        QCOMPARE(m->right, right);
        QCOMPARE(m->holes, holes);
    }

    void growRegion()
    {
        // 0 cells grow; a diagonal step is taken only by the 8-connected kind.
        const QByteArray layout = "0011"
                                  "1100"
                                  "1111";
        // The map is built afresh for each kind, because growing writes the mark 7 into it.
        for (const bool eight : { false, true }) {
            std::vector<unsigned char> map;
            for (const char c : layout)
                map.push_back(c == '0' ? 0 : 1);
            // A region cannot hold more cells than the map, so this size is enough for the output.
            std::vector<FinePoint> out(map.size());
            const int n = eight ? GrowRegion8(map.data(), 4, 3, 0, 0, 7, out.data())
                                : GrowRegion4(map.data(), 4, 3, 0, 0, 7, out.data());
            // From (0, 0) the 4-connected kind reaches only (1, 0). The 8-connected kind steps on
            // diagonally to (2, 1) and then to (3, 1), which makes 4.
            QCOMPARE(n, eight ? 4 : 2);
            QCOMPARE(out[0].x, 0);
            QCOMPARE(out[1].x, 1); // right comes before down
            QCOMPARE(map[0], 7);
            // Index 6 is row 1, column 2 in a map 4 wide: the cell behind the diagonal step.
            QCOMPARE(map[6], eight ? 7 : 0);
        }
        std::vector<unsigned char> map(4, 0);
        std::vector<FinePoint> out(4);
        // A start outside the map, here one past the right edge and then one before the left,
        // gives an empty region instead of a read out of range.
        QCOMPARE(GrowRegion4(map.data(), 2, 2, 2, 0, 5, out.data()), 0);
        QCOMPARE(GrowRegion4(map.data(), 2, 2, -1, 0, 5, out.data()), 0);
        // A start on a cell that is not 0 also gives an empty region.
        map[0] = 1;
        QCOMPARE(GrowRegion8(map.data(), 2, 2, 0, 0, 5, out.data()), 0);
        // The three remaining 0 cells are found, which also shows that the refused calls above
        // left no marks in the map.
        QCOMPARE(GrowRegion8(map.data(), 2, 2, 1, 1, 5, out.data()), 3);
    }
};

// Nothing here needs a window, so a core application is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLetterClassifier)
#include "tst_letterclassifier.moc"
