#pragma once

// Problems told in one box, a line each (base/boxlines.h): when the box
// names only the first ones, the monthly log keeps all of them.

#include "base/boxlines.h"
#include "base/runlog.h"

#include <QString>
#include <QStringList>

inline QStringList LinesForABox(const QStringList &lines)
{
    if (lines.size() > kLinesInABox) {
        for (const QString &line : lines)
            WriteMonthlyLog(line);
    }
    return CutForABox(lines);
}
