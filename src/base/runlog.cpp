#include "base/runlog.h"

#include "base/helpers.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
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
bool appendLine(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    const QByteArray bytes = logLine(text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    return true;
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
    return appendLine(MonthlyLogPath(d), prefix + message, nullptr) ? 1 : 0;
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
        status.error = projectFolder.isEmpty()
            ? QStringLiteral("没有打开的书本工程，书本日志无法写入")
            : QStringLiteral("书名“%1”含有路径分隔符，不能用作书本日志的文件名").arg(bookTitle);
        return status;
    }

    QString line;
    switch (step) {
    case 0:
        if (QFile::exists(status.path)
            && ::unlink(QFile::encodeName(status.path).constData()) != 0) {
            // The new generation's lines then follow the old ones.
            const int code = errno;
            WriteMonthlyLog(QStringLiteral("删除文件%1出错(%2)").arg(status.path).arg(code));
        }
        line = BuildLogVersionLine() + u'\n' + message;
        break;
    case -1:
        line = QStringLiteral("@@@信息@@@：") + message;
        break;
    case -2:
        line = QStringLiteral("!!!错误信息!!!:") + message;
        break;
    default:
        line = QStringLiteral("第%1步:").arg(step) + message;
        break;
    }

    QString error;
    if (!appendLine(status.path, line, &error)) {
        status.outcome = BuildLogOutcome::Failed;
        status.error = QStringLiteral("书本日志%1无法写入：%2").arg(status.path, error);
    }
    return status;
}
