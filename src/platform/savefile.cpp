#include "platform/savefile.h"
#include "platform/writepath.h"
#include "platform/writeplace.h"

#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace WritePath;

namespace {

QMutex s_rootMutex;
QString s_root;

// What stands at path where a folder belongs, named as what it is; "" for
// a folder. A link is named as a link, with what it leads to: nothing (in
// DanglingLinkText's words), a chain that goes round, or the file, pipe or
// device at its end.
QString notAFolder(const QString &path)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return NotAFolderText(path);
    if (const QString dangling = DanglingLinkText(path); !dangling.isEmpty())
        return dangling;
    const QString shown = QDir::toNativeSeparators(path);
    if (::stat(name.constData(), &status) != 0) {
        const int code = errno;
        if (code == ELOOP)
            return QStringLiteral("%1 是一个链接，链接太多或绕成了圈").arg(shown);
        return QStringLiteral("%1 是一个链接，无法查看它指向哪里(%2)")
            .arg(shown,
                code == EACCES ? QStringLiteral("没有进入文件夹的权限") : SystemErrorText(code));
    }
    const QString end = RealPlace(path);
    const QString there = NotAFolderText(end.isEmpty() ? path : end);
    return there.isEmpty() ? QString()
                           : QStringLiteral("%1 是一个链接，它指向的%2").arg(shown, there);
}

} // namespace

QString StandingInstead(const QString &folder)
{
    int below = 0; // why the name below could not be looked at
    for (QString path = absoluteClean(folder); path.size() > 1; path = QFileInfo(path).path()) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            below = errno;
            continue;
        }
        const QString instead = notAFolder(path);
        if (instead.isEmpty() && below == EACCES)
            return QStringLiteral("没有进入文件夹%1的权限").arg(QDir::toNativeSeparators(path));
        return instead;
    }
    return QString();
}

namespace {

// Why an operation in folder failed with the system's code: where a folder
// on the way is none (ENOTDIR), a link there leads nowhere (ENOENT) or a
// folder there may not be entered (EACCES), what stands there and where,
// which the system's word names neither.
QString reasonIn(const QString &folder, int code)
{
    if (code == ENOTDIR || code == ENOENT || code == EACCES) {
        if (const QString instead = StandingInstead(folder); !instead.isEmpty())
            return instead;
    }
    return SystemErrorText(code);
}

// The author's name for the file at place: path, and where it really is
// when a link took it elsewhere.
QString shownPlace(const QString &path, const Place &place)
{
    const QString real = place.folder + u'/' + place.name;
    QString named = QDir::toNativeSeparators(path);
    if (absoluteClean(path) != real)
        named += QStringLiteral("(即%1)").arg(QDir::toNativeSeparators(real));
    return named;
}

// A file the author or a copy from a disc made read-only is not replaced,
// whoever runs the program: root could, but the desktop would not. True,
// with the reason, when status (of the file at place) says it is one.
bool readOnly(const struct stat &status, const QString &path, const Place &place, QString *why)
{
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR))
        return false;
    if (why)
        *why = QStringLiteral("%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存")
                   .arg(shownPlace(path, place));
    return true;
}

// The one rule of every replacing rename and every save: what stands at
// the name the operation acts on (status, a final link already followed)
// must be a file, and one that may be written. A named pipe, a socket, a
// device or a folder is never replaced by a file: it is no file of the
// author's and may be what another program waits on. True, with the
// reason, when the name must not be replaced.
bool notReplaceable(
    const struct stat &status, const QString &path, const Place &place, QString *why)
{
    if (S_ISREG(status.st_mode))
        return readOnly(status, path, place, why);
    if (why)
        *why = NotAFileText(shownPlace(path, place), status.st_mode)
            + QStringLiteral("，不能用文件替换它");
    return true;
}

bool refusedReadOnly(int folder, const QString &path, const Place &place, QString *why)
{
    struct stat status;
    return statAt(folder, place.name, &status) && readOnly(status, path, place, why);
}

// notReplaceable for what a rename would replace. A link there was swapped
// in after the check: the rename replaces the link itself, and what it
// names stays as it is.
bool refusedReplacing(int folder, const QString &path, const Place &place, QString *why)
{
    struct stat status;
    return statAt(folder, place.name, &status) && !S_ISLNK(status.st_mode)
        && notReplaceable(status, path, place, why);
}

// The flags of ::open for a QFile open mode, as QFile would choose them.
int openFlags(QIODevice::OpenMode mode)
{
    if (mode & QIODevice::Append)
        mode |= QIODevice::WriteOnly;
    int flags = (mode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
        : (mode & QIODevice::WriteOnly)                               ? O_WRONLY
                                                                      : O_RDONLY;
    if ((mode & QIODevice::WriteOnly) && !(mode & QIODevice::ExistingOnly))
        flags |= O_CREAT;
    if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if ((mode & QIODevice::Truncate)
        || ((mode & QIODevice::WriteOnly)
            && !(mode & (QIODevice::ReadOnly | QIODevice::Append | QIODevice::NewOnly))))
        flags |= O_TRUNC;
    return flags;
}

} // namespace

