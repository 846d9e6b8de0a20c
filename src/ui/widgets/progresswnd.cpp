/*
 * Shows how far a long job is, takes a request to cancel it, and carries a job's calls over to the
 * window's thread. SetText() only stores the message; the next SetPos() or Show() copies it to
 * m_shownText and asks for a repaint. A loop on the window's own thread needs PumpMessages() for
 * repaints and clicks to be handled in between. CProgressSinkAdapter instead gathers calls under
 * m_queueLock and replays them on the window from takeQueued(). The cancel button, the close box
 * and Esc all meet in OnCancel().
 */
#include "ui/widgets/progresswnd.h"

#include "ui/progresstext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <chrono>

namespace {
constexpr int kMaxText = 4095;
constexpr int kMargin = 10;
constexpr int kDefaultWidth = 390;
} // namespace

CProgressWnd::CProgressWnd(
    QWidget *owner, const QString &caption, unsigned animationId, int animationSize, bool smooth)
    : QWidget(owner,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    // The steady clock does not jump when the system time is changed, so the elapsed time stays
    // right.
    m_clock = [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    m_nAnimationSize = animationSize;
    m_pParent = owner;
    m_strCaption = caption;
    setObjectName(QStringLiteral("CProgressWnd"));
    // Has to come last: Create() lays the window out with m_nAnimationSize and shows it, which may
    // read m_clock.
    Create(owner, caption, animationId, smooth);
}

CProgressWnd::~CProgressWnd()
{
    if (m_pumpingWithEsc)
        qApp->removeEventFilter(this);
}

bool CProgressWnd::Create(QWidget *owner, const QString &caption, unsigned animationId, bool smooth)
{
    m_pParent = owner;
    // Without an owner no child widget is made and m_created is not set here. The methods that use
    // m_bar or m_cancel test m_created first.
    if (!owner)
        return false;
    m_strCaption = caption;
    m_nPrevPercent = 0;
    setWindowTitle(caption);
    setCursor(Qt::BusyCursor);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("bar"));
    m_bar->setTextVisible(false);
    m_bar->setRange(m_nLower, m_nUpper);
    Q_UNUSED(smooth); // Qt's bar is drawn the same either way
    if (animationId != 0) {
        m_animation = new QLabel(this);
        m_animation->setObjectName(QStringLiteral("animation"));
        m_animation->setAlignment(Qt::AlignCenter);
        // Leaves 4 pixels above and below the picture but never goes under 16: size 60 gives 52,
        // size 20 gives 16.
        const int side = qMax(16, m_nAnimationSize - 8);
        m_animation->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(side, side));
        m_animation->hide();
    }
    m_cancel = new QPushButton(m_strCancel, this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CProgressWnd::OnCancel);
    // Set before Layout() and Show(), which return at once while it is false.
    m_created = true;

    // Layout() fixes the window's size, which the centring after it reads through width() and
    // height().
    Layout(m_nTextLines, kDefaultWidth);
    const QRect ref = owner->window()->frameGeometry();
    move(ref.center() - QPoint(width() / 2, height() / 2));
    Show();
    return true;
}

void CProgressWnd::Layout(int textLines, int width)
{
    if (!m_created)
        return;
    const QFontMetrics fm(font());
    int stripBottom = 0;
    QRect strip;
    if (m_animation) {
        // Only the strip's top and height are used, so its width may stay 0. For a size of 60 its
        // last row is 69 and stripBottom becomes 70.
        strip = QRect(kMargin, kMargin, 0, m_nAnimationSize);
        stripBottom = strip.bottom() + 1;
    }
    const int lineHeight = fm.height();
    const int messageHeight = lineHeight * qMax(1, textLines);
    const int measured = fm.horizontalAdvance(QStringLiteral("M"));
    int w = qMax(width, measured + 20);
    // Both corners belong to the rectangle, hence the -1: a width of 390 gives x 10 to 379, which
    // is 370 pixels.
    m_rcMessage = QRect(QPoint(kMargin, stripBottom + kMargin),
        QPoint(w - kMargin - 1, stripBottom + kMargin + messageHeight - 1));

    const QSize textSize = fm.size(Qt::TextSingleLine, m_strCancel + QStringLiteral("  "));
    const int edgeX = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // A style with a frame width of 0 is counted as 1, so the caption keeps at least 11 pixels of
    // room across.
    const int buttonWidth = textSize.width() + 11 * qMax(1, edgeX);
    const int buttonHeight
        = qMax(textSize.height() + 5 * qMax(1, edgeX), m_cancel->sizeHint().height());

    const QRect bar(kMargin, m_rcMessage.bottom() + 1 + kMargin, w - 2 * kMargin, buttonHeight);
    // Everything is stacked downwards and the button hangs below m_rcEstimate. Without an estimate
    // that rectangle is the bar's own, so the button moves up to it; paintEvent() tests the flag
    // and draws no text there.
    if (m_bShowTimeEstimate)
        m_rcEstimate = QRect(kMargin, bar.bottom() + 1 + kMargin, w - 2 * kMargin, lineHeight);
    else
        m_rcEstimate = bar;
    const QRect button(
        w - kMargin - buttonWidth, m_rcEstimate.bottom() + 1 + kMargin, buttonWidth, buttonHeight);
    if (m_animation)
        m_animation->setGeometry(kMargin, strip.top(), w - 2 * kMargin, strip.height());
    m_bar->setGeometry(bar);
    m_cancel->setGeometry(button);
    setFixedSize(w, button.bottom() + 1 + kMargin);
}

