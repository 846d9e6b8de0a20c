/*
 * Runs the modal cut-out window: the user erases, restores, outlines and fills parts of a picture,
 * then saves it under a file name that carries the cut-out type. The canvas widget forwards paint
 * and mouse events to the dialog, which turns them into calls on m_work, the object holding
 * pixels, outline points and path. Zoom and m_nOffsetX link view and picture coordinates for
 * drawing and editing alike. SetImage comes first; the first show then reads the settings and
 * sizes the window. Keys pass through an event filter ahead of the controls, and accept() closes
 * the dialog only after picture and type are both stored.
 */
#include "pageview/widgets/cutoutdlg.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "pageview/widgets/cutoutsettingsdlg.h"
#include "platform/savefile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

namespace {

// Picture-wide operations on a large crop take longer than a frame: the
// cursor shows the dialog is at work.
class BusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps it balanced on early returns, and copying is forbidden because a copy would
    // restore twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The picture area's size before a picture grows it.
constexpr QSize kPictureAreaSize(480, 360);
constexpr int kStatusHeight = 20;
// Right edges in pixels, measured from the left of the bar. The table needs an entry for each part
// but the last, whose right edge layoutControls takes from the dialog's width.
constexpr int kStatusRightEdges[] = { 150, 300, 450, 550, 700 };
const QColor kHatchColor(0xBF, 0xBF, 0xBF);

QString statusZoomText(double zoom)
{
    return QString::asprintf("比例:%0.2f", zoom);
}

} // namespace

// Blocks in a nested event loop until the dialog's done() runs, and hands back its accept or
// reject code.
int CutoutViewHost::RunCutoutDialog(CCutoutDlg &dialog)
{
    return dialog.exec();
}

// The picture area 1134: its paint and mouse belong to the dialog.
class CutoutCanvas : public QWidget
{
public:
    explicit CutoutCanvas(CCutoutDlg &dialog)
        : QWidget(&dialog)
        , m_dialog(dialog)
    {
        // Without tracking, Qt sends moves only while a button is held, and the coordinate and
        // colour readout would stand still during plain hovering.
        setMouseTracking(true);
        // Promises Qt that each paint covers the whole widget, so no background is erased first.
        // RenderPictureArea keeps the promise by filling the area white before anything else.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The full rectangle is passed even for a partial update. Qt clips the painter to the
        // region that was asked for, so brush() still gets its small repaint.
        QPainter painter(this);
        m_dialog.RenderPictureArea(painter, rect());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        if (event->button() == Qt::LeftButton)
            m_dialog.onLButtonDown(at);
        else if (event->button() == Qt::RightButton)
            m_dialog.onRButtonDown();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        if (event->button() == Qt::LeftButton)
            m_dialog.onLButtonUp(at, event->modifiers());
        else if (event->button() == Qt::RightButton)
            m_dialog.onRButtonUp(at, event->modifiers());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Qt delivers a double click as press, release, double click, release: the second press
        // arrives here instead of in mousePressEvent. For the left button the dialog must know
        // this, to skip the release that follows; other buttons are treated as an ordinary press.
        if (event->button() == Qt::LeftButton)
            m_dialog.onLButtonDblClk();
        else
            mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_dialog.onMouseMove(event->position().toPoint(), event->buttons(), event->modifiers());
    }
    // Accepting the event stops it from travelling on to the parent, since the right button
    // restores pixels and closes the polygon here.
    void contextMenuEvent(QContextMenuEvent *event) override { event->accept(); }

private:
    CCutoutDlg &m_dialog;
};

