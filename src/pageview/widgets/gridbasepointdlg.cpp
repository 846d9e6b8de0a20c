/*
 * Edits one x/y pair kept in two members, which the spin boxes mirror while the dialog is on
 * screen. Setting and getting go through the boxes only when it is visible; the base class covers
 * opening and OK.
 */
#include "pageview/widgets/gridbasepointdlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

CGridBasePointDlg::CGridBasePointDlg(QWidget *parent)
    : GridDialog(tr("设置网格基准点"), parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("设置网格基准点(左页右下，右页左下)"), this);
    auto *form = new QFormLayout(group);
    m_x = intField(1212);
    m_y = intField(1214);
    form->addRow(tr("横向="), m_x);
    form->addRow(tr("纵向="), m_y);
    layout->addWidget(group);
    layout->addWidget(okCancelButtons());
}

void CGridBasePointDlg::SetBasePoint(int x, int y)
{
    m_nBaseX = x;
    m_nBaseY = y;
    // While hidden the boxes can stay stale, since showEvent reloads them.
    if (isVisible())
        loadFields();
}

void CGridBasePointDlg::GetBasePoint(int *x, int *y)
{
    if (isVisible())
        storeFields();
    // Either pointer may be null when the caller wants one value.
    if (x)
        *x = m_nBaseX;
    if (y)
        *y = m_nBaseY;
}

void CGridBasePointDlg::loadFields()
{
    m_x->setValue(m_nBaseX);
    m_y->setValue(m_nBaseY);
}

void CGridBasePointDlg::storeFields()
{
    m_nBaseX = m_x->value();
    m_nBaseY = m_y->value();
}
