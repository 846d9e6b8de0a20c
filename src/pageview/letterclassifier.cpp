/*
 * Names the letter drawn by a set of pixels from the shape of its outline, without comparing it to
 * stored samples. Measure draws the pixels into a small map with an empty margin, counts the runs
 * of ink met from each of the four edges, then floods the background to count holes. Decide walks
 * a chain of tests over those counts and answers a letter, or '*' for none. The order matters: the
 * edge profiles may fill notches, and the hole count and later scans read the mended map.
 */
#include "pageview/letterclassifier.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Flood fill in which out is both result and queue: points before i are done, those from i to
// count still wait. A cell is marked as it is queued, so it enters once. The caller's out needs
// room for the whole region, at worst width x height points.
int GrowRegion(unsigned char *map, int width, int height, int x, int y, unsigned char fill,
    FinePoint *out, bool eightWay)
{
    // A fill of 0 would leave cells looking unvisited and they would be queued again. A start cell
    // that is already marked gives 0 points.
    if (!map || !out || fill == 0 || x < 0 || y < 0 || x >= width || y >= height
        || map[y * width + x] != 0)
        return 0;
    // The edge neighbours come first, so the 4-way fill just stops after four entries.
    static constexpr int kDx[] = { -1, 1, 0, 0, -1, -1, 1, 1 };
    static constexpr int kDy[] = { 0, 0, -1, 1, -1, 1, -1, 1 };
    const int neighbours = eightWay ? 8 : 4;
    map[y * width + x] = fill;
    out[0] = { x, y };
    int count = 1;
    for (int i = 0; i < count; ++i) {
        const FinePoint p = out[i];
        for (int k = 0; k < neighbours; ++k) {
            const int nx = p.x + kDx[k];
            const int ny = p.y + kDy[k];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height || map[ny * width + nx] != 0)
                continue;
            map[ny * width + nx] = fill;
            out[count++] = { nx, ny };
        }
    }
    return count;
}

// Margin included, so a glyph can be at most 30 cells wide and high.
constexpr int kMapSize = 32;
// Edge runs beyond the sixth are still counted but have no start or length.
constexpr int kMaxRuns = 6;
// A scan stops at its fifth run: a count of 5 means five or more, and only the first four have
// positions.
constexpr int kMaxScanRuns = 5;

// Stretches of ink along one line, in order of position. Unused entries stay 0, so start[1] reads
// 0 when there is only one run.
struct Runs
{
    int count = 0;
    std::array<int, kMaxRuns> start {};
    std::array<int, kMaxRuns> length {};
};

// W and N are the glyph's width and height plus a margin of one cell on each side, so ink lies in
// columns 1..W-2 and rows 1..N-2. A cell holds 0 for background, 1 for ink, and 2 or more once its
// background region has been flooded.
class Glyph
{
public:
    Glyph(int w, int n)
        : W(w)
        , N(n)
    { }

    // Cells outside the map read as background.
    int At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= kMapSize || y >= kMapSize)
            return 0;
        return map[y * kMapSize + x];
    }
    void Set(int x, int y, unsigned char v)
    {
        if (x >= 0 && y >= 0 && x < kMapSize && y < kMapSize)
            map[y * kMapSize + x] = v;
    }
    // Tests for exactly 1, so scans made after the flooding do not take numbered background for
    // ink.
    bool Ink(int x, int y) const { return At(x, y) == 1; }

    // One edge profile: position p runs over 1..last; cellAt(p, d) reads the
    // cell at depth d from the edge (d = 1 is the first glyph cell).
    template <typename Cell, typename SetCell>
    Runs Profile(int last, bool tall, Cell cell, SetCell setCell)
    {
        Runs runs;
        bool inRun = false;
        for (int p = 1; p <= last; ++p) {
            bool on = cell(p, 1) || cell(p, 2) || (tall && cell(p, 3));
            // Mends a notch one cell wide: with ink at depth 4 here and at depth 3 on both sides,
            // the cell at depth 3 is filled, so one stroke is not counted as two runs. The change
            // stays in the map for whatever reads it next.
            if (!on && tall && cell(p, 4) && cell(p - 1, 3) && cell(p + 1, 3)) {
                setCell(p, 3);
                on = true;
            }
            if (on && !inRun) {
                if (runs.count < kMaxRuns) {
                    runs.start[runs.count] = p;
                    runs.length[runs.count] = 0;
                }
                ++runs.count;
            }
            if (on && runs.count <= kMaxRuns)
                ++runs.length[runs.count - 1];
            inRun = on;
        }
        return runs;
    }

    Runs ColumnScan(int x) const { return Scan(x, true); }
    Runs RowScan(int y) const { return Scan(y, false); }

    int W;
    int N;
    std::array<unsigned char, kMapSize * kMapSize> map {};

