/*
 * Turns an outline's pixel rectangle into four bytes that place it in the device's grid, either in
 * cells or in millimetres. Both conversions take the same path: compensate() moves the shape to
 * the saved grid origin and divides by a pitch, ShiftCellBox adds the page's shift unless the
 * course is 4, and the result overwrites the shape. The page shift is the device's grid less the
 * page's own, whose counts PageGridCounts looks up once per page and keeps in m_pages. Cell
 * numbers beyond 255 are noted in a CellClamp along the way and logged once at the end of a
 * conversion.
 */
#include "bookgen/gridgeneration.h"

#include "base/helpers.h"
#include "pageview/pagepictures.h"
#include "platform/regularfile.h"
#include "platform/sinks.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// A cell number as a byte: before 0 is cell 0, as a shift below the grid
// always was; beyond 255 is held at 255 (and reported) instead of wrapping
// round to the top or left of the grid.
std::uint8_t cellByte(long long value, CellClamp *clamp)
{
    // Only the upper limit sets the flag, so a box cut off at 0 is never reported by reportClamp.
    if (value < 0)
        return 0;
    if (value <= 255)
        return std::uint8_t(value);
    if (clamp)
        clamp->clamped = true;
    return 255;
}

CellBox packBytes(const std::uint8_t bytes[4])
{
    return CellBox(bytes[0]) | CellBox(bytes[1]) << 8 | CellBox(bytes[2]) << 16
        | CellBox(bytes[3]) << 24;
}

long long truncQuotient(int value, double pitch)
{
    // Written as a negation so that a NaN pitch is caught along with zero and negative ones; the
    // cast below must not see an infinite or NaN quotient.
    if (!(pitch > 0))
        return 0;
    return static_cast<long long>(std::trunc(value / pitch));
}

// The tall-book margin: half an inch at 100 dots per inch.
double tallBookDots()
{
    return MillimetresToDots(12.7, 100);
}

bool isTallBook(const BookInfo &book)
{
    // With whole millimetres, 260 is still an ordinary book and 261 is the first tall one.
    return book.nHeightMm > 260.5;
}

// Passes warnings of the grid file readers on to the build log at level -2. It keeps only a
// pointer, so the reporter must outlive it; with a null reporter the warnings are dropped.
class ReporterWarnings : public WarningSink
{
public:
    explicit ReporterWarnings(GenerationReporter *report)
        : m_report(report)
    { }
    void warn(const QString &message) override
    {
        if (m_report)
            m_report->Log(message, -2);
    }

private:
    GenerationReporter *m_report;
};

} // namespace

int IsScreenQuizBook(const BookInfo &book)
{
    const int grade = book.nGrade;
    const int course = book.nCourse;
    if (grade >= 1 && grade <= 3)
        return course == 11 || course == 12 ? 1 : 0;
    // The course itself is returned, not just 0 or 1: grade 5 with course 7 gives 7.
    // RewriteBookHeadRecord stores this value as a byte in the head record, so reducing it to a
    // truth value would change the book.
    return course;
}

int ExpectedQuizType(const BookInfo &book)
{
    // Grade 2 with course 11 gives 2, grade 2 with course 7 gives 1, and grade 5 with course 7
    // gives 2.
    return IsScreenQuizBook(book) && book.nCourse != 0 ? 2 : 1;
}

int GetPageSide(const BookInfo &book, int page, int firstScriptPageRef)
{
    if (book.nLayout == 0)
        return 0;
    long long blanks = 0;
    // The count comes from the book record, so it is held to the 20 entries that are read here.
    const int entries = std::clamp(book.nBlankPageCount, 0, 20);
    for (int i = 0; i < entries; ++i) {
        // An entry holds the page in its upper ten bits and the number of blanks in the lower six:
        // 129 is page 2 with 1 blank. Blanks entered for the page itself do not count, only those
        // of lower pages.
        const int blankPage = book.wBlankPages[i] >> 6;
        if (blankPage < page)
            blanks += book.wBlankPages[i] & 0x3F;
    }
    const long long distance = static_cast<long long>(page) + blanks - firstScriptPageRef;
    const int flag = book.bFirstPageLeft ? 1 : 0;
    // With first page 1 and one blank at page 2, page 4 has distance 4 + 1 - 1 = 4 and gets the
    // flag itself; without the blank it would be 3 and get the opposite. Comparing with 0 also
    // works for negative distances, where an odd remainder is -1.
    return distance % 2 == 0 ? flag : !flag;
}

