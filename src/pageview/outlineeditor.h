#pragma once

// Drawing new outlines and editing existing ones in a page view, without the
// view: the view turns its mouse, wheel and key events into calls here and
// paints what Feedback() describes. The questions, the region dialog, the
// status bar and the outline list's selection are the host's; the script and
// the outline list are the models the main frame keeps.
//
// Points given to the editor are view points (a mouse point plus the scroll
// position). Every shape it stores is in picture pixels of its page side,
// converted by the view geometry's one conversion, whatever the zoom and on
// either page.

#include "pageview/outlineprompter.h"
#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"
#include "pageview/shapeadjust.h"
#include "pageview/viewgeometry.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

class COutlineList;
class CScriptList;

// The program settings and page state the editing reads, gathered by the host
// at each call.
struct OutlineEditorSettings
{
    int shape = 0; // tool: 0 rectangle, 1 triangle, 2 ellipse, 3 four-point polygon
    int editOutlineMode = 0; // 0 mouse and keys, 1 keys only, 2 grid clicks
    int outlineTextMode = 0; // 0 tip in the view, 1 title bar, 2 none
    bool zShowsGuideLines = true;
    int copyMode = 0; // non-zero: held J, L, I, K align a drawn outline
    int snapOnEdit = 0; // 0: edited outlines snap to the grid
    bool warnIntersect = true;
    bool showOutlineInfoBox = false;
    int projectKind = 3; // 3 point-read machine
    int device = 3; // the book's target device
    bool projectOpen = true;
    int lastPage = 0; // the page whose script section numbers new outlines
    int pageFirstRow = -1; // script row of the shown pages' "page" section
    int pageQuizRow = -1; // script row of their "quiz" section
    GridSettings grid; // pitches
};

// Status panes the editing writes to.
enum class EditorPane {
    Point, // the pointer's picture position and grid cell
    Centre, // the right page's grid origin
};

class OutlineEditorHost : public OutlinePrompter
{
public:
    virtual OutlineEditorSettings Settings() const = 0;
    virtual int CurrentRow() const = 0;
    virtual void SetCurrentRow(int row) = 0;
    // The outline list changed by an edit: the host marks the outlines
    // modified and keeps the recovery copies up to date.
    virtual void OutlinesEdited() = 0;
    // A pending edit changed its shape: the outlines count as modified, so
    // the save question comes before the edit could be dropped.
    virtual void MarkModified() = 0;
    // The region dialog on a new outline: true with OK (record updated).
    virtual bool EditOutlineRegion(OutlineRecord *record)
    {
        Q_UNUSED(record)
        return true;
    }
    // The outline list's selection anchor (the row last selected); -1 none.
    virtual int SelectionAnchor() const { return -1; }
    virtual void SetSelectionAnchor(int row) { Q_UNUSED(row) }
    // Selects the row alone in the outline list and scrolls it into view.
    virtual void SelectListRow(int row) { Q_UNUSED(row) }
    virtual void SelectScriptRow(int row) { Q_UNUSED(row) }
    virtual void SetStatusText(EditorPane pane, const QString &text)
    {
        Q_UNUSED(pane)
        Q_UNUSED(text)
    }
    // "" clears the suffix.
    virtual void SetTitleSuffix(const QString &suffix) { Q_UNUSED(suffix) }
    // The tutoring text of a script row as HTML; "" when none.
    virtual QString TutorHtml(int scriptRow) const
    {
        Q_UNUSED(scriptRow)
        return QString();
    }
    virtual void ShowNextOutlineInfo(int row) { Q_UNUSED(row) }
    // Delete: the frame's delete command on the current outline.
    virtual void DeleteCurrentOutline() { }
};

