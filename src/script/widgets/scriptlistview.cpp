/*
 * Connects the script model to the coloured list. SetScriptList swaps the model together with its
 * signal connections, selectOnly answers the model's selection requests, and the two colour
 * getters ask the model first and fall back to the view's own colours.
 */
#include "script/widgets/scriptlistview.h"

#include "script/scriptlist.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>

CScriptListView::CScriptListView(QWidget *parent)
    : CColorListCtrl(ControlIdValue, parent)
{ }

CScriptListView::~CScriptListView() = default;

void CScriptListView::SetScriptList(CScriptList *list)
{
    // Without this the old list could still select rows and clear colours here.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (!list) {
        setModel(ItemModel());
        return;
    }
    // The list's delegate paints the model's row colours over its own.
    setModel(list);
    connect(list, &CScriptList::rowSelectionRequested, this, &CScriptListView::selectOnly);
    // Colour entries of the view belong to the rows as they were.
    connect(list, &QAbstractItemModel::modelReset, this, &CColorListCtrl::ClearCellColors);
    LoadColumnWidths();
}

void CScriptListView::selectOnly(int row)
{
    if (!m_list || row < 0 || row >= m_list->GetItemCount())
        return;
    const QModelIndex at = m_list->index(row, 0);
    selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection made just above.
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    scrollTo(at, QAbstractItemView::EnsureVisible);
}

QColor CScriptListView::modelColor(int row, int column, int role) const
{
    return m_list ? m_list->data(m_list->index(row, column), role).value<QColor>() : QColor();
}

QColor CScriptListView::CellTextColor(int row, int column) const
{
    const QColor color = modelColor(row, column, Qt::ForegroundRole);
    // The model leaves a cell uncoloured by giving no valid colour, and with no list set that
    // holds for the whole view.
    return color.isValid() ? color : TextColorOf(row, column);
}

QColor CScriptListView::CellBackColor(int row, int column) const
{
    const QColor color = modelColor(row, column, Qt::BackgroundRole);
    return color.isValid() ? color : BackColorOf(row, column);
}
