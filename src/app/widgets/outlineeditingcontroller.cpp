/*
 * Connects the two page views to outline editing and answers what their editors ask of the frame.
 * Both views get the same Host, so settings, current row and numbering anchor are shared whichever
 * view is drawn in. A row change in the list goes to the anchor first and then to both views; a
 * finished edit comes back through the Host, which sets g_modified, saves and refreshes the
 * commands. Undo, copy and rotate arrive as frame messages and go to the first view's editor.
 * Connect has to run after the views are created, because it skips one that is null.
 */
#include "app/widgets/outlineeditingcontroller.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/frameservices.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/tutorcontroller.h"
#include "pageview/outlineeditor.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "pageview/widgets/outlinedialogs.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "script/widgets/colorlistctrl.h"

#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

namespace {

// Menu 187's entries that act on the current outline.
bool needsOutline(int id)
{
    // The same ids as ViewCommand in the outline controller, whose handlers are given
    // g_curOutlineRow. An entry of that kind left out here would stay enabled in the popup with no
    // current outline.
    return id == 32909 || id == 32910 || id == 32916 || id == 32922;
}

constexpr int OptionsCommand = 32865;
constexpr int DeleteOutlineCommand = 32910;

} // namespace

class COutlineEditingController::Host : public OutlineEditorHost
{
public:
    explicit Host(CMainFrame &frame)
        : m_frame(frame)
    { }

    int showMessage(const QString &text, unsigned type, const QString &caption, bool html) override
    {
        return m_frame.Prompter().showMessage(text, type, caption, html);
    }

    OutlineEditorSettings Settings() const override
    {
        // Collected afresh from the globals at each call and returned by value, so a changed
        // option shows at the next call and not in a copy already taken.
        OutlineEditorSettings s;
        s.shape = g_shape;
        s.editOutlineMode = g_editOutlineMode;
        s.outlineTextMode = g_outlineTextMode;
        s.zShowsGuideLines = g_zShowsGuideLines;
        s.copyMode = g_userCustom.nCopyMode;
        s.snapOnEdit = g_userCustom.nSnapOnEdit;
        s.warnIntersect = g_warnIntersect;
        s.showOutlineInfoBox = g_showOutlineInfoBox;
        s.projectKind = g_projectKind;
        s.device = g_bookInfo.nDevice;
        s.projectOpen = g_projectOpen;
        s.lastPage = g_lastPage;
        s.pageFirstRow = g_pageFirstRow;
        s.pageQuizRow = g_pageQuizRow;
        s.grid = FramePageViewState().DisplaySettings().grid;
        return s;
    }

    QString TutorHtml(int scriptRow) const override
    {
        // Without a tutor controller or its list the result is an empty string.
        const CTutorController *tutoring = m_frame.Tutoring();
        const CTutorList *tutor = tutoring ? tutoring->TutorList() : nullptr;
        return tutor ? tutor->BuildViewHtml(*m_frame.m_scriptList, scriptRow) : QString();
    }

    void SetTitleSuffix(const QString &suffix) override { m_frame.SetTitleSuffix(suffix); }
    void ShowNextOutlineInfo(int) override { m_frame.ScheduleNextOutlineInfo(); }

    int CurrentRow() const override { return g_curOutlineRow; }
    void SetCurrentRow(int row) override
    {
        // A repeated report of the same row ends here, so the views are redrawn only when the
        // current outline really changes.
        if (row == g_curOutlineRow)
            return;
        g_curOutlineRow = row;
        repaintViews();
    }

    void OutlinesEdited() override
    {
        // The flag is set before the save, and the commands are refreshed last, so their states
        // reflect whatever the save has left behind.
        g_modified = true;
        m_frame.AutoSaveOutlines(true);
        m_frame.UpdateCommandStates();
    }
    void MarkModified() override
    {
        // Once the flag is set there is nothing to refresh, which keeps repeated calls cheap.
        // Unlike OutlinesEdited, this does not save.
        if (g_modified)
            return;
        g_modified = true;
        m_frame.UpdateCommandStates();
    }

