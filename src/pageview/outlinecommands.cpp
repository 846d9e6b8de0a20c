/*
 * Turns menu commands on outlines into edits of the outline list, whose cell texts are the store:
 * numbers, shapes, sides and display flags are parsed from the cells and written back to them. A
 * command that edits drops invalid rows, asks through the host where an answer is needed, alters
 * the list and calls changed() to mark, save and repaint. Edits that may change a row's sorted
 * place go through reinsertRow, the others write the cells in place. The dialog and re-sort paths
 * also overwrite the shared g_curOutline. ShapesOverlap supplies the geometry for the overlap
 * question asked before an edited outline is put back.
 */
#include "pageview/outlinecommands.h"

#include "base/trtext.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/scriptqueries.h"
#include "script/scriptlist.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Holds ordered ends, left <= right and top <= bottom. boxesMeet relies on that order, so build a
// Box through min and max as boxOf and ShapesOverlap do.
struct Box
{
    int left, top, right, bottom;
};

// Uses the stored bounds, not the corner points, and puts the ends in order: nLeft 50 with nRight
// 10 becomes 10..50.
Box boxOf(const ShapeGeometry &s)
{
    return { std::min(s.nLeft, s.nRight), std::min(s.nTop, s.nBottom), std::max(s.nLeft, s.nRight),
        std::max(s.nTop, s.nBottom) };
}

// Closed ranges, so a shared border counts: 0..10 meets 10..20 but not 11..20.
bool boxesMeet(const Box &a, const Box &b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The shape's outline as a closed chain of points (rectangle: its four
// corners, triangle: three points, polygon: four points).
QList<QPoint> cornersOf(const ShapeGeometry &s)
{
    // The four corners go round the rectangle, so neighbours in the list are its sides. Another
    // order would make edgesCross test the diagonals.
    if (s.nType == ShapeRectangle)
        return { { s.nX1, s.nY1 }, { s.nX2, s.nY1 }, { s.nX2, s.nY2 }, { s.nX1, s.nY2 } };
    if (s.nType == ShapeTriangle)
        return { { s.nX1, s.nY1 }, { s.nX2, s.nY2 }, { s.nX3, s.nY3 } };
    // Whatever is neither rectangle nor triangle lands here. An ellipse does not get this far,
    // because ShapesOverlap answers for it before calling edgesCross.
    return { { s.nX1, s.nY1 }, { s.nX2, s.nY2 }, { s.nX3, s.nY3 }, { s.nX4, s.nY4 } };
}

// Tries each side of one shape against each side of the other, at most 12 pairs for a triangle and
// a rectangle. The modulo joins the last point to the first and so closes the chain.
bool edgesCross(const ShapeGeometry &a, const ShapeGeometry &b)
{
    const QList<QPoint> pa = cornersOf(a);
    const QList<QPoint> pb = cornersOf(b);
    for (qsizetype i = 0; i < pa.size(); ++i) {
        for (qsizetype j = 0; j < pb.size(); ++j) {
            if (SegmentsCross(pa[i], pa[(i + 1) % pa.size()], pb[j], pb[(j + 1) % pb.size()]))
                return true;
        }
    }
    return false;
}

// Order of the overlap table: rectangle, triangle, polygon, ellipse.
int rank(const ShapeGeometry &s)
{
    if (s.nType == ShapeRectangle)
        return 0;
    if (s.nType == ShapeTriangle)
        return 1;
    if (IsPolygonType(s.nType))
        return 2;
    return 3;
}

} // namespace

bool SegmentsCross(QPoint p1, QPoint p2, QPoint p3, QPoint p4)
{
    return SegmentsIntersect(p1.x(), p1.y(), p2.x(), p2.y(), p3.x(), p3.y(), p4.x(), p4.y());
}

