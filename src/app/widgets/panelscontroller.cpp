/*
 * Connects menu commands to the frame's tabbed panes and to a few tools: the help document, the
 * updater, the attribute text, the grid compensation, the quiz type and the parsed-script list.
 * RegisterCommands binds command ids to handlers, which then work on the frame's widgets or on the
 * open project's globals and report through a tab or a message box. Documents, programs, boxes and
 * the compensation dialog are reached through function members that the constructor fills, so a
 * replacement has to be assigned after construction.
 */
#include "app/widgets/panelscontroller.h"

#include "app/appstate.h"
#include "app/attributehelp.h"
#include "app/commandregistry.h"
#include "app/quiztype.h"
#include "app/widgets/mainframe.h"
#include "base/helpers.h"
#include "pageview/gridcompensationsave.h"
#include "pageview/pagegrid.h"
#include "pageview/widgets/gridcompensationdlg.h"
#include "platform/programfolder.h"
#include "platform/sinks.h"
#include "script/tutorlist.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardItemModel>
#include <QUrl>

namespace {

const QString kPromptCaption = QStringLiteral("提示");

} // namespace

// The frame is also the QObject parent, which ties the controller's lifetime to it; the lambdas
// below rely on that when they keep this and use m_frame later.
CPanelsController::CPanelsController(CMainFrame &frame, CTutorList *tutor)
    : QObject(&frame)
    , m_frame(frame)
    , m_tutor(tutor)
{
    setObjectName(QStringLiteral("panels"));
    m_openDocument
        = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // Started detached, so the program can outlive this process, and with its own folder as the
    // working directory, so relative paths resolve there.
    m_startProgram = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments, GetFolderOfPath(program, false));
    };
    m_showMessage = [this](const QString &html, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(html, type, &m_frame, caption);
    };
    // The dialog edits its own copy. *compensation changes only after acceptance, so a false
    // result leaves the caller's values as they were.
    m_editCompensation = [this](GridCompensation *compensation) {
        CGridCompensationDlg dialog(&m_frame);
        dialog.SetCompensation(*compensation);
        dialog.exec();
        if (!dialog.m_bAccepted)
            return false;
        *compensation = dialog.GetCompensation();
        return true;
    };
}

// id and pane are captured by value because the handlers run long after this call has returned.
// With checked false, update stays an empty function and is handed over like that.
void CPanelsController::registerPane(CommandRegistry &commands, int id, int pane, bool checked)
{
    std::function<bool()> update;
    if (checked) {
        // The check follows the pane as menus open and after commands.
        update = [this, id, pane] {
            // The action is looked up afresh at each update and may be null. Only the check mark
            // depends on the pane; the result is true either way.
            if (QAction *action = m_frame.Action(id)) {
                action->setCheckable(true);
                action->setChecked(m_frame.IsPaneTabOpen(pane));
            }
            return true;
        };
    }
    commands.SetCommandHandler(
        id, [this, pane] { m_frame.ShowPaneTab(pane); }, update);
}

void CPanelsController::RegisterCommands(CommandRegistry &commands)
{
    registerPane(commands, 32965, Pane::OutlineList, true); // 勾勒列表
    registerPane(commands, 32967, Pane::Playlist, true); // 播放列表
    registerPane(commands, 32966, Pane::ScriptList, true); // 脚本列表
    registerPane(commands, 32969, Pane::BookTree, true); // 书本信息
    registerPane(commands, 32986, Pane::PageView2, false); // 所见即所得
    // 未被识别 and 勾勒总数 stay greyed in the menus (the lists are filled and
    // shown by the commands that make them); their keys still reach them.
    registerPane(commands, 32993, Pane::UnrecognisedList, false);
    registerPane(commands, 32994, Pane::OutlineTotals, false);
    // Not done through registerPane, because the rows have to be copied before the tab is shown.
    // The check mark follows the pane in the same way.
    commands.SetCommandHandler(
        32997, [this] { OnShowParsedScript(); },
        [this] {
            if (QAction *action = m_frame.Action(32997)) {
                action->setCheckable(true);
                action->setChecked(m_frame.IsPaneTabOpen(Pane::ParsedScriptList));
            }
            return true;
        });
    // 书本图片: the page view is always on show.
    if (QAction *action = m_frame.Action(32968)) {
        // Set once: no handler or update function is bound to 32968 here, so the mark does not
        // follow a pane as the others do.
        action->setCheckable(true);
        action->setChecked(true);
    }

    commands.SetCommandHandler(Cmd::Help, [this] { OnHelp(); });
    commands.SetCommandHandler(32931, [this] { OnCheckUpdate(); });
    commands.SetCommandHandler(32980, [this] { OnQueryOutlineAttributes(); });
    commands.SetCommandHandler(32981, [this] { OnAdjustBookGrid(); });
    commands.SetCommandHandler(32984, [this] { OnQuizType(0); });
    commands.SetCommandHandler(32985, [this] { OnQuizType(1); });
}

