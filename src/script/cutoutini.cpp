/*
 * Saves and reloads where a cut-out picture lies on its page, through an ini file beside the PNG.
 * Reading and writing get the path from the same helper but spell out section and key names
 * separately, so a name changed in one must be changed in the other.
 */
#include "script/cutoutini.h"

#include "base/inifile.h"
#include "platform/codec.h"
#include "platform/savefile.h"

QString CutoutIniPath(const QString &pngPath)
{
    return pngPath + QStringLiteral(".ini");
}

CutoutPlacement ReadCutoutIni(const QString &pngPath)
{
    const CIniFile ini(CutoutIniPath(pngPath));
    const QString sec = QStringLiteral("抠图");
    CutoutPlacement p;
    p.left = ini.GetInt(sec, QStringLiteral("left"), -1);
    p.top = ini.GetInt(sec, QStringLiteral("top"), -1);
    p.width = ini.GetInt(sec, QStringLiteral("宽"), -1);
    p.height = ini.GetInt(sec, QStringLiteral("高"), -1);
    // Just the exact value 小图 sets the flag; with any other value it is false, the same as for 大图.
    p.bSmall = ini.GetString(sec, QStringLiteral("标准")) == QStringLiteral("小图");
    return p;
}

bool WriteCutoutIni(const QString &pngPath, const CutoutPlacement &p, QString *error)
{
    // Written whole, so a failed save never leaves a file that mixes this
    // placement with an earlier one.
    const QString text
        = QStringLiteral("[抠图]\r\nleft=%1\r\ntop=%2\r\n宽=%3\r\n高=%4\r\n标准=%5\r\n")
              .arg(p.left)
              .arg(p.top)
              .arg(p.width)
              .arg(p.height)
              .arg(p.bSmall ? QStringLiteral("小图") : QStringLiteral("大图"));
    QString why;
    if (WriteFileAtomically(CutoutIniPath(pngPath), WriteRoot(), cp936::encode(text), &why))
        return true;
    // The caller may pass null when the return value is enough.
    if (error)
        *error = QStringLiteral("无法写入%1:%2").arg(CutoutIniPath(pngPath), why);
    return false;
}
