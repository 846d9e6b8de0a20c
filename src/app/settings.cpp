#include "app/settings.h"

#include "app/appstate.h"
#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/privateprofile.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <variant>

namespace {

const QString kSettings = QStringLiteral("设置");
const QString kInterface = QStringLiteral("界面");
const QString kHabits = QStringLiteral("用户习惯");

// A BOOL the Windows program keeps as an integer ("%d"), not as Yes/No.
struct IntFlag
{
    bool *value;
};

struct Setting
{
    const QString *section;
    const char16_t *key;
    std::variant<bool *, IntFlag, int *, COLORREF *, QString *> variable;
    int defaultValue;
};

// In the order the Windows program reads them; g_gridWidthUm and its
// neighbours come before the derived pitches are computed.
const std::array kTable = {
    Setting { &kSettings, u"显示网格", &g_showGrid, 1 },
    Setting { &kSettings, u"显示单元格", &g_showCells, 1 },
    Setting { &kSettings, u"显示页定位", &g_showPageFrame, 1 },
    Setting { &kSettings, u"网格颜色", &g_gridColor, 15764605 },
    Setting { &kSettings, u"单元格颜色", &g_cellColor, 16711680 },
    Setting { &kSettings, u"页定位颜色", &g_pageFrameColor, 5644012 },
    Setting { &kSettings, u"填充色", &g_fillColor, 16777215 },
    Setting { &kSettings, u"画笔颜色", &g_penColor, 16711680 },
    Setting { &kSettings, u"非显示勾勒区颜色", &g_hiddenOutlineColor, 0 },
    // The cut-out colour lives with the other colours, or the settings sheet's
    // choice would be gone at the next start.
    Setting { &kSettings, u"已抠图颜色", &g_cutOutDoneColor, 65280 },
    Setting { &kSettings, u"显示左页", &g_showLeftPage, 1 },
    Setting { &kSettings, u"显示右页", &g_showRightPage, 1 },
    Setting { &kSettings, u"网格宽度-微米", &g_gridWidthUm, 3500 },
    Setting { &kSettings, u"网格高度-微米", &g_gridHeightUm, 6500 },
    Setting { &kSettings, u"网格宽度", &g_gridWidth, 72 },
    Setting { &kSettings, u"网格高度", &g_gridHeight, 27 },
    Setting { &kSettings, u"网格线宽", &g_gridLineWidth, 1 },
    Setting { &kSettings, u"单元格线宽", &g_cellLineWidth, 2 },
    Setting { &kSettings, u"页线宽", &g_pageLineWidth, 2 },
    Setting { &kSettings, u"测验双页显示", &g_quizTwoPages, 1 },
    Setting { &kSettings, u"自动转左页", &g_autoTurnToLeft, 1 },
    Setting { &kSettings, u"显示非显示勾勒区", &g_showHiddenOutlines, 1 },
    Setting { &kSettings, u"点击才反选勾勒区域", &g_invertOnClickOnly, 0 },
    Setting { &kSettings, u"左页基准线_X", &g_leftBaseX, 39 },
    Setting { &kSettings, u"左页基准线_Y", &g_leftBaseY, 18 },
    Setting { &kSettings, u"右页基准线_X", &g_rightBaseX, 39 },
    Setting { &kSettings, u"右页基准线_Y", &g_rightBaseY, 18 },
    Setting { &kSettings, u"显示勾勒信息框", &g_showOutlineInfoBox, 1 },
    Setting { &kSettings, u"提示相交勾勒区域", &g_warnIntersect, 1 },
    Setting { &kSettings, u"系统托盘", &g_exitToTray, 0 },
    Setting { &kSettings, u"界面风格", &g_uiStyle, 4 },
    Setting { &kInterface, u"HideSingleTab", &g_hideSingleTab, 0 },
    Setting { &kHabits, u"更改勾勒", &g_editOutlineMode, 1 },
    Setting { &kHabits, u"显示勾勒文本", &g_outlineTextMode, 0 },
    Setting { &kHabits, u"生成完书本", &g_afterGenerate, 0 },
    Setting { &kHabits, u"显示定位线", IntFlag { &g_zShowsGuideLines }, 1 },
    // Empty (the default) takes the key file of the program folder's Config/.
    Setting { &kSettings, u"书本密钥文件", &g_bookKeyFile, 0 },
};

QString keyOf(const Setting &s)
{
    return QString::fromUtf16(s.key);
}

// The Windows program reads the integer; earlier builds of this program wrote
// Yes/No there, and those files keep their meaning until the next save
// writes the integer.
bool readIntFlag(const CIniFile &ini, const QString &section, const QString &key, bool def)
{
    const QString text = ini.GetString(section, key).trimmed();
    if (text.isEmpty())
        return def;
    if (!text.at(0).isDigit() && text.at(0) != u'-' && text.at(0) != u'+')
        return ini.GetBool(section, key, def);
    return ini.GetInt(section, key, def ? 1 : 0) != 0;
}

// A text the file cannot hold whole is not written: the file keeps what it
// held, and the monthly log says so once. The other settings are saved.
bool writeText(CIniFile &ini, const QString &section, const QString &key, const QString &value)
{
    const QString why = CIniFile::WhyNotStored(QStringLiteral("设置“%1”").arg(key), value,
        QStringLiteral("程序设置文件%1").arg(QFileInfo(ini.path()).fileName()));
    if (why.isEmpty())
        return ini.WriteString(section, key, value);
    WriteMonthlyLogOnce(why + QStringLiteral("\n该设置没有保存，文件中仍是原来的值。"));
    return true;
}

} // namespace

