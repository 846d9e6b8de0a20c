/*
 * Requests from the project commands, the outline saver and the page navigator are passed on here
 * to the main frame, its views and its controllers, mostly in one call each. The page view state
 * instead copies between the global application state and small structures. The part with real
 * decisions is saveContext(), which works out from the work mode and the shown pages which files
 * the outlines belong to. The pair written by SetPagePair() is the one saveContext() later reads,
 * so the globals must match what the views show when a save starts.
 */
#include "app/widgets/frameservices.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/tutorcontroller.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "project/bookinfo.h"
#include "ui/widgets/htmlmessagebox.h"

// ---- project commands ---------------------------------------------------------

QWidget *FrameProjectServices::FrameWindow()
{
    return &m_frame;
}

bool FrameProjectServices::AskSaveOutlines()
{
    // Only a cancel gives false. Both a yes and a no let the caller carry on.
    return m_frame.AskSaveOutlines() != IDCANCEL;
}

void FrameProjectServices::SetStatusText(int indicator, const QString &text)
{
    m_frame.SetStatusText(indicator, text);
}

void FrameProjectServices::SetFrameTitle(const QString &title)
{
    m_frame.setWindowTitle(title);
}

void FrameProjectServices::ShowPaneTab(int controlId)
{
    m_frame.ShowPaneTab(controlId);
}

void FrameProjectServices::ResetTotalsPair()
{
    m_frame.m_lastTotalsPages[0] = m_frame.m_lastTotalsPages[1] = -999;
}

void FrameProjectServices::TakeScriptFile(ScriptFileContent script)
{
    // The script is received by value and moved on, so its content isn't copied again here.
    m_frame.TakeScriptFile(std::move(script));
}

QStringList FrameProjectServices::LoadTutorScript(const QString &path)
{
    CTutorController *tutoring = m_frame.Tutoring();
    // Without a tutoring controller nothing is loaded and the list is empty.
    return tutoring ? tutoring->LoadTutorScript(path) : QStringList();
}

void FrameProjectServices::ClearTutorScriptRows()
{
    m_frame.ClearTutorScriptRows();
}

void FrameProjectServices::LoadBookData(const QString &path)
{
    m_frame.LoadBookData(path);
}

bool FrameProjectServices::OpenFolderInFileManager(const QString &folder)
{
    // An unset m_openFolder counts as a failure to open, the same as a call that returns false.
    return m_frame.m_openFolder && m_frame.m_openFolder(folder);
}

bool FrameProjectServices::EndAskedFor()
{
    return m_frame.EndAskedFor();
}

// ---- outline saving -----------------------------------------------------------

int FrameOutlineHost::showMessage(
    const QString &text, unsigned type, const QString &caption, bool html)
{
    return m_frame.Prompter().showMessage(text, type, caption, html);
}

bool FrameOutlineHost::anyoneToAsk()
{
    // The frame answers the opposite question, hence the negation.
    return !m_frame.NobodyToAsk();
}

void FrameOutlineHost::commitPendingEdit()
{
    m_frame.CommitPendingEdits();
}

OutlineSaveContext FrameOutlineHost::saveContext()
{
    // Mode, layout and grids are filled in every case. The paths stay empty when there is no main
    // view or the mode is CutOutMode, so an empty path is a normal result that the saver has to
    // expect.
    OutlineSaveContext context;
    context.workMode = g_workMode;
    context.bookLayout = g_bookInfo.nLayout;
    context.grids = g_pageGrids;
    const CImageView *view = m_frame.m_pView;
    if (!view || g_workMode == CutOutMode)
        return context;
    // Each outline file is named after the picture shown on its side, or
    // after its page where a blank page stands in for a missing picture;
    // quiz outlines of a pair live in one file, the left page's when it is
    // shown.
    const auto outlineFile = [view](int side, int page, int mode) {
        // The picture's path wins over the page number. The page number is used only when the side
        // has a blank page and the page isn't kNoPage; in other cases the result is empty.
        const QString picture = view->GetPicturePath(side);
        if (!picture.isEmpty())
            return OutlineFileForImage(g_projectFolder, picture, mode);
        if (view->HasBlankPage(side) && page != kNoPage)
            return PageOutlineFile(g_projectFolder, page, QString(), mode);
        return QString();
    };
    // Quiz mode sets at most one of the two paths. With pages 4 and 5 both shown and both having
    // pictures, leftPath is the quiz file of page 4's picture and rightPath is left unset.
    if (g_workMode == QuizMode) {
        const QString left = outlineFile(LeftSide, g_leftPage, QuizMode);
        // The left side needs to be shown or blank, to have a page number and to yield a file
        // name. If one of these fails, the right side is tried, and its path may still come out
        // empty.
        if ((g_showLeftPage || view->HasBlankPage(LeftSide)) && g_leftPage != kNoPage
            && !left.isEmpty())
            context.leftPath = left;
        else if (g_showRightPage || view->HasBlankPage(RightSide))
            context.rightPath = outlineFile(RightSide, g_rightPage, QuizMode);
        return context;
    }
    // Here both sides are named independently, and the show flags aren't consulted: a side gets a
    // path whenever outlineFile can name one.
    context.leftPath = outlineFile(LeftSide, g_leftPage, StudyMode);
    context.rightPath = outlineFile(RightSide, g_rightPage, StudyMode);
    return context;
}

void FrameOutlineHost::setStatusText(const QString &text)
{
    m_frame.SetStatusText(Indicator::Message, text);
}

// ---- page navigation ------------------------------------------------------------

