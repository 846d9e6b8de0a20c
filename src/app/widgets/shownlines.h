#pragma once

// Problems told in one box, a line each. A script full of them would make a
// box taller than the screen: the box names the first ones and how many
// there are, and the monthly log then keeps all of them.

#include "base/runlog.h"

#include <QString>
#include <QStringList>

inline QStringList LinesForABox(const QStringList &lines)
{
    constexpr int kShown = 20;
    if (lines.size() <= kShown)
        return lines;
    for (const QString &line : lines)
        WriteMonthlyLog(line);
    return lines.mid(0, kShown) << QStringLiteral("……等%1处，全部写入了运行日志").arg(lines.size());
}
