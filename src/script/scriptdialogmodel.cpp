/*
 * Scans a CScriptList from its first row down, reading cells through GetItemText and changing
 * nothing in it. The search collects each matching row, the go-to stops at its first match, and
 * the check gathers every complaint before it returns. Rows and columns are passed on as
 * zero-based indexes, and nothing is remembered between calls, so a result fits only the rows as
 * they stood when it was made. The voice choices and the column help are fixed texts that need no
 * list.
 */
#include "script/scriptdialogmodel.h"

#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

QList<int> FindScriptRows(
    const CScriptList &list, const QString &text, bool matchCase, int columnChoice)
{
    QList<int> rows;
    // Each cell contains the empty text, so without this test a blank search would select every
    // row.
    if (text.isEmpty())
        return rows;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Choice 3 gives first = last = 2, the text column alone. Choice 0 runs from 0 to the last
    // column, the line column included.
    const int first = columnChoice > 0 ? columnChoice - 1 : 0;
    const int last = columnChoice > 0 ? columnChoice - 1 : SCRIPT_COLUMN_COUNT - 1;
    const int count = list.GetItemCount();
    for (int row = 0; row < count; ++row) {
        for (int column = first; column <= last; ++column) {
            if (list.GetItemText(row, column).contains(text, cs)) {
                rows.append(row);
                // One matching cell is enough; going on would list the row again for each further
                // match.
                break;
            }
        }
    }
    return rows;
}

ScriptGotoResult FindScriptGotoRow(const CScriptList &list, int number, ScriptGotoKind kind)
{
    ScriptGotoResult result;
    const int count = list.GetItemCount();
    if (number > count) {
        result.message = QStringLiteral("超出范围,无法定位!");
        return result;
    }
    switch (kind) {
    case ScriptGotoKind::Row:
        // A number equal to count passes the check above but names no row, as rows count from 0.
        // It ends here with row -1 and no message, and so does a negative number.
        if (number >= 0 && number < count)
            result.row = number;
        break;
    case ScriptGotoKind::Page: {
        // Negative pages are written with a star: 12 is looked for as "p12", -3 as "p*3".
        const QString page
            = number >= 0 ? QStringLiteral("p%1").arg(number) : QStringLiteral("p*%1").arg(-number);
        for (int row = 0; row < count && result.row < 0; ++row) {
            if (list.GetItemText(row, SCRIPT_COL_ATTR).contains(page))
                result.row = row;
        }
        if (result.row < 0)
            result.message
                = QStringLiteral("没有在脚本中找到页面%1!请确定脚本中有该页面!").arg(number);
        break;
    }
    case ScriptGotoKind::Quiz: {
        const int a = number < 0 ? -number : number;
        // A single arg call fills both places of %1, so 5 gives "p5-p5" and -5 gives "p*5-p*5".
        const QString pair
            = number >= 0 ? QStringLiteral("p%1-p%1").arg(a) : QStringLiteral("p*%1-p*%1").arg(a);
        for (int row = 0; row < count && result.row < 0; ++row) {
            if (equalsNoCase(list.GetItemText(row, SCRIPT_COL_NUMBER), u"quiz")
                && list.GetItemText(row, SCRIPT_COL_ATTR).contains(pair))
                result.row = row;
        }
        if (result.row < 0)
            result.message
                = QStringLiteral("没有在脚本中找到测验页面%1!请确定脚本中有该页面!").arg(number);
        break;
    }
    }
    return result;
}

QList<ScriptCheckError> CheckScriptRows(
    const CScriptList &list, const std::function<void(int row)> &progress)
{
    QList<ScriptCheckError> errors;
    const int count = list.GetItemCount();
    for (int j = 0; j < count; ++j) {
        if (progress)
            progress(j);
        const QString c0 = list.GetItemText(j, SCRIPT_COL_NUMBER);
        // Rows with an empty number cell continue the row above them and have no type to check.
        if (c0.isEmpty())
            continue;
        if (equalsNoCase(c0, u"page") || equalsNoCase(c0, u"quiz") || equalsNoCase(c0, u"dic")) {
            for (int column : { SCRIPT_COL_VOICE_ATTR, SCRIPT_COL_TEXT }) {
                if (!list.GetItemText(j, column).isEmpty())
                    errors.append({ j, column, QStringLiteral("该行脚本应该为空") });
            }
            if (list.GetItemText(j, SCRIPT_COL_ATTR).isEmpty())
                errors.append({ j, SCRIPT_COL_ATTR, QStringLiteral("页属性不应该为空") });
        } else if (equalsNoCase(c0, u"sys")) {
            // The book's voice id stands in the voice column of the next row.
            if (j == count - 1)
                errors.append({ j + 1, 5, QStringLiteral("脚本必须有书本语音") });
            else if (list.GetItemText(j + 1, SCRIPT_COL_VOICE).isEmpty())
                errors.append({ j, SCRIPT_COL_VOICE, QStringLiteral("书本语音id不能为空") });
        } else if (atoiText(c0) == 0) {
            // Reached by a cell that is none of the section words and whose number reads as 0, so
            // a plain "0" is reported as well.
            errors.append({ j, 1, QStringLiteral("%1是非法的类型").arg(c0) });
        }
    }
    return errors;
}

