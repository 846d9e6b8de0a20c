/*
 * Writes the vocabulary block: a head, a table of groups and the word records of the groups in
 * script order. WriteVocabularyBlock reserves head and table, appends a group's words as
 * MakeVocabularyWord builds them, collects the group records in memory and finally writes both
 * over the reserved room. Word records store positions inside the voice and text blocks, so
 * positions.lVoice and positions.lText must be set before this runs.
 */
#include "bookgen/vocabularyblock.h"

#include "base/trtext.h"
#include "bookgen/generation.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

// A negative row means there is no row. The upper end is not tested here, so callers must keep row
// below the item count.
std::uint32_t voicePosition(const CScriptList &script, int row, const BlockPositions &positions)
{
    if (row < 0 || script.GetItemText(row, SCRIPT_COL_VOICE).isEmpty())
        return kNoData;
    return positions.lVoice + std::uint32_t(script.GetVoiceTableOffset(row));
}

std::uint32_t textPosition(const CScriptList &script, int row, const BlockPositions &positions)
{
    if (row < 0 || script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty())
        return kNoData;
    const int offset = script.GetTextTableOffset(row);
    // A negative table offset means no position; adding it to lText would give a false one.
    return offset < 0 ? kNoData : positions.lText + std::uint32_t(offset);
}

} // namespace

QByteArray MakeVocabularyWord(
    const CScriptList &script, int wordRow, int translationRow, const BlockPositions &positions)
{
    // A word in the script's last row has no translation: with 10 rows, word row 9 asks for row
    // 10, which becomes -1 and yields kNoData for both positions.
    if (translationRow >= script.GetItemCount())
        translationRow = -1;
    // Only the first 16 of the 32 bytes are filled; the rest stay zero.
    QByteArray word(kVocabularyWordSize, '\0');
    PutU32(word, 0, voicePosition(script, wordRow, positions));
    PutU32(word, 4, voicePosition(script, translationRow, positions));
    PutU32(word, 8, textPosition(script, wordRow, positions));
    PutU32(word, 12, textPosition(script, translationRow, positions));
    return word;
}

bool WriteVocabularyBlock(GenerationContext &ctx, int step)
{
    const CScriptList &script = *ctx.snapshot.script;
    BlockPositions &positions = ctx.positions;
    const int groupCount = script.CountDicRows();
    const std::uint32_t start = ctx.file.End();
    positions.lVocabulary = start;
    // Stays 0 until everything is written, so a failed or stopped run leaves no length behind.
    positions.lVocabularyLen = 0;

    QByteArray head(kVocabularyHeadSize, '\0');
    const bool pointRead = ctx.snapshot.bookInfo.nDevice == kProjectPointReadMachine;
    PutText(head, 4, 4, pointRead ? QByteArrayLiteral("writ") : QByteArrayLiteral("voca"));
    PutU32(head, 8, kVocabularyHeadSize);
    PutU32(head, 12, std::uint32_t(groupCount));
    // The group records are filled in once their words are written.
    if (!ctx.file.Append(head + QByteArray(qsizetype(groupCount) * kVocabularyGroupSize, '\0')))
        return ctx.Fail(Tr("保存词汇头出错!"));

    QByteArray groups(qsizetype(groupCount) * kVocabularyGroupSize, '\0');
    std::uint32_t wordsWritten = 0;
    // Known before any word is written, because groupCount fixes the table's size: a start of 1000
    // with 2 groups gives 1000 + 16 + 96 = 1112.
    const std::uint32_t wordsStart
        = start + kVocabularyHeadSize + std::uint32_t(groupCount) * kVocabularyGroupSize;
    int group = 0;
    // The bound on group keeps the writes into groups inside the table.
    for (int row = 0; row < script.GetItemCount() && group < groupCount; ++row) {
        if (!equalsNoCase(script.GetItemText(row, SCRIPT_COL_NUMBER), u"dic"))
            continue;
        if (ctx.Stopped())
            return false;
        const int pairs = script.CountSectionRowPairs(row);
        // With wordsStart 1112 and 3 words in earlier groups, this group's first word lies at 1112
        // + 96 = 1208.
        const std::uint32_t first = wordsStart + kVocabularyWordSize * wordsWritten;
        QByteArray words;
        int written = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            // Pair 0 takes the two rows after the "dic" row, pair 1 the two after those.
            const int wordRow = row + 1 + 2 * pair;
            if (wordRow >= script.GetItemCount())
                break;
            if (ctx.Stopped())
                return false;
            ctx.report.SetStatusText(
                Tr("正在保存第 %1 组词汇,第 %2 对词汇").arg(group).arg(pair + 1));
            words += MakeVocabularyWord(script, wordRow, wordRow + 1, positions);
            ++written;
        }
        // A group's words go out in one append; a group without pairs appends nothing but still
        // gets its record.
        if (!words.isEmpty() && !ctx.file.Append(words))
            return ctx.Fail(Tr("第 %1 组词汇索引写入出错!").arg(group));
        wordsWritten += std::uint32_t(written);

        const QString attribute = script.GetItemText(row, SCRIPT_COL_ATTR);
        int module = 0, unit = 0, lesson = 0;
        CScriptList::ParseLessonCode(attribute, &module, &unit, &lesson);
        const int at = group * kVocabularyGroupSize;
        PutU32(groups, at, std::uint32_t(written));
        PutU32(groups, at + 4, std::uint32_t(ParsePageNumber(attribute, true)));
        PutU32(groups, at + 8, std::uint32_t(ParsePageNumber(attribute, false)));
        PutU32(groups, at + 12, first);
        // Counts the group record together with its words: two words give 48 + 64 = 112.
        PutU32(
            groups, at + 16, std::uint32_t(kVocabularyGroupSize + kVocabularyWordSize * written));
        PutU32(groups, at + 20, std::uint32_t(module));
        PutU32(groups, at + 24, std::uint32_t(unit));
        PutU32(groups, at + 28, std::uint32_t(lesson));
        ++group;
        // The walk goes on behind the group's last pair.
        row += 2 * written;
    }

    const std::uint32_t length = kVocabularyHeadSize
        + std::uint32_t(groupCount) * kVocabularyGroupSize + kVocabularyWordSize * wordsWritten;
    PutU32(head, 8, length);
    // Must follow the final length, which the checksum covers.
    StoreBlockChecksum(head, kVocabularyHeadSize / 4);
    if (!ctx.file.WriteAt(start, head))
        return ctx.Fail(Tr("重新写入词汇头出现错误!"));
    // Without groups there is no table to rewrite, and the closing log line is left out too.
    if (groupCount > 0) {
        if (!ctx.file.WriteAt(qint64(start) + kVocabularyHeadSize, groups))
            return ctx.Fail(Tr("写入词汇索引出现错误!"));
        ctx.report.Log(Tr("完成词汇!!!"), step);
    }
    positions.lVocabularyLen = length;
    return true;
}
