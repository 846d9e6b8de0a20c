#pragma once

// The device locates a touch by the cells of its own grid under the page.
// For point-read-machine books every outline's shape is turned into device
// cells here: subtract the page's grid origin, divide by the cell pitch, add
// the book-wide corrections of "网格设定.ini" and shift the result so that
// the page's grid sits in the device's grid. A second conversion gives
// millimetres for outlines with a sub number.
//
// Everything is read from the generation snapshot (book record, program grid
// settings) and the project's grid file; nothing here looks at the shown
// pages, so a book comes out the same whichever pages the author has open.

#include "bookgen/generation.h"
#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <cstdint>

// The device grid in millimetres: cells of 6.5 × 3.5 mm over 175 × 252 mm.
inline constexpr int kDeviceWidthMm = 175;
inline constexpr int kDeviceHeightMm = 252;
// Pixels per millimetre at 100 dots per inch.
inline constexpr double kDotsPerMm = 3.937007874015748;

// Nonzero when the book's quizzes are asked on the screen: for grades 1 to 3
// only courses 11 and 12 are, for every other grade the course index itself
// decides (nonzero counts as true).
int IsScreenQuizBook(const BookInfo &book);

// The quiz type a book should carry: 2 (屏幕出题) for a screen-quiz book
// whose course is not 0, else 1 (点击书本).
int ExpectedQuizType(const BookInfo &book);

// Nonzero when the page lies on the left of its spread: 0 for landscape
// books (layout 0); otherwise the parity of the page, counted from the
// script's first page and with the inserted blank pages before it, against
// the first-page-left flag.
int GetPageSide(const BookInfo &book, int page, int firstScriptPageRef);

// A packed cell box: bytes in order left column, top row, right column,
// bottom row (byte 0 lowest).
using CellBox = std::uint32_t;

inline std::uint8_t CellBoxByte(CellBox box, int index)
{
    return std::uint8_t(box >> (8 * index));
}

// Whether a conversion met a cell number beyond 255; such numbers are held
// at 255 (a device grid has no cell beyond it). Numbers below 0 become 0.
struct CellClamp
{
    bool clamped = false;
};

// Pixels to cells: x1 and y1 move 3 pixels in, x2 and y2 3 pixels back when
// they are at least 3; each byte is the quotient truncated toward zero.
CellBox PackCellBox(
    int x1, int y1, int x2, int y2, double pitchX, double pitchY, CellClamp *clamp = nullptr);
// The same from an origin: coordinates below the origin become 0 and the
// far corner never lies before the near one.
CellBox PackCellBoxFromOrigin(int x1, int y1, int x2, int y2, double pitchX, double pitchY,
    int originX, int originY, CellClamp *clamp = nullptr);
// Adds the signed shifts: columns (bytes 0 and 2) only when shiftColumns,
// rows (bytes 1 and 3) always. A sum below 0 gives 0, above 255 gives 255.
CellBox ShiftCellBox(
    CellBox box, int columnShift, int rowShift, bool shiftColumns, CellClamp *clamp = nullptr);

// One run's grid conversion (the state of the generating book). Reads the
// compensation records once; reads each page's grid record once. Warnings
// (a damaged record, a clamped cell) go to the build log as error lines.
class GridGeneration
{
public:
    GridGeneration(const GenerationSnapshot &snapshot, GenerationReporter *report);

    // The book-wide records of section "网格补偿" (zeros when absent).
    const GridCompensation &Compensation() const { return m_compensation; }

    // The page's stored grid; false when absent or damaged.
    bool ReadPageGridSetting(int page, PageGridSetting *setting);

    // Shifts that put the page's grid into the device grid, as signed bytes.
    // The page's columns and rows come from its grid record; a page without
    // a usable record takes the default grid of its own picture (the grid the
    // page view would give it), or the standard counts when the picture
    // cannot be read. True when the page has its own record.
    bool GetGridShiftCells(std::int8_t *columnShift, std::int8_t *rowShift, int page,
        int deviceColumns, int deviceRows, int extraRows);
    bool GetGridShiftMm(std::int8_t *xShift, std::int8_t *yShift, int page, int deviceWidthMm,
        int deviceHeightMm, int extraMm);

    // The outline's 32-byte shape in device cells: the box and the first two
    // points get left, top, right, bottom. gridLeft and gridTop are the grid
    // origin saved with the outline. Always 1.
    int CompensateOutlineCells(
        ShapeGeometry *shape, int page, bool leftPage, int gridLeft, int gridTop);
    // The same in device millimetres, into the first two points only.
    int CompensateOutlineMm(
        ShapeGeometry *shape, int page, bool leftPage, int gridLeft, int gridTop);

    // Device cells are taken from a shape's first two points, which span a
    // rectangle only: a triangle, ellipse or polygon (from an imported or
    // converted outline file) comes out as a cell or a row of cells. Logs a
    // warning naming the outline (study or quiz outline) once per page and
    // outline, so that the author can redraw it; the bytes stay as computed.
    void WarnShapeAsCellBox(const ShapeGeometry &shape, int page, OutlineKey key, bool quiz);

    // The tall-book row shift of the last cell conversion (0 for books up to
    // 260.5 mm high); the old-book page info reads it.
    int GridCompensated() const { return m_gridCompensated; }

    // The page's column and row counts as the shifts use them.
    void PageGridCounts(int page, int *columns, int *rows);

private:
    // Cells from the saved grid origin, the fine tune and the offset.
    CellBox compensate(const ShapeGeometry &shape, int gridLeft, int gridTop, double pitchX,
        double pitchY, CellClamp *clamp) const;
    void reportClamp(int page, const CellClamp &clamp);

    const GenerationSnapshot &m_snapshot;
    GenerationReporter *m_report;
    QString m_iniPath;
    GridCompensation m_compensation;
    int m_gridCompensated = 0;
    struct PageCounts
    {
        bool own = false;
        int columns = 0;
        int rows = 0;
    };
    QHash<int, PageCounts> m_pages;
    QSet<QPair<int, qint64>> m_warnedShapes; // page, quiz flag and outline key
};
