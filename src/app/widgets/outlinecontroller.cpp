/*
 * Binds the outline menus, the shape tools and the totals list to the outline commands, and gives
 * those commands the frame services they need. A menu id leads to a handler that reads the
 * selection when it runs and passes row numbers to the command object; that object calls back
 * through the host methods for dialogs, sound, saving and repainting. The current outline is the
 * global g_curOutlineRow, which the view commands read and SelectRow writes. The constructor
 * dereferences the frame's outline and script lists, so both have to exist before the controller
 * is built.
 */
#include "app/widgets/outlinecontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "pageview/widgets/outlinedialogs.h"
#include "script/scriptlist.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/audioplayer.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace {

// Outline-list menu 190.
enum ListCommand {
    ListPlayVoice = 32818,
    ListShowVoices = 32819,
    ListModify = 32854,
    ListDeleteSelected = 32855,
    ListClear = 32856,
    ListSwapSides = 32857,
    ListSwapXY = 32926,
    ListMove = 32858,
    ListToggleShow = 32923,
    ListNumberUp = 32859,
    ListNumberDown = 32860,
};

// The page view's menu (187) on its current outline.
enum ViewCommand {
    ViewEditNumber = 32909,
    ViewEditInfo = 32922,
    ViewPlayVoice = 32916,
    ViewDeleteOutline = 32910,
};

} // namespace

COutlineController::COutlineController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
    , m_commands(
          std::make_unique<COutlineCommands>(*frame.m_outlineList, *frame.m_scriptList, *this))
{
    // The signal carries the id of the list that was clicked; double clicks in lists other than
    // the totals are ignored here.
    connect(&frame, &CMainFrame::listRowDoubleClicked, this, [this](int controlId, int row) {
        if (controlId == Pane::OutlineTotals)
            OnTotalsDoubleClick(row);
    });
    // The author took at a save what another window or program wrote into
    // the page's outline files over this window's outlines: the pair on show
    // is read again from its files. After the save and whatever it was made
    // for (a page turn shows its own pair, read afresh anyway).
    connect(
        frame.m_outlineList, &COutlineList::outlineFilesTaken, this,
        [this] {
            // Tested when the queued call runs, not when the signal was sent: the project or the
            // page may have been closed in between. The page numbers are read at that later moment
            // too.
            if (g_projectOpen && g_pageOpen)
                m_frame.GoToPage(g_leftPage, g_rightPage);
        },
        Qt::QueuedConnection);
}

COutlineController::~COutlineController()
{
    // The pointer is null once the dialog has deleted itself on closing, and deleting null does
    // nothing. An earlier voices dialog still open is left to its parent, the frame.
    delete m_voices.data();
}

COutlineVoicesDlg *COutlineController::VoicesDialog() const
{
    return qobject_cast<COutlineVoicesDlg *>(m_voices.data());
}

