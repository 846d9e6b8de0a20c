#include "platform/programfolder.h"

#include "platform/livefile.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

static void initResourcesOutsideNamespace()
{
    Q_INIT_RESOURCE(resources);
}

void InitCoreResources()
{
    initResourcesOutsideNamespace();
}

namespace {
QMutex g_folderMutex;
QString g_folderCache;

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder.append(u'/');
    return folder;
}

QString findProgramFolder()
{
    const QString home = qEnvironmentVariable("QUORVEL_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return withSlash(QDir(home).absolutePath());
    }
    if (QCoreApplication::instance()) {
        const QString exeFolder = QCoreApplication::applicationDirPath();
        const QFileInfo config(exeFolder + QStringLiteral("/Config"));
        if (config.isDir() && config.isWritable())
            return withSlash(exeFolder);
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share/Quorvel");
    QDir().mkpath(data);
    SeedProgramFolder(data);
    return withSlash(data);
}
} // namespace

QString GetProgramFolder()
{
    QMutexLocker lock(&g_folderMutex);
    if (g_folderCache.isEmpty())
        g_folderCache = findProgramFolder();
    return g_folderCache;
}

bool IsProgramFolderFromEnvironment()
{
    return !qEnvironmentVariableIsEmpty("QUORVEL_HOME");
}

WriteFolder ProgramWriteFolder()
{
    return WriteFolder(GetProgramFolder(), QStringLiteral("程序文件夹"));
}

QString GetProgramIniPath()
{
    return GetProgramFolder() + QStringLiteral("quorvel.ini");
}

void ResetProgramFolder()
{
    QMutexLocker lock(&g_folderMutex);
    g_folderCache.clear();
}

bool SeedProgramFolder(const QString &folder)
{
    InitCoreResources();
    const QString root = QStringLiteral(":/defaults");
    bool ok = true;
    // The program folder is the author's own and its links are followed;
    // only a file that lies in the open project is held inside it.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = withSlash(folder) + source.mid(root.size() + 1);
        if (QFileInfo::exists(target))
            continue;
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(target).absolutePath())
            || !WriteFileAtomically(target, WriteRoot(), file.readAll()))
            ok = false;
    }
    return ok;
}

QStringList RemoveProgramFolderLeftovers(const QString &folder)
{
    // The program's own files only: a project kept here (Prj/) is cleared
    // as it opens. Config/ and zev/ are entered even when they are links to
    // the author's own folders; a file another instance is saving is held
    // by it and stays.
    return RemoveLeftovers(folder, { QStringLiteral("Config"), QStringLiteral("zev") }).problems;
}
