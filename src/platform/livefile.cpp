#include "platform/livefile.h"

#include "platform/savefile.h"
#include "platform/writepath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using WritePath::sameFile;
using WritePath::statAt;

namespace {

QString randomLetters(int count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return text;
}

QString temporaryName(const QString &name)
{
    return name + QStringLiteral(".quorvel-") + randomLetters(6) + QStringLiteral(".tmp");
}

// What the process holds under a name: a copy of the file's folder (a
// descriptor of the list's own, which no close of the owner's takes away),
// its name there, the path it was made by ("" once unknown) and the file
// itself.
struct HeldName
{
    int folder = -1;
    QString name;
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Every LiveFile that has a name, by its address. The lock is held only to
// change or copy the list, never over a call that may wait on a disk.
struct HeldNames
{
    std::mutex lock;
    std::map<const LiveFile *, HeldName> byFile;
};

// Made on first use and never taken down: a job left behind may still make,
// rename and close its files while the process ends, after the objects of
// static lifetime have gone.
HeldNames &heldNames()
{
    alignas(HeldNames) static unsigned char storage[sizeof(HeldNames)];
    static HeldNames *const names = ::new (storage) HeldNames;
    return *names;
}

// The held name's folder and name, as IsWrittenUnderTemporaryName wants
// them: "tmp/Temp.~" for a scratch file in a project's tmp/.
QString judgedName(const HeldName &held)
{
    if (held.path.isEmpty())
        return held.name;
    return QFileInfo(QFileInfo(held.path).path()).fileName() + u'/' + held.name;
}

// The path of the folder fd is open on, "" when it cannot be told: what
// /proc says of it, else found by walking up through "..", looking in each
// folder for the entry that is the one below (as getcwd does), which needs
// nothing of /proc.
QString folderPathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0 && target[0] == '/')
        return QFile::decodeName(QByteArray(target, int(length)));
    QStringList names;
    int at = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    for (int depth = 0; at >= 0 && depth < 256; ++depth) {
        struct stat here;
        struct stat above;
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0 || ::fstat(at, &here) != 0 || ::fstat(up, &above) != 0) {
            if (up >= 0)
                ::close(up);
            break;
        }
        if (sameFile(here, above)) { // the root
            ::close(up);
            ::close(at);
            std::reverse(names.begin(), names.end());
            return u'/' + names.join(u'/');
        }
        DIR *listing = ::fdopendir(::fcntl(up, F_DUPFD_CLOEXEC, 0));
        QString found;
        while (listing) {
            const dirent *entry = ::readdir(listing);
            if (!entry)
                break;
            struct stat status;
            if (::fstatat(up, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(status.st_mode) && sameFile(status, here)
                && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                found = QFile::decodeName(entry->d_name);
                break;
            }
        }
        if (listing)
            ::closedir(listing);
        ::close(at);
        at = up;
        if (found.isEmpty())
            break;
        names << found;
    }
    if (at >= 0)
        ::close(at);
    return QString();
}

// The whole path of what is held, its folder always named when it can be
// told at all.
QString heldPath(const HeldName &held)
{
    if (!held.path.isEmpty())
        return held.path;
    const QString folder = folderPathOf(held.folder);
    if (folder.isEmpty())
        return held.name;
    return folder.endsWith(u'/') ? folder + held.name : folder + u'/' + held.name;
}

// What the process holds now, each with a folder descriptor of the copy's
// own: an owner may close its file meanwhile, from another thread.
std::vector<HeldName> copyHeldNames()
{
    std::vector<HeldName> held;
    HeldNames &names = heldNames();
    const std::lock_guard hold(names.lock);
    for (const auto &[file, name] : names.byFile) {
        HeldName copy = name;
        copy.folder = ::fcntl(name.folder, F_DUPFD_CLOEXEC, 0);
        if (copy.folder >= 0)
            held.push_back(copy);
    }
    return held;
}

// A writer that finds its new file taken from it this many times in a row
// gives up: only clearers take new files, and each takes one once.
constexpr int kCreateAttempts = 64;

} // namespace

FileLock TryLockFile(int fd, int *code)
{
    int status;
    do
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    if (status == 0)
        return FileLock::Taken;
    if (errno == EWOULDBLOCK)
        return FileLock::HeldElsewhere;
    if (code)
        *code = errno;
    return FileLock::Failed;
}

LiveFile::~LiveFile()
{
    Close();
}