void COutlineController::RegisterCommands(CommandRegistry &commands)
{
    COutlineList *list = m_frame.m_outlineList;
    // Looks at the rows in the list, not at the selection, so a handler can still run with no row
    // selected and pass on an empty list or the anchor -1.
    auto hasRows = [list] { return list->GetItemCount() > 0; };
    // Capturing this reference by reference binds the handlers to the command object itself, not
    // to the local name, so they stay valid after this method returns, for as long as m_commands
    // lives.
    COutlineCommands &c = *m_commands;
    commands.SetCommandHandler(
        ListPlayVoice, [this, &c] { c.OnListPlayVoice(AnchorRow()); }, hasRows);
    commands.SetCommandHandler(
        ListShowVoices, [this, &c] { c.OnListShowVoices(AnchorRow()); }, hasRows);
    commands.SetCommandHandler(
        ListModify, [this, &c] { c.OnListModifyOutline(AnchorRow()); }, hasRows);
    commands.SetCommandHandler(
        ListMove, [this, &c] { c.OnListModifyOutline(AnchorRow()); }, hasRows);
    commands.SetCommandHandler(
        ListDeleteSelected, [this, &c] { c.OnListDeleteSelected(SelectedRows()); }, hasRows);
    commands.SetCommandHandler(
        ListClear, [&c] { c.OnListClear(); }, hasRows);
    commands.SetCommandHandler(
        ListSwapSides, [this, &c] { c.OnListSwapSides(SelectedRows()); }, hasRows);
    commands.SetCommandHandler(
        ListSwapXY, [this, &c] { c.OnListSwapXY(SelectedRows()); }, hasRows);
    commands.SetCommandHandler(
        ListToggleShow, [this, &c] { c.OnListToggleShow(SelectedRows()); }, hasRows);
    commands.SetCommandHandler(
        ListNumberUp, [this, &c] { c.OnListShiftNumbers(SelectedRows(), AnchorRow(), 1); },
        hasRows);
    commands.SetCommandHandler(
        ListNumberDown, [this, &c] { c.OnListShiftNumbers(SelectedRows(), AnchorRow(), -1); },
        hasRows);

    // g_curOutlineRow is read when the command runs, so each of these four acts on the outline
    // current at that moment, or gets a negative row if there is none. They are registered without
    // an enabling condition.
    commands.SetCommandHandler(ViewEditNumber, [&c] { c.EditOutlineNumber(g_curOutlineRow); });
    commands.SetCommandHandler(ViewEditInfo, [&c] { c.EditOutlineInfo(g_curOutlineRow); });
    commands.SetCommandHandler(ViewPlayVoice, [&c] { c.PlayOutlineVoice(g_curOutlineRow); });
    commands.SetCommandHandler(ViewDeleteOutline, [&c] { c.DeleteOutlineRow(g_curOutlineRow); });

    auto projectOpen = [] { return g_projectOpen; };
    // Triangles, ellipses and polygons are drawn in learning-computer
    // projects only.
    auto learningComputer = [] { return g_projectOpen && g_projectKind == 2; };
    commands.SetCommandHandler(
        Cmd::ShapeRectangle, [this] { OnShape(0); }, projectOpen);
    commands.SetCommandHandler(
        Cmd::ShapeTriangle, [this] { OnShape(1); }, learningComputer);
    commands.SetCommandHandler(
        Cmd::ShapeEllipse, [this] { OnShape(2); }, learningComputer);
    commands.SetCommandHandler(
        Cmd::ShapePolygon, [this] { OnShape(3); }, learningComputer);
}

QList<int> COutlineController::SelectedRows() const
{
    // Descending order keeps the rows still to come valid while a caller deletes: with 2, 5 and 7
    // selected the result is 7, 5, 2, and removing 7 leaves 5 and 2 where they were.
    QList<int> rows;
    const QItemSelectionModel *selection
        = m_frame.m_lstOutlines ? m_frame.m_lstOutlines->selectionModel() : nullptr;
    if (!selection)
        return rows;
    for (const QModelIndex &index : selection->selectedRows())
        rows.append(index.row());
    // Visited from the last row to the first.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    return rows;
}

int COutlineController::AnchorRow() const
{
    if (!m_frame.m_lstOutlines)
        return -1;
    // This is the view's current cell, which is kept apart from the selection: a row deselected
    // with Ctrl and a click can still be the anchor.
    const QModelIndex current = m_frame.m_lstOutlines->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void COutlineController::OnShape(int shape)
{
    // Indexed by the shape number that RegisterCommands passes, from 0 for the rectangle to 3 for
    // the polygon. A new shape needs a name here and a wider range check below.
    static const char16_t *const names[] = { u"矩形", u"三角形", u"椭圆", u"多边形" };
    if (shape < 0 || shape > 3)
        return;
    g_shape = shape;
    // A half-drawn outline of the tool before is dropped.
    if (m_frame.m_pView)
        m_frame.m_pView->CancelEdit();
    m_frame.SetStatusText(Indicator::Shape, QString::fromUtf16(names[shape]));
}

void COutlineController::OnTotalsDoubleClick(int row)
{
    const CColorListCtrl *totals = m_frame.m_lstOutlineTotals;
    const QAbstractItemModel *model = totals ? totals->model() : nullptr;
    if (!model || row < 0 || row >= model->rowCount())
        return;
    auto cell = [model, row](int column) { return model->index(row, column).data().toString(); };
    const QString pair = cell(0);
    // A first cell of "12, 13" gives left 12 and right 13, the blanks trimmed. Without a comma the
    // page step is skipped, but the search for the outline number still runs.
    const int comma = pair.indexOf(u',');
    if (comma >= 0) {
        const int left = pair.left(comma).trimmed().toInt();
        const int right = pair.mid(comma + 1).trimmed().toInt();
        if (left != m_frame.m_lastTotalsPages[0] || right != m_frame.m_lastTotalsPages[1]) {
            if (m_frame.m_goToPage)
                m_frame.m_goToPage(left, right);
            m_frame.m_lastTotalsPages[0] = left;
            m_frame.m_lastTotalsPages[1] = right;
        }
    }
    if (!m_frame.m_pView)
        return;
    const QString number = cell(1);
    COutlineList *list = m_frame.m_outlineList;
    // The loop does not stop at the first match. With the number in rows 2 and 6 both are selected
    // in turn, and row 6 is left as the current one.
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (list->GetItemText(i, COutlineList::NumberColumn) != number)
            continue;
        SelectRow(i);
        for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
            if (view)
                view->SelectOutline(i);
        }
    }
}