private:
    // Finds the strokes crossed by one row or column. Positions are map coordinates: ink in rows
    // 3, 4 and 9 gives count 2, starts 3 and 9, lengths 2 and 1.
    Runs Scan(int line, bool column) const
    {
        Runs runs;
        const int last = column ? N : W;
        bool inRun = false;
        for (int i = 0; i < last; ++i) {
            const bool ink = column ? Ink(line, i) : Ink(i, line);
            if (ink && !inRun) {
                if (runs.count == kMaxScanRuns - 1) {
                    ++runs.count;
                    break;
                }
                runs.start[runs.count] = i;
                ++runs.count;
            }
            if (ink)
                ++runs.length[runs.count - 1];
            inRun = ink;
        }
        return runs;
    }
};

// holeBottom is the lowest row of the first hole met from the top, or 0 without a hole.
struct Features
{
    Runs top, bottom, left, right;
    int holes = 0;
    int holeBottom = 0;
};

// T, B, L and R are the run counts seen from the top, bottom, left and right; s and l after them
// give the first run's start and length, a further 1 the second run's. The last cell of a run is
// start + length - 1, which is why many tests below subtract a multiple of 1.
char Decide(const Glyph &g, const Features &f)
{
    const int W = g.W;
    const int N = g.N;
    const int height = N - 2;
    const int T = f.top.count, B = f.bottom.count, L = f.left.count, R = f.right.count;
    const int Ts = f.top.start[0], Tl = f.top.length[0];
    const int Bs = f.bottom.start[0], Bl = f.bottom.length[0];
    const int Ls = f.left.start[0], Ll = f.left.length[0], Ls1 = f.left.start[1];
    const int Rs = f.right.start[0], Rl = f.right.length[0];
    const int Rs1 = f.right.start[1], Rl1 = f.right.length[1];
    const int holes = f.holes;
    // Y4 is four fifths of the height with margins, I5 without them. For N = 22, Y4 is 17, q is 5,
    // I5 is 16 and I7 is 11.
    const int Y4 = 4 * N / 5, q = N / 4, I5 = (4 * N - 8) / 5, I7 = (4 * N - 8) / 7;

    // Checks the outermost ink columns for a crossbar: one short run on the left, two runs on the
    // right. With ef both right-hand runs must end above the middle; without it the second must
    // start below the middle.
    auto edgeColumns = [&](bool ef) {
        const Runs c1 = g.ColumnScan(1);
        const Runs c2 = g.ColumnScan(W - 2);
        if (c1.count != 1 || c2.count != 2)
            return false;
        const int s1 = c1.start[0], l1 = c1.length[0];
        const int s2 = c2.start[0], l2 = c2.length[0];
        const int s3 = c2.start[1], l3 = c2.length[1];
        if (ef)
            return s1 > 2 && 2 * (s1 + l1) < N && s3 > 2 && 2 * (s3 + l3) < N;
        return s1 > 2 && 3 * s1 < N && 3 * l1 < N && s2 > 2 && 3 * s2 < N && 3 * l2 < N
            && 2 * s3 > N;
    };
    // For N = 22, a first right run starting at row 14 or above gives s, from row 15 on z.
    auto sOrZ = [&] { return 3 * Rs < 2 * N ? 's' : 'z'; };
    auto within = [&](int v) { return v >= 0 && v < q; };

    enum Step { S4, S5, S6, S7, S8, S9, S10, S11, S12 };
    Step step;
    if (holes == 2 && T == 1) {
        if (B == 1 && L == 1) {
            // Four strokes through the middle column make a g; every other count is taken as B.
            if (Ll > Y4)
                return g.ColumnScan(W / 2).count == 4 ? 'g' : 'B';
            step = S4;
        } else if (B == 1 && L == 2 && R == 2) {
            return sOrZ();
        } else {
            step = B == 1 ? S9 : S6;
        }
    } else if (T != 1) {
        step = S7;
    } else {
        if (holes == 0 && L == 1 && R == 2 && g.ColumnScan(2 * W / 3).count == 3
            && g.ColumnScan(W / 3).count == 2)
            return 'G';
        step = B != 1 ? S6 : (L != 1 ? S8 : S4);
    }

    // The chain ends because the only step back is from S6 to S5, and S5 either answers or goes on
    // to S8. From S8 on, steps only move forward.
    for (;;) {
        switch (step) {
        case S4:
            if (R != 2 && R != 3) {
                step = S8;
            } else if (holes >= 1) {
                step = S5;
            } else {
                if (g.ColumnScan(W / 2).count == 3)
                    return 'E';
                step = S6;
            }
            break;
        case S5:
            if (R != 2) {
                step = S8;
                break;
            }
            if (holes == 1)
                return 'e';
            // The bottom run must end in the left third, as a lone stem does: with W = 14, start 1
            // and length 3 give 9 < 14.
            if (3 * (Bl + Bs) - 3 < W && Ll > Y4)
                return 'F';
            // Both bars are short, and the right one starts at most q - 1 rows above the left
            // one's end. The f test applies the same rule to the second right run, the first being
            // its hook.
            if (Ll < q && Rl < q && within(Ls + Ll - Rs))
                return 't';
            if (Ll < q && Rl1 < q && within(Ls + Ll - Rs1))
                return 'f';
            if (g.ColumnScan(W / 2).count == 2) {
                const Runs row = g.RowScan(N / 2);
                return row.start[0] + row.length[0] < W / 2 ? 'c' : 't';
            }
            return edgeColumns(false) ? 't' : '*';
        case S6:
            if (B == 2 && L == 1 && R == 1) {
                // A top run that starts in the left third means a stem at the left, hence R; an A
                // starts further in.
                if (holes == 1)
                    return Ts < W / 3 ? 'R' : 'A';
                if (2 * (Ts + Tl) < W && 4 * N - 8 < 5 * Ll)
                    return 'h';
                // An n needs a top run from the left third to beyond two thirds of the width. With
                // W = 14 it must start by column 4 and end at column 9 or later.
                if (3 * Ts >= W || 2 * W - 4 >= 3 * (Ts + Tl) - 3)
                    return '*';
                return 'n';
            }
            step = (B != 2 && B == 1 && L == 1) ? S5 : S8;
            break;
        case S7:
            if (T == 2 && B == 2 && L == 1 && R == 1) {
                // The row a third of the way down crosses two stems in H, and the diagonal as well
                // in N.
                const int runs = g.RowScan(N / 3).count;
                return runs == 2 ? 'H' : (runs == 3 ? 'N' : '*');
            }
            step = S8;
            break;
        case S8:
            if (holes == 0 && B == 3 && L == 1 && R == 1) {
                const int runs = g.RowScan(N / 2).count;
                return runs == 3 ? 'm' : (runs == 4 ? 'M' : '*');
            }
            if (T == 1 && B == 1 && L == 2 && R == 2)
                return sOrZ();
            step = S9;
            break;
        case S9:
            if (holes == 0 && T == 2) {
                if (B == 1 && L == 1 && R == 1) {
                    // At this row, a little above the middle, the arms of a Y have already joined,
                    // while u and v still show two strokes.
                    const int runs = g.RowScan(I7).count;
                    if (runs == 1)
                        return 'Y';
                    // Looks down the column just right of the first top run. In a u the first ink
                    // there lies in the lower half, in a v higher up; a column without ink reads 0
                    // and gives v.
                    if (runs == 2)
                        return 2 * g.ColumnScan(Ts + Tl).start[0] > N ? 'u' : 'v';
                    return '*';
                }
                if (B == 1 && L == 2 && R == 1)
                    return 'y';
                if (B == 1)
                    return '*';
                if (B == 2 && L == 2 && R == 2)
                    return 'x';
            }
            if (T == 3 && B == 2 && L == 1 && R == 1)
                return 'w';
            // Shapes without holes were answered above, so this catches an x whose strokes enclose
            // a hole.
            if (T == 2 && B == 2 && L == 2 && R == 2)
                return 'x';
            step = S10;
            break;
        case S10:
            if (holes == 1 && T == 1 && B == 1 && L == 2) {
                if (R != 1)
                    return '*';
                // The second left run is the tail of a g, and the hole must end above it. If the
                // hole reaches that row, the gap on the left is taken as a break in an o.
                return f.holeBottom < Ls1 ? 'g' : 'o';
            }
            if (holes == 1 && T == 1) {
                step = S11;
                break;
            }
            if (T == 2) {
                if (B == 1 && L == 2 && R == 1)
                    return 'y';
                if (B == 2 && L == 1 && R == 2 && Ll > Y4)
                    return 'K';
                return '*';
            }
            if (T == 1) {
                step = S11;
                break;
            }
            return '*';
        case S11:
            if (B == 2) {
                if (L != 1 || R != 2)
                    return '*';
                // A long left stem with a hole is R; without one, the top run must end in the left
                // third for k.
                if (Ll > Y4) {
                    if (holes == 1)
                        return 'R';
                    if (3 * Tl + 3 * Ts - 3 < W)
                        return 'k';
                }
                return holes == 1 ? 'Q' : '*';
            }
            if (B != 1)
                return '*';
            if (L == 1 && R == 1) {
                step = S12;
                break;
            }
            return '*';
        case S12:
            if (holes == 1) {
                // A long run on one side is the stem. Where it stands alone at the top the letter
                // is b or d, at the bottom p or q; a ring with no such stem is o.
                if (Ll > Y4) {
                    if (2 * (Ts + Tl) < W)
                        return 'b';
                    if (2 * (Bs + Bl) < W)
                        return 'p';
                }
                if (Rl > Y4) {
                    if (W < 2 * Ts)
                        return 'd';
                    if (W < 2 * Bs)
                        return 'q';
                }
                return 'o';
            }
            if (holes != 0)
                return '*';
            if (edgeColumns(false))
                return 't';
            if (edgeColumns(true))
                return 'f';
            // Long on both sides and narrower than half its height. The tests from here on are
            // tried in order, and the first match wins.
            if (I5 < Ll && I5 < Rl && 2 * (W - 2) < height)
                return 'l';
            // The foot must span over four fifths of the width, and the right edge must stay empty
            // down to about three quarters of the height.
            if (I5 < Ll && 4 * (W - 2) / 5 < Bl && 2 * Ts + 2 * Tl - 2 < W - 2
                && 3 * height < 4 * Rs)
                return 'L';
            if (4 * (W - 2) < 5 * Tl && 3 * Ls + 3 * Ll - 3 < N && 3 * Rs + 3 * Rl - 3 < N
                && W - 2 < 3 * Bs && 3 * Bl < W)
                return 'T';
            // The two differ only in width: for N = 22, W below 7 gives j, anything wider J.
            if (I5 < Rl && Ll < N / 3 && W < N / 3)
                return 'j';
            if (I5 < Rl && Ll < N / 3)
                return 'J';
            if (Ll >= I5 && 2 * N / 5 >= Rs + Rl - 1)
                return 'r';
            return '*';
        }
    }
}

} // namespace

