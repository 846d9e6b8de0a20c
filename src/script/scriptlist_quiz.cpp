// Quiz rows, quiz screens and tags, click modes and lesson codes.

#include "base/helpers.h"
#include "platform/sinks.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

// Whether the item holds one of the click-mode keywords; a lower-cased item
// is matched against the keywords' lower-case forms. Asked for every voice
// attribute of a book, so nothing is copied.
bool containsClickMode(QStringView item, bool lowerCased)
{
    for (const KeywordFlag &mode : g_clickModeTable) {
        const QStringView keyword(mode.szKeyword);
        // The last start at which the keyword still fits. It is negative for an item shorter than
        // the keyword, so the signed type makes the loop below run zero times. An item of 7
        // characters and a keyword of 5 give the starts 0 to 2.
        const qsizetype last = item.size() - keyword.size();
        for (qsizetype at = 0; at <= last; ++at) {
            qsizetype i = 0;
            // Only the keyword is folded here, so with lowerCased set the item must already be in
            // lower case. Without it the match is exact in case.
            while (i < keyword.size()
                && item[at + i] == (lowerCased ? lowerAsciiChar(keyword[i]) : keyword[i]))
                ++i;
            if (i == keyword.size())
                return true;
        }
    }
    return false;
}

// The number after the first occurrence of the letter that is followed by a
// digit, read up to the next ","; 0 when there is none.
int lessonPart(const QString &lower, QChar letter)
{
    // The loop stops one short of the end so that the next character can be read. A letter without
    // a digit behind it is passed over: in "album,m2" the first "m" is followed by a comma, and
    // the second gives 2.
    for (qsizetype i = 0; i + 1 < lower.size(); ++i) {
        if (lower.at(i) == letter && isDigit(lower.at(i + 1))) {
            const QStringView rest = QStringView(lower).mid(i + 1);
            const qsizetype comma = rest.indexOf(u',');
            return atoiText(comma < 0 ? rest : rest.left(comma));
        }
    }
    return 0;
}

} // namespace

bool CScriptList::IsQuizRow(int row) const
{
    // This test has to come first: the row indexes the answer table below.
    if (!validRow(row))
        return false;
    // The book's blocks ask this of the same rows again and again; the
    // answer is kept until the rows change.
    if (!m_quizRowsValid) {
        // The table holds -1 for a row not asked yet, 0 for no and 1 for yes. Clearing
        // m_quizRowsValid is enough to drop all answers, as the next question refills the table
        // with the new row count.
        m_quizRows.assign(size_t(m_rows.size()), -1);
        m_quizRowsValid = true;
    }
    std::int8_t &known = m_quizRows[size_t(row)];
    if (known < 0)
        known = readQuizRow(row) ? 1 : 0;
    return known != 0;
}

bool CScriptList::readQuizRow(int row) const
{
    const QString attr = lowerAscii(cell(row, SCRIPT_COL_ATTR));
    // A row with "spd" whose special data is of the tutor or ced kind is not settled here; the
    // keywords below decide it.
    if (attr.contains(u"spd") && !(GetSpecialAttr(row) & (SPECIAL_TUTOR | SPECIAL_CED)))
        return true;

    // One flag word for both cells: a text bit that lies inside the voice
    // test's mask makes a later voice keyword count.
    std::uint32_t flags = 0;
    if (!attr.isEmpty()) {
        for (const QString &item : splitItems(attr, { u',', u';' })) {
            for (const AttrEntry &entry : g_textAttrTable) {
                if (!keywordEquals(item, entry.szKeyword))
                    continue;
                flags |= entry.dwMask;
                // A text bit such as 0x800 lies outside this mask and does not end the search, but
                // it stays in flags and lies inside 0x3E800. The first voice keyword found after
                // it then returns true, whatever its own mask is.
                if (flags & (0xE0 | 0x12100))
                    return true;
            }
            // Only the start of an item is compared, so "link2" counts and "mylink" does not.
            for (const char16_t *prefix : { u"choose", u"link", u"edit", u"tag" }) {
                if (item.startsWith(QStringView(prefix)))
                    return true;
            }
        }
    }
    const QString voiceAttr = lowerAscii(cell(row, SCRIPT_COL_VOICE_ATTR));
    if (!voiceAttr.isEmpty()) {
        for (const QString &item : splitItems(voiceAttr, { u',', u';' })) {
            for (const AttrEntry &entry : g_voiceAttrTable) {
                if (!keywordEquals(item, entry.szKeyword))
                    continue;
                flags |= entry.dwMask;
                if (flags & 0x3E800)
                    return true;
            }
            if (containsClickMode(item, true))
                return true;
        }
    }
    return false;
}

