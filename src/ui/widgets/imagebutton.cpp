/*
 * Draws a push button from its own state flags and a table of six colours. Mouse, focus, enabling
 * and activation events end in trackHover() or endHover(), which ask for a repaint only when
 * m_bHover really changes. paintEvent() then reads pressed, focused and disabled from Qt and picks
 * the colours to match. In m_colors backgrounds have even indexes and captions odd ones;
 * m_callerColor marks the entries that a palette change must leave alone.
 */
#include "ui/widgets/imagebutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace {

// One-pixel edge: top and left in one colour, bottom and right in another.
void drawEdge(QPainter &p, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    // The first two lines stop one pixel short, so the second colour gets the top right and bottom
    // left corners: on a 10 by 10 rectangle at 0 the top line covers x 0 to 8 and the right line
    // all of x = 9.
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

CImageButton::CImageButton(QWidget *parent)
    : QPushButton(parent)
{
    init();
}

CImageButton::CImageButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    init();
}

CImageButton::~CImageButton() = default;

void CImageButton::init()
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false); // the button tracks its own hover
    for (int i = 0; i < ColorCount; ++i)
        m_colors[i] = systemColor(i);
}

void CImageButton::PreSubclassWindow(quint32 style)
{
    m_nButtonType = int(style & TypeMask);
    // This tests a bit, not a value: 0x03 and 0x0B contain 0x02 as well and so turn check mode on.
    m_bCheckMode = (style & CheckBox) != 0;
    setCheckable(m_bCheckMode);
    // Type 1 is stored as 0 once the default flag is set, so ButtonType() answers 0 for both kinds
    // of push button.
    if (m_nButtonType == DefaultPushButton) {
        setDefault(true);
        m_nButtonType = PushButton;
    }
    update();
}

void CImageButton::SetButtonStyle(quint32 style)
{
    const quint32 type = style & TypeMask;
    // Other types leave the default flag alone, and m_nButtonType and check mode do not change
    // here for any type.
    if (type == PushButton || type == DefaultPushButton)
        setDefault(type == DefaultPushButton);
    update();
}

COLORREF CImageButton::systemColor(int index) const
{
    // This is the application's palette for the widget's class, not the palette of the button
    // itself, so a palette set on the button alone does not alter these colours.
    const QPalette pal = QApplication::palette(this);
    const bool background = index % 2 == 0;
    return colorRefFromColor(pal.color(background ? QPalette::Button : QPalette::ButtonText));
}

void CImageButton::SetTextColor(COLORREF color)
{
    for (int index : { TextHover, TextOut, TextFocus }) {
        m_colors[index] = color;
        m_callerColor[index] = true;
    }
    update();
}

int CImageButton::SetColor(int index, COLORREF color, bool repaint)
{
    if (index < 0 || index >= ColorCount)
        return InvalidIndex;
    m_colors[index] = color;
    m_callerColor[index] = true;
    if (repaint)
        update();
    return Ok;
}

COLORREF CImageButton::GetColor(int index) const
{
    return index >= 0 && index < ColorCount ? m_colors[index] : 0;
}

void CImageButton::SetDefaultColors(bool repaint)
{
    // Clearing the marks hands all six colours back to followSystemColors(), so later palette
    // changes reach them again.
    m_callerColor.fill(false);
    for (int i = 0; i < ColorCount; ++i)
        m_colors[i] = systemColor(i);
    if (repaint)
        update();
}

void CImageButton::followSystemColors()
{
    // A colour the caller chose tells the author something (the colour a
    // button stands for); only the desktop's own colours follow the desktop.
    for (int i = 0; i < ColorCount; ++i) {
        if (!m_callerColor[i])
            m_colors[i] = systemColor(i);
    }
    update();
}

int CImageButton::SetPressedStyle(int style, bool repaint)
{
    if (style == 0)
        m_ptPressOffset = QPoint(1, 1);
    else if (style == 1)
        m_ptPressOffset = QPoint(0, 2);
    else
        return InvalidPressedStyle;
    if (repaint)
        update();
    return Ok;
}

int CImageButton::SetCheck(int state, bool repaint)
{
    if (m_bCheckMode) {
        // Any state but 0 counts as checked: 2 reads back from GetCheck() as 1.
        setChecked(state != 0);
        if (repaint)
            update();
    }
    return 0;
}

