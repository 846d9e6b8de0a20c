#pragma once

// Saving the book's grid compensation as one change: the three records of
// "网格补偿" reach the grid file together or not at all, so a failed save
// leaves the earlier values whole.

#include <QString>

struct GridCompensation;

// On failure the file is as it was and *error says why.
bool SaveGridCompensation(
    const QString &iniPath, const GridCompensation &compensation, QString *error);

// As SaveGridCompensation, for a window that showed the author `seen` (the
// records as it read them) and saves what the author made of them: while
// another window or program has changed the records since, nothing is
// written, and *error says so (the author looks at the new values first).
bool SaveGridCompensationOver(const QString &iniPath, const GridCompensation &seen,
    const GridCompensation &compensation, QString *error);
