// Finding one's way through the script: section rows of a page, rows of an
// outline, block texts, page references and outline records.

#include "base/runlog.h"
#include "platform/regularfile.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <QFile>

using namespace scripttext;

namespace {

// Finds rows by scanning number and attribute cells, and gathers what the rows of a block or
// section hold. Searches for outline numbers stop at the next section keyword, so they stay within
// one section, and row searches give -1 when nothing fits. Outline ids are turned into text to
// match number cells, or compared with the keys of 56-byte records in a page's .oli file. A page
// is looked up by its reference text: 3 is "p3" and -3 is "p*3", where the 64-bit step keeps the
// absolute value in range for the lowest int.
QString pageReference(int page)
{
    if (page < 0)
        return QStringLiteral("p*%1").arg(qAbs(qint64(page)));
    return QStringLiteral("p%1").arg(page);
}

} // namespace

// The reference only has to be contained in the attribute, so a section marked "p3-p4" is found
// for page 3 and for page 4. References are lower case, so the attribute is lowered before the
// test.
int FindPageSectionRow(const CScriptList &list, int page)
{
    const QString reference = pageReference(page);
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (equalsNoCase(list.GetItemText(row, SCRIPT_COL_NUMBER), u"page")
            && lowerAscii(list.GetItemText(row, SCRIPT_COL_ATTR)).contains(reference))
            return row;
    }
    return -1;
}

int CScriptList::FindSectionRow(int page, int kind, int start, bool *singlePage) const
{
    QString keyword;
    QString reference;
    if (kind == 0) {
        keyword = QStringLiteral("page");
        reference = pageReference(page);
    } else if (kind == 1) {
        keyword = QStringLiteral("quiz");
        // A quiz is looked up by a range that begins and ends on the same page: page 3 looks for
        // "p3-p3".
        reference = pageReference(page) + u'-' + pageReference(page);
    }
    for (int row = std::max(start, 0); row < GetItemCount(); ++row) {
        const QString &attr = cell(row, SCRIPT_COL_ATTR);
        if (!equalsNoCase(cell(row, SCRIPT_COL_NUMBER), keyword) || attr.isEmpty())
            continue;
        if (!lowerAscii(attr).contains(reference))
            continue;
        // Written only when a row is found. It is true when both readings of the attribute's page
        // number agree, that is, when the section covers one page.
        if (singlePage)
            *singlePage = ParsePageNumber(attr, true) == ParsePageNumber(attr, false);
        return row;
    }
    return -1;
}

// Starts on the row after the given one, so passing a section row searches that section. Any
// negative value starts at row 0.
int CScriptList::FindRowInSection(int after, const QString &text) const
{
    for (int row = std::max(after + 1, 0); row < GetItemCount(); ++row) {
        const QString &number = cell(row, SCRIPT_COL_NUMBER);
        // Tested before the comparison, so a section row ends the search and is never itself the
        // result.
        if (IsSectionKeyword(number))
            return -1;
        if (equalsNoCase(number, text))
            return row;
    }
    return -1;
}

int CScriptList::FindOutlineRow(int after, int mainNumber, int subNumber) const
{
    // A sub number below 1 means the main outline: 3 and 0 look for "3", 3 and 2 for "3.2".
    const QString text = subNumber < 1 ? QString::number(mainNumber)
                                       : QStringLiteral("%1.%2").arg(mainNumber).arg(subNumber);
    return FindRowInSection(after, text);
}

int CScriptList::FindOutlineRowAfter(int after, std::uint32_t id) const
{
    return FindRowInSection(after, OutlineIdText(id));
}

int CScriptList::FindOutlineRowWrapped(int after, std::uint32_t id) const
{
    // Read as signed, so 0 and ids with the top bit set count as no id. The search then takes the
    // first row with any number at all.
    const bool hasId = std::int32_t(id) > 0;
    const QString text = hasId ? OutlineIdText(id) : QString();
    // A row outside the script restarts the search at row 1, passing over row 0. The last valid
    // row doesn't restart: the loop has nothing left and -1 is returned.
    const int start = (after < 0 || after >= GetItemCount()) ? 1 : after + 1;
    for (int row = start; row < GetItemCount(); ++row) {
        const QString &number = cell(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number))
            return -1;
        if (hasId ? equalsNoCase(number, text) : !number.isEmpty())
            return row;
    }
    return -1;
}

