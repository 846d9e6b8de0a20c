/*
 * Shows one or two page pictures side by side in a scroll area and paints hatch, pictures,
 * outlines, edit marks and tip in that order. Setters only change state and request an update;
 * paintEvent then reads the scroll bars, and Render draws it all in view coordinates, meaning
 * viewport points plus the scroll position. Loading copies the page pair out of m_state, lets
 * m_pictures edit the copy and stores it back before sizes and offsets are passed to m_geometry,
 * on which scroll ranges, hit tests and painting rest. Mouse and key events go to m_editor once
 * EnableEditing has run, while in cut-out mode the selection takes the mouse. After a paint, a
 * zero-interval timer fills m_paintCache for neighbouring zooms.
 */
#include "pageview/widgets/imageview.h"

#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "platform/sinks.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTransform>
#include <QWheelEvent>

namespace {

constexpr int kAntsPeriodMs = 333;

// Where no picture lies: a diagonal cross hatch in light grey over the
// window colour.
void fillBackground(QPainter &painter, const QRegion &region)
{
    painter.setBrushOrigin(0, 0);
    for (const QRect &rect : region) {
        // White goes down first because a pattern brush paints only its lines. The viewport is
        // marked as painting itself fully, so nothing else would clear the gaps between them.
        painter.fillRect(rect, Qt::white);
        painter.fillRect(rect, QBrush(QColor(191, 191, 191), Qt::DiagCrossPattern));
    }
}

} // namespace

// With no focus widget the casts yield null and the result is false. A read-only line or text edit
// also gives false, since typed letters would have no effect there; spin and combo boxes count
// without looking at whether they can be edited.
bool FocusWidgetTakesText()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return !edit->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(w))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w);
}

// m_pictures works with the raw pointer held by m_loader, so m_loader must stay declared before
// m_pictures: members are built in declaration order and destroyed in reverse, which keeps the
// loader alive for as long as the pictures use it.
CImageView::CImageView(QWidget *parent, std::shared_ptr<CPictureLoader> loader)
    : QAbstractScrollArea(parent)
    , m_loader(loader ? std::move(loader) : std::make_shared<CPictureLoader>())
    , m_pictures(m_loader.get())
{
    setFrameShape(QFrame::Box);
    // Qt no longer erases the viewport before a paint, which avoids flicker but obliges Render to
    // cover each exposed pixel, with the hatch wherever there is no picture.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the editor could not follow
    // the pointer over the outlines.
    viewport()->setMouseTracking(true);
    // The editing keys reach the view once it was clicked.
    setFocusPolicy(Qt::StrongFocus);
    m_paintState.grids = g_pageGrids;
    m_scaled.SetReadyCallback([this] { viewport()->update(); });
    // Single shot with no delay: it fires once the event loop has dealt with waiting events, and
    // prepareNextZoom starts it again for each zoom left.
    m_prepareTimer.setSingleShot(true);
    m_prepareTimer.setInterval(0);
    connect(&m_prepareTimer, &QTimer::timeout, this, [this] { prepareNextZoom(); });
    m_antsTimer.setInterval(kAntsPeriodMs);
    connect(&m_antsTimer, &QTimer::timeout, this, [this] {
        // The phase runs from 0 to 7 and wraps, so at 333 ms a step the pattern repeats after
        // about 2.7 seconds.
        m_paintState.antsPhase = (m_paintState.antsPhase + 1) % 8;
        viewport()->update();
    });
    UpdateScrollSizes();
}

CImageView::~CImageView() = default;

void CImageView::SetState(PageViewState *state)
{
    // A null state falls back to the view's own values, because the other methods dereference
    // m_state without a check.
    m_state = state ? state : &m_ownState;
}

// --- pictures ---------------------------------------------------------------

PagePairContext CImageView::pairContext() const
{
    return PagePairContext { m_state->ProjectFolder(), m_state->DisplaySettings().grid.bookLayout,
        m_isLeftPage };
}

