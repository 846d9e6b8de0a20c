// Special data of script rows, and the rows that go into the special-data
// package ("spd" rows) with their places in the package's tables.

#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <QtEndian>

using namespace scripttext;

namespace {

void putU32(unsigned char *entry, int offset, std::uint32_t value)
{
    // The bytes are written in little-endian order on every platform, and the offset counts bytes,
    // with no need for alignment.
    qToLittleEndian<std::uint32_t>(value, entry + offset);
}

void putS32(unsigned char *entry, int offset, std::int32_t value)
{
    qToLittleEndian<std::int32_t>(value, entry + offset);
}

void putS16(unsigned char *entry, int offset, int value)
{
    // Only the low 16 bits are kept: 70000 would be written as 4464.
    qToLittleEndian<std::int16_t>(std::int16_t(value), entry + offset);
}

std::int32_t getS32(const unsigned char *entry, int offset)
{
    return qFromLittleEndian<std::int32_t>(entry + offset);
}

} // namespace

bool CScriptList::ParseSpecialData(const QString &text, SpecialData *out) const
{
    return ParseSpecialDataText(text, m_projectFolder, out);
}

bool CScriptList::GetSpecialDataPos(int row, int *x, int *y, int index) const
{
    const QString &text = cell(row, SCRIPT_COL_SPECIAL);
    if (text.isEmpty())
        return false;
    SpecialData special;
    ParseSpecialData(text, &special);
    // An egg's positions are numbered from 1.
    if (special.dwAttr & SPECIAL_EGG) {
        // Index 1 names an egg's first position, which is item 0 of the list, so 0 names none.
        // Other kinds count from 0.
        if (index == 0)
            return false;
        --index;
    }
    // Both limits are needed: the stated count and the list are separate values, and the smaller
    // one decides. On false x and y are left as they were.
    if (index < 0 || index >= special.nPosCount || index >= special.pPos.size())
        return false;
    *x = special.pPos.at(index).x();
    *y = special.pPos.at(index).y();
    return true;
}

int CScriptList::CountSpecialDataRows(int n) const
{
    // -1 asks for the whole script. Otherwise the result counts the rows ahead of row n, which
    // FillOutlineSpecialData uses as the place of the block's first record.
    return prefixCount(Prefix::SpecialRows, n == -1 ? GetItemCount() : n);
}

// The list is not cleared, so a caller can gather several ranges into the same groups; the result
// then includes the groups from before. attrUnion may be null, and since bits are only added to
// it, the caller sets its first value.
int CScriptList::GroupSpecialDataRows(
    std::vector<SpecialDataGroup> &groups, int first, int end, std::uint32_t *attrUnion) const
{
    if (end == -1 || end > GetItemCount())
        end = GetItemCount();
    first = std::max(first, 0);
    for (int row = first; row < end; ++row) {
        const QString &text = cell(row, SCRIPT_COL_SPECIAL);
        if (text.isEmpty())
            continue;
        SpecialData special;
        ParseSpecialData(text, &special);
        // Such an egg is left out before the union is formed, so its bits do not reach attrUnion
        // either.
        if ((special.dwAttr & SPECIAL_EGG) && special.nMa <= 0)
            continue;
        if (attrUnion)
            *attrUnion |= special.dwAttr;

        // The whole attribute word must be equal. A row with two bits set does not join the group
        // of a row with only one of them.
        auto group = std::find_if(groups.begin(), groups.end(),
            [&](const SpecialDataGroup &g) { return std::uint32_t(g.nAttr) == special.dwAttr; });
        if (group == groups.end()) {
            SpecialDataGroup added;
            added.nAttr = int(special.dwAttr);
            added.nCount = 1;
            added.rows.push_back(row);
            added.strName = special.strName;
            groups.push_back(std::move(added));
            continue;
        }
        bool sameName = false;
        // The group keeps only its first row's name, so the members' cells are parsed again to
        // compare theirs. Names "a", "A" and "b" give two rows. Two rows without a name count as
        // the same name too, and only the first is listed. The members must still be valid rows of
        // this script.
        for (int member : group->rows) {
            SpecialData other;
            ParseSpecialData(cell(member, SCRIPT_COL_SPECIAL), &other);
            if (other.strName.compare(special.strName, Qt::CaseInsensitive) == 0) {
                sameName = true;
                break;
            }
        }
        if (!sameName) {
            group->rows.push_back(row);
            ++group->nCount;
        }
    }
    return int(groups.size());
}

