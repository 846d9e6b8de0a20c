/*
 * Turns script cells, runs of script rows and outline files into the numbers a book is built from:
 * flag masks, packed counts, offsets and outline boxes. The attribute parsers are pure functions
 * of the text they get; the row counters walk the script list, mostly from a start row down to the
 * next filled number cell or section row; the file methods look below the project folder. Lyric
 * counts and section ends come from two tables filled on first use and kept from then on, so rows
 * changed after that are not seen by these lookups.
 */
#include "bookgen/scriptparsing.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/sectionindex.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagepictures.h"
#include "pageview/scriptqueries.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace scripttext;

namespace {

// Full-width comma and semicolon, which authors type in Chinese input mode.
constexpr QChar kWideComma(0xFF0C);
constexpr QChar kWideSemicolon(0xFF1B);

// Brings all separators to the plain comma so that callers split at one character; "a;b" and "a,b"
// give the same items.
QString commasOnly(QString text)
{
    text.replace(u';', u',');
    text.replace(kWideComma, u',');
    text.replace(kWideSemicolon, u',');
    return text;
}

// Joins the kinds of two keywords of one cell. Break combines with an alignment in either order;
// for a pair that is not in the table the earlier kind stays, so left followed by centre remains
// left. No entry starts from a combined kind, so a third keyword changes nothing.
int combineTextKind(int current, int value)
{
    if (current == 0)
        return value;
    static const struct
    {
        int current;
        int value;
        int result;
    } combinations[] = {
        { TEXT_KIND_LEFT, TEXT_KIND_BREAK, TEXT_KIND_LEFT_BREAK },
        { TEXT_KIND_CENTRE, TEXT_KIND_BREAK, TEXT_KIND_CENTRE_BREAK },
        { TEXT_KIND_RIGHT, TEXT_KIND_BREAK, TEXT_KIND_RIGHT_BREAK },
        { TEXT_KIND_BREAK, TEXT_KIND_LEFT, TEXT_KIND_LEFT_BREAK },
        { TEXT_KIND_BREAK, TEXT_KIND_CENTRE, TEXT_KIND_CENTRE_BREAK },
        { TEXT_KIND_BREAK, TEXT_KIND_RIGHT, TEXT_KIND_RIGHT_BREAK },
        { TEXT_KIND_BREAK, TEXT_KIND_FLUSH, TEXT_KIND_FLUSH_BREAK },
        { TEXT_KIND_FLUSH, TEXT_KIND_BREAK, TEXT_KIND_FLUSH_BREAK },
    };
    for (const auto &c : combinations) {
        if (c.current == current && c.value == value)
            return c.result;
    }
    return current;
}

std::uint32_t packedCount(int count)
{
    // The same count goes into both halves: 3 becomes 0x00030003. Only the low 16 bits of the
    // count survive.
    const std::uint32_t half = std::uint32_t(count) & 0xFFFF;
    return (half << 16) | half;
}

// The number cell's text of an outline key's row: "%d", "%d.1" or "%d.%d".
QString mainText(std::uint32_t key)
{
    // An outline key holds the main number in its low 16 bits and the sub number above them:
    // 0x00020003 is outline 3.2.
    return QString::number(key & 0xFFFF);
}

// The atoi of the text that starts `skip` characters after `from`.
int atoiFrom(const QString &text, qsizetype from, qsizetype skip)
{
    const qsizetype start = from + skip;
    // The keyword may end the text with no number behind it, which reads as 0.
    if (start >= text.size())
        return 0;
    return atoiText(QStringView(text).mid(start));
}

} // namespace

CScriptRowParser::CScriptRowParser(
    const CScriptList &script, const BookInfo &book, const QString &projectFolder)
    : m_script(script)
    , m_book(book)
    , m_projectFolder(projectFolder)
{
    // Later code appends names such as "data" directly, so the slash must be there. An empty
    // folder stays empty, because a lone slash would mean the root.
    if (!m_projectFolder.isEmpty() && !m_projectFolder.endsWith(u'/'))
        m_projectFolder += u'/';
}

// The snapshot must hold a script, as its pointer is dereferenced here.
CScriptRowParser::CScriptRowParser(const GenerationSnapshot &snapshot)
    : CScriptRowParser(*snapshot.script, snapshot.bookInfo, snapshot.projectFolder)
{ }