int CImageView::OpenPagePicture(const QString &path, int slot)
{
    // The pair is edited as a copy and only takes effect through SetPagePair. That call must come
    // before syncGeometry, which reads the pair from m_state again.
    PagePairState state = m_state->PagePair();
    const int result = m_pictures.OpenPagePicture(path, slot, state, m_prompter);
    m_state->SetPagePair(state);
    if (result == 1)
        Q_EMIT pictureStatusChanged(m_pictures.StatusText());
    syncGeometry();
    reportPictureFailures();
    return result;
}

int CImageView::GetImageTypeFromExtension(const QString &path)
{
    return ::GetImageTypeFromExtension(path);
}

QString CImageView::GetPagePicturePath(int page, bool large) const
{
    return ::GetPagePicturePath(m_state->ProjectFolder(), page, large);
}

// The order matters: compensation first, since the layout reads its offsets, then the pictures,
// then the grid, which needs their sizes, and the scroll ranges after that. The status and failure
// signals are emitted even when a side could not be loaded.
int CImageView::LoadPages(int leftPage, int rightPage, int compensate)
{
    if (compensate == 1) {
        m_nCompFactor = 1;
        ApplyGridCompensation(leftPage, m_state->GridBook(), 1, &m_compensation);
    } else {
        m_nCompFactor = 0;
        // Zero offsets undo the shift left by an earlier compensated load; syncGeometry passes
        // them on to m_geometry.
        m_compensation.dOffsetL = m_compensation.dOffsetR = 0;
    }
    // The grids are global and outlast the pair, so both are reset before loading, lest values of
    // the previous pages remain for a side that gets no new grid.
    g_pageGrids[0] = PageGrid();
    g_pageGrids[1] = PageGrid();
    clearCutoutSelection();

    PagePairState state = m_state->PagePair();
    int sides = 0;
    const int result
        = m_pictures.LoadPages(leftPage, rightPage, pairContext(), state, m_prompter, &sides);
    m_state->SetPagePair(state);

    // A blank page keeps the number of the page whose picture is missing.
    const bool pair = pairContext().bookLayout != 0 && leftPage != rightPage;
    // A side with a picture uses the number in the loaded state, a blank one the number asked for.
    // Asked for 4 and 5 in book layout with the picture of 5 missing, the right side still gets 5.
    // Asked for 4 alone, or without book layout, a blank right side gets 4.
    const GridPages pages = ShownGridPages(HasBlankPage(LeftSide) ? leftPage : state.leftPage,
        HasBlankPage(RightSide) ? (pair ? rightPage : leftPage) : state.rightPage);
    const QString folder = m_state->ProjectFolder();
    CollectingWarningSink warnings;
    ComputeGrid(
        g_pageGrids, sides, pages, m_state->DisplaySettings().grid, GridIniPath(folder), &warnings);
    ReportGridWarnings(warnings.messages);

    Q_EMIT pictureStatusChanged(m_pictures.StatusText());
    UpdateScrollSizes();
    m_pictures.PrefetchNeighbours(state, folder);
    // Failures are announced last, so that a slot which opens a message box, and thereby lets
    // paints through, finds the new pair already laid out.
    reportPictureFailures();
    return result;
}

int CImageView::LoadCompanionPage()
{
    PagePairState state = m_state->PagePair();
    const int result = m_pictures.LoadCompanionPage(pairContext(), state, m_prompter);
    m_state->SetPagePair(state);
    if (result)
        Q_EMIT pictureStatusChanged(m_pictures.StatusText());
    UpdateScrollSizes();
    // A right page number that differs from the default means the state now names a right page.
    // The scroll must follow UpdateScrollSizes, because it goes to the horizontal bar's maximum,
    // which has just changed.
    if (state.rightPage != PagePairState().rightPage)
        ScrollToTopRight();
    reportPictureFailures();
    return result;
}

void CImageView::reportPictureFailures()
{
    for (const QString &message : m_pictures.TakeFailures())
        Q_EMIT pictureFailed(message);
}

void CImageView::ForgetGridWarnings()
{
    m_reportedGridWarnings.clear();
}

