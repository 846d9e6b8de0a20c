/*
 * Edits the alpha channel of one ARGB32 picture and saves the result. SetImage comes first: it
 * drops the previous picture's points, mask and history and sizes the mask the later passes index.
 * Points, mask and polygon mode are shared: TraceBorder and FindEdges turn found pixels into
 * points and mask cells, and Brush, Fill, WhiteBorder, Shadow and AntsPattern work from them.
 * Operations that take an undo step push the picture before their first pixel write. Save encodes
 * what PictureToSave returns and stores PlacementToSave beside it.
 */
#include "pageview/cutoutcore.h"

#include "pageview/shapegeometry.h"
#include "platform/savefile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace {

inline COLORREF ToColorRef(QRgb p)
{
    return COLORREF(qRed(p)) | (COLORREF(qGreen(p)) << 8) | (COLORREF(qBlue(p)) << 16);
}

inline QRgb FromColorRef(COLORREF c, int alpha)
{
    return qRgba(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

// The colour bits stay untouched, even at alpha 0; RestoreBrush depends on that to bring an erased
// pixel back in its own colour.
inline QRgb WithAlpha(QRgb p, int alpha)
{
    return (p & 0x00FFFFFFu) | (QRgb(alpha & 0xFF) << 24);
}

// The crossings of the polygon with each row, counted as the outline
// containment test counts them (an edge covers the rows from its lower y up
// to, not including, its upper y), ascending. A pixel x is inside when an odd
// number of crossings lies right of it, so a whole row is decided in one walk
// instead of one polygon test per pixel. Rows are asked for top to bottom;
// only the edges that cover the row are looked at.
class PolygonRows
{
public:
    PolygonRows(const QPoint *points, int n)
    {
        // The modulo joins the last point to the first, so the polygon closes itself. Horizontal
        // edges cross no row and are left out, which also keeps Row from dividing by zero.
        for (int j = 0; j < n; ++j) {
            const QPoint &a = points[j];
            const QPoint &b = points[(j + 1) % n];
            if (a.y() != b.y())
                m_edges.push_back({ a, b, std::min(a.y(), b.y()), std::max(a.y(), b.y()) });
        }
        std::sort(m_edges.begin(), m_edges.end(),
            [](const Edge &l, const Edge &r) { return l.low < r.low; });
    }

    // y never decreases from one call to the next.
    void Row(int y, std::vector<qint64> *out)
    {
        // Edges are sorted by their lower y, so m_next only moves forward; an edge joins the
        // active list at its low row and leaves at its high row. Going back to an earlier y would
        // miss edges already dropped.
        while (m_next < m_edges.size() && m_edges[m_next].low <= y)
            m_active.push_back(&m_edges[m_next++]);
        std::erase_if(m_active, [y](const Edge *e) { return e->high <= y; });
        out->clear();
        for (const Edge *e : m_active) {
            const qint64 ya = e->a.y(), yb = e->b.y();
            // Worked in 64 bits and truncated: the edge from (0, 0) to (10, 4) crosses row 2 at 0
            // + 2 * 10 / 4 = 5.
            out->push_back(qint64(e->a.x()) + (y - ya) * (qint64(e->b.x()) - e->a.x()) / (yb - ya));
        }
        std::sort(out->begin(), out->end());
    }

private:
    struct Edge
    {
        QPoint a;
        QPoint b;
        int low;
        int high;
    };
    std::vector<Edge> m_edges;
    // These point into m_edges, which therefore must not change once the constructor has sorted
    // it.
    std::vector<const Edge *> m_active;
    size_t m_next = 0;
};

// Calls f(x, inside) for every x in 0..width-1 of a row.
template <typename F> void ForEachInRow(const std::vector<qint64> &crossings, int width, F &&f)
{
    size_t passed = 0;
    const size_t n = crossings.size();
    for (int x = 0; x < width; ++x) {
        // Crossings at or left of x are passed. With crossings 2 and 5, x 0 and 1 have two ahead
        // and are outside, 2 to 4 have one and are inside, and from 5 on none is left. A span thus
        // includes its left crossing but not its right one.
        while (passed < n && crossings[passed] <= x)
            ++passed;
        f(x, ((n - passed) & 1) != 0);
    }
}

// Exact membership of a 24-bit colour in constant time for whole-picture passes.
class ColorBits
{
public:
    explicit ColorBits(const CCutoutColorSet &set)
    {
        if (set.IsEmpty())
            return;
        // 2^18 words of 64 bits give one bit for each of the 2^24 colours, 2 MB in all. Colour 255
        // lies in word 3, bit 63. An empty set allocates nothing, and Contains then answers false.
        m_bits.assign(size_t(1) << 18, 0);
        for (COLORREF c : set.Colors()) {
            if (c <= 0xFFFFFFu)
                m_bits[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
    }
    bool Contains(COLORREF c) const
    {
        return !m_bits.empty() && c <= 0xFFFFFFu && ((m_bits[c >> 6] >> (c & 63)) & 1) != 0;
    }

private:
    std::vector<std::uint64_t> m_bits;
};

// Three rows of the picture around the current one, each copied into a
// buffer with a transparent pixel at both ends, so the whole-picture passes
// read the eight neighbours without bounds checks; rows outside the picture
// are transparent. Moving down one row copies one row.
class RowNeighbours
{
public:
    explicit RowNeighbours(const QImage &image)
        : m_image(image)
        , m_w(image.width())
    {
        for (auto &row : m_rows)
            row.assign(size_t(m_w) + 2, 0);
    }

    void MoveTo(int y)
    {
        // Only a step to the next row can reuse two rows; the first call or a jump loads all
        // three. After the rotation the old top row sits in slot 2 and is overwritten.
        if (m_y != kNone && y == m_y + 1) {
            std::rotate(std::begin(m_rows), std::begin(m_rows) + 1, std::end(m_rows));
            Load(2, y + 1);
        } else {
            for (int i = 0; i < 3; ++i)
                Load(i, y - 1 + i);
        }
        m_y = y;
    }
    QRgb Self(int x) const { return m_rows[1][size_t(x) + 1]; }
    // k 0..7: the neighbours left to right, top to bottom.
    QRgb At(int x, int k) const
    {
        static constexpr int dx[8] = { -1, 0, 1, -1, 1, -1, 0, 1 };
        static constexpr int dy[8] = { 0, 0, 0, 1, 1, 2, 2, 2 };
        return m_rows[dy[k]][size_t(x + 1 + dx[k])];
    }

private:
    static constexpr int kNone = -1000;
    void Load(int slot, int y)
    {
        QRgb *target = m_rows[slot].data() + 1;
        if (y < 0 || y >= m_image.height()) {
            std::fill(target, target + m_w, 0);
            return;
        }
        const auto *source = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        std::copy(source, source + m_w, target);
    }

    // The image is held by reference and read one row ahead, so a pass must not write pixels while
    // it walks; TraceBorder and FindEdges collect points and leave the pixels alone.
    const QImage &m_image;
    int m_w;
    int m_y = kNone;
    std::vector<QRgb> m_rows[3];
};

// Whether a neighbour of pixel x passes the test.
template <typename F> bool AnyNeighbour(const RowNeighbours &pixels, int x, F &&test)
{
    for (int k = 0; k < 8; ++k) {
        if (test(pixels.At(x, k)))
            return true;
    }
    return false;
}

// Points found row by row join the list in the column-by-column order the
// passes keep, each with its mask cell set.
void AddFoundPoints(std::vector<QPoint> found, int width, std::vector<std::uint8_t> *mask,
    std::vector<QPoint> *points)
{
    // The order matters later: AntsPattern counts its runs along the list, and PaintAround lets
    // the earlier point win a pixel.
    std::sort(found.begin(), found.end(), [](const QPoint &a, const QPoint &b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    for (const QPoint &pt : found) {
        (*mask)[size_t(pt.y()) * size_t(width) + size_t(pt.x())] = 1;
        points->push_back(pt);
    }
}

} // namespace

CCutoutWork::CCutoutWork() = default;
CCutoutWork::~CCutoutWork() = default;

bool CCutoutWork::SetImage(
    const QImage &picture, const QString &path, int nLeft, int nTop, bool bExisting)
{
    // Everything tied to the previous picture is reset before the new one is checked, so a refused
    // picture leaves the object empty rather than half old. Settings and page width are kept.
    // SetSelection and SetStoredPlacement have to follow this call, because it discards what they
    // set.
    m_strPath = path;
    m_nLeft = nLeft;
    m_nTop = nTop;
    m_bStoredPlacement = false;
    m_bStoredSmall = false;
    m_points.clear();
    m_bPolygonMode = true;
    m_keep.Clear();
    m_erase.Clear();
    m_undo.clear();
    m_redo.clear();
    m_selection = QImage();
    m_nAntsPhase = 0;
    m_image = QImage();
    m_pMask.clear();
    if (picture.isNull())
        return false;

    m_image = picture.convertToFormat(QImage::Format_ARGB32);
    if (m_image.isNull())
        return false;
    // A fresh crop starts fully transparent whatever the page picture holds,
    // so only the outlined shapes become opaque; a reopened cut-out keeps
    // its alpha, and one saved without alpha opens opaque.
    if (!bExisting) {
        const int w = m_image.width(), h = m_image.height();
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = WithAlpha(row[x], 0);
        }
    }
    m_pMask.assign(size_t(m_image.width()) * size_t(m_image.height()), 0);
    return true;
}

void CCutoutWork::SetSelection(const QImage &selection)
{
    if (selection.isNull() || selection.size() != m_image.size()) {
        m_selection = QImage();
        return;
    }
    m_selection = selection.convertToFormat(QImage::Format_Grayscale8);
}

void CCutoutWork::AddPolygonToSelection(
    QImage *selection, QSize size, const QVector<QPoint> &polygon)
{
    if (!selection || size.isEmpty() || polygon.size() < 3)
        return;
    if (selection->isNull() || selection->size() != size) {
        *selection = QImage(size, QImage::Format_Grayscale8);
        if (selection->isNull())
            return;
        selection->fill(0);
    } else if (selection->format() != QImage::Format_Grayscale8) {
        *selection = selection->convertToFormat(QImage::Format_Grayscale8);
    }
    std::vector<qint64> crossings;
    PolygonRows rows(polygon.constData(), int(polygon.size()));
    for (int y = 0; y < size.height(); ++y) {
        rows.Row(y, &crossings);
        if (crossings.empty())
            continue;
        uchar *row = selection->scanLine(y);
        ForEachInRow(crossings, size.width(), [row](int x, bool inside) {
            if (inside)
                row[x] = 255;
        });
    }
}

bool CCutoutWork::Contains(int x, int y) const
{
    return x >= 0 && y >= 0 && x < m_image.width() && y < m_image.height();
}

QRgb CCutoutWork::PixelAt(int x, int y) const
{
    if (!Contains(x, y))
        return 0;
    return reinterpret_cast<const QRgb *>(m_image.constScanLine(y))[x];
}

int CCutoutWork::Alpha(int x, int y) const
{
    return qAlpha(PixelAt(x, y));
}

COLORREF CCutoutWork::ColorAt(int x, int y) const
{
    return ToColorRef(PixelAt(x, y));
}

int CCutoutWork::MaskAt(int x, int y) const
{
    if (!Contains(x, y) || m_pMask.empty())
        return 0;
    return m_pMask[size_t(y) * size_t(m_image.width()) + size_t(x)];
}

void CCutoutWork::ApplyShapeAlpha(std::uint8_t nAlpha, const ShapeGeometry &shape)
{
    if (m_image.isNull())
        return;
    // No shape reaches outside its box, so only the box is tested.
    const int x0 = std::max(0, shape.nLeft - m_nLeft);
    // The box is moved from page to picture coordinates and cut to the picture, both ends
    // included. With m_nLeft 100, a shape from 90 to 130 gives x 0 to 30. A shape wholly outside
    // leaves the upper end below the lower, and nothing is tested.
    const int x1 = std::min(m_image.width() - 1, shape.nRight - m_nLeft);
    const int y0 = std::max(0, shape.nTop - m_nTop);
    const int y1 = std::min(m_image.height() - 1, shape.nBottom - m_nTop);
    for (int y = y0; y <= y1; ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        const uchar *sel = m_selection.isNull() ? nullptr : m_selection.constScanLine(y);
        for (int x = x0; x <= x1; ++x) {
            if (sel && sel[x] == 0)
                continue;
            if (HitTestShape(x + m_nLeft, y + m_nTop, shape))
                row[x] = WithAlpha(row[x], nAlpha);
        }
    }
}

bool CCutoutWork::RemoveLastPoint()
{
    if (m_points.empty())
        return false;
    m_points.pop_back();
    return true;
}

void CCutoutWork::ClearMask()
{
    std::fill(m_pMask.begin(), m_pMask.end(), 0);
}

void CCutoutWork::Escape()
{
    m_points.clear();
    m_keep.Clear();
    m_erase.Clear();
    m_bPolygonMode = true;
}

QRect CCutoutWork::EraseBrush(int cx, int cy, double zoom, int offsetX, bool bSingleClick)
{
    return Brush(cx, cy, zoom, offsetX, true, bSingleClick);
}

QRect CCutoutWork::RestoreBrush(int cx, int cy, double zoom, int offsetX, bool bSingleClick)
{
    return Brush(cx, cy, zoom, offsetX, false, bSingleClick);
}

// Walks the brush square in view pixels and maps each to a picture pixel, so the brush keeps its
// size on screen at any zoom. At zoom 2 several view pixels reach the same picture pixel; the
// alpha tests and the colour set make the repeats harmless. Changed pixels leave their colour in
// the keep or erase set for the later classification. A stroke pushes no undo step.
QRect CCutoutWork::Brush(int cx, int cy, double zoom, int offsetX, bool bErase, bool bSingleClick)
{
    if (m_image.isNull())
        return QRect();
    const int r = std::clamp(m_settings.nBrushWidth, 0, CutoutLimits::MaxBrushWidth);
    const bool round = m_settings.nBrushType == 1;
    // Outside polygon mode, with points present, the brush also edits the border: erasing clears
    // mask cells, restoring sets them.
    const bool borderWork = !m_bPolygonMode && !m_points.empty();
    const int width = m_image.width();
    QRect changed;
    std::unordered_set<qint64> touched; // border points to take out of the list
    const auto key = [](int x, int y) { return (qint64(x) << 32) | quint32(y); };

    // Both loops leave out the far end: radius 5 covers offsets -5 to 4, which is 10 by 10 view
    // pixels.
    for (int j = cy - r; j < cy + r; ++j) {
        for (int i = cx - r; i < cx + r; ++i) {
            if (round && !PointInEllipse(cx, cy, r, r, i, j))
                continue;
            const QPoint p = CutoutViewToPicture(i, j, zoom, offsetX);
            if (!Contains(p.x(), p.y()))
                continue;
            QRgb &pixel = reinterpret_cast<QRgb *>(m_image.scanLine(p.y()))[p.x()];
            const int alpha = qAlpha(pixel);
            bool hit = false;
            if (bErase) {
                if (alpha != 0) {
                    m_erase.Add(ToColorRef(pixel));
                    pixel = WithAlpha(pixel, 0);
                    hit = true;
                }
            } else if (bSingleClick ? alpha == 0 : alpha != 255) {
                m_keep.Add(ToColorRef(pixel));
                pixel = WithAlpha(pixel, 255);
                hit = true;
            }
            if (borderWork) {
                std::uint8_t &cell = m_pMask[size_t(p.y()) * size_t(width) + size_t(p.x())];
                const std::uint8_t wanted = bErase ? 0 : 1;
                if (cell != wanted) {
                    cell = wanted;
                    hit = true;
                }
                if (!bSingleClick)
                    touched.insert(key(p.x(), p.y()));
            }
            if (hit)
                changed |= QRect(p, QSize(1, 1));
        }
    }

    if (borderWork) {
        if (bSingleClick) {
            const QPoint release = CutoutViewToPicture(cx, cy, zoom, offsetX);
            const auto it = std::find(m_points.begin(), m_points.end(), release);
            if (it != m_points.end()) {
                m_points.erase(it);
                changed |= QRect(release, QSize(1, 1));
            }
        } else if (!touched.empty()) {
            // The first point equal to each brushed pixel leaves the list.
            std::vector<QPoint> kept;
            kept.reserve(m_points.size());
            // One walk over the list replaces a search for each brushed pixel.
            for (const QPoint &pt : m_points) {
                const auto it = touched.find(key(pt.x(), pt.y()));
                if (it != touched.end()) {
                    touched.erase(it);
                    changed |= QRect(pt, QSize(1, 1));
                } else {
                    kept.push_back(pt);
                }
            }
            m_points.swap(kept);
        }
    }
    return changed;
}

bool CCutoutWork::Fill(QPoint releasePixel, std::uint8_t level)
{
    if (m_image.isNull() || m_points.empty())
        return false;
    const int w = m_image.width(), h = m_image.height();
    if (m_bPolygonMode) {
        PushUndo();
        const int n = int(m_points.size());
        // The release pixel fixes the side once, and each row is then filled where its pixels lie
        // on that side. It may lie outside the picture here, unlike in border mode.
        const bool inside0
            = PointInPolygon(m_points.data(), releasePixel.x(), releasePixel.y(), n, 0, 0);
        std::vector<qint64> crossings;
        PolygonRows rows(m_points.data(), n);
        for (int y = 0; y < h; ++y) {
            rows.Row(y, &crossings);
            auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            ForEachInRow(crossings, w, [&](int x, bool inside) {
                if (inside == inside0)
                    row[x] = WithAlpha(row[x], level);
            });
        }
        m_points.clear();
        return true;
    }

    const int cx = releasePixel.x(), cy = releasePixel.y();
    // Border mode starts from the mask column of this pixel, so it has to lie inside. The test
    // comes before PushUndo so that a refused fill leaves no undo step.
    if (!Contains(cx, cy))
        return false;
    PushUndo();
    // Each row starts at column cx and spreads both ways until a cell of 1: with cx 4 and cells
    // set at 1 and 7, pixels 2 to 6 are filled. A row whose cell at cx is 1 ends the walk in that
    // direction, and parts of a row behind a border cell are not reached.
    const auto fillRow = [&](int y) {
        if (m_pMask[size_t(y) * size_t(w) + size_t(cx)] == 1)
            return false;
        auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        const std::uint8_t *mask = &m_pMask[size_t(y) * size_t(w)];
        for (int x = cx; x >= 0 && mask[x] != 1; --x)
            row[x] = WithAlpha(row[x], level);
        for (int x = cx + 1; x < w && mask[x] != 1; ++x)
            row[x] = WithAlpha(row[x], level);
        return true;
    };
    for (int y = cy; y < h && fillRow(y); ++y) { }
    for (int y = cy - 1; y >= 0 && fillRow(y); --y) { }
    return true;
}

// The ranges are a snapshot: once a brush has added colours they are stale until this runs again.
// Resetting to Ranges() first leaves an empty set with maxima of -1, which marks it as having no
// range.
void CCutoutWork::PrepareClassification()
{
    const auto take = [](const CCutoutColorSet &set, Ranges *r) {
        *r = Ranges();
        if (set.IsEmpty())
            return;
        r->minB = set.MinBlue();
        r->maxB = set.MaxBlue();
        r->minG = set.MinGreen();
        r->maxG = set.MaxGreen();
        r->minR = set.MinRed();
        r->maxR = set.MaxRed();
        r->avgB = set.AverageBlue();
        r->avgG = set.AverageGreen();
        r->avgR = set.AverageRed();
    };
    take(m_keep, &m_keepRanges);
    take(m_erase, &m_eraseRanges);
}

bool CCutoutWork::ClassifyColor(COLORREF color) const
{
    return ClassifyByRanges(color, m_keep.Contains(color), m_erase.Contains(color));
}

// Exact membership beats the ranges, and the keep set is asked first, so a colour sampled by both
// brushes is kept. The caller supplies the two flags, which lets a whole-picture pass use
// ColorBits instead of a hash lookup per pixel.
bool CCutoutWork::ClassifyByRanges(COLORREF color, bool bInKeep, bool bInErase) const
{
    if (bInKeep)
        return true;
    if (bInErase)
        return false;
    const int t = m_settings.nTolerance;
    const int R = int(color & 0xFF), G = int((color >> 8) & 0xFF), B = int((color >> 16) & 0xFF);
    // An empty set has no range (its maxima lie below its minima).
    const auto near = [t](const Ranges &r, int b, int g, int rd) {
        if (r.maxB < r.minB)
            return false;
        // One channel within reach is enough. With tolerance 32 and sampled blue from 100 to 120,
        // blue 140 lies in 68 to 152 and counts as near whatever green and red are.
        return (b >= r.minB - t && b <= r.maxB + t) || (g >= r.minG - t && g <= r.maxG + t)
            || (rd >= r.minR - t && rd < r.maxR + t);
    };
    switch (m_settings.nPriorityMode) {
    // Mode 0 keeps only what is near the keep set, mode 1 keeps what is not near the erase set. A
    // colour near neither is therefore erased in mode 0 and kept in mode 1.
    case 0:
        return near(m_keepRanges, B, G, R);
    case 1:
        return !near(m_eraseRanges, B, G, R);
    default: {
        const Ranges &k = m_keepRanges, &e = m_eraseRanges;
        const auto close = [t](int v, int kv, int ev) {
            return std::abs(std::abs(v - kv) - std::abs(v - ev)) <= t;
        };
        return close(B, k.avgB, e.avgB) && close(G, k.avgG, e.avgG) && close(R, k.avgR, e.avgR);
    }
    }
}

bool CCutoutWork::ApplyColorSelection()
{
    if (m_image.isNull() || m_keep.IsEmpty() || m_erase.IsEmpty())
        return false;
    // The brushes may have added colours since the last call, so the ranges are taken afresh.
    PrepareClassification();
    PushUndo();
    const ColorBits keep(m_keep), erase(m_erase);
    const int w = m_image.width(), h = m_image.height();
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const COLORREF c = ToColorRef(row[x]);
            if (!ClassifyByRanges(c, keep.Contains(c), erase.Contains(c)))
                row[x] = WithAlpha(row[x], 0);
        }
    }
    // Leaving polygon mode makes a later Fill run against the mask.
    m_bPolygonMode = false;
    return true;
}

void CCutoutWork::TraceBorder()
{
    m_bPolygonMode = false;
    if (m_image.isNull())
        return;
    const int w = m_image.width(), h = m_image.height();
    std::vector<QPoint> found;
    RowNeighbours pixels(m_image);
    for (int y = 1; y < h; ++y) {
        const std::uint8_t *mask = &m_pMask[size_t(y) * size_t(w)];
        pixels.MoveTo(y);
        for (int x = 1; x < w; ++x) {
            // A border point is a transparent pixel that touches a non-transparent one, so the
            // ring lies outside the subject. Cells already marked are passed over, so a second run
            // adds no point twice.
            if (mask[x] == 0 && qAlpha(pixels.Self(x)) == 0
                && AnyNeighbour(pixels, x, [](QRgb q) { return qAlpha(q) != 0; }))
                found.emplace_back(x, y);
        }
    }
    AddFoundPoints(std::move(found), w, &m_pMask, &m_points);
}

// Values from 0 to 360 pass unchanged, 360 included. -30 becomes 330, because % keeps the sign in
// C++ and 360 is then added; 390 becomes 30.
int CCutoutWork::NormaliseShadowAngle(int angle)
{
    if (angle < 0) {
        angle %= 360;
        if (angle < 0)
            angle += 360;
    } else if (angle > 360) {
        angle %= 360;
    }
    return angle;
}

// Decides whether a shadow pixel belongs at (x, y): a non-transparent pixel has to lie on the side
// the angle selects, within the shadow width. The caller passes the cosine so that it is computed
// once per pass.
bool CCutoutWork::ShadowDirection(int x, int y, int angle, double cosTheta) const
{
    const int w = m_image.width();
    const int reach = m_settings.nShadowWidth;
    if ((angle >= 0 && angle < 90) || (angle >= 270 && angle < 360)) {
        // The row is truncated: at y 10 and angle 30 the cosine 0.866 gives int(9.13) = 9, the row
        // above. With a shadow width of 3, x 20 then tests columns 20 to 23.
        const int row = int(y - cosTheta);
        for (int xs = x; xs < w && xs - x <= reach; ++xs) {
            if (Alpha(xs, row) != 0)
                return true;
        }
        return false;
    }
    const int row = int(y + cosTheta);
    for (int xs = x; xs >= 0 && x - xs <= reach; --xs) {
        if (Alpha(xs, row) != 0)
            return true;
    }
    return false;
}

void CCutoutWork::FindEdges(int purpose)
{
    m_bPolygonMode = false;
    if (m_image.isNull())
        return;
    const int w = m_image.width(), h = m_image.height();
    std::vector<QPoint> found;
    RowNeighbours pixels(m_image);

    if (purpose == 1) {
        // ShadowDirection compares the angle with ranges inside one turn, so it is brought there
        // first; the normalised value stays in the settings.
        m_settings.nShadowAngle = NormaliseShadowAngle(m_settings.nShadowAngle);
        const int angle = m_settings.nShadowAngle;
        const double cosTheta = std::cos(angle * 3.1415927 / 180);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *mask = &m_pMask[size_t(y) * size_t(w)];
            pixels.MoveTo(y);
            for (int x = 0; x < w; ++x) {
                if (mask[x] != 0 || qAlpha(pixels.Self(x)) != 0)
                    continue;
                // The shadow grows from pure white pixels only, the colour WhiteBorder paints, so
                // a cut-out without white at its rim gets none.
                const bool nearWhite = AnyNeighbour(pixels, x,
                    [](QRgb q) { return qAlpha(q) != 0 && (q & 0xFFFFFFu) == 0xFFFFFFu; });
                if (nearWhite && ShadowDirection(x, y, angle, cosTheta))
                    found.emplace_back(x, y);
            }
        }
    } else {
        const ColorBits keep(m_keep), erase(m_erase);
        const int t = m_settings.nTolerance & 0xFF;
        for (int y = 0; y < h; ++y) {
            std::uint8_t *mask = &m_pMask[size_t(y) * size_t(w)];
            pixels.MoveTo(y);
            for (int x = 0; x < w; ++x) {
                if (mask[x] != 0)
                    continue;
                const QRgb c = pixels.Self(x);
                const COLORREF colour = ToColorRef(c);
                if (keep.Contains(colour)) {
                    mask[x] = 1; // a keep colour bounds the fill without a point
                    continue;
                }
                // A pixel in an erase colour or without alpha is no edge, so the points of this
                // pass lie on visible pixels, unlike the ring TraceBorder finds.
                if (erase.Contains(colour) || qAlpha(c) == 0)
                    continue;
                const int r = qRed(c), g = qGreen(c), b = qBlue(c);
                // Not interior: a transparent neighbour, or one that differs
                // by more than the tolerance in all three channels.
                if (AnyNeighbour(pixels, x, [&](QRgb q) {
                        // With tolerance 32, differences of 40, 40 and 10 make no edge because
                        // blue stays within it. Positions outside the picture read as transparent,
                        // so a pixel on the picture's rim that gets this far becomes a point.
                        return qAlpha(q) == 0
                            || (std::abs(qRed(q) - r) > t && std::abs(qGreen(q) - g) > t
                                && std::abs(qBlue(q) - b) > t);
                    }))
                    found.emplace_back(x, y);
            }
        }
    }
    AddFoundPoints(std::move(found), w, &m_pMask, &m_points);
}

// Draws four strokes through each point, across, down and along both diagonals, with k running
// from -n to n - 1. Only pixels of alpha 0 are painted, so visible parts of the picture are not
// covered, and where strokes meet the first visible one decides the shade.
void CCutoutWork::PaintAround(const std::vector<QPoint> &points, int n, bool bShadow)
{
    const int w = m_image.width(), h = m_image.height();
    for (const QPoint &pt : points) {
        const int x = pt.x(), y = pt.y();
        for (int k = -n; k < n; ++k) {
            if (x + k < 0 || x + k > w || y + k < 0 || y + k > h)
                continue;
            // Shadow alpha fades from 128 at the point: for n 3 the step is 128 / 3 = 42, giving
            // 128, 86, 44 and 2 at distances 0 to 3. With n 0 the loop does not run, so nothing
            // divides by zero.
            const int alpha = bShadow ? (128 - std::abs(k) * (128 / n)) & 0xFF : 255;
            const QRgb colour = bShadow ? qRgba(0, 0, 0, alpha) : qRgba(255, 255, 255, 255);
            const QPoint targets[4]
                = { { x + k, y }, { x, y + k }, { x + k, y + k }, { x - k, y + k } };
            for (const QPoint &q : targets) {
                if (Contains(q.x(), q.y()) && Alpha(q.x(), q.y()) == 0)
                    reinterpret_cast<QRgb *>(m_image.scanLine(q.y()))[q.x()] = colour;
            }
        }
    }
}

bool CCutoutWork::WhiteBorder()
{
    if (m_image.isNull())
        return false;
    if (m_points.empty())
        TraceBorder();
    if (m_points.empty())
        return false;
    // Tracing changes points and mask but no pixel, so the undo step can wait until points are
    // known to exist.
    PushUndo();
    const int n = std::clamp(m_settings.nWhiteBorder, 0, CutoutLimits::MaxWhiteBorder);
    PaintAround(m_points, n, false);
    return true;
}

bool CCutoutWork::Shadow()
{
    if (m_image.isNull())
        return false;
    // Points left from earlier passes would get a shadow of their own, so they go first. Their
    // mask cells stay set, and FindEdges passes those over.
    m_points.clear();
    FindEdges(1);
    const int n = std::clamp(m_settings.nShadowWidth, 0, CutoutLimits::MaxShadowWidth);
    // No pixel has changed yet, so no undo step is needed, but FindEdges has already left polygon
    // mode and normalised the angle.
    if (m_points.empty() || n <= 0)
        return false;
    PushUndo();
    PaintAround(m_points, n, true);
    return true;
}

bool CCutoutWork::Background()
{
    if (m_image.isNull())
        return false;
    PushUndo();
    const QRgb fill = FromColorRef(m_settings.crBackground, 255);
    const int w = m_image.width(), h = m_image.height();
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Only fully transparent pixels take the colour: a shadow pixel of alpha 86 stays
            // partly transparent. The colour hidden under a filled pixel is overwritten, and Undo
            // brings it back.
            if (qAlpha(row[x]) == 0)
                row[x] = fill;
        }
    }
    return true;
}