// What the editor needs of the view it serves.
class OutlineEditorView
{
public:
    virtual ~OutlineEditorView() = default;
    virtual const CViewGeometry &Geometry() const = 0;
    // Repaints a part of the view (view points); a null rectangle repaints
    // everything.
    virtual void RepaintView(const QRect &viewRect = QRect()) = 0;
    // The visible part of the view, in view points, and the largest scroll
    // position.
    virtual QRect VisibleRect() const = 0;
    virtual QPoint MaxScroll() const = 0;
    virtual void ScrollTo(QPoint position) = 0;
    // A new outline drawn for the script row is about to be inserted: a
    // link question's picture is cut from the page now.
    virtual bool SaveLinkQuestionPicture(
        const CScriptList &script, int scriptRow, const OutlineRecord &record)
    {
        Q_UNUSED(script)
        Q_UNUSED(scriptRow)
        Q_UNUSED(record)
        return true;
    }
};

// What the view paints for the editing under way (view points).
struct EditorFeedback
{
    enum Band {
        NoBand,
        RectangleBand,
        EllipseBand,
        LinesBand, // fixed sides between the points, moving sides to the pointer
    };
    Band band = NoBand;
    QRect rect; // rectangle and ellipse bands, normalised
    QList<QPoint> points; // collected points of a triangle or polygon
    QPoint pointer;
    bool closeToFirst = false; // lines band: the moving side back to point 0
    bool guides = false; // the Z guide lines through guidePoint
    QPoint guidePoint;
    bool editPending = false;
    ShapeGeometry editShape; // picture pixels of editSide
    int editSide = LeftSide;
    int downRow = -1;
    QString tipText;
    QPoint tipPoint;
};

// Shape pairs as the page view tests them for intersection (boxes and
// points in picture pixels of one side).
bool ShapesIntersect(const ShapeGeometry &a, const ShapeGeometry &b);

class COutlineEditor
{
public:
    COutlineEditor(COutlineList &outlines, const CScriptList &script, OutlineEditorHost &host,
        OutlineEditorView &view);

