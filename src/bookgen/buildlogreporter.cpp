#include "bookgen/buildlogreporter.h"

BuildLogReporter::BuildLogReporter(const QString &projectFolder, const QString &bookTitle)
    : m_projectFolder(projectFolder)
    , m_bookTitle(bookTitle)
{ }

void BuildLogReporter::noteFailure(const BuildLogStatus &status)
{
    if (status.outcome == BuildLogOutcome::Failed && m_summary.logError.isEmpty()) {
        m_summary.logError = status.error;
        if (onLogFailure)
            onLogFailure(status);
    }
}

void BuildLogReporter::Log(const QString &text, int step)
{
    BuildLogStatus status;
    if (step == kBuildLogStart)
        status = m_run.Start(m_projectFolder, m_bookTitle, text);
    else if (m_run.IsStarted())
        status = m_run.Write(text, step);
    else
        status = WriteBuildLogLine(m_projectFolder, m_bookTitle, text, step);
    if (status.outcome == BuildLogOutcome::Filtered)
        return;
    noteFailure(status);
    if (step == kBuildLogStart) {
        m_summary.errors = m_summary.warnings = 0;
        m_runLines.clear();
    }
    // The run's errors count whether or not the log took them: without the
    // log the author learns of them only from the count and these lines.
    const BuildLogLineKind kind = ClassifyBuildLogLine(text, step);
    if (kind == BuildLogLineKind::Error)
        ++m_summary.errors;
    else if (kind == BuildLogLineKind::Warning)
        ++m_summary.warnings;
    else
        return;
    if (m_run.IsStarted() && m_runLines.size() < BuildLogSummary::kUnwrittenLinesKept)
        m_runLines << text;
    if (status.outcome == BuildLogOutcome::Failed
        && m_summary.unwrittenLines.size() < BuildLogSummary::kUnwrittenLinesKept)
        m_summary.unwrittenLines << text;
}

void BuildLogReporter::RunEnded(bool bookInPlace)
{
    const BuildLogStatus status = m_run.Finish(bookInPlace);
    noteFailure(status);
    // The run's lines reach the day's log together as it ends (a full disk
    // takes them all then, though each went into the run's own file): none
    // of them is in a log, so the author is shown them all.
    if (status.outcome == BuildLogOutcome::Failed)
        m_summary.unwrittenLines = m_runLines;
}

void BuildLogReporter::SetStatusText(const QString &text)
{
    if (onStatusText)
        onStatusText(text);
}

void BuildLogReporter::SetJobStatus(const QString &text)
{
    if (onJobStatus)
        onJobStatus(text);
}
