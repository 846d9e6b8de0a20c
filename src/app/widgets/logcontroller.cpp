#include "app/widgets/logcontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/webbrowserview.h"

#include <QDesktopServices>
#include <QFile>
#include <QMutexLocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

CLogController::CLogController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{ }

void CLogController::RegisterCommands(CommandRegistry &commands)
{
    commands.SetCommandHandler(Cmd::ViewMonthLog, [this] { OnViewMonthLog(); });
    commands.SetCommandHandler(Cmd::DeleteMonthLog, [this] { OnDeleteMonthLog(); });
    commands.SetCommandHandler(
        Cmd::ViewBookLog, [this] { OnViewBookLog(); }, [] { return g_projectOpen; });
}

void CLogController::OnViewMonthLog()
{
    const QString path = MonthlyLogPath();
    if (!QFile::exists(path)) {
        ShowWarning(QStringLiteral("没有当月日志文件"), &m_frame);
        return;
    }
    if (m_frame.m_pWebView && m_frame.m_pWebView->Navigate(path)) {
        m_frame.ShowPaneTab(Pane::WebView);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CLogController::OnDeleteMonthLog()
{
    const QString path = MonthlyLogPath();
    if (!QFile::exists(path)) {
        ShowWarning(QStringLiteral("没有当月日志文件"), &m_frame);
        return;
    }
    QFile file(path);
    if (!file.remove())
        ShowWarning(QStringLiteral("删除文件%1出错(%2)")
                        .arg(HtmlEscape(path), HtmlEscape(file.errorString())),
            &m_frame);
}

void CLogController::OnViewBookLog()
{
    const QString path = BuildLogPath(g_projectFolder, g_bookInfo.title());
    if (path.isEmpty() || !QFile::exists(path)) {
        // The book's build log of the day, not the month's run log, is what
        // is missing.
        ShowWarning(QStringLiteral("没有当日书本日志文件"), &m_frame);
        return;
    }
    // A desktop without a program for text files still lets the author read
    // it here.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && !ShowBuildLogInLogView(path))
        ShowWarning(QStringLiteral("无法打开书本日志%1").arg(HtmlEscape(path)), &m_frame);
}

bool CLogController::ShowInLogView(const QString &path)
{
    if (!m_frame.m_pWebView || !m_frame.m_pWebView->Navigate(path))
        return false;
    m_frame.ShowPaneTab(Pane::WebView);
    return true;
}

bool CLogController::ShowBuildLogInLogView(const QString &path)
{
    if (!ShowInLogView(path))
        return false;
    CWebBrowserView *view = m_frame.m_pWebView;
    QTextDocument *document = view->document();
    // Every run begins with the version line.
    QTextCursor last = document->find(
        BuildLogVersionLine(), document->characterCount() - 1, QTextDocument::FindBackward);
    if (last.isNull())
        return true;
    // From the end back to the run's first line, which so comes to the top.
    view->moveCursor(QTextCursor::End);
    last.setPosition(last.selectionStart());
    view->setTextCursor(last);
    view->ensureCursorVisible();
    return true;
}

void CLogController::ReportBuildLogFailure(
    const BuildLogStatus &status, const QString &projectFolder, bool toldAtEnd)
{
    if (status.outcome != BuildLogOutcome::Failed)
        return;
    {
        // Every line of a run fails alike, and so do the runs after it until
        // the author mends the cause.
        QMutexLocker lock(&m_failuresMutex);
        if (m_failuresProject != projectFolder) {
            m_failuresProject = projectFolder;
            m_failuresTold.clear();
        }
        const int kind = int(status.failure);
        if (m_failuresTold.contains(kind))
            return;
        m_failuresTold.insert(kind);
    }
    const auto tell = [this, error = status.error, toldAtEnd] {
        m_frame.SetStatusText(Indicator::Message, error);
        if (toldAtEnd) {
            WriteMonthlyLog(error);
            return;
        }
        // Once an end has been asked for, no box comes up inside it: the box
        // is written down in its place, and that is the run log's one line
        // of the failure.
        const QString html = HtmlEscape(error);
        m_frame.TellAfterJob(kWarmTipCaption, html, true, MB_OK | MB_ICONEXCLAMATION, [&] {
            WriteMonthlyLog(error);
            return ShowWarning(html, &m_frame);
        });
    };
    // On the user-interface thread it is told here and now: a job posts it
    // there, and the job's later posts (the run's outcome in the status bar)
    // must come after it, not before a second hop.
    if (QThread::currentThread() == thread())
        tell();
    else
        QMetaObject::invokeMethod(this, tell, Qt::QueuedConnection);
}
