/*
 * Lets the user edit table cells in place: a delegate builds the editors and the list decides
 * which cells may open one. A left click or EditCell passes canEdit and reaches edit(), after
 * which the view asks the delegate for a combo or a line edit. The delegate reports the new editor
 * and the cell's text through EditorOpened, and on commit hands the final text to CommitCellText,
 * which compares the two, writes the model and emits cellEdited. The list keeps one editor pointer
 * and one remembered text, so both describe the editor opened last.
 */
#include "ui/widgets/editlistctrl.h"

#include "ui/widgets/reporttable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <limits>

namespace {

// Combo cells narrower than this open no editor: the drop-down could not be
// read.
constexpr int MinComboWidth = 10;

class InPlaceDelegate : public QStyledItemDelegate
{
public:
    explicit InPlaceDelegate(CEditListCtrl *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    { }

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int column = index.column();
        const QString text = index.data(Qt::EditRole).toString();
        QWidget *editor = nullptr;
        if (m_list->IsComboColumn(column)) {
            auto *combo = new CInPlaceCombo(parent);
            const QStringList choices = m_list->ChoicesFor(column, text);
            combo->addItems(choices);
            // The dropped list is as tall as the choices plus ten rows, at
            // most eleven rows when there are ten choices or more.
            combo->setMaxVisibleItems(choices.size() < 10 ? int(choices.size()) + 10 : 11);
            // ChoicesFor puts the cell's own text first, so the search stops at entry 0 as long as
            // the provider only appends, and closing without a pick commits the same text.
            combo->setCurrentIndex(combo->findText(text, Qt::MatchStartsWith));
            // Picking a choice ends the edit, as closing the drop-down does.
            auto *self = const_cast<InPlaceDelegate *>(this);
            // The commit comes before the close because the view still needs the living editor to
            // read its text in setModelData. The cast is needed since createEditor is const and
            // the signals are not.
            connect(combo, &QComboBox::activated, self, [self, combo](int) {
                Q_EMIT self->commitData(combo);
                Q_EMIT self->closeEditor(combo);
            });
            editor = combo;
        } else {
            editor = new CInPlaceEdit(m_list->AllowedChars(column), parent);
        }
        // Has to happen before any commit: CommitCellText compares against the text recorded here.
        m_list->EditorOpened(editor, text);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The combo was set up with its choices when it was made.
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(index.data(Qt::EditRole).toString());
            // With everything selected, the first typed character replaces the old text.
            edit->selectAll();
        }
    }

    // The model argument stays unnamed because CommitCellText writes through the list, which also
    // keeps the modified flag and sends the signal.
    void setModelData(
        QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            m_list->CommitCellText(index, combo->currentText());
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            m_list->CommitCellText(index, edit->text());
    }

private:
    CEditListCtrl *m_list;
};

} // namespace

CInPlaceEdit::CInPlaceEdit(const QString &allowedChars, QWidget *parent)
    : QLineEdit(parent)
    , m_allowedChars(allowedChars)
{
    setFrame(false);
    // A line edit keeps 32767 characters by default and would cut a longer
    // cell when the editor merely opens and closes on it.
    setMaxLength(std::numeric_limits<int>::max());
}