void CImageView::ReportGridWarnings(const QStringList &messages)
{
    // A message names the grid file and the page's key, so equal messages
    // are the same record.
    for (const QString &message : messages) {
        if (!m_reportedGridWarnings.contains(message)) {
            // The message is recorded before the signal goes out, so a slot that leads back here
            // does not report it a second time.
            m_reportedGridWarnings.insert(message);
            Q_EMIT gridWarning(message);
        }
    }
}

void CImageView::ClosePictures(bool left, bool right)
{
    PagePairState state = m_state->PagePair();
    m_pictures.ClosePictures(left, right, state);
    m_state->SetPagePair(state);
    // An outline's tip speaks of a page on show: it goes with the pages.
    if (left && right)
        RemoveAllToolTips();
    UpdateScrollSizes();
}

// The pointer leads into m_pictures and belongs to it: use it at once and do not keep it across a
// load, a close or SetImage.
const QImage *CImageView::GetImage(int side) const
{
    const int slot = side == RightSide ? CPagePictures::RightSlot : CPagePictures::LeftSlot;
    if ((side != LeftSide && side != RightSide) || !m_pictures.HasImage(slot))
        return nullptr;
    return &m_pictures.Image(slot);
}

// Unlike GetImage, which returns null for an unknown side, this treats anything other than
// RightSide as the left.
void CImageView::SetImage(int side, const QImage &image)
{
    m_pictures.SetImage(
        side == RightSide ? CPagePictures::RightSlot : CPagePictures::LeftSlot, image);
    Q_EMIT pictureStatusChanged(m_pictures.StatusText());
    UpdateScrollSizes();
}

QString CImageView::GetPicturePath(int side) const
{
    return m_pictures.Path(side == RightSide ? CPagePictures::RightSlot : CPagePictures::LeftSlot);
}

QSize CImageView::pageSize(int slot) const
{
    // A slot can hold an image that is null, which has no size of its own, so the blank page's
    // size is used then as well.
    if (m_pictures.HasImage(slot) && !m_pictures.Image(slot).isNull())
        return m_pictures.Image(slot).size();
    return m_pictures.BlankPageSize(slot);
}

bool CImageView::HasBlankPage(int side) const
{
    const int slot = side == RightSide ? CPagePictures::RightSlot : CPagePictures::LeftSlot;
    // The side is checked here because the slot above falls back to the left: side 0 would
    // otherwise answer for the left page.
    return (side == LeftSide || side == RightSide) && !m_pictures.BlankPageSize(slot).isEmpty();
}

GridPages CImageView::ShownGridPages(int leftPage, int rightPage) const
{
    // A blank page has the grid stored for its page, if any: its outlines
    // snap to it and are saved with its origin.
    GridPages pages;
    pages.leftPicture = pageSize(CPagePictures::LeftSlot);
    pages.rightPicture = pageSize(CPagePictures::RightSlot);
    pages.leftPage = leftPage;
    pages.rightPage = rightPage;
    pages.blankSides = (HasBlankPage(LeftSide) ? GridLeftSide : 0)
        | (HasBlankPage(RightSide) ? GridRightSide : 0);
    return pages;
}

// Brings m_geometry in line with the pictures, the shown pair and the compensation offsets. It
// changes neither scroll bars nor zoom, which is why Render can call it at the start of each
// paint.
void CImageView::syncGeometry()
{
    // A blank page is shown in place of its missing picture.
    const PagePairState pair = m_state->PagePair();
    m_geometry.SetPictures(pageSize(CPagePictures::LeftSlot),
        pair.showLeft || HasBlankPage(LeftSide), pageSize(CPagePictures::RightSlot),
        pair.showRight || HasBlankPage(RightSide));
    m_geometry.SetOffsets(m_compensation.dOffsetL, m_compensation.dOffsetR);
}

