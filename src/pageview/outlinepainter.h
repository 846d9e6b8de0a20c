#pragma once

// Everything the page view draws over the page pictures: grid lines and page
// frames, the outlines of the outline list with their number labels, the
// outline being edited, the highlighted outline, the dotted standard-grid
// frames of point-read-machine projects and the marching-ants selection of
// cut-out mode. It paints on any QPainter, so a view's paint and an offscreen
// QImage give the same pixels. All positions go through CViewGeometry.

#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"
#include "pageview/viewgeometry.h"
#include "platform/colorref.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPoint>

#include <functional>
#include <memory>

class COutlineList;
class QPainter;

// The display settings of the program ini file, as the drawing reads them.
struct OutlineDisplaySettings
{
    bool showGrid = true; // 显示网格
    bool showCells = true; // 显示单元格: draw the outlines
    bool showPageFrame = true; // 显示页定位
    COLORREF gridColor = 0xF08C7D;
    int gridLineWidth = 1;
    COLORREF pageFrameColor = 0x561EEC;
    int pageLineWidth = 2;
    COLORREF penColor = 0xFF0000;
    int cellLineWidth = 2;
    // 0xFFFFFFFF (-1 in the ini file): non-display outlines are never drawn.
    COLORREF hiddenOutlineColor = 0;
    bool showHiddenOutlines = true;
    bool invertOnClickOnly = false;
    GridSettings grid; // pitches and standard-grid counts
    int projectKind = 3; // 3 point-read machine: dotted standard-grid frames
    int workMode = 0; // 2 cut-out: nothing but the pictures
};

// What the drawing makes once and reuses from paint to paint: the number
// labels, which keep their size at every zoom, and the strokes of ellipses,
// the costliest figures to stroke, by their shape in view pixels. The page
// view keeps one; a painter without one makes its own for its paint.
class OutlinePaintCache
{
public:
    // The black square with the white number, as DrawNumberLabel draws it.
    const QImage &Label(const QString &text, const QFont &font, qreal pixelRatio);
    // A stroke drawn once into a transparent picture of the size (view
    // pixels); key names everything that makes it look as it does.
    const QImage &Stroke(const QByteArray &key, QSize size, qreal pixelRatio,
        const std::function<void(QPainter &)> &draw);
    void Clear();
    // The memory the labels and strokes take.
    qint64 Bytes() const;

private:
    void keep(qreal pixelRatio, const QFont *font);

    QHash<QString, QImage> m_labels;
    QHash<QByteArray, QImage> m_strokes;
    qint64 m_labelBytes = 0;
    qint64 m_strokeBytes = 0;
    qreal m_pixelRatio = 0;
    QFont m_font;
};

// The view's state that the drawing reads.
struct OutlinePaintState
{
    const COutlineList *outlines = nullptr;
    const PageGrid *grids = nullptr; // left and right, may be null
    bool editPending = false;
    ShapeGeometry editShape;
    int editSide = LeftSide;
    int downRow = -1; // the outline row under the last press
    int curOutlineRow = -1;
    QList<QPoint> antsPoints; // picture points of the cut-out selection
    int antsPhase = 0; // 0 to 7, advanced by the view's timer
    int antsSide = LeftSide;
};

class COutlinePainter
{
public:
    // Without a cache the painter keeps one for its own paint.
    COutlinePainter(QPainter &painter, const OutlineDisplaySettings &settings,
        const CViewGeometry &geometry, OutlinePaintCache *cache = nullptr);

    // The layers over the pictures, in drawing order; nothing in cut-out mode
    // but the selection line.
    void PaintLayers(const OutlinePaintState &state);

    // Lines at the grid pitches over the rectangle (view pixels), gated by
    // the counts.
    void DrawGridLines(const QRect &grid, int columns, int rows, COLORREF colour, int width) const;
    void DrawFrame(const QRect &rect, COLORREF colour, int dx, int dy, int width) const;