// --- attribute parsers ---------------------------------------------------------

std::uint32_t CScriptRowParser::ParseTextAttributes(
    const QString &attribute, const QString &voiceId, int *textKind)
{
    const QString voice = lowerAscii(voiceId);
    std::uint32_t result = 0;
    for (const QString &item : splitItems(commasOnly(lowerAscii(attribute)), { u',' })) {
        // The table is searched to its end, so a keyword listed more than once sets the masks of
        // all its entries.
        for (const AttrEntry &entry : g_textAttrTable) {
            if (!keywordEquals(item, entry.szKeyword))
                continue;
            result |= entry.dwMask;
            // Builds on the value the caller passes in, so it has to be set beforehand; 0 stands
            // for no kind yet.
            if (textKind)
                *textKind = combineTextKind(*textKind, entry.nValue);
        }
    }
    // Keywords win; only when none of them set either low bit does the last letter of the voice id
    // decide. An id ending in "c" gives 0x2, one ending in "e" gives 0x1.
    if (!(result & 0x3)) {
        if (voice.endsWith(u'c'))
            result |= 0x2;
        else if (voice.endsWith(u'e'))
            result |= 0x1;
    }
    return result;
}

std::uint32_t CScriptRowParser::ParseVoiceAttributes(
    const QString &attribute, const QString &voiceId, std::uint16_t *delay) const
{
    const QString voice = lowerAscii(voiceId);
    std::uint32_t result = 0;
    for (const QString &item : splitItems(lowerAscii(attribute), { u',' })) {
        // Matched by its beginning because a number follows the word. The caller's delay stays
        // untouched when no such item exists, and the last one counts when there are several.
        if (item.startsWith(QStringLiteral("delay"))) {
            if (delay)
                *delay = std::uint16_t(ParseNumberAfterKey(item, QStringLiteral("delay")));
            continue;
        }
        for (const AttrEntry &entry : g_voiceAttrTable) {
            if (keywordEquals(item, entry.szKeyword))
                result |= entry.dwMask;
        }
    }
    if (!voice.isEmpty()) {
        // As with text attributes, the id's last letter fills in only what no keyword has set,
        // here 0x10 or 0x20, and for this one device kind alone.
        if (!(result & 0x30) && m_book.nDevice == kProjectLearningComputer) {
            if (voice.endsWith(u'c'))
                result |= 0x20;
            else if (voice.endsWith(u'e'))
                result |= 0x10;
        }
        // Applies to every device and wherever the two letters stand in the id.
        if (voice.contains(QStringLiteral("se")))
            result |= 0x100;
    }
    return result;
}

std::uint32_t CScriptRowParser::ParseClickModes(const QString &attribute)
{
    std::uint32_t result = 0;
    for (const QString &item : splitItems(attribute, { u',' })) {
        for (const KeywordFlag &entry : g_clickModeTable) {
            // Looks for the keyword anywhere in the item and in its exact letter case. The first
            // matching table entry ends the search, so the table's order decides when one keyword
            // is contained in another.
            if (item.contains(QStringView(entry.szKeyword))) {
                result |= entry.dwFlag;
                break;
            }
        }
    }
    return result;
}

std::uint16_t CScriptRowParser::ParseRandomCount(const QString &attribute)
{
    static const char16_t *const keywords[]
        = { u"C0_Random", u"C1_Random", u"C2_Random", u"CRepeat" };
    int result = 0;
    for (const QString &item : splitItems(attribute, { u',' })) {
        for (const char16_t *keyword : keywords) {
            const QStringView key(keyword);
            const qsizetype at = item.indexOf(key);
            if (at < 0)
                continue;
            // The keyword is followed by the "=" that introduces the number.
            result = atoiFrom(item, at, key.size() + 1);
            break;
        }
    }
    return std::uint16_t(result);
}

std::uint16_t CScriptRowParser::ParseEvaluateValue(const QString &attribute)
{
    for (const QString &item : splitItems(lowerAscii(attribute), { u',' })) {
        const qsizetype at = item.indexOf(QStringLiteral("evaluate"));
        // Skips the 8 letters of the keyword and its "=": "Evaluate=5" gives 5. The first such
        // item returns at once, unlike in ParseRandomCount.
        if (at >= 0)
            return std::uint16_t(atoiFrom(item, at, 9));
    }
    return 0;
}