// Works in two steps: find the row with this id, then the next row below it that has a number. A
// section row ends either step, so the last outline of a section gives -1. The number output is
// written only on success.
int CScriptList::FindNextOutlineRow(int after, std::uint32_t id, QString *number) const
{
    if (std::int32_t(id) <= 0)
        return -1;
    const QString text = OutlineIdText(id);
    const int start = (after < 0 || after >= GetItemCount()) ? 1 : after + 1;
    int found = -1;
    for (int row = start; row < GetItemCount(); ++row) {
        const QString &cellText = cell(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(cellText))
            return -1;
        if (equalsNoCase(cellText, text)) {
            found = row;
            break;
        }
    }
    if (found < 0)
        return -1;
    for (int row = found + 1; row < GetItemCount(); ++row) {
        const QString &cellText = cell(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(cellText))
            return -1;
        if (!cellText.isEmpty()) {
            if (number)
                *number = cellText;
            return row;
        }
    }
    return -1;
}

// Returns a byte offset rather than a row: 5 counted texts before the match give 5 * 32 + 16 =
// 176.
int CScriptList::FindNextRowOfOutline(int after, std::uint32_t id, bool bAnySub) const
{
    // The low 16 bits of an id hold the main number and the high 16 the sub number, so 0x00020003
    // is "3.2".
    const int mainNumber = int(id & 0xFFFF);
    const bool hasSub = id > 0xFFFF;
    const QString exact
        = hasSub ? QStringLiteral("%1.%2").arg(mainNumber).arg(id >> 16) : QString::number(id);
    const QString mainDot = QStringLiteral("%1.").arg(mainNumber);
    for (int row = std::max(after + 1, 0); row < GetItemCount(); ++row) {
        const QString &number = cell(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number))
            return -1;
        // bAnySub matters only for an id with a sub number; then any number cell containing the
        // main number and a dot will do.
        const bool match = (hasSub && bAnySub) ? number.contains(mainDot) : number == exact;
        if (match)
            return prefixCount(Prefix::Texts, row) * 32 + 16;
    }
    return -1;
}

// Part of a voice cell is enough to match. An empty voice is contained in every cell, so it gives
// the starting row if that exists.
int CScriptList::FindVoiceRow(const QString &voice, int start) const
{
    for (int row = std::max(start, 0); row < GetItemCount(); ++row) {
        if (cell(row, SCRIPT_COL_VOICE).contains(voice))
            return row;
    }
    return -1;
}

// Only sends the signal; the selection itself is left to whoever is connected to it. An invalid
// row sends nothing.
void CScriptList::SelectRow(int row)
{
    if (validRow(row))
        Q_EMIT rowSelectionRequested(row);
}

void CScriptList::ColorBlock(int row, COLORREF textColor)
{
    if (!validRow(row))
        return;
    for (int r = row, end = blockEnd(row); r < end; ++r)
        SetRowColor(r, textColor, 0xFFFFFF);
}

QString CScriptList::GetBlockText(int row) const
{
    // The cell is read before the row is checked, so an invalid row returns whatever cell() gives
    // for it, and only the following rows need a valid block.
    QString text = cell(row, SCRIPT_COL_TEXT);
    if (!validRow(row))
        return text;
    for (int r = row + 1, end = blockEnd(row); r < end; ++r)
        text += cell(r, SCRIPT_COL_TEXT);
    return text;
}

// Without bBlock only the row's own cell is returned; bSep decides whether the separator goes
// between the parts.
QString CScriptList::JoinBlockCells(
    int row, int column, const QString &separator, bool bBlock, bool bSep) const
{
    QString text = cell(row, column);
    if (!bBlock || !validRow(row))
        return text;
    for (int r = row + 1, end = blockEnd(row); r < end; ++r) {
        const QString &next = cell(r, column);
        // Skipping empty cells, together with the test on text below, avoids leading and doubled
        // separators: "a", "" and "b" joined with ";" give "a;b".
        if (next.isEmpty())
            continue;
        if (bSep && !text.isEmpty())
            text += separator;
        text += next;
    }
    return text;
}

