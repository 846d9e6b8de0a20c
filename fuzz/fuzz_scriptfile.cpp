// The .script reader takes files from outside (edited by hand, written by
// other tools). Whatever the bytes, reading must not crash or hang, every
// query must answer, and a file written back must read back to itself.

#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QByteArray>

#include <cstdint>

// Loads the input into one list, saves it, and loads that save into a second list to check that
// saving is stable. Up to 200 rows of the first list then go through the text, voice, picture,
// quiz and group queries, whose results are not checked. Last, a snapshot of that list is
// prepared, expanded, merged and sorted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CScriptList list;
    list.SetProjectFolder(QStringLiteral("/nonexistent/project/"));
    list.LoadScriptData(bytes);

    const QByteArray saved = list.SaveScriptData();
    CScriptList again;
    again.LoadScriptData(saved);
    // Compares two saves, not the save with the input, so the first load may normalise damaged
    // bytes.
    if (again.SaveScriptData() != saved)
        __builtin_trap();

    CollectingWarningSink warnings;
    const int rows = std::min(list.GetItemCount(), 200);
    long long sink = 0;
    for (int row = 0; row < rows; ++row) {
        QByteArray text;
        list.CompileMarkup(list.GetItemText(row, SCRIPT_COL_TEXT), text, row, &warnings);
        SpecialData special;
        list.ParseSpecialData(list.GetItemText(row, SCRIPT_COL_SPECIAL), &special);
        int offset = 0, count = 0, right = 0;
        sink += text.size() + ParsePageNumber(list.GetItemText(row, SCRIPT_COL_ATTR), true)
            + list.GetVoiceTableOffset(row) + list.GetTextTableOffset(row) + list.CountBlockTexts(row, false)
            + int(list.IsQuizRow(row)) + list.GetQuizTag(row) + int(list.GetQuizScreenKind(row, nullptr))
            + list.GetSongKind(row) + list.CountVideosBefore(row) + list.CountBlockVideos(row);
        // offset fills two output places because only the call matters, not the values.
        list.GetRowPictureTable(row, &offset, &count, &offset, &right);
        list.GetSpdVoiceRange(row, &offset, &count, 1, 2);
        list.GetSpdPictureRange(row, &offset, &right);
        std::vector<GroupEntry> entries;
        CScriptList::ParseGroup(1, list.GetItemText(row, SCRIPT_COL_ATTR), entries);
        unsigned char entry[128] = {};
        list.FillOutlineSpecialData(row, entry, SpecialDataBlockPositions());
    }
    std::vector<SpecialDataGroup> groups;
    list.GroupSpecialDataRows(groups, 0, rows, nullptr);

    const auto prepared = list.Snapshot();
    prepared->PrepareRowsForBook();
    prepared->ExpandRewriteRows();
    prepared->MergeContinuationRows();
    // The count is read again after the expand and merge steps, and the last index is inclusive:
    // 350 rows sort 0 to 199, an empty list passes -1.
    prepared->SortRows(SCRIPT_COL_NUMBER, 0, std::min(prepared->GetItemCount(), 200) - 1);
    // Both branches return 0; testing sink keeps the query results in use.
    return sink == 42 ? 0 : 0;
}
