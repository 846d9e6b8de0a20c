#pragma once

// A report list whose cells the user edits in place: a click on a cell opens,
// over that cell, either a drop-down list of choices (CInPlaceCombo) or a
// one-line edit (CInPlaceEdit). The list knows nothing of what the cells
// mean: its owner says which columns take choices and which are read-only,
// supplies the choices when an editor opens, and is told of every committed
// edit. Esc restores the text the cell had; an edit that changes a cell's
// text sets the modified flag, which the owner reads and clears.
//
// The list shows a plain item model of its own until another model is set;
// any model whose cells accept Qt::EditRole text works.

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>

class QStandardItemModel;

class CInPlaceEdit : public QLineEdit
{
    Q_OBJECT
public:
    // An empty set of allowed characters allows every character.
    explicit CInPlaceEdit(const QString &allowedChars, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_allowedChars;
};

class CInPlaceCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit CInPlaceCombo(QWidget *parent = nullptr);
};

class CEditListCtrl : public QTableView
{
    Q_OBJECT
public:
    // Fills the choices of a combo cell; `choices` already holds the cell's
    // text as its first entry and the provider appends to it.
    using ComboItemsProvider = std::function<void(int column, QStringList &choices)>;

    explicit CEditListCtrl(int controlId = 0, QWidget *parent = nullptr);
    ~CEditListCtrl() override;

    int ControlId() const { return m_controlId; }

    // The list's own model: header titles, column widths and rows.
    QStandardItemModel *ItemModel() const { return m_ownModel; }
    void SetColumns(const QStringList &titles, const QList<int> &widths);
    int GetItemCount() const;
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString &text);

    void SetComboColumn(int column, bool set);
    void SetReadOnlyColumn(int column, bool set);
    bool IsComboColumn(int column) const { return m_comboColumns.contains(column); }
    bool IsReadOnlyColumn(int column) const { return m_readOnlyColumns.contains(column); }
    void SetComboItemsProvider(ComboItemsProvider provider) { m_comboItems = std::move(provider); }
    // Characters the edit of a column accepts; empty accepts all.
    void SetAllowedChars(int column, const QString &chars);
    QString AllowedChars(int column) const { return m_allowedChars.value(column); }

    // In-place editing as a whole (the list's label-editing style).
    void SetEditingEnabled(bool enabled) { m_editingEnabled = enabled; }
    bool IsEditingEnabled() const { return m_editingEnabled; }

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

    // The cell under a point of the viewport; false outside every cell.
    bool HitTestCell(const QPoint &point, int *row, int *column) const;
    // The cell's rectangle in viewport coordinates after scrolling the
    // column into view.
    QRect GetCellRect(int column, int row);

    // Opens the editor of a cell as a click on it does; false when the cell
    // does not exist, is read-only or editing is off.
    bool EditCell(int row, int column);
    // The open in-place editor, or none.
    QWidget *ActiveEditor() const;

    // Called by the editors' delegate: writes a committed text into the cell.
    void CommitCellText(const QModelIndex &index, const QString &text);
    QStringList ChoicesFor(int column, const QString &cellText) const;
    void EditorOpened(QWidget *editor, const QString &textBeforeEdit);

Q_SIGNALS:
    // A committed edit was written into the cell (Esc commits nothing).
    void cellEdited(int row, int column, const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    bool canEdit(const QModelIndex &index) const;

    int m_controlId;
    QStandardItemModel *m_ownModel = nullptr;
    bool m_modified = false;
    bool m_editingEnabled = true;
    QString m_textBeforeEdit;
    QPointer<QWidget> m_editor;
    QSet<int> m_comboColumns;
    QSet<int> m_readOnlyColumns;
    QHash<int, QString> m_allowedChars;
    ComboItemsProvider m_comboItems;
};