// The temporary file of a ContainedSaveFile. Its bytes go down unbuffered
// by the system's own write, so a failure keeps the system's reason: Qt's
// file tells a write that came short (a disk filling up half-way) as an
// unknown error.
class SaveTemporaryFile : public QFile
{
public:
    explicit SaveTemporaryFile(const QString &target)
        : m_target(target)
    { }
    const QString &target() const { return m_target; }
    int failure() const { return m_failure; }
    void clearFailure() { m_failure = 0; }
    // Where the save goes when it was resolved before it (WritePlace).
    const WritePlace *place() const { return m_place.get(); }
    void setPlace(const WritePlace &place) { m_place = std::make_unique<WritePlace>(place); }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(handle(), data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failure = n < 0 ? errno : EIO;
                setErrorString(SystemErrorText(m_failure));
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    QString m_target;
    int m_failure = 0;
    std::unique_ptr<WritePlace> m_place;
};

QString SystemErrorText(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径上有一个文件或链接占着文件夹的位置");
    case EISDIR:
        return QStringLiteral("一个同名的文件夹占着文件的位置");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case ELOOP:
        return QStringLiteral("文件换成了一个链接");
    case EEXIST:
        return QStringLiteral("文件已存在");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EXDEV:
        return QStringLiteral("不能跨磁盘更改文件名");
    case EFBIG:
        return QStringLiteral("文件超出了允许的大小");
    case EINVAL:
        return QStringLiteral("系统不接受这一操作(参数无效)");
    case ENOLCK:
        return QStringLiteral("系统无法锁定文件(锁已用尽，或文件系统不支持锁)");
    case EBADF:
        return QStringLiteral("文件没有以所需的方式打开");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被使用");
    case EAGAIN:
        return QStringLiteral("资源暂时不可用");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case ENOTEMPTY:
        return QStringLiteral("文件夹不是空的");
    case EOPNOTSUPP:
        return QStringLiteral("文件系统不支持这一操作");
    case ESTALE:
        return QStringLiteral("网络文件已失效(在别处被删除或更改)");
    case ETIMEDOUT:
        return QStringLiteral("连接超时");
    default: {
        // Whatever the system says, in its own words: never a bare number.
        char buffer[256] = {};
        const char *text = ::strerror_r(code, buffer, sizeof buffer);
        return QString::fromLocal8Bit(text);
    }
    }
}

QString FailedText(const QString &text, const QString &path, int code)
{
    return text.arg(QDir::toNativeSeparators(path), reasonIn(QFileInfo(path).path(), code));
}

void SetWriteRoot(const QString &folder)
{
    QMutexLocker lock(&s_rootMutex);
    s_root = folder;
}

QString WriteRoot()
{
    QMutexLocker lock(&s_rootMutex);
    return s_root;
}

bool ExistsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool IsReadOnlyFile(const QString &path, const WriteFolder &root, QString *error)
{
    Place place;
    if (!placeOf(QStringLiteral("写入"), path, root, true, &place, nullptr))
        return false;
    const Descriptor folder(openFolder(place.folder, place.root));
    return folder.get() >= 0 && refusedReadOnly(folder.get(), path, place, error);
}

bool WriteFileAtomically(const QString &path, const WriteFolder &root, const QByteArray &bytes,
    QString *error, QFileDevice::FileError *code)
{
    ContainedSaveFile file(path, root);
    if (!file.open(error, code))
        return false;
    if (!file.write(bytes)) {
        if (error)
            *error = QStringLiteral("写入%1失败:%2")
                         .arg(QDir::toNativeSeparators(path), file.device().errorString());
        if (code)
            *code = QFileDevice::WriteError;
        return false;
    }
    return file.commit(error, code);
}

namespace {

const QString kSetAsideEnd = QStringLiteral(".old");

// The set-aside name that goes with a save's temporary name
// ("<name>.quorvel-XXXXXX.tmp"): the same letters, so that the two are
// seen to belong together.
QString setAsideName(const QString &temporary)
{
    return temporary.chopped(4) + kSetAsideEnd;
}

} // namespace

bool IsSetAsideName(const QString &fileName)
{
    return !SetAsideFrom(fileName).isEmpty();
}

QString SetAsideFrom(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)\\.quorvel-[A-Za-z0-9]{6}\\.old$"));
    return pattern.match(fileName).captured(1);
}