CCutoutDlg::CCutoutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("抠图"));
    setModal(true);
    m_pictureArea = new CutoutCanvas(*this);
    m_pictureArea->setObjectName(QStringLiteral("1134"));
    m_scroll = new QScrollBar(Qt::Horizontal, m_pictureArea);
    m_scroll->setRange(0, 1);
    connect(m_scroll, &QScrollBar::valueChanged, this, &CCutoutDlg::onScroll);

    auto button = [this](int id, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // QPushButtons in a dialog are auto-default, and a focused one would take over the default
        // role from the OK button.
        b->setAutoDefault(false);
        return b;
    };
    m_btnSettings = button(IdSettings, QStringLiteral("设置"));
    m_btnWhiteBorder = button(IdWhiteBorder, QStringLiteral("白边"));
    m_btnShadow = button(IdShadow, QStringLiteral("阴影"));
    m_btnBackground = button(IdBackground, QStringLiteral("背景"));
    m_btnCancel = button(IdCancel, QStringLiteral("取消"));
    m_btnOk = button(IdOk, QStringLiteral("确定"));
    m_btnOk->setDefault(true);
    connect(m_btnSettings, &QPushButton::clicked, this, &CCutoutDlg::OnSettings);
    connect(m_btnWhiteBorder, &QPushButton::clicked, this, &CCutoutDlg::OnWhiteBorder);
    connect(m_btnShadow, &QPushButton::clicked, this, &CCutoutDlg::OnShadow);
    connect(m_btnBackground, &QPushButton::clicked, this, &CCutoutDlg::OnBackground);
    connect(m_btnCancel, &QPushButton::clicked, this, &CCutoutDlg::reject);
    connect(m_btnOk, &QPushButton::clicked, this, &CCutoutDlg::accept);

    m_typeList = new QComboBox(this);
    m_typeList->setObjectName(QString::number(IdTypeList));
    m_typeList->addItems(CutoutTypeNames());
    // Connected after the names are added: filling an empty combo box moves its index from -1 to
    // 0, which would otherwise call OnTypeChanged during construction.
    connect(m_typeList, &QComboBox::currentIndexChanged, this, &CCutoutDlg::OnTypeChanged);

    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QString::number(IdStatusBar));
    for (QLabel *&part : m_statusParts) {
        part = new QLabel(m_statusBar);
        part->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        part->setTextFormat(Qt::PlainText);
    }

    // The dialog's keys come before any control's: a letter must never
    // search the type list, Enter never presses the focused button and Esc
    // never closes.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    m_antsTimer.setInterval(kAntsPeriodMs);
    // Calls update() rather than repaintPicture(), because the latter also clears the brush marks,
    // and a timer tick must not wipe them.
    connect(&m_antsTimer, &QTimer::timeout, this, [this] {
        m_work.AdvanceAntsPhase();
        m_pictureArea->update();
    });
    resize(kPictureAreaSize.width() * 100 / 80 + 10, kPictureAreaSize.height() + 50);
}

CCutoutDlg::~CCutoutDlg() = default;

// --- before the dialog runs -------------------------------------------------

bool CCutoutDlg::SetImage(const QImage &picture, const QString &path, int nLeft, int nTop,
    bool bExisting, const QImage &selection)
{
    // Cleared before anything can fail, so a path from an earlier picture can't make accept() skip
    // its overwrite question for this one.
    m_strReopenedPath.clear();
    if (!m_work.SetImage(picture, path, nLeft, nTop, bExisting)) {
        message(QStringLiteral("创建透明图层失败"), OutlinePrompter::Ok);
        return false;
    }
    m_work.SetSelection(selection);
    if (bExisting && !path.isEmpty()) {
        // Saved again, it keeps its file, its place on the page and its
        // standard; without a companion ini the outline's place stands.
        m_strReopenedPath = path;
        const CutoutPlacement stored = ReadCutoutIni(path);
        // Both coordinates must be non-negative for the stored place to count; if either is
        // negative, the nLeft and nTop passed in remain in force.
        if (stored.left >= 0 && stored.top >= 0)
            m_work.SetStoredPlacement(stored);
    }
    return true;
}

// Reads the ini afresh, so it works before the dialog is shown and picks up a type that accept()
// has just written.
int CCutoutDlg::RememberedType() const
{
    return ReadCutoutSettings(settingsIni()).nCutoutType;
}

void CCutoutDlg::ApplyShapeAlpha(std::uint8_t nAlpha, const ShapeGeometry &shape)
{
    m_work.ApplyShapeAlpha(nAlpha, shape);
}

// --- start-up and layout ----------------------------------------------------

void CCutoutDlg::showEvent(QShowEvent *event)
{
    // A dialog can be shown more than once. The flag limits the set-up to the first show, so later
    // ones keep the user's size, type and status texts.
    if (!m_bInitialized)
        initDialog();
    QDialog::showEvent(event);
}

