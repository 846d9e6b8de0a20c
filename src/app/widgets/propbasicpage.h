#pragma once

// The basic page "软件设置" of the settings sheet: pane style, tabs, what
// closing does, and the author's outline-editing habits.

#include "app/widgets/settingssheet.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

class CPropPageBasic : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CPropPageBasic(QWidget *parent = nullptr);

    bool OnApply() override;

    // Controls by their dialog ids.
    QComboBox *m_cmbStyle = nullptr; // 1154
    QComboBox *m_cmbEditOutline = nullptr; // 1185
    QComboBox *m_cmbOutlineText = nullptr; // 1186
    QComboBox *m_cmbAfterGenerate = nullptr; // 1189
    QComboBox *m_cmbSnapOnEdit = nullptr; // 1192
    QComboBox *m_cmbCopyMode = nullptr; // 1194
    QCheckBox *m_chkHideSingleTab = nullptr; // 1184
    QCheckBox *m_chkGuideLines = nullptr; // 1190
    QRadioButton *m_radExit = nullptr; // 1182
    QRadioButton *m_radTray = nullptr; // 1183

    // The style names of zev/UI.ini [Style], in file order.
    static QStringList StyleNames();

protected:
    void OnInitDialog() override;
};
