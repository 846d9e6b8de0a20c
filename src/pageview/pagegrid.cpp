#include "pageview/pagegrid.h"

#include "base/helpers.h"
#include "platform/privateprofile.h"
#include "platform/sinks.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString GridSection = QStringLiteral("网格设定");
const QString CompensationSection = QStringLiteral("网格补偿");
const QString OffsetsKey = QStringLiteral("水平和垂直网格");
const QString FineTuneKey = QStringLiteral("水平和垂直网格微调");
const QString LocatingKey = QStringLiteral("垂直网格定位");

// No picture is wider or taller than the 16-bit coordinates of the outline
// records, so a count beyond that is damage, and drawing it would never end.
constexpr qint32 MaxGridCount = 0x7FFF;

// Millimetres per picture pixel at 100 dots per inch.
constexpr double MillimetresPerDot = 0.2536873156342183;

bool CountsArePossible(const PageGridSetting &setting)
{
    return setting.nCols >= 0 && setting.nRows >= 0 && setting.nCols <= MaxGridCount
        && setting.nRows <= MaxGridCount;
}

// What the reader takes as the page's own grid.
bool IsStorable(const PageGridSetting &setting)
{
    return setting.nBaseX >= 0 && setting.nBaseY >= 0 && CountsArePossible(setting);
}

QString PageKey(int page)
{
    return QStringLiteral("p%1").arg(page);
}

qint32 ReadInt32(const char *bytes)
{
    return qFromLittleEndian<qint32>(bytes);
}

// Settings read from ini files may be absurd; a conversion out of range must
// not be undefined.
int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// The compensation values are stored unsigned; a rule that comes out negative
// means no shift, not a shift of 65535 columns.
quint16 ClampCompensation(double value)
{
    return quint16(std::clamp(std::trunc(value), 0.0, 65535.0));
}

quint16 RoundedCompensation(double raw)
{
    return ClampCompensation(raw * 2 / 13 + 0.5);
}

void ApplyGlued(int page, const GridBookFields &book, GridCompensationState *state)
{
    const int total = quint16(book.nTotalPages);
    if (total == 0)
        return; // the rule divides by the page count; nothing to compensate by
    const int before = quint16(book.nPagesBeforeZero);
    const int n = page + before + 1;
    const int ratio = n * 1000 / total;
    if (book.nGrooveVersion == 0) {
        const int g = book.nGrooveHeight;
        int left, right;
        if (ratio < 365) {
            left = (n / 12 + g - 5) / 6;
            right = ((total - n) / 12 + g - 3) / 6;
        } else if (ratio < 625) {
            left = (n / 12 + g - 4) / 6;
            right = ((total - n) / 12 + g - 4) / 6;
        } else if (ratio < 875) {
            left = (n / 12 + g - 2) / 6;
            right = ((total - n) / 12 + g - 3) / 6;
        } else {
            left = (n / 12 + g - 2) / 6;
            right = ((total - n) / 10 + g - 3) / 6;
        }
        state->wCompL = ClampCompensation(left);
        state->wCompR = ClampCompensation(right);
    } else if (book.nGrooveVersion == 1) {
        const double g = book.nGrooveHeight2;
        const int pct = ratio / 10;
        const int total10 = total + 10;
        double a = 14, b = 17, c = 21;
        if (total10 < 80) {
            a = 13, b = 15, c = 15;
        } else if (total10 < 100) {
            a = 13, b = 17, c = 18;
        }
        double left, right;
        if (pct < 45) {
            left = n / a + (g - 7);
            right = (total10 - n) / c + (g - 4);
        } else if (pct < 55) {
            left = n / b + (g - 4);
            right = (total10 - n) / b + (g - 4);
        } else {
            left = n / c + (g - 4);
            right = (total10 - n) / a + (g - 7);
        }
        state->wCompL = RoundedCompensation(left);
        state->wCompR = RoundedCompensation(right);
    }
}

void ApplySewn(int page, const GridBookFields &book, GridCompensationState *state)
{
    if (quint16(book.nTotalPages) < 70)
        return;
    double groove = 0;
    if (book.nGrooveVersion == 0)
        groove = book.nGrooveHeight;
    else if (book.nGrooveVersion == 1)
        groove = book.nGrooveHeight2;
    if (groove < 6.66 || groove > 15)
        groove = 6.66;
    const int m = page + quint16(book.nPagesBeforeZero) + 8;
    state->wCompL = RoundedCompensation(m / 12.0 + groove - 10);
    state->wCompR = RoundedCompensation(groove - 10);
}