int CScriptRowParser::ParseTextKinds(
    const QString &attribute, std::uint32_t *mask, std::uint32_t *value)
{
    *mask = 0;
    *value = 0;
    // Both results were cleared above, so a cell without known keywords yields zeros. The values
    // are joined bit by bit here, not through the combination table that ParseTextAttributes uses.
    for (const QString &item : splitItems(commasOnly(attribute), { u',' })) {
        const QString lower = lowerAscii(item);
        for (const AttrEntry &entry : g_textKindTable) {
            if (keywordEquals(lower, entry.szKeyword)) {
                *mask |= entry.dwMask;
                *value |= std::uint32_t(entry.nValue);
                break;
            }
        }
    }
    return 1;
}

int CScriptRowParser::GetPageKindFlag(const QString &text, std::uint32_t *flags)
{
    const QString lower = lowerAscii(text);
    static const struct
    {
        const char16_t *word;
        std::uint32_t flag;
    } kinds[] = { { u"pref", 1 }, { u"main", 2 }, { u"apdx", 4 }, { u"cover", 8 },
        { u"content", 16 }, { u"bp", 64 } };
    // The order matters, since the first word found anywhere in the text wins: "main content" sets
    // 2 and not 16. The flag is added to what the caller already holds, and a text without any of
    // the words counts as main.
    for (const auto &kind : kinds) {
        if (lower.contains(QStringView(kind.word))) {
            *flags |= kind.flag;
            return 1;
        }
    }
    *flags |= 2;
    return 1;
}

int CScriptRowParser::ParsePageAfterKeyword(const QString &attribute)
{
    const qsizetype at = attribute.indexOf(QStringLiteral("page"));
    if (at < 0)
        return 0;
    // Reads the number up to the next comma, with a "*" before it as the minus sign:
    // "page*12,left" gives -12 and "page7" gives 7. A cell without the word gives 0.
    QStringView rest = QStringView(attribute).mid(at + 4);
    bool negative = false;
    if (rest.startsWith(u'*')) {
        negative = true;
        rest = rest.mid(1);
    }
    const qsizetype comma = rest.indexOf(u',');
    if (comma >= 0)
        rest = rest.left(comma);
    const int number = atoiText(rest);
    return negative ? -number : number;
}

// --- lyrics --------------------------------------------------------------------

int CScriptRowParser::CountLyricTimes(const QString &text)
{
    if (!text.contains(u'['))
        return 0;
    // Each bracket opens one time mark, so "[00:12.30][00:45.10]la" has 2. A bracket at the very
    // end opens nothing and is taken off again.
    const int count = int(text.count(u'['));
    return text.endsWith(u'[') ? count - 1 : count;
}

void CScriptRowParser::buildRowPrefixes() const
{
    if (m_prefixesBuilt)
        return;
    const int rows = m_script.GetItemCount();
    // Entry r holds the marks of all rows above r, so there is one entry more than rows. Rows with
    // 0, 2 and 3 marks give 0, 0, 2, 5.
    m_lyricsBefore.assign(size_t(rows) + 1, 0);
    for (int row = 0; row < rows; ++row) {
        int marks = 0;
        // Only rows with this keyword add to the sum; brackets in other texts are no lyric times.
        if (CScriptQueries::GetScriptCellLower(m_script, row, true).contains(QStringLiteral("sg")))
            marks = CountLyricTimes(m_script.GetItemText(row, SCRIPT_COL_TEXT));
        m_lyricsBefore[size_t(row) + 1] = m_lyricsBefore[size_t(row)] + marks;
    }
    m_prefixesBuilt = true;
}

int CScriptRowParser::CountLyricTimesAbove(int row) const
{
    buildRowPrefixes();
    // Clamped so that any row number has an entry; a row past the end gives the total.
    const int end = std::clamp(row, 0, m_script.GetItemCount());
    return m_lyricsBefore[size_t(end)];
}

int CScriptRowParser::GetLyricTableOffset(int row) const
{
    // Each time takes 4 bytes, the width of a ParseLyricTime value: 5 marks above the row give 20.
    return 4 * CountLyricTimesAbove(row);
}