ContainedSaveFile::ContainedSaveFile(const QString &path, const WriteFolder &root)
    : m_path(path)
    , m_root(root)
    , m_file(std::make_unique<SaveTemporaryFile>(path))
{ }

ContainedSaveFile::ContainedSaveFile(const WritePlace &place)
    : m_path(place.Path())
    , m_root(place.m_root)
    , m_file(std::make_unique<SaveTemporaryFile>(place.Path()))
{
    m_file->setPlace(place);
}

QFile &ContainedSaveFile::device()
{
    return *m_file;
}

QString SavedFileName(const QFileDevice &file)
{
    if (const auto *temporary = dynamic_cast<const SaveTemporaryFile *>(&file))
        return temporary->target();
    return file.fileName();
}

ContainedSaveFile::~ContainedSaveFile()
{
    cancel();
}

bool ContainedSaveFile::open(QString *error, QFileDevice::FileError *code)
{
    const auto fail = [&](const QString &why, QFileDevice::FileError failure) {
        if (error)
            *error = why;
        if (code)
            *code = failure;
        forget();
        return false;
    };
    cancel();
    Place place;
    QString why;
    const QString cannot = QStringLiteral("无法创建%1的临时文件:%2");
    if (const WritePlace *held = m_file->place()) {
        // Resolved before: its folder, whatever the path names by now.
        place = Place { held->m_folderPath, held->m_name, held->m_rootReal, QString() };
        m_folder = held->m_folder < 0 ? -1 : ::fcntl(held->m_folder, F_DUPFD_CLOEXEC, 0);
    } else {
        m_folder = openPlace(QStringLiteral("写入"), m_path, m_root, true, &place, &why);
        const int opening = errno;
        if (!why.isEmpty() || refusedAsFolderName(QStringLiteral("写入"), m_path, &why))
            return fail(why, QFileDevice::PermissionsError);
        errno = opening;
    }
    if (m_folder < 0)
        return fail(FailedText(cannot, m_path, errno), QFileDevice::OpenError);
    m_name = place.name;
    // A link here was swapped in after the check: the commit judges it.
    struct stat old;
    const bool present = statAt(m_folder, m_name, &old);
    const bool replaced = present && S_ISREG(old.st_mode);
    if (present && !S_ISLNK(old.st_mode) && notReplaceable(old, m_path, place, &why))
        return fail(why, QFileDevice::PermissionsError);
    m_folderPath = place.folder;
    int failure = 0;
    if (!m_live.CreateTemporary(m_folder, m_name, &failure))
        return fail(FailedText(cannot, m_path, failure), QFileDevice::OpenError);
    m_stage = Stage::Writing;
    // Written through the descriptor that holds the lock: where the file
    // system makes flock out of byte-range locks, a second one opened by
    // name might be refused every write.
    if (!m_file->open(m_live.Descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
            QFileDevice::DontCloseHandle)) {
        const QString reason = m_file->errorString();
        cancel();
        return fail(cannot.arg(QDir::toNativeSeparators(m_path), reason), QFileDevice::OpenError);
    }
    // The new file keeps what the old one allowed; only once it is open,
    // since the old mode may not let it be opened again (one without read
    // permission).
    if (replaced)
        ::fchmod(m_live.Descriptor(), old.st_mode & 07777);
    return true;
}

bool ContainedSaveFile::write(const QByteArray &bytes)
{
    return m_file->isOpen() && m_file->write(bytes) == bytes.size();
}

bool ContainedSaveFile::commit(
    QString *error, QFileDevice::FileError *code, const std::function<bool()> &stopped)
{
    // A stop that came already spares the sync; one that comes while the
    // disk takes the bytes is seen when it has them, before the file goes
    // in place.
    const auto stop = [&] {
        if (!stopped || !stopped())
            return false;
        if (error)
            *error = QStringLiteral("已停止");
        if (code)
            *code = QFileDevice::AbortError;
        cancel();
        return true;
    };
    if (stop() || !sync(error, code) || stop() || !place(error, code))
        return false;
    forget();
    return true;
}

bool ContainedSaveFile::sync(QString *error, QFileDevice::FileError *code)
{
    const auto fail = [&](const QString &why, QFileDevice::FileError failure) {
        if (error)
            *error = why;
        if (code)
            *code = failure;
        cancel();
        return false;
    };
    if (m_stage == Stage::Synced)
        return true;
    if (m_stage != Stage::Writing || !m_file->isOpen())
        return fail(QStringLiteral("%1没有打开").arg(m_path), QFileDevice::OpenError);
    // Each reason is taken where the call failed: the file's own error text
    // knows nothing of fsync. A write that failed earlier left a hole or a
    // short file, whatever its caller made of it.
    QString why;
    if (m_file->failure() != 0)
        why = SystemErrorText(m_file->failure());
    else if (!m_file->flush())
        why = m_file->errorString();
    else if (::fsync(m_file->handle()) != 0)
        why = SystemErrorText(errno);
    m_file->close();
    if (why.isEmpty() && m_file->error() != QFileDevice::NoError)
        why = m_file->errorString();
    if (!why.isEmpty())
        return fail(QStringLiteral("写入%1失败:%2").arg(QDir::toNativeSeparators(m_path), why),
            QFileDevice::WriteError);
    m_stage = Stage::Synced;
    return true;
}