bool LiveFile::create(int folder, const QString &name, int *code)
{
    Close();
    const int fd = ::openat(folder, QFile::encodeName(name).constData(),
        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    // Only a clearer holds a file this new, for the moment it takes to
    // remove it: waiting for it is short.
    int status;
    do
        status = ::flock(fd, LOCK_EX);
    while (status != 0 && errno == EINTR);
    struct stat own, named;
    if (::fstat(fd, &own) != 0) {
        *code = errno;
        ::close(fd);
        return false;
    }
    if (!statAt(folder, name, &named) || !sameFile(own, named)) {
        // A clearer removed it in the moment before the lock: it is gone.
        ::close(fd);
        *code = EAGAIN;
        return false;
    }
    m_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (m_folder < 0) {
        *code = errno;
        ::unlinkat(folder, QFile::encodeName(name).constData(), 0);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_locked = status == 0;
    m_name = name;
    m_device = own.st_dev;
    m_inode = own.st_ino;
    enlist();
    return true;
}

void LiveFile::enlist()
{
    HeldName held;
    held.folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    held.name = m_name;
    held.path = m_path;
    held.device = m_device;
    held.inode = m_inode;
    int dropped = -1;
    {
        HeldNames &names = heldNames();
        const std::lock_guard hold(names.lock);
        const auto at = names.byFile.find(this);
        if (at != names.byFile.end()) {
            dropped = at->second.folder;
            names.byFile.erase(at);
        }
        // Without a folder of its own the name cannot be looked at later.
        if (held.folder >= 0)
            names.byFile.emplace(this, held);
    }
    if (dropped >= 0)
        ::close(dropped);
}

void LiveFile::forget()
{
    int dropped = -1;
    {
        HeldNames &names = heldNames();
        const std::lock_guard hold(names.lock);
        const auto at = names.byFile.find(this);
        if (at == names.byFile.end())
            return;
        dropped = at->second.folder;
        names.byFile.erase(at);
    }
    ::close(dropped);
}

bool LiveFile::Create(int folder, const QString &name, int *code)
{
    int failure = EAGAIN;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (create(folder, name, &failure))
            return true;
        if (failure != EAGAIN)
            break;
    }
    if (code)
        *code = failure;
    return false;
}

bool LiveFile::CreateTemporary(int folder, const QString &name, int *code)
{
    int failure = EAGAIN;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (create(folder, temporaryName(name), &failure))
            return true;
        if (failure != EAGAIN && failure != EEXIST)
            break;
    }
    if (code)
        *code = failure;
    return false;
}

bool LiveFile::Create(const QString &path, const QString &root, QString *error, int *code)
{
    QString name;
    const int folder = OpenFolderContained(QStringLiteral("创建"), path, root, false, &name, error);
    if (folder < 0) {
        if (code)
            *code = EPERM;
        return false;
    }
    int failure = 0;
    const bool created = Create(folder, name, &failure);
    ::close(folder);
    if (created) {
        m_path = path;
        enlist();
    } else if (error)
        *error = FailedText(QStringLiteral("创建%1失败:%2"), path, failure);
    if (code)
        *code = failure;
    return created;
}

bool LiveFile::CreateTemporary(const QString &path, const QString &root, QString *error)
{
    QString name;
    const int folder = OpenFolderContained(QStringLiteral("写入"), path, root, false, &name, error);
    if (folder < 0)
        return false;
    int failure = 0;
    const bool created = CreateTemporary(folder, name, &failure);
    ::close(folder);
    if (created) {
        m_path = QFileInfo(path).absolutePath() + u'/' + m_name;
        enlist();
    } else if (error)
        *error = FailedText(QStringLiteral("无法创建%1的临时文件:%2"), path, failure);
    return created;
}

bool LiveFile::IsNamed() const
{
    struct stat named;
    return m_fd >= 0 && statAt(m_folder, m_name, &named) && named.st_dev == m_device
        && named.st_ino == m_inode;
}

bool LiveFile::RenameTo(const QString &name, int *code)
{
    return RenameTo(m_folder, name, code);
}