int SnapToGrid(int value, int origin, double pitch, bool floor)
{
    if (pitch <= 0)
        return value;
    const double cells = std::trunc((value - origin) / pitch) + (floor ? 0 : 1);
    return TruncToInt(cells * pitch + origin);
}

QString DamagedRecordText(const QString &iniPath, const QString &section, const QString &key)
{
    return QCoreApplication::translate("PageGrid", "网格设定文件%1中[%2]的%3已损坏，已忽略")
        .arg(iniPath, section, key);
}

} // namespace

PageGridSetting PageGridSetting::fromBytes(const char *bytes)
{
    return { ReadInt32(bytes), ReadInt32(bytes + 4), ReadInt32(bytes + 8), ReadInt32(bytes + 12) };
}

void PageGridSetting::toBytes(char *bytes) const
{
    qToLittleEndian<qint32>(nBaseX, bytes);
    qToLittleEndian<qint32>(nBaseY, bytes + 4);
    qToLittleEndian<qint32>(nCols, bytes + 8);
    qToLittleEndian<qint32>(nRows, bytes + 12);
}

QString GridIniPath(const QString &projectFolder)
{
    return projectFolder + QStringLiteral("网格设定.ini");
}

GridRecordState ReadGridSetting(const QString &iniPath, int page, PageGridSetting *out)
{
    const QString key = PageKey(page);
    char bytes[PageGridSetting::Size];
    if (!PrivateProfile::getStruct(iniPath, GridSection, key, bytes, sizeof bytes)) {
        return PrivateProfile::hasKey(iniPath, GridSection, key) ? GridRecordState::Damaged
                                                                 : GridRecordState::Missing;
    }
    const PageGridSetting setting = PageGridSetting::fromBytes(bytes);
    // A negative base point is the mark of a page without its own grid.
    if (setting.nBaseX < 0 || setting.nBaseY < 0)
        return GridRecordState::Missing;
    if (!CountsArePossible(setting))
        return GridRecordState::Damaged;
    if (out)
        *out = setting;
    return GridRecordState::Valid;
}

bool WriteGridSetting(
    const QString &iniPath, int page, const PageGridSetting &setting, QString *error)
{
    // Only a record the reader takes as the page's own grid is stored.
    if (!IsStorable(setting)) {
        if (error)
            *error = QCoreApplication::translate("PageGrid",
                "第%1页的网格(基点%2,%3,%4列%5行)不能存入%6: 基点不能为负，网格数应在0到%7之间")
                         .arg(page)
                         .arg(setting.nBaseX)
                         .arg(setting.nBaseY)
                         .arg(setting.nCols)
                         .arg(setting.nRows)
                         .arg(iniPath)
                         .arg(MaxGridCount);
        return false;
    }
    char bytes[PageGridSetting::Size];
    setting.toBytes(bytes);
    return PrivateProfile::writeTogether(
        iniPath,
        [&] {
            return PrivateProfile::writeStruct(
                iniPath, GridSection, PageKey(page), bytes, sizeof bytes);
        },
        error);
}

void ReadGridCompensation(const QString &iniPath, GridCompensation *out, WarningSink *warnings)
{
    if (!out)
        return;
    *out = GridCompensation();
    const auto read = [&](const QString &key, char *bytes, int size) {
        if (PrivateProfile::getStruct(iniPath, CompensationSection, key, bytes, size))
            return true;
        if (warnings && PrivateProfile::hasKey(iniPath, CompensationSection, key))
            warnings->warn(DamagedRecordText(iniPath, CompensationSection, key));
        return false;
    };
    char bytes[GridLocating::Size];
    if (read(OffsetsKey, bytes, GridOffsets::Size))
        out->offsets = { ReadInt32(bytes), ReadInt32(bytes + 4) };
    if (read(FineTuneKey, bytes, GridFineTune::Size))
        out->fineTune = { ReadInt32(bytes), ReadInt32(bytes + 4) };
    if (read(LocatingKey, bytes, GridLocating::Size)) {
        out->locating.nLocateMode = ReadInt32(bytes);
        std::copy_n(bytes + 4, 6, out->locating.byPageNumX);
        std::copy_n(bytes + 10, 2, out->locating.byReserved);
    }
}

