/*
 * Turns mouse, wheel and key input on a page view into new outlines and into changes of existing
 * ones. A press sets the start point, moves stretch a band, and the release ends in finishDrawing,
 * which finds a number, snaps, asks its questions and inserts the row. An edit works on the copy
 * m_editShape, which reaches the host's current row only through ApplyShapeEdit. Input arrives in
 * view points, while shapes are kept in picture pixels of one page side. m_feedback mirrors what
 * the view has to paint, so a change takes feedbackArea() first and calls update() with it
 * afterwards.
 */
#include "pageview/outlineeditor.h"

#include "base/trtext.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/shapegeometry.h"
#include "project/bookinfo.h"
#include "script/scriptlist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Query values of GetNextOutlineNumber. Another value, such as the 0 passed for an ordinary
// drawing, asks for the first script number that has no outline yet.
constexpr int NextSubQuery = 18;
constexpr int SameNumberQuery = 17;
// The band's pen is 2 pixels wide; the repaint margin covers it.
constexpr int BandMargin = 3;

// Values compared with the shape field of the settings, so they must agree with the host. They are
// not shape types; finishDrawing translates them into nType.
enum Tool {
    RectangleTool = 0,
    TriangleTool = 1,
    EllipseTool = 2,
    PolygonTool = 3,
};

// Built from the two corner points, in whichever order they are stored. BoxOf below copies the
// stored bounds instead and does not order them.
PixelRect CornerRect(const ShapeGeometry &shape)
{
    return PixelRect { std::min(shape.nX1, shape.nX2), std::min(shape.nY1, shape.nY2),
        std::max(shape.nX1, shape.nX2), std::max(shape.nY1, shape.nY2) };
}

PixelRect BoxOf(const ShapeGeometry &shape)
{
    return PixelRect { shape.nLeft, shape.nTop, shape.nRight, shape.nBottom };
}

// Gives four points for a polygon and three for everything else, so it suits triangles and
// polygons, the two kinds ShapesIntersect passes in.
QList<QPoint> PointsOf(const ShapeGeometry &shape)
{
    QList<QPoint> points { QPoint(shape.nX1, shape.nY1), QPoint(shape.nX2, shape.nY2),
        QPoint(shape.nX3, shape.nY3) };
    if (IsPolygonType(shape.nType))
        points.append(QPoint(shape.nX4, shape.nY4));
    return points;
}

// The corners go round the box, so EdgesOf can join neighbours into sides.
QList<QPoint> BoxCorners(const PixelRect &box)
{
    return { QPoint(box.left, box.top), QPoint(box.right, box.top), QPoint(box.right, box.bottom),
        QPoint(box.left, box.bottom) };
}

// A shared border counts as touching here, unlike in the test of two rectangles at the end of
// ShapesIntersect.
bool BoxesTouch(const PixelRect &a, const PixelRect &b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The sides of a triangle, or of a rectangle's corner rectangle.
QList<QLine> EdgesOf(const ShapeGeometry &shape)
{
    // Expects a rectangle or a triangle. Ellipses and polygons are answered in ShapesIntersect
    // before it gets here.
    const QList<QPoint> points = shape.nType == ShapeRectangle
        ? BoxCorners(CornerRect(shape))
        : QList<QPoint> { QPoint(shape.nX1, shape.nY1), QPoint(shape.nX2, shape.nY2),
              QPoint(shape.nX3, shape.nY3) };
    QList<QLine> edges;
    for (int i = 0; i < points.size(); ++i)
        edges.append(QLine(points[i], points[(i + 1) % points.size()]));
    return edges;
}

// The first argument must be a polygon, because PointInPolygon is told to read four corners from
// the list.
bool AnyInsidePolygon(const ShapeGeometry &polygon, const QList<QPoint> &points)
{
    const QList<QPoint> corners = PointsOf(polygon);
    for (const QPoint &p : points) {
        if (PointInPolygon(corners.constData(), p.x(), p.y(), 4, 0, 0))
            return true;
    }
    return false;
}

// Rectangle 0, ellipse 1, triangle 2, polygon 3; ShapesIntersect picks the rule for a pair from
// these. The order is its own and differs from the tool numbers.
int Rank(const ShapeGeometry &shape)
{
    if (IsPolygonType(shape.nType))
        return 3;
    return shape.nType == ShapeTriangle ? 2 : shape.nType == ShapeEllipse ? 1 : 0;
}

// Needs at least one point, as the first one seeds the bounds. Points (10,40) and (30,5) give left
// 10, top 5, right 30, bottom 40.
void SetBoxFromPoints(ShapeGeometry *shape, const QList<QPoint> &points)
{
    int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPoint &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    shape->nLeft = qint16(left);
    shape->nTop = qint16(top);
    shape->nRight = qint16(right);
    shape->nBottom = qint16(bottom);
}

QRect BoundingRect(const QList<QPoint> &points)
{
    if (points.isEmpty())
        return QRect();
    // A point counts as a 1 x 1 rectangle, because a null QRect would simply drop out of the
    // union.
    QRect rect(points.first(), QSize(1, 1));
    for (const QPoint &p : points)
        rect |= QRect(p, QSize(1, 1));
    return rect;
}

// The operation of a mouse move by (dx, dy): the move, or with Shift or Ctrl
// held the edge or corner the pointer's direction picks; with Shift the edge
// moves against the pointer.
int DragOperation(Qt::KeyboardModifiers handles, int *dx, int *dy)
{
    // Without a handle key dx and dy stay as they are and the whole shape moves.
    if (!(handles & (Qt::ShiftModifier | Qt::ControlModifier)))
        return AdjustMove;
    // Y grows downwards, so dx > 0 with dy > 0 picks the bottom right corner. No movement at all
    // falls to the left edge, with both distances 0.
    const int op = *dx > 0 ? (*dy > 0 ? AdjustBottomRight
                           : *dy == 0 ? AdjustRight
                                      : AdjustTopRight)
        : *dx == 0         ? (*dy > 0 ? AdjustBottom
                          : *dy == 0  ? AdjustLeft
                                      : AdjustTop)
                           : (*dy > 0         ? AdjustBottomLeft
                                   : *dy == 0 ? AdjustLeft
                                              : AdjustTopLeft);
    // The signs turn after the edge is chosen: a move of (5, 0) with Shift picks the right edge
    // and shifts it by -5.
    if (handles & Qt::ShiftModifier) {
        *dx = -*dx;
        *dy = -*dy;
    }
    return op;
}

// One whole grid cell in a point-read project, otherwise one pixel. A pitch of 12.7 gives 12, and
// a pitch below 1 still gives 1, so a key press has an effect.
int KeyStep(double pitch, int projectKind)
{
    return projectKind == kProjectPointReadMachine ? std::max(1, int(pitch)) : 1;
}

} // namespace

bool ShapesIntersect(const ShapeGeometry &first, const ShapeGeometry &second)
{
    // Each rule sees its pair one way round: a polygon first, else a
    // triangle second, else an ellipse second.
    const int r1 = Rank(first);
    const int r2 = Rank(second);
    // Puts the shapes in the order the rules below expect. A rectangle followed by a polygon has
    // ranks 0 and 3 and is swapped, so a is the polygon whose inside is tested.
    bool swap = false;
    if (r1 == 3 || r2 == 3)
        swap = r1 != 3;
    else if (r1 == 2 || r2 == 2)
        swap = r1 == 2 && r2 != 2;
    else if (r1 == 1 || r2 == 1)
        swap = r1 == 1 && r2 != 1;
    const ShapeGeometry &a = swap ? second : first;
    const ShapeGeometry &b = swap ? first : second;
    const int ra = Rank(a);
    const int rb = Rank(b);
    if (ra == 3) {
        if (rb == 3)
            return AnyInsidePolygon(a, PointsOf(b));
        if (rb == 2)
            return AnyInsidePolygon(a, PointsOf(b).mid(0, 3));
        return AnyInsidePolygon(a, BoxCorners(BoxOf(b)));
    }
    // A triangle and an ellipse do not count as intersecting, whatever their position.
    if ((ra == 2 && rb == 1) || (ra == 1 && rb == 2))
        return false;
    if (rb == 2 || ra == 2) {
        // The cheap box test spares up to 12 segment tests for a triangle and a rectangle that lie
        // apart.
        if (!BoxesTouch(BoxOf(a), BoxOf(b)))
            return false;
        for (const QLine &ea : EdgesOf(a)) {
            for (const QLine &eb : EdgesOf(b)) {
                if (SegmentsIntersect(
                        ea.x1(), ea.y1(), ea.x2(), ea.y2(), eb.x1(), eb.y1(), eb.x2(), eb.y2()))
                    return true;
            }
        }
        return false;
    }
    // An ellipse is judged by its box, so two ellipses count as soon as their boxes touch, even if
    // the curves do not.
    if (ra == 1 || rb == 1)
        return BoxesTouch(BoxOf(a), BoxOf(b));
    // Two rectangles overlap when their insides do: a corner inside the
    // other is not needed (two bars crossing like a plus sign overlap too),
    // and a shared border alone is no overlap. The author is only asked.
    const PixelRect ca = CornerRect(a);
    const PixelRect cb = CornerRect(b);
    // Strict comparisons leave a shared border out: 0..10 and 10..20 fail because 10 < 10 is
    // false.
    return ca.left < cb.right && cb.left < ca.right && ca.top < cb.bottom && cb.top < ca.bottom;
}

