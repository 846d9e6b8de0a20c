/*
 * Handles what surrounds the cut-out picture: tool settings in the program ini, file names ending
 * in a type code, the conversions between view, page and picture coordinates, and the set of
 * sampled colours. Settings are pulled into range on reading but refused on writing, so a loaded
 * set passes the check that guards the write. A type is an index into one code table, and the
 * settings, the file names and the search for a saved picture share that index. The brushes of
 * CCutoutWork fill the colour set, which is read back as channel ranges and means.
 */
#include "pageview/cutoutcore.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "pageview/shapegeometry.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "script/scriptlist.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// The index is what 抠图类型 stores and what CutoutTypeNames lists, so reordering the codes would
// change the meaning of settings already saved.
const char16_t *const kTypeCodes[CutoutTypeCount]
    = { u"hl", u"wd", u"lt", u"sn", u"sg", u"wdo", u"snn" };

QString RangeMessage(const QString &label, int low, int high)
{
    return QStringLiteral("%1请输入介于 %2 和 %3 之间的整数。").arg(label).arg(low).arg(high);
}

// The file name's title: the name without its extension. A dot before the
// last "_" belongs to the title (outline 5.2 gives "w007_005.2_hl").
QString TitleOf(const QString &name, QString *extension = nullptr)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "w007_005.2_hl.png" loses ".png" because that dot follows the last "_", while
    // "w007_005.2_hl" keeps its only dot. Without any "_" the right side is -1 and the last dot
    // counts.
    if (dot >= 0 && dot > name.lastIndexOf(u'_')) {
        if (extension)
            *extension = name.mid(dot);
        return name.left(dot);
    }
    if (extension)
        extension->clear();
    return name;
}

qsizetype LastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