CellBox PackCellBox(int x1, int y1, int x2, int y2, double pitchX, double pitchY, CellClamp *clamp)
{
    x1 += 3;
    y1 += 3;
    // A coordinate below 3 is left alone, so the inset cannot push it below zero. With a pitch of
    // 25, x from 100 to 200 becomes 103 and 197, which gives columns 4 to 7.
    if (x2 >= 3)
        x2 -= 3;
    if (y2 >= 3)
        y2 -= 3;
    const std::uint8_t bytes[4] = {
        cellByte(truncQuotient(x1, pitchX), clamp),
        cellByte(truncQuotient(y1, pitchY), clamp),
        cellByte(truncQuotient(x2, pitchX), clamp),
        cellByte(truncQuotient(y2, pitchY), clamp),
    };
    return packBytes(bytes);
}

CellBox PackCellBoxFromOrigin(int x1, int y1, int x2, int y2, double pitchX, double pitchY,
    int originX, int originY, CellClamp *clamp)
{
    // The near corner is settled first because the far corner is then held against it. A box
    // wholly left of the origin gets left and right 0 instead of negative distances.
    const int left = std::max(0, x1 - originX);
    const int top = std::max(0, y1 - originY);
    const int right = std::max(left, x2 - originX);
    const int bottom = std::max(top, y2 - originY);
    return PackCellBox(left, top, right, bottom, pitchX, pitchY, clamp);
}

CellBox ShiftCellBox(
    CellBox box, int columnShift, int rowShift, bool shiftColumns, CellClamp *clamp)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Even bytes are columns and odd bytes are rows. Box 4, 2, 7, 5 with shifts -1 and 3
        // becomes 3, 5, 6, 8, or 4, 5, 7, 8 when columns are not shifted.
        const bool column = i % 2 == 0;
        const int shift = column ? (shiftColumns ? columnShift : 0) : rowShift;
        bytes[i] = cellByte(static_cast<long long>(CellBoxByte(box, i)) + shift, clamp);
    }
    return packBytes(bytes);
}

// ---------------------------------------------------------------------------

GridGeneration::GridGeneration(const GenerationSnapshot &snapshot, GenerationReporter *report)
    : m_snapshot(snapshot)
    , m_report(report)
    , m_iniPath(GridIniPath(snapshot.projectFolder))
{
    // The compensation is read here once, so later changes to the grid file do not reach it. The
    // snapshot is held by reference and must outlive this object.
    ReporterWarnings warnings(report);
    ReadGridCompensation(m_iniPath, &m_compensation, &warnings);
}

bool GridGeneration::ReadPageGridSetting(int page, PageGridSetting *setting)
{
    // Read into a local first, so the caller's setting stays untouched when the record is not
    // valid. A null setting merely asks whether there is a valid one. Nothing is cached: each call
    // reads the grid file again.
    PageGridSetting stored;
    if (ReadGridSetting(m_iniPath, page, &stored) != GridRecordState::Valid)
        return false;
    if (setting)
        *setting = stored;
    return true;
}

