#include "base/runlog.h"

#include "base/helpers.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

// One line by its own open, append and close: the lines of two threads never
// mix, since each goes down in one write to a file opened for appending.
// With a root the file must stay inside it once links are resolved, and it
// is opened through the contained write path, so a link put in the file's or
// a folder's place after the check is not followed.
bool appendLine(const QString &path, const QString &text, const QString &root, QString *error,
    bool *refused = nullptr)
{
    QFile file(path);
    QFileDevice::FileError opened = QFileDevice::NoError;
    if (!OpenFileContained(file, QIODevice::Append | QIODevice::Unbuffered, root, error, &opened)) {
        if (refused)
            *refused = opened == QFileDevice::PermissionsError;
        return false;
    }
    // The line goes down by the system's own write, which says why it
    // failed; Qt's file would tell a disk that filled half-way as unknown.
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    int code = fd < 0 ? errno : 0;
    file.close();
    if (fd >= 0) {
        const QByteArray bytes = logLine(text);
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                code = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
        if (::close(fd) != 0 && code == 0)
            code = errno;
    }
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

BuildLogStatus WriteBuildLogLine(const QString &projectFolder, const QString &bookTitle,
    const QString &message, int step, const QDate &date)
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
    case kBuildLogStart: {
        QString error;
        // The new generation's lines then follow the old ones. A log that is
        // a link leading out stays, and so does what it names, as for every
        // deletion inside a project.
        if (!RemoveFileContained(status.path, projectFolder, &error))
            WriteMonthlyLog(error);
        line = BuildLogVersionLine() + u'\n' + message;
        break;
    }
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
    if (!ready || !appendLine(status.path, line, projectFolder, &error, &refused)) {
        status.outcome = BuildLogOutcome::Failed;
        status.failure = refused ? BuildLogFailure::Refused : BuildLogFailure::Unwritable;
        status.error = refused ? QStringLiteral("书本日志无法写入：") + error
                               : QStringLiteral("书本日志%1无法写入：%2").arg(status.path, error);
    }
    return status;
}
