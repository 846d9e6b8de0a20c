/*
 * Builds three small blocks in memory and appends each to the end of a book file in a single
 * write. Each writer stores the file's end as the block's position, counts its entries from the
 * script, and fills them with indexes computed from script rows or with the first bytes of records
 * read back through RecordTable. That table remembers a failure, so the writers loop without
 * checking and ask Ok() once before they append. The text and voice blocks must be in the file,
 * and their positions set in the context, before the first two writers run.
 */
#include "bookgen/oldbookblocks.h"

#include "base/trtext.h"
#include "bookgen/generation.h"
#include "bookgen/textblock.h"
#include "bookgen/voiceblock.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

// The length goes in as the caller gives it and is not checked against the block: for "voic" and
// "svoi" it is the block's size, for "writ" it is not.
QByteArray oldHead(const char *tag, std::uint32_t length, std::uint32_t count)
{
    QByteArray head(kOldHeadSize, '\0');
    PutText(head, 0, 4, QByteArray(tag));
    PutU32(head, 4, length);
    PutU32(head, 8, count);
    return head;
}

// The voice index of a row, -1 when its voice and text cells are both empty.
std::int32_t oldVoiceIndex(const CScriptList &script, int row)
{
    // Rows past the end give -1 as well, so a caller may ask for the second row of a pair without
    // a bounds check. A row with text but no voice still gets an index.
    if (row < 0 || row >= script.GetItemCount()
        || (script.GetItemText(row, SCRIPT_COL_VOICE).isEmpty()
            && script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty()))
        return -1;
    return script.CountVoicesBefore(row);
}

} // namespace

// Nothing is read here; the first Head() call does that. A negative count becomes an empty table.
// The file is held by reference and must outlive the table.
RecordTable::RecordTable(BookFile &file, std::uint32_t position, int recordSize, int count)
    : m_file(file)
    , m_position(position)
    , m_recordSize(recordSize)
    , m_count(std::max(count, 0))
{ }

// Sets m_loaded before reading, so a failed read is not tried again by later Head() calls. An
// empty table succeeds without touching the file.
bool RecordTable::load()
{
    m_loaded = true;
    if (m_count == 0)
        return true;
    // The size is multiplied in 64 bits, because a count near 0x7FFFFFFF times the record size
    // would overflow an int.
    m_ok = m_file.ReadAt(m_position, qint64(m_count) * m_recordSize, &m_bytes);
    if (!m_ok)
        m_bytes.clear();
    return m_ok;
}

// Returns `size` bytes even on failure, so blocks built from the result keep their layout. The
// failure sticks: after one bad index, valid ones give zeros too.
QByteArray RecordTable::Head(int index, int size)
{
    if (!m_loaded)
        load();
    if (!m_ok || index < 0 || index >= m_count || size > m_recordSize) {
        m_ok = false;
        return QByteArray(size, '\0');
    }
    return m_bytes.mid(qsizetype(index) * m_recordSize, size);
}

int TextRecordCount(GenerationContext &ctx)
{
    QByteArray head;
    if (!ctx.file.ReadAt(ctx.positions.lText, kTextBlockHeadSize, &head))
        return 0;
    // Capped so that the unsigned field cannot turn negative as an int: 0xFFFFFFFF becomes
    // 0x7FFFFFFF.
    return int(std::min<std::uint32_t>(GetU32(head, 12), 0x7FFFFFFF));
}

int VoiceRecordCount(GenerationContext &ctx)
{
    QByteArray head;
    if (!ctx.file.ReadAt(ctx.positions.lVoice, kVoiceBlockHeadSize, &head))
        return 0;
    return int(std::min<std::uint32_t>(GetU32(head, 16), 0x7FFFFFFF));
}

bool WriteOldVoiceIndex(GenerationContext &ctx)
{
    const std::uint32_t start = ctx.file.End();
    ctx.positions.lOldVoiceIndex = start;
    // One entry per voice item of the script: the records behind the system
    // voice (record 0). The voice table counts them too, so no entry is read
    // from beyond it.
    const int voices = std::min(
        ctx.snapshot.script->CountVoicesBefore(-1), std::max(VoiceRecordCount(ctx) - 1, 0));
    // Three voices give a length of 12 + 8 * 3 = 36, the block's full size.
    QByteArray block
        = oldHead("voic", kOldHeadSize + 8 * std::uint32_t(voices), std::uint32_t(voices));
    // The table begins at voice record 1, so Head(i, 8) reads from record i + 1.
    RecordTable records(
        ctx.file, VoiceRecordFileOffset(ctx.positions.lVoice, 1), kVoiceRecordSize, voices);
    for (int i = 0; i < voices; ++i) {
        if (ctx.Stopped())
            return false;
        block += records.Head(i, 8);
    }
    // Has to come before the append, since a failed read has left zeros in the block.
    if (!records.Ok())
        return ctx.Fail(Tr("旧书：读取语音块出错!"));
    if (!ctx.file.Append(block))
        return ctx.Fail(Tr("旧书：写入语音索引出错!"));
    return true;
}

int CountOldVocabularyGroups(const GenerationContext &ctx)
{
    const BookInfo &book = ctx.snapshot.bookInfo;
    // Grade 2 with course 5 gives 0; grade 2 with course 12, or grade 4 with course 5, gives the
    // number of "dic" rows.
    if (book.nGrade >= 1 && book.nGrade <= 3 && book.nCourse != 0 && book.nCourse != 12)
        return 0;
    return ctx.snapshot.script->CountDicRows();
}

