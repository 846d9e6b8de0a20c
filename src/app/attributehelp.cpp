/*
 * Builds the attribute help as one HTML string, section by section, from the vocabulary tables of
 * the script layer. Entries are read from those tables at each call, so a keyword added there
 * appears without a change here.
 */
#include "app/attributehelp.h"

#include "script/attrvocabulary.h"
#include "ui/htmlconvert.h"

#include <span>

QString OutlineAttributesHtml()
{
    struct Table
    {
        const char16_t *heading;
        std::span<const AttrEntry> entries;
    };
    // Sections appear in this order. Headings carry their own tags and are therefore not escaped.
    const Table tables[] = {
        { u"<h2>勾勒属性(第4(D)列):</h2><br>", g_textKindTable },
        { u"<h2>语音属性(第2(B)列):</h2><br>", g_voiceAttrTable },
        { u"<h2>文本属性(第4(D)列):</h2><br>", g_textAttrTable },
        { u"<h2>图片属性(第4(D)列):</h2><br>", g_pictureAttrTable },
        { u"<h2>特殊数据(第8(H)列)属性:</h2><br>", g_specialAttrTable },
        { u"<h2>测验题型(第4(D)列):</h2><br>", g_quizScreenKinds },
    };
    QString html;
    for (const Table &table : tables) {
        html += QString::fromUtf16(table.heading);
        html += QStringLiteral("<table>");
        // The two-argument arg fills both places in one pass, so a "%2" inside a keyword stays as
        // text.
        for (const AttrEntry &entry : table.entries)
            html += QStringLiteral("<tr><td><font color=blue>%1</font></td><td><font color = "
                                   "magenta>%2</font></td></tr>")
                        .arg(HtmlEscape(entry.keyword()), HtmlEscape(entry.description()));
        html += QStringLiteral("</table>");
    }
    return html;
}
