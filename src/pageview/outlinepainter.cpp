/*
 * Paints the layers over the page pictures and keeps finished images of the parts that are slow to
 * draw. PaintLayers runs the layers from bottom to top; list rows pass through DrawOutlineRow,
 * which parses the row and hands it to DrawShape and DrawNumberLabel. Ellipses reach
 * OutlinePaintCache through strokeCached, labels go there directly, and straight figures are
 * stroked each time. Shapes arrive in picture pixels and become view pixels in map or pageRect,
 * which the low-level helpers expect. PrepareOutlines walks the same row path with m_prepareOnly
 * set, so it fills the cache under the same keys a later paint looks up.
 */
#include "pageview/outlinepainter.h"

#include "pageview/outlinelist.h"
#include "pageview/shapegeometry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <cmath>
#include <numbers>

namespace {

constexpr COLORREF kNeverDraw = 0xFFFFFFFF;
// Height and least width of a label in view pixels; it has to hold the 14-pixel font set in the
// COutlinePainter constructor.
constexpr int kLabelSize = 20;
// Numbers of a few pages; beyond that the labels are laid out anew.
constexpr int kMaxLabels = 4096;
// Larger figures are stroked directly: few of them fit in a view, and their
// pictures would cost more memory than their strokes cost time.
constexpr int kMaxStrokeArea = 320 * 320;
// Limit for all strokes together. At pixel ratio 1 a 320 by 320 picture takes 409600 bytes, so 81
// of that size fit; at ratio 2 each takes four times as much.
constexpr qint64 kMaxStrokeBytes = 32 * 1024 * 1024;

// The black square with the white number from its top-left corner.
QSize labelSize(const QString &text, const QFont &font)
{
    // The 4 extra pixels leave 2 on each side of the text, matching the shift of 2 in drawLabel. A
    // text 16 wide gives 20, one 30 wide gives 34.
    return QSize(std::max(kLabelSize, QFontMetrics(font).horizontalAdvance(text) + 4), kLabelSize);
}

void drawLabel(QPainter &painter, const QString &text, const QFont &font, QPoint topLeft)
{
    const QRect square(topLeft, labelSize(text, font));
    painter.fillRect(square, Qt::black);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(square.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Appends the raw bytes of each int. All values have the same size, so no separator is needed as
// long as callers keep a fixed order; the bytes suit a key in memory, not a stored format.
void appendInts(QByteArray *key, std::initializer_list<int> values)
{
    for (int value : values)
        key->append(reinterpret_cast<const char *>(&value), sizeof value);
}

QPen solidPen(COLORREF colour, int width)
{
    // Mitred joins keep the corners of rectangles sharp, and the square cap carries an open line
    // half a pen width past its ends. Width 0, which negative widths also become, is Qt's cosmetic
    // pen, one device pixel wide.
    QPen pen(colorFromColorRef(colour));
    pen.setWidth(std::max(width, 0));
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

} // namespace

// Runs before every lookup, because neither the pixel ratio nor the font is part of a key.
// Pictures are made in device pixels, so a new ratio empties both tables; a new font spoils only
// the labels. Stroke passes no font and so leaves the labels alone.
void OutlinePaintCache::keep(qreal pixelRatio, const QFont *font)
{
    if (pixelRatio != m_pixelRatio) {
        Clear();
        m_pixelRatio = pixelRatio;
    }
    // Compared by their properties: a font's key is a text made anew at
    // every call, which costs more than copying a label.
    if (font && !(*font == m_font)) {
        m_labels.clear();
        m_labelBytes = 0;
        m_font = *font;
    }
}

// The result refers to an entry of the table, and a later call may clear the table or move its
// entries, so use it before asking for another label.
const QImage &OutlinePaintCache::Label(const QString &text, const QFont &font, qreal pixelRatio)
{
    keep(pixelRatio, &font);
    const auto found = m_labels.constFind(text);
    if (found != m_labels.cend())
        return *found;
    // Reached only on a miss, so a label already present never empties the table, and the table
    // never holds more than kMaxLabels entries.
    if (m_labels.size() >= kMaxLabels) {
        m_labels.clear();
        m_labelBytes = 0;
    }
    const QSize size = labelSize(text, font);
    // Opaque like the square, so the text is smoothed as on the view itself.
    QImage label(size * pixelRatio, QImage::Format_RGB32);
    // With the ratio set, drawLabel can keep working in view pixels: at ratio 2 a 20 by 20 label
    // is drawn into 40 by 40 device pixels.
    label.setDevicePixelRatio(pixelRatio);
    QPainter painter(&label);
    drawLabel(painter, text, font, QPoint());
    painter.end();
    m_labelBytes += label.sizeInBytes();
    return *m_labels.insert(text, label);
}

// draw runs only on a miss and before the call returns, so it may capture locals by reference.
// Whatever it depends on must be in the key, or a picture made for another figure comes back. The
// returned reference is as short-lived as the one from Label.
const QImage &OutlinePaintCache::Stroke(const QByteArray &key, QSize size, qreal pixelRatio,
    const std::function<void(QPainter &)> &draw)
{
    keep(pixelRatio, nullptr);
    const auto found = m_strokes.constFind(key);
    if (found != m_strokes.cend())
        return *found;
    QImage stroke(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    stroke.setDevicePixelRatio(pixelRatio);
    // A new QImage holds undefined pixels, and those the stroke leaves out must let the page show
    // through.
    stroke.fill(Qt::transparent);
    QPainter painter(&stroke);
    painter.setRenderHint(QPainter::Antialiasing, false);
    draw(painter);
    painter.end();
    // The whole table is dropped rather than single entries. This happens before the insert, so
    // the new stroke survives and the byte count matches what the table holds.
    if (m_strokeBytes + stroke.sizeInBytes() > kMaxStrokeBytes) {
        m_strokes.clear();
        m_strokeBytes = 0;
    }
    m_strokeBytes += stroke.sizeInBytes();
    return *m_strokes.insert(key, stroke);
}

void OutlinePaintCache::Clear()
{
    m_labels.clear();
    m_strokes.clear();
    m_labelBytes = 0;
    m_strokeBytes = 0;
}

qint64 OutlinePaintCache::Bytes() const
{
    return m_labelBytes + m_strokeBytes;
}

// The painter, settings and geometry are held by reference and must outlive this object. Clip,
// transform and pixel ratio are read once here, so set them on the painter beforehand; a later
// change would leave m_visible and m_cacheable out of date. Antialiasing stays off on the caller's
// painter afterwards.
COutlinePainter::COutlinePainter(QPainter &painter, const OutlineDisplaySettings &settings,
    const CViewGeometry &geometry, OutlinePaintCache *cache)
    : m_painter(painter)
    , m_settings(settings)
    , m_geometry(geometry)
    , m_cache(cache)
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_labelFont.setPixelSize(14);
    if (m_painter.hasClipping())
        m_visible = m_painter.clipBoundingRect().toAlignedRect();
    // A copy lands on the pixels its stroke would cover only under a shift
    // by whole device pixels.
    const QTransform transform = m_painter.deviceTransform();
    const qreal ratio = m_painter.device() ? m_painter.device()->devicePixelRatio() : 1.0;
    m_pixelRatio = ratio;
    // Rotation, shear, any scaling beyond the device ratio, a fractional shift and a fractional
    // ratio all rule out copying. At ratio 2 a shift of 10 device pixels qualifies and one of 10.5
    // does not; a ratio of 1.25 never does.
    m_cacheable = transform.type() <= QTransform::TxScale && transform.m11() == ratio
        && transform.m22() == ratio && transform.dx() == std::trunc(transform.dx())
        && transform.dy() == std::trunc(transform.dy()) && ratio == std::trunc(ratio);
}

OutlinePaintCache &COutlinePainter::cache() const
{
    if (m_cache)
        return *m_cache;
    // Made on first use and kept as long as this painter, so several rows of one paint can still
    // share pictures.
    if (!m_ownCache)
        m_ownCache = std::make_unique<OutlinePaintCache>();
    return *m_ownCache;
}

// bounds must enclose the figure in view pixels, and stroke must draw at those same positions
// whether it is given the view's painter or the cache's.
void COutlinePainter::strokeCached(const QByteArray &kind, const QRect &bounds, COLORREF colour,
    int width, const std::function<void(QPainter &)> &stroke) const
{
    const QPen pen = solidPen(colour, width);
    // Room for the pen on every side of the figure's points.
    const int margin = width + 2;
    // At width 2 the margin is 4, so a figure of 100 by 50 needs a picture of 108 by 58. That is
    // 6264 pixels, well under kMaxStrokeArea.
    const QRect area = bounds.adjusted(-margin, -margin, margin, margin);
    if (!m_cacheable || qint64(area.width()) * area.height() > kMaxStrokeArea) {
        if (m_prepareOnly)
            return;
        m_painter.setPen(pen);
        m_painter.setBrush(Qt::NoBrush);
        stroke(m_painter);
        return;
    }
    QByteArray key = kind;
    // Only the distance from the figure's corner to the picture's corner goes in, never the
    // position in the view, so equal figures in different places share one picture.
    appendInts(&key,
        { width, int(colour), bounds.left() - area.left(), bounds.top() - area.top(), area.width(),
            area.height() });
    const QImage &picture = cache().Stroke(key, area.size(), m_pixelRatio, [&](QPainter &painter) {
        // Moves the corner of area to the picture's origin, which lets the callback go on using
        // view positions.
        painter.translate(-area.topLeft());
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        stroke(painter);
    });
    if (!m_prepareOnly)
        m_painter.drawImage(area.topLeft(), picture);
}

bool COutlinePainter::isVisible(const ShapeGeometry &shape, int side) const
{
    // A null rectangle stands for a painter without a clip.
    if (m_visible.isNull())
        return true;
    // The points the type draws, its label corner, and room for the pen and
    // the label's width.
    QList<QPoint> points { QPoint(shape.nLeft, shape.nTop) };
    if (shape.nType == ShapeEllipse) {
        // A circle with the larger radius encloses the ellipse at every tilt, so the angle is not
        // needed. Centre (100, 80) with radii 30 and 10 gives the corners (70, 50) and (130, 110).
        const int r = std::max(qAbs(int(shape.nX2)), qAbs(int(shape.nY2)));
        points << QPoint(shape.nX1 - r, shape.nY1 - r) << QPoint(shape.nX1 + r, shape.nY1 + r);
    } else {
        points << QPoint(shape.nX1, shape.nY1) << QPoint(shape.nX2, shape.nY2);
        if (shape.nType != ShapeRectangle)
            points << QPoint(shape.nX3, shape.nY3);
        if (IsPolygonType(shape.nType))
            points << QPoint(shape.nX4, shape.nY4);
    }
    QRect bounds;
    // Each point counts as one pixel, because a rectangle of size zero is null and would be
    // ignored when united.
    for (const QPoint &point : std::as_const(points))
        bounds |= QRect(map(point.x(), point.y(), side), QSize(1, 1));
    // The label hangs to the right of and below its corner, hence the larger room on those sides;
    // the 8 pixels left and above are for the pen.
    return bounds.adjusted(-8, -8, 80, 24).intersects(m_visible);
}

void COutlinePainter::PaintLayers(const OutlinePaintState &state)
{
    if (m_settings.workMode != 2) {
        // Grid and frame lie on whole pixels only at the picture's own size.
        if (state.grids && m_geometry.Zoom() == 100) {
            for (int side : { LeftViewSide, RightViewSide }) {
                const PageGrid &grid = state.grids[side - 1];
                if (!grid.bValid || !m_geometry.HasPicture(side))
                    continue;
                if (m_settings.showGrid)
                    drawGrid(side, grid);
            }
            // A second loop, so that both frames are drawn after both grids and no grid line
            // crosses a frame.
            for (int side : { LeftViewSide, RightViewSide }) {
                const PageGrid &grid = state.grids[side - 1];
                if (m_settings.showPageFrame && grid.bValid && m_geometry.HasPicture(side))
                    DrawFrame(pageRect(grid.rcGrid, side), m_settings.pageFrameColor, 0, 0,
                        m_settings.pageLineWidth);
            }
        }
        if (m_settings.showCells && state.outlines)
            DrawOutlines(state);
        // During an edit DrawOutlines marks the current row with a translucent box instead, so
        // nothing is inverted.
        if (!state.editPending)
            DrawSelectedOutline(state);
        if (m_settings.projectKind == 3) {
            for (int side : { LeftViewSide, RightViewSide }) {
                if (m_geometry.HasPicture(side))
                    DrawDottedFrame(pageRect(
                        StandardGridFrame(side, m_geometry.PictureSize(side), m_settings.grid),
                        side));
            }
        }
    }
    DrawAntsPolyline(state.antsPoints, state.antsSide, state.antsPhase);
}

QRect COutlinePainter::pageRect(const PixelRect &rect, int side) const
{
    // The scaled edges become the rectangle's inclusive edges: with 10 and 110, right() returns
    // 110 while width() returns 101. Code that uses the result should read the edges, not the
    // size.
    const QPoint origin = m_geometry.PageOrigin(side);
    return QRect(origin + QPoint(m_geometry.Scale(rect.left), m_geometry.Scale(rect.top)),
        origin + QPoint(m_geometry.Scale(rect.right), m_geometry.Scale(rect.bottom)));
}

void COutlinePainter::drawGrid(int side, const PageGrid &grid) const
{
    DrawGridLines(pageRect(grid.rcGrid, side), grid.nCols - grid.nFirstCol,
        grid.nRows - grid.nFirstRow, m_settings.gridColor, m_settings.gridLineWidth);
}

// The counts only switch the grid on or off: a product of 0 draws nothing, otherwise the rectangle
// and the pitches decide how many lines there are.
void COutlinePainter::DrawGridLines(
    const QRect &grid, int columns, int rows, COLORREF colour, int width) const
{
    const double pitchX = m_settings.grid.cellWidth;
    const double pitchY = m_settings.grid.cellHeight;
    // A pitch that is not positive would never reach the far edge.
    if (qint64(columns) * rows == 0 || !(pitchX > 0) || !(pitchY > 0))
        return;
    // QRect(topLeft, bottomRight) holds the edges as given.
    const int left = grid.left();
    const int top = grid.top();
    const int right = grid.right();
    const int bottom = grid.bottom();
    QList<QLine> lines;
    for (int i = 0;; ++i) {
        // Each line is computed from the top edge, so truncation does not add up. A pitch of 10.4
        // gives offsets 0, 10, 20, 31, 41; repeated steps of 10 would already be one pixel short
        // at the fourth line.
        const int y = top + int(std::trunc(i * pitchY));
        if (y > bottom)
            break;
        lines.append(QLine(left, y, right, y));
    }
    for (int i = 0;; ++i) {
        const int x = left + int(std::trunc(i * pitchX));
        if (x > right)
            break;
        lines.append(QLine(x, top, x, bottom));
    }
    m_painter.setPen(solidPen(colour, width));
    m_painter.drawLines(lines);
}

void COutlinePainter::DrawFrame(const QRect &rect, COLORREF colour, int dx, int dy, int width) const
{
    DrawRect(rect.topLeft() + QPoint(dx, dy), rect.bottomRight() + QPoint(dx, dy), colour, width);
}

void COutlinePainter::DrawRect(QPoint topLeft, QPoint bottomRight, COLORREF colour, int width) const
{
    // The lines run exactly through the given corners, in whatever order they come. drawRect on
    // QRect(topLeft, bottomRight) would put the right and bottom lines one pixel further out. The
    // first corner is repeated because a polyline does not close itself.
    const QPoint corners[5] = { topLeft, QPoint(bottomRight.x(), topLeft.y()), bottomRight,
        QPoint(topLeft.x(), bottomRight.y()), topLeft };
    m_painter.setPen(solidPen(colour, width));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPolyline(corners, 5);
}

void COutlinePainter::DrawOutlines(const OutlinePaintState &state) const
{
    // state.outlines must not be null here; PaintLayers checks it before the call.
    const COutlineList &list = *state.outlines;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const bool hidden = list.GetItemText(row, COutlineList::ShowColumn) == u"0";
        if (hidden && m_settings.hiddenOutlineColor == kNeverDraw)
            continue;
        // The row being edited is drawn from editShape, since its cells may still hold the former
        // shape. It gets the normal pen colour even if it is a non-display row, and no number
        // label. The test above comes first, so with kNeverDraw a non-display row stays invisible
        // during an edit too.
        if (state.editPending && row == state.curOutlineRow) {
            const ShapeGeometry &shape = state.editShape;
            const QPoint from = map(shape.nLeft, shape.nTop, state.editSide);
            const QPoint to = map(shape.nRight, shape.nBottom, state.editSide);
            DrawTranslucentBox(QRect(from, QSize(to.x() - from.x(), to.y() - from.y())));
            DrawShape(shape, m_settings.penColor, state.editSide);
            continue;
        }
        DrawOutlineRow(list, row, m_settings.penColor);
    }
}

void COutlinePainter::DrawOutlineRow(const COutlineList &list, int row, COLORREF colour) const
{
    if (list.GetItemText(row, COutlineList::ShowColumn) == u"0") {
        if (!m_settings.showHiddenOutlines || m_settings.hiddenOutlineColor == kNeverDraw)
            return;
        colour = m_settings.hiddenOutlineColor;
    }
    const int side = list.GetRowPageSide(row);
    ShapeGeometry shape;
    if ((side != LeftSide && side != RightSide) || !list.GetRowShape(row, &shape)
        || !isVisible(shape, side))
        return;
    // While preparing, only ellipses are worth visiting, as the other figures are never cached.
    // The label comes after the shape so that it lies on top of the stroke.
    if (!m_prepareOnly || shape.nType == ShapeEllipse)
        DrawShape(shape, colour, side);
    DrawNumberLabel(
        list.GetItemText(row, COutlineList::NumberColumn), map(shape.nLeft, shape.nTop, side));
}

// Useful with a cache passed to the constructor, since the painter's own cache is gone with the
// painter. Rows still pass isVisible, so the painter should have no clip. After a zoom change the
// labels remain usable, but ellipses have new sizes in view pixels and so new keys.
void COutlinePainter::PrepareOutlines(const COutlineList &list)
{
    if (!m_cacheable)
        return;
    m_prepareOnly = true;
    for (int row = 0; row < list.GetItemCount(); ++row)
        DrawOutlineRow(list, row, m_settings.penColor);
    m_prepareOnly = false;
}

void COutlinePainter::DrawNumberLabel(const QString &text, QPoint topLeft) const
{
    // Laying the text out costs more than the rest of an outline; each
    // number is laid out once and then copied.
    if (m_prepareOnly)
        cache().Label(text, m_labelFont, m_pixelRatio);
    else if (m_cacheable)
        m_painter.drawImage(topLeft, cache().Label(text, m_labelFont, m_pixelRatio));
    else
        drawLabel(m_painter, text, m_labelFont, topLeft);
}

void COutlinePainter::DrawShape(const ShapeGeometry &shape, COLORREF colour, int side) const
{
    if (side != LeftSide && side != RightSide)
        return;
    const int width = m_settings.cellLineWidth;
    if (shape.nType == ShapeRectangle) {
        if (m_geometry.HasPicture(side))
            DrawRect(
                map(shape.nX1, shape.nY1, side), map(shape.nX2, shape.nY2, side), colour, width);
    } else if (shape.nType == ShapeTriangle) {
        const QPoint points[3] = { map(shape.nX1, shape.nY1, side), map(shape.nX2, shape.nY2, side),
            map(shape.nX3, shape.nY3, side) };
        DrawTriangle(points, colour, width);
    } else if (shape.nType == ShapeEllipse) {
        DrawEllipse(shape, side, colour, width);
    } else if (IsPolygonType(shape.nType)) {
        // The first point is repeated because DrawPolyline leaves its line open; DrawTriangle
        // needs no such point, as drawPolygon closes the figure.
        const QPoint points[5] = { map(shape.nX1, shape.nY1, side), map(shape.nX2, shape.nY2, side),
            map(shape.nX3, shape.nY3, side), map(shape.nX4, shape.nY4, side),
            map(shape.nX1, shape.nY1, side) };
        DrawPolyline(points, 5, colour, width);
    }
}

void COutlinePainter::DrawTriangle(const QPoint points[3], COLORREF colour, int width) const
{
    m_painter.setPen(solidPen(colour, width));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPolygon(points, 3);
}

QPainterPath COutlinePainter::tiltedEllipsePath(const ShapeGeometry &shape, int side) const
{
    // For an ellipse nX1 and nY1 are the centre, nX2 and nY2 the radii. This is the box before
    // tilting.
    const PixelRect box { shape.nX1 - shape.nX2, shape.nY1 - shape.nY2, shape.nX1 + shape.nX2,
        shape.nY1 + shape.nY2 };
    std::array<QPoint, 13> points = EllipseToBezier(box);
    const QPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    // nAngle is in degrees, so 90 becomes about 1.571. The turn is made in picture pixels, before
    // map scales and shifts the points.
    RotatePoints(
        shape.nAngle * std::numbers::pi / 180.0, centre, points.data(), int(points.size()));
    QPainterPath path;
    path.moveTo(map(points[0].x(), points[0].y(), side));
    // Thirteen points are one start and four curves of three points each: i takes 1, 4, 7 and 10,
    // and the last curve ends at points[12].
    for (int i = 1; i + 2 < int(points.size()); i += 3)
        path.cubicTo(map(points[i].x(), points[i].y(), side),
            map(points[i + 1].x(), points[i + 1].y(), side),
            map(points[i + 2].x(), points[i + 2].y(), side));
    path.closeSubpath();
    return path;
}

void COutlinePainter::DrawEllipse(
    const ShapeGeometry &shape, int side, COLORREF colour, int width) const
{
    // Ellipses are stroked once per shape in view pixels and then copied:
    // their curves cost many times a straight figure's lines.
    if (shape.nAngle == 0) {
        const QPoint from = map(shape.nX1 - shape.nX2, shape.nY1 - shape.nY2, side);
        const QPoint to = map(shape.nX1 + shape.nX2, shape.nY1 + shape.nY2, side);
        const QRect box(from, QSize(to.x() - from.x(), to.y() - from.y()));
        // box can have a negative width or height when a radius is negative, and the area for the
        // cache needs proper corners.
        const QRect bounds = box.normalized();
        QByteArray kind = QByteArrayLiteral("E");
        // With radii 30 and 10 and view pixels equal to picture pixels this adds 0, 0, 60, 20,
        // wherever the ellipse lies. The leading letter keeps these keys apart from those of
        // tilted ellipses.
        appendInts(&kind,
            { box.left() - bounds.left(), box.top() - bounds.top(), box.width(), box.height() });
        strokeCached(
            kind, bounds, colour, width, [box](QPainter &painter) { painter.drawEllipse(box); });
        return;
    }
    const QPainterPath path = tiltedEllipsePath(shape, side);
    // Bezier curves stay within the hull of their control points, so this rectangle encloses the
    // stroke's path without solving for the curves' extremes.
    const QRect bounds = path.controlPointRect().toAlignedRect();
    // The control points relative to the figure's corner name its stroke.
    QByteArray kind = QByteArrayLiteral("T");
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // map returns whole pixels, so the casts to int lose nothing.
        appendInts(&kind, { int(e.type), int(e.x) - bounds.left(), int(e.y) - bounds.top() });
    }
    strokeCached(
        kind, bounds, colour, width, [&path](QPainter &painter) { painter.drawPath(path); });
}

void COutlinePainter::DrawPolyline(const QPoint *points, int n, COLORREF colour, int width) const
{
    m_painter.setPen(solidPen(colour, width));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPolyline(points, n);
}

// Builds the closed area that DrawInvertedShape fills. An unknown type gives an empty path, which
// is the signal there to draw nothing.
QPainterPath COutlinePainter::shapePath(const ShapeGeometry &shape, int side) const
{
    QPainterPath path;
    if (shape.nType == ShapeRectangle) {
        const QPoint from = map(shape.nX1, shape.nY1, side);
        const QPoint to = map(shape.nX2, shape.nY2, side);
        path.addRect(QRectF(from, to).normalized());
    } else if (shape.nType == ShapeTriangle) {
        path.addPolygon(QPolygonF(QList<QPointF> { map(shape.nX1, shape.nY1, side),
            map(shape.nX2, shape.nY2, side), map(shape.nX3, shape.nY3, side) }));
        path.closeSubpath();
    } else if (shape.nType == ShapeEllipse && shape.nAngle == 0) {
        // Taken from the frame fields, not from centre and radii as in DrawEllipse; highlight and
        // stroke coincide only while the two sets agree.
        const QPoint from = map(shape.nLeft, shape.nTop, side);
        const QPoint to = map(shape.nRight, shape.nBottom, side);
        path.addEllipse(QRectF(from, to).normalized());
    } else if (shape.nType == ShapeEllipse) {
        path = tiltedEllipsePath(shape, side);
    } else if (IsPolygonType(shape.nType)) {
        path.addPolygon(QPolygonF(
            QList<QPointF> { map(shape.nX1, shape.nY1, side), map(shape.nX2, shape.nY2, side),
                map(shape.nX3, shape.nY3, side), map(shape.nX4, shape.nY4, side) }));
        path.closeSubpath();
    }
    return path;
}

void COutlinePainter::DrawSelectedOutline(const OutlinePaintState &state) const
{
    // Either row may be -1 or, after deletions, beyond the end of the list, hence the range check
    // below. The show cell is not consulted, so a non-display row can be highlighted as well.
    const int row = m_settings.invertOnClickOnly ? state.downRow : state.curOutlineRow;
    if (!state.outlines || row < 0 || row >= state.outlines->GetItemCount())
        return;
    ShapeGeometry shape;
    const int side = state.outlines->GetRowPageSide(row);
    if ((side != LeftSide && side != RightSide) || !state.outlines->GetRowShape(row, &shape))
        return;
    DrawInvertedShape(shape, side);
}

void COutlinePainter::DrawInvertedShape(const ShapeGeometry &shape, int side) const
{
    // Every covered pixel is inverted exactly once: the interior and the
    // 2-pixel border are one area. Inverting (rather than painting solid)
    // keeps the page readable under every kind of shape.
    const QPainterPath interior = shapePath(shape, side);
    if (interior.isEmpty())
        return;
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    stroker.setJoinStyle(Qt::MiterJoin);
    const QPainterPath area = interior.united(stroker.createStroke(interior));
    m_painter.save();
    // This mode ignores the source colour, so the white below only marks which pixels to invert.
    // The surrounding save and restore keep the mode from affecting later drawing.
    m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    m_painter.fillPath(area, Qt::white);
    m_painter.restore();
}

void COutlinePainter::DrawTranslucentBox(const QRect &box) const
{
    m_painter.fillRect(box, QColor(255, 0, 0, 79));
    // COLORREF holds blue in the high byte and red in the low one, so this value has full blue and
    // green and no red.
    m_painter.setPen(solidPen(0xFFFF00, 1));
    m_painter.setBrush(Qt::NoBrush);
    // drawRect puts the far lines at left plus width and top plus height. For a box from 10 with
    // width 40 the right line is at 50, the mapped corner DrawOutlines started from.
    m_painter.drawRect(QRect(box.topLeft(), box.size()));
}

void COutlinePainter::DrawDottedFrame(const QRect &rect) const
{
    m_painter.save();
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    const QPoint corners[5] = { rect.topLeft(), rect.topRight(), rect.bottomRight(),
        rect.bottomLeft(), rect.topLeft() };
    m_painter.drawPolyline(corners, 5);
    m_painter.restore();
}

void COutlinePainter::DrawLine(QPoint from, QPoint to, COLORREF colour, bool invert) const
{
    m_painter.save();
    // Each channel becomes NOT (colour XOR pixel): with colour 0x00 a pixel of 0x30 turns into
    // 0xCF and, drawn again, back into 0x30. With 0xFF it stays unchanged. Restoring needs the
    // same points and colour both times.
    if (invert)
        m_painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    m_painter.setPen(solidPen(colour, 2));
    m_painter.drawLine(from, to);
    m_painter.restore();
}

void COutlinePainter::DrawAntsPolyline(const QList<QPoint> &points, int side, int phase) const
{
    // Two points or fewer enclose nothing, so no selection is shown.
    if (points.size() <= 2)
        return;
    QList<QPoint> mapped;
    mapped.reserve(points.size());
    for (const QPoint &point : points)
        mapped.append(map(point.x(), point.y(), side));
    m_painter.save();
    QPen white(Qt::white);
    white.setWidth(1);
    m_painter.setPen(white);
    m_painter.drawPolyline(mapped.constData(), int(mapped.size()));
    // Pixel k is black when (phase + k) mod 8 is 4 to 7.
    QPen black(Qt::black);
    black.setWidth(1);
    black.setDashPattern({ 4, 4 });
    // Dash lengths count in pen widths, so they are pixels only at width 1. At phase 0 the offset
    // is 4 and the line starts in a gap, showing four pixels of the white line beneath; at phase 3
    // the offset is 7 and black starts at the second pixel.
    black.setDashOffset((phase + 4) % 8);
    m_painter.setPen(black);
    m_painter.drawPolyline(mapped.constData(), int(mapped.size()));
    m_painter.restore();
}

PixelRect COutlinePainter::StandardGridFrame(int side, QSize picture, const GridSettings &grid)
{
    const int w = picture.width();
    const int h = picture.height();
    // gridWidth counts rows and gridHeight columns, so they pair with cellHeight and cellWidth.
    // For a 1000 by 1400 picture, pitches of 20, 60 rows and 40 columns, top is 182 and bottom
    // 1382. The left page then spans 161 to 961, measured from its right edge, and the right page
    // 39 to 839, measured from its left.
    const int top = int(std::trunc(h - 18 - grid.gridWidth * grid.cellHeight));
    if (side == LeftViewSide)
        return PixelRect { int(std::trunc(w - 39 - grid.gridHeight * grid.cellWidth)), top, w - 39,
            h - 18 };
    return PixelRect { 39, top, int(std::trunc(39 + grid.gridHeight * grid.cellWidth)), h - 18 };
}
