#pragma once

// The two plain-text logs. The monthly run log, beside the program's own
// files, collects problems met while working, for all projects; the build log
// of a project records one book generation step by step. Both are UTF-8 with
// CR LF line ends. A line of the run log is appended by its own open, write
// and close, so that the user-interface thread and the worker may both
// write; a book run's lines go through a file of the run's own (BuildLogRun).

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>

class LiveFile;

// "%4d年%2d月log.txt" in the program folder (the month padded with a space).
QString MonthlyLogPath(const QDate &date = QDate::currentDate());

// Appends "%4d-%2d-%2d %2d:%2d:%2d:%4d: " (local time, padded with spaces),
// the message and a line end to the month's run log. Returns 1 after
// writing, 0 when the file cannot be written: the message then goes to
// standard error (WriteStandardErrorLine), after a line that says, once a
// run for each log and reason, why the log could not take it.
int WriteMonthlyLog(const QString &message);
int WriteMonthlyLog(const QString &message, const QDateTime &when);
// The same, once a run for each message in each month's log: for what is
// found again each time a file is looked at (a settings file that is no
// file, read at the start and again at the end). 0 when it was said
// already, or could not be written (standard error has it once then).
int WriteMonthlyLogOnce(const QString &message);

// "quorvel: <message>" and a line end on standard error, in one write, the
// message on one line.
void WriteStandardErrorLine(const QString &message);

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

// Appends one line to the day's build log of a project. The step chooses the
// prefix: "第%d步:" for a step, "@@@信息@@@：" for -1, "!!!错误信息!!!:" for -2;
// step 0 starts the day's log afresh with the program's version line. A
// message holding "p999_999_" is never written. The log stays inside the
// project: a log folder or file that a link leads elsewhere is neither
// written nor cut. A failure never stops the caller: it gets the status to
// show once. A book run writes through BuildLogRun instead.
BuildLogStatus WriteBuildLogLine(
    const QString &projectFolder, const QString &bookTitle, const QString &message, int step);
BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date);

// The build log of one book run. The day's log is the log of the book on
// disk: a run's lines go to a file of the run's own beside it (a live file,
// livefile.h, which no other window clears and no other run writes), each
// through the descriptor that holds it. When the run's book has taken the
// old one's place, that file takes the day's log's place in one rename, by
// the rule of every replacing rename (savefile.h: a link there stays and
// the file it leads to inside the project is replaced; what is no file, a
// read-only file and a link out are not, and the lines follow them instead,
// if they can); a run that made no book (stopped or failed) puts its lines
// after the day's log instead, so the log of the book still on disk stays
// whole and the author still finds what went wrong at its end. The day's
// log only ever takes a run whole: a run whose file lost a line (a full
// disk) leaves it as it was, earlier runs and all. Neither needs a lock to be
// taken: where locks fail, each run still stands whole, from its version
// line, and a book's run still starts the day's log afresh. Used by one
// run on one thread.
class BuildLogRun
{
public:
    BuildLogRun() = default;
    // A run still going when its log goes made no book; its lines follow the
    // log of the day it began.
    ~BuildLogRun();
    BuildLogRun(const BuildLogRun &) = delete;
    BuildLogRun &operator=(const BuildLogRun &) = delete;

    // Begins the run's lines with the version line and message (step 0); a
    // run begun before and not finished is finished first as one that made
    // no book. Filtered messages begin nothing.
    BuildLogStatus Start(const QString &projectFolder, const QString &bookTitle,
        const QString &message, const QDate &date = QDate::currentDate());
    // One line of the run (the prefixes of WriteBuildLogLine). Failed, with
    // the start's reason, when the run's file could not be made; with the
    // first lost line's reason for that line and every one after it.
    BuildLogStatus Write(const QString &message, int step);
    // Ends the run: its lines replace the day's log when bookInPlace, else
    // they follow it. The day is the one the run ends on. Should the
    // replacing fail, the lines follow the day's log all the same; should
    // they not all fit, the day's log keeps what it held. A run that lost a
    // line on its way (Write failed) changes nothing of the day's log and
    // ends Failed, with that line's reason.
    BuildLogStatus Finish(bool bookInPlace, const QDate &date = QDate::currentDate());
    // Between Start and Finish (also when the run's file could not be made).
    bool IsStarted() const { return m_started; }
    // The run's own file while it is open ("" otherwise).
    QString RunFilePath() const;

private:
    bool m_started = false;
    QString m_projectFolder;
    QString m_bookTitle;
    QDate m_startDate;
    BuildLogStatus m_startStatus;
    // The first line the run's file could not take (Written while none).
    BuildLogStatus m_writeFailure;
    std::unique_ptr<LiveFile> m_file;
};

// "Pictavo版本号:<version>" for the program file, or the fixed text used when
// the program has no version.
QString BuildLogVersionLine();