int CCutoutWork::UndoLimit() const
{
    const qint64 bytes = std::max<qint64>(1, m_image.sizeInBytes());
    // A picture of 4000 x 3000 takes 48,000,000 bytes, and 268,435,456 / 48,000,000 allows 5
    // steps; one of 1000 x 800 would allow 83 and is held to 32.
    return int(std::clamp<qint64>(MaxUndoBytes / bytes, 1, MaxUndoSteps));
}

namespace {

// Newest first; the oldest entries go once the list is longer than limit.
void PushBounded(std::deque<QImage> *list, const QImage &image, int limit)
{
    list->push_front(image);
    while (int(list->size()) > limit)
        list->pop_back();
}

// The newest picture of `from` replaces the current one, which becomes the
// newest of `to`.
bool StepHistory(QImage *image, std::deque<QImage> *from, std::deque<QImage> *to, int limit)
{
    if (from->empty())
        return false;
    // The current picture has to be stored before the next line overwrites it. Only the picture
    // travels through the history; points, mask and colour sets stay as they are.
    PushBounded(to, *image, limit);
    *image = from->front();
    from->pop_front();
    return true;
}

} // namespace

void CCutoutWork::PushUndo()
{
    // The copy is shared until the operation writes the first pixel.
    PushBounded(&m_undo, m_image, UndoLimit());
}

