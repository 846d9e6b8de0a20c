#pragma once

// A push button that draws itself: a flat face that rises while the mouse is
// over it and sinks while it is pressed, its caption in one of six colours by
// state. Colour buttons of the settings show the colour they stand for as
// their caption colour.

#include "platform/colorref.h"

#include <QPoint>
#include <QPushButton>

#include <array>

class CImageButton : public QPushButton
{
    Q_OBJECT
public:
    // Indexes of the six colours.
    enum ColorIndex {
        BackgroundHover = 0, // while hovered or pressed
        TextHover = 1,
        BackgroundOut = 2, // otherwise
        TextOut = 3,
        BackgroundFocus = 4, // while focused
        TextFocus = 5,
        ColorCount = 6,
    };
    // Results of SetColor and SetPressedStyle.
    enum Result { Ok = 0, InvalidIndex = 3, InvalidPressedStyle = 6 };
    // Windows button types of the style handed to PreSubclassWindow.
    enum ButtonType : quint32 {
        PushButton = 0x00,
        DefaultPushButton = 0x01,
        CheckBox = 0x02, // any type with this bit behaves as a check button
        OwnerDraw = 0x0B,
        TypeMask = 0x1F,
    };

    explicit CImageButton(QWidget *parent = nullptr);
    CImageButton(const QString &text, QWidget *parent = nullptr);
    ~CImageButton() override;

    // Takes over a button of the given style: a default push button becomes
    // the default button, a check type makes a two-state check button.
    void PreSubclassWindow(quint32 style);
    // A new style for the button: types 0 and 1 set whether it is the
    // default button. It stays a self-drawn button whatever the style says.
    void SetButtonStyle(quint32 style);

    // The caption colour in all three states, repainted once.
    void SetTextColor(COLORREF color);
    int SetColor(int index, COLORREF color, bool repaint = true);
    COLORREF GetColor(int index) const;
    // Back to the desktop's button colours, the caller's colours included.
    void SetDefaultColors(bool repaint = true);
    // 0: the caption moves by (1, 1) while pressed; 1: by (0, 2).
    int SetPressedStyle(int style, bool repaint = true);
    QPoint PressOffset() const { return m_ptPressOffset; }

    // Check mode only; returns 0.
    int SetCheck(int state, bool repaint = true);
    int GetCheck() const;
    bool IsCheckMode() const { return m_bCheckMode; }
    int ButtonType() const { return m_nButtonType; }

    bool IsHovered() const { return m_bHover; }
    bool IsFlat() const { return m_bFlat; }
    void SetBorder(bool border) { m_bBorder = border; }
    void SetFlatFocus(bool flatFocus) { m_bFlatFocus = flatFocus; }
    void SetTrackInactive(bool track) { m_bTrackInactive = track; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void init();
    void trackHover(const QPoint &pos, Qt::MouseButtons buttons);
    void endHover();
    // The desktop's colour for an index.
    COLORREF systemColor(int index) const;
    void followSystemColors();

    QPoint m_ptPressOffset { 1, 1 };
    bool m_bFlat = true;
    bool m_bHover = false;
    bool m_bPressed = false; // set by each paint
    bool m_bFocused = false; // set by each paint
    bool m_bDisabled = false; // set by each paint
    bool m_bCheckMode = false;
    bool m_bBorder = true;
    bool m_bFlatFocus = false;
    std::array<COLORREF, ColorCount> m_colors {};
    // Colours the caller chose: they outlive a change of the desktop's colours.
    std::array<bool, ColorCount> m_callerColor {};
    bool m_bTrackInactive = true;
    int m_nButtonType = 31;
};
