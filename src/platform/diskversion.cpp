#include "platform/diskversion.h"

#include "platform/regularfile.h"
#include "platform/writeplace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("DiskVersion", text);
}

// The file a path names, whatever name reaches it: where it really is,
// every link followed. Not its folder's inode: a folder removed and
// another made in its place (a project copied afresh) may be given the
// same one, and this window never read the file that is there now.
QString fileKey(const QString &path)
{
    const QString real = RealPlace(path);
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

bool readAll(int fd, bool fromStart, QByteArray *bytes)
{
    if (fromStart && ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

DiskVersion DiskVersion::OfBytes(const QByteArray &bytes)
{
    DiskVersion version;
    version.exists = true;
    version.size = bytes.size();
    version.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return version;
}

bool CurrentDiskVersion(const QString &path, DiskVersion *version, QString *error)
{
    *version = DiskVersion::Missing();
    QString why;
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0) {
        if (!ExistsOrLink(path))
            return true;
        if (error)
            *error = Tr("读取%1失败:%2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    QByteArray bytes;
    const bool read = readAll(fd, false, &bytes);
    const int code = errno;
    ::close(fd);
    if (!read) {
        if (error)
            *error = FailedText(Tr("读取%1失败:%2"), path, code);
        return false;
    }
    *version = DiskVersion::OfBytes(bytes);
    return true;
}

void SeenFiles::Saw(const QString &path, const DiskVersion &version)
{
    m_seen.insert(fileKey(path), version);
}

void SeenFiles::SawNow(const QString &path)
{
    DiskVersion version;
    if (CurrentDiskVersion(path, &version))
        Saw(path, version);
    else
        Forget(path);
}

void SeenFiles::Forget(const QString &path)
{
    m_seen.remove(fileKey(path));
}

std::optional<DiskVersion> SeenFiles::Seen(const QString &path) const
{
    const auto found = m_seen.constFind(fileKey(path));
    if (found == m_seen.cend())
        return std::nullopt;
    return *found;
}

bool SeenFiles::ChangedSinceSeen(const QString &path, DiskVersion *now) const
{
    DiskVersion current;
    const bool read = CurrentDiskVersion(path, &current);
    if (now)
        *now = current;
    const std::optional<DiskVersion> seen = Seen(path);
    return seen && (!read || current != *seen);
}

Holding LockedFileHolds(const WritePlace &place, const WriterLock &lock,
    const std::optional<DiskVersion> &expected, QByteArray *current, QString *error)
{
    // Past the wait for another program's lock nothing is known of the file
    // that this write could keep: it is left to that program.
    if (const QString refused = lock.Refusal(); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return Holding::Unreadable;
    }
    // What stands at the name now, read through the lock's own descriptor
    // where there is one: the very file the lock keeps other writers from.
    QByteArray bytes;
    bool there = !lock.FoundNothing();
    // A named pipe or a device at the name is no file to compare or
    // replace: said as what it is, not as a read that failed.
    if (const QString what = NotARegularFileText(place.Path()); !what.isEmpty()) {
        if (error)
            *error = what;
        return Holding::Unreadable;
    }
    if (lock.File() >= 0) {
        if (!readAll(lock.File(), true, &bytes)) {
            if (error)
                *error = FailedText(Tr("读取%1失败:%2"), place.Path(), errno);
            return Holding::Unreadable;
        }
    } else if (there) {
        int code = 0;
        const int fd = place.OpenForReading(&code);
        if (fd < 0 && code != ENOENT) {
            if (error)
                *error = FailedText(Tr("读取%1失败:%2"), place.Path(), code);
            return Holding::Unreadable;
        }
        there = fd >= 0;
        if (fd >= 0) {
            const bool read = readAll(fd, false, &bytes);
            const int code = errno;
            ::close(fd);
            if (!read) {
                if (error)
                    *error = FailedText(Tr("读取%1失败:%2"), place.Path(), code);
                return Holding::Unreadable;
            }
        }
    }
    if (expected && (there ? DiskVersion::OfBytes(bytes) : DiskVersion::Missing()) != *expected)
        return Holding::Changed;
    if (current)
        *current = bytes;
    return Holding::Expected;
}

namespace {

// As many files put at the name by others meanwhile (an editor's rename, a
// writer that found no file either) as a guarded write looks at again
// before it gives up.
constexpr int kPlaceAttempts = 16;

} // namespace

GuardedWrite WriteFileIfUnchanged(const QString &path, const WriteFolder &root,
    const std::optional<DiskVersion> &expected,
    const std::function<QByteArray(const QByteArray &)> &bytes, DiskVersion *written,
    QString *error, std::unique_ptr<ContainedSaveFile> *placed)
{
    WritePlace place;
    if (!place.Resolve(path, root, error))
        return GuardedWrite::Failed;
    WriterLock lock(place);
    for (int attempt = 1;; ++attempt) {
        QByteArray current;
        switch (LockedFileHolds(place, lock, expected, &current, error)) {
        case Holding::Expected:
            break;
        case Holding::Changed:
            return GuardedWrite::ChangedMeanwhile;
        case Holding::Unreadable:
            return GuardedWrite::Failed;
        }
        const QByteArray data = bytes(current);
        auto file = std::make_unique<ContainedSaveFile>(place);
        // Only over the file just compared: one another program put at the
        // name meanwhile is looked at again, under its own lock.
        lock.Bind(*file);
        if (!file->open(error))
            return GuardedWrite::Failed;
        if (!file->write(data)) {
            if (error)
                *error = Tr("写入%1失败:%2")
                             .arg(QDir::toNativeSeparators(path), file->device().errorString());
            return GuardedWrite::Failed;
        }
        QString why;
        if (placed ? file->place(&why) : file->commit(&why)) {
            if (written)
                *written = DiskVersion::OfBytes(data);
            if (placed)
                *placed = std::move(file);
            return GuardedWrite::Written;
        }
        file.reset();
        if (attempt == kPlaceAttempts || !lock.LockWhatStandsThereNow()) {
            if (error)
                *error = why;
            return GuardedWrite::Failed;
        }
    }
}

QString ChangedElsewhereText(const QString &path)
{
    return Tr("%1在本窗口读入之后已被另一个窗口或程序改写").arg(QDir::toNativeSeparators(path));
}
