/*
 * Answers questions about a script and an outline list by walking their rows and reading the cell
 * texts. The class keeps no results, only a reference to the script, which must outlive it, and a
 * pointer to the outline list, which may be null. AddToOutlineNumber is the one place that writes,
 * and it writes to the outline list. The number column steers the walks: a section keyword there
 * ends a section's count or search, and an empty cell continues the block above. Outline keys hold
 * the main number in the low 16 bits and the sub number in the high 16.
 */
#include "pageview/scriptqueries.h"

#include "base/helpers.h"
#include "base/stringarrayex.h"
#include "pageview/outlinelist.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

CScriptQueries::CScriptQueries(const CScriptList &script, COutlineList *outlineList)
    : m_script(script)
    , m_outlineList(outlineList)
{ }

int CScriptQueries::GetFirstScriptPageRef() const
{
    return m_script.GetFirstPageRef();
}

// Counts distinct number texts, not rows: "3", "3" and "3.1" give 2. Rows with an empty number
// count together as one, and without an outline list the result is 0.
int CScriptQueries::CountListedOutlines() const
{
    if (!m_outlineList)
        return 0;
    QStringList seen;
    int count = 0;
    for (int row = 0; row < m_outlineList->GetItemCount(); ++row) {
        const QString number
            = lowerAscii(m_outlineList->GetItemText(row, COutlineList::NumberColumn));
        if (!seen.contains(number)) {
            seen.append(number);
            ++count;
        }
    }
    return count;
}

// The result holds main outlines in the low 16 bits and subs in the high 16: 3 mains and 2 subs
// give 0x20003. A missing section and a section without outlines both give 0.
std::uint32_t CScriptQueries::CountScriptOutlines(int page, bool quiz) const
{
    const int section = m_script.FindSectionRow(page, quiz ? 1 : 0, 0, nullptr);
    if (section < 0)
        return 0;
    std::uint32_t mains = 0;
    std::uint32_t subs = 0;
    for (int row = section + 1; row < m_script.GetItemCount(); ++row) {
        const QString number = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (number.isEmpty())
            continue;
        if (quiz) {
            // A special-data row is no quiz outline, section row or not.
            CStringArrayEx items;
            items.Split(m_script.GetItemText(row, SCRIPT_COL_ATTR).replace(u',', u';'), u';');
            if (items.FindContaining(QStringLiteral("spd")) >= 0)
                continue;
        }
        // This test comes after the special-data one, so in quiz mode a section row with such data
        // is passed over instead of ending the count.
        if (IsSectionKeyword(number))
            break;
        if (!number.contains(u'.')) {
            if (atoiText(number) > 0)
                ++mains;
        } else {
            ++subs;
        }
    }
    // The mask keeps a large main count from running into the half that holds the subs.
    return (subs << 16) | (mains & 0xFFFF);
}

// The search starts below afterRow, so passing a found row back in continues to the next match; a
// negative afterRow starts at row 0.
int CScriptQueries::FindScriptRowInSection(int afterRow, const QString &number) const
{
    for (int row = std::max(afterRow + 1, 0); row < m_script.GetItemCount(); ++row) {
        const QString text = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(text))
            return -1;
        if (equalsNoCase(text, number))
            return row;
    }
    return -1;
}

// Key 0x20003 looks for "3.2", or for "3.1" with firstSub; a key up to 0xFFFF has no sub part and
// looks for the main number whatever firstSub says.
int CScriptQueries::FindOutlineRowInScript(
    int afterRow, std::uint32_t outlineKey, bool firstSub) const
{
    const std::uint32_t mainNumber = outlineKey & 0xFFFF;
    QString text;
    if (outlineKey <= 0xFFFF)
        text = QString::number(mainNumber);
    else if (firstSub)
        text = QStringLiteral("%1.1").arg(mainNumber);
    else
        text = QStringLiteral("%1.%2").arg(mainNumber).arg(outlineKey >> 16);
    return FindScriptRowInSection(afterRow, text);
}

bool CScriptQueries::AddToOutlineNumber(int row, int delta)
{
    if (!m_outlineList)
        return false;
    const QString number = m_outlineList->GetItemText(row, COutlineList::NumberColumn);
    if (number.isEmpty())
        return false;
    // Only the main part shifts: "3.2" with a delta of 1 becomes "4.2".
    const int mainNumber = ParseOutlineNumberPart(number, true) + delta;
    const int subNumber = ParseOutlineNumberPart(number, false);
    const QString text = subNumber > 0 ? QStringLiteral("%1.%2").arg(mainNumber).arg(subNumber)
                                       : QString::number(mainNumber);
    return m_outlineList->SetItemText(row, COutlineList::NumberColumn, text);
}

