/*
 * Moves or resizes an outline shape by a pixel distance, as an operation code says, and fits it to
 * the grid or the page. A shape stores its points and its bounding box separately, so both have to
 * be changed together. AdjustShape picks the rules by shape type, shifts the shape in place and
 * then snaps it. DragShapeOnGrid computes a new shape from an unchanged start shape and falls back
 * to AdjustShape where no grid applies. ClampShapeToPage is a separate step that limits a shape to
 * its picture. Snapping is for rectangles of one project kind, on a side with a valid grid.
 */
#include "pageview/shapeadjust.h"

#include "project/bookinfo.h"

#include <algorithm>
#include <array>

namespace {

// The sum is formed as int and narrowed back to 16 bits; no page limit is applied at this level.
void Add(qint16 &value, int delta)
{
    value = qint16(value + delta);
}

// Takes the result of PointOnEdge directly: when no point lies on the edge the pointer is null and
// nothing moves.
void Add(qint16 *value, int delta)
{
    if (value)
        Add(*value, delta);
}

// The first point coordinate equal to the edge before the move: the point
// that lies on that edge and moves with it.
using Coordinates = std::array<qint16 *, 4>;

// Must run before the box edge or the points change, since it finds the point by equality. With
// coordinates 30, 10, 10, 50 and edge 10 it returns the second one; the third stays where it is.
qint16 *PointOnEdge(const Coordinates &coordinates, qint16 edge)
{
    for (qint16 *coordinate : coordinates) {
        if (*coordinate == edge)
            return coordinate;
    }
    return nullptr;
}

void MoveBox(ShapeGeometry *shape, int dx, int dy)
{
    Add(shape->nLeft, dx);
    Add(shape->nRight, dx);
    Add(shape->nTop, dy);
    Add(shape->nBottom, dy);
}

// Moves just the box edges the handle names. The move, the wheel and unknown operations change
// nothing here, so callers shift the whole box themselves and return before this call.
void MoveEdges(ShapeGeometry *shape, int op, int dx, int dy)
{
    switch (op) {
    case AdjustTopLeft:
        Add(shape->nLeft, dx);
        Add(shape->nTop, dy);
        break;
    case AdjustTop:
        Add(shape->nTop, dy);
        break;
    case AdjustTopRight:
        Add(shape->nTop, dy);
        Add(shape->nRight, dx);
        break;
    case AdjustRight:
        Add(shape->nRight, dx);
        break;
    case AdjustBottomRight:
        Add(shape->nRight, dx);
        Add(shape->nBottom, dy);
        break;
    case AdjustBottom:
        Add(shape->nBottom, dy);
        break;
    case AdjustBottomLeft:
        Add(shape->nLeft, dx);
        Add(shape->nBottom, dy);
        break;
    case AdjustLeft:
        Add(shape->nLeft, dx);
        break;
    default:
        break;
    }
}

void MoveCorners(ShapeGeometry *shape, int dx, int dy)
{
    Add(shape->nX1, dx);
    Add(shape->nX2, dx);
    Add(shape->nY1, dy);
    Add(shape->nY2, dy);
    MoveBox(shape, dx, dy);
}

// Except for the top-left handle, the first point is taken as the left and top corner and the
// second as the right and bottom one.
void AdjustRectangle(ShapeGeometry *shape, int op, int dx, int dy)
{
    switch (op) {
    case AdjustTopLeft: {
        // The corner is looked up instead of assumed: with nX1 50, nX2 10 and nLeft 10, it is nX2
        // that follows the drag.
        qint16 *left = PointOnEdge(
            Coordinates { &shape->nX1, &shape->nX2, &shape->nX3, &shape->nX4 }, shape->nLeft);
        qint16 *top = PointOnEdge(
            Coordinates { &shape->nY1, &shape->nY2, &shape->nY3, &shape->nY4 }, shape->nTop);
        Add(left, dx);
        Add(top, dy);
        break;
    }
    case AdjustTop:
        Add(shape->nY1, dy);
        break;
    case AdjustTopRight:
        Add(shape->nY1, dy);
        Add(shape->nX2, dx);
        break;
    case AdjustRight:
        Add(shape->nX2, dx);
        break;
    case AdjustBottomRight:
        Add(shape->nX2, dx);
        Add(shape->nY2, dy);
        break;
    case AdjustBottom:
        Add(shape->nY2, dy);
        break;
    case AdjustBottomLeft:
        Add(shape->nX1, dx);
        Add(shape->nY2, dy);
        break;
    case AdjustLeft:
        Add(shape->nX1, dx);
        break;
    default: // move, wheel and unknown operations move the whole rectangle
        MoveCorners(shape, dx, dy);
        return;
    }
    MoveEdges(shape, op, dx, dy);
}

// Handle drags change the first point, along the axes of the handle, whichever side is dragged,
// while the box moves just the named edges. A move shifts the first point with the whole box, the
// wheel the second point.
void AdjustEllipse(ShapeGeometry *shape, int op, int dx, int dy)
{
    switch (op) {
    case AdjustMove:
        Add(shape->nX1, dx);
        Add(shape->nY1, dy);
        MoveBox(shape, dx, dy);
        return;
    case AdjustWheel:
        Add(shape->nX2, dx);
        Add(shape->nY2, dy);
        MoveBox(shape, dx, dy);
        return;
    case AdjustTop:
    case AdjustBottom:
        Add(shape->nY1, dy);
        break;
    case AdjustRight:
    case AdjustLeft:
        Add(shape->nX1, dx);
        break;
    case AdjustTopLeft:
    case AdjustTopRight:
    case AdjustBottomRight:
    case AdjustBottomLeft:
        Add(shape->nX1, dx);
        Add(shape->nY1, dy);
        break;
    default:
        MoveCorners(shape, dx, dy);
        return;
    }
    MoveEdges(shape, op, dx, dy);
}

void AdjustPolygon(ShapeGeometry *shape, int op, int dx, int dy)
{
    const Coordinates xs = { &shape->nX1, &shape->nX2, &shape->nX3, &shape->nX4 };
    const Coordinates ys = { &shape->nY1, &shape->nY2, &shape->nY3, &shape->nY4 };
    // All four lookups come before any change, because they compare with the old box. The left and
    // the top coordinate may belong to different points: for the triangle (10,50), (40,10),
    // (70,60), dragging the top-left handle by (-5,-5) turns nX1 into 5 and nY2 into 5, and the
    // box's left and top edges become 5 as well.
    qint16 *left = PointOnEdge(xs, shape->nLeft);
    qint16 *right = PointOnEdge(xs, shape->nRight);
    qint16 *top = PointOnEdge(ys, shape->nTop);
    qint16 *bottom = PointOnEdge(ys, shape->nBottom);
    switch (op) {
    case AdjustMove: {
        // A triangle uses three points, so its fourth pair of coordinates is left alone.
        const int points = shape->nType == ShapeTriangle ? 3 : 4;
        for (int i = 0; i < points; ++i) {
            Add(xs[i], dx);
            Add(ys[i], dy);
        }
        MoveBox(shape, dx, dy);
        return;
    }
    case AdjustWheel:
        Add(left, dx);
        Add(bottom, dy);
        MoveBox(shape, dx, dy);
        return;
    case AdjustTopLeft:
        Add(left, dx);
        Add(top, dy);
        break;
    case AdjustTop:
        Add(top, dy);
        break;
    case AdjustTopRight:
        Add(right, dx);
        Add(top, dy);
        break;
    case AdjustRight:
        Add(right, dx);
        break;
    case AdjustBottomRight:
        Add(right, dx);
        Add(bottom, dy);
        break;
    case AdjustBottom:
        Add(bottom, dy);
        break;
    case AdjustBottomLeft:
        Add(left, dx);
        Add(bottom, dy);
        break;
    case AdjustLeft:
        Add(left, dx);
        break;
    default:
        MoveCorners(shape, dx, dy);
        return;
    }
    MoveEdges(shape, op, dx, dy);
}

// A side without a valid grid (a page shown without its picture and its
// grid) has no lines to snap to.
const PageGrid *GridOfSide(const PageGrid *grids, int side)
{
    // Sides count from 1 and the array from 0, so the side has to be checked before it is used as
    // an index.
    if (!grids || (side != LeftSide && side != RightSide) || !grids[side - 1].bValid)
        return nullptr;
    return &grids[side - 1];
}

// A null result means that the shape moves freely. Otherwise the pointer leads into the context's
// own grids and is valid as long as they are.
const PageGrid *SnapGrid(const ShapeGeometry &shape, const ShapeAdjustContext &context)
{
    if (context.projectKind != kProjectPointReadMachine || shape.nType != ShapeRectangle)
        return nullptr;
    return GridOfSide(context.grids, context.editSide);
}

} // namespace

