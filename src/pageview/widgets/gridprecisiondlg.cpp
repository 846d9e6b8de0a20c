/*
 * Edits a cell size and two grid counts, and guards OK with two steps before anything is stored.
 * The size check comes first, then a confirmation; only after both does acceptChecked() copy the
 * fields into the members and close.
 */
#include "pageview/widgets/gridprecisiondlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

CGridPrecisionDlg::CGridPrecisionDlg(QWidget *parent)
    : GridDialog(tr("设置网格精度"), parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *size = new QGroupBox(tr("网格大小（单元格)"), this);
    auto *sizeForm = new QFormLayout(size);
    m_width = intField(1120);
    m_height = intField(1121);
    sizeForm->addRow(tr("宽度（微米）："), m_width);
    sizeForm->addRow(tr("高度（微米）："), m_height);
    auto *counts = new QGroupBox(tr("网格数目"), this);
    auto *countForm = new QFormLayout(counts);
    m_horz = intField(1118);
    m_vert = intField(1119);
    countForm->addRow(tr("水平网格数："), m_horz);
    countForm->addRow(tr("垂直网格数："), m_vert);
    layout->addWidget(size);
    layout->addWidget(counts);
    // The OK button is named button1124 here instead of the default button1.
    layout->addWidget(okCancelButtons(1124));
}

void CGridPrecisionDlg::accept()
{
    // A cell of no size (or less) gives no grid at all, and the pitches
    // derived from it would divide by zero.
    if (m_width->value() <= 0 || m_height->value() <= 0) {
        // With width 0 and height 0 the focus goes to the width; with width 500 and height 0 it
        // goes to the height. Only the cell size is checked, not the counts.
        prompter().showMessage(tr("网格的宽度和高度必须大于0微米"),
            OutlinePrompter::Ok | OutlinePrompter::IconInformation, tr("提示"));
        (m_width->value() <= 0 ? m_width : m_height)->setFocus();
        return;
    }
    // Any answer but OK leaves the dialog open, with the typed values in the fields and the
    // members unchanged.
    if (prompter().showMessage(tr("请确保数据是正确的，这是全书的网格设置!是否确定?"),
            OutlinePrompter::OkCancel | OutlinePrompter::IconInformation, tr("请先确定"))
        == OutlinePrompter::IdOk)
        acceptChecked();
}

void CGridPrecisionDlg::loadFields()
{
    m_width->setValue(m_nWidthUm);
    m_height->setValue(m_nHeightUm);
    m_horz->setValue(m_nHorzCount);
    m_vert->setValue(m_nVertCount);
}

void CGridPrecisionDlg::storeFields()
{
    m_nWidthUm = m_width->value();
    m_nHeightUm = m_height->value();
    m_nHorzCount = m_horz->value();
    m_nVertCount = m_vert->value();
}
