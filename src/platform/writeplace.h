#pragma once

// Where a write of a path acts, resolved once: the path's links followed as
// a write follows them and checked against its root as every contained
// write is (savefile.h), the real folder held open, and the file's name
// there. The steps of one change to a file (its lock, the read of what it
// holds, the write) all go through one place, so that a link re-pointed,
// or the folder made or replaced, meanwhile never splits them between two
// files. ContainedSaveFile(place) writes there.

#include "platform/savefile.h"

#include <QString>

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
    QString m_path; // as the caller named it
    WriteFolder m_root;
    QString m_folderPath; // the real folder
    QString m_name;
    QString m_rootReal; // the root's real place; "" when the root is no concern
    int m_folder = -1;
};