// Fills the special-data fields of one outline's record, which must have at least 116 bytes.
// Offsets 64, 72, 76, 92 and 100 are written only in some of the cases below and otherwise keep
// what the caller put there.
void CScriptList::FillOutlineSpecialData(
    int row, unsigned char *entry, const SpecialDataBlockPositions &positions) const
{
    // These values mean no special data. They are set before the row is tested, so a record for an
    // invalid row is left in that state.
    putU32(entry, 60, 0);
    putS16(entry, 102, 0);
    putS16(entry, 110, 0);
    putS32(entry, 112, -1);
    if (!validRow(row))
        return;
    const int before = CountSpecialDataRows(row);
    // Each row ahead takes 32 bytes: with 3 rows before this one and lSpecialData at 1000 the
    // place is 96 + 1000 + 20 = 1116.
    const std::int32_t specialOffset = before * 32 + positions.lSpecialData + 20;

    std::uint32_t flags = 0;
    int rows = 0;
    for (int r = row, end = blockEnd(row); r < end; ++r) {
        const QString &text = cell(r, SCRIPT_COL_SPECIAL);
        if (text.isEmpty())
            continue;
        ++rows;
        SpecialData special;
        ParseSpecialData(text, &special);
        flags |= special.dwAttr;
        // The bits and the row count grow with each row of the block that has special data, and
        // the last write holds the totals.
        putU32(entry, 60, flags);
        putS16(entry, 110, rows);
        // The places below come from the first such row alone. At that point flags holds just that
        // row's bits, so later rows cannot change which case is chosen.
        if (rows != 1)
            continue;

        putS32(entry, 112, specialOffset);
        // The cases are tried in this order and only one is taken: a row with both the line bit
        // and the kok bit is filled as a line.
        if (flags & SPECIAL_LINE) {
            int leftOffset = 0, count = 0, rightOffset = 0;
            // The pictures are looked up for the outline's own row, even when the special data
            // stands in a row below it.
            if (GetRowPictureTable(row, &leftOffset, &count, &rightOffset, &count)) {
                putS32(entry, 64, leftOffset + positions.lPicture);
                putS32(entry, 72, count);
                putS32(entry, 92, rightOffset + positions.lPicture);
            } else {
                putS32(entry, 64, -1);
                putS32(entry, 72, 0);
                putS32(entry, 92, -1);
            }
            putS16(entry, 100, special.nMa);
            putS16(entry, 102, special.nMi);
        } else if (flags & (SPECIAL_ART | SPECIAL_COLOR | SPECIAL_EGG)) {
            putS16(entry, 100, special.nMa);
            putS16(entry, 102, special.nMi);
        } else if (flags & SPECIAL_KOK) {
            // An outline whose rows take no voice names none: the record
            // behind its place is the next row's.
            int offset = 0, count = 0;
            const bool voiced = GetBlockVoiceRange(row, &offset, &count);
            const std::int32_t voice = voiced ? offset + positions.lVoice : -1;
            putS32(entry, 76, voice);
            // The second voice is the row's second group, the record a
            // package's song names for it; an empty group names none. A
            // row of one group names the record after its first while
            // that record is still the outline's: a second record of the
            // row's cell or the voice of a row below it in the block.
            // Behind a block's only record lies another outline's voice,
            // which the song never plays.
            std::int32_t second = -1;
            const QList<VoiceGroup> groups
                = CountVoiceGroupItems(cell(row, SCRIPT_COL_VOICE), IsFolderRow(row));
            // With voice at 500 and a second group whose first item is number 2, the second voice
            // is at 500 + 64 = 564. With one group and a count of 2 it is at 532.
            if (voiced && groups.size() > 1)
                second = groups.at(1).count > 0 ? voice + 32 * groups.at(1).first : -1;
            else if (voiced && count > 1)
                second = voice + 32;
            putS32(entry, 92, second);
        } else if (flags & (0xF00 | 0x88)) {
            // The call gets the offset already stored in the record, so the caller must have
            // filled offset 64 before. If the lookup fails, that value stays and only the count
            // becomes 0.
            int offset = getS32(entry, 64), count = 0;
            if (GetPictureTableEntry(row, &offset, &count)) {
                putS32(entry, 64, offset + positions.lPicture);
                putS32(entry, 72, count);
            } else {
                putS32(entry, 72, 0);
            }
        }
    }
}