bool WriteGridCompensation(const QString &iniPath, const GridCompensation &compensation)
{
    char offsets[GridOffsets::Size];
    qToLittleEndian<qint32>(compensation.offsets.nVertical, offsets);
    qToLittleEndian<qint32>(compensation.offsets.nHorizontal, offsets + 4);
    char locating[GridLocating::Size];
    qToLittleEndian<qint32>(compensation.locating.nLocateMode, locating);
    std::copy_n(compensation.locating.byPageNumX, 6, locating + 4);
    std::copy_n(compensation.locating.byReserved, 2, locating + 10);
    char fineTune[GridFineTune::Size];
    qToLittleEndian<qint32>(compensation.fineTune.nFineVertical, fineTune);
    qToLittleEndian<qint32>(compensation.fineTune.nFineHorizontal, fineTune + 4);
    return PrivateProfile::writeStruct(
               iniPath, CompensationSection, OffsetsKey, offsets, sizeof offsets)
        && PrivateProfile::writeStruct(
            iniPath, CompensationSection, LocatingKey, locating, sizeof locating)
        && PrivateProfile::writeStruct(
            iniPath, CompensationSection, FineTuneKey, fineTune, sizeof fineTune);
}

bool GetDefaultGrid(PageGrid *grid, const GridSettings &settings)
{
    const int width = grid->nImageWidth;
    const int height = grid->nImageHeight;
    grid->nFirstCol = 0;
    grid->nFirstRow = 0;
    // A picture smaller than the margins has no cells, not a negative count.
    grid->nCols
        = settings.cellWidth > 0 ? std::max(0, TruncToInt((width - 39) / settings.cellWidth)) : 0;
    grid->nRows = settings.cellHeight > 0
        ? std::max(0, TruncToInt((height - 18) / settings.cellHeight))
        : 0;
    if (settings.bookLayout == 2) {
        // The landscape-to-portrait layout uses the standard grid whatever the
        // picture, with the integer settings serving as pitches.
        grid->nCols = 72;
        grid->nRows = 27;
        grid->rcGrid = { 18, 39, 18 + 72 * settings.gridHeight, 39 + 27 * settings.gridWidth };
        return true;
    }
    const int spanX = TruncToInt(grid->nCols * settings.cellWidth);
    if (grid->bLeft) {
        grid->rcGrid.right = width - 39;
        grid->rcGrid.left = (width - 39) - spanX;
    } else {
        grid->rcGrid.left = 39;
        grid->rcGrid.right = spanX + 39;
    }
    grid->rcGrid.bottom = height - 18;
    grid->rcGrid.top = (height - 18) - TruncToInt(grid->nRows * settings.cellHeight) + 2;
    return true;
}

int ComputeGrid(PageGrid *grids, int sides, const GridPages &pages, const GridSettings &settings,
    const QString &iniPath, WarningSink *warnings)
{
    if (!grids || (pages.leftPicture.isEmpty() && pages.rightPicture.isEmpty()))
        return -1;
    const auto compute = [&](PageGrid &grid, bool left, QSize picture, int page) {
        grid.bValid = false;
        if (picture.isEmpty())
            return;
        grid.bLeft = left;
        grid.nImageWidth = picture.width();
        grid.nImageHeight = picture.height();
        grid.nWidthMm = TruncToInt(picture.width() * MillimetresPerDot);
        grid.nHeightMm = TruncToInt(picture.height() * MillimetresPerDot);
        GetDefaultGrid(&grid, settings);
        grid.bValid = true;

        PageGridSetting stored;
        switch (ReadGridSetting(iniPath, page, &stored)) {
        case GridRecordState::Valid: {
            const int spanX = TruncToInt(stored.nCols * settings.cellWidth);
            grid.nCols = stored.nCols;
            grid.nRows = stored.nRows;
            grid.rcGrid.bottom = stored.nBaseY;
            grid.rcGrid.top = stored.nBaseY - TruncToInt(stored.nRows * settings.cellHeight) + 2;
            if (left) {
                grid.rcGrid.right = stored.nBaseX;
                grid.rcGrid.left = stored.nBaseX - spanX;
            } else {
                grid.rcGrid.left = stored.nBaseX;
                grid.rcGrid.right = stored.nBaseX + spanX;
            }
            break;
        }
        case GridRecordState::Missing: {
            // A blank page's size is a guess: a grid worked out from it would
            // move its outlines' cells when they are saved.
            if (pages.blankSides & (left ? GridLeftSide : GridRightSide)) {
                grid.bValid = false;
                break;
            }
            // The default grid of a picture smaller than the margins has its
            // base point off the page: WriteGridSetting keeps that out of the
            // file, and the page is given its default grid again next time.
            const int baseX = left ? grid.rcGrid.right : grid.rcGrid.left;
            const PageGridSetting standing { baseX, grid.rcGrid.bottom, grid.nCols, grid.nRows };
            QString why;
            if (WriteGridSetting(iniPath, page, standing, &why) || !warnings)
                break;
            // The page keeps its default grid; only a file that could not be
            // written is worth the author's while, not an off-page corner.
            if (IsStorable(standing))
                warnings->warn(why);
            break;
        }
        case GridRecordState::Damaged:
            // Kept in the file: the author may still mend it; the default grid
            // is stored only when the author sets a grid.
            if (warnings)
                warnings->warn(DamagedRecordText(iniPath, GridSection, PageKey(page)));
            // An ignored entry leaves a blank page as one without an entry:
            // with no grid, rather than one guessed from its size.
            if (pages.blankSides & (left ? GridLeftSide : GridRightSide))
                grid.bValid = false;
            break;
        }
    };
    if (sides & GridLeftSide)
        compute(grids[0], true, pages.leftPicture, pages.leftPage);
    if (sides & GridRightSide)
        compute(grids[1], false, pages.rightPicture, pages.rightPage);
    return 1;
}

