/*
 * Runs the shared life of the grid dialogs: showing one clears the accepted flag and loads the
 * fields, and OK stores them, sets the flag and closes. Cancel goes straight to reject, so the
 * members stay untouched. A subclass that must ask first overrides accept() and calls
 * acceptChecked() itself once satisfied.
 */
#include "pageview/widgets/griddialog.h"

#include "pageview/widgets/messageboxprompter.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>

GridDialog::GridDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
}

GridDialog::~GridDialog() = default;

void GridDialog::accept()
{
    acceptChecked();
}

void GridDialog::acceptChecked()
{
    // Stores before closing, so the members are current when the caller's exec() returns.
    storeFields();
    m_bAccepted = true;
    QDialog::accept();
}

QSpinBox *GridDialog::intField(int controlId, int minimum, int maximum)
{
    auto *field = new QSpinBox(this);
    field->setObjectName(QStringLiteral("edit%1").arg(controlId));
    field->setRange(minimum, maximum);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setMinimumWidth(80);
    return field;
}

QDialogButtonBox *GridDialog::okCancelButtons(int okId)
{
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("button%1").arg(okId));
    ok->setDefault(true);
    buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole)->setObjectName("button2");
    // accept is virtual, so this connection reaches a subclass's override, such as one that asks
    // for confirmation.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}

OutlinePrompter &GridDialog::prompter()
{
    if (m_prompter)
        return *m_prompter;
    if (!m_messageBox)
        m_messageBox = std::make_unique<MessageBoxPrompter>(this);
    return *m_messageBox;
}

void GridDialog::showEvent(QShowEvent *event)
{
    // Resets the flag on showing, so a dialog used twice does not report the earlier OK after a
    // cancel.
    m_bAccepted = false;
    loadFields();
    QDialog::showEvent(event);
}