bool ContainedSaveFile::place(QString *error, QFileDevice::FileError *code)
{
    if (!sync(error, code))
        return false;
    QString why;
    int failure = 0;
    if (putInPlace(&why, &failure))
        return true;
    if (error)
        *error = why.isEmpty() ? FailedText(QStringLiteral("写入%1失败:%2"), m_path, failure) : why;
    if (code)
        *code = why.isEmpty() ? QFileDevice::RenameError : QFileDevice::PermissionsError;
    cancel();
    return false;
}

bool ContainedSaveFile::restore(QString *error)
{
    if (!isPlaced()) {
        cancel();
        return true;
    }
    // Only the file put in place is taken out again: what another hand put
    // at the name since stays, and the author is told what it is.
    const QString folder = m_folderPath.endsWith(u'/') ? m_folderPath : m_folderPath + u'/';
    const QString shownName = QDir::toNativeSeparators(folder + m_name);
    const QByteArray name = QFile::encodeName(m_name);
    struct stat ours, there;
    const bool present = statAt(m_folder, m_name, &there);
    const bool oursThere = ::fstat(m_live.Descriptor(), &ours) == 0 && present
        && there.st_dev == ours.st_dev && there.st_ino == ours.st_ino;
    QString why;
    if (!oursThere) {
        why = !present ? QStringLiteral("放回%1原来的内容失败:它已被删除").arg(shownName)
            : S_ISREG(there.st_mode)
            ? QStringLiteral("放回%1原来的内容失败:那里已换成了别的文件").arg(shownName)
            : QStringLiteral("放回原来的内容失败:") + NotAFileText(shownName, there.st_mode);
    } else {
        int failure = 0;
        if (m_stage == Stage::PlacedOldAside) {
            // The old file comes back over the new one in one step: at no
            // moment does the new content bear the old one's set-aside name.
            if (::renameat(m_folder, m_aside.constData(), m_folder, name.constData()) == 0)
                m_aside.clear();
            else
                failure = errno;
        } else if (m_stage == Stage::PlacedOldGone) {
            why = QStringLiteral("文件系统不能交换文件名，原来的内容已被替换");
        } else if (::unlinkat(m_folder, name.constData(), 0) != 0) {
            failure = errno; // nothing stood there before: the new file goes
        }
        if (failure != 0)
            why = SystemErrorText(failure);
        if (!why.isEmpty())
            why = QStringLiteral("%1已是新的内容，放回原来的内容失败(%2)").arg(shownName, why);
    }
    if (!why.isEmpty() && error) {
        *error = why;
        // What stood there is not dropped: the author is told where it is.
        const QString shownAside = QDir::toNativeSeparators(folder + QFile::decodeName(m_aside));
        // Renamed back over what another hand put there, that would go:
        // the author looks at both.
        if (!m_aside.isEmpty() && (oursThere || !present))
            *error += QStringLiteral("，原来的内容现在名为%1，请把它改回原名").arg(shownAside);
        else if (!m_aside.isEmpty())
            *error += QStringLiteral("，原来的内容现在名为%1;%2现在的东西不是这次保存的，"
                                     "请看过两者后决定留下哪一个")
                          .arg(shownAside, shownName);
    }
    if (!why.isEmpty())
        m_aside.clear();
    forget();
    return why.isEmpty();
}

void ContainedSaveFile::PlaceOnlyOver(int lockedFile)
{
    struct stat status;
    m_onlyOver = lockedFile >= 0 && ::fstat(lockedFile, &status) == 0;
    m_overDevice = m_onlyOver ? quint64(status.st_dev) : 0;
    m_overInode = m_onlyOver ? quint64(status.st_ino) : 0;
}

bool ContainedSaveFile::isLockedFile(const struct stat &status) const
{
    return !m_onlyOver
        || (quint64(status.st_dev) == m_overDevice && quint64(status.st_ino) == m_overInode);
}