bool SnapsToGrid(const ShapeGeometry &shape, const ShapeAdjustContext &context)
{
    return SnapGrid(shape, context) != nullptr;
}

// Corners are computed from start, so dx and dy are distances from that shape, not from the last
// result. Without a grid, AdjustShape finds none either and shifts the copy without snapping.
ShapeGeometry DragShapeOnGrid(
    const ShapeGeometry &start, int op, int dx, int dy, const ShapeAdjustContext &context)
{
    ShapeGeometry shape = start;
    const PageGrid *grid = SnapGrid(start, context);
    if (!grid) {
        AdjustShape(&shape, op, dx, dy, context);
        return shape;
    }
    // The move, the wheel and unknown operations move the whole rectangle.
    const bool whole = op == AdjustMove || op > AdjustLeft || op < AdjustMove;
    // True when the operation is in the list or moves the whole rectangle; a whole move therefore
    // passes all four tests below, and a corner handle passes one for each axis.
    const auto moves = [op, whole](std::initializer_list<int> ops) {
        return whole || std::find(ops.begin(), ops.end(), op) != ops.end();
    };
    const PixelRect &rc = grid->rcGrid;
    const double cellWidth = context.settings.cellWidth;
    const double cellHeight = context.settings.cellHeight;
    if (moves({ AdjustTopLeft, AdjustBottomLeft, AdjustLeft }))
        shape.nX1 = qint16(MoveAlongGrid(start.nX1, dx, rc.left, cellWidth));
    if (moves({ AdjustTopRight, AdjustRight, AdjustBottomRight }))
        shape.nX2 = qint16(MoveAlongGrid(start.nX2, dx, rc.left, cellWidth));
    if (moves({ AdjustTopLeft, AdjustTop, AdjustTopRight }))
        shape.nY1 = qint16(MoveAlongGrid(start.nY1, dy, rc.top, cellHeight));
    if (moves({ AdjustBottomRight, AdjustBottom, AdjustBottomLeft }))
        shape.nY2 = qint16(MoveAlongGrid(start.nY2, dy, rc.top, cellHeight));
    // The box takes its edges from the corners again, but just on an axis with movement; on the
    // other axis it stays as it was in start.
    if (dx != 0) {
        shape.nLeft = shape.nX1;
        shape.nRight = shape.nX2;
    }
    if (dy != 0) {
        shape.nTop = shape.nY1;
        shape.nBottom = shape.nY2;
    }
    return shape;
}

