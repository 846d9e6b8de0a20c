#pragma once

// Problems told in one box, a line each (base/boxlines.h): when the box
// names only the first ones, the monthly log keeps all of them.

#include "base/boxlines.h"
#include "base/runlog.h"

#include <QString>
#include <QStringList>

// lines as CutForABox shows them. When it cuts, every line goes to the
// monthly log, after whose: the box names the file once, over its lines,
// and the log, which holds the lines of many files, names it on each
// ("点读脚本<file>:"). Lines that name their file already need no whose.
inline QStringList LinesForABox(const QStringList &lines, const QString &whose = QString())
{
    if (lines.size() > kLinesInABox) {
        for (const QString &line : lines)
            WriteMonthlyLog(whose + line);
    }
    return CutForABox(lines);
}