// With bBreaks off the texts run together, as in GetBlockText. The cell text goes in unchanged, so
// markup characters are not escaped.
QString CScriptList::GetRowTextHtml(int row, bool bBlock, bool bBreaks) const
{
    return JoinBlockCells(row, SCRIPT_COL_TEXT, QStringLiteral("<br>"), bBlock, bBreaks);
}

QString CScriptList::GetBlockVoices(int row, bool bBlock) const
{
    return JoinBlockCells(row, SCRIPT_COL_VOICE, QStringLiteral(";"), bBlock, true);
}

QString CScriptList::GetBlockAttributes(int row, bool bBlock) const
{
    return JoinBlockCells(row, SCRIPT_COL_ATTR, QStringLiteral(";"), bBlock, true);
}

// The index counts from 0 across commas and semicolons alike; one outside the list gives an empty
// string.
QString CScriptList::GetCellItem(int row, int column, int index) const
{
    const QString &text = cell(row, column);
    if (text.isEmpty() || index < 0)
        return QString();
    const QStringList items = splitItems(text, { u',', u';' });
    return index < items.size() ? items.at(index) : QString();
}

int CScriptList::GetFirstPageRef() const
{
    for (int row = 0; row < GetItemCount(); ++row) {
        if (cell(row, SCRIPT_COL_NUMBER).contains(u"page") && !cell(row, SCRIPT_COL_ATTR).isEmpty())
            return ParsePageNumber(cell(row, SCRIPT_COL_ATTR), true);
    }
    return NO_PAGE;
}

int CScriptList::GetLastPageRef() const
{
    // The same test as in GetFirstPageRef, run from the bottom up. It also asks for the same one
    // of the two page numbers, so a last section covering two pages does not report the other one.
    for (int row = GetItemCount() - 1; row >= 0; --row) {
        if (cell(row, SCRIPT_COL_NUMBER).contains(u"page") && !cell(row, SCRIPT_COL_ATTR).isEmpty())
            return ParsePageNumber(cell(row, SCRIPT_COL_ATTR), true);
    }
    return NO_PAGE;
}

int CScriptList::CountSectionOutlines(int sectionRow) const
{
    const QString keyword = lowerAscii(cell(sectionRow, SCRIPT_COL_NUMBER));
    const bool page = keyword == u"page";
    const bool quiz = keyword == u"quiz";
    if (!page && !quiz)
        return 0;
    int count = 0;
    for (int row = sectionRow + 1, end = sectionEnd(sectionRow); row < end; ++row) {
        // In a page section each row with a number counts. In a quiz section the row's attribute
        // must be empty as well.
        if (!cell(row, SCRIPT_COL_NUMBER).isEmpty()
            && (page || cell(row, SCRIPT_COL_ATTR).isEmpty()))
            ++count;
    }
    return count;
}

int CScriptList::CountSectionRowPairs(int row) const
{
    if (!validRow(row))
        return 0;
    // The section row is left out and an odd row at the end is dropped: row 10 with its section
    // ending at 17 has 6 rows, or 3 pairs.
    return (sectionEnd(row) - row - 1) / 2;
}

int CScriptList::CountSectionPairsNotIgnored(int row) const
{
    if (!validRow(row))
        return 0;
    int count = 0;
    for (int r = row + 1, end = sectionEnd(row); r < end; ++r) {
        if (!lowerAscii(cell(r, SCRIPT_COL_VOICE_ATTR)).contains(u"old_ignore"))
            ++count;
    }
    // Ignored rows are taken out before halving, not pair by pair: 6 rows with 2 ignored give 2,
    // even if those two came from different pairs.
    return count / 2;
}

// --- outline records -----------------------------------------------------------

