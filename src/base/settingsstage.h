#pragma once

// Qt's settings files (QSettings) are opened by their names and waited on:
// a named pipe at one holds the program for ever, at its start and at its
// end. Their lock file beside them is waited on too, and a file of another
// program there is deleted once it looks old. So no settings file of the
// program is given to Qt by its own name. Each is read the checked way
// (regularfile.h: nothing that is no file is opened) into a private folder
// of this run, where Qt works on the copy and its lock; a copy that changed
// is written back through the contained save (savefile.h: what is no file,
// a read-only file and a link out of its folder are not replaced). A file
// that is there but cannot be read is never written back: it stays as it
// is. Whatever stays is named in the monthly run log.
//
// The private folder is made in the temporary folder (TMPDIR), else, when
// that cannot be used, in the program folder; when neither can, nothing is
// kept this run and the log says so: Qt is then given a folder no file can
// be made in, never the root or the working folder. A run holds a lock in
// its folder for as long as it lives, so that a later start can tell the
// folders of runs that were killed, and clear them.

#include "platform/savefile.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class SettingsStage
{
public:
    SettingsStage();
    ~SettingsStage();
    SettingsStage(const SettingsStage &) = delete;
    SettingsStage &operator=(const SettingsStage &) = delete;

    // The private folder; when none could be made, a place below which no
    // file can be made ("/dev/null"), so that Qt writes nothing anywhere.
    QString Folder() const;
    bool IsUsable() const { return m_folder != nullptr; }
    // Takes the file at path into the folder under its own name and gives
    // the copy's path. A file that is there but could not be read, or is no
    // file, is taken as empty and never written back. root is the folder
    // it must stay inside when written back. A file taken to be read whose
    // copy cannot be made is named as not read, and no settings object
    // writes it back this run; one taken only to store into (toStore) is
    // named by the store that fails.
    QString Take(const QString &path, const WriteFolder &root, bool toStore = false);
    // The settings Qt holds in memory for the copy (at their top level, no
    // other files behind them), which the store compares the copy with:
    // Qt says nothing of a write of its copy that the disk cut short (it
    // puts what it wrote in place, an empty file too, and reports no
    // error), nor of one it gave up (no room for its lock file). settings
    // must outlive every store.
    void Hold(const QString &copy, QSettings *settings);
    // Writes back every copy that changed since it was taken (or since the
    // last store); true when all that changed are in place. A copy whose
    // settings are held (Hold) is written back only when, read back from
    // the disk, it holds what they hold; else Qt is let to write it once
    // more, and when it still does not, the file stays as it is. The
    // reasons of the others are told once: in *problems, for the caller to
    // tell, else in the monthly log; so is a file whose copy could not be
    // made whole (a full temporary folder), which is never written back.
    // What failed is not tried again until Qt changes it once more.
    bool Store(QStringList *problems = nullptr);
    // Looks at the copies Qt has written since the last look, before Qt
    // reads them again: Qt puts a cut or empty copy in place when its write
    // finds no room, and reads it back as all its settings the next time a
    // QSettings is made on it. A held copy that lacks what Qt holds is
    // written by Qt once more; when it still does not hold it, the copy is
    // given back what it held before, for Qt to read, and the file is never
    // written back this run: the store tells why.
    void Check();
    // Forgets the files that could not be read this run (Take): a new run
    // of the program in the same process reads them afresh.
    static void ForgetFilesNotRead();

    // Removes the private folders of runs that have ended (killed runs
    // leave theirs), in the temporary folder and the program folder: only
    // folders of this user, by the stage's name, whose lock nobody holds.
    // A folder being made has no lock yet and stays, and so does one left
    // by a version that made none. Returns how many went.
    static int RemoveStagesOfEndedRuns();

private:
    struct Entry
    {
        QString path;
        WriteFolder root;
        QString copy;
        QByteArray stored; // what the file held when taken, or was last written
        bool exists = false;
        bool kept = false; // it could not be read: it is never written
        std::optional<QByteArray> failed; // what could not be written back
        QString notCopied; // why no whole copy could be made, for the store to tell
        bool notCopiedTold = false;
        QSettings *held = nullptr; // what Qt holds for the copy
        QByteArray whole; // what the copy held when it was last seen whole
        QByteArray seen; // the copy's stamp when it was last looked at
    };

    // Whether the copy holds what entry's settings hold, Qt let to write it
    // once more when it does not; the reason in *why when not.
    bool HoldsWhatIsHeld(Entry &entry, QString *why);

    bool Make(const QString &where, QString *why);

    std::unique_ptr<QTemporaryDir> m_folder;
    int m_lock = -1; // held while the run lives
    QList<Entry> m_entries;
};

// The folder a reason the stage gives names as the one in which a copy
// could not be written ("" when it names none): whose disk lacked room, when
// the reason is that.
QString SettingsCopyFolderIn(const QString &why);

namespace detail {
// Makes the stage before the QSettings working on its copy.
struct StagedFile
{
    StagedFile(const QString &path, const WriteFolder &root, bool toStore);
    SettingsStage stage;
    QString copy;
};
} // namespace detail

// A QSettings in INI format on one file that Qt never opens itself: it
// works on a copy (above), written back when it goes or by Store().
class CheckedSettings : private detail::StagedFile, public QSettings
{
public:
    // toStore: taken only to store into (SettingsStage::Take).
    CheckedSettings(const QString &path, const WriteFolder &root, bool toStore = false);
    ~CheckedSettings() override;
    // Syncs and writes the file back when it changed; false, with the
    // reason, when it could not be kept: a write that failed, or a copy Qt
    // could not write, is told in *error, for the caller to tell, else in
    // the monthly log. A file Qt
    // could not parse is never written back (Qt would drop what it did not
    // understand); the monthly log says so once a run.
    bool Store(QString *error = nullptr);

private:
    QString m_path;
    bool m_copyProblemTold = false; // Qt could not write its copy: said once
};
