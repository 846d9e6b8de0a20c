/*
 * Appends the picture block to the book file: a head, a table with one record per picture, then
 * the picture bytes. The head and an empty table are written first to reserve their space, while
 * the bytes collect in a scratch file and the records fill in memory. Once both sources, script
 * rows and then tutoring rows, are through, the table is overwritten in place, the scratch data is
 * appended and the head is rewritten with the final length. A picture's id is its index in the
 * table, so missing pictures keep their slot.
 */
#include "bookgen/pictureblock.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/recordids.h"
#include "pageview/scriptqueries.h"
#include "platform/codec.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

#include <QByteArray>

#include <algorithm>

static_assert(kPictureBlockHeadSize == 20 && kPictureRecordSize == 32);

namespace {

// The checksum comes last because it runs over the finished fields, 20 / 4 = 5 words. The word at
// +16 is not set here and stays zero.
QByteArray PictureBlockHead(std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kPictureBlockHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("img"));
    PutU32(head, 8, size);
    PutU32(head, 12, count);
    StoreBlockChecksum(head, kPictureBlockHeadSize / 4);
    return head;
}

// Appends a picture file to the scratch file and fills the record's data
// fields (offset, size, extension, pixel size); false after logging a
// failed write. *why says why a picture that appended nothing could not be
// read.
bool StorePicture(GenerationContext &ctx, MediaScratchFile &scratch, std::uint32_t dataStart,
    QByteArray &records, int at, const QString &path, qint64 *appended, QString *why)
{
    // Taken before the append, which moves the scratch size on. With the block at 1000 and three
    // records, dataStart is 1000 + 20 + 96 = 1116; after a first file of 500 bytes the second gets
    // offset 1616.
    const std::uint32_t offset = dataStart + scratch.Size();
    if (!scratch.AppendFile(path, 0, appended, why))
        return ctx.Fail(QStringLiteral("写入图片临时文件出错! ") + scratch.ErrorString());
    // Added in 64 bits, since a 32-bit sum would wrap and pass. The test covers the end of the
    // file just appended, so the next call's offset still fits its field.
    if (quint64(dataStart) + scratch.Size() > 0xFFFFFFFFull)
        return ctx.Fail(QStringLiteral("书本数据超过4GB，无法生成!"));
    short width = 0;
    short height = 0;
    GetPictureSize(path, &width, &height);
    PutU32(records, at + PICTURE_RECORD_OFFSET, offset);
    PutU32(records, at + PICTURE_RECORD_SIZE, std::uint32_t(*appended));
    // The limit counts encoded bytes, not characters, so the cut follows the encoding.
    PutText(records, at + PICTURE_RECORD_EXT, 4,
        cp936::truncateBytes(cp936::encode(GetFileExtension(path, false)), 4));
    PutU16(records, at + PICTURE_RECORD_HEIGHT, std::uint16_t(height));
    PutU16(records, at + PICTURE_RECORD_WIDTH, std::uint16_t(width));
    return true;
}

// Stores the file once per key: a record of a file stored before takes all
// the earlier record's fields, and *appended is then -1. False after logging
// a failed write.
bool StorePictureOnce(GenerationContext &ctx, MediaScratchFile &scratch, std::uint32_t dataStart,
    QByteArray &records, int index, const QString &path, StoredFiles &stored, const QString &key,
    qint64 *appended, QString *why)
{
    const int at = index * kPictureRecordSize;
    *appended = -1;
    const int earlier = stored.Find(key);
    if (earlier >= 0) {
        // The copy is made at once, so the earlier record must already be complete, including what
        // the caller adds after storing.
        records.replace(
            at, kPictureRecordSize, records.mid(earlier * kPictureRecordSize, kPictureRecordSize));
        return true;
    }
    if (!StorePicture(ctx, scratch, dataStart, records, at, path, appended, why))
        return false;
    // An empty picture is remembered too, so its repeats count as stored before and its log line
    // appears once.
    stored.Remember(key, index);
    return true;
}