void CImageView::UpdateScrollSizes()
{
    syncGeometry();
    const QSize total = m_geometry.TotalSize();
    const QSize page = viewport()->size();
    // The range is what does not fit: pictures 3000 wide in an 800 wide viewport scroll from 0 to
    // 2200, and pictures narrower than the viewport give 0 to 0. Qt pulls the current value into
    // the new range.
    horizontalScrollBar()->setRange(0, std::max(0, total.width() - page.width()));
    verticalScrollBar()->setRange(0, std::max(0, total.height() - page.height()));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setPageStep(page.height());
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
    // Fast copies are made for pictures shown (nearly) whole: at most 3/2
    // of the view at four bytes a pixel.
    m_scaled.SetSpareLimit(qint64(page.width()) * page.height() * 4 * 3 / 2);
    viewport()->update();
}

// --- zoom and coordinates ---------------------------------------------------

void CImageView::SetZoom(int percent)
{
    // The zoom is raised to the minimum, so 5 becomes 10. The scroll ranges depend on the zoomed
    // size and are therefore recomputed straight after.
    m_geometry.SetZoom(std::max(percent, MinimumZoom));
    UpdateScrollSizes();
}

QPoint CImageView::ViewPointFromWidget(QPoint widgetPoint) const
{
    // With the bars at (300, 50), the viewport point (10, 20) is the view point (310, 70). The
    // editor, the hit test and the cut-out selection all receive points in this form.
    return widgetPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPoint CImageView::PicturePointFromWidget(QPoint widgetPoint, int *side) const
{
    const QPoint view = ViewPointFromWidget(widgetPoint);
    const int at = m_geometry.SideAt(view);
    if (side)
        *side = at;
    // Over no picture the point is converted as if it belonged to the left page, so a caller must
    // look at side before using it as a pixel of a picture.
    return m_geometry.ViewToPicture(view, at == NoViewSide ? LeftViewSide : at);
}

void CImageView::ScrollToViewPoint(QPoint viewPoint)
{
    horizontalScrollBar()->setValue(viewPoint.x());
    verticalScrollBar()->setValue(viewPoint.y());
}

void CImageView::ScrollToTopRight()
{
    ScrollToViewPoint(QPoint(horizontalScrollBar()->maximum(), 0));
}

// --- overlays ---------------------------------------------------------------

void CImageView::SetOutlineList(const COutlineList *list)
{
    // The list is not owned. Painting and the preparing timer read it through this pointer, so it
    // must stay alive until another list or null is set.
    m_paintState.outlines = list;
    viewport()->update();
}

void CImageView::SetPageSideRule(std::function<bool(int)> isLeftPage)
{
    m_isLeftPage = std::move(isLeftPage);
}

void CImageView::SetEditPending(bool pending)
{
    // The editor has to be told as well: while there is one, Render overwrites the paint state's
    // flag with the editor's own.
    if (m_editor)
        m_editor->SetEditPending(pending);
    m_paintState.editPending = pending;
    viewport()->update();
}

bool CImageView::IsEditPending() const
{
    return m_editor ? m_editor->IsEditPending() : m_paintState.editPending;
}

void CImageView::SetEditShape(const ShapeGeometry &shape, int side)
{
    // This shape shows only in a view without an editor, since Render replaces shape, side and
    // down row with the editor's feedback.
    m_paintState.editShape = shape;
    m_paintState.editSide = side;
    viewport()->update();
}

void CImageView::SetDownRow(int row)
{
    m_paintState.downRow = row;
    viewport()->update();
}

void CImageView::SetAntsPoints(const QList<QPoint> &picturePoints, int side)
{
    m_paintState.antsPoints = picturePoints;
    m_paintState.antsSide = side;
    if (picturePoints.size() > 2)
        m_antsTimer.start();
    else
        m_antsTimer.stop();
    viewport()->update();
}

void CImageView::SetTipText(const QString &html, QPoint viewPoint)
{
    m_strTipText = html;
    m_ptTip = viewPoint;
    viewport()->update();
}

void CImageView::RemoveAllToolTips()
{
    // A tip can come from the editor or from SetTipText, and both are cleared; otherwise the other
    // one would show through TipText.
    if (m_editor)
        m_editor->HideTip();
    SetTipText(QString(), QPoint());
}

QString CImageView::TipText() const
{
    // The editor's tip takes precedence over the one set from outside. drawTip repeats this test
    // for the position, so that text and point come from the same source.
    if (m_editor && !m_editor->Feedback().tipText.isEmpty())
        return m_editor->Feedback().tipText;
    return m_strTipText;
}

// --- painting ---------------------------------------------------------------

void CImageView::drawPictures(QPainter &painter, const QRect &viewRect)
{
    for (int side : { LeftViewSide, RightViewSide }) {
        const QRect target = m_geometry.PictureRect(side);
        // Only the part of the page inside the painted rectangle is handled, which keeps the cost
        // of a small update small.
        const QRect exposed = target & viewRect;
        if (exposed.isEmpty())
            continue;
        const QImage &source = m_pictures.Image(
            side == RightViewSide ? CPagePictures::RightSlot : CPagePictures::LeftSlot);
        if (source.isNull()) {
            painter.fillRect(exposed, Qt::white);
            continue;
        }
        // The picture at the zoom is made once, off the paint, and then only
        // copied. Enlarged pages are not kept (they would take gigabytes).
        const QImage *picture = nullptr;
        if (m_geometry.Zoom() <= 100) {
            // The fast copy below is made when at least two thirds of the page is exposed. For a
            // page of 600 by 900, an exposed 600 by 600 just qualifies (1,080,000 on both sides of
            // the comparison); one row less, and the exposed part is scaled directly instead.
            picture = m_scaled.Scaled(side, source, target.size());
            // Until the smooth copy arrives, a picture shown (nearly) whole
            // is scaled fast once rather than at every paint.
            if (!picture
                && qint64(exposed.width()) * exposed.height() * 3
                    >= qint64(target.width()) * target.height() * 2)
                picture = m_scaled.FastScaled(side, source, target.size());
        }
        if (picture) {
            // The copy already has the target's size, so this is a shift without scaling. With the
            // page at (100, 0) and the exposed part starting at (500, 300), reading starts at
            // (400, 300) in the copy.
            painter.drawImage(exposed.topLeft(), *picture, exposed.translated(-target.topLeft()));
        } else {
            // Only the exposed part is scaled, pixel by pixel.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // The whole source is mapped to the whole target so that pixels line up between
            // partial paints; the clip limits the work to the exposed part.
            painter.setClipRect(exposed, Qt::IntersectClip);
            painter.drawImage(target, source);
            painter.restore();
        }
    }
}

void CImageView::drawTip(QPainter &painter)
{
    const QString text = TipText();
    if (text.isEmpty() || !m_state->ShowsOutlineTips())
        return;
    const QPoint at = m_editor && !m_editor->Feedback().tipText.isEmpty()
        ? m_editor->Feedback().tipPoint
        : m_ptTip;
    QTextDocument document;
    document.setHtml(text);
    document.setTextWidth(std::min(400.0, document.idealWidth() + 1));
    // The 8 extra units leave a margin of 4 on each side, matched by the shift of (4, 4) before
    // the text is drawn.
    const QRect box(at, document.size().toSize() + QSize(8, 8));
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(QColor(255, 255, 225));
    painter.drawRect(box);
    painter.translate(box.topLeft() + QPoint(4, 4));
    document.drawContents(&painter);
    painter.restore();
}

void CImageView::Render(QPainter &painter, const QRect &viewRect)
{
    // The pair lives in a state object the owner can change without telling the view, so the
    // geometry is refreshed before anything is placed by it.
    syncGeometry();
    painter.save();
    painter.setClipRect(viewRect, Qt::IntersectClip);
    // Only what no picture covers: a hatch fill costs as much as a picture.
    QRegion background(viewRect);
    for (int side : { LeftViewSide, RightViewSide })
        background -= m_geometry.PictureRect(side);
    fillBackground(painter, background);
    drawPictures(painter, viewRect);
    // The current row is fetched from the state at each paint, so a change of row needs only a
    // repaint and no setter here.
    m_paintState.curOutlineRow = m_state->CurrentOutlineRow();
    if (m_editor) {
        const EditorFeedback &feedback = m_editor->Feedback();
        m_paintState.editPending = feedback.editPending;
        m_paintState.editShape = feedback.editShape;
        m_paintState.editSide = feedback.editSide;
        m_paintState.downRow = feedback.downRow;
    }
    const OutlineDisplaySettings settings = m_state->DisplaySettings();
    COutlinePainter layers(painter, settings, m_geometry, &m_paintCache);
    layers.PaintLayers(m_paintState);
    drawEditing(painter, settings);
    drawTip(painter);
    painter.restore();
}

void CImageView::WaitForScaledPictures()
{
    m_scaled.WaitForIdle();
}

void CImageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The painter's origin moves to the view's (0, 0), and the event's rectangle moves the
    // opposite way to match: scrolled down by 500, an exposed strip at y 10 is rendered as y 510.
    painter.translate(-scroll);
    Render(painter, event->rect().translated(scroll));
    schedulePreparing();
}

