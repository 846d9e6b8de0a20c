#pragma once

// The outline page "勾勒选项" of the settings sheet: the six drawing colours,
// line widths, the grid's pitch and counts, the pages' base lines and three
// outline-editing switches.

#include "app/widgets/settingssheet.h"
#include "platform/colorref.h"

#include <array>
#include <functional>

class CImageButton;
class QCheckBox;
class QLineEdit;

class CPropOutline : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CPropOutline(QWidget *parent = nullptr);

    bool Validate() override;
    bool OnApply() override;

    // The colour buttons in the page's order: 1161, 1158, 1160, 1159, 1162,
    // 1156.
    static constexpr int kColorCount = 6;
    static constexpr std::array<int, kColorCount> kColorIds { 1161, 1158, 1160, 1159, 1162, 1156 };
    CImageButton *ColorButton(int controlId) const;
    COLORREF PageColor(int controlId) const;
    QLineEdit *Edit(int controlId) const;
    QCheckBox *Check(int controlId) const;

    // The colour chooser: the colour to start from in, the chosen one out;
    // false when the author cancels. The desktop's colour dialog unless
    // replaced.
    std::function<bool(COLORREF &color)> m_chooseColor;

protected:
    void OnInitDialog() override;

private:
    void onColorClicked(int index);

    std::array<CImageButton *, kColorCount> m_colorButtons {};
    std::array<COLORREF, kColorCount> m_colors {};
};
