/*
 * Writes the block that holds the book's pages: a head, an index of page positions, an optional
 * front cover, the pages and an optional back cover. PagesBlockWriter reserves head and index with
 * zeros, writes the pages in slot order and fills both in at the end. A page is its head, one
 * fixed-size slot per outline record and the data PageQuizWriter appends. Records refer to texts,
 * voices, pictures and videos by file position, so the positions of those blocks must be in
 * ctx.positions before the writer is constructed and run.
 */
#include "bookgen/pagesblock.h"

#include "base/trtext.h"
#include "bookgen/gridgeneration.h"
#include "bookgen/pagedetailblock.h"
#include "bookgen/pagequizzes.h"
#include "bookgen/scriptparsing.h"
#include "bookgen/sectionindex.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagepictures.h"
#include "pageview/scriptqueries.h"
#include "platform/codec.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"
#include "script/tutorlist.h"

#include <QFileInfo>

#include <memory>
#include <new>
#include <set>
#include <vector>

using namespace scripttext;

namespace {

// A page without its picture has no outline file by the picture's name, yet
// the outlines drawn on it may still sit in the page's own file: the author
// is told which picture is missing rather than that nothing was outlined.
QString missingOutlinesText(const CScriptRowParser &parser, int page)
{
    if (GetPagePicturePath(parser.ProjectFolder(), page, true).isEmpty()) {
        const QString own = OutlineFileForPage(parser.ProjectFolder(), page, OUTLINE_FILE_STUDY);
        // The division drops an incomplete record at the end, so a file shorter than one record
        // counts as empty.
        const qint64 records = own.isEmpty() ? 0 : QFileInfo(own).size() / OutlineRecord::Size;
        if (records > 0)
            return MissingPagePictureText(page, own, int(records));
    }
    return Tr("第 %1 页没有勾勒数据!").arg(page);
}

// A page number as scripts write it: "p3", or "p*2" for front matter.
QString pageReferenceText(qint64 page)
{
    // Page 3 gives "p3" and page -2 gives "p*2".
    return page < 0 ? QStringLiteral("p*%1").arg(-page) : QStringLiteral("p%1").arg(page);
}

// The item of a section's attribute cell that names its page ("p4" of
// "p4,apdx"); the whole cell when no item looks like one.
QString writtenReference(const QString &attribute)
{
    for (const QString &item : splitItems(attribute, { u',', u';' })) {
        const QString trimmed = item.trimmed();
        if (trimmed.size() >= 2 && (trimmed.at(0) == u'p' || trimmed.at(0) == u'P')
            && (isDigit(trimmed.at(1)) || trimmed.at(1) == u'*'))
            return trimmed;
    }
    return attribute.trimmed();
}

// The pages block holds the pages first .. last only (none when last <
// first); a "page" or "quiz" section of another page leaves its outlines
// and quizzes out of the book while its texts and voices go in. The author
// is told of each such page once.
void warnSectionsLeftOut(
    GenerationContext &ctx, const CScriptList &script, qint64 first, qint64 last, int totalPages)
{
    // Shared by page and quiz sections, so a page that has both is reported only at the first.
    std::set<int> told;
    for (int row = 0; row < script.GetItemCount(); ++row) {
        const QString keyword = script.GetItemText(row, SCRIPT_COL_NUMBER).trimmed();
        if (!equalsNoCase(keyword, u"page") && !equalsNoCase(keyword, u"quiz"))
            continue;
        const QString attribute = script.GetItemText(row, SCRIPT_COL_ATTR);
        bool leftOut = false;
        for (const bool firstOfPair : { true, false }) {
            const int page = ParsePageNumber(attribute, firstOfPair);
            // The insert comes last in the condition, so only pages outside the range enter the
            // set. In a book of pages 1 to 10, a section for pages 10 and 11 is reported because
            // of 11.
            if (page != NO_PAGE && (page < first || page > last) && told.insert(page).second)
                leftOut = true;
        }
        if (!leftOut)
            continue;
        // With last below first there is no range to name, so the message says that the book has
        // no pages.
        const QString pages = last < first
            ? QStringLiteral("书本没有页")
            : QStringLiteral("书本的页为 %1 至 %2")
                  .arg(pageReferenceText(first), pageReferenceText(last));
        ctx.report.Log(QStringLiteral("警告:脚本中的页 %1 超出书本总页数 %2(%3)，该页的勾勒区和"
                                      "测验没有写入书本，请改正脚本的页码或书本总页数")
                           .arg(writtenReference(attribute))
                           .arg(totalPages)
                           .arg(pages),
            -1);
    }
}

// Where the black-border values lie in the book-information block.
constexpr int kBookInfoBlackEdgeOffset = 624;

// One group of outlines that the device treats as one answer.
struct OutlineGroup
{
    // Counted from 1, so that 0 in an outline record can mean no group.
    int number = 0;
    int memberCount = 0;
    std::vector<GroupEntry> members;
};

// Holds the state of one run over the block and is meant for a single Write. It keeps references
// into ctx, whose snapshot and script must outlive it.
class PagesBlockWriter
{
public:
    PagesBlockWriter(GenerationContext &ctx, GridGeneration *grid)
        : m_ctx(ctx)
        , m_script(*ctx.snapshot.script)
        , m_book(ctx.snapshot.bookInfo)
        , m_parser(ctx.snapshot)
        , m_queries(m_script)
        , m_detail(m_script, ctx.positions)
        , m_grid(grid)
        , m_pointRead(m_book.nDevice == kProjectPointReadMachine)
        , m_firstPage(m_parser.GetFirstScriptPageRef())
    { }

