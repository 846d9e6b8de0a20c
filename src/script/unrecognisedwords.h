#pragma once

// The rows of the unrecognised-word list (pane "未被识别", 3013): the words
// of one fine-outline sentence that got no box on the page picture, and the
// locator "k,s,w" a row carries (k 1 for the left page's sentences, 2 for
// the right page's; s the sentence's index; w the word's index).

#include <QList>
#include <QString>

#include <cstdint>

class QStandardItemModel;

// One sentence of the fine-outline analysis as the list needs it.
struct UnrecognisedSentence
{
    bool leftPage = true;
    int sentenceIndex = 0;
    std::uint32_t outlineId = 0; // main number in the low 16 bits, sub in the high
    struct Word
    {
        QString text;
        int box[4] = { 0, 0, 0, 0 };
    };
    QList<Word> words;
};

class CWordListCtrl
{
public:
    // Works on the rows of a list's model; the model keeps four columns.
    explicit CWordListCtrl(QStandardItemModel *model);

    // Empties the list, then adds one row per word whose box is all zero,
    // in word order; returns the number of rows.
    int Fill(int leftPage, int rightPage, const UnrecognisedSentence &sentence);
    // The three numbers of a row's locator; false (outputs 0) for a row that
    // does not exist. Missing items read as 0.
    bool GetRowTriple(int nRow, int *pA, int *pB, int *pC) const;

    // The outline number as the list shows it: left-page sentences give
    // "main.sub" when there is a sub number, right-page ones the main number.
    static QString OutlineNumberText(std::uint32_t outlineId, bool leftPage);
    // The side and sentence index of an outline-totals row's third column
    // ("1,4": side 1 is the left page, anything else the right); false when
    // it holds no comma.
    static bool ParseTotalsLocator(const QString &text, bool *leftPage, int *sentenceIndex);

private:
    QStandardItemModel *m_model;
};
