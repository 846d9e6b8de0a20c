/*
 * Collects the "content" section's entries in memory, counts the units, then appends a head and
 * directory of zeros, the entries and the unit records. The directory and then the head are
 * overwritten in place once counts and length are known. Records hold file addresses computed from
 * lText and lVoice, so both must be set before this block is written. Two scans over the page rows
 * have to recognise a new unit by the same rule, because the first sizes the directory that the
 * second fills. lContents and lContentsLen change only when the result is true.
 */
#include "bookgen/contentsblock.h"

#include "base/trtext.h"
#include "bookgen/generation.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <new>
#include <vector>

using namespace scripttext;

namespace {

// One directory entry, held in memory until the unit scan has finished its count. Its four fields
// fill the first 16 of the 28 bytes on file; the other 12 stay zero.
struct DirectoryRecord
{
    // Address from the start of the book file, not from the start of the block.
    std::uint32_t position = 0;
    std::uint32_t count = 0;
    int number = 0;
    int kind = 0;
};

bool isPageRow(const CScriptList &script, int row)
{
    return equalsNoCase(script.GetItemText(row, SCRIPT_COL_NUMBER), u"page");
}

// Text and voice are stored as addresses of 32-byte table entries, found by counting the column's
// items above the row: with two texts before it, a row points to lText + 16 + 64 = lText + 80.
// Bytes 20 and 24 stay zero here; only entries of the "content" section get their hyperlink
// address and count there, from the caller.
QByteArray contentsRecord(
    const CScriptList &script, int row, const BlockPositions &positions, const OutlineRef &ref)
{
    QByteArray record(kContentsRecordSize, '\0');
    PutU32(record, 4,
        positions.lText + 16 + 32 * std::uint32_t(script.CountItemsBefore(SCRIPT_COL_TEXT, row)));
    PutU32(record, 8,
        script.GetItemText(row, SCRIPT_COL_VOICE).isEmpty() ? kNoData
                                                            : positions.lVoice + 20
                + 32 * std::uint32_t(script.CountItemsBefore(SCRIPT_COL_VOICE, row)));
    PutU16(record, 12, std::uint16_t(ref.nPage));
    PutU16(record, 14, std::uint16_t(ref.nRecordIndex));
    PutU16(record, 16, std::uint16_t(ref.nLevel));
    return record;
}

} // namespace

// Searches from the end, so the first match is the last such section and the section keywords
// passed on the way are those that follow it. *notLast has a meaning only when a row is found.
int FindContentsSectionRow(const CScriptList &script, bool *notLast)
{
    if (notLast)
        *notLast = false;
    for (int row = script.GetItemCount() - 1; row >= 0; --row) {
        const QString number = script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (equalsNoCase(number, u"content"))
            return row;
        if (notLast && IsSectionKeyword(number))
            *notLast = true;
    }
    return -1;
}

