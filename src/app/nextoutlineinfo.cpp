#include "app/nextoutlineinfo.h"

#include "script/scriptlist.h"
#include "ui/htmlconvert.h"

QString NextOutlineInfoHtml(const CScriptList &script, const NextOutlineQuery &query)
{
    if (!query.projectOpen)
        return QStringLiteral("还未打开书本工程");
    if (query.sectionRow < 0)
        return QStringLiteral("未打开书本页面");
    // An empty outline list starts at the section's first numbered row.
    std::uint32_t key = 0;
    if (query.hasOutlines) {
        if (!query.proposed || query.proposedKey == 0xFFFFFFFFu)
            return QStringLiteral("没有下一个勾勒了");
        key = query.proposedKey;
    }
    const int row = script.FindOutlineRowWrapped(query.sectionRow, key);
    if (row < 0)
        return QStringLiteral("该页没有勾勒了");
    // The row's text goes in as HTML, as the page view's tips show it: the
    // script's own markup ("<Font WColor=Red>UNIT 1</Font>") formats the
    // words instead of showing as text.
    return QStringLiteral("下一勾勒:<font color = red>[%1]/%2</font><br>%3")
        .arg(HtmlEscape(script.GetItemText(row, SCRIPT_COL_NUMBER)))
        .arg(script.CountSectionOutlines(query.sectionRow))
        .arg(script.GetRowTextHtml(row, true, true));
}
