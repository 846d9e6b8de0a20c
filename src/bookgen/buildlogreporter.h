#pragma once

#include "base/runlog.h"
#include "bookgen/generation.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a run's build log holds, for the author.
struct BuildLogSummary
{
    int errors = 0;
    int warnings = 0;
    QString logError; // the first line that could not be written
    // The first errors and warnings that the log could not take.
    static constexpr int kUnwrittenLinesKept = 10;
    QStringList unwrittenLines;
};

// A reporter that writes the project's build log and hands status texts on.
// It counts the errors and warnings of the run, written to the log or not,
// so the author can be told at the end what went wrong. From the run's
// first line (step 0) to its end its lines are the run's own
// (BuildLogRun): they become the day's log when the run's book takes its
// place, and follow the day's log otherwise (also when the reporter goes
// before the run said how it ended). Lines with no run begun go straight
// after the day's log. Used by one run on one thread.
class BuildLogReporter : public GenerationReporter
{
public:
    BuildLogReporter(const QString &projectFolder, const QString &bookTitle);
    void Log(const QString &text, int step) override;
    void SetStatusText(const QString &text) override;
    void SetJobStatus(const QString &text) override;
    void RunEnded(bool bookInPlace) override;

    std::function<void(const QString &)> onStatusText;
    std::function<void(const QString &)> onJobStatus;
    // Called on the run's thread with the first line of the run that could
    // not be written.
    std::function<void(const BuildLogStatus &)> onLogFailure;

    // The errors and warnings of the run since the log's last start, and
    // the first line that could not be written.
    const BuildLogSummary &Summary() const { return m_summary; }

private:
    QString m_projectFolder;
    QString m_bookTitle;
    BuildLogSummary m_summary;
    BuildLogRun m_run;
    // The first errors and warnings of the run begun last: should its lines
    // fail together as it ends, these are what the author has of them.
    QStringList m_runLines;

    void noteFailure(const BuildLogStatus &status);
};
