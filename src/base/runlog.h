#pragma once

// The two plain-text logs. The monthly run log, beside the program's own
// files, collects problems met while working, for all projects; the build log
// of a project records one book generation step by step. Both are UTF-8 with
// CR LF line ends, and every line is appended by its own open, write and
// close, so that the user-interface thread and the worker may both write.

#include <QDate>
#include <QDateTime>
#include <QString>

// "%4d年%2d月log.txt" in the program folder (the month padded with a space).
QString MonthlyLogPath(const QDate &date = QDate::currentDate());

// Appends "%4d-%2d-%2d %2d:%2d:%2d:%4d: " (local time, padded with spaces),
// the message and a line end to the month's run log. Returns 1 after
// writing, 0 when the file cannot be written; nobody else is told.
int WriteMonthlyLog(const QString &message);
int WriteMonthlyLog(const QString &message, const QDateTime &when);

// <project folder>/log/<yyyyMMdd>_<book title>.log; "" when there is no
// project folder or the title cannot be part of a file name (it holds a path
// separator).
QString BuildLogPath(const QString &projectFolder, const QString &bookTitle,
    const QDate &date = QDate::currentDate());

// The steps that are no numbered step of the run.
inline constexpr int kBuildLogStart = 0;
inline constexpr int kBuildLogInformation = -1;
inline constexpr int kBuildLogError = -2;

enum class BuildLogOutcome {
    Written,
    Filtered, // the message is one the build log never takes
    Failed, // the line is lost; error says why
};

// Why a line was lost. Each stays the same for every line of a run, so the
// author needs to hear of each once.
enum class BuildLogFailure {
    None,
    NoProject,
    BadTitle, // the title cannot name a file
    Refused, // the log folder or file leads out of the project by a link
    Unwritable,
};

struct BuildLogStatus
{
    BuildLogOutcome outcome = BuildLogOutcome::Written;
    BuildLogFailure failure = BuildLogFailure::None;
    QString path;
    QString error;
};

// What a line tells the reader: an error (step -2), a warning (information
// whose text begins with "警告"), information (-1) or a step of the run.
enum class BuildLogLineKind { Step, Information, Warning, Error };
BuildLogLineKind ClassifyBuildLogLine(const QString &message, int step);

// A run's hold of the day's build log, from its first line to its end: while
// any run holds the log, no other run starting cuts it.
class BuildLogHold
{
public:
    BuildLogHold() = default;
    ~BuildLogHold();
    BuildLogHold(const BuildLogHold &) = delete;
    BuildLogHold &operator=(const BuildLogHold &) = delete;
    // Takes over fd (a descriptor of the log holding its lock), letting go
    // of the one held before.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Appends one line to the day's build log of a project. The step chooses the
// prefix: "第%d步:" for a step, "@@@信息@@@：" for -1, "!!!错误信息!!!:" for -2;
// step 0 starts the day's log afresh with the program's version line,
// unless another live run holds the log (its lines stay; the new ones
// follow) or the system cannot lock it (nothing is cut then). hold, when
// given, keeps the log held from step 0 on, until it is reset or goes. A
// message holding "p999_999_" is never written. The log stays inside the
// project: a log folder or file that a link leads elsewhere is neither
// written nor cut. A failure never stops the caller: it gets the status to
// show once.
BuildLogStatus WriteBuildLogLine(
    const QString &projectFolder, const QString &bookTitle, const QString &message, int step);
BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date);
BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date, BuildLogHold *hold);

// "Pictavo版本号:<version>" for the program file, or the fixed text used when
// the program has no version.
QString BuildLogVersionLine();
