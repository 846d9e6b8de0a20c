// Linking a freshly read tutoring spreadsheet with the point-read script:
// reflect rows copied into the text analysis of their lesson with their
// words wrapped as word explanations, meaning-paragraph guides filled from
// the reference block, and guides that received nothing removed again.

#include "script/tutorlist.h"

#include "platform/codec.h"
#include "script/scripttext.h"

using scripttext::atoiText;
using scripttext::isDigit;
using scripttext::lowerAscii;

namespace {

using namespace tutortag;
// The same characters as the opening tag of the meaning link in the conversion's tag table.
const QString kMeaningTag = QStringLiteral("$$&&");

// Pairs the alignment word of the tutoring sheet with the keyword that the point-read script uses
// for it.
struct AlignKeyword
{
    const char16_t *word;
    const char16_t *keyword;
};
// The words must stay as GetAlignment knows them, since it reads them back once the rows are
// converted.
const AlignKeyword g_tutorAlignKeywords[] = {
    { u"左对齐", u"left" },
    { u"居中", u"centre" },
    { u"右对齐", u"right" },
    { u"顶格", u"setflush" },
};

// "-" is not among these, so a token such as "5-春风" stays in one piece.
bool isTokenEnd(QChar c)
{
    return c == u' ' || c == u')' || c == u',' || c == u';';
}

// The lead byte of a character in code page 936; 0 for a single-byte one.
unsigned leadByte(QChar c)
{
    if (c.unicode() < 0x80)
        return 0;
    const QByteArray bytes = cp936::encode(QString(c));
    return bytes.size() >= 2 ? unsigned(quint8(bytes.at(0))) : 0;
}

} // namespace

bool CTutorList::IsSheetLessonRow(int nRow) const
{
    return GetItemText(nRow, TUTOR_COL_DIRECTORY).startsWith(Lesson);
}

// The result serves as an exclusive end: without a further lesson it is the row count. A start of
// -1 searches from the first row.
int CTutorList::FindNextLessonRow(int nRow) const
{
    for (int r = std::max(nRow + 1, 0); r < GetItemCount(); ++r) {
        if (IsSheetLessonRow(r))
            return r;
    }
    return GetItemCount();
}

// Spaces are passed over but not counted, so "1 2a" from 0 gives 2. A start outside the text gives
// 0.
int CTutorList::CountDigits(const QString &text, int nPos, bool bBackward)
{
    if (nPos < 0 || nPos >= text.size())
        return 0;
    int digits = 0;
    for (int i = nPos; i >= 0 && i < text.size(); i += bBackward ? -1 : 1) {
        if (isDigit(text.at(i)))
            ++digits;
        else if (text.at(i) != u' ')
            break;
    }
    return digits;
}

QString CTutorList::TakeToken(const QString &text, int nStart)
{
    if (nStart < 0 || nStart >= text.size())
        return QString();
    return text.mid(nStart, FindTokenEnd(text, nStart) - nStart);
}

// Gives the size of the text when no end character follows, so the result can always be used as a
// cut position.
int CTutorList::FindTokenEnd(const QString &text, int nStart)
{
    for (int i = std::max(nStart, 0); i < text.size(); ++i) {
        if (isTokenEnd(text.at(i)))
            return i;
    }
    return int(text.size());
}

// Takes the first unbroken run of characters whose lead byte is B0 or higher, where the Chinese
// characters of GB2312 begin. "1（词" gives "词", but "（1词" gives nothing, because a single-byte
// character behind a symbol ends the search.
QString CTutorList::ExtractHanziRun(const QString &text, int nStart)
{
    QString run;
    bool symbolSkipped = false;
    for (int i = std::max(nStart, 0); i < text.size(); ++i) {
        const unsigned lead = leadByte(text.at(i));
        if (lead >= 0xB0) {
            run += text.at(i);
            continue;
        }
        if (!run.isEmpty())
            break;
        if (lead == 0 && symbolSkipped)
            return QString();
        if (lead != 0)
            symbolSkipped = true;
    }
    return run;
}

// Adds one character at a time while the piece still occurs somewhere in hay. Once it does not, no
// longer piece can, so the first miss ends the search.
QString CTutorList::LongestFoundPrefix(const QString &hay, const QString &source, int nStart)
{
    QString candidate;
    for (int i = std::max(nStart, 0); i < source.size(); ++i) {
        const QString longer = candidate + source.at(i);
        if (longer.size() > hay.size() || !hay.contains(longer))
            break;
        candidate = longer;
    }
    return candidate;
}

