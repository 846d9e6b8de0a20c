#pragma once

// The page view: the left and right page pictures of the shown pair side by
// side, scrolled and zoomed, with the grid, page frames and outlines drawn
// over them. The main frame has two: the view every command uses, and the
// "所见即所得" view that shifts the pictures by the book's grid compensation.
// Everything it draws is state painted in paintEvent; nothing is drawn onto
// the window outside a paint.

#include "pageview/outlineeditor.h"
#include "pageview/outlinepainter.h"
#include "pageview/pagegrid.h"
#include "pageview/pagepictures.h"
#include "pageview/pageviewstate.h"
#include "pageview/viewgeometry.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class COutlineList;
class CScriptList;
class CutoutViewHost;
class OutlinePrompter;

// True while the keyboard is in a field that takes typed text (a line edit,
// an in-place editor, a spin or combo box): its letters and digits are the
// author's text, not keys for the page.
bool FocusWidgetTakesText();

class CImageView : public QAbstractScrollArea, public OutlineEditorView
{
    Q_OBJECT
public:
    // Views that show the same pages should share one loader, so a picture
    // is decoded once for both.
    explicit CImageView(
        QWidget *parent = nullptr, std::shared_ptr<CPictureLoader> loader = nullptr);
    ~CImageView() override;

    // --- pictures ----------------------------------------------------------
    // 1 when the picture was opened into the slot (0 left, 1 right).
    int OpenPagePicture(const QString &path, int slot);
    static int GetImageTypeFromExtension(const QString &path);
    // The picture of a page of the open project; "" when it does not exist.
    QString GetPagePicturePath(int page, bool large) const;
    // Shows a page pair: 1, or -1 / -2 / -3 when the left / right / both
    // pictures failed. compensate 1 applies the grid compensation.
    int LoadPages(int leftPage, int rightPage, int compensate);
    int LoadCompanionPage();
    void ClosePictures(bool left, bool right);
    void UpdateScrollSizes();
    // 1 left, 2 right; null without a picture on that side.
    const QImage *GetImage(int side) const;
    // Replaces a side's picture (after a rotation) and lays the view out.
    void SetImage(int side, const QImage &image);
    QString GetPicturePath(int side) const;
    // Whether a side (1 left, 2 right) shows a blank page in place of its
    // page's missing or unreadable picture.
    bool HasBlankPage(int side) const;

    // Turns the one shown picture by 90 degrees (the file stays as it is).
    // With both pages shown the author is told to open one page only and
    // nothing turns; false then.
    bool RotatePictureClockwise();
    bool RotatePictureAnticlockwise();

    // --- zoom and coordinates ------------------------------------------------
    // Percent; below MinimumZoom the pages would shrink to nothing.
    static constexpr int MinimumZoom = 10;
    // The zoom commands change the zoom by this many percent.
    static constexpr int ZoomStep = 10;
    void SetZoom(int percent);
    int Zoom() const { return m_geometry.Zoom(); }
    int LeftShownWidth() const { return m_geometry.LeftShownWidth(); }
    const CViewGeometry &Geometry() const override { return m_geometry; }
    // A point of the view's viewport plus the scroll position.
    QPoint ViewPointFromWidget(QPoint widgetPoint) const;
    // The picture pixel under a viewport point; side gets 1 or 2 (0 over no
    // picture).
    QPoint PicturePointFromWidget(QPoint widgetPoint, int *side) const;
    // Scrolls so the view point is the top-left corner (clamped).
    void ScrollToViewPoint(QPoint viewPoint);
    // Scrolls to the top-right corner of the pictures.
    void ScrollToTopRight();

    // --- grid ----------------------------------------------------------------
    // The shown pages for the grid computation: the pictures' sizes, or the
    // blank pages' in place of missing pictures, and the given page numbers.
    GridPages ShownGridPages(int leftPage, int rightPage) const;
    // A damaged grid record is reported once per page while a project is
    // open; the owner calls this when a project opens, so that the next
    // opening reports it again.
    void ForgetGridWarnings();
    // Emits gridWarning for each message not reported since the last
    // ForgetGridWarnings; for grid commands that compute the grid anew.
    void ReportGridWarnings(const QStringList &messages);

