// The script read as a dictionary, and the row operations the dictionary
// file writer applies to its own lists.

#include "base/helpers.h"
#include "platform/codec.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

// Rows sort by the code page 936 bytes of their ASCII-lower-cased text, so
// the sorted dictionary items come out in the order the device expects.
QByteArray sortKey(const QString &text)
{
    // Lower-casing comes before encoding because the second byte of a double-byte character can
    // have the value of an ASCII capital; lowering the encoded bytes would change such characters.
    return cp936::encode(lowerAscii(text));
}

} // namespace

// Only a number cell that is "dic" as a whole counts, in any letter case.
int CScriptList::CountDicRows() const
{
    int count = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (equalsNoCase(cell(row, SCRIPT_COL_NUMBER), u"dic"))
            ++count;
    }
    return count;
}

namespace {

// Rows of the key section: the callback sees each key row and may stop.
template <typename Visit> void walkKeyRows(const CScriptList &list, Visit visit)
{
    int keyRow = -1;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (equalsNoCase(list.GetItemText(row, SCRIPT_COL_NUMBER), u"key")) {
            keyRow = row;
            break;
        }
    }
    // Without a "key" row the walk starts at row 1, leaving row 0 out; with one at row 4 it starts
    // at row 5.
    for (int row = keyRow < 0 ? 1 : keyRow + 1; row < list.GetItemCount(); ++row) {
        const QString number = list.GetItemText(row, SCRIPT_COL_NUMBER);
        if (number.isEmpty())
            continue;
        // A number cell that is not all digits ends the section, while rows with an empty one were
        // passed over above.
        if (!IsAllDigits(number) || !visit(number))
            return;
    }
}

} // namespace

// Counts rows, not distinct numbers: a key listed twice counts twice.
int CScriptList::CountDictionaryKeys() const
{
    int count = 0;
    walkKeyRows(*this, [&](const QString &) {
        ++count;
        return true;
    });
    return count;
}

bool CScriptList::HasDictionaryKey(int number) const
{
    bool found = false;
    walkKeyRows(*this, [&](const QString &key) {
        // Keys are compared as numbers, not as text, and the first match ends the walk.
        found = atoiText(key) == number;
        return !found;
    });
    return found;
}

// Unlike CountDicRows, this looks for "key" anywhere in the attribute cell, and in lower case
// only.
int CScriptList::CountKeyRows() const
{
    int count = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (cell(row, SCRIPT_COL_ATTR).contains(u"key"))
            ++count;
    }
    return count;
}

// The first table entry found anywhere in the attribute wins, so table order decides when several
// keywords occur in one cell. 0 means none did.
int CScriptList::GetWordKind(int row) const
{
    const QString &attr = cell(row, SCRIPT_COL_ATTR);
    for (const KeywordValue &kind : g_dictWordKindTable) {
        if (attr.contains(QStringView(kind.szKeyword)))
            return kind.nValue;
    }
    return 0;
}

int CScriptList::GetTextKind(int row) const
{
    const QString &attr = cell(row, SCRIPT_COL_ATTR);
    for (const KeywordValue &kind : g_dictTextKindTable) {
        if (attr.contains(QStringView(kind.szKeyword)))
            return kind.nValue;
    }
    return 0;
}

// Looks below row for the block opened by keyword, up to the next numbered row or the end of the
// list. *end is exclusive: from row 3, with the keyword at 5 and a sub-row keyword at 8, the
// result is 5 and 8. *start is written only on a match, so the caller must set it to 0 beforehand;
// the return value is 1 either way.
int CScriptList::findExplanationLike(int row, const char16_t *keyword, int *start, int *end) const
{
    *end = GetItemCount();
    for (int i = std::max(row + 1, 0); i < GetItemCount(); ++i) {
        if (!cell(i, SCRIPT_COL_NUMBER).isEmpty()) {
            *end = i;
            return 1;
        }
        const QString &attr = cell(i, SCRIPT_COL_ATTR);
        // Tested before the sub-row keywords, so a row that carries the keyword moves *start and
        // cannot close the block.
        if (attr.contains(QStringView(keyword))) {
            *start = i;
        } else if (!attr.isEmpty() && *start > 0) {
            // Only these keywords close the block early; rows with another attribute stay inside
            // it.
            for (const char16_t *sub : g_dictSubRowKeywords) {
                if (attr.contains(QStringView(sub))) {
                    *end = i;
                    return 1;
                }
            }
        }
    }
    return 1;
}

int CScriptList::FindExplanationRows(int row, int *start, int *end) const
{
    return findExplanationLike(row, u"k_exp", start, end);
}

int CScriptList::FindExampleRows(int row, int *start, int *end) const
{
    return findExplanationLike(row, u"k_eg", start, end);
}

