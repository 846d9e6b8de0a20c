/*
 * Edits two counts held in public members: the caller fills them before showing the dialog, and OK
 * copies the boxes back. After a cancel they still hold the caller's values.
 */
#include "pageview/widgets/gridcountdlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

CGridCountDlg::CGridCountDlg(QWidget *parent)
    : GridDialog(tr("设置网格数"), parent)
{
    auto *form = new QFormLayout(this);
    // The default range is that of int, so zero and negative counts come back as typed.
    m_horz = intField(1118);
    m_vert = intField(1119);
    form->addRow(tr("水平网格数："), m_horz);
    form->addRow(tr("垂直网格数："), m_vert);
    form->addRow(okCancelButtons());
}

void CGridCountDlg::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void CGridCountDlg::loadFields()
{
    m_horz->setValue(m_nHorzCount);
    m_vert->setValue(m_nVertCount);
}

void CGridCountDlg::storeFields()
{
    m_nHorzCount = m_horz->value();
    m_nVertCount = m_vert->value();
}