COutlineEditor::COutlineEditor(COutlineList &outlines, const CScriptList &script,
    OutlineEditorHost &host, OutlineEditorView &view)
    : m_outlines(outlines)
    , m_script(script)
    , m_host(host)
    , m_view(view)
{ }

// ---------------------------------------------------------------- helpers

int COutlineEditor::sectionRow(const OutlineEditorSettings &s) const
{
    return g_workMode == QuizMode ? s.pageQuizRow : s.pageFirstRow;
}

// With one picture shown its side is taken wherever the point lies, and with none the left. The
// position matters only when both pages are there.
int COutlineEditor::pageSide(QPoint viewPoint) const
{
    const CViewGeometry &geometry = m_view.Geometry();
    if (!geometry.HasPicture(RightViewSide))
        return LeftSide;
    if (!geometry.HasPicture(LeftViewSide))
        return RightSide;
    return geometry.PageSideAt(viewPoint);
}

bool COutlineEditor::hasPage() const
{
    const CViewGeometry &geometry = m_view.Geometry();
    return geometry.HasPicture(LeftViewSide) || geometry.HasPicture(RightViewSide);
}

// A page without a stored grid (a blank page for a missing picture) has only
// a guessed one; dragging and key steps do not follow it, so drawing, copying
// and the position pane do not either.
const PageGrid *COutlineEditor::snapGrid(int side) const
{
    // The side is tested before it is used as an index, since g_pageGrids counts from 0 and sides
    // from 1. Callers must expect null and then leave their points unsnapped.
    if ((side != LeftSide && side != RightSide) || !g_pageGrids[side - 1].bValid
        || !m_view.Geometry().HasPicture(side))
        return nullptr;
    return &g_pageGrids[side - 1];
}

QPoint COutlineEditor::ToPicture(QPoint viewPoint, int side) const
{
    return m_view.Geometry().ViewToPicture(viewPoint, side);
}

QSize COutlineEditor::pictureSize(int side) const
{
    return m_view.Geometry().PictureSize(side);
}

// With scriptRow below 0 the tip still shows the number heading, without text or tutor part.
QString COutlineEditor::tipHtml(int row, int scriptRow) const
{
    const OutlineKey key = m_outlines.GetRowKey(row);
    const QString text
        = scriptRow >= 0 ? m_script.GetRowTextHtml(scriptRow, true, true) : QString();
    QString html = QStringLiteral("<h2>[%1.%2]</h2><br>%3")
                       .arg(key.mainNumber())
                       .arg(key.subNumber())
                       .arg(text);
    const QString tutor = scriptRow >= 0 ? m_host.TutorHtml(scriptRow) : QString();
    if (!tutor.isEmpty())
        html += QStringLiteral("<br><h2>教辅</h2>:%1").arg(tutor);
    return html;
}

// The view area covered by what m_feedback describes: band, guide lines and edited shape together.
// Whatever else gets painted from m_feedback has to be added here, or traces of it remain after a
// move.
QRect COutlineEditor::feedbackArea() const
{
    const EditorFeedback &f = m_feedback;
    QRect area;
    if (f.band == EditorFeedback::RectangleBand || f.band == EditorFeedback::EllipseBand)
        area |= f.rect;
    else if (f.band == EditorFeedback::LinesBand)
        area |= BoundingRect(f.points + QList<QPoint> { f.pointer });
    // The guide lines run over the total size, so their area is two strips 3 pixels wide crossing
    // at the pointer.
    if (f.guides) {
        const QSize total = m_view.Geometry().TotalSize();
        area |= QRect(0, f.guidePoint.y() - 1, total.width(), 3);
        area |= QRect(f.guidePoint.x() - 1, 0, 3, total.height());
    }
    if (f.editPending) {
        const CViewGeometry &g = m_view.Geometry();
        const QPoint from
            = g.PictureToView(QPoint(f.editShape.nLeft, f.editShape.nTop), f.editSide);
        const QPoint to
            = g.PictureToView(QPoint(f.editShape.nRight, f.editShape.nBottom), f.editSide);
        // The number label sits at the top-left corner, above and left.
        area |= QRect(from, to).normalized().adjusted(-40, -30, 0, 0);
    }
    // A null area stays null; widening it would make a small rectangle and cause a needless
    // repaint at the origin.
    return area.isNull() ? area : area.adjusted(-BandMargin, -BandMargin, BandMargin, BandMargin);
}

// Repaints the old and the new area together, so the former band is erased as well. The caller
// must take before while m_feedback still holds the old state.
void COutlineEditor::update(const QRect &before)
{
    const QRect after = feedbackArea();
    const QRect changed = before | after;
    if (!changed.isEmpty())
        m_view.RepaintView(changed);
}

// Copies the edit fields to the state that is painted. Call it after changing them and before
// update(), otherwise the area is worked out from the old shape.
void COutlineEditor::setFeedbackEdit()
{
    m_feedback.editPending = m_bEditPending;
    m_feedback.editShape = m_editShape;
    m_feedback.editSide = m_nEditSide;
    m_feedback.downRow = m_nDownRow;
}

void COutlineEditor::setBand(EditorFeedback::Band band)
{
    m_feedback.band = band;
    // Clearing the band drops its geometry too, so the next one cannot start with points of the
    // last.
    if (band == EditorFeedback::NoBand) {
        m_feedback.rect = QRect();
        m_feedback.points.clear();
    }
}

// The row must exist. Its shape is copied, so the list keeps the old one until ApplyShapeEdit and
// a cancelled edit has nothing to restore.
void COutlineEditor::startEditingRow(int row)
{
    m_bEditPending = true;
    m_nDownRow = -1;
    m_editShape
        = COutlineList::ParseShapeText(m_outlines.GetItemText(row, COutlineList::GeometryColumn));
    m_nEditSide = m_outlines.GetRowPageSide(row);
    // A grid drag begun on an earlier shape must not go on with this one.
    m_dragStarted = false;
    setFeedbackEdit();
}

ShapeAdjustContext COutlineEditor::adjustContext(const OutlineEditorSettings &s) const
{
    ShapeAdjustContext context;
    context.projectKind = s.projectKind;
    context.editSide = m_nEditSide;
    context.grids = g_pageGrids;
    context.settings = s.grid;
    return context;
}

void COutlineEditor::adjust(int op, int dx, int dy)
{
    AdjustShape(&m_editShape, op, dx, dy, adjustContext(settings()));
    // The next grid drag has to start from the shape as it is now. Going on from the old
    // m_dragStartShape would lose this key or wheel step.
    m_dragStarted = false;
    // A moved shape is a change the save question must know of, though it
    // reaches its row only when the edit is applied.
    m_host.MarkModified();
}

// ---------------------------------------------------------------- edit state

void COutlineEditor::CancelEdit()
{
    // Both the area and the pending flag are taken before the reset, which wipes what they are
    // derived from.
    const QRect before = feedbackArea();
    // A cancelled edit shows its outline back where it was, which may lie
    // outside the moved shape's area.
    const bool editWasShown = m_bEditPending;
    // Also drops the points collected for a triangle or polygon, so drawing starts again from the
    // first one.
    m_bEditPending = false;
    m_bButtonDown = false;
    m_bDragged = false;
    m_nPoints = 0;
    m_clickPoints.clear();
    m_bEditMoved = false;
    setBand(EditorFeedback::NoBand);
    setFeedbackEdit();
    // A tip or a shown edit calls for the whole view; a band alone needs just the area it covered.
    if (!m_feedback.tipText.isEmpty() || editWasShown) {
        m_feedback.tipText.clear();
        m_view.RepaintView();
        return;
    }
    update(before);
}

void COutlineEditor::HideTip()
{
    if (m_feedback.tipText.isEmpty())
        return;
    m_feedback.tipText.clear();
    m_view.RepaintView();
}

// Ending the edit this way does not write the shape to its row. Use CommitPendingEdit to keep it.
void COutlineEditor::SetEditPending(bool pending)
{
    const QRect before = feedbackArea();
    m_bEditPending = pending;
    if (!pending) {
        m_bEditMoved = false;
        m_clickPoints.clear();
    }
    setFeedbackEdit();
    update(before);
}

void COutlineEditor::CommitPendingEdit()
{
    if (!m_bEditPending)
        return;
    // Must run before the pending state is ended. If the overlap question is answered No, the edit
    // is already cancelled and the next call merely leaves it ended.
    ApplyShapeEdit(m_editShape, m_nEditSide);
    SetEditPending(false);
}