void CCutoutDlg::initDialog()
{
    m_bInitialized = true;
    if (m_work.HasImage()) {
        // The dialog grows to show the whole picture, but never beyond the
        // screen; a bigger picture scrolls and zooms.
        const QSize area = kPictureAreaSize.expandedTo(QSize(m_work.Width(), m_work.Height()));
        // Inverts the split in layoutControls, which gives the picture 80 percent of the width. A
        // picture 800 wide asks for 800 * 100 / 80 + 10 = 1010, and 1010 * 80 / 100 gives it 808
        // pixels back. The 50 added to the height covers the status bar's 20 and leaves 30 to
        // spare.
        int width = area.width() * 100 / 80 + 10;
        if (width < 100)
            width = 50;
        const int height = std::max(area.height() + 50, 210);
        QSize size(width, height);
        if (const QScreen *screen = this->screen())
            size = size.boundedTo(screen->availableSize());
        resize(size);
        m_antsTimer.start();
        m_scroll->setRange(0, 1);
    }
    const CutoutSettings settings = ReadCutoutSettings(settingsIni());
    m_work.SetSettings(settings);
    // A reopened cut-out shows its own type; a fresh one takes the type last
    // saved with, and its file name follows.
    const int type = m_strReopenedPath.isEmpty() ? settings.nCutoutType
                                                 : CutoutTypeOfFileName(m_strReopenedPath);
    {
        // Signals are held back because OnTypeChanged would rewrite the file name, and a reopened
        // cut-out has to keep its own. The fresh picture's name is adjusted explicitly below.
        const QSignalBlocker blocker(m_typeList);
        m_typeList->setCurrentIndex(type);
    }
    // Type 0 leaves a fresh picture's name as it came; only a higher remembered type rewrites the
    // suffix.
    if (m_strReopenedPath.isEmpty() && !m_work.Path().isEmpty() && type > 0)
        m_work.SetPath(RewriteCutoutTypeSuffix(m_work.Path(), type));
    showFileName(true);
    setStatus(2,
        QString::asprintf(
            "l:%d;t:%d(%d*%d)", m_work.Left(), m_work.Top(), m_work.Width(), m_work.Height()));
    setStatus(4, QStringLiteral("正常"));
    layoutControls();
    updateScrollRange();
    m_typeList->setFocus();
}

void CCutoutDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

// Places everything from the current size alone, so it can run any number of times. At 610 by 410,
// h is 390, the picture gets 0 to 488, and the buttons start at 498 and are 112 wide. Percentages
// use h, which excludes the status bar, so that no button slides under it.
void CCutoutDlg::layoutControls()
{
    const int w = width();
    const int h = height() - kStatusHeight;
    const int x0 = w * 80 / 100 + 10;
    const int bw = w - x0;
    m_pictureArea->setGeometry(0, 0, w * 80 / 100, h);
    const int barHeight = m_scroll->sizeHint().height();
    // The bar is a child of the picture area, so these are the area's own coordinates, and it
    // covers the lowest strip of the picture.
    m_scroll->setGeometry(
        0, m_pictureArea->height() - barHeight, m_pictureArea->width(), barHeight);
    m_btnSettings->setGeometry(x0, 20, bw, 30);
    m_btnWhiteBorder->setGeometry(x0, h * 20 / 100, bw, 30);
    m_btnShadow->setGeometry(x0, h * 20 / 100 + 40, bw, 30);
    m_btnBackground->setGeometry(x0, h * 20 / 100 + 80, bw, 30);
    m_typeList->setGeometry(x0, h * 50 / 100 + 10, bw, 30);
    m_btnCancel->setGeometry(x0, h * 80 / 100, bw, 30);
    m_btnOk->setGeometry(x0, h * 80 / 100 + 40, bw, 30);
    m_statusBar->setGeometry(0, h, w, kStatusHeight);
    int left = 0;
    for (int i = 0; i < kStatusParts; ++i) {
        // The last part reaches to the window's edge. In a window narrower than the fixed edges,
        // max() keeps its right side from falling left of its start, so its width becomes 0 rather
        // than negative.
        const int right = i < kStatusParts - 1 ? kStatusRightEdges[i] : std::max(w, left);
        m_statusParts[i]->setGeometry(left, 0, std::max(0, right - left), kStatusHeight);
        left = right;
    }
    updateScrollRange();
}

QWidget *CCutoutDlg::Control(int id) const
{
    switch (id) {
    case IdPictureArea:
        return m_pictureArea;
    case IdSettings:
        return m_btnSettings;
    case IdWhiteBorder:
        return m_btnWhiteBorder;
    case IdShadow:
        return m_btnShadow;
    case IdTypeList:
        return m_typeList;
    case IdBackground:
        return m_btnBackground;
    case IdOk:
        return m_btnOk;
    case IdCancel:
        return m_btnCancel;
    case IdStatusBar:
        return m_statusBar;
    default:
        return nullptr;
    }
}

// --- status bar -------------------------------------------------------------

void CCutoutDlg::setStatus(int part, const QString &text)
{
    // Part numbers outside the bar are ignored here, and StatusText answers them with an empty
    // string, so callers need no check of their own.
    if (part >= 0 && part < kStatusParts)
        m_statusParts[part]->setText(text);
}

QString CCutoutDlg::StatusText(int part) const
{
    return part >= 0 && part < kStatusParts ? m_statusParts[part]->text() : QString();
}