void GridGeneration::PageGridCounts(int page, int *columns, int *rows)
{
    auto found = m_pages.constFind(page);
    if (found == m_pages.constEnd()) {
        // A copy, because the layout of this book replaces the one in the program settings before
        // the default grid is worked out.
        GridSettings settings = m_snapshot.grid;
        settings.bookLayout = m_snapshot.bookInfo.nLayout;
        const QString picture = GetPagePicturePath(m_snapshot.projectFolder, page, true);
        // Opened the checked way: whatever is put at the name after the
        // look above (a named pipe would hold the run for good) is refused,
        // and the page is counted as one without a picture.
        QSize size;
        // If there is no picture, or it cannot be opened or recognised, the size stays invalid and
        // is passed on like that.
        if (!picture.isEmpty()) {
            RegularFile file(picture);
            if (file.open(QIODevice::ReadOnly))
                size = QImageReader(&file).size();
            else if (m_report)
                m_report->Log(
                    QStringLiteral("读取 %1 失败:%2").arg(picture, file.errorString()), -2);
        }
        // The counts do not depend on the side the page lies on.
        PageGridSetting setting;
        QString warning;
        const bool own
            = ReadGridSettingForBook(m_iniPath, page, true, size, settings, &setting, &warning);
        if (!warning.isEmpty() && m_report)
            m_report->Log(warning, -2);
        // Stored whether or not the page has its own record, so the file, the picture and any
        // warnings are dealt with once per page and run.
        const PageCounts counts { own, setting.nCols, setting.nRows };
        found = m_pages.insert(page, counts);
    }
    *columns = found->columns;
    *rows = found->rows;
}

bool GridGeneration::GetGridShiftCells(std::int8_t *columnShift, std::int8_t *rowShift, int page,
    int deviceColumns, int deviceRows, int extraRows)
{
    int columns = 0, rows = 0;
    PageGridCounts(page, &columns, &rows);
    // Stored as bytes and read back as signed bytes, as the devices expect.
    *columnShift = std::int8_t(std::uint8_t(deviceColumns - columns));
    *rowShift = std::int8_t(std::uint8_t(deviceRows - rows + extraRows));
    // PageGridCounts has just put the page into the table, so this lookup finds the real entry and
    // not a default one.
    return m_pages.value(page).own;
}

bool GridGeneration::GetGridShiftMm(std::int8_t *xShift, std::int8_t *yShift, int page,
    int deviceWidthMm, int deviceHeightMm, int extraMm)
{
    int columns = 0, rows = 0;
    PageGridCounts(page, &columns, &rows);
    // The page's grid is measured in the device's cell size: 24 columns are 156 mm, which leaves
    // 19 of 175. The row shift is truncated before the extra millimetres are added: 70 rows are
    // 245 mm, leaving 7 of 252, and 12 extra make 19.
    const auto x = static_cast<long long>(std::trunc(deviceWidthMm - columns * 6.5));
    const auto y = static_cast<long long>(std::trunc(deviceHeightMm - rows * 3.5)) + extraMm;
    *xShift = std::int8_t(std::uint8_t(x));
    *yShift = std::int8_t(std::uint8_t(y));
    return m_pages.value(page).own;
}

CellBox GridGeneration::compensate(const ShapeGeometry &shape, int gridLeft, int gridTop,
    double pitchX, double pitchY, CellClamp *clamp) const
{
    // The fine tune is kept in micrometres and counts in whole millimetres.
    const int fineX = int(MillimetresToDots(m_compensation.fineTune.nFineHorizontal / 1000, 100));
    const int fineY = int(MillimetresToDots(m_compensation.fineTune.nFineVertical / 1000, 100));
    // The offset is a signed cell count in the low byte ("往左挪填正数,反之为负").
    const int offset = std::int8_t(std::uint8_t(m_compensation.offsets.nHorizontal));
    // The fine tune is added to the origin, so a positive value moves the box towards the left and
    // top before it is divided into cells.
    const CellBox box = PackCellBoxFromOrigin(shape.nX1, shape.nY1, shape.nX2, shape.nY2, pitchX,
        pitchY, gridLeft + fineX, gridTop + fineY, clamp);
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = cellByte(static_cast<long long>(CellBoxByte(box, i)) + offset, clamp);
    return packBytes(bytes);
}