void CProgressWnd::SetRange(int lower, int upper, int step)
{
    if (!m_created)
        return;
    m_nLower = lower;
    m_nUpper = upper;
    m_nStep = step;
    // The bar gets an empty range in place of a reversed one: 10 to 5 becomes 10 to 10. The fields
    // keep the values as given.
    m_bar->setRange(lower, qMax(lower, upper));
}

int CProgressWnd::SetPos(int pos)
{
    if (!m_created)
        return m_nPos;
    // Brings back a window put away with Hide(), and starts the clock if this is the first show.
    Show();
    const int previous = m_nPos;
    m_nPos = pos;
    m_nPercent = ProgressPercent(pos, m_nLower, m_nUpper);
    // The title is set again only when the percentage changes, since steps may come much more
    // often.
    if (m_nPercent != m_nPrevPercent) {
        m_nPrevPercent = m_nPercent;
        setWindowTitle(ProgressCaption(m_strCaption, m_nPercent));
    }
    // QProgressBar ignores a value outside its range, so the bar gets a clamped one while m_nPos
    // keeps what was passed: 120 in a range of 0 to 100 fills the bar, and a later StepIt() counts
    // on from 120.
    m_bar->setValue(qBound(m_bar->minimum(), pos, m_bar->maximum()));
    drawTexts();
    return previous;
}

int CProgressWnd::StepIt(int times)
{
    if (!m_created)
        return m_nPos;
    // With a step of 5, three times from 20 leads to 35.
    return SetPos(m_nPos + m_nStep * times);
}

void CProgressWnd::SetText(const QString &text)
{
    if (!m_created)
        return;
    m_strMessage = text.left(kMaxText);
}

void CProgressWnd::PumpMessages(bool escCancels)
{
    if (m_bCancelled)
        return;
    // The filter sits on the application because the key may go to any window, and it stays only
    // for this one round of events.
    if (escCancels && !m_pumpingWithEsc) {
        m_pumpingWithEsc = true;
        qApp->installEventFilter(this);
    }
    // Handles what is waiting and returns without waiting for more. OnCancel() can run inside this
    // call, so m_bCancelled may have changed afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (m_pumpingWithEsc) {
        qApp->removeEventFilter(this);
        m_pumpingWithEsc = false;
    }
}

bool CProgressWnd::eventFilter(QObject *watched, QEvent *event)
{
    // Esc typed into any window of the program cancels while pumping with
    // Esc enabled; the key still reaches its window.
    if (m_pumpingWithEsc && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        OnCancel();
    return QWidget::eventFilter(watched, event);
}

void CProgressWnd::Show()
{
    if (!m_created)
        return;
    show();
    if (m_animation)
        m_animation->show();
    m_cancel->show();
    if (m_bFirstShow) {
        // The time runs from the first show; hiding and showing again does not restart it.
        m_startTick = m_clock();
        m_bFirstShow = false;
    }
    drawTexts();
}

void CProgressWnd::Hide()
{
    if (m_created)
        hide();
}

void CProgressWnd::OnCancel()
{
    // exchange() returns the old value, so cancelled is emitted once however often the button, the
    // close box or Esc leads here.
    const bool first = !m_bCancelled.exchange(true);
    if (isVisible())
        hide();
    if (m_pParent) {
        m_pParent->window()->raise();
        m_pParent->window()->activateWindow();
    }
    if (first)
        Q_EMIT cancelled();
}

void CProgressWnd::closeEvent(QCloseEvent *event)
{
    event->ignore(); // the creator deletes the window when its loop ends
    OnCancel();
}

QString CProgressWnd::EstimateText() const
{
    if (!m_created)
        return QString();
    // A clock that went back would give a negative difference, and as an unsigned number that
    // would be an enormous time, so it is held at 0.
    const quint64 elapsed
        = m_bFirstShow ? 0 : quint64(std::max<qint64>(0, m_clock() - m_startTick));
    return RemainingTimeText(
        elapsed, m_bar->maximum() - m_bar->minimum(), m_bar->value(), m_nPercent);
}

void CProgressWnd::SetClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    // Ticks of two clocks cannot be subtracted, so the start is taken anew. The function is called
    // at once and must not be empty.
    m_startTick = m_clock();
}

