/*
 * Opens the settings sheet and carries what its pages wrote into the frame. OnOptions snapshots
 * the grid settings before the sheet runs; each applied() signal goes to takeEffect, which
 * compares with that snapshot, recomputes the grid where needed and redraws. Saving, pane style
 * and tab titles wait until the sheet is accepted. Separately, dock signals queue
 * ApplyHideSingleTab, so single panes gain or lose their title as the layout changes.
 */
#include "app/widgets/settingssheetcontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/widgets/gridcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/propbasicpage.h"
#include "app/widgets/propoutlinepage.h"
#include "app/widgets/settingssheet.h"
#include "base/runlog.h"
#include "pageview/pagegrid.h"
#include "pageview/widgets/imageview.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QDockWidget>
#include <QRegularExpression>

namespace {

constexpr int kOptionsCommand = 32865;
// Marks the empty title widgets made by ApplyHideSingleTab, so that it removes only its own.
const QString kHiddenTitle = QStringLiteral("hiddenSingleTab");

// A menu text as a binding's name: without its access key and shown key.
QString commandName(QString text)
{
    // The shown key goes first, since the access key is matched only at the end: "选项(&O)", a tab
    // and "F2" become "选项(&O)", then "选项". A bare & goes last, as in "&Open".
    text = text.section(u'\t', 0, 0);
    static const QRegularExpression accessKey(QStringLiteral("\\(&.\\)$"));
    text.remove(accessKey);
    return text.remove(u'&');
}

} // namespace

CSettingsSheetController::CSettingsSheetController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("settingsSheet"));
    // Only docks that are already the frame's children are watched; one added later is not
    // connected here.
    for (QDockWidget *dock : m_frame.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
        connect(dock, &QDockWidget::visibilityChanged, this,
            &CSettingsSheetController::scheduleHideSingleTab);
        connect(dock, &QDockWidget::topLevelChanged, this,
            &CSettingsSheetController::scheduleHideSingleTab);
        connect(dock, &QDockWidget::dockLocationChanged, this,
            &CSettingsSheetController::scheduleHideSingleTab);
    }
}

void CSettingsSheetController::RegisterCommands(CommandRegistry &commands)
{
    commands.SetCommandHandler(kOptionsCommand, [this] { OnOptions(); });
}

QList<BindableCommand> CSettingsSheetController::OfferedCommands() const
{
    QList<BindableCommand> offered;
    const QList<int> ids = m_frame.MenuOnlyDisabledCommands();
    for (const CommandInfo &c : CommandTable()) {
        if (ids.contains(c.id))
            offered.append({ c.id, commandName(c.text) });
    }
    return offered;
}

CSettingsSheetController::GridInputs CSettingsSheetController::gridInputs()
{
    return { g_gridWidthUm, g_gridHeightUm, g_gridWidth, g_gridHeight };
}

void CSettingsSheetController::OnOptions()
{
    CPropSheetEx sheet(QStringLiteral("设置"), &m_frame, 0);
    sheet.AddPage(new CPropPageBasic);
    sheet.AddPage(new CPropOutline);
    sheet.AddPage(new CPropKeyBind(OfferedCommands()));
    GridInputs grid = gridInputs();
    // grid is captured by reference and updated by takeEffect, so it has to live until exec
    // returns. The signal comes before the sheet closes, so the settings act before they are
    // saved.
    connect(&sheet, &CPropSheetEx::applied, this, [this, &grid] { takeEffect(grid); });
    if (sheet.exec() != QDialog::Accepted)
        return;
    // The frame tells of an unusable program ini file once, in the status
    // bar at start; an OK that cannot save says so in a box, as the author
    // expects the settings to be kept.
    const QString problem = PrivateProfile::fileProblem(GetProgramIniPath());
    if (problem.isEmpty()) {
        m_frame.SaveSettings();
    } else {
        const QString head = QStringLiteral("设置已在本次运行中生效，但没有保存到配置文件：");
        WriteMonthlyLog(head + problem);
        ShowWarning(HtmlEscape(head) + QStringLiteral("<br>") + HtmlEscape(problem), &m_frame);
    }
    m_frame.ApplyPaneStyle(g_uiStyle);
    ApplyHideSingleTab();
    m_frame.m_bReallyExit = false;
}

void CSettingsSheetController::takeEffect(GridInputs &before)
{
    const GridInputs now = gridInputs();
    // A change of counts alone, say 10 to 12 across, skips the pitches but still recomputes the
    // grid if either side has an image. When both are due, the pitches come first.
    if (now.widthUm != before.widthUm || now.heightUm != before.heightUm)
        CSettings::RecomputeGridPitches();
    if (!(now == before) && m_frame.Grid() && m_frame.m_pView
        && (m_frame.m_pView->GetImage(LeftSide) || m_frame.m_pView->GetImage(RightSide)))
        m_frame.Grid()->RecomputeGrid(GridLeftSide | GridRightSide);
    // The next apply from the same sheet is compared with this one. The views redraw even without
    // a grid change, because colours and line widths are not in GridInputs.
    before = now;
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->viewport()->update();
    }
}

void CSettingsSheetController::scheduleHideSingleTab()
{
    // Docks change in bursts (a layout restored, tabs grouped): look once
    // they have settled.
    if (m_hideSingleTabPending)
        return;
    m_hideSingleTabPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass, so a dock change during it can queue another.
            m_hideSingleTabPending = false;
            ApplyHideSingleTab();
        },
        Qt::QueuedConnection);
}

void CSettingsSheetController::ApplyHideSingleTab()
{
    for (QDockWidget *dock : m_frame.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
        QWidget *title = dock->titleBarWidget();
        // A title another part of the program gave the pane stays.
        if (title && title->objectName() != kHiddenTitle)
            continue;
        bool alone = !dock->isHidden() && !dock->isFloating();
        for (QDockWidget *other : m_frame.tabifiedDockWidgets(dock)) {
            if (!other->isHidden())
                alone = false;
        }
        if (g_hideSingleTab && alone) {
            // A title already emptied is left, so repeated passes do not pile up widgets.
            if (!title) {
                auto *empty = new QWidget(dock);
                empty->setObjectName(kHiddenTitle);
                dock->setTitleBarWidget(empty);
            }
        } else if (title) {
            dock->setTitleBarWidget(nullptr);
            // setTitleBarWidget(nullptr) brings back Qt's own title but does not delete the widget
            // it replaces.
            title->deleteLater();
        }
    }
}
