/*
 * Reads and writes the book record, work state and tutoring paths of one project file. The path's
 * extension chooses the format: old projects go through a conversion, new ones are read directly,
 * and both end in the same record type. Nothing is cached between calls, so each read goes back to
 * the file. UpdateBookInfo builds on this by reading the current record, changing it and handing
 * it to WriteBookInfo.
 */
#include "project/projectfile.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/privateprofile.h"
#include "platform/regularfile.h"

#include <QFileInfo>

namespace {
// These names are part of the file format, so changing one would hide the values in existing
// projects. Old and new records share the section and differ by key.
const QString kSettings = QStringLiteral("设置");
const QString kBookInfoKey = QStringLiteral("书本信息");
const QString kOldBookInfoKey = QStringLiteral("我的书本");
const QString kWorkState = QStringLiteral("工程设置");

// A path read from the file, or where it is now under the project's folder;
// "" when it is nowhere. A NUL character ends every file name the system
// knows, so a name holding one is no path and never reaches the file system
// (which would only be told a broken name).
QString findAgain(const QString &path, const QString &projectFolder)
{
    // This test comes first so that such a name reaches neither FileExists nor the search. An
    // empty path is returned as it is, without a search.
    if (path.contains(QChar(u'\0')))
        return QString();
    if (path.isEmpty() || FileExists(path))
        return path;
    return FindFileUnderFolder(projectFolder, path);
}
} // namespace

ProjectFile::ProjectFile(const QString &path)
    : m_path(path)
{ }

bool ProjectFile::IsOldProjectPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(u"myprj", Qt::CaseInsensitive) == 0
        || suffix.compare(u"myp", Qt::CaseInsensitive) == 0;
}

int ProjectFile::ProjectKindOfPath(const QString &path)
{
    // Old extensions also fall to the point-read machine, which agrees with the device
    // ReadBookInfo gives a converted record.
    return QFileInfo(path).suffix().compare(u"uvprj", Qt::CaseInsensitive) == 0
        ? kProjectLearningComputer
        : kProjectPointReadMachine;
}

QString ProjectFile::ExtensionOfKind(int kind)
{
    return kind == kProjectLearningComputer ? QStringLiteral(".uvprj") : QStringLiteral(".zuz");
}

bool ProjectFile::readStruct(
    const QString &key, QByteArray *bytes, qsizetype size, QString *error) const
{
    const CIniFile ini(m_path);
    QString reason;
    const QFileInfo file(m_path);
    // Tested before the read so that a file that cannot be opened is not reported as one without a
    // record.
    if (!file.isFile() || !file.isReadable()) {
        reason = NotARegularFileText(m_path);
        if (reason.isEmpty())
            reason = QStringLiteral("文件不存在或无法读取");
    } else {
        bytes->resize(size);
        if (ini.GetStruct(kSettings, key, bytes->data(), size))
            return true;
        // The read has failed, and the raw text is fetched only to say why. A struct is stored as
        // two hex digits per byte plus one checksum byte, so a size of 10 needs 22 characters. A
        // text of 42 characters would be reported as 20 bytes where 10 are needed. With the right
        // length, the content itself must be bad.
        const QString stored = ini.GetString(kSettings, key);
        if (stored.isEmpty())
            reason = QStringLiteral("没有书本信息");
        else if (stored.size() != (size + 1) * 2)
            reason = QStringLiteral("书本信息长度不符(%1字节，应为%2字节)，可能是其他版本的工程")
                         .arg(stored.size() / 2 - 1)
                         .arg(size);
        else
            reason = QStringLiteral("书本信息已损坏(校验和不符)");
    }
    if (error)
        *error = QStringLiteral("打开书本工程失败!(%1)\n%2").arg(reason, m_path);
    return false;
}

bool ProjectFile::ReadOldBookInfo(OldBookInfo *old, QString *error) const
{
    QByteArray bytes;
    return readStruct(kOldBookInfoKey, &bytes, OldBookInfo::kSize, error) && old->fromBytes(bytes);
}

bool ProjectFile::ReadNewBookInfo(BookInfo *info, QString *error) const
{
    QByteArray bytes;
    return readStruct(kBookInfoKey, &bytes, BookInfo::kSize, error) && info->fromBytes(bytes);
}

bool ProjectFile::ReadBookInfo(
    BookInfo *info, QString *tutorScriptPath, QString *tutorSourcePath, QString *error) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (IsOldProjectPath(m_path)) {
        OldBookInfo old;
        if (!ReadOldBookInfo(&old, error))
            return false;
        // Converted into a local record, so a failed conversion leaves *info untouched. This
        // branch returns without setting the tutoring paths.
        BookInfo converted;
        QString why;
        if (!ConvertOldBookInfo(old, &converted, folder, OldBookConversion::Project, &why)) {
            if (error)
                *error = QStringLiteral("打开书本工程失败!(%1)\n%2").arg(why, m_path);
            return false;
        }
        *info = converted;
        info->nDevice = kProjectPointReadMachine;
        return true;
    }
    // The result is kept and returned last, so a caller may get tutoring paths together with
    // false.
    const bool ok = ReadNewBookInfo(info, error);
    // The tutoring paths are read whatever became of the record.
    const CIniFile ini(m_path);
    if (tutorScriptPath)
        *tutorScriptPath
            = findAgain(ini.GetString(QStringLiteral("书本"), QStringLiteral("教辅脚本")), folder);
    if (tutorSourcePath)
        *tutorSourcePath
            = findAgain(ini.GetString(QStringLiteral("教辅"), QStringLiteral("路径")), folder);
    return ok;
}