std::uint32_t CScriptRowParser::ParseLyricTime(const QString &time)
{
    const qsizetype colon = time.indexOf(u':');
    // A text without a colon is no time and gets a value of its own, different from the 0 of a
    // time without a fraction.
    if (colon < 0)
        return 0xFF000000u;
    const qsizetype dot = time.indexOf(u'.', colon + 1);
    if (dot < 0)
        return 0;
    const std::uint32_t minutes = std::uint32_t(atoiText(QStringView(time).left(colon)));
    const std::uint32_t seconds
        = std::uint32_t(atoiText(QStringView(time).mid(colon + 1, dot - colon - 1)));
    const std::uint32_t fraction = std::uint32_t(atoiText(QStringView(time).mid(dot + 1)));
    // Packs minutes, seconds and fraction: "01:23.45" gives 0x0117002D, with 23 as 0x17 and 45 as
    // 0x2D. The fraction is kept as the number written, so ".5" is 5 and ".50" is 50.
    return (((minutes << 8) | seconds) & 0xFFFF) << 16 | (fraction & 0xFFFF);
}

// --- row counters ----------------------------------------------------------------

int CScriptRowParser::sectionRowFrom(int row) const
{
    const int rows = m_script.GetItemCount();
    if (m_sectionRowFrom.empty()) {
        // Every outline of a page asks for its section's end.
        m_sectionRowFrom.assign(size_t(rows) + 1, rows);
        // Filled from the end, so each row takes itself or the answer of the row below. Six rows
        // with sections at 0 and 4 give 0, 4, 4, 4, 4, 6, 6, where 6 means no section follows.
        for (int r = rows - 1; r >= 0; --r)
            m_sectionRowFrom[size_t(r)]
                = m_script.IsSectionRow(r) ? r : m_sectionRowFrom[size_t(r) + 1];
    }
    return m_sectionRowFrom[size_t(std::clamp(row, 0, rows))];
}

int CScriptRowParser::findOutlineBlockRow(int startRow, std::uint32_t outlineKey) const
{
    // The outline's row is looked for in the section that startRow opens
    // only: the same number in a later page's section belongs to another
    // outline, and counting its rows would give this one foreign counts.
    const int first = std::max(startRow, 0);
    // The search for the end begins one row further down, or the opening section row would itself
    // be the end.
    const int end = sectionRowFrom(first + 1);
    const auto findFrom = [&](int from, const QString &text) {
        for (int row = from; row < end; ++row) {
            if (m_script.GetItemText(row, SCRIPT_COL_NUMBER) == text)
                return row;
        }
        return -1;
    };

    const bool hasSub = outlineKey > 0xFFFF;
    const int firstRow = findFrom(
        first, hasSub ? mainText(outlineKey) + QStringLiteral(".1") : mainText(outlineKey));
    // A sub-outline is found through the row of its first sub number: without
    // that row the outline has no block, whatever sub rows follow.
    if (firstRow < 0 || firstRow == startRow)
        return -1;
    if (!hasSub)
        return firstRow;
    // The sub-outline's own row wins; without one the block of the first sub
    // number is counted.
    const QString own = QStringLiteral("%1.%2").arg(outlineKey & 0xFFFF).arg(outlineKey >> 16);
    // Starts at the first sub number's row, so for key 3.2 only a "3.2" below or at the "3.1" row
    // can be found.
    const int ownRow = findFrom(firstRow, own);
    return ownRow >= 0 ? ownRow : firstRow;
}

std::uint32_t CScriptRowParser::CountOutlineTextRows(int startRow, std::uint32_t outlineKey) const
{
    const int row = findOutlineBlockRow(startRow, outlineKey);
    if (row < 0)
        return 0;
    // The outline's own row counts by its text alone; the rows below count with a text or a voice.
    int count = m_script.IsCellEmpty(row, SCRIPT_COL_TEXT) ? 0 : 1;
    for (int r = row + 1; r < m_script.GetItemCount(); ++r) {
        // A filled number cell starts the next outline or section and so ends this block.
        if (!m_script.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty())
            break;
        if (!m_script.GetItemText(r, SCRIPT_COL_TEXT).isEmpty()
            || !m_script.GetItemText(r, SCRIPT_COL_VOICE).isEmpty())
            ++count;
    }
    return packedCount(count);
}

