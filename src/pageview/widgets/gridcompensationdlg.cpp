/*
 * Edits a whole GridCompensation record: offsets, fine tuning, six page-number positions and the
 * locating mode. SetCompensation stores the record, the base class loads it into the fields on
 * showing and stores it back on OK, and GetCompensation returns the held copy. While the dialog is
 * open that copy therefore lacks what has been typed since. The help button only shows a text and
 * leaves the record alone.
 */
#include "pageview/widgets/gridcompensationdlg.h"

#include "ui/htmlconvert.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

CGridCompensationDlg::CGridCompensationDlg(QWidget *parent)
    : GridDialog(tr("调整书本网格--网格补偿设定"), parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *offsets = new QGroupBox(tr("网格偏移"), this);
    auto *offsetGrid = new QGridLayout(offsets);
    m_vertical = intField(1195);
    m_horizontal = intField(1196);
    offsetGrid->addWidget(new QLabel(tr("垂直:"), offsets), 0, 0);
    offsetGrid->addWidget(m_vertical, 0, 1);
    offsetGrid->addWidget(new QLabel(tr("往下偏了需要把书往上挪填正数,反之为负"), offsets), 0, 2);
    offsetGrid->addWidget(new QLabel(tr("水平:"), offsets), 1, 0);
    offsetGrid->addWidget(m_horizontal, 1, 1);
    offsetGrid->addWidget(new QLabel(tr("往右偏了需要把书往左挪填正数,反之为负"), offsets), 1, 2);
    layout->addWidget(offsets);

    // The positions are stored as bytes in the order 0-9, 100 and above,
    // 10-99, left before right; the rows show them by page-number length.
    auto *pages = new QGridLayout;
    // Only the left field is listed; the right one takes the next id and the next byte. The row
    // for 10~99 thus makes edit1199 for byte 4 and edit1200 for byte 5, although it is the second
    // row on screen.
    const struct
    {
        const char *label;
        int leftId;
        int leftByte;
    } rows[3]
        = { { "页码(0~9):", 1197, 0 }, { "页码(10~99):", 1199, 4 }, { "页码(100以上):", 1201, 2 } };
    for (int r = 0; r < 3; ++r) {
        // Each position is kept in a single byte, so the box is limited to 0-255 and the cast in
        // storeFields cannot cut a value off.
        QSpinBox *left = intField(rows[r].leftId, 0, 255);
        QSpinBox *right = intField(rows[r].leftId + 1, 0, 255);
        m_pageNumX[rows[r].leftByte] = left;
        m_pageNumX[rows[r].leftByte + 1] = right;
        pages->addWidget(new QLabel(tr(rows[r].label), this), r, 0);
        pages->addWidget(new QLabel(tr("左:"), this), r, 1);
        pages->addWidget(left, r, 2);
        pages->addWidget(new QLabel(tr("右:"), this), r, 3);
        pages->addWidget(right, r, 4);
    }
    layout->addLayout(pages);

    auto *fine = new QGroupBox(tr("微调(毫米)"), this);
    auto *fineForm = new QFormLayout(fine);
    m_fineVertical = intField(1203);
    m_fineHorizontal = intField(1204);
    fineForm->addRow(tr("垂直:"), m_fineVertical);
    fineForm->addRow(tr("水平:"), m_fineHorizontal);
    layout->addWidget(fine);

    auto *locate = new QGroupBox(tr("定位网格方式"), this);
    auto *locateLayout = new QVBoxLayout(locate);
    // Both radio buttons have the same parent, which makes Qt treat them as one exclusive group.
    m_byGroove = new QRadioButton(tr("通过凹槽定位"), locate);
    m_byGroove->setObjectName(QStringLiteral("radio1205"));
    m_byPageNumber = new QRadioButton(tr("通过页码位置来定位"), locate);
    m_byPageNumber->setObjectName(QStringLiteral("radio1206"));
    locateLayout->addWidget(m_byGroove);
    locateLayout->addWidget(m_byPageNumber);
    layout->addWidget(locate);

    QDialogButtonBox *buttons = okCancelButtons();
    // A button with HelpRole triggers neither accepted nor rejected of the box, so it needs its
    // own connection and leaves the dialog open.
    QPushButton *help = buttons->addButton(tr("说明"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("button1207"));
    connect(help, &QPushButton::clicked, this, &CGridCompensationDlg::ShowHelp);
    layout->addWidget(buttons);
}

// Replaces the whole record. An open dialog shows it at once, dropping unsaved input; a hidden one
// loads it when shown.
void CGridCompensationDlg::SetCompensation(const GridCompensation &compensation)
{
    m_compensation = compensation;
    if (isVisible())
        loadFields();
}

void CGridCompensationDlg::loadFields()
{
    m_vertical->setValue(m_compensation.offsets.nVertical);
    m_horizontal->setValue(m_compensation.offsets.nHorizontal);
    m_fineVertical->setValue(m_compensation.fineTune.nFineVertical);
    m_fineHorizontal->setValue(m_compensation.fineTune.nFineHorizontal);
    // The index is the byte position in the record, not the row on screen; the constructor has
    // already sorted the boxes that way.
    for (int i = 0; i < 6; ++i)
        m_pageNumX[i]->setValue(m_compensation.locating.byPageNumX[i]);
    // For mode 0 or 1 one of these two calls checks its button, and the exclusive group clears the
    // other, whichever was checked before.
    m_byGroove->setChecked(m_compensation.locating.nLocateMode == 0);
    m_byPageNumber->setChecked(m_compensation.locating.nLocateMode == 1);
}

// Writes single members into the held record instead of building a new one, so parts without a
// field keep what SetCompensation brought in.
void CGridCompensationDlg::storeFields()
{
    m_compensation.offsets.nVertical = m_vertical->value();
    m_compensation.offsets.nHorizontal = m_horizontal->value();
    m_compensation.fineTune.nFineVertical = m_fineVertical->value();
    m_compensation.fineTune.nFineHorizontal = m_fineHorizontal->value();
    for (int i = 0; i < 6; ++i)
        m_compensation.locating.byPageNumX[i] = quint8(m_pageNumX[i]->value());
    // A stored mode other than 0 or 1 stays unless the author picks one.
    if (m_byGroove->isChecked())
        m_compensation.locating.nLocateMode = 0;
    else if (m_byPageNumber->isChecked())
        m_compensation.locating.nLocateMode = 1;
}

void CGridCompensationDlg::ShowHelp()
{
    // The box shows HTML, where a line break of the text is only a space:
    // the breaks become <br>, and the text's ">" stays a character.
    QString html = HtmlEscape(HelpText());
    // Has to follow the escaping: done earlier, the inserted <br> would itself be escaped and
    // appear as text.
    html.replace(u'\n', QStringLiteral("<br>"));
    prompter().showMessage(
        html, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, tr("温馨提示"), true);
}

QString CGridCompensationDlg::HelpText()
{
    // The adjacent literals join into one string, so a line ends only where \n is written, not
    // where a piece ends. The joined string is also the lookup key for tr(), so any edit to it
    // loses an existing translation.
    return tr("考虑到凹槽定位的不足之处,现在增加一个通过页码位置进行定位的方法!\n"
              "现说明如下:\n"
              "页码定位是通过用户来设置的!设置分页码为一位两位三位数的左右共六个设置!\n"
              "一位数页码的设置,定位到只有一位数页码的左右页码处,把鼠标移到页码上方,"
              "把当前的水平坐标记下;\n"
              "两位数页码的设置,定位到只有两位数页码的左右页码处,"
              "把鼠标移到靠内的那一个页码数字上方,把当前的水平坐标记下;\n"
              "三位数页码的设置,定位到只有三位数页码的左右页码处,"
              "把鼠标移到靠内的那一个页码数字上方,把当前的水平坐标记下;\n"
              "假如正文首页页码>=10,并且前言页没有页码, "
              "则页码小于10的两项值填正文首页的左右页码值\n"
              "没有超过100页的页码时,三位数页码值填写最后两页的值\n"
              "可以选择通过凹槽或者页码位置来定位水平方向,请在刚才那个界面选择!\n"
              "如果设置之后修改了左右网格数,请重新设置!"
              "这里填的数值还不是最终保存到数据中的数值,最终要转换为数据中的偏移量,"
              "跟大小书的补偿有关,\n在这里与最后一页的水平偏移有关,"
              "由于右边不用补偿,所以最终数值跟右边设定的会一样!\n");
}
