#pragma once

// Problems told in one box, a line each. A script full of them would make a
// box taller than the screen: the box names the first ones and how many
// there are; the whole list is the run log's.

#include <QString>
#include <QStringList>

inline constexpr int kLinesInABox = 20;

// lines as a box shows them: all of them, or the first kLinesInABox and a
// line that counts them all. The caller sees that the run log holds every
// one of them, as the last line says.
inline QStringList CutForABox(const QStringList &lines)
{
    if (lines.size() <= kLinesInABox)
        return lines;
    return lines.mid(0, kLinesInABox)
        << QStringLiteral("……等%1处，全部写入了运行日志").arg(lines.size());
}

// A plain text as the rich text of a box, each of its lines a paragraph of
// its own. Lines joined by "<br>" would be one paragraph, which a triple
// click selects whole; as paragraphs, the command that converts a script,
// on a line of its own, is taken alone. An empty line, which rich text
// would drop, keeps its place.
inline QString ParagraphsOfLines(const QString &text)
{
    QString html;
    for (const QString &line : text.split(u'\n'))
        html += QStringLiteral("<div>%1</div>")
                    .arg(line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped());
    return html;
}