bool ContainedSaveFile::putInPlace(QString *why, int *failure)
{
    // What took the target's place while the file was written (a link, a
    // named pipe, a read-only file) is judged when it can no longer change:
    // the two names are exchanged in one step, and what came out of the
    // target's place goes back unless it is a file that may be replaced.
    // Judged before a plain rename instead, it could be swapped in the
    // moment between. The file goes while its lock is held, and only while
    // its name leads to it.
    const Place target { m_folderPath, m_name, QString(), QString() };
    const QByteArray name = QFile::encodeName(m_name);
    struct stat old;
    for (int tries = 0; tries < 3; ++tries) {
        if (!m_live.IsNamed()) {
            *failure = ENOENT;
            return false;
        }
        const QByteArray temporary = QFile::encodeName(m_live.Name());
        if (m_onlyWhereNothingIs) {
            if (::renameat2(
                    m_folder, temporary.constData(), m_folder, name.constData(), RENAME_NOREPLACE)
                == 0) {
                m_stage = Stage::Placed;
                return true;
            }
            // A file made there meanwhile stays, for its writer's caller to
            // write over again; anything else there is judged as ever.
            if (errno == EEXIST && statAt(m_folder, m_name, &old) && S_ISREG(old.st_mode)) {
                *failure = EEXIST;
                return false;
            }
        }
        // A file put at the name since its writer locked the one there is
        // left alone: its own writer may have locked it and written it.
        if (m_onlyOver) {
            const bool there = statAt(m_folder, m_name, &old);
            if (!there || !isLockedFile(old)) {
                *failure = there ? EEXIST : ENOENT;
                return false;
            }
        }
        const QByteArray aside = QFile::encodeName(setAsideName(m_live.Name()));
        // What stands at the name is given its set-aside name first, as a
        // second name: from the exchange on it bears the temporary name,
        // which the sweep of leftovers takes once nobody holds it, and a
        // program that ends the moment after must not leave it under that
        // name alone. A folder, or a file system without such names, gets
        // its set-aside name after the exchange.
        const bool linked
            = ::linkat(m_folder, name.constData(), m_folder, aside.constData(), 0) == 0;
        // Without it, what comes out of the exchange bears the temporary
        // name alone until it is given its set-aside name: held meanwhile,
        // as every file under such a name is held by its living writer, so
        // that a sweep of leftovers leaves it. A file locked by its writer
        // (PlaceOnlyOver) is held already, and no other descriptor of it is
        // opened: where locks are byte ranges (NFS), closing one lets go.
        if (!linked && !m_onlyOver)
            holdOld(name);
        if (::renameat2(
                m_folder, temporary.constData(), m_folder, name.constData(), RENAME_EXCHANGE)
            == 0) {
            const bool cameOut = statAt(m_folder, m_live.Name(), &old);
            if (cameOut && notReplaceable(old, m_path, target, why)) {
                putBack(temporary, aside, linked, why);
                letGoOfOld();
                return false;
            }
            // And so is one that took the name in the moment before the
            // exchange: it goes back at once.
            if (cameOut && !isLockedFile(old)) {
                putBack(temporary, aside, linked, why);
                letGoOfOld();
                *failure = EEXIST;
                return false;
            }
            // What the file replaced stays under its set-aside name until
            // the save is done with (forget), for a restore() to put back;
            // held until then where it kept the temporary name.
            m_aside = keepAside(temporary, aside, linked);
            if (m_aside == aside)
                letGoOfOld();
            m_stage = Stage::PlacedOldAside;
            return true;
        }
        const int code = errno;
        if (linked)
            ::unlinkat(m_folder, aside.constData(), 0);
        letGoOfOld();
        errno = code;
        if (errno == ENOENT && m_onlyOver && !statAt(m_folder, m_name, &old)) {
            *failure = ENOENT; // the locked file is gone: nothing else is written over
            return false;
        }
        if (errno == ENOENT && !statAt(m_folder, m_name, &old)) {
            // Nothing to exchange with: the file takes the name only while
            // it is free.
            if (::renameat2(
                    m_folder, temporary.constData(), m_folder, name.constData(), RENAME_NOREPLACE)
                == 0) {
                m_stage = Stage::Placed;
                return true;
            }
            if (errno == EEXIST)
                continue;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            break;
        // A file system that cannot exchange names: judged just before.
        const bool replacing = statAt(m_folder, m_name, &old);
        if (replacing && m_onlyWhereNothingIs && S_ISREG(old.st_mode)) {
            *failure = EEXIST;
            return false;
        }
        if (replacing && notReplaceable(old, m_path, target, why))
            return false;
        if (!(replacing ? isLockedFile(old) : !m_onlyOver)) {
            *failure = replacing ? EEXIST : ENOENT;
            return false;
        }
        if (!m_live.RenameTo(m_name, failure))
            return false;
        m_stage = replacing ? Stage::PlacedOldGone : Stage::Placed;
        return true;
    }
    *failure = errno;
    return false;
}

QByteArray ContainedSaveFile::keepAside(
    const QByteArray &temporary, const QByteArray &aside, bool linked)
{
    // What came out of the target's place stands under the temporary name;
    // when it is what the set-aside name was given to, that name is left to
    // it. Else (another hand swapped the target in the moment before the
    // exchange, or no second name could be made) it is renamed there; and
    // where not even that can be done it stays where it is.
    struct stat out, kept;
    if (linked && statAt(m_folder, QFile::decodeName(temporary), &out)
        && statAt(m_folder, QFile::decodeName(aside), &kept) && out.st_dev == kept.st_dev
        && out.st_ino == kept.st_ino) {
        ::unlinkat(m_folder, temporary.constData(), 0);
        return aside;
    }
    if (::renameat2(m_folder, temporary.constData(), m_folder, aside.constData(),
            linked ? 0 : RENAME_NOREPLACE)
        == 0)
        return aside;
    // The temporary name held the old content unlocked: a sweep of
    // leftovers (another window opening the project) may have taken it in
    // the moment after the exchange. The set-aside name keeps what stood at
    // the name then, and is what goes when the save is done with, or comes
    // back should it be put back.
    if (errno == ENOENT && linked && statAt(m_folder, QFile::decodeName(aside), &kept))
        return aside;
    return temporary;
}

namespace {
std::atomic<int> g_failingExchanges { 0 };
std::atomic<int> g_failingRenames { 0 };

// One of the failures a test asked for, as errno says it.
bool failsForTest(std::atomic<int> &count)
{
    int left = count.load();
    while (left > 0 && !count.compare_exchange_weak(left, left - 1)) { }
    if (left <= 0)
        return false;
    errno = EIO;
    return true;
}
} // namespace

void FailSaveFilePutBackForTesting(int exchanges, int renames)
{
    g_failingExchanges = exchanges;
    g_failingRenames = renames;
}

void ContainedSaveFile::putBack(
    const QByteArray &temporary, const QByteArray &aside, bool linked, QString *why)
{
    // What was refused stands under the temporary name (and, as a second
    // name, under the set-aside name), the new file in its place. Exchanged
    // back, all is as it was before the save, the second name dropped.
    const QByteArray name = QFile::encodeName(m_name);
    if (!failsForTest(g_failingExchanges)
        && ::renameat2(m_folder, temporary.constData(), m_folder, name.constData(), RENAME_EXCHANGE)
            == 0) {
        if (linked)
            ::unlinkat(m_folder, aside.constData(), 0);
        return;
    }
    int code = errno;
    // Else it goes back over the new file, while that is still there,
    // which only drops the bytes of this save (a folder cannot go over a
    // file).
    struct stat ours, there;
    const bool newFileThere = ::fstat(m_live.Descriptor(), &ours) == 0
        && statAt(m_folder, m_name, &there) && there.st_dev == ours.st_dev
        && there.st_ino == ours.st_ino;
    if (newFileThere) {
        if (!failsForTest(g_failingRenames)
            && ::renameat(m_folder, temporary.constData(), m_folder, name.constData()) == 0) {
            if (linked)
                ::unlinkat(m_folder, aside.constData(), 0);
            return;
        }
        code = errno;
    }
    // Neither: both stay, what was refused under its set-aside name, which
    // no sweep of leftovers takes, and the author is told where each is, so
    // that nothing is lost and nothing is taken for what it is not.
    const QByteArray kept = keepAside(temporary, aside, linked);
    const QString folder = m_folderPath.endsWith(u'/') ? m_folderPath : m_folderPath + u'/';
    const QString shownName = QDir::toNativeSeparators(folder + m_name);
    const QString shownAside = QDir::toNativeSeparators(folder + QFile::decodeName(kept));
    *why += newFileThere
        ? QStringLiteral(";放回原处失败(%1):%2 现在是这次保存的新内容，原来在那里的东西现在名为%3，"
                         "请把它改回原名")
              .arg(SystemErrorText(code), shownName, shownAside)
        : QStringLiteral(";放回原处失败(%1):原来在%2的东西现在名为%3，请把它改回原名")
              .arg(SystemErrorText(code), shownName, shownAside);
}

void ContainedSaveFile::cancel()
{
    if (m_stage == Stage::Closed)
        return;
    m_file->close();
    if (!isPlaced())
        m_live.Unlink();
    forget();
}

void ContainedSaveFile::holdOld(const QByteArray &name)
{
    letGoOfOld();
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor fd(::openat(m_folder, name.constData(), O_RDONLY | flags));
    struct stat status;
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EBADF) {
        // Byte-range locks lock a file for writing only through a
        // descriptor open for writing.
        fd.reset(::openat(m_folder, name.constData(), O_WRONLY | flags));
        struct stat again;
        if (fd.get() < 0 || ::fstat(fd.get(), &again) != 0 || !sameFile(again, status))
            return;
        [[maybe_unused]] const int locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    }
    m_heldOld = fd.release();
}