    bool EditOutlineRegion(OutlineRecord *record) override
    {
        COutlineRegionDlg dialog(&m_frame);
        dialog.SetOutline(*record);
        dialog.exec();
        if (!dialog.m_bOK)
            return false;
        *record = dialog.GetOutline();
        return true;
    }

    int SelectionAnchor() const override { return m_anchor; }
    void SetSelectionAnchor(int row) override { m_anchor = row; }

    // Moves only the list's selection. Unlike COutlineController::SelectRow it does not write
    // g_curOutlineRow itself; SetCurrentRow does that.
    void SelectListRow(int row) override
    {
        CColorListCtrl *list = m_frame.m_lstOutlines;
        if (!list || row < 0 || row >= list->model()->rowCount())
            return;
        list->selectRow(row);
        list->scrollTo(list->model()->index(row, 0));
    }
    void SelectScriptRow(int row) override
    {
        // A negative row leaves the script list's selection as it is.
        if (row >= 0)
            m_frame.m_scriptList->SelectRow(row);
    }
    void SetStatusText(EditorPane pane, const QString &text) override
    {
        m_frame.SetStatusText(
            pane == EditorPane::Point ? Indicator::Point : Indicator::Centre, text);
    }
    // Sent as the menu's command and not deleted here, so the editor and the popup share one
    // handler, the one registered for ViewDeleteOutline.
    void DeleteCurrentOutline() override
    {
        // Without a current outline there is nothing to ask about.
        if (g_curOutlineRow >= 0)
            m_frame.SendCommand(DeleteOutlineCommand);
    }

    void repaintViews()
    {
        for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
            if (view)
                view->RepaintView();
        }
    }

private:
    CMainFrame &m_frame;
    // The row that Connect's handler stores at each change of the list row; -1 until something
    // sets it.
    int m_anchor = -1;
};

COutlineEditingController::COutlineEditingController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
    , m_host(std::make_unique<Host>(frame))
{ }

// Defaulted here and not in the header, because the unique_ptr needs the complete Host to delete
// it and the header only declares that class.
COutlineEditingController::~COutlineEditingController() = default;

void COutlineEditingController::Connect()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (!view)
            continue;
        // The lists and the host are passed by reference and stay owned elsewhere, so they have to
        // outlive the editor's use of them.
        view->EnableEditing(*m_frame.m_outlineList, *m_frame.m_scriptList, *m_host);
        connect(view, &CImageView::contextMenuRequested, this,
            [this, view](const QPoint &at) { ShowViewMenu(view, at); });
    }
    // The list's current row is the outline both views show and the anchor
    // the next numbers are counted from.
    connect(&m_frame, &CMainFrame::outlineRowChanged, this, [this](int row) {
        // Stored before the views are told, so an editor that asks for the anchor while its
        // outline is being selected gets the new row.
        m_host->SetSelectionAnchor(row);
        for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
            if (view)
                view->SelectOutline(row);
        }
    });
    m_frame.SetMessageHandler(
        WM_UNDO_LAST_OUTLINE, [this](int, int) { return OnUndoLastOutline(); });
    m_frame.SetMessageHandler(
        WM_COPY_OUTLINE_TO_NEXT, [this](int w, int) { return OnCopyOutlineToNext(w); });
    m_frame.SetMessageHandler(
        WM_ROTATE_OUTLINE, [this](int w, int l) { return OnRotateOutline(w, l); });
    registerCommands();
}

