#include "script/widgets/scriptlistview.h"

#include "script/scriptlist.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace {

class ScriptRowDelegate : public QStyledItemDelegate
{
public:
    explicit ScriptRowDelegate(CScriptListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        if (!(opt.state & QStyle::State_Selected))
            painter->fillRect(opt.rect, m_view->CellBackColor(index.row(), index.column()));
        opt.palette.setColor(QPalette::Text, m_view->CellTextColor(index.row(), index.column()));
        QStyledItemDelegate::paint(painter, opt, index);
    }

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The row colour is painted above; the item must not paint over it.
        option->backgroundBrush = Qt::NoBrush;
    }

private:
    CScriptListView *m_view;
};

} // namespace

CScriptListView::CScriptListView(QWidget *parent)
    : CColorListCtrl(ControlIdValue, parent)
{
    setItemDelegate(new ScriptRowDelegate(this));
}

CScriptListView::~CScriptListView() = default;

void CScriptListView::SetScriptList(CScriptList *list)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list)
        setModel(list);
    else
        setModel(ItemModel());
    if (!list)
        return;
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
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    scrollTo(at, QAbstractItemView::EnsureVisible);
}

QColor CScriptListView::CellTextColor(int row, int column) const
{
    if (m_list) {
        const QVariant color = m_list->data(m_list->index(row, column), Qt::ForegroundRole);
        if (color.isValid())
            return color.value<QColor>();
    }
    return TextColorOf(row, column);
}

QColor CScriptListView::CellBackColor(int row, int column) const
{
    if (m_list) {
        const QVariant color = m_list->data(m_list->index(row, column), Qt::BackgroundRole);
        if (color.isValid())
            return color.value<QColor>();
    }
    return BackColorOf(row, column);
}
