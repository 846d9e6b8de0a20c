#pragma once

// The script pane (control 3001): the script model in a coloured report
// list. Row colours come from the model (CScriptList::ColorBlock marks the
// rows of the shown page); colours set on the view itself still apply to
// rows the model leaves uncoloured.

#include "script/widgets/colorlistctrl.h"

class CScriptList;

class CScriptListView : public CColorListCtrl
{
    Q_OBJECT
public:
    static constexpr int ControlIdValue = 3001;

    explicit CScriptListView(QWidget *parent = nullptr);
    ~CScriptListView() override;

    // Shows the list, restores the saved column widths and follows the
    // model's requests to select a row.
    void SetScriptList(CScriptList *list);
    CScriptList *ScriptList() const { return m_list; }

    // The colours a cell is painted with.
    QColor CellTextColor(int row, int column) const;
    QColor CellBackColor(int row, int column) const;

private:
    void selectOnly(int row);
    QColor modelColor(int row, int column, int role) const;

    CScriptList *m_list = nullptr;
};