bool ShapesOverlap(ShapeGeometry a, ShapeGeometry b)
{
    // A negative type stands for no shape and overlaps nothing. Without this test rank() would
    // take it for an ellipse.
    if (a.nType < 0 || b.nType < 0)
        return false;
    // With the lower rank in a, an ellipse can be a only when b is one too, so testing rb is
    // enough to find it. A triangle given first with a rectangle second becomes ra 0, rb 1.
    if (rank(a) > rank(b))
        std::swap(a, b);
    const int ra = rank(a);
    const int rb = rank(b);
    // Upright rectangles are compared by their corner points, while the other pairs start from the
    // stored bounds in boxOf.
    if (ra == 0 && rb == 0) {
        // Two upright rectangles share a point exactly when their ranges meet
        // on both axes: a corner inside the other, or a cross of two bars.
        const Box boxA { std::min(a.nX1, a.nX2), std::min(a.nY1, a.nY2), std::max(a.nX1, a.nX2),
            std::max(a.nY1, a.nY2) };
        const Box boxB { std::min(b.nX1, b.nX2), std::min(b.nY1, b.nY2), std::max(b.nX1, b.nX2),
            std::max(b.nY1, b.nY2) };
        return boxesMeet(boxA, boxB);
    }
    // Rectangle with ellipse and ellipse with ellipse go by their boxes. For a triangle or polygon
    // ra is 1 or 2, which gives false at once.
    if (rb == 3) // against an ellipse
        return (ra == 0 || ra == 3) && boxesMeet(boxOf(a), boxOf(b));
    // Triangles and polygons against rectangles, triangles and polygons.
    return boxesMeet(boxOf(a), boxOf(b)) && edgesCross(a, b);
}

COutlineCommands::COutlineCommands(
    COutlineList &outlines, const CScriptList &script, OutlineCommandsHost &host)
    : m_outlines(outlines)
    , m_script(script)
    , m_host(host)
{ }

// Also turns down -1, the value for no current row, so a command called without one does nothing.
bool COutlineCommands::isRow(int row) const
{
    return row >= 0 && row < m_outlines.GetItemCount();
}

// Starts from the current outline, so fields that have no cell here keep its values. An invalid
// row returns that starting record with its old number, which is why the callers test isRow first.
OutlineRecord COutlineCommands::RecordOfRow(int row) const
{
    OutlineRecord record = CurrentOutlineWithMode();
    if (!isRow(row))
        return record;
    // The text "3.2" is taken apart into main number 3 and sub number 2, then packed into the
    // single value that keys compare.
    const QString number = m_outlines.GetItemText(row, COutlineList::NumberColumn);
    record.nNumber = OutlineKey::fromParts(
        ParseOutlineNumberPart(number, true), ParseOutlineNumberPart(number, false))
                         .value;
    record.geo
        = COutlineList::ParseShapeText(m_outlines.GetItemText(row, COutlineList::GeometryColumn));
    // Only the low byte is kept, so a side of -1 is held as 255. EditOutlineInfo casts it through
    // qint8 to get -1 back for the overlap check.
    record.nSide = CellTextToInt(m_outlines.GetItemText(row, COutlineList::SideColumn)) & 0xFF;
    record.bShow = CellTextToInt(m_outlines.GetItemText(row, COutlineList::ShowColumn)) & 0xFF;
    return record;
}

// Call this once the cells have their final content, since the save and the repaint follow at
// once. With autoSave false the change is still marked as unsaved.
void COutlineCommands::changed(bool autoSave)
{
    m_host.SetModified();
    if (autoSave)
        m_host.AutoSave();
    m_host.Repaint();
}

// The old row number is no longer valid afterwards, as the record may land elsewhere; go on with
// the returned one. The three texts have to be read before DeleteItem takes their cells away.
int COutlineCommands::reinsertRow(int row, const OutlineRecord &record)
{
    const QString attribute = m_outlines.GetItemText(row, COutlineList::AttributeColumn);
    const QString voice = m_outlines.GetItemText(row, COutlineList::VoiceColumn);
    const QString text = m_outlines.GetItemText(row, COutlineList::TextColumn);
    m_outlines.DeleteItem(row);
    // The final false turns off the question about duplicate numbers, since this is a known
    // outline being put back.
    const int inserted
        = m_outlines.InsertOutline(record.key(), attribute, voice, text, record, false);
    m_host.SelectRow(inserted);
    return inserted;
}

