#include "platform/writeplace.h"

#include "platform/regularfile.h"
#include "platform/writepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QDeadlineTimer>

#include <atomic>
#include <map>
#include <set>
#include <system_error>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace WritePath {

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool statAt(int folder, const QString &name, struct stat *status)
{
    return ::fstatat(folder, QFile::encodeName(name).constData(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace WritePath

using namespace WritePath;

namespace {

// As many links as the system follows on one path before it gives up.
constexpr int kMaxLinkHops = 40;

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The parts of a path as the system walks them: empty parts say nothing,
// "." and ".." stay where they are, and a path that ends in "/" ends in
// ".": the name before it must be a folder, as for the system.
QStringList partsOf(const QString &path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (path.endsWith(u'/') && !parts.isEmpty())
        parts << QStringLiteral(".");
    return parts;
}

// The names a path goes through, without the ones that say nothing.
QStringList namesOf(const QString &path)
{
    QStringList parts = partsOf(path);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

// True when path, by its form, names a folder: it ends in "/", "/." or
// "/..". A file is never written by such a name: the system refuses to
// open one, and the file at the name before it is not what it names.
bool namesAFolder(const QString &path)
{
    const QStringList parts = partsOf(path);
    return path.endsWith(u'/') || parts.isEmpty() || parts.last() == u"." || parts.last() == u"..";
}

// True when something is at path, links followed, and it is no folder.
bool isThereAndNoFolder(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// What a link names; false with errno set when that cannot be read (the
// link was swapped since it was seen, or the system does not let it be
// read), since a link taken for empty would leave the path where the link
// is, and a write would go to another file than the author's.
bool linkText(const QString &link, QString *text)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t size
        = ::readlink(QFile::encodeName(link).constData(), buffer.data(), buffer.size());
    if (size >= buffer.size())
        errno = ENAMETOOLONG;
    if (size <= 0 || size >= buffer.size())
        return false;
    *text = QFile::decodeName(buffer.left(size));
    return true;
}

// Why realPlace found no place.
struct Unresolved
{
    bool hopsExceeded = false;
    QString unreadable; // the link that could not be read
    int code = 0; // why, an errno value
    QString notFolder; // what is there, and no folder, where the path goes on
};

// RealPlace, optionally leaving a final link as it is (an operation on the
// link itself, not on what it names). *why tells why it is empty.
QString realPlace(const QString &path, bool followLast, Unresolved *why = nullptr)
{
    QStringList todo
        = partsOf(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
    QString here; // "" is the top folder
    bool missing = false;
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == u"." || part == u"..") {
            // The system goes on from here only when it is a folder: a
            // file named as a folder ("quorvel.ini/", "quorvel.ini/.")
            // is not the file.
            if (!missing && isThereAndNoFolder(here.isEmpty() ? QStringLiteral("/") : here)) {
                if (why)
                    why->notFolder = here;
                return QString();
            }
            if (part == u"..")
                here.truncate(qMax(0, here.lastIndexOf(u'/')));
            continue;
        }
        const QString next = here + u'/' + part;
        struct stat status;
        if (!missing && (followLast || !todo.isEmpty())) {
            if (::lstat(QFile::encodeName(next).constData(), &status) != 0) {
                missing = true;
            } else if (S_ISLNK(status.st_mode)) {
                if (++hops > kMaxLinkHops) {
                    if (why)
                        why->hopsExceeded = true;
                    return QString();
                }
                QString target;
                if (!linkText(next, &target)) {
                    // The link turned into a file or a folder since it was
                    // seen: the walk looks at the name again.
                    if (errno == EINVAL || errno == ENOENT) {
                        todo.prepend(part);
                        continue;
                    }
                    if (why) {
                        why->code = errno;
                        why->unreadable = next;
                    }
                    return QString();
                }
                if (target.startsWith(u'/'))
                    here.clear();
                todo = partsOf(target) + todo;
                continue;
            }
        }
        here = next;
    }
    return here.isEmpty() ? QStringLiteral("/") : here;
}

QString refusal(const QString &what, const QString &path, const QString &why)
{
    return QStringLiteral("拒绝%1%2:%3").arg(what, QDir::toNativeSeparators(path), why);
}

// Why root has no real place: what stands at its name or on the way to
// it, or that it is not there. Without a place it cannot be told apart
// from a link leading out.
QString missingRootText(const WriteFolder &root)
{
    if (const QString instead = StandingInstead(root.path); !instead.isEmpty())
        return instead;
    return QStringLiteral("%1%2不存在").arg(root.name, QDir::toNativeSeparators(root.path));
}

// The parts of path that follow root's own names, when path names a place
// below root by them ("." aside): what the walk takes after it has reached
// root. Empty when path does not, or names root itself.
QStringList partsBelow(const QString &path, const QString &root)
{
    const QStringList parts
        = partsOf(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
    qsizetype at = 0;
    for (const QString &name : namesOf(root)) {
        while (at < parts.size() && parts.at(at) == u".")
            ++at;
        if (at >= parts.size() || parts.at(at) != name)
            return {};
        ++at;
    }
    return parts.mid(at);
}

// True when path names what a descriptor of this process is open on
// ("/proc/self/fd/7", "/dev/fd/7"): a link the system follows to the very
// file or folder, wherever it is by now.
bool namesADescriptor(const QString &path)
{
    static const QRegularExpression pattern(
        QStringLiteral("^/(?:proc/(?:self|thread-self)|dev)/fd/[0-9]+$"));
    return pattern.match(absoluteClean(path)).hasMatch();
}

// One look at where an operation on path acts (placeOf): the root's real
// place, and the path's, taken from the root's where the path names a
// place below it by the root's own name, so that both are of one moment.
// False with *why when the operation may not go ahead; *seen gets both
// places as found.
bool placeOnce(const QString &path, const WriteFolder &root, bool followLast, Place *place,
    QString *why, QString *seen)
{
    QString rootReal;
    if (!root.path.isEmpty()) {
        rootReal = realPlace(root.path, true);
        *seen = rootReal;
        struct stat status;
        if (!rootReal.isEmpty() && ::lstat(QFile::encodeName(rootReal).constData(), &status) != 0)
            rootReal.clear();
    }
    // A root named with ".." is taken as the system takes it, not as its
    // text reads: the path is then looked at on its own.
    const QStringList below
        = rootReal.isEmpty() || partsOf(root.path).contains(QStringLiteral(".."))
        ? QStringList()
        : partsBelow(path, absoluteClean(root.path));
    Unresolved unresolved;
    const QString real = below.isEmpty()
        ? realPlace(path, followLast, &unresolved)
        : realPlace(rootReal + u'/' + below.join(u'/'), followLast, &unresolved);
    *seen += u'\n' + real;
    const QString named = absoluteClean(path);
    const bool concerned = !root.path.isEmpty()
        && (isInside(named, absoluteClean(root.path))
            || (!rootReal.isEmpty() && (isInside(named, rootReal) || isInside(real, rootReal))));
    if (unresolved.hopsExceeded)
        *why = QStringLiteral("链接太多或绕成了圈");
    else if (!unresolved.unreadable.isEmpty())
        *why = QStringLiteral("无法读取链接%1指向哪里(%2)")
                   .arg(QDir::toNativeSeparators(unresolved.unreadable),
                       unresolved.code == EACCES || unresolved.code == EPERM
                           ? QStringLiteral("没有读取的权限")
                           : SystemErrorText(unresolved.code));
    else if (concerned && rootReal.isEmpty())
        *why = missingRootText(root);
    else if (!unresolved.notFolder.isEmpty())
        *why = NotAFolderText(unresolved.notFolder);
    else if (concerned && partsOf(path).contains(QStringLiteral("..")))
        *why = QStringLiteral("路径中含有“..”");
    else if (concerned && (!isInside(real, rootReal) || real == rootReal))
        *why = QStringLiteral("它经由链接指向%1之外(%2)")
                   .arg(root.name, QDir::toNativeSeparators(real));
    if (!why->isEmpty())
        return false;
    const qsizetype slash = real.lastIndexOf(u'/');
    place->folder = slash > 0 ? real.left(slash) : QStringLiteral("/");
    place->name = real.mid(slash + 1);
    place->root = concerned ? rootReal : QString();
    place->rootOpenedBy
        = concerned && namesADescriptor(root.path) ? absoluteClean(root.path) : QString();
    return true;
}

// As many looks as a place is given to hold still before the last one is
// taken for what stands there.
constexpr int kPlaceLooks = 16;

} // namespace

namespace WritePath {

// Decides whether an operation on path may go ahead and where it acts.
// followLast: the operation acts on what a final link names (a write), not
// on the link itself (a rename). A path that lies inside root by its name,
// by the name of the root's real place, or really, must really lie inside
// (and not be the root); any other path is not the root's business. A
// refusal is of what the last of kPlaceLooks looks saw: a link re-pointed,
// or a folder renamed, while it was looked at shows the path a moment apart
// from its root, which is no place that ever stood there.
bool placeOf(const QString &what, const QString &path, const WriteFolder &root, bool followLast,
    Place *place, QString *error)
{
    // Every look is taken before a refusal: a folder that moves on and on
    // can be missed at its name twice in a row (a descriptor's path names it
    // where it stood a moment before), which says nothing of what stands
    // there. A refusal is rare; sixteen looks cost nothing beside it.
    QString why, seen;
    for (int look = 0; look < kPlaceLooks; ++look) {
        why.clear();
        seen.clear();
        if (placeOnce(path, root, followLast, place, &why, &seen))
            return true;
    }
    if (error)
        *error = refusal(what, path, why);
    return false;
}

// Opens folder for the *at calls; below root (when not empty) one folder at
// a time, never through a link. -1 with errno set on failure.
int openFolder(const QString &folder, const QString &root, const QString &rootOpenedBy)
{
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (root.isEmpty())
        return ::open(QFile::encodeName(folder).constData(), flags);
    Descriptor fd(
        ::open(QFile::encodeName(rootOpenedBy.isEmpty() ? root : rootOpenedBy).constData(), flags));
    for (const QString &part : namesOf(folder.mid(root.size()))) {
        if (fd.get() < 0)
            break;
        const int next
            = ::openat(fd.get(), QFile::encodeName(part).constData(), flags | O_NOFOLLOW);
        const int failure = errno;
        fd.reset(next);
        errno = failure;
    }
    return fd.release();
}

// placeOf, and the place's folder opened (openFolder): -1 with errno set
// when it cannot be, *why empty where the opening failed. A folder renamed,
// or a link on the way re-pointed, between the look and the opening is
// looked at again, so that the failure is of a place that stood there;
// the same place failing twice in a row is taken as it is.
int openPlace(const QString &what, const QString &path, const WriteFolder &root, bool followLast,
    Place *place, QString *why)
{
    Place failed;
    for (int look = 0;; ++look) {
        if (!placeOf(what, path, root, followLast, place, why)) {
            errno = EPERM;
            return -1;
        }
        const int folder = openFolder(place->folder, place->root, place->rootOpenedBy);
        if (folder >= 0)
            return folder;
        const int code = errno;
        const bool again = look + 1 < kPlaceLooks
            && (code == ENOENT || code == ENOTDIR || code == ELOOP)
            && (place->folder != failed.folder || place->root != failed.root);
        if (!again) {
            errno = code;
            return -1;
        }
        failed = *place;
    }
}

// A file is written only by a name that can name one.
bool refusedAsFolderName(const QString &what, const QString &path, QString *error)
{
    if (!namesAFolder(path))
        return false;
    if (error)
        *error = refusal(what, path, QStringLiteral("这个名称指的是文件夹，不是文件"));
    return true;
}

} // namespace WritePath

QString RealPlace(const QString &path)
{
    return realPlace(path, true);
}

bool LiesInside(const QString &path, const QString &folder)
{
    const QString real = RealPlace(path);
    const QString root = RealPlace(folder);
    return !real.isEmpty() && !root.isEmpty() && real != root && isInside(real, root);
}

bool IsWriteContained(const QString &path, const WriteFolder &root, QString *error)
{
    Place place;
    return placeOf(QStringLiteral("写入"), path, root, true, &place, error);
}

WritePlace::~WritePlace()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

WritePlace::WritePlace(const WritePlace &other)
    : m_path(other.m_path)
    , m_root(other.m_root)
    , m_folderPath(other.m_folderPath)
    , m_name(other.m_name)
    , m_rootReal(other.m_rootReal)
    , m_folder(other.m_folder < 0 ? -1 : ::fcntl(other.m_folder, F_DUPFD_CLOEXEC, 0))
{ }

bool WritePlace::Resolve(const QString &path, const WriteFolder &root, QString *error)
{
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    m_path = path;
    m_root = root;
    const QString what = QStringLiteral("写入");
    Place place;
    QString why;
    m_folder = openPlace(what, path, root, true, &place, &why);
    const int code = errno;
    if (!why.isEmpty() || refusedAsFolderName(what, path, &why) || m_folder < 0) {
        if (m_folder >= 0)
            ::close(m_folder);
        m_folder = -1;
        if (error)
            *error = why.isEmpty() ? FailedText(QStringLiteral("无法写入%1:%2"), path, code) : why;
        return false;
    }
    m_folderPath = place.folder;
    m_name = place.name;
    m_rootReal = place.root;
    return true;
}

QString WritePlace::Key() const
{
    struct stat status;
    if (m_folder < 0 || ::fstat(m_folder, &status) != 0)
        return m_folderPath + u'/' + m_name;
    return QStringLiteral("%1:%2:").arg(status.st_dev).arg(status.st_ino) + m_name;
}

int WritePlace::OpenForReading(int *code) const
{
    const auto fail = [code](int failure) {
        if (code)
            *code = failure;
        return -1;
    };
    if (m_folder < 0)
        return fail(EBADF);
    // Not waiting, and looked at before it is used: a named pipe put at the
    // name would hold the reading for ever.
    Descriptor fd(::openat(m_folder, QFile::encodeName(m_name).constData(),
        O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(errno);
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);
    return fd.release();
}

namespace {

// A wait for a lock in a thread of its own, which the writer leaves to it
// once its time is up: the system's own wait cannot be cut short, and
// waiting in it keeps the order in which the system hands the lock on.
struct LockWait
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool leftBehind = false;
    int code = 0;
    int fd = -1; // a second descriptor of the file: it shares the lock
};

// The files a wait is going on for, by device and inode: a writer finding
// one waits for it to end instead of beginning its own, so that a program
// stopped while it holds a file leaves at most one thread of this process
// waiting for it, whatever number of writes were refused meanwhile. Made
// on first use and never taken down: a wait left behind may end while the
// process ends.
struct LockWaits
{
    std::mutex lock;
    std::condition_variable ended;
    std::set<std::pair<dev_t, ino_t>> files;
};

LockWaits &lockWaits()
{
    static LockWaits *const waits = new LockWaits;
    return *waits;
}

std::atomic<int> g_lockWaitMs { WriterLock::kLockWaitMs };
std::atomic<int> g_failingLockWaits { 0 };
std::atomic<int> g_waitsGoingOn { 0 };

// The thread that waits for the lock of the file wait->fd is open on, as
// file; false, nothing begun, when the system gives no thread.
bool beginWait(const std::shared_ptr<LockWait> &wait, std::pair<dev_t, ino_t> file)
{
    ++g_waitsGoingOn;
    try {
        if (g_failingLockWaits > 0 && g_failingLockWaits.fetch_sub(1) > 0)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread([wait, file] {
            int status;
            do
                status = ::flock(wait->fd, LOCK_EX);
            while (status != 0 && errno == EINTR);
            {
                const std::lock_guard hold(wait->lock);
                wait->done = true;
                wait->code = status == 0 ? 0 : errno;
                if (wait->leftBehind)
                    ::close(wait->fd); // the writer's own descriptor is closed by now, or soon
                else
                    wait->ended.notify_one();
            }
            LockWaits &waits = lockWaits();
            const std::lock_guard hold(waits.lock);
            waits.files.erase(file);
            --g_waitsGoingOn;
            waits.ended.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        --g_waitsGoingOn;
        return false;
    }
    return true;
}

// Takes the lock of the file fd is open on, waiting for its holder until
// the deadline: LockFileWaiting.
int lockWaiting(int fd, const QDeadlineTimer &deadline, int *second)
{
    for (;;) {
        int status;
        do
            status = ::flock(fd, LOCK_EX | LOCK_NB);
        while (status != 0 && errno == EINTR);
        if (status == 0)
            return 0;
        if (errno != EWOULDBLOCK)
            return errno;
        struct stat own;
        if (::fstat(fd, &own) != 0)
            return errno;
        const std::pair file(own.st_dev, own.st_ino);
        LockWaits &waits = lockWaits();
        std::unique_lock hold(waits.lock);
        if (waits.files.count(file)) {
            // Another wait for the file is going on, perhaps one left behind
            // by a writer before: once it ends, the lock is looked at again.
            if (!waits.ended.wait_for(hold, std::chrono::milliseconds(deadline.remainingTime()),
                    [&] { return !waits.files.count(file); }))
                return EWOULDBLOCK;
            continue;
        }
        auto wait = std::make_shared<LockWait>();
        wait->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (wait->fd < 0)
            return errno;
        waits.files.insert(file);
        if (!beginWait(wait, file)) {
            waits.files.erase(file);
            waits.ended.notify_all();
            ::close(wait->fd);
            return kLockWaitNotBegun;
        }
        hold.unlock();
        std::unique_lock waiting(wait->lock);
        wait->ended.wait_for(waiting, std::chrono::milliseconds(deadline.remainingTime()),
            [&] { return wait->done; });
        if (!wait->done) {
            wait->leftBehind = true;
            return EWOULDBLOCK;
        }
        if (wait->code == 0)
            *second = wait->fd;
        else
            ::close(wait->fd);
        return wait->code;
    }
}

// As many new files at the name as a writer takes the lock of, each put
// there by another writer meanwhile, before it goes on without one.
constexpr int kLockAttempts = 1000;

// The lock of the threads of this process that write the file at key
// (WritePlace::Key): a lock per file, not per name, so that two names of
// one file (one through a link to its folder) never let two writers read
// the same bytes and each put back only its own change. A job stuck in
// the sync of one file (a game map on a disk that never answers) must not
// hold up the program's other files. Made on first use and never taken
// down, as a job left behind may still write while the process ends.
QMutex &mutexOf(const QString &key)
{
    struct Locks
    {
        std::mutex lock;
        std::map<QString, QMutex> byFile;
    };
    static Locks *const locks = new Locks;
    const std::lock_guard hold(locks->lock);
    // A map's elements stay where they are while others come.
    return locks->byFile[key];
}

} // namespace

int LockFileWaiting(int fd, int *second)
{
    return lockWaiting(fd, QDeadlineTimer(g_lockWaitMs.load()), second);
}

QString LockRefusalText(const QString &path, int code)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (code == EWOULDBLOCK)
        return QStringLiteral("%1正被另一个程序写入，等了%2秒仍未写完，这次没有写入。"
                              "请等那个程序写完后再试")
            .arg(shown)
            .arg(WriterLock::kLockWaitMs / 1000);
    if (code == kLockWaitNotBegun)
        return QStringLiteral("%1正被另一个程序写入，无法等它写完(%2)，这次没有写入。"
                              "请等那个程序写完后再试")
            .arg(shown, SystemErrorText(EAGAIN));
    return QString();
}

void SetLockWaitForTesting(int milliseconds)
{
    g_lockWaitMs = milliseconds;
}

void FailLockWaitsForTesting(int count)
{
    g_failingLockWaits = count;
}

int LockWaitsGoingOn()
{
    return g_waitsGoingOn;
}

WriterLock::WriterLock(const WritePlace &place)
    : m_place(place)
{
    if (place.m_folder < 0)
        return;
    m_threads = std::unique_lock(mutexOf(place.Key()));
    take();
}

void WriterLock::take()
{
    const WritePlace &place = m_place;
    const QDeadlineTimer deadline(g_lockWaitMs.load());
    int second = -1; // a descriptor the lock was waited through
    const QByteArray name = QFile::encodeName(place.m_name);
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Only a file is opened, seen to be one first: a named pipe at the
        // name would hold the opening, a device might take it for a command.
        struct stat there;
        if (!statAt(place.m_folder, place.m_name, &there)) {
            m_foundNothing = errno == ENOENT;
            return;
        }
        if (!S_ISREG(there.st_mode))
            return; // no file of the writer's: its write is refused
        Descriptor fd(::openat(place.m_folder, name.constData(), O_RDONLY | flags));
        struct stat own;
        if (fd.get() < 0 || ::fstat(fd.get(), &own) != 0) {
            if (errno == ENOENT || errno == ELOOP)
                continue; // another file there by now
            return;
        }
        if (!sameFile(own, there))
            continue;
        int code = lockWaiting(fd.get(), deadline, &second);
        if (code == EBADF) {
            // Byte-range locks (NFS) lock a file for writing only through a
            // descriptor open for writing; a file that may not be written is
            // never replaced, and needs no lock.
            fd.reset(::openat(place.m_folder, name.constData(), O_RDWR | flags));
            struct stat again;
            if (fd.get() < 0 || ::fstat(fd.get(), &again) != 0) {
                if (errno == ENOENT || errno == ELOOP)
                    continue;
                return;
            }
            if (!sameFile(again, own))
                continue;
            code = lockWaiting(fd.get(), deadline, &second);
        }
        if (code == EWOULDBLOCK || code == kLockWaitNotBegun) {
            // The write is refused (Refusal).
            m_timedOut = code == EWOULDBLOCK;
            m_waitFailure = code;
            return;
        }
        if (code != 0)
            return; // nothing is known of other writers: see livefile.h
        // Held; but the writer it waited for has put a new file at the
        // name, or none.
        struct stat now;
        if (statAt(place.m_folder, place.m_name, &now) && sameFile(now, own)) {
            m_fd = fd.release();
            m_second = std::exchange(second, -1);
            return;
        }
        if (second >= 0)
            ::close(std::exchange(second, -1));
    }
}

void WriterLock::letGo()
{
    if (m_second >= 0)
        ::close(std::exchange(m_second, -1));
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_foundNothing = false;
    m_timedOut = false;
    m_waitFailure = 0;
}

WriterLock::~WriterLock()
{
    letGo();
}

QString WriterLock::Refusal() const
{
    return LockRefusalText(m_place.Path(), m_waitFailure);
}

void WriterLock::Bind(ContainedSaveFile &file) const
{
    file.PlaceOnlyWhereNothingIs(m_foundNothing);
    file.PlaceOnlyOver(m_fd);
}

bool WriterLock::LockWhatStandsThereNow()
{
    if (m_waitFailure != 0 || m_place.m_folder < 0)
        return false;
    int code = 0;
    const Descriptor there(m_place.OpenForReading(&code));
    bool replaced = false;
    if (m_foundNothing) {
        replaced = there.get() >= 0;
    } else if (m_fd >= 0) {
        struct stat held, now;
        replaced = there.get() < 0 || ::fstat(there.get(), &now) != 0 || ::fstat(m_fd, &held) != 0
            || !sameFile(held, now);
    }
    if (!replaced)
        return false;
    letGo();
    take();
    return true;
}
