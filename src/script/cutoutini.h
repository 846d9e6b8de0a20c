#pragma once

// The companion ini beside a saved cut-out picture: where the picture lies
// on its page. The cut-out dialog writes it; the script reads it back when
// the book places the picture.

#include <QString>

struct CutoutPlacement
{
    int left = -1;
    int top = -1;
    int width = -1;
    int height = -1;
    bool bSmall = false; // 标准: "小图" when true, "大图" otherwise

    friend bool operator==(const CutoutPlacement &, const CutoutPlacement &) = default;
};

// The companion ini of a PNG: the PNG's path + ".ini".
QString CutoutIniPath(const QString &pngPath);
// Reads left, top, 宽, 高 (-1 when absent) and 标准 of the PNG's companion ini.
CutoutPlacement ReadCutoutIni(const QString &pngPath);
// Writes the whole companion ini atomically (left, top, 宽, 高, 标准 in this
// order). False and *error when it cannot be written.
bool WriteCutoutIni(const QString &pngPath, const CutoutPlacement &placement, QString *error);
