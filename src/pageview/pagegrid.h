#pragma once

// The device locates a touch by the cell of a fixed grid laid over the printed
// page. This module computes the grid of a shown page, keeps the per-page grid
// records and the book-wide grid compensation in the project's "网格设定.ini"
// (read again by the book generator), and snaps coordinates to the grid.
//
// Everything here takes the pitches, pictures, pages and paths as arguments,
// so that the worker can use it on a snapshot.

#include "pageview/shapegeometry.h"

#include <QSize>
#include <QString>
#include <QtGlobal>

class WarningSink;

// One page's grid as stored in the project: the corner at the spine and the
// page bottom (right-bottom on a left page, left-bottom on a right page).
struct PageGridSetting
{
    qint32 nBaseX = 0;
    qint32 nBaseY = 0;
    qint32 nCols = 0;
    qint32 nRows = 0;

    static constexpr int Size = 16;
    static PageGridSetting fromBytes(const char *bytes);
    void toBytes(char *bytes) const;

    friend bool operator==(const PageGridSetting &, const PageGridSetting &) = default;
};
static_assert(sizeof(PageGridSetting) == PageGridSetting::Size);

// Key "水平和垂直网格" of section "网格补偿".
struct GridOffsets
{
    qint32 nVertical = 0;
    qint32 nHorizontal = 0;

    static constexpr int Size = 8;
    friend bool operator==(const GridOffsets &, const GridOffsets &) = default;
};
static_assert(sizeof(GridOffsets) == GridOffsets::Size);

// Key "水平和垂直网格微调": millimetres.
struct GridFineTune
{
    qint32 nFineVertical = 0;
    qint32 nFineHorizontal = 0;

    static constexpr int Size = 8;
    friend bool operator==(const GridFineTune &, const GridFineTune &) = default;
};
static_assert(sizeof(GridFineTune) == GridFineTune::Size);

// Key "垂直网格定位". byPageNumX holds, in this order, the page-number positions
// of pages 0-9 left and right, 100 and above left and right, 10-99 left and
// right. The reserved bytes are written back as they were read.
struct GridLocating
{
    qint32 nLocateMode = 0; // 0 by the groove, 1 by the page-number position
    quint8 byPageNumX[6] = {};
    quint8 byReserved[2] = {};

    static constexpr int Size = 12;
    friend bool operator==(const GridLocating &, const GridLocating &) = default;
};
static_assert(sizeof(GridLocating) == GridLocating::Size);

struct GridCompensation
{
    GridOffsets offsets;
    GridFineTune fineTune;
    GridLocating locating;

    friend bool operator==(const GridCompensation &, const GridCompensation &) = default;
};

// The grid of one shown page, in page pixels.
struct PageGrid
{
    bool bValid = false;
    bool bLeft = false;
    int nFirstCol = 0;
    int nFirstRow = 0;
    int nCols = 0;
    int nRows = 0;
    PixelRect rcGrid;
    int nImageWidth = 0;
    int nImageHeight = 0;
    int nWidthMm = 0;
    int nHeightMm = 0;

    friend bool operator==(const PageGrid &, const PageGrid &) = default;
};

// The grid settings of the program ini file. The stored names pair "height"
// with x: gridHeight counts the columns of the standard grid, gridWidth its
// rows, and cellWidth (from 网格高度-微米) is the pitch along x.
struct GridSettings
{
    double cellWidth = 6500 * 0.001 * 0.03937007874015748 * 100;
    double cellHeight = 3500 * 0.001 * 0.03937007874015748 * 100;
    int gridHeight = 27;
    int gridWidth = 72;
    int bookLayout = 1; // layout 2 (横板转竖版) uses the fixed standard grid
};

// The shown page pair: an empty picture size means no picture on that side.
struct GridPages
{
    QSize leftPicture;
    QSize rightPicture;
    int leftPage = 0;
    int rightPage = 0;
    // GridSides of blank pages standing in for missing pictures: they have
    // the grid stored for their page, or none (their size is only a guess).
    int blankSides = 0;
};

enum GridSides {
    GridLeftSide = 1,
    GridRightSide = 2,
};

// The project's grid file: projectFolder ends with '/'.
QString GridIniPath(const QString &projectFolder);

enum class GridRecordState {
    Valid,
    Missing, // no key, or a negative base point: the page has no grid of its own
    Damaged, // bad checksum or length, impossible counts
};