// The block runs from the given row to the row before the next one with a number; a number of
// spaces alone does not end it. The first row's own number is not looked at, so counting may also
// start inside a block.
int CScriptList::CountBlockTexts(int row, bool bAll) const
{
    if (!validRow(row))
        return 0;
    int count = 0;
    for (int r = row; r < GetItemCount(); ++r) {
        if (r > row && !removeSpaces(cell(r, SCRIPT_COL_NUMBER)).isEmpty())
            break;
        // Rows left out here do not end the block; the texts below them still count.
        if (!bAll && (IsQuizRow(r) || IsIgnoredTextRow(r)))
            continue;
        if (!IsCellEmpty(r, SCRIPT_COL_TEXT))
            ++count;
    }
    return count;
}

// Takes the value behind "attr" in the special cell, up to the next ";", and looks it up as a
// whole, ignoring case. "a=1;attr=x;b=2" gives "x". Without any "=" after "attr" the whole cell is
// compared. subKind may be null and is written only on a match.
std::uint32_t CScriptList::GetQuizScreenKind(int row, short *subKind) const
{
    const QString special = lowerAscii(cell(row, SCRIPT_COL_SPECIAL));
    const qsizetype attr = special.indexOf(u"attr");
    if (attr < 0)
        return 0;
    const qsizetype eq = special.indexOf(u'=', attr);
    QString value = special;
    if (eq >= 0) {
        value = special.mid(eq + 1);
        const qsizetype semi = value.indexOf(u';');
        if (semi >= 0)
            value = value.left(semi);
    }
    for (const AttrEntry &entry : g_quizScreenKinds) {
        if (equalsNoCase(value, QStringView(entry.szKeyword))) {
            if (subKind)
                *subKind = short(entry.nValue);
            return entry.dwMask;
        }
    }
    return 0;
}

int CScriptList::GetQuizTag(int row) const
{
    QString attr = cell(row, SCRIPT_COL_ATTR);
    // Full-width commas and semicolons count as separators too. Both may become ",", since the
    // split below treats "," and ";" alike.
    attr.replace(QChar(0xFF0C), u',');
    attr.replace(QChar(0xFF1B), u',');
    int tag = -1;
    for (const QString &item : splitItems(attr, { u',', u';' })) {
        for (const AttrEntry &entry : g_quizTagTable) {
            if (equalsNoCase(item, QStringView(entry.szKeyword))) {
                tag = int(entry.dwMask);
                // This leaves only the table loop, so a later item with a known keyword replaces
                // the tag of an earlier one. Without a match the tag stays -1.
                break;
            }
        }
    }
    return tag;
}

// Type 1 writes "screen" into the attribute cells of the quiz rows and type 0 empties them;
// another type changes nothing. progress may be null.
int CScriptList::SetDefaultQuizType(int type, ProgressSink *progress)
{
    if (progress) {
        progress->setText(QStringLiteral("设置默认测验类型"));
        progress->setRange(0, GetItemCount());
    }
    int changes = 0;
    bool inQuiz = false;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (progress) {
            progress->setText(QStringLiteral("行=%1").arg(row + 1));
            progress->step();
        }
        const QString &number = cell(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number)) {
            // The state holds until the next section row, and the section row itself is never
            // changed.
            inQuiz = equalsNoCase(number, u"quiz");
            continue;
        }
        if (!inQuiz || number.isEmpty() || cell(row, SCRIPT_COL_ATTR).contains(u"spd"))
            continue;
        const QString &attr = cell(row, SCRIPT_COL_ATTR);
        // Cells that already have the wanted value are passed over, so the result counts real
        // changes. A second run with the same type finds none and does not write the script file
        // again.
        if (type == 1 && !equalsNoCase(attr, u"screen")) {
            SetItemText(row, SCRIPT_COL_ATTR, QStringLiteral("screen"));
            ++changes;
        } else if (type == 0 && !attr.isEmpty()) {
            SetItemText(row, SCRIPT_COL_ATTR, QString());
            ++changes;
        }
    }
    if (changes > 0)
        SaveScriptFile(strScriptPath);
    return changes;
}

int CScriptList::CountQuizSectionRows(int page, int start, int mode) const
{
    const int quiz = FindSectionRow(page, 1, start, nullptr);
    int count = 0;
    for (int row = quiz + 1; row < GetItemCount(); ++row) {
        if (IsSectionRow(row))
            break;
        if (cell(row, SCRIPT_COL_NUMBER).isEmpty())
            continue;
        // Mode 0 counts the numbered rows with an empty attribute cell, mode 1 all numbered rows.
        // Another mode gives 0.
        if ((mode == 0 && cell(row, SCRIPT_COL_ATTR).isEmpty()) || mode == 1)
            ++count;
    }
    return count;
}

int CScriptList::CountClickModeRows() const
{
    int count = 0;
    // No keyword holds a ",": one found in the cell lies inside one item.
    for (int row = 0; row < GetItemCount(); ++row) {
        // The cell is passed as it stands, so a keyword counts only in the table's own spelling,
        // while IsQuizRow ignores case. A row counts once, however many keywords it holds.
        if (containsClickMode(cell(row, SCRIPT_COL_VOICE_ATTR), false))
            ++count;
    }
    return count;
}

int CScriptList::CountPageStartRows() const
{
    int count = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (equalsNoCase(cell(row, SCRIPT_COL_NUMBER), u"page_start"))
            ++count;
    }
    return count;
}