bool LiveFile::RenameTo(int toFolder, const QString &name, int *code)
{
    const auto fail = [code](int failure) {
        if (code)
            *code = failure;
        return false;
    };
    if (!IsNamed())
        return fail(ENOENT);
    const bool moved = toFolder != m_folder;
    // Its new folder is kept, for the checks of its name from now on.
    const int folder = moved ? ::fcntl(toFolder, F_DUPFD_CLOEXEC, 0) : m_folder;
    if (folder < 0)
        return fail(errno);
    if (::renameat(m_folder, QFile::encodeName(m_name).constData(), folder,
            QFile::encodeName(name).constData())
        != 0) {
        const int failure = errno;
        if (moved)
            ::close(folder);
        return fail(failure);
    }
    if (moved) {
        ::close(m_folder);
        m_folder = folder;
        m_path.clear(); // the path of a folder held open is not known
    } else {
        m_path = QFileInfo(m_path).path() + u'/' + name;
    }
    m_name = name;
    enlist();
    return true;
}

bool LiveFile::Unlink(int *code)
{
    if (!IsNamed()) {
        if (code)
            *code = ENOENT;
        return false;
    }
    if (::unlinkat(m_folder, QFile::encodeName(m_name).constData(), 0) != 0) {
        if (code)
            *code = errno;
        return false;
    }
    forget();
    return true;
}

bool LiveFile::Close()
{
    forget();
    const bool closed = m_fd < 0 || ::close(m_fd) == 0;
    const int code = errno;
    if (m_folder >= 0)
        ::close(m_folder);
    m_fd = m_folder = -1;
    m_locked = false;
    m_name.clear();
    m_path.clear();
    errno = code;
    return closed;
}

QString NotAFileText(const QString &path, unsigned mode)
{
    QString what;
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QString();
    case S_IFDIR:
        what = QStringLiteral("一个文件夹");
        break;
    case S_IFIFO:
        what = QStringLiteral("一个命名管道(FIFO)");
        break;
    case S_IFSOCK:
        what = QStringLiteral("一个套接字(socket)");
        break;
    case S_IFCHR:
        what = QStringLiteral("一个字符设备");
        break;
    case S_IFBLK:
        what = QStringLiteral("一个块设备");
        break;
    case S_IFLNK:
        what = QStringLiteral("一个链接");
        break;
    default:
        what = QStringLiteral("一个特殊文件");
        break;
    }
    return QStringLiteral("%1 是%2，不是普通文件").arg(QDir::toNativeSeparators(path), what);
}

Leftover RemoveLeftover(const QString &path, const QString &root, QString *error)
{
    QString name;
    QString why;
    const int folder = OpenFolderContained(QStringLiteral("删除"), path, root, false, &name, &why);
    if (folder < 0) {
        if (error)
            *error = why;
        return Leftover::Failed;
    }
    const auto done = [&](Leftover outcome, const QString &text = QString()) {
        ::close(folder);
        if (error && !text.isEmpty())
            *error = text;
        return outcome;
    };
    const QByteArray encodedName = QFile::encodeName(name);
    struct stat named;
    if (!statAt(folder, name, &named) || S_ISLNK(named.st_mode))
        return done(Leftover::Absent);
    // A named pipe would block the opening for good, a device may act on
    // it: only a file is opened.
    if (!S_ISREG(named.st_mode))
        return done(Leftover::NotAFile, NotAFileText(path, named.st_mode));
    // Opened for writing, since that is what a lock made of byte ranges
    // needs; nothing is written, and the file is not truncated. Should the
    // name have turned into something else meanwhile, the opening neither
    // follows a link nor waits.
    const int fd = ::openat(
        folder, encodedName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ELOOP)
            return done(Leftover::Absent);
        if (statAt(folder, name, &named) && !S_ISREG(named.st_mode))
            return done(Leftover::NotAFile, NotAFileText(path, named.st_mode));
        return done(Leftover::Undecided,
            FailedText(QStringLiteral("无法判断%1是否正被写入:%2"), path, code));
    }
    struct stat held;
    if (::fstat(fd, &held) != 0) {
        const int code = errno;
        ::close(fd);
        return done(Leftover::Undecided,
            FailedText(QStringLiteral("无法判断%1是否正被写入:%2"), path, code));
    }
    if (!S_ISREG(held.st_mode)) {
        ::close(fd);
        return done(Leftover::NotAFile, NotAFileText(path, held.st_mode));
    }
    int code = 0;
    const FileLock lock = TryLockFile(fd, &code);
    Leftover outcome = Leftover::Absent;
    QString text;
    if (lock == FileLock::HeldElsewhere) {
        outcome = Leftover::Live;
    } else if (lock == FileLock::Failed) {
        outcome = Leftover::Undecided;
        text = FailedText(QStringLiteral("无法判断%1是否正被写入(文件无法锁定):%2"), path, code);
    } else if (statAt(folder, name, &named) && sameFile(held, named)) {
        // Removed while held, and only while its name still leads to the
        // file held: no writer can have it now. A name that went, or leads
        // to a newer file since it was opened (another clearer took the old
        // one, a writer made its own), stays as it is.
        if (::unlinkat(folder, encodedName.constData(), 0) == 0)
            outcome = Leftover::Removed;
        else if (errno != ENOENT) {
            outcome = Leftover::Failed;
            text = FailedText(QStringLiteral("删除%1失败:%2"), path, errno);
        }
    }
    ::close(fd);
    return done(outcome, text);
}