std::uint32_t CScriptRowParser::CountOutlineVoices(int startRow, std::uint32_t outlineKey) const
{
    const int row = findOutlineBlockRow(startRow, outlineKey);
    if (row < 0)
        return 0;
    QStringList files;
    // Only the returned numbers are used; the gathered file names are dropped.
    int count = m_script.GetVoiceFiles(row, files);
    for (int r = row + 1; r < m_script.GetItemCount(); ++r) {
        if (!m_script.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty())
            break;
        count += m_script.GetVoiceFiles(r, files);
    }
    return packedCount(count);
}

bool CScriptRowParser::CountBlockContentRows(
    const CScriptList &list, int startRow, int *firstTextOffset, int *counter)
{
    if (startRow < 0 || startRow >= list.GetItemCount())
        return false;
    int counted = 0;
    for (int row = startRow; row < list.GetItemCount(); ++row) {
        // The start row has a number of its own as a rule, so it is exempt from the test that ends
        // the block.
        if (row != startRow && !list.GetItemText(row, SCRIPT_COL_NUMBER).isEmpty())
            break;
        if (!list.GetItemText(row, SCRIPT_COL_TEXT).isEmpty()
            || !list.GetItemText(row, SCRIPT_COL_VOICE).isEmpty())
            ++counted;
    }
    *counter += counted;
    // The sum has been added to the caller's counter, which therefore runs on over several blocks.
    // The offset is written only for a block with content: 5 content rows above the start give 5 *
    // 32 + 16 = 176.
    if (counted == 0)
        return false;
    *firstTextOffset = list.CountContentRows(startRow) * 32 + 16;
    return true;
}

int CScriptRowParser::CountQuizRows(int startRow, int mode) const
{
    int count = 0;
    for (int row = std::max(startRow + 1, 0); row < m_script.GetItemCount(); ++row) {
        const QString number = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number))
            break;
        // Quiz rows are those with a digit in the number cell; continuation rows with an empty one
        // are passed over.
        if (!ContainsDigit(number))
            continue;
        const QString attribute = m_script.GetItemText(row, SCRIPT_COL_ATTR);
        // Each of the two modes narrows the count by the attribute cell; any other mode counts
        // every numbered row.
        if (mode == QUIZ_ROWS_NO_ATTRIBUTE && !attribute.isEmpty())
            continue;
        if (mode == QUIZ_ROWS_SCREEN && !attribute.contains(QStringLiteral("screen")))
            continue;
        ++count;
    }
    return count;
}

int CScriptRowParser::CountContentRowsBefore(int n) const
{
    // The text records: rows that are no section rows and have a text or a
    // voice, the same rows the script list's own prefix index counts.
    return m_script.CountContentRows(std::clamp(n, 0, m_script.GetItemCount()));
}

std::uint32_t CScriptRowParser::CountSectionOutlines(int page, int kind) const
{
    // Uses the section index when the parser has been given one and searches the script list
    // otherwise.
    const int section = m_sections ? m_sections->FindSectionRow(page, kind, 0)
                                   : m_script.FindSectionRow(page, kind, 0);
    if (section < 0)
        return 0;
    std::uint32_t mains = 0;
    std::uint32_t subs = 0;
    for (int row = section + 1; row < m_script.GetItemCount(); ++row) {
        const QString number = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number))
            break;
        if (number.isEmpty())
            continue;
        // A dot marks a sub-outline, so "3.1" counts as sub and "3" as main. Words and a plain 0
        // count as neither.
        if (number.contains(u'.'))
            ++subs;
        else if (atoiText(number) > 0)
            ++mains;
    }
    // Subs go into the high half and mains into the low half: 2 mains with 5 subs give 0x00050002.
    return ((subs & 0xFFFF) << 16) | (mains & 0xFFFF);
}

