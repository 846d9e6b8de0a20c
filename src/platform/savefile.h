#pragma once

// Whole-file writes, atomic and contained. Every file is written to a
// temporary name beside it and renamed over the target only when all bytes
// are on disk, so a failed write never leaves a half file.
//
// A project folder is the author's, but links inside it may not be: a file
// or folder there that is a symbolic link to somewhere else would make a
// save write outside the project. While a write root is set (the open
// project's folder), a write to a path inside it is judged by where the
// file really is, its links followed one by one as the system follows them
// (links to links, to missing names), and refused when that is outside the
// root. A path inside the root by any spelling counts: the root's own
// name, the name of the folder it really is, or where the path really
// leads; such a path may not hold "..". Inside the root, the file is then
// reached from the root's folder without following a link, and a file that
// must be new is created without following one, so a link swapped in after
// the check is never written through.
//
// Everything the program creates, truncates, appends to, renames or deletes
// inside a project goes through the functions here; each takes the root it
// must stay in (WriteRoot() for the open project, the folder that holds one
// of the program's own files, "" for a file that is no one's). On refusal
// *error names the file and says why.

#include "platform/livefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

struct stat;

// Why the system refused a file operation (an errno value), in the
// author's words.
QString SystemErrorText(int code);
// text with %1 the path (in the author's form) and %2 SystemErrorText(code).
QString FailedText(const QString &text, const QString &path, int code);

// What stands in place of folder, or of a folder on the way to it (the
// nearest one that is there), when it is no folder, named as what it is: a
// file, a pipe or a device, a link with where it leads; a folder this user
// may not enter, which hides what is below it. "" when that is a folder.
QString StandingInstead(const QString &folder);

// The folder a contained operation must stay inside, and what the author
// calls it when a file is refused for leading out of it. A bare path is a
// project's folder; "" is no folder at all, where nothing is refused for
// where it leads.
struct WriteFolder
{
    WriteFolder(
        const QString &folder = QString(), const QString &called = QStringLiteral("工程文件夹"))
        : path(folder)
        , name(called)
    { }
    QString path;
    QString name;
};

// The open project's folder; "" when none is open. Any thread.
void SetWriteRoot(const QString &folder);
QString WriteRoot();

// True when a file, a folder or a link (also one leading nowhere) has
// this name.
bool ExistsOrLink(const QString &path);

// Where path really is: absolute, every link on the way and at its end
// followed one step at a time as the system follows it, ".." taken from
// where that walk is, missing parts as they are named. Empty when the links
// go round or chain further than the system follows, when a link on the
// way cannot be read, or when the path goes on past something that is no
// folder ("quorvel.ini/", "quorvel.ini/."), as the system refuses it; every
// contained operation then refuses with the reason.
QString RealPlace(const QString &path);

// True when path really lies inside folder (both by RealPlace); the folder
// itself is not inside.
bool LiesInside(const QString &path, const QString &folder);

// True when writing path stays inside root once links are resolved (always
// true for a path that lies inside root neither by its name nor really,
// and for an empty root). On refusal *error says which file and why.
bool IsWriteContained(const QString &path, const WriteFolder &root, QString *error);

// True when path (once links are resolved) is a file made read-only, which
// no save or rename of the program replaces; *error then names it and says
// what to do.
bool IsReadOnlyFile(const QString &path, const WriteFolder &root, QString *error);

// Writes bytes as the whole file at path, contained by root (see above),
// by the rule of RenameFileContained below. On failure the old file is
// unchanged, *error gives the reason and *code the file error
// (QFileDevice::PermissionsError for a refused path, a read-only file or
// something at path that is no file).
bool WriteFileAtomically(const QString &path, const WriteFolder &root, const QByteArray &bytes,
    QString *error = nullptr, QFileDevice::FileError *code = nullptr);

// A whole file written in pieces, for files too big to hold in memory. The
// pieces go to a temporary file beside the target ("<name>.quorvel-XXXXXX.tmp",
// a name an author never makes, so leftovers of a killed program can be
// told apart), live while it is written (livefile.h) and written through
// the descriptor that holds its lock; commit renames it over the target. A write to a link goes to
// the file the link names, the link stays. The file keeps its mode; one
// without its owner's write permission (a project copied from a disc) is
// read-only and refused before anything is written, whoever runs the
// program. Destroyed uncommitted, it leaves nothing behind.
class SaveTemporaryFile;
class WritePlace;

