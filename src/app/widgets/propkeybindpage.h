#pragma once

// The key-binding page "快捷键" of the settings sheet: one row per binding
// (command, key, key to hold), keys chosen from in-place combos, written to
// Config/keybind.kbd when the sheet applies an edited list. Commands kept
// off the menus but meant for keys are offered as rows without a key; they
// join the bindings once the author gives them one.

#include "app/keybindings.h"
#include "app/widgets/settingssheet.h"

class CEditListCtrl;
class QPushButton;

// A command the page offers to bind.
struct BindableCommand
{
    int id;
    QString name;
};

class CPropKeyBind : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CPropKeyBind(const QList<BindableCommand> &offered = {}, QWidget *parent = nullptr);

    bool OnApply() override;

    int FillList();
    // Writes the list's rows to the file; the bindings in memory follow only
    // when it was written. Returns the number of records, 0 on failure.
    int WriteKeyBindings();
    // Puts the default bindings in use and in the list at once; the file is
    // left as it is.
    void OnRestoreDefaults();

    static QString GetKeyName(quint16 vk);
    // Choices of the key column (1) and of the held-key column (2).
    static void GetComboItems(int column, QStringList &choices);

    CEditListCtrl *List() const { return m_list; }
    QPushButton *RestoreButton() const { return m_restore; }

protected:
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setRows(const QList<KeyBinding> &bindings);

    CEditListCtrl *m_list = nullptr;
    QPushButton *m_restore = nullptr;
    QList<BindableCommand> m_offered;
    // The rows shown: the bindings, then the offered commands without one.
    QList<KeyBinding> m_rows;
    int m_bindingRows = 0;
};