int CScriptRowParser::CountSameOutlineRows(const CScriptList &list, int row)
{
    const QString number = list.GetItemText(row, SCRIPT_COL_NUMBER);
    if (number.isEmpty())
        return 0;
    int count = 1;
    for (int r = row + 1; r < list.GetItemCount(); ++r) {
        const QString below = list.GetItemText(r, SCRIPT_COL_NUMBER);
        // Empty cells continue the outline, and so does the same number written again: the cells
        // "3", "", "3", "4" give 3 rows.
        if (!below.isEmpty() && !equalsNoCase(below, number))
            break;
        ++count;
    }
    return count;
}

int CScriptRowParser::CountRowVoiceItems(const CScriptList &list, int row)
{
    return CountVoiceItems(list.GetItemText(row, SCRIPT_COL_VOICE), list.IsFolderRow(row));
}

int CScriptRowParser::FindSysRow() const
{
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (m_script.GetItemText(row, SCRIPT_COL_NUMBER) == QStringLiteral("sys"))
            return row;
    }
    return -1;
}

// --- files and pages --------------------------------------------------------------

bool CScriptRowParser::FindSearchData(QString *path) const
{
    const QDir folder(m_projectFolder + QStringLiteral("data"));
    if (!folder.exists())
        return false;
    // In name order, without regard to case, as the file system the projects
    // come from enumerates them; the extension is matched the same way.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    bool found = false;
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().compare(QStringLiteral("ziv"), Qt::CaseInsensitive) != 0)
            continue;
        // The extension alone is not enough. The loop goes on after a hit, so with several signed
        // files the last in name order is returned; without one the caller's path stays as it was.
        if (HasZivSignature(entry.filePath())) {
            *path = entry.filePath();
            found = true;
        }
    }
    return found;
}

int CScriptRowParser::CountBookPages(bool large) const
{
    const QString folder
        = m_projectFolder + (large ? QStringLiteral("picture/") : QStringLiteral("smallPic/"));
    // Starts from the book's own page total and adds one for each cover picture present: 40 pages
    // with both covers give 42.
    int pages = m_book.nTotalPages;
    for (const QString &name : { QStringLiteral("封面.jpg"), QStringLiteral("封底.jpg") }) {
        const QString path = ResolveScriptName(folder, name);
        if (!path.isEmpty() && QFileInfo(path).isFile())
            ++pages;
    }
    return pages;
}

std::uint32_t CScriptRowParser::OffsetOrNone(std::uint32_t base, std::uint32_t offset)
{
    // The no-data mark has to pass through unchanged, as adding the base would turn it into an
    // ordinary offset.
    return offset == kNoData ? kNoData : base + offset;
}

QString CScriptRowParser::GetPageOutlineFile(int page, int kind) const
{
    return OutlineFileForImage(
        m_projectFolder, GetPagePicturePath(m_projectFolder, page, true), kind);
}

int CScriptRowParser::CountPageOutlines(int leftPage, int rightPage, int kind, bool distinct) const
{
    QStringList files { GetPageOutlineFile(leftPage, kind) };
    // A single page is often given as both sides; reading its file twice would double the count of
    // records.
    if (rightPage != leftPage)
        files << GetPageOutlineFile(rightPage, kind);
    if (!distinct) {
        // Whole records of each file; a short tail is no record.
        int count = 0;
        for (const QString &file : std::as_const(files)) {
            if (!file.isEmpty())
                count += int(QFileInfo(file).size() / OutlineRecord::Size);
        }
        return count;
    }
    // One set serves both pages, so a number that appears on each of them counts once.
    QSet<quint32> keys;
    for (const QString &file : std::as_const(files)) {
        QList<OutlineRecord> records;
        if (!file.isEmpty())
            ReadOutlineFile(file, &records, -1);
        for (const OutlineRecord &record : std::as_const(records))
            keys.insert(record.nNumber);
    }
    return int(keys.size());
}