int GrowRegion4(
    unsigned char *map, int width, int height, int x, int y, unsigned char fill, FinePoint *out)
{
    return GrowRegion(map, width, height, x, y, fill, out, false);
}

int GrowRegion8(
    unsigned char *map, int width, int height, int x, int y, unsigned char fill, FinePoint *out)
{
    return GrowRegion(map, width, height, x, y, fill, out, true);
}

namespace {

// Box, glyph map and measures of a component; false when it is rejected.
bool Measure(const FinePoint *points, int count, FineChar *box, std::optional<Glyph> *glyph,
             Features *f)
{
    // Fewer than 6 or more than 1000 pixels are not taken for a letter.
    if (!points || count < 6 || count > 1000)
        return false;
    FineChar &result = *box;
    result.left = result.right = points[0].x;
    result.top = result.bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        result.left = std::min(result.left, points[i].x);
        result.right = std::max(result.right, points[i].x);
        result.top = std::min(result.top, points[i].y);
        result.bottom = std::max(result.bottom, points[i].y);
    }
    const int W = result.right - result.left + 3;
    const int N = result.bottom - result.top + 3;
    // Accepts heights of 6 to 30 pixels, the most the map holds with its margin.
    if (N < 8 || N > 32)
        return false;
    // Too wide for the map but still a valid box: glyph stays empty, and the callers must check
    // it.
    if (W > 32)
        return true;