void CImageView::schedulePreparing()
{
    const PagePairState pair = m_state->PagePair();
    const int zoom = m_geometry.Zoom();
    // These values decide whether preparing is due. Without a list the last entry is -1, so
    // setting even an empty list, which counts 0, makes a difference.
    const QList<int> shown { zoom, pair.leftPage, pair.rightPage, m_geometry.LeftShownWidth(),
        m_paintState.outlines ? int(m_paintState.outlines->GetItemCount()) : -1 };
    // This runs after each paint; without the early return, scrolling or marching ants would start
    // the same work over and over.
    if (shown == m_preparedFor)
        return;
    m_preparedFor = shown;
    // The next zoom change needs a neighbour; this zoom only needs what is
    // scrolled into view later.
    m_zoomsToPrepare = { zoom - ZoomStep, zoom + ZoomStep, zoom };
    // At zoom 10 the list would be 0, 20, 10; the step below the minimum can never be shown and is
    // dropped, leaving 20 and 10.
    if (zoom - ZoomStep < MinimumZoom)
        m_zoomsToPrepare.removeFirst();
    m_prepareTimer.start();
}

void CImageView::prepareNextZoom()
{
    const OutlineDisplaySettings settings = m_state->DisplaySettings();
    if (m_zoomsToPrepare.isEmpty() || !m_paintState.outlines || !settings.showCells
        || settings.workMode == 2)
        return;
    // The zoom is changed on a copy, so the geometry used by painting and hit tests stays at the
    // shown zoom.
    CViewGeometry geometry = m_geometry;
    geometry.SetZoom(m_zoomsToPrepare.takeFirst());
    // Only the pixel ratio of the device matters: nothing is drawn.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDevicePixelRatio(viewport()->devicePixelRatioF());
    QPainter painter(&device);
    COutlinePainter(painter, settings, geometry, &m_paintCache)
        .PrepareOutlines(*m_paintState.outlines);
    painter.end();
    // One zoom is done per timer event, so that input and paints are handled between two of them.
    if (!m_zoomsToPrepare.isEmpty())
        m_prepareTimer.start();
}

void CImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
}

void CImageView::scrollContentsBy(int dx, int dy)
{
    // Nothing is shifted on screen: the next paint reads the new bar positions and draws the whole
    // viewport again, so the distances are not needed.
    Q_UNUSED(dx)
    Q_UNUSED(dy)
    viewport()->update();
}

// --- drawing and editing outlines -------------------------------------------

void CImageView::EnableEditing(
    COutlineList &outlines, const CScriptList &script, OutlineEditorHost &host)
{
    // Calling this again destroys the previous editor and with it any pointer obtained from
    // Editor(). The view passes itself as the editor's OutlineEditorView, through which the editor
    // asks for repaints and scrolling.
    m_editor = std::make_unique<COutlineEditor>(outlines, script, host, *this);
}

int CImageView::HitTestOutline(QPoint widgetPoint) const
{
    return m_editor ? m_editor->HitTestOutline(ViewPointFromWidget(widgetPoint)) : -1;
}

void CImageView::SelectOutline(int row)
{
    if (m_editor)
        m_editor->SelectOutline(row);
}

void CImageView::CommitPendingEdit()
{
    if (m_editor)
        m_editor->CommitPendingEdit();
}

void CImageView::CancelEdit()
{
    if (m_editor)
        m_editor->CancelEdit();
    // The view's own flag is cleared too, since it is the one that counts when there is no editor.
    m_paintState.editPending = false;
    viewport()->update();
}

