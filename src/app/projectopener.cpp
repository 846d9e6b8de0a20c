#include "app/projectopener.h"

#include "base/helpers.h"
#include "pageview/outlinerecord.h"
#include "platform/sinks.h"
#include "project/projectcreator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace {

constexpr qsizetype kOldOutlineSize = 32;
// More front-matter pages than this is a damaged record, not a book.
constexpr int kMaxFrontPages = 999;

bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

// The outline record of an old 32-byte one: a rectangle whose box and two
// corners are the old box, main number only, not marked for display.
QByteArray convertOutlineRecord(const char *old, int mode)
{
    const auto field = [old](int index) { return qFromLittleEndian<qint32>(old + 4 * index); };
    OutlineRecord record;
    record.nNumber = quint32(field(0)) & 0xFFFF;
    record.geo.nType = ShapeRectangle;
    record.geo.nLeft = record.geo.nX1 = qint16(field(1));
    record.geo.nTop = record.geo.nY1 = qint16(field(2));
    record.geo.nRight = record.geo.nX2 = qint16(field(3));
    record.geo.nBottom = record.geo.nY2 = qint16(field(4));
    record.nSide = field(5) & 0xFF;
    record.nGridLeft = field(6);
    record.nGridTop = field(7);
    record.nMode = mode;
    record.bShow = 0;
    QByteArray bytes(OutlineRecord::Size, '\0');
    record.toBytes(bytes.data());
    return bytes;
}

bool copyWhole(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    QSaveFile target(to);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFile::NoError) {
            *error = source.errorString();
            return false;
        }
        target.write(chunk);
    }
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace

int ProjectOpener::ConvertOldOutlineFile(const QString &oldFile, int mode, QString *warning)
{
    const QFileInfo info(oldFile);
    const QString projectFolder
        = JoinPath(QFileInfo(info.absolutePath()).absolutePath(), QString());
    const QString target = projectFolder
        + (mode == 0 ? QStringLiteral("oliFile/") : QStringLiteral("oliTest/"))
        + info.completeBaseName() + (mode == 0 ? QStringLiteral(".oli") : QStringLiteral(".olit"));
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        *warning = QStringLiteral("勾勒文件已存在,未转换:%1").arg(target);
        return -1;
    }
    QFile source(oldFile);
    if (!source.open(QIODevice::ReadOnly)) {
        *warning = QStringLiteral("无法读取旧勾勒文件:%1(%2)").arg(oldFile, source.errorString());
        return -1;
    }
    QByteArray old = source.readAll();
    const qsizetype count = (old.size() + kOldOutlineSize - 1) / kOldOutlineSize;
    // A short trailing part is read as if the missing bytes were zero.
    old.resize(count * kOldOutlineSize, '\0');
    QByteArray converted;
    converted.reserve(count * OutlineRecord::Size);
    for (qsizetype i = 0; i < count; ++i)
        converted += convertOutlineRecord(old.constData() + i * kOldOutlineSize, mode);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(converted) != converted.size()
        || !file.commit()) {
        *warning = QStringLiteral("写入勾勒文件失败:%1(%2)").arg(target, file.errorString());
        return -1;
    }
    return int(count);
}

void ProjectOpener::RenamePagePictures(
    int n, const QString &folder, const QString &extension, QStringList *warnings)
{
    if (n <= 0)
        return;
    const QString base = JoinPath(folder, QString());
    const auto name = [&](int k) { return base + QString::asprintf("f%02d", k) + extension; };
    const auto temp = [&](int k) { return base + QString::asprintf("f%02d_t", k) + extension; };
    const QString pageZero = base + QStringLiteral("p000") + extension;

    // Every name the renaming passes through or ends on must be free, or a
    // file of the author's would be lost.
    QStringList taken;
    if (QFileInfo::exists(pageZero))
        taken << pageZero;
    for (int k = 1; k <= n; ++k) {
        if (QFileInfo::exists(temp(k)))
            taken << temp(k);
    }
    if (!taken.isEmpty()) {
        warnings->append(QStringLiteral("文件已存在,未更改%1的命名:%2")
                             .arg(base, taken.join(QStringLiteral(", "))));
        return;
    }
    for (int k = n; k >= 1; --k) {
        if (QFileInfo::exists(name(k)) && !QFile::rename(name(k), temp(k)))
            warnings->append(QStringLiteral("更改文件名失败:%1").arg(name(k)));
    }
    for (int k = n; k >= 1; --k) {
        const QString target = k == n ? pageZero : name(n - k);
        if (QFileInfo::exists(temp(k)) && !QFile::rename(temp(k), target))
            warnings->append(QStringLiteral("更改文件名失败:%1").arg(temp(k)));
    }
}