void COutlineEditingController::registerCommands()
{
    // Chosen when the command runs: the view the popup was last built for or, if there was none or
    // it has been deleted, the first view.
    auto view = [this] { return m_menuView ? m_menuView.data() : m_frame.m_pView; };
    auto projectOpen = [] { return g_projectOpen; };
    // Makes one handler for each corner. The inner lambda copies what it needs, since the locals
    // of this method are gone when the command runs. With a maximum scroll of (300, 200), right
    // without bottom scrolls to (300, 0).
    auto corner = [view](bool right, bool bottom) {
        return [view, right, bottom] {
            CImageView *v = view();
            const QPoint maximum = v->MaxScroll();
            v->ScrollTo(QPoint(right ? maximum.x() : 0, bottom ? maximum.y() : 0));
            v->RepaintView();
        };
    };
    m_frame.SetCommandHandler(32903, corner(false, false), projectOpen);
    m_frame.SetCommandHandler(32904, corner(true, false), projectOpen);
    m_frame.SetCommandHandler(32905, corner(false, true), projectOpen);
    m_frame.SetCommandHandler(32906, corner(true, true), projectOpen);
    // Page Up and Page Down, as the key bindings turn pages.
    m_frame.SetCommandHandler(
        32907, [this] { m_frame.DispatchKey(Qt::Key_PageUp, Qt::NoModifier); }, projectOpen);
    m_frame.SetCommandHandler(
        32908, [this] { m_frame.DispatchKey(Qt::Key_PageDown, Qt::NoModifier); }, projectOpen);
}

void COutlineEditingController::CommitPendingEdits()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->CommitPendingEdit();
    }
}

void COutlineEditingController::CancelEdits()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->CancelEdit();
    }
}

int COutlineEditingController::OnUndoLastOutline()
{
    COutlineEditor *editor = m_frame.m_pView ? m_frame.m_pView->Editor() : nullptr;
    // The views drop unfinished work only if an insert was taken back, as that work may refer to
    // rows that have just changed. With nothing to undo, a half-drawn outline stays.
    if (editor && editor->UndoLastInsert())
        CancelEdits();
    return 0;
}

int COutlineEditingController::OnCopyOutlineToNext(int direction)
{
    COutlineEditor *editor = m_frame.m_pView ? m_frame.m_pView->Editor() : nullptr;
    // Hands the editor's own result to the message's sender, or 0 without an editor;
    // OnRotateOutline below answers 1 in either case.
    return editor ? editor->CopyLastOutline(direction) : 0;
}

int COutlineEditingController::OnRotateOutline(int clockwise, int step)
{
    if (COutlineEditor *editor = m_frame.m_pView ? m_frame.m_pView->Editor() : nullptr)
        editor->RotateCurrentOutline(clockwise, step);
    return 1;
}

std::unique_ptr<QMenu> COutlineEditingController::BuildViewMenu(CImageView *view)
{
    // Set before the menu is filled, so the corner commands act on this view. It is kept after the
    // menu closes, until another view's menu is built.
    m_menuView = view;
    // Has to come before the entries are added: each copies the enabled state of the frame's
    // action once and does not follow it later.
    m_frame.UpdateCommandStates();
    auto menu = std::make_unique<QMenu>(QStringLiteral("主右键菜单"));
    menu->setObjectName(QStringLiteral("menu187"));
    auto add = [this, &menu](int id, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        const QAction *command = m_frame.Action(id);
        action->setEnabled(
            command && command->isEnabled() && !(needsOutline(id) && g_curOutlineRow < 0));
        // The entry is an action of its own, so choosing it sends the id to the frame, where the
        // registered handler runs.
        connect(action, &QAction::triggered, this, [this, id] { m_frame.SendCommand(id); });
    };
    for (const CommandInfo &c : CommandTable()) {
        if (c.place != CommandPlace::PageViewPopup)
            continue;
        if (c.separatorBefore)
            menu->addSeparator();
        add(c.id, c.text);
    }
    menu->addSeparator();
    if (const CommandInfo *options = FindCommand(OptionsCommand))
        add(options->id, options->text);
    return menu;
}

void COutlineEditingController::ShowViewMenu(CImageView *view, const QPoint &globalPos)
{
    if (!g_projectOpen) {
        const QList<QAction *> menus = m_frame.menuBar()->actions();
        if (!menus.isEmpty() && menus.first()->menu())
            menus.first()->menu()->exec(globalPos);
        return;
    }
    // The temporary pointer lives to the end of this statement, and exec returns only when the
    // popup has closed, so the menu is not deleted while it is in use.
    BuildViewMenu(view)->exec(globalPos);
}