int TypeOfCode(const QString &code)
{
    for (int i = 0; i < CutoutTypeCount; ++i) {
        // The whole text has to match, so "wd" does not answer for "wdo".
        if (code.compare(QStringView(kTypeCodes[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// ---- Settings ---------------------------------------------------------------

QString CutoutSettingsSection()
{
    return QStringLiteral("抠图设置");
}

namespace {
const QString kBrushWidth = QStringLiteral("画刷宽度");
const QString kBrushType = QStringLiteral("画刷类型");
const QString kTolerance = QStringLiteral("误差");
const QString kPriority = QStringLiteral("优先模式");
const QString kWhiteBorder = QStringLiteral("白边");
const QString kShadowWidth = QStringLiteral("阴影宽度");
const QString kShadowAngle = QStringLiteral("阴影角度");
const QString kSmall = QStringLiteral("小图");
const QString kBackground = QStringLiteral("背景颜色");
const QString kType = QStringLiteral("抠图类型");
} // namespace

void ReloadCutoutToolSettings(const CIniFile &ini, CutoutSettings *s)
{
    using namespace CutoutLimits;
    const QString sec = CutoutSettingsSection();
    s->nBrushWidth = std::clamp(ini.GetInt(sec, kBrushWidth, 5), MinBrushWidth, MaxBrushWidth);
    // The settings dialog shows any positive type as round, so the brush
    // follows what the author sees there.
    s->nBrushType = ini.GetInt(sec, kBrushType, 0) > 0 ? 1 : 0;
    s->nTolerance = std::clamp(ini.GetInt(sec, kTolerance, 32), 0, MaxTolerance);
    const int priority = ini.GetInt(sec, kPriority, 1);
    // Any other number, such as -4 or 7, becomes 2, the averaging mode.
    s->nPriorityMode = (priority == 0 || priority == 1) ? priority : 2;
    s->nWhiteBorder = std::clamp(ini.GetInt(sec, kWhiteBorder, 5), 0, MaxWhiteBorder);
    s->nShadowWidth = std::clamp(ini.GetInt(sec, kShadowWidth, 3), 0, MaxShadowWidth);
    // An angle wraps round instead of stopping at a limit: -30 becomes 330.
    s->nShadowAngle = CCutoutWork::NormaliseShadowAngle(ini.GetInt(sec, kShadowAngle, 30));
    // The top byte is dropped because ValidateCutoutToolSettings refuses colours above 0xFFFFFF.
    s->crBackground = colorRefFromInt(ini.GetInt(sec, kBackground, 0xFFFFFF)) & 0xFFFFFFu;
}

CutoutSettings ReadCutoutSettings(const CIniFile &ini)
{
    CutoutSettings s;
    ReloadCutoutToolSettings(ini, &s);
    const QString sec = CutoutSettingsSection();
    s.bSmallPicture = ini.GetBool(sec, kSmall, true);
    s.nCutoutType = std::clamp(ini.GetInt(sec, kType, 0), 0, CutoutTypeCount - 1);
    return s;
}

QString ValidateCutoutToolSettings(const CutoutSettings &s)
{
    using namespace CutoutLimits;
    const struct
    {
        int value;
        int low;
        int high;
        const char16_t *label;
    } checks[] = {
        { s.nBrushWidth, MinBrushWidth, MaxBrushWidth, u"画刷宽度:" },
        { s.nBrushType, 0, 1, u"画刷形状:" },
        { s.nTolerance, 0, MaxTolerance, u"误差值:" },
        { s.nPriorityMode, 0, 2, u"判断标准:" },
        { s.nWhiteBorder, 0, MaxWhiteBorder, u"白边:" },
        { s.nShadowAngle, 0, MaxShadowAngle, u"角度:" },
        { s.nShadowWidth, 0, MaxShadowWidth, u"宽度:" },
    };
    for (const auto &c : checks) {
        if (c.value < c.low || c.value > c.high)
            return RangeMessage(QString::fromUtf16(c.label), c.low, c.high);
    }
    if (s.crBackground > 0xFFFFFFu)
        return QStringLiteral("背景颜色无效。");
    return QString();
}

bool WriteCutoutToolSettings(CIniFile &ini, const CutoutSettings &s, QString *error)
{
    const QString problem = ValidateCutoutToolSettings(s);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // The eight keys reach the file together or not at all: written whole
    // under the program's own temporary name, then put in place. A
    // "<file>.staged" beside it bears no mark of the program's and stays,
    // whoever made it.
    const QString sec = CutoutSettingsSection();
    QString why;
    if (PrivateProfile::writeTogether(
            ini.path(),
            [&] {
                return ini.WriteInt(sec, kBrushWidth, s.nBrushWidth)
                    && ini.WriteInt(sec, kTolerance, s.nTolerance)
                    && ini.WriteInt(sec, kPriority, s.nPriorityMode)
                    && ini.WriteInt(sec, kWhiteBorder, s.nWhiteBorder)
                    && ini.WriteInt(sec, kShadowWidth, s.nShadowWidth)
                    && ini.WriteInt(sec, kShadowAngle, s.nShadowAngle)
                    && ini.WriteInt(sec, kBrushType, s.nBrushType)
                    && ini.WriteInt(sec, kBackground, colorRefToInt(s.crBackground));
            },
            &why))
        return true;
    if (error)
        *error = QStringLiteral("无法写入设置文件:") + why;
    return false;
}

// A type out of range is refused here, whereas ReadCutoutSettings clamps it. The key is written
// apart from the eight tool keys, so neither write sets the other's values.
bool WriteCutoutType(CIniFile &ini, int type, QString *error)
{
    if (type < 0 || type >= CutoutTypeCount) {
        if (error)
            *error = RangeMessage(QStringLiteral("抠图类型:"), 0, CutoutTypeCount - 1);
        return false;
    }
    QString why;
    if (PrivateProfile::writeTogether(
            ini.path(), [&] { return ini.WriteInt(CutoutSettingsSection(), kType, type); }, &why))
        return true;
    if (error)
        *error = QStringLiteral("抠图类型没有保存:") + why;
    return false;
}

// ---- Type codes and file names ------------------------------------------------

QString CutoutTypeCode(int type)
{
    if (type < 0 || type >= CutoutTypeCount)
        type = 0;
    return QString::fromUtf16(kTypeCodes[type]);
}

QStringList CutoutTypeNames()
{
    return { QStringLiteral("画面(hl)"), QStringLiteral("文字(wd)"), QStringLiteral("连图(lt)"),
        QStringLiteral("声音(sn)"), QStringLiteral("歌曲(sg)"), QStringLiteral("文字框(wdo)"),
        QStringLiteral("声音框(snn)") };
}

int CutoutTypeOfFileName(const QString &pathOrName)
{
    const QString title = TitleOf(pathOrName.mid(LastSeparator(pathOrName) + 1));
    const qsizetype underscore = title.lastIndexOf(u'_');
    if (underscore < 0)
        return 0;
    // An unknown ending gives -1, raised to 0: "w007_005.png" ends in "005" and counts as type 0,
    // while "w007_005_WDO.png" gives 5.
    return std::max(0, TypeOfCode(title.mid(underscore + 1)));
}

QString RewriteCutoutTypeSuffix(const QString &path, int type)
{
    const qsizetype sep = LastSeparator(path);
    const QString folder = path.left(sep + 1);
    QString title = TitleOf(path.mid(sep + 1));
    const qsizetype underscore = title.lastIndexOf(u'_');
    // Only a known code is cut off, and the "_" before it stays. With type 1, "w007_005_hl.png"
    // becomes "w007_005_wd.png", and so does "w007_005.png" written as "w007_005_wd.png", since
    // "005" is no code.
    if (underscore >= 0 && TypeOfCode(title.mid(underscore + 1)) >= 0)
        title.truncate(underscore + 1);
    else
        title += u'_';
    return folder + title + CutoutTypeCode(type) + QStringLiteral(".png");
}

bool BuildCutoutPicturePath(const QString &videoFolder, const QString &scriptName, int page,
    int mainNumber, int subNumber, QString *path, QString *error)
{
    const QString name = scriptName.trimmed();
    if (name.isEmpty()) {
        // Page 7, main 5, sub 2 give "w007_005.2_hl.png"; sub 0 leaves the ".2" out.
        const QString generated = subNumber == 0
            ? QString::asprintf("w%03d_%03d_hl.png", page, mainNumber)
            : QString::asprintf("w%03d_%03d.%d_hl.png", page, mainNumber, subNumber);
        *path = JoinPath(videoFolder, generated);
        return true;
    }
    // A name from the script may point outside the folder, so it goes through ResolveScriptName.
    // An empty answer means refusal, and *path then stays as it was.
    const QString resolved = ResolveScriptName(videoFolder, name + QStringLiteral(".png"));
    if (resolved.isEmpty()) {
        if (error)
            *error = QStringLiteral("图片名称%1不在文件夹%2内").arg(name, videoFolder);
        return false;
    }
    *path = resolved;
    return true;
}

QString FindExistingCutoutPicture(const QString &path, int rememberedType)
{
    // The order is the priority, since the first file found wins. A path may appear twice in the
    // list, which costs one more look at the disk and changes no result.
    QStringList candidates;
    if (rememberedType > 0)
        candidates << RewriteCutoutTypeSuffix(path, rememberedType);
    candidates << path;
    for (int type = 0; type < CutoutTypeCount; ++type)
        candidates << RewriteCutoutTypeSuffix(path, type);
    for (const QString &candidate : std::as_const(candidates)) {
        if (FileExists(candidate))
            return candidate;
    }
    return QString();
}

// ---- Companion ini --------------------------------------------------------------

QSize ScaledCutoutSize(QSize size, int pageWidth)
{
    if (pageWidth <= 0)
        return size;
    const auto scale = [pageWidth](int v) {
        // Multiplying in 64 bits keeps large sizes from overflowing. On a 1200-pixel page a width
        // of 300 becomes 100, and a height of 2 would become 0 but is raised to 1.
        return int(std::max<qint64>(1, qint64(std::max(v, 0)) * 400 / pageWidth));
    };
    return QSize(scale(size.width()), scale(size.height()));
}

QPoint ScaledCutoutPosition(QPoint position, int pageWidth)
{
    if (pageWidth <= 0)
        return position;
    // A position has no lower bound and may be negative; the division truncates toward zero, so -5
    // on a 1200-pixel page becomes -1.
    return QPoint(
        int(qint64(position.x()) * 400 / pageWidth), int(qint64(position.y()) * 400 / pageWidth));
}

// ---- View mapping ------------------------------------------------------------------

namespace {
double SafeZoom(double zoom)
{
    // A zoom of zero, a negative one, NaN or infinity becomes 1, so that the divisions by zoom
    // stay defined.
    return (zoom > 0.01 && std::isfinite(zoom)) ? zoom : 1.0;
}

// Far outside any picture, yet always an int.
int ToCoordinate(double value)
{
    // Converting a double outside the range of int is undefined in C++, hence the clamp before the
    // cast.
    return int(std::clamp(std::trunc(value), -1e9, 1e9));
}
} // namespace

QPoint CutoutViewToPicture(int vx, int vy, double zoom, int offsetX)
{
    zoom = SafeZoom(zoom);
    return QPoint(ToCoordinate((double(vx) - offsetX) / zoom), ToCoordinate(vy / zoom));
}

QPoint CutoutPictureToView(int x, int y, double zoom, int offsetX)
{
    zoom = SafeZoom(zoom);
    // x is truncated before the offset is added, so a picture shifted left rounds like one that is
    // not: 2.6 with offset -5 gives -3, where truncating the sum -2.4 would give -2.
    return QPoint(ToCoordinate(std::trunc(x * zoom) + double(offsetX)), ToCoordinate(y * zoom));
}

double CutoutZoomIn(double zoom)
{
    // Rounding to whole steps first gives a multiple of 0.2 from any start: 1.0 is 5 steps and
    // goes to 1.2. A zoom below one step counts as one, so 0.05 goes to 0.4.
    const long steps = std::lround(SafeZoom(zoom) / 0.2);
    return double(std::max(1L, steps) + 1) * 0.2;
}

double CutoutZoomOut(double zoom)
{
    const long steps = std::lround(SafeZoom(zoom) / 0.2);
    return double(std::max(1L, steps - 1)) * 0.2;
}

// ---- Colour sets --------------------------------------------------------------------

bool CCutoutColorSet::Add(COLORREF color)
{
    // The lookup decides first, so a colour already sampled changes nothing. The vectors grow in
    // step: index i means the same colour in all four. 0x123456 yields red 0x56, green 0x34 and
    // blue 0x12.
    if (!m_lookup.insert(color).second)
        return false;
    m_colors.push_back(color);
    m_red.push_back(std::uint8_t(color & 0xFF));
    m_green.push_back(std::uint8_t((color >> 8) & 0xFF));
    m_blue.push_back(std::uint8_t((color >> 16) & 0xFF));
    return true;
}

// All five containers go together; a colour left in m_lookup would make Add refuse it although its
// channel values are gone.
void CCutoutColorSet::Clear()
{
    m_colors.clear();
    m_red.clear();
    m_green.clear();
    m_blue.clear();
    m_lookup.clear();
}

namespace {
int MinOf(const std::vector<std::uint8_t> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
int MaxOf(const std::vector<std::uint8_t> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
int MeanOf(const std::vector<std::uint8_t> &v)
{
    if (v.empty())
        return 0;
    qint64 sum = 0;
    for (auto c : v)
        sum += c;
    // Each distinct colour weighs the same however many pixels had it, and the mean is cut to an
    // integer: 10 and 15 give 12.
    return int(sum / qint64(v.size()));
}
} // namespace

int CCutoutColorSet::MinRed() const
{
    return MinOf(m_red);
}
int CCutoutColorSet::MaxRed() const
{
    return MaxOf(m_red);
}
int CCutoutColorSet::MinGreen() const
{
    return MinOf(m_green);
}
int CCutoutColorSet::MaxGreen() const
{
    return MaxOf(m_green);
}
int CCutoutColorSet::MinBlue() const
{
    return MinOf(m_blue);
}
int CCutoutColorSet::MaxBlue() const
{
    return MaxOf(m_blue);
}
int CCutoutColorSet::AverageRed() const
{
    return MeanOf(m_red);
}
int CCutoutColorSet::AverageGreen() const
{
    return MeanOf(m_green);
}
int CCutoutColorSet::AverageBlue() const
{
    return MeanOf(m_blue);
}