void CCutoutDlg::showFileName(bool withPrefix)
{
    const QString path = m_work.Path();
    if (path.isEmpty()) {
        setStatus(1, QStringLiteral("未命名"));
        return;
    }
    const QString name = GetFileNameOfPath(path, true);
    setStatus(1, withPrefix ? QStringLiteral("图片:%1").arg(name) : name);
}

// --- view: zoom, scrolling, painting -----------------------------------------

QPoint CCutoutDlg::ViewToPicture(QPoint viewPoint) const
{
    return CutoutViewToPicture(viewPoint.x(), viewPoint.y(), m_fZoom, m_nOffsetX);
}

QPoint CCutoutDlg::PictureToView(QPoint picturePoint) const
{
    return CutoutPictureToView(picturePoint.x(), picturePoint.y(), m_fZoom, m_nOffsetX);
}

bool CCutoutDlg::onPicture(QPoint viewPoint) const
{
    // Contains() tests picture pixels, so the view point has to be converted first; the area
    // around a small or shifted picture counts as outside.
    const QPoint p = ViewToPicture(viewPoint);
    return m_work.HasImage() && m_work.Contains(p.x(), p.y());
}

void CCutoutDlg::setZoom(double zoom, const QString &statusText)
{
    // The zoom must be stored before updateScrollRange, which computes the content width from
    // m_fZoom.
    m_fZoom = zoom;
    setStatus(3, statusText);
    updateScrollRange();
    repaintPicture();
}

void CCutoutDlg::updateScrollRange()
{
    // Width as drawn on screen: a picture 1000 wide at zoom 0.5 counts as 500 pixels against the
    // area's width.
    const int content = int(std::lround(m_work.Width() * m_fZoom));
    const ScrollRangeSetup setup = UpdateScrollRange(m_pictureArea->width(), content);
    // Neither the new range nor the reset may run onScroll. The bar therefore changes without
    // touching m_nOffsetX, and code that wants the picture moved has to set the offset itself, as
    // the O key does.
    const QSignalBlocker blocker(m_scroll);
    m_scroll->setRange(0, setup.maximum);
    m_scroll->setPageStep(1);
    if (setup.resetPosition)
        m_scroll->setValue(0);
}

void CCutoutDlg::onScroll(int position)
{
    // One bar step is 20 view pixels: position 3 gives an offset of -60, which draws the picture
    // 60 pixels further left. The offset is set outright, so a shift made with the arrow keys is
    // replaced.
    m_nOffsetX = -20 * position;
    repaintPicture();
}

// Besides scheduling a paint, this forgets the brush marks of the current drag. Use it after a
// completed action or a change of view; a step inside a drag calls m_pictureArea->update()
// instead.
void CCutoutDlg::repaintPicture()
{
    m_feedback.clear();
    m_pictureArea->update();
}

// Paints back to front: hatch, picture, marching ants, brush marks, then the pen's rubber band. It
// only reads the state, so it may be called for any painter and area.
void CCutoutDlg::RenderPictureArea(QPainter &painter, const QRect &area)
{
    // Transparent pixels show the hatch behind them; its pattern is aligned to
    // the area, so it stands still while the picture scrolls over it.
    painter.setBrushOrigin(0, 0);
    painter.fillRect(area, Qt::white);
    painter.fillRect(area, QBrush(kHatchColor, Qt::DiagCrossPattern));
    if (m_work.HasImage()) {
        painter.save();
        painter.setClipRect(area);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Only the horizontal axis has an offset; the picture's top stays at view row 0 at every
        // zoom.
        const QRectF target(m_nOffsetX, 0, m_work.Width() * m_fZoom, m_work.Height() * m_fZoom);
        painter.drawImage(target, m_work.Image());
        // The pattern receives zoom and offset, so its points are already view positions and are
        // drawn without conversion.
        const CutoutAntsPixels ants = m_work.AntsPattern(m_fZoom, m_nOffsetX);
        painter.setPen(Qt::white);
        painter.drawPoints(ants.white.constData(), int(ants.white.size()));
        painter.setPen(Qt::black);
        painter.drawPoints(ants.black.constData(), int(ants.black.size()));
        painter.restore();
    }
    // The brush width serves as a radius in view pixels, so the mark keeps its size on screen at
    // any zoom. With 5, each circle's rectangle runs from centre - 5 to centre + 5.
    const int r = m_work.Settings().nBrushWidth;
    painter.setPen(Qt::NoPen);
    for (const auto &[centre, erase] : m_feedback) {
        painter.setBrush(erase ? QColor(255, 0, 0) : QColor(0, 0, 255));
        painter.drawEllipse(QRect(centre - QPoint(r, r), centre + QPoint(r, r)));
    }
    // Joins the last fixed vertex to the mouse. The vertex is stored in picture coordinates and
    // must be converted, while m_ptBandEnd is already a view point.
    if (m_nTool == PenTool && m_bBand && !m_work.Points().empty()) {
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.drawLine(PictureToView(m_work.Points().back()), m_ptBandEnd);
    }
}

