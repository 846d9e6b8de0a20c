#include "project/projectleftovers.h"

#include "base/runlog.h"
#include "platform/livefile.h"
#include "platform/savefile.h"
#include "platform/setasidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What the author is told of old content set aside at aside from target,
// the first of a pair whose second is then, with there what stands at
// target now (null: nothing). The old content belongs to the second as it
// is exactly when the run that set it aside ended before the second went in
// place, and nothing a copy of the project keeps tells that: the run leaves
// no mark of it, its unfinished second goes as every leftover does (or
// with the program's end), and the files' times are those of the last
// copy, touch or change of mode, in whatever order that came (a FAT stick
// keeps none). Told what each case asks for, the author decides, seeing
// the second; a guess told as certain could have the only first that
// belongs to the second deleted, or replaced.
QString pairText(
    const QString &target, const QString &aside, const struct stat *there, const QString &then)
{
    struct stat book;
    const bool bookThere = ::fstatat(AT_FDCWD, QFile::encodeName(then).constData(), &book, 0) == 0;
    const bool mapFile = there && S_ISREG(there->st_mode);
    const QString mapText = !there ? QStringLiteral("，%1现在不存在").arg(shown(target))
        : mapFile                  ? QString()
                                   : u'，' + NotAFileText(shown(target), there->st_mode);
    if (!bookThere)
        return QStringLiteral("%1是游戏映射表%2被替换前的内容%3，书本%4现在不存在。请看过后决定:"
                              "需要旧映射表时把它改回原名，不需要时删除它")
            .arg(shown(aside), shown(target), mapText, shown(then));
    return QStringLiteral("%1是游戏映射表%2被一次没有做完的生成书本替换前的内容%3。从文件看不出"
                          "那次生成是否已换上新书本%4。请看过后决定:书本仍是旧的时，与它相配的是"
                          "这份旧映射表，请把它改回原名%5;书本已是那次生成的新书本时，这份旧映射表"
                          "已经用不着，可以删除它")
        .arg(shown(aside), shown(target), mapText, shown(then),
            mapFile ? QStringLiteral("(替换%1)").arg(shown(target)) : QString());
}

// What a save set aside in folder: what holds nothing of its own goes (into
// *removed); of anything else the author is told (into *told), saying what
// it is and what stands at the file's name. Links are neither entered nor
// followed: what is behind one is not the project's.
void judgeSetAside(const QString &folder, const QList<PlacedTogether> &together,
    QStringList *removed, QStringList *told)
{
    const SetAsideJudgement judged = JudgeSetAsideFiles(folder);
    *removed << judged.removed;
    for (const QString &problem : judged.problems)
        WriteMonthlyLog(problem);
    for (const SetAsideFile &file : judged.kept) {
        const QString cleanTarget = QDir::cleanPath(file.target);
        const auto pair
            = std::find_if(together.cbegin(), together.cend(), [&](const PlacedTogether &files) {
                  return QDir::cleanPath(QFileInfo(files.first).absoluteFilePath()) == cleanTarget;
              });
        struct stat there;
        const bool targetThere = file.targetThere
            && ::fstatat(AT_FDCWD, QFile::encodeName(file.target).constData(), &there,
                   AT_SYMLINK_NOFOLLOW)
                == 0;
        if (pair != together.cend())
            *told << pairText(file.target, file.path, targetThere ? &there : nullptr, pair->then);
        else
            *told << SetAsideText(file);
    }
}

} // namespace

QStringList RemoveProjectLeftovers(const QString &projectFolder, const QStringList &leftToCaller,
    QStringList *setAside, const QList<PlacedTogether> &together)
{
    if (projectFolder.isEmpty() || !QFileInfo(projectFolder).isDir())
        return {};
    const QString folder = QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath());
    LeftoverSweep sweep = RemoveLeftovers(folder, {}, leftToCaller);
    for (const QString &problem : std::as_const(sweep.problems))
        WriteMonthlyLog(problem);
    QStringList told;
    judgeSetAside(folder, together, &sweep.removed, &told);
    for (const QString &line : std::as_const(told))
        WriteMonthlyLog(line);
    if (setAside)
        *setAside = told;
    return sweep.removed;
}