// Shifts first and snaps second, since the grid line is chosen from the shifted corners. A null
// shape is ignored, and types that are neither ellipse, triangle nor polygon follow the rectangle
// rules.
void AdjustShape(ShapeGeometry *shape, int op, int dx, int dy, const ShapeAdjustContext &context)
{
    if (!shape)
        return;
    if (shape->nType == ShapeEllipse)
        AdjustEllipse(shape, op, dx, dy);
    else if (shape->nType == ShapeTriangle || IsPolygonType(shape->nType))
        AdjustPolygon(shape, op, dx, dy);
    else
        AdjustRectangle(shape, op, dx, dy);

    const PageGrid *grid = SnapGrid(*shape, context);
    if (!grid)
        return;
    // The nudge of 2 pixels lets a step smaller than a cell still reach the
    // next grid line after snapping to the line at or before the corner. It
    // only makes sense for the rectangles that snap; other shapes would drift.
    int axes = 0;
    // With lines at 40 and 60, a corner on 40 stepped by 18 comes to 58; the 2 extra pixels take
    // it to 60, so the line at or before it is 60 and not 40 again. Corner handles and the wheel
    // get no nudge and leave axes at 0.
    if (op == AdjustMove) {
        if (dx != 0) {
            Add(shape->nX1, 2);
            Add(shape->nX2, 2);
        }
        if (dy != 0) {
            Add(shape->nY1, 2);
            Add(shape->nY2, 2);
        }
        axes = dx != 0 ? GridAxisX : (dy != 0 ? GridAxisY : 0);
    } else if (op == AdjustRight || op == AdjustLeft) {
        if (dx != 0) {
            Add(shape->nX1, 2);
            Add(shape->nX2, 2);
        }
        axes = GridAxisX;
    } else if (op == AdjustTop || op == AdjustBottom) {
        if (dy != 0) {
            Add(shape->nY1, 2);
            Add(shape->nY2, 2);
        }
        axes = GridAxisY;
    }
    SnapRectToGrid(shape, grid->rcGrid, context.settings, true, axes);
}