bool WriteOldVocabulary(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    const std::uint32_t start = ctx.file.End();
    ctx.positions.lOldVocabulary = start;
    const int groupCount = CountOldVocabularyGroups(ctx);
    // Word positions are absolute, so the group count must be settled before the first word is
    // placed. A block at 1000 with two groups has its words from 1000 + 12 + 2 * 20 = 1052.
    const std::uint32_t wordsStart
        = start + kOldHeadSize + std::uint32_t(groupCount) * kOldVocabularyGroupSize;

    RecordTable texts(ctx.file, TextRecordFileOffset(ctx.positions.lText, 0), kTextRecordSize,
        TextRecordCount(ctx));
    // A missing row or an empty text cell gives kNoData and four zero bytes, without asking the
    // table, so it does not count as a read failure.
    const auto textPair = [&](int row) {
        if (row >= script.GetItemCount() || script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty()) {
            QByteArray none(8, '\0');
            PutU32(none, 0, kNoData);
            return none;
        }
        return texts.Head(script.CountItemsBefore(SCRIPT_COL_TEXT, row), 8);
    };

    QByteArray groups(qsizetype(groupCount) * kOldVocabularyGroupSize, '\0');
    QByteArray words;
    std::uint32_t written = 0;
    int group = 0;
    for (int row = 0; row < script.GetItemCount() && group < groupCount; ++row) {
        if (!equalsNoCase(script.GetItemText(row, SCRIPT_COL_NUMBER), u"dic"))
            continue;
        const int wanted = script.CountSectionPairsNotIgnored(row);
        // Taken before this group's words are added: with words starting at 1052 and three already
        // written, the group starts at 1052 + 72 = 1124.
        const std::uint32_t first = wordsStart + kOldVocabularyWordSize * written;
        int count = 0;
        for (int wordRow = row + 1; count < wanted && wordRow < script.GetItemCount();
             wordRow += 2) {
            if (IsSectionKeyword(script.GetItemText(wordRow, SCRIPT_COL_NUMBER)))
                break;
            // An ignored pair is passed over without raising the count. Only the first row of a
            // pair is tested, here and for the section keyword.
            if (lowerAscii(script.GetItemText(wordRow, SCRIPT_COL_VOICE_ATTR))
                    .contains(u"old_ignore"))
                continue;
            QByteArray word(kOldVocabularyWordSize, '\0');
            // An index of -1 is stored as 0xFFFFFFFF.
            PutU32(word, 0, std::uint32_t(oldVoiceIndex(script, wordRow)));
            PutU32(word, 4, std::uint32_t(oldVoiceIndex(script, wordRow + 1)));
            word.replace(8, 8, textPair(wordRow));
            word.replace(16, 8, textPair(wordRow + 1));
            words += word;
            ++count;
        }
        // A group that ends before its pairs do holds the words it got.
        const int at = group * kOldVocabularyGroupSize;
        const QString attribute = script.GetItemText(row, SCRIPT_COL_ATTR);
        PutU32(groups, at, std::uint32_t(count));
        PutU32(groups, at + 4, std::uint32_t(ParsePageNumber(attribute, true)));
        PutU32(groups, at + 8, std::uint32_t(ParsePageNumber(attribute, false)));
        PutU32(groups, at + 12, first);
        PutU32(groups, at + 16, std::uint32_t(count) * kOldVocabularyWordSize);
        written += std::uint32_t(count);
        ++group;
    }
    if (!texts.Ok())
        return ctx.Fail(Tr("旧书：读取文本块出错!"));

    // The machines read this length field, which is not the block's length.
    const std::uint32_t lengthField = 16 + 48 * std::uint32_t(groupCount) + 24 * written;
    // Two groups with five words give a length field of 16 + 96 + 120 = 232, while 12 + 40 + 120 =
    // 172 bytes are appended.
    if (!ctx.file.Append(oldHead("writ", lengthField, std::uint32_t(groupCount)) + groups + words))
        return ctx.Fail(Tr("旧书：写入词汇块出错!"));
    return true;
}

int CountSystemVoices(const GenerationContext &ctx, int *sysRow)
{
    const CScriptList &script = *ctx.snapshot.script;
    int count = 0;
    *sysRow = -1;
    // The two tests are independent: one row may meet both, and "sysvoice" rows count wherever
    // they stand in the script.
    for (int row = 0; row < script.GetItemCount(); ++row) {
        if (script.GetItemText(row, SCRIPT_COL_NUMBER) == u"sys")
            *sysRow = row;
        if (lowerAscii(script.GetItemText(row, SCRIPT_COL_ATTR)).contains(u"sysvoice"))
            ++count;
    }
    return count;
}

bool WriteOldSystemVoice(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    int sysRow = -1;
    const int count = CountSystemVoices(ctx, &sysRow);
    ctx.report.Log(Tr("保存系统语音"), -1);
    const std::uint32_t start = ctx.file.End();
    ctx.positions.lSystemVoice = start;
    QByteArray block
        = oldHead("svoi", kOldHeadSize + 4 * std::uint32_t(count), std::uint32_t(count));
    // Only logged; the block is still appended as a bare 12-byte head with count 0.
    if (count < 1)
        ctx.report.Log(Tr("没有系统语音块"), -2);
    for (int i = 0; i < count; ++i) {
        QByteArray entry(4, '\0');
        // Entries come from consecutive rows behind the "sys" row, not from the rows that were
        // counted: with "sys" in row 10 and a count of 3, rows 11 to 13 are used.
        PutU32(entry, 0, std::uint32_t(script.CountVoicesBefore(sysRow + 1 + i)));
        block += entry;
    }
    if (!ctx.file.Append(block))
        return ctx.Fail(Tr("旧书：写入系统语音出错!"));
    return true;
}
