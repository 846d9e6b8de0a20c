#pragma once

// What a folder holds, all the way down, hidden names too: each file with
// its bytes, each folder and anything else by its name. Two snapshots
// compare equal when nothing in it was made, removed or written, which a
// refused command must leave so, even a write of the same size.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

inline QMap<QString, QByteArray> FolderBytes(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries[path]
            = it.fileInfo().isFile() && !it.fileInfo().isSymLink() && file.open(QIODevice::ReadOnly)
            ? file.readAll()
            : QByteArrayLiteral("<not a file>");
    }
    return entries;
}
