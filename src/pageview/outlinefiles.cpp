/*
 * Maps a page number or picture path to its outline file and moves fixed-size outline records
 * between that file and memory. Reading splits the bytes into valid records, which the caller gets
 * to work with, and invalid ones kept raw with their file position. The keeping and guarded
 * writers parse the target's present content again and weave those raw records back in, so the
 * caller passes just its valid ones. The plain writer stores the given records alone and so drops
 * any raw ones.
 */
#include "pageview/outlinefiles.h"

#include "base/trtext.h"
#include "pageview/outlineprompter.h"
#include "pageview/pagepictures.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "script/scriptlist.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The picture's file name without its last extension; a '\' from a path read
// out of a file counts as a separator too.
QString PictureTitle(const QString &picturePath)
{
    // With neither separator both searches give -1, so the name starts at 0 and the whole string
    // is used.
    const qsizetype slash = std::max(picturePath.lastIndexOf(u'/'), picturePath.lastIndexOf(u'\\'));
    const QString name = picturePath.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

const QString CopySuffix = QStringLiteral(".tmp~");

// Mode 1 selects the test folder and extension; any other value gets the ordinary pair, so callers
// must reject modes they don't support.
QString OutlineFile(const QString &projectFolder, const QString &title, int mode)
{
    // The folder first, so that a new file goes into "OliFile/" when that is
    // how a Windows project spells it.
    const QString folder = ResolveScriptName(
        projectFolder, mode == 1 ? QStringLiteral("oliTest") : QStringLiteral("oliFile"));
    const QString name = title + (mode == 1 ? QStringLiteral(".olit") : QStringLiteral(".oli"));
    if (folder.isEmpty())
        return projectFolder + name;
    return FindFileNoCase(folder + u'/' + name);
}

QString CreateFailedText(const QString &path, int code)
{
    return Tr("创建%1文件失败(错误代号:%2)").arg(path).arg(code);
}

// The error text is set on failure only and joins the numeric code with the system's reason on a
// second line.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    QFileDevice::FileError code = QFileDevice::NoError;
    const bool written = WriteFileAtomically(path, WriteRoot(), bytes, &reason, &code);
    if (!written && error)
        *error = CreateFailedText(path, int(code)) + u'\n' + reason;
    return written;
}

} // namespace

// Page 7 gives "p007", page 0 "p000" and page -3 "f03". The widths are minimums, so page 1234
// gives "p1234". Widening to 64 bits before qAbs keeps the lowest int from overflowing.
QString OutlinePageTitle(int page)
{
    if (page < 0)
        return QStringLiteral("f%1").arg(qAbs(qint64(page)), 2, 10, QLatin1Char('0'));
    return QStringLiteral("p%1").arg(page, 3, 10, QLatin1Char('0'));
}

// Matches only the last path component regardless of case. When nothing matches, the path comes
// back as given, so it can still name a file about to be created.
QString FindFileNoCase(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return path;
    const QString found = ResolveScriptName(path.left(slash + 1), name);
    return found.isEmpty() ? path : found;
}

QString OutlineFileForPage(const QString &projectFolder, int page, int mode)
{
    if (mode != 0 && mode != 1)
        return QString();
    return OutlineFile(projectFolder, OutlinePageTitle(page), mode);
}

QString OutlineFileForImage(const QString &projectFolder, const QString &picturePath, int mode)
{
    const QString title = PictureTitle(picturePath);
    if (title.isEmpty())
        return QString();
    return OutlineFile(projectFolder, title, mode);
}

// A picture path takes precedence over the page number. Mode 2 is folded to 0 for the page lookup,
// which would otherwise return an empty path; the picture lookup already treats 2 like 0.
QString PageOutlineFile(
    const QString &projectFolder, int page, const QString &picturePath, int mode)
{
    if (!picturePath.isEmpty())
        return OutlineFileForImage(projectFolder, picturePath, mode);
    return OutlineFileForPage(projectFolder, page, mode == 2 ? 0 : mode);
}

QString MissingPagePictureText(int page, const QString &outlineFile, int records)
{
    return Tr("第 %1 页没有相应图片(picture/%2)!勾勒文件%3中的%4条勾勒数据照常保留")
        .arg(page)
        .arg(PagePictureFileName(page), outlineFile)
        .arg(records);
}

QString RecoveryCopyPath(const QString &outlinePath)
{
    return FindFileNoCase(outlinePath + CopySuffix);
}

// Inverse of RecoveryCopyPath. A path without the suffix, or consisting of nothing else, is
// returned unchanged, so callers may pass either kind of file.
QString OutlineFileOfCopy(const QString &path)
{
    if (path.size() > CopySuffix.size() && path.endsWith(CopySuffix, Qt::CaseInsensitive))
        return FindFileNoCase(path.left(path.size() - CopySuffix.size()));
    return path;
}

QString OutlineFileContent::problemText(const QString &path) const
{
    if (!isDamaged())
        return QString();
    QString text = Tr("勾勒文件%1已损坏:").arg(path);
    if (!keptRecords.isEmpty())
        text += Tr("%1条勾勒记录的类型或位置无效，不显示，保存时原样留在文件中原来的位置;")
                    .arg(keptRecords.size());
    if (trailingBytes > 0)
        text += Tr("文件末尾%1字节不足一条记录，已忽略，保存时不再写入;").arg(trailingBytes);
    return text + Tr("保存勾勒数据之前文件不会被改写。");
}

