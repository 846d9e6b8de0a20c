/*
 * Indexes a script's section rows by the page references in their attribute cells, so a lookup
 * costs a hash probe and a binary search. The constructor walks the script once and files each
 * matching row under the texts starting at a "p" in its cell. FindSectionRow builds the text of
 * one page and searches that text's row list. The lists hold row numbers, so the script must stay
 * unchanged and outlive the index.
 */
#include "bookgen/sectionindex.h"

#include "script/scriptlist.h"
#include "script/scripttext.h"

#include <algorithm>

using namespace scripttext;

namespace {

// "p*2147483648-p*2147483648", the longest reference a page number gives.
constexpr qsizetype kLongestReference = 25;

QString pageReference(int page)
{
    // Widened before qAbs because the lowest int has no positive counterpart; page -3 gives "p*3".
    if (page < 0)
        return QStringLiteral("p*%1").arg(qAbs(qint64(page)));
    return QStringLiteral("p%1").arg(page);
}

} // namespace

SectionIndex::SectionIndex(const CScriptList &script)
    : m_script(script)
{
    const char16_t *keywords[2] = { u"page", u"quiz" };
    for (int row = 0; row < script.GetItemCount(); ++row) {
        const QString number = script.GetItemText(row, SCRIPT_COL_NUMBER);
        for (int kind = 0; kind < 2; ++kind) {
            if (!equalsNoCase(number, keywords[kind]))
                continue;
            const QString attr = lowerAscii(script.GetItemText(row, SCRIPT_COL_ATTR));
            for (qsizetype at = attr.indexOf(u'p'); at >= 0; at = attr.indexOf(u'p', at + 1)) {
                const qsizetype longest = std::min(kLongestReference, attr.size() - at);
                for (qsizetype length = 2; length <= longest; ++length) {
                    std::vector<int> &rows = m_rowsOf[std::size_t(kind)][attr.mid(at, length)];
                    // One cell can hold the same text twice, as "p5-p5" holds "p5"; the check
                    // keeps the row numbers strictly ascending for the binary search.
                    if (rows.empty() || rows.back() != row)
                        rows.push_back(row);
                }
            }
        }
    }
}

int SectionIndex::FindSectionRow(int page, int kind, int start, bool *singlePage) const
{
    if (kind != 0 && kind != 1)
        return -1;
    QString reference = pageReference(page);
    // A quiz is looked up by a doubled reference: page 5 asks for "p5-p5".
    if (kind == 1)
        reference += u'-' + pageReference(page);
    const auto found = m_rowsOf[std::size_t(kind)].constFind(reference);
    if (found == m_rowsOf[std::size_t(kind)].constEnd())
        return -1;
    const std::vector<int> &rows = found.value();
    const auto row = std::lower_bound(rows.begin(), rows.end(), std::max(start, 0));
    if (row == rows.end())
        return -1;
    if (singlePage) {
        const QString attr = m_script.GetItemText(*row, SCRIPT_COL_ATTR);
        *singlePage = ParsePageNumber(attr, true) == ParsePageNumber(attr, false);
    }
    return *row;
}
