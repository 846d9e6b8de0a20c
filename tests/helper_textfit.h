#pragma once

// How wide a label's text lays out at the label's width: a run the text
// cannot break (a long word) stands out past it.

#include <QLabel>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

// The widest line of label's text wrapped at its width, in pixels.
inline int WidestLineOf(const QLabel *label)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    document.setTextWidth(label->contentsRect().width());
    return int(std::ceil(document.idealWidth()));
}
