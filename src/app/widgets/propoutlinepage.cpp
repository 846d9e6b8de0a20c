/*
 * Lets the author edit the outline settings on copies and hands them to the program's globals only
 * on apply. Three tables pair control ids with globals: OnInitDialog loads the controls through
 * them, and Validate and OnApply walk them again. Picked colours wait in m_colors, while numbers
 * and switches wait in their controls. OnApply relies on Validate having passed, since it does not
 * report an edit it cannot read.
 */
#include "app/widgets/propoutlinepage.h"

#include "app/appstate.h"
#include "ui/widgets/imagebutton.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// One colour button. The global is held by address, so one loop can load the colours and another
// store them; a row's position is also the index into m_colorButtons and m_colors.
struct ColorField
{
    int id;
    const char16_t *caption;
    COLORREF *global;
};

// In the order of CPropOutline::kColorIds.
const ColorField kColorFields[CPropOutline::kColorCount] = {
    { 1161, u"不显示勾勒框颜色", &g_hiddenOutlineColor },
    { 1158, u"单元格颜色", &g_cellColor },
    { 1160, u"画笔颜色", &g_penColor },
    { 1159, u"页面框颜色", &g_pageFrameColor },
    { 1162, u"已抠图颜色", &g_cutOutDoneColor },
    { 1156, u"网格颜色", &g_gridColor },
};

struct NumberField
{
    int id;
    int *global; // null: a read-only corner that shows 0
};

// Each id here needs an edit made by addEdit in the constructor: the loops over this table use
// what Edit returns without a null check. The order decides which bad entry Validate reports
// first.
const NumberField kNumberFields[] = {
    { 1163, &g_gridLineWidth },
    { 1164, &g_cellLineWidth },
    { 1165, &g_pageLineWidth },
    { 1166, &g_gridHeightUm },
    { 1167, &g_gridWidthUm },
    { 1168, &g_gridHeight },
    { 1169, &g_gridWidth },
    { 1170, nullptr },
    { 1171, nullptr },
    { 1172, &g_leftBaseX },
    { 1173, &g_leftBaseY },
    { 1174, &g_rightBaseX },
    { 1175, &g_rightBaseY },
    { 1176, nullptr },
    { 1177, nullptr },
};

struct CheckField
{
    int id;
    const char16_t *caption;
    bool *global;
};

const CheckField kCheckFields[] = {
    { 1155, u"点击选中区域才反选", &g_invertOnClickOnly },
    { 1178, u"提示相交勾勒区域", &g_warnIntersect },
    { 1179, u"勾勒时显示勾勒信息设置框", &g_showOutlineInfoBox },
};

QString editName(int id)
{
    return QStringLiteral("edit%1").arg(id);
}

// The integer an edit holds, as the Windows program's dialogs read it:
// blanks around it allowed, nothing else.
bool readInt(const QLineEdit *edit, int *value)
{
    bool ok = false;
    // toInt refuses empty text, fractions and numbers beyond int, so " 12 " gives 12 while "1.5"
    // fails. On failure *value stays untouched, which matters to OnApply, as it passes the global
    // itself.
    const int v = edit->text().trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

CPropOutline::CPropOutline(QWidget *parent)
    : CPropertyPage(QStringLiteral("勾勒选项"), parent)
{
    setObjectName(QStringLiteral("CPropOutline"));
    m_chooseColor = [this](COLORREF &color) {
        const QColor chosen = QColorDialog::getColor(colorFromColorRef(color), window());
        if (!chosen.isValid())
            return false;
        color = colorRefFromColor(chosen);
        return true;
    };

    auto *colors = new QGroupBox(QStringLiteral("颜色"), this);
    auto *colorGrid = new QGridLayout(colors);
    for (int i = 0; i < kColorCount; ++i) {
        auto *button = new CImageButton(QString::fromUtf16(kColorFields[i].caption), colors);
        button->setObjectName(QStringLiteral("button%1").arg(kColorFields[i].id));
        button->SetBorder(true);
        connect(button, &QPushButton::clicked, this, [this, i] { onColorClicked(i); });
        m_colorButtons[i] = button;
        // Three buttons to a row: i = 4 lands in row 1, column 1.
        colorGrid->addWidget(button, i / 3, i % 3);
    }

    // Puts a label at column and its edit at column + 1, so calls on one row step by two. Adding
    // to the grid moves both into the group box that owns it; Edit still finds them, as findChild
    // searches nested children.
    const auto addEdit = [this](QGridLayout *grid, int row, int column, const QString &label,
                             int id, bool readOnly = false) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(editName(id));
        edit->setReadOnly(readOnly);
        edit->setMaximumWidth(80);
        grid->addWidget(new QLabel(label, this), row, column);
        grid->addWidget(edit, row, column + 1);
    };

    auto *widths = new QGroupBox(QStringLiteral("线条宽度"), this);
    auto *widthGrid = new QGridLayout(widths);
    addEdit(widthGrid, 0, 0, QStringLiteral("网格线条宽:"), 1163);
    addEdit(widthGrid, 0, 2, QStringLiteral("单元格线条宽:"), 1164);
    addEdit(widthGrid, 0, 4, QStringLiteral("页定位框线条宽:"), 1165);

    auto *grid = new QGroupBox(QStringLiteral("网格"), this);
    auto *gridGrid = new QGridLayout(grid);
    addEdit(gridGrid, 0, 0, QStringLiteral("宽度(微米):"), 1166);
    addEdit(gridGrid, 0, 2, QStringLiteral("高度(微米):"), 1167);
    gridGrid->addWidget(new QLabel(QStringLiteral("网格数目"), grid), 1, 0);
    addEdit(gridGrid, 2, 0, QStringLiteral("水平:"), 1168);
    addEdit(gridGrid, 2, 2, QStringLiteral("垂直:"), 1169);

    auto *base = new QGroupBox(QStringLiteral("页基准线"), this);
    auto *baseGrid = new QGridLayout(base);
    baseGrid->addWidget(new QLabel(QStringLiteral("左页"), base), 0, 0);
    addEdit(baseGrid, 1, 0, QStringLiteral("左上(X,Y)"), 1170, true);
    addEdit(baseGrid, 1, 2, QString(), 1171, true);
    addEdit(baseGrid, 2, 0, QStringLiteral("右下(X,Y)"), 1172);
    addEdit(baseGrid, 2, 2, QString(), 1173);
    baseGrid->addWidget(new QLabel(QStringLiteral("右页"), base), 3, 0);
    addEdit(baseGrid, 4, 0, QStringLiteral("右上(X,Y)"), 1176, true);
    addEdit(baseGrid, 4, 2, QString(), 1177, true);
    addEdit(baseGrid, 5, 0, QStringLiteral("左下(X,Y)"), 1174);
    addEdit(baseGrid, 5, 2, QString(), 1175);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(colors);
    layout->addWidget(widths);
    layout->addWidget(grid);
    layout->addWidget(base);
    for (const CheckField &c : kCheckFields) {
        auto *check = new QCheckBox(QString::fromUtf16(c.caption), this);
        check->setObjectName(QStringLiteral("check%1").arg(c.id));
        layout->addWidget(check);
    }
    layout->addStretch(1);
}

