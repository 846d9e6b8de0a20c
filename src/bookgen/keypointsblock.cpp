/*
 * Builds the key-point block by appending zeroed tables, putting the variable-length data behind
 * them, and then filling the tables in place. findLessons cuts the script into row ranges and
 * collectKeys gathers the points named in each range; WriteKeyPointBlock writes the lesson half
 * first and the knowledge-point half after it. A running file offset follows the appended data and
 * supplies the positions stored in the tables, so it must grow by exactly what is appended. The
 * head is rewritten last, when both data lengths are known.
 */
#include "bookgen/keypointsblock.h"

#include "base/helpers.h"
#include "base/trtext.h"
#include "bookgen/generation.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <array>
#include <vector>

using namespace scripttext;

namespace {

using LessonCode = std::array<int, 3>;

// A lesson reaches from firstRow up to the firstRow of the next one, or to the end of the script
// for the last.
struct Lesson
{
    int firstRow = 0;
    LessonCode code {};
};

// The rows where a new lesson code starts, over the "page" rows that carry one.
std::vector<Lesson> findLessons(const CScriptList &script, GenerationContext &ctx)
{
    std::vector<Lesson> lessons;
    // Starts as 0,0,0, so leading page rows whose code is all zeros open no lesson.
    LessonCode current {};
    for (int row = 0; row < script.GetItemCount(); ++row) {
        if (!script.GetItemText(row, SCRIPT_COL_NUMBER).contains(u"page")
            || !script.HasLessonCode(row))
            continue;
        ctx.report.SetStatusText(Tr("解析第 %1 个列表块, %2 行").arg(int(lessons.size())).arg(row));
        LessonCode code {};
        CScriptList::ParseLessonCode(
            script.GetItemText(row, SCRIPT_COL_ATTR), &code[0], &code[1], &code[2]);
        // Each code is compared only with the one before it, so a code that comes back later opens
        // another lesson: 1,1,1 then 1,1,2 then 1,1,1 gives three.
        if (code != current) {
            lessons.push_back({ row, code });
            current = code;
        }
    }
    return lessons;
}

// The knowledge points a lesson's rows name, each once, with the text index
// of the row that names it first.
std::vector<IdValuePair> collectKeys(const CScriptList &script, int first, int end)
{
    std::vector<IdValuePair> keys;
    for (int row = first; row < end; ++row) {
        const QString attribute = script.GetItemText(row, SCRIPT_COL_ATTR);
        if (!attribute.contains(u"key"))
            continue;
        QStringList numbers;
        SplitString(GetKeyArgumentText(attribute), u',', numbers);
        for (const QString &number : std::as_const(numbers)) {
            // Skips parts that hold no number, so "3,,5" yields the points 3 and 5 and nothing for
            // the gap.
            if (!ContainsDigit(number))
                continue;
            const qint32 id = atoiText(number);
            if (!ContainsId(keys.data(), int(keys.size()), id))
                keys.push_back({ id, script.CountItemsBefore(SCRIPT_COL_TEXT, row) });
        }
    }
    return keys;
}

// The count of text items before a row serves as the zero-based index of that row's own text.
int textIndex(const CScriptList &script, int row)
{
    return script.CountItemsBefore(SCRIPT_COL_TEXT, row);
}

} // namespace