// --- mouse -------------------------------------------------------------------

void CCutoutDlg::brush(QPoint viewPoint, bool erase, bool singleClick, bool feedback)
{
    // Both calls take the view point together with zoom and offset, and return the changed area in
    // picture coordinates.
    const QRect changed = erase
        ? m_work.EraseBrush(viewPoint.x(), viewPoint.y(), m_fZoom, m_nOffsetX, singleClick)
        : m_work.RestoreBrush(viewPoint.x(), viewPoint.y(), m_fZoom, m_nOffsetX, singleClick);
    // Only the brush's square is painted again: a drag over a big picture
    // must keep up with the mouse.
    const int r = m_work.Settings().nBrushWidth;
    QRect dirty(viewPoint - QPoint(r, r), viewPoint + QPoint(r, r));
    // The changed area is joined in because it can reach beyond the brush's square. A QRect's
    // bottomRight is its last pixel, so one is added to reach that pixel's far edge: at zoom 2 and
    // offset 0, pixel 9 covers view columns 18 and 19, and only converting 10 gives 20.
    if (!changed.isEmpty())
        dirty |= QRect(
            PictureToView(changed.topLeft()), PictureToView(changed.bottomRight() + QPoint(1, 1)));
    // Marks are kept for drags only. A single click asks for none, since its release handler ends
    // in repaintPicture(), which would clear them at once.
    if (feedback) {
        m_feedback.append({ viewPoint, erase });
        setStatus(0,
            QString::asprintf(erase ? "清除(%d,%d)" : "恢复(%d,%d)", viewPoint.x(), viewPoint.y()));
    }
    m_pictureArea->update(dirty.adjusted(-2, -2, 2, 2));
}

void CCutoutDlg::showPointer(QPoint viewPoint)
{
    if (!m_work.HasImage()) {
        setStatus(0, QString::asprintf("%d,%d", viewPoint.x(), viewPoint.y()));
        return;
    }
    const QPoint p = ViewToPicture(viewPoint);
    // These defaults are what the status shows for a point outside the picture: colour 0,0,0 with
    // alpha 255.
    int alpha = 255;
    COLORREF colour = 0;
    if (m_work.Contains(p.x(), p.y())) {
        alpha = m_work.Alpha(p.x(), p.y());
        colour = m_work.ColorAt(p.x(), p.y());
    }
    // The colour is printed from the highest byte down: 0x112233 appears as 17,34,51, followed by
    // the alpha.
    setStatus(0,
        QString::asprintf("x:%dy:%d;(%d,%d,%d:%d)", viewPoint.x(), viewPoint.y(),
            int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF), alpha));
}

// A press edits nothing by itself. Pixels and points change on the moves and the release, so a
// plain click is handled once, in onLButtonUp.
void CCutoutDlg::onLButtonDown(QPoint at)
{
    m_ptBandEnd = at;
    // The ants rest while a brush or lasso works; the release restarts them.
    if (m_nTool != PenTool)
        m_antsTimer.stop();
    repaintPicture();
}

// The order of the tests decides what a drag does: the pen tool only stretches its band, then
// Shift with the left button draws a lasso if polygon mode is on, and anything else brushes.
// Without a button, or off the picture, only the readout changes.
void CCutoutDlg::onMouseMove(QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    const bool left = buttons & Qt::LeftButton;
    const bool right = buttons & Qt::RightButton;
    if ((left || right) && onPicture(at)) {
        if (m_nTool == PenTool) {
            m_bBand = true;
            m_ptBandEnd = at;
            m_pictureArea->update();
            showPointer(at);
            return;
        }
        if (left && (modifiers & Qt::ShiftModifier) && m_work.IsPolygonMode()) {
            const QPoint p = ViewToPicture(at);
            m_work.AddPoint(p);
            // Remembered until the left release, which would otherwise take this same Shift
            // gesture for a request to fill the outline just drawn.
            m_bLassoDrawn = true;
            m_pictureArea->update();
            setStatus(0, QString::asprintf("%d;%d", p.x(), p.y()));
            return;
        }
        // The left button erases and the right restores; with both held, left wins.
        brush(at, left, false, true);
        return;
    }
    showPointer(at);
}