std::uint32_t CScriptList::ParsePictureAttributes(const QString &text)
{
    std::uint32_t mask = 0;
    for (const QString &item : splitItems(text, { u',', u';' })) {
        for (const AttrEntry &entry : g_pictureAttrTable) {
            // There is no early exit: the masks of all matching entries are joined. Unknown items
            // add nothing, so a cell without keywords gives 0.
            if (equalsNoCase(item, QStringView(entry.szKeyword)))
                mask |= entry.dwMask;
        }
    }
    return mask;
}

std::uint32_t CScriptList::GetRowPictureAttributes(int row) const
{
    return ParsePictureAttributes(cell(row, SCRIPT_COL_ATTR));
}

// --- spd rows ----------------------------------------------------------------

bool CScriptList::IsSpdRow(int row, bool bDirect) const
{
    const QString attr = lowerAscii(cell(row, SCRIPT_COL_ATTR));
    if (!attr.contains(u"spd"))
        return false;
    bool any = false;
    for (const QString &item : splitItems(attr, { u',', u';' })) {
        if (item.contains(u"spd")) {
            any = true;
            break;
        }
    }
    if (!any)
        return false;
    // With bDirect the attribute alone decides, and the section above the row is not asked.
    if (bDirect)
        return true;
    // The nearest section row at or above this one decides, and it must be "page". A row under
    // "quiz", or one with no section row above it, is no spd row in this sense.
    for (int r = row; r >= 0; --r) {
        const QString &number = cell(r, SCRIPT_COL_NUMBER);
        if (!number.isEmpty() && IsSectionKeyword(number))
            return equalsNoCase(number, u"page");
    }
    return false;
}

bool CScriptList::HasSpdRows() const
{
    for (int row = 0; row < GetItemCount(); ++row) {
        if (IsSpdRow(row, false))
            return true;
    }
    return false;
}

int CScriptList::spdCount(Prefix kind, const std::map<int, int> &cache, int n) const
{
    // -1 is replaced before the lookup, so the total is looked for under the row count.
    if (n == -1)
        n = GetItemCount();
    // The package writer fills these caches as it goes, whatever the flag.
    const auto hit = cache.find(n);
    // A stored count wins over a computed one, so a stale entry in these maps would shift the
    // offsets built from it.
    if (hit != cache.end())
        return hit->second;
    return prefixCount(kind, n);
}

int CScriptList::CountSpdTexts(int n) const
{
    return spdCount(Prefix::SpdTexts, mapTextCount, n);
}

int CScriptList::CountSpdVoices(int n) const
{
    return spdCount(Prefix::SpdVoices, mapVoiceCount, n);
}

int CScriptList::CountSpdPictures(int n) const
{
    return spdCount(Prefix::SpdPictures, mapPictureCount, n);
}

// Unlike the other spd counts, this one includes row n itself; -1 stands for the last row.
int CScriptList::CountSpdNamedRows(int n) const
{
    if (n == -1)
        n = GetItemCount() - 1;
    const auto hit = mapNamedSpdCount.find(n);
    if (hit != mapNamedSpdCount.end())
        return hit->second + 1;
    if (n < 0)
        return 0;
    int count = 0;
    for (int row = 0; row <= n && row < GetItemCount(); ++row) {
        // Asked directly, so rows outside a page section count as well.
        if (!IsSpdRow(row, true))
            continue;
        SpecialData special;
        ParseSpecialData(cell(row, SCRIPT_COL_SPECIAL), &special);
        if (!special.strName.isEmpty())
            ++count;
    }
    return count;
}

