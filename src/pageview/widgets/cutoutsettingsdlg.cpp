/*
 * Shows one CutoutSettings value in a set of controls and takes it back through a checked save.
 * m_values holds the state last loaded or applied: the constructor and SetValues push it into the
 * controls through LoadControls, while Apply builds a copy from them, validates it, writes it to
 * the ini and only then adopts it and signals. The background colour has no control of its own, so
 * its button changes m_values directly and the next Apply carries it along.
 */
#include "pageview/widgets/cutoutsettingsdlg.h"

#include "base/inifile.h"
#include "pageview/widgets/messageboxprompter.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Eleven characters is the length of "-2147483648", the longest 32-bit int. There is no validator,
// so other text can be typed and Apply has to parse it.
QLineEdit *IntEdit(QWidget *parent, int controlId)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edit%1").arg(controlId));
    edit->setMaxLength(11);
    return edit;
}

// Qt makes the push buttons of a dialog auto-default, so Enter would press whichever has the focus
// or comes next. With that off, Enter in a field goes to the one default button, OK.
QPushButton *Button(QWidget *parent, int controlId, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("button%1").arg(controlId));
    button->setAutoDefault(false);
    return button;
}

} // namespace

CCutoutSettingsDlg::CCutoutSettingsDlg(QWidget *parent, const QString &iniPath)
    : QDialog(parent)
    , m_iniPath(iniPath)
{
    setWindowTitle(tr("抠图-设置"));
    setModal(false);

    m_brushWidth = IntEdit(this, 1140);
    m_brushType = new QComboBox(this);
    m_brushType->setObjectName(QStringLiteral("combo1147"));
    // The position in the list is the stored value: Apply saves the index as nBrushType, so
    // reordering the items would change the meaning of inis already written.
    m_brushType->addItems({ tr("方形"), tr("圆形") });
    m_tolerance = IntEdit(this, 1141);
    m_priority = new QComboBox(this);
    m_priority->setObjectName(QStringLiteral("combo1142"));
    // Here too the index is what is saved, as nPriorityMode 0 to 2. A fourth item also needs the
    // upper limit in LoadControls raised.
    m_priority->addItems({ tr("保留颜色优先"), tr("清除颜色优先"), tr("平均颜色") });
    m_whiteBorder = IntEdit(this, 1144);
    m_shadowAngle = IntEdit(this, 1145);
    m_shadowWidth = IntEdit(this, 1146);

    auto *form = new QFormLayout;
    form->addRow(tr("画刷宽度:"), m_brushWidth);
    form->addRow(tr("画刷形状:"), m_brushType);
    form->addRow(tr("误差值:"), m_tolerance);
    form->addRow(tr("判断标准:"), m_priority);

    auto *borderGroup = new QGroupBox(tr("白边宽度:"), this);
    auto *borderForm = new QFormLayout(borderGroup);
    borderForm->addRow(tr("白边:"), m_whiteBorder);

    auto *shadowGroup = new QGroupBox(tr("阴影"), this);
    auto *shadowForm = new QFormLayout(shadowGroup);
    shadowForm->addRow(tr("角度:"), m_shadowAngle);
    shadowForm->addRow(tr("宽度:"), m_shadowWidth);

    auto *colorButton = Button(this, 1139, tr("背景颜色"));
    auto *applyButton = Button(this, 1143, tr("应用"));
    auto *okButton = Button(this, 1, tr("确定"));
    okButton->setDefault(true);
    auto *cancelButton = Button(this, 2, tr("取消"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(colorButton);
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(borderGroup);
    layout->addWidget(shadowGroup);
    layout->addLayout(buttons);

    connect(colorButton, &QPushButton::clicked, this, &CCutoutSettingsDlg::OnBackgroundColor);
    connect(applyButton, &QPushButton::clicked, this, &CCutoutSettingsDlg::Apply);
    connect(okButton, &QPushButton::clicked, this, &CCutoutSettingsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CCutoutSettingsDlg::reject);

    // getColor returns an invalid colour when the user cancels; that becomes nullopt, so a cancel
    // can be told from choosing black.
    m_chooseColor = []() -> std::optional<COLORREF> {
        const QColor chosen = QColorDialog::getColor(Qt::black, nullptr);
        if (!chosen.isValid())
            return std::nullopt;
        return colorRefFromColor(chosen);
    };
    // Needs all the controls to exist. Until SetValues is called they show the defaults of
    // CutoutSettings.
    LoadControls();
}

// Defined here because the header only forward-declares OutlinePrompter, and destroying the
// unique_ptr needs the complete type.
CCutoutSettingsDlg::~CCutoutSettingsDlg() = default;

// Replaces edits not yet applied, including a background colour picked since the last Apply.
void CCutoutSettingsDlg::SetValues(const CutoutSettings &values)
{
    m_values = values;
    LoadControls();
}

void CCutoutSettingsDlg::SetColorChooser(std::function<std::optional<COLORREF>()> chooser)
{
    m_chooseColor = std::move(chooser);
}

void CCutoutSettingsDlg::LoadControls()
{
    // Values outside the lists are shown as the nearest entry: a brush type of 7 selects index 1,
    // a priority of 5 selects index 2, and negative ones select 0. m_values keeps the raw number
    // until an Apply succeeds.
    m_brushType->setCurrentIndex(m_values.nBrushType > 0 ? 1 : 0);
    m_priority->setCurrentIndex(
        m_values.nPriorityMode > 0 ? std::min(m_values.nPriorityMode, 2) : 0);
    m_brushWidth->setText(QString::number(m_values.nBrushWidth));
    m_tolerance->setText(QString::number(m_values.nTolerance));
    m_whiteBorder->setText(QString::number(m_values.nWhiteBorder));
    m_shadowAngle->setText(QString::number(m_values.nShadowAngle));
    m_shadowWidth->setText(QString::number(m_values.nShadowWidth));
}

// A prompter that was set wins; otherwise the message box is made on first use and kept for the
// dialog's lifetime.
OutlinePrompter &CCutoutSettingsDlg::Prompter()
{
    if (m_prompter)
        return *m_prompter;
    if (!m_messageBox)
        m_messageBox = std::make_unique<MessageBoxPrompter>(this);
    return *m_messageBox;
}

bool CCutoutSettingsDlg::Apply()
{
    // Working on a copy leaves m_values as it was on each failing return. Starting from m_values
    // rather than from defaults keeps the background colour, which no control below supplies.
    CutoutSettings next = m_values;
    const struct
    {
        QLineEdit *edit;
        int *member;
    } fields[] = {
        { m_brushWidth, &next.nBrushWidth },
        { m_tolerance, &next.nTolerance },
        { m_whiteBorder, &next.nWhiteBorder },
        { m_shadowAngle, &next.nShadowAngle },
        { m_shadowWidth, &next.nShadowWidth },
    };
    for (const auto &field : fields) {
        bool ok = false;
        // " 12 " gives 12, while "", "12a" and "99999999999" (too large for an int) leave ok
        // false. The first bad field ends the loop, so one message appears per attempt.
        const int value = field.edit->text().trimmed().toInt(&ok);
        if (!ok) {
            Prompter().showMessage(tr("请输入一个整数。"),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, windowTitle());
            field.edit->setFocus();
            field.edit->selectAll();
            return false;
        }
        *field.member = value;
    }
    // currentIndex() is -1 when nothing is selected; that is saved as 0.
    next.nPriorityMode = std::max(0, m_priority->currentIndex());
    next.nBrushType = std::max(0, m_brushType->currentIndex());

    const QString problem = ValidateCutoutToolSettings(next);
    if (!problem.isEmpty()) {
        Prompter().showMessage(
            problem, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, windowTitle());
        return false;
    }
    CIniFile ini = m_iniPath.isEmpty() ? CIniFile() : CIniFile(m_iniPath);
    QString error;
    if (!WriteCutoutToolSettings(ini, next, &error)) {
        Prompter().showMessage(
            error, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, windowTitle());
        return false;
    }
    // Must precede the signal, so that a directly connected slot calling Values() sees the new
    // settings.
    m_values = next;
    Q_EMIT settingsChanged();
    return true;
}

// A failed Apply has already shown its message; the window then stays open with the typed text
// intact.
void CCutoutSettingsDlg::accept()
{
    if (Apply())
        QDialog::accept();
}

void CCutoutSettingsDlg::OnBackgroundColor()
{
    if (!m_chooseColor)
        return;
    // The mask keeps the low 24 bits, the three colour channels: 0xFF112233 becomes 0x112233.
    // Nothing reaches the ini before Apply.
    if (const auto chosen = m_chooseColor())
        m_values.crBackground = *chosen & 0xFFFFFFu;
}
