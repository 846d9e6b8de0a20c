/*
 * Builds a table of 64-byte entries, one per page_start row, and later tells where the entry of a
 * page lies. WritePageDetailBlock needs lText and lVoice to be set beforehand, because the entries
 * hold file positions derived from them. PageDetailIndex walks the same rows in the same order, so
 * a row's ordinal is also the number of its entry. Both sides must keep the same row test, or a
 * lookup would land on another page's entry.
 */
#include "bookgen/pagedetailblock.h"

#include "base/trtext.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

bool isPageStartRow(const CScriptList &script, int row)
{
    return equalsNoCase(script.GetItemText(row, SCRIPT_COL_NUMBER), u"page_start");
}

} // namespace

QByteArray MakePageDetailEntry(const CScriptList &script, int row, const BlockPositions &positions)
{
    QByteArray entry(kPageDetailEntrySize, '\0');
    const int textsBefore = script.CountItemsBefore(SCRIPT_COL_TEXT, row);
    // The device reads the count this way: 1 for a page_start row without
    // text and voice, 0 for one with them, plus the continuation rows that
    // have a text.
    int texts = script.IsCellEmpty(row, SCRIPT_COL_TEXT) ? 1 : 0;
    QStringList files;
    int voices = script.GetVoiceFiles(row, files);
    // Rows with an empty number cell continue the page_start row; the first numbered row ends it.
    for (int r = row + 1; r < script.GetItemCount(); ++r) {
        if (!script.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty())
            break;
        // A voice-only continuation row has no text to count.
        if (!script.GetItemText(r, SCRIPT_COL_TEXT).isEmpty())
            ++texts;
        voices += script.GetVoiceFiles(r, files);
    }
    // Text records begin 16 bytes into their block and voice records 20 bytes, at 32 bytes each.
    // With 3 texts before the row the position is lText + 16 + 96 = lText + 112.
    PutU32(entry, 0, positions.lText + 16 + 32 * std::uint32_t(textsBefore));
    PutU32(entry, 4, std::uint32_t(texts));
    PutU32(entry, 8, positions.lVoice + 20 + 32 * std::uint32_t(script.CountVoicesBefore(row)));
    PutU32(entry, 12, std::uint32_t(voices));
    return entry;
}

bool WritePageDetailBlock(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    const int entries = script.CountPageStartRows();
    if (entries == 0)
        return true;

    const std::uint32_t start = ctx.file.End();
    ctx.positions.lPageDetail = start;
    if (!ctx.file.Append(QByteArray(qsizetype(entries) * kPageDetailEntrySize, '\0')))
        return ctx.Fail(Tr("写进页码详细信息出错!"));

    QByteArray table;
    table.reserve(qsizetype(entries) * kPageDetailEntrySize);
    for (int row = 0; row < script.GetItemCount() && table.size() < entries * kPageDetailEntrySize;
         ++row) {
        if (isPageStartRow(script, row))
            table += MakePageDetailEntry(script, row, ctx.positions);
    }
    if (!ctx.file.WriteAt(start, table))
        return ctx.Fail(Tr("重新写进页码详细信息出错!"));
    return true;
}

PageDetailIndex::PageDetailIndex(const CScriptList &script, const BlockPositions &positions)
    : m_blockPosition(positions.lPageDetail)
{
    // Position 0 stands for a block that was not written, so the map stays empty and lookups give
    // -1.
    if (m_blockPosition == 0)
        return;
    int count = 0;
    for (int row = 0; row < script.GetItemCount(); ++row) {
        if (!isPageStartRow(script, row))
            continue;
        const QString reference = script.GetItemText(row, SCRIPT_COL_ATTR);
        for (bool first : { true, false }) {
            const int page = ParsePageNumber(reference, first);
            // The first row that names a page keeps it.
            if (page != NO_PAGE && !m_entryOfPage.contains(page))
                m_entryOfPage.insert(page, count);
        }
        // Rows that name no page, or one already taken, count too, because they have an entry in
        // the block as well.
        ++count;
    }
}

std::int32_t PageDetailIndex::FindPageDetailEntry(int page) const
{
    const auto found = m_entryOfPage.constFind(page);
    if (found == m_entryOfPage.constEnd())
        return -1;
    // The third page_start row has number 2: with the block at 1000 its entry is at 1000 + 2 * 64
    // = 1128.
    return std::int32_t(m_blockPosition + std::uint32_t(found.value()) * kPageDetailEntrySize);
}

std::int32_t FindPageDetailEntry(
    const CScriptList &script, int page, const BlockPositions &positions)
{
    return PageDetailIndex(script, positions).FindPageDetailEntry(page);
}