const QString &CSettings::SectionSettings()
{
    return kSettings;
}

const QString &CSettings::SectionInterface()
{
    return kInterface;
}

const QString &CSettings::SectionHabits()
{
    return kHabits;
}

bool CSettings::IsFirstRun(const CIniFile &ini)
{
    return ini.GetBool(kSettings, QStringLiteral("First"), true);
}

void CSettings::Load(const CIniFile &ini)
{
    for (const Setting &s : kTable) {
        const QString key = keyOf(s);
        if (auto *b = std::get_if<bool *>(&s.variable))
            **b = ini.GetBool(*s.section, key, s.defaultValue != 0);
        else if (auto *f = std::get_if<IntFlag>(&s.variable))
            *f->value = readIntFlag(ini, *s.section, key, s.defaultValue != 0);
        else if (auto *i = std::get_if<int *>(&s.variable))
            **i = ini.GetInt(*s.section, key, s.defaultValue);
        else if (auto *c = std::get_if<COLORREF *>(&s.variable))
            **c = colorRefFromInt(ini.GetInt(*s.section, key, s.defaultValue));
        else if (auto *t = std::get_if<QString *>(&s.variable))
            **t = ini.GetString(*s.section, key);
    }
    RecomputeGridPitches();
    if (g_hiddenOutlineColor == colorRefFromInt(-1))
        g_showHiddenOutlines = false;
    UserCustom custom;
    if (ini.GetStruct(kHabits, QStringLiteral("Custom"), &custom, sizeof custom))
        g_userCustom = custom;
}

void CSettings::RecomputeGridPitches()
{
    // The pitches pair "width" with y and "height" with x.
    g_cellHeight = MillimetresToDots(g_gridWidthUm * 0.001, 100);
    g_cellWidth = MillimetresToDots(g_gridHeightUm * 0.001, 100);
    g_gridCompensated = false;
}

bool CSettings::Save(CIniFile &ini, QString *error)
{
    // Every key goes into one batch that replaces the file in one write: a
    // failure part way leaves the old file whole.
    PrivateProfile::Batch batch(ini.path());
    QString why;
    if (writeAll(ini) && batch.commit(&why))
        return true;
    if (why.isEmpty())
        why = PrivateProfile::fileProblem(ini.path());
    if (why.isEmpty())
        why = QStringLiteral("无法写入");
    if (error)
        *error = QStringLiteral("写入文件失败: %1 (%2)")
                     .arg(QDir::toNativeSeparators(ini.path()), why);
    return false;
}

bool CSettings::writeAll(CIniFile &ini)
{
    bool ok = true;
    for (const Setting &s : kTable) {
        const QString key = keyOf(s);
        if (auto *b = std::get_if<bool *>(&s.variable))
            ok &= ini.WriteBool(*s.section, key, **b);
        else if (auto *f = std::get_if<IntFlag>(&s.variable))
            ok &= ini.WriteInt(*s.section, key, *f->value ? 1 : 0);
        else if (auto *i = std::get_if<int *>(&s.variable))
            ok &= ini.WriteInt(*s.section, key, **i);
        else if (auto *c = std::get_if<COLORREF *>(&s.variable))
            ok &= ini.WriteInt(*s.section, key, colorRefToInt(**c));
        else if (auto *t = std::get_if<QString *>(&s.variable))
            ok &= writeText(ini, *s.section, key, **t);
    }
    ok &= ini.WriteBool(kSettings, QStringLiteral("First"), false);
    ok &= ini.WriteStruct(kHabits, QStringLiteral("Custom"), &g_userCustom, sizeof g_userCustom);
    return ok;
}
