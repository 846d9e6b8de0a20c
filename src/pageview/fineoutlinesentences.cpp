/*
 * Turns the outline list's rows into sentences for one side of a page pair, then has the fine
 * outline look for their words in the page picture. BuildFineSentences gives every word its
 * sentence's whole area as a first box, and RefineFineSentences replaces areas and boxes in place.
 * A box of four zeros is the mark of an unfound word that HasUnmatchedWord looks for.
 */
#include "pageview/fineoutlinesentences.h"

#include "base/helpers.h"
#include "pageview/outlinelist.h"
#include "pageview/scriptqueries.h"

#include <QImage>

#include <algorithm>

namespace {

constexpr int kColNumber = 0;
constexpr int kColShape = 3;
constexpr int kColSide = 4;
constexpr int kColText = 6;

// A side text other than 1 or 2, such as a blank one, counts for both sides.
bool RowOnSide(const COutlineList &list, int row, int side)
{
    const QString sideText = list.GetItemText(row, kColSide).trimmed();
    return side == 1 ? sideText != QLatin1String("2") : sideText != QLatin1String("1");
}

void SetAllBoxes(FineSentence &s)
{
    for (FineWordEntry &w : s.words) {
        w.x0 = s.x0;
        w.y0 = s.y0;
        w.x1 = s.x1;
        w.y1 = s.y1;
    }
}

} // namespace

std::vector<FineSentence> BuildFineSentences(const COutlineList &list, int side)
{
    std::vector<FineSentence> sentences;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (!RowOnSide(list, row, side))
            continue;
        const ShapeGeometry shape = ParseOutlineText(list.GetItemText(row, kColShape));
        // The comparison is with the row directly above in the list, not with the last row taken:
        // number 7 on sides 1, 2, 1 gives two sentences for side 1. The test for row 0 must
        // precede the reads of row - 1.
        const bool starts = sentences.empty() || row == 0
            || list.GetItemText(row - 1, kColNumber) != list.GetItemText(row, kColNumber)
            || list.GetItemText(row - 1, kColSide)
                    .compare(list.GetItemText(row, kColSide), Qt::CaseInsensitive)
                != 0;
        if (starts) {
            FineSentence s;
            s.key = list.GetRowKey(row);
            s.x0 = shape.nLeft;
            s.y0 = shape.nTop;
            s.x1 = shape.nRight;
            s.y1 = shape.nBottom;
            // The text is read whole, however long.
            QStringList pieces;
            SplitString(
                ExtractEnglishText(list.GetItemText(row, kColText)), QLatin1Char(' '), pieces);
            for (const QString &piece : pieces)
                if (!piece.isEmpty())
                    s.words.push_back({ piece.toLatin1(), 0, 0, 0, 0 });
            SetAllBoxes(s);
            sentences.push_back(std::move(s));
            continue;
        }
        // A follow-up row adds only its shape. Columns 10 to 50 joined with 40 to 90 become 10 to
        // 90, and the words need the wider box again.
        FineSentence &s = sentences.back();
        s.x0 = std::min<int>(s.x0, shape.nLeft);
        s.y0 = std::min<int>(s.y0, shape.nTop);
        s.x1 = std::max<int>(s.x1, shape.nRight);
        s.y1 = std::max<int>(s.y1, shape.nBottom);
        SetAllBoxes(s);
    }
    return sentences;
}

void RefineFineSentences(const QImage &picture, std::vector<FineSentence> &sentences)
{
    if (picture.isNull())
        return;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<int> pixels(static_cast<size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // The mask drops the alpha byte, and copying row by row keeps any scan line padding out of
        // the packed array.
        for (int x = 0; x < rgb.width(); ++x)
            pixels[static_cast<size_t>(y) * rgb.width() + x] = int(line[x] & 0xFFFFFF);
    }
    FineOutlineSetImage(rgb.width(), rgb.height(), pixels.data());
    for (FineSentence &s : sentences) {
        if (s.words.empty())
            continue;
        // Of 1600 words, entries 1500 to 1599 get the zero box here and are not passed on.
        const int count = std::min<int>(int(s.words.size()), kFineMaxWords);
        for (size_t i = count; i < s.words.size(); ++i)
            s.words[i].x0 = s.words[i].y0 = s.words[i].x1 = s.words[i].y1 = 0;
        FineRect area { s.x0, s.y0, s.x1, s.y1 };
        FineOutlineRefineGroup(&area, s.words.data(), count);
        s.x0 = area.left;
        s.y0 = area.top;
        s.x1 = area.right;
        s.y1 = area.bottom;
    }
    // Withdraws the pointer before pixels is destroyed.
    FineOutlineSetImage(0, 0, nullptr);
}

// Meaningful only after refinement, since until then the words carry their sentence's area.
bool HasUnmatchedWord(const FineSentence &sentence)
{
    return std::any_of(sentence.words.begin(), sentence.words.end(),
        [](const FineWordEntry &w) { return w.x0 == 0 && w.y0 == 0 && w.x1 == 0 && w.y1 == 0; });
}

QString FineBoxText(int x0, int y0, int x1, int y1)
{
    return QStringLiteral("x0 = %1, y0 = %2, x1 = %3, y1 = %4").arg(x0).arg(y0).arg(x1).arg(y1);
}
