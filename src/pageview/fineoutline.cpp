/*
 * Locates expected words on a page picture by comparing the known text with the ink found there.
 * The picture is stored first; a refine call then cuts its area out, turns it into luminance and
 * tries a series of black/white thresholds. At each threshold, ink regions become letters, words,
 * lines and sections, and the resulting word sequence is aligned with the expected one by shape,
 * letter codes and order. The highest-scoring alignment supplies the word boxes, first relative to
 * the area and finally in picture coordinates. The picture and the luminance tables are shared
 * state, so the picture must be set before refining.
 */
#include "pageview/fineoutline.h"

#include "pageview/letterclassifier.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Reaching the letter limit discards the whole recognition pass, while the word, line and section
// limits keep what was gathered up to then.
constexpr int kMaxChars = 5000;
constexpr int kMaxWords = 1500;
constexpr int kMaxStrs = 1000;
constexpr int kMaxSections = 500;
constexpr int kMaxGroups = 999;
constexpr int kHistogram = 200;

std::array<std::array<std::int16_t, 256>, 9> g_yuvTables {};
bool g_yuvReady = false;

// Holds a borrowed pointer, not a copy, so the caller's pixels must stay alive for as long as
// refine calls may follow. A null pointer means no picture is set.
struct Picture
{
    int width = 0;
    int height = 0;
    const int *pixels = nullptr;
} g_picture;