bool IsSaveTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.quorvel-[A-Za-z0-9]{6}\\.tmp$"));
    return pattern.match(fileName).hasMatch();
}

namespace {

const QString kUnfinishedSuffix = QStringLiteral(".quorvel-part");

bool isUnfinishedName(const QString &fileName)
{
    return fileName.size() > kUnfinishedSuffix.size() && fileName.endsWith(kUnfinishedSuffix);
}

bool isEarlierScratch(const QString &fileName)
{
    return fileName == u"临时书本.tin" || fileName == QStringView(kMediaScratchName)
        || fileName == QStringView(kSpecialDataScratchName);
}

void sweep(const QString &base, const QString &folder, QDirIterator::IteratorFlags flags,
    const QStringList &leftToCaller, LeftoverSweep *result)
{
    // Links are neither listed nor entered: nothing outside is looked at.
    // Nor is what is no file (a named pipe, a socket, a device), which
    // RemoveLeftover leaves alone should one take a file's place.
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, flags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!IsWrittenUnderTemporaryName(QDir(base).relativeFilePath(path))
            || leftToCaller.contains(path))
            continue;
        QString error;
        switch (RemoveLeftover(path, folder, &error)) {
        case Leftover::Removed:
            result->removed << path;
            break;
        case Leftover::Undecided:
        case Leftover::Failed:
            result->problems << error;
            break;
        case Leftover::Absent:
        case Leftover::Live:
        case Leftover::NotAFile:
            break;
        }
    }
}

} // namespace

QString UnfinishedPath(const QString &target)
{
    return target + kUnfinishedSuffix;
}

QStringList UnlinkHeldTemporaryFiles()
{
    QStringList removed;
    for (const HeldName &file : copyHeldNames()) {
        // Looked at and removed in one folder: only a name that still leads
        // to the file held goes.
        const QByteArray name = QFile::encodeName(file.name);
        struct stat named;
        if (IsWrittenUnderTemporaryName(judgedName(file))
            && ::fstatat(file.folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(named.st_mode) && named.st_dev == file.device && named.st_ino == file.inode
            && ::unlinkat(file.folder, name.constData(), 0) == 0)
            removed << heldPath(file);
        ::close(file.folder);
    }
    return removed;
}

QStringList FilesBeingWritten()
{
    static const QRegularExpression temporary(
        QStringLiteral("\\.quorvel-(?:[A-Za-z0-9]{6}\\.tmp|part)$"));
    QStringList files;
    for (const HeldName &file : copyHeldNames()) {
        QString path = heldPath(file);
        if (IsWrittenUnderTemporaryName(judgedName(file)))
            path.remove(temporary);
        if (!files.contains(path))
            files << path;
        ::close(file.folder);
    }
    return files;
}

bool IsWrittenUnderTemporaryName(const QString &relative)
{
    const QString fileName = QFileInfo(relative).fileName();
    if (IsSaveTemporaryName(fileName) || isUnfinishedName(fileName))
        return true;
    return QFileInfo(relative).path() == u"tmp" && isEarlierScratch(fileName);
}

LeftoverSweep RemoveLeftovers(
    const QString &folder, const QStringList &subfolders, const QStringList &leftToCaller)
{
    LeftoverSweep result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return result;
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList left;
    for (const QString &path : leftToCaller)
        left << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (subfolders.isEmpty()) {
        sweep(base, base, QDirIterator::Subdirectories, left, &result);
        return result;
    }
    sweep(base, base, QDirIterator::NoIteratorFlags, left, &result);
    for (const QString &name : subfolders) {
        const QString sub = base + u'/' + name;
        if (QFileInfo(sub).isDir())
            sweep(base, sub, QDirIterator::Subdirectories, left, &result);
    }
    return result;
}
