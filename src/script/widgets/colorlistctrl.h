#pragma once

// The report list on which the outline list and the script list are built: a
// table view over a model that adds per-cell text and background colours and
// column widths kept in the program ini file ([State_width_<control id>],
// key "<column>"). Row operations are the model's; DeleteAllItems and
// DeleteItem go through here so that the colours follow.

#include "platform/colorref.h"

#include <QList>
#include <QTableView>

class QStandardItemModel;

struct CellColor
{
    int nRow = -1;
    int nCol = -1;
    COLORREF crText = 0;
    COLORREF crBack = 0;
};

class CColorListCtrl : public QTableView
{
    Q_OBJECT
public:
    // Shows a plain item model of its own until another model is set.
    explicit CColorListCtrl(int controlId, QWidget *parent = nullptr);
    ~CColorListCtrl() override;

    int ControlId() const { return m_controlId; }

    // Sets the header of the list's own model and the columns' widths.
    void SetColumns(const QStringList &titles, const QList<int> &widths);
    QStandardItemModel *ItemModel() const { return m_ownModel; }
    int ColumnCount() const;

    void SetCellColor(int nRow, int nCol, COLORREF crText, COLORREF crBack);
    void SetRowColor(int nRow, COLORREF crText, COLORREF crBack);
    void ClearCellColors();
    void DeleteAllItems();
    bool DeleteItem(int nRow);
    const QList<CellColor> &CellColors() const { return m_colors; }

    // The colours a cell is painted with: the last entry set for it, else
    // the palette's text and base colours.
    QColor TextColorOf(int row, int column) const;
    QColor BackColorOf(int row, int column) const;

    bool LoadColumnWidths();
    void SaveColumnWidths() const;

Q_SIGNALS:
    // The current row changed, whatever model the list shows.
    void currentRowChanged(int row);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    const CellColor *findColor(int row, int column) const;

    int m_controlId;
    QStandardItemModel *m_ownModel = nullptr;
    QList<CellColor> m_colors;
};
