/*
 * Carries out the commands that change how pages are drawn: colours, line widths, visible layers,
 * zoom and rotation. Colours, widths and layer flags are globals that the handlers write before
 * repainting both views, while zoom and rotation are held by the views. Small tables tie a command
 * id to its global, so one handler serves the colours and another the widths. UpdateCommands
 * derives check marks and zoom texts from that state and changes none of it. Of all these
 * settings, only line widths are saved to the program's ini file here.
 */
#include "app/widgets/displaycontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/widgets/mainframe.h"
#include "base/inifile.h"
#include "pageview/outlinelist.h"
#include "pageview/outlineprompter.h"
#include "pageview/widgets/imageview.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/inputbox.h"

#include <QAction>
#include <QColorDialog>

namespace {

enum DisplayCommand {
    FillColor = 32885,
    PenColor = 32886,
    HiddenOutlineColor = 32924,
    CellColor = 32848,
    GridColor = 32847,
    PageFrameColor = 32849,
    CellLineWidth = 32851,
    GridLineWidth = 32852,
    PageLineWidth = 32850,
    ViewGrid = 32840,
    ViewCells = 32841,
    ViewPageFrame = 32842,
    ViewAll = 32843,
    ViewImageOnly = 32839,
    ViewLeftPage = 32837,
    ViewBothPages = 32836,
    ViewRightPage = 32838,
};

// Holds the address of the global, so storing a colour through it takes effect for whatever draws
// with that global. The question is read only when against is set, so a row needs both or neither.
struct ColorCommand
{
    int id;
    COLORREF *color;
    COLORREF *against; // the colour it should differ from; null: any colour
    const char16_t *question;
};

const ColorCommand *findColorCommand(int id)
{
    // Static, because callers keep a pointer to a row after the function returns.
    static const ColorCommand commands[] = {
        { FillColor, &g_fillColor, &g_penColor,
            u"填充色与边框颜色相同，图形可能会不好区分，是否继续?" },
        { PenColor, &g_penColor, &g_fillColor, u"边框颜色与填充颜色相同，是否继续?" },
        { HiddenOutlineColor, &g_hiddenOutlineColor, &g_penColor,
            u"不显示区域与边框颜色相同，是否继续?" },
        { CellColor, &g_cellColor, nullptr, nullptr },
        { GridColor, &g_gridColor, nullptr, nullptr },
        { PageFrameColor, &g_pageFrameColor, nullptr, nullptr },
    };
    for (const ColorCommand &c : commands) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// The key is the name the width is stored under; renaming it would leave widths saved earlier
// unread.
struct WidthCommand
{
    int id;
    int *width;
    const char16_t *key; // [设置] key of the program ini file
};

const WidthCommand *findWidthCommand(int id)
{
    static const WidthCommand commands[] = {
        { CellLineWidth, &g_cellLineWidth, u"单元格线宽" },
        { GridLineWidth, &g_gridLineWidth, u"网格线宽" },
        { PageLineWidth, &g_pageLineWidth, u"页线宽" },
    };
    for (const WidthCommand &c : commands) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

bool allShown()
{
    return g_showGrid && g_showCells && g_showPageFrame;
}

} // namespace

CDisplayController::CDisplayController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    // Writes the colour only when one was chosen. A cancelled dialog gives an invalid QColor, and
    // the caller's value stays as it was.
    m_pickColor = [this](COLORREF *color) {
        const QColor chosen = QColorDialog::getColor(colorFromColorRef(*color), &m_frame);
        if (!chosen.isValid())
            return false;
        *color = colorRefFromColor(chosen);
        return true;
    };
    // Keeps the same contract as m_pickColor: false means cancelled, with the entered text
    // untouched.
    m_askText = [this](const QString &current, QString *entered) {
        CInputBox box(&m_frame);
        if (box.ShowModal(QStringLiteral("请输入线宽数值"), QStringLiteral("输入框"), current) != 1)
            return false;
        *entered = box.m_strInput;
        return true;
    };
}

void CDisplayController::RegisterCommands(CommandRegistry &commands)
{
    // The id is captured by value, since the handler runs long after the loop variable is gone.
    for (int id : { FillColor, PenColor, HiddenOutlineColor, CellColor, GridColor, PageFrameColor })
        commands.SetCommandHandler(id, [this, id] { OnColor(id); });
    for (int id : { CellLineWidth, GridLineWidth, PageLineWidth })
        commands.SetCommandHandler(id, [this, id] { OnLineWidth(id); });

    // Makes a handler for one flag. The inner lambda copies the pointer and the repaint choice,
    // because it outlives this call; the pointer itself stays good as it leads to a global.
    auto toggle = [this](bool *flag, bool repaints) {
        return [this, flag, repaints] {
            *flag = !*flag;
            if (repaints)
                repaint();
            UpdateCommands();
        };
    };
    // The grid shows its new state at the view's next repaint.
    commands.SetCommandHandler(ViewGrid, toggle(&g_showGrid, false));
    commands.SetCommandHandler(ViewCells, toggle(&g_showCells, true));
    commands.SetCommandHandler(ViewPageFrame, toggle(&g_showPageFrame, true));
    auto showAll = [this](bool on) {
        return [this, on] {
            // All three flags change before the single repaint, so no half-switched state is
            // drawn.
            g_showGrid = g_showCells = g_showPageFrame = on;
            repaint();
            UpdateCommands();
        };
    };
    commands.SetCommandHandler(ViewAll, showAll(true));
    commands.SetCommandHandler(ViewImageOnly, showAll(false));
    // The page items only show which pages the view shows.
    for (int id : { ViewLeftPage, ViewBothPages, ViewRightPage })
        commands.SetCommandHandler(id, [] {});

    commands.SetCommandHandler(Cmd::ZoomIn, [this] {
        // The view is tested when the command runs, not when it is registered, so handlers may be
        // registered before a view exists.
        if (m_frame.m_pView)
            SetZoom(m_frame.m_pView->Zoom() + CImageView::ZoomStep);
    });
    commands.SetCommandHandler(Cmd::ZoomOut, [this] {
        // A step that would end below the minimum is dropped by SetZoom, so the zoom stays where
        // it was.
        if (m_frame.m_pView)
            SetZoom(m_frame.m_pView->Zoom() - CImageView::ZoomStep);
    });
    commands.SetCommandHandler(Cmd::ZoomActual, [this] { SetZoom(100); });
    commands.SetCommandHandler(Cmd::RotateClockwise, [this] { OnRotate(true); });
    commands.SetCommandHandler(Cmd::RotateAnticlockwise, [this] { OnRotate(false); });
}

void CDisplayController::UpdateCommands()
{
    // Sets one action's mark and, if given, its text. A click flips a checkable action by itself,
    // so the mark is set from the real state each time: choosing "show all" when all is shown
    // already would otherwise clear it.
    auto show = [this](int id, bool checked, const QString &text = QString()) {
        QAction *action = m_frame.Action(id);
        if (!action)
            return;
        action->setCheckable(true);
        action->setChecked(checked);
        if (!text.isEmpty())
            action->setText(text);
    };
    // Without a view the zoom counts as 100, which marks the actual-size item.
    const int zoom = m_frame.m_pView ? m_frame.m_pView->Zoom() : 100;
    // At 125 this item is marked and reads "放大(125)%", while the zoom-out item is unmarked and has
    // its plain text. The plain text is passed explicitly because an empty one would leave an old
    // percentage standing.
    show(Cmd::ZoomIn, zoom > 100,
        zoom > 100 ? QStringLiteral("放大(%1)%").arg(zoom) : QStringLiteral("放大"));
    show(Cmd::ZoomOut, zoom < 100,
        zoom < 100 ? QStringLiteral("缩小(%1)%").arg(zoom) : QStringLiteral("缩小"));
    show(Cmd::ZoomActual, zoom == 100);

    show(ViewGrid, g_showGrid);
    show(ViewCells, g_showCells);
    show(ViewPageFrame, g_showPageFrame);
    show(ViewAll, allShown());
    // The opposite of the item above, so exactly one of the two is marked: hiding the grid alone
    // already moves the mark here.
    show(ViewImageOnly, !allShown());
    show(ViewLeftPage, g_showLeftPage);
    // With both pages shown, all three page items are marked, as the left and right ones each
    // follow their own flag.
    show(ViewBothPages, g_showLeftPage && g_showRightPage);
    show(ViewRightPage, g_showRightPage);
}

void CDisplayController::repaint()
{
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        // The view paints its content on the viewport, so that is the widget to update. update()
        // only queues the repaint, and several calls in one handler merge into one.
        if (view)
            view->viewport()->update();
    }
}