bool ProjectFile::WriteBookInfo(const BookInfo &info, QString *error) const
{
    CIniFile ini(m_path);
    const QByteArray bytes = info.toBytes();
    QString why;
    // The record is written as one struct under the new key, and why receives the cause when that
    // fails.
    if (PrivateProfile::writeTogether(
            m_path,
            [&] {
                return ini.WriteStruct(kSettings, kBookInfoKey, bytes.constData(), bytes.size());
            },
            &why))
        return true;
    const QString text = QStringLiteral("写入书本信息失败!\n%1").arg(why);
    // Also in the run log, where the author finds it afterwards.
    WriteMonthlyLog(text);
    if (error)
        *error = text;
    return false;
}

bool ProjectFile::UpdateBookInfo(
    const BookInfo &opened, const std::function<void(BookInfo &)> &change, QString *error) const
{
    BookInfo info;
    // No error is passed, because an unreadable record is not a failure here: opened replaces it
    // whole. Otherwise the file's record wins. If opened has a title A, the file has B and the
    // change sets another field, B is kept.
    if (IsOldProjectPath(m_path) || !ReadNewBookInfo(&info, nullptr))
        info = opened;
    // A text the record cannot hold whole is refused, never written cut:
    // the record, and the project file, stay as they were.
    const BookFieldCheck check;
    // The check object has to exist before the change runs, since it is asked for a refusal
    // afterwards. Testing it before WriteBookInfo is what keeps the file as it was.
    change(info);
    if (!check.Refusal().isEmpty()) {
        if (error)
            *error = check.Refusal();
        return false;
    }
    return WriteBookInfo(info, error);
}

ProjectWorkState ProjectFile::ReadWorkState() const
{
    const CIniFile ini(m_path);
    ProjectWorkState state;
    // The last argument is the value for a missing key, so a project without saved work state
    // starts with zeros.
    state.lastPage = ini.GetInt(kWorkState, QStringLiteral("最后页"), 0);
    state.workMode = ini.GetInt(kWorkState, QStringLiteral("勾勒模式"), 0);
    state.shape = ini.GetInt(kWorkState, QStringLiteral("勾勒形状"), 0);
    return state;
}

bool ProjectFile::WriteLastPage(int page, QString *error) const
{
    CIniFile ini(m_path);
    QString why;
    if (PrivateProfile::writeTogether(
            m_path, [&] { return ini.WriteInt(kWorkState, QStringLiteral("最后页"), page); }, &why))
        return true;
    const QString text = QStringLiteral("页码%1没有保存到工程文件:%2").arg(page).arg(why);
    WriteMonthlyLog(text);
    if (error)
        *error = text;
    return false;
}

bool ProjectFile::WriteWorkMode(int mode) const
{
    // There is no error text or log entry here; the returned false is the only sign of failure.
    CIniFile ini(m_path);
    return ini.WriteInt(kWorkState, QStringLiteral("勾勒模式"), mode);
}

QString ProjectFile::WhyTutorPathsNotStored(
    const QString &tutorScriptPath, const QString &tutorSourcePath)
{
    const QString place = QStringLiteral("工程文件");
    // The script path is checked even when it is empty. The source path is looked at only if the
    // script path passed, so one reason at most is given.
    QString why = CIniFile::WhyNotStored(QStringLiteral("教辅脚本路径"), tutorScriptPath, place);
    if (why.isEmpty() && !tutorSourcePath.isEmpty())
        why = CIniFile::WhyNotStored(QStringLiteral("教辅表格路径"), tutorSourcePath, place);
    return why;
}

bool ProjectFile::WriteTutorPaths(
    const QString &tutorScriptPath, const QString &tutorSourcePath, QString *error) const
{
    // Checked before anything is written, so a path that does not fit leaves both stored values
    // alone.
    QString why = WhyTutorPathsNotStored(tutorScriptPath, tutorSourcePath);
    if (why.isEmpty()) {
        CIniFile ini(m_path);
        if (PrivateProfile::writeTogether(
                m_path,
                [&] {
                    // Both values go through one joint write. The source path is written even when
                    // empty, so a script without a workbook does not keep the path of an earlier
                    // one.
                    return ini.WriteString(
                               QStringLiteral("书本"), QStringLiteral("教辅脚本"), tutorScriptPath)
                        && ini.WriteString(
                            QStringLiteral("教辅"), QStringLiteral("路径"), tutorSourcePath);
                },
                &why))
            return true;
    }
    if (error)
        *error = why;
    return false;
}
