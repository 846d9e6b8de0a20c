/*
 * Writes the video block as a head, a table of fixed-size records and the clip data.
 * WriteVideoBlock reserves head and table in the book, copies the clips into a scratch file while
 * it fills the records in memory, then appends the scratch data and writes table and head again.
 * Record offsets are absolute book positions worked out before the data is in the book, so the
 * scratch content must land directly behind the table. One running index numbers the script's
 * clips first and the tutoring clips after them, and a clip without data still uses up its number.
 */
#include "bookgen/videoblock.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

#include <QByteArray>

#include <algorithm>

// The helpers below use literal field offsets that hold only for these sizes.
static_assert(kVideoBlockHeadSize == 32 && kVideoRecordSize == 32);

namespace {

// Used once with a provisional size and once with the final one; the checksum is stored last
// because it depends on the finished fields.
QByteArray VideoBlockHead(std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kVideoBlockHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("vdeo"));
    PutU32(head, 8, size);
    PutU32(head, 12, count);
    StoreBlockChecksum(head, kVideoBlockHeadSize / 4);
    return head;
}

// Clears the record, then marks the offset as absent and sets the four 16-bit fields at 12, 14, 16
// and 18 to 0xFFFF, which reads as -1.
void PutMissingClip(QByteArray &records, int index)
{
    const int at = index * kVideoRecordSize;
    records.replace(at, kVideoRecordSize, QByteArray(kVideoRecordSize, '\0'));
    PutU32(records, at, kNoData);
    for (int field = 12; field < 20; field += 2)
        PutU16(records, at + field, 0xFFFF);
}

// Fills bytes 8 to 23 only; the caller writes offset and size at 0 and 4. The extension is taken
// as four bytes by length, not up to a terminator.
void PutClipInfo(QByteArray &records, int index, const VideoClipInfo &info)
{
    const int at = index * kVideoRecordSize;
    PutU32(records, at + 8, info.dwKind);
    PutU16(records, at + 12, std::uint16_t(info.x));
    PutU16(records, at + 14, std::uint16_t(info.y));
    PutU16(records, at + 16, std::uint16_t(info.nWidth));
    PutU16(records, at + 18, std::uint16_t(info.nHeight));
    PutText(records, at + 20, 4, QByteArray(info.szExt, 4));
}

} // namespace

