#include "bookgen/textblock.h"

#include "base/helpers.h"
#include "base/runlog.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/recordids.h"
#include "bookgen/scriptparsing.h"
#include "platform/codec.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"
#include "script/tutorlist.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>

#include <vector>

using scripttext::atoiText;
using scripttext::lowerAscii;

static_assert(kTextBlockHeadSize == 16 && kTextRecordSize == 32 && kKeyPointListHeadSize == 32);

namespace {

QByteArray TextBlockHead(std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kTextBlockHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("text"));
    PutU32(head, 8, size);
    PutU32(head, 12, count);
    StoreBlockChecksum(head, kTextBlockHeadSize / 4);
    return head;
}

// The time marks of one song row, exactly `count` of them (the count the
// pages block uses for the row's place in the table): each "[" opens a mark
// that runs to the next "]"; the search goes on behind that "]". A row whose
// brackets give fewer marks than counted is filled up with "no time".
void AppendLyricTimes(const QString &text, int count, QByteArray &table)
{
    int written = 0;
    qsizetype from = 0;
    while (written < count) {
        const qsizetype open = text.indexOf(u'[', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 1);
        const QString mark = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
        const int at = int(table.size());
        table.resize(at + 4);
        PutU32(table, at, CScriptRowParser::ParseLyricTime(mark));
        ++written;
        if (close < 0)
            break;
        from = close + 1;
    }
    for (; written < count; ++written) {
        const int at = int(table.size());
        table.resize(at + 4);
        PutU32(table, at, CScriptRowParser::ParseLyricTime(QString()));
    }
}

// Routes the markup compiler's complaints about unclosed markers into the
// build log with the row they belong to.
class MarkupWarnings : public WarningSink
{
public:
    explicit MarkupWarnings(GenerationReporter &report)
        : m_report(report)
    { }
    void warn(const QString &message) override
    {
        m_report.Log(QStringLiteral("点读脚本第 %1 行: %2").arg(row).arg(message), -2);
    }
    int row = 0;

private:
    GenerationReporter &m_report;
};

// Names in the build log, once each, the text cells the book holds only the
// start of: the .script copy and the script pane hold them whole, so the
// author would not see the cut otherwise.
class CutCells
{
public:
    explicit CutCells(GenerationReporter &report)
        : m_report(report)
    { }
    // sourceRow: the author's row whose text was cut (rows a rewrite copied
    // show it again and are not named twice).
    void Name(int sourceRow, qsizetype wholeBytes, qsizetype keptBytes)
    {
        if (sourceRow < 0 || m_named.contains(sourceRow))
            return;
        m_named.insert(sourceRow);
        m_report.Log(QStringLiteral("警告:点读脚本第 %1 行第 %2 列有 %3 字节，超过书本能存的 %4 "
                                    "字节，书本中只有它的前 %5 字节；请把它分成几行")
                         .arg(sourceRow + 1)
                         .arg(SCRIPT_COL_TEXT + 1)
                         .arg(wholeBytes)
                         .arg(SCRIPT_CELL_BYTE_LIMIT)
                         .arg(keptBytes),
            -1);
    }

private:
    GenerationReporter &m_report;
    QSet<int> m_named;
};

} // namespace

