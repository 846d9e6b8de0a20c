#include "base/runlog.h"

#include "base/helpers.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/writeplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Text-mode line ends, as the Windows program writes its logs.
QByteArray logLine(const QString &text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.append(u'\n');
    line.replace(u'\n', QStringLiteral("\r\n"));
    return line.toUtf8();
}

// The file opened for appending through the contained write path (with a
// root it must stay inside it once links are resolved, and a link put in
// the file's or a folder's place after the check is not followed): the
// descriptor that was checked, through which every byte goes, since the
// name may lead to a named pipe a moment later. -1 with *error, *refused
// set for a refused path.
int openForAppending(const QString &path, const WriteFolder &root, QString *error, bool *refused)
{
    QFileDevice::FileError opened = QFileDevice::NoError;
    const int fd = OpenDescriptorContained(path, QIODevice::Append, root, error, &opened);
    if (fd < 0 && refused)
        *refused = opened == QFileDevice::PermissionsError;
    return fd;
}

// The bytes, whole, through the system's own write. 0 or an errno value;
// *written (may be null) says how many went down.
int writeBytes(int fd, const QByteArray &bytes, qsizetype *written = nullptr)
{
    qsizetype done = 0;
    const auto result = [&](int code) {
        if (written)
            *written = done;
        return code;
    };
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return result(n < 0 ? errno : EIO);
        done += n;
    }
    return result(0);
}

// The lock of a log file, held by every writer of the program for an append
// and its cut-back (and for the cut that starts a day's build log): a line
// of another window or another run goes down wholly before or after, never
// between this write and its cut. Released as the descriptor closes, and
// *second with it (LockFileWaiting), closed after it. Another program's
// lock is waited for as every writer waits for it (writeplace.h): a
// program stopped while it holds the log must not freeze every window at
// its next line. 0 when held, or where the file system gives no lock (the
// line goes down without it, as it always has there); EWOULDBLOCK or
// kLockWaitNotBegun when the wait ran out or could not begin: nothing is
// written.
int lockLog(int fd, int *second)
{
    const int code = LockFileWaiting(fd, second);
    return code == EWOULDBLOCK || code == kLockWaitNotBegun ? code : 0;
}

// Why a log could not take a line, for the author: a wait for its lock
// run out in the words of every refused write, else the system's reason.
QString failureText(const QString &path, int code)
{
    const QString refused = LockRefusalText(path, code);
    return refused.isEmpty() ? SystemErrorText(code) : refused;
}

// The bytes after what fd (opened for appending) holds, all of them or
// none: a write the disk stopped part way is cut off again, so the file
// keeps what it held, whole lines only, and the next line never joins a
// line cut mid-character. The cut takes only this write's bytes: the file's
// lock is held from the write to the cut, so no line of another writer of
// the program comes between; and it is made only while what was written
// still ends the file, so a line of a writer that takes no lock (or of any
// writer, where the system gives no locks) stays. 0 or an errno value (as
// lockLog's when the lock was not had). *second as lockLog's.
int appendWhole(int fd, const QByteArray &bytes, int *second)
{
    if (const int refused = lockLog(fd, second))
        return refused;
    qsizetype written = 0;
    const int code = writeBytes(fd, bytes, &written);
    if (code == 0 || written == 0)
        return code;
    // Appending leaves the offset at the end of what this write put down.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat now;
    if (end >= off_t(written) && ::fstat(fd, &now) == 0 && now.st_size == end) {
        // Should the cut fail too, there is nothing left to try.
        [[maybe_unused]] const int cut = ::ftruncate(fd, end - off_t(written));
    }
    return code;
}

// The line goes down by the system's own write, which says why it failed;
// Qt's file would tell a disk that filled half-way as unknown. 0 or an
// errno value.
int writeLine(int fd, const QString &text)
{
    return writeBytes(fd, logLine(text));
}

// A file this write made and could not put a byte in (a full disk) goes
// again: an empty log tells nothing, and would look as if nothing went
// wrong. Only while its name still leads to it and it is still empty.
void removeIfMadeEmpty(int fd, const QString &path, const WriteFolder &root)
{
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && held.st_size == 0
        && ::lstat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino && named.st_size == 0)
        RemoveFileContained(path, root);
}