void CImageView::RepaintView(const QRect &viewRect)
{
    // A null rectangle, the default argument, means the whole view. Any other is in view points
    // and has the scroll position taken off, the reverse of ViewPointFromWidget.
    if (viewRect.isNull())
        viewport()->update();
    else
        viewport()->update(viewRect.translated(
            -QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value())));
}

QRect CImageView::VisibleRect() const
{
    return QRect(
        QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

QPoint CImageView::MaxScroll() const
{
    return QPoint(horizontalScrollBar()->maximum(), verticalScrollBar()->maximum());
}

void CImageView::ScrollTo(QPoint position)
{
    ScrollToViewPoint(position);
}

void CImageView::drawEditing(QPainter &painter, const OutlineDisplaySettings &settings) const
{
    if (!m_editor)
        return;
    const EditorFeedback &f = m_editor->Feedback();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (f.guides) {
        // The guide lines cross the full extent of the pictures, not just the viewport, so they
        // stay whole while the view is scrolled.
        const QSize total = m_geometry.TotalSize();
        painter.setPen(QPen(colorFromColorRef(settings.pageFrameColor), 1));
        painter.drawLine(0, f.guidePoint.y(), total.width(), f.guidePoint.y());
        painter.drawLine(f.guidePoint.x(), 0, f.guidePoint.x(), total.height());
    }
    const QColor pen = colorFromColorRef(settings.penColor);
    painter.setPen(QPen(pen, 2));
    painter.setBrush(Qt::NoBrush);
    switch (f.band) {
    case EditorFeedback::RectangleBand:
        painter.drawRect(f.rect);
        break;
    case EditorFeedback::EllipseBand:
        painter.drawEllipse(f.rect);
        break;
    case EditorFeedback::LinesBand: {
        // Three placed points give two fixed segments, then one from the last point to the
        // pointer, and with closeToFirst a fourth back to the first point. A single point gives
        // only the line to the pointer.
        for (int i = 0; i + 1 < f.points.size(); ++i)
            painter.drawLine(f.points[i], f.points[i + 1]);
        if (!f.points.isEmpty()) {
            painter.drawLine(f.points.last(), f.pointer);
            if (f.closeToFirst)
                painter.drawLine(f.pointer, f.points.first());
        }
        break;
    }
    default:
        break;
    }
    painter.restore();
}

// Returns true when cut-out mode has used the event, in which case the press, release and
// double-click handlers stop. The signal is emitted before cutoutDispatch handles the event.
bool CImageView::cutOutTakes(QMouseEvent *event)
{
    if (g_workMode != CutOutMode)
        return false;
    const QPoint at = ViewPointFromWidget(event->position().toPoint());
    Q_EMIT cutOutMouse(event->type(), event->button(), at);
    cutoutDispatch(event, at);
    return true;
}

void CImageView::mousePressEvent(QMouseEvent *event)
{
    if (cutOutTakes(event))
        return;
    if (event->button() == Qt::LeftButton && m_editor)
        m_editor->OnLButtonDown(
            ViewPointFromWidget(event->position().toPoint()), event->modifiers());
}

void CImageView::mouseMoveEvent(QMouseEvent *event)
{
    // The editor shows the pointer's position in every mode; in cut-out mode
    // that is all it does before the selection takes the move.
    const bool pending = IsEditPending();
    if (m_editor)
        m_editor->OnMouseMove(
            ViewPointFromWidget(event->position().toPoint()), event->modifiers(), event->buttons());
    // An outline taken up by pointing at it is moved with the keys: they
    // come here, wherever the keyboard was left (a pane, or nowhere once a
    // dialog closed), unless the author is typing into a field.
    if (!pending && IsEditPending() && !hasFocus() && !FocusWidgetTakesText())
        setFocus(Qt::MouseFocusReason);
    cutOutTakes(event);
}

void CImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (cutOutTakes(event))
        return;
    if (event->button() == Qt::LeftButton && m_editor) {
        m_editor->OnLButtonUp(
            ViewPointFromWidget(event->position().toPoint()), event->modifiers(), event->buttons());
    } else if (event->button() == Qt::RightButton) {
        Q_EMIT contextMenuRequested(event->globalPosition().toPoint());
    }
}

void CImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (cutOutTakes(event))
        return;
    if (event->button() == Qt::LeftButton && m_editor)
        m_editor->OnLButtonDblClk();
}