struct Word
{
    std::vector<FineChar> chars;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Line
{
    std::vector<int> words;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Section
{
    std::vector<int> lines;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Extreme rows over the letters of one word. In a mixed word such as "only", minTop is the top of
// the tall letter, maxTop the x-height row, minBottom the baseline and maxBottom the end of the
// descender.
struct Metrics
{
    int minTop = 0, maxTop = 0, minBottom = 0, maxBottom = 0, wordClass = 0;
};

// The meaning of index changes on the way: in a candidate it is the expected word, but in a run or
// an assignment it is the recognised word. A score of 0 marks an empty slot.
struct Match
{
    int index = -1;
    int score = 0;
    Metrics m;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Percentages are of the height that belongs to the class, not of the full word height.
struct WidthEntry
{
    int minPercent, maxPercent, widthClass;
};

// Width of a letter relative to its height, and its vertical class (1 tall,
// 2 x-height, 3 descender).
const WidthEntry *Width(char c)
{
    static const std::array<WidthEntry, 26> lower = { {
        { 80, 100, 2 },
        { 60, 75, 1 },
        { 75, 100, 2 },
        { 60, 85, 1 },
        { 70, 100, 2 },
        { 35, 60, 1 },
        { 55, 76, 3 },
        { 40, 80, 1 },
        { 20, 45, 2 },
        { 25, 45, 3 },
        { 52, 75, 1 },
        { 15, 40, 1 },
        { 110, 170, 2 },
        { 67, 100, 2 },
        { 75, 100, 2 },
        { 57, 75, 3 },
        { 57, 75, 3 },
        { 43, 100, 2 },
        { 55, 100, 2 },
        { 31, 72, 1 },
        { 85, 100, 2 },
        { 75, 100, 2 },
        { 115, 135, 2 },
        { 75, 100, 2 },
        { 50, 73, 3 },
        { 75, 100, 2 },
    } };
    static const std::array<WidthEntry, 26> upper = { {
        { 73, 100, 1 },
        { 55, 85, 1 },
        { 75, 90, 1 },
        { 75, 100, 1 },
        { 70, 100, 1 },
        { 68, 80, 1 },
        { 80, 100, 1 },
        { 75, 100, 1 },
        { 5, 45, 1 },
        { 25, 65, 1 },
        { 68, 78, 1 },
        { 55, 90, 1 },
        { 100, 150, 1 },
        { 70, 100, 1 },
        { 80, 100, 1 },
        { 55, 85, 1 },
        { 80, 100, 1 },
        { 75, 90, 1 },
        { 65, 80, 1 },
        { 75, 100, 1 },
        { 73, 100, 1 },
        { 80, 100, 1 },
        { 100, 135, 1 },
        { 80, 100, 1 },
        { 70, 100, 1 },
        { 75, 85, 1 },
    } };
    static const WidthEntry one { 5, 50, 1 };
    static const WidthEntry digit { 40, 87, 1 };
    if (c >= 'a' && c <= 'z')
        return &lower[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return &upper[c - 'A'];
    // Tested before the general digit range, because the digit entry asks for at least 40 percent
    // of the height and a narrow 1 would fail it.
    if (c == '1')
        return &one;
    if (c >= '0' && c <= '9')
        return &digit;
    // Characters without an entry, such as punctuation, add no width and no flags; callers must
    // test for null.
    return nullptr;
}

bool HasTrailingMark(const QByteArray &s)
{
    return !s.isEmpty() && (s.endsWith('!') || s.endsWith('?'));
}

// Bit 1 means a descender, bit 2 a tall letter other than t, bit 4 a t. The t is kept apart
// because its top is not expected on the row of the other tall letters. "party" gives 4 + 1 = 5.
int WordFlags(const QByteArray &s)
{
    int flags = 0;
    for (const char c : s) {
        const WidthEntry *e = Width(c);
        if (c == 't')
            flags |= 4;
        else if (e && e->widthClass == 1)
            flags |= 2;
        if (e && e->widthClass == 3)
            flags |= 1;
    }
    return flags;
}

// Folds an expected letter into the code of a similar shape, so that capitals and look-alikes
// still count as hits. Only the expected side is folded; the recognised codes are compared as they
// come.
char MapExpectedLetter(char c)
{
    switch (c) {
    case 'C':
        return 'c';
    case 'D':
    case 'O':
    case 'a':
        return 'o';
    case 'I':
    case 'i':
    case 'j':
        return 'l';
    case 'K':
    case 'P':
    case 'S':
    case 'U':
    case 'V':
    case 'W':
    case 'X':
    case 'Z':
        return static_cast<char>(c - 'A' + 'a');
    default:
        return c;
    }
}

} // namespace

// Counts expected letters found in the recognised codes in the same order, as a percentage of the
// expected length. Results below 60 become 0, and the bonus can push the value to 110.
int FineLetterSimilarity(const QByteArray &s, const QByteArray &r)
{
    const int len = static_cast<int>(s.size());
    const int letters = static_cast<int>(r.size());
    // Lengths may differ by at most two, which leaves room for touching or broken letters. An
    // empty expected text must leave here, since the length is a divisor below.
    if (len == 0 || len + 2 < letters || letters + 2 < len)
        return 0;
    int hits = 0;
    int pos = 0;
    for (const char c : s) {
        const int at = static_cast<int>(r.indexOf(MapExpectedLetter(c), pos));
        if (at >= 0) {
            ++hits;
            // The position moves only on a hit, so a missing letter does not stop the later ones
            // from matching.
            pos = at + 1;
        }
    }
    // Words longer than five letters get 10 points extra: 3 hits of 6 give 50 + 10 = 60 and pass,
    // while 2 of 4 give 50 and fail.
    int similarity = hits * 100 / len + (len > 5 ? 10 : 0);
    return similarity < 60 ? 0 : similarity;
}

namespace {

// Scores the recognised word r against the expected text s: 0, 50 or 80.
int ScoreWord(const Word &r, const QByteArray &s, Metrics *out)
{
    if (r.chars.empty() || s.isEmpty())
        return 0;
    const bool mark = HasTrailingMark(s);
    // A final ! or ? is left out of the row extremes, as its shape would distort the tops and
    // bottoms of the real letters.
    const int measured = static_cast<int>(r.chars.size()) - (mark && r.chars.size() > 1 ? 1 : 0);
    Metrics m;
    m.minTop = m.maxTop = r.chars[0].top;
    m.minBottom = m.maxBottom = r.chars[0].bottom;
    for (int i = 1; i < measured; ++i) {
        m.minTop = std::min(m.minTop, r.chars[i].top);
        m.maxTop = std::max(m.maxTop, r.chars[i].top);
        m.minBottom = std::min(m.minBottom, r.chars[i].bottom);
        m.maxBottom = std::max(m.maxBottom, r.chars[i].bottom);
    }
    // The rows shared by all measured letters must number at least six and make up at least a
    // third of the full height. With 7 shared rows, a word 22 rows high is rejected because 21 <
    // 22. This drops glyphs that do not stand on one text line.
    if (r.chars[0].top == 0 || m.minBottom - m.maxTop < 5
        || 3 * (m.minBottom - m.maxTop) + 3 < m.maxBottom - m.minTop + 1)
        return 0;

    // Sums glyph widths without the gaps, so letter spacing has no influence on the comparison.
    int ink = 0;
    for (const FineChar &c : r.chars)
        ink += c.right - c.left + 1;

    const QByteArray letters = mark ? s.left(s.size() - 1) : s;
    // The accepted width range is built up in hundredths of a pixel. For "no" with an x-height of
    // 10 the sums are 670 + 750 and 1000 + 1000, so 14 to 20 pixels of ink fit.
    int low = 0, high = 0;
    bool c1 = false, c2 = false, c3 = false, t = false;
    for (const char c : letters) {
        const WidthEntry *e = Width(c);
        if (!e)
            continue;
        int height = 0;
        switch (e->widthClass) {
        case 1:
            height = m.minBottom - m.minTop + 1;
            break;
        case 2:
            height = m.minBottom - m.maxTop + 1;
            break;
        default:
            height = m.maxBottom - m.maxTop + 1;
            break;
        }
        // Each letter needs at least one pixel, even where a small percentage of a low height
        // would give less.
        low += std::max(height * e->minPercent, 100);
        high += height * e->maxPercent;
        if (c == 't')
            t = true;
        else if (e->widthClass == 1)
            c1 = true;
        if (e->widthClass == 2)
            c2 = true;
        if (e->widthClass == 3)
            c3 = true;
    }
    low /= 100;
    high /= 100;
    // Picks the shape test from the letter kinds present. "page" has x-height letters and
    // descenders and gives 2; "only" adds a tall letter and gives 3. Classes 4 and 5 cover words
    // where a t leaves the top row open.
    if (c1)
        m.wordClass = c3 ? 3 : (c2 ? 1 : (t ? 5 : 0));
    else if (c3 && c2)
        m.wordClass = t ? 4 : 2;
    else
        m.wordClass = t ? (c3 ? 4 : 5) : 0;

    auto inRange = [&](int w) { return w >= low && w <= high; };
    bool fits = inRange(ink);
    // The range covers the letters without the mark. If the full ink does not fit, the last glyph
    // is taken to be the mark and its width removed, provided it reaches as high as the tallest
    // letter.
    if (!fits && mark && r.chars.size() > 1) {
        const FineChar &last = r.chars.back();
        fits = last.top <= m.minTop && inRange(ink - (last.right - last.left + 1));
    }
    if (!fits)
        return 0;
    const int topSpread = m.maxTop - m.minTop;
    const int bottomSpread = m.maxBottom - m.minBottom;
    // Rows that should agree may differ by one pixel, and rows that should differ must be at least
    // two apart. Classes 4 and 5 test only the bottoms.
    bool shape = false;
    switch (m.wordClass) {
    case 0:
        shape = bottomSpread <= 1 && topSpread <= 1;
        break;
    case 1:
        shape = topSpread >= 2 && bottomSpread <= 1;
        break;
    case 2:
        shape = bottomSpread >= 2 && topSpread <= 1;
        break;
    case 3:
        shape = topSpread >= 2 && bottomSpread >= 2;
        break;
    case 4:
        shape = bottomSpread >= 2;
        break;
    default:
        shape = bottomSpread <= 1;
        break;
    }
    if (!shape)
        return 0;
    QByteArray codes;
    for (const FineChar &c : r.chars)
        codes.append(c.code);
    // The metrics are handed out only for a fitting word; on a zero score the caller's copy stays
    // untouched.
    if (out)
        *out = m;
    return FineLetterSimilarity(s, codes) != 0 ? 80 : 50;
}

// Collects row votes from the words of one text line: up1 for tall tops, up0 for x-height tops,
// down0 for baselines and down1 for descender ends. The row fields hold the winners, with 0 for
// none.
struct LineGroup
{
    int base = 0, top = 0, bottom = 0;
    std::array<int, kHistogram> up1 {}, up0 {}, down0 {}, down1 {};
    int rowUp1 = 0, rowUp0 = 0, rowDown0 = 0, rowDown1 = 0;
};

// Slot 0 is never voted for, so it can stand for "no peak". On a tie the upper row wins, because a
// later slot must have strictly more votes.
int PeakRow(const LineGroup &g, const std::array<int, kHistogram> &h)
{
    int best = 0;
    for (int i = 1; i < kHistogram; ++i)
        if (h[i] > (best ? h[best] : 0))
            best = i;
    return best ? g.base + best : 0;
}

// Tells whether a word's rows disagree by more than one pixel with those of its text line. A word
// without a group counts as inconsistent and is dropped by the caller.
bool Inconsistent(const Metrics &m, int flags, const LineGroup *g)
{
    if (!g)
        return true;
    const int spreadTop = m.maxTop - m.minTop;
    if (flags & 2) {
        if (std::abs(m.minTop - g->rowUp1) > 1)
            return true;
        if (spreadTop >= 2 && (m.maxTop - g->rowUp0 > 1 || g->rowUp0 - m.maxTop >= 2))
            return true;
    } else if (flags & 4) {
        // A t must rise at least two rows above the x-height: with rowUp0 at 40, a top of 38
        // passes and 39 fails.
        if (g->rowUp0 != 0 && g->rowUp0 - m.minTop < 2)
            return true;
        if (spreadTop >= 2 && (m.maxTop - g->rowUp0 > 1 || g->rowUp0 - m.maxTop >= 2))
            return true;
    } else if (std::abs(m.maxTop - g->rowUp0) > 1) {
        return true;
    }
    if (flags & 1)
        return std::abs(m.maxBottom - g->rowDown1) > 1
            || (m.maxBottom - m.minBottom >= 2 && std::abs(m.minBottom - g->rowDown0) > 1);
    return std::abs(m.minBottom - g->rowDown0) > 1;
}

void BufferFull(const char *what)
{
    std::printf("\n%s BUF FULL !!!!!\n", what);
}

// Cuts the binary area into letters, words, lines and sections and gives the
// words in reading order.
std::vector<Word> RecogniseWords(std::vector<unsigned char> &bin, int w, int h)
{
    std::vector<FineChar> chars;
    // One entry per pixel, so that even a region filling the whole area has room.
    std::vector<FinePoint> points(static_cast<size_t>(w) * h);
    for (int y = 1; y < h; ++y) {
        for (int x = 1; x < w; ++x) {
            if (bin[static_cast<size_t>(y) * w + x] != 0)
                continue;
            const int n = GrowRegion8(bin.data(), w, h, x, y, 1, points.data());
            const std::optional<FineChar> c = FineRecogniseGlyph(points.data(), n);
            if (!c)
                continue;
            if (static_cast<int>(chars.size()) >= kMaxChars) {
                BufferFull("CHAR");
                return {};
            }
            chars.push_back(*c);
        }
    }

    std::vector<Word> words;
    std::vector<char> charUsed(chars.size(), 0);
    for (size_t i = 0; i < chars.size(); ++i) {
        if (charUsed[i])
            continue;
        if (static_cast<int>(words.size()) >= kMaxWords) {
            BufferFull("WORD");
            break;
        }
        charUsed[i] = 1;
        Word word;
        word.chars.push_back(chars[i]);
        word.left = chars[i].left;
        word.top = chars[i].top;
        word.right = chars[i].right;
        word.bottom = chars[i].bottom;
        const int tb = chars[i].top, bb = chars[i].bottom;
        for (size_t j = i + 1; j < chars.size() && word.chars.size() < 30; ++j) {
            if (charUsed[j])
                continue;
            const FineChar &c = chars[j];
            const int wordHeight = word.bottom - word.top + 1;
            // Skips small marks level with the top of the word, such as a dot or quote, which
            // would otherwise join it as letters.
            if (c.top <= word.top + 1 && (c.bottom - c.top + 1) * 2 < wordHeight)
                continue;
            if (std::abs(c.bottom - word.top) < std::abs(c.bottom - word.bottom))
                continue;
            // Letters arrive roughly from top to bottom, so one starting below the middle of the
            // first letter ends the search. For a first letter on rows 10 to 29, that is a top of
            // 22 or more.
            if ((bb - tb + 1) / 2 + tb + 1 < c.top)
                break;
            // The permitted gap grows for tall glyphs, and by one more for very narrow ones. With
            // a distance of 6 and a word ending at column 50, a letter starting at 55 joins and
            // one at 56 does not.
            const int d = (c.bottom - c.top > 20 ? 9 : 6) + (c.right - c.left < 3 ? 1 : 0);
            if (c.right <= word.left - d || c.left >= word.right + d)
                continue;
            word.chars.push_back(c);
            word.left = std::min(word.left, c.left);
            word.right = std::max(word.right, c.right);
            word.bottom = std::max(word.bottom, c.bottom);
            charUsed[j] = 1;
            j = i; // restart just after the first letter
        }
        std::stable_sort(word.chars.begin(), word.chars.end(),
            [](const FineChar &a, const FineChar &b) { return a.left < b.left; });
        // The box holds every letter: a later ascender (the d of "and") must
        // not stick out of the word's box.
        for (const FineChar &c : word.chars)
            word.top = std::min(word.top, c.top);
        // Words touching the edge of the area may be cut off and are dropped. This also guarantees
        // that a kept word has a right edge above 0, which the refine step uses as its sign of a
        // match.
        if (word.left != 0 && word.top != 0 && word.right != w - 1 && word.bottom != h - 1)
            words.push_back(std::move(word));
    }

    std::vector<Line> lines;
    std::vector<char> wordUsed(words.size(), 0);
    for (size_t i = 0; i < words.size(); ++i) {
        if (wordUsed[i])
            continue;
        if (static_cast<int>(lines.size()) >= kMaxStrs) {
            BufferFull("STR");
            break;
        }
        wordUsed[i] = 1;
        Line line;
        line.words.push_back(static_cast<int>(i));
        line.left = words[i].left;
        line.top = words[i].top;
        line.right = words[i].right;
        line.bottom = words[i].bottom;
        for (size_t j = i + 1; j < words.size() && line.words.size() < 200; ++j) {
            if (wordUsed[j])
                continue;
            const Word &wd = words[j];
            // Stops at a word that reaches further below the line than it overlaps it. With the
            // line ending at 100, a word on rows 90 to 115 overlaps by 10 and sticks out by 15.
            if (line.bottom - wd.top < wd.bottom - line.bottom)
                break;
            if ((line.top >= wd.top - 1 && wd.bottom * 2 < line.top + line.bottom)
                || wd.top * 2 > line.top + line.bottom || wd.right <= line.left - 36
                || wd.left >= line.right + 36)
                continue;
            line.words.push_back(static_cast<int>(j));
            line.left = std::min(line.left, wd.left);
            line.top = std::min(line.top, wd.top);
            line.right = std::max(line.right, wd.right);
            line.bottom = std::max(line.bottom, wd.bottom);
            wordUsed[j] = 1;
            // The line box has grown, so words skipped earlier may now be near enough; the search
            // restarts.
            j = i;
        }
        // A line made up solely of single-glyph words is more likely specks than text and is left
        // out.
        const bool hasRealWord = std::any_of(line.words.begin(), line.words.end(),
            [&](int k) { return words[k].chars.size() >= 2; });
        if (!hasRealWord)
            continue;
        std::stable_sort(line.words.begin(), line.words.end(),
            [&](int a, int b) { return words[a].left < words[b].left; });
        lines.push_back(std::move(line));
    }

    std::vector<Section> sections;
    std::vector<char> lineUsed(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lineUsed[i])
            continue;
        if (static_cast<int>(sections.size()) >= kMaxSections) {
            BufferFull("SECTION");
            break;
        }
        lineUsed[i] = 1;
        Section sec;
        sec.lines.push_back(static_cast<int>(i));
        sec.left = lines[i].left;
        sec.top = lines[i].top;
        sec.right = lines[i].right;
        sec.bottom = lines[i].bottom;
        for (size_t j = i + 1; j < lines.size() && sec.lines.size() < 200; ++j) {
            if (lineUsed[j])
                continue;
            const Line &ln = lines[j];
            // Lines join a section when they start less than 30 rows below it and overlap it
            // sideways. This keeps neighbouring columns apart, so that one column is read to its
            // end before the next.
            if (ln.top >= sec.bottom + 30)
                break;
            const bool overlaps = (ln.left >= sec.left && ln.left <= sec.right)
                || (ln.right >= sec.left && ln.right <= sec.right)
                || (ln.left <= sec.left && ln.right >= sec.right);
            if (!overlaps)
                continue;
            sec.lines.push_back(static_cast<int>(j));
            sec.left = std::min(sec.left, ln.left);
            sec.right = std::max(sec.right, ln.right);
            sec.bottom = ln.bottom;
            lineUsed[j] = 1;
        }
        std::stable_sort(sec.lines.begin(), sec.lines.end(), [&](int a, int b) {
            return lines[a].top != lines[b].top ? lines[a].top < lines[b].top
                                                : lines[a].left < lines[b].left;
        });
        sections.push_back(std::move(sec));
    }
    std::stable_sort(sections.begin(), sections.end(), [](const Section &a, const Section &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });

    // This order matters to the alignment, which pairs neighbouring recognised words with
    // neighbouring expected words.
    std::vector<Word> order;
    for (const Section &sec : sections)
        for (int l : sec.lines)
            for (int k : lines[l].words)
                order.push_back(words[k]);
    return order;
}

// A stretch where consecutive recognised words fit consecutive expected words, for example
// recognised 3 to 5 against expected 7 to 9. Both ranges have the same length as matches.
struct Run
{
    int firstRec = 0, lastRec = 0, firstExp = 0, lastExp = 0;
    std::vector<Match> matches; // one per expected word of the run, in order
};

// Aligns recognised with expected words; the assignment per expected word.
std::vector<Match> Align(const std::vector<Word> &recognised, const FineWordEntry *words, int count,
    const std::vector<int> &flags)
{
    const int nrec = static_cast<int>(recognised.size());
    struct Candidate
    {
        Match match;
        bool taken = false;
    };
    // For each recognised word, lists the expected words it could be. Short words often fit
    // several, and the runs below settle which one is meant.
    std::vector<std::vector<Candidate>> candidates(nrec);
    for (int i = 0; i < nrec; ++i) {
        for (int l = 0; l < count; ++l) {
            Metrics m;
            const int score = ScoreWord(recognised[i], words[l].text, &m);
            if (!score)
                continue;
            const Word &r = recognised[i];
            candidates[i].push_back(
                { Match { l, score, m, r.left, r.top, r.right, r.bottom }, false });
        }
    }

    auto takeFree = [&](int rec, int expected) -> Candidate * {
        for (Candidate &c : candidates[rec])
            if (!c.taken && c.match.index == expected)
                return &c;
        return nullptr;
    };
    std::vector<Run> runs;
    for (int i = 0; i < nrec; ++i) {
        for (size_t k = 0; k < candidates[i].size(); ++k) {
            Candidate &c = candidates[i][k];
            if (c.taken)
                continue;
            c.taken = true;
            Run run;
            run.firstRec = run.lastRec = i;
            run.firstExp = run.lastExp = c.match.index;
            Match first = c.match;
            // From here on index names the recognised word; the expected one follows from firstExp
            // plus the position in the run.
            first.index = i;
            run.matches.push_back(first);
            while (run.lastRec + 1 < nrec && run.lastExp + 1 < count) {
                Candidate *next = takeFree(run.lastRec + 1, run.lastExp + 1);
                if (!next)
                    break;
                next->taken = true;
                ++run.lastRec;
                ++run.lastExp;
                Match m = next->match;
                m.index = run.lastRec;
                run.matches.push_back(m);
            }
            runs.push_back(std::move(run));
        }
    }
    // Long runs are the strongest evidence and claim their places first. The stable sort lets the
    // earlier run win among equals.
    std::stable_sort(runs.begin(), runs.end(),
        [](const Run &a, const Run &b) { return a.matches.size() > b.matches.size(); });

    std::vector<Match> assigned(count);
    for (const Run &run : runs) {
        // The run must fall between the recognised words already given to the nearest expected
        // neighbours. If expected word 4 holds recognised word 6, a run starting at expected word
        // 5 cannot begin before recognised word 7.
        int p = -1;
        for (int l = run.firstExp - 1; l >= 0; --l)
            if (assigned[l].score) {
                p = assigned[l].index;
                break;
            }
        int q = nrec;
        for (int l = run.lastExp + 1; l < count; ++l)
            if (assigned[l].score) {
                q = assigned[l].index;
                break;
            }
        if (!(p < run.firstRec && run.lastRec < q))
            continue;
        for (size_t k = 0; k < run.matches.size(); ++k) {
            Match &slot = assigned[run.firstExp + static_cast<int>(k)];
            // A filled slot gives way only to a better score, so an 80 replaces a 50 but equal
            // scores keep the longer or earlier run.
            if (slot.score == 0 || run.matches[k].score > slot.score)
                slot = run.matches[k];
        }
    }

    // Line metrics: words of one text line share their top and bottom rows.
    std::vector<LineGroup> groups;
    std::vector<int> groupOf(count, -1);
    for (int l = 0; l < count; ++l) {
        if (!assigned[l].score)
            continue;
        const Metrics &m = assigned[l].m;
        int gi = -1;
        // A word joins the first group whose rows it overlaps. The extent stays that of the
        // group's first word, so a group cannot creep down into the next line.
        for (size_t g = 0; g < groups.size(); ++g)
            if (m.minTop < groups[g].bottom && m.maxBottom > groups[g].top) {
                gi = static_cast<int>(g);
                break;
            }
        if (gi < 0) {
            if (static_cast<int>(groups.size()) >= kMaxGroups)
                continue;
            LineGroup g;
            // Places the first word's lowest row at slot 100 of 200, so rows up to 99 above or
            // below it can be counted; rows further off are ignored.
            g.base = m.maxBottom - 100;
            g.top = m.minTop;
            g.bottom = m.maxBottom;
            groups.push_back(g);
            gi = static_cast<int>(groups.size()) - 1;
        }
        groupOf[l] = gi;
        LineGroup &g = groups[gi];
        auto add = [&](std::array<int, kHistogram> &h, int row) {
            const int at = row - g.base;
            if (at >= 1 && at < kHistogram)
                ++h[at];
        };
        const int f = flags[l];
        if (f & 2) {
            add(g.up1, m.minTop);
            // The x-height gets a vote only when the tops really spread; in a word of tall letters
            // alone, maxTop is just another tall top.
            if (m.maxTop - m.minTop > 1)
                add(g.up0, m.maxTop);
        } else if (f & 4) {
            if (m.maxTop - m.minTop > 1)
                add(g.up0, m.maxTop);
        } else {
            add(g.up0, m.maxTop);
        }
        if (f & 1) {
            add(g.down1, m.maxBottom);
            if (m.maxBottom - m.minBottom > 1)
                add(g.down0, m.minBottom);
        } else {
            add(g.down0, m.minBottom);
        }
    }
    for (LineGroup &g : groups) {
        g.rowUp0 = PeakRow(g, g.up0);
        g.rowDown0 = PeakRow(g, g.down0);
        const int up1 = PeakRow(g, g.up1);
        const int down1 = PeakRow(g, g.down1);
        // Without votes for tall or descending letters, the x-height or baseline row stands in.
        g.rowUp1 = up1 ? up1 : g.rowUp0;
        g.rowDown1 = down1 ? down1 : g.rowDown0;
    }
    auto inconsistent = [&](int l) {
        return Inconsistent(
            assigned[l].m, flags[l], groupOf[l] >= 0 ? &groups[groupOf[l]] : nullptr);
    };

    // Checks neighbouring expected words against each other and against their line. Zeroing a word
    // affects the next pair, which then has no left neighbour to compare with, so the
    // left-to-right order matters.
    for (int b = 1; b < count; ++b) {
        const int a = b - 1;
        Match &ma = assigned[a];
        Match &mb = assigned[b];
        if (ma.score && mb.score) {
            // Rejects both words when the second lies above the first, overlaps it or leaves a gap
            // over 50 on the same line, or starts a lower line more than 10 columns right of the
            // first.
            const bool above = mb.m.maxBottom < ma.m.minTop;
            const bool sameLine = mb.m.minTop < ma.m.maxBottom;
            if (above || (sameLine && (mb.left < ma.right || mb.left - ma.right > 50))
                || (!sameLine && mb.left - ma.left > 10)) {
                ma.score = 0;
                mb.score = 0;
            } else if (!sameLine
                && mb.m.minTop - ma.m.maxBottom > 2 * (ma.m.maxBottom - ma.m.minTop)) {
                // A large vertical gap is only a weak sign of error, so it lowers the score
                // without dropping the word. After a word on rows 100 to 120, one starting at row
                // 161 goes from 80 to 70.
                mb.score -= 10;
            }
            if (ma.score && inconsistent(a))
                ma.score = 0;
        } else if (ma.score && inconsistent(a)) {
            ma.score = 0;
        }
        if (mb.score && inconsistent(b))
            mb.score = 0;
    }
    return assigned;
}

// Recognises a two-word "page" and number line low on the page near the left or right side. The
// refine call leaves such a line and its area unchanged.
bool IsPageNumberLine(const FineRect &area, const FineWordEntry *words, int count)
{
    return count == 2 && area.top > 900 && (area.right < 150 || area.left > 550)
        && words[0].text == "page" && !words[1].text.isEmpty() && words[1].text[0] >= '0'
        && words[1].text[0] <= '9';
}

} // namespace

void InitYuvTables()
{
    static constexpr std::array<int, 9> coefficients
        = { 1224, 2404, 467, 602, 1183, 1785, 2519, 2109, 409 };
    // Stores products scaled down by 4096, so a pixel needs only lookups and additions. The
    // largest entry is 255 * 2519 >> 12 = 156, well within 16 bits.
    for (size_t t = 0; t < coefficients.size(); ++t)
        for (int v = 0; v < 256; ++v)
            g_yuvTables[t][v] = static_cast<std::int16_t>((v * coefficients[t]) >> 12);
    g_yuvReady = true;
}

// Adds the weighted red, green and blue parts from the first three tables. Each part is rounded
// down, so white gives 76 + 149 + 29 = 254 rather than 255.
int FineLuminance(int rgb)
{
    if (!g_yuvReady)
        InitYuvTables();
    return g_yuvTables[0][(rgb >> 16) & 0xFF] + g_yuvTables[1][(rgb >> 8) & 0xFF]
        + g_yuvTables[2][rgb & 0xFF];
}

// Expects rows packed without padding, one int per pixel. Invalid arguments clear the stored
// picture, and refine calls then return 0 at once.
void FineOutlineSetImage(int nWidth, int nHeight, const int *pPixels)
{
    const bool valid = pPixels && nWidth > 0 && nHeight > 0;
    g_picture = { valid ? nWidth : 0, valid ? nHeight : 0, valid ? pPixels : nullptr };
}

int FineOutlineRefineGroup(FineRect *pArea, FineWordEntry *pWords, int nCount)
{
    if (!pArea || !pWords || nCount <= 0 || nCount > kFineMaxWords || !g_picture.pixels)
        return 0;
    if (IsPageNumberLine(*pArea, pWords, nCount))
        return 0;

    std::vector<int> flags(nCount);
    for (int l = 0; l < nCount; ++l)
        flags[l] = WordFlags(pWords[l].text);

    FineRect &a = *pArea;
    // The margin keeps real words away from the edge, where they would be dropped. The caller's
    // rectangle is changed in place and keeps the widened, clamped values.
    a.left = std::clamp(a.left - 30, 0, g_picture.width - 1);
    a.top = std::clamp(a.top - 10, 0, g_picture.height - 1);
    a.right = std::clamp(a.right + 30, 0, g_picture.width - 1);
    a.bottom = std::clamp(a.bottom + 10, 0, g_picture.height - 1);
    if (a.right < a.left || a.bottom < a.top)
        return 0;
    const int w = a.right - a.left + 1;
    const int h = a.bottom - a.top + 1;

    // Computed once, as all threshold passes share the same luminance.
    std::vector<int> luminance(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            luminance[static_cast<size_t>(y) * w + x] = FineLuminance(
                g_picture.pixels[static_cast<size_t>(a.top + y) * g_picture.width + a.left + x]);

    std::vector<unsigned char> bin(luminance.size());
    int best = 0;
    int bestMatched = 0;
    int bestThreshold = 0;
    for (int t = 230;;) {
        // Ink is 0 and background 255. A threshold of 0 selects the inverted pass, in which pixels
        // of 128 or more become ink, for light text on a dark ground.
        for (size_t i = 0; i < bin.size(); ++i)
            bin[i] = t > 0 ? (luminance[i] > t ? 255 : 0) : (luminance[i] < 128 ? 255 : 0);
        const std::vector<Word> recognised = RecogniseWords(bin, w, h);
        const std::vector<Match> assigned = Align(recognised, pWords, nCount, flags);
        int score = 0;
        int matched = 0;
        for (const Match &m : assigned) {
            score += m.score;
            matched += m.score ? 1 : 0;
        }
        // Only a strictly better pass replaces the boxes, so the higher threshold wins a tie.
        // Unmatched words are zeroed to keep boxes of an earlier pass from mixing in.
        if (score > best) {
            best = score;
            bestMatched = matched;
            bestThreshold = t;
            for (int l = 0; l < nCount; ++l) {
                const Match &m = assigned[l];
                FineWordEntry &e = pWords[l];
                if (m.score) {
                    e.x0 = m.left;
                    e.y0 = m.top;
                    e.x1 = m.right;
                    e.y1 = m.bottom;
                } else {
                    e.x0 = e.y0 = e.x1 = e.y1 = 0;
                }
            }
        }
        // Stops when every word has the full 80 points, or after the inverted pass, which is the
        // last one.
        if (best == 80 * nCount || t == 0)
            break;
        // Thresholds run from 230 down to 80 in steps of 5. After that, the inverted pass is tried
        // only if fewer than 60 percent of the words were matched.
        if (t >= 81)
            t -= 5;
        else if (bestMatched * 100 < nCount * 60)
            t = 0;
        else
            break;
    }

    for (int l = 0; l < nCount; ++l) {
        FineWordEntry &e = pWords[l];
        // Moves matched boxes from area to picture coordinates; a right edge of 0 marks an
        // unmatched word, which must stay all zero.
        if (e.x1 != 0) {
            e.x0 += a.left;
            e.x1 += a.left;
            e.y0 += a.top;
            e.y1 += a.top;
        }
    }
    // Too few matches make the whole result unreliable, so the boxes are cleared as well. Of 10
    // words at least 6 must match.
    if (bestMatched * 100 < nCount * 60) {
        for (int l = 0; l < nCount; ++l)
            pWords[l].x0 = pWords[l].y0 = pWords[l].x1 = pWords[l].y1 = 0;
        return 0;
    }
    return bestThreshold;
}
