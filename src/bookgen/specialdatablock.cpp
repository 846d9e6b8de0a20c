/*
 * Writes the special-data block of a book: a head, a table with one entry per script row whose
 * special cell is filled, and the payloads the entries point to. The table goes out as zeros
 * first, to reserve its place, while payloads collect in a scratch file and the entries are
 * completed in memory. Then the finished table overwrites the zeros, the scratch file is appended,
 * and the head is rewritten with the final size. Entries and payloads hold absolute positions
 * built from the text, voice and picture block positions, so those must be set before this runs.
 */
#include "bookgen/specialdatablock.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/textblock.h"
#include "bookgen/voiceblock.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"
#include "script/tutorlist.h"

#include <QByteArray>

// The code below writes fields at literal byte offsets, so a changed size has to stop the build
// here.
static_assert(kSpecialDataHeadSize == 20 && kSpecialDataEntrySize == 32);
static_assert(kRecognitionRecordSize == 52 && kEggHeadSize == 32 && kItemRangeEntrySize == 32
    && kTutorEntrySize == 32);

namespace {

constexpr std::uint32_t kAttrDataFile = 0x14; // "art", "color"
constexpr std::uint32_t kAttrRecognition = 0xF00; // sreg, creg, preg, kreg
constexpr std::uint32_t kAttrRecognitionToo = 0xA9; // kok, rhythm, line, wreg
constexpr std::uint32_t kAttrEgg = 0x40;
constexpr std::uint32_t kAttrTutor = 0x1000;
constexpr std::uint32_t kAttrCed = 0x20000;

// More groups than any concert has; a larger "num" is a slip of the pen that
// would make the payload gigabytes long.
constexpr int kMaxEggGroups = 0xFFFF;

// Builds the 20-byte head. The checksum is stored last, once the count and size are in place, so a
// changed size needs a whole new head; Write therefore calls this twice.
QByteArray SpecialDataHead(std::uint32_t count, std::uint32_t size)
{
    QByteArray head(kSpecialDataHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("game"));
    PutU32(head, 8, count);
    PutU32(head, 12, size);
    StoreBlockChecksum(head, kSpecialDataHeadSize / 4);
    return head;
}

class SpecialDataWriter
{
public:
    // The script's own project folder wins over the snapshot's. The trailing slash lets dataFile
    // cut the folder off a path and keep a bare relative name.
    explicit SpecialDataWriter(GenerationContext &ctx)
        : m_ctx(ctx)
        , m_script(*ctx.snapshot.script)
        , m_dataFolder(JoinPath(m_script.ProjectFolder().isEmpty() ? ctx.snapshot.projectFolder
                                                                   : m_script.ProjectFolder(),
                           QStringLiteral("data"))
              + u'/')
    { }

    bool Write(int step);

private:
    bool writeRow(int row, int entry);
    bool dataFile(const SpecialData &special, int entry);
    QByteArray recognition(int row) const;
    QByteArray egg(int row, const SpecialData &special);
    QByteArray tutorEntries(int row, const SpecialData &special, int *count) const;
    bool appendPayload(int entry, const QByteArray &payload, const QString &failure);
    std::uint32_t firstVoiceRecord(int row) const
    {
        return VoiceRecordFileOffset(m_ctx.positions.lVoice, m_script.CountVoicesBefore(row));
    }