bool WriteVideoBlock(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    const std::uint32_t blockStart = ctx.positions.lVideo;
    // The videos of the converted tutoring rows follow the script's.
    const int scriptVideos = script.CountVideosBefore(-1);
    // Fixed before any clip is read, because the table's size decides where the data starts.
    const int count = scriptVideos + (ctx.tutor ? ctx.tutor->GetVideoId(-1, 0) : 0);

    if (!ctx.file.WriteAt(blockStart, VideoBlockHead(kVideoBlockHeadSize, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("视频块头文件写进出错!"));
    ctx.report.Log(QStringLiteral("视频索引数目: %1 ").arg(count), -1);

    MediaScratchFile scratch;
    scratch.SetStopCheck(ctx.StopCheck());
    const std::uint32_t tableSize = std::uint32_t(count) * kVideoRecordSize;
    QByteArray records(qsizetype(tableSize), '\0');
    // Without videos no scratch file is opened and no table is written, but the head is still
    // rewritten at the end.
    if (count == 0) {
        ctx.report.Log(QStringLiteral("点读脚本中没有视频块"), -2);
    } else {
        if (!scratch.Open(ctx.snapshot.projectFolder, QString::fromUtf16(kMediaScratchName)))
            return ctx.Fail(QStringLiteral("创建视频临时文件失败! ") + scratch.ErrorString());
        // Reserves the table's room, so that the later append of the clip data falls behind it.
        if (!ctx.file.WriteAt(blockStart + kVideoBlockHeadSize, records))
            return ctx.Fail(QStringLiteral("写入视频索引出错!"));

        // With blockStart 1000 and 3 records the data starts at 1000 + 32 + 96 = 1128; a clip
        // added when the scratch file holds 500 bytes gets offset 1628.
        const std::uint32_t dataStart = blockStart + kVideoBlockHeadSize + tableSize;
        StoredFiles stored;
        int index = 0;
        // The bound on index keeps script clips out of the records that belong to the tutoring
        // rows.
        for (int row = 0; row < script.GetItemCount() && index < scriptVideos; ++row) {
            if (ctx.Stopped())
                return false;
            ctx.report.SetStatusText(QStringLiteral("正在处理第 %1 个点读视频索引").arg(row + 1));
            const QString cell = script.GetItemText(row, SCRIPT_COL_VIDEO);
            if (cell.isEmpty())
                continue;
            // Every item the script list counts gets its own record, so
            // video ids agree with the counts.
            const QStringList items = CScriptList::SplitVideoCell(cell);
            // Chooses only the wording of the log lines; the records are filled the same way for
            // one item or several.
            const bool single = items.size() < 2;
            if (!single)
                ctx.report.Log(QStringLiteral("有多个视频文件: %1 ").arg(cell), -1);
            for (int k = 0; k < items.size() && index < scriptVideos; ++k, ++index) {
                const QString &name = items.at(k);
                // Checked before a path is built from the name. The item still takes a record,
                // since continue runs ++index and later ids must not shift.
                if (IsNameOutsideFolder(name)) {
                    ctx.report.Log(OutsideFolderMessage(name), -2);
                    PutMissingClip(records, index);
                    continue;
                }
                const QString path = script.GetVideoFilePath(name);
                if (path.isEmpty() || !FileExists(path)) {
                    // A missing clip is recorded as missing, whether its cell
                    // names one clip or several.
                    if (single)
                        ctx.report.Log(QStringLiteral("视频文件: %1 不存在!注意!")
                                           .arg(path.isEmpty() ? name : path),
                            -2);
                    else
                        ctx.report.Log(QStringLiteral("视频文件 %1 不存在").arg(name), -2);
                    PutMissingClip(records, index);
                    continue;
                }
                // A path already stored shares its data: the whole earlier record is copied,
                // placement and extension included, and nothing is appended.
                const int earlier = stored.Find(path);
                if (earlier >= 0) {
                    records.replace(index * kVideoRecordSize, kVideoRecordSize,
                        records.mid(earlier * kVideoRecordSize, kVideoRecordSize));
                    continue;
                }
                // Read before AppendFile, while the scratch size is still the place where this
                // clip will begin.
                const std::uint32_t offset = dataStart + scratch.Size();
                qint64 appended = 0;
                if (!scratch.AppendFile(path, 0, &appended))
                    return ctx.Fail(
                        QStringLiteral("写入视频临时文件出错! ") + scratch.ErrorString());
                // Summed in 64 bits because a 32-bit sum would wrap and pass; checking after each
                // append also keeps the next clip's offset within 32 bits.
                if (quint64(dataStart) + scratch.Size() > 0xFFFFFFFFull)
                    return ctx.Fail(QStringLiteral("书本数据超过4GB，无法生成!"));
                // An empty file is only logged: its record keeps a real offset with size 0, unlike
                // a missing clip's 0xFFFFFFFF.
                if (appended == 0) {
                    if (single)
                        ctx.report.Log(QStringLiteral("视频ID为: %1 为空").arg(cell), -2);
                    else
                        ctx.report.Log(QStringLiteral("视频文件 %1 大小为0").arg(path), -2);
                }
                PutU32(records, index * kVideoRecordSize, offset);
                PutU32(records, index * kVideoRecordSize + 4, std::uint32_t(appended));
                VideoClipInfo info;
                script.GetVideoClipInfo(&info, name);
                PutClipInfo(records, index, info);
                // Comes after the record is complete, as a later duplicate copies it whole.
                stored.Remember(path, index);
            }
        }
        // Tutoring sheets name no video files: every tutoring clip gets its
        // record without data.
        index = std::max(index, scriptVideos);
        // Tutoring ids begin at scriptVideos even if the script rows gave fewer clips; the records
        // skipped that way stay zero.
        for (int t = 0; ctx.tutor && t < ctx.tutor->GetScriptRowCount() && index < count; ++t) {
            if (ctx.Stopped())
                return false;
            ctx.report.SetStatusText(QStringLiteral("正在处理第 %1 个教辅视频索引").arg(t + 1));
            QStringList items;
            ctx.tutor->SplitCell(t, SCRIPT_COL_VIDEO, items);
            for (int k = 0; k < items.size() && index < count; ++k, ++index) {
                ctx.report.Log(
                    QStringLiteral("(教辅)视频文件(ID= %1 )不存在!注意!").arg(items.at(k)), -2);
                PutMissingClip(records, index);
            }
        }
        if (!scratch.Flush())
            return ctx.Fail(QStringLiteral("写入视频临时文件出错! ") + scratch.ErrorString());
    }

    ctx.report.SetStatusText(QStringLiteral("处理视频..."));
    qint64 data = 0;
    // The offsets in the records hold only if nothing else was appended to the book since the
    // table was reserved.
    if (!scratch.AppendTo(ctx.file, &data))
        return ctx.Fail(QStringLiteral("追加视频数据出错! ") + ctx.file.ErrorString());
    if (count > 0 && !ctx.file.WriteAt(blockStart + kVideoBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("重新写入视频索引头出错!"));
    // Three records and 500 bytes of clips give 32 + 96 + 500 = 628.
    const std::uint32_t size = kVideoBlockHeadSize + tableSize + std::uint32_t(data);
    if (!ctx.file.WriteAt(blockStart, VideoBlockHead(size, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("重新写入视频头错误"));
    ctx.positions.lVideoLen = size;
    return true;
}
