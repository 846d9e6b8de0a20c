#pragma once

// What an author takes from a shown text with a triple click, as the mouse
// gives it: a triple click on each line of the label in turn, and the text
// each one selects.

#include <QLabel>
#include <QSet>
#include <QStringList>
#include <QTest>

// The selections triple clicks down the label make, each without the line
// or paragraph end the selection takes with it, in the order met; each
// once.
inline QStringList TripleClickSelections(QLabel *label)
{
    QStringList found;
    const int step = qMax(1, label->fontMetrics().height() / 3);
    const int x = label->contentsRect().left() + 4;
    for (int y = label->contentsRect().top() + 1; y < label->contentsRect().bottom(); y += step) {
        const QPoint at(x, y);
        QTest::mouseDClick(label, Qt::LeftButton, {}, at);
        QTest::mouseClick(label, Qt::LeftButton, {}, at);
        QString selected = label->selectedText();
        while (!selected.isEmpty()
            && (selected.back() == QChar::ParagraphSeparator
                || selected.back() == QChar::LineSeparator || selected.back() == u'\n'))
            selected.chop(1);
        if (!selected.isEmpty() && !found.contains(selected))
            found << selected;
        // The next press starts a new click, not a fourth one.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->width() - 2, y));
    }
    return found;
}

// Those of them that hold word.
inline QStringList TripleClickSelectionsHolding(QLabel *label, const QString &word)
{
    QStringList holding;
    for (const QString &selected : TripleClickSelections(label)) {
        if (selected.contains(word))
            holding << selected;
    }
    return holding;
}
