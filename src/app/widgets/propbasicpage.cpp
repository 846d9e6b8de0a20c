/*
 * Builds the settings page for pane style, exit behaviour and outline editing, and moves those
 * choices between the controls and application-wide settings. The constructor only creates and
 * lays out the controls; OnInitDialog then loads the globals into them, and OnApply copies the
 * controls back. A combo choice is kept as its row index, so the order in which choices are listed
 * is part of the meaning of the settings.
 */
#include "app/widgets/propbasicpage.h"

#include "app/appstate.h"
#include "base/helpers.h"
#include "base/inifile.h"
#include "platform/programfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The pane styles the frame knows.
constexpr int kLastPaneStyle = 12;

// The id goes into the object name, so 1154 gives "combo1154". The parent owns the combo.
QComboBox *makeCombo(QWidget *parent, int id, std::initializer_list<const char16_t *> items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("combo%1").arg(id));
    for (const char16_t *item : items)
        combo->addItem(QString::fromUtf16(item));
    return combo;
}

// An index outside the list clears the selection: with two items, 1 selects the second, while 2
// and -1 leave nothing selected. The explicit -1 matters because Qt selects the first row when
// items are added to an empty combo.
void selectIndex(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace

CPropPageBasic::CPropPageBasic(QWidget *parent)
    : CPropertyPage(QStringLiteral("软件设置"), parent)
{
    setObjectName(QStringLiteral("CPropPageBasic"));
    auto *styleGroup = new QGroupBox(QStringLiteral("界面风格"), this);
    m_cmbStyle = makeCombo(styleGroup, 1154, {});
    m_chkHideSingleTab
        = new QCheckBox(QStringLiteral("面板只剩下一个标签时隐藏标签按钮"), styleGroup);
    m_chkHideSingleTab->setObjectName(QStringLiteral("check1184"));
    auto *styleLayout = new QVBoxLayout(styleGroup);
    styleLayout->addWidget(m_cmbStyle);
    styleLayout->addWidget(m_chkHideSingleTab);

    auto *exitGroup = new QGroupBox(QStringLiteral("退出"), this);
    m_radExit = new QRadioButton(QStringLiteral("直接退出应用程序"), exitGroup);
    m_radExit->setObjectName(QStringLiteral("radio1182"));
    // Both radio buttons have exitGroup as parent, which makes Qt treat them as exclusive, so
    // OnApply needs to read only this one.
    m_radTray = new QRadioButton(QStringLiteral("退出到系统托盘"), exitGroup);
    m_radTray->setObjectName(QStringLiteral("radio1183"));
    auto *exitLayout = new QVBoxLayout(exitGroup);
    exitLayout->addWidget(m_radExit);
    exitLayout->addWidget(m_radTray);

    // The third text here is row 2 and is kept as 2 in g_editOutlineMode; reordering the texts
    // would change what existing values select.
    m_cmbEditOutline = makeCombo(this, 1185,
        { u"鼠标和按键都可修改", u"只能按键修改", u"点读机（按网格形式修改:点击左上、右下网格）" });
    m_cmbOutlineText = makeCombo(
        this, 1186, { u"在勾勒区随鼠标显示提示文本", u"在标题栏显示文本", u"不显示勾勒文本" });
    m_cmbAfterGenerate = makeCombo(
        this, 1189, { u"自动打开生成日志以及书本文件夹", u"打开书本文件夹", u"不做任何事情" });
    m_cmbSnapOnEdit = makeCombo(this, 1192, { u"自动按网格对齐(最大化处理)", u"不做处理" });
    m_cmbCopyMode = makeCombo(this, 1194, { u"按键复制上一次插入的勾勒(JLIK)", u"鼠标拖动对齐" });
    m_chkGuideLines = new QCheckBox(QStringLiteral("按Z键显示定位线"), this);
    m_chkGuideLines->setObjectName(QStringLiteral("check1190"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("修改勾勒区域:"), m_cmbEditOutline);
    form->addRow(QStringLiteral("显示勾勒文本:"), m_cmbOutlineText);
    form->addRow(QStringLiteral("生成完书本时："), m_cmbAfterGenerate);
    form->addRow(QStringLiteral("修改勾勒坐标时："), m_cmbSnapOnEdit);
    form->addRow(QStringLiteral("复制勾勒框："), m_cmbCopyMode);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(styleGroup);
    layout->addWidget(exitGroup);
    layout->addLayout(form);
    layout->addWidget(m_chkGuideLines);
    layout->addStretch(1);
}

// Asks for entry names by rising index and stops at the first empty one. A name's position in the
// result is the number that g_uiStyle holds for it.
QStringList CPropPageBasic::StyleNames()
{
    const CIniFile ui(JoinPath(GetProgramFolder(), QStringLiteral("zev/UI.ini")));
    QStringList names;
    for (int i = 0;; ++i) {
        const QString name = ui.GetEntryName(QStringLiteral("Style"), i);
        if (name.isEmpty())
            break;
        names << name;
    }
    return names;
}

void CPropPageBasic::OnInitDialog()
{
    // The names must be in the combo before selectIndex runs; with a count of 0 it would turn any
    // index into -1.
    m_cmbStyle->addItems(StyleNames());
    // A negative mode becomes the first choice here, in the global itself and before any apply.
    if (g_editOutlineMode < 0)
        g_editOutlineMode = 0;
    selectIndex(m_cmbStyle, g_uiStyle);
    selectIndex(m_cmbEditOutline, g_editOutlineMode);
    selectIndex(m_cmbOutlineText, g_outlineTextMode);
    selectIndex(m_cmbAfterGenerate, g_afterGenerate);
    selectIndex(m_cmbSnapOnEdit, g_userCustom.nSnapOnEdit);
    selectIndex(m_cmbCopyMode, g_userCustom.nCopyMode);
    (g_exitToTray ? m_radTray : m_radExit)->setChecked(true);
    m_chkHideSingleTab->setChecked(g_hideSingleTab);
    m_chkGuideLines->setChecked(g_zShowsGuideLines);
}

bool CPropPageBasic::OnApply()
{
    // Before initialisation the controls hold only their construction state, such as row 0 in the
    // fixed combos; copying that back would overwrite the settings.
    if (!IsInitialised())
        return true;
    // With no style list (zev/UI.ini missing) or a stored style beyond it,
    // nothing is selected: the style in use stays, kept within the styles
    // the frame knows.
    if (m_cmbStyle->currentIndex() >= 0)
        g_uiStyle = m_cmbStyle->currentIndex();
    // Checks a newly picked row as well as a kept value: 12 stays, while 13 or -1 falls back to
    // style 0.
    if (g_uiStyle < 0 || g_uiStyle > kLastPaneStyle)
        g_uiStyle = 0;
    g_editOutlineMode = m_cmbEditOutline->currentIndex();
    g_outlineTextMode = m_cmbOutlineText->currentIndex();
    g_afterGenerate = m_cmbAfterGenerate->currentIndex();
    g_userCustom.nSnapOnEdit = m_cmbSnapOnEdit->currentIndex();
    g_userCustom.nCopyMode = m_cmbCopyMode->currentIndex();
    g_hideSingleTab = m_chkHideSingleTab->isChecked();
    g_exitToTray = m_radTray->isChecked();
    g_zShowsGuideLines = m_chkGuideLines->isChecked();
    return true;
}
