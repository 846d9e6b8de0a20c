#include "base/settingsstage.h"

#include "base/runlog.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t kStagePrefix[] = u"quorvel-settings-";
// The lock a run holds in its folder; taken under the second name and then
// put in place, so that a start clearing meanwhile never finds it free.
constexpr char kHeld[] = "/.held";
constexpr char kHolding[] = "/.holding";
// Where nothing can be made: no folder is below a device.
constexpr char16_t kNowhere[] = u"/dev/null";

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What fd holds, whole. False when a read fails.
bool readAll(int fd, QByteArray *bytes)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString unparseableText(const QString &path)
{
    return QStringLiteral("设置文件%1的内容无法解析，其中的设置没有读到，程序也不会改写它;"
                          "这次运行的设置不会保存。删除或修正这个文件后，下次即可保存")
        .arg(shown(path));
}

// Whether Qt reads the copy as it stands.
bool parses(const QString &copy)
{
    return QSettings(copy, QSettings::IniFormat).status() != QSettings::FormatError;
}

// Writes the copy; "" or the system's reason why not.
QString writeCopy(const QString &copy, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(copy).constData(),
        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemErrorText(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return SystemErrorText(code);
        }
        done += written;
    }
    return ::close(fd) == 0 ? QString() : SystemErrorText(errno);
}

constexpr qsizetype kBlock = 4096;

// Why no copy can be written in folder, as the system says it: a probe of
// bytes (whole blocks, one at least) is made there and removed. "" when the
// probe went in.
QString whyNoCopyIn(const QString &folder, qsizetype bytes = kBlock)
{
    QByteArray name = QFile::encodeName(folder) + "/.probe-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemErrorText(errno);
    const QByteArray block(kBlock, '\0');
    int code = 0;
    for (qsizetype done = 0; code == 0 && (done == 0 || done < bytes); done += kBlock) {
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        if (written != block.size())
            code = written < 0 ? errno : ENOSPC;
    }
    ::close(fd);
    ::unlink(name.constData());
    return code == 0 ? QString() : SystemErrorText(code);
}

// The words that name the folder in which a copy could not be written.
const QString &copyFolderWords()
{
    static const QString words = QStringLiteral("无法在文件夹%1中写入它的副本");
    return words;
}

// stage: the run's private folder, which goes with the run; the folder it
// lies in is the one the author can look into.
QString copyNotWrittenText(const QString &path, const QString &stage, const QString &why)
{
    return QStringLiteral("设置文件%1无法保存:%2(%3)")
        .arg(shown(path), copyFolderWords().arg(shown(QFileInfo(stage).path())), why);
}

// Whether two values are one setting as an INI file keeps it: what it keeps
// as text reads back as text (a number, a list of one), an empty list as no
// value.
bool sameSetting(const QVariant &held, const QVariant &read)
{
    if (held == read)
        return true;
    if (!read.isValid())
        return !held.isValid() || (held.canConvert<QVariantList>() && held.toList().isEmpty());
    if (held.canConvert<QString>() && read.canConvert<QString>()
        && held.toString() == read.toString())
        return true;
    return held.canConvert<QStringList>() && read.canConvert<QStringList>()
        && held.toStringList() == read.toStringList();
}

// Whether the copy, as the disk has it, holds what held holds. It is read
// under a second name of its own: Qt answers a name it has open from what
// it holds in memory.
bool copyHolds(const QString &copy, const QSettings &held)
{
    const QByteArray name = QFile::encodeName(copy);
    QByteArray second;
    for (int i = 0; i < 8 && second.isEmpty(); ++i) {
        const QByteArray candidate
            = name + ".read-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        if (::link(name.constData(), candidate.constData()) == 0)
            second = candidate;
        else if (errno != EEXIST)
            break;
    }
    // Where the folder takes no second name: the file by its descriptor.
    int fd = -1;
    if (second.isEmpty()) {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        second = "/proc/self/fd/" + QByteArray::number(fd);
    }
    bool same = false;
    {
        const QSettings read(QFile::decodeName(second), QSettings::IniFormat);
        if (read.status() == QSettings::NoError) {
            QStringList keys = held.allKeys();
            QStringList readKeys = read.allKeys();
            keys.sort();
            readKeys.sort();
            same = keys == readKeys;
            for (qsizetype i = 0; same && i < keys.size(); ++i)
                same = sameSetting(held.value(keys.at(i)), read.value(keys.at(i)));
        }
    }
    if (fd >= 0)
        ::close(fd);
    else
        ::unlink(second.constData());
    return same;
}