    bool Write(std::uint32_t *blockLength);

private:
    bool readBlackEdges();
    void buildLessonRows();
    bool writeFrontCover(std::uint32_t position, std::uint32_t *length);
    bool writeBackCover(std::uint32_t position, int slotCount, std::uint32_t *length);
    bool writePage(int page, std::uint32_t position, std::uint32_t *length);
    QByteArray makeOutlineRecord(
        int page, int pageRow, const OutlineRecord &outline, int row, int repeat, QByteArray &head);
    void addGroup(int page, int row);
    void addGameOutline(int page, OutlineKey key, int row);
    QString pageName(int page) const;

    // The order of these members matters, as they are initialised in it: m_queries needs m_script,
    // and m_firstPage is asked from m_parser.
    GenerationContext &m_ctx;
    const CScriptList &m_script;
    const BookInfo &m_book;
    CScriptRowParser m_parser;
    CScriptQueries m_queries;
    // Built from lPageDetail in the constructor, so the page-detail block has to be written before
    // this object is made.
    PageDetailIndex m_detail;
    GridGeneration *m_grid;
    // Set only when a point-read-machine book comes without a grid from the caller; m_grid then
    // points to it.
    std::unique_ptr<GridGeneration> m_ownGrid;
    std::unique_ptr<PageQuizWriter> m_quizzes;
    const bool m_pointRead;
    const int m_firstPage;

    std::uint16_t m_blackEdge[2] = { 0, 0 };
    // Per row: the nearest row above it whose attribute holds a lesson code.
    std::vector<int> m_lessonRowAbove;
    // Kept from page to page, so an outline can belong to a group declared on an earlier page.
    std::vector<OutlineGroup> m_groups;
    QByteArray m_titleBytes;
};

bool PagesBlockWriter::readBlackEdges()
{
    QByteArray bytes;
    if (!m_ctx.file.ReadAt(qint64(m_ctx.positions.lBookInfo) + kBookInfoBlackEdgeOffset, 4, &bytes))
        return false;
    // Low byte first: the bytes 5 and 1 give 5 + 256 = 261. The quint8 casts keep bytes above 127
    // from being sign-extended into the upper half.
    m_blackEdge[0] = std::uint16_t(quint8(bytes[0]) | quint8(bytes[1]) << 8);
    m_blackEdge[1] = std::uint16_t(quint8(bytes[2]) | quint8(bytes[3]) << 8);
    return true;
}

void PagesBlockWriter::buildLessonRows()
{
    const int rows = m_script.GetItemCount();
    m_lessonRowAbove.assign(size_t(rows), -1);
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        // Stored before the row itself is looked at, so a row with a lesson code gets the one
        // above it. With codes in rows 2 and 5, row 2 holds -1, row 5 holds 2 and row 6 holds 5.
        m_lessonRowAbove[size_t(row)] = last;
        if (m_script.HasLessonCode(row))
            last = row;
    }
}