void ContainedSaveFile::letGoOfOld()
{
    if (m_heldOld >= 0)
        ::close(std::exchange(m_heldOld, -1));
}

void ContainedSaveFile::forget()
{
    letGoOfOld();
    m_file->close();
    if (!m_aside.isEmpty() && m_folder >= 0)
        ::unlinkat(m_folder, m_aside.constData(), 0);
    m_aside.clear();
    m_live.Close();
    m_file->clearFailure();
    m_stage = Stage::Closed;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

bool RemoveFileContained(
    const QString &path, const WriteFolder &root, QString *error, QFileDevice::FileError *code)
{
    if (!ExistsOrLink(path))
        return true;
    const QString what = QStringLiteral("删除");
    // The name goes, so its folder must lie inside; and so must what a link
    // there names, which a link leading out would make the author lose track of.
    Place entry, named;
    QString why;
    if (placeOf(what, path, root, true, &named, &why)
        && placeOf(what, path, root, false, &entry, &why)) {
        const Descriptor folder(openFolder(entry.folder, entry.root));
        if (folder.get() >= 0
            && ::unlinkat(folder.get(), QFile::encodeName(entry.name).constData(), 0) == 0)
            return true;
        if (errno == ENOENT)
            return true;
        why = FailedText(QStringLiteral("删除%1失败:%2"), path, errno);
        if (code)
            *code = QFileDevice::RemoveError;
    } else if (code) {
        *code = QFileDevice::PermissionsError;
    }
    if (error)
        *error = why;
    return false;
}

bool RenameFileContained(
    const QString &from, const QString &to, const WriteFolder &root, QString *error)
{
    const QString what = QStringLiteral("更改文件名");
    Place source, target;
    if (!placeOf(what, from, root, false, &source, error)
        || !placeOf(what, to, root, true, &target, error))
        return false;
    // The reason names what stands in place of the folder that could not
    // be opened, should one of them be none.
    QString failedFolder = source.folder;
    const Descriptor sourceFolder(openFolder(source.folder, source.root));
    int code = errno;
    if (sourceFolder.get() >= 0) {
        failedFolder = target.folder;
        const Descriptor targetFolder(openFolder(target.folder, target.root));
        code = errno;
        if (targetFolder.get() >= 0) {
            if (refusedReplacing(targetFolder.get(), to, target, error))
                return false;
            if (::renameat(sourceFolder.get(), QFile::encodeName(source.name).constData(),
                    targetFolder.get(), QFile::encodeName(target.name).constData())
                == 0)
                return true;
            code = errno;
            failedFolder.clear();
        }
    }
    if (error)
        *error = QStringLiteral("更改文件名%1为%2失败:%3")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to),
                         failedFolder.isEmpty() ? SystemErrorText(code)
                                                : reasonIn(failedFolder, code));
    return false;
}