QString CScriptQueries::GetScriptCellLower(const CScriptList &list, int row, bool attribute)
{
    if (row < 0 || IsSectionKeyword(list.GetItemText(row, SCRIPT_COL_NUMBER)))
        return QString();
    return lowerAscii(list.GetItemText(row, attribute ? SCRIPT_COL_ATTR : SCRIPT_COL_VOICE));
}

// Numbers "3", "", "", "4" give 3 for the first row and 0 for the second, which starts no block.
int CScriptQueries::GetBlockRowCount(const CScriptList &list, int row)
{
    if (list.GetItemText(row, SCRIPT_COL_NUMBER).isEmpty())
        return 0;
    int count = 1;
    for (int r = row + 1;
         r < list.GetItemCount() && list.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty(); ++r)
        ++count;
    return count;
}

namespace {

int leadingNumber(QString text)
{
    text.remove(u' ');
    return atoiText(text);
}

// One row's reference read the way the generator's page lookup reads it:
// no case folding ("P5" is no reference); false when the text names no page.
bool referencePage(const QString &reference, bool first, int *page)
{
    if (reference.isEmpty() || !reference.contains(u'p') || !ContainsDigit(reference))
        return false;
    const QString s = reference.mid(reference.indexOf(u'p'));
    if (!s.contains(u'*')) {
        // A 'p' inside a word is passed over: in "page p12" the match is the one before the 12.
        qsizetype at = -1;
        for (qsizetype i = 0; i + 1 < s.size(); ++i) {
            if (s.at(i) == u'p' && isDigit(s.at(i + 1))) {
                at = i;
                break;
            }
        }
        if (at < 0)
            return false;
        QString r = s.mid(at);
        // Cutting at the comma first keeps a dash in a later item from being taken for a page
        // range.
        const qsizetype comma = r.indexOf(u',');
        if (comma >= 0)
            r = r.left(comma);
        // In "p12-p15" the dash is at 3, so the first page is the 2 characters after the 'p', and
        // dash + 2 skips "-p" to reach "15".
        const qsizetype dash = r.indexOf(u'-');
        // A single page is both the first and the second page.
        if (dash < 0)
            *page = leadingNumber(r.mid(1));
        else
            *page = leadingNumber(first ? r.mid(1, dash - 1) : r.mid(dash + 2));
        return true;
    }
    // A star makes the page negative: "p*3-p*5" gives -3 as the first page and, after dash + 3
    // skips "-p*", -5 as the second.
    const qsizetype star = reference.indexOf(u'*');
    if (star < 1 || reference.at(star - 1) != u'p')
        return false;
    QString a = reference.mid(star + 1);
    const qsizetype dash = a.indexOf(u'-');
    if (dash < 0) {
        const qsizetype comma = a.indexOf(u',');
        *page = -leadingNumber(comma < 0 ? a : a.left(comma));
    } else if (first) {
        *page = -leadingNumber(a.left(dash));
    } else {
        a = a.mid(dash + 3);
        const qsizetype comma = a.indexOf(u',');
        *page = -leadingNumber(comma < 0 ? a : a.left(comma));
    }
    return true;
}

} // namespace

// The row itself is looked at first, and a row past the end starts at the last one. Section rows
// do not stop the climb; an empty list or a negative row gives NO_PAGE.
int FindPageNumberAbove(const CScriptList &list, int row, bool first)
{
    for (int r = std::min(row, list.GetItemCount() - 1); r >= 0; --r) {
        int page = 0;
        if (referencePage(list.GetItemText(r, SCRIPT_COL_ATTR), first, &page))
            return page;
    }
    return NO_PAGE;
}

QString GetImageFilePath(const QString &projectFolder, const QString &name)
{
    const QString path = ResolveScriptName(JoinPath(projectFolder, QStringLiteral("image")), name);
    return (!path.isEmpty() && FileExists(path)) ? path : QString();
}

ShapeGeometry ParseOutlineText(const QString &text)
{
    return COutlineList::ParseShapeText(text);
}