// The order matters: the first step may add the block opening row that the second step counts
// from, and the third can tell an empty guide only after the second has filled the others.
void CTutorList::LinkLessons(const CScriptList &pointRead)
{
    linkReflectRows(pointRead);
    linkMeaningGuides();
    removeEmptyGuides();
}

void CTutorList::linkReflectRows(const CScriptList &pointRead)
{
    int insertion = 0;
    for (int i = 0; i < pointRead.GetItemCount(); ++i) {
        const QString attribute = pointRead.GetItemText(i, SCRIPT_COL_ATTR);
        if (!attribute.contains(u"reflect"))
            continue;
        QString key;
        // The nearest row at or above with "tutor" in its attributes names the lesson. The part up
        // to the first space is dropped, so "12 春晓" is looked up as the lesson prefix followed by
        // "春晓".
        for (int j = i; j >= 0; --j) {
            if (lowerAscii(pointRead.GetItemText(j, SCRIPT_COL_ATTR)).contains(u"tutor")) {
                const QString text = pointRead.GetItemText(j, SCRIPT_COL_TEXT);
                const qsizetype space = text.indexOf(u' ');
                key = Lesson + (space < 0 ? text : text.mid(space + 1));
                break;
            }
        }
        // A reflect row belongs to the text analysis of its own lesson; one
        // whose lesson is not found goes nowhere, rather than into another
        // lesson's analysis.
        bool placed = false;
        for (int k = 0; !key.isEmpty() && k < GetItemCount(); ++k) {
            if (!GetItemText(k, TUTOR_COL_DIRECTORY).startsWith(key))
                continue;
            int end = FindNextLessonRow(k);
            int heading = -1;
            for (int h = k + 1; h < end && heading < 0; ++h) {
                if (GetItemText(h, TUTOR_COL_DIRECTORY) == TextAnalysis)
                    heading = h;
            }
            if (heading >= 0) {
                int open = -1;
                for (int o = heading + 1; o < end && open < 0; ++o) {
                    if (GetItemText(o, TUTOR_COL_DIRECTORY) == BlockOpen)
                        open = o;
                }
                if (open < 0) {
                    // An analysis without a block gets an opening row right below its heading. The
                    // lesson grows by that row, so its end has to move too.
                    open = InsertItem(heading + 1, BlockOpen);
                    ++end;
                }
                // The reflect row takes the place of the opening row and pushes it down. Later
                // reflect rows find it again one further on, which keeps them in script order.
                insertion = open;
                placed = true;
            }
            int extension = end;
            for (int g = k + 1; g < end && extension == end; ++g) {
                if (GetItemText(g, TUTOR_COL_DIRECTORY) == Extension)
                    extension = g;
            }
            bool closed = false;
            // The block must be closed before the extension section, or before the next lesson if
            // there is none; a missing close is put there.
            for (int c = k + 1; c < extension && !closed; ++c)
                closed = GetItemText(c, TUTOR_COL_DIRECTORY) == BlockClose;
            if (!closed)
                InsertItem(extension, BlockClose);
        }
        if (!placed) {
            log(QStringLiteral(
                "教辅脚本错误:点读脚本第 %1 行的reflect没有对应的课文解析，未插入 = %2")
                    .arg(i + 1)
                    .arg(pointRead.GetItemText(i, SCRIPT_COL_TEXT)));
            continue;
        }

        const int r = InsertItem(insertion, QString());
        QString text = cp936::truncateToBytes(
            pointRead.GetItemText(i, SCRIPT_COL_TEXT), SCRIPT_CELL_BYTE_LIMIT);
        const QString special = lowerAscii(pointRead.GetItemText(i, SCRIPT_COL_SPECIAL));
        if (special.contains(u"reflect")) {
            // Items are read from the keyword up to its ")", or to the end of the cell. In
            // "reflect(2-5-春风,4-6)" the first gives number 2 and token "5-春风", the second number 4
            // and token "6".
            int p = int(special.indexOf(u"reflect"));
            qsizetype close = special.indexOf(u')', p);
            if (close < 0)
                close = special.size();
            while (p < close) {
                const qsizetype dash = special.indexOf(u'-', p);
                if (dash < 0 || dash > close)
                    break;
                // The reference number: the digits right before the "-",
                // spaces between them passed over.
                QString number;
                for (qsizetype b = dash - 1; b >= 0; --b) {
                    const QChar c = special.at(b);
                    if (isDigit(c))
                        number.prepend(c);
                    else if (c != u' ')
                        break;
                }
                const QString token = TakeToken(special, int(dash) + 1);
                // The opening row stands at r + 1, so number 0 means the first row inside the
                // block and number 2 the third.
                const QString reference = GetItemText(r + 2 + atoiText(number), TUTOR_COL_TEXT);
                QString word;
                if (token.contains(u'-')) {
                    // A second "-" introduces the word itself. It is cut to the longest beginning
                    // found in the row's text, so the separator behind it does no harm.
                    const QString rest = special.mid(dash + 1);
                    word = LongestFoundPrefix(text, rest, int(rest.indexOf(u'-')) + 1);
                }
                // Without a usable word in the item, the first run of Chinese characters in the
                // reference row is taken.
                if (word.isEmpty())
                    word = ExtractHanziRun(reference, 0);
                if (!word.isEmpty() && text.contains(word)) {
                    // Only the first occurrence is wrapped: "春风" with number 2 becomes
                    // "$$@@春风||2", the form BuildRowText reads as a word link.
                    const qsizetype at = text.indexOf(word);
                    text.replace(at, word.size(),
                        QStringLiteral("$$@@") + word + QStringLiteral("||") + number);
                }
                p = FindTokenEnd(special, int(dash)) + 1;
            }
        }
        QString align;
        // With several keywords in the attributes, the last match in table order wins.
        for (const AlignKeyword &entry : g_tutorAlignKeywords) {
            if (attribute.contains(QString::fromUtf16(entry.keyword)))
                align = QString::fromUtf16(entry.word);
        }
        SetItemText(r, TUTOR_COL_TEXT, text);
        SetItemText(r, TUTOR_COL_ATTR, align);
        SetItemText(r, TUTOR_COL_VOICE, pointRead.GetItemText(i, SCRIPT_COL_VOICE));
        SetItemText(r, TUTOR_COL_PICTURE, pointRead.GetItemText(i, SCRIPT_COL_PICTURE));
        SetItemText(r, TUTOR_COL_VIDEO, pointRead.GetItemText(i, SCRIPT_COL_VIDEO));
    }
}