bool PagesBlockWriter::Write(std::uint32_t *blockLength)
{
    BlockPositions &positions = m_ctx.positions;
    // A negative count is taken as no slots; the block then consists of its head alone.
    const int slotCount = std::max(CountPageSlots(m_ctx.snapshot), 0);

    std::vector<std::uint32_t> index;
    try {
        index.assign(size_t(slotCount), 0);
    } catch (const std::bad_alloc &) {
        return m_ctx.Fail(Tr("空间不足!无法分配每一页的空间"));
    }
    // Counted in 64 bits, because positions in the file are 32 bits wide and the sum could wrap
    // round unnoticed.
    const std::uint64_t headAndIndex = kPagesHeadSize + 4 * std::uint64_t(slotCount);
    const std::uint32_t start = m_ctx.file.End();
    if (std::uint64_t(start) + headAndIndex > 0xFFFFFFFFu)
        return m_ctx.Fail(Tr("空间不足!无法分配每一页的空间"));
    positions.lPages = start;

    // Reads back from the output file, so the book-information block must already be there.
    if (!readBlackEdges())
        return m_ctx.Fail(Tr("读取书本信息块出错!"));
    buildLessonRows();
    // The length is bounded by the array, so a title that fills it without a terminating zero is
    // not read past its end.
    m_titleBytes = QByteArray(m_book.szTitle, qstrnlen(m_book.szTitle, sizeof(m_book.szTitle)));
    if (m_pointRead && !m_grid) {
        m_ownGrid = std::make_unique<GridGeneration>(m_ctx.snapshot, &m_ctx.report);
        m_grid = m_ownGrid.get();
    }
    // Other devices get a null grid even if the caller passed one, which leaves their quiz shapes
    // unconverted.
    m_quizzes = std::make_unique<PageQuizWriter>(
        m_ctx, m_pointRead ? m_grid : nullptr, m_blackEdge, m_firstPage);

    // The head and the index are filled in when every page's place is known;
    // until then zeros hold their room.
    if (!m_ctx.file.Append(QByteArray(qsizetype(headAndIndex), '\0')))
        return m_ctx.Fail(Tr("写入页面块头出错!"));

    std::uint32_t length = std::uint32_t(headAndIndex);
    std::uint32_t next = start + length;
    int covers = 0;
    // The front cover takes slot 0 and moves the pages up by one slot.
    if (slotCount > 0 && positions.bFrontCover && m_book.nDevice == kProjectLearningComputer) {
        index[0] = next;
        std::uint32_t coverLength = 0;
        if (!writeFrontCover(next, &coverLength))
            return false;
        length += coverLength;
        next += coverLength;
        covers = 1;
    }

    // The back cover needs a slot of its own: with a single slot that the front cover has taken, 0
    // >= 1 fails and it is left out.
    const bool backCover = positions.bBackCover && slotCount - 1 >= covers;
    const int lastPageSlot = slotCount - 1 - (backCover ? 1 : 0);
    // A script without a "page" row names no page: the book's pages are
    // written without attributes or outlines, and the author is told so once
    // rather than page by page under numbers that no page has.
    if (m_firstPage == NO_PAGE && lastPageSlot >= covers)
        m_ctx.report.Log(Tr("脚本中没有页(page)行，书本没有页属性，各页的勾勒区和测验没有写入书本，"
                            "注意!!!"),
            -2);
    for (int slot = covers; slot <= lastPageSlot; ++slot) {
        if (m_ctx.Stopped())
            return false;
        // The first slot behind the covers gets the first script page: with first page 1 and a
        // front cover, slot 1 is page 1 - 1 + 1 = 1.
        const int page = m_firstPage - covers + slot;
        index[size_t(slot)] = next;
        std::uint32_t pageLength = 0;
        if (!writePage(page, next, &pageLength))
            return false;
        length += pageLength;
        next += pageLength;
    }
    // Uses the formula of the loop for the last page: first page 1, a front cover, 12 slots and a
    // back cover give lastPageSlot 10 and so the pages 1 to 10. The 64-bit sum cannot overflow.
    if (m_firstPage != NO_PAGE)
        warnSectionsLeftOut(m_ctx, m_script, m_firstPage,
            qint64(m_firstPage) - covers + lastPageSlot, m_book.nTotalPages);

    if (backCover) {
        index[size_t(slotCount - 1)] = m_ctx.file.End();
        std::uint32_t coverLength = 0;
        if (!writeBackCover(index[size_t(slotCount - 1)], slotCount, &coverLength))
            return false;
        length += coverLength;
    }

    QByteArray head(kPagesHeadSize, '\0');
    PutText(head, 4, 4, "pags");
    PutU32(head, 8, length);
    PutU32(head, 12, std::uint32_t(slotCount));
    // Stored last, when the length and the slot count are in the head; fields set after it would
    // not be taken into account.
    StoreBlockChecksum(head, kPagesHeadSize / 4);
    if (!m_ctx.file.WriteAt(start, head))
        return m_ctx.Fail(Tr("重新写入页头信息出错!"));
    QByteArray indexBytes(qsizetype(slotCount) * 4, '\0');
    for (int slot = 0; slot < slotCount; ++slot)
        PutU32(indexBytes, 4 * slot, index[size_t(slot)]);
    // The index lies directly behind the head, in the room that was reserved with it.
    if (!m_ctx.file.WriteAt(qint64(start) + kPagesHeadSize, indexBytes))
        return m_ctx.Fail(Tr("重新写入页地址信息出错!"));
    if (blockLength)
        *blockLength = length;
    return true;
}