bool CCutoutWork::Undo()
{
    return StepHistory(&m_image, &m_undo, &m_redo, UndoLimit());
}

bool CCutoutWork::Redo()
{
    return StepHistory(&m_image, &m_redo, &m_undo, UndoLimit());
}

CutoutAntsPixels CCutoutWork::AntsPattern(double zoom, int offsetX) const
{
    CutoutAntsPixels out;
    // A local copy, so painting does not advance the phase; AdvanceAntsPhase does. Phase 2 gives
    // two white, four black, four white and so on. The count runs on across segments, so the
    // pattern does not restart at a corner.
    int counter = m_nAntsPhase;
    // Raised before each pixel, back to 0 once it reaches 8: runs of four
    // white and four black that move with the phase.
    const auto next = [&counter]() {
        ++counter;
        const bool white = counter <= 4;
        if (counter >= 8)
            counter = 0;
        return white;
    };
    const auto view
        = [&](const QPoint &p) { return CutoutPictureToView(p.x(), p.y(), zoom, offsetX); };
    if (m_bPolygonMode) {
        for (size_t i = 0; i + 1 < m_points.size(); ++i) {
            // Walks the segment like a line drawn up to, not including, its end.
            const QPoint a = view(m_points[i]), b = view(m_points[i + 1]);
            const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
            const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
            int err = dx + dy, x = a.x(), y = a.y();
            while (x != b.x() || y != b.y()) {
                (next() ? out.white : out.black).append(QPoint(x, y));
                // e2 is taken once because both tests need the error as it was before either step.
                // From (0, 0) to (3, 1) this plots (0, 0), (1, 0) and (2, 1).
                const int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y += sy;
                }
            }
        }
        return out;
    }
    for (size_t i = 1; i < m_points.size(); ++i) {
        // A point whose cell the brush has cleared is passed over and does not advance the count.
        if (MaskAt(m_points[i].x(), m_points[i].y()) != 1)
            continue;
        if (next())
            out.white.append(view(m_points[i - 1]));
        else
            out.black.append(view(m_points[i]));
    }
    return out;
}

