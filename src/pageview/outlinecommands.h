#pragma once

// The commands on outlines of the shown pages that the outline list's menu and
// the page view's menu offer: play or list an outline's voices, change it in
// the region dialog, renumber, delete, clear, swap sides or axes, show or
// hide, shift main numbers; and the check of a changed outline against the
// other outlines of its page. They act on the outline list's cells and
// g_curOutline; dialogs, views and the player are the host's.

#include "pageview/outlineprompter.h"
#include "pageview/outlinerecord.h"
#include "pageview/shapegeometry.h"

#include <QList>
#include <QPair>
#include <QString>

class COutlineList;
class CScriptList;

// The moment's state the commands read, gathered by the host at each call.
struct OutlineCommandState
{
    int workMode = 0; // 0 study, 1 quiz, 2 cut-out
    int pageFirstRow = -1; // script row of the shown pages' "page" section
    int pageQuizRow = -1; // and of their "quiz" section
};

class OutlineCommandsHost : public OutlinePrompter
{
public:
    virtual OutlineCommandState State() const = 0;
    // Dialog 193 on the record: true with OK, the record then edited.
    virtual bool RunRegionDialog(OutlineRecord *record) = 0;
    // Dialog 201: true with OK, the numbers and the re-sort flag then set.
    virtual bool RunRenumberDialog(int *mainNumber, int *subNumber, bool *resort) = 0;
    // Dialog 192, modeless: voice ids with their files.
    virtual void ShowVoices(const QList<QPair<QString, QString>> &voices, const QString &ids) = 0;
    virtual void PlayFile(const QString &path) = 0;

    // The outlines were changed by a command: the unsaved-changes flag is set.
    virtual void SetModified() = 0;
    // Keeps the recovery copies of the shown pages up to date.
    virtual void AutoSave() = 0;
    virtual void Repaint() = 0;
    // Both page views drop what is being drawn or edited.
    virtual void CancelEdits() = 0;
    // Both page views drop the tooltip of an outline box; box null (all 0)
    // with all set drops every tooltip.
    virtual void RemoveToolTip(const PixelRect &box, bool all = false) = 0;
    virtual void ShowNextOutlineInfo(int row) { Q_UNUSED(row) }
    // The row becomes the current outline (selected alone in the list).
    virtual void SelectRow(int row) { Q_UNUSED(row) }
};

// The frame's overlap test: true when the two shapes overlap. Rectangles
// overlap when they share any point, borders included (also when they cross
// without a corner of one inside the other); rectangles, triangles and
// four-point polygons against triangles and polygons when their boxes meet
// and two of their edges cross; rectangles and ellipses against ellipses
// when their boxes meet. A triangle or polygon never overlaps an ellipse.
bool ShapesOverlap(ShapeGeometry a, ShapeGeometry b);
// Segment P1P2 against P3P4, collinear overlaps included.
bool SegmentsCross(QPoint p1, QPoint p2, QPoint p3, QPoint p4);

class COutlineCommands
{
public:
    COutlineCommands(COutlineList &outlines, const CScriptList &script, OutlineCommandsHost &host);

    // --- outline list menu (190); selected rows in any order -------------
    void OnListPlayVoice(int currentRow); // 32818
    void OnListShowVoices(int currentRow); // 32819
    void OnListModifyOutline(int currentRow); // 32854, 32858
    // 32855: nothing is asked or deleted without a selected row.
    void OnListDeleteSelected(const QList<int> &selectedRows);
    void OnListClear(); // 32856
    void OnListSwapSides(const QList<int> &selectedRows); // 32857
    void OnListSwapXY(const QList<int> &selectedRows); // 32926
    void OnListToggleShow(const QList<int> &selectedRows); // 32923
    // 32859 (+1), 32860 (-1): the rows stay where they are; saving writes the
    // files in number order.
    void OnListShiftNumbers(const QList<int> &selectedRows, int currentRow, int delta);

    // --- the page view's menu (187) on its current outline ---------------
    void PlayOutlineVoice(int row); // 32916
    void EditOutlineInfo(int row); // 32922
    void EditOutlineNumber(int row); // 32909
    void DeleteOutlineRow(int row); // 32910

    // True when the change must be dropped: the author answered No to an
    // overlap question. Rows of the same number, and exceptRow (the outline
    // being changed, under its old number), are not compared.
    bool CheckOutlineIntersection(
        const ShapeGeometry &shape, OutlineKey key, int side, int exceptRow = -1);

    // g_curOutline loaded from a row's cells (number, shape, side, display
    // flag), its mode the program's.
    OutlineRecord RecordOfRow(int row) const;

private:
    bool isRow(int row) const;
    // Deletes the row and inserts the record again at its sorted place with
    // the row's attribute, voice and text; the new row.
    int reinsertRow(int row, const OutlineRecord &record);
    void changed(bool autoSave);

    COutlineList &m_outlines;
    const CScriptList &m_script;
    OutlineCommandsHost &m_host;
};