bool CScriptList::GetSpdTextRange(int row, int *offset, int *count) const
{
    // Only a row with a number owns a block; a row without one adds no texts.
    if (validRow(row) && !cell(row, SCRIPT_COL_NUMBER).isEmpty()) {
        for (int r = row, end = blockEnd(row); r < end; ++r) {
            // The count is added to, not set, so the caller has to start it at 0.
            if (!cell(r, SCRIPT_COL_TEXT).isEmpty() && IsSpdRow(r, false))
                ++*count;
        }
    }
    // On false the offset is left unset. Otherwise it is the place of the block's first text: 3
    // texts ahead of the row give 3 * 32 + 16 = 112.
    if (*count <= 0)
        return false;
    *offset = CountSpdTexts(row) * 32 + 16;
    return true;
}

bool CScriptList::GetSpdVoiceRange(int row, int *offset, int *count, int group, int groups) const
{
    const QString &voice = cell(row, SCRIPT_COL_VOICE);
    if (voice.isEmpty())
        return false;
    // With groups at 1 or less the whole cell is the range and group is not looked at. Otherwise
    // the group's first item is added to the voices of the rows ahead: 5 voices ahead and a group
    // starting at item 2 give (2 + 5) * 32 + 20 = 244.
    if (groups > 1) {
        const QList<VoiceGroup> parts = CountVoiceGroupItems(voice, IsFolderRow(row));
        if (group < 0 || group >= parts.size())
            return false;
        *count = parts.at(group).count;
        *offset = (parts.at(group).first + CountSpdVoices(row)) * 32 + 20;
        return true;
    }
    *count = CountVoiceItems(voice, IsFolderRow(row));
    *offset = CountSpdVoices(row) * 32 + 20;
    return true;
}

bool CScriptList::GetSpdPictureGroupRange(
    int row, int *offset, int *count, int group, int groups) const
{
    const QString &picture = cell(row, SCRIPT_COL_PICTURE);
    if (picture.isEmpty())
        return false;
    // Works as GetSpdVoiceRange does, with the groups taken from the parsed picture cell.
    if (groups > 1) {
        const QList<VoiceGroup> parts = ParsePictureCell(picture).groups;
        if (group < 0 || group >= parts.size())
            return false;
        *count = parts.at(group).count;
        *offset = (parts.at(group).first + CountSpdPictures(row)) * 32 + 20;
        return true;
    }
    *count = countListItems(picture);
    *offset = CountSpdPictures(row) * 32 + 20;
    return true;
}

bool CScriptList::GetSpdPictureRange(int row, int *offset, int *rightCount) const
{
    const QString &picture = cell(row, SCRIPT_COL_PICTURE);
    if (picture.isEmpty())
        return false;
    const QStringList items = ParsePictureCell(picture).items;
    // Everything from the first item containing "right" to the end of the cell counts as right.
    // With 5 items, the third being the first such item, and 4 pictures ahead, split is 2, the
    // count is 3 and the offset is (4 + 2) * 32 + 20 = 212.
    int split = int(items.size());
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).contains(u"right")) {
            split = i;
            break;
        }
    }
    *rightCount = int(items.size()) - split;
    *offset = (CountSpdPictures(row) + split) * 32 + 20;
    // Without such an item the result is false, yet both values are written: the count is 0 and
    // the offset points just behind the cell's pictures.
    return split < items.size();
}

int CScriptList::GetSongKind(int row) const
{
    int kind = 0;
    for (const QString &item : splitItems(cell(row, SCRIPT_COL_ATTR), { u',', u';' })) {
        for (const AttrEntry &entry : g_songKindTable) {
            if (equalsNoCase(item, QStringView(entry.szKeyword))) {
                kind = int(entry.dwMask);
                // Ends the table search only, so the last known item of the cell decides. Without
                // one the kind is 0.
                break;
            }
        }
    }
    return kind;
}
