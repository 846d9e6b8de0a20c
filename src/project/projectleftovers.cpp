#include "project/projectleftovers.h"

#include "base/runlog.h"
#include "platform/livefile.h"
#include "platform/savefile.h"
#include "platform/setasidefiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// What a save set aside in folder: what holds nothing of its own goes (into
// *removed); of anything else the author is told (into *told). Links are
// neither entered nor followed: what is behind one is not the project's.
void judgeSetAside(const QString &folder, QStringList *removed, QStringList *told)
{
    const SetAsideJudgement judged = JudgeSetAsideFiles(folder);
    *removed << judged.removed;
    for (const QString &problem : judged.problems)
        WriteMonthlyLog(problem);
    for (const SetAsideFile &file : judged.kept)
        *told << QStringLiteral("程序上次替换%1时中断了,它原来的内容保留为%2%3;需要时请把它改回"
                                "原名,不需要时可以删除它")
                     .arg(QDir::toNativeSeparators(file.target),
                         QDir::toNativeSeparators(file.path),
                         file.targetThere ? QString()
                                          : QStringLiteral("(%1现在不存在)")
                                                .arg(QFileInfo(file.target).fileName()));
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