    // --- mouse, wheel and keys (view points) -------------------------------
    void OnLButtonDown(QPoint viewPoint, Qt::KeyboardModifiers modifiers);
    void OnMouseMove(QPoint viewPoint, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    // buttons: those still held at the release (right or middle ask for the
    // next sub number).
    void OnLButtonUp(QPoint viewPoint, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void OnLButtonDblClk();
    // True when the wheel was taken (an edit in the mouse style).
    bool OnWheel(int delta);
    // A key press: true when it was consumed. Scroll keys scroll the view
    // and are not consumed.
    bool OnKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
    // Letter keys held while drawing (J, L, I, K align; Z shows guide lines).
    void SetKeyHeld(int qtKey, bool held);
    void ReleaseAllKeys();
    bool IsKeyHeld(int qtKey) const { return m_heldKeys.contains(qtKey); }

    // --- edit state ----------------------------------------------------------
    bool IsEditPending() const { return m_bEditPending; }
    // False drops an unfinished edit (a page change); true starts nothing.
    void SetEditPending(bool pending);
    // Applies a pending edit to its row (before saving).
    void CommitPendingEdit();
    void CancelEdit();
    const ShapeGeometry &EditShape() const { return m_editShape; }
    int EditSide() const { return m_nEditSide; }
    const EditorFeedback &Feedback() const { return m_feedback; }
    void HideTip();

    // --- operations ----------------------------------------------------------
    // The outline-list row under a view point; -1 none.
    int HitTestOutline(QPoint viewPoint) const;
    // Makes the row the current outline, shows its text and scrolls it into
    // view.
    void SelectOutline(int row);
    // Writes the shape into the current row after the clamping, grid and
    // intersection rules; false when nothing was written.
    bool ApplyShapeEdit(const ShapeGeometry &shape, int side);
    // Ctrl+A: a rectangle over the whole page on the side of the last press.
    bool NewWholePageOutline();
    // The shape from the grid clicks collected so far.
    void BuildShapeFromGridClicks(ShapeGeometry *shape) const;
    // Query 17: the selected outline's number; 18: a sub number after it;
    // other: the script's next outline not yet drawn. The anchor row or -1.
    int GetNextOutlineNumber(int *mainNumber, int *subNumber, int query) const;
    // False when the points lie on both shown pages (x3, y3 both 0: unused).
    bool PointsOnOnePage(QPoint p1, QPoint p2, QPoint p3 = QPoint()) const;
    int FindIntersectingRow(const ShapeGeometry &shape, int side) const;
    int FindIntersectingRowExcept(const ShapeGeometry &shape, int side, OutlineKey skip) const;
    // The region dialog when the option is on; false (and the editing state
    // dropped) when it was cancelled.
    bool EditOutlineProperties(const ShapeGeometry &shape, OutlineRecord *record);

    // --- the frame's messages -----------------------------------------------
    // Ctrl+Z: true when an inserted outline was removed.
    bool UndoLastInsert();
    // J, L, I, K: copies the last inserted outline beside itself under the
    // script's next number (direction 1 left, 2 right, 3 up, 4 down). The
    // message result: 1, or 0 where the key goes on.
    int CopyLastOutline(int direction);
    // Q, Shift+Q: tilts the current ellipse by step degrees (0 or less: 5),
    // the other way for clockwise 1.
    void RotateCurrentOutline(int clockwise, int step);

    // The picture pixel of a side under a view point.
    QPoint ToPicture(QPoint viewPoint, int side) const;

private:
    OutlineEditorSettings settings() const { return m_host.Settings(); }
    int sectionRow(const OutlineEditorSettings &s) const;
    int pageSide(QPoint viewPoint) const;
    // Whether the view shows a page (a picture or a blank page) at all.
    bool hasPage() const;
    // The side's grid when its page has one: outlines snap to no other.
    const PageGrid *snapGrid(int side) const;
    QSize pictureSize(int side) const;
    QString tipHtml(int row, int scriptRow) const;
    void hover(QPoint viewPoint, Qt::KeyboardModifiers modifiers, const OutlineEditorSettings &s);
    void dragEdit(
        QPoint viewPoint, Qt::KeyboardModifiers modifiers, const OutlineEditorSettings &s);
    void moveBand(QPoint viewPoint);
    void showPosition(QPoint viewPoint, const OutlineEditorSettings &s);
    void startEditingRow(int row);
    ShapeAdjustContext adjustContext(const OutlineEditorSettings &s) const;
    void adjust(int op, int dx, int dy);
    bool finishDrawing(QPoint p1, QPoint p2, Qt::KeyboardModifiers modifiers,
        Qt::MouseButtons buttons, const OutlineEditorSettings &s);
    int insertOutline(const OutlineRecord &record, int scriptRow, bool askDuplicates);
    void refusePoints(const QString &text);
    // The intersection question for a row (-1: none); false, with the
    // editing dropped, unless the author goes on.
    bool continueDespite(int intersectingRow);
    void setFeedbackEdit();
    void setBand(EditorFeedback::Band band);
    QRect feedbackArea() const;
    void update(const QRect &before);

    COutlineList &m_outlines;
    const CScriptList &m_script;
    OutlineEditorHost &m_host;
    OutlineEditorView &m_view;

    bool m_bButtonDown = false;
    bool m_bDragged = false;
    QPoint m_ptDown;
    QPoint m_ptLast;
    int m_nDownRow = -1;
    QPoint m_points[4];
    int m_nPoints = 0;
    QList<QPoint> m_clickPoints;
    bool m_bEditPending = false;
    ShapeGeometry m_editShape;
    int m_nEditSide = LeftSide;
    bool m_bEditMoved = false;
    int m_nDragOp = 0;
    // A drag that snaps is measured from its start: the shape and the view
    // point there, and the held keys that chose its operation. Whatever else
    // changes the shape starts a new drag.
    bool m_dragStarted = false;
    ShapeGeometry m_dragStartShape;
    QPoint m_dragStartPoint;
    Qt::KeyboardModifiers m_dragHandles;
    QSet<int> m_heldKeys;
    EditorFeedback m_feedback;
};
