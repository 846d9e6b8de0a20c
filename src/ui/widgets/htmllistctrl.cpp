/*
 * Shows a scrolling list of HTML items, each laid out by a text document of its own. InsertItem
 * adds an item's size to the running total height and maximum width, and UpdateScrollBars derives
 * the scroll ranges from these, so it has to follow every change to them or to the viewport.
 * Painting and hit tests add up item heights from the top, shifted by the scroll bar values. Mouse
 * and keyboard change the selection and check marks and report through notify, or through
 * linkMessage for a clicked link. The list owns its items by plain pointer.
 */
#include "ui/widgets/htmllistctrl.h"

#include "ui/htmlconvert.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

#include <cmath>

namespace {

constexpr int kLineStep = 50;
constexpr int kPageStep = 200;
constexpr int kWheelStep = 40;

} // namespace

CHTMLListHeader::CHTMLListHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("htmlListHeader"));
    setFixedHeight(20);
}

CHTMLListCtrl::CHTMLListCtrl(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("HTMLListCtrl"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over links.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);
    // Made before UpdateHeaderPlace runs, which uses the pointer without a test. The event filter
    // lets the list follow later showing and hiding of the header.
    m_header = new CHTMLListHeader(this);
    m_header->installEventFilter(this);
    UpdateHeaderPlace();
    UpdateScrollBars();
}

CHTMLListCtrl::~CHTMLListCtrl()
{
    qDeleteAll(m_items);
}

bool CHTMLListCtrl::Create(QWidget *parent, const QRect &rect, int id)
{
    setParent(parent);
    setGeometry(rect);
    m_nCtrlId = id;
    // Create resets the link message, so SetLinkMessage has to come after it.
    m_linkMessage = 0;
    m_linkParam = 0;
    show();
    return true;
}

std::unique_ptr<QTextDocument> CHTMLListCtrl::MakeDrawer(const QString &html) const
{
    auto document = std::make_unique<QTextDocument>();
    // The font is taken at insertion; a later font change does not reach items already in the
    // list.
    document->setDefaultFont(font());
    // No margin of its own: kTextOffset alone sets the distance, and drawing and link tests both
    // count on that.
    document->setDocumentMargin(0);
    document->setHtml(ConvertHtmlDialect(html));
    return document;
}

int CHTMLListCtrl::InsertItem(
    const QString &html, int image, const QString &text2, int kind, int height)
{
    auto *item = new HtmlListItem;
    item->id = m_nNextId;
    item->text = html;
    item->kind = kind;
    item->image = image;
    item->text2 = text2;
    item->drawer = MakeDrawer(html);
    // A fixed height leaves m_nMaxWidth alone, so such an item never widens the horizontal range.
    if (height != 0) {
        item->height = height;
        item->fixedHeight = true;
    } else {
        // No width limit: lines break only where the HTML breaks them.
        const QSizeF size = item->drawer->size();
        m_nMaxWidth = qMax(m_nMaxWidth, kTextOffset + int(std::ceil(size.width())));
        // Rounded up so that no fraction of a line is lost: a document 14.2 high gives 15 + 10 =
        // 25.
        item->height = int(std::ceil(size.height())) + 10;
    }
    m_items.append(item);
    ++m_nNextId;
    m_nTotalHeight += item->height;
    UpdateScrollBars();
    viewport()->update();
    return item->id;
}

void CHTMLListCtrl::DeleteAllItems()
{
    qDeleteAll(m_items);
    m_items.clear();
    // Ids start at 0 again, so an id kept from before may match a new item.
    m_nNextId = 0;
    m_nTotalHeight = 0;
    m_nMaxWidth = 0;
    // A selection index left behind would select whatever comes next.
    m_nSel = -1;
    UpdateScrollBars();
    viewport()->update();
}

void CHTMLListCtrl::SetLinkMessage(int message, int param)
{
    m_linkMessage = message;
    m_linkParam = param;
}