int FindOutlineRecordIndex(const QString &projectFolder, int page, std::uint32_t id)
{
    const QString path = ResolveScriptName(
        projectFolder + QStringLiteral("oliFile/"), PageFileTitle(page) + QStringLiteral(".oli"));
    RegularFile file(path);
    // An unusable path is logged and gives -1, the same answer as an id that isn't in the file.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        WriteMonthlyLog(QStringLiteral("打开文件失败:") + path);
        return -1;
    }
    int index = 0;
    while (!file.atEnd()) {
        QByteArray record = file.read(56);
        // A failed read returns nothing while atEnd() may still be false, so leaving here prevents
        // an endless loop.
        if (record.isEmpty())
            break;
        // A cut-off last record is filled with zeros, so its four key bytes can always be read.
        record.resize(56, '\0');
        // The key is stored lowest byte first: the bytes 03 00 02 00 give 0x00020003, the id of
        // outline 3.2.
        const std::uint32_t key = std::uint32_t(std::uint8_t(record[0]))
            | (std::uint32_t(std::uint8_t(record[1])) << 8)
            | (std::uint32_t(std::uint8_t(record[2])) << 16)
            | (std::uint32_t(std::uint8_t(record[3])) << 24);
        if (key == id)
            return index;
        ++index;
    }
    return -1;
}

namespace {

// The text after the keyword up to the next ",".
QString valueAfter(const QString &lower, const QString &keyword)
{
    // Uses the first place where the keyword occurs; "page3,num1.2" gives "1.2" for "num". A
    // missing keyword gives an empty string.
    const qsizetype at = lower.indexOf(keyword);
    if (at < 0)
        return QString();
    QString rest = lower.mid(at + keyword.size());
    const qsizetype comma = rest.indexOf(u',');
    return comma < 0 ? rest : rest.left(comma);
}

} // namespace

int ParseOutlineReference(const QString &text, OutlineRef *ref, const QString &projectFolder)
{
    const QString lower = lowerAscii(text);
    // The page has to be read before "num", because the record is looked up in that page's file. A
    // keyword that is absent leaves its field alone, so a reference without "page" uses the page
    // already in ref.
    if (lower.contains(u"page"))
        ref->nPage = std::int16_t(atoiText(valueAfter(lower, QStringLiteral("page"))));
    if (lower.contains(u"num"))
        ref->nRecordIndex = std::int16_t(FindOutlineRecordIndex(
            projectFolder, ref->nPage, ParseOutlineId(valueAfter(lower, QStringLiteral("num")))));
    if (lower.contains(u"level"))
        ref->nLevel = std::int16_t(atoiText(valueAfter(lower, QStringLiteral("level"))));
    ref->nReset = 0;
    return 0;
}

std::int16_t ParseLevelNumber(const QString &text)
{
    const QString lower = lowerAscii(text);
    if (!lower.contains(u"level"))
        return 0;
    return std::int16_t(atoiText(valueAfter(lower, QStringLiteral("level"))));
}

int ResolveRowOutlineRef(const CScriptList &list, int row, OutlineRef *ref)
{
    QString reference;
    // The nearest page row above decides which page the outline belongs to; the row itself is not
    // considered.
    for (int r = row - 1; r >= 0; --r) {
        if (equalsNoCase(list.GetItemText(r, SCRIPT_COL_NUMBER), u"page")) {
            reference = list.GetItemText(r, SCRIPT_COL_ATTR);
            break;
        }
    }
    const std::uint32_t id = ParseOutlineId(list.GetItemText(row, SCRIPT_COL_NUMBER));
    int page = ParsePageNumber(reference, true);
    int index = FindOutlineRecordIndex(list.ProjectFolder(), page, id);
    // A section can name two pages, so the outline is looked for under the second number when the
    // first has no such record. If both fail, ref keeps the second page.
    if (index == -1) {
        page = ParsePageNumber(reference, false);
        index = FindOutlineRecordIndex(list.ProjectFolder(), page, id);
    }
    ref->nPage = std::int16_t(page);
    // A missing record is stored as index 0, which is also a valid index. The return value keeps
    // the -1, so only it tells the caller whether the outline was found.
    ref->nRecordIndex = std::int16_t(index == -1 ? 0 : index);
    ref->nReset = 0;
    ref->nLevel = ParseLevelNumber(list.GetItemText(row, SCRIPT_COL_ATTR));
    return index;
}
