/*
 * Shows a table whose cell colours are kept beside the model instead of in it. Setting a colour
 * appends an entry under row and column number, and the delegate looks the colours up on each
 * paint, where the newest entry for a cell wins. Column widths go to the ini file and come back
 * from it, with width 0 standing for a hidden column.
 */
#include "script/widgets/colorlistctrl.h"

#include "base/inifile.h"
#include "ui/widgets/reporttable.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace {

class CellColorDelegate : public QStyledItemDelegate
{
public:
    // The list is also the delegate's QObject parent and so deletes it; setItemDelegate takes no
    // ownership.
    explicit CellColorDelegate(CColorListCtrl *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        const bool selected = opt.state & QStyle::State_Selected;
        // The fill must come before the base paint, which draws the text over it. A selected cell
        // is not filled, so its highlight comes from the style.
        if (!selected)
            painter->fillRect(opt.rect, m_list->BackColorOf(index.row(), index.column()));
        opt.palette.setColor(QPalette::Text, m_list->TextColorOf(index.row(), index.column()));
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    CColorListCtrl *m_list;
};

QString widthSection(int controlId)
{
    return QStringLiteral("State_width_%1").arg(controlId);
}

} // namespace

CColorListCtrl::CColorListCtrl(int controlId, QWidget *parent)
    : QTableView(parent)
    , m_controlId(controlId)
    , m_ownModel(new QStandardItemModel(this))
{
    SetUpReportTable(this, m_ownModel, controlId);
    setItemDelegate(new CellColorDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CColorListCtrl::~CColorListCtrl() = default;

void CColorListCtrl::SetColumns(const QStringList &titles, const QList<int> &widths)
{
    SetReportColumns(this, m_ownModel, titles, widths);
}

int CColorListCtrl::ColumnCount() const
{
    return model() ? model()->columnCount() : 0;
}

void CColorListCtrl::SetCellColor(int nRow, int nCol, COLORREF crText, COLORREF crBack)
{
    // Nothing is replaced here: an earlier entry for the same cell stays in the list and is hidden
    // by this newer one.
    m_colors.append(CellColor { nRow, nCol, crText, crBack });
    viewport()->update();
}

void CColorListCtrl::SetRowColor(int nRow, COLORREF crText, COLORREF crBack)
{
    // One entry is made per column that exists now; a column added later has none and shows the
    // palette colours.
    const int columns = horizontalHeader()->count();
    for (int c = 0; c < columns; ++c)
        m_colors.append(CellColor { nRow, c, crText, crBack });
    viewport()->update();
}

void CColorListCtrl::ClearCellColors()
{
    m_colors.clear();
    viewport()->repaint();
}

void CColorListCtrl::DeleteAllItems()
{
    if (model() && model()->rowCount() > 0)
        model()->removeRows(0, model()->rowCount());
    ClearCellColors();
}

bool CColorListCtrl::DeleteItem(int nRow)
{
    if (!model() || nRow < 0 || nRow >= model()->rowCount() || !model()->removeRow(nRow))
        return false;
    m_colors.removeIf([nRow](const CellColor &c) { return c.nRow == nRow; });
    return true;
}

const CellColor *CColorListCtrl::findColor(int row, int column) const
{
    // Searching from the end finds the newest entry first. The returned pointer goes into m_colors
    // and holds only until that list changes.
    for (auto it = m_colors.crbegin(); it != m_colors.crend(); ++it) {
        if (it->nRow == row && it->nCol == column)
            return &*it;
    }
    return nullptr;
}

QColor CColorListCtrl::TextColorOf(int row, int column) const
{
    const CellColor *c = findColor(row, column);
    return c ? colorFromColorRef(c->crText) : palette().color(QPalette::Text);
}

QColor CColorListCtrl::BackColorOf(int row, int column) const
{
    const CellColor *c = findColor(row, column);
    return c ? colorFromColorRef(c->crBack) : palette().color(QPalette::Base);
}

void CColorListCtrl::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Moving between columns of one row stays silent. When the current index becomes invalid the
    // signal carries row -1.
    if (current.row() != previous.row())
        Q_EMIT currentRowChanged(current.row());
}

bool CColorListCtrl::LoadColumnWidths()
{
    const int columns = horizontalHeader()->count();
    // With no columns there is nothing to give a width to, and false tells the caller that nothing
    // was restored.
    if (columns == 0)
        return false;
    const CIniFile ini;
    const QString section = widthSection(m_controlId);
    for (int c = 0; c < columns; ++c) {
        // A column without a stored value gets 70. The mask keeps the low 16 bits, so a stored
        // 65536 becomes 0 and hides the column.
        const int width = ini.GetInt(section, QString::number(c), 70) & 0xFFFF;
        setColumnWidth(c, width);
        setColumnHidden(c, width == 0);
    }
    return true;
}

void CColorListCtrl::SaveColumnWidths() const
{
    CIniFile ini;
    const QString section = widthSection(m_controlId);
    // A hidden column is written as 0, which LoadColumnWidths turns back into a hidden one.
    for (int c = 0; c < horizontalHeader()->count(); ++c)
        ini.WriteInt(section, QString::number(c), isColumnHidden(c) ? 0 : columnWidth(c));
}