// Finishes a click or drag according to tool and Shift: the pen adds a vertex, Shift fills with
// alpha 0, and a plain release erases once at the point. Fill needs an outline that existed before
// this gesture, hence the tests for points and for m_bLassoDrawn.
void CCutoutDlg::onLButtonUp(QPoint at, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const QPoint p = ViewToPicture(at);
    if (m_nTool == PenTool) {
        // Without Shift, a double click adds one vertex, not two: the first release adds it,
        // onLButtonDblClk sets the flag, and the second release is skipped.
        if (shift ? (!m_work.Points().empty() && !m_bLassoDrawn) : !m_bIgnoreNextUp)
            m_work.AddPoint(p);
    } else if (shift) {
        if (!m_work.Points().empty() && !m_bLassoDrawn) {
            const BusyCursor busy;
            m_work.Fill(p, 0);
        }
    } else if (!m_bIgnoreNextUp) {
        brush(at, true, true, false);
    }
    m_bBand = false;
    m_antsTimer.start();
    // Both flags describe a single gesture, so they are reset on every path; left set, they would
    // swallow the next click or fill.
    m_bIgnoreNextUp = false;
    m_bLassoDrawn = false;
    repaintPicture();
}

void CCutoutDlg::onLButtonDblClk()
{
    m_bIgnoreNextUp = true;
}

void CCutoutDlg::onRButtonDown()
{
    repaintPicture();
}

// With the pen, a right click ends the outline whether or not Shift is held. Otherwise it mirrors
// the left button: Shift fills with 255 instead of 0, and a plain release restores instead of
// erasing.
void CCutoutDlg::onRButtonUp(QPoint at, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    if (m_nTool == PenTool) {
        // The polygon is closed back to its first vertex.
        m_nTool = NormalTool;
        // Three vertices A, B, C become A, B, C, A. An empty outline has no front() to copy, so it
        // is checked first.
        if (!m_work.Points().empty())
            m_work.AddPoint(m_work.Points().front());
        m_bBand = false;
    } else if (shift) {
        if (!m_work.Points().empty() && !m_bLassoDrawn) {
            const BusyCursor busy;
            m_work.Fill(ViewToPicture(at), 255);
        }
    } else {
        brush(at, false, true, false);
    }
    repaintPicture();
}

// --- keys --------------------------------------------------------------------

int CCutoutDlg::keyStep() const
{
    // The lowest held digit wins: with 3 and 7 down the arrows move by 3 pixels, and with none
    // down by 1.
    for (int digit = 1; digit <= 9; ++digit) {
        if (m_heldKeypadDigits.contains(digit))
            return digit;
    }
    return 1;
}

