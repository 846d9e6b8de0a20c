#pragma once

// A folder whose path takes a given number of bytes, for the places whose
// size is counted in bytes.

#include <QString>

// A folder under base whose path, with its closing '/', takes bytes bytes
// (base in ASCII): made of names short enough for the file system; "" when
// base alone is too long.
inline QString folderOfBytes(const QString &base, qsizetype bytes)
{
    QString folder = base + u'/';
    qsizetype left = bytes - folder.toUtf8().size();
    while (left > 250) {
        folder += QString(200, u'p') + u'/';
        left -= 201;
    }
    return left >= 2 ? folder + QString(left - 1, u'q') + u'/' : QString();
}