// The steps must keep their order, since the data is laid out by appending: head, lesson table,
// lists, point index, items. Running out of lessons or points is no error; the head is then
// written with zero counts.
bool WriteKeyPointBlock(GenerationContext &ctx)
{
    const CScriptList &script = *ctx.snapshot.script;
    BlockPositions &positions = ctx.positions;
    const std::uint32_t start = ctx.file.End();
    positions.lKeyPoints = start;
    // Stays 0 until the very end, so a failed or stopped run leaves no length behind.
    positions.lKeyPointsLen = 0;

    const std::vector<Lesson> lessons = findLessons(script, ctx);
    const int lessonCount = int(lessons.size());
    // This first copy only holds the place. The fields set after the append reach the file with
    // the final rewrite.
    QByteArray head(kKeyPointHeadSize, '\0');
    PutText(head, 0, 4, "kkda");
    PutU32(head, 4, start + kKeyPointHeadSize);
    PutU32(head, 12, std::uint32_t(lessonCount));
    if (!ctx.file.Append(head))
        return ctx.Fail(Tr("写入重难点总块头出错!"));
    if (!ctx.file.Append(QByteArray(qsizetype(lessonCount) * kKeyPointLessonSize, '\0')))
        return ctx.Fail(Tr("写入重难点列表头出错!"));

    // The end of the reserved table, start + 64 + 64 for each lesson, which is where the first
    // list will go.
    std::uint32_t running = ctx.file.End();
    std::uint32_t listsLength = 0;
    QByteArray lessonList(qsizetype(lessonCount) * kKeyPointLessonSize, '\0');
    for (int i = 0; i < lessonCount; ++i) {
        if (ctx.Stopped())
            return false;
        const Lesson &lesson = lessons[size_t(i)];
        const int end
            = i + 1 < lessonCount ? lessons[size_t(i) + 1].firstRow : script.GetItemCount();
        const std::vector<IdValuePair> keys = collectKeys(script, lesson.firstRow, end);
        QByteArray list(qsizetype(keys.size()) * kKeyPointListEntrySize, '\0');
        for (size_t k = 0; k < keys.size(); ++k) {
            if (!script.HasDictionaryKey(keys[k].id))
                ctx.report.Log(Tr("知识点 %1 不存在,请查看脚本!").arg(keys[k].id), -2);
            PutU32(list, int(k) * kKeyPointListEntrySize, std::uint32_t(keys[k].id));
            PutU32(list, int(k) * kKeyPointListEntrySize + 4, std::uint32_t(keys[k].value));
        }
        const int at = i * kKeyPointLessonSize;
        // With two lessons naming 3 and 1 points, the lists begin at start + 192 and start + 288,
        // and running ends at start + 320. A lesson that names nothing still gets a position, with
        // a count of 0.
        PutU32(lessonList, at, running);
        PutU32(lessonList, at + 4, std::uint32_t(keys.size()));
        for (int part = 0; part < 3; ++part)
            PutU32(lessonList, at + 8 + 4 * part, std::uint32_t(lesson.code[size_t(part)]));
        if (!list.isEmpty() && !ctx.file.Append(list))
            return ctx.Fail(Tr("写进列表索引出错!"));
        running += std::uint32_t(list.size());
        listsLength += std::uint32_t(list.size());
    }
    PutU32(head, 8, listsLength);
    // WriteAt fills the space reserved above, so lessonList must have exactly the size that was
    // appended there.
    if (lessonCount > 0 && !ctx.file.WriteAt(qint64(start) + kKeyPointHeadSize, lessonList))
        return ctx.Fail(Tr("重新写入重难点列表头出错!"));

    // Knowledge points: the numbered rows of the "key" section.
    int keyRow = -1;
    for (int row = 0; row < script.GetItemCount() && keyRow < 0; ++row) {
        if (equalsNoCase(script.GetItemText(row, SCRIPT_COL_NUMBER), u"key"))
            keyRow = row;
    }
    // Without a "key" row there are no points, and the steps below add nothing to the file.
    const int pointCount = keyRow < 0 ? 0 : script.CountDictionaryKeys();
    const std::uint32_t indexPosition = running;
    PutU32(head, 16, indexPosition);
    PutU32(head, 24, std::uint32_t(pointCount));
    if (!ctx.file.Append(QByteArray(qsizetype(pointCount) * kKnowledgePointSize, '\0')))
        return ctx.Fail(Tr("写入知识点索引出错!"));
    running += std::uint32_t(pointCount) * kKnowledgePointSize;

    std::uint32_t itemsLength = 0;
    QByteArray index(qsizetype(pointCount) * kKnowledgePointSize, '\0');
    int point = 0;
    // The walk can start on the "key" row itself because its number column is not all digits. The
    // test against pointCount keeps the writes inside index; if fewer numbered rows turn up, the
    // remaining entries stay zero.
    for (int row = keyRow; keyRow >= 0 && row < script.GetItemCount() && point < pointCount;
         ++row) {
        if (!IsAllDigits(script.GetItemText(row, SCRIPT_COL_NUMBER)))
            continue;
        ctx.report.SetStatusText(Tr("解析第 %1 行，第 %2 个知识点, 一共有 %3 个知识点")
                                     .arg(row)
                                     .arg(point)
                                     .arg(pointCount));
        if (ctx.Stopped())
            return false;
        const int at = point * kKnowledgePointSize;
        PutU32(index, at, std::uint32_t(script.GetWordKind(row)));
        int first = 0, end = 0;
        script.FindExplanationRows(row, &first, &end);
        // A first of 0 means nothing was found, and the fields then stay zero. It is reset before
        // each later search so that an earlier hit is not taken for a new one.
        if (first > 0) {
            const int firstText = textIndex(script, first);
            PutU32(index, at + 4, std::uint32_t(firstText));
            // end is one past the last row, hence end - 1. Text indexes 40 to 42 give 42 - 40 + 1
            // = 3 texts.
            PutU32(index, at + 8, std::uint32_t(textIndex(script, end - 1) - firstText + 1));
        }
        first = 0;
        script.FindExampleRows(row, &first, &end);
        if (first > 0) {
            const int firstText = textIndex(script, first);
            PutU32(index, at + 16, std::uint32_t(firstText));
            PutU32(index, at + 20, std::uint32_t(textIndex(script, end - 1) - firstText + 1));
        }
        first = 0;
        script.FindTextKindRows(row, &first, &end);
        // Two neighbouring rows make one item, and an odd last row is left out: first 10 and end
        // 15 give 2 items, from rows 10-11 and 12-13.
        const int items = first > 0 ? (end - first) / 2 : 0;
        QByteArray itemBytes(qsizetype(items) * kKnowledgeItemSize, '\0');
        for (int item = 0; item < items; ++item) {
            const int r = first + 2 * item;
            const int o = item * kKnowledgeItemSize;
            PutU32(itemBytes, o, std::uint32_t(script.GetTextKind(r)));
            PutU32(itemBytes, o + 4, std::uint32_t(textIndex(script, r)));
            PutU32(itemBytes, o + 8, std::uint32_t(textIndex(script, r + 1)));
            PutU32(itemBytes, o + 12, std::uint32_t(script.CountVoicesBefore(r)));
            PutU32(itemBytes, o + 16, std::uint32_t(script.CountVoicesBefore(r + 1)));
        }
        // Taken before the items are appended, so it is the offset of this point's first item.
        PutU32(index, at + 28, running);
        PutU32(index, at + 32, std::uint32_t(items));
        // Entries follow script order, so the point's own number is stored with it; it need not
        // match the entry's place.
        PutU32(index, at + 36, std::uint32_t(atoiText(script.GetItemText(row, SCRIPT_COL_NUMBER))));
        if (!itemBytes.isEmpty() && !ctx.file.Append(itemBytes))
            return ctx.Fail(Tr("保存题目信息出错!"));
        running += std::uint32_t(itemBytes.size());
        itemsLength += std::uint32_t(itemBytes.size());
        ++point;
    }
    PutU32(head, 20, itemsLength);

    if (pointCount > 0 && !ctx.file.WriteAt(indexPosition, index))
        return ctx.Fail(Tr("重新写入知识点索引出错!"));
    // Comes after everything else, so a run that ends early leaves the head with zero lengths and
    // counts.
    if (!ctx.file.WriteAt(start, head))
        return ctx.Fail(Tr("重新写入重难点数据块头出错!"));
    positions.lKeyPointsLen = kKeyPointHeadSize + listsLength + itemsLength;
    return true;
}
