#pragma once

// The picture work behind the cut-out dialog: a top-down ARGB32 picture whose
// alpha channel the author edits with brushes, fills, colour classification,
// border and edge passes and three finishing operations, plus the formats
// around it (the [抠图设置] section of the program ini, the companion ini of a
// saved cut-out, the type codes that end a cut-out's file name). No widgets:
// the dialog maps the mouse with ViewToPicture, calls these operations and
// paints what they leave behind.
//
// Every pixel access is bounds-checked: a position outside the picture reads
// as a transparent pixel and is never written.

#include "pageview/outlinerecord.h"
#include "platform/colorref.h"
#include "script/cutoutini.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>
#include <deque>
#include <unordered_set>
#include <vector>

class CIniFile;

// ---------------------------------------------------------------------------
// Tool settings: section [抠图设置] of the program ini.

struct CutoutSettings
{
    int nBrushWidth = 5; // 画刷宽度: brush radius in view pixels
    int nBrushType = 0; // 画刷类型: 1 round, anything else square
    int nTolerance = 32; // 误差
    int nPriorityMode = 1; // 优先模式: 0 keep first, 1 erase first, else average
    int nWhiteBorder = 5; // 白边
    int nShadowWidth = 3; // 阴影宽度
    int nShadowAngle = 30; // 阴影角度, degrees
    bool bSmallPicture = true; // 小图
    COLORREF crBackground = 0xFFFFFF; // 背景颜色
    int nCutoutType = 0; // 抠图类型, 0..6

    friend bool operator==(const CutoutSettings &, const CutoutSettings &) = default;
};

// Limits an author can enter. Values outside them are refused on writing and
// pulled inside on reading, so a damaged ini can never make a brush or a
// border pass run for minutes.
namespace CutoutLimits {
constexpr int MinBrushWidth = 1;
constexpr int MaxBrushWidth = 500;
constexpr int MaxTolerance = 255;
constexpr int MaxWhiteBorder = 500;
constexpr int MaxShadowWidth = 500;
constexpr int MaxShadowAngle = 360;
} // namespace CutoutLimits

QString CutoutSettingsSection(); // "抠图设置"

// All ten keys, defaults for absent keys, every value pulled into its range
// (the type clamped to 0..6).
CutoutSettings ReadCutoutSettings(const CIniFile &ini);
// Reads the eight tool keys again into *settings (what the dialog does when
// the settings dialog applied); 小图 and 抠图类型 stay as they are.
void ReloadCutoutToolSettings(const CIniFile &ini, CutoutSettings *settings);
// "" when the eight tool values may be written, else the message naming the
// first value out of range.
QString ValidateCutoutToolSettings(const CutoutSettings &settings);
// Writes 画刷宽度, 误差, 优先模式, 白边, 阴影宽度, 阴影角度, 画刷类型 and
// 背景颜色. Refuses (writing nothing) when a value is out of range; false and
// *error on refusal or a failed write.
bool WriteCutoutToolSettings(CIniFile &ini, const CutoutSettings &settings, QString *error);
// Stores 抠图类型 (the type the last cut-out was saved with).
bool WriteCutoutType(CIniFile &ini, int type, QString *error);

// ---------------------------------------------------------------------------
// Type codes and file names.

constexpr int CutoutTypeCount = 7;
// "hl", "wd", "lt", "sn", "sg", "wdo", "snn"; "hl" for an index out of range.
QString CutoutTypeCode(int type);
// Display texts of the type list, in index order.
QStringList CutoutTypeNames();
// The type of a file name or path: the text after the last "_" of the title
// (name without extension), looked up without regard to case; 0 when none.
int CutoutTypeOfFileName(const QString &pathOrName);
// The path with its title's type code replaced by the type's code and the
// extension ".png"; a title without a type code gets "_" + code appended.
// Works on characters, so no part of a multi-byte name is cut.
QString RewriteCutoutTypeSuffix(const QString &path, int type);

// The picture file of an outline's cut-out in the video folder: the script's
// picture name + ".png", or "w%03d_%03d_hl.png" / "w%03d_%03d.%d_hl.png"
// (page, main, sub) when the script names none. A script name that is
// absolute or leaves the folder is refused: false with *error.
bool BuildCutoutPicturePath(const QString &videoFolder, const QString &scriptName, int page,
    int mainNumber, int subNumber, QString *path, QString *error);

// The cut-out of an outline already saved under any type: the picture the
// dialog would write first (the path with the remembered type's code when
// that type is not 0), then the path itself, then the path with each code
// in type order. "" when none of them exists.
QString FindExistingCutoutPicture(const QString &path, int rememberedType);

// ---------------------------------------------------------------------------
// Companion ini ("x.png.ini", section [抠图]).

