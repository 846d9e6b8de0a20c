#pragma once

// The outline list pane (3002): a report list over the COutlineList model, with
// its column widths kept in the program ini file. The parsed-script list
// (3015) shares this behaviour with a model of its own.

#include "script/widgets/colorlistctrl.h"

class COutlineListView : public CColorListCtrl
{
    Q_OBJECT
public:
    explicit COutlineListView(int controlId, QWidget *parent = nullptr);

    // Also restores the stored column widths, which need the model's columns,
    // and keeps each inserted row in view.
    void setModel(QAbstractItemModel *model) override;

    void SelectAll(bool select);
    // The first selected row; 0 when none is selected.
    int GetFirstSelectedRow() const;

signals:
    // Delete without Ctrl: the main window deletes the selected outlines
    // (command 32855).
    void deleteSelectedRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QMetaObject::Connection m_scrollConnection;
};
