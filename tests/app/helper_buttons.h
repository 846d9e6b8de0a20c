#pragma once

// Answers the program's message boxes with chosen buttons, for frame tests
// whose questions need Yes, No or Cancel rather than the first button.

#include "ui/messageboxflags.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Clicks the button of each id in turn (IDOK once none is left) on the box
// that opens, and keeps the texts shown.
class ButtonAnswerer : public QObject
{
public:
    explicit ButtonAnswerer(QList<int> answersInTurn = {})
        : answers(std::move(answersInTurn))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Other dialogs are the test's own to answer.
            if (!box || !box->isVisible()
                || box->objectName() != QStringLiteral("CHtmlMsgBoxDialog"))
                return;
            auto *label = box->findChild<QLabel *>(QStringLiteral("text"));
            texts << (label ? label->text() : QString());
            const int id = answers.isEmpty() ? IDOK : answers.takeFirst();
            if (auto *button = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(id)))
                button->click();
            else
                box->reject();
        });
        m_timer.start(10);
    }
    QList<int> answers;
    QStringList texts;

private:
    QTimer m_timer;
};