// ---------------------------------------------------------------- queries

int COutlineEditor::HitTestOutline(QPoint viewPoint) const
{
    // The point is converted to picture pixels of the page it lies on, so it can be compared with
    // rows of that side alone. Where outlines overlap, the first one in list order wins; -1 means
    // none was hit.
    const int side = pageSide(viewPoint);
    const QPoint picture = ToPicture(viewPoint, side);
    for (int row = 0; row < m_outlines.GetItemCount(); ++row) {
        if (m_outlines.GetRowPageSide(row) != side)
            continue;
        ShapeGeometry shape;
        if (m_outlines.GetRowShape(row, &shape) && HitTestShape(picture.x(), picture.y(), shape))
            return row;
    }
    return -1;
}

bool COutlineEditor::PointsOnOnePage(QPoint p1, QPoint p2, QPoint p3) const
{
    const CViewGeometry &geometry = m_view.Geometry();
    // With a single picture shown the points cannot lie on different pages.
    if (!geometry.HasPicture(LeftViewSide) || !geometry.HasPicture(RightViewSide))
        return true;
    if (pageSide(p1) != pageSide(p2))
        return false;
    // A third point with a 0 in either coordinate counts as not given.
    if (p3.x() != 0 && p3.y() != 0)
        return pageSide(p1) == pageSide(p3);
    return true;
}

// Returns the first row on the side that intersects, or -1. The shape must not be in the list yet,
// or it would find itself.
int COutlineEditor::FindIntersectingRow(const ShapeGeometry &shape, int side) const
{
    for (int row = 0; row < m_outlines.GetItemCount(); ++row) {
        ShapeGeometry other;
        if (m_outlines.GetRowPageSide(row) == side && m_outlines.GetRowShape(row, &other)
            && ShapesIntersect(shape, other))
            return row;
    }
    return -1;
}

int COutlineEditor::FindIntersectingRowExcept(
    const ShapeGeometry &shape, int side, OutlineKey skip) const
{
    for (int row = 0; row < m_outlines.GetItemCount(); ++row) {
        ShapeGeometry other;
        // Skipped by number and not by row, so further outlines carrying the same number are left
        // out too.
        if (m_outlines.GetRowKey(row) == skip || m_outlines.GetRowPageSide(row) != side)
            continue;
        if (m_outlines.GetRowShape(row, &other) && ShapesIntersect(shape, other))
            return row;
    }
    return -1;
}