CImageButton *CPropOutline::ColorButton(int controlId) const
{
    for (int i = 0; i < kColorCount; ++i) {
        if (kColorFields[i].id == controlId)
            return m_colorButtons[i];
    }
    return nullptr;
}

// The colour as picked on this page, which may differ from the global until OnApply. An unknown id
// gives 0, the same value as black.
COLORREF CPropOutline::PageColor(int controlId) const
{
    for (int i = 0; i < kColorCount; ++i) {
        if (kColorFields[i].id == controlId)
            return m_colors[i];
    }
    return 0;
}

QLineEdit *CPropOutline::Edit(int controlId) const
{
    return findChild<QLineEdit *>(editName(controlId));
}

QCheckBox *CPropOutline::Check(int controlId) const
{
    return findChild<QCheckBox *>(QStringLiteral("check%1").arg(controlId));
}

void CPropOutline::OnInitDialog()
{
    for (int i = 0; i < kColorCount; ++i) {
        m_colors[i] = *kColorFields[i].global;
        m_colorButtons[i]->SetTextColor(m_colors[i]);
    }
    for (const NumberField &f : kNumberFields)
        Edit(f.id)->setText(QString::number(f.global ? *f.global : 0));
    for (const CheckField &c : kCheckFields)
        Check(c.id)->setChecked(*c.global);
}

// Works on a copy, so a cancelled choice, or no chooser at all, changes neither the stored colour
// nor the button. The global waits for OnApply, so Cancel on the sheet drops the pick.
void CPropOutline::onColorClicked(int index)
{
    COLORREF color = m_colors[index];
    if (!m_chooseColor || !m_chooseColor(color))
        return;
    m_colors[index] = color;
    m_colorButtons[index]->SetTextColor(color);
}

bool CPropOutline::Validate()
{
    for (const NumberField &f : kNumberFields) {
        QLineEdit *edit = Edit(f.id);
        int value = 0;
        // The global is tested first: a read-only corner has none and cannot hold up the sheet.
        if (f.global && !readInt(edit, &value)) {
            ShowMessage(QStringLiteral("请输入一个整数。"));
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    return true;
}

bool CPropOutline::OnApply()
{
    // The sheet calls OnApply on unopened pages too. There m_colors is still zero and the boxes
    // are unchecked, so writing would turn the colours black and clear the switches.
    if (!IsInitialised())
        return true;
    for (int i = 0; i < kColorCount; ++i)
        *kColorFields[i].global = m_colors[i];
    for (const NumberField &f : kNumberFields) {
        // readInt writes straight into the global; its result can be ignored because the sheet ran
        // Validate first.
        if (f.global)
            readInt(Edit(f.id), f.global);
    }
    for (const CheckField &c : kCheckFields)
        *c.global = Check(c.id)->isChecked();
    return true;
}
