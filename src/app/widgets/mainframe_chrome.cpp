// The main frame's tray, title, panels, help and book-wide commands (the
// program's end is in mainframe_end.cpp).

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/nextoutlineinfo.h"
#include "app/widgets/panelscontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "base/helpers.h"
#include "pageview/outlineeditor.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "script/scriptlist.h"
#include "ui/widgets/htmlstatic.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString kTitle = QStringLiteral("Vodidedu5.1.1.30");

// Never offered by the menus: 32786, 批生成, 生成特殊数据, 精细勾勒处理, 单词列表,
// 未被识别, 勾勒总数, 查询勾勒属性.
constexpr int kAlwaysDisabled[] = { 32786, 32782, 32970, 32989, 32990, 32993, 32994, 32980 };

} // namespace

void CMainFrame::ConnectChrome()
{
    m_panels = new CPanelsController(*this, m_tutoring ? m_tutoring->TutorList() : nullptr);
    m_panels->RegisterCommands(*this);
    // A command without a handler shows disabled anyway; one with a handler
    // stays reachable by a key binding.
    for (int id : kAlwaysDisabled) {
        if (m_handlers.contains(id))
            SetMenuOnlyDisabled(id);
    }

    // The pane follows every change of the outlines and of the page: one
    // refresh once the change is complete.
    m_nextOutlineTimer = new QTimer(this);
    m_nextOutlineTimer->setSingleShot(true);
    m_nextOutlineTimer->setInterval(0);
    connect(m_nextOutlineTimer, &QTimer::timeout, this, [this] { ShowNextOutlineInfo(0); });
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(m_outlineList, signal, this, &CMainFrame::ScheduleNextOutlineInfo);
    connect(m_outlineList, &QAbstractItemModel::dataChanged, this,
        &CMainFrame::ScheduleNextOutlineInfo);
    connect(
        m_outlineList, &QAbstractItemModel::modelReset, this, &CMainFrame::ScheduleNextOutlineInfo);
    connect(this, &CMainFrame::outlineRowChanged, this, &CMainFrame::ScheduleNextOutlineInfo);
    ShowNextOutlineInfo(0);
}

bool CMainFrame::IsProjectCommand(int id)
{
    // 生成书本, 解析脚本另存为, 矩形, the script checks, 查看书本日志, 挂钩教辅脚本,
    // 调整书本网格, 书本点击, 屏幕点击.
    static const QSet<int> ids
        = { 32781, 32784, 32811, 32889, 32899, 32900, 32901, 32978, 32981, 32984, 32985 };
    return ids.contains(id);
}

void CMainFrame::ScheduleNextOutlineInfo()
{
    if (m_nextOutlineTimer)
        m_nextOutlineTimer->start();
}

void CMainFrame::ShowNextOutlineInfo(int /*unused*/)
{
    if (!m_pNextOutlineLabel || !m_scriptList)
        return;
    NextOutlineQuery query;
    query.projectOpen = g_projectOpen;
    query.sectionRow = g_workMode == QuizMode ? g_pageQuizRow : g_pageFirstRow;
    query.hasOutlines = m_outlineList && m_outlineList->GetItemCount() > 0;
    if (query.projectOpen && query.sectionRow >= 0 && query.hasOutlines && m_pView
        && m_pView->Editor()) {
        int mainNumber = 0;
        int subNumber = 0;
        query.proposed = m_pView->Editor()->GetNextOutlineNumber(&mainNumber, &subNumber, 0) != -1;
        if (query.proposed)
            query.proposedKey = OutlineKey::fromParts(mainNumber, subNumber).value;
    }
    m_pNextOutlineLabel->SetHtmlText(NextOutlineInfoHtml(*m_scriptList, query));
}

void CMainFrame::SetTitleSuffix(const QString &suffix)
{
    setWindowTitle(suffix.isEmpty() ? kTitle : kTitle + QStringLiteral("----") + suffix);
}

void CMainFrame::AddTrayIcon()
{
    if (m_tray)
        m_tray->show();
}

void CMainFrame::RemoveTrayIcon()
{
    if (m_tray)
        m_tray->hide();
}