QString CProgressWnd::ShownText() const
{
    return m_shownText;
}

void CProgressWnd::drawTexts()
{
    m_shownText = m_strMessage;
    // update() only asks for a repaint, and requests merge, so many steps between two rounds of
    // events cost one painting.
    update();
}

void CProgressWnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(palette().buttonText().color());
    p.setClipRect(m_rcMessage);
    p.drawText(m_rcMessage, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, m_shownText);
    if (m_bShowTimeEstimate && !m_rcEstimate.isEmpty()) {
        p.setClipRect(m_rcEstimate);
        p.drawText(m_rcEstimate, Qt::AlignLeft | Qt::AlignTop, EstimateText());
    }
}

CProgressSinkAdapter::CProgressSinkAdapter(CProgressWnd *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    if (window) {
        // Picks up a cancel that came before the adapter was made; the signal reports later ones.
        m_cancelled = window->m_bCancelled.load();
        connect(window, &CProgressWnd::cancelled, this, [this] { m_cancelled = true; });
    }
}

void CProgressSinkAdapter::setRange(int lower, int upper)
{
    queue({ Pending::Range, lower, upper, {} });
}

void CProgressSinkAdapter::setText(const QString &text)
{
    queue({ Pending::Text, 0, 0, text });
}

void CProgressSinkAdapter::step()
{
    queue({ Pending::Steps, 1, 0, {} });
}

void CProgressSinkAdapter::queue(Pending call)
{
    // A job may step far faster than the window redraws (a piece of a large
    // file each time): what is made before the window takes the last post
    // goes with it, in the order it was made, so that a text set before a
    // step is the one that step draws and a range applies to the steps
    // after it. Steps in a row move the bar once, texts in a row leave the
    // last one.
    // A job that sets a text for every step would otherwise queue two
    // entries a step: once a step follows, "steps, text" joins the text and
    // the steps before it, since the window takes the queue in one go and
    // shows only where it ends.
    QMutexLocker locker(&m_queueLock);
    // Only the call that finds the queue empty posts takeQueued(); the others go along with that
    // post. The merging below always leaves at least one entry, so empty means that nothing is on
    // its way.
    const bool first = m_queued.empty();
    // back counts from the end: 0 is the last entry, 1 the one before it. A queue too short for it
    // gives false.
    const auto lastIs = [this](std::size_t back, Pending::Kind kind) {
        return m_queued.size() > back && m_queued[m_queued.size() - 1 - back].kind == kind;
    };
    if (call.kind == Pending::Steps && lastIs(0, Pending::Steps)) {
        m_queued.back().first += call.first;
    } else if (call.kind == Pending::Steps && lastIs(0, Pending::Text)
        && lastIs(1, Pending::Steps)) {
        // For example, "steps 3, text a" and one more step become "text a, steps 4". With a text x
        // in front, a replaces x, so a job that alternates texts and steps never has more than
        // three entries after a range.
        Pending text = std::move(m_queued.back());
        m_queued.pop_back();
        const int steps = m_queued.back().first + call.first;
        m_queued.pop_back();
        if (lastIs(0, Pending::Text))
            m_queued.back().text = std::move(text.text);
        else
            m_queued.push_back(std::move(text));
        m_queued.push_back({ Pending::Steps, steps, 0, {} });
    } else if (call.kind == Pending::Text && lastIs(0, Pending::Text)) {
        m_queued.back().text = std::move(call.text);
    } else {
        // Ranges always come here, and so do steps that directly follow one, so steps are never
        // moved across a range.
        m_queued.push_back(std::move(call));
    }
    // The queued call runs in the thread the adapter lives in. That has to be the window's thread,
    // because takeQueued() works on widgets.
    if (first)
        QMetaObject::invokeMethod(this, &CProgressSinkAdapter::takeQueued, Qt::QueuedConnection);
}

void CProgressSinkAdapter::takeQueued()
{
    std::vector<Pending> calls;
    {
        QMutexLocker locker(&m_queueLock);
        // The swap empties the queue, so the next call posts again, and the lock is free while the
        // window works, so the job need not wait for it.
        calls.swap(m_queued);
    }
    for (const Pending &call : calls) {
        if (!m_window)
            return;
        switch (call.kind) {
        case Pending::Range:
            // With a step of 1, the count of a steps entry is exactly how far StepIt() moves the
            // position.
            m_window->SetRange(call.first, call.second, 1);
            break;
        case Pending::Text:
            m_window->SetText(call.text);
            break;
        case Pending::Steps:
            m_window->StepIt(call.first);
            break;
        }
    }
}
