#include "project/projectleftovers.h"

#include "base/runlog.h"
#include "platform/folderlock.h"
#include "platform/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A regular file of the project's own folders, not a link.
constexpr QDir::Filters kPlainFiles
    = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot;

// An unfinished book, special-data package or dictionary: the last two are
// plain copies of what their files exist to scramble.
bool isUnfinishedOutput(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.((bin|cin|min|tia|spd)\\.part|dct\\.tmp~)$"));
    return pattern.match(fileName).hasMatch();
}

// The plain copy of a dictionary whose author gave it an extension of its
// own ("words.v2.tmp~"): the name alone may be the author's, so it counts
// only when it starts as every dictionary does.
bool isUnfinishedDictionary(const QFileInfo &file)
{
    if (!file.fileName().endsWith(QStringLiteral(".tmp~")) || file.size() < 16)
        return false;
    QFile plain(file.filePath());
    if (!plain.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = plain.read(16);
    return head.startsWith("head") && head.mid(8) == QByteArray("dic\0qzt\0", 8);
}

bool isGeneratorScratch(const QString &fileName)
{
    return fileName == u"临时书本.tin" || fileName == u"Temp.~" || fileName == u"data.tmp";
}

QStringList removeLeftovers(const QString &root)
{
    QStringList candidates;
    // Saves may have run in any folder of the project; links to folders are
    // not followed, so nothing outside is looked at.
    QDirIterator saves(root, kPlainFiles, QDirIterator::Subdirectories);
    while (saves.hasNext()) {
        const QString path = saves.next();
        if (IsSaveTemporaryName(saves.fileName()) && !IsSaveTemporaryInUse(path))
            candidates << path;
    }
    for (const QFileInfo &file : QDir(root).entryInfoList(kPlainFiles)) {
        if (isUnfinishedOutput(file.fileName()) || isUnfinishedDictionary(file))
            candidates << file.filePath();
    }
    const QFileInfo scratch(root + QStringLiteral("/tmp"));
    if (scratch.isDir() && !scratch.isSymLink()) {
        for (const QFileInfo &file : QDir(scratch.filePath()).entryInfoList(kPlainFiles)) {
            if (isGeneratorScratch(file.fileName()))
                candidates << file.filePath();
        }
    }
    QStringList removed;
    for (const QString &path : std::as_const(candidates)) {
        QString error;
        if (RemoveFileContained(path, root, &error))
            removed << path;
        else
            WriteMonthlyLog(error);
    }
    return removed;
}

} // namespace

QStringList RemoveProjectLeftovers(const QString &projectFolder)
{
    const QString root = QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath());
    if (projectFolder.isEmpty() || !QFileInfo(root).isDir())
        return {};
    QStringList removed;
    RunIfFolderAlone(root, [&] { removed = removeLeftovers(root); });
    return removed;
}
