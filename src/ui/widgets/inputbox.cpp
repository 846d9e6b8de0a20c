/*
 * Shows a fixed-size box and waits until it is answered. ShowModal() first sets the result to 2
 * and empties m_strInput, so one box can be shown repeatedly. Only the OK handler changes them;
 * every other way out reports 2 with no text. With an owner the wait is exec(), without one a
 * local event loop.
 */
#include "ui/widgets/inputbox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

CInputBox::CInputBox(QWidget *owner)
    : QDialog(owner,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , m_pOwner(owner)
{
    setObjectName(QStringLiteral("CInputBox"));
    setFixedSize(300, 130);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    // A QRect made of two points includes both: x 10 to 279 is 270 wide, y 5 to 39 is 35 high.
    m_prompt->setGeometry(QRect(QPoint(10, 5), QPoint(279, 39)));
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setGeometry(QRect(QPoint(10, 50), QPoint(279, 69)));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(QRect(QPoint(80, 75), QPoint(149, 94)));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter is not to press one
    // here.
    ok->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(QRect(QPoint(170, 75), QPoint(249, 94)));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] {
        // Both fields are filled before done() emits finished, so a slot on that signal already
        // finds the answer.
        m_nResult = 1;
        m_strInput = m_edit->text();
        done(1);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CInputBox::ShowModal(const QString &prompt, const QString &caption, const QString &defaultText)
{
    m_strPrompt = prompt;
    m_strCaption = caption;
    m_strDefault = defaultText;
    m_nResult = 2;
    m_strInput.clear();
    setWindowTitle(caption);
    m_prompt->setText(prompt);
    m_edit->setText(defaultText);
    m_edit->setFocus();

    QRect reference;
    if (m_pOwner)
        reference = m_pOwner->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        reference = screen->geometry();
    // 150 and 65 are half the box's size. Over an owner at x = 100 that is 800 wide, the box
    // starts at 100 + 400 - 150 = 350.
    move(reference.left() + reference.width() / 2 - 150,
        reference.top() + reference.height() / 2 - 65);
    setWindowModality(m_pOwner ? Qt::WindowModal : Qt::NonModal);
    if (!m_pOwner) {
        // Without an owner every other window stays usable, yet the call
        // still waits for the answer.
        show();
        QEventLoop loop;
        // OK, cancel and the close box all end in finished, so each of them ends the wait.
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        exec();
    }
    hide();
    return m_nResult;
}

void CInputBox::keyPressEvent(QKeyEvent *event)
{
    // The box has no keyboard defaults: Enter does not press OK and Esc does
    // not cancel.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