bool PagesBlockWriter::writeFrontCover(std::uint32_t position, std::uint32_t *length)
{
    // Two pages before zero put the cover at page -2. A negative nPagesBeforeZero places it just
    // before the first script page.
    const int page = m_book.nPagesBeforeZero >= 0 ? -int(m_book.nPagesBeforeZero) : m_firstPage - 1;
    QByteArray head(kPageHeadSize, '\0');
    PutText(head, 0, 4, "covr");
    PutU32(head, 4, kPageHeadSize);
    PutU32(head, 8, std::uint32_t(page));
    PutU32(head, 24, 8);
    PutU32(head, 56, std::uint32_t(m_detail.FindPageDetailEntry(page)));
    if (!m_ctx.file.WriteAt(position, head))
        return m_ctx.Fail(Tr("保存封面页面信息出错!"));
    *length = kPageHeadSize;
    return true;
}

bool PagesBlockWriter::writeBackCover(std::uint32_t position, int slotCount, std::uint32_t *length)
{
    // Filled with 0xFF, so fields not set below read as 0xFFFFFFFF. At +52 that tells that there
    // is no question area.
    QByteArray head(kPageHeadSize, char(0xFF));
    PutText(head, 0, 4, "covr");
    PutU32(head, 4, kPageHeadSize);
    PutU32(head, 8, std::uint32_t(slotCount));
    PutU32(head, 24, 32);
    // In a page head these hold the outline count, the values, the flags and the text kinds, where
    // all ones would claim outlines and flags the cover does not have.
    for (int offset : { 28, 32, 44, 48 })
        PutU32(head, offset, 0);
    PutU32(head, 56, std::uint32_t(m_detail.FindPageDetailEntry(slotCount)));
    if (!m_ctx.file.WriteAt(position, head))
        return m_ctx.Fail(Tr("保存封底页面信息出错!"));
    *length = kPageHeadSize;
    return true;
}