// Has to follow SetImage, which resets the stored placement. From here on the position is in the
// standard of the ini, and its bSmall is written back unchanged.
void CCutoutWork::SetStoredPlacement(const CutoutPlacement &placement)
{
    m_nLeft = placement.left;
    m_nTop = placement.top;
    m_bStoredSmall = placement.bSmall;
    m_bStoredPlacement = true;
}

QImage CCutoutWork::PictureToSave() const
{
    // The condition has to agree with the branches of PlacementToSave, or the ini would give a
    // size the PNG does not have. Fast scaling picks existing pixels and does not blend them, so
    // no new half-transparent rim appears. On an 800-pixel page a width of 101 becomes 50.
    if (m_settings.bSmallPicture && m_nPageWidth > 0 && !m_bStoredPlacement && !m_image.isNull())
        return m_image.scaled(ScaledCutoutSize(m_image.size(), m_nPageWidth), Qt::IgnoreAspectRatio,
            Qt::FastTransformation);
    return m_image;
}

CutoutPlacement CCutoutWork::PlacementToSave() const
{
    CutoutPlacement p;
    if (m_bStoredPlacement) {
        p = { m_nLeft, m_nTop, m_image.width(), m_image.height(), m_bStoredSmall };
    } else if (m_settings.bSmallPicture && m_nPageWidth > 0) {
        const QPoint pos = ScaledCutoutPosition(QPoint(m_nLeft, m_nTop), m_nPageWidth);
        const QSize size = ScaledCutoutSize(m_image.size(), m_nPageWidth);
        p = { pos.x(), pos.y(), size.width(), size.height(), true };
    } else {
        p = { m_nLeft, m_nTop, m_image.width(), m_image.height(), false };
    }
    return p;
}

bool CCutoutWork::Save(QString *error) const
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_strPath.isEmpty())
        return fail(QStringLiteral("没有指定抠图文件名"));
    if (m_image.isNull())
        return fail(QStringLiteral("没有可保存的图片"));
    // The PNG is encoded in memory first, so a failed encoding leaves a file already at the path
    // untouched.
    const QImage picture = PictureToSave();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture))
        return fail(QStringLiteral("无法生成PNG图片%1:%2").arg(m_strPath, writer.errorString()));
    const QString folder = QFileInfo(m_strPath).absolutePath();
    QString why;
    if (!MakePathContained(folder, WriteRoot(), &why))
        return fail(QStringLiteral("无法创建文件夹%1:%2").arg(folder, why));
    if (!WriteFileAtomically(m_strPath, WriteRoot(), bytes, &why))
        return fail(QStringLiteral("无法保存图片%1:%2").arg(m_strPath, why));
    // The ini goes last so that it does not describe a picture that was not written. If this step
    // fails, the new PNG is already in place.
    return WriteCutoutIni(m_strPath, PlacementToSave(), error);
}