bool CScriptRowParser::ReadAllOutlineRecords(
    const QString &path, QList<OutlineRecord> *records, QString *error, QString *problem)
{
    records->clear();
    // No file is the same as a page without outlines: success with an empty list. Only a file that
    // cannot be read returns false.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    OutlineFileContent content;
    if (!::ReadOutlineFile(path, &content, error))
        return false;
    if (problem)
        *problem = content.problemText(path);
    const qsizetype total = content.records.size() + content.keptRecords.size();
    records->reserve(total);
    qsizetype shown = 0;
    qsizetype kept = 0;
    for (qsizetype index = 0; index < total; ++index) {
        // Puts the kept records back at their places in the file: shown A and B with a kept K of
        // index 1 give A, K, B. Once the shown ones are used up, the remaining kept ones follow
        // whatever their index, so neither list is read past its end.
        const bool takeKept = kept < content.keptRecords.size()
            && (content.keptRecords.at(kept).index <= index || shown >= content.records.size());
        if (takeKept) {
            const QByteArray &bytes = content.keptRecords.at(kept++).bytes;
            // Bytes too short for a record still take up a place as an empty record, so the
            // positions of later ones do not shift.
            records->append(bytes.size() >= OutlineRecord::Size
                    ? OutlineRecord::fromBytes(bytes.constData())
                    : OutlineRecord());
        } else {
            records->append(content.records.at(shown++));
        }
    }
    return true;
}

int CScriptRowParser::ReadOutlineFile(
    const QString &path, QList<OutlineRecord> *records, int capacity)
{
    if (records)
        records->clear();
    QList<OutlineRecord> all;
    if (!ReadAllOutlineRecords(path, &all) || all.isEmpty())
        return 0;
    const qsizetype available = all.size();
    const qsizetype kept = capacity < 0 ? available : std::min<qsizetype>(capacity, available);
    // Looks one record past the capacity, so the caller can tell that another outline follows.
    // Numbers 1, 1, 2, 2 with a capacity of 2 deliver two records but return 2 runs. A negative
    // capacity takes everything.
    const qsizetype counted = capacity < 0 ? available : std::min<qsizetype>(kept + 1, available);
    int runs = 1;
    for (qsizetype i = 1; i < counted; ++i) {
        const quint32 key = all.at(i).nNumber;
        // A zero number never opens a run of its own; it is taken as part of the one before it.
        if (key != 0 && key != all.at(i - 1).nNumber)
            ++runs;
    }
    if (records)
        *records = all.mid(0, kept);
    return runs;
}

int CScriptRowParser::ReadOutlineBoxes(
    const QString &path, std::vector<OutlineBox> *boxes, int capacity)
{
    if (!boxes)
        return 0;
    boxes->clear();
    QList<OutlineRecord> records;
    // Asks for one record more than will be delivered, so that the run count below sees past the
    // capacity as in ReadOutlineFile.
    if (capacity == 0 || ReadOutlineFile(path, &records, capacity < 0 ? -1 : capacity + 1) == 0)
        return 0;
    const qsizetype kept
        = capacity < 0 ? records.size() : std::min<qsizetype>(capacity, records.size());
    int runs = 1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const OutlineRecord &record = records.at(i);
        if (i > 0) {
            const OutlineRecord &previous = records.at(i - 1);
            // Compares main numbers only, so 3.1 followed by 3.2 is one run here, while
            // ReadOutlineFile counts two.
            if (record.nNumber != 0
                && OutlineKey(record.nNumber).mainNumber()
                    != OutlineKey(previous.nNumber).mainNumber())
                ++runs;
        }
        // The extra record has had its part in the run count and gets no box.
        if (i >= kept)
            continue;
        OutlineBox box;
        box.dwKey = record.nNumber;
        // Further shapes of one outline number count their sub numbers up,
        // so a region made of three shapes reads 3, 3.1, 3.2.
        if (i > 0 && record.nNumber == records.at(i - 1).nNumber) {
            // The last box belongs to the record just before this one, since each earlier record
            // has pushed its own. Counting on from its key, not from the record's number, is what
            // makes a third shape 3.2.
            const OutlineKey before(boxes->back().dwKey);
            box.dwKey = OutlineKey::fromParts(before.mainNumber(), before.subNumber() + 1).value;
        }
        box.nLeft = record.geo.nLeft;
        box.nTop = record.geo.nTop;
        box.nRight = record.geo.nRight;
        box.nBottom = record.geo.nBottom;
        box.bySide = std::uint8_t(record.nSide);
        box.nGridLeft = record.nGridLeft;
        box.nGridTop = record.nGridTop;
        boxes->push_back(box);
    }
    return runs;
}

int CScriptRowParser::GetFirstScriptPageRef() const
{
    return m_script.GetFirstPageRef();
}
