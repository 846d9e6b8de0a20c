/*
 * Gives report tables their shared look and fills in their columns. SetUpReportTable has to run
 * first, as it attaches the model whose columns SetReportColumns then sizes in the view.
 */
#include "ui/widgets/reporttable.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

void SetUpReportTable(QTableView *view, QStandardItemModel *model, int controlId)
{
    view->setObjectName(QStringLiteral("list%1").arg(controlId));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setStretchLastSection(false);
}

void SetReportColumns(QTableView *view, QStandardItemModel *model, const QStringList &titles,
    const QList<int> &widths)
{
    model->setColumnCount(int(titles.size()));
    model->setHorizontalHeaderLabels(titles);
    // Widths come after the column count, since the header needs the sections to exist. Columns
    // without a width keep the default, and surplus widths are ignored.
    for (int i = 0; i < titles.size() && i < widths.size(); ++i)
        view->setColumnWidth(i, widths.at(i));
}