    GenerationContext &m_ctx;
    // Must stay declared above m_dataFolder, whose initializer reads it: members are initialized
    // in declaration order.
    CScriptList &m_script;
    QString m_dataFolder;
    MediaScratchFile m_scratch;
    // The entry table in memory, changed in place by row handlers and written to the book once all
    // rows are done.
    QByteArray m_entries;
    // Book file position of the first payload byte. With the block at 1000 and two entries it is
    // 1000 + 20 + 64 = 1084.
    std::uint32_t m_dataStart = 0;
    // Maps a data file's path to the entry that first stored it, so a file named by several rows
    // is saved once.
    StoredFiles m_stored;
};

// Adds a payload to the scratch file and records its position and size in the entry. The position
// is taken before the append, while the scratch size still marks where the payload will begin.
bool SpecialDataWriter::appendPayload(int entry, const QByteArray &payload, const QString &failure)
{
    const int at = entry * kSpecialDataEntrySize;
    PutU32(m_entries, at, m_dataStart + m_scratch.Size());
    PutU32(m_entries, at + 4, std::uint32_t(payload.size()));
    if (!m_scratch.Append(payload))
        return m_ctx.Fail(failure + u' ' + m_scratch.ErrorString());
    return true;
}

// Stores the file a row names as its payload. An empty or refused name still counts as success:
// the entry keeps the "no data" position and zero size from writeRow, and generation goes on.
bool SpecialDataWriter::dataFile(const SpecialData &special, int entry)
{
    if (special.strFile.isEmpty())
        return true;
    // "file=" names a file of the project's data/ folder (the script list
    // puts that folder in front); a name that would lead out of it is
    // refused.
    const QString name = special.strFile.startsWith(m_dataFolder)
        ? special.strFile.mid(m_dataFolder.size())
        : special.strFile;
    if (IsNameOutsideFolder(name)) {
        m_ctx.report.Log(OutsideFolderMessage(name), -2);
        return true;
    }
    const QString path = ResolveScriptName(m_dataFolder, name);
    const int at = entry * kSpecialDataEntrySize;
    const int earlier = m_stored.Find(path);
    if (earlier >= 0) {
        // The 12 bytes are the position, the size and the mask at offset 8; the fields from offset
        // 12 on stay this row's own.
        m_entries.replace(at, 12, m_entries.mid(earlier * kSpecialDataEntrySize, 12));
        return true;
    }
    const std::uint32_t offset = m_dataStart + m_scratch.Size();
    qint64 appended = 0;
    if (!m_scratch.AppendFile(path, 0, &appended))
        return m_ctx.Fail(QStringLiteral("写入特殊数据临时文件出错! ") + m_scratch.ErrorString());
    // Positions are 32-bit, so the sum is made in 64 bits, where it cannot wrap round and slip
    // past the limit.
    if (quint64(m_dataStart) + m_scratch.Size() > 0xFFFFFFFFull)
        return m_ctx.Fail(QStringLiteral("书本数据超过4GB，无法生成!"));
    // A file that gave no bytes is only logged. It is still remembered, so another row naming it
    // reuses the entry without a second message.
    if (appended == 0)
        m_ctx.report.Log(path, -1);
    PutU32(m_entries, at, offset);
    PutU32(m_entries, at + 4, std::uint32_t(appended));
    m_stored.Remember(path, entry);
    return true;
}

// Builds the fixed record of a recognition row. Offset 0 takes the number of text items above the
// row, an index, while the voice and picture fields take file positions, or the "no data" mark
// where the row has none.
QByteArray SpecialDataWriter::recognition(int row) const
{
    QByteArray record(kRecognitionRecordSize, '\0');
    PutU32(record, 0, std::uint32_t(m_script.CountItemsBefore(SCRIPT_COL_TEXT, row)));
    int offset = 0;
    int count = 0;
    // A note row whose notes name no sound has no voice record to point at.
    if (m_script.GetVoiceTableEntry(row, &offset, &count) && count > 0) {
        PutU16(record, 6, std::uint16_t(count));
        PutU32(record, 8, m_ctx.positions.lVoice + std::uint32_t(offset));
    } else {
        PutU32(record, 8, kNoData);
    }
    if (m_script.GetPictureTableEntry(row, &offset, &count)) {
        PutU32(record, 12, m_ctx.positions.lImage + std::uint32_t(offset));
        PutU32(record, 16, std::uint32_t(count));
    } else {
        PutU32(record, 12, kNoData);
    }
    return record;
}

// Builds the head and one 32-byte range entry per group; num=3 gives 32 + 3 * 32 = 128 bytes. A
// count out of range is logged and clamped, which holds the payload to at most 2 MiB.
QByteArray SpecialDataWriter::egg(int row, const SpecialData &special)
{
    int groups = special.nNum;
    if (groups < 0 || groups > kMaxEggGroups) {
        m_ctx.report.Log(QStringLiteral("点读脚本第 %1 行: 彩蛋组数 num=%2 无效，按 %3 组保存")
                             .arg(row)
                             .arg(special.nNum)
                             .arg(groups < 0 ? 0 : kMaxEggGroups),
            -2);
        groups = groups < 0 ? 0 : kMaxEggGroups;
    }
    int offset = 0;
    int count = 0;
    const std::uint32_t firstPicture = m_script.GetPictureTableEntry(row, &offset, &count)
        ? m_ctx.positions.lImage + std::uint32_t(offset)
        : kNoData;
    // Group ranges are relative to the row's own first picture and first voice, so these two
    // positions are the base for each group below.
    const std::uint32_t firstVoice = firstVoiceRecord(row);

    QByteArray payload(kEggHeadSize + qsizetype(groups) * kItemRangeEntrySize, '\0');
    PutU32(payload, 0, firstPicture);
    PutU32(payload, 4, std::uint32_t(groups));
    for (int group = 0; group < groups; ++group) {
        const int at = kEggHeadSize + group * kItemRangeEntrySize;
        ItemRange range;
        // A group without ranges keeps its slot, with both positions marked empty and both counts
        // zero, so later groups stay at their index.
        if (!m_script.GetGroupItemRanges(row, &range, group)) {
            PutU32(payload, at, kNoData);
            PutU32(payload, at + 8, kNoData);
            continue;
        }
        PutU32(payload, at,
            range.nPictureCount > 0 ? firstPicture + std::uint32_t(range.nPictureOffset) : kNoData);
        PutU32(payload, at + 4, std::uint32_t(range.nPictureCount));
        PutU32(payload, at + 8,
            range.nVoiceCount > 0 ? firstVoice + std::uint32_t(range.nVoiceOffset) : kNoData);
        PutU32(payload, at + 12, std::uint32_t(range.nVoiceCount));
    }
    return payload;
}

// Builds the tutoring entries of a row, one per item of mapLines, or a single one for the
// paragraph range when mapLines is empty. The caller stores the count in the table entry, so it
// must match the entries returned.
QByteArray SpecialDataWriter::tutorEntries(int row, const SpecialData &special, int *count) const
{
    bool itemT = false;
    bool itemTutor = false;
    for (const QString &item : scripttext::splitItems(
             scripttext::lowerAscii(m_script.GetItemText(row, SCRIPT_COL_ATTR)), { u',', u';' })) {
        itemT = itemT || item == u"t";
        itemTutor = itemTutor || item == u"tutor";
    }
    // Set only when the attribute cell lists both "t" and "tutor" as whole items; of the entries
    // below, only those with key 0 carry it.
    const std::uint32_t tutorAttr = itemT && itemTutor ? 1 : 0;

    *count = std::max<int>(1, int(special.mapLines.size()));
    QByteArray entries(qsizetype(*count) * kTutorEntrySize, '\0');
    // A text analysis points into the converted tutoring rows; without them
    // no lesson is found and the entry stays zero, as the analysis leaves it.
    const auto analysis = [&](int at, int first, int end, int lineType) {
        if (!m_ctx.tutor)
            return;
        TutorEntry entry;
        const int textId
            = m_ctx.tutor->FillTextAnalysisEntry(m_script, row, &entry, first, end, lineType);
        PutU32(entries, at, std::uint32_t(entry.DataType));
        // With -1 there is no text record to point at, and the position stays zero.
        if (textId != -1)
            PutU32(entries, at + 4, TextRecordFileOffset(m_ctx.positions.lText, textId));
        PutU16(entries, at + 8, std::uint16_t(entry.nTextCount));
        PutU16(entries, at + 10, std::uint16_t(entry.First));
        PutU16(entries, at + 12, std::uint16_t(entry.End));
        PutU16(entries, at + 14, std::uint16_t(entry.DataVersion));
        PutU32(entries, at + 16, entry.TutorAttr);
        PutU16(entries, at + 20, std::uint16_t(entry.LineType));
    };
    if (special.mapLines.empty()) {
        analysis(0, special.nPghFirst, special.nPghLast, 1);
        return entries;
    }
    int index = 0;
    for (const auto &[key, value] : special.mapLines) {
        const int at = index * kTutorEntrySize;
        // Key 0 skips the analysis and points straight at the text record whose index is the
        // number of text items above the row, with the value as text count.
        if (key == 0) {
            PutU32(entries, at + 4,
                TextRecordFileOffset(
                    m_ctx.positions.lText, m_script.CountItemsBefore(SCRIPT_COL_TEXT, row)));
            PutU16(entries, at + 8, std::uint16_t(value));
            PutU16(entries, at + 12, 1);
            PutU32(entries, at + 16, tutorAttr);
        } else if (special.nPghFirst > 0) {
            analysis(at, special.nPghFirst, special.nPghLast, 1);
        } else {
            analysis(at, key, value, 2);
        }
        ++index;
    }
    return entries;
}

// Fills the row's table entry and stores its payload. The entry starts as "no data" with a count
// of 1, and the handlers overwrite what they know. The kinds are tested in a fixed order and the
// first match returns, so a mask with bits of several kinds yields one payload.
bool SpecialDataWriter::writeRow(int row, int entry)
{
    SpecialData special;
    m_script.ParseSpecialData(m_script.GetItemText(row, SCRIPT_COL_SPECIAL), &special);
    const std::uint32_t mask = special.dwAttr;
    const int at = entry * kSpecialDataEntrySize;
    PutU32(m_entries, at, kNoData);
    PutU32(m_entries, at + 8, mask);
    PutU32(m_entries, at + 12, kNoData);
    PutU16(m_entries, at + 16, std::uint16_t(special.nMa));
    PutU16(m_entries, at + 18, 1);
    PutU16(m_entries, at + 20, std::uint16_t(special.nMi));

    if (mask & kAttrDataFile)
        return dataFile(special, entry);
    if ((mask & kAttrRecognition) || (mask & kAttrRecognitionToo))
        return appendPayload(entry, recognition(row), QStringLiteral("保存识别数据出错!"));
    if (mask & kAttrEgg) {
        const QByteArray payload = egg(row, special);
        if (!appendPayload(entry, payload.left(kEggHeadSize), QStringLiteral("保存彩蛋头出错!")))
            return false;
        // appendPayload recorded only the 32 bytes of the head. The groups follow directly in the
        // scratch file, so the position holds and just the size is raised to the whole payload.
        PutU32(m_entries, at + 4, std::uint32_t(payload.size()));
        if (!m_scratch.Append(payload.mid(kEggHeadSize)))
            return m_ctx.Fail(QStringLiteral("保存彩蛋索引结构出错! ") + m_scratch.ErrorString());
        return true;
    }
    if (mask & kAttrTutor) {
        int count = 0;
        const QByteArray entries = tutorEntries(row, special, &count);
        PutU16(m_entries, at + 18, std::uint16_t(count));
        return appendPayload(entry, entries, QStringLiteral("保存教辅数据索引出错!"));
    }
    // This kind has no payload: its flags sit in the entry itself and the position stays "no
    // data".
    if (mask & kAttrCed)
        PutU32(m_entries, at + 24, special.bFlags);
    return true;
}

bool SpecialDataWriter::Write(int step)
{
    const int count = m_script.CountSpecialDataRows(-1);
    const std::uint32_t blockStart = m_ctx.file.End();
    m_ctx.positions.lSpecial = blockStart;
    const std::uint32_t tableSize = std::uint32_t(count) * kSpecialDataEntrySize;
    if (!m_ctx.file.Append(SpecialDataHead(std::uint32_t(count), kSpecialDataHeadSize + tableSize)))
        return m_ctx.Fail(QStringLiteral("写入特殊数据块头出错!"));

    m_entries = QByteArray(qsizetype(tableSize), '\0');
    m_dataStart = blockStart + kSpecialDataHeadSize + tableSize;
    if (count == 0) {
        m_ctx.report.Log(QStringLiteral("没有特殊数据"), -2);
    } else {
        m_scratch.SetStopCheck(m_ctx.StopCheck());
        if (!m_scratch.Open(
                m_ctx.snapshot.projectFolder, QString::fromUtf16(kSpecialDataScratchName)))
            return m_ctx.Fail(
                QStringLiteral("创建特殊数据临时文件失败! ") + m_scratch.ErrorString());
        // Reserves the table's place so that the payloads appended later land at m_dataStart,
        // where the entries already point.
        if (!m_ctx.file.Append(m_entries))
            return m_ctx.Fail(QStringLiteral("写入特殊数据块索引出错!"));
        // The entry number advances only on rows with a filled special cell, and the bound on
        // count keeps writes inside the table.
        for (int row = 0, entry = 0; row < m_script.GetItemCount() && entry < count; ++row) {
            if (m_ctx.Stopped())
                return false;
            if (m_script.GetItemText(row, SCRIPT_COL_SPECIAL).isEmpty())
                continue;
            if (!writeRow(row, entry++))
                return false;
        }
        if (!m_ctx.file.WriteAt(blockStart + kSpecialDataHeadSize, m_entries))
            return m_ctx.Fail(QStringLiteral("重新写入特殊数据索引出错!"));
        // Buffered payload bytes must reach the scratch file before it is copied into the book
        // below.
        if (!m_scratch.Flush())
            return m_ctx.Fail(
                QStringLiteral("写入特殊数据临时文件出错! ") + m_scratch.ErrorString());
    }

    m_ctx.report.SetStatusText(QStringLiteral("处理特殊数据块"));
    qint64 data = 0;
    if (!m_scratch.AppendTo(m_ctx.file, &data))
        return m_ctx.Fail(QStringLiteral("追加特殊数据出错! ") + m_ctx.file.ErrorString());
    const std::uint32_t size = kSpecialDataHeadSize + tableSize + std::uint32_t(data);
    // The payload size is known only now, so the head is built afresh and replaces the provisional
    // one.
    if (!m_ctx.file.WriteAt(blockStart, SpecialDataHead(std::uint32_t(count), size)))
        return m_ctx.Fail(QStringLiteral("重新写入特殊数据块头出错!"));
    m_ctx.report.Log(QStringLiteral("完成特殊数据块保存!!!"), step);
    m_scratch.Release();
    // Covers head, table and payloads, and is set only once everything has been written.
    m_ctx.positions.lSpecialLen = size;
    return true;
}

} // namespace

bool WriteSpecialDataBlock(GenerationContext &ctx, int step)
{
    return SpecialDataWriter(ctx).Write(step);
}
