#pragma once

// Problems told in one box, a line each. A script full of them would make a
// box taller than the screen: the box names the first ones and how many
// there are; the whole list is the run log's.

#include <QString>
#include <QStringList>

inline constexpr int kLinesInABox = 20;

// lines as a box shows them: all of them, or the first kLinesInABox and a
// line that counts them all. The caller sees that the run log holds every
// one of them, as the last line says.
inline QStringList CutForABox(const QStringList &lines)
{
    if (lines.size() <= kLinesInABox)
        return lines;
    return lines.mid(0, kLinesInABox)
        << QStringLiteral("……等%1处，全部写入了运行日志").arg(lines.size());
}
