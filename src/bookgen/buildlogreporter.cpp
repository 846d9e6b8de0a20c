#include "bookgen/buildlogreporter.h"

BuildLogReporter::BuildLogReporter(const QString &projectFolder, const QString &bookTitle)
    : m_projectFolder(projectFolder)
    , m_bookTitle(bookTitle)
{ }

void BuildLogReporter::Log(const QString &text, int step)
{
    const BuildLogStatus status = WriteBuildLogLine(m_projectFolder, m_bookTitle, text, step);
    if (status.outcome == BuildLogOutcome::Failed) {
        if (m_summary.logError.isEmpty()) {
            m_summary.logError = status.error;
            if (onLogFailure)
                onLogFailure(status);
        }
        return;
    }
    if (status.outcome != BuildLogOutcome::Written)
        return;
    if (step == kBuildLogStart)
        m_summary.errors = m_summary.warnings = 0;
    switch (ClassifyBuildLogLine(text, step)) {
    case BuildLogLineKind::Error:
        ++m_summary.errors;
        break;
    case BuildLogLineKind::Warning:
        ++m_summary.warnings;
        break;
    case BuildLogLineKind::Step:
    case BuildLogLineKind::Information:
        break;
    }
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
