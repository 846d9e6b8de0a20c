#pragma once

// A file is live while the process writing it holds a lock on it; only files
// that nobody holds are leftovers.
//
// Everything the program writes under a temporary name (the temporary file
// of a save, an unfinished book, package or dictionary, a scratch file of
// the book generator) is created here and locked at once: a flock(2) on the
// writer's own descriptor, which other processes see, which no other close
// in this process drops, and which the system drops when the writer closes
// it or dies. The descriptor is open for writing, so the lock works where
// the file system makes flock out of byte-range locks (NFS). Other
// instances of the program (two windows on one project, a second start)
// clear a leftover only when its name bears the program's own mark
// (".quorvel-", below), only when it is a file, and only by taking its
// lock without waiting, and remove it while they hold it; a writer that
// has just created its file checks that its name still leads to it (a
// clearer may have had it in the moment between), and starts again if not.
//
// A lock call that fails for any reason but another holder (ENOLCK, EBADF,
// EINVAL, ...) tells nothing about other processes: the file is then left
// alone, and the writer goes on without its lock, since no clearer that
// cannot lock it removes it either.

#include <QString>
#include <QStringList>

#include <sys/types.h>

enum class FileLock {
    Taken,
    HeldElsewhere, // another open file holds it: a live writer
    Failed, // the system could not lock it; nothing is known of other holders
};

// Takes the lock of the file fd is open on, exclusive and without waiting.
// On Failed *code is the system's reason (an errno value).
FileLock TryLockFile(int fd, int *code = nullptr);

// A file this program writes under a temporary name, live from its creation
// until it is closed.
class LiveFile
{
public:
    LiveFile() = default;
    ~LiveFile();
    LiveFile(const LiveFile &) = delete;
    LiveFile &operator=(const LiveFile &) = delete;

    // Creates name in folder (a descriptor of it, O_PATH will do; the file
    // keeps a copy): a file that must be new, made without following a
    // link, open for reading and writing, and locked. False with *code (an
    // errno value; EEXIST when the name is taken).
    bool Create(int folder, const QString &name, int *code);
    // Creates "<name>.quorvel-XXXXXX.tmp" in folder, a name of its own.
    bool CreateTemporary(int folder, const QString &name, int *code);
    // The same for a path, which must stay inside root as every contained
    // write does (see savefile.h): the file itself, or its temporary file
    // beside it. *error names the file and says why not.
    bool Create(const QString &path, const QString &root, QString *error, int *code = nullptr);
    bool CreateTemporary(const QString &path, const QString &root, QString *error);

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // False where the system could not lock it (see above).
    bool IsLocked() const { return m_locked; }
    // Its name in its folder, and the whole path it was created by.
    const QString &Name() const { return m_name; }
    const QString &Path() const { return m_path; }
    // True while its name still leads to this file.
    bool IsNamed() const;
    // Gives it another name in its folder, or in the folder toFolder is a
    // descriptor of (on the same disk), replacing what is there, when its
    // own name still leads to it; the lock is kept. False with *code. The
    // one way a held file is renamed.
    bool RenameTo(const QString &name, int *code);
    bool RenameTo(int toFolder, const QString &name, int *code);
    // Removes its name, when that still leads to it, while the lock is
    // held; the file stays open (and, unnamed, goes with its descriptor).
    bool Unlink(int *code = nullptr);
    // Closes the file, which lets go of its lock; false with errno set when
    // the system reports a failure on closing (a network file system may
    // report a failed write only then).
    bool Close();

private:
    bool create(int folder, const QString &name, int *code);
    // Keeps the process's list of held names (below) up to date: enlist
    // after the name or the path changed, forget once it has none.
    void enlist();
    void forget();

    int m_folder = -1;
    int m_fd = -1;
    bool m_locked = false;
    QString m_name;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

enum class Leftover {
    Removed,
    Absent, // nothing there, or a link
    Live, // its writer holds it
    Undecided, // its lock could not be taken for another reason; it stays
    NotAFile, // a folder, a named pipe, a socket or a device: no file of ours
    Failed, // refused as a contained write is, or not removed
};

// Removes the file at path if nobody holds it: seen to be a file without
// following a link, opened without following one, without waiting and
// without changing it, locked without waiting, and removed while the lock
// is held when the name still leads to it. Anything but a file stays
// untouched (NotAFile): nothing is ever opened that could block, or that a
// device would take for a command. root is the folder nothing may lead out
// of (savefile.h). *error says why, for Undecided, NotAFile and Failed.
Leftover RemoveLeftover(const QString &path, const QString &root, QString *error = nullptr);

// "<path> 是一个命名管道(FIFO),不是普通文件" and the like, for what status
// says is at path; "" for a file.
QString NotAFileText(const QString &path, unsigned mode);

// Where a book, a special-data package or the plain copy of a dictionary is
// written before it goes in place of target: one name per target, so that
// a second run on the same target sees the first one's file held. Its
// mark is the program's own ("<target>.quorvel-part"), never a name
// another program writes (a download's "<name>.part" is not ours).
QString UnfinishedPath(const QString &target);

// Removes the names of the files this process holds open as LiveFiles under
// the program's temporary names (IsWrittenUnderTemporaryName, judged by
// the file's name and its folder's), when the names still lead to them;
// the files stay open to whoever holds them, and go with the process.
// Returns the paths removed, each with its folder. Needs nothing of /proc:
// the process keeps its own list of what it holds. For an end that goes on
// without the writer of such a file (a job left behind, an end cut off).
QStringList UnlinkHeldTemporaryFiles();

// The files this process is writing now, by the names they are written
// for (a save's temporary file names the file it will replace), each with
// its folder: the stores under way, for an end that cannot wait for them.
QStringList FilesBeingWritten();

// What the scratch files of the book generator are called in messages and
// their own names start with; in a project's tmp/ they are also the names
// earlier versions left there.
inline constexpr char16_t kMediaScratchName[] = u"Temp.~";
inline constexpr char16_t kSpecialDataScratchName[] = u"data.tmp";

// The one list of what this program writes under temporary names, and so
// leaves behind when it is killed; each bears the program's own mark: the
// temporary files of saves and of its scratch files
// ("<name>.quorvel-XXXXXX.tmp") and unfinished books, packages and
// dictionaries ("<target>.quorvel-part"), in any folder; and, in the
// project's own tmp/ and nowhere else, the scratch files of earlier
// versions ("临时书本.tin", "Temp.~", "data.tmp"). Nothing is told by its
// content. relative is the file's path from the folder swept.
bool IsWrittenUnderTemporaryName(const QString &relative);
// True for a name of the first kind.
bool IsSaveTemporaryName(const QString &fileName);

struct LeftoverSweep
{
    QStringList removed;
    QStringList problems; // why a file stayed, one line each
};

// Removes from folder every file of the list that nobody holds (see
// RemoveLeftover; live files stay, and so does every link, everything
// behind one and whatever is no file). With no subfolders named, every
// folder below is swept; otherwise the folder's own files and those of the
// named subfolders, which are entered even when they are links of the
// author's. The files named in leftToCaller are not looked at: their
// caller judges them itself (and says so once).
LeftoverSweep RemoveLeftovers(const QString &folder, const QStringList &subfolders = {},
    const QStringList &leftToCaller = {});
