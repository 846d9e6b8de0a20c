#include "bookgen/buildlogreporter.h"
#include "base/runlog.h"

BuildLogReporter::BuildLogReporter(const QString &projectFolder, const QString &bookTitle)
    : m_projectFolder(projectFolder)
    , m_bookTitle(bookTitle)
{ }

void BuildLogReporter::Log(const QString &text, int step)
{
    const BuildLogStatus status = WriteBuildLogLine(m_projectFolder, m_bookTitle, text, step);
    if (status.outcome == BuildLogOutcome::Failed && m_logError.isEmpty())
        m_logError = status.error;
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