// Writes the page at position, which must be the end of the file. The head goes out twice: first
// to make room for the slots behind it, then complete, since the outlines and quizzes still add to
// it.
bool PagesBlockWriter::writePage(int page, std::uint32_t position, std::uint32_t *length)
{
    m_ctx.report.SetStatusText(Tr("正在保存%1的数据").arg(pageName(page)));

    QByteArray head(kPageHeadSize, '\0');
    PutText(head, 0, 4, "page");
    PutU32(head, 8, std::uint32_t(page));
    PutU32(head, 56, std::uint32_t(m_detail.FindPageDetailEntry(page)));

    bool singlePage = false;
    const int pageRow = m_ctx.Sections().FindSectionRow(page, SECTION_KIND_PAGE, 0, &singlePage);
    if (pageRow < 0 && m_firstPage != NO_PAGE)
        m_ctx.report.Log(Tr("第 %1 页的页属性为空,注意!!!").arg(page), -2);

    const QString attribute
        = pageRow >= 0 ? lowerAscii(m_script.GetItemText(pageRow, SCRIPT_COL_ATTR)) : QString();
    std::uint32_t flags
        = attribute.contains(QStringLiteral("cross")) ? std::uint32_t(PAGE_FLAG_CROSS) : 0u;
    const bool side = attribute.contains(QStringLiteral("side"));
    if (m_pointRead) {
        // Books for this device get exactly one of the three flags, and a single page wins over
        // the side attribute.
        if (pageRow >= 0 && singlePage)
            flags |= PAGE_FLAG_SINGLE;
        else if (side)
            flags |= PAGE_FLAG_SIDE;
        else
            flags |= PAGE_FLAG_PAIR;
    } else {
        // Here side wins over single, and a page may have neither flag. The spread flag is added
        // on its own when the first and the last page number found above the row differ.
        if (side)
            flags |= PAGE_FLAG_SIDE;
        else if (pageRow >= 0 && singlePage)
            flags |= PAGE_FLAG_SINGLE;
        if (FindPageNumberAbove(m_script, pageRow, true)
            != FindPageNumberAbove(m_script, pageRow, false))
            flags |= PAGE_FLAG_SPREAD;
    }
    PutU32(head, 44, flags);

    // Stay 0 for a page without a row in the script.
    int module = 0, unit = 0, lesson = 0;
    if (pageRow >= 0)
        CScriptList::ParseLessonCode(attribute, &module, &unit, &lesson);
    PutU32(head, 12, std::uint32_t(module));
    PutU32(head, 16, std::uint32_t(unit));
    PutU32(head, 20, std::uint32_t(lesson));
    std::uint32_t kind = 0;
    CScriptRowParser::GetPageKindFlag(attribute, &kind);
    PutU32(head, 24, kind);

    if (!m_ctx.file.WriteAt(position, head))
        return m_ctx.Fail(Tr("写入%1页头出现错误").arg(pageName(page)));
    std::uint32_t pageLength = kPageHeadSize;

    // In course 4 the outline count at +28 stays 0 and the quiz data directly follows the head.
    if (m_book.nCourse != 4) {
        // Every record of the page's file gets its slot, in file order: a
        // region made of several shapes keeps all of them, and later blocks
        // refer to records by their index in the file.
        QList<OutlineRecord> outlines;
        QString error;
        QString problem;
        const QString path = m_parser.GetPageOutlineFile(page, OUTLINE_FILE_STUDY);
        if (!CScriptRowParser::ReadAllOutlineRecords(path, &outlines, &error, &problem))
            return m_ctx.Fail(error);
        if (!problem.isEmpty())
            m_ctx.report.Log(problem, -1);
        const int count = int(outlines.size());
        if (count == 0 && m_firstPage != NO_PAGE)
            m_ctx.report.Log(missingOutlinesText(m_parser, page), -2);
        PutU32(head, 28, std::uint32_t(count));

        int repeat = 0;
        for (int j = 0; j < count; ++j) {
            if (m_ctx.Stopped())
                return false;
            const OutlineRecord &outline = outlines.at(j);
            const OutlineKey key = outline.key();
            m_ctx.report.SetStatusText(
                Tr("第 %1 页勾勒号( %2.%3 )").arg(page).arg(key.mainNumber()).arg(key.subNumber()));
            // Numbers the shapes of one outline: records with the numbers 5, 5, 5, 6 get 0, 1, 2,
            // 0. Only neighbours are compared, so a number that comes back after another one
            // starts at 0 again.
            repeat = (j > 0 && outline.nNumber == outlines.at(j - 1).nNumber) ? repeat + 1 : 0;
            // Main number 0 belongs to no script row, so the lookup is skipped.
            const int row = key.mainNumber() == 0
                ? -1
                : m_queries.FindOutlineRowInScript(pageRow, key.value, false);
            // An outline without a script row still takes a slot, filled with zeros; skipping it
            // would shift the index of the records behind it.
            const QByteArray record = row < 0
                ? QByteArray(kPageOutlineRecordSize, '\0')
                : makeOutlineRecord(page, pageRow, outline, row, repeat, head);
            if (!m_ctx.file.WriteAt(
                    qint64(position) + kPageHeadSize + qint64(kPageOutlineRecordSize) * j, record))
                return m_ctx.Fail(Tr("写入第 %1 页第 %2 个勾勒信息出错!").arg(page).arg(j + 1));
        }
        pageLength += std::uint32_t(kPageOutlineRecordSize) * std::uint32_t(count);
    }

    // The quizzes follow the outline slots directly.
    if (m_ctx.file.End() != position + pageLength)
        return m_ctx.Fail(Tr("%1数据长度出错!").arg(pageName(page)));
    if (!m_quizzes->Write(page, head, &pageLength))
        return false;

    // Only now is the length final, and the head also holds the question position and the kinds
    // and values gathered from the outlines.
    PutU32(head, 4, pageLength);
    if (!m_ctx.file.WriteAt(position, head))
        return m_ctx.Fail(m_firstPage != NO_PAGE ? Tr("保存 %1 页数据出错!").arg(page)
                                                 : Tr("保存%1数据出错!").arg(pageName(page)));
    *length = pageLength;
    return true;
}

