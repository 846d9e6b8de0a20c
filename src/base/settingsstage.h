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

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SettingsStage
{
public:
    SettingsStage();
    SettingsStage(const SettingsStage &) = delete;
    SettingsStage &operator=(const SettingsStage &) = delete;

    // The private folder; "" when none could be made.
    QString Folder() const;
    // Takes the file at path into the folder under its own name and gives
    // the copy's path: empty when the file is missing, could not be read
    // or is no file. root is the folder it must stay inside when written
    // back ("" none).
    QString Take(const QString &path, const QString &root);
    // Writes back every copy that changed since it was taken (or since the
    // last store); true when all that changed are in place. The reasons of
    // the others are in the monthly log and in *problems.
    bool Store(QStringList *problems = nullptr);

private:
    struct Entry
    {
        QString path;
        QString root;
        QString copy;
        QByteArray stored; // what the file held when taken, or was last written
        bool exists = false;
        bool kept = false; // it could not be read: it is never written
    };

    QTemporaryDir m_folder;
    QList<Entry> m_entries;
};

namespace detail {
// Makes the stage before the QSettings working on its copy.
struct StagedFile
{
    StagedFile(const QString &path, const QString &root);
    SettingsStage stage;
    QString copy;
};
} // namespace detail

// A QSettings in INI format on one file that Qt never opens itself: it
// works on a copy (above), written back when it goes or by Store().
class CheckedSettings : private detail::StagedFile, public QSettings
{
public:
    CheckedSettings(const QString &path, const QString &root);
    ~CheckedSettings() override;
    // Syncs and writes the file back when it changed; false, with the
    // reason, when it could not be kept.
    bool Store(QString *error = nullptr);
};