class ContainedSaveFile
{
public:
    ContainedSaveFile(const QString &path, const WriteFolder &root);
    // A save to a place resolved before (writeplace.h): it goes to that
    // folder, whatever the path names by now.
    explicit ContainedSaveFile(const WritePlace &place);
    ~ContainedSaveFile();
    ContainedSaveFile(const ContainedSaveFile &) = delete;
    ContainedSaveFile &operator=(const ContainedSaveFile &) = delete;

    // Checks the target against the root and creates the temporary file.
    bool open(QString *error = nullptr, QFileDevice::FileError *code = nullptr);
    // The temporary file, open for writing after open(). A failed write's
    // errorString() is the system's reason; SavedFileName() names the target.
    QFile &device();
    bool write(const QByteArray &bytes);
    // Puts the written bytes in place of the target; on failure the target
    // is as it was and the temporary file is gone. What took the target's
    // place since open() (a link, a named pipe, a read-only file), up to
    // the very moment of the rename, is neither written through nor
    // replaced: the commit is refused and names it. stopped, when given,
    // is asked before the bytes go to the disk and once more when the disk
    // holds them, just before the file goes in place (a sync may take
    // seconds): once it says stop, nothing is put in place and *error is
    // "已停止" (*code QFileDevice::AbortError).
    bool commit(QString *error = nullptr, QFileDevice::FileError *code = nullptr,
        const std::function<bool()> &stopped = {});
    // A commit in steps, for a file that goes in place together with
    // another one, or not at all. sync() writes what is pending and waits
    // until the disk holds it; place() then puts the file in place (after
    // a sync of its own when none was made), keeping what stood there under
    // a set-aside name (below) until the save file is done with or
    // restore() puts it back. Failures as commit's.
    bool sync(QString *error = nullptr, QFileDevice::FileError *code = nullptr);
    bool place(QString *error = nullptr, QFileDevice::FileError *code = nullptr);
    // After place(): what stood at the target goes back in one step over
    // the new file (nothing, where nothing stood); before it, the same as
    // cancel(). False, saying where the new and the old bytes are and what
    // stands at the name, when that cannot be done.
    bool restore(QString *error = nullptr);
    // Drops what was written; once placed, only what was put aside.
    void cancel();
    // From now on the file goes in place only where nothing stands at the
    // name, for a writer that found nothing there and so holds no lock that
    // keeps another one from making the file meanwhile (writeplace.h): a
    // file made there stays, and place() fails with the system's EEXIST
    // reason ("文件已存在").
    void PlaceOnlyWhereNothingIs(bool only) { m_onlyWhereNothingIs = only; }
    // From now on the file goes in place only over the file lockedFile is
    // open on: the one its writer locked and read (writeplace.h). Another
    // program may put a file of its own at the name meanwhile by a rename
    // (an editor's save), taking no lock, and another writer may then lock
    // that one and write over it. What comes out of the exchange is looked
    // at: when it is not the locked file, it goes back in the same step,
    // and place() fails with the system's EEXIST reason ("文件已存在"), or
    // ENOENT where nothing stands at the name any more, for the writer to
    // lock what is there now and write again. -1: over whatever is there.
    void PlaceOnlyOver(int lockedFile);

    // Where a save file stands, from open() to the end.
    enum class Stage {
        Closed, // nothing open: before open(), after commit(), cancel() or restore()
        Writing, // the temporary file open for the bytes
        Synced, // the bytes on the disk, the temporary file closed
        Placed, // at the target's name, where nothing stood
        PlacedOldAside, // at the target's name, what stood there under a set-aside name
        PlacedOldGone, // at the target's name over what stood there: no way back
    };
    Stage stage() const { return m_stage; }

private:
    bool putInPlace(QString *why, int *failure);
    bool isLockedFile(const struct stat &status) const;
    QByteArray keepAside(const QByteArray &temporary, const QByteArray &aside, bool linked);
    void putBack(const QByteArray &temporary, const QByteArray &aside, bool linked, QString *why);
    // Holds the file at name (locked where it can be) until letGoOfOld().
    void holdOld(const QByteArray &name);
    void letGoOfOld();
    void forget();
    bool isPlaced() const
    {
        return m_stage == Stage::Placed || m_stage == Stage::PlacedOldAside
            || m_stage == Stage::PlacedOldGone;
    }

