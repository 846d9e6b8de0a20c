#pragma once

// The text of the next-outline pane: which numbered row of the page's
// section the author is expected to outline next, with the section's count
// and the row's text.

#include <QString>

#include <cstdint>

class CScriptList;

struct NextOutlineQuery
{
    bool projectOpen = false;
    // The page's section row of the script (quiz section in quiz mode); -1
    // while no page is shown.
    int sectionRow = -1;
    // Whether the outline list has rows, and then the page view's proposal:
    // false when it proposed nothing.
    bool hasOutlines = false;
    bool proposed = false;
    std::uint32_t proposedKey = 0;
};

// The pane's text in the program's HTML dialect; the row's text is put in
// as HTML, its number text escaped.
QString NextOutlineInfoHtml(const CScriptList &script, const NextOutlineQuery &query);
