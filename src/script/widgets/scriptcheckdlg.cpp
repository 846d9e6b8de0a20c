/*
 * Builds a window with a three-column table above a status text and a confirm button. The caller
 * appends errors one at a time while the window may already be open, and they stay in the order
 * given. The column widths come from the table's real width, so they wait for the first show.
 */
#include "script/widgets/scriptcheckdlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

CScriptCheckDlg::CScriptCheckDlg(QWidget *parent)
    : QDialog(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("检查脚本可能出现的错误"));
    setObjectName(QStringLiteral("dialog181"));
    resize(520, 420);
    // A report list with whole-row selection and grid lines.
    m_list = new QTableWidget(0, 3, this);
    m_list->setObjectName(QStringLiteral("ctl1026"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    // A long description stays on one line, so the rows keep the same height.
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->setHorizontalHeaderLabels(
        { QStringLiteral("行号"), QStringLiteral("列号"), QStringLiteral("错误类型") });
    m_message = new QLabel(QStringLiteral("MSG"), this);
    m_message->setObjectName(QStringLiteral("ctl1025"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_message, 1);
    bottom->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
}

void CScriptCheckDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show sets the widths; a later one keeps what the user has dragged.
    if (m_columnsSized)
        return;
    // Three tenths, two tenths and half of the list's width.
    m_columnsSized = true;
    // Before the window is shown the layout has not yet given the viewport its width. A viewport
    // 500 wide gives 150, 100 and 250.
    const int w = m_list->viewport()->width();
    m_list->setColumnWidth(0, int(w * 0.3));
    m_list->setColumnWidth(1, int(w * 0.2));
    m_list->setColumnWidth(2, int(w * 0.5));
}

void CScriptCheckDlg::SetMessage(const QString &text)
{
    m_message->setText(text);
}

QString CScriptCheckDlg::Message() const
{
    return m_message->text();
}

void CScriptCheckDlg::AddError(int row, int column, const QString &message)
{
    const int at = m_list->rowCount();
    // The row has to exist before setItem can fill it. The table takes ownership of the new items.
    m_list->insertRow(at);
    const QString texts[] = { QString::number(row), QString::number(column), message };
    for (int i = 0; i < 3; ++i)
        m_list->setItem(at, i, new QTableWidgetItem(texts[i]));
}