// Returns true when the key is used up and must go no further. It is reached from the event filter
// for the controls and from keyPressEvent for the dialog itself.
bool CCutoutDlg::preTranslateKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Only keypad digits set the arrow step; those in the main row lack the keypad modifier. The
    // key is still passed on, as holding it does nothing by itself.
    if ((event->modifiers() & Qt::KeypadModifier) && key >= Qt::Key_1 && key <= Qt::Key_9) {
        m_heldKeypadDigits.insert(key - Qt::Key_0);
        return false;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Calls this class's accept(), so Enter goes through the same questions and saving as the
        // OK button.
        accept();
        return true;
    case Qt::Key_Escape:
        m_work.Escape();
        m_nTool = NormalTool;
        m_bBand = false;
        setStatus(4, QStringLiteral("正常"));
        repaintPicture();
        return true;
    case Qt::Key_Left:
        // Shifts the view by screen pixels, not picture pixels: from offset 0 with keypad 5 held,
        // Left gives -5. The scroll bar doesn't follow.
        m_nOffsetX -= keyStep();
        repaintPicture();
        return true;
    case Qt::Key_Right:
        m_nOffsetX += keyStep();
        repaintPicture();
        return true;
    case Qt::Key_H: {
        const BusyCursor busy;
        m_work.ApplyColorSelection();
        m_work.ClearPoints();
        repaintPicture();
        return true;
    }
    case Qt::Key_J:
        if (m_work.HasImage()) {
            m_work.ClearMask();
            m_work.ClearPoints();
            const BusyCursor busy;
            m_work.TraceBorder();
            repaintPicture();
        }
        return true;
    case Qt::Key_K:
        if (m_work.HasImage()) {
            m_work.ClearPoints();
            m_work.ClearMask();
            const BusyCursor busy;
            m_work.FindEdges(0);
            repaintPicture();
            // With polygon mode off, a Shift drag brushes instead of adding lasso points.
            m_work.SetPolygonMode(false);
        }
        return true;
    case Qt::Key_M:
    case Qt::Key_N: {
        const double zoom = key == Qt::Key_M ? CutoutZoomIn(m_fZoom) : CutoutZoomOut(m_fZoom);
        setZoom(zoom, statusZoomText(zoom));
        return true;
    }
    case Qt::Key_O:
        m_nOffsetX = 0;
        {
            // The offset has already been reset by hand and setZoom repaints, so onScroll needn't
            // run as well.
            const QSignalBlocker blocker(m_scroll);
            m_scroll->setValue(0);
        }
        setZoom(1.0, QStringLiteral("原始比例"));
        return true;
    case Qt::Key_P:
        m_nTool = PenTool;
        // The pen starts a new outline; points left from an earlier one would otherwise be joined
        // to its first vertex.
        m_work.ClearPoints();
        setStatus(4, QStringLiteral("钢笔"));
        repaintPicture();
        return true;
    case Qt::Key_Y:
        if (ctrl) {
            m_work.Redo();
            repaintPicture();
            return true;
        }
        return false;
    case Qt::Key_Z:
        if (ctrl) {
            // While a pen outline is under way, Ctrl+Z takes back its last vertex. Once no points
            // remain, or with another tool, it undoes the last picture step.
            if (m_nTool == PenTool && !m_work.Points().empty()) {
                m_work.RemoveLastPoint();
                m_pictureArea->update();
            } else {
                m_work.Undo();
                repaintPicture();
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Sees the keys of the widgets that existed at the end of the constructor; the settings window is
// created later and keeps its own keys. Releases are noted but not consumed. A press that is
// passed on may bubble up to keyPressEvent and be translated again, which is harmless: only
// unhandled keys get that far, and a digit already held is simply noted again.
bool CCutoutDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (preTranslateKey(key))
            return true;
        // Typed text would pick the type whose name starts with it: a type
        // changes only by choosing it.
        if (watched == m_typeList && !key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    } else if (event->type() == QEvent::KeyRelease) {
        noteKeyRelease(static_cast<QKeyEvent *>(event));
    }
    return QDialog::eventFilter(watched, event);
}

void CCutoutDlg::keyPressEvent(QKeyEvent *event)
{
    // Keys that reached the dialog itself (no control had the focus).
    if (preTranslateKey(event))
        return;
    QDialog::keyPressEvent(event);
}

void CCutoutDlg::keyReleaseEvent(QKeyEvent *event)
{
    noteKeyRelease(event);
    QDialog::keyReleaseEvent(event);
}

void CCutoutDlg::noteKeyRelease(const QKeyEvent *event)
{
    const int key = event->key();
    // Auto-repeat sends release events while the key is still down; counting them would drop the
    // step in the middle of a hold. The keypad modifier isn't checked, since removing a digit that
    // isn't held changes nothing.
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !event->isAutoRepeat())
        m_heldKeypadDigits.remove(key - Qt::Key_0);
}

// --- buttons -----------------------------------------------------------------

void CCutoutDlg::OnSettings()
{
    // A new window each time, with the values of this moment; it tells this
    // dialog when it applied.
    auto *settings = new CCutoutSettingsDlg(this, m_strSettingsFile);
    // The window deletes itself on closing, so nothing here has to free it. show() returns at
    // once, and both windows can be used side by side.
    settings->setAttribute(Qt::WA_DeleteOnClose);
    if (m_prompter)
        settings->SetPrompter(m_prompter);
    settings->SetValues(m_work.Settings());
    connect(settings, &CCutoutSettingsDlg::settingsChanged, this, &CCutoutDlg::OnSettingsChanged);
    settings->setModal(false);
    settings->show();
    m_settingsDlg = settings;
}

void CCutoutDlg::OnSettingsChanged()
{
    // The ini file carries the values between the two windows: the signal brings none, so they
    // must be written before it is sent. The live settings are updated in place, and the next
    // stroke uses them.
    ReloadCutoutToolSettings(settingsIni(), &m_work.Settings());
    repaintPicture();
}

void CCutoutDlg::OnWhiteBorder()
{
    const BusyCursor busy;
    m_work.WhiteBorder();
    repaintPicture();
}

void CCutoutDlg::OnShadow()
{
    const BusyCursor busy;
    m_work.Shadow();
    repaintPicture();
}

void CCutoutDlg::OnBackground()
{
    const BusyCursor busy;
    m_work.Background();
    repaintPicture();
}

int CCutoutDlg::SelectedType() const
{
    // A combo box with no selection reports -1, which counts as type 0.
    return std::max(0, m_typeList->currentIndex());
}

void CCutoutDlg::OnTypeChanged(int index)
{
    // An unnamed picture has no suffix to rewrite; accept() compares the chosen type with the name
    // once there is one.
    if (m_work.Path().isEmpty())
        return;
    m_work.SetPath(RewriteCutoutTypeSuffix(m_work.Path(), std::max(0, index)));
    showFileName(false);
}

// --- saving ------------------------------------------------------------------

CIniFile CCutoutDlg::settingsIni() const
{
    // Builds a new object on each call, so reads see what another window wrote meanwhile. An empty
    // file name selects CIniFile's default.
    return m_strSettingsFile.isEmpty() ? CIniFile() : CIniFile(m_strSettingsFile);
}

void CCutoutDlg::message(const QString &text, unsigned type, const QString &caption)
{
    // With no prompter set the text is dropped, so callers must also signal failure by their own
    // means, as SetImage does by returning false.
    if (m_prompter)
        m_prompter->showMessage(text, type, caption);
}

QString CCutoutDlg::askSavePath()
{
    // The parts are joined without a separator, so the project folder has to end in a slash. If it
    // is empty, the result is the relative folder video/.
    const QString folder = m_strProjectFolder + QStringLiteral("video/");
    // A callback, when set, replaces the file dialog; like a cancelled dialog, it answers with an
    // empty path to stop the save.
    if (m_askSavePath)
        return m_askSavePath(folder);
    QFileDialog dialog(this, QString(), folder, QStringLiteral("png图片(*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Each return before the last line leaves the dialog open with the work intact, so the user can
// change something and press OK again. Without a prompter the type and overwrite questions are
// skipped and the save goes ahead.
void CCutoutDlg::accept()
{
    // The save-file dialog asks before replacing the file it offers.
    bool overwriteAsked = false;
    if (m_work.Path().isEmpty()) {
        overwriteAsked = true;
        QString path = askSavePath();
        // Cancelling the file dialog keeps the work: the author may still
        // choose a name, or cancel the cut-out deliberately.
        if (path.isEmpty())
            return;
        if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
            path += QStringLiteral(".png");
        m_work.SetPath(path);
        showFileName(true);
    }
    const int type = SelectedType();
    // The type in the name and the one in the list can differ, for instance after a name was typed
    // in the file dialog. Any answer but Yes stops the save.
    if (type != CutoutTypeOfFileName(m_work.Path()) && m_prompter
        && m_prompter->showMessage(QStringLiteral("保存抠图类型与选中类型不同，是否继续?"),
               OutlinePrompter::YesNoCancel, QStringLiteral("提示"))
            != OutlinePrompter::IdYes)
        return;
    // Another cut-out already under this name is replaced only when the
    // author says so.
    if (!overwriteAsked && m_prompter && FileExists(m_work.Path())
        && !IsSamePath(m_work.Path(), m_strReopenedPath)
        && m_prompter->showMessage(QStringLiteral("图片文件%1已存在，是否覆盖?").arg(m_work.Path()),
               OutlinePrompter::YesNo | OutlinePrompter::IconQuestion | MB_DEFBUTTON2,
               QStringLiteral("提示"))
            != OutlinePrompter::IdYes)
        return;
    // A project without cut-outs yet may have no video folder.
    const QFileInfo target(m_work.Path());
    // Only the project's own video folder is created on demand; for any other target the folder
    // must already exist. Comparing absolute paths makes relative and absolute spellings of the
    // folder match.
    if (!m_strProjectFolder.isEmpty()
        && target.absolutePath()
            == QDir(m_strProjectFolder + QStringLiteral("video")).absolutePath())
        MakePathContained(target.absolutePath(), WriteRoot()); // a refusal fails the save below
    QString error;
    bool saved = false;
    {
        // The inner scope ends the wait cursor before a failure message can appear.
        const BusyCursor busy;
        saved = m_work.Save(&error);
    }
    if (!saved) {
        message(
            error, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("提示"));
        return;
    }
    // The picture is saved; the dialog stays until its type is stored too,
    // or the next cut-out would start with the wrong one.
    CIniFile ini = settingsIni();
    // This is the type initDialog selects for the next fresh picture and RememberedType reports.
    if (!WriteCutoutType(ini, type, &error)) {
        message(
            error, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("提示"));
        return;
    }
    // The base class ends in the virtual done(), which stops the ants timer.
    QDialog::accept();
}

// QDialog leads accept, reject and the window's close button here, which makes it the one place to
// stop the timer however the dialog ends.
void CCutoutDlg::done(int result)
{
    m_antsTimer.stop();
    QDialog::done(result);
}
