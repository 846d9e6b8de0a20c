// Names from script cells as files of the project. Scripts are written on
// Windows, where names match in any letter case; here a name is looked up
// as written first, then without regard to case in a listing of its folder.

#include "base/helpers.h"
#include "script/scriptlist.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

struct FolderListing
{
    QDateTime modified;
    QDateTime listed;
    QHash<QString, QString> byFoldedName;
};

// A generation looks up thousands of names in a few folders; the listing of
// a folder is kept until the folder changes.
QString findInFolder(const QString &folder, const QString &name)
{
    static QMutex mutex;
    static QHash<QString, FolderListing> listings;

    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    const QFileInfo info(path);
    if (!info.isDir())
        return QString();
    const QDateTime modified = info.lastModified();

    const QMutexLocker lock(&mutex);
    FolderListing &listing = listings[path];
    auto relist = [&]() {
        listing.modified = modified;
        listing.listed = QDateTime::currentDateTime();
        listing.byFoldedName.clear();
        const QStringList entries = QDir(path).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &entry : entries)
            listing.byFoldedName.insert(entry.toCaseFolded(), entry);
    };
    bool fresh = false;
    if (!listing.modified.isValid() || listing.modified != modified) {
        relist();
        fresh = true;
    }
    const QString folded = name.toCaseFolded();
    QString found = listing.byFoldedName.value(folded);
    // File times are coarse: an entry made in the same tick as the folder's
    // last change leaves its time alone, so a listing taken that close to the
    // change is not trusted with a miss.
    if (found.isEmpty() && !fresh && listing.listed < modified.addMSecs(50)) {
        relist();
        found = listing.byFoldedName.value(folded);
    }
    return found;
}

} // namespace

QString ResolveScriptName(const QString &folder, const QString &name, bool *exists)
{
    if (exists)
        *exists = false;
    QString relative = name;
    relative.replace(u'\\', u'/');
    if (relative.isEmpty() || relative.startsWith(u'/') || QDir::isAbsolutePath(relative)
        || (relative.size() >= 2 && relative.at(1) == u':'))
        return QString();
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();

    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base.append(u'/');
    const QString asWritten = base + parts.join(u'/');
    if (FileExists(asWritten)) {
        if (exists)
            *exists = true;
        return asWritten;
    }

    QString current = base;
    // While every part so far was found as written, the last part as
    // written is the name just found missing: it is only looked up in the
    // listing.
    bool writtenSoFar = true;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const bool missingAsWritten = writtenSoFar && i + 1 == parts.size();
        const bool asIs = !missingAsWritten && FileExists(current + part);
        const QString found = asIs ? part : findInFolder(current, part);
        if (found.isEmpty())
            return asWritten;
        writtenSoFar = writtenSoFar && found == part;
        current += found;
        if (i + 1 < parts.size())
            current += u'/';
    }
    return current;
}