void ClampShapeToPage(ShapeGeometry *shape, int side, const QSize pictureSizes[2],
    const PageGrid *grids, const GridSettings &settings, int device)
{
    if (!shape)
        return;
    // The template argument is needed because the operands are a qint16 and an int.
    shape->nLeft = std::max<qint16>(shape->nLeft, 0);
    shape->nTop = std::max<qint16>(shape->nTop, 0);
    QSize picture(0, 0);
    // Without sizes, or for any other side, the picture stays 0 by 0, and the limits below then
    // bring the coordinates they cover to 0.
    if (pictureSizes && (side == LeftSide || side == RightSide))
        picture = pictureSizes[side - 1];
    // For a picture 800 wide, 850 becomes 800 and -5 becomes 0; a coordinate equal to the width is
    // allowed.
    const auto clamp = [](qint16 &value, int limit) {
        if (value > limit)
            value = qint16(limit);
        else if (value < 0)
            value = 0;
    };
    for (qint16 *x : { &shape->nX1, &shape->nX2, &shape->nRight, &shape->nX3, &shape->nX4 })
        clamp(*x, picture.width());
    for (qint16 *y : { &shape->nY1, &shape->nY2, &shape->nY3, &shape->nBottom, &shape->nY4 })
        clamp(*y, picture.height());

    const PageGrid *grid = GridOfSide(grids, side);
    if (shape->nType != ShapeRectangle || device != kProjectPointReadMachine || !grid)
        return;
    // The first corner goes to the line at or before it, the second to the
    // line after it, even when it lies on a line already.
    const PixelRect &rc = grid->rcGrid;
    // With lines every 20 pixels from 0, a rectangle from 45 to 60 becomes 40 to 80.
    shape->nX1 = qint16(SnapXToGrid(shape->nX1, rc, settings.cellWidth, true));
    shape->nY1 = qint16(SnapYToGrid(shape->nY1, rc, settings.cellHeight, true));
    shape->nX2 = qint16(SnapXToGrid(shape->nX2, rc, settings.cellWidth, false));
    shape->nY2 = qint16(SnapYToGrid(shape->nY2, rc, settings.cellHeight, false));
    // The box was limited separately above, so it is set from the snapped corners last to keep
    // both in agreement.
    shape->nLeft = shape->nX1;
    shape->nTop = shape->nY1;
    shape->nRight = shape->nX2;
    shape->nBottom = shape->nY2;
}
