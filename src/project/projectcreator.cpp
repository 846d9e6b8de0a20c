/*
 * Turns a book record into a new project on disk. CreateProject checks the name, derives the
 * folder and file paths, refuses a taken name, makes the folders and writes the record last.
 * Because each step returns at the first failure, nothing is created until the name and paths have
 * passed. The path helpers are shared by the check for an existing project and by the creation, so
 * both look at the same place.
 */
#include "project/projectcreator.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/savefile.h"
#include "project/projectfile.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Longest name whose project file (name + ".uvprj") still fits the 255 bytes
// a Linux file name may take.
constexpr qsizetype kMaxNameBytes = 255 - 6;
} // namespace

const QStringList &ProjectCreator::ProjectSubFolders()
{
    static const QStringList folders {
        QStringLiteral("chn"),
        QStringLiteral("eng"),
        QStringLiteral("oliFile"),
        QStringLiteral("picture"),
        QStringLiteral("script"),
        QStringLiteral("oliTest"),
        QStringLiteral("smallPic"),
        QStringLiteral("tmp"),
        QStringLiteral("log"),
        QStringLiteral("cfg"),
        QStringLiteral("video"),
        QStringLiteral("data"),
    };
    return folders;
}

// The rules run in order and the first one broken supplies the text. Length is counted in UTF-8
// bytes, not characters: with a limit of 249, a name of 83 Chinese characters at 3 bytes each just
// fits and one of 84 is too long.
bool ProjectCreator::CheckFileName(const QString &name, QString *error)
{
    QString reason;
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    if (name.trimmed().isEmpty())
        reason = QStringLiteral("名字不能为空");
    else if (name == u"." || name == u"..")
        reason = QStringLiteral("名字不能是\"%1\"").arg(name);
    else if (std::any_of(name.cbegin(), name.cend(),
                 [](QChar c) { return c.unicode() < 0x20 || forbidden.contains(c); }))
        reason = QStringLiteral("名字不能含有 / \\ : * ? \" < > | 或控制字符");
    else if (!cp936::canEncode(name))
        reason = QStringLiteral("名字含有无法保存的字符");
    else if (name.toUtf8().size() > kMaxNameBytes)
        reason = QStringLiteral("名字太长");
    if (reason.isEmpty())
        return true;
    if (error)
        *error = reason;
    return false;
}

QString ProjectCreator::NewProjectFolder(const QString &programFolder, const QString &name)
{
    return JoinPath(programFolder, QStringLiteral("Prj/") + name + u'/');
}

QString ProjectCreator::BuildNewProjectPath(const QString &folder, const QString &name, int kind)
{
    return JoinPath(folder, name + ProjectFile::ExtensionOfKind(kind));
}

bool ProjectCreator::CreateProjectFolders(const QString &folder, QString *error)
{
    const QString base = JoinPath(folder, QString());
    // The empty first entry makes the project folder itself before its sub-folders. Names are
    // appended to base without a separator, so base has to end in a slash. A failure leaves the
    // folders already made.
    for (const QString &sub : QStringList { QString() } + ProjectSubFolders()) {
        if (!MakePathContained(base + sub, base, error))
            return false;
    }
    return true;
}

bool ProjectCreator::ProjectExists(const QString &programFolder, const QString &name, int kind)
{
    const QString folder = NewProjectFolder(programFolder, name);
    const QFileInfo file(BuildNewProjectPath(folder, name, kind));
    // exists() follows links and is false for a link whose target is gone, so isSymLink() catches
    // that case. The last test drops the closing slash, because a plain file is looked up without
    // one. A project of the other kind has another extension and does not count.
    return file.exists() || file.isSymLink()
        || QFileInfo(folder.chopped(1)).isFile(); // a file where the folder would go
}

bool ProjectCreator::CreateProject(
    const QString &programFolder, BookInfo *info, QString *projectFile, QString *error)
{
    const QString name = info->projectName();
    QString reason;
    if (!CheckFileName(name, &reason)) {
        if (error)
            *error = QStringLiteral("工程名\"%1\"不可用:%2").arg(name, reason);
        return false;
    }
    // Every other device value is treated as a point-read machine. This picks the file extension
    // only; info->nDevice is written as it stands.
    const int kind = info->nDevice == kProjectLearningComputer ? kProjectLearningComputer
                                                               : kProjectPointReadMachine;
    // cleanPath resolves dot parts before the prefix test. For a program folder /app, the name
    // "book" gives /app/Prj/book and passes, while ".." would give /app and fail. The slash added
    // to prj keeps a sibling such as /app/Prj2 from matching.
    const QString prj = QDir::cleanPath(JoinPath(programFolder, QStringLiteral("Prj")));
    const QString folder = NewProjectFolder(programFolder, name);
    // The checked name cannot climb out; this guards against what the name
    // check might miss.
    if (!QDir::cleanPath(folder).startsWith(prj + u'/')) {
        if (error)
            *error = QStringLiteral("工程名\"%1\"不可用").arg(name);
        return false;
    }
    if (ProjectExists(programFolder, name, kind)) {
        if (error)
            *error = QStringLiteral("书本已存在，请另起一个名字\n%1")
                         .arg(BuildNewProjectPath(folder, name, kind));
        return false;
    }
    // If this or the write below fails, the folders remain. They do not block another try, since
    // ProjectExists tests for the project file and accepts an existing folder.
    if (!CreateProjectFolders(folder, error))
        return false;
    const QString path = BuildNewProjectPath(folder, name, kind);
    info->nCreateStamp = BookInfo::kCreateStamp;
    if (!ProjectFile(path).WriteBookInfo(*info, error))
        return false;
    if (projectFile)
        *projectFile = path;
    return true;
}

// The folder names in the text repeat entries of ProjectSubFolders, so a renamed folder has to be
// changed in both places.
QString ProjectCreator::CopyInstructions(const QString &projectFolder, int kind)
{
    // Only a learning-computer book carries the small pictures; a
    // point-read-machine book never reads them, so the author is not sent to
    // make them.
    const QString smallPictures
        = kind == kProjectLearningComputer ? QStringLiteral("\n小图:./smallPic/") : QString();
    return QStringLiteral("复制图片以及语音到以下文件夹\n") + projectFolder
        + QStringLiteral("\n图片:./picture/") + smallPictures
        + QStringLiteral("\n中文语音:./chn/\n英文语音:./eng/");
}
