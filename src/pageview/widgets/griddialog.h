#pragma once

// What the four grid dialogs share: integer fields named by their control id,
// the accepted flag their callers test (false while the dialog is open, true
// once OK closed it), and the message box their questions go through.

#include "pageview/outlineprompter.h"

#include <QDialog>

#include <climits>
#include <memory>

class QDialogButtonBox;
class QSpinBox;

class GridDialog : public QDialog
{
    Q_OBJECT
public:
    ~GridDialog() override;

    bool m_bAccepted = false;

    // Questions go to this prompter (not owned) instead of the message box.
    void setPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }

    void accept() override;

protected:
    GridDialog(const QString &title, QWidget *parent);

    // The fields show the members when the dialog opens and give them back
    // when OK closes it.
    virtual void loadFields() = 0;
    virtual void storeFields() = 0;

    QSpinBox *intField(int controlId, int minimum = INT_MIN, int maximum = INT_MAX);
    // "确定" and "取消"; the OK button gets objectName "button<okId>".
    QDialogButtonBox *okCancelButtons(int okId = 1);
    OutlinePrompter &prompter();
    void acceptChecked(); // stores, sets the flag and closes

    void showEvent(QShowEvent *event) override;

private:
    OutlinePrompter *m_prompter = nullptr;
    std::unique_ptr<OutlinePrompter> m_messageBox;
};
