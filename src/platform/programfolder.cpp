#include "platform/programfolder.h"

#include "platform/livefile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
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

// The folder a file of the program folder must stay inside: the program
// folder, or, where Config/ or zev/ is a link to the author's own folder
// elsewhere, that folder.
WriteFolder heldIn(const QString &holder, const WriteFolder &programFolder)
{
    const QString real = RealPlace(holder);
    const QString top = RealPlace(programFolder.path);
    if (real.isEmpty() || top.isEmpty() || real == top || LiesInside(real, top))
        return programFolder;
    return WriteFolder(real, programFolder.name);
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

bool SeedProgramFolder(const QString &folder, QStringList *problems)
{
    InitCoreResources();
    const QString root = QStringLiteral(":/defaults");
    // The files are the program's own: by the one rule a link at one of
    // their names may lead to a file in the folder that holds them, never
    // out of it, and nothing is made where a link out or a dangling one
    // points. What is there already, whatever it is, stays as it is.
    const WriteFolder inside(withSlash(folder), QStringLiteral("程序文件夹"));
    bool ok = true;
    const auto fail = [&](const QString &why) {
        ok = false;
        if (problems && !why.isEmpty())
            problems->append(why);
    };
    // A folder that cannot be made (something else at its name) is said
    // once, not once for every file it should hold.
    QSet<QString> unmade;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = withSlash(folder) + source.mid(root.size() + 1);
        if (QFileInfo::exists(target)) {
            // Read the checked way later on; what is no file is named here,
            // where it stands in place of a default.
            const QString notAFile = NotARegularFileText(target);
            if (!notAFile.isEmpty())
                fail(notAFile + QStringLiteral(",默认数据文件没有写入"));
            continue;
        }
        QFile file(source);
        QString why;
        const QString holder = QFileInfo(target).absolutePath();
        if (unmade.contains(holder)) {
            fail(QString());
        } else if (!file.open(QIODevice::ReadOnly)) {
            fail(file.errorString());
        } else if (!MakePathContained(holder, inside, &why)) {
            unmade.insert(holder);
            fail(why);
        } else if (!WriteFileAtomically(target, heldIn(holder, inside), file.readAll(), &why)) {
            fail(why);
        }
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