bool ReadGridSettingForBook(const QString &iniPath, int page, bool leftPage, QSize picture,
    const GridSettings &settings, PageGridSetting *out, QString *warning)
{
    if (warning)
        warning->clear();
    PageGridSetting stored;
    const GridRecordState state = ReadGridSetting(iniPath, page, &stored);
    if (state == GridRecordState::Valid) {
        if (out)
            *out = stored;
        return true;
    }
    // Without a picture the standard grid stands in: it shifts nothing.
    PageGridSetting fallback { 0, 0, settings.gridHeight, settings.gridWidth };
    if (!picture.isEmpty()) {
        PageGrid grid;
        grid.bLeft = leftPage;
        grid.nImageWidth = picture.width();
        grid.nImageHeight = picture.height();
        GetDefaultGrid(&grid, settings);
        fallback = { leftPage ? grid.rcGrid.right : grid.rcGrid.left, grid.rcGrid.bottom,
            grid.nCols, grid.nRows };
    }
    if (out)
        *out = fallback;
    if (state == GridRecordState::Damaged && warning) {
        *warning = DamagedRecordText(iniPath, GridSection, PageKey(page))
            + QCoreApplication::translate("PageGrid", "；第%1页按默认网格(%2列%3行)生成")
                  .arg(page)
                  .arg(fallback.nCols)
                  .arg(fallback.nRows);
    }
    return false;
}

int ApplyGridCompensation(
    int page, const GridBookFields &book, int compFactor, GridCompensationState *state)
{
    if (!state)
        return 1;
    if (book.nBinding == 1)
        ApplyGlued(page, book, state);
    else if (book.nBinding == 0)
        ApplySewn(page, book, state);
    state->dOffsetL = MillimetresToDots(6500 * state->wCompL / 1000, 100) * compFactor;
    state->dOffsetR = -(MillimetresToDots(6500 * state->wCompR / 1000, 100) * compFactor);
    return 1;
}

int SnapXToGrid(int x, const PixelRect &rcGrid, double cellWidth, bool floor)
{
    return SnapToGrid(x, rcGrid.left, cellWidth, floor);
}

int SnapYToGrid(int y, const PixelRect &rcGrid, double cellHeight, bool floor)
{
    return SnapToGrid(y, rcGrid.top, cellHeight, floor);
}

int MoveAlongGrid(int value, int distance, int origin, double pitch)
{
    if (pitch <= 0)
        return value;
    const double cells = std::trunc(distance / pitch);
    if (cells == 0)
        return value;
    // Lines are cut to whole pixels towards zero, so an edge on a line may
    // lie up to a pixel before it; the key steps' nudge of 2 covers that.
    const double line = std::floor((value + 2 - origin) / pitch);
    return TruncToInt((line + cells) * pitch + origin);
}

void SnapRectToGrid(ShapeGeometry *shape, const PixelRect &rcGrid, const GridSettings &settings,
    bool floor, int axes)
{
    if (!shape || shape->nType != ShapeRectangle)
        return;
    if (axes & GridAxisX) {
        if (shape->nX1 != 0)
            shape->nX1 = qint16(SnapXToGrid(shape->nX1, rcGrid, settings.cellWidth, floor));
        if (shape->nX2 != 0)
            shape->nX2 = qint16(SnapXToGrid(shape->nX2, rcGrid, settings.cellWidth, floor));
        shape->nLeft = shape->nX1;
        shape->nRight = shape->nX2;
    }
    if (axes & GridAxisY) {
        if (shape->nY1 != 0)
            shape->nY1 = qint16(SnapYToGrid(shape->nY1, rcGrid, settings.cellHeight, floor));
        shape->nY2 = qint16(SnapYToGrid(shape->nY2, rcGrid, settings.cellHeight, floor));
        shape->nTop = shape->nY1;
        shape->nBottom = shape->nY2;
    }
}