// The caller passes *start as 0; any other value turns the search for a kind row off. The
// attribute must equal a keyword as a whole, ignoring case, whereas GetTextKind accepts it
// anywhere in the cell.
int CScriptList::FindTextKindRows(int row, int *start, int *end) const
{
    *end = GetItemCount();
    for (int i = std::max(row + 1, 0); i < GetItemCount(); ++i) {
        if (!cell(i, SCRIPT_COL_NUMBER).isEmpty()) {
            *end = i;
            break;
        }
        // The first kind row is kept, but the loop goes on because *end still has to be found.
        if (*start != 0)
            continue;
        const QString &attr = cell(i, SCRIPT_COL_ATTR);
        for (const KeywordValue &kind : g_dictTextKindTable) {
            if (equalsNoCase(attr, QStringView(kind.szKeyword))) {
                *start = i;
                break;
            }
        }
    }
    return 1;
}

namespace {

// Rows being sorted: the cells that move (columns 0 to 6) and their sort key.
struct SortItem
{
    QByteArray key;
    std::array<QString, 7> cells;
};

// Takes the first item out as pivot and fills the gap alternately from the right and the left.
// Equal keys may change order: b1, b2, a becomes a, b2, b1. A stable sort would therefore give a
// different result.
int partition(std::vector<SortItem> &items, int lo, int hi)
{
    SortItem pivot = items[size_t(lo)];
    int i = lo;
    int j = hi;
    while (i < j) {
        // The right side must be scanned first: the gap is at i, and the item found at j fills it
        // and leaves the next gap at j.
        while (j > i && items[size_t(j)].key.compare(pivot.key) >= 0)
            --j;
        items[size_t(i)] = items[size_t(j)];
        while (i < j && items[size_t(i)].key.compare(pivot.key) <= 0)
            ++i;
        items[size_t(j)] = items[size_t(i)];
    }
    items[size_t(i)] = std::move(pivot);
    return i;
}

void quickSort(std::vector<SortItem> &items, int first, int last)
{
    // Recurse on the smaller side only, so a sorted list cannot exhaust the
    // stack.
    while (first < last) {
        const int pivot = partition(items, first, last);
        // Each recursive call gets less than half of the range, so 65,536 rows nest about 16 deep
        // at most.
        if (pivot - first < last - pivot) {
            quickSort(items, first, pivot - 1);
            first = pivot + 1;
        } else {
            quickSort(items, pivot + 1, last);
            last = pivot - 1;
        }
    }
}

// Both bounds are inclusive and must be valid rows; the callers clamp them. Each key is encoded
// once here instead of at every comparison.
std::vector<SortItem> sortItems(const CScriptList &list, int column, int first, int last)
{
    std::vector<SortItem> items;
    items.reserve(size_t(last - first + 1));
    for (int row = first; row <= last; ++row) {
        const ScriptRow &source = list.Rows().at(row);
        SortItem item;
        item.key = sortKey(list.GetItemText(row, column));
        std::copy_n(source.cells.begin(), 7, item.cells.begin());
        items.push_back(std::move(item));
    }
    return items;
}

void storeSortItems(CScriptList &list, const std::vector<SortItem> &items, int first)
{
    QList<ScriptRow> rows = list.Rows();
    for (size_t i = 0; i < items.size(); ++i)
        std::copy_n(items[i].cells.begin(), 7, rows[first + qsizetype(i)].cells.begin());
    list.SetRows(rows);
}

} // namespace

// The rows are sorted in memory with the same partition steps as the
// row-by-row copy, so rows with equal keys end up in the same order; the
// special-data and line columns stay with the row position.
int CScriptList::SortRows(int column, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, GetItemCount() - 1);
    // Covers an empty list too, where last has become -1.
    if (first >= last)
        return GetItemCount();
    std::vector<SortItem> items = sortItems(*this, column, first, last);
    // Items count from 0 whatever the first row: rows 5 to 9 are items 0 to 4.
    quickSort(items, 0, last - first);
    storeSortItems(*this, items, first);
    return GetItemCount();
}

// Does a single partition step on the list and returns the row where the pivot landed: keys above
// it are not greater, keys below it not smaller.
int CScriptList::PartitionRows(int column, int lo, int hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, GetItemCount() - 1);
    if (lo >= hi)
        return lo;
    std::vector<SortItem> items = sortItems(*this, column, lo, hi);
    const int pivot = partition(items, 0, hi - lo) + lo;
    storeSortItems(*this, items, lo);
    return pivot;
}

void CScriptList::CopyRowCells(int destination, int source, int cellCount)
{
    for (int column = 0; column < cellCount && column < SCRIPT_COLUMN_COUNT; ++column)
        SetItemText(destination, column, cell(source, column));
}

