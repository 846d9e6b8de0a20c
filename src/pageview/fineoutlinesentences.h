#pragma once

// The sentences of a page pair as the fine outline works on them: built from
// the outline list's rows, refined against the page pictures.

#include "pageview/fineoutline.h"
#include "pageview/outlinerecord.h"

#include <QString>

#include <vector>

class COutlineList;
class QImage;

struct FineSentence
{
    std::vector<FineWordEntry> words;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    OutlineKey key;
};

// The sentences of one side (1 left, 2 right): consecutive rows of the side
// with one number text make one sentence; its words come from the first
// row's text, its area covers every row's shape.
std::vector<FineSentence> BuildFineSentences(const COutlineList &list, int side);

// Finds every word's box on the side's picture. Words beyond the analysis'
// limit are left unfound (0, 0, 0, 0).
void RefineFineSentences(const QImage &picture, std::vector<FineSentence> &sentences);

bool HasUnmatchedWord(const FineSentence &sentence);

// "x0 = %d, y0 = %d, x1 = %d, y1 = %d"
QString FineBoxText(int x0, int y0, int x1, int y1);