    void DrawOutlines(const OutlinePaintState &state) const;
    // Makes what the list's outlines need from the cache at this painter's
    // zoom (labels and ellipse strokes) without drawing anything, so that a
    // later paint at that zoom only copies them. The painter's device only
    // gives the pixel ratio; nothing is clipped away.
    void PrepareOutlines(const COutlineList &list);
    void DrawOutlineRow(const COutlineList &list, int row, COLORREF colour) const;
    // One shape in picture pixels of its side.
    void DrawShape(const ShapeGeometry &shape, COLORREF colour, int side) const;

    // Four lines through the corners (view pixels).
    void DrawRect(QPoint topLeft, QPoint bottomRight, COLORREF colour, int width) const;
    void DrawTriangle(const QPoint points[3], COLORREF colour, int width) const;
    // centre, radii and tilt in picture pixels of the side.
    void DrawEllipse(const ShapeGeometry &shape, int side, COLORREF colour, int width) const;
    void DrawPolyline(const QPoint *points, int n, COLORREF colour, int width) const;

    // The highlighted outline: the pressed row when highlighting follows
    // clicks only, else the current row.
    void DrawSelectedOutline(const OutlinePaintState &state) const;
    // Inverts every pixel of the shape and its 2-pixel border.
    void DrawInvertedShape(const ShapeGeometry &shape, int side) const;
    // Red at 79/255 opacity with a cyan border (view pixels).
    void DrawTranslucentBox(const QRect &box) const;
    void DrawDottedFrame(const QRect &rect) const;
    // A 2-pixel line (view pixels); with invert the pixels are mixed NOT-XOR
    // with the colour, so the same line drawn twice restores them.
    void DrawLine(QPoint from, QPoint to, COLORREF colour, bool invert) const;
    // Four white and four black pixels along the open polyline, shifted by
    // the phase.
    void DrawAntsPolyline(const QList<QPoint> &points, int side, int phase) const;

    // The outline's number square: black, at the shape's top-left corner,
    // wide enough for the white number text.
    void DrawNumberLabel(const QString &text, QPoint topLeft) const;

    // The standard grid of gridHeight columns and gridWidth rows from the
    // default base point of a shown picture, in picture pixels of its side.
    static PixelRect StandardGridFrame(int side, QSize picture, const GridSettings &grid);

private:
    QPoint map(int x, int y, int side) const
    {
        return m_geometry.PictureToView(QPoint(x, y), side);
    }
    // Corners of a rectangle in picture pixels, placed like the page's grid
    // (without the picture shifts of the compensated view).
    QRect pageRect(const PixelRect &rect, int side) const;
    QPainterPath shapePath(const ShapeGeometry &shape, int side) const;
    QPainterPath tiltedEllipsePath(const ShapeGeometry &shape, int side) const;
    void drawGrid(int side, const PageGrid &grid) const;
    // Whether the shape or its label can touch the painter's clip; shapes
    // elsewhere are not stroked at all.
    bool isVisible(const ShapeGeometry &shape, int side) const;

    // Strokes the path of a figure (view pixels) through the cache where the
    // painter maps view pixels to whole device pixels, else directly.
    void strokeCached(const QByteArray &kind, const QRect &bounds, COLORREF colour, int width,
        const std::function<void(QPainter &)> &stroke) const;
    OutlinePaintCache &cache() const;

    QPainter &m_painter;
    const OutlineDisplaySettings &m_settings;
    const CViewGeometry &m_geometry;
    QFont m_labelFont;
    QRect m_visible; // null: no clip, everything is drawn
    // Figures are copied from the cache only when they land on the same
    // device pixels as when stroked directly.
    bool m_cacheable = false;
    // Set while PrepareOutlines runs: cached figures are made, not drawn,
    // and figures that are not cached are skipped.
    bool m_prepareOnly = false;
    qreal m_pixelRatio = 1;
    OutlinePaintCache *m_cache = nullptr;
    mutable std::unique_ptr<OutlinePaintCache> m_ownCache;
};