bool WriteContentsBlock(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    BlockPositions &positions = ctx.positions;
    bool notLast = false;
    const int contentRow = FindContentsSectionRow(script, &notLast);
    if (contentRow < 0) {
        positions.lContents = kNoData;
        positions.lContentsLen = 0;
        return true;
    }
    // The script rules let the section stand anywhere; the book keeps it.
    if (notLast)
        ctx.report.Log(Tr("警告:目录(content)段后面还有其他段，目录照样生成"), -1);

    const std::uint32_t start = ctx.file.End();
    const int rows = script.GetItemCount();
    int sectionEnd = contentRow + 1;
    while (
        sectionEnd < rows && !IsSectionKeyword(script.GetItemText(sectionEnd, SCRIPT_COL_NUMBER)))
        ++sectionEnd;

    // This match is case-sensitive and finds the word anywhere in the cell, unlike the section
    // keywords, which ignore case.
    const auto isHyperlink
        = [&](int row) { return script.GetItemText(row, SCRIPT_COL_ATTR).contains(u"hyperlink"); };
    QByteArray entries;
    std::uint32_t entryCount = 0;
    try {
        for (int row = contentRow + 1; row < sectionEnd; ++row) {
            if (ctx.Stopped())
                return false;
            if (script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty() || isHyperlink(row))
                continue;
            OutlineRef ref;
            ParseOutlineReference(
                script.GetItemText(row, SCRIPT_COL_ATTR), &ref, ctx.snapshot.projectFolder);
            QByteArray record = contentsRecord(script, row, positions, ref);
            // Counts the hyperlink rows directly below the entry without moving the loop's row;
            // the loop skips them itself on its next passes. The count up to row + 1 includes the
            // entry's own text, so the address is that of the text after it.
            int links = 0;
            while (row + 1 + links < sectionEnd && isHyperlink(row + 1 + links))
                ++links;
            PutU32(record, 20,
                links > 0 ? positions.lText + 16
                        + 32 * std::uint32_t(script.CountItemsBefore(SCRIPT_COL_TEXT, row + 1))
                          : kNoData);
            PutU32(record, 24, std::uint32_t(links));
            entries += record;
            ++entryCount;
        }
    } catch (const std::bad_alloc &) {
        return ctx.Fail(Tr("生成书本目录信息错误"));
    }

    // Units: each change of the first lesson-code number over the page rows.
    int units = 1;
    // Codes 1, 1, 2, 1 on four page rows make three changes from this 0, so units ends at 4 with
    // record 0 included. A code that returns later opens a new unit.
    int current = 0;
    for (int row = 0; row < rows; ++row) {
        if (!isPageRow(script, row))
            continue;
        const int number = FindLessonCodeNumber(script.GetItemText(row, SCRIPT_COL_ATTR), nullptr);
        if (number != current)
            ++units;
        current = number;
        ctx.report.SetStatusText(Tr("单元: %1 ;页: %2 ").arg(current).arg(row + 1));
    }

    ctx.report.Log(Tr("保存目录索引"), -1);
    ctx.report.SetStatusText(Tr("保存目录信息"));
    QByteArray head(kContentsHeadSize, '\0');
    PutText(head, 4, 4, "ctnt");
    PutU32(head, 8, std::uint32_t(units));
    if (!ctx.file.Append(head))
        return ctx.Fail(Tr("写入目录信息块出错!"));
    // Reserves the directory's room, since the records behind it need their final addresses before
    // the unit counts are known.
    if (!ctx.file.Append(QByteArray(qsizetype(units) * kContentsDirectorySize, '\0')))
        return ctx.Fail(Tr("写入单元目录头出错!"));
    if (!ctx.file.Append(entries))
        return ctx.Fail(Tr("写入第0个目录的目录索引出错!"));

    // With start 1000, 3 units and 2 entries, record 0 points to 1000 + 64 + 84 = 1148 and the
    // first unit to 1148 + 2 * 36 = 1220.
    std::vector<DirectoryRecord> directory(static_cast<size_t>(units));
    directory[0].position
        = start + kContentsHeadSize + kContentsDirectorySize * std::uint32_t(units);
    directory[0].count = entryCount;
    size_t open = 0;
    current = 0;
    QByteArray unitRecords;
    for (int row = 0; row < rows; ++row) {
        if (ctx.Stopped())
            return false;
        ctx.report.SetStatusText(Tr("目录索引: %1 ").arg(int(open)));
        const QString number = script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (isPageRow(script, row)) {
            int kind = 0;
            const int code = FindLessonCodeNumber(script.GetItemText(row, SCRIPT_COL_ATTR), &kind);
            // The size check keeps the index inside the directory. The previous unit's count is
            // final at this point, as rows are added only to the open unit, so the new unit's
            // records start right behind it.
            if (code != current && open + 1 < directory.size()) {
                const DirectoryRecord &previous = directory[open];
                ++open;
                directory[open].position = previous.position + kContentsRecordSize * previous.count;
                directory[open].number = code;
                directory[open].kind = kind;
            }
            current = code;
            continue;
        }
        // Rows before the first page row, or under a page whose code is 0 or less, belong to no
        // list; such a unit keeps its directory record with a count of 0.
        if (number.isEmpty() || current <= 0
            || !script.GetItemText(row, SCRIPT_COL_ATTR).contains(u"level"))
            continue;
        OutlineRef ref;
        ResolveRowOutlineRef(script, row, &ref);
        // Collected in row order and appended in one write, which is what makes the positions
        // computed from the counts hold.
        unitRecords += contentsRecord(script, row, positions, ref);
        ++directory[open].count;
    }
    if (!unitRecords.isEmpty() && !ctx.file.Append(unitRecords))
        return ctx.Fail(Tr("写入目录索引出错!"));

    QByteArray directoryBytes(qsizetype(units) * kContentsDirectorySize, '\0');
    for (size_t i = 0; i < directory.size(); ++i) {
        const int at = int(i) * kContentsDirectorySize;
        PutU32(directoryBytes, at, directory[i].position);
        PutU32(directoryBytes, at + 4, directory[i].count);
        PutU32(directoryBytes, at + 8, std::uint32_t(directory[i].number));
        PutU32(directoryBytes, at + 12, std::uint32_t(directory[i].kind));
    }
    if (!ctx.file.WriteAt(qint64(start) + kContentsHeadSize, directoryBytes))
        return ctx.Fail(Tr("重新写入目录索引出错!"));
    const std::uint32_t length = ctx.file.End() - start;
    // The length has to be in the head before the checksum is taken, because the checksum covers
    // all 16 words of it.
    PutU32(head, 12, length);
    StoreBlockChecksum(head, kContentsHeadSize / 4);
    if (!ctx.file.WriteAt(start, head))
        return ctx.Fail(Tr("重新写入目录头出错!"));
    positions.lContents = start;
    positions.lContentsLen = length;
    return true;
}
