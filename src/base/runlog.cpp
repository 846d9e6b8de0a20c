#include "base/runlog.h"

#include "base/helpers.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
// the file's or a folder's place after the check is not followed), as a
// descriptor of its own: -1 with *error, *refused set for a refused path.
// readToo: open for reading as well, as a shared lock made of byte ranges
// (NFS) needs.
int openForAppending(
    const QString &path, const QString &root, QString *error, bool *refused, bool readToo = false)
{
    QFile file(path);
    QFileDevice::FileError opened = QFileDevice::NoError;
    const QIODevice::OpenMode mode = QIODevice::Append | QIODevice::Unbuffered
        | (readToo ? QIODevice::ReadOnly : QIODevice::NotOpen);
    if (!OpenFileContained(file, mode, root, error, &opened)) {
        if (refused)
            *refused = opened == QFileDevice::PermissionsError;
        return -1;
    }
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 && error)
        *error = SystemErrorText(errno);
    return fd;
}

// The line goes down by the system's own write, which says why it failed;
// Qt's file would tell a disk that filled half-way as unknown. 0 or an
// errno value.
int writeLine(int fd, const QString &text)
{
    const QByteArray bytes = logLine(text);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

// One line by its own open, append and close: the lines of two threads never
// mix, since each goes down in one write to a file opened for appending.
bool appendLine(const QString &path, const QString &text, const QString &root, QString *error,
    bool *refused = nullptr)
{
    const int fd = openForAppending(path, root, error, refused);
    if (fd < 0)
        return false;
    int code = writeLine(fd, text);
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0 && error)
        *error = SystemErrorText(code);
    return code == 0;
}

void lockShared(int fd)
{
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) { }
}

// The first line of a run: the log is cut first, unless another live run
// holds it (its lines stay, and this run's follow them) or its lock cannot
// be taken at all (then nothing tells whether one does). The log is then
// held shared, by hold for the run's life when given, so that no run
// starting meanwhile cuts it.
bool startLog(const QString &path, const QString &text, const QString &root, BuildLogHold *hold,
    QString *error, bool *refused)
{
    // A run starting again lets go of its own earlier start first.
    if (hold)
        hold->reset();
    const int fd = openForAppending(path, root, error, refused, true);
    if (fd < 0)
        return false;
    int code = 0;
    switch (TryLockFile(fd)) {
    case FileLock::Taken:
        if (::ftruncate(fd, 0) != 0)
            code = errno;
        // Let go for a moment: a run that cuts the log in that moment cuts
        // nothing of this one's yet.
        lockShared(fd);
        break;
    case FileLock::HeldElsewhere:
        // Waits only while another run is cutting it.
        lockShared(fd);
        break;
    case FileLock::Failed:
        break;
    }
    if (code == 0)
        code = writeLine(fd, text);
    if (hold && code == 0) {
        hold->reset(fd);
        return true;
    }
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0 && error)
        *error = SystemErrorText(code);
    return code == 0;
}

} // namespace

QString MonthlyLogPath(const QDate &date)
{
    return JoinPath(
        GetProgramFolder(), QString::asprintf("%4d年%2d月log.txt", date.year(), date.month()));
}

int WriteMonthlyLog(const QString &message)
{
    return WriteMonthlyLog(message, QDateTime::currentDateTime());
}

int WriteMonthlyLog(const QString &message, const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QString prefix = QString::asprintf("%4d-%2d-%2d %2d:%2d:%2d:%4d: ", d.year(), d.month(),
        d.day(), t.hour(), t.minute(), t.second(), t.msec());
    return appendLine(MonthlyLogPath(d), prefix + message, QString(), nullptr) ? 1 : 0;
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

BuildLogHold::~BuildLogHold()
{
    reset();
}

void BuildLogHold::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date)
{
    return WriteBuildLogLine(projectFolder, bookTitle, message, step, date, nullptr);
}

BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date, BuildLogHold *hold)
{
    BuildLogStatus status;
    if (message.contains(QStringLiteral("p999_999_"))) {
        status.outcome = BuildLogOutcome::Filtered;
        return status;
    }
    status.path = BuildLogPath(projectFolder, bookTitle, date);
    if (status.path.isEmpty()) {
        status.outcome = BuildLogOutcome::Failed;
        status.failure
            = projectFolder.isEmpty() ? BuildLogFailure::NoProject : BuildLogFailure::BadTitle;
        status.error = projectFolder.isEmpty()
            ? QStringLiteral("没有打开的书本工程，书本日志无法写入")
            : QStringLiteral("书名“%1”含有路径分隔符，不能用作书本日志的文件名").arg(bookTitle);
        return status;
    }

    QString line;
    switch (step) {
    case kBuildLogStart:
        line = BuildLogVersionLine() + u'\n' + message;
        break;
    case kBuildLogInformation:
        line = QStringLiteral("@@@信息@@@：") + message;
        break;
    case kBuildLogError:
        line = QStringLiteral("!!!错误信息!!!:") + message;
        break;
    default:
        line = QStringLiteral("第%1步:").arg(step) + message;
        break;
    }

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
                ? startLog(status.path, line, projectFolder, hold, &error, &refused)
                : appendLine(status.path, line, projectFolder, &error, &refused));
    if (!written) {
        status.outcome = BuildLogOutcome::Failed;
        status.failure = refused ? BuildLogFailure::Refused : BuildLogFailure::Unwritable;
        status.error = refused ? QStringLiteral("书本日志无法写入：") + error
                               : QStringLiteral("书本日志%1无法写入：%2").arg(status.path, error);
    }
    return status;
}