// One line by its own open, append and close: the lines of two threads never
// mix, since each goes down in one write to a file opened for appending.
bool appendLine(const QString &path, const QString &text, const WriteFolder &root, QString *error,
    bool *refused = nullptr)
{
    struct stat status;
    const bool existed = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    const int fd = openForAppending(path, root, error, refused);
    if (fd < 0)
        return false;
    int second = -1;
    int code = appendWhole(fd, logLine(text), &second);
    if (code != 0 && !existed)
        removeIfMadeEmpty(fd, path, root);
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (second >= 0)
        ::close(second);
    if (code != 0 && error)
        *error = failureText(path, code);
    return code == 0;
}

// What fd holds, from its start. 0 or an errno value.
int readWhole(int fd, QByteArray *bytes)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return errno;
    bytes->resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (done < bytes->size()) {
        const ssize_t n
            = ::pread(fd, bytes->data() + done, size_t(bytes->size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        done += n;
    }
    bytes->truncate(done);
    return 0;
}

// The day's log cut and begun with its first line.
bool startLog(const QString &path, const QString &text, const WriteFolder &root, QString *error,
    bool *refused)
{
    const int fd = openForAppending(path, root, error, refused);
    if (fd < 0)
        return false;
    int second = -1;
    int code = lockLog(fd, &second);
    if (code == 0)
        code = ::ftruncate(fd, 0) == 0 ? 0 : errno;
    if (code == 0)
        code = writeLine(fd, text);
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (second >= 0)
        ::close(second);
    if (code != 0 && error)
        *error = failureText(path, code);
    return code == 0;
}

QString formatLine(const QString &message, int step)
{
    switch (step) {
    case kBuildLogStart:
        return BuildLogVersionLine() + u'\n' + message;
    case kBuildLogInformation:
        return QStringLiteral("@@@信息@@@：") + message;
    case kBuildLogError:
        return QStringLiteral("!!!错误信息!!!:") + message;
    default:
        return QStringLiteral("第%1步:").arg(step) + message;
    }
}

bool isFiltered(const QString &message)
{
    return message.contains(QStringLiteral("p999_999_"));
}

// The status of a log that has no name: no project, or a title no file
// can be named after. false when the path is sound.
bool noName(const QString &projectFolder, const QString &bookTitle, BuildLogStatus *status)
{
    if (!status->path.isEmpty())
        return false;
    status->outcome = BuildLogOutcome::Failed;
    status->failure
        = projectFolder.isEmpty() ? BuildLogFailure::NoProject : BuildLogFailure::BadTitle;
    status->error = projectFolder.isEmpty()
        ? QStringLiteral("没有打开的书本工程，书本日志无法写入")
        : QStringLiteral("书名“%1”含有路径分隔符，不能用作书本日志的文件名").arg(bookTitle);
    return true;
}

void setFailure(BuildLogStatus *status, bool refused, const QString &error)
{
    status->outcome = BuildLogOutcome::Failed;
    status->failure = refused ? BuildLogFailure::Refused : BuildLogFailure::Unwritable;
    status->error = refused ? QStringLiteral("书本日志无法写入：") + error
                            : QStringLiteral("书本日志%1无法写入：%2").arg(status->path, error);
}

} // namespace

QString MonthlyLogPath(const QDate &date)
{
    return JoinPath(
        GetProgramFolder(), QString::asprintf("%4d年%2d月log.txt", date.year(), date.month()));
}

void WriteStandardErrorLine(const QString &message)
{
    QString text = message;
    text.replace(u'\n', u' ');
    // One write for the line: lines of two threads never mix. Nothing is
    // left to tell when it fails.
    [[maybe_unused]] const int code
        = writeBytes(STDERR_FILENO, QByteArray("quorvel: ") + text.toUtf8() + '\n');
}

namespace {

// The line appended to the month's log; false, with why, when it could not
// be.
bool appendMonthly(const QString &message, const QDateTime &when, QString *why)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QString prefix = QString::asprintf("%4d-%2d-%2d %2d:%2d:%2d:%4d: ", d.year(), d.month(),
        d.day(), t.hour(), t.minute(), t.second(), t.msec());
    // The log is one of the program's own files: a link at its name may
    // not lead out of the program folder.
    return appendLine(MonthlyLogPath(d), prefix + message, ProgramWriteFolder(), why);
}