void CInPlaceEdit::keyPressEvent(QKeyEvent *event)
{
    // Copy, cut, paste and Backspace always pass; other typed characters
    // must be in the allowed set when there is one.
    const QString typed = event->text();
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Enter, Tab and Esc carry no printable text and so pass to the base class. With "0123456789"
    // allowed, a typed 7 goes through while an x beeps and is dropped.
    if (!m_allowedChars.isEmpty() && !control && event->key() != Qt::Key_Backspace
        && !typed.isEmpty() && typed.at(0).isPrint()) {
        for (const QChar c : typed) {
            if (!m_allowedChars.contains(c)) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

CInPlaceCombo::CInPlaceCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
}

CEditListCtrl::CEditListCtrl(int controlId, QWidget *parent)
    : QTableView(parent)
    , m_controlId(controlId)
    , m_ownModel(new QStandardItemModel(this))
{
    SetUpReportTable(this, m_ownModel, controlId);
    // The view does not take ownership of a delegate; being a child of the list, it is deleted
    // with it.
    setItemDelegate(new InPlaceDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Clicks open editors through mousePressEvent; F2 opens one from the
    // keyboard.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
}

CEditListCtrl::~CEditListCtrl() = default;

void CEditListCtrl::SetColumns(const QStringList &titles, const QList<int> &widths)
{
    SetReportColumns(this, m_ownModel, titles, widths);
}

int CEditListCtrl::GetItemCount() const
{
    // Asks model() and not m_ownModel, because the owner may have set another model.
    return model() ? model()->rowCount() : 0;
}

QString CEditListCtrl::GetItemText(int row, int column) const
{
    return model() ? model()->index(row, column).data(Qt::DisplayRole).toString() : QString();
}

// A write by the program: it neither sets the modified flag nor emits cellEdited, unlike
// CommitCellText.
bool CEditListCtrl::SetItemText(int row, int column, const QString &text)
{
    const QModelIndex index = model() ? model()->index(row, column) : QModelIndex();
    return index.isValid() && model()->setData(index, text, Qt::EditRole);
}

void CEditListCtrl::SetComboColumn(int column, bool set)
{
    if (set)
        m_comboColumns.insert(column);
    else
        m_comboColumns.remove(column);
}

void CEditListCtrl::SetReadOnlyColumn(int column, bool set)
{
    if (set)
        m_readOnlyColumns.insert(column);
    else
        m_readOnlyColumns.remove(column);
}

void CEditListCtrl::SetAllowedChars(int column, const QString &chars)
{
    // Each line edit copies the set when it is made, so a change takes effect with the next editor
    // opened.
    m_allowedChars.insert(column, chars);
}

bool CEditListCtrl::HitTestCell(const QPoint &point, int *row, int *column) const
{
    if (!row || !column)
        return false;
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return false;
    *row = index.row();
    *column = index.column();
    return true;
}

QRect CEditListCtrl::GetCellRect(int column, int row)
{
    const QModelIndex index = model() ? model()->index(row, column) : QModelIndex();
    if (!index.isValid())
        return {};
    // Scrolling comes first, as visualRect depends on the scroll position.
    scrollTo(index);
    return visualRect(index);
}

bool CEditListCtrl::EditCell(int row, int column)
{
    const QModelIndex index = model() ? model()->index(row, column) : QModelIndex();
    // Checked before scrolling, so a refused cell does not move the view.
    if (!canEdit(index))
        return false;
    scrollTo(index);
    // AllEditTriggers opens the editor whatever triggers are set, which matters here because the
    // constructor leaves only the edit key. The model's flags must still allow editing.
    return edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

QWidget *CEditListCtrl::ActiveEditor() const
{
    // A closed editor can live on until the event loop deletes it, so the pointer alone does not
    // prove that an edit is open.
    return state() == QAbstractItemView::EditingState ? m_editor.data() : nullptr;
}

void CEditListCtrl::EditorOpened(QWidget *editor, const QString &textBeforeEdit)
{
    m_editor = editor;
    m_textBeforeEdit = textBeforeEdit;
}

QStringList CEditListCtrl::ChoicesFor(int column, const QString &cellText) const
{
    QStringList choices { cellText };
    if (m_comboItems)
        m_comboItems(column, choices);
    return choices;
}

void CEditListCtrl::CommitCellText(const QModelIndex &index, const QString &text)
{
    if (!index.isValid() || !model())
        return;
    // Only a changed text sets the flag, and nothing here clears it. The write and the signal
    // below happen for an unchanged text too.
    if (text != m_textBeforeEdit)
        m_modified = true;
    model()->setData(index, text, Qt::EditRole);
    // Sent after the write, so a receiver that reads the cell finds the new text.
    Q_EMIT cellEdited(index.row(), index.column(), text);
}

bool CEditListCtrl::canEdit(const QModelIndex &index) const
{
    if (!m_editingEnabled || !index.isValid() || IsReadOnlyColumn(index.column()))
        return false;
    // A combo column 9 pixels wide is refused, one of 10 opens. Line edits have no such limit.
    if (IsComboColumn(index.column()) && columnWidth(index.column()) < MinComboWidth)
        return false;
    return true;
}

bool CEditListCtrl::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // The edit key arrives here without passing EditCell, so the rules are checked again.
    // NoEditTriggers asks for no editor and goes on to the base class even for a read-only cell.
    if (trigger != QAbstractItemView::NoEditTriggers && !canEdit(index))
        return false;
    return QTableView::edit(index, trigger, event);
}

void CEditListCtrl::mousePressEvent(QMouseEvent *event)
{
    int row = -1;
    int column = -1;
    // A press outside every cell ends here, before the base class could change the selection.
    if (!HitTestCell(event->position().toPoint(), &row, &column))
        return;
    // The base class goes first because it moves the current index, which is tested below.
    QTableView::mousePressEvent(event);
    // Shift and Ctrl clicks only extend the selection; an editor would get in their way.
    if (event->button() != Qt::LeftButton
        || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        return;
    // If the press did not make this row current, no editor opens on it.
    if (currentIndex().row() == row)
        EditCell(row, column);
}
