#include "app/widgets/gridcontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "base/helpers.h"
#include "pageview/pagestate.h"
#include "pageview/pageviewstate.h"
#include "pageview/widgets/gridbasepointdlg.h"
#include "pageview/widgets/gridcountdlg.h"
#include "pageview/widgets/gridprecisiondlg.h"
#include "pageview/widgets/imageview.h"
#include "platform/sinks.h"
#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"

namespace {

bool isPage(int page)
{
    return page != kNoPage;
}

// The grid rectangle of a page from its base point (the corner at the spine
// and the page bottom), as the page's grid is computed from a stored record.
// A new base point keeps the two-pixel allowance at the top that the page's
// grid computation gives; new counts place the top without it.
void placeGrid(PageGrid *grid, bool left, const PageGridSetting &setting, int topAllowance)
{
    const int width = int(setting.nCols * g_cellWidth);
    grid->rcGrid.bottom = setting.nBaseY;
    grid->rcGrid.top = setting.nBaseY - int(setting.nRows * g_cellHeight) + topAllowance;
    if (left) {
        grid->rcGrid.right = setting.nBaseX;
        grid->rcGrid.left = setting.nBaseX - width;
    } else {
        grid->rcGrid.left = setting.nBaseX;
        grid->rcGrid.right = setting.nBaseX + width;
    }
}

// The page's stored grid record, or its present grid corner with the
// standard counts when it has none.
PageGridSetting gridSettingOrCorner(int page, bool left)
{
    PageGridSetting setting;
    if (ReadGridSetting(GridIniPath(g_projectFolder), page, &setting) == GridRecordState::Valid)
        return setting;
    const PageGrid &grid = g_pageGrids[left ? 0 : 1];
    setting.nBaseX = left ? grid.rcGrid.right : grid.rcGrid.left;
    setting.nBaseY = grid.rcGrid.bottom;
    setting.nCols = g_gridHeight;
    setting.nRows = g_gridWidth;
    return setting;
}

} // namespace

CGridController::CGridController(QWidget *window, CImageView *view, PageViewState &state)
    : QObject(window)
    , m_window(window)
    , m_view(view)
    , m_state(state)
{ }

void CGridController::RegisterCommands(CommandRegistry &commands)
{
    // 网格精度, 左图(右下角)网格点, 右图(左下角)网格点, 左图网格数, 右图网格数,
    // 调整书本网格.
    commands.SetCommandHandler(32879, [this] { OnGridPrecision(); });
    commands.SetCommandHandler(32883, [this] { OnGridBasePoint(true); });
    commands.SetCommandHandler(32884, [this] { OnGridBasePoint(false); });
    commands.SetCommandHandler(32881, [this] { OnGridCount(true); });
    commands.SetCommandHandler(32882, [this] { OnGridCount(false); });
}

void CGridController::RecomputeGrid(int sides)
{
    const GridPages pages = m_view->ShownGridPages(g_leftPage, g_rightPage);
    CollectingWarningSink warnings;
    ComputeGrid(g_pageGrids, sides, pages, m_state.DisplaySettings().grid,
        GridIniPath(g_projectFolder), &warnings);
    // Once per damaged record and opening, like the view's own loads.
    m_view->ReportGridWarnings(warnings.messages);
    Q_EMIT gridsChanged();
}

void CGridController::OnGridPrecision()
{
    // The stored names pair "height" with the cell width and the column
    // count (see the settings).
    CGridPrecisionDlg dialog(m_window);
    dialog.m_nWidthUm = g_gridHeightUm;
    dialog.m_nHeightUm = g_gridWidthUm;
    dialog.m_nHorzCount = g_gridHeight;
    dialog.m_nVertCount = g_gridWidth;
    dialog.exec();
    if (!dialog.m_bAccepted)
        return;
    g_gridHeightUm = dialog.m_nWidthUm;
    g_gridWidthUm = dialog.m_nHeightUm;
    g_gridHeight = dialog.m_nHorzCount;
    g_gridWidth = dialog.m_nVertCount;
    g_cellWidth = MillimetresToDots(g_gridHeightUm * 0.001, 100);
    g_cellHeight = MillimetresToDots(g_gridWidthUm * 0.001, 100);
    // The right page follows at its next computation.
    RecomputeGrid(GridLeftSide);
}

void CGridController::OnGridBasePoint(bool left)
{
    const int page = left ? g_leftPage : g_rightPage;
    if (!isPage(page))
        return;
    PageGridSetting setting = gridSettingOrCorner(page, left);
    CGridBasePointDlg dialog(m_window);
    dialog.SetBasePoint(setting.nBaseX, setting.nBaseY);
    if (dialog.exec() == QDialog::Accepted) {
        dialog.GetBasePoint(&setting.nBaseX, &setting.nBaseY);
        // A base point that did not reach the file would be gone at the
        // next page: the grid on screen stays the one the file holds.
        QString why;
        if (WriteGridSetting(GridIniPath(g_projectFolder), page, setting, &why))
            placeGrid(&g_pageGrids[left ? 0 : 1], left, setting, 2);
        else
            reportWriteFailure(why);
    }
    Q_EMIT gridsChanged();
}

void CGridController::OnGridCount(bool left)
{
    PageGrid &grid = g_pageGrids[left ? 0 : 1];
    CGridCountDlg dialog(m_window);
    dialog.SetCaption(left ? QStringLiteral("设置左页网格数") : QStringLiteral("设置右页网格数"));
    dialog.m_nHorzCount = grid.nCols - grid.nFirstCol;
    dialog.m_nVertCount = grid.nRows - grid.nFirstRow;
    dialog.exec();
    const int page = left ? g_leftPage : g_rightPage;
    if (!dialog.m_bAccepted || !isPage(page))
        return;
    PageGridSetting setting = gridSettingOrCorner(page, left);
    setting.nCols = dialog.m_nHorzCount;
    setting.nRows = dialog.m_nVertCount;
    QString why;
    if (!WriteGridSetting(GridIniPath(g_projectFolder), page, setting, &why)) {
        reportWriteFailure(why);
        return;
    }
    grid.nCols = setting.nCols;
    grid.nRows = setting.nRows;
    placeGrid(&grid, left, setting, 0);
    Q_EMIT gridsChanged();
}

void CGridController::reportWriteFailure(const QString &why)
{
    const QString path = GridIniPath(g_projectFolder);
    ShowWarning(
        HtmlEscape(QStringLiteral("网格设定保存失败:\n%1\n%2\n网格没有改变。").arg(path, why))
            .replace(u'\n', QStringLiteral("<br>")),
        m_window);
}