// A line the log could not take goes to standard error, the only place
// left that may be read (the log lives in the program folder, which may be
// unusable): the first time a log cannot be written, with why.
void insteadOfMonthly(const QString &message, const QDateTime &when, const QString &why)
{
    static QMutex toldMutex;
    static QSet<QString> told;
    const QString path = QDir::toNativeSeparators(MonthlyLogPath(when.date()));
    // A program folder that keeps nothing was told as the program started,
    // the log among what it cannot keep: that cause is said once.
    if (ProgramFolderProblem().isEmpty()) {
        QMutexLocker lock(&toldMutex);
        if (!told.contains(path + u'\n' + why)) {
            told.insert(path + u'\n' + why);
            WriteStandardErrorLine(
                QStringLiteral("运行日志%1无法写入(%2)，要记入日志的内容写在这里")
                    .arg(path, why.isEmpty() ? SystemErrorText(EIO) : why));
        }
    }
    WriteStandardErrorLine(message);
}

} // namespace

int WriteMonthlyLog(const QString &message)
{
    return WriteMonthlyLog(message, QDateTime::currentDateTime());
}

int WriteMonthlyLog(const QString &message, const QDateTime &when)
{
    QString why;
    if (appendMonthly(message, when, &why))
        return 1;
    insteadOfMonthly(message, when, why);
    return 0;
}

int WriteMonthlyLogOnce(const QString &message)
{
    static QMutex toldMutex;
    static QSet<QString> told;
    static QSet<QString> toldInstead;
    const QDateTime now = QDateTime::currentDateTime();
    const QString key = MonthlyLogPath(now.date()) + u'\n' + message;
    QMutexLocker lock(&toldMutex);
    if (told.contains(key))
        return 0;
    // Not noted when it could not be written: the next one tries the log
    // again, though standard error has it once already.
    QString why;
    if (appendMonthly(message, now, &why)) {
        told.insert(key);
        return 1;
    }
    if (!toldInstead.contains(key)) {
        toldInstead.insert(key);
        insteadOfMonthly(message, now, why);
    }
    return 0;
}

QString BuildLogPath(const QString &projectFolder, const QString &bookTitle, const QDate &date)
{
    if (projectFolder.isEmpty() || bookTitle.contains(u'/') || bookTitle.contains(u'\\')
        || bookTitle.contains(QChar(0)))
        return QString();
    const QString name = QString::asprintf("%04d%02d%02d_", date.year(), date.month(), date.day())
        + bookTitle + QStringLiteral(".log");
    return JoinPath(JoinPath(projectFolder, QStringLiteral("log")), name);
}

QString BuildLogVersionLine()
{
    const QString version = QCoreApplication::instance()
        ? GetFileVersionText(QCoreApplication::applicationFilePath())
        : QString();
    if (version.isEmpty())
        return QStringLiteral("Vodidedu5.1.1.30");
    return QStringLiteral("Pictavo版本号:") + version;
}

BuildLogStatus WriteBuildLogLine(
    const QString &projectFolder, const QString &bookTitle, const QString &message, int step)
{
    return WriteBuildLogLine(projectFolder, bookTitle, message, step, QDate::currentDate());
}

BuildLogLineKind ClassifyBuildLogLine(const QString &message, int step)
{
    if (step == kBuildLogError)
        return BuildLogLineKind::Error;
    if (step != kBuildLogInformation)
        return BuildLogLineKind::Step;
    return message.startsWith(QStringLiteral("警告")) ? BuildLogLineKind::Warning
                                                      : BuildLogLineKind::Information;
}

BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date)
{
    BuildLogStatus status;
    if (isFiltered(message)) {
        status.outcome = BuildLogOutcome::Filtered;
        return status;
    }
    status.path = BuildLogPath(projectFolder, bookTitle, date);
    if (noName(projectFolder, bookTitle, &status))
        return status;
    const QString line = formatLine(message, step);

    QString error;
    bool refused = false;
    // Tools that drop empty folders leave a project without its log folder;
    // the log is the author's only record of what went wrong in a run.
    const QString folder = QFileInfo(status.path).path();
    QFileDevice::FileError made = QFileDevice::NoError;
    const bool ready = MakePathContained(folder, projectFolder, &error, &made);
    refused = made == QFileDevice::PermissionsError;
    const bool written = ready
        && (step == kBuildLogStart
                ? startLog(status.path, line, projectFolder, &error, &refused)
                : appendLine(status.path, line, projectFolder, &error, &refused));
    if (!written)
        setFailure(&status, refused, error);
    return status;
}

BuildLogRun::~BuildLogRun()
{
    Finish(false, m_startDate);
}

QString BuildLogRun::RunFilePath() const
{
    return m_file ? m_file->Path() : QString();
}