    glyph->emplace(W, N);
    Glyph &g = **glyph;
    for (int i = 0; i < count; ++i)
        g.Set(points[i].x - result.left + 1, points[i].y - result.top + 1, 1);

    // From 9 pixels of height on, the profiles look three cells deep instead of two, so slightly
    // uneven edges still count as ink.
    const bool tall = N >= 11;
    f->top = g.Profile(
        W - 1, tall, [&](int x, int d) { return g.Ink(x, d); },
        [&](int x, int d) { g.Set(x, d, 1); });
    f->bottom = g.Profile(
        W - 1, tall, [&](int x, int d) { return g.Ink(x, N - 1 - d); },
        [&](int x, int d) { g.Set(x, N - 1 - d, 1); });
    f->left = g.Profile(
        N - 1, tall, [&](int y, int d) { return g.Ink(d, y); },
        [&](int y, int d) { g.Set(d, y, 1); });
    f->right = g.Profile(
        N - 1, tall, [&](int y, int d) { return g.Ink(W - 1 - d, y); },
        [&](int y, int d) { g.Set(W - 1 - d, y, 1); });

    // Background regions: the first one of 3 or more cells is the outside,
    // every further one a hole. Regions are grown over the whole map.
    std::vector<FinePoint> region(kMapSize * kMapSize);
    // Numbering starts at 2 because 1 is ink.
    int number = 2;
    int counted = 0;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < W; ++x) {
            if (g.At(x, y) != 0)
                continue;
            // Background spreads by edges only, so strokes that touch just at a corner still close
            // a hole.
            const int n = GrowRegion4(g.map.data(), kMapSize, kMapSize, x, y,
                static_cast<unsigned char>(number), region.data());
            // Specks of one or two cells are not holes. They stay marked, and the next region
            // reuses their number.
            if (n < 3)
                continue;
            ++counted;
            if (counted == 2) {
                int bottom = region[0].y;
                for (int i = 1; i < n; ++i)
                    bottom = std::max(bottom, region[i].y);
                f->holeBottom = bottom;
            }
            // Stops at 255, the most a cell can hold; a wrap to 0 would make GrowRegion refuse the
            // fill.
            if (number < 255)
                ++number;
        }
    }
    f->holes = std::max(0, counted - 1);
    return true;
}

} // namespace

std::optional<FineChar> FineRecogniseGlyph(const FinePoint *points, int count)
{
    FineChar result;
    std::optional<Glyph> glyph;
    Features f;
    if (!Measure(points, count, &result, &glyph, &f))
        return std::nullopt;
    // A component too wide for the map keeps its box and gets '*', the same code as an
    // unrecognised shape.
    result.code = glyph ? Decide(*glyph, f) : '*';
    return result;
}

std::optional<FineGlyphMeasures> FineMeasureGlyph(const FinePoint *points, int count)
{
    FineChar box;
    std::optional<Glyph> glyph;
    Features f;
    // Without a glyph the features were never measured, so a too wide component gives nothing
    // here, unlike in FineRecogniseGlyph.
    if (!Measure(points, count, &box, &glyph, &f) || !glyph)
        return std::nullopt;
    return FineGlyphMeasures { f.top.count, f.bottom.count, f.left.count, f.right.count,
                               f.holes };
}
