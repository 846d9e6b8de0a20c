/*
 * Writes the page information block for older machines: a "pags" head, a table of page positions,
 * and one entry per page holding its outlines and quizzes. Room for head and table is appended
 * first as a placeholder; the pages follow one by one, and at the end the real head and table are
 * written over the placeholder. Positions inside the block are absolute file offsets, worked out
 * from the file's end and the bytes gathered so far, so parts must be added in the order they
 * stand in the file. Text pairs are copied from the text block already written, and a failure
 * there is checked once per page.
 */
#include "bookgen/oldpageinfo.h"

#include "base/helpers.h"
#include "base/trtext.h"
#include "bookgen/generation.h"
#include "bookgen/gridgeneration.h"
#include "bookgen/oldbookblocks.h"
#include "bookgen/pagequizzes.h"
#include "bookgen/scriptparsing.h"
#include "bookgen/sectionindex.h"
#include "bookgen/textblock.h"
#include "bookgen/voiceblock.h"
#include "pageview/scriptqueries.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

using namespace scripttext;

namespace {

// Books whose course code is 1 take their quiz answers from the characters
// behind "&" in the quiz row's text.
constexpr int kAnswerCourseCode = 1;

// Only the value 1 matters to the quiz part: it selects answers from the text, and any other value
// selects answers from the outline regions.
int courseCode(const BookInfo &book)
{
    return std::uint8_t(IsScreenQuizBook(book));
}

// The answer written behind the first "&" of a quiz row's text.
QString answerText(const QString &text)
{
    // "3+4&7" gives "7" and "a&b&c" gives "b&c". A text without "&" gives an empty answer, which
    // keeps its row out of the quizzes.
    const qsizetype at = text.indexOf(u'&');
    return at < 0 ? QString() : text.mid(at + 1);
}

// Made for a single Write() call. It keeps references into the generation context, which must
// outlive it.
class OldPageInfoWriter
{
public:
    OldPageInfoWriter(GenerationContext &ctx, GridGeneration *grid)
        : m_ctx(ctx)
        , m_script(*ctx.snapshot.script)
        , m_book(ctx.snapshot.bookInfo)
        , m_parser(ctx.snapshot)
        , m_queries(m_script)
        , m_grid(grid)
        , m_firstPage(m_script.GetFirstPageRef())
        , m_texts(ctx.file, TextRecordFileOffset(ctx.positions.lText, 0), kTextRecordSize,
              TextRecordCount(ctx))
    {
        m_parser.SetSectionIndex(&ctx.Sections());
        // A grid passed in is only borrowed. Without one the writer makes its own, and m_ownGrid
        // keeps it alive behind the plain pointer that the other methods use.
        if (!m_grid) {
            m_ownGrid = std::make_unique<GridGeneration>(ctx.snapshot, &ctx.report);
            m_grid = m_ownGrid.get();
        }
    }

    bool Write();

private:
    void readGridValues();
    bool writePage(int index, int page, std::uint32_t position, std::uint32_t *length);
    CellBox gridBox(int page, bool leftPage, const ShapeGeometry &shape, int gridLeft, int gridTop);
    void appendOutline(int page, int row, const OutlineRecord &outline, int sub, QByteArray &entry,
        std::uint32_t *kindUnion);
    QByteArray textPairs(int row, int *count);
    QStringList voiceItems(int row) const;
    void appendQuizPart(int page, std::uint32_t position, QByteArray &entry);

    // The order of these members matters: m_queries and m_firstPage are initialized from m_script,
    // which has to be declared before them.
    GenerationContext &m_ctx;
    const CScriptList &m_script;
    const BookInfo &m_book;
    CScriptRowParser m_parser;
    CScriptQueries m_queries;
    GridGeneration *m_grid;
    std::unique_ptr<GridGeneration> m_ownGrid;
    const int m_firstPage;
    RecordTable m_texts;

