/*
 * Appends a page's quizzes and then its questions at the end of the output file. Write finds the
 * quiz section, loads the page's quiz outlines into m_quizOutlines, writes the quiz area in the
 * form the course needs and ends with the question area. Both areas work the same way: a zeroed
 * position index is appended, the entries follow while their positions are collected, and the
 * index is then written again in place. Since positions come from the current file end, nothing
 * else may append while a page is being written.
 */
#include "bookgen/pagequizzes.h"

#include "base/helpers.h"
#include "base/trtext.h"
#include "bookgen/generation.h"
#include "bookgen/gridgeneration.h"
#include "bookgen/scriptparsing.h"
#include "bookgen/sectionindex.h"
#include "pageview/scriptqueries.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <set>

using namespace scripttext;

namespace {

QByteArray u32Bytes(const std::vector<std::uint32_t> &values)
{
    QByteArray bytes(qsizetype(values.size()) * 4, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        PutU32(bytes, int(i) * 4, values[i]);
    return bytes;
}

// The first row behind the section row that starts another section.
int sectionEnd(const CScriptList &script, int sectionRow)
{
    // Returns the item count when no further section follows, so callers can use the result as an
    // exclusive bound.
    int row = sectionRow + 1;
    while (row < script.GetItemCount() && !script.IsSectionRow(row))
        ++row;
    return row;
}

} // namespace

// A left page 4 with a region drawn on the right side gives page 5, and a right page 5 with a
// region on the left side gives page 4. In the other cases the region lies on the page itself.
int QuizRegionPage(int page, int regionSide, bool pageIsLeft)
{
    if (pageIsLeft && regionSide == RightSide)
        return page + 1;
    if (!pageIsLeft && regionSide == LeftSide)
        return page - 1;
    return page;
}

// The two edge values are copied, while ctx and grid are only referred to and must outlive the
// writer.
PageQuizWriter::PageQuizWriter(GenerationContext &ctx, GridGeneration *grid,
    const std::uint16_t blackEdge[2], int firstScriptPage)
    : m_ctx(ctx)
    , m_grid(grid)
    , m_blackEdge { blackEdge[0], blackEdge[1] }
    , m_firstScriptPage(firstScriptPage)
{ }

int PageQuizWriter::regionPage(int page, const OutlineRecord &record) const
{
    const bool left = GetPageSide(m_ctx.snapshot.bookInfo, page, m_firstScriptPage) != 0;
    return QuizRegionPage(page, record.nSide, left);
}

QByteArray PageQuizWriter::regionShape(const OutlineRecord &record, int page) const
{
    // Works on a copy, so the loaded outline keeps its drawn shape and can be converted again for
    // the question area.
    ShapeGeometry shape = record.geo;
    if (m_grid) {
        m_grid->WarnShapeAsCellBox(shape, page, record.key(), true);
        m_grid->CompensateOutlineCells(
            &shape, page, record.nSide == LeftSide, record.nGridLeft, record.nGridTop);
    }
    QByteArray bytes(ShapeGeometry::Size, '\0');
    shape.toBytes(bytes.data());
    return bytes;
}

bool PageQuizWriter::loadQuizOutlines(int page)
{
    // Cleared first, so no outlines of the page before are left even when reading fails.
    m_quizOutlines.clear();
    const QString path
        = CScriptRowParser(m_ctx.snapshot).GetPageOutlineFile(page, OUTLINE_FILE_QUIZ);
    // An error ends the run, whereas a problem is only logged and the records that were read are
    // used.
    QString error, problem;
    // Every record counts, so a region drawn as several shapes keeps all.
    if (!CScriptRowParser::ReadAllOutlineRecords(path, &m_quizOutlines, &error, &problem))
        return m_ctx.Fail(error);
    if (!problem.isEmpty())
        m_ctx.report.Log(problem, -1);
    return true;
}

// Quiz q takes two rows of the section: with the section row at 10, quiz 2 is at row 10 + 1 + 4 =
// 15 and its companion at row 16. The parameter missing is what the voice fields hold when there
// is no voice, as the two quiz area forms differ in that. The shape count at +16 is left to the
// caller.
QByteArray PageQuizWriter::quizRecord(
    int quizRow, int q, std::uint32_t missing, std::uint32_t *key) const
{
    const CScriptList &script = *m_ctx.snapshot.script;
    const BlockPositions &positions = m_ctx.positions;
    const int end = sectionEnd(script, quizRow);
    const int row = quizRow + 1 + 2 * q;
    QByteArray record(kQuizRecordSize, '\0');
    for (int item = 0; item < 3; ++item)
        PutU32(record, 4 * item, missing);
    PutU32(record, 12, missing);
    PutU32(record, 20, kNoData);
    *key = 0;
    // A quiz beyond the section's rows still gets a full-sized record with its defaults and key 0,
    // so the record count stays what the index promises.
    if (row >= end)
        return record;

    const QString number = script.GetItemText(row, SCRIPT_COL_NUMBER);
    const int mainNumber = ParseOutlineNumberPart(number, true);
    // Without a main number the key is 0. A missing sub number counts as 0, so a plain main number
    // still makes a valid key.
    const int subNumber = ParseOutlineNumberPart(number, false);
    *key = mainNumber < 0 ? 0 : OutlineKey::fromParts(mainNumber, std::max(subNumber, 0)).value;

    const QString voice = script.GetItemText(row, SCRIPT_COL_VOICE);
    const int items = CountVoiceItems(voice, script.IsFolderRow(row));
    const std::uint32_t voices = positions.lVoice + std::uint32_t(script.GetVoiceTableOffset(row));
    // The record has room for three voice positions; further items of the cell are dropped. Items
    // follow each other at 32 bytes, so the third is at voices + 64.
    for (int item = 0; item < 3 && item < items; ++item)
        PutU32(record, 4 * item, voices + 32 * std::uint32_t(item));
    // The companion row's voice counts only inside the same section; otherwise the first row of
    // the next section would be taken for it.
    if (row + 1 < end && !script.GetItemText(row + 1, SCRIPT_COL_VOICE).isEmpty())
        PutU32(record, 12, positions.lVoice + std::uint32_t(script.GetVoiceTableOffset(row + 1)));

    const CScriptRowParser parser(m_ctx.snapshot);
    PutU16(record, 18, std::uint16_t(parser.CountOutlineTextRows(quizRow, *key) & 0xFFFF));
    const int outlineRow = CScriptQueries(script).FindOutlineRowInScript(quizRow, *key, false);
    if (outlineRow >= 0)
        PutU32(record, 20, positions.lText + std::uint32_t(script.GetTextTableOffset(outlineRow)));
    return record;
}

// Here the outlines decide how many quizzes there are. *leaveOut is set before anything has been
// appended, so the caller can drop the page's quiz data without touching the page length.
bool PageQuizWriter::writeQuizAreaCourse0(int page, int quizRow, bool *leaveOut)
{
    const CScriptList &script = *m_ctx.snapshot.script;
    *leaveOut = false;
    if (m_quizOutlines.isEmpty()) {
        m_ctx.report.Log(Tr(" %1 页没有测验勾勒信息").arg(page), -2);
        *leaveOut = true;
        return true;
    }
    // Outlines are counted by main number: 1.1, 1.2 and 2.1 make two quizzes, not three.
    std::set<int> mains;
    for (const OutlineRecord &record : std::as_const(m_quizOutlines))
        mains.insert(record.key().mainNumber());
    const int quizzes = int(mains.size());
    const int expected = script.CountQuizSectionRows(page, 0, QUIZ_ROWS_NO_ATTRIBUTE);
    if (quizzes == 0) {
        m_ctx.report.Log(Tr("第 %1 页测验数为零(实际应勾勒数: %2 )").arg(page).arg(expected), -2);
        *leaveOut = true;
        return true;
    }
    // A shortfall is only reported; the area is still written with the number of quizzes that were
    // outlined.
    if (quizzes < expected)
        m_ctx.report.Log(
            Tr("第 %1 页测验数为 %2 (小于实际数: %3 )").arg(page).arg(quizzes).arg(expected), -2);

    const std::uint32_t start = m_ctx.file.End();
    std::vector<std::uint32_t> index(size_t(quizzes), 0);
    if (!m_ctx.file.Append(u32Bytes({ std::uint32_t(quizzes) })))
        return m_ctx.Fail(Tr("保存第 %1 页测验时出错!").arg(page));
    if (!m_ctx.file.Append(u32Bytes(index)))
        return m_ctx.Fail(Tr("写入测验问题索引出错!"));
    for (int q = 0; q < quizzes; ++q) {
        index[size_t(q)] = m_ctx.file.End();
        m_ctx.report.SetStatusText(Tr("第 %1 页第 %2 个测验勾勒信息").arg(page).arg(q + 1));
        std::uint32_t key = 0;
        QByteArray entry = quizRecord(quizRow, q, kNoData, &key);
        int shapes = 0;
        // Regions are found by the full number of the quiz row, not by their order in the file, so
        // a quiz may get several shapes or none.
        for (const OutlineRecord &record : std::as_const(m_quizOutlines)) {
            if (record.nNumber != key)
                continue;
            const int onPage = regionPage(page, record);
            QByteArray shape(kQuizShapeSize, '\0');
            PutU32(shape, 0, std::uint32_t(onPage));
            shape.replace(4, ShapeGeometry::Size, regionShape(record, onPage));
            // The side is that of the page the region lies on, which may be the other page of the
            // spread, so the edge value must follow onPage and not page.
            const bool left = GetPageSide(m_ctx.snapshot.bookInfo, onPage, m_firstScriptPage) != 0;
            const std::uint16_t edge = left ? m_blackEdge[0] : m_blackEdge[1];
            PutU16(shape, 36, std::uint16_t(record.nGridLeft + edge));
            PutU16(shape, 38, std::uint16_t(record.nGridTop));
            entry += shape;
            ++shapes;
        }
        // The number of shapes is known only after the loop, so it is patched into the record
        // before the entry is appended.
        PutU16(entry, 16, std::uint16_t(shapes));
        if (!m_ctx.file.Append(entry))
            return m_ctx.Fail(Tr("第 %1 页写入测验答案错误!").arg(page));
    }
    // The 4 bytes skipped are the quiz count, which is already right.
    if (!m_ctx.file.WriteAt(qint64(start) + 4, u32Bytes(index)))
        return m_ctx.Fail(Tr("重新写入测验问题索引出错!"));
    return true;
}

// Here the script rows decide the number of quizzes and the outline file is not used. Voice fields
// without a voice hold 0 instead of kNoData.
bool PageQuizWriter::writeQuizAreaOther(int page, int quizRow)
{
    const CScriptList &script = *m_ctx.snapshot.script;
    const int quizzes = script.CountQuizSectionRows(page, 0, QUIZ_ROWS_NO_ATTRIBUTE);
    const std::uint32_t start = m_ctx.file.End();
    std::vector<std::uint32_t> index(size_t(quizzes), 0);
    if (!m_ctx.file.Append(u32Bytes({ std::uint32_t(quizzes) }) + u32Bytes(index)))
        return m_ctx.Fail(Tr("保存第 %1 页测验时出错!").arg(page));
    for (int q = 0; q < quizzes; ++q) {
        index[size_t(q)] = m_ctx.file.End();
        m_ctx.report.SetStatusText(Tr(" %1 页 %2 个测验").arg(page).arg(q + 1));
        std::uint32_t key = 0;
        QByteArray entry = quizRecord(quizRow, q, 0, &key);
        PutU16(entry, 16, 1);
        // The device asks these on the screen: the one shape names the page.
        QByteArray shape(kQuizShapeSize, '\0');
        PutU32(shape, 0, std::uint32_t(page));
        if (!m_ctx.file.Append(entry + shape))
            return m_ctx.Fail(Tr("保存第 %1 页第 %2 个测验问题时出错!").arg(page).arg(q + 1));
    }
    if (!m_ctx.file.WriteAt(qint64(start) + 4, u32Bytes(index)))
        return m_ctx.Fail(Tr("写入测验问题索引出错!"));
    return true;
}

// Writes the head and the index twice: first to hold their room, then with the entry positions and
// the mask union, which are known only after the last row.
bool PageQuizWriter::writeQuestions(int page, int quizRow, QByteArray &head)
{
    const CScriptList &script = *m_ctx.snapshot.script;
    const BlockPositions &positions = m_ctx.positions;
    const int questions
        = quizRow < 0 ? 0 : CScriptRowParser(m_ctx.snapshot).CountQuizRows(quizRow, QUIZ_ROWS_ALL);
    if (questions < 1) {
        PutU32(head, kPageHeadQuestions, kNoData);
        return true;
    }
    const std::uint32_t start = m_ctx.file.End();
    PutU32(head, kPageHeadQuestions, start);
    QByteArray questionHead(kQuestionHeadSize, '\0');
    PutU32(questionHead, 0, std::uint32_t(questions));
    std::vector<std::uint32_t> index(size_t(questions), 0);
    if (!m_ctx.file.Append(questionHead + u32Bytes(index)))
        return m_ctx.Fail(Tr("第 %1 页写入测验问题出错!").arg(page));

    std::uint32_t maskUnion = 0;
    int k = 0;
    const int end = sectionEnd(script, quizRow);
    // The bound on k keeps the index from being overrun should the section hold more numbered rows
    // than were counted.
    for (int row = quizRow + 1; row < end && k < questions; ++row) {
        const QString number = script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (!ContainsDigit(number))
            continue;
        index[size_t(k)] = m_ctx.file.End();
        QByteArray entry(kQuestionEntrySize, '\0');
        const QString attribute = lowerAscii(script.GetItemText(row, SCRIPT_COL_ATTR));
        std::uint32_t mask = 0;
        short value = 0;
        // An spd attribute gets its mask and value from the row itself. Other attributes must
        // match a keyword as a whole cell, and the masks found that way make up maskUnion.
        if (attribute.contains(u"spd")) {
            mask = script.GetQuizScreenKind(row, &value);
        } else if (!attribute.isEmpty()) {
            for (const AttrEntry &kind : g_quizScreenKinds) {
                if (equalsNoCase(attribute, QStringView(kind.szKeyword))) {
                    mask = kind.dwMask;
                    value = short(kind.nValue);
                    maskUnion |= mask;
                    break;
                }
            }
        }
        PutU32(entry, 24, mask);
        PutU16(entry, 28, std::uint16_t(value));

        int offset = 0, count = 0;
        // Without a voice the position is kNoData, while the picture and text positions simply
        // stay 0.
        PutU32(entry, 0, kNoData);
        if (script.GetBlockVoiceRange(row, &offset, &count)) {
            PutU32(entry, 0, positions.lVoice + std::uint32_t(offset));
            PutU16(entry, 8, std::uint16_t(count));
        }
        if (script.GetPictureTableEntry(row, &offset, &count)) {
            PutU16(entry, 10, std::uint16_t(count));
            PutU32(entry, 12, positions.lImage + std::uint32_t(offset));
        }
        int textOffset = 0, textRows = 0;
        if (CScriptRowParser::CountBlockContentRows(script, row, &textOffset, &textRows)) {
            PutU16(entry, 18, std::uint16_t(textRows));
            PutU32(entry, 20, positions.lText + std::uint32_t(textOffset));
        }

        // Only a row without an attribute is answered by touching regions on the page, so only
        // such a row gets shapes and a shape count.
        if (attribute.isEmpty()) {
            const std::uint32_t id = ParseOutlineId(number);
            int shapes = 0;
            for (const OutlineRecord &record : std::as_const(m_quizOutlines)) {
                if (record.nNumber != id)
                    continue;
                const int onPage = regionPage(page, record);
                QByteArray shape(kQuestionShapeSize, '\0');
                PutU32(shape, 0, std::uint32_t(onPage));
                shape.replace(4, ShapeGeometry::Size, regionShape(record, onPage));
                entry += shape;
                ++shapes;
            }
            PutU16(entry, 16, std::uint16_t(shapes));
        }
        if (!m_ctx.file.Append(entry))
            return m_ctx.Fail(Tr("第 %1 页写入测验问题出错!").arg(page));
        ++k;
    }
    PutU32(questionHead, 4, maskUnion);
    // Has the same length as the block appended at start, so it replaces that exactly and leaves
    // the entries behind it alone.
    if (!m_ctx.file.WriteAt(start, questionHead + u32Bytes(index)))
        return m_ctx.Fail(Tr("第 %1 页写入测验问题出错!").arg(page));
    return true;
}

// The caller must write head to the file afterwards, as only the buffer is changed here.
// *pageLength grows by the distance the file end has moved.
bool PageQuizWriter::Write(int page, QByteArray &head, std::uint32_t *pageLength)
{
    const std::uint32_t start = m_ctx.file.End();
    // Stays 0 when the quiz area is left out; writeQuestions replaces it in the other cases that
    // succeed.
    PutU32(head, kPageHeadQuestions, 0);
    const int quizRow = m_ctx.Sections().FindSectionRow(page, SECTION_KIND_QUIZ, 0);
    if (quizRow >= 0 && !loadQuizOutlines(page))
        return false;
    if (quizRow >= 0) {
        if (m_ctx.snapshot.bookInfo.nCourse == 0) {
            bool leaveOut = false;
            if (!writeQuizAreaCourse0(page, quizRow, &leaveOut))
                return false;
            if (leaveOut)
                return true;
        } else if (!writeQuizAreaOther(page, quizRow)) {
            return false;
        }
    }
    // Runs without a quiz section too, since it then stores kNoData in the head. The outlines may
    // be those of an earlier page in that case, but they are not looked at.
    if (!writeQuestions(page, quizRow, head))
        return false;
    *pageLength += m_ctx.file.End() - start;
    return true;
}