QString PagesBlockWriter::pageName(int page) const
{
    // Where the script names no page, a page is known by its place among the
    // book's pages only.
    return m_firstPage != NO_PAGE ? Tr("第 %1 页").arg(page)
                                  : Tr("书本第 %1 个页面").arg(qint64(page) - m_firstPage + 1);
}

// Takes the next free number, so the first group of the book is 1 and the numbers run on over the
// pages.
void PagesBlockWriter::addGroup(int page, int row)
{
    const QString attribute = m_script.GetItemText(row, SCRIPT_COL_ATTR);
    OutlineGroup group;
    group.number = int(m_groups.size()) + 1;
    group.memberCount = CScriptList::CountGroupMembers(attribute);
    CScriptList::ParseGroup(page, attribute, group.members);
    m_groups.push_back(std::move(group));
}

void PagesBlockWriter::addGameOutline(int page, OutlineKey key, int row)
{
    // The name joins title, page and outline number: title "Fun", page 12 and outline 3.1 give
    // "Fun_12_3.1".
    const QByteArray name = m_titleBytes
        + QStringLiteral("_%1_%2.%3")
              .arg(page)
              .arg(key.mainNumber())
              .arg(key.subNumber())
              .toLatin1();
    // A repeated key keeps its first value.
    if (!m_ctx.gameMap.contains(name))
        m_ctx.gameMap.insert(name, cp936::encode(m_script.GetItemText(row, SCRIPT_COL_TEXT)));
}

