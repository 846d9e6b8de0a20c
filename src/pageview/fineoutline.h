#pragma once

// Finds, inside the outlined area of one sentence on a page picture, the box
// of every English word of the sentence's text. One picture and one
// sentence at a time, on the user-interface thread.

#include <QByteArray>

// One expected word: its text, and its box in page pixels (written back;
// 0, 0, 0, 0 when the word was not found).
struct FineWordEntry
{
    QByteArray text;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

struct FineRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The most words one sentence may bring; callers split or refuse longer ones.
inline constexpr int kFineMaxWords = 1500;

void InitYuvTables();

// Luminance of one 0x00RRGGBB pixel through the precomputed tables.
int FineLuminance(int rgb);

// Starts a picture: width x height pixels, row 0 at the top, 0x00RRGGBB.
// The caller keeps the pixels alive for the following refine calls.
void FineOutlineSetImage(int nWidth, int nHeight, const int *pPixels);

// Refines one sentence: widens pArea in place and writes every word's box.
// Returns the threshold of the best pass, or 0 when the sentence was
// skipped, refused or fewer than 60 % of its words were matched.
int FineOutlineRefineGroup(FineRect *pArea, FineWordEntry *pWords, int nCount);

// How well the expected text s agrees with the recognised letters r: 0 below
// 60, else the share of s's letters found in order (plus 10 for long words).
int FineLetterSimilarity(const QByteArray &s, const QByteArray &r);
