#pragma once

// The outline code's questions, shown in the program's message box.

#include "pageview/outlineprompter.h"

#include <QPointer>
#include <QWidget>

class MessageBoxPrompter : public OutlinePrompter
{
public:
    // owner null: the application's main window.
    explicit MessageBoxPrompter(QWidget *owner = nullptr)
        : m_owner(owner)
    { }

    // Plain text is escaped, and its line breaks kept, before the box shows it.
    int showMessage(
        const QString &text, unsigned type, const QString &caption, bool html = false) override;

private:
    QPointer<QWidget> m_owner;
};