FrameNavigatorHost::FrameNavigatorHost(CMainFrame &frame)
    : m_frame(frame)
    , m_state { g_leftPage, g_rightPage, g_showLeftPage, g_showRightPage, g_pageOpen, g_workMode,
        g_modified, g_lastPage, g_pageFirstRow, g_pageQuizRow, g_projectOpen, g_autoTurnToLeft,
        g_quizTwoPages, g_projectFolder, g_projectFile, g_bookInfo }
{ }

int FrameNavigatorHost::showMessage(
    const QString &text, unsigned type, const QString &caption, bool html)
{
    return m_frame.Prompter().showMessage(text, type, caption, html);
}

int FrameNavigatorHost::askSaveOutlines()
{
    // The raw answer is returned, so the navigator can tell yes from no, unlike
    // FrameProjectServices, which reduces it to a bool.
    return m_frame.AskSaveOutlines();
}

void FrameNavigatorHost::chooseStartPage(int lParam)
{
    // Delivered queued: the dialog runs once the navigation has returned.
    Q_EMIT m_frame.WM_CHOOSE_START_PAGE(lParam);
}

int FrameNavigatorHost::loadPages(int leftPage, int rightPage)
{
    // The second view's result is dropped. The caller gets the main view's code, or -3 when there
    // is no main view.
    if (m_frame.m_pView2)
        m_frame.m_pView2->LoadPages(leftPage, rightPage, 1);
    // The first view loads last: its pair state and grids are the ones the
    // rest of the program reads.
    return m_frame.m_pView ? m_frame.m_pView->LoadPages(leftPage, rightPage, 0) : -3;
}

void FrameNavigatorHost::loadCompanionPages()
{
    // Either view may be absent, so each is tested by itself.
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->LoadCompanionPage();
    }
}

void FrameNavigatorHost::setStatusText(int pane, const QString &text)
{
    m_frame.SetStatusText(pane, text);
}

QString FrameNavigatorHost::statusText(int pane) const
{
    return m_frame.StatusText(pane);
}

void FrameNavigatorHost::removeAllToolTips()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->RemoveAllToolTips();
    }
}

void FrameNavigatorHost::showNextOutlineInfo()
{
    m_frame.ShowNextOutlineInfo(0);
}

void FrameNavigatorHost::dropPendingEdit()
{
    // This only clears the flag on the main view; commitPendingEdit() in the outline host is the
    // call that asks the frame to commit edits.
    if (m_frame.m_pView)
        m_frame.m_pView->SetEditPending(false);
}

void FrameNavigatorHost::pairOpened()
{
    m_frame.OnPairOpened();
}

void FrameNavigatorHost::recoverOutlineFile(const QString &outlinePath)
{
    // Without a saver the request is silently ignored.
    if (OutlineSaver *saver = m_frame.Saver())
        saver->RecoverOutlineFile(outlinePath);
}

void FrameNavigatorHost::openProject()
{
    m_frame.SendCommand(Cmd::FileOpen);
}

bool FrameNavigatorHost::runHookPageDialog(int firstPage, int lastPage, int startPage, int *page)
{
    return m_frame.RunHookPageDialog(firstPage, lastPage, startPage, page);
}

// ---------------------------------------------------------------- page views

OutlineDisplaySettings FramePageViewState::DisplaySettings() const
{
    // The settings are a copy of the globals at the time of the call. A view that keeps the result
    // won't notice a later change of colour, width or mode until it asks again.
    OutlineDisplaySettings s;
    s.showGrid = g_showGrid;
    s.showCells = g_showCells;
    s.showPageFrame = g_showPageFrame;
    s.gridColor = g_gridColor;
    s.gridLineWidth = g_gridLineWidth;
    s.pageFrameColor = g_pageFrameColor;
    s.pageLineWidth = g_pageLineWidth;
    s.penColor = g_penColor;
    s.cellLineWidth = g_cellLineWidth;
    s.hiddenOutlineColor = g_hiddenOutlineColor;
    s.showHiddenOutlines = g_showHiddenOutlines;
    s.invertOnClickOnly = g_invertOnClickOnly;
    s.grid.cellWidth = g_cellWidth;
    s.grid.cellHeight = g_cellHeight;
    s.grid.gridHeight = g_gridHeight;
    s.grid.gridWidth = g_gridWidth;
    s.grid.bookLayout = g_bookInfo.nLayout;
    s.projectKind = g_projectKind;
    s.workMode = g_workMode;
    return s;
}

GridBookFields FramePageViewState::GridBook() const
{
    GridBookFields book;
    book.nBinding = g_bookInfo.nBinding;
    book.nGrooveVersion = g_bookInfo.nGrooveVersion;
    book.nGrooveHeight = g_bookInfo.nGrooveHeight;
    book.nGrooveHeight2 = g_bookInfo.nGrooveHeight2;
    book.nTotalPages = g_bookInfo.nTotalPages;
    book.nPagesBeforeZero = g_bookInfo.nPagesBeforeZero;
    return book;
}

QString FramePageViewState::ProjectFolder() const
{
    return g_projectFolder;
}

PagePairState FramePageViewState::PagePair() const
{
    // The values are matched by position, so their order must follow the members of PagePairState.
    // Swapping the two pages would still compile.
    return PagePairState { g_leftPage, g_rightPage, g_showLeftPage, g_showRightPage };
}

void FramePageViewState::SetPagePair(const PagePairState &pair)
{
    // All four globals are set together, since a page number with the other pair's show flag would
    // lead saveContext() to the wrong side.
    g_leftPage = pair.leftPage;
    g_rightPage = pair.rightPage;
    g_showLeftPage = pair.showLeft;
    g_showRightPage = pair.showRight;
}

int FramePageViewState::CurrentOutlineRow() const
{
    return g_curOutlineRow;
}

bool FramePageViewState::ShowsOutlineTips() const
{
    // Tips are shown only in text mode 0; other values switch them off.
    return g_outlineTextMode == 0;
}