// Appends one row per list item, going row by row through the voice, attribute and video cells;
// duplicates stay. With clear set, destination must be another list, as it is emptied before this
// one is read.
int CScriptList::CopyCellItemsToList(
    CScriptList *destination, int destinationColumn, bool clear) const
{
    if (clear)
        destination->DeleteAllItems();
    QList<ScriptRow> rows = destination->Rows();
    for (int row = 0; row < GetItemCount(); ++row) {
        for (int column : { SCRIPT_COL_VOICE, SCRIPT_COL_ATTR, SCRIPT_COL_VIDEO }) {
            for (const QString &item : splitItems(cell(row, column), { u',', u';' })) {
                ScriptRow added;
                // An out-of-range column still adds a row, only a blank one, so the returned count
                // does not depend on it.
                if (destinationColumn >= 0 && destinationColumn < SCRIPT_COLUMN_COUNT)
                    added.cells[size_t(destinationColumn)] = item;
                rows.append(std::move(added));
            }
        }
    }
    destination->SetRows(rows);
    return destination->GetItemCount();
}

// Joins rows without a number to the entry above. An entry with voice attribute "A" and text "x",
// followed by "B" and "y", ends with text "Ax@By" and voice attribute "A&B"; the other cells of
// the joined row are dropped. Run it once only: a second run would put the voice attribute before
// the text again.
void CScriptList::MergeContinuationRows()
{
    QList<ScriptRow> merged;
    merged.reserve(m_rows.size());
    QString accumulated;
    for (const ScriptRow &row : std::as_const(m_rows)) {
        if (!removeSpaces(row.cells[SCRIPT_COL_NUMBER]).isEmpty()) {
            ScriptRow entry = row;
            entry.cells[SCRIPT_COL_TEXT]
                = row.cells[SCRIPT_COL_VOICE_ATTR] + row.cells[SCRIPT_COL_TEXT];
            accumulated = entry.cells[SCRIPT_COL_TEXT];
            merged.append(std::move(entry));
        } else if (merged.isEmpty()) {
            // A continuation row before any entry has nothing to join; it
            // stays as it is rather than vanish.
            merged.append(row);
        } else {
            ScriptRow &entry = merged.last();
            accumulated += u'@' + row.cells[SCRIPT_COL_VOICE_ATTR] + row.cells[SCRIPT_COL_TEXT];
            entry.cells[SCRIPT_COL_TEXT] = accumulated;
            entry.cells[SCRIPT_COL_VOICE_ATTR] += u'&' + row.cells[SCRIPT_COL_VOICE_ATTR];
        }
    }
    SetRows(merged);
}

// The row itself counts without being looked at: if rows 3 and 4 are blank in the column and row 5
// is filled, row 2 gives 3. Cells holding only spaces are blank.
int CScriptList::CountBlockRows(int row, int column) const
{
    int count = 1;
    for (int r = std::max(row + 1, 0); r < GetItemCount(); ++r) {
        if (!removeSpaces(cell(r, column)).isEmpty())
            break;
        ++count;
    }
    return count;
}

int CScriptList::GetColumnTextLength(int column) const
{
    qsizetype total = 0;
    for (int row = 0; row < GetItemCount(); ++row)
        total += cp936::byteLength(cell(row, column));
    // The sum is kept in a wider type and capped, so the cast to int cannot turn it negative.
    return int(std::min<qsizetype>(total, 0x7FFFFFFF));
}

// Adds to what buffer already holds, with no separator between rows; the result counts only the
// bytes added here.
int CScriptList::AppendColumnPairs(int columnA, int columnB, QByteArray &buffer) const
{
    qsizetype total = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        QString pair = cell(row, columnA) + cell(row, columnB);
        // The '@' set between joined rows by MergeContinuationRows becomes a carriage return, as
        // does any other '@' in the cells. It is replaced before encoding because its byte can
        // also be the second half of a double-byte character.
        pair.replace(u'@', u'\r');
        const QByteArray bytes = cp936::encode(pair);
        buffer += bytes;
        total += bytes.size();
    }
    return int(std::min<qsizetype>(total, 0x7FFFFFFF));
}

// The result is the row number plus one, so a match in row 0 gives 1 and 0 is left to mean no
// match. The comparison is exact, and an empty reference matches the first empty cell.
int CScriptList::FindMatchingRow(
    const CScriptList &other, int row, int column, int otherColumn) const
{
    const QString &reference = cell(row, column);
    for (int r = 0; r < other.GetItemCount(); ++r) {
        if (other.GetItemText(r, otherColumn) == reference)
            return r + 1;
    }
    return 0;
}
