#pragma once

// "抠图-设置": the tool settings of the cut-out dialog, edited while it stays
// open. Modeless; each press of the cut-out dialog's "设置" makes a new one
// with the values of that moment. Apply writes the section [抠图设置] and
// emits settingsChanged(), on which the cut-out dialog reloads them. The
// opener owns it (parent) and sets Qt::WA_DeleteOnClose when it wants the
// window gone once closed.

#include "pageview/cutoutcore.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class OutlinePrompter;
class QComboBox;
class QLineEdit;

class CCutoutSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    // iniPath empty: the program ini file.
    explicit CCutoutSettingsDlg(QWidget *parent = nullptr, const QString &iniPath = QString());
    ~CCutoutSettingsDlg() override;

    // The values shown; the controls follow at once.
    void SetValues(const CutoutSettings &values);
    CutoutSettings Values() const { return m_values; }

    // Reads the controls; when every value is in range writes the eight keys
    // and emits settingsChanged(). A value out of range, or a failed write,
    // is reported and nothing is written.
    bool Apply();

    // Messages go to this prompter (not owned) instead of the message box.
    void SetPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }
    // The colour dialog; tests answer with a colour or nothing (cancelled).
    void SetColorChooser(std::function<std::optional<COLORREF>()> chooser);

    void accept() override;

Q_SIGNALS:
    void settingsChanged();

private:
    void OnBackgroundColor();
    void LoadControls();
    OutlinePrompter &Prompter();

    QString m_iniPath;
    CutoutSettings m_values;
    QLineEdit *m_brushWidth; // 1140 "画刷宽度:"
    QComboBox *m_brushType; // 1147 "画刷形状:"
    QLineEdit *m_tolerance; // 1141 "误差值:"
    QComboBox *m_priority; // 1142 "判断标准:"
    QLineEdit *m_whiteBorder; // 1144 "白边:"
    QLineEdit *m_shadowAngle; // 1145 "角度:"
    QLineEdit *m_shadowWidth; // 1146 "宽度:"
    OutlinePrompter *m_prompter = nullptr;
    std::unique_ptr<OutlinePrompter> m_messageBox;
    std::function<std::optional<COLORREF>()> m_chooseColor;
};