    // --- grid compensation ---------------------------------------------------
    const GridCompensationState &Compensation() const { return m_compensation; }
    int CompFactor() const { return m_nCompFactor; }

    // --- what is drawn over the pictures ------------------------------------
    void SetOutlineList(const COutlineList *list);
    // The side rule for a single shown page: true when it lies on the left.
    void SetPageSideRule(std::function<bool(int page)> isLeftPage);
    void SetPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }

    // --- drawing and editing outlines ----------------------------------------
    // Lets the author draw and edit the list's outlines with the mouse and
    // keys; the models and the host outlive the view.
    void EnableEditing(COutlineList &outlines, const CScriptList &script, OutlineEditorHost &host);
    // Null until EnableEditing.
    COutlineEditor *Editor() const { return m_editor.get(); }
    // The outline-list row under a viewport point; -1 none.
    int HitTestOutline(QPoint widgetPoint) const;
    void SelectOutline(int row);
    void CommitPendingEdit();
    void CancelEdit();
    // OutlineEditorView: view points, scroll positions.
    void RepaintView(const QRect &viewRect = QRect()) override;
    QRect VisibleRect() const override;
    QPoint MaxScroll() const override;
    void ScrollTo(QPoint position) override;

    // The outline being moved or resized, drawn with a translucent box. False
    // drops an unfinished edit.
    void SetEditPending(bool pending);
    bool IsEditPending() const;
    void SetEditShape(const ShapeGeometry &shape, int side);
    void SetDownRow(int row);
    // The open polyline of the cut-out selection; with more than two points
    // its marching ants run on a 333 ms timer.
    void SetAntsPoints(const QList<QPoint> &picturePoints, int side);
    int AntsPhase() const { return m_paintState.antsPhase; }
    // The HTML text of the outline under the pointer, drawn at a view point.
    void SetTipText(const QString &html, QPoint viewPoint);
    void RemoveAllToolTips();
    QString TipText() const;

    // --- cut-out mode (imageview_cutout.cpp) ---------------------------------
    // The frame's part in cut-out mode: the current outline, questions and the
    // modal cut-out dialog. Without a host the mouse does nothing there.
    void EnableCutout(
        const COutlineList &outlines, const CScriptList &script, CutoutViewHost &host);
    // Mouse handling in cut-out mode, at view points.
    void CutoutLButtonDown(Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    void CutoutMouseMove(
        Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    void CutoutLButtonUp(Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    void CutoutRButtonDown(Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    void CutoutRButtonUp(Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    // Double click: the cut-out dialog on the current outline's region.
    void StartCutout(Qt::KeyboardModifiers modifiers, QPoint viewPoint);
    // The selection's points (view points); a rectangle has five.
    const std::vector<QPoint> &CutoutPoints() const { return m_cutoutPoints; }
    bool CutoutIsRectangle() const { return m_bCutoutRect; }
    QRect CutoutRect() const { return m_rcCutout; }
    bool CutoutAntsRunning() const { return m_antsTimer.isActive(); }
    // The side's selection mask (255 selected); null without a selection on
    // the picture shown now.
    QImage CutoutSelection(int side) const;
    // OutlineEditorView: the picture a link-question outline shows.
    bool SaveLinkQuestionPicture(
        const CScriptList &script, int scriptRow, const OutlineRecord &record) override;

    // The view's drawing into any painter whose origin is the view's (0, 0):
    // what paintEvent shows, and what tests and benchmarks render offscreen.
    void Render(QPainter &painter, const QRect &viewRect);
    // Waits for the pictures being scaled to the zoom and repaints with them
    // (tests, benchmarks).
    void WaitForScaledPictures();
    // The labels and strokes kept from paint to paint (tests, benchmarks).
    const OutlinePaintCache &PaintCache() const { return m_paintCache; }
    // Whether outlines are still being made ready for the zooms beside the
    // shown one (see schedulePreparing).
    bool IsPreparingZooms() const { return m_prepareTimer.isActive(); }

    // What the view draws with and the pair it shows, kept by the owner
    // (which outlives the view); null gives the view plain values of its own.
    void SetState(PageViewState *state);
    PageViewState &State() const { return *m_state; }

Q_SIGNALS:
    // The ready pane's picture sizes ("L(%d,%d);R(%d,%d)").
    void pictureStatusChanged(const QString &text);
    // A damaged grid record of the project, shown by the frame; once per
    // page and project opening.
    void gridWarning(const QString &text);
    // A page picture that could not be decoded (or only in part): the file
    // and the reason, once for each load that failed.
    void pictureFailed(const QString &message);
    // The right button was released over the view outside cut-out mode: the
    // owner shows the view's menu there.
    void contextMenuRequested(QPoint globalPos);
    // In cut-out mode the mouse belongs to the polygon selection: presses,
    // moves, releases and double clicks of any button, at view points.
    void cutOutMouse(QEvent::Type type, Qt::MouseButton button, QPoint viewPoint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool cutOutTakes(QMouseEvent *event);
    bool rotatePicture(int degrees);
    void drawEditing(QPainter &painter, const OutlineDisplaySettings &settings) const;
    PagePairContext pairContext() const;
    // The picture's size, or that of the blank page in its place.
    QSize pageSize(int slot) const;
    void syncGeometry();
    void drawPictures(QPainter &painter, const QRect &viewRect);
    void drawTip(QPainter &painter);
    // Once the view is idle after a paint at a zoom (or with pages or
    // outlines) not seen before, the outlines' labels and ellipse strokes
    // are made for that zoom and the zoom commands' steps beside it, one
    // zoom at a time, so that the first paint after a zoom change copies
    // them instead of drawing them.
    void schedulePreparing();
    void prepareNextZoom();
    void reportPictureFailures();

    PageViewValues m_ownState;
    PageViewState *m_state = &m_ownState;
    std::shared_ptr<CPictureLoader> m_loader;
    CPagePictures m_pictures;
    CViewGeometry m_geometry;
    CScaledPictureCache m_scaled;
    OutlinePaintCache m_paintCache;
    QTimer m_prepareTimer;
    QList<int> m_zoomsToPrepare;
    QList<int> m_preparedFor; // zoom, pages, outline count
    GridCompensationState m_compensation;
    int m_nCompFactor = 0;
    OutlinePaintState m_paintState;
    std::function<bool(int)> m_isLeftPage;
    OutlinePrompter *m_prompter = nullptr;
    QTimer m_antsTimer;
    QString m_strTipText;
    QPoint m_ptTip;
    QSet<QString> m_reportedGridWarnings;
    std::unique_ptr<COutlineEditor> m_editor;
    // cut-out mode
    void cutoutDispatch(const QMouseEvent *event, QPoint viewPoint);
    void updateCutoutLine();
    void clearCutoutSelection();
    QVector<QPoint> cutoutPolygon(int side) const;
    const COutlineList *m_cutoutOutlines = nullptr;
    const CScriptList *m_cutoutScript = nullptr;
    CutoutViewHost *m_cutoutHost = nullptr;
    std::vector<QPoint> m_cutoutPoints;
    bool m_bCutoutRect = false;
    QRect m_rcCutout;
    QPoint m_ptCutoutDrag;
    // Completed selections per side (picture pixels) and the picture they
    // were made on; the last one follows a Ctrl + right-button drag.
    QList<QVector<QPoint>> m_cutoutPolygons[2];
    qint64 m_cutoutSelectionKey[2] = { 0, 0 };
    int m_nCutoutDoneSide = 0;
};