    int m_grooveShift = 0;
    int m_fineX = 0;
    int m_fineY = 0;
    int m_offsetColumns = 0;
    int m_offsetRows = 0;
};

// Fills the shifts that gridBox() adds to each shape, so it must run before the first page is
// written.
void OldPageInfoWriter::readGridValues()
{
    const GridSettings &settings = m_ctx.snapshot.grid;
    // The test for a positive cell height also guards the division below. The quotient loses its
    // fraction, so 12.9 cells become 12, and is then cut to a signed byte.
    if (m_book.nHeightMm > 260.5 && settings.cellHeight > 0)
        m_grooveShift = std::int8_t(std::uint8_t(static_cast<long long>(
            std::trunc(MillimetresToDots(12.7, 100) / settings.cellHeight))));
    const GridCompensation &compensation = m_grid->Compensation();
    // The fine tune is kept in micrometres and counts in whole millimetres.
    m_fineX = int(MillimetresToDots(compensation.fineTune.nFineHorizontal / 1000, 100));
    m_fineY = int(MillimetresToDots(compensation.fineTune.nFineVertical / 1000, 100));
    // Offsets keep only their low eight bits, read as signed: 255 counts as -1 and 130 as -126.
    m_offsetColumns = std::int8_t(std::uint8_t(compensation.offsets.nHorizontal));
    m_offsetRows = std::int8_t(std::uint8_t(compensation.offsets.nVertical));
}

// Turns a shape into grid cells in up to three steps: pack it from the shape's own grid origin
// moved by the fine tune, shift it by the compensation offsets, then shift it by the amount for
// this page. Only the last step depends on the page and its side.
CellBox OldPageInfoWriter::gridBox(
    int page, bool leftPage, const ShapeGeometry &shape, int gridLeft, int gridTop)
{
    const GridSettings &settings = m_ctx.snapshot.grid;
    const CellBox cells
        = PackCellBoxFromOrigin(shape.nLeft, shape.nTop, shape.nRight, shape.nBottom,
            settings.cellWidth, settings.cellHeight, gridLeft + m_fineX, gridTop + m_fineY);
    CellBox box = ShiftCellBox(cells, m_offsetColumns, m_offsetRows, true);
    // Course 4 gets no page shift. Its study outlines are not read in writePage(), so for that
    // course only quiz regions come through here.
    if (m_book.nCourse != 4) {
        std::int8_t columnShift = 0, rowShift = 0;
        m_grid->GetGridShiftCells(
            &columnShift, &rowShift, page, settings.gridHeight, settings.gridWidth, m_grooveShift);
        box = ShiftCellBox(box, columnShift, rowShift, leftPage);
    }
    return box;
}

// Gathers the text record heads of the block that starts at `row`, for outlines and quizzes alike.
// The count stops at 255 because both store it in one byte, and it matches the number of pairs
// returned.
QByteArray OldPageInfoWriter::textPairs(int row, int *count)
{
    QByteArray pairs;
    *count = 0;
    // The rows CScriptList::CountBlockTexts counts, at most what a byte holds.
    for (int r = row; r < m_script.GetItemCount() && *count < 255; ++r) {
        // The first row's own number must not end the block, hence r > row. A number cell holding
        // only spaces does not end it either.
        if (r > row && !removeSpaces(m_script.GetItemText(r, SCRIPT_COL_NUMBER)).isEmpty())
            break;
        if (m_script.IsQuizRow(r) || m_script.IsIgnoredTextRow(r)
            || m_script.IsCellEmpty(r, SCRIPT_COL_TEXT))
            continue;
        // A bad index or failed read gives zeros here and is noticed in writePage(), which checks
        // m_texts before it appends the page.
        pairs += m_texts.Head(m_script.CountItemsBefore(SCRIPT_COL_TEXT, r), kOldPairSize);
        ++*count;
    }
    return pairs;
}

// One item per voice record the row takes, as the voice table takes them; a
// note string without separator takes one record per note, each with the
// attributes of the whole string, as the book's voice records do.
QStringList OldPageInfoWriter::voiceItems(int row) const
{
    return ParseVoiceCell(m_script.GetItemText(row, SCRIPT_COL_VOICE), m_script.IsFolderRow(row))
        .items;
}

// Adds one outline in the order fixed record, one byte per script row, voice pairs, text pairs.
// The parts have no padding between them, so a reader finds each one only through the counts in
// the record.
void OldPageInfoWriter::appendOutline(int page, int row, const OutlineRecord &outline, int sub,
    QByteArray &entry, std::uint32_t *kindUnion)
{
    const QString attribute = CScriptQueries::GetScriptCellLower(m_script, row, true);
    std::uint32_t mask = 0, value = 0;
    CScriptRowParser::ParseTextKinds(attribute, &mask, &value);
    // The page entry later stores the union of these reduced kinds, not of the raw masks.
    const std::uint32_t kind = ReduceOldOutlineKind(mask);
    *kindUnion |= kind;

    const CellBox box = gridBox(
        page, outline.nSide == LeftSide, outline.geo, outline.nGridLeft, outline.nGridTop);
    const int blockRows = CScriptRowParser::CountSameOutlineRows(m_script, row);

    QByteArray parts(blockRows, '\0');
    QByteArray voicePairs;
    for (int i = 0; i < blockRows; ++i) {
        const int r = row + i;
        // A quiz row keeps its place among the row bytes with a count of zero, so that byte i
        // still belongs to row + i.
        if (m_script.IsQuizRow(r))
            continue;
        const QStringList items = voiceItems(r);
        // The loop below has the same limit of 255, which keeps this byte equal to the pairs
        // added. Rows with 2, 0 and 3 items give the bytes 2, 0, 3 and five pairs, and five is the
        // count stored at offset 12 of the record.
        parts[i] = char(std::min<qsizetype>(items.size(), 255));
        const QString voiceAttribute = m_script.GetItemText(r, SCRIPT_COL_VOICE_ATTR);
        const int firstVoice = m_script.CountVoicesBefore(r);
        for (int item = 0; item < items.size() && item < 255; ++item) {
            QByteArray pair(kOldPairSize, '\0');
            PutU32(pair, 0, m_parser.ParseVoiceAttributes(voiceAttribute, items.at(item)));
            // This is a voice index counted over the script, whereas the quiz records store file
            // offsets of voice records.
            PutU32(pair, 4, std::uint32_t(firstVoice + item));
            voicePairs += pair;
        }
    }
    int texts = 0;
    const QByteArray pairs = textPairs(row, &texts);

    // Bytes 16 to 19 are not set below and stay zero.
    QByteArray record(kOldOutlineRecordSize, '\0');
    PutText(record, 0, 4, "rect");
    for (int i = 0; i < 4; ++i)
        PutU8(record, 4 + i, CellBoxByte(box, i));
    PutU32(record, 8, kind);
    PutU32(record, 12, std::uint32_t(voicePairs.size() / kOldPairSize));
    PutU16(record, 20, std::uint16_t(outline.key().mainNumber()));
    PutU16(record, 22, std::uint16_t(sub));
    PutU8(record, 24, std::uint8_t(texts));
    PutU8(record, 25, std::uint8_t(value));
    PutText(record, 26, 2, "bk");
    PutU32(record, 28, std::uint32_t(blockRows));
    entry += record + parts + voicePairs + pairs;
}

// Adds the quiz count, a table of quiz offsets and the quizzes themselves. `position` must be the
// file offset at which this part will start, as the table is computed from it. A page without a
// quiz section gets just a zero count of four bytes.
void OldPageInfoWriter::appendQuizPart(int page, std::uint32_t position, QByteArray &entry)
{
    const BlockPositions &positions = m_ctx.positions;
    const int quizRow = m_ctx.Sections().FindSectionRow(page, SECTION_KIND_QUIZ, 0);
    std::vector<int> rows;
    int end = quizRow + 1;
    // The quiz section ends before the next section row or at the end of the script.
    while (quizRow >= 0 && end < m_script.GetItemCount() && !m_script.IsSectionRow(end))
        ++end;
    const bool byText = courseCode(m_book) == kAnswerCourseCode;
    for (int row = quizRow + 1; quizRow >= 0 && row < end; ++row) {
        const QString number = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        // In by-text books a row counts as a quiz when it has an answer behind "&"; in the others
        // its number cell must contain a digit.
        if (byText ? answerText(m_script.GetItemText(row, SCRIPT_COL_TEXT)).isEmpty()
                   : !ContainsDigit(number))
            continue;
        rows.push_back(row);
    }
    QList<OutlineRecord> regions;
    // The result is not checked, unlike that of the study outlines, so a failed read of the quiz
    // regions does not end the run.
    if (!byText && !rows.empty())
        CScriptRowParser::ReadAllOutlineRecords(
            m_parser.GetPageOutlineFile(page, OUTLINE_FILE_QUIZ), &regions);

    // Three quizzes make the table 4 + 12 = 16 bytes long, so the first quiz stands at position +
    // 16.
    QByteArray index(4 + 4 * qsizetype(rows.size()), '\0');
    PutU32(index, 0, std::uint32_t(rows.size()));
    QByteArray quizzes;
    const std::uint32_t quizzesStart = position + std::uint32_t(index.size());
    const bool pageIsLeft = GetPageSide(m_book, page, m_firstPage) != 0;
    for (size_t q = 0; q < rows.size(); ++q) {
        const int row = rows[q];
        // Must be set before this quiz is added, while the size of `quizzes` is still the offset
        // of its start.
        PutU32(index, 4 + 4 * int(q), quizzesStart + std::uint32_t(quizzes.size()));
        QByteArray record(kOldQuizRecordSize, '\0');
        const int voices = CountVoiceItems(
            m_script.GetItemText(row, SCRIPT_COL_VOICE), m_script.IsFolderRow(row));
        const std::uint32_t firstVoice
            = VoiceRecordFileOffset(positions.lVoice, m_script.CountVoicesBefore(row));
        // A row with two items stores firstVoice, firstVoice + 32 and kNoData. Items after the
        // third have no slot.
        for (int item = 0; item < 3; ++item)
            PutU32(
                record, 4 * item, item < voices ? firstVoice + 32 * std::uint32_t(item) : kNoData);
        // The fourth slot takes the first voice of the following row, provided that row is still
        // inside the quiz section and has a voice cell that is not empty.
        PutU32(record, 12,
            row + 1 < end && !m_script.GetItemText(row + 1, SCRIPT_COL_VOICE).isEmpty()
                ? VoiceRecordFileOffset(positions.lVoice, m_script.CountVoicesBefore(row + 1))
                : kNoData);

        QByteArray answers;
        if (byText) {
            const QString answer = answerText(m_script.GetItemText(row, SCRIPT_COL_TEXT));
            // Each character is an answer of its own: "&AB" gives two, with the codes 65 and 66. A
            // character outside ASCII is stored as 0.
            for (QChar c : answer) {
                QByteArray one(kOldPairSize, '\0');
                PutU32(one, 0, std::uint32_t(page));
                PutU8(one, 4, std::uint8_t(c.unicode() < 0x80 ? c.unicode() : 0));
                answers += one;
            }
        } else {
            const std::uint32_t id = ParseOutlineId(m_script.GetItemText(row, SCRIPT_COL_NUMBER));
            // Several regions may share the quiz's number, and each of them becomes an answer.
            for (const OutlineRecord &region : std::as_const(regions)) {
                if (region.nNumber != id)
                    continue;
                // The page worked out from the region's side, not simply the quiz's page, goes
                // both into the grid shift and into the answer.
                const int onPage = QuizRegionPage(page, region.nSide, pageIsLeft);
                const CellBox box = gridBox(onPage, region.nSide == LeftSide, region.geo,
                    region.nGridLeft, region.nGridTop);
                QByteArray one(kOldPairSize, '\0');
                PutU32(one, 0, std::uint32_t(onPage));
                for (int i = 0; i < 4; ++i)
                    PutU8(one, 4 + i, CellBoxByte(box, i));
                answers += one;
            }
        }
        // The count has to fit a byte, and the answers are cut to match it, because the text pairs
        // follow directly behind them: 300 answers become 255.
        const int answerCount = int(std::min<qsizetype>(answers.size() / kOldPairSize, 255));
        answers.truncate(answerCount * kOldPairSize);
        // Only a warning; the quiz is written with an answer count of 0.
        if (answerCount == 0)
            m_ctx.report.Log(Tr("测验答案数为零"), -2);
        int texts = 0;
        const QByteArray pairs = textPairs(row, &texts);
        PutU8(record, 16, std::uint8_t(answerCount));
        PutU8(record, 17, std::uint8_t(texts));
        PutText(record, 18, 2, "as");
        quizzes += record + answers + pairs;
    }
    entry += index + quizzes;
}

// Builds the whole page entry in memory and appends it last, so a page that fails earlier leaves
// nothing in the file. `position` must be the file's end at the call, as the offsets inside the
// entry rest on it. *length is set only on success.
bool OldPageInfoWriter::writePage(
    int index, int page, std::uint32_t position, std::uint32_t *length)
{
    m_ctx.report.SetStatusText(Tr("保存第%1页数据").arg(page));
    bool singlePage = false;
    const int pageRow = m_ctx.Sections().FindSectionRow(page, SECTION_KIND_PAGE, 0, &singlePage);

    QByteArray entry(kOldPageRecordSize, '\0');
    PutText(entry, 0, 4, "page");
    PutU32(entry, 8, std::uint32_t(page));
    // A page without a page row is still written; its lesson numbers, kind and the field at 40
    // stay zero.
    if (pageRow >= 0) {
        const QString attribute = m_script.GetItemText(pageRow, SCRIPT_COL_ATTR);
        int module = 0, unit = 0, lesson = 0;
        CScriptList::ParseLessonCode(attribute, &module, &unit, &lesson);
        PutU32(entry, 12, std::uint32_t(module));
        PutU32(entry, 16, std::uint32_t(unit));
        PutU32(entry, 20, std::uint32_t(lesson));
        std::uint32_t kind = 0;
        CScriptRowParser::GetPageKindFlag(attribute, &kind);
        PutU32(entry, 24, kind);
        // Stores 1 when both page numbers read from the attribute are the same, else 2.
        PutU32(entry, 40,
            ParsePageNumber(attribute, true) == ParsePageNumber(attribute, false) ? 0x1u : 0x2u);
    }

    QList<OutlineRecord> outlines;
    if (m_book.nCourse != 4) {
        QString error;
        // Every record of the file, as in the pages block: a region drawn
        // as several shapes keeps all of them.
        if (!CScriptRowParser::ReadAllOutlineRecords(
                m_parser.GetPageOutlineFile(page, OUTLINE_FILE_STUDY), &outlines, &error))
            return m_ctx.Fail(error);
        // A set, so that several shapes or sub-numbers of one outline count once in the comparison
        // with the script. A surplus is only logged.
        std::set<int> mains;
        for (const OutlineRecord &outline : std::as_const(outlines))
            if (outline.key().mainNumber() > 0)
                mains.insert(outline.key().mainNumber());
        const int scriptOutlines
            = int(m_parser.CountSectionOutlines(page, SECTION_KIND_PAGE) & 0xFFFF);
        if (int(mains.size()) > scriptOutlines)
            m_ctx.report.Log(Tr("Page=%1勾勒的内容(%2)比脚本(%3)还多,咋搞的?")
                                 .arg(page)
                                 .arg(int(mains.size()))
                                 .arg(scriptOutlines),
                -2);
    }
    const int count = int(outlines.size());
    // Counts the records of the outline file, including those skipped below. A skipped record
    // keeps its table slot at zero, so a reader cannot take each slot for a valid offset.
    PutU32(entry, 28, std::uint32_t(count));
    entry += QByteArray(qsizetype(count) * 4, '\0');

    std::uint32_t kindUnion = 0;
    int repeat = 0;
    for (int k = 0; k < count; ++k) {
        if (m_ctx.Stopped())
            return false;
        const OutlineRecord &outline = outlines.at(k);
        // Numbers the shapes of one region: three neighbouring records with the same number get 0,
        // 1 and 2, which is added to the sub-number. Equal numbers that are not next to each other
        // start again at 0. It is updated before the skips below so that skipped records count
        // too.
        repeat = k > 0 && outline.nNumber == outlines.at(k - 1).nNumber ? repeat + 1 : 0;
        const OutlineKey key = outline.key();
        if (key.mainNumber() == 0)
            continue;
        m_ctx.report.SetStatusText(Tr("旧:保存勾勒%1(页=%2)").arg(key.mainNumber()).arg(page));
        const int row = m_queries.FindOutlineRowInScript(pageRow, key.value, true);
        if (row < 0) {
            m_ctx.report.Log(
                Tr("找不到第%1页的第%2个勾勒区数据!").arg(page).arg(key.mainNumber()), -2);
            continue;
        }
        // Has to precede appendOutline(), which makes the entry longer. On a page with three table
        // slots the first outline stands at position + kOldPageRecordSize + 12.
        PutU32(entry, kOldPageRecordSize + 4 * k, position + std::uint32_t(entry.size()));
        appendOutline(page, row, outline, key.subNumber() + repeat, entry, &kindUnion);
    }
    PutU32(entry, 44, kindUnion);
    // The quiz part begins at the entry's present end, the same offset that is handed to
    // appendQuizPart() next.
    PutU32(entry, 32, position + std::uint32_t(entry.size()));
    appendQuizPart(page, position + std::uint32_t(entry.size()), entry);
    // Set only now, when the quiz part is in and the entry has its final size.
    PutU32(entry, 4, std::uint32_t(entry.size()));
    // Checked before the append, since a failed table has put zeros in place of the text pairs.
    if (!m_texts.Ok())
        return m_ctx.Fail(Tr("旧书：读取文本块出错!"));
    if (!m_ctx.file.Append(entry))
        return m_ctx.Fail(Tr("写入旧书书本信息错误(i=%1)").arg(index));
    *length = std::uint32_t(entry.size());
    return true;
}

bool OldPageInfoWriter::Write()
{
    BlockPositions &positions = m_ctx.positions;
    const int pages = std::max<int>(m_book.nTotalPages, 0);
    const std::uint32_t start = m_ctx.file.End();
    positions.lOldPageInfo = start;
    QByteArray head(kOldHeadSize, '\0');
    PutText(head, 0, 4, "pags");
    PutU32(head, 8, std::uint32_t(pages));
    // Reserves the room that the final head and table take at the end. Both must keep their size,
    // or they would overwrite the first page.
    if (!m_ctx.file.Append(head + QByteArray(qsizetype(pages) * 4, '\0')))
        return m_ctx.Fail(Tr("旧书页头错误!"));
    m_ctx.report.Log(Tr("旧书：页信息(%1)").arg(pages), -1);
    readGridValues();

    QByteArray index(qsizetype(pages) * 4, '\0');
    // Two pages of 300 and 500 bytes give 12 + 8 + 800 = 820, the length of the whole block.
    std::uint32_t length = kOldHeadSize + 4 * std::uint32_t(pages);
    for (int i = 0; i < pages; ++i) {
        // A stop ends the run without a message of its own; the reserved table is then still all
        // zeros.
        if (m_ctx.Stopped())
            return false;
        // Read again for each page, because the previous writePage() has moved the file's end.
        const std::uint32_t position = m_ctx.file.End();
        PutU32(index, 4 * i, position);
        std::uint32_t pageLength = 0;
        if (!writePage(i, positions.nStartPage + i, position, &pageLength))
            return false;
        length += pageLength;
    }
    PutU32(head, 4, length);
    if (!m_ctx.file.WriteAt(start, head))
        return m_ctx.Fail(Tr("旧书页头错误!"));
    if (!m_ctx.file.WriteAt(qint64(start) + kOldHeadSize, index))
        return m_ctx.Fail(Tr("页偏移错误"));
    m_ctx.report.Log(Tr("(旧)页信息:完成"), -1);
    return true;
}

} // namespace

// Picks one kind out of a mask that may have several bits set, by a fixed priority. 0x200 beats
// the rest; 0x1000000 comes next and may keep one companion bit.
std::uint32_t ReduceOldOutlineKind(std::uint32_t mask)
{
    if (mask & 0x200)
        return 0x200;
    if (mask & 0x1000000) {
        // 0x20000000 is preferred to 0x1000, and that to 0x2000: 0x21001000 becomes 0x21000000,
        // and 0x1003000 becomes 0x1001000.
        if (mask & 0x20000000)
            return 0x21000000;
        if (mask & 0x1000)
            return 0x1001000;
        return 0x1000000 | (mask & 0x2000);
    }
    // The order of the list is the priority, so 0x3000 becomes 0x1000.
    for (std::uint32_t bit : { 0x20000000u, 0x1000u, 0x2000u }) {
        if (mask & bit)
            return bit;
    }
    // A mask with none of the bits tested above passes unchanged, zero included.
    return mask;
}

// `grid` may be null; the writer then makes a grid of its own for this call.
bool WriteOldPageInfo(GenerationContext &ctx, GridGeneration *grid)
{
    return OldPageInfoWriter(ctx, grid).Write();
}