// Puts a guide row above each analysis heading and, below it, copies of the block rows that the
// meaning tags of the analysis refer to.
void CTutorList::linkMeaningGuides()
{
    for (int r = 0; r < GetItemCount(); ++r) {
        if (GetItemText(r, TUTOR_COL_DIRECTORY) != TextAnalysis)
            continue;
        const int guide = InsertItem(r, MeaningGuide);
        int heading = guide + 1;
        const int end = FindNextLessonRow(guide);
        // References count from the last block opening of the lesson. Without one nothing is
        // copied, and the guide stays empty.
        int last = -1;
        for (int o = guide + 2; o < end; ++o) {
            if (GetItemText(o, TUTOR_COL_DIRECTORY) == BlockOpen)
                last = o;
        }
        int copies = 0;
        for (int c = guide + 2; last >= 0 && c < last; ++c) {
            const QString text
                = cp936::truncateToBytes(GetItemText(c, TUTOR_COL_TEXT), SCRIPT_CELL_BYTE_LIMIT);
            if (!text.contains(kMeaningTag))
                continue;
            // The number is read from the fifth byte of the row's text, where
            // it stands behind a leading tag; the sheet's own bytes count.
            const int n = atoiText(QString::fromLatin1(cp936::encode(text).mid(4)));
            // Copies line up between the guide and the heading in the order of their tags. Each
            // pushes the rows below down by one, so last, heading and c must move along, or the
            // same tagged row would be read again.
            const int copy = InsertItem(guide + 1 + copies, QString());
            ++copies;
            ++last;
            ++heading;
            ++c;
            for (int column : { int(TUTOR_COL_TEXT), int(TUTOR_COL_ROLE), int(TUTOR_COL_ATTR),
                     int(TUTOR_COL_VOICE), int(TUTOR_COL_PICTURE), int(TUTOR_COL_VIDEO) })
                SetItemText(copy, column, GetItemText(last + 1 + n, column));
        }
        // Goes on behind the heading, which has moved down; otherwise it would be met again and
        // given another guide.
        r = heading;
    }
}

void CTutorList::removeEmptyGuides()
{
    for (int r = 0; r < GetItemCount();) {
        // A guide directly above its heading received no copies. After a deletion r stays, because
        // the next row has moved up into its place.
        if (GetItemText(r, TUTOR_COL_DIRECTORY) == MeaningGuide
            && GetItemText(r + 1, TUTOR_COL_DIRECTORY) == TextAnalysis)
            DeleteItem(r);
        else
            ++r;
    }
}
