#include "project/projectleftovers.h"

#include "base/runlog.h"
#include "platform/livefile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a save set aside in folder: a mere second name of the file it was
// set aside from goes (into *removed); of anything else the author is told
// (into *told). Links are neither entered nor followed: what is behind one
// is not the project's.
void judgeSetAside(const QString &folder, QStringList *removed, QStringList *told)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString from = SetAsideFrom(it.fileName());
        if (from.isEmpty())
            continue;
        QString name, error;
        const int at
            = OpenFolderContained(QStringLiteral("删除"), path, folder, false, &name, &error);
        if (at < 0) {
            WriteMonthlyLog(error);
            continue;
        }
        const QString target = QFileInfo(path).path() + u'/' + from;
        struct stat aside, there;
        const bool asideThere
            = ::fstatat(at, QFile::encodeName(name).constData(), &aside, AT_SYMLINK_NOFOLLOW) == 0;
        const bool targetThere
            = ::fstatat(at, QFile::encodeName(from).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (asideThere && targetThere && aside.st_dev == there.st_dev
            && aside.st_ino == there.st_ino) {
            if (::unlinkat(at, QFile::encodeName(name).constData(), 0) == 0)
                *removed << path;
            else if (errno != ENOENT)
                WriteMonthlyLog(FailedText(QStringLiteral("删除%1失败:%2"), path, errno));
        } else if (asideThere) {
            *told << QStringLiteral("程序上次替换%1时中断了,它原来的内容保留为%2%3;需要时请把它改回"
                                    "原名,不需要时可以删除它")
                         .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(path),
                             targetThere ? QString() : QStringLiteral("(%1现在不存在)").arg(from));
        }
        ::close(at);
    }
}

} // namespace

QStringList RemoveProjectLeftovers(
    const QString &projectFolder, const QStringList &leftToCaller, QStringList *setAside)
{
    if (projectFolder.isEmpty() || !QFileInfo(projectFolder).isDir())
        return {};
    const QString folder = QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath());
    LeftoverSweep sweep = RemoveLeftovers(folder, {}, leftToCaller);
    for (const QString &problem : std::as_const(sweep.problems))
        WriteMonthlyLog(problem);
    QStringList told;
    judgeSetAside(folder, &sweep.removed, &told);
    for (const QString &line : std::as_const(told))
        WriteMonthlyLog(line);
    if (setAside)
        *setAside = told;
    return sweep.removed;
}