void GridGeneration::WarnShapeAsCellBox(
    const ShapeGeometry &shape, int page, OutlineKey key, bool quiz)
{
    if (shape.nType == ShapeRectangle || !m_report)
        return;
    // The quiz flag sits in bit 32, so a study outline and a quiz outline with the same key on one
    // page are each warned about.
    const QPair<int, qint64> outline { page, (qint64(quiz) << 32) | key.value };
    if (m_warnedShapes.contains(outline))
        return;
    m_warnedShapes.insert(outline);
    const QString kind = shape.nType == ShapeTriangle ? QStringLiteral("三角形")
        : shape.nType == ShapeEllipse                 ? QStringLiteral("椭圆")
                                                      : QStringLiteral("多边形");
    const QString number = key.subNumber() != 0
        ? QStringLiteral("%1.%2").arg(key.mainNumber()).arg(key.subNumber())
        : QString::number(key.mainNumber());
    m_report->Log(
        QStringLiteral("警告:第 %1 页%2勾勒号 %3 是%4，点读机只按其前两个点取矩形网格区域，"
                       "点读范围会变小，请改画为矩形")
            .arg(page)
            .arg(quiz ? QStringLiteral("测验") : QString(), number, kind),
        -1);
}

void GridGeneration::reportClamp(int page, const CellClamp &clamp)
{
    // Logged per conversion, so a page with several clamped outlines gets several lines.
    if (clamp.clamped && m_report)
        m_report->Log(QStringLiteral("第 %1 页勾勒的网格位置超出255，已限定为255").arg(page), -2);
}

int GridGeneration::CompensateOutlineCells(
    ShapeGeometry *shape, int page, bool leftPage, int gridLeft, int gridTop)
{
    const BookInfo &book = m_snapshot.bookInfo;
    const GridSettings &settings = m_snapshot.grid;
    // Reset first, so GridCompensated() does not keep a value from an earlier call. In a tall book
    // 50 dots over a cell height of 14 give 3 extra rows; the height test guards the division.
    m_gridCompensated = 0;
    if (isTallBook(book) && settings.cellHeight > 0)
        m_gridCompensated = std::int8_t(
            std::uint8_t(static_cast<long long>(std::trunc(tallBookDots() / settings.cellHeight))));

    CellClamp clamp;
    CellBox box
        = compensate(*shape, gridLeft, gridTop, settings.cellWidth, settings.cellHeight, &clamp);
    // For course 4 the box stays as compensate() made it; the tall-book shift is still recorded
    // but not added.
    if (book.nCourse != 4) {
        std::int8_t columnShift = 0, rowShift = 0;
        GetGridShiftCells(&columnShift, &rowShift, page, settings.gridHeight, settings.gridWidth,
            m_gridCompensated);
        box = ShiftCellBox(box, columnShift, rowShift, leftPage, &clamp);
    }
    reportClamp(page, clamp);

    // The pixels are overwritten in place. A second conversion, such as CompensateOutlineMm, needs
    // its own copy of the original shape, or it would take cell numbers for pixels.
    shape->nLeft = shape->nX1 = CellBoxByte(box, 0);
    shape->nTop = shape->nY1 = CellBoxByte(box, 1);
    shape->nRight = shape->nX2 = CellBoxByte(box, 2);
    shape->nBottom = shape->nY2 = CellBoxByte(box, 3);
    return 1;
}

int GridGeneration::CompensateOutlineMm(
    ShapeGeometry *shape, int page, bool leftPage, int gridLeft, int gridTop)
{
    const BookInfo &book = m_snapshot.bookInfo;
    // One dot at 100 dots per inch is 0.254 mm, so the 50 dots are 12.7 mm, truncated to 12.
    const int extraMm = isTallBook(book) ? static_cast<int>(std::trunc(tallBookDots() * 0.254)) : 0;

    CellClamp clamp;
    // With dots per millimetre as the pitch, each byte is a whole number of millimetres, and the
    // limit of 255 applies to millimetres too.
    CellBox box = compensate(*shape, gridLeft, gridTop, kDotsPerMm, kDotsPerMm, &clamp);
    if (book.nCourse != 4) {
        std::int8_t xShift = 0, yShift = 0;
        GetGridShiftMm(&xShift, &yShift, page, kDeviceWidthMm, kDeviceHeightMm, extraMm);
        box = ShiftCellBox(box, xShift, yShift, leftPage, &clamp);
    }
    reportClamp(page, clamp);

    shape->nX1 = CellBoxByte(box, 0);
    shape->nY1 = CellBoxByte(box, 1);
    shape->nX2 = CellBoxByte(box, 2);
    shape->nY2 = CellBoxByte(box, 3);
    return 1;
}