// What follows the line of an empty picture: why it could not be read, when
// that is known (something that is no file at its name, no right to read).
QString reason(const QString &why)
{
    return why.isEmpty() ? QString() : QStringLiteral(":%1").arg(why);
}

} // namespace

// Returns false on a failed write or a stop; a missing or empty picture is only logged. The block
// length is published at the very end, so it is set only after a complete run.
bool WritePictureBlock(GenerationContext &ctx, int step, ScriptRecordIds *ids)
{
    CScriptList &script = *ctx.snapshot.script;
    const QString &projectFolder = ctx.snapshot.projectFolder;
    const int rowCount = script.GetItemCount();
    // Rows without a picture keep -1. Cells with 2, 0 and 1 pictures give the ids 0, -1 and 2:
    // each row holds the id of its first picture.
    if (ids)
        ids->pictureId.assign(std::size_t(rowCount), -1);

    // The pictures of the converted tutoring rows follow the script's.
    const int scriptPictures = script.CountPicturesBefore(-1, false);
    // Fixes the table size before any row is read, so both loops below also stop at their share of
    // this count.
    const int count = scriptPictures + (ctx.tutor ? ctx.tutor->GetPictureId(-1, 0) : 0);
    const std::uint32_t blockStart = ctx.file.End();
    ctx.positions.lImage = blockStart;
    const std::uint32_t tableSize = std::uint32_t(count) * kPictureRecordSize;
    const std::uint32_t dataStart = blockStart + kPictureBlockHeadSize + tableSize;

    // A provisional head whose length covers only head and table, as the data size is not known
    // yet.
    if (!ctx.file.Append(PictureBlockHead(kPictureBlockHeadSize + tableSize, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("写入图片头出错!"));
    MediaScratchFile scratch;
    scratch.SetStopCheck(ctx.StopCheck());
    if (!scratch.Open(projectFolder, QString::fromUtf16(kMediaScratchName)))
        return ctx.Fail(QStringLiteral("创建临时文件失败! ") + scratch.ErrorString());
    QByteArray records(qsizetype(tableSize), '\0');
    if (!ctx.file.Append(records))
        return ctx.Fail(QStringLiteral("写入图片索引出错!"));

    StoredFiles stored;
    int index = 0;
    for (int row = 0; row < rowCount && index < scriptPictures; ++row) {
        if (ctx.Stopped())
            return false;
        const QString cell = script.GetItemText(row, SCRIPT_COL_PICTURE);
        if (cell.isEmpty())
            continue;
        script.CachePictureCount(row, index);
        if (ids)
            ids->pictureId[std::size_t(row)] = index;
        ctx.report.SetStatusText(QStringLiteral("正在处理第 %1 张图片").arg(index));

        // The items the script list counts, so that every block that refers
        // to a picture by its id finds the same one.
        const QStringList items = ParsePictureCell(cell).items;
        const bool single = items.size() < 2;
        for (int k = 0; k < items.size() && index < scriptPictures; ++k, ++index) {
            const QString &name = items.at(k);
            const int at = index * kPictureRecordSize;
            // A name that leads outside the folder gets an empty path without a lookup and is then
            // treated like a missing file.
            const QString path
                = IsNameOutsideFolder(name) ? QString() : GetImageFilePath(projectFolder, name);
            if (path.isEmpty()) {
                if (IsNameOutsideFolder(name))
                    ctx.report.Log(OutsideFolderMessage(name), -2);
                if (single) {
                    ctx.report.Log(QStringLiteral("图片文件: %1 不存在,第 %2 个图片索引,行号: %3 ")
                                       .arg(cell)
                                       .arg(index + 1)
                                       .arg(row),
                        -2);
                } else {
                    ctx.report.Log(QStringLiteral("图片文件 %1 不存在").arg(name), -2);
                }
                // A missing file is marked by kNoData, whereas an empty one has a real offset and
                // size 0. The loop still advances index, so later ids do not shift.
                PutU32(records, at + PICTURE_RECORD_OFFSET, kNoData);
                PutU32(records, at + PICTURE_RECORD_SIZE, 0);
                continue;
            }

            qint64 appended = 0;
            QString why;
            if (!StorePictureOnce(
                    ctx, scratch, dataStart, records, index, path, stored, path, &appended, &why))
                return false;
            // A repeat keeps the attributes and position copied from the earlier record; -1 sets
            // it apart from an empty file, which goes on below.
            if (appended < 0)
                continue;
            if (appended == 0) {
                if (single)
                    ctx.report.Log(
                        QStringLiteral("图片D为: %1 的语音").arg(cell) + reason(why), -1);
                else
                    ctx.report.Log(
                        QStringLiteral("图片ID为: %1 的语音为空").arg(name) + reason(why), -2);
            }
            int x = 0;
            int y = 0;
            if (!script.GetSpecialDataPos(row, &x, &y, k))
                x = y = 0;
            // Attributes belong to the row, so newly stored pictures of one cell share them, while
            // the position is looked up for each item k.
            PutU32(records, at + PICTURE_RECORD_ATTR, script.GetRowPictureAttributes(row));
            PutU16(records, at + PICTURE_RECORD_X, std::uint16_t(x));
            PutU16(records, at + PICTURE_RECORD_Y, std::uint16_t(y));
        }
    }

    // Tutoring pictures lie in the source spreadsheet's export folder; one
    // file named twice is stored once, whatever folder and case it has.
    index = std::max(index, scriptPictures);
    // Kept apart from the script's map because the keys differ: full paths there, lower-case file
    // names here. Dog.PNG and dog.png therefore share one copy, but a script picture of the same
    // name does not.
    StoredFiles tutorStored;
    for (int t = 0; ctx.tutor && t < ctx.tutor->GetScriptRowCount() && index < count; ++t) {
        if (ctx.Stopped())
            return false;
        QStringList items;
        ctx.tutor->SplitCell(t, SCRIPT_COL_PICTURE, items);
        for (int k = 0; k < items.size() && index < count; ++k, ++index) {
            const QString &name = items.at(k);
            const int at = index * kPictureRecordSize;
            const QString path = CTutorList::GetPicturePath(ctx.tutorFolder, name);
            if (path.isEmpty()) {
                ctx.report.Log(QStringLiteral("(教辅)图片文件: %1 不存在!>>>注意!").arg(name), -2);
                PutU32(records, at + PICTURE_RECORD_OFFSET, kNoData);
                PutU32(records, at + PICTURE_RECORD_SIZE, 0);
                continue;
            }
            qint64 appended = 0;
            QString why;
            if (!StorePictureOnce(ctx, scratch, dataStart, records, index, path, tutorStored,
                    GetFileNameOfPath(path, true).toLower(), &appended, &why))
                return false;
            if (appended == 0)
                ctx.report.Log(
                    QStringLiteral("(教辅)图片ID为: %1 的语音为空").arg(name) + reason(why), -2);
        }
    }

    if (!scratch.Flush())
        return ctx.Fail(QStringLiteral("写入图片临时文件出错! ") + scratch.ErrorString());
    // The table goes over the zeros reserved earlier and has the same size, so the end of the file
    // does not move.
    if (!ctx.file.WriteAt(blockStart + kPictureBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("重新写入图片索引出错了"));
    ctx.report.SetStatusText(QStringLiteral("处理图片..."));
    qint64 data = 0;
    // The offsets in the records hold only if the data starts right behind the table, so nothing
    // else may be appended to the book file between the table and this call.
    if (!scratch.AppendTo(ctx.file, &data))
        return ctx.Fail(QStringLiteral("追加图片数据出错! ") + ctx.file.ErrorString());
    // Three records and 1500 data bytes give 20 + 96 + 1500 = 1616.
    const std::uint32_t size = kPictureBlockHeadSize + tableSize + std::uint32_t(data);
    if (!ctx.file.WriteAt(blockStart, PictureBlockHead(size, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("重新保存图片头文件出错!"));
    ctx.report.Log(QStringLiteral("完成图片块保存!"), step);
    ctx.positions.lImageLen = size;
    return true;
}
