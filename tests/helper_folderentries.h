#pragma once

// What a folder holds, all the way down, hidden names too: each entry's path
// and size, sorted. Two listings compare equal when nothing was made,
// removed or resized in it, which a refused command must leave so.

#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <QStringList>

inline QStringList FolderEntries(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        all << it.filePath() + u' ' + QString::number(it.fileInfo().size());
    }
    all.sort();
    return all;
}