// value × 400 / pageWidth for a picture saved scaled to a 400-pixel page;
// sizes are never below 1.
QSize ScaledCutoutSize(QSize size, int pageWidth);
QPoint ScaledCutoutPosition(QPoint position, int pageWidth);

// ---------------------------------------------------------------------------
// View mapping. Picture (x, y) is shown at (x × zoom + offsetX, y × zoom).

QPoint CutoutViewToPicture(int vx, int vy, double zoom, int offsetX);
QPoint CutoutPictureToView(int x, int y, double zoom, int offsetX);
// Zoom steps of 0.2 ("M" and "N"); never below 0.2, and exact multiples of
// 0.2 so repeated steps do not drift.
double CutoutZoomIn(double zoom);
double CutoutZoomOut(double zoom);

// ---------------------------------------------------------------------------
// Sampled colours of the brushes.

class CCutoutColorSet
{
public:
    // Adds the colour when it is not in the set yet; true when added.
    bool Add(COLORREF color);
    bool Contains(COLORREF color) const { return m_lookup.count(color) != 0; }
    bool IsEmpty() const { return m_colors.empty(); }
    int Count() const { return int(m_colors.size()); }
    void Clear();

    // Distinct colours in sampling order, and one channel value per colour.
    const std::vector<COLORREF> &Colors() const { return m_colors; }
    const std::vector<std::uint8_t> &Red() const { return m_red; }
    const std::vector<std::uint8_t> &Green() const { return m_green; }
    const std::vector<std::uint8_t> &Blue() const { return m_blue; }

    // Channel minima and maxima (0 for an empty set) and the integer means.
    int MinRed() const;
    int MaxRed() const;
    int MinGreen() const;
    int MaxGreen() const;
    int MinBlue() const;
    int MaxBlue() const;
    int AverageRed() const;
    int AverageGreen() const;
    int AverageBlue() const;

private:
    std::vector<COLORREF> m_colors;
    std::vector<std::uint8_t> m_red;
    std::vector<std::uint8_t> m_green;
    std::vector<std::uint8_t> m_blue;
    std::unordered_set<COLORREF> m_lookup;
};

// What the marching ants paint for one phase, in view pixels.
struct CutoutAntsPixels
{
    QVector<QPoint> white;
    QVector<QPoint> black;
};

// ---------------------------------------------------------------------------
// The picture being cut out.

class CCutoutWork
{
public:
    // Undo and redo keep the newest steps only: each list at most this many,
    // and fewer for big pictures so each list's copies stay within
    // MaxUndoBytes (always at least one step).
    static constexpr int MaxUndoSteps = 32;
    static constexpr qint64 MaxUndoBytes = qint64(256) * 1024 * 1024;

    CCutoutWork();
    ~CCutoutWork();

    // Takes a deep copy of the picture as ARGB32. A fresh crop (bExisting
    // false) starts fully transparent, whatever alpha the page picture had,
    // so that only the shapes given to ApplyShapeAlpha become opaque; a
    // reopened cut-out keeps its alpha, or opens opaque without one. Clears
    // points, mask, colour sets and both undo lists. False, with no picture
    // ("创建透明图层失败"), when the picture is null or cannot be converted.
    bool SetImage(const QImage &picture, const QString &path, int nLeft, int nTop, bool bExisting);
    // Optional selection of the source picture, same size as the picture
    // (Format_Grayscale8 or any format whose non-zero grey means selected);
    // a null image means no selection (everything selected).
    void SetSelection(const QImage &selection);
    // Adds a polygon with level 255 to a selection of the given size,
    // creating it when null; polygon points in picture pixels.
    static void AddPolygonToSelection(
        QImage *selection, QSize size, const QVector<QPoint> &polygon);