BuildLogStatus BuildLogRun::Start(const QString &projectFolder, const QString &bookTitle,
    const QString &message, const QDate &date)
{
    BuildLogStatus status;
    if (isFiltered(message)) {
        status.outcome = BuildLogOutcome::Filtered;
        return status;
    }
    Finish(false, m_startDate);
    m_started = true;
    m_writeFailure = BuildLogStatus();
    m_projectFolder = projectFolder;
    m_bookTitle = bookTitle;
    m_startDate = date;
    status.path = BuildLogPath(projectFolder, bookTitle, date);
    if (noName(projectFolder, bookTitle, &status)) {
        m_startStatus = status;
        return status;
    }
    QString error;
    QFileDevice::FileError made = QFileDevice::NoError;
    auto file = std::make_unique<LiveFile>();
    if (!MakePathContained(QFileInfo(status.path).path(), projectFolder, &error, &made)
        || !file->CreateTemporary(status.path, projectFolder, &error)) {
        setFailure(&status, made == QFileDevice::PermissionsError, error);
        m_startStatus = status;
        return status;
    }
    m_file = std::move(file);
    m_startStatus = status;
    return Write(message, kBuildLogStart);
}

BuildLogStatus BuildLogRun::Write(const QString &message, int step)
{
    BuildLogStatus status;
    if (isFiltered(message)) {
        status.outcome = BuildLogOutcome::Filtered;
        return status;
    }
    if (!m_file) {
        status = m_startStatus;
        if (status.outcome != BuildLogOutcome::Failed) {
            // Nothing begun: the line has no run to go with.
            status.outcome = BuildLogOutcome::Failed;
            status.failure = BuildLogFailure::Unwritable;
            status.error = QStringLiteral("书本日志尚未开始，无法写入");
        }
        return status;
    }
    // Once a line is lost the run's file tells the run no more: a later
    // line is not put after the gap.
    if (m_writeFailure.outcome == BuildLogOutcome::Failed)
        return m_writeFailure;
    status.path = m_startStatus.path;
    const int code = writeLine(m_file->Descriptor(), formatLine(message, step));
    if (code != 0) {
        setFailure(&status, false, SystemErrorText(code));
        m_writeFailure = status;
    }
    return status;
}

BuildLogStatus BuildLogRun::Finish(bool bookInPlace, const QDate &date)
{
    BuildLogStatus status;
    if (!m_started)
        return status;
    m_started = false;
    const std::unique_ptr<LiveFile> file = std::move(m_file);
    status.path = BuildLogPath(m_projectFolder, m_bookTitle, date);
    if (!file)
        return m_startStatus;
    // A run whose file missed some of its lines has no whole log to give:
    // in the day's log's place it would take the earlier runs' lines with
    // it, after them it would tell the run with lines missing, maybe cut
    // mid-character. The day's log stays as it was; the caller holds the
    // lines that count.
    if (m_writeFailure.outcome == BuildLogOutcome::Failed) {
        file->Unlink();
        file->Close();
        return m_writeFailure;
    }
    QString error;
    // The run's book is the one on disk now: its lines are the day's log,
    // in one step, by the rule of every replacing rename (a link there stays
    // and what it names inside the project is replaced; what is no file, a
    // read-only file or a link out is not).
    if (bookInPlace && RenameHeldFileContained(*file, status.path, m_projectFolder, &error)) {
        file->Close();
        return status;
    }
    // The lines go after the day's log, read back through the run's own
    // descriptor and appended in one write.
    bool refused = false;
    QByteArray lines;
    int code = readWhole(file->Descriptor(), &lines);
    if (code == 0 && !lines.isEmpty()) {
        struct stat before;
        const bool existed = ::lstat(QFile::encodeName(status.path).constData(), &before) == 0;
        const int fd = openForAppending(status.path, m_projectFolder, &error, &refused);
        if (fd < 0) {
            code = -1;
        } else {
            int second = -1;
            code = appendWhole(fd, lines, &second);
            if (code != 0 && !existed)
                removeIfMadeEmpty(fd, status.path, m_projectFolder);
            if (::close(fd) != 0 && code == 0)
                code = errno;
            if (second >= 0)
                ::close(second);
        }
    }
    if (code > 0)
        error = failureText(status.path, code);
    file->Unlink();
    file->Close();
    if (code != 0)
        setFailure(&status, refused, error);
    return status;
}