// What tells that the copy was written again: a new file at the name, new
// content, a new time.
QByteArray copyStamp(const QString &copy)
{
    struct stat status;
    if (::stat(QFile::encodeName(copy).constData(), &status) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(status.st_ino)) + ':'
        + QByteArray::number(qlonglong(status.st_size)) + ':'
        + QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(status.st_mtim.tv_nsec));
}

QByteArray copyBytes(const QString &copy)
{
    QFile file(copy);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString notReadText(const QString &path, const QString &why)
{
    return QStringLiteral("设置文件%1无法读取，程序不会改写它:%2").arg(shown(path), why);
}

// The files that could not be read this run, with why. Whatever settings
// object takes one later (the close's store of the layout read at the
// start) never writes it back either: it would put what the run made
// without the file's settings (the default layout) over them.
struct FilesNotRead
{
    QMutex mutex;
    QHash<QString, QString> why;
};

FilesNotRead &filesNotRead()
{
    static FilesNotRead files;
    return files;
}

QString notReadKey(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

void rememberNotRead(const QString &path, const QString &why)
{
    FilesNotRead &files = filesNotRead();
    const QMutexLocker lock(&files.mutex);
    files.why.insert(notReadKey(path), why);
}

// Why the file could not be read earlier this run; "" when it was.
QString whyNotRead(const QString &path)
{
    FilesNotRead &files = filesNotRead();
    const QMutexLocker lock(&files.mutex);
    return files.why.value(notReadKey(path));
}

// Why the lock file held cannot be opened, the file named.
QString unreadableLockText(const QString &held, const QString &why)
{
    struct stat status;
    if (::lstat(QFile::encodeName(held).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return why; // what stands there, named by the opening
    return QStringLiteral("锁文件%1无法读取(%2)").arg(shown(held), why);
}

bool removeContents(const QByteArray &folder, const char *keep, QStringList *stays);

// Removes the name at path, a folder with what it holds; a link is removed,
// never followed. False, with each name that stays and why in *stays.
bool removeEntry(const QByteArray &path, QStringList *stays)
{
    struct stat status;
    const bool seen = ::lstat(path.constData(), &status) == 0;
    if (!seen && errno == ENOENT)
        return true;
    const bool folder = seen && S_ISDIR(status.st_mode);
    if (folder && !removeContents(path, nullptr, stays))
        return false;
    if ((folder ? ::rmdir(path.constData()) : ::unlink(path.constData())) == 0 || errno == ENOENT)
        return true;
    stays->append(
        QStringLiteral("%1(%2)").arg(shown(QFile::decodeName(path)), SystemErrorText(errno)));
    return false;
}

// Removes what folder holds, but for the name keep.
bool removeContents(const QByteArray &folder, const char *keep, QStringList *stays)
{
    DIR *entries = ::opendir(folder.constData());
    if (!entries) {
        stays->append(
            QStringLiteral("%1(%2)").arg(shown(QFile::decodeName(folder)), SystemErrorText(errno)));
        return false;
    }
    QByteArrayList names;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && (!keep || name != keep))
            names.append(name);
    }
    ::closedir(entries);
    bool all = true;
    for (const QByteArray &name : std::as_const(names))
        all = removeEntry(folder + '/' + name, stays) && all;
    return all;
}

} // namespace

SettingsStage::SettingsStage()
{
    // Qt names no temporary folder when TMPDIR names none that exists.
    const QString temporary = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    // What stands at TMPDIR is named when it is no folder: Qt's own path
    // is empty then.
    const QString qtTemporary = QDir::tempPath();
    QString inTemporary;
    if (Make(qtTemporary.isEmpty() ? temporary : qtTemporary, &inTemporary))
        return;
    // Said once a run, however many settings files are copied.
    QString inProgram;
    if (Make(GetProgramFolder(), &inProgram)) {
        WriteMonthlyLogOnce(
            QStringLiteral("临时文件夹%1无法使用(%2)，设置文件的副本改放在程序文件夹%3中")
                .arg(shown(temporary), inTemporary, shown(GetProgramFolder())));
        return;
    }
    WriteMonthlyLogOnce(
        QStringLiteral(
            "临时文件夹%1(%2)和程序文件夹%3(%4)都无法存放设置文件的副本，这次运行的设置不会保存")
            .arg(shown(temporary), inTemporary, shown(GetProgramFolder()), inProgram));
}

SettingsStage::~SettingsStage()
{
    m_folder.reset();
    if (m_lock >= 0)
        ::close(m_lock);
}

bool SettingsStage::Make(const QString &where, QString *why)
{
    // Never a folder relative to the working one.
    if (where.isEmpty() || !QDir::isAbsolutePath(where)) {
        *why = SystemErrorText(ENOENT);
        return false;
    }
    if (const QString notAFolder = NotAFolderText(where); !notAFolder.isEmpty()) {
        *why = notAFolder;
        return false;
    }
    errno = 0;
    auto folder = std::make_unique<QTemporaryDir>(
        QDir(where).filePath(QString::fromUtf16(kStagePrefix) + QStringLiteral("XXXXXX")));
    if (!folder->isValid()) {
        // The system's reason in the author's words, whatever the locale
        // is at this point of the start.
        const int code = errno;
        *why = code != 0 ? SystemErrorText(code) : folder->errorString();
        return false;
    }
    const QByteArray path = QFile::encodeName(folder->path());
    m_lock = ::open((path + kHolding).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0
        || ::rename((path + kHolding).constData(), (path + kHeld).constData()) != 0) {
        // Without its lock the folder is never taken for a killed run's.
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
    }
    m_folder = std::move(folder);
    return true;
}

int SettingsStage::RemoveStagesOfEndedRuns()
{
    int removed = 0;
    for (const QString &where : { QDir::tempPath(), GetProgramFolder() }) {
        if (where.isEmpty())
            continue; // no temporary folder: never the working one
        const QStringList names = QDir(where).entryList(
            { QString::fromUtf16(kStagePrefix) + u'*' }, QDir::Dirs | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const QByteArray folder = QFile::encodeName(QDir(where).filePath(name));
            struct stat info = {};
            if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
                || info.st_uid != ::geteuid())
                continue;
            // The lock is looked at before it is opened: what is no file
            // there (a named pipe nobody writes into, a device) is never
            // opened, and such a folder is no stage of a run of the program.
            const QString held = QFile::decodeName(folder + kHeld);
            QString why;
            const int lock = OpenRegularFileAtName(held, &why);
            if (lock < 0) {
                if (ExistsOrLink(held))
                    WriteMonthlyLogOnce(unreadableLockText(held, why)
                        + QStringLiteral("，文件夹%1不是程序留下的，保持原样")
                              .arg(shown(QFile::decodeName(folder))));
                continue;
            }
            // Held while the folder goes: no other start takes it meanwhile.
            // The lock goes last, so that what cannot be removed (a
            // read-only folder in it) keeps the folder known as a stage of
            // an ended run, and named at every start until it is gone.
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
                QStringList stays;
                if (removeContents(folder, kHeld + 1, &stays) && removeEntry(folder + kHeld, &stays)
                    && removeEntry(folder, &stays))
                    ++removed;
                else
                    WriteMonthlyLogOnce(
                        QStringLiteral("已结束的运行留下的设置副本文件夹%1无法完全删除，留下了:%2")
                            .arg(
                                shown(QFile::decodeName(folder)), stays.join(QStringLiteral(";"))));
            }
            ::close(lock);
        }
    }
    return removed;
}