// Makes the slot of one outline from its script row, and on the way adds to head, m_groups and the
// game map. The order matters: the group is added before it is looked up, and value gains its bits
// before it is stored at +40.
QByteArray PagesBlockWriter::makeOutlineRecord(
    int page, int pageRow, const OutlineRecord &outline, int row, int repeat, QByteArray &head)
{
    const BlockPositions &positions = m_ctx.positions;
    const OutlineKey key = outline.key();
    const QString attribute = CScriptQueries::GetScriptCellLower(m_script, row, true);

    // Only the first shape of an outline adds the group; its further shapes would add the same one
    // again.
    if (attribute.contains(QStringLiteral("group")) && repeat == 0)
        addGroup(page, row);

    std::uint32_t textKind = 0;
    std::uint32_t value = 0;
    CScriptRowParser::ParseTextKinds(attribute, &textKind, &value);
    int groupNumber = 0;
    for (const OutlineGroup &group : m_groups) {
        for (const GroupEntry &member : group.members) {
            // The search goes on after a match, so an outline named by several groups gets the
            // last of them.
            if (member.nValue == page && member.dwId == key.value)
                groupNumber = group.number;
        }
    }
    if (groupNumber > 0)
        value |= OUTLINE_VALUE_GROUP;
    // The head collects the OR of its outlines. It is taken before the video and tutor bits are
    // added, so those appear only in the outline records.
    PutU32(head, 48, GetU32(head, 48) | textKind);
    PutU32(head, 32, GetU32(head, 32) | value);

    const int videos = m_script.CountBlockVideos(row);
    if (videos > 0)
        value |= OUTLINE_VALUE_VIDEO;

    int module = 0, unit = 0, lesson = 0;
    // The row's own lesson code comes first, then the nearest one above it. With neither,
    // lessonRow is -1 and the three numbers stay 0.
    const int lessonRow = m_script.HasLessonCode(row) ? row : m_lessonRowAbove[size_t(row)];
    if (lessonRow >= 0)
        CScriptList::ParseLessonCode(
            m_script.GetItemText(lessonRow, SCRIPT_COL_ATTR), &module, &unit, &lesson);
    // The device offers the tutoring lesson of an outline only when the
    // converted tutoring rows hold that lesson.
    if (lessonRow >= 0 && m_ctx.tutor && m_ctx.tutor->HasLesson(module, unit, lesson))
        value |= OUTLINE_VALUE_TUTOR;

    const std::uint32_t textRows = m_parser.CountOutlineTextRows(pageRow, key.value);
    const std::uint32_t voiceItems = m_parser.CountOutlineVoices(pageRow, key.value);
    const int pictures = m_script.CountBlockPictures(row);
    const std::uint32_t picturesBefore = std::uint32_t(m_script.CountPicturesBefore(row, true));

    QByteArray record(kPageOutlineRecordSize, '\0');
    PutText(record, 0, 4, "rect");
    PutU32(record, 36, textKind);
    PutU32(record, 40, value);
    PutU32(record, 44, voiceItems);
    PutU32(record, 48, std::uint32_t(repeat));
    PutU32(record, 52, key.value);
    PutU32(record, 56, textRows);
    PutU32(record, 60, std::uint32_t(CScriptRowParser::ParsePageAfterKeyword(attribute)));
    // Picture records start 20 bytes into the image block at 32 bytes each: with 4 pictures before
    // the row this is lImage + 20 + 128 = lImage + 148. Without pictures the field is 0, while a
    // missing text or voice gives kNoData.
    PutU32(record, 64, pictures > 0 ? positions.lImage + 20 + 32 * picturesBefore : 0);
    PutU32(record, 68,
        textRows != 0 ? positions.lText + std::uint32_t(m_script.GetTextTableOffset(row))
                      : kNoData);
    PutU32(record, 72, std::uint32_t(pictures));
    PutU32(record, 76,
        voiceItems != 0 ? positions.lVoice + std::uint32_t(m_script.GetVoiceTableOffset(row))
                        : kNoData);

    PutU32(record, 80, std::uint32_t(module));
    PutU32(record, 84, std::uint32_t(unit));
    PutU32(record, 88, std::uint32_t(lesson));
    PutU32(record, 92,
        (textKind & kTextKindGesture) ? std::uint32_t(m_script.GetQuizTag(row)) : kNoData);
    // Uses the same picture position as +64, but only when the value has the link bit and the row
    // is a link picture row.
    PutU32(record, 96,
        (value & OUTLINE_VALUE_LINK) && m_script.IsLinkPictureRow(row)
            ? positions.lImage + 20 + 32 * picturesBefore
            : kNoData);
    PutU16(record, 100, std::uint16_t(outline.nGridLeft));
    PutU16(record, 102, std::uint16_t(outline.nGridTop));
    PutU32(record, 104,
        videos > 0 ? positions.lVideo + std::uint32_t(m_script.GetVideoTableSize(row)) : 0);
    PutU16(record, 108, std::uint16_t(videos));

    int specialRow = -1;
    // Looks at the row and its continuation rows and stops at the next numbered row, so special
    // data of a following outline is not taken for this one.
    for (int r = row; r < m_script.GetItemCount(); ++r) {
        if (r != row && !m_script.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty())
            break;
        if (!m_script.GetItemText(r, SCRIPT_COL_SPECIAL).isEmpty()) {
            specialRow = r;
            break;
        }
    }
    PutU16(record, 110, specialRow >= 0 ? 1 : 0);
    PutU32(record, 112,
        specialRow >= 0 ? positions.lSpecial + 20
                + 32 * std::uint32_t(m_script.CountSpecialDataRows(specialRow))
                        : kNoData);
    PutU16(record, 116, std::uint16_t(groupNumber));

    ShapeGeometry shape = outline.geo;
    if (m_pointRead) {
        const bool leftPage = outline.nSide == LeftSide;
        // Kept from before the conversion, because a sub-outline still needs the box as drawn.
        const ShapeGeometry drawn = shape;
        // Comes before the compensation, which changes the shape in place.
        m_grid->WarnShapeAsCellBox(shape, page, key, false);
        m_grid->CompensateOutlineCells(&shape, page, leftPage, outline.nGridLeft, outline.nGridTop);
        // For example, 3.1 takes this path, while 3.0 keeps the compensated cells alone.
        if (key.subNumber() != 0) {
            // A sub-outline carries its cell box in the box and its
            // millimetre box in the points.
            shape.nX1 = drawn.nX1;
            shape.nY1 = drawn.nY1;
            shape.nX2 = drawn.nX2;
            shape.nY2 = drawn.nY2;
            m_grid->CompensateOutlineMm(
                &shape, page, leftPage, outline.nGridLeft, outline.nGridTop);
        }
    }
    // The shape lies behind the 4-byte tag and before the text kind at +36.
    shape.toBytes(record.data() + 4);

    if (value & OUTLINE_VALUE_GAME)
        addGameOutline(page, key, row);

    // Replaces the grid column stored at +100 by one moved by the edge value of the page's side.
    // With an edge of 0 the first value stays.
    if (m_blackEdge[0] > 0 || m_blackEdge[1] > 0) {
        const bool left = GetPageSide(m_book, page, m_firstPage) != 0;
        const std::uint16_t edge = left ? m_blackEdge[0] : m_blackEdge[1];
        if (edge > 0)
            PutU16(record, 100, std::uint16_t(std::uint16_t(outline.nGridLeft) + edge));
    }

    // Runs on the finished record, so none of the stores above can overwrite what it puts there.
    if (value & OUTLINE_VALUE_SPD) {
        SpecialDataBlockPositions special;
        special.lVoice = std::int32_t(positions.lVoice);
        special.lPicture = std::int32_t(positions.lImage);
        special.lSpecialData = std::int32_t(positions.lSpecial);
        m_script.FillOutlineSpecialData(
            row, reinterpret_cast<unsigned char *>(record.data()), special);
    }
    return record;
}

} // namespace

// A point-read-machine book takes its slot count from the book information as it stands; for other
// devices it is counted from the script. Write relies on this count to decide which slots the
// covers take.
int CountPageSlots(const GenerationSnapshot &snapshot)
{
    if (snapshot.bookInfo.nDevice == kProjectPointReadMachine)
        return snapshot.bookInfo.nTotalPages;
    return CScriptRowParser(snapshot).CountBookPages(true);
}

// A fresh writer per call means that groups and lesson rows are not carried over to another run.
// grid may be null, and blockLength too if the length is not wanted.
bool WritePagesBlock(GenerationContext &ctx, GridGeneration *grid, std::uint32_t *blockLength)
{
    return PagesBlockWriter(ctx, grid).Write(blockLength);
}
