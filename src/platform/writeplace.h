#pragma once

// Where a write of a path acts, resolved once: the path's links followed as
// a write follows them and checked against its root as every contained
// write is (savefile.h), the real folder held open, and the file's name
// there. The steps of one change to a file (its lock, the read of what it
// holds, the write) all go through one place, so that a link re-pointed,
// or the folder made or replaced, meanwhile never splits them between two
// files. ContainedSaveFile(place) writes there.

#include "platform/savefile.h"

#include <QMutex>
#include <QString>

#include <cerrno>

#include <mutex>

class WritePlace
{
public:
    WritePlace() = default;
    ~WritePlace();
    WritePlace(const WritePlace &other);
    WritePlace &operator=(const WritePlace &) = delete;

    // False, with *error naming path and saying why, where a write of path
    // would be refused (as ContainedSaveFile::open refuses it: a name that
    // leads out of root, that goes through a file as through a folder or
    // names a folder, "quorvel.ini/") or its folder is not there.
    bool Resolve(const QString &path, const WriteFolder &root, QString *error = nullptr);
    // The file, whatever name reached it: its folder's device and inode
    // and its name there.
    QString Key() const;
    // Opens the file at the place for reading, as OpenRegularFileForReading
    // does, but never through a link put there since. -1 with *code the
    // system's reason (ENOENT: nothing is there).
    int OpenForReading(int *code) const;
    const QString &Path() const { return m_path; }

private:
    friend class ContainedSaveFile;
    friend class WriterLock;
    QString m_path; // as the caller named it
    WriteFolder m_root;
    QString m_folderPath; // the real folder
    QString m_name;
    QString m_rootReal; // the root's real place; "" when the root is no concern
    int m_folder = -1;
};

// The lock of the writers of the file at a place, in every process, by
// whatever name they reached it: taken before the file is read, held until
// the change is in place. A change puts a new file at the name, so the lock
// is the flock(2) of the file that stands there, taken again should the
// writer waited for have put a new one there; the new file is held by its
// writer (livefile.h) until its save is done with, so nobody reads it
// before. Where no file stands, nothing is locked: a writer that makes the
// file puts it in place only where still none is
// (ContainedSaveFile::PlaceOnlyWhereNothingIs), and else writes again over
// the one made meanwhile, locked. Threads of one process wait for each
// other first by a lock of their own, so that only one of them waits for
// other programs: the system gives a flock to one open file, not to one
// thread. Where the system gives no lock (see livefile.h), the writer goes
// on without it. Another program's lock is waited for kLockWaitMs at most:
// a program stopped in a debugger, or a file on a network server that no
// longer answers, must not freeze a window at its next write. Past that
// the lock is not held, Refusal() says why, and the write is refused: a
// write made anyway would go over the other program's, or its would go
// over ours once it goes on.
class WriterLock
{
public:
    static constexpr int kLockWaitMs = 5000;

    // The place must outlive the lock.
    explicit WriterLock(const WritePlace &place);
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // True when nothing stood at the name: nothing is locked.
    bool FoundNothing() const { return m_foundNothing; }
    // The file held, open for reading; -1 when none is. Read through it,
    // never closed but by the lock: where the system makes flock out of
    // byte-range locks (NFS), closing any descriptor of the file lets go of
    // them.
    int File() const { return m_fd; }
    // True when another program held the file's lock all the while.
    bool TimedOut() const { return m_timedOut; }
    // Why nothing may be written under this lock, naming the file: another
    // program held it all the while, or no wait for it could be begun. ""
    // when the write may go ahead.
    QString Refusal() const;
    // Makes file (a save at this lock's place) go in place only over the
    // file held, or only where still nothing is when nothing stood there:
    // a file another program put at the name meanwhile by a rename, taking
    // no lock (an editor's save), is never written over unseen.
    void Bind(ContainedSaveFile &file) const;
    // The file locked is not what stands at the name now: where none stood,
    // another writer made one meanwhile; where one was locked, another
    // program put its own there by a rename, or deleted it. True when so,
    // with the lock of what is there now held (its wait begun afresh), for
    // the change to be looked at and made again over it.
    bool LockWhatStandsThereNow();

private:
    void take();
    void letGo();

    const WritePlace &m_place;
    std::unique_lock<QMutex> m_threads;
    int m_fd = -1;
    int m_second = -1; // a second descriptor of the file, when the lock was waited for
    bool m_foundNothing = false;
    bool m_timedOut = false;
    int m_waitFailure = 0; // why no wait could be begun
};

// What LockFileWaiting gives when no wait could be begun (the system gave
// no thread): a code flock(2) never gives.
inline constexpr int kLockWaitNotBegun = ECANCELED;

// The lock of the file fd is open on, taken as WriterLock takes it: at
// once when free, else waited for kLockWaitMs at most, by one wait for
// each file however many writers want it. 0 when held; EWOULDBLOCK when
// another program held it all the while; kLockWaitNotBegun; else the
// system's reason (no locks on this file system). When held, *second may
// get a descriptor of the file to close only after fd (see File() above).
int LockFileWaiting(int fd, int *second);

// Why a write of path was refused for LockFileWaiting's code (EWOULDBLOCK
// or kLockWaitNotBegun), naming the file; "" for any other code.
QString LockRefusalText(const QString &path, int code);

// Shortens the wait for another program's lock, or gives it back its
// length (kLockWaitMs), for the tests of what happens past it.
void SetLockWaitForTesting(int milliseconds);
// Makes the next waits for a lock fail to begin, as when the system gives
// no more threads.
void FailLockWaitsForTesting(int count);
// How many waits for a lock are going on in this process now, each in a
// thread of its own, those left behind by their writers included.
int LockWaitsGoingOn();