const HtmlListItem *CHTMLListCtrl::Item(int index) const
{
    // Out of range gives null, which Send relies on when it reports item -1.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

void CHTMLListCtrl::SetCheck(int item, bool checked)
{
    if (item < 0 || item >= m_items.size())
        return;
    // Sends no notification; callers that need one send it themselves, as Ctrl+A does.
    m_items[item]->checked = checked;
    viewport()->update(ItemRect(item));
}

void CHTMLListCtrl::SetAllChecks(bool checked)
{
    for (HtmlListItem *item : std::as_const(m_items))
        item->checked = checked;
    viewport()->update();
}

void CHTMLListCtrl::UpdateHeaderPlace()
{
    // isHidden is true only after an explicit hide, so the header keeps its room even while the
    // list itself is not on screen yet.
    const bool shown = !m_header->isHidden();
    setViewportMargins(0, shown ? kHeaderHeight : 0, 0, 0);
    if (shown)
        m_header->setGeometry(frameWidth(), frameWidth(), viewport()->width(), kHeaderHeight);
}

bool CHTMLListCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // Spontaneous events come from the window system, as when the window is minimised, and do not
    // change whether the header has a place.
    if (watched == m_header && (event->type() == QEvent::Hide || event->type() == QEvent::Show)
        && event->spontaneous() == false) {
        // The margins change the viewport's size, which UpdateScrollBars then reads.
        UpdateHeaderPlace();
        UpdateScrollBars();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CHTMLListCtrl::UpdateScrollBars()
{
    const QSize area = viewport()->size();
    verticalScrollBar()->setPageStep(qMax(1, area.height()));
    // A total of 500 in a viewport of 200 gives the range 0 to 300; at 300 the last item ends at
    // the bottom edge. If everything fits, the range is 0 to 0.
    verticalScrollBar()->setRange(0, qMax(0, m_nTotalHeight - area.height()));
    horizontalScrollBar()->setPageStep(qMax(1, area.width()));
    horizontalScrollBar()->setRange(0, qMax(0, m_nMaxWidth - area.width()));
}

// Viewport coordinates, found by adding up all heights before the item. An index past the end
// gives a rectangle of height 0 below the last item.
QRect CHTMLListCtrl::ItemRect(int index) const
{
    int top = -verticalScrollBar()->value();
    for (int i = 0; i < index && i < m_items.size(); ++i)
        top += m_items.at(i)->height;
    const int width = qMax(viewport()->width(), m_nMaxWidth);
    const int height = index >= 0 && index < m_items.size() ? m_items.at(index)->height : 0;
    return QRect(-horizontalScrollBar()->value(), top, width, height);
}

int CHTMLListCtrl::FirstVisibleItem() const
{
    const int scroll = verticalScrollBar()->value();
    int bottom = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        bottom += m_items.at(i)->height;
        // An item ending exactly at the scroll position still counts: with heights of 25 and a
        // scroll of 25 the result is 0.
        if (bottom >= scroll)
            return i;
    }
    // An empty list gives 0, and loops that start there and stop at the item count do not run.
    return qMax(0, int(m_items.size()) - 1);
}

int CHTMLListCtrl::VisibleCount() const
{
    int count = 0;
    int height = 0;
    for (int i = FirstVisibleItem(); i < m_items.size(); ++i) {
        height += m_items.at(i)->height;
        if (height > viewport()->height())
            break;
        ++count;
    }
    return count + 1;
}

int CHTMLListCtrl::ItemAt(const QPoint &point) const
{
    int top = -verticalScrollBar()->value();
    for (int i = 0; i < m_items.size(); ++i) {
        const int bottom = top + m_items.at(i)->height;
        // The bottom edge belongs to the next item, so a point hits one item at most. Only y
        // matters: a click beside the text still hits.
        if (point.y() >= top && point.y() < bottom)
            return i;
        top = bottom;
    }
    return -1;
}

int CHTMLListCtrl::HitTestLink(const QPoint &point, QString *href) const
{
    const int first = FirstVisibleItem();
    // VisibleCount adds one to the items that fit and can pass the end of the list, so the count
    // is cut here.
    const int last = qMin(int(m_items.size()), first + VisibleCount());
    for (int i = first; i < last; ++i) {
        const HtmlListItem *item = m_items.at(i);
        const QRect rect = ItemRect(i);
        if (!rect.contains(point))
            continue;
        // Must match the translation in DrawItem, or links would react beside the place where they
        // are drawn.
        const QPoint origin
            = rect.topLeft() + QPoint(kTextOffset, item->fixedHeight ? 0 : kTextOffset);
        const QString anchor = item->drawer->documentLayout()->anchorAt(point - origin);
        if (!anchor.isEmpty()) {
            if (href)
                *href = anchor;
            return i;
        }
    }
    return -1;
}

void CHTMLListCtrl::DrawItem(QPainter &painter, const QRect &rect, const HtmlListItem &item,
    bool selected, const QRect &repaintArea)
{
    // Items outside the area being repainted cost no document drawing.
    if (rect.bottom() < repaintArea.top() || rect.top() > repaintArea.bottom())
        return;
    painter.fillRect(rect, selected ? colorFromColorRef(m_crSelection) : QColor(Qt::white));
    painter.save();
    painter.translate(rect.left() + kTextOffset, rect.top() + (item.fixedHeight ? 0 : kTextOffset));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    // Given in the document's coordinates, after the translation, hence without the text offset.
    context.clip = QRectF(0, 0, rect.width() - kTextOffset, rect.height());
    item.drawer->documentLayout()->draw(&painter, context);
    painter.restore();
    // The frame depends on the focus, which is why both focus handlers repaint.
    if (selected && m_bFocused) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CHTMLListCtrl::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    painter.setFont(font());
    int top = -verticalScrollBar()->value();
    const int width = qMax(viewport()->width(), m_nMaxWidth);
    for (int i = 0; i < m_items.size(); ++i) {
        HtmlListItem *item = m_items[i];
        // The same rectangle ItemRect gives, but with a running top, so one paint does not add up
        // the heights again for each item.
        const QRect rect(-horizontalScrollBar()->value(), top, width, item->height);
        DrawItem(painter, rect, *item, i == m_nSel, event->rect());
        // Items below the viewport are not reached and keep the rectangle of an earlier paint;
        // ItemRect computes the current one.
        item->rect = rect;
        top += item->height;
        if (top > viewport()->height())
            break;
    }
}

void CHTMLListCtrl::Send(unsigned code, int item)
{
    HtmlListNotify n;
    n.idFrom = m_nCtrlId;
    n.code = code;
    n.item = item;
    // The fields are copied, so a receiver needs no pointer to the item. For item -1 they keep
    // their defaults.
    if (const HtmlListItem *it = Item(item)) {
        n.text = it->text;
        n.data = it->data;
        n.checked = it->checked;
    }
    Q_EMIT notify(n);
}

void CHTMLListCtrl::mousePressEvent(QMouseEvent *event)
{
    viewport()->unsetCursor();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        Send(HTMLLIST_RCLICK, -1);
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QString href;
    const int linked = HitTestLink(point, &href);
    // A link selects and checks its item and sends linkMessage alone, with no click or selection
    // notification.
    if (linked >= 0) {
        m_nSel = linked;
        m_items[linked]->checked = true;
        viewport()->update();
        Q_EMIT linkMessage(m_linkMessage, m_linkParam, href);
        return;
    }
    // Two notifications follow in a fixed order, the click without an item and then the selection
    // with the item hit, or -1 below the last one. m_nSel takes the new value only after both; the
    // arrow keys set it before they notify.
    Send(HTMLLIST_CLICK, -1);
    m_nSel = -1;
    const int hit = ItemAt(point);
    Send(HTMLLIST_SELECTION, hit);
    m_nSel = hit;
    viewport()->update();
}

void CHTMLListCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    Send(HTMLLIST_DBLCLICK, -1);
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CHTMLListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    // Only the cursor follows the mouse; the keyboard focus stays where the
    // user put it.
    if (HitTestLink(event->position().toPoint()) >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CHTMLListCtrl::EnsureVisible(int item)
{
    if (item < 0 || item >= m_items.size())
        return;
    int top = 0;
    for (int i = 0; i < item; ++i)
        top += m_items.at(i)->height;
    const int bottom = top + m_items.at(item)->height;
    QScrollBar *bar = verticalScrollBar();
    // Scrolls no further than needed: in a viewport of 200 at position 0, an item from 190 to 215
    // moves the position to 15.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
    viewport()->update();
}

void CHTMLListCtrl::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int last = int(m_items.size()) - 1;
    // Keys handled here return at once; those that break out of the switch go on to the base
    // class.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With no items last is -1, which is neither a valid selection nor a valid upper bound.
        if (m_items.isEmpty())
            break;
        if (m_nSel < 0)
            m_nSel = event->key() == Qt::Key_Up ? 0 : last;
        else
            m_nSel = qBound(0, m_nSel + (event->key() == Qt::Key_Up ? -1 : 1), last);
        EnsureVisible(m_nSel);
        viewport()->update();
        Send(HTMLLIST_SELECTION, m_nSel);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!m_items.isEmpty()) {
            // A whole page on: stepping to the item after the last visible
            // one would only bring that one item into view.
            QScrollBar *bar = verticalScrollBar();
            const int page = viewport()->height();
            bar->setValue(bar->value() + (event->key() == Qt::Key_PageUp ? -page : page));
            viewport()->update();
        }
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl) {
            // Moves the view only; the selection stays. On an empty list EnsureVisible refuses
            // both indexes.
            EnsureVisible(event->key() == Qt::Key_Home ? 0 : last);
            return;
        }
        break;
    case Qt::Key_A:
        if (ctrl) {
            SetAllChecks(true);
            // One notification stands for all items; its text and data are those of the first.
            Send(HTMLLIST_CHECK, 0);
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CHTMLListCtrl::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 for one notch of a common wheel. Two notches towards the user give -240, so
    // -2, and the position grows by 80.
    const int notches = event->angleDelta().y() / 120;
    QScrollBar *bar
        = (event->modifiers() & Qt::ShiftModifier) ? horizontalScrollBar() : verticalScrollBar();
    // A turn towards the user scrolls down.
    bar->setValue(qBound(0, bar->value() - notches * kWheelStep, bar->maximum()));
    // Accepted even at the end of the range, so a scrolling parent does not move instead.
    event->accept();
}

void CHTMLListCtrl::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The header's margins come first, because the scroll ranges depend on the viewport they
    // leave.
    UpdateHeaderPlace();
    UpdateScrollBars();
}

void CHTMLListCtrl::focusInEvent(QFocusEvent *event)
{
    m_bFocused = true;
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void CHTMLListCtrl::focusOutEvent(QFocusEvent *event)
{
    m_bFocused = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void CHTMLListCtrl::scrollContentsBy(int, int)
{
    // Painting reads the scroll bars itself, so the distances are not needed and a full repaint is
    // enough.
    viewport()->update();
}

bool CHTMLListCtrl::viewportEvent(QEvent *event)
{
    // After the mouse has left, no move event comes to take the hand cursor away.
    if (event->type() == QEvent::Leave)
        viewport()->unsetCursor();
    return QAbstractScrollArea::viewportEvent(event);
}