    const QImage &Image() const { return m_image; }
    bool HasImage() const { return !m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    QString Path() const { return m_strPath; }
    void SetPath(const QString &path) { m_strPath = path; }
    int Left() const { return m_nLeft; }
    int Top() const { return m_nTop; }
    int PageWidth() const { return m_nPageWidth; }
    void SetPageWidth(int width) { m_nPageWidth = width; }
    // A reopened cut-out lies where its companion ini put it: the picture is
    // saved again as it is, at that position and in that standard, whatever
    // 小图 says now.
    void SetStoredPlacement(const CutoutPlacement &placement);
    bool HasStoredPlacement() const { return m_bStoredPlacement; }

    CutoutSettings &Settings() { return m_settings; }
    const CutoutSettings &Settings() const { return m_settings; }
    void SetSettings(const CutoutSettings &settings) { m_settings = settings; }

    // Pixel access, bounds-checked: outside reads alpha 0, colour 0.
    bool Contains(int x, int y) const;
    int Alpha(int x, int y) const;
    COLORREF ColorAt(int x, int y) const; // 0x00BBGGRR
    QRgb PixelAt(int x, int y) const; // unpremultiplied ARGB
    int MaskAt(int x, int y) const; // 0 outside

    // Every pixel whose page position (x + left, y + top) lies in the shape
    // and in the selection gets the alpha.
    void ApplyShapeAlpha(std::uint8_t nAlpha, const ShapeGeometry &shape);

    // Points and modes.
    const std::vector<QPoint> &Points() const { return m_points; }
    void AddPoint(QPoint picturePoint) { m_points.push_back(picturePoint); }
    bool RemoveLastPoint();
    void ClearPoints() { m_points.clear(); }
    void ClearMask();
    bool IsPolygonMode() const { return m_bPolygonMode; }
    void SetPolygonMode(bool on) { m_bPolygonMode = on; }
    // Esc: empties the points and both colour sets, back to polygon mode.
    void Escape();

    const CCutoutColorSet &KeepSet() const { return m_keep; }
    const CCutoutColorSet &EraseSet() const { return m_erase; }

    // Brushes at a view position with the brush radius of the settings.
    // bSingleClick: the one stroke of a button release (restore then touches
    // fully transparent pixels only, and in border mode removes the point
    // equal to the release pixel). Returns the picture pixels changed, as a
    // bounding rectangle (empty when nothing changed).
    QRect EraseBrush(int cx, int cy, double zoom, int offsetX, bool bSingleClick);
    QRect RestoreBrush(int cx, int cy, double zoom, int offsetX, bool bSingleClick);

    // Shift + release: polygon mode fills inside or outside the polygon
    // (the side the release pixel is on) and empties the points; border mode
    // fills row by row from the release pixel up to mask cells of 1.
    // Undoable. False when there are no points (nothing done).
    bool Fill(QPoint releasePixel, std::uint8_t level);

    // Keep (true) or erase (false) by the sets, tolerance and priority mode.
    // Needs PrepareClassification (ApplyColorSelection does it).
    bool ClassifyColor(COLORREF color) const;
    void PrepareClassification();
    // Key H. False when a set is empty (nothing done); else one undo step.
    bool ApplyColorSelection();
    // Key J: the transparent ring around the opaque area into points and mask.
    void TraceBorder();
    // Purpose 0: key K edge pass; 1: shadow edges (normalises the angle in the
    // settings first).
    void FindEdges(int purpose);
    static int NormaliseShadowAngle(int angle);

    // Finishing operations; each true when it pushed an undo step.
    bool WhiteBorder();
    bool Shadow();
    bool Background();

    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    int UndoCount() const { return int(m_undo.size()); }
    int RedoCount() const { return int(m_redo.size()); }
    bool Undo();
    bool Redo();

    // Marching ants.
    int AntsPhase() const { return m_nAntsPhase; }
    void AdvanceAntsPhase() { m_nAntsPhase = (m_nAntsPhase + 1) % 8; }
    CutoutAntsPixels AntsPattern(double zoom, int offsetX) const;

    // What is saved: the picture itself, or scaled to a 400-pixel page when
    // 小图 is set and the page width is known; the placement to match.
    QImage PictureToSave() const;
    CutoutPlacement PlacementToSave() const;
    // Writes the PNG (RGBA) and then its companion ini, both atomically, to
    // the path. False and *error when either fails (the ini is not written
    // when the PNG failed).
    bool Save(QString *error) const;

private:
    bool ClassifyByRanges(COLORREF color, bool bInKeep, bool bInErase) const;
    void PushUndo();
    int UndoLimit() const;
    QRect Brush(int cx, int cy, double zoom, int offsetX, bool bErase, bool bSingleClick);
    bool ShadowDirection(int x, int y, int angle, double cosTheta) const;
    void PaintAround(const std::vector<QPoint> &points, int n, bool bShadow);

    QImage m_image;
    QImage m_selection;
    QString m_strPath;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nPageWidth = 0;
    bool m_bStoredPlacement = false;
    bool m_bStoredSmall = false;
    std::vector<QPoint> m_points;
    bool m_bPolygonMode = true;
    std::vector<std::uint8_t> m_pMask;
    CCutoutColorSet m_keep;
    CCutoutColorSet m_erase;
    CutoutSettings m_settings;
    int m_nAntsPhase = 0;
    // Ranges of the sets, taken once by PrepareClassification.
    struct Ranges
    {
        int minB = 0, maxB = -1, minG = 0, maxG = -1, minR = 0, maxR = -1;
        int avgB = 0, avgG = 0, avgR = 0;
    };
    Ranges m_keepRanges;
    Ranges m_eraseRanges;
    std::deque<QImage> m_undo; // newest first
    std::deque<QImage> m_redo;
};