QString SettingsStage::Folder() const
{
    return m_folder ? m_folder->path() : QString::fromUtf16(kNowhere);
}

QString SettingsStage::Take(const QString &path, const WriteFolder &root, bool toStore)
{
    const QString copy = Folder() + u'/' + QFileInfo(path).fileName();
    if (!m_folder)
        return copy;
    Entry entry;
    entry.path = path;
    entry.root = root;
    entry.copy = copy;
    QString error;
    const int fd = OpenRegularFileForReading(path, &error);
    if (fd >= 0) {
        entry.exists = true;
        if (!readAll(fd, &entry.stored)) {
            entry.kept = true;
            error = QStringLiteral("读取时出错");
        }
    } else if (ExistsOrLink(path)) {
        entry.kept = true;
    }
    if (entry.kept) {
        entry.stored.clear();
        WriteMonthlyLogOnce(notReadText(path, error));
        rememberNotRead(path, error);
    }
    // Qt's lock file beside it is Qt's no more: whatever stands there is
    // left alone, and what is no file is named, since it is surely no
    // leftover of the program's.
    const QString lock = path + QStringLiteral(".lock");
    struct stat status;
    if (::lstat(QFile::encodeName(lock).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        WriteMonthlyLogOnce(
            NotAFileText(lock, status.st_mode) + QStringLiteral("，程序不使用它，保持原样"));
    if (const QString why = writeCopy(entry.copy, entry.stored); !why.isEmpty()) {
        // Qt would work on a copy that lacks what the file holds: it is
        // never written back, and the store says why (Store). The file's
        // settings were not read: said now, as the run starts without them.
        if (entry.exists && !entry.kept && !toStore) {
            const QString notRead = copyFolderWords().arg(shown(QFileInfo(Folder()).path()))
                + QStringLiteral("(%1)").arg(why);
            WriteMonthlyLogOnce(notReadText(path, notRead));
            rememberNotRead(path, notRead);
        }
        entry.kept = true;
        entry.notCopied = copyNotWrittenText(path, Folder(), why);
    } else if (!entry.kept && !parses(entry.copy)) {
        // Qt drops what it cannot parse when it writes: such a file is
        // never written back, whoever's settings Qt keeps in it.
        entry.kept = true;
        WriteMonthlyLogOnce(unparseableText(path));
    } else if (const QString notRead = whyNotRead(path); !entry.kept && !notRead.isEmpty()) {
        entry.kept = true;
        entry.notCopied
            = QStringLiteral("设置文件%1无法保存:这次运行没有读到它(%2)，程序不会改写它")
                  .arg(shown(path), notRead);
    }
    entry.whole = entry.stored;
    entry.seen = copyStamp(entry.copy);
    m_entries.append(entry);
    return entry.copy;
}

bool SettingsStage::Store(QStringList *problems)
{
    bool stored = true;
    for (Entry &entry : m_entries) {
        if (entry.kept) {
            stored = false;
            // A file that could not be read was named as it was taken; one
            // whose copy could not be made is named here, once, when its
            // settings hold anything: whatever this run put in them is lost.
            const bool holdsAny = !entry.held || !entry.held->allKeys().isEmpty();
            if (!entry.notCopied.isEmpty() && !entry.notCopiedTold && holdsAny) {
                entry.notCopiedTold = true;
                if (problems)
                    *problems << entry.notCopied;
                else
                    WriteMonthlyLog(entry.notCopied);
            }
            continue;
        }
        QString unheld;
        const bool holds = HoldsWhatIsHeld(entry, &unheld);
        QFile copy(entry.copy);
        const bool opened = copy.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? copy.readAll() : QByteArray();
        if (!holds) {
            // Never written back: the file keeps what it held. Told once for
            // what the copy holds.
            stored = false;
            if (entry.failed == bytes)
                continue;
            entry.failed = bytes;
            if (problems)
                *problems << unheld;
            else
                WriteMonthlyLog(unheld);
            continue;
        }
        if (!opened)
            continue; // Qt wrote nothing
        entry.whole = bytes;
        entry.seen = copyStamp(entry.copy);
        if (bytes == entry.stored && (entry.exists || bytes.isEmpty()))
            continue;
        if (entry.failed == bytes) {
            stored = false; // tried and told already
            continue;
        }
        QString error;
        if (MakePathContained(QFileInfo(entry.path).path(), entry.root, &error)
            && WriteFileAtomically(entry.path, entry.root, bytes, &error)) {
            entry.stored = bytes;
            entry.exists = true;
            entry.failed.reset();
            continue;
        }
        stored = false;
        entry.failed = bytes;
        const QString why = QStringLiteral("设置文件%1无法保存:%2").arg(shown(entry.path), error);
        if (problems)
            *problems << why;
        else
            WriteMonthlyLog(why);
    }
    return stored;
}

void SettingsStage::Check()
{
    for (Entry &entry : m_entries) {
        if (entry.kept || !entry.held)
            continue;
        const QByteArray stamp = copyStamp(entry.copy);
        if (stamp == entry.seen)
            continue;
        entry.seen = stamp;
        // Unchanged: Qt wrote nothing (its lock file found no room). The
        // copy is whole, only behind; the store lets Qt write it again.
        if (copyBytes(entry.copy) == entry.whole)
            continue;
        QString why;
        if (HoldsWhatIsHeld(entry, &why)) {
            entry.whole = copyBytes(entry.copy);
            entry.seen = copyStamp(entry.copy);
            continue;
        }
        // Qt would read the cut copy as all its settings: it reads what the
        // copy held before instead, where there is room to put it back, and
        // the file keeps its own.
        writeCopy(entry.copy, entry.whole);
        entry.seen = copyStamp(entry.copy);
        entry.kept = true;
        entry.notCopied = why;
    }
}

void SettingsStage::ForgetFilesNotRead()
{
    FilesNotRead &files = filesNotRead();
    const QMutexLocker lock(&files.mutex);
    files.why.clear();
}

void SettingsStage::Hold(const QString &copy, QSettings *settings)
{
    for (Entry &entry : m_entries) {
        if (entry.copy == copy)
            entry.held = settings;
    }
}

bool SettingsStage::HoldsWhatIsHeld(Entry &entry, QString *why)
{
    if (!entry.held || copyHolds(entry.copy, *entry.held))
        return true;
    // Qt writes its copy once more: a disk that had no room a moment ago
    // may have it now (a write that failed gave back what the old copy
    // took). Qt writes only what changed: one setting is set again.
    if (const QStringList keys = entry.held->allKeys(); !keys.isEmpty()) {
        entry.held->setValue(keys.first(), entry.held->value(keys.first()));
        entry.held->sync();
        if (copyHolds(entry.copy, *entry.held))
            return true;
    }
    // Room for the copy and Qt's lock file beside it, as Qt needs them at
    // once while the old copy stays: where the probe finds none, that is
    // the reason.
    const qsizetype needed = qMax(entry.stored.size(), QFileInfo(entry.copy).size()) + 2 * kBlock;
    QString reason = whyNoCopyIn(Folder(), needed);
    if (reason.isEmpty())
        reason = QStringLiteral("写入的副本不完整");
    *why = copyNotWrittenText(entry.path, Folder(), reason);
    return false;
}

QString SettingsCopyFolderIn(const QString &why)
{
    static const QRegularExpression words = [] {
        const QStringList around = copyFolderWords().split(QStringLiteral("%1"));
        return QRegularExpression(QRegularExpression::escape(around.first())
            + QStringLiteral("(.+)") + QRegularExpression::escape(around.last()));
    }();
    const QRegularExpressionMatch match = words.match(why);
    return match.hasMatch() ? match.captured(1) : QString();
}

detail::StagedFile::StagedFile(const QString &path, const WriteFolder &root, bool toStore)
    : copy(stage.Take(path, root, toStore))
{ }

CheckedSettings::CheckedSettings(const QString &path, const WriteFolder &root, bool toStore)
    : StagedFile(path, root, toStore)
    , QSettings(copy, QSettings::IniFormat)
    , m_path(path)
{
    stage.Hold(copy, this);
}

CheckedSettings::~CheckedSettings()
{
    Store();
}

bool CheckedSettings::Store(QString *error)
{
    sync();
    if (status() == QSettings::FormatError) {
        const QString why = unparseableText(m_path);
        WriteMonthlyLogOnce(why);
        if (error)
            *error = why;
        return false;
    }
    QStringList problems;
    const bool written = status() == QSettings::NoError;
    const bool stored = stage.Store(&problems) && written;
    // Qt could not write its copy, and says no more than that: the folder
    // of the copy is asked why, once. Without a folder for copies nothing
    // is kept this run, which was said as the stage was made.
    if (!written && !m_copyProblemTold && stage.IsUsable()) {
        m_copyProblemTold = true;
        const QString folder = QFileInfo(copy).path();
        if (!problems.isEmpty()) {
            // The stage has told why already (no whole copy could be made).
        } else if (const QString why = whyNoCopyIn(folder); !why.isEmpty()) {
            problems << copyNotWrittenText(m_path, folder, why);
        } else {
            problems << QStringLiteral("设置文件%1无法保存:%2")
                            .arg(shown(m_path),
                                copyFolderWords().arg(shown(QFileInfo(folder).path())));
        }
    }
    if (error) {
        *error = problems.join(u'\n');
    } else {
        for (const QString &problem : std::as_const(problems))
            WriteMonthlyLog(problem);
    }
    return stored;
}