void CDisplayController::OnColor(int commandId)
{
    const ColorCommand *command = findColorCommand(commandId);
    if (!command || !m_pickColor)
        return;
    // The choice is made on a copy, so the global keeps the old colour until the questions below
    // are settled.
    COLORREF color = *command->color;
    if (!m_pickColor(&color))
        return;
    // The question comes up only when the colours are equal: picking the pen's colour as fill
    // asks, and any answer but Yes keeps the old fill.
    if (command->against && color == *command->against
        && m_frame.Prompter().showMessage(QString::fromUtf16(command->question),
               MB_YESNO | MB_ICONINFORMATION, QStringLiteral("提示"))
            != IDYES)
        return;
    *command->color = color;
    repaint();
}

void CDisplayController::OnLineWidth(int commandId)
{
    const WidthCommand *command = findWidthCommand(commandId);
    QString entered;
    // The order of these tests matters: the command must be known before its width is read to fill
    // the input box.
    if (!command || !m_askText || !m_askText(QString::number(*command->width), &entered))
        return;
    // Converted as the C library does: no digits give 0.
    const int value = CellTextToInt(entered);
    // A line is at least no line at all: a negative width would draw with
    // the painter's thinnest pen and be stored for the next start.
    if (value < 0) {
        // Text without digits has become 0 by now and passes, while "-2" stops here with the
        // width, the drawing and the ini file unchanged.
        m_frame.Prompter().showMessage(QStringLiteral("线宽不能小于0，请重新输入"),
            MB_OK | MB_ICONINFORMATION, QStringLiteral("提示"));
        return;
    }
    *command->width = value;
    // Drawn before the save, so the new width shows at once, whatever becomes of the write.
    repaint();
    if (commandId == PageLineWidth)
        m_frame.activateWindow();
    CIniFile ini(GetProgramIniPath());
    // A failed write is reported but not rolled back: the new width stays in use for this run, and
    // the ini file is not relied on until a later start.
    if (!ini.WriteInt(
            CSettings::SectionSettings(), QString::fromUtf16(command->key), *command->width)) {
        m_frame.Prompter().showMessage(
            QStringLiteral("线宽保存失败:\n%1\n%2")
                .arg(GetProgramIniPath(), PrivateProfile::writeFailure(GetProgramIniPath())),
            MB_OK | MB_ICONEXCLAMATION, QStringLiteral("提示"));
    }
}

// Gives both views the same percentage, which lets the zoom steps and the menu texts read it from
// m_pView alone. A value below the minimum is ignored, not raised to it, and no upper limit is
// applied here.
void CDisplayController::SetZoom(int percent)
{
    // Below this the pages shrink to nothing and the conversion of mouse
    // points to picture pixels loses its meaning.
    if (percent < CImageView::MinimumZoom)
        return;
    for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
        if (view)
            view->SetZoom(percent);
    }
    m_frame.UpdateCommandStates();
}

// Turns the picture of m_pView only; m_pView2 is left as it is, and without a view the command
// does nothing.
void CDisplayController::OnRotate(bool clockwise)
{
    // The view refuses while both pages are shown, and tells the author.
    if (CImageView *view = m_frame.m_pView) {
        if (clockwise)
            view->RotatePictureClockwise();
        else
            view->RotatePictureAnticlockwise();
    }
}
