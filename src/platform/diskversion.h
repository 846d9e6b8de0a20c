#pragma once

// What a window last saw of a file that another window on the same project,
// or another program, may write too (a page's outline files, the script
// copy an analysis makes). Each window keeps its own record (SeenFiles) of
// what it last read or wrote at each such file; its save replaces the file
// unasked only while the file still holds that, so that one window's save
// never silently puts its old page over what the other wrote meanwhile.
//
// Versions are told apart by their bytes, not by times or inodes: a file
// rewritten with the same bytes has lost nothing, and one rewritten twice
// within a tick of the clock, or given an inode that was freed a moment
// before, still tells.

#include "platform/savefile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct DiskVersion
{
    bool exists = false;
    qint64 size = 0;
    QByteArray digest; // of the bytes; empty for a missing file

    static DiskVersion Missing() { return {}; }
    static DiskVersion OfBytes(const QByteArray &bytes);

    friend bool operator==(const DiskVersion &, const DiskVersion &) = default;
};

// What path holds now, a missing file as Missing(). False, with *error
// naming the file and saying why, when something is there that cannot be
// read (no file, no permission).
bool CurrentDiskVersion(const QString &path, DiskVersion *version, QString *error = nullptr);

// One window's record, by file: two names of one file (through a link to
// it or to its folder) are one entry.
class SeenFiles
{
public:
    // What this window has just read or written at path.
    void Saw(const QString &path, const DiskVersion &version);
    // What path holds now, as this window is about to read it; a file that
    // cannot be read is forgotten (its reader says why).
    void SawNow(const QString &path);
    void Forget(const QString &path);
    void Clear() { m_seen.clear(); }
    // What this window last saw of path; nothing when it never read it.
    std::optional<DiskVersion> Seen(const QString &path) const;
    // True when this window saw path and the file holds something else now
    // (also made or removed since); *now gets what it holds. A file that
    // cannot be read counts as changed, *now then Missing().
    bool ChangedSinceSeen(const QString &path, DiskVersion *now = nullptr) const;

private:
    QHash<QString, DiskVersion> m_seen;
};

enum class GuardedWrite {
    Written,
    ChangedMeanwhile, // the file no longer held what was expected: nothing written
    Failed, // *error says why; the file is as it was
};

// Writes a whole file as WriteFileAtomically does (contained by root), but
// only while it holds `expected` (anything, when nothing is expected). The
// look and the write are made under the lock every writer of the file
// takes (writeplace.h), so no other writer comes between them, and the
// file goes in place only over the file looked at: one another program put
// at the name meanwhile by a rename is looked at in its turn. Past the
// wait for another program's lock nothing is written: Failed, *error in
// the words of every refused write. `bytes` gets what the file holds
// (empty when missing) and gives what to write. *written gets the version
// put in place. With placed, the file is placed with what it replaced
// kept aside (ContainedSaveFile::place) and handed over there, for its
// writer to restore it or be done with it.
GuardedWrite WriteFileIfUnchanged(const QString &path, const WriteFolder &root,
    const std::optional<DiskVersion> &expected,
    const std::function<QByteArray(const QByteArray &)> &bytes, DiskVersion *written,
    QString *error = nullptr, std::unique_ptr<ContainedSaveFile> *placed = nullptr);

// Whether the file at place, its writers' lock held, still holds
// `expected` (anything, when nothing is expected); *current gets its bytes
// when it does. Unreadable, *error saying why, also when the lock is not
// held past the wait for another program (WriterLock::Refusal). No
// question is put to the author while the lock is held: another writer
// would wait for the answer.
class WritePlace;
class WriterLock;
enum class Holding {
    Expected,
    Changed,
    Unreadable, // *error says why
};
Holding LockedFileHolds(const WritePlace &place, const WriterLock &lock,
    const std::optional<DiskVersion> &expected, QByteArray *current = nullptr,
    QString *error = nullptr);

// Why a window does not simply save over a file: what the author reads.
QString ChangedElsewhereText(const QString &path);