    QString m_path;
    WriteFolder m_root;
    Stage m_stage = Stage::Closed;
    bool m_onlyWhereNothingIs = false;
    bool m_onlyOver = false; // PlaceOnlyOver: the locked file's device and inode
    quint64 m_overDevice = 0;
    quint64 m_overInode = 0;
    int m_folder = -1; // the target's real folder, held open from open()
    QString m_folderPath; // and its path
    QString m_name; // the target's name there, a final link resolved
    QByteArray m_aside; // PlacedOldAside: the name what the file replaced now has
    int m_heldOld = -1; // what the file replaced, while it has no name of its own
    LiveFile m_live; // the temporary file, held while it is written
    std::unique_ptr<SaveTemporaryFile> m_file;
};

// What the file replaced by a placed save is called until the save is done
// with: "<name>.quorvel-XXXXXX.old", beside it. No sweep of leftovers takes
// such a name: a program that ends before the save is done with (killed, or
// leaving a job that waits on a disk) leaves the old content there for the
// author, and the next opening tells where it is (projectleftovers.h).
bool IsSetAsideName(const QString &fileName);
// The name of the file a set-aside name was set aside from; "" for a name
// that is none.
QString SetAsideFrom(const QString &fileName);

// Makes the next exchanges (and then renames) that put back what a commit
// refused fail, as a broken file system would: for the tests of what the
// author is told then.
void FailSaveFilePutBackForTesting(int exchanges, int renames);

// The name to tell the author for a file being written: the target of a
// ContainedSaveFile's temporary file, else the file's own name.
QString SavedFileName(const QFileDevice &file);

// Deletes a file; refused, like a write, when the path with its links
// resolved lies outside root (a link that leads out stays, and so does
// what it names). A missing file is no error.
bool RemoveFileContained(const QString &path, const WriteFolder &root, QString *error = nullptr,
    QFileDevice::FileError *code = nullptr);

// Renames a file, replacing an existing one at to. from is the name itself:
// a link being renamed may lead anywhere, since what it names is
// untouched. to is taken as a write's target, by the rule every save and
// every replacing rename keeps: when it is a link, the file its chain
// finally names is replaced (and must lie inside root), and the link
// stays; a read-only file there is not replaced; and what is no file (a
// named pipe, a socket, a device, a folder) is never replaced, *error
// naming what it is.
bool RenameFileContained(
    const QString &from, const QString &to, const WriteFolder &root, QString *error = nullptr);

// Puts a held file (a LiveFile open since its creation) in place of to, as
// RenameFileContained does, through LiveFile::RenameTo: only while the
// file's own name still leads to it, and with its lock kept. *error names
// both files and says why not.
bool RenameHeldFileContained(
    LiveFile &file, const QString &to, const WriteFolder &root, QString *error = nullptr);

// Creates a folder and the folders above it that are missing; one that
// exists already (also through a link) is no error. *code is
// QFileDevice::PermissionsError for a refused path.
bool MakePathContained(const QString &folder, const WriteFolder &root, QString *error = nullptr,
    QFileDevice::FileError *code = nullptr);

// Opens the folder where an operation on path acts, checked as every
// operation here is, for the *at calls (O_PATH), and gives the name there.
// followLast: the operation acts on what a final link names (a write), not
// on the link itself. -1 with *error saying why (what names the operation).
int OpenFolderContained(const QString &what, const QString &path, const WriteFolder &root,
    bool followLast, QString *name, QString *error);

// Makes the names in the folder holding path (the file's real place, links
// resolved) last through a crash: a rename there above all. False with the
// reason otherwise.
bool SyncFolderOf(const QString &path, QString *error);

// Opens path with a mode that writes (a scratch file written in place, or
// a file appended to) and gives the descriptor, -1 on failure. What is at
// the name is looked at before anything opens it: only a file, or nothing,
// is opened, never by a link, never waiting, and a read-only file is
// refused whoever runs the program; Truncate cuts the file only once it is
// known to be one. Everything written must go through this descriptor: the
// name may lead elsewhere a moment later. *code is
// QFileDevice::PermissionsError for a refused path or a read-only file.
int OpenDescriptorContained(const QString &path, QIODevice::OpenMode mode, const WriteFolder &root,
    QString *error = nullptr, QFileDevice::FileError *code = nullptr);
