#pragma once

// Step-by-step moving and resizing of an outline's shape while it is edited
// (mouse, wheel and keys all come here), and the clamping of an edited shape
// to its page picture before it is applied to its row.

#include "pageview/pagegrid.h"

#include <QSize>

enum ShapeAdjustOp {
    AdjustMove = 0,
    AdjustTopLeft = 1,
    AdjustTop = 2,
    AdjustTopRight = 3,
    AdjustRight = 4,
    AdjustBottomRight = 5,
    AdjustBottom = 6,
    AdjustBottomLeft = 7,
    AdjustLeft = 8,
    AdjustWheel = 9, // moves a rectangle, grows an ellipse, moves one corner of a polygon
};

// What the editing page view knows of the moment.
struct ShapeAdjustContext
{
    int projectKind = 3; // 3 point-read machine: rectangles snap to the grid
    int editSide = 1; // page side of the edited outline
    const PageGrid *grids = nullptr; // left and right
    GridSettings settings;
};

// Moves the whole shape, one edge or one corner of its box (with the points
// lying on that edge), then snaps a rectangle's changed axis to the grid in
// point-read-machine projects. The caller marks the outlines modified.
void AdjustShape(ShapeGeometry *shape, int op, int dx, int dy, const ShapeAdjustContext &context);

// Whether the shape snaps to the grid: a rectangle of a point-read-machine
// project on a side with a grid.
bool SnapsToGrid(const ShapeGeometry &shape, const ShapeAdjustContext &context);

// A mouse drag of a shape that snaps, measured from where it began: the edges
// the operation moves go by as many whole cells as the pointer has gone
// (dx, dy) since then, the same either way, and stay until it has gone a
// whole cell. Step by step the nudge and the snap to the line at or before an
// edge would hold a slow drag to the right and run away with one to the left.
ShapeGeometry DragShapeOnGrid(
    const ShapeGeometry &start, int op, int dx, int dy, const ShapeAdjustContext &context);

// Clamps the shape to the picture of its side (1 left, 2 right; any other side
// clamps to an empty picture), and on devices of kind 3 widens a rectangle to
// whole cells of that side's grid.
void ClampShapeToPage(ShapeGeometry *shape, int side, const QSize pictureSizes[2],
    const PageGrid *grids, const GridSettings &settings, int device);
