/*
 * A search dialog that does no searching itself: it collects a text, a case option and a column
 * choice and hands them to whoever is connected to its signals. A find sends all three, the last
 * two packed into one request, and then files the text in the drop-down list. A find-next sends
 * only a bare signal. Neither closes the dialog, so searches can be repeated from it.
 */
#include "script/widgets/scriptfinddlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CScriptFindDlg::CScriptFindDlg(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("输入要查找内容"));
    setObjectName(QStringLiteral("dialog180"));
    m_text = new QComboBox(this);
    m_text->setObjectName(QStringLiteral("ctl1016"));
    m_text->setEditable(true);
    m_text->setInsertPolicy(QComboBox::NoInsert); // the sent texts are added by OnFind
    m_text->setMinimumWidth(200);
    auto *find = new QPushButton(QStringLiteral("查找"), this);
    find->setObjectName(QStringLiteral("ctl1017"));
    find->setDefault(true);
    auto *next = new QPushButton(QStringLiteral("下一个"), this);
    next->setObjectName(QStringLiteral("ctl1019"));
    // Push buttons in a dialog are auto-default unless told otherwise; with this off, Enter on the
    // focused button reaches keyPressEvent and searches.
    next->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    cancel->setAutoDefault(false);
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写"), this);
    m_matchCase->setObjectName(QStringLiteral("ctl1018"));
    m_matchCase->setChecked(true);
    m_column = new QComboBox(this);
    m_column->setObjectName(QStringLiteral("ctl1024"));
    // The index is what gets sent, so the order matters: 0 is all columns and item "3" has index
    // 3.
    m_column->addItems({ QStringLiteral("所有列"), QStringLiteral("1"), QStringLiteral("2"),
        QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5") });

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_text, 0, 0, 1, 3);
    grid->addWidget(find, 0, 3);
    grid->addWidget(m_matchCase, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("只查找列:"), this), 1, 1);
    grid->addWidget(m_column, 1, 2);
    grid->addWidget(next, 1, 3);
    grid->addWidget(cancel, 2, 3);

    connect(find, &QPushButton::clicked, this, &CScriptFindDlg::OnFind);
    connect(next, &QPushButton::clicked, this, &CScriptFindDlg::OnFindNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_text->setFocus();
    m_text->lineEdit()->selectAll();
}

void CScriptFindDlg::OnFind()
{
    const QString text = m_text->currentText();
    Q_EMIT findScriptText(text, PackRequest(m_column->currentIndex(), m_matchCase->isChecked()));
    // Every sent text is added again, duplicates included, in sorted place.
    int at = 0;
    // Stops at the first item not less than the text: with "a" and "c" listed, "b" goes in at 1.
    while (at < m_text->count() && m_text->itemText(at) < text)
        ++at;
    m_text->insertItem(at, text);
    m_text->setCurrentText(text);
}

void CScriptFindDlg::OnFindNext()
{
    // Text or options changed since the last find are not passed on here.
    Q_EMIT findScriptNext();
}

void CScriptFindDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnFind();
        return;
    }
    // Other keys keep their QDialog meaning, such as Escape to reject.
    QDialog::keyPressEvent(event);
}
