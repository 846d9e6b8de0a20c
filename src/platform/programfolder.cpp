#include "platform/programfolder.h"

#include "platform/livefile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/setasidefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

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
QString g_folderProblem; // found with the folder
bool g_noHome = false; // neither $HOME nor the account names a home folder

// The home folder the user's account names, as the system's own programs
// find it where $HOME is unset; "" when there is no account or it names
// none.
QString accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry;
    struct passwd *found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
        && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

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

// Why no file can be made or renamed in the folder, or "". Root may write
// whatever the mode says, and so may the writes then. A folder that may not
// even be entered is said to be one: its right to write would not help.
QString unwritableText(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::faccessat(AT_FDCWD, name.constData(), X_OK, AT_EACCESS) != 0)
        return errno == EACCES ? QStringLiteral("没有进入这个文件夹的权限")
                               : SystemErrorText(errno);
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return SystemErrorText(errno);
    return QString();
}

// The system's word for a full disk when the disk of the folder has no
// room left for this user (root may use what is kept back for it), or no
// file can be made there any more; "" otherwise. Each file the start writes
// would fail for this one reason.
QString fullDiskText(const QString &folder)
{
    struct statvfs space;
    if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0)
        return QString();
    const bool root = ::geteuid() == 0;
    const bool noBlocks = space.f_blocks > 0 && (root ? space.f_bfree : space.f_bavail) == 0;
    const bool noFiles = space.f_files > 0 && (root ? space.f_ffree : space.f_favail) == 0;
    return noBlocks || noFiles ? SystemErrorText(ENOSPC) : QString();
}

// Makes the folder where it is missing; why it cannot keep the program's
// files (what stands in its place or on the way to it, that it cannot be
// made, or that nothing can be made in it), or "" when it can.
QString makeUsable(const QString &folder)
{
    // What stands in its place, or in the place of a folder on the way to
    // it, is named as what it is: nothing can be made there.
    if (const QString instead = StandingInstead(folder); !instead.isEmpty())
        return instead;
    QString why;
    if (!MakePathContained(folder, WriteFolder(), &why))
        return why;
    if (const QString denied = unwritableText(folder); !denied.isEmpty())
        return denied;
    return fullDiskText(folder);
}

// What stands where the folder of some default files belongs, when
// nothing can be made there: a link to nothing, named with where it leads
// (nothing is made where it points), or whatever the walk to it finds
// that is no folder. "" for a folder, or nothing yet.
QString standingAtHolder(const QString &holder)
{
    if (!DanglingLinkText(holder).isEmpty()) {
        const QString end = RealPlace(holder);
        return QStringLiteral("%1 是一个链接，它指向的%2 不存在")
            .arg(QDir::toNativeSeparators(holder),
                QDir::toNativeSeparators(end.isEmpty() ? QFileInfo(holder).symLinkTarget() : end));
    }
    return StandingInstead(holder);
}

QString unusableText(const QString &folder, const QString &why)
{
    return QStringLiteral("程序文件夹%1无法使用:%2。程序照常运行，"
                          "但存放在这个文件夹中的设置和运行日志这次都无法保存")
        .arg(QDir::toNativeSeparators(folder), why);
}

// The folder, and in *problem why it cannot keep the program's files.
QString findProgramFolder(QString *problem)
{
    const QString home = qEnvironmentVariable("QUORVEL_HOME");
    if (!home.isEmpty()) {
        const QString folder = QDir(home).absolutePath();
        if (const QString why = makeUsable(folder); !why.isEmpty())
            *problem = unusableText(folder, why);
        return withSlash(folder);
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
    data = QDir::cleanPath(data);
    if (g_noHome) {
        // Nothing is made: there is no folder of the user's to make it in.
        *problem = QStringLiteral("找不到用户的主文件夹:没有设置环境变量HOME，用户账户中也没有"
                                  "登记主文件夹。程序照常运行，但程序的设置和运行日志这次都"
                                  "无法保存;用环境变量HOME或QUORVEL_HOME指定一个文件夹，"
                                  "下次即可保存");
        return withSlash(data);
    }
    if (const QString why = makeUsable(data); !why.isEmpty()) {
        *problem = unusableText(data, why);
        return withSlash(data);
    }
    // Whatever cannot be seeded is seeded again, and told, as the program
    // starts.
    SeedProgramFolder(data);
    return withSlash(data);
}

void findOnce()
{
    if (g_folderCache.isEmpty()) {
        g_folderProblem.clear();
        g_folderCache = findProgramFolder(&g_folderProblem);
    }
}
} // namespace