// Decides which records reach the editing lists: one failing here is held as raw bytes by
// ParseOutlineFile, not discarded.
bool IsValidOutlineRecord(const OutlineRecord &record)
{
    return record.geo.nType >= ShapeRectangle && record.geo.nType <= ShapePolygon
        && (record.nSide == LeftSide || record.nSide == RightSide);
}

OutlineFileContent ParseOutlineFile(const QByteArray &bytes)
{
    OutlineFileContent content;
    const qsizetype count = bytes.size() / OutlineRecord::Size;
    content.trailingBytes = int(bytes.size() % OutlineRecord::Size);
    content.records.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char *at = bytes.constData() + i * OutlineRecord::Size;
        const OutlineRecord record = OutlineRecord::fromBytes(at);
        // The stored index counts all records in the file, valid or not. With five records of
        // which 1 and 3 are invalid, records holds three entries and keptRecords holds indexes 1
        // and 3.
        if (IsValidOutlineRecord(record))
            content.records.append(record);
        else
            content.keptRecords.append({ int(i), QByteArray(at, OutlineRecord::Size) });
    }
    return content;
}

// Damaged content still counts as a successful read; false means the file could not be opened or
// read, and then content is untouched. An empty file yields no records.
bool ReadOutlineFile(const QString &path, OutlineFileContent *content, QString *error)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Tr("打开勾勒文件%1失败: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself, so without this check a partial read would pass for a
    // shorter file.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = Tr("读取勾勒文件%1失败: %2").arg(path, file.errorString());
        return false;
    }
    if (content)
        *content = ParseOutlineFile(bytes);
    return true;
}

QByteArray SerializeOutlineRecords(const QList<OutlineRecord> &records)
{
    // The buffer starts uninitialised, so toBytes has to fill all Size bytes of each record.
    QByteArray bytes(records.size() * OutlineRecord::Size, Qt::Uninitialized);
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].toBytes(bytes.data() + i * OutlineRecord::Size);
    return bytes;
}

// Kept records must be in ascending index order, as ParseOutlineFile produces them. Records A, B,
// C with kept ones at 1 and 3 give A, K1, B, K3, C. If only A remains, the result is A, K1, K3: a
// kept record moves forward rather than leaving a gap.
QByteArray SerializeOutlineFile(
    const QList<OutlineRecord> &records, const QList<KeptOutlineRecord> &kept)
{
    QByteArray bytes;
    bytes.reserve((records.size() + kept.size()) * OutlineRecord::Size);
    char record[OutlineRecord::Size];
    qsizetype next = 0;
    for (const KeptOutlineRecord &keptRecord : kept) {
        // The bytes written so far, divided by the record size, give the position the next record
        // will take.
        while (next < records.size() && bytes.size() / OutlineRecord::Size < keptRecord.index) {
            records[next++].toBytes(record);
            bytes.append(record, sizeof record);
        }
        // Cutting or zero-padding to exactly one record keeps everything after it aligned.
        QByteArray whole = keptRecord.bytes.left(OutlineRecord::Size);
        whole.append(QByteArray(OutlineRecord::Size - whole.size(), '\0'));
        bytes.append(whole);
    }
    while (next < records.size()) {
        records[next++].toBytes(record);
        bytes.append(record, sizeof record);
    }
    return bytes;
}

bool WriteOutlineFile(const QString &path, const QList<OutlineRecord> &records, QString *error)
{
    return WriteWholeFile(path, SerializeOutlineRecords(records), error);
}

bool WriteOutlineFileKeeping(
    const QString &path, const QList<OutlineRecord> &records, QString *error)
{
    // For a recovery copy the raw records come from the outline file it belongs to, not from the
    // previous copy.
    const QString source = OutlineFileOfCopy(path);
    OutlineFileContent content;
    // A file that does not exist yet has nothing to keep. One that exists but can't be read stops
    // the write, since its raw records would be lost.
    if (QFileInfo::exists(source)) {
        QString reason;
        if (!ReadOutlineFile(source, &content, &reason)) {
            if (error)
                *error = reason;
            return false;
        }
    }
    // Why it failed in the system's words, naming the file: the author is
    // told this, never an error code.
    return WriteFileAtomically(
        path, WriteRoot(), SerializeOutlineFile(records, content.keptRecords), error);
}

GuardedWrite WriteOutlineFileIfUnchanged(const QString &path, const QList<OutlineRecord> &records,
    const std::optional<DiskVersion> &expected, DiskVersion *written, QString *error)
{
    // The raw records are taken from the content handed to the callback, not from an earlier read.
    return WriteFileIfUnchanged(
        path, WriteRoot(), expected,
        [&records](const QByteArray &current) {
            return SerializeOutlineFile(records, ParseOutlineFile(current).keptRecords);
        },
        written, error);
}

// False covers both failure and a refused overwrite; after a refusal error is left unset. With ask
// set and no prompter, an existing destination counts as refused.
bool CopySingleFile(const QString &source, const QString &destination, bool ask,
    OutlinePrompter *prompter, QString *error)
{
    RegularFile in(source);
    const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    // The isOpen test tells an empty source, which is copied, from one that failed to open, as
    // both give empty bytes.
    if (!in.isOpen() || in.error() != QFileDevice::NoError) {
        if (error)
            *error = Tr("读取%1失败: %2").arg(source, in.errorString());
        return false;
    }
    if (ask && QFileInfo::exists(destination)) {
        if (!prompter
            || prompter->showMessage(destination + Tr("文件已存在，是否覆盖?"),
                   OutlinePrompter::YesNo | OutlinePrompter::IconInformation, Tr("提示"))
                != OutlinePrompter::IdYes)
            return false;
    }
    return WriteWholeFile(destination, bytes, error);
}
