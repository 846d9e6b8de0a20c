#pragma once

// Saving the book's grid compensation as one change: the three records of
// "网格补偿" reach the grid file together or not at all, so a failed save
// leaves the earlier values whole.

#include <QString>

struct GridCompensation;

// On failure the file is as it was and *error says why.
bool SaveGridCompensation(
    const QString &iniPath, const GridCompensation &compensation, QString *error);