bool COutlineCommands::CheckOutlineIntersection(
    const ShapeGeometry &shape, OutlineKey key, int side, int exceptRow)
{
    if (m_host.State().workMode == QuizMode)
        return false;
    if (key.mainNumber() == 0) {
        m_host.showMessage(Tr("主勾勒序号应该从1开始!"),
            OutlinePrompter::Ok | OutlinePrompter::IconInformation, Tr("提示"));
        return false;
    }
    // Sides are compared as cell text, so side 1 matches a cell that reads exactly "1".
    const QString sideText = QString::number(side);
    for (int row = 0; row < m_outlines.GetItemCount(); ++row) {
        // These three tests need no geometry and come first, so shapes are parsed just for rows
        // that can conflict.
        if (row == exceptRow || m_outlines.GetItemText(row, COutlineList::SideColumn) != sideText
            || m_outlines.GetRowKey(row) == key)
            continue;
        const ShapeGeometry other = COutlineList::ParseShapeText(
            m_outlines.GetItemText(row, COutlineList::GeometryColumn));
        if (!ShapesOverlap(shape, other))
            continue;
        const QString question = Tr("勾勒号%1-%2与勾勒号%3相交，是否继续?")
                                     .arg(key.mainNumber())
                                     .arg(key.subNumber())
                                     .arg(m_outlines.GetItemText(row, COutlineList::NumberColumn));
        // No is the default button: a hurried Enter keeps the outline as it
        // was.
        return m_host.showMessage(question,
                   OutlinePrompter::YesNo | OutlinePrompter::IconInformation | MB_DEFBUTTON2,
                   Tr("提示"))
            != OutlinePrompter::IdYes;
    }
    return false;
}

// ------------------------------------------------------------ voices

void COutlineCommands::OnListPlayVoice(int currentRow)
{
    PlayOutlineVoice(currentRow);
}

void COutlineCommands::PlayOutlineVoice(int row)
{
    if (!isRow(row))
        return;
    const QString voice = m_outlines.GetItemText(row, COutlineList::VoiceColumn);
    // A missing voice is reported to the user, whereas a voice without a file path below is passed
    // over silently.
    if (voice.isEmpty()) {
        m_host.showMessage(Tr("该勾勒区未挂语音!"), OutlinePrompter::Ok, QString());
        return;
    }
    const QString path = m_script.GetVoiceFilePath(voice);
    if (!path.isEmpty())
        m_host.PlayFile(path);
}

void COutlineCommands::OnListShowVoices(int currentRow)
{
    const QString number = isRow(currentRow)
        ? m_outlines.GetItemText(currentRow, COutlineList::NumberColumn)
        : QString();
    const OutlineCommandState state = m_host.State();
    // Study and quiz texts live in separate script sections; -1 means the shown pages lack the one
    // needed.
    const int section = state.workMode == QuizMode ? state.pageQuizRow : state.pageFirstRow;
    if (section == -1) {
        m_host.showMessage(Tr("未找到勾勒脚本！"), OutlinePrompter::Ok, Tr("提示"));
        return;
    }
    QList<QPair<QString, QString>> voices;
    QStringList ids;
    const int scriptRow = CScriptQueries(m_script).FindScriptRowInSection(section, number);
    if (scriptRow >= 0) {
        // Returns false for a row without a voice, which is what ends the loop over the
        // continuation rows below.
        auto add = [&](int row) {
            const QString id = m_script.GetFirstVoice(row, 0);
            if (id.isEmpty())
                return false;
            voices.append({ id, m_script.GetVoiceFilePath(id) });
            ids << id;
            return true;
        };
        // The result is ignored on purpose of the flow: even if the first row has no voice, the
        // continuation rows are still looked at.
        add(scriptRow);
        // The continuation rows of the outline's block.
        const int more = CScriptQueries::GetBlockRowCount(m_script, scriptRow);
        // Starts at 1 because the first row is already added: a block of 3 rows adds scriptRow + 1
        // and scriptRow + 2.
        for (int i = 1; i < more; ++i) {
            if (!add(scriptRow + i))
                break;
        }
    }
    // Reached also when no script row or voice was found; the host then gets an empty list.
    m_host.ShowVoices(voices, ids.join(u';'));
}

// ------------------------------------------------------------ changes of one outline