QStringList VoiceAttrChoices()
{
    static const char16_t *const kinds[] = { u"MA", u"FA", u"LB", u"LG", u"音效", u"歌曲" };
    QStringList choices;
    // The index of a choice is level * 12 + kind * 2, plus 1 with ",re". Index 15 is thus
    // "C1,FA,re": level 1, kind 1, repeated.
    for (int level = 0; level < 3; ++level) {
        for (const char16_t *kind : kinds) {
            const QString k = QString::fromUtf16(kind);
            choices << QStringLiteral("C%1,%2").arg(level).arg(k)
                    << QStringLiteral("C%1,%2,re").arg(level).arg(k);
        }
    }
    return choices;
}

QString ScriptColumnHelp(int column, const QString &numberCell)
{
    switch (column) {
    case 0:
        return QStringLiteral(
            "该列为勾勒号和勾勒模式\npage:学习模式;\nquiz:测验;\ndic:词汇;\nsys:系统语音");
    case 1:
        return QStringLiteral(
            "语音属性:\nC0:每次点击;\nC1：第一次点击;\nC2:第二次点击;\nre:重复读音;\nse:音效");
    case 2:
        return QStringLiteral("该列是文本");
    case 3: {
        // The attribute column means something else for each kind of row, so its help is chosen by
        // the number cell, whatever its letter case.
        const QString kind = lowerAscii(numberCell);
        if (kind == u"page" || kind == u"quiz" || kind == u"dic")
            return QStringLiteral("页属性:\n前言,人物介绍:pref; \n页码 "
                                  "p;\n目录:content;\n正文:main\n附录:apdx;\n"
                                  "跨(模块,单元,课):cross;\n")
                + QStringLiteral(
                    "模块:m; 单元:u;课:l;\n页码:px-py(p后面填写页码,负页则在p后加*);\n")
                + QStringLiteral("(封面:cover----可以不填);\nside: 有跨页勾勒的情况");
        // Any other filled number cell, "sys" included, gets the outline attributes. An empty one
        // falls through to the attributes of a text row below.
        if (!numberCell.isEmpty())
            return QStringLiteral("勾勒属性:\n模块 m;单元 u;课:l\n复习单元 ur\n描述性图片 dp")
                + QStringLiteral("对话图片 dlp\n无意义图片 mls\n句子 sen\n短语 phs\n歌曲 sg\n")
                + QStringLiteral(
                    "字母 let\n段落 pgh\n不完整句子 ins\n练习 ptc\n单词 wod\n词汇表 vb\n")
                + QStringLiteral("听写 dic\n听课文 lst\n不可测验：x\n词汇 vb\n音标 ps\n标题 prt\n")
                + QStringLiteral("听课文标记 lst\n单词描红:wmh\n角色扮演:role\n口头练习:oral\n"
                                 "无(既该勾勒没有任何属性):none\n")
                + QStringLiteral("\ntag:勾勒区域有答案;\nedit:勾勒区域是编辑框(填空题);\nlink:....."
                                 ".....连线题;\n")
                + QStringLiteral("choose:........选择题;\njudge:.........判断题;\n");
        return QStringLiteral("文本属性:\nedittag:填空题的答案(字符串);\n")
            + QStringLiteral(
                "linktag：连线题(答案保存勾勒号，如勾勒1.1对应的答案有n-1.2,1.3（等等),n:"
                "答案个数);\n")
            + QStringLiteral(
                "choosetag:选择题(答案如此输入:m-n-A,B,C,D...（字母)m:总答案个数（比如正误"
                "判断就是2-1-a/b));\n")
            + QStringLiteral("judgetag:判断题(答案:true/false);\nig:忽略\n");
    }
    case 4:
        return QStringLiteral("该列为语音id号(注意中英文:_c/_e)");
    default:
        return QString();
    }
}