// ---------------------------------------------------------------- host

int COutlineController::showMessage(
    const QString &text, unsigned type, const QString &caption, bool html)
{
    return m_frame.Prompter().showMessage(text, type, caption, html);
}

OutlineCommandState COutlineController::State() const
{
    return { g_workMode, g_pageFirstRow, g_pageQuizRow };
}

bool COutlineController::RunRegionDialog(OutlineRecord *record)
{
    if (m_regionDialog)
        return m_regionDialog(record);
    COutlineRegionDlg dialog(&m_frame);
    dialog.SetOutline(*record);
    dialog.exec();
    // The record is written only after OK, so a cancelled dialog leaves the caller's outline as it
    // was.
    if (!dialog.m_bOK)
        return false;
    dialog.GetOutline(record);
    return true;
}

bool COutlineController::RunRenumberDialog(int *mainNumber, int *subNumber, bool *resort)
{
    if (m_renumberDialog)
        return m_renumberDialog(mainNumber, subNumber, resort);
    CRenumberOutlineDlg dialog(&m_frame);
    dialog.m_nMain = *mainNumber;
    dialog.m_nSub = *subNumber;
    dialog.exec();
    // On cancel none of the three outputs is written. The caller may read resort only after a true
    // result, since it is not an input of the dialog.
    if (!dialog.m_bOK)
        return false;
    *mainNumber = dialog.m_nMain;
    *subNumber = dialog.m_nSub;
    *resort = dialog.m_bResort;
    return true;
}

void COutlineController::ShowVoices(
    const QList<QPair<QString, QString>> &voices, const QString &ids)
{
    auto *dialog = new COutlineVoicesDlg(&m_frame);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &voice : voices)
        dialog->AddVoice(voice.first, voice.second);
    dialog->m_strVoices = ids;
    // The dialog's own player: what it plays stops when it closes.
    auto player = std::make_shared<CMciPlayer>();
    // Both callbacks share ownership of the player, which keeps it alive after this method returns
    // and lets it go with the last of them.
    dialog->setPlayer([player](const QString &path) {
        if (player->Open(path) == 0)
            player->Play();
    });
    dialog->setStopper([player] { player->Close(); });
    // Only the newest dialog is remembered. One opened before stays on screen but can no longer be
    // reached through VoicesDialog.
    m_voices = dialog;
    dialog->show();
}

void COutlineController::PlayFile(const QString &path)
{
    if (m_play) {
        m_play(path);
        return;
    }
    // Made at the first file and kept as a member: a local player would be destroyed as soon as
    // this method returns.
    if (!m_player)
        m_player = std::make_unique<CMciPlayer>();
    if (m_player->Open(path) == 0)
        m_player->Play();
}

void COutlineController::SetModified()
{
    g_modified = true;
    m_frame.UpdateCommandStates();
}

void COutlineController::AutoSave()
{
    m_frame.AutoSaveOutlines(true);
}

void COutlineController::Repaint()
{
    // A scroll area paints on its viewport, so the update goes there and not to the view itself.
    // It only schedules the painting, and several calls in a row are merged.
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->viewport()->update();
    }
}

void COutlineController::CancelEdits()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->CancelEdit();
    }
}

void COutlineController::RemoveToolTip(const PixelRect &box, bool all)
{
    // The views show one tip at a time, the pointed outline's: whichever
    // outline it belongs to, it goes with a deleted one.
    Q_UNUSED(box)
    Q_UNUSED(all)
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->RemoveAllToolTips();
    }
}

void COutlineController::SelectRow(int row)
{
    CColorListCtrl *list = m_frame.m_lstOutlines;
    if (!list || !list->model() || row < 0 || row >= list->model()->rowCount())
        return;
    const QModelIndex index = list->model()->index(row, 0);
    // Moves the current cell and replaces the selection in one call, so AnchorRow and SelectedRows
    // agree on this row afterwards.
    list->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
    // Set after the selection has changed, so it ends up as this row whatever the slots called by
    // that change have stored.
    g_curOutlineRow = row;
}
