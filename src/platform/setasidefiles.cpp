#include "platform/setasidefiles.h"

#include "platform/livefile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file opened for reading in the folder at, by its name there, never
// through a link and never waiting (a named pipe put there after the look
// is not read); -1 unless it is a file.
int openFileAt(int at, const QByteArray &name)
{
    const int fd = ::openat(at, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the two files of the folder at hold the same bytes.
bool sameBytes(int at, const QByteArray &one, const QByteArray &other)
{
    const int a = openFileAt(at, one);
    const int b = openFileAt(at, other);
    bool same = a >= 0 && b >= 0;
    struct stat sa, sb;
    same = same && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_size == sb.st_size;
    static constexpr size_t kBlock = 64 * 1024;
    QByteArray ba(kBlock, Qt::Uninitialized);
    QByteArray bb(kBlock, Qt::Uninitialized);
    for (off_t offset = 0; same && offset < sa.st_size;) {
        const ssize_t na = ::pread(a, ba.data(), kBlock, offset);
        const ssize_t nb = na > 0 ? ::pread(b, bb.data(), size_t(na), offset) : -1;
        if (na < 0 && errno == EINTR)
            continue;
        same = na > 0 && nb == na && std::memcmp(ba.constData(), bb.constData(), size_t(na)) == 0;
        offset += na;
    }
    for (int fd : { a, b }) {
        if (fd >= 0)
            ::close(fd);
    }
    return same;
}

enum class AsideWriter {
    Gone, // none, or one that is dead: its temporary file went with it
    Live,
    Unknown, // its lock could not be taken for another reason
};

// The writer of the save that set aside the file at asidePath, by the lock
// on its temporary file (the two names differ only in their ends). A save
// gives what stands at the name its set-aside name as a second name before
// the exchange that puts its own file in place: until then that name holds
// nothing of its own, yet from the exchange on it is what keeps the old
// content once the temporary name is swept. So it is judged only once its
// writer is gone, and only after that is known: a writer that went on
// meanwhile has left its exchange behind. A dead writer's temporary file
// goes, as every leftover does, into the removed.
AsideWriter writerOfAside(const QString &asidePath, const QString &root, SetAsideJudgement *result)
{
    const QString temporary = asidePath.chopped(4) + QStringLiteral(".tmp");
    QString why;
    switch (RemoveLeftover(temporary, root, &why)) {
    case Leftover::Removed:
        result->removed << temporary;
        return AsideWriter::Gone;
    case Leftover::Absent:
        return AsideWriter::Gone;
    case Leftover::Live:
        return AsideWriter::Live;
    case Leftover::NotAFile: // no writer's, yet no proof that none is there
        return AsideWriter::Unknown;
    case Leftover::Undecided:
    case Leftover::Failed:
        break;
    }
    result->problems << why;
    return AsideWriter::Unknown;
}

// The writer of the save that set aside a file of the folder at as
// target, once its file went in place: the exchange gave its temporary
// name to the old content, unlocked, and the new file it holds until the
// save is done with (and its set-aside name gone) stands at target's name,
// its lock with it. Taken without waiting and let go at once; opened for
// reading, or for writing where locks are made of byte ranges (NFS), and
// never through a link, never waiting.
AsideWriter writerOfPlaced(
    int at, const QString &target, const QString &path, SetAsideJudgement *result)
{
    const QByteArray name = QFile::encodeName(target);
    int code = 0;
    FileLock lock = FileLock::Failed;
    for (const int access : { O_RDONLY, O_WRONLY }) {
        const int fd = ::openat(
            at, name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) // nothing there, or a link: no writer's
            return errno == ENOENT || errno == ELOOP ? AsideWriter::Gone : AsideWriter::Unknown;
        struct stat status;
        const bool looked = ::fstat(fd, &status) == 0;
        if (!looked || !S_ISREG(status.st_mode)) {
            ::close(fd); // no file, no writer's
            return looked ? AsideWriter::Gone : AsideWriter::Unknown;
        }
        lock = TryLockFile(fd, &code);
        ::close(fd);
        if (lock != FileLock::Failed || code != EBADF)
            break;
    }
    if (lock == FileLock::HeldElsewhere)
        return AsideWriter::Live;
    if (lock == FileLock::Taken)
        return AsideWriter::Gone;
    result->problems << FailedText(QStringLiteral("无法判断%1是否正被写入(文件无法锁定):%2"),
        QFileInfo(path).path() + u'/' + target, code);
    return AsideWriter::Unknown;
}

void judge(const QString &folder, QDirIterator::IteratorFlags flags, SetAsideJudgement *result)
{
    // Links are listed (a set-aside name may be one) but never entered.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, flags);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString from = SetAsideFrom(it.fileName());
        if (from.isEmpty())
            continue;
        // A save under way keeps or drops the name itself: before its
        // exchange it holds its temporary file, after it the file at the
        // name (looked at in this order, the order the save goes).
        AsideWriter writer = writerOfAside(path, folder, result);
        if (writer == AsideWriter::Live)
            continue;
        QString name, error;
        const int at
            = OpenFolderContained(QStringLiteral("删除"), path, folder, false, &name, &error);
        if (at < 0) {
            result->problems << error;
            continue;
        }
        if (writer == AsideWriter::Gone)
            writer = writerOfPlaced(at, from, path, result);
        if (writer == AsideWriter::Live) {
            ::close(at);
            continue;
        }
        const QByteArray aside = QFile::encodeName(name);
        const QByteArray target = QFile::encodeName(from);
        struct stat asideStatus, targetStatus;
        const bool asideThere
            = ::fstatat(at, aside.constData(), &asideStatus, AT_SYMLINK_NOFOLLOW) == 0;
        const bool targetThere
            = ::fstatat(at, target.constData(), &targetStatus, AT_SYMLINK_NOFOLLOW) == 0;
        const bool secondName = asideThere && targetThere
            && asideStatus.st_dev == targetStatus.st_dev
            && asideStatus.st_ino == targetStatus.st_ino;
        const bool copy = asideThere && targetThere && !secondName && S_ISREG(asideStatus.st_mode)
            && S_ISREG(targetStatus.st_mode) && sameBytes(at, aside, target);
        if ((secondName || copy) && writer == AsideWriter::Gone) {
            if (::unlinkat(at, aside.constData(), 0) == 0)
                result->removed << path;
            else if (errno != ENOENT)
                result->problems << FailedText(QStringLiteral("删除%1失败:%2"), path, errno);
        } else if (asideThere) {
            result->kept << SetAsideFile { path, QFileInfo(path).path() + u'/' + from,
                targetThere };
        }
        ::close(at);
    }
}

} // namespace

SetAsideJudgement JudgeSetAsideFiles(const QString &folder, const QStringList &subfolders)
{
    SetAsideJudgement result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return result;
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (subfolders.isEmpty()) {
        judge(base, QDirIterator::Subdirectories, &result);
        return result;
    }
    judge(base, QDirIterator::NoIteratorFlags, &result);
    for (const QString &name : subfolders) {
        const QString sub = base + u'/' + name;
        if (QFileInfo(sub).isDir())
            judge(sub, QDirIterator::Subdirectories, &result);
    }
    return result;
}

QString SetAsideText(const SetAsideFile &file)
{
    return QStringLiteral("%1是%2被替换前的内容%3;需要这些内容时请把它改回原名，不需要时可以删除它")
        .arg(QDir::toNativeSeparators(file.path), QDir::toNativeSeparators(file.target),
            file.targetThere
                ? QString()
                : QStringLiteral("(%1现在不存在)").arg(QFileInfo(file.target).fileName()));
}