// Fills in the numbers and returns -1 when there is none to give; the callers test just for that.
// On -1 the two outputs are left unset.
int COutlineEditor::GetNextOutlineNumber(int *mainNumber, int *subNumber, int query) const
{
    const OutlineEditorSettings s = settings();
    const int count = m_outlines.GetItemCount();
    const int anchor = m_host.SelectionAnchor();
    // Refers to the selection anchor if it is a valid row, else to the last row. An empty list
    // gives 0, which is why count is tested before a cell is read.
    const int reference = anchor >= 0 && anchor < count ? anchor : std::max(count - 1, 0);
    int selMain = -1;
    int selSub = -1;
    if (count > 0) {
        const QString number = m_outlines.GetItemText(reference, COutlineList::NumberColumn);
        selMain = ParseOutlineNumberPart(number, true);
        selSub = ParseOutlineNumberPart(number, false);
    }
    const int section = m_script.FindSectionRow(s.lastPage, g_workMode == StudyMode ? 0 : 1, 0);

    if (query == SameNumberQuery) {
        // With no outline there is no number to repeat.
        if (count == 0 || selMain < 0)
            return -1;
        *mainNumber = selMain;
        *subNumber = std::max(selSub, 0);
        return reference;
    }
    if (query == NextSubQuery) {
        // Needs a reference outline that has a sub number and is not the last row.
        if (count == 0 || selSub <= 0 || reference == count - 1)
            return -1;
        int main = selMain;
        int sub = selSub + 1;
        // Looks for the next sub number in the script. After 3.2 it wants 3.3; if it meets 4.1
        // first, main number 3 has no further part and 4.1 is taken instead.
        if (section >= 0) {
            for (int row = section + 1; row < m_script.GetItemCount(); ++row) {
                const QString text = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
                // The next section keyword ends the search, so numbers of another page or part are
                // not offered.
                if (IsSectionKeyword(text))
                    return -1;
                const int rowMain = ParseOutlineNumberPart(text, true);
                const int rowSub = ParseOutlineNumberPart(text, false);
                if (rowMain > main) {
                    main = rowMain;
                    sub = rowSub;
                    break;
                }
                if (rowMain == main && rowSub == sub)
                    break;
            }
        }
        *mainNumber = main;
        *subNumber = std::max(sub, 0);
        return reference + 1;
    }
    if (section < 0)
        return -1;
    for (int row = section + 1; row < m_script.GetItemCount(); ++row) {
        const QString text = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (text.isEmpty())
            continue;
        // Reaching the next section means each usable number of this one already has an outline.
        if (IsSectionKeyword(text))
            return -1;
        const int rowMain = ParseOutlineNumberPart(text, true);
        const int rowSub = ParseOutlineNumberPart(text, false);
        if (rowMain < 0 || rowSub < 0)
            continue;
        // The first script number without a row in the list is the one to draw next, so gaps left
        // by deleted outlines are filled first.
        if (m_outlines.FindRow(rowMain, rowSub) < 0) {
            *mainNumber = rowMain;
            *subNumber = rowSub;
            return reference;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- operations

void COutlineEditor::SelectOutline(int row)
{
    // Both page views follow the list's current row: each shows the text and
    // scrolls, even when the other one already made the row current.
    if (row != m_host.CurrentRow())
        m_host.SetCurrentRow(row);
    // Comes after the call above, so an invalid row still changes the current row but shows no tip
    // and does not scroll.
    if (row < 0 || row >= m_outlines.GetItemCount())
        return;
    const OutlineEditorSettings s = settings();
    const OutlineKey key = m_outlines.GetRowKey(row);
    const int scriptRow = m_script.FindOutlineRowAfter(sectionRow(s), key.value);
    ShapeGeometry shape;
    m_outlines.GetRowShape(row, &shape);
    const int side = m_outlines.GetRowPageSide(row);
    const CViewGeometry &g = m_view.Geometry();
    const QRect box(g.PictureToView(QPoint(shape.nLeft, shape.nTop), side),
        g.PictureToView(QPoint(shape.nRight, shape.nBottom), side));
    // The row is kept at 0 or above for this call. Text fetched for a missing script row is thrown
    // away below.
    const QString text = m_script.GetRowTextHtml(std::max(scriptRow, 0), true, true);
    m_feedback.tipText = QStringLiteral("<h2>[%1.%2]</h2><br>%3")
                             .arg(key.mainNumber())
                             .arg(key.subNumber())
                             .arg(scriptRow >= 0 ? text : QString());
    m_feedback.tipPoint = box.topLeft();

    const QRect visible = m_view.VisibleRect();
    const QPoint maximum = m_view.MaxScroll();
    const bool above = box.bottom() <= visible.top();
    const bool below = box.top() >= visible.bottom();
    // Scrolls when the box lies wholly outside the visible part, and then to the end of that axis,
    // not to the box itself. A box beyond the right and lower border gives the maximum of both
    // axes; an axis on which it is visible keeps its position.
    QPoint target = visible.topLeft();
    if (box.right() <= visible.left())
        target = QPoint(0, above ? 0 : below ? maximum.y() : target.y());
    else if (box.left() >= visible.right())
        target = QPoint(maximum.x(), above ? 0 : below ? maximum.y() : target.y());
    else
        target.setY(above ? 0 : below ? maximum.y() : target.y());
    if (target != visible.topLeft())
        m_view.ScrollTo(target);
    m_view.RepaintView();
}

// Writes the shape to the host's current row, so that row must still be the edited one when this
// is called. False means nothing was written, and the edit is cancelled by then.
bool COutlineEditor::ApplyShapeEdit(const ShapeGeometry &shape, int side)
{
    const OutlineEditorSettings s = settings();
    ShapeGeometry edited = shape;
    // The value 0 is the one that fits the shape to its page; with others it is stored as given.
    if (s.snapOnEdit == 0) {
        // The corners step 2 pixels inwards so that a rectangle already on
        // the grid keeps its cells when widened to whole cells. Other shapes
        // keep their points: for an ellipse they are its centre and radii.
        // A page without a grid has none to widen to: there the step would
        // only shrink the rectangle's points at every edit.
        if (s.projectKind == kProjectPointReadMachine && edited.nType == ShapeRectangle
            && snapGrid(side)) {
            edited.nX1 = qint16(edited.nX1 + 2);
            edited.nY1 = qint16(edited.nY1 + 2);
            edited.nX2 = qint16(edited.nX2 - 2);
            edited.nY2 = qint16(edited.nY2 - 2);
        }
        // Left first and then right, the same order as g_pageGrids.
        const QSize sizes[2] = { pictureSize(LeftSide), pictureSize(RightSide) };
        ClampShapeToPage(&edited, side, sizes, g_pageGrids, s.grid, s.device);
    }
    const int row = m_host.CurrentRow();
    if (row < 0 || row >= m_outlines.GetItemCount()) {
        CancelEdit();
        return false;
    }
    // Asked about the clamped shape, which is the one to be stored. The row's own number is left
    // out, as its old shape would nearly match the new one.
    if (!continueDespite(FindIntersectingRowExcept(edited, side, m_outlines.GetRowKey(row))))
        return false;
    // Taken while the edit is still shown, so the repaint covers the place it disappears from.
    const QRect before = feedbackArea();
    m_outlines.SetRowShape(row, edited);
    m_host.OutlinesEdited();
    m_clickPoints.clear();
    m_bEditPending = false;
    m_bEditMoved = false;
    setFeedbackEdit();
    update(before);
    return true;
}

// Takes the result of a FindIntersectingRow search, where a negative row means no conflict. After
// No the edit or drawing is already cancelled, so callers just return.
bool COutlineEditor::continueDespite(int intersectingRow)
{
    // Only a question: the author may keep outlines that overlap.
    if (intersectingRow < 0)
        return true;
    const QString question = Tr("当前勾勒与勾勒(%1)<br>:勾勒号=(%2)相交,是否继续?")
                                 .arg(intersectingRow)
                                 .arg(m_outlines.GetRowKey(intersectingRow).mainNumber());
    if (m_host.showMessage(
            question, OutlinePrompter::YesNo | OutlinePrompter::IconQuestion, Tr("温馨提示"), true)
        == OutlinePrompter::IdYes)
        return true;
    CancelEdit();
    return false;
}

// The shape is put into the record first, so the dialog shows it. With the dialog switched off the
// record goes through as it is; a false result means the edit has been cancelled.
bool COutlineEditor::EditOutlineProperties(const ShapeGeometry &shape, OutlineRecord *record)
{
    record->geo = shape;
    if (!settings().showOutlineInfoBox)
        return true;
    if (m_host.EditOutlineRegion(record))
        return true;
    CancelEdit();
    return false;
}

// Works on the type already set in shape. Clicks replace its points one after the other, so with
// fewer clicks than corners the remaining corners keep their old places.
void COutlineEditor::BuildShapeFromGridClicks(ShapeGeometry *shape) const
{
    const int n = std::min<int>(4, m_clickPoints.size());
    QList<QPoint> points;
    // Each click is converted with the page it was made on.
    for (int i = 0; i < n; ++i)
        points.append(ToPicture(m_clickPoints[i], pageSide(m_clickPoints[i])));
    if (shape->nType == ShapeEllipse) {
        // One click cannot make an ellipse: it waits for the second point.
        if (n < 2)
            return;
        // The two clicks are opposite corners of the ellipse's box. From (10,20) and (50,40) come
        // the centre (30,30), the radii 20 and 10, and the box 10..50 by 20..40.
        const QPoint a = points[0];
        const QPoint b = points[1];
        shape->nX1 = qint16((a.x() + b.x()) / 2);
        shape->nY1 = qint16((a.y() + b.y()) / 2);
        shape->nX2 = qint16(std::abs(a.x() - b.x()) / 2);
        shape->nY2 = qint16(std::abs(a.y() - b.y()) / 2);
        SetBoxFromPoints(shape, { a, b });
        return;
    }
    qint16 *xs[4] = { &shape->nX1, &shape->nX2, &shape->nX3, &shape->nX4 };
    qint16 *ys[4] = { &shape->nY1, &shape->nY2, &shape->nY3, &shape->nY4 };
    // More than four clicks leave the points as they are, and just the bounds are worked out
    // again.
    if (m_clickPoints.size() <= 4) {
        for (int i = 0; i < n; ++i) {
            *xs[i] = qint16(points[i].x());
            *ys[i] = qint16(points[i].y());
        }
    }
    // Bounds come from as many points as the type has: two for a rectangle, three for a triangle,
    // four for a polygon.
    QList<QPoint> extent { QPoint(shape->nX1, shape->nY1), QPoint(shape->nX2, shape->nY2) };
    if (shape->nType == ShapeTriangle || IsPolygonType(shape->nType))
        extent.append(QPoint(shape->nX3, shape->nY3));
    if (IsPolygonType(shape->nType))
        extent.append(QPoint(shape->nX4, shape->nY4));
    SetBoxFromPoints(shape, extent);
    // Corners clicked in any order still make the rectangle's top-left and
    // bottom-right corners.
    if (shape->nType == ShapeRectangle
        && (shape->nLeft != shape->nX1 || shape->nTop != shape->nY1)) {
        // Clicks at (50,40) and then (10,20) have the bounds 10, 20, 50, 40, and these become the
        // two corners.
        shape->nX1 = shape->nLeft;
        shape->nY1 = shape->nTop;
        shape->nX2 = shape->nRight;
        shape->nY2 = shape->nBottom;
    }
}

// Takes the attributes, voices and text from the script block at scriptRow, so the caller has to
// find that row first.
int COutlineEditor::insertOutline(const OutlineRecord &record, int scriptRow, bool askDuplicates)
{
    const QString attributes = m_script.GetBlockAttributes(scriptRow, true);
    const QString voices = m_script.GetBlockVoices(scriptRow, true);
    const QString text = m_script.GetBlockText(scriptRow);
    const int row
        = m_outlines.InsertOutline(record.key(), attributes, voices, text, record, askDuplicates);
    // A negative row means nothing was inserted, and then neither the insert history nor the host
    // hears of it.
    if (row >= 0) {
        m_outlines.PushInsertedRow(row);
        m_host.OutlinesEdited();
    }
    return row;
}

bool COutlineEditor::NewWholePageOutline()
{
    const OutlineEditorSettings s = settings();
    // The page is the one on which the mouse button last went down.
    const int side = pageSide(m_ptDown);
    const QSize size = pictureSize(side);
    if (size.isEmpty())
        return false;
    ShapeGeometry shape;
    shape.nType = ShapeRectangle;
    shape.nRight = shape.nX2 = qint16(size.width());
    shape.nBottom = shape.nY2 = qint16(size.height());
    int mainNumber = 0;
    int subNumber = 0;
    // Done before the record is filled, since a page whose numbers are used up takes no further
    // outline.
    if (GetNextOutlineNumber(&mainNumber, &subNumber, 0) == -1) {
        m_host.showMessage(Tr("当前页没有勾勒了"), OutlinePrompter::Ok, Tr("提示"));
        return false;
    }
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(mainNumber, subNumber).value;
    record.nSide = side;
    record.bShow = 1;
    record.nMode = g_workMode;
    record.nGridLeft = g_pageGrids[side - 1].rcGrid.left;
    record.nGridTop = g_pageGrids[side - 1].rcGrid.top;
    record.geo = shape;
    // Set before the dialog and once more from the edited record afterwards.
    g_curOutline = record;
    if (!EditOutlineProperties(shape, &record))
        return false;
    g_curOutline = record;
    // Looked up after the dialog, because the number may have been changed there.
    const int scriptRow = m_script.FindOutlineRowWrapped(sectionRow(s), record.nNumber);
    const int row = insertOutline(record, scriptRow, true);
    m_host.SetCurrentRow(row);
    m_view.RepaintView();
    return row >= 0;
}

// ---------------------------------------------------------------- mouse

void COutlineEditor::OnLButtonDown(QPoint viewPoint, Qt::KeyboardModifiers modifiers)
{
    // Reset ahead of the early return, so a release without a valid press cannot pass for a drag.
    m_bDragged = false;
    // An empty view has nothing to draw on, select or edit.
    if (g_workMode == CutOutMode || !hasPage())
        return;
    const QRect before = feedbackArea();
    m_ptDown = m_ptLast = viewPoint;
    m_dragStarted = false;
    m_bButtonDown = true;
    m_nDownRow = -1;
    const OutlineEditorSettings s = settings();
    // In this mode Shift and a click choose the outline, and the plain clicks that follow set its
    // new points one by one. OnLButtonUp applies the shape when there are enough.
    if (s.editOutlineMode == 2) {
        if (modifiers & Qt::ShiftModifier) {
            m_bEditPending = true;
            m_feedback.tipText.clear();
            // Points left from an earlier choice would count towards the new shape.
            m_clickPoints.clear();
            const int row = HitTestOutline(viewPoint);
            m_host.SetCurrentRow(row);
            if (row >= 0) {
                m_editShape = COutlineList::ParseShapeText(
                    m_outlines.GetItemText(row, COutlineList::GeometryColumn));
                m_nEditSide = m_outlines.GetRowPageSide(row);
            }
            setFeedbackEdit();
            m_view.RepaintView();
            return;
        }
        if (m_bEditPending) {
            // The click goes into the list before the shape is built, so the view shows the result
            // at once.
            m_clickPoints.append(viewPoint);
            BuildShapeFromGridClicks(&m_editShape);
            setFeedbackEdit();
            update(before);
            return;
        }
    } else if (m_bEditPending) {
        // The press still counts: it has set m_ptLast, from which dragEdit measures the first
        // move.
        return;
    }
    // The press sets the first corner unless two or more are already collected. Later presses must
    // not overwrite it.
    if ((s.shape == TriangleTool || s.shape == PolygonTool) && m_nPoints <= 1) {
        m_points[0] = viewPoint;
        m_nPoints = 1;
    }
    const int row = HitTestOutline(viewPoint);
    m_host.SetCurrentRow(row);
    if (row >= 0) {
        // The list row is selected as well just in this text mode; the script row follows the hit
        // in each mode.
        if (s.outlineTextMode == 2)
            m_host.SelectListRow(row);
        m_host.SelectScriptRow(
            m_script.FindOutlineRowWrapped(sectionRow(s), m_outlines.GetRowKey(row).value));
        m_nDownRow = row;
    }
    setFeedbackEdit();
    m_view.RepaintView();
}

// Fills the two status panes: the pointer in picture pixels, with its grid cell in a point-read
// project, and a corner of the right page's grid.
void COutlineEditor::showPosition(QPoint viewPoint, const OutlineEditorSettings &s)
{
    if (!hasPage()) {
        m_host.SetStatusText(EditorPane::Point, QString());
        m_host.SetStatusText(EditorPane::Centre, QString());
        return;
    }
    const int side = pageSide(viewPoint);
    const QPoint p = ToPicture(viewPoint, side);
    const bool left = side == LeftSide;
    QString text = (left ? Tr("左图(%1,%2)") : Tr("右图(%1,%2)")).arg(p.x()).arg(p.y());
    if (s.projectKind == kProjectPointReadMachine) {
        const double cw = s.grid.cellWidth;
        const double ch = s.grid.cellHeight;
        const PageGrid *grid = snapGrid(side);
        // Tested before the divisions below.
        if (cw == 0 || ch == 0) {
            text.clear();
        } else if (grid) {
            // Rows are counted back from the lower grid edge. With 50 rows, bottom 1000 and cells
            // 20 high, y 510 gives 50 - 24.5, cut to row 25.
            const int row = int(std::trunc(grid->nRows - (grid->rcGrid.bottom - p.y()) / ch));
            // The left page counts from its right edge: 30 columns, right edge 900, cells 20 wide
            // and x 850 give 30 - 2 - 1 = 27. The right page counts from its left edge: with left
            // 100, x 150 gives 2.
            const int column = left
                ? grid->nCols - int(std::trunc((grid->rcGrid.right - p.x()) / cw)) - 1
                : int(std::trunc((p.x() - grid->rcGrid.left) / cw));
            text = (left ? Tr("左图(%1,%2);网格:(%3,%4)") : Tr("右图(%1,%2);网格:(%3,%4)"))
                       .arg(p.x())
                       .arg(p.y())
                       .arg(column)
                       .arg(row);
        }
    }
    m_host.SetStatusText(EditorPane::Point, text);
    const PageGrid *right = snapGrid(RightSide);
    m_host.SetStatusText(EditorPane::Centre,
        right ? QStringLiteral("x = %1, y = %2").arg(right->rcGrid.left).arg(right->rcGrid.bottom)
              : QString());
}

// Ends a drawing that cannot go on; the collected points are gone afterwards.
void COutlineEditor::refusePoints(const QString &text)
{
    m_host.showMessage(text, OutlinePrompter::Ok, Tr("提示"));
    CancelEdit();
}

void COutlineEditor::moveBand(QPoint viewPoint)
{
    const OutlineEditorSettings s = settings();
    // Tells OnLButtonUp that the pointer moved, without which a release is treated as a click.
    m_bDragged = true;
    switch (s.shape) {
    case RectangleTool:
    case EllipseTool:
        // An ellipse across two pages is refused during the move already. A rectangle may cross,
        // since finishDrawing can cut it in two.
        if (s.shape == EllipseTool && !PointsOnOnePage(m_ptDown, viewPoint)) {
            refusePoints(Tr("Pictavo暂时没有处理椭圆跨页"));
            return;
        }
        setBand(
            s.shape == EllipseTool ? EditorFeedback::EllipseBand : EditorFeedback::RectangleBand);
        m_feedback.rect = QRect(m_ptDown, viewPoint).normalized();
        break;
    case TriangleTool:
    case PolygonTool: {
        // Counts at least one fixed point, because the press itself serves as the first until a
        // release adds more.
        const int n = std::max(m_nPoints, 1);
        if (m_nPoints <= 1)
            m_points[0] = m_ptDown;
        if (s.shape == TriangleTool) {
            // The third argument is passed once two corners are fixed, so the pointer is then
            // checked together with both of them.
            const bool onePage = n <= 1 ? PointsOnOnePage(m_points[0], viewPoint)
                                        : PointsOnOnePage(m_points[0], m_points[1], viewPoint);
            if (!onePage) {
                refusePoints(Tr("三角形不能跨页勾勒,请重新勾勒"));
                return;
            }
        }
        setBand(EditorFeedback::LinesBand);
        // At most three corners are fixed, and the pointer stands for the next one.
        m_feedback.points = QList<QPoint>(m_points, m_points + std::min(n, 3));
        m_feedback.pointer = viewPoint;
        // From two fixed corners on the pointer also closes the outline back to the first.
        m_feedback.closeToFirst = n >= 2;
        break;
    }
    default:
        break;
    }
    m_ptLast = viewPoint;
}

void COutlineEditor::hover(
    QPoint viewPoint, Qt::KeyboardModifiers modifiers, const OutlineEditorSettings &s)
{
    const int row = HitTestOutline(viewPoint);
    const int previous = m_host.CurrentRow();
    // Nothing is done while the pointer stays on the same outline, so the tip is not rebuilt and
    // the view not repainted at each move.
    if (row == previous)
        return;
    m_host.SetCurrentRow(row);
    // The anchor is what GetNextOutlineNumber takes as its reference, so with Ctrl held the
    // hovered outline becomes the one whose number is repeated.
    if (modifiers & Qt::ControlModifier)
        m_host.SetSelectionAnchor(row);
    if (row >= 0) {
        const OutlineKey key = m_outlines.GetRowKey(row);
        // Two rows can carry one number, as the halves of a rectangle across both pages do. Moving
        // between them leaves the tip as it is. The old row is range-checked before its key is
        // read.
        const bool sameKey = previous >= 0 && previous < m_outlines.GetItemCount()
            && m_outlines.GetRowKey(previous) == key;
        if (!sameKey) {
            const int scriptRow = m_script.FindOutlineRowAfter(sectionRow(s), key.value);
            if (s.outlineTextMode == 0) {
                m_feedback.tipText = tipHtml(row, scriptRow);
                m_feedback.tipPoint = viewPoint;
            } else if (s.outlineTextMode == 1) {
                m_host.SetTitleSuffix(
                    QStringLiteral("[%1.%2]:%3")
                        .arg(key.mainNumber())
                        .arg(key.subNumber())
                        .arg(scriptRow >= 0 ? m_script.GetBlockText(scriptRow) : QString()));
            }
        } else if (s.outlineTextMode == 1) {
            m_host.SetTitleSuffix(QString());
        }
        // In this mode resting on an outline is enough to begin its edit; no click is needed.
        if (s.editOutlineMode == 1)
            startEditingRow(row);
    } else {
        m_feedback.tipText.clear();
        if (s.outlineTextMode == 1)
            m_host.SetTitleSuffix(QString());
    }
    m_view.RepaintView();
}

// Follows the pointer while an edit is pending. In mode 0 the shape moves with it, in mode 1 the
// edit passes to the outline below it, and in mode 2 moves do nothing.
void COutlineEditor::dragEdit(
    QPoint viewPoint, Qt::KeyboardModifiers modifiers, const OutlineEditorSettings &s)
{
    if (s.editOutlineMode == 0) {
        const QRect before = feedbackArea();
        const Qt::KeyboardModifiers handles = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
        const ShapeAdjustContext context = adjustContext(s);
        // A shape that snaps is moved from where its drag began by the whole
        // way the pointer went: it goes by whole cells, the same either way,
        // and a pointer that wavers does not start the drag anew. Other
        // shapes follow the pointer step by step.
        const bool onGrid = SnapsToGrid(m_editShape, context);
        // A change of Shift or Ctrl starts the drag anew from the present shape, as the same way
        // then means another operation.
        if (onGrid && (!m_dragStarted || handles != m_dragHandles)) {
            m_dragStarted = true;
            m_dragStartShape = m_editShape;
            // The previous pointer position and not the present one, so the move of this event is
            // included.
            m_dragStartPoint = m_ptLast;
            m_dragHandles = handles;
        }
        const QPoint from = onGrid ? m_dragStartPoint : m_ptLast;
        // Both ends are converted and then subtracted, which leaves the distance in picture pixels
        // of the edited page.
        const QPoint delta = ToPicture(viewPoint, m_nEditSide) - ToPicture(from, m_nEditSide);
        int dx = delta.x();
        int dy = delta.y();
        m_ptLast = viewPoint;
        // A free shape needs a whole pixel of movement. On the grid the way is measured from the
        // start, so coming back to it must put the shape back too.
        if (!onGrid && dx == 0 && dy == 0)
            return;
        const int op = DragOperation(handles, &dx, &dy);
        if (handles)
            m_nDragOp = op;
        if (!onGrid) {
            adjust(op, dx, dy);
        } else if (const ShapeGeometry moved
                   = DragShapeOnGrid(m_dragStartShape, op, dx, dy, context);
                   moved != m_editShape) {
            m_editShape = moved;
            m_host.MarkModified();
        }
        setFeedbackEdit();
        update(before);
        return;
    }
    if (s.editOutlineMode != 1)
        return;
    const int row = HitTestOutline(viewPoint);
    if (row == m_host.CurrentRow())
        return;
    // Has to run before the current row is changed below, because ApplyShapeEdit writes to the
    // current row. It is needed when the shape was moved by keys, which sets m_bEditMoved.
    if (m_bEditMoved) {
        ApplyShapeEdit(m_editShape, m_nEditSide);
        m_bEditPending = false;
    }
    if (modifiers & Qt::ControlModifier)
        m_host.SetSelectionAnchor(row);
    m_bEditPending = true;
    // On an outline the edit starts afresh there; on empty ground the pending state set above is
    // taken back.
    if (row >= 0) {
        m_host.SetCurrentRow(row);
        if (s.outlineTextMode == 0) {
            const int scriptRow
                = m_script.FindOutlineRowAfter(sectionRow(s), m_outlines.GetRowKey(row).value);
            m_feedback.tipText = tipHtml(row, scriptRow);
            m_feedback.tipPoint = viewPoint;
        } else {
            m_feedback.tipText.clear();
        }
        startEditingRow(row);
    } else {
        m_feedback.tipText.clear();
        m_host.SetCurrentRow(-1);
        m_bEditPending = false;
    }
    setFeedbackEdit();
    m_view.RepaintView();
}

void COutlineEditor::OnMouseMove(
    QPoint viewPoint, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    Q_UNUSED(buttons)
    const OutlineEditorSettings s = settings();
    if (!s.projectOpen)
        return;
    // Shown before the returns below, so the panes are kept up in cut-out mode and cleared in an
    // empty view.
    showPosition(viewPoint, s);
    if (g_workMode == CutOutMode || !hasPage())
        return;
    const QRect before = feedbackArea();
    const bool guides = m_heldKeys.contains(Qt::Key_Z) && s.zShowsGuideLines;
    m_feedback.guides = guides;
    m_feedback.guidePoint = viewPoint;

    // A triangle or polygon with corners already set follows the pointer with the button up, as
    // its later points come from single clicks.
    const bool drawing = m_bButtonDown || (s.shape == TriangleTool && m_nPoints == 2)
        || (s.shape == PolygonTool && m_nPoints >= 2);
    if (m_bEditPending) {
        // Repaints the moved guide lines first, since dragEdit takes an area of its own that would
        // miss their old place.
        update(before);
        dragEdit(viewPoint, modifiers, s);
        return;
    }
    if (drawing) {
        moveBand(viewPoint);
        update(before);
        return;
    }
    update(before);
    hover(viewPoint, modifiers, s);
}

void COutlineEditor::OnLButtonUp(
    QPoint viewPoint, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    if (g_workMode == CutOutMode)
        return;
    m_bButtonDown = false;
    if (!hasPage())
        return;
    const OutlineEditorSettings s = settings();
    if (s.editOutlineMode == 2 && m_bEditPending) {
        // Works on a copy, so m_editShape stays what the view shows until the edit is applied.
        ShapeGeometry shape = m_editShape;
        BuildShapeFromGridClicks(&shape);
        const int type = m_editShape.nType;
        // Three clicks for a triangle, four for a polygon, and two opposite corners for a
        // rectangle or ellipse. Until then the edit stays pending.
        const int needed = type == ShapeTriangle ? 3 : IsPolygonType(type) ? 4 : 2;
        if (m_clickPoints.size() >= needed)
            ApplyShapeEdit(shape, m_nEditSide);
        return;
    }
    const QRect before = feedbackArea();
    m_feedback.guides = false;
    QPoint p1 = m_ptDown;
    QPoint p2 = viewPoint;
    // Sorted so that a drag in either direction runs from top left to bottom right. Triangles and
    // polygons keep their points as drawn.
    if (s.shape == RectangleTool || s.shape == EllipseTool) {
        p1 = QPoint(std::min(m_ptDown.x(), viewPoint.x()), std::min(m_ptDown.y(), viewPoint.y()));
        p2 = QPoint(std::max(m_ptDown.x(), viewPoint.x()), std::max(m_ptDown.y(), viewPoint.y()));
    }
    // Both sides must exceed 10 view pixels, so 11 x 11 is a drawing while 40 x 8 counts as a
    // click.
    const bool dragged
        = m_bDragged && std::abs(p2.x() - p1.x()) > 10 && std::abs(p2.y() - p1.y()) > 10;
    // Once corners are collected a plain click is enough for the next one, without a minimum
    // distance.
    const bool collecting
        = (s.shape == TriangleTool && m_nPoints == 2) || (s.shape == PolygonTool && m_nPoints >= 2);
    if (!(dragged || collecting) || m_bEditPending) {
        if (!collecting)
            setBand(EditorFeedback::NoBand);
        m_bDragged = false;
        update(before);
        return;
    }
    finishDrawing(p1, p2, modifiers, buttons, s);
    update(before);
}

// Returns true when an outline was inserted. False may also mean that a triangle or polygon still
// waits for corners, so it is not a sign of failure.
bool COutlineEditor::finishDrawing(QPoint p1, QPoint p2, Qt::KeyboardModifiers modifiers,
    Qt::MouseButtons buttons, const OutlineEditorSettings &s)
{
    if (!PointsOnOnePage(p1, p2)) {
        if (m_host.showMessage(Tr("勾勒坐标不在同一个页面里，是否继续?"),
                OutlinePrompter::YesNo | OutlinePrompter::IconQuestion, Tr("温馨提示"), true)
            != OutlinePrompter::IdYes) {
            CancelEdit();
            return false;
        }
    }
    // Triangles and polygons take their points one release at a time.
    if (s.shape == TriangleTool) {
        // The first drag gives two corners, the press and the release. The next release gives the
        // third and lets the drawing go on below.
        if (m_nPoints <= 1) {
            m_points[std::max(m_nPoints, 1)] = p2;
            m_nPoints = 2;
            return false;
        }
        m_points[2] = p2;
        m_nPoints = 3;
    } else if (s.shape == PolygonTool) {
        // Takes three releases: with count 1 the point goes to index 1, with 2 to index 2, and
        // with 3 to index 3, which completes the polygon.
        m_points[std::clamp(m_nPoints, 1, 3)] = p2;
        if (m_nPoints <= 2) {
            m_nPoints = std::max(m_nPoints, 1) + 1;
            return false;
        }
        m_nPoints = 4;
    }
    setBand(EditorFeedback::NoBand);

    const bool ctrl = modifiers & Qt::ControlModifier;
    // Right or middle button held at the release asks for the next sub number and goes before
    // Ctrl, which repeats a number.
    const int query = (buttons & (Qt::RightButton | Qt::MiddleButton)) ? NextSubQuery
        : ctrl                                                         ? SameNumberQuery
                                                                       : 0;
    int mainNumber = 0;
    int subNumber = 0;
    if (GetNextOutlineNumber(&mainNumber, &subNumber, query) == -1) {
        refusePoints(Tr("该页不需要勾勒了"));
        return false;
    }
    OutlineRecord record;
    record.nNumber = OutlineKey::fromParts(mainNumber, subNumber).value;

    // Sides and picture pixels: a rectangle that starts on the left page and
    // ends on the right one is cut at the left picture's edge.
    const int side = pageSide(p1);
    // Holds for a drag in either direction, because p1 is the left one of the two for a rectangle.
    const bool crosses = side == LeftSide && pageSide(p2) == RightSide;
    const int endSide = crosses ? RightSide : side;
    QPoint a = ToPicture(p1, side);
    QPoint b = ToPicture(p2, endSide);
    // Just outlines without a sub number are snapped; parts such as 3.2 keep the pixels they were
    // drawn with. Each end uses the grid of its own page, and a page without one leaves it alone.
    if (s.projectKind == kProjectPointReadMachine && subNumber == 0) {
        if (const PageGrid *startGrid = snapGrid(side))
            a = QPoint(SnapXToGrid(a.x(), startGrid->rcGrid, s.grid.cellWidth, true),
                SnapYToGrid(a.y(), startGrid->rcGrid, s.grid.cellHeight, true));
        if (const PageGrid *endGrid = snapGrid(endSide))
            b = QPoint(SnapXToGrid(b.x(), endGrid->rcGrid, s.grid.cellWidth, false),
                SnapYToGrid(b.y(), endGrid->rcGrid, s.grid.cellHeight, false));
    }
    ShapeGeometry last;
    if (s.copyMode != 0 && m_outlines.GetLastInsertedShape(&last)) {
        // The size is taken before either end is moved, since it is needed to carry the other end
        // along.
        const int w = b.x() - a.x();
        const int h = b.y() - a.y();
        if (m_heldKeys.contains(Qt::Key_J)) {
            b.setX(last.nLeft);
            if (last.nLeft < a.x())
                a.setX(last.nLeft - w);
        }
        if (m_heldKeys.contains(Qt::Key_L)) {
            a.setX(last.nRight);
            if (last.nRight > b.x())
                b.setX(last.nRight + w);
        }
        if (m_heldKeys.contains(Qt::Key_I)) {
            b.setY(last.nTop);
            if (last.nTop < a.y())
                a.setY(last.nTop - h);
        }
        if (m_heldKeys.contains(Qt::Key_K)) {
            a.setY(last.nBottom);
            if (last.nBottom > b.y())
                b.setY(last.nBottom + h);
        }
    }

    ShapeGeometry &shape = record.geo;
    switch (s.shape) {
    case RectangleTool:
        shape.nType = ShapeRectangle;
        shape.nX1 = qint16(a.x());
        shape.nY1 = qint16(a.y());
        shape.nX2 = qint16(crosses ? pictureSize(LeftSide).width() : b.x());
        shape.nY2 = qint16(b.y());
        SetBoxFromPoints(&shape, { QPoint(shape.nX1, shape.nY1), QPoint(shape.nX2, shape.nY2) });
        break;
    case EllipseTool:
        shape.nType = ShapeEllipse;
        // An ellipse stores its centre in the first point and its radii in the second, not two
        // corners.
        shape.nX1 = qint16(qint16(a.x() + b.x()) / 2);
        shape.nY1 = qint16(qint16(a.y() + b.y()) / 2);
        shape.nX2 = qint16(std::abs(a.x() - b.x()) / 2);
        shape.nY2 = qint16(std::abs(a.y() - b.y()) / 2);
        SetBoxFromPoints(&shape, { a, b });
        break;
    default: {
        // Built from the collected corners, so the grid snapping and the alignment keys above have
        // no effect on triangles and polygons.
        const int n = s.shape == TriangleTool ? 3 : 4;
        shape.nType = qint16(s.shape == TriangleTool ? ShapeTriangle : ShapePolygon);
        qint16 *xs[4] = { &shape.nX1, &shape.nX2, &shape.nX3, &shape.nX4 };
        qint16 *ys[4] = { &shape.nY1, &shape.nY2, &shape.nY3, &shape.nY4 };
        QList<QPoint> points;
        for (int i = 0; i < n; ++i) {
            // All corners are converted with the side of the first, which makes them belong to one
            // picture.
            const QPoint p = ToPicture(m_points[i], side);
            *xs[i] = qint16(p.x());
            *ys[i] = qint16(p.y());
            points.append(p);
        }
        SetBoxFromPoints(&shape, points);
        break;
    }
    }
    record.nSide = side;
    record.bShow = 1;
    record.nMode = g_workMode;
    record.nGridLeft = g_pageGrids[side - 1].rcGrid.left;
    record.nGridTop = g_pageGrids[side - 1].rcGrid.top;
    g_curOutline = record;

    if (!EditOutlineProperties(shape, &record))
        return false;
    g_curOutline = record;

    // Taken after the dialog, where the number may have changed, and therefore looked up in the
    // script again.
    const OutlineKey key = record.key();
    const int scriptRow = m_script.FindOutlineRowAfter(sectionRow(s), key.value);
    if (scriptRow < 0) {
        const QString number = key.subNumber() > 0
            ? QStringLiteral("%1.%2").arg(key.mainNumber()).arg(key.subNumber())
            : QString::number(key.mainNumber());
        refusePoints(Tr("勾勒号(%1)不存在脚本中!").arg(number));
        return false;
    }
    // With Ctrl the number is meant to repeat, so outlines that already carry it are not reported.
    if (s.warnIntersect
        && !continueDespite(ctrl ? FindIntersectingRowExcept(record.geo, record.nSide, key)
                                 : FindIntersectingRow(record.geo, record.nSide)))
        return false;
    // Runs after the last question, so a refused outline leaves no picture behind.
    m_view.SaveLinkQuestionPicture(m_script, scriptRow, record);
    int lastRow = insertOutline(record, scriptRow, !ctrl);
    if (lastRow >= 0)
        m_host.SetSelectionAnchor(lastRow);
    // The first record ends at the left picture's edge; this one goes from x 0 to b.x on the right
    // page with the same heights and number. Hence no question about duplicates.
    if (crosses && s.shape == RectangleTool) {
        OutlineRecord right = record;
        right.geo.nLeft = right.geo.nX1 = 0;
        right.geo.nRight = right.geo.nX2 = qint16(b.x());
        right.nSide = RightSide;
        right.nGridLeft = g_pageGrids[1].rcGrid.left;
        right.nGridTop = g_pageGrids[1].rcGrid.top;
        const int row = insertOutline(right, scriptRow, false);
        if (row >= 0) {
            lastRow = row;
            m_host.SetSelectionAnchor(row);
        }
    }
    m_host.ShowNextOutlineInfo(lastRow);
    m_nPoints = 0;
    m_clickPoints.clear();
    // Clears the rest of the drawing state and repaints.
    CancelEdit();
    return lastRow >= 0;
}

// The first double click starts an edit of the current outline, a second one applies it. In mode 2
// the pending edit goes on, since its clicks finish it.
void COutlineEditor::OnLButtonDblClk()
{
    if (g_workMode == CutOutMode || !hasPage())
        return;
    const QRect before = feedbackArea();
    const int row = m_host.CurrentRow();
    if (row >= 0 && row < m_outlines.GetItemCount() && !m_bEditPending) {
        // The tip would cover the outline the author is about to move.
        m_feedback.tipText.clear();
        startEditingRow(row);
        m_view.RepaintView();
        return;
    }
    if (settings().editOutlineMode != 2) {
        if (m_bEditPending)
            ApplyShapeEdit(m_editShape, m_nEditSide);
        m_bEditPending = false;
    }
    setFeedbackEdit();
    update(before);
}

// True means the wheel was used to resize the edited shape; false leaves it to the caller.
bool COutlineEditor::OnWheel(int delta)
{
    if (!m_bEditPending || settings().editOutlineMode != 0)
        return false;
    const QRect before = feedbackArea();
    const int step = delta > 0 ? 1 : -1;
    adjust(AdjustWheel, step, step);
    setFeedbackEdit();
    update(before);
    return true;
}

// ---------------------------------------------------------------- keys

void COutlineEditor::SetKeyHeld(int qtKey, bool held)
{
    if (held)
        m_heldKeys.insert(qtKey);
    else
        m_heldKeys.remove(qtKey);
    if (qtKey == Qt::Key_Z && !held && m_feedback.guides) {
        const QRect before = feedbackArea();
        m_feedback.guides = false;
        update(before);
    }
}

void COutlineEditor::ReleaseAllKeys()
{
    // Clearing the set alone would leave the guide lines on the view, so Z is released through
    // SetKeyHeld as well.
    m_heldKeys.clear();
    SetKeyHeld(Qt::Key_Z, false);
}

// True means the key is used up. False is also returned after scrolling, Delete and Escape, so it
// does not mean that nothing happened.
bool COutlineEditor::OnKeyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const OutlineEditorSettings s = settings();
    const int stepX = KeyStep(s.grid.cellWidth, s.projectKind);
    const int stepY = KeyStep(s.grid.cellHeight, s.projectKind);
    const QPoint scroll = m_view.VisibleRect().topLeft();
    auto scrollBy = [&](int dx, int dy) {
        const QPoint maximum = m_view.MaxScroll();
        // The upper limit is raised to at least 0, because std::clamp needs a range whose ends are
        // in order.
        m_view.ScrollTo(QPoint(std::clamp(scroll.x() + dx, 0, std::max(maximum.x(), 0)),
            std::clamp(scroll.y() + dy, 0, std::max(maximum.y(), 0))));
        return false;
    };
    switch (qtKey) {
    case Qt::Key_A:
    case Qt::Key_D:
    case Qt::Key_W:
    case Qt::Key_S: {
        if (!m_bEditPending) {
            if (qtKey == Qt::Key_A && (modifiers & Qt::ControlModifier)) {
                NewWholePageOutline();
                return true;
            }
            // With Ctrl the letter is a command's chord (Ctrl+S saves), not a
            // scroll.
            if (modifiers & Qt::ControlModifier)
                return false;
            if (qtKey == Qt::Key_A)
                return scrollBy(-10, 0);
            if (qtKey == Qt::Key_D)
                return scrollBy(10, 0);
            return scrollBy(0, qtKey == Qt::Key_W ? -10 : 10);
        }
        if (s.editOutlineMode != 2) {
            const QRect before = feedbackArea();
            // A and W go towards smaller coordinates, D and S towards larger ones.
            const int sign = (qtKey == Qt::Key_A || qtKey == Qt::Key_W) ? -1 : 1;
            const bool horizontal = qtKey == Qt::Key_A || qtKey == Qt::Key_D;
            const int edge = qtKey == Qt::Key_A ? AdjustLeft
                : qtKey == Qt::Key_D            ? AdjustRight
                : qtKey == Qt::Key_W            ? AdjustTop
                                                : AdjustBottom;
            const int step = horizontal ? stepX : stepY;
            // Stays -1 when Ctrl is held without Alt or Shift, and then the shape is not adjusted.
            int op = -1;
            int amount = 0;
            // With a step of 12, Alt+A moves the left edge by +12 and shrinks the shape, while
            // Shift+A moves it by -12 and widens it. Without either key A moves the whole shape by
            // -12.
            if (modifiers & Qt::AltModifier) {
                op = edge; // the edge moves inwards
                amount = -sign * step;
            } else if (modifiers & Qt::ShiftModifier) {
                op = edge; // the edge moves outwards
                amount = sign * step;
            } else if (!(modifiers & Qt::ControlModifier)) {
                op = AdjustMove;
                amount = sign * step;
            }
            if (op >= 0)
                adjust(op, horizontal ? amount : 0, horizontal ? 0 : amount);
            setFeedbackEdit();
            update(before);
        }
        // Lets dragEdit know that the shape must be applied before the edit passes to another
        // outline.
        m_bEditMoved = true;
        return true;
    }
    case Qt::Key_Left:
        return scrollBy(-10, 0);
    case Qt::Key_Right:
        return scrollBy(10, 0);
    case Qt::Key_Up:
        return scrollBy(0, -10);
    case Qt::Key_Down:
        return scrollBy(0, 10);
    case Qt::Key_Delete:
        m_host.DeleteCurrentOutline();
        return false;
    case Qt::Key_Escape:
        CancelEdit();
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_bEditPending)
            return false;
        ApplyShapeEdit(m_editShape, m_nEditSide);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- messages

bool COutlineEditor::UndoLastInsert()
{
    // Read before the removal, to be compared with the row that went: with current row 5 and
    // removed row 3 the outline is now in row 4.
    const int current = m_host.CurrentRow();
    const int removed = m_outlines.UndoLastInsert();
    if (removed < 0)
        return false;
    // The rows after the removed one moved up by one.
    if (current == removed || current >= m_outlines.GetItemCount())
        m_host.SetCurrentRow(-1);
    else if (current > removed)
        m_host.SetCurrentRow(current - 1);
    CancelEdit();
    m_host.OutlinesEdited();
    m_view.RepaintView();
    return true;
}

// Places a copy of the last inserted outline next to it, under the next script number. Returns 0
// in copy mode or when no number is left, and 1 otherwise, even if the copy was refused or
// cancelled.
int COutlineEditor::CopyLastOutline(int direction)
{
    const OutlineEditorSettings s = settings();
    if (s.copyMode != 0)
        return 0;
    const unsigned warn = OutlinePrompter::Ok | OutlinePrompter::IconExclamation;
    const OutlineKey lastKey = m_outlines.GetLastInsertedKey();
    ShapeGeometry shape;
    // The key 0xFFFFFFFF stands for no last insertion.
    if (lastKey.value == 0xFFFFFFFFu || !m_outlines.GetLastInsertedShape(&shape)) {
        m_host.showMessage(Tr("未找到下一个勾勒"), warn, Tr("温馨提示"));
        return 1;
    }
    if (shape.nType != ShapeRectangle && shape.nType != ShapeEllipse) {
        m_host.showMessage(
            Tr("最近一次插入数据不是矩形，或是椭圆，无法复制"), warn, Tr("温馨提示"));
        return 1;
    }
    QString number;
    // Searches on from the last key, so repeated copies take the script's numbers in turn.
    const int scriptRow = m_script.FindNextOutlineRow(sectionRow(s), lastKey.value, &number);
    if (scriptRow < 0) {
        m_host.showMessage(Tr("当前页没有勾勒了"), warn, Tr("温馨提示"));
        return 0;
    }
    // An empty view has no page to put a copy on.
    if (!hasPage())
        return 1;
    int left = shape.nLeft, top = shape.nTop, right = shape.nRight, bottom = shape.nBottom;
    const int w = right - left;
    const int h = bottom - top;
    // 1 is left, 2 right, 3 up, and other values down. The shift is the full size, so a box from
    // 100 to 150 copied to the right runs from 150 to 200 and shares a border with the first.
    switch (direction) {
    case 1:
        left -= w;
        right -= w;
        break;
    case 2:
        left += w;
        right += w;
        break;
    case 3:
        top -= h;
        bottom -= h;
        break;
    default:
        top += h;
        bottom += h;
        break;
    }
    const int side = m_outlines.GetLastInsertedPageSide();
    ShapeGeometry copy;
    copy.nType = shape.nType;
    copy.nLeft = qint16(left);
    copy.nTop = qint16(top);
    copy.nRight = qint16(right);
    copy.nBottom = qint16(bottom);
    if (shape.nType == ShapeRectangle) {
        copy.nX1 = qint16(left);
        copy.nY1 = qint16(top);
        copy.nX2 = qint16(right);
        copy.nY2 = qint16(bottom);
    } else {
        // Back to centre and radii: a box from 150 to 200 gives centre 175 and radius 25.
        copy.nX1 = qint16((left + right) / 2);
        copy.nY1 = qint16((top + bottom) / 2);
        copy.nX2 = qint16((right - left) / 2);
        copy.nY2 = qint16((bottom - top) / 2);
    }
    // Only rectangles snap to the grid; the 2-pixel step that lets them reach
    // the next line would only shift an ellipse.
    if (s.projectKind == kProjectPointReadMachine && copy.nType == ShapeRectangle
        && snapGrid(side)) {
        // Just the axis of the movement is snapped, so a row of copies stays level with the first
        // outline.
        const bool across = direction == 1 || direction == 2;
        if (across) {
            copy.nX1 = qint16(copy.nX1 + 2);
            copy.nX2 = qint16(copy.nX2 + 2);
        } else {
            copy.nY1 = qint16(copy.nY1 + 2);
            copy.nY2 = qint16(copy.nY2 + 2);
        }
        SnapRectToGrid(
            &copy, g_pageGrids[side - 1].rcGrid, s.grid, true, across ? GridAxisX : GridAxisY);
    }
    OutlineRecord record;
    record.nNumber = PackOutlineId(number);
    record.nSide = side;
    record.bShow = 1;
    record.nMode = g_workMode;
    // Tested because the side is used as an index here.
    if (side == LeftSide || side == RightSide) {
        record.nGridLeft = g_pageGrids[side - 1].rcGrid.left;
        record.nGridTop = g_pageGrids[side - 1].rcGrid.top;
    }
    record.geo = copy;
    g_curOutline = record;
    if (!EditOutlineProperties(copy, &record))
        return 1;
    g_curOutline = record;
    const int row = insertOutline(record, scriptRow, true);
    if (row >= 0)
        m_host.SetCurrentRow(row);
    m_view.RepaintView();
    return 1;
}

void COutlineEditor::RotateCurrentOutline(int clockwise, int step)
{
    const int row = m_host.CurrentRow();
    if (row < 0 || row >= m_outlines.GetItemCount())
        return;
    // A step of 0 or less means 5 degrees, and the sign is turned when clockwise is 1.
    int degrees = step <= 0 ? 5 : step;
    if (clockwise == 1)
        degrees = -degrees;
    ShapeGeometry shape;
    if (!m_outlines.GetRowShape(row, &shape))
        return;
    // The size of the outline's own page is passed along. The result goes straight to the row,
    // without an overlap question or a pending edit.
    RotateEllipse(&shape, short(degrees), pictureSize(m_outlines.GetRowPageSide(row)));
    m_outlines.SetRowShape(row, shape);
    m_host.OutlinesEdited();
    m_view.RepaintView();
}