void COutlineCommands::OnListModifyOutline(int currentRow)
{
    EditOutlineInfo(currentRow);
}

void COutlineCommands::EditOutlineInfo(int row)
{
    if (!isRow(row))
        return;
    g_curOutline = RecordOfRow(row);
    // The dialog works on a copy, so leaving it without OK keeps g_curOutline equal to the row.
    OutlineRecord edited = g_curOutline;
    if (!m_host.RunRegionDialog(&edited))
        return;
    g_curOutline = edited;
    g_curOutline.nMode = m_host.State().workMode;
    // The row itself is the outline before the change: it is never an
    // overlap of its new shape.
    if (CheckOutlineIntersection(
            g_curOutline.geo, g_curOutline.key(), int(qint8(g_curOutline.nSide & 0xFF)), row)) {
        // The list is still untouched here, so a repaint is enough and nothing is marked as
        // changed.
        m_host.Repaint();
        return;
    }
    reinsertRow(row, g_curOutline);
    changed(true);
}

void COutlineCommands::EditOutlineNumber(int row)
{
    if (!isRow(row))
        return;
    const QString number = m_outlines.GetItemText(row, COutlineList::NumberColumn);
    int mainNumber = ParseOutlineNumberPart(number, true);
    int subNumber = ParseOutlineNumberPart(number, false);
    bool resort = true;
    if (!m_host.RunRenumberDialog(&mainNumber, &subNumber, &resort))
        return;
    // With re-sorting the row is deleted and inserted at the place of its new number. Without it
    // just the number cell is rewritten further down and the row stays where it is.
    if (resort) {
        g_curOutline = RecordOfRow(row);
        g_curOutline.nNumber = OutlineKey::fromParts(mainNumber, subNumber).value;
        reinsertRow(row, g_curOutline);
        changed(true);
        return;
    }
    const OutlineCommandState state = m_host.State();
    // Outside cut-out mode the new number has to exist in the script section of the current mode,
    // or the row is left alone.
    if (state.workMode != CutOutMode) {
        const int section = state.workMode == QuizMode ? state.pageQuizRow : state.pageFirstRow;
        if (m_script.FindOutlineRow(section, mainNumber, subNumber) < 0) {
            m_host.showMessage(Tr("勾勒号不存在!请重新修改"), OutlinePrompter::Ok, Tr("提示"));
            return;
        }
    }
    // A sub number below 1 means a plain main number: 3 and 0 give "3", 3 and 2 give "3.2".
    const QString text = subNumber < 1 ? QString::number(mainNumber)
                                       : QStringLiteral("%1.%2").arg(mainNumber).arg(subNumber);
    m_outlines.SetItemText(row, COutlineList::NumberColumn, text);
    changed(true);
}

// ------------------------------------------------------------ deleting

void COutlineCommands::DeleteOutlineRow(int row)
{
    if (!isRow(row))
        return;
    const QString number = m_outlines.GetItemText(row, COutlineList::NumberColumn);
    if (m_host.showMessage(Tr("确定删除勾勒区:") + number, OutlinePrompter::YesNoCancel, Tr("确定"))
        != OutlinePrompter::IdYes)
        return;
    // The box is needed for RemoveToolTip after the row is gone, so it is read before the
    // deletion.
    const ShapeGeometry shape
        = COutlineList::ParseShapeText(m_outlines.GetItemText(row, COutlineList::GeometryColumn));
    m_outlines.DeleteItem(row);
    changed(true);
    m_host.RemoveToolTip({ shape.nLeft, shape.nTop, shape.nRight, shape.nBottom });
    // Points at the row before the deleted one, which is -1 when the first row went.
    m_host.ShowNextOutlineInfo(row - 1);
    m_host.CancelEdits();
}

