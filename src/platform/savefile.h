#pragma once

// Whole-file writes, atomic and contained. Every file is written to a
// temporary name beside it and renamed over the target only when all bytes
// are on disk, so a failed write never leaves a half file.
//
// A project folder is the author's, but links inside it may not be: a file
// or folder there that is a symbolic link to somewhere else would make a
// save write outside the project. While a write root is set (the open
// project's folder), a write to a path inside it is refused when the path,
// with every link resolved, lands outside it.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// The open project's folder; "" when none is open. Any thread.
void SetWriteRoot(const QString &folder);
QString WriteRoot();

// True when writing path stays inside root once links are resolved (always
// true for a path that does not lie inside root by its name, and for an
// empty root). On refusal *error says which file and why.
bool IsWriteContained(const QString &path, const QString &root, QString *error);

// Writes bytes as the whole file at path, checked against the write root.
// On failure the old file is unchanged, *error gives the reason and *code
// the file error (QFileDevice::PermissionsError for a refused link).
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
    QFileDevice::FileError *code = nullptr);