int FindLessonCodeNumber(const QString &text, int *kind)
{
    const QString lower = lowerAscii(text);
    // The scan starts at the second character, so a letter in first place is not read as a code.
    // "xm3,u2" gives 3 with kind 2.
    for (qsizetype p = 1; p + 1 < lower.size(); ++p) {
        static const struct
        {
            char16_t letter;
            int kind;
        } letters[] = { { u'm', 2 }, { u'u', 1 }, { u'l', 4 } };
        for (const auto &l : letters) {
            if (lower.at(p) != QChar(l.letter) || !isDigit(lower.at(p + 1)))
                continue;
            const QStringView rest = QStringView(lower).mid(p + 1);
            const qsizetype comma = rest.indexOf(u',');
            const int value = atoiText(comma < 0 ? rest : rest.left(comma));
            // A number of 0 does not end the scan: "xm0,u2" passes over the "m" and gives 2 with
            // kind 1. When nothing is found, kind keeps the caller's value.
            if (value > 0) {
                if (kind)
                    *kind = l.kind;
                return value;
            }
        }
    }
    return 0;
}

// Each part is searched on its own, so their order is free and a missing one becomes 0: "m1,l3"
// gives 1, 0 and 3. The three pointers are written without a test and must not be null.
int CScriptList::ParseLessonCode(const QString &text, int *module, int *unit, int *lesson)
{
    const QString lower = lowerAscii(text);
    *module = lessonPart(lower, u'm');
    *unit = lessonPart(lower, u'u');
    *lesson = lessonPart(lower, u'l');
    // The result is 1 even when no part was found; HasLessonCode tells whether there is a code.
    return 1;
}

int CScriptList::FindKeyWithDigit(const QString &text, const QString &key)
{
    // An empty key would match at every position and so report the first digit of the text.
    if (key.isEmpty())
        return -1;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(key, from);
        if (at < 0)
            return -1;
        const qsizetype next = at + key.size();
        // A match that ends the text has no digit behind it, and no later match could have one
        // either.
        if (next >= text.size())
            return -1;
        if (isDigit(text.at(next)))
            return int(at);
        // Moves on by one character, not by the key's length, so overlapping matches are seen:
        // "aa" in "aaa1" is found at 1.
        from = at + 1;
    }
}

bool CScriptList::HasLessonCode(int row) const
{
    const QString &attr = cell(row, SCRIPT_COL_ATTR);
    // One letter with a digit is enough, and only lower-case letters count here.
    return FindKeyWithDigit(attr, QStringLiteral("m")) >= 0
        || FindKeyWithDigit(attr, QStringLiteral("u")) >= 0
        || FindKeyWithDigit(attr, QStringLiteral("l")) >= 0;
}

bool CScriptList::GetLessonCodeBefore(int row, int *module, int *unit, int *lesson) const
{
    // The row itself is not looked at: row 5 starts the search at row 4. A row past the end starts
    // at the last one. If no code is found, the three values stay untouched.
    for (int r = std::min(row, GetItemCount()) - 1; r >= 0; --r) {
        if (HasLessonCode(r)) {
            ParseLessonCode(cell(r, SCRIPT_COL_ATTR), module, unit, lesson);
            return true;
        }
    }
    return false;
}

int CScriptList::CountLessons() const
{
    int count = 0;
    int last[3] = { 0, 0, 0 };
    for (int row = 0; row < GetItemCount(); ++row) {
        // The number only has to contain "page", so a "page_start" row is looked at as well.
        if (!cell(row, SCRIPT_COL_NUMBER).contains(u"page") || !HasLessonCode(row))
            continue;
        int code[3] = {};
        ParseLessonCode(cell(row, SCRIPT_COL_ATTR), &code[0], &code[1], &code[2]);
        // Counts changes from one code to the next, not distinct codes: 1/1/1, 1/1/1, 1/1/2, 1/1/1
        // makes 3. As the last code starts at 0/0/0, a leading code of zeros is not counted.
        if (code[0] != last[0] || code[1] != last[1] || code[2] != last[2]) {
            ++count;
            std::copy(std::begin(code), std::end(code), std::begin(last));
        }
    }
    return count;
}

int CScriptList::FindTutorRow(const QString &key, int start) const
{
    if (key.isEmpty() || !key.startsWith(QStringLiteral("&&&&")))
        return -1;
    const QString rest = key.mid(4);
    const int count = GetItemCount();
    start = std::clamp(start, 0, count);
    for (int i = 0; i < count; ++i) {
        // Starts at the given row and wraps round, so each row is tried once: with 5 rows and
        // start 3 the order is 3, 4, 0, 1, 2. A start equal to the count begins at row 0. Without
        // rows the loop never runs, so nothing is divided by 0.
        const int row = (start + i) % count;
        if (!lowerAscii(cell(row, SCRIPT_COL_ATTR)).contains(u"tutor"))
            continue;
        if (EndsWith(cell(row, SCRIPT_COL_TEXT), rest))
            return row;
    }
    return -1;
}
