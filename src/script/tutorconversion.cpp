// Converting the loaded tutoring rows into point-read script rows, building
// the bytes of their texts with link and alignment records, and the section
// walk of the tutoring block.

#include "script/tutorlist.h"

#include "base/helpers.h"
#include "base/stringarrayex.h"
#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/scripttext.h"

#include <QtEndian>

#include <algorithm>

using scripttext::equalsNoCase;
using scripttext::isDigit;
using scripttext::lowerAscii;

namespace {

using namespace tutortag;
// Compared with the whole first cell of a heading row; rows below that heading may begin with one
// of the g_newCharFields labels.
const QString kNewCharacters = QStringLiteral("****生字");

// A marker written inside a text cell. A null close means that no closing marker belongs to the
// tag.
struct InlineTag
{
    const char16_t *open;
    const char16_t *close;
    int linkType;
};
// The position in this table is the case number in BuildRowText's switch, and GetInlineTagIndex
// walks exactly five entries, so moving or adding an entry means changing both.
const InlineTag g_tutorInlineTags[5] = {
    { u"$$@@", u"||", TUTOR_LINK_WORD },
    { u"****", u"$$^^", TUTOR_LINK_SENTENCE },
    { u"^^^^", nullptr, TUTOR_LINK_PARAGRAPH },
    { u"$$&&", nullptr, TUTOR_LINK_MEANING },
    { u"@@##", nullptr, TUTOR_LINK_PICTURE },
};

struct AlignName
{
    const char16_t *word;
    int value;
};
// The value goes unchanged into the alignment record that BuildRowText writes; 0 is kept for "no
// word found".
const AlignName g_tutorAlignNames[5] = {
    { u"左对齐", 1 },
    { u"顶格", 2 },
    { u"居中", 3 },
    { u"右对齐", 4 },
    { u"缩进对齐", 5 },
};

// The position plus one is what BuildRowText returns for a row that begins with the label: "拼音："
// gives 1, "造句：" gives 8. The full-width colon is part of the label and is cut off with it.
const char16_t *const g_newCharFields[8]
    = { u"拼音：", u"汉字：", u"部首：", u"笔画：", u"结构：", u"字义：", u"组词：", u"造句：" };

// Stands for the closing bytes of a sentence guide inside the text still to
// be walked: a noncharacter, which no tutoring text holds.
constexpr QChar kLinkCloseMark(0xFFFF);

// In these markers FF FF opens and FF FE closes, while 85 80 stands for a link and 84 80 for an
// alignment.
const QByteArray kLinkOpen("\xFF\xFF\x85\x80", 4);
const QByteArray kLinkClose("\xFF\xFE\x85\x80", 4);
const QByteArray kAlignOpen("\xFF\xFF\x84\x80", 4);
const QByteArray kAlignClose("\xFF\xFE\x84\x80", 4);

// Least significant byte first whatever the host, so the records do not depend on the machine.
void appendU32(QByteArray &bytes, std::uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// FF FF 85 80 and the 20-byte link record.
QByteArray linkHead(int type, int id, bool inlineTag)
{
    // Five 32-bit words follow the four marker bytes, 24 bytes in all. The caller appends
    // kLinkClose itself, after whatever the link is to enclose.
    QByteArray bytes = kLinkOpen;
    appendU32(bytes, std::uint32_t(type));
    appendU32(bytes, std::uint32_t(id));
    appendU32(bytes, 0xFFFFFFFFu);
    // This word alone tells a tag met in the text from a head attached for an entry of the row's
    // voice, picture or video cell.
    appendU32(bytes, inlineTag ? 0x00FF0000u : 0u);
    appendU32(bytes, 0);
    return bytes;
}

// Needs an exact match, case included, and gives -1 for an unknown heading, where LookupHeading
// ignores ASCII case and gives 0.
int headingType(const QString &text)
{
    for (const TutorHeading &heading : g_tutorHeadings) {
        if (text == QStringView(heading.text))
            return heading.nDataType;
    }
    return -1;
}

// In these sections BuildLessonSections joins neighbouring text rows into one range; in the others
// each filled row is a range of its own.
bool isGroupedSection(int type)
{
    return type == 7 || type == 10 || type == 12 || type == 15 || type == 22;
}

} // namespace

// ---------------------------------------------------------------- support

int CTutorList::GetInlineTagIndex(const QString &text, int skip)
{
    // The clamp lets a skip outside the text count as its start or its end; at the end no tag
    // matches and the result is -1.
    const QStringView rest = QStringView(text).mid(std::clamp<qsizetype>(skip, 0, text.size()));
    int found = -1;
    for (int i = 0; i < 5; ++i) {
        if (rest.startsWith(QStringView(g_tutorInlineTags[i].open)))
            found = i;
    }
    return found;
}

// Expects text whose own opening tag is already removed, and passes over one closer for each
// further opener before it. In "a****b$$^^c$$^^" the first closer, at 6, belongs to the inner
// opener at 1, so the result is 11. When closers run short the last one found is used; with none
// at all the result is -1.
int CTutorList::FindMatchingClose(const QString &text, const QString &open, const QString &close)
{
    qsizetype closer = text.indexOf(close);
    if (closer < 0)
        return -1;
    qsizetype opener = text.indexOf(open);
    while (opener >= 0 && opener <= closer) {
        const qsizetype next = text.indexOf(close, closer + close.size());
        if (next < 0)
            break;
        closer = next;
        opener = text.indexOf(open, opener + open.size());
    }
    return int(closer);
}

// Reading stops after the digit that brings the value to the bound, so the result may exceed it:
// with bound 199, "2001" gives 200 and length 3, and the last "1" stays in the text. The second
// limit keeps the next multiplication inside an int. Without digits both value and length are 0.
int CTutorList::ReadBoundedNumber(const QString &text, int start, int bound, int *length)
{
    int value = 0;
    int digits = 0;
    for (int i = std::max(start, 0); i < text.size() && isDigit(text.at(i)); ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        ++digits;
        if (value >= bound || value > 100000000)
            break;
    }
    if (length)
        *length = digits;
    return value;
}

// Gives -1 without digits, or when the character behind them is not the terminator: with a space
// as terminator "12 ab" gives 12, but "12" alone gives -1. A terminator of 0xFF switches that test
// off. Large values stop at 0x7FFFFFFF.
int CTutorList::ParseLeadingNumber(const QString &text, int start, QChar terminator)
{
    int i = std::max(start, 0);
    long long value = 0;
    const int first = i;
    for (; i < text.size() && isDigit(text.at(i)); ++i)
        value = std::min<long long>(value * 10 + (text.at(i).unicode() - u'0'), 0x7FFFFFFF);
    if (i == first)
        return -1;
    if (terminator != QChar(0xFF) && (i >= text.size() || text.at(i) != terminator))
        return -1;
    return int(value);
}

// True for the row two below a "####" row or directly below a LessonText row. BuildRowText then
// gives the paragraph link its heading type.
bool CTutorList::IsAfterLessonHeading(int n) const
{
    return (n >= 2 && m_scriptRows.GetItemText(n - 2, SCRIPT_COL_NUMBER).startsWith(u"####"))
        || (n >= 1 && m_scriptRows.GetItemText(n - 1, SCRIPT_COL_NUMBER) == LessonText);
}

// Names have a fixed length of 13 characters; near the end of the text the result is shorter, so
// callers must go on by its size and not by 13.
QString CTutorList::TakePictureName(const QString &text, int start)
{
    return text.mid(start, 13);
}

// A word may stand anywhere in an item, and the last item that holds one wins: "居中;右对齐" gives 4.
// Items such as the "pgh3" added by ConvertToScript are passed over. The value may be fetched
// through the pointer, the result, or both.
int CTutorList::GetAlignment(const QString &attribute, int *value)
{
    QString cell = lowerAscii(attribute);
    cell.replace(u',', u';');
    QStringList items;
    SplitString(cell, u';', items);
    int result = 0;
    for (const QString &item : items) {
        int found = 0;
        for (const AlignName &name : g_tutorAlignNames) {
            if (item.contains(QStringView(name.word)))
                found = name.value;
        }
        if (found != 0)
            result = found;
    }
    if (value)
        *value = result;
    return result;
}

// ---------------------------------------------------------------- conversion

void CTutorList::appendConverted(const TutorRow &row, bool withRole, bool withText)
{
    // Rows go to the end, so the order of the calls is the order of the script rows.
    const int at
        = m_scriptRows.InsertItem(m_scriptRows.GetItemCount(), row.cells[TUTOR_COL_DIRECTORY]);
    if (withRole)
        m_scriptRows.SetItemText(at, SCRIPT_COL_VOICE_ATTR, row.cells[TUTOR_COL_ROLE]);
    // The limit counts code page 936 bytes, not characters.
    if (withText)
        m_scriptRows.SetItemText(at, SCRIPT_COL_TEXT,
            cp936::truncateToBytes(row.cells[TUTOR_COL_TEXT], SCRIPT_CELL_BYTE_LIMIT));
    m_scriptRows.SetItemText(at, SCRIPT_COL_ATTR, row.cells[TUTOR_COL_ATTR]);
    m_scriptRows.SetItemText(at, SCRIPT_COL_VOICE, row.cells[TUTOR_COL_VOICE]);
    m_scriptRows.SetItemText(at, SCRIPT_COL_PICTURE, row.cells[TUTOR_COL_PICTURE]);
    m_scriptRows.SetItemText(at, SCRIPT_COL_VIDEO, row.cells[TUTOR_COL_VIDEO]);
}

// Rebuilds m_scriptRows from the sheet rows. Each lesson is walked twice: first its reference
// blocks are copied to stand directly behind the lesson row, then the remaining rows follow in
// sheet order. The sheet rows themselves stay unchanged, as edits are made on copies.
int CTutorList::ConvertToScript(const CScriptList &pointRead)
{
    ClearIdCaches();
    m_scriptRows.DeleteAllItems();
    // The bases are counts taken from the point-read script, so that script must be loaded before
    // this call.
    m_nTextBase = pointRead.CountContentRows(-1);
    m_nVoiceBase = pointRead.CountVoicesBefore(-1);
    m_nPictureBase = pointRead.CountPicturesBefore(-1, false);
    m_nVideoBase = pointRead.CountVideosBefore(-1);
    if (m_progress)
        m_progress->setRange(0, GetItemCount());

    const auto first = [this](int r) { return GetItemText(r, TUTOR_COL_DIRECTORY); };
    for (int r = 0; r < GetItemCount(); ++r) {
        if (m_progress) {
            m_progress->setText(QString::asprintf("正在解析点读行 = %d; 教辅 = %d", 1, r + 1));
            m_progress->step();
        }
        // Stopping keeps the lessons converted so far, and the result is still 0, so it does not
        // tell the caller about the stop.
        if (cancelled())
            break;
        // Rows of a lesson are handled by the inner loops; rows before the first lesson row are
        // left out.
        if (!first(r).startsWith(Lesson))
            continue;
        const int end = FindNextLessonRow(r);
        TutorRow lessonRow = m_rows[r];
        lessonRow.cells[TUTOR_COL_ROLE].clear();
        appendConverted(lessonRow, false, false);

        // Every reference block of the lesson comes right after its lesson
        // row, closed by a "$$**" row.
        for (int i = r + 1; i < end;) {
            if (first(i) != BlockOpen) {
                ++i;
                continue;
            }
            int j = i;
            for (; j < end && first(j) != BlockClose; ++j)
                appendConverted(m_rows[j], false, true);
            // The closing row is made here instead of copied, so a block that runs to the end of
            // the lesson without one is closed as well.
            TutorRow close;
            close.cells[TUTOR_COL_DIRECTORY] = BlockClose;
            appendConverted(close, false, false);
            i = j + 1;
        }

        // A heading's type holds for the rows below it with an empty first cell, until the next
        // heading; it starts anew with each lesson.
        int type = 0;
        for (int i = r + 1; i < end; ++i) {
            const QString cell = first(i);
            if (cell == BlockOpen) {
                // These rows were copied by the first pass. The loop stops on the row before the
                // close, the step below lands on the close, and the for loop moves past it.
                while (i + 1 < end && first(i + 1) != BlockClose)
                    ++i;
                ++i;
                continue;
            }
            if (!cell.isEmpty())
                type = headingType(cell);
            TutorRow row = m_rows[i];
            QString &text = row.cells[TUTOR_COL_TEXT];
            // Cut before the tests below, so that the number and the arrow are looked for in the
            // text that will be stored.
            text = cp936::truncateToBytes(text, SCRIPT_CELL_BYTE_LIMIT);
            QString after;
            bool split = false;
            if (type == 15) {
                // "3 text" adds "pgh3" to the attributes, behind a ";" if there are some already.
                // The number also stays in the text.
                const int number = ParseLeadingNumber(text, 0, u' ');
                if (number > 0) {
                    QString &attr = row.cells[TUTOR_COL_ATTR];
                    if (!attr.isEmpty())
                        attr += u';';
                    attr += QStringLiteral("pgh%1").arg(number);
                }
            } else if (type == 10 && text.contains(u'→')) {
                // The row becomes two at its first arrow, which is dropped: "a→b→c" gives "a" and
                // "b→c".
                const qsizetype arrow = text.indexOf(u'→');
                after = text.mid(arrow + 1);
                text = text.left(arrow);
                split = true;
            }
            appendConverted(row, true, true);
            if (split) {
                // The second half takes over the alignment but no voice, picture or video, which
                // would otherwise be counted twice.
                TutorRow second;
                second.cells[TUTOR_COL_ATTR] = row.cells[TUTOR_COL_ATTR];
                second.cells[TUTOR_COL_TEXT] = after;
                appendConverted(second, false, true);
            }
        }
    }
    ClearIdCaches();
    return 0;
}

// ---------------------------------------------------------------- texts

int CTutorList::BuildRowText(int nRow, QByteArray &out)
{
    // The buffer may already hold other rows. Whatever has to stand in front of this row is
    // inserted here, not at 0.
    const qsizetype start = out.size();
    const int lesson = FindLessonStart(nRow);
    const auto items = [this, nRow](int column) {
        QString cell = m_scriptRows.GetItemText(nRow, column);
        cell.replace(u';', u',');
        CStringArrayEx list;
        list.Split(cell, u',');
        return QStringList(list);
    };
    // The three lists are taken before the walk, because inline pictures are added to the row's
    // picture cell during it and must not be attached a second time.
    const QStringList voices = items(SCRIPT_COL_VOICE);
    const QStringList pictures = items(SCRIPT_COL_PICTURE);
    const QStringList videos = items(SCRIPT_COL_VIDEO);
    QString text = GetScriptBookText(nRow, SCRIPT_COL_TEXT);
    int result = 0;

    // Only the nearest filled first cell at or above the row counts, as that is its heading.
    for (int r = nRow; r >= 0; --r) {
        const QString cell = m_scriptRows.GetItemText(r, SCRIPT_COL_NUMBER);
        if (cell.isEmpty())
            continue;
        if (cell == kNewCharacters) {
            for (int f = 0; f < 8; ++f) {
                if (text.startsWith(QStringView(g_newCharFields[f]))) {
                    result = f + 1;
                    // The label is not written out; the caller learns of it through the result.
                    text.remove(0, QStringView(g_newCharFields[f]).size());
                    break;
                }
            }
        }
        break;
    }

    // Numbers in the tags count from the row behind the lesson row: with a base of 40, a tag
    // number 3 links to id 43.
    const int lessonBase = GetTextId(lesson + 1);
    // Inline pictures are appended to the row's pictures, after those the
    // row already names: their ids follow those.
    const int pictureBase = GetPictureId(nRow) + int(pictures.size());
    int inlinePictures = 0;
    // The bound is a member and lasts from row to row. It grows by one per larger number: at bound
    // 10, "12" is read as 12 and the bound becomes 11.
    const auto raiseBound = [this](int number) {
        if (number > m_nLinkBound)
            ++m_nLinkBound;
    };
    // Each pass takes at least one character off the front, which is what ends the loop, even
    // where a tag puts text back.
    while (!text.isEmpty()) {
        if (text.front() == kLinkCloseMark) {
            out += kLinkClose;
            text.remove(0, 1);
            continue;
        }
        const int tag = GetInlineTagIndex(text, 0);
        if (tag < 0) {
            // One whole character at a time (a surrogate pair together).
            const int width = text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1;
            out += cp936::encode(text.left(width));
            text.remove(0, width);
            continue;
        }
        // Removed before the tag is examined, so a tag that lacks its closer disappears while the
        // text behind it is still written.
        text.remove(0, QStringView(g_tutorInlineTags[tag].open).size());
        int length = 0;
        switch (tag) {
        case 0: {
            const qsizetype bar = text.indexOf(QStringLiteral("||"));
            if (bar < 0) {
                log(QStringLiteral("教辅脚本错误:字词解释没有连接文本 = %1").arg(text));
                break;
            }
            const QString word = text.left(bar);
            const int number = ReadBoundedNumber(text, int(bar) + 2, m_nLinkBound, &length);
            raiseBound(number);
            const QString rest = text.mid(bar + 2 + length);
            // A word link cannot enclose a picture. The link and its number are given up, and the
            // word goes back to the walk so that its picture tag is handled.
            if (word.contains(QStringLiteral("@@##"))) {
                text = word + rest;
                break;
            }
            out += linkHead(TUTOR_LINK_WORD, lessonBase + number, true);
            // The word is encoded as it stands; other tags inside it are not looked at.
            out += cp936::encode(word);
            out += kLinkClose;
            text = rest;
            break;
        }
        case 1: {
            const int close
                = FindMatchingClose(text, QStringLiteral("****"), QStringLiteral("$$^^"));
            if (close < 0) {
                log(QStringLiteral("教辅脚本错误:句导读没有连接文本 = %1").arg(text));
                break;
            }
            const QString inner = text.left(close);
            // The bound is fixed here, and sentence numbers do not raise m_nLinkBound.
            const int number = ReadBoundedNumber(text, close + 4, 199, &length);
            const QString rest = text.mid(close + 4 + length);
            if (inner.contains(QStringLiteral("@@##"))) {
                text = inner + rest;
                break;
            }
            out += linkHead(TUTOR_LINK_SENTENCE, lessonBase + number, true);
            // The inner text is walked again so that nested tags become links. The mark keeps the
            // place of the closing bytes: "ab$$^^7cd" goes on as "ab", the mark, "cd".
            text = inner + kLinkCloseMark + rest;
            break;
        }
        case 2: {
            const int type
                = IsAfterLessonHeading(nRow) ? TUTOR_LINK_HEADING_PARAGRAPH : TUTOR_LINK_PARAGRAPH;
            const int number = ReadBoundedNumber(text, 0, m_nLinkBound, &length);
            raiseBound(number);
            // This head goes in front of everything the row has written so far, wherever the tag
            // stands in the text.
            out.insert(start, linkHead(type, lessonBase + number, true));
            int stop = 0;
            // The search for the paragraph number must not leave the current section; without such
            // a row it may go back to the first row.
            for (int r = nRow - 1; r >= 0; --r) {
                const QString cell = m_scriptRows.GetItemText(r, SCRIPT_COL_NUMBER);
                if (cell == TextAnalysis || cell.startsWith(u"^^^^")) {
                    stop = r;
                    break;
                }
            }
            // Going upward from the row itself, the first text that begins with a number and a
            // space gives the paragraph. It is written as one raw byte, not as digits; if none is
            // found, no byte is written.
            for (int r = nRow; r >= stop; --r) {
                const int paragraph
                    = ParseLeadingNumber(m_scriptRows.GetItemText(r, SCRIPT_COL_TEXT), 0, u' ');
                if (paragraph > 0) {
                    out += char(quint8(paragraph));
                    break;
                }
            }
            out += kLinkClose;
            text.remove(0, length);
            break;
        }
        // A meaning link encloses nothing: its close follows the head at once.
        case 3: {
            const int number = ReadBoundedNumber(text, 0, m_nLinkBound, &length);
            raiseBound(number);
            out += linkHead(TUTOR_LINK_MEANING, lessonBase + number, true);
            out += kLinkClose;
            text.remove(0, length);
            break;
        }
        case 4: {
            const QString name = TakePictureName(text, 0);
            // With a picture id of 20 for the row and two pictures named in its cell, inline
            // pictures get 22, 23 and so on.
            out += linkHead(TUTOR_LINK_PICTURE, pictureBase + inlinePictures, true);
            out += kLinkClose;
            text.remove(0, name.size());
            // This changes the script row itself, so building the same row again would count the
            // name among the row's own pictures.
            m_scriptRows.AppendToCell(nRow, SCRIPT_COL_PICTURE, name, QStringLiteral(";"));
            ++inlinePictures;
            break;
        }
        default:
            break;
        }
    }

    const auto attach = [&](const QStringList &list, int type, int firstId) {
        // Each head is inserted at the same place, so going backward leaves the list in its own
        // order.
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            out.insert(start, linkHead(type, firstId + int(i), false) + kLinkClose);
    };
    // Each call puts its links in front of the earlier ones, so the row ends up with videos,
    // voices, pictures and then its text.
    attach(pictures, TUTOR_LINK_PICTURE, GetPictureId(nRow));
    attach(voices, TUTOR_LINK_VOICE, GetVoiceId(nRow));
    attach(videos, TUTOR_LINK_VIDEO, GetVideoId(nRow));

    const QString attribute = m_scriptRows.GetItemText(nRow, SCRIPT_COL_ATTR);
    // Comes last because the alignment has to enclose the attached links too. A row without output
    // gets no record; attributes without an alignment word give one with value 0.
    if (!attribute.isEmpty() && out.size() > start) {
        QByteArray align = kAlignOpen;
        appendU32(align, std::uint32_t(GetAlignment(attribute, nullptr)));
        align.append(12, '\0');
        out.insert(start, align);
        out += kAlignClose;
    }
    return result;
}

// ---------------------------------------------------------------- tutoring block

void CTutorList::LookupHeading(const QString &text, std::int32_t *dataType, std::int16_t *level)
{
    *dataType = 0;
    *level = 0;
    // Lesson rows and unknown headings both report type 0 and level 0.
    if (text.startsWith(Lesson))
        return;
    for (const TutorHeading &heading : g_tutorHeadings) {
        if (equalsNoCase(text, QStringView(heading.text))) {
            *dataType = heading.nDataType;
            *level = std::int16_t(heading.nLevel);
            return;
        }
    }
}

// Block markers are counted too, although BuildLessonSections skips blocks, so this is an upper
// limit for the number of sections.
int CTutorList::CountLessonSections(int r) const
{
    int count = 0;
    for (int i = r + 1; i < GetScriptRowCount() && !IsLessonStart(i); ++i) {
        const QString cell = m_scriptRows.GetItemText(i, SCRIPT_COL_NUMBER);
        if (!cell.isEmpty() && cell != LessonText)
            ++count;
    }
    return count;
}

void CTutorList::GetLessonCode(int r, int *module, int *unit, int *lesson) const
{
    CScriptList::ParseLessonCode(
        m_scriptRows.GetItemText(r, SCRIPT_COL_ATTR), module, unit, lesson);
}

// The row r must be the lesson row. Each heading takes the rows below it, and the walk ends at the
// next lesson, at the last row or at the section count.
QList<TutorSectionRanges> CTutorList::BuildLessonSections(int r)
{
    QList<TutorSectionRanges> sections;
    const int sectionCount = CountLessonSections(r);
    const int rows = GetScriptRowCount();
    const auto first = [this](int i) { return m_scriptRows.GetItemText(i, SCRIPT_COL_NUMBER); };
    const auto plain = [](const QString &cell) { return cell.isEmpty() || cell == LessonText; };
    int i = r + 1;
    while (i < rows && sections.size() < sectionCount) {
        const QString cell = first(i);
        // A reference block belongs to no section. Without a closing row the skip would run to the
        // end of the script; ConvertToScript gives every block one.
        if (cell.startsWith(BlockOpen)) {
            int j = i + 1;
            while (j < rows && !equalsNoCase(first(j), BlockClose))
                ++j;
            i = j + 1;
            continue;
        }
        if (cell.startsWith(Lesson))
            break;
        if (plain(cell)) {
            ++i;
            continue;
        }
        TutorSectionRanges section;
        LookupHeading(cell, &section.nDataType, &section.nLevel);
        ++i;
        // A row without text ends a range: two text rows from id 50, a blank one and another text
        // row give {50, 2} and a second range of one.
        if (isGroupedSection(section.nDataType)) {
            int firstId = GetTextId(i);
            int count = 0;
            for (; i < rows && plain(first(i)); ++i) {
                if (!m_scriptRows.GetItemText(i, SCRIPT_COL_TEXT).isEmpty()) {
                    ++count;
                } else {
                    section.ranges.append({ firstId, count });
                    firstId = GetTextId(i);
                    count = 0;
                }
            }
            if (count > 0)
                section.ranges.append({ firstId, count });
        } else {
            // Blank rows use up no id here: from id 70, a filled, a blank and a filled row give
            // {70, 1} and {71, 1}.
            int id = GetTextId(i);
            for (; i < rows && first(i).isEmpty(); ++i) {
                if (!IsEmptyRow(i))
                    section.ranges.append({ id++, 1 });
            }
        }
        sections.append(section);
    }
    return sections;
}
