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
#include <unistd.h>

namespace {

bool before(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What the author is told of old content set aside at aside from target,
// the first of a pair whose second is then. A save's set-aside name is
// made as the new file takes the name, and the status of both changes
// then; a book goes in place after its map, and renaming it changes its
// status too. So a book whose status changed before the map's old content
// was set aside is the old book, and that content is its map; one that
// changed after it went in place after the map.
QString pairText(const QString &target, const QString &aside, const struct stat &kept,
    const struct stat *there, const QString &then)
{
    struct stat book;
    const bool bookThere = ::fstatat(AT_FDCWD, QFile::encodeName(then).constData(), &book, 0) == 0;
    // The map at the name is the one that took it, not changed since.
    const bool mapAsPlaced
        = there && S_ISREG(there->st_mode) && !before(kept.st_ctim, there->st_ctim);
    const QString asideShown = shown(aside);
    if (bookThere && before(book.st_ctim, kept.st_ctim)) {
        // The book was not replaced: the old map is the one of this book.
        if (mapAsPlaced)
            return QStringLiteral("书本%1仍是旧的,游戏映射表%2却已换成了新的,两者不相配;"
                                  "与这本书相配的旧映射表保留为%3,请把它改回原名(替换%2)")
                .arg(shown(then), shown(target), asideShown);
        if (!there)
            return QStringLiteral("书本%1仍是旧的,游戏映射表%2现在不存在;与这本书相配的旧映射表"
                                  "保留为%3,请把它改回原名")
                .arg(shown(then), shown(target), asideShown);
    } else if (bookThere && mapAsPlaced) {
        // The book went in place after the map: the two are new together.
        return QStringLiteral("书本%1和游戏映射表%2都是上次生成的,彼此相配;%3是旧书本的映射表,"
                              "已经用不着,可以删除它(不要把它改回原名)")
            .arg(shown(then), shown(target), asideShown);
    }
    // Changed since by another hand, or the book is gone: what each is.
    const QString mapText = !there ? QStringLiteral("%1现在不存在").arg(shown(target))
        : mapAsPlaced              ? QStringLiteral("%1是替换后的映射表").arg(shown(target))
                      : QStringLiteral("%1在那之后又被换过").arg(shown(target));
    const QString bookText = !bookThere ? QStringLiteral("书本%1不存在").arg(shown(then))
        : before(book.st_ctim, kept.st_ctim)
        ? QStringLiteral("书本%1是替换映射表之前的").arg(shown(then))
        : QStringLiteral("书本%1在替换映射表之后换过").arg(shown(then));
    return QStringLiteral("%1是游戏映射表%2被替换前的内容;%3,%4。请看过后决定:需要旧映射表时把它"
                          "改回原名,不需要时删除它")
        .arg(asideShown, shown(target), mapText, bookText);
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
        struct stat aside, there;
        const bool asideThere = ::fstatat(AT_FDCWD, QFile::encodeName(file.path).constData(),
                                    &aside, AT_SYMLINK_NOFOLLOW)
            == 0;
        const bool targetThere = file.targetThere
            && ::fstatat(AT_FDCWD, QFile::encodeName(file.target).constData(), &there,
                   AT_SYMLINK_NOFOLLOW)
                == 0;
        if (pair != together.cend() && asideThere)
            *told << pairText(file.target, file.path, aside, targetThere ? &there : nullptr,
                pair->then);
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