bool RenameHeldFileContained(
    LiveFile &file, const QString &to, const WriteFolder &root, QString *error)
{
    const QString from = file.Path();
    Place target;
    if (!placeOf(QStringLiteral("更改文件名"), to, root, true, &target, error))
        return false;
    const Descriptor folder(openFolder(target.folder, target.root));
    int code = errno;
    bool named = true;
    if (folder.get() >= 0) {
        if (refusedReplacing(folder.get(), to, target, error))
            return false;
        named = file.IsNamed();
        if (named && file.RenameTo(folder.get(), target.name, &code))
            return true;
    }
    const QString why = !named ? QStringLiteral("它已被删除或换成了别的文件")
        : folder.get() < 0     ? reasonIn(target.folder, code)
                               : SystemErrorText(code);
    if (error)
        *error = QStringLiteral("更改文件名%1为%2失败:%3")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), why);
    return false;
}

bool MakePathContained(
    const QString &folder, const WriteFolder &root, QString *error, QFileDevice::FileError *code)
{
    if (code)
        *code = QFileDevice::NoError;
    // A folder that is there already is not made, wherever a link takes it:
    // a voice folder may well be a link to a library shared by many books.
    if (QFileInfo(folder).isDir())
        return true;
    const auto made = [&](bool ok) {
        if (!ok && error) {
            const int code = errno;
            const QString instead = StandingInstead(folder);
            *error = instead.isEmpty()
                ? FailedText(QStringLiteral("创建文件夹失败:%1(%2)"), folder, code)
                : QStringLiteral("创建文件夹失败:%1(%2)")
                      .arg(QDir::toNativeSeparators(folder), instead);
        }
        if (!ok && code)
            *code = QFileDevice::OpenError;
        return ok;
    };
    // The root itself is made by whoever chose it.
    if (!root.path.isEmpty() && absoluteClean(folder) == absoluteClean(root.path))
        return made(QDir().mkpath(folder));
    Place place;
    if (!placeOf(QStringLiteral("创建文件夹"), folder, root, true, &place, error)) {
        if (code)
            *code = QFileDevice::PermissionsError;
        return false;
    }
    if (place.root.isEmpty())
        return made(QDir().mkpath(folder));
    // Inside the root each missing folder is made in the one above it, held
    // open: mkdir never follows a link, and each made folder is opened
    // without following one, so a link swapped in on the way stops it.
    QString existing = place.folder + u'/' + place.name;
    QStringList missing;
    struct stat status;
    while (existing.size() > place.root.size()
        && ::lstat(QFile::encodeName(existing).constData(), &status) != 0) {
        missing.prepend(existing.mid(existing.lastIndexOf(u'/') + 1));
        existing.truncate(existing.lastIndexOf(u'/'));
    }
    Descriptor fd(openFolder(existing, place.root));
    for (const QString &part : std::as_const(missing)) {
        if (fd.get() < 0)
            break;
        if (::mkdirat(fd.get(), QFile::encodeName(part).constData(), 0777) != 0 && errno != EEXIST)
            return made(false);
        const int next = ::openat(fd.get(), QFile::encodeName(part).constData(),
            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        fd.reset(next);
        errno = code;
    }
    return made(fd.get() >= 0);
}

int OpenDescriptorContained(const QString &path, QIODevice::OpenMode mode, const WriteFolder &root,
    QString *error, QFileDevice::FileError *code)
{
    const auto fail = [&](const QString &why, QFileDevice::FileError failure) {
        if (error)
            *error = why;
        if (code)
            *code = failure;
        return -1;
    };
    if (code)
        *code = QFileDevice::NoError;
    Place place;
    QString why;
    const bool writing = mode & (QIODevice::WriteOnly | QIODevice::Append);
    if (!placeOf(QStringLiteral("写入"), path, root, true, &place, &why)
        || (writing && refusedAsFolderName(QStringLiteral("写入"), path, &why)))
        return fail(why, QFileDevice::PermissionsError);
    const QString cannot = QStringLiteral("打开%1失败:%2");
    const Descriptor folder(openFolder(place.folder, place.root));
    if (folder.get() < 0)
        return fail(FailedText(cannot, path, errno), QFileDevice::OpenError);
    // What is there is looked at before anything opens it: a named pipe
    // would hold the opening, and every write after it, for ever, and a
    // device may take an opening for a command. It is opened only when it
    // is a file, or nothing; a file made read-only stays as it is, whoever
    // runs the program; and it is cut only once it is known to be a file.
    const QByteArray name = QFile::encodeName(place.name);
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    struct stat status;
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            return fail(FailedText(cannot, path, ELOOP), QFileDevice::OpenError);
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return fail(NotAFileText(path, status.st_mode), QFileDevice::OpenError);
        if (writes && refusedReadOnly(folder.get(), path, place, &why))
            return fail(why, QFileDevice::PermissionsError);
    }
    // Should the name have turned into something else since, the opening
    // neither follows a link nor waits, and what it opened is looked at
    // again before it is used.
    Descriptor fd(::openat(folder.get(), name.constData(),
        (openFlags(mode) & ~O_TRUNC) | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd.get() < 0)
        return fail(FailedText(cannot, path, errno), QFileDevice::OpenError);
    if (::fstat(fd.get(), &status) != 0)
        return fail(FailedText(cannot, path, errno), QFileDevice::OpenError);
    if (!S_ISREG(status.st_mode))
        return fail(NotAFileText(path, status.st_mode), QFileDevice::OpenError);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0
        || ((openFlags(mode) & O_TRUNC) && ::ftruncate(fd.get(), 0) != 0))
        return fail(FailedText(cannot, path, errno), QFileDevice::OpenError);
    return fd.release();
}

int OpenFolderContained(const QString &what, const QString &path, const WriteFolder &root,
    bool followLast, QString *name, QString *error)
{
    Place place;
    if (!placeOf(what, path, root, followLast, &place, error))
        return -1;
    const int folder = openFolder(place.folder, place.root);
    if (folder < 0 && error)
        *error = FailedText(what + QStringLiteral("%1失败:%2"), path, errno);
    *name = place.name;
    return folder;
}

bool SyncFolderOf(const QString &path, QString *error)
{
    const QFileInfo file(path);
    const QString real = file.canonicalFilePath();
    const QString folder = real.isEmpty() ? file.absolutePath() : QFileInfo(real).path();
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced && error)
        *error = QStringLiteral("写入文件夹 %1 失败:%2")
                     .arg(folder, fd < 0 ? reasonIn(folder, code) : SystemErrorText(code));
    return synced;
}