int CImageButton::GetCheck() const
{
    return m_bCheckMode && isChecked() ? 1 : 0;
}

void CImageButton::trackHover(const QPoint &pos, Qt::MouseButtons buttons)
{
    // A drag that started elsewhere does not light the button up.
    if ((buttons & Qt::LeftButton) && !m_bHover)
        return;
    if (!m_bFlat)
        return;
    // activeWindow() is null while no window of the program is active. m_bTrackInactive, on by
    // default, lets the button light up even then.
    if (rect().contains(pos) && (m_bTrackInactive || QApplication::activeWindow())) {
        if (!m_bHover) {
            m_bHover = true;
            update();
        }
        return;
    }
    // A press dragged off the button also comes here. The left button is then still down with
    // m_bHover false, so dragging back does not set hover again before the mouse button is
    // released.
    endHover();
}

void CImageButton::endHover()
{
    if (m_bFlat && m_bHover) {
        m_bHover = false;
        update();
    }
}

void CImageButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    trackHover(event->position().toPoint(), event->buttons());
}

void CImageButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Quick clicks all count: the second press of a double click is a press.
    mousePressEvent(event);
}

void CImageButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    trackHover(event->position().toPoint(), event->buttons());
}

void CImageButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    endHover();
}

void CImageButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    endHover();
}

void CImageButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
        followSystemColors();
        break;
    case QEvent::EnabledChange:
        // Qt has already moved the focus on to the next control.
        if (!isEnabled())
            endHover();
        break;
    default:
        break;
    }
}

bool CImageButton::event(QEvent *event)
{
    const bool result = QPushButton::event(event);
    if (event->type() == QEvent::WindowDeactivate && !m_bTrackInactive)
        endHover();
    return result;
}

void CImageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    // A checked check button is drawn sunk with the mouse button up too, and since pressed counts
    // as hot it takes the hover colours.
    m_bPressed = isDown() || (m_bCheckMode && isChecked());
    m_bFocused = hasFocus();
    m_bDisabled = !isEnabled();
    const bool hot = m_bHover || m_bPressed;

    QRect r = rect();
    // The black frame uses one pixel on each side, and r shrinks so that the fill and the edges
    // stay inside it. drawRect() covers one pixel more than the rectangle's size, hence the -1:
    // for a 50 by 20 button it gets 49 by 19 and ends at x = 49, y = 19.
    if (!m_bFlat && (m_bFocused || isDefault())) {
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    // Hot wins over focused, and focused over the plain state. The caption colour below is chosen
    // in the same order, so both always belong to one state.
    const int background = hot ? BackgroundHover : m_bFocused ? BackgroundFocus : BackgroundOut;
    p.fillRect(r, colorFromColorRef(m_colors[background]));

    const QColor highlight = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);
    if (m_bPressed) {
        if (!m_bFlat) {
            p.setPen(shadow);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        } else if (m_bBorder) {
            // The raised edge with its two colours exchanged, which makes the face look sunk.
            drawEdge(p, r, shadow, highlight);
        }
    } else if (!m_bFlat) {
        drawEdge(p, r, highlight, pal.color(QPalette::Shadow));
        drawEdge(p, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight), shadow);
    } else if (m_bHover && m_bBorder) {
        drawEdge(p, r, highlight, shadow);
    }

    const QString caption = text();
    if (!caption.isEmpty()) {
        QRect textRect = r;
        // Only a push button moves its caption; a check button may stay down for long and keeps
        // its caption centred.
        if (m_bPressed && !m_bCheckMode)
            textRect.translate(m_ptPressOffset);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        p.setFont(font());
        if (m_bDisabled) {
            // A light copy one pixel down and right, then a dark one over it, gives an engraved
            // look. The dark copy has to come last to stay whole, and none of the six caption and
            // background colours is used for the text.
            p.setPen(highlight);
            p.drawText(textRect.translated(1, 1), flags, caption);
            p.setPen(shadow);
            p.drawText(textRect, flags, caption);
        } else {
            const int color = hot ? TextHover : m_bFocused ? TextFocus : TextOut;
            p.setPen(colorFromColorRef(m_colors[color]));
            p.drawText(textRect, flags, caption);
        }
    }

    // A flat button shows the focus rectangle only after SetFlatFocus(true). It is measured from
    // rect(), not r, so the black frame does not shift it.
    if ((!m_bFlat || m_bFlatFocus) && m_bFocused) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