QString GetProgramFolder()
{
    QMutexLocker lock(&g_folderMutex);
    findOnce();
    return g_folderCache;
}

QString ProgramFolderProblem()
{
    QMutexLocker lock(&g_folderMutex);
    findOnce();
    return g_folderProblem;
}

bool UseAccountHomeWhereUnset()
{
    QMutexLocker lock(&g_folderMutex);
    if (!qEnvironmentVariableIsEmpty("HOME")) {
        // Still none when the place of nowhere set below is what it names.
        g_noHome = g_noHome && qgetenv("HOME") == "/dev/null";
        return !g_noHome;
    }
    const QString home = accountHome();
    g_noHome = home.isEmpty();
    // Without a home, Qt's folders are made below a device, where nothing
    // can be made, never in the root folder.
    qputenv("HOME", g_noHome ? QByteArray("/dev/null") : QFile::encodeName(home));
    g_folderCache.clear();
    g_folderProblem.clear();
    return !g_noHome;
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
    g_folderProblem.clear();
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
    // A folder that cannot be made (something else at its name), or made
    // files in, is said once, not once for every file it should hold.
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
                fail(notAFile + QStringLiteral("，默认数据文件没有写入"));
            continue;
        }
        QFile file(source);
        QString why;
        const QString holder = QFileInfo(target).absolutePath();
        if (unmade.contains(holder)) {
            fail(QString());
        } else if (!file.open(QIODevice::ReadOnly)) {
            fail(file.errorString());
        } else if (const QString standing = standingAtHolder(holder); !standing.isEmpty()) {
            unmade.insert(holder);
            fail(standing + QStringLiteral("，其中的默认数据文件没有写入"));
        } else if (!MakePathContained(holder, inside, &why)) {
            unmade.insert(holder);
            fail(why);
        } else if (const QString denied = unwritableText(holder); !denied.isEmpty()) {
            unmade.insert(holder);
            fail(QStringLiteral("文件夹%1无法写入(%2)，其中的默认数据文件没有写入")
                     .arg(QDir::toNativeSeparators(holder), denied));
        } else if (!WriteFileAtomically(target, heldIn(holder, inside), file.readAll(), &why)) {
            fail(why);
        }
    }
    return ok;
}

bool SeedProgramFolderAtStart(QStringList *problems)
{
    const QString folder = GetProgramFolder();
    QStringList found;
    const bool seeded = SeedProgramFolder(folder, &found);
    // A disk the seeding filled (the defaults that failed found no room),
    // or left with no room: whatever the start writes next fails for that
    // one reason, which is told once instead of file by file.
    if (const QString full = fullDiskText(folder); !full.isEmpty()) {
        QMutexLocker lock(&g_folderMutex);
        if (g_folderProblem.isEmpty())
            g_folderProblem = unusableText(QDir::cleanPath(folder), full);
        return seeded;
    }
    if (problems)
        *problems << found;
    return seeded;
}

QStringList RemoveProgramFolderLeftovers(const QString &folder, QStringList *setAside)
{
    // The program's own files only: a project kept here (Prj/) is cleared
    // as it opens. Config/ and zev/ are entered even when they are links to
    // the author's own folders; a file another instance is saving is held
    // by it and stays.
    const QStringList subfolders { QStringLiteral("Config"), QStringLiteral("zev") };
    QStringList problems = RemoveLeftovers(folder, subfolders).problems;
    const SetAsideJudgement judged = JudgeSetAsideFiles(folder, subfolders);
    problems << judged.problems;
    if (setAside) {
        for (const SetAsideFile &file : judged.kept)
            *setAside << SetAsideText(file);
    }
    return problems;
}
