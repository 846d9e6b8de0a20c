#pragma once

// The look every report list of the program shares: rows selected whole,
// a grid, one line per row, no row numbers, left-aligned column titles.

#include <QList>
#include <QStringList>

class QStandardItemModel;
class QTableView;

// Names the view "list<controlId>" and sets it up over its own model.
void SetUpReportTable(QTableView *view, QStandardItemModel *model, int controlId);
// Column titles and, for as many as are given, their widths.
void SetReportColumns(QTableView *view, QStandardItemModel *model, const QStringList &titles,
    const QList<int> &widths);
