#pragma once

// The "page" and "quiz" section rows of a script, found as
// CScriptList::FindSectionRow finds them, without a walk over the script per
// page. Built once for a list that stays unchanged while it is used (the
// script of one generation run); a book asks for every page's sections
// several times, and a walk per question made each page cost more the longer
// the book.

#include <QHash>
#include <QString>

#include <array>
#include <vector>

class CScriptList;

class SectionIndex
{
public:
    explicit SectionIndex(const CScriptList &script);

    // The same answer as CScriptList::FindSectionRow(page, kind, start,
    // singlePage): the first "page" (kind 0) or "quiz" (kind 1) row from
    // start whose attribute cell holds the page's reference.
    int FindSectionRow(int page, int kind, int start, bool *singlePage = nullptr) const;

private:
    const CScriptList &m_script;
    // Per kind: every text of a lower-cased attribute cell that starts with
    // "p" and is not longer than a reference can be, with the rows (in
    // order) whose cell holds it.
    std::array<QHash<QString, std::vector<int>>, 2> m_rowsOf;
};
