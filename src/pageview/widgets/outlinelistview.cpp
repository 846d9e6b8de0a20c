/*
 * A list view that scrolls to newly inserted rows and turns the Delete key into a signal, leaving
 * the removal itself to whoever is connected.
 */
#include "pageview/widgets/outlinelistview.h"

#include <QKeyEvent>

#include <algorithm>

COutlineListView::COutlineListView(int controlId, QWidget *parent)
    : CColorListCtrl(controlId, parent)
{
    // Ctrl+A and the delete command act on several outlines at once.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void COutlineListView::setModel(QAbstractItemModel *model)
{
    // The lambda below asks the view for its current model, so an earlier model left connected
    // would scroll this one by its own row numbers.
    disconnect(m_scrollConnection);
    CColorListCtrl::setModel(model);
    if (!model)
        return;
    LoadColumnWidths();
    m_scrollConnection = connect(model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int) {
            scrollTo(this->model()->index(first, 0), QAbstractItemView::EnsureVisible);
        });
}

void COutlineListView::SelectAll(bool select)
{
    if (select)
        selectAll();
    else
        clearSelection();
}

int COutlineListView::GetFirstSelectedRow() const
{
    const QModelIndexList rows
        = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    int first = -1;
    // The selection comes in no promised order, so the smallest row is sought: 7 then 3 gives 3.
    for (const QModelIndex &index : rows)
        first = first < 0 ? index.row() : std::min(first, index.row());
    // Callers cannot tell this 0 from a selected row 0.
    return first < 0 ? 0 : first;
}

void COutlineListView::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() == Qt::Key_A)
        SelectAll(true); // and the key goes on as usual
    // Ctrl+Delete goes on to the base class.
    if (!control && event->key() == Qt::Key_Delete) {
        emit deleteSelectedRequested();
        event->accept();
        return;
    }
    CColorListCtrl::keyPressEvent(event);
}
