#include "bookgen/buildlogreporter.h"

BuildLogReporter::BuildLogReporter(const QString &projectFolder, const QString &bookTitle)
    : m_projectFolder(projectFolder)
    , m_bookTitle(bookTitle)
{ }

void BuildLogReporter::Log(const QString &text, int step)
{
    const BuildLogStatus status = WriteBuildLogLine(
        m_projectFolder, m_bookTitle, text, step, QDate::currentDate(), &m_logHold);
    if (status.outcome == BuildLogOutcome::Filtered)
        return;
    if (status.outcome == BuildLogOutcome::Failed && m_summary.logError.isEmpty()) {
        m_summary.logError = status.error;
        if (onLogFailure)
            onLogFailure(status);
    }
    if (step == kBuildLogStart)
        m_summary.errors = m_summary.warnings = 0;
    // The run's errors count whether or not the log took them: without the
    // log the author learns of them only from the count and these lines.
    const BuildLogLineKind kind = ClassifyBuildLogLine(text, step);
    if (kind == BuildLogLineKind::Error)
        ++m_summary.errors;
    else if (kind == BuildLogLineKind::Warning)
        ++m_summary.warnings;
    else
        return;
    if (status.outcome == BuildLogOutcome::Failed
        && m_summary.unwrittenLines.size() < BuildLogSummary::kUnwrittenLinesKept)
        m_summary.unwrittenLines << text;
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