bool WriteTextBlock(GenerationContext &ctx, ScriptRecordIds *ids)
{
    CScriptList &script = *ctx.snapshot.script;
    const CScriptRowParser parser(ctx.snapshot);
    const std::uint32_t blockStart = ctx.positions.lText;
    const int rowCount = script.GetItemCount();
    if (ids)
        ids->textId.assign(std::size_t(rowCount), -1);

    ctx.report.Log(
        QString::asprintf("所有点读脚本文本的长度为 : %d", script.GetTotalTextLength()), -1);

    // The texts of the converted tutoring rows follow the script's.
    const int scriptTexts = script.CountContentRows(-1);
    const int count = scriptTexts + (ctx.tutor ? ctx.tutor->GetTextId(-1, 0) : 0);
    std::uint32_t size = kTextBlockHeadSize;

    if (!ctx.file.WriteAt(blockStart, TextBlockHead(size, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("写入文本头出错!"));
    QByteArray records(qsizetype(count) * kTextRecordSize, '\0');
    if (!ctx.file.WriteAt(blockStart + kTextBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("写入每个文本的索引出错!"));

    const std::uint32_t textStart = blockStart + kTextBlockHeadSize + records.size();
    std::uint32_t written = 0; // text bytes so far
    MarkupWarnings markupWarnings(ctx.report);
    CutCells cuts(ctx.report);

    // Voice ids follow the voice block's numbering: record 0 is the system
    // voice, every other row adds its voice items (a text alone counts one);
    // section rows own no voice records and add nothing.
    int voiceId = 1;
    int textId = 0;
    for (int row = 0; row < rowCount; ++row) {
        if (ctx.Stopped())
            return false;
        const int voices = script.CountRowVoices(row);
        ctx.report.SetStatusText(
            QString::asprintf("正在处理第 % d行文本(%d - %d)", row, textId, count));
        if (IsSectionKeyword(script.GetItemText(row, SCRIPT_COL_NUMBER)))
            continue;
        if (textId >= scriptTexts)
            break;

        qsizetype wholeBytes = 0;
        QString text = script.GetBookText(row, SCRIPT_COL_TEXT, &wholeBytes);
        if (wholeBytes > 0)
            cuts.Name(script.TextSourceRow(row), wholeBytes, cp936::byteLength(text));
        const int at = textId * kTextRecordSize;
        if (text.isEmpty()) {
            if (!script.HasNoContent(row)) {
                PutU32(records, at + TEXT_RECORD_OFFSET, kNoData);
                PutU32(records, at + TEXT_RECORD_SIZE, 0);
                if (ids)
                    ids->textId[std::size_t(row)] = textId;
                ++textId;
            }
            voiceId += voices;
            continue;
        }

        const QString attribute = lowerAscii(script.GetItemText(row, SCRIPT_COL_ATTR));
        if ((text.contains(QStringLiteral("0x")) || text.contains(QStringLiteral("0X")))
            && attribute.contains(QStringLiteral("sc"))) {
            text = DecodeCustomCharCodes(text);
            WriteMonthlyLog(QStringLiteral("点读脚本第 %1 行含有自造字: %2").arg(row).arg(text));
        }
        QByteArray bytes;
        markupWarnings.row = row;
        script.CompileMarkup(text, bytes, row, &markupWarnings);

        int kind = 0;
        std::uint32_t attr = CScriptRowParser::ParseTextAttributes(
            attribute, script.GetItemText(row, SCRIPT_COL_VOICE), &kind);
        if (attribute.contains(QStringLiteral("sg")) && text.contains(u'['))
            attr |= kTextAttrLyrics;
        PutU32(records, at + TEXT_RECORD_OFFSET, textStart + written);
        PutU32(records, at + TEXT_RECORD_SIZE, std::uint32_t(bytes.size()));
        PutU32(records, at + TEXT_RECORD_ATTR, attr);
        if (voices > 0) {
            PutU32(records, at + TEXT_RECORD_FIRST_VOICE, std::uint32_t(voiceId));
            PutU16(records, at + TEXT_RECORD_VOICE_COUNT, std::uint16_t(voices));
        }
        PutU32(records, at + TEXT_RECORD_KIND, std::uint32_t(kind));

        if (!ctx.file.Append(bytes))
            return ctx.Fail(QStringLiteral("写入文本内容出错!"));
        written += std::uint32_t(bytes.size());
        size += std::uint32_t(bytes.size());
        script.CacheTextCount(row, textId);
        if (ids)
            ids->textId[std::size_t(row)] = textId;
        ++textId;
        voiceId += voices;
    }

    // A tutoring row keeps the record of its text id even when its text
    // makes no bytes, so that the ids after it still name their texts.
    textId = std::max(textId, scriptTexts);
    CTutorList *tutor = ctx.tutor;
    for (int t = 0; tutor && t < tutor->GetScriptRowCount() && textId < count; ++t) {
        if (ctx.Stopped())
            return false;
        if (tutor->IsLessonStart(t))
            tutor->m_nLinkBound = 0;
        ctx.report.SetStatusText(QString::asprintf("正在保存教辅文本(行 = %d)", t + 1));
        QByteArray bytes;
        const int kind = tutor->BuildRowText(t, bytes);
        if (bytes.isEmpty()) {
            if (!tutor->IsEmptyRow(t))
                ++textId;
            continue;
        }
        bytes.append('\0');
        const int at = textId * kTextRecordSize;
        const int voices = tutor->CountCellItems(t, SCRIPT_COL_VOICE);
        PutU32(records, at + TEXT_RECORD_OFFSET, textStart + written);
        PutU32(records, at + TEXT_RECORD_SIZE, std::uint32_t(bytes.size()));
        PutU32(records, at + TEXT_RECORD_ATTR, std::uint32_t(CTutorList::GetTextAttr()));
        if (voices > 0) {
            PutU32(records, at + TEXT_RECORD_FIRST_VOICE, std::uint32_t(tutor->GetVoiceId(t, -1)));
            PutU16(records, at + TEXT_RECORD_VOICE_COUNT, std::uint16_t(voices));
        }
        PutU32(records, at + TEXT_RECORD_KIND, std::uint32_t(kind));
        if (!ctx.file.Append(bytes))
            return ctx.Fail(QStringLiteral("写入教辅文本内容出错!"));
        written += std::uint32_t(bytes.size());
        size += std::uint32_t(bytes.size());
        ++textId;
    }

    if (!ctx.file.WriteAt(blockStart + kTextBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("重新写入文本文件索引出错!"));

    // Lyric time table: the marks of the song rows, row by row, as many per
    // row as the pages block counts for it.
    ctx.report.SetStatusText(QStringLiteral("查找是否有歌词..."));
    const int marks = parser.CountLyricTimesAbove(rowCount);
    if (marks < 1) {
        ctx.report.Log(QStringLiteral("没有找到歌词标识"), -2);
        ctx.report.SetStatusText(QStringLiteral("没有找到歌词标识"));
    } else {
        QByteArray table;
        table.reserve(qsizetype(marks) * 4);
        int before = 0;
        for (int row = 0; row < rowCount; ++row) {
            if (ctx.Stopped())
                return false;
            const int through = parser.CountLyricTimesAbove(row + 1);
            if (through > before)
                AppendLyricTimes(script.GetItemText(row, SCRIPT_COL_TEXT), through - before, table);
            before = through;
        }
        ctx.positions.lLyricTable = ctx.file.End();
        if (!ctx.file.Append(table))
            return ctx.Fail(QStringLiteral("写入歌词出错!"));
        size += std::uint32_t(table.size());
    }

    // Key-point lists of the "key" rows. A key row that owns no text record
    // (no text and no voice) still has its list written, attached to none.
    const int keyRows = script.CountKeyRows();
    for (int row = 0, lists = 0; row < rowCount && lists < keyRows; ++row) {
        const QString attribute = script.GetItemText(row, SCRIPT_COL_ATTR);
        if (!attribute.contains(QStringLiteral("key")))
            continue;
        ++lists;
        const std::uint32_t listOffset = ctx.file.End();
        if (!script.HasNoContent(row)) {
            const int id = script.CountItemsBefore(SCRIPT_COL_TEXT, row);
            if (id >= 0 && id < count)
                PutU32(records, id * kTextRecordSize + TEXT_RECORD_KEY_POINTS, listOffset);
        }
        const int k = CountKeyArguments(attribute);
        QByteArray head(kKeyPointListHeadSize, '\0');
        PutU32(head, 0, std::uint32_t(k));
        if (!ctx.file.Append(head))
            return ctx.Fail(QStringLiteral("保存包含列表头出错!"));
        const QStringList items = GetKeyArgumentText(attribute).split(u',');
        QByteArray idBytes(qsizetype(k) * 4, '\0');
        for (int i = 0; i < k && i < items.size(); ++i)
            PutU32(idBytes, i * 4, std::uint32_t(atoiText(items.at(i))));
        if (!ctx.file.Append(idBytes))
            return ctx.Fail(QStringLiteral("保存列表后面知识点ID出错!"));
        size += std::uint32_t(kKeyPointListHeadSize + idBytes.size());
    }

    if (!ctx.file.WriteAt(blockStart + kTextBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("重新写入每个文本的索引出错!"));
    if (!ctx.file.WriteAt(blockStart, TextBlockHead(size, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("重写文本头文件出错"));
    ctx.positions.lTextLen = size;
    return true;
}