// Reads key "p%d" of section "网格设定". Only a Valid record fills out.
GridRecordState ReadGridSetting(const QString &iniPath, int page, PageGridSetting *out);
// False, and nothing written, for a record the reader would not take as
// valid (a negative base point, impossible counts) or a failed write; then
// *error names the file and says why.
bool WriteGridSetting(
    const QString &iniPath, int page, const PageGridSetting &setting, QString *error = nullptr);

// Reads the three records of section "网格补偿"; a missing or damaged key
// reads as zeros (the reserved bytes too), and a damaged one is reported.
void ReadGridCompensation(const QString &iniPath, GridCompensation *out, WarningSink *warnings);
// Writes "水平和垂直网格", "垂直网格定位", "水平和垂直网格微调" in this order and stops
// at the first failed write.
bool WriteGridCompensation(const QString &iniPath, const GridCompensation &compensation);

// Counts and rectangle of the default grid of the entry's picture: a margin of
// 39 pixels at the spine and 18 at the bottom, whole cells towards the outer
// edge and the top. Always true.
bool GetDefaultGrid(PageGrid *grid, const GridSettings &settings);

// Computes the grids of the sides named in sides (GridSides bits) into
// grids[0] (left) and grids[1] (right). A page without a stored record gets
// its default grid, which is stored at once unless its base point lies off
// the page (a picture smaller than the margins); a damaged record is reported and
// left in the file untouched while the page shows its default grid. A blank
// page (pages.blankSides) has only a valid stored grid: without one, missing
// or damaged, its grid is not valid. Returns 1, or -1 when grids is null or
// neither picture is open.
int ComputeGrid(PageGrid *grids, int sides, const GridPages &pages, const GridSettings &settings,
    const QString &iniPath, WarningSink *warnings);

// What book generation reads of a page's grid: the column and row counts the
// device shift is computed from (the outlines carry their own grid origin).
// A valid record is taken as stored and the result is true, "the page has
// its own grid setting". Otherwise out gets the page's default grid, that of
// a picture of the given size on the given side, as the page view shows it
// (base point at the spine and the bottom, 0 columns and rows for a picture
// smaller than the margins; for an empty size, the standard grid's counts
// at (0, 0), which shift nothing), and the result is false. A damaged record
// also fills warning with the line for the build log: the file, the page's key
// and the default counts used instead; otherwise warning is emptied. The
// file is never written: a damaged record stays for the author to mend.
bool ReadGridSettingForBook(const QString &iniPath, int page, bool leftPage, QSize picture,
    const GridSettings &settings, PageGridSetting *out, QString *warning);

// The fields of the book record that the compensation reads.
struct GridBookFields
{
    int nBinding = 2; // 0 sewn, 1 glued, 2 no compensation
    int nGrooveVersion = 0;
    int nGrooveHeight = 10; // mm, version 0
    int nGrooveHeight2 = 0; // mm, version 1
    int nTotalPages = 0;
    int nPagesBeforeZero = 0;
};

// A view's compensation: grid columns of 6.5 mm per page and the resulting
// picture shifts. Values persist from one page pair to the next where a rule
// leaves them unchanged.
struct GridCompensationState
{
    quint16 wCompL = 0;
    quint16 wCompR = 0;
    double dOffsetL = 0;
    double dOffsetR = 0;
};

// For the pair whose left page is page. compFactor is 1 in the view that
// applies the compensation, else 0. Always 1.
int ApplyGridCompensation(
    int page, const GridBookFields &book, int compFactor, GridCompensationState *state);

// Snapping to the grid lines of one page's grid rectangle: with floor to the
// line at or before the value, else to the next line.
int SnapXToGrid(int x, const PixelRect &rcGrid, double cellWidth, bool floor);
int SnapYToGrid(int y, const PixelRect &rcGrid, double cellHeight, bool floor);
// Where a grid edge at value goes when the pointer has pulled it distance
// pixels: as many whole cells as the distance covers (towards zero), counted
// from the line the value lies on (a value cut to whole pixels just before a
// line lies on it). Less than a cell leaves the value as it is.
int MoveAlongGrid(int value, int distance, int origin, double pitch);

enum GridAxes {
    GridAxisX = 1,
    GridAxisY = 2,
};

// Rectangles only: snaps the corners on the flagged axes (GridAxes bits) and
// sets the box to them; a corner x of 0, or a first corner y of 0, stays.
void SnapRectToGrid(ShapeGeometry *shape, const PixelRect &rcGrid, const GridSettings &settings,
    bool floor, int axes);