void CPanelsController::OnHelp()
{
    const QString path = JoinPath(GetProgramFolder(), QStringLiteral("help.chm"));
    if (!QFileInfo::exists(path)) {
        m_showMessage(
            QStringLiteral("帮助文档不存在，重新安装可能解决此问题"), MB_OK, kPromptCaption);
        return;
    }
    // The path becomes part of an HTML text, so it is escaped; a folder name with & or < would
    // otherwise be read as markup.
    if (!m_openDocument(path))
        m_showMessage(
            QStringLiteral("无法打开帮助文档:%1").arg(HtmlEscape(path)), MB_OK, kPromptCaption);
}

void CPanelsController::OnCheckUpdate()
{
    const QString path = JoinPath(GetProgramFolder(), QStringLiteral("Updater.exe"));
    if (!QFileInfo::exists(path)) {
        m_showMessage(QStringLiteral("升级程序不存在，重新安装可能解决此问题"), MB_ICONEXCLAMATION,
            kWarmTipCaption);
        return;
    }
    // The updater speaks for itself; its start is not looked at.
    m_startProgram(path, { QStringLiteral("/-m") });
}

// Without the label nothing happens at all: the tab is not brought forward either.
void CPanelsController::OnQueryOutlineAttributes()
{
    CHtmlStatic *label = m_frame.m_pInfoLabel;
    if (!label)
        return;
    label->SetBkMode(1, false);
    label->SetHtmlText(OutlineAttributesHtml());
    m_frame.ShowPaneTab(Pane::InfoLabel);
}

void CPanelsController::OnAdjustBookGrid()
{
    const QString path = GridIniPath(g_projectFolder);
    CollectingWarningSink warnings;
    GridCompensation compensation;
    // Problems met while reading are collected and shown one by one before the dialog opens, so
    // they are known before the values are edited.
    ReadGridCompensation(path, &compensation, &warnings);
    for (const QString &message : std::as_const(warnings.messages))
        m_showMessage(HtmlEscape(message), MB_OK | MB_ICONWARNING, kWarmTipCaption);
    // Saved only over the values shown: another window's save meanwhile is
    // not written over.
    const GridCompensation shown = compensation;
    // Cancelling leaves before the save, so the file is not touched and no message appears.
    if (!m_editCompensation(&compensation))
        return;
    QString error;
    if (SaveGridCompensationOver(path, shown, compensation, &error)) {
        m_showMessage(QStringLiteral("设置成功!"), MB_OK | MB_ICONINFORMATION, kWarmTipCaption);
        return;
    }
    // Nothing of the three records was written: the earlier values stand.
    m_showMessage(QStringLiteral("设置失败!<br>") + HtmlEscape(error), MB_OK | MB_ICONWARNING,
        kWarmTipCaption);
}

// Success is silent; only a non-empty error brings up a box. Without a script list there is
// nothing to set and the call returns.
void CPanelsController::OnQuizType(int type)
{
    if (!m_frame.m_scriptList)
        return;
    const QuizTypeResult result
        = SetBookQuizType(*m_frame.m_scriptList, type, g_projectFile, &g_bookInfo);
    if (!result.error.isEmpty())
        m_showMessage(QStringLiteral("测验类型没有保存:<br>") + HtmlEscape(result.error),
            MB_OK | MB_ICONWARNING, kWarmTipCaption);
}

// The pane gets a snapshot: later changes to the tutoring rows show up only when the command is
// run again.
void CPanelsController::OnShowParsedScript()
{
    CColorListCtrl *list = m_frame.m_lstParsedScript;
    QStandardItemModel *target = list ? list->ItemModel() : nullptr;
    if (target && m_tutor) {
        // Filled afresh each time: the rows of an earlier use would stand
        // in front of the present ones twice over.
        list->DeleteAllItems();
        const CScriptList &source = m_tutor->ScriptRows();
        // Only columns that both sides have are copied. With 9 in the source and 7 in the pane,
        // columns 0 to 6 are filled and the last two are dropped.
        const int columns = std::min(source.columnCount(), target->columnCount());
        for (int row = 0; row < source.GetItemCount(); ++row) {
            QList<QStandardItem *> items;
            for (int column = 0; column < columns; ++column)
                items << new QStandardItem(source.GetItemText(row, column));
            // The model takes ownership of the items, so they are not deleted here.
            target->insertRow(row, items);
        }
    }
    // Shown even when nothing was copied, so the command still answers without a tutoring list.
    m_frame.ShowPaneTab(Pane::ParsedScriptList);
}