void COutlineCommands::OnListDeleteSelected(const QList<int> &selectedRows)
{
    // Duplicates must go: deleting the same row number twice would take a second, unselected
    // outline. A selection of 5, 2, 5 becomes 2, 5 after sorting; row 5 is deleted first, then 2,
    // and the information shown last is for row 1.
    QList<int> rows;
    for (int row : selectedRows) {
        if (isRow(row) && !rows.contains(row))
            rows.append(row);
    }
    // Nothing chosen: there is nothing to ask about.
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    const QString question = rows.size() < 2
        ? Tr("确定删除勾勒区:%1")
              .arg(m_outlines.GetItemText(rows.first(), COutlineList::NumberColumn))
        : Tr("确定删除勾勒%1个勾勒区?").arg(rows.size());
    if (m_host.showMessage(question, OutlinePrompter::YesNo, Tr("提示")) != OutlinePrompter::IdYes)
        return;
    // From the last row up, so the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const ShapeGeometry shape = COutlineList::ParseShapeText(
            m_outlines.GetItemText(*it, COutlineList::GeometryColumn));
        m_host.RemoveToolTip({ shape.nLeft, shape.nTop, shape.nRight, shape.nBottom });
        m_outlines.DeleteItem(*it);
    }
    m_host.CancelEdits();
    changed(true);
    m_host.ShowNextOutlineInfo(rows.first() - 1);
}

void COutlineCommands::OnListClear()
{
    if (m_host.showMessage(
            Tr("确定要删除所有勾勒内容?"), OutlinePrompter::YesNoCancel, Tr("请先选择"))
        != OutlinePrompter::IdYes)
        return;
    m_outlines.DeleteAllItems();
    m_host.RemoveToolTip({}, true);
    m_host.CancelEdits();
    // The recovery copies keep the outlines until the list is saved or
    // dropped: a crash after clearing by mistake still finds them.
    changed(false);
    m_host.ShowNextOutlineInfo(-1);
}

// ------------------------------------------------------------ changes in place

void COutlineCommands::OnListSwapSides(const QList<int> &selectedRows)
{
    bool any = false;
    for (int row : selectedRows) {
        if (!isRow(row))
            continue;
        // Texts other than "1" and "2" stay as they are.
        const QString side = m_outlines.GetItemText(row, COutlineList::SideColumn);
        if (side == u"1")
            m_outlines.SetItemText(row, COutlineList::SideColumn, QStringLiteral("2"));
        else if (side == u"2")
            m_outlines.SetItemText(row, COutlineList::SideColumn, QStringLiteral("1"));
        any = true;
    }
    if (any)
        changed(true);
}

void COutlineCommands::OnListSwapXY(const QList<int> &selectedRows)
{
    bool any = false;
    for (int row : selectedRows) {
        if (!isRow(row))
            continue;
        ShapeGeometry s = COutlineList::ParseShapeText(
            m_outlines.GetItemText(row, COutlineList::GeometryColumn));
        // Mirrors the shape on the diagonal, so a point (10,40) becomes (40,10). The bounds are
        // swapped along with the points and still enclose them.
        std::swap(s.nX1, s.nY1);
        std::swap(s.nX2, s.nY2);
        std::swap(s.nX3, s.nY3);
        std::swap(s.nX4, s.nY4);
        std::swap(s.nLeft, s.nTop);
        std::swap(s.nRight, s.nBottom);
        m_outlines.SetRowShape(row, s);
        any = true;
    }
    if (any)
        changed(true);
}

void COutlineCommands::OnListToggleShow(const QList<int> &selectedRows)
{
    bool any = false;
    for (int row : selectedRows) {
        if (!isRow(row))
            continue;
        // Just the text "0" counts as hidden, so an empty cell turns to "0". Rows flip one by one,
        // and a mixed selection stays mixed.
        const bool hidden = m_outlines.GetItemText(row, COutlineList::ShowColumn) == u"0";
        m_outlines.SetItemText(
            row, COutlineList::ShowColumn, hidden ? QStringLiteral("1") : QStringLiteral("0"));
        any = true;
    }
    if (any)
        changed(true);
}

void COutlineCommands::OnListShiftNumbers(const QList<int> &selectedRows, int currentRow, int delta)
{
    if (!isRow(currentRow))
        return;
    CScriptQueries queries(m_script, &m_outlines);
    bool any = false;
    for (int row : selectedRows) {
        // The call stands left of the || so that it runs for each valid row; the other way round,
        // the first success would stop the rest from being shifted.
        if (isRow(row))
            any = queries.AddToOutlineNumber(row, delta) || any;
    }
    if (any)
        changed(true);
}