ProjectOpenResult ProjectOpener::OpenProject(
    const ProjectOpenRequest &request, ProjectOpenQuestions &questions, ProgressSink &progress)
{
    ProjectOpenResult result;
    QString path = QFileInfo(request.path).absoluteFilePath();
    const QString folder = JoinPath(QFileInfo(path).absolutePath(), QString());

    if (ProjectFile::IsOldProjectPath(path)) {
        const int kind = questions.AskConversionKind(path);
        if (kind != kProjectPointReadMachine && kind != kProjectLearningComputer) {
            result.cancelled = true;
            return result;
        }
        OldBookInfo old;
        if (!ProjectFile(path).ReadOldBookInfo(&old, &result.error))
            return result;
        const QString newPath
            = folder + QFileInfo(path).completeBaseName() + ProjectFile::ExtensionOfKind(kind);
        if (QFileInfo::exists(newPath)) {
            result.error = QStringLiteral("转换后的工程文件已存在,请直接打开它:\n%1").arg(newPath);
            return result;
        }
        if (!ProjectCreator::CreateProjectFolders(folder, &result.error))
            return result;
        BookInfo converted;
        ConvertOldBookInfo(old, &converted, folder);
        converted.nDevice = qint16(kind);
        if (!ProjectFile(newPath).WriteBookInfo(converted, &result.error))
            return result;
        path = newPath;
        result.converted = true;
        result.projectKind = kind;

        QStringList oldFiles[2];
        for (int mode = 0; mode < 2; ++mode) {
            const QDir dir(
                folder + (mode == 0 ? QStringLiteral("myrect") : QStringLiteral("myrect_test")));
            for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                oldFiles[mode] << dir.filePath(file);
        }
        progress.setRange(0, int(oldFiles[0].size() + oldFiles[1].size()));
        for (int mode = 0; mode < 2; ++mode) {
            for (const QString &file : std::as_const(oldFiles[mode])) {
                if (progress.isCancelled()) {
                    result.cancelled = true;
                    return result;
                }
                progress.step();
                progress.setText(QFileInfo(file).fileName());
                QString warning;
                if (ConvertOldOutlineFile(file, mode, &warning) < 0)
                    result.warnings << warning;
            }
        }
        const int frontPages = old.nPagesBeforeZero;
        if (frontPages > 0 && !QFileInfo::exists(folder + QStringLiteral("picture/p000.jpg"))
            && questions.AskRenamePictures()) {
            if (frontPages > kMaxFrontPages) {
                result.warnings
                    << QStringLiteral("0页之前的页数(%1)不合理,未更改图片命名").arg(frontPages);
            } else {
                RenamePagePictures(frontPages, folder + QStringLiteral("picture/"),
                    QStringLiteral(".jpg"), &result.warnings);
                RenamePagePictures(frontPages, folder + QStringLiteral("oliFile/"),
                    QStringLiteral(".oli"), &result.warnings);
                RenamePagePictures(frontPages, folder + QStringLiteral("oliTest/"),
                    QStringLiteral(".olit"), &result.warnings);
            }
        }
    } else {
        result.projectKind = ProjectFile::ProjectKindOfPath(path);
    }
    if (progress.isCancelled()) {
        result.cancelled = true;
        return result;
    }

    const ProjectFile project(path);
    BookInfo info;
    if (!project.ReadBookInfo(
            &info, &result.tutorScriptPath, &result.tutorSourcePath, &result.error))
        return result;

    // The hooked script moves into the project's own script folder, so that
    // the project folder holds everything the book needs.
    QString script = info.scriptPath();
    const QString scriptName = GetFileNameOfPath(script, true);
    const bool usableName = !scriptName.isEmpty() && scriptName != u"." && scriptName != u"..";
    const QString scriptTarget = folder + QStringLiteral("script/") + scriptName;
    if (usableName && QFileInfo(script).isFile()) {
        if (!samePath(scriptTarget, script)) {
            QString error;
            if (copyWhole(script, scriptTarget, &error)) {
                script = scriptTarget;
                info.setScriptPath(script);
                QString writeError;
                if (!project.WriteBookInfo(info, &writeError))
                    result.warnings << writeError;
            } else {
                result.warnings
                    << QStringLiteral("复制脚本到工程的script文件夹失败:%1(%2)").arg(script, error);
            }
        }
    } else if (script.contains(u"script\\") || script.contains(u"script/")) {
        script = usableName ? scriptTarget : QString();
    }
    info.setScriptPath(script);

    if (request.readState) {
        result.state = project.ReadWorkState();
        result.stateRead = true;
    }
    info.nDevice = qint16(result.projectKind);
    result.bookInfo = info;
    result.scriptPath = info.scriptPath();
    result.projectFile = path;
    result.projectFolder = folder;
    result.ok = true;
    return result;
}