void CImageView::wheelEvent(QWheelEvent *event)
{
    // The editor is asked first; a wheel turn it does not use scrolls the view as usual.
    if (m_editor && m_editor->OnWheel(event->angleDelta().y())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CImageView::keyPressEvent(QKeyEvent *event)
{
    if (!m_editor) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Repeats do not count as new presses of a held key, but OnKeyPress below still receives them,
    // so holding a key keeps acting.
    if (!event->isAutoRepeat())
        m_editor->SetKeyHeld(key, true);
    const bool consumed = m_editor->OnKeyPress(key, event->modifiers());
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_A:
    case Qt::Key_D:
    case Qt::Key_W:
    case Qt::Key_S:
        // Scrolled already (or the edit moved): the scroll area must not
        // scroll a second time.
        event->accept();
        return;
    default:
        break;
    }
    if (consumed)
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void CImageView::keyReleaseEvent(QKeyEvent *event)
{
    // A held key can produce release events marked as repeats; taking those as real would drop the
    // key from the held ones while it is still down.
    if (m_editor && !event->isAutoRepeat())
        m_editor->SetKeyHeld(event->key(), false);
    QAbstractScrollArea::keyReleaseEvent(event);
}

void CImageView::focusOutEvent(QFocusEvent *event)
{
    // Releases that happen elsewhere never reach the view.
    if (m_editor)
        m_editor->ReleaseAllKeys();
    QAbstractScrollArea::focusOutEvent(event);
}

void CImageView::contextMenuEvent(QContextMenuEvent *event)
{
    // The view's own menu opens at the release of the right button; the
    // window's menu of docks and toolbars must not open over it.
    event->accept();
}

bool CImageView::RotatePictureClockwise()
{
    return rotatePicture(90);
}

bool CImageView::RotatePictureAnticlockwise()
{
    return rotatePicture(-90);
}

bool CImageView::rotatePicture(int degrees)
{
    // A blank page in place of a missing picture has nothing to turn.
    const auto turnable = [this](int side) {
        const QImage *picture = GetImage(side);
        // The image must exist and also be on show: a picture can stay in its slot while the
        // geometry does not display that side.
        return picture && !picture->isNull() && m_geometry.HasPicture(side);
    };
    const bool left = turnable(LeftSide);
    const bool right = turnable(RightSide);
    if (left && right) {
        if (m_prompter)
            m_prompter->showMessage(QStringLiteral("请先只打开一张图片，然后再旋转!"),
                OutlinePrompter::Ok, QStringLiteral("提示"));
        return false;
    }
    const int side = left ? LeftSide : RightSide;
    const QImage *picture = GetImage(side);
    if (!picture)
        return false;
    // transformed returns a new image, so replacing the one the pointer leads to is no problem. A
    // quarter turn swaps the sides, 2000 by 3000 becoming 3000 by 2000, and SetImage therefore
    // recomputes the layout and reports the new size.
    SetImage(side, picture->transformed(QTransform().rotate(degrees)));
    return true;
}
