// The main frame's closing, tray, title, panels, help and book-wide commands.

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/nextoutlineinfo.h"
#include "app/widgets/panelscontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "pageview/outlineeditor.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"

#include <QApplication>
#include <QDialog>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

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

bool CMainFrame::AskStopWorker()
{
    if (!m_worker->IsRunning())
        return true;
    const QString job = m_worker->CurrentJob();
    if (m_askStopWorker)
        return m_askStopWorker(job) || !m_worker->IsRunning();
    // A job that ends while the question is up leaves nothing to stop: the
    // question goes by itself and the end goes on as if nothing ran. The box
    // is the frame's next message box; boxes the job's end shows come after
    // it.
    const auto boxes = [this] {
        return findChildren<QDialog *>(
            QStringLiteral("CHtmlMsgBoxDialog"), Qt::FindDirectChildrenOnly);
    };
    const qsizetype ours = boxes().size();
    const QMetaObject::Connection ended
        = connect(m_worker, &CWorker::finished, this, [boxes, ours] {
              const QList<QDialog *> shown = boxes();
              if (shown.size() > ours)
                  shown.at(ours)->done(IDNO);
          });
    CHtmlMessageBox box;
    const bool stop
        = box.ShowMessage(QStringLiteral("“%1”还在进行中，要停止它并退出吗?").arg(HtmlEscape(job)),
              MB_YESNO | MB_ICONQUESTION, this, QStringLiteral("提示"))
        == IDYES;
    disconnect(ended);
    return stop || !m_worker->IsRunning();
}

bool CMainFrame::EndProgram(EndQuestions questions)
{
    if (m_ended)
        return true;
    if (questions == EndQuestions::Ask) {
        // A second way out taken while the questions are up (the close
        // button again, the tray) waits for the answers of the first.
        if (m_askingBeforeEnd)
            return false;
        m_askingBeforeEnd = true;
        // A running job is stopped only when the author agrees; then the
        // outlines are asked for. Once m_bReallyExit is set it stays: an end
        // cancelled here asks again next time instead of hiding.
        const bool go = AskStopWorker() && (m_ended || !m_askSaveOutlines || m_askSaveOutlines());
        m_askingBeforeEnd = false;
        // A signal may have ended the program while the questions were up.
        if (m_ended)
            return true;
        if (!go)
            return false;
    } else {
        // Nobody answers a box now: what goes wrong is written down instead.
        m_nobodyToAsk = true;
        // Outline files are replaced only with the author's yes; the edits
        // are kept in the recovery copies, offered when the pages open next.
        if (g_modified)
            AutoSaveOutlines(true);
    }
    m_ended = true;
    // The job ends before anything is stored: what it writes is finished or
    // removed, and its results arrive while the frame is whole.
    m_worker->CancelAndWait();
    RemoveTrayIcon();
    // The layout and the bars are stored as the window shows them outside
    // full screen.
    if (m_bFullScreen)
        OnFullScreen();
    StoreForNextRun();
    Q_EMIT frameClosing();
    if (m_progressTimer) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
    }
    HideSplash();
    delete m_pProgress.data();
    m_pProgress = nullptr;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    Q_EMIT programEnded();
    return true;
}

bool CMainFrame::EndAndClose(EndQuestions questions)
{
    if (!EndProgram(questions))
        return false;
    close();
    return true;
}

void CMainFrame::CommitSessionData(SessionEndRequest &session)
{
    if (m_ended)
        return;
    // Interaction is asked for only when there is a question to ask: the
    // manager lets one program ask at a time, and everyone waits for it. A
    // question already on the screen (the job may be waiting for its answer)
    // is not joined by more; the end that follows answers it.
    if ((g_modified || m_worker->IsRunning()) && !m_askingBeforeEnd
        && !QApplication::activeModalWidget() && session.allowsInteraction()) {
        m_askingBeforeEnd = true;
        bool go = AskStopWorker();
        if (go && m_worker->IsRunning())
            m_worker->CancelAndWait();
        go = go && (!m_askSaveOutlines || m_askSaveOutlines());
        m_askingBeforeEnd = false;
        // The cancel ends the questions too; the manager hears both at once.
        if (!go) {
            session.cancel();
            return;
        }
        session.release();
        StoreForNextRun();
        return;
    }
    const bool before = std::exchange(m_nobodyToAsk, true);
    if (g_modified)
        AutoSaveOutlines(true);
    StoreForNextRun();
    m_nobodyToAsk = before;
}
