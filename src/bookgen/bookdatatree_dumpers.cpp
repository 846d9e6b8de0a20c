// The lines of each block of a book. Every record is read through the
// book's checked reader: a record, table or text that does not lie inside
// the file becomes a "数据错误" line naming what and where, and the walk
// goes on with what can still be read.

#include "bookgen/bookdatatree_p.h"

#include "platform/codec.h"
#include "ui/htmlconvert.h"

#include <QtEndian>

#include <algorithm>

namespace booktree {

namespace {

// Texts longer than this show their start and an ellipsis.
constexpr qint64 kLongestShownText = 64 * 1024;
// Old-book texts are shown only below this size, as the devices read them.
constexpr qint64 kOldTextLimit = 4096;
// Caps the outlines listed under one old page; the page line still prints the full count from the
// record, and outlines past the cap are left out without a report.
constexpr qint64 kOldOutlineLimit = 200;
// Applies separately to the voice pairs and to the text pairs of one old outline, so an outline
// can list up to 100 of each.
constexpr qint64 kOldPairLimit = 100;
constexpr qint64 kOldQuizLimit = 100;
// Tested against the outline field at +40; when set, the outline has a special data record whose
// position is at +112.
constexpr std::uint32_t kSpecialDataBit = 0x400000;

// A record read from the book; fields outside it read as 0.
struct Rec
{
    // Holds exactly the bytes that were asked for after a successful read. The accessors take byte
    // offsets into it, not file positions.
    QByteArray b;
    // File position the record was read from. Tables stored directly behind a record are located
    // from it, such as page.at + 64, so it has to travel with every copy.
    qint64 at = 0;

    // Reads little-endian on any host and needs no alignment. All 4 bytes must lie inside: in a
    // 16-byte record u32(12) is the last full field, and u32(13) gives 0.
    std::uint32_t u32(int o) const
    {
        return o >= 0 && o + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + o) : 0;
    }
    qint32 i32(int o) const { return qint32(u32(o)); }
    std::uint16_t u16(int o) const
    {
        return o >= 0 && o + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + o) : 0;
    }
    qint16 i16(int o) const { return qint16(u16(o)); }
    unsigned u8(int o) const { return o >= 0 && o < b.size() ? uchar(b[o]) : 0u; }
    // A text field of the record, ready for a line.
    QByteArray field(int o, int size) const
    {
        // A field that sticks out of the record gives an empty text, not a shortened one.
        if (o < 0 || o + size > b.size())
            return {};
        // The result is UTF-8 because Line passes it through %s, which QString::vasprintf reads as
        // UTF-8. Escaping comes after decoding, so that it works on characters and not on the
        // bytes of a double-byte code.
        return HtmlEscape(cp936::decodeField(b.constData() + o, size)).toUtf8();
    }
};

bool ReadRec(const BookPtr &book, qint64 at, qint64 size, Rec *rec)
{
    // Set before the read, so the position is known even when the read fails. Callers must not use
    // the fields after a false result.
    rec->at = at;
    return book->Read(at, size, &rec->b);
}

// A position field counts when it is above 0 as a signed value.
bool Present(std::uint32_t position)
{
    // A position of 0x80000000 or above turns negative here and counts as absent, just like 0;
    // 0x7fffffff is the largest that counts.
    return qint32(position) > 0;
}

QString Hex(qint64 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

NodePtr OutOfFile(const QString &what, qint64 at)
{
    // The form of arg that takes both strings at once fills the two places in a single pass, so a
    // percent sign inside what is not taken for a place marker.
    return Damaged(QStringLiteral("%1在%2超出文件").arg(what, Hex(at)));
}

NodePtr CountTooLarge(const QString &what, qint64 count, qint64 fitting)
{
    // The count is a qint64 because callers pass unsigned 32-bit counts: 0xFFFFFFFF is reported as
    // 4294967295 and not as -1.
    return Damaged(
        QStringLiteral("%1数%2超出文件，只能读出%3个").arg(what).arg(count).arg(fitting));
}

// The text bytes of [offset, offset + size), up to the first zero byte,
// escaped for a line; false when the range is not inside the file.
bool TextAt(const BookPtr &book, qint64 offset, qint64 size, bool tutoring, QString *text)
{
    // The whole stated range must lie in the file, even though less of it may be read below. An
    // empty size also gives false, so callers sort out texts of size 0 first, or they would show
    // as damaged.
    if (size <= 0 || !book->Fits(offset, size))
        return false;
    QByteArray bytes;
    if (!book->Read(offset, std::min(size, kLongestShownText), &bytes))
        return false;
    *text = tutoring ? CBookDataTree::RenderTutorText(bytes)
                     : HtmlEscape(cp936::decode(UpToZero(bytes)));
    // Judged by the stated size: a text of 100000 bytes is checked for all 100000, read for the
    // first 65536 and then marked with the ellipsis.
    if (size > kLongestShownText)
        *text += QStringLiteral("…");
    return true;
}

// Declared apart from its definition because the attribute, which lets the compiler check
// arguments against the format, may not be placed like this on a function definition.
QString Line(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
QString Line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Arguments must have the width the format names. That is why the qint64 indexes are cast to
    // int for %d, and why file texts are handed over as UTF-8 for %s. Longer QString texts are
    // joined on afterwards, so percent signs in them mean nothing.
    QString text = QString::vasprintf(format, args);
    va_end(args);
    return text;
}

void Append(Node &parent, NodePtr child)
{
    // Lets a caller pass on the result of a dumper that found nothing to show.
    if (!child)
        return;
    child->parent = &parent;
    // Taken before the push, so it equals the index the child gets. The parent keeps a plain
    // pointer target in child->parent, so the parent node must stay at its address while it has
    // children.
    child->row = int(parent.children.size());
    parent.children.push_back(std::move(child));
}

// A branch whose lines are made all at once when it is first opened.
LineGenerator Once(std::function<void(Lines &out)> make)
{
    // The batch size is ignored and the false result says that no lines are left, so make runs
    // once per reading of the branch. It should therefore be used for short lists; long tables go
    // through Table.
    return [make = std::move(make)](Lines &out, int) {
        make(out);
        return false;
    };
}

// A table of count records of recordSize bytes from base, one call of each
// per record that fits; the records that do not fit are reported behind.
LineGenerator Table(const BookPtr &book, const QString &what, qint64 base, qint64 recordSize,
    qint64 count, std::function<void(qint64 i, const Rec &rec, Lines &out)> each)
{
    // Worked out when the table is set up, which for a branch is when its heading line is built. A
    // huge count from the file thus costs nothing: the walk runs over the fitting records, and the
    // rest becomes one line at the end.
    const qint64 fitting = book->FittingCount(base, recordSize, count);
    return Sequence(
        fitting,
        [book, base, recordSize, what, each = std::move(each)](qint64 i, Lines &out) {
            // The record lives for this one call. Callbacks that make a branch to be read later
            // must capture a copy of it, not a reference.
            Rec rec;
            // A failed read costs one line and the walk goes on with the next record, whose
            // position depends on the index and not on this one.
            if (!ReadRec(book, base + recordSize * i, recordSize, &rec))
                out.push_back(
                    OutOfFile(QStringLiteral("%1(%2)").arg(what).arg(i), base + recordSize * i));
            else
                each(i, rec, out);
        },
        [what, count, fitting](Lines &out) {
            if (fitting < count)
                out.push_back(CountTooLarge(what, count, fitting));
        });
}

// A table of count u32 positions from base, each naming a record of
// recordSize bytes.
LineGenerator IndexedTable(const BookPtr &book, const QString &what, qint64 base, qint64 recordSize,
    qint64 count, std::function<void(qint64 i, const Rec &rec, Lines &out)> each)
{
    // The position entries and the records they name are checked separately. With base 0x100 and
    // count 3 the entries are read at 0x100, 0x104 and 0x108; an entry pointing outside the file
    // gives one damage line and does not stop the others.
    return Table(book, what, base, 4, count,
        [book, what, recordSize, each = std::move(each)](qint64 i, const Rec &entry, Lines &out) {
            Rec rec;
            // The position is used as unsigned, so one above 0x7fffffff is tried as a large offset
            // and reported if it lies outside.
            if (!ReadRec(book, entry.u32(0), recordSize, &rec))
                out.push_back(OutOfFile(QStringLiteral("%1(%2)").arg(what).arg(i), entry.u32(0)));
            else
                each(i, rec, out);
        });
}

// The text of a text record when it has one; a line that says what is
// wrong when its bytes are not in the file.
enum class TextState { None, Shown, Damaged };
TextState RecordText(const BookPtr &book, const Rec &record, QString *text)
{
    // A text record holds the offset at +0, the size at +4 and the attributes at +8. No size or no
    // position is a normal empty record and not damage, which is why it has a state of its own.
    if (qint32(record.u32(4)) <= 0 || !Present(record.u32(0)))
        return TextState::None;
    // Attribute bit 0x4000 selects rendering as a tutoring text with its markers; without it the
    // text is decoded plainly up to the first zero byte.
    return TextAt(book, record.u32(0), record.u32(4), record.u32(8) & 0x4000, text)
        ? TextState::Shown
        : TextState::Damaged;
}

NodePtr TextOutOfFile(const QString &what, const Rec &record)
{
    // Offset and size are both named because either one can push the text out of the file.
    return Damaged(QStringLiteral("%1的文本(lOffset=%2;lSize=%3)超出文件")
                       .arg(what, Hex(record.u32(0)))
                       .arg(qint32(record.u32(4))));
}

} // namespace

// ---- head record and directory --------------------------------------------------

NodePtr ShowHeadRecord(const BookPtr &book, const QByteArray &head)
{
    // Without a full 512-byte record starting with "head", in any letter case, there is no
    // heading, and the two old-book positions keep their value of 0, which makes the old-book
    // dumpers return nothing.
    if (head.size() < 512 || qstrnicmp(head.constData(), "head", 4) != 0)
        return nullptr;
    const Rec h { head, 0 };
    NodePtr heading = MakeLine(QStringLiteral("<h2>书本头</h2>"), 0, 1);
    // Goes through Append and not through a generator: the lines are few and come from bytes
    // already in memory, so they exist as soon as the heading does.
    auto add = [&heading](const QString &text) { Append(*heading, MakeLine(text, 3, 1)); };
    add(Line("文件名:<font color=blue>%s</font>", h.field(36, 32).constData()));
    add(Line(
        "出版社:<font color=blue>%s(版次:%d)</font>", h.field(68, 32).constData(), h.i32(100)));
    add(Line("总页数:<font color=blue>%d</font>;起始页:<font color=blue>%d</font>", h.i32(108),
        h.i32(128)));
    add(Line("关于:<font color =blue>%s</font>", h.field(164, 64).constData()));
    add(Line("年级:<font color=blue>%d</font>", h.u8(329)));
    add(Line("凹槽=%d;版本=%d;补偿=%d", h.i32(124), h.i32(252), h.i32(256)));
    add(Line("负页=%d", h.i32(140)));
    add(h.u8(136) ? Line("首页在右=%d", h.u8(136)) : Line("首页在左=%d", h.u8(136)));
    Rec address;
    // The address record follows the 512-byte head record directly. If it cannot be read, the head
    // lines stay and the old-book positions are left as they were.
    if (!ReadRec(book, 512, 36, &address)) {
        Append(*heading, OutOfFile(QStringLiteral("地址记录"), 512));
    } else {
        // ShowOldPageInfo and ShowOldVocabulary take their positions from here, so this dumper has
        // to run before them.
        book->info.lOldPageInfo = address.u32(16);
        book->info.lOldVocabulary = address.u32(24);
    }
    return heading;
}

NodePtr ShowBlockDirectory(const BookPtr &book)
{
    const BookLoadInfo &info = book->info;
    NodePtr heading = MakeLine(QStringLiteral("<h2>数据块地址</h2>"), 0, 1);
    // The positions are printed as they were found, without a check; whether a block can be read
    // there shows when its own dumper runs.
    Append(*heading, MakeLine(Line("新书头地址:0x%0x", info.lStandardHeader), kNoImage, 1));
    Append(*heading, MakeLine(Line("文本:0x%0x", info.lText), kNoImage, 1));
    Append(*heading, MakeLine(Line("语音:0x%0x", info.lVoice), kNoImage, 1));
    Append(*heading, MakeLine(Line("词汇:0x%0x", info.lVocabulary), kNoImage, 1));
    return heading;
}

// ---- text, voice, vocabulary and special data -------------------------------------

NodePtr ShowTextBlock(const BookPtr &book)
{
    const qint64 at = book->info.lText;
    Rec head;
    if (!ReadRec(book, at, 16, &head))
        return OutOfFile(QStringLiteral("文本块"), at);
    // The header is 16 bytes with the count at +12, and record i lies at the block position + 16 +
    // 32 * i. OutlineLines uses the same sum to find a text by its number, so both must change
    // together.
    const std::uint32_t count = head.u32(12);
    // The heading shows the count as signed while the table gets it unsigned: 0xFFFFFFFF reads as
    // -1 in the heading, and the table still treats it as 4294967295 records and reports those
    // that do not fit.
    return MakeLine(Line("文本(%d)", qint32(count)), 0, 1,
        Table(book, QStringLiteral("文本记录"), at + 16, 32, count,
            [book](qint64 i, const Rec &record, Lines &out) {
                QString text;
                // An empty record adds no line, so the numbers shown can have gaps. They are
                // record indexes, not row numbers, and match the ids by which voices refer to
                // texts.
                const TextState state = RecordText(book, record, &text);
                if (state == TextState::Damaged)
                    out.push_back(TextOutOfFile(QStringLiteral("文本记录(%1)").arg(i), record));
                else if (state == TextState::Shown)
                    out.push_back(MakeLine(Line("(%d:0x%x;lOffset=0x%0x;lSize=%d)", int(i),
                                               record.u32(8), record.u32(0), record.i32(4))
                            + text,
                        kNoImage, kNoImage));
            }));
}

namespace {

QString VoiceLine(qint64 i, const Rec &v)
{
    // The extension is a 4-byte text field and is escaped like any other text from the file. The
    // delay is a signed 16-bit value at +22.
    return Line("语音(%d):lOffset=0x%0x;lSize=%d;lAttr=0x%0x;cExt=%s;lTextID=%d;nDelay=%d", int(i),
        v.u32(0), v.i32(4), v.u32(8), v.field(12, 4).constData(), v.i32(16), v.i16(22));
}

} // namespace

NodePtr ShowVoiceBlock(const BookPtr &book)
{
    const qint64 at = book->info.lVoice;
    Rec head;
    if (!ReadRec(book, at, 20, &head))
        return OutOfFile(QStringLiteral("语音块"), at);
    // This header is 4 bytes longer than that of the text block, which moves the count to +16 and
    // the first record to +20.
    const std::uint32_t count = head.u32(16);
    return MakeLine(Line("语音(%d)", qint32(count)), 0, 1,
        Table(book, QStringLiteral("语音记录"), at + 20, 32, count,
            [](qint64 i, const Rec &record, Lines &out) {
                out.push_back(MakeLine(VoiceLine(i, record), kNoImage, kNoImage));
            }));
}

namespace {

// The four lines under a vocabulary word: its two texts and two voices.
void WordLines(const BookPtr &book, const Rec &word, Lines &out)
{
    // A word is four positions: English voice at +0, Chinese voice at +4, English text at +8 and
    // Chinese text at +12. Texts are listed before voices, hence the two tables of offsets.
    const struct
    {
        int field;
        const char *label;
    } texts[] = { { 8, "英文" }, { 12, "中文" } };
    for (const auto &t : texts) {
        Rec record;
        if (!Present(word.u32(t.field)))
            continue;
        // Damage to one of the four parts is reported in its place and the loop goes on, so the
        // other parts of the word still show.
        if (!ReadRec(book, word.u32(t.field), 32, &record)) {
            out.push_back(OutOfFile(
                QString::fromUtf8(t.label) + QStringLiteral("文本记录"), word.u32(t.field)));
            continue;
        }
        QString text;
        const TextState state = RecordText(book, record, &text);
        if (state == TextState::Damaged)
            out.push_back(TextOutOfFile(QString::fromUtf8(t.label), record));
        else if (state == TextState::Shown)
            out.push_back(MakeLine(
                Line("%s(attr=0x%0x):", t.label, record.u32(8)) + text, kNoImage, kNoImage));
    }
    const struct
    {
        int field;
        const char *label;
    } voices[] = { { 0, "英文语音" }, { 4, "中文语音" } };
    for (const auto &v : voices) {
        Rec record;
        if (!Present(word.u32(v.field)))
            continue;
        if (!ReadRec(book, word.u32(v.field), 32, &record)) {
            out.push_back(
                OutOfFile(QString::fromUtf8(v.label) + QStringLiteral("记录"), word.u32(v.field)));
            continue;
        }
        // The sound bytes are not read or checked here, because the line gives just their size and
        // position. A voice without size or position adds no line.
        if (record.i32(4) > 0 && Present(record.u32(0)))
            out.push_back(
                MakeLine(Line("%s(attr=0x%0x;ext=%s;size=%d;offset=0x%0x", v.label, record.u32(8),
                             record.field(12, 4).constData(), record.i32(4), record.u32(0)),
                    kNoImage, kNoImage));
    }
}

} // namespace

NodePtr ShowVocabularyBlock(const BookPtr &book)
{
    const qint64 at = book->info.lVocabulary;
    Rec head;
    if (!ReadRec(book, at, 16, &head))
        return OutOfFile(QStringLiteral("词汇块"), at);
    const std::uint32_t groups = head.u32(12);
    return MakeLine(Line("词汇(%d)", qint32(groups)), 0, 1,
        Table(book, QStringLiteral("词汇组"), at + 16, 48, groups,
            [book](qint64 i, const Rec &group, Lines &out) {
                // A negative word count lists no words, while the group line still prints the
                // number as it stands in the file.
                const qint64 words = std::max(0, group.i32(0));
                out.push_back(MakeLine(
                    Line("第%d组词汇(词汇数:%d;起始页:%d;结束页:%d;模块:%d;单元:%d;课:%d)",
                        int(i + 1), group.i32(0), group.i32(4), group.i32(8), group.i32(20),
                        group.i32(24), group.i32(28)),
                    kNoImage, 1,
                    Table(book, QStringLiteral("词汇"), group.u32(12), 32, words,
                        [book](qint64 j, const Rec &word, Lines &wordLines) {
                            // The word line prints the Chinese position before the English one,
                            // the reverse of their order in the record.
                            wordLines.push_back(MakeLine(
                                Line("(%d)语音:中文=0x%0x;英文=0x%0x;文本:中文=0x%0x;英文=0x%0x;",
                                    int(j), word.u32(4), word.u32(0), word.u32(12), word.u32(8)),
                                kNoImage, 1,
                                Once([book, word](Lines &sub) { WordLines(book, word, sub); })));
                        })));
            }));
}

NodePtr ShowSpecialDataBlock(const BookPtr &book)
{
    const qint64 at = book->info.lSpecial;
    // Position 0 means that the book has no special data, so no heading is made, unlike a position
    // that cannot be read, which gives a damage line.
    if (!Present(book->info.lSpecial))
        return nullptr;
    Rec head;
    if (!ReadRec(book, at, 20, &head))
        return OutOfFile(QStringLiteral("特殊数据块"), at);
    // The count sits at +8 here, although the header is 20 bytes long and the entries start behind
    // all of it.
    const std::uint32_t count = head.u32(8);
    return MakeLine(Line("<h2>特殊数据块(%d)</h2>", qint32(count)), -1, 1,
        Table(book, QStringLiteral("特殊数据"), at + 20, 32, count,
            [book](qint64 i, const Rec &entry, Lines &out) {
                NodePtr line = MakeLine(Line("数据(%d):属性=0x%08x;偏移=0x%08x;大小=%d;个数=%d",
                    int(i), entry.u32(8), entry.u32(0), entry.i32(4), entry.i16(18)));
                const std::uint32_t mask = entry.u32(8);
                // Tested first, so it wins when bit 0x40 is set as well: attributes 0x140 are read
                // as the text, voice and picture summary, not by the branch below.
                if (mask & (0xF00 | 0x80)) {
                    Rec payload;
                    // Only the first 52 bytes matter for the line. A negative size becomes 0, and
                    // a shorter payload is read at its own length, so that one near the end of the
                    // file is not called damaged.
                    const qint64 length = std::clamp<qint64>(entry.i32(4), 0, 52);
                    if (!ReadRec(book, entry.u32(0), length, &payload)) {
                        Append(*line, OutOfFile(QStringLiteral("特殊数据内容"), entry.u32(0)));
                    } else {
                        // Fills a short payload with zeros so that a field cut by its end keeps
                        // the bytes it has. With size 10, the voice position at +8 takes two bytes
                        // from the file and two zeros.
                        payload.b.resize(52, '\0');
                        Append(*line,
                            MakeLine(Line("文本:数目=%d;偏移=0x%08x;语音:数目=%d;偏移=0x%0x;图片:"
                                          "数目=%d;偏移=0x%08x;",
                                payload.u16(4), payload.u32(0), payload.u16(6), payload.u32(8),
                                payload.u16(16), payload.u32(12))));
                    }
                } else if (mask & 0x40) {
                    Rec payload;
                    // This kind is read as 32 bytes whatever size the entry states; the number
                    // shown is the value at +4.
                    if (!ReadRec(book, entry.u32(0), 32, &payload))
                        Append(*line, OutOfFile(QStringLiteral("彩蛋"), entry.u32(0)));
                    else
                        Append(*line, MakeLine(Line("彩蛋(%d)", payload.i32(4))));
                }
                out.push_back(std::move(line));
            }));
}

// ---- old books ---------------------------------------------------------------------

namespace {

// An empty result can mean an empty text or a failed read, so callers must look at damaged. They
// call with a size above 0, since size 0 would be reported as damage.
QString OldText(const BookPtr &book, std::uint32_t offset, qint64 size, bool *damaged)
{
    QString text;
    *damaged = !TextAt(book, offset, size, false, &text);
    return text;
}

// The lines of one old outline under the page item: the outline, its voice
// pairs and its text pairs.
void OldOutlineLines(const BookPtr &book, qint64 j, const Rec &o, Lines &out)
{
    // Kept unsigned and uncapped, because the full number is needed below to find where the text
    // pairs begin.
    const std::uint32_t pairs = o.u32(12);
    const unsigned textPairs = o.u8(24);
    out.push_back(MakeLine(Line("<h3>勾勒(%d)</h3>:勾勒号=%d.%d;勾勒属性=0x%0x;扩展属性=0x%0x;"
                                "文本数=%d;语音数=%d;行数=%d;坐标=(%d,%d,%d,%d);",
        int(j), o.u16(20), o.u16(22), o.u32(8), o.u8(25), o.u8(24), qint32(pairs), o.i32(28),
        o.u8(4), o.u8(6), o.u8(5), o.u8(7))));
    // The voice pairs lie behind the row-count bytes, the text pairs behind
    // every voice pair, also those not listed.
    const qint64 voices = o.at + 32 + qint64(o.u32(28));
    // The cap comes before the fit check, so a damage line measures against what would be listed:
    // with 250 pairs stated and room for 40, it names 100 and 40.
    const qint64 shownPairs = std::min<qint64>(pairs, kOldPairLimit);
    const qint64 fittingPairs = book->FittingCount(voices, 8, shownPairs);
    for (qint64 v = 0; v < fittingPairs; ++v) {
        Rec pair;
        ReadRec(book, voices + 8 * v, 8, &pair);
        out.push_back(
            MakeLine(Line("语音(%d):语音属性=0x%0x;id=%d", int(v), pair.u32(0), pair.i32(4))));
    }
    if (fittingPairs < shownPairs)
        out.push_back(CountTooLarge(QStringLiteral("语音对"), shownPairs, fittingPairs));
    // Uses the stated count, not the listed one. For an outline at 0x1000 with 3 row-count bytes
    // and 2 voice pairs, the voice pairs start at 0x1023 and the text pairs 16 bytes later at
    // 0x1033. With 250 pairs the texts start 2000 bytes behind the voices.
    const qint64 texts = voices + 8 * qint64(pairs);
    const qint64 shownTexts = std::min<qint64>(textPairs, kOldPairLimit);
    const qint64 fittingTexts = book->FittingCount(texts, 8, shownTexts);
    for (qint64 t = 0; t < fittingTexts; ++t) {
        Rec pair;
        ReadRec(book, texts + 8 * t, 8, &pair);
        const qint32 size = pair.i32(4);
        NodePtr line = MakeLine(Line("文本(%d):大小=%d;偏移地址=0x%0x", int(t), size, pair.u32(0)));
        // The limit is exclusive: a text of 4095 bytes is shown below its line, while one of 4096
        // bytes or more keeps its size and position line without a child.
        if (size > 0 && size < kOldTextLimit) {
            bool damaged = false;
            const QString text = OldText(book, pair.u32(0), size, &damaged);
            Append(
                *line, damaged ? OutOfFile(QStringLiteral("文本"), pair.u32(0)) : MakeLine(text));
        }
        out.push_back(std::move(line));
    }
    if (fittingTexts < shownTexts)
        out.push_back(CountTooLarge(QStringLiteral("文本对"), shownTexts, fittingTexts));
}

void OldQuizLines(const BookPtr &book, const Rec &quiz, Lines &out)
{
    // Both counts are single bytes, so the pairs behind a quiz take at most 510 * 8 = 4080 bytes.
    const unsigned answers = quiz.u8(16);
    const unsigned texts = quiz.u8(17);
    const qint64 base = quiz.at + 20;
    // Answers and texts form one run behind the 20-byte quiz record and are checked together; if
    // the run does not fit, one line is shown and none of them is listed.
    if (!book->Fits(base, 8 * qint64(answers + texts))) {
        out.push_back(OutOfFile(QStringLiteral("答案和文本"), base));
        return;
    }
    for (unsigned a = 0; a < answers; ++a) {
        Rec answer;
        ReadRec(book, base + 8 * a, 8, &answer);
        out.push_back(MakeLine(Line("答案(%d):页码=%d;区域=(%d;%d;%d;%d)", int(a), answer.i32(0),
            answer.u8(4), answer.u8(5), answer.u8(6), answer.u8(7))));
    }
    for (unsigned t = 0; t < texts; ++t) {
        Rec pair;
        // Text pairs follow the answers without a gap, so the index starts after them: with 4
        // answers, text 0 is read at base + 32.
        ReadRec(book, base + 8 * (answers + t), 8, &pair);
        const qint32 size = pair.i32(4);
        // Shown for a text without a size, so that its number still appears in the list.
        QString text = QStringLiteral("null");
        if (size > 0) {
            bool damaged = false;
            text = OldText(book, pair.u32(0), size, &damaged);
            if (damaged) {
                out.push_back(OutOfFile(QStringLiteral("测验文本(%1)").arg(t), pair.u32(0)));
                continue;
            }
        }
        out.push_back(
            MakeLine(Line("文本(%d;size=%d;offset=0x%x)=", int(t), size, pair.u32(0)) + text));
    }
}

} // namespace

NodePtr ShowOldPageInfo(const BookPtr &book)
{
    const qint64 at = book->info.lOldPageInfo;
    if (!Present(book->info.lOldPageInfo))
        return nullptr;
    Rec head;
    if (!ReadRec(book, at, 12, &head))
        return OutOfFile(QStringLiteral("旧书页信息"), at);
    // In old books the tag opens the header; the newer page block has it 4 bytes in. The
    // comparison ignores letter case, and the 12 bytes read above cover it.
    if (qstrnicmp(head.b.constData(), "pags", 4) != 0)
        return Damaged(QStringLiteral("旧书页信息(%1)没有pags标记").arg(Hex(at)));
    const std::uint32_t pages = head.u32(8);
    return MakeLine(Line("<h2>旧书页信息(%d)</h2>", qint32(pages)), 0, 1,
        IndexedTable(book, QStringLiteral("旧书页"), at + 12, 48, pages,
            [book](qint64 i, const Rec &page, Lines &out) {
                const QString pageLine = Line("页(%d)信息:页码=<font color=red>%d</font>勾勒数=%d;"
                                              "模块=%d;单元=%d;课=%d;页属性=0x%0x;扩展属性=0x%0x;"
                                              "勾勒属性或=0x%0x;测验地址=0x%0x",
                    int(i), page.i32(8), page.i32(28), page.i32(12), page.i32(16), page.i32(20),
                    page.u32(24), page.u32(40), page.u32(44), page.u32(32));
                // A page number outside -99 to 1000 marks the record as unreliable. The line still
                // shows its values, but its outline count and quiz position are not followed.
                if (page.i32(8) > 1000 || page.i32(8) < -99) {
                    NodePtr wrong = Damaged(pageLine);
                    // Keeps the picture of a page, so that the damaged line still stands out as a
                    // page among the others.
                    wrong->image = 2;
                    out.push_back(std::move(wrong));
                    return;
                }
                // Taken as unsigned before the cap, so a count of 0xFFFFFFFF becomes 200 and not a
                // negative number.
                const qint64 outlines = std::min<qint64>(page.u32(28), kOldOutlineLimit);
                // The outline positions follow the 48-byte page record directly, and each names a
                // 32-byte outline elsewhere in the file.
                out.push_back(MakeLine(pageLine, 2, 1,
                    IndexedTable(book, QStringLiteral("旧勾勒"), page.at + 48, 32, outlines,
                        [book](qint64 j, const Rec &outline, Lines &lines) {
                            OldOutlineLines(book, j, outline, lines);
                        })));
                // The quiz line goes beside the page line and not under it. A page can therefore
                // add one or two rows, and a row number must not be taken for a page index.
                if (!Present(page.u32(32)))
                    return;
                Rec part;
                // The quiz position leads to a bare 32-bit count, with the table of quiz positions
                // directly behind it at +4.
                if (!ReadRec(book, page.u32(32), 4, &part)) {
                    out.push_back(OutOfFile(QStringLiteral("旧测验"), page.u32(32)));
                    return;
                }
                const std::uint32_t quizzes = part.u32(0);
                out.push_back(MakeLine(
                    Line("(旧)测验(页=%d):题数=%d", page.i32(8), qint32(quizzes)), -1, 1,
                    IndexedTable(book, QStringLiteral("旧测验"), part.at + 4, 20,
                        std::min<qint64>(quizzes, kOldQuizLimit),
                        [book](qint64 q, const Rec &quiz, Lines &lines) {
                            lines.push_back(MakeLine(
                                Line("测验(%d):答案数=%d;文本数=%d;语音偏移:问题=0x%08x;Y1=0x%08x;"
                                     "Y2=0x%08x;Y3=0x%08x;",
                                    int(q), quiz.u8(16), quiz.u8(17), quiz.u32(12), quiz.u32(0),
                                    quiz.u32(4), quiz.u32(8)),
                                -1, 1,
                                Once([book, quiz](Lines &sub) { OldQuizLines(book, quiz, sub); })));
                        })));
            }));
}

NodePtr ShowOldVocabulary(const BookPtr &book)
{
    const qint64 at = book->info.lOldVocabulary;
    if (!Present(book->info.lOldVocabulary))
        return nullptr;
    Rec head;
    if (!ReadRec(book, at, 12, &head))
        return OutOfFile(QStringLiteral("旧书词汇"), at);
    // The header has the same shape as that of the old page info, count at +8 and content from
    // +12, but the groups follow in place and are not reached through positions.
    const std::uint32_t groups = head.u32(8);
    return MakeLine(Line("<h2>旧书:词汇(%d)</h2>", qint32(groups)), 0, 1,
        Table(book, QStringLiteral("旧词汇组"), at + 12, 20, groups,
            [book](qint64 i, const Rec &group, Lines &out) {
                out.push_back(MakeLine(Line("词汇组(%d):起始页=%d;结束页=%d;,词汇数=%d", int(i),
                                           group.i32(4), group.i32(8), group.i32(0)),
                    -1, 1,
                    Table(book, QStringLiteral("旧词汇"), group.u32(12), 24,
                        std::max(0, group.i32(0)), [book](qint64 j, const Rec &word, Lines &words) {
                            NodePtr line = MakeLine(
                                Line("(%d)语音:英文=%d;中文=%d;文本:英文=0x%0x(%d);中文=0x%0x(%d)",
                                    int(j), word.i32(0), word.i32(4), word.u32(8), word.i32(12),
                                    word.u32(16), word.i32(20)));
                            // Each text is an offset with its size 4 bytes behind it: +8 and +12
                            // for English, +16 and +20 for Chinese.
                            const struct
                            {
                                int field;
                                const char *label;
                            } texts[] = { { 8, "英文文本" }, { 16, "中文文本" } };
                            for (const auto &t : texts) {
                                // Skips absent texts before OldText would call them damaged. There
                                // is no upper limit here as there is for outline texts; a long one
                                // is cut by TextAt.
                                if (word.i32(t.field + 4) <= 0)
                                    continue;
                                bool damaged = false;
                                const QString text = OldText(
                                    book, word.u32(t.field), word.i32(t.field + 4), &damaged);
                                Append(*line,
                                    damaged
                                        ? OutOfFile(QString::fromUtf8(t.label), word.u32(t.field))
                                        : MakeLine(QString::fromUtf8(t.label) + u':' + text));
                            }
                            words.push_back(std::move(line));
                        })));
            }));
}

// ---- pages ---------------------------------------------------------------------------

namespace {

void TutorEntryLines(const BookPtr &book, const Rec &entry, Lines &out)
{
    // A negative count gives an empty table, not a huge one.
    const qint64 count = std::max<qint16>(0, entry.i16(18));
    LineGenerator entries = Table(book, QStringLiteral("教辅"), entry.u32(0), 32, count,
        [book](qint64 k, const Rec &tutor, Lines &lines) {
            // Text records are read when this entry is expanded, so opening the special data of an
            // outline does not load the texts below it.
            const qint64 texts = std::max<qint16>(0, tutor.i16(8));
            lines.push_back(MakeLine(
                Line("教辅(%d):DataType=%d;TutorAttr=%d;nTextCount=%d;lTextOffset=0x%0x;"
                     "DataVersion=%d;First=%d;End=%d;LineType=%d",
                    int(k), tutor.i32(0), tutor.i32(16), tutor.i16(8), tutor.u32(4), tutor.i16(14),
                    tutor.i16(10), tutor.i16(12), tutor.i16(20)),
                -1, -1,
                Table(book, QStringLiteral("教辅文本记录"), tutor.u32(4), 32, texts,
                    [book](qint64 t, const Rec &record, Lines &textLines) {
                        if (record.i32(4) <= 0)
                            return;
                        QString text;
                        // Stricter than RecordText: a record that states a size but has no
                        // position counts as damage here, because empty records were already
                        // passed over above.
                        if (!Present(record.u32(0)) || !book->Fits(record.u32(0), record.u32(4))) {
                            textLines.push_back(TextOutOfFile(QStringLiteral("教辅文本"), record));
                            return;
                        }
                        QByteArray bytes;
                        book->Read(record.u32(0),
                            std::min<qint64>(record.u32(4), kLongestShownText), &bytes);
                        // CleanTutorText drops the markers and returns plain text, so it has to be
                        // escaped before it goes into the line.
                        textLines.push_back(MakeLine(Line("教辅文本(%d;lOffset=0x%0x;lSize=%d)=",
                                                         int(t + 1), record.u32(0), record.i32(4))
                                + HtmlEscape(CBookDataTree::CleanTutorText(bytes)),
                            -1, -1));
                    })));
        });
    // The entries belong directly under the line being opened, with no heading of their own, so
    // the generator is run here until it returns false. The large batch size usually makes one
    // pass enough, and the loop covers the rest.
    while (entries(out, 1 << 20)) { }
}

void OutlineSpecialData(const BookPtr &book, const Rec &outline, Lines &out)
{
    Rec entry;
    // The outline holds the position of this record at +112. Bit 0x1000 of its attributes then
    // decides whether there are tutoring entries to open below.
    if (!ReadRec(book, outline.u32(112), 32, &entry)) {
        out.push_back(OutOfFile(QStringLiteral("特殊数据"), outline.u32(112)));
        return;
    }
    const bool tutoring = entry.u32(8) & 0x1000;
    // With an empty generator the line stays without a branch of its own, so other kinds of
    // special data show just these attributes.
    out.push_back(MakeLine(Line("<font color=red>特殊数据</font>:lAttr=0x%0x;nMajor=%d;nMinor=%d",
                               entry.u32(8), entry.i16(16), entry.i16(20)),
        -1, -1,
        tutoring ? Once([book, entry](Lines &lines) { TutorEntryLines(book, entry, lines); })
                 : LineGenerator {}));
}

// One outline: its line (with the special data under it), then its voices
// and texts beside it under the page item.
void OutlineLines(const BookPtr &book, qint64 j, const Rec &o, Lines &out)
{
    QString line
        = Line("<h3>勾勒(%02d)</h3>:勾勒号=<h2>%d.%d</h2>;勾勒属性=0x%08x;扩展属性=0x%08x; "
               "勾勒组号 = %d; 文本数=%d;语音数=%d;坐标=(%d;%d,%d,%d,%d;%d,%d,%d,%d)",
            int(j), o.u16(52), o.u16(54), o.u32(36), o.u32(40), o.i16(116), o.i32(56), o.i32(44),
            o.i16(4), o.i16(6), o.i16(8), o.i16(10), o.i16(12), o.i16(14), o.i16(16), o.i16(18),
            o.i16(20));
    // Decides both on the red text added to the line and on the branch below it, so that the
    // position at +112 is not followed for outlines without special data.
    const bool special = o.u32(40) & kSpecialDataBit;
    if (special)
        line += Line("<font color=red>特殊数据:属性=0x%08x;ma=%d;mi=%d</font>", o.u32(60),
            o.i16(100), o.i16(102));
    // Pushed before the voices and texts, which land in the same list behind it, so they appear
    // beside their outline and before the next one.
    out.push_back(MakeLine(line, -1, 1,
        special ? Once([book, o](Lines &lines) { OutlineSpecialData(book, o, lines); })
                : LineGenerator {}));

    const qint64 voices = o.u16(46);
    if (voices > 0) {
        LineGenerator voiceLines = Table(book, QStringLiteral("勾勒(%1)的语音记录").arg(j),
            o.i32(76), 32, voices, [book](qint64, const Rec &v, Lines &lines) {
                NodePtr voice = MakeLine(Line("语音(属性=0x%0x;扩展名=%s;偏移地址=0x%0x;大小=%d",
                    v.u32(8), v.field(12, 4).constData(), v.u32(0), v.i32(4)));
                // A nonzero value at +20 says that the voice has a text; its number is at +16.
                if (v.u16(20) != 0) {
                    const qint64 id = v.u32(16);
                    Rec record;
                    QString text;
                    // Finds the text by number in the text block: with the block at 0x2000 and
                    // number 5, the record is at 0x2000 + 16 + 160 = 0x20b0. The sum is done in 64
                    // bits so that a large number cannot wrap round to a position inside the file.
                    if (!ReadRec(book, qint64(book->info.lText) + 16 + 32 * id, 32, &record))
                        Append(*voice,
                            OutOfFile(QStringLiteral("文本记录(%1)").arg(id),
                                qint64(book->info.lText) + 16 + 32 * id));
                    else if (RecordText(book, record, &text) == TextState::Damaged)
                        Append(
                            *voice, TextOutOfFile(QStringLiteral("文本记录(%1)").arg(id), record));
                    else
                        Append(*voice, MakeLine(Line("对应的文本(ID = %d): ", qint32(id)) + text));
                }
                lines.push_back(std::move(voice));
            });
        while (voiceLines(out, 1 << 20)) { }
    }
    const qint64 texts = o.u16(58);
    if (texts > 0) {
        LineGenerator textLines = Table(book, QStringLiteral("勾勒(%1)的文本记录").arg(j),
            o.i32(68), 32, texts, [book](qint64 t, const Rec &record, Lines &lines) {
                NodePtr text = MakeLine(Line("文本(属性=0x%0x;偏移=0x%0x;大小=%d;textValue=%d;",
                    record.u32(8), record.u32(0), record.i32(4), record.i32(20)));
                QString shown;
                // Unlike in the text block, an empty record keeps its line here, so the texts
                // listed match the count in the outline.
                if (RecordText(book, record, &shown) == TextState::Damaged)
                    Append(*text, TextOutOfFile(QStringLiteral("文本(%1)").arg(t), record));
                else
                    Append(*text, MakeLine(Line("文本(%d):", int(t)) + shown));
                lines.push_back(std::move(text));
            });
        while (textLines(out, 1 << 20)) { }
    }
}

void QuestionLines(const BookPtr &book, const Rec &e, Lines &out)
{
    // The four tables of a question share one list, so each is run to its end before the next
    // begins; this fixes the order as answers, texts, voices, pictures.
    const auto drain = [&out](LineGenerator generator) {
        while (generator(out, 1 << 20)) { }
    };
    const qint64 position = e.at;
    // The answers are stored right behind the 64-byte question and need no position. The other
    // three tables are found through positions in the record and are skipped when those are
    // absent.
    drain(Table(book, QStringLiteral("答案"), position + 64, 48, e.u16(16),
        [position](qint64 a, const Rec &shape, Lines &lines) {
            lines.push_back(MakeLine(
                Line("0x%0x答案(%d):页码=%d;区域=(%d;%d;%d;%d)", unsigned(position), int(a),
                    shape.i32(0), shape.i16(6), shape.i16(8), shape.i16(10), shape.i16(12))));
        }));
    if (Present(e.u32(20)))
        drain(Table(book, QStringLiteral("测验文本记录"), e.u32(20), 32, e.u16(18),
            [book](qint64 t, const Rec &record, Lines &lines) {
                QString text;
                const TextState state = RecordText(book, record, &text);
                if (state == TextState::Damaged)
                    lines.push_back(TextOutOfFile(QStringLiteral("测验文本(%1)").arg(t), record));
                else if (state == TextState::Shown)
                    lines.push_back(MakeLine(Line("文本(%d)=", int(t)) + text));
            }));
    if (Present(e.u32(0)))
        drain(Table(book, QStringLiteral("测验语音记录"), e.u32(0), 32, e.u16(8),
            [](qint64 v, const Rec &voice, Lines &lines) {
                if (voice.i32(4) > 0)
                    lines.push_back(MakeLine(Line(
                        "语音(%d):属性=0x%08x;扩展名=%s;偏移=0x%08x;大小=%d;", int(v), voice.u32(8),
                        voice.field(12, 4).constData(), voice.u32(0), voice.i32(4))));
            }));
    if (Present(e.u32(12)))
        drain(Table(book, QStringLiteral("测验图片记录"), e.u32(12), 32, e.u16(10),
            [](qint64 p, const Rec &picture, Lines &lines) {
                // Picture records differ from voice records: the extension is at +8 and the
                // attributes are at +16, where a voice has them at +12 and +8.
                if (picture.i32(4) > 0)
                    lines.push_back(MakeLine(Line("图片(%d):属性=0x%08x;扩展名=%s;高宽=(%d,%d);"
                                                  "坐标=(%d,%d);偏移=0x%08x;大小=%d",
                        int(p), picture.u32(16), picture.field(8, 4).constData(), picture.u16(12),
                        picture.u16(14), picture.i16(20), picture.i16(22), picture.u32(0),
                        picture.i32(4))));
            }));
}

NodePtr QuestionArea(const BookPtr &book, const Rec &page)
{
    // Gives a line instead of nothing, so that a page without a quiz can be told from one whose
    // quiz could not be read.
    if (page.i32(52) < 1)
        return MakeLine(QStringLiteral("没有测验"));
    Rec head;
    if (!ReadRec(book, page.u32(52), 32, &head))
        return OutOfFile(QStringLiteral("测验"), page.u32(52));
    // The count opens a 32-byte header, and the table of question positions starts behind the
    // whole header, not behind the count.
    const std::uint32_t count = head.u32(0);
    return MakeLine(Line("测验(新):题数=%d", qint32(count)), -1, 1,
        IndexedTable(book, QStringLiteral("测验"), head.at + 32, 64, count,
            [book](qint64 q, const Rec &e, Lines &out) {
                out.push_back(MakeLine(Line("测验(%d):题型=%d-%d;答案数=%d;文本偏移=0x%08x;"
                                            "文本数=%d;语音偏移=0x%08x;语音数=%d;图片偏移=0x%08x;"
                                            "图片数=%d;",
                                           int(q), e.i32(24), e.u16(28), e.u16(16), e.u32(20),
                                           e.u16(18), e.u32(0), e.u16(8), e.u32(12), e.u16(10)),
                    -1, 1, Once([book, e](Lines &lines) { QuestionLines(book, e, lines); })));
            }));
}

} // namespace

NodePtr ShowPageInfo(const BookPtr &book)
{
    const qint64 at = book->info.lPages;
    Rec head;
    if (!ReadRec(book, at, 16, &head))
        return OutOfFile(QStringLiteral("页面块"), at);
    // The tag stands at +4 here, not at the start. A wrong tag ends the dump of the block, since
    // its count and positions could then be anything.
    if (qstrnicmp(head.b.constData() + 4, "pags", 4) != 0)
        return Damaged(QStringLiteral("页面块(%1)没有pags标记").arg(Hex(at)));
    const std::uint32_t pages = head.u32(12);
    return MakeLine(Line("<h2>页信息(%d)</h2>", qint32(pages)), 0, 1,
        IndexedTable(book, QStringLiteral("页"), at + 16, 64, pages,
            [book](qint64 i, const Rec &page, Lines &out) {
                out.push_back(MakeLine(
                    Line(
                        "<b>页(%d)</b>信息:页码=<font color=red>%d</font>勾勒数=%d;模块=%d;单元=%d;"
                        "课=%d;页属性=0x%0x;扩展属性=0x%0x;勾勒属性或=0x%0x;新测验地址=0x%0x",
                        int(i), page.i32(8), page.i32(28), page.i32(12), page.i32(16), page.i32(20),
                        page.u32(24), page.u32(44), page.u32(48), page.u32(52)),
                    2, 1,
                    Table(book, QStringLiteral("勾勒"), page.at + 64, 128, page.u32(28),
                        [book](qint64 j, const Rec &outline, Lines &lines) {
                            OutlineLines(book, j, outline, lines);
                        })));
                // Every page record that can be read adds two rows, the page and its quiz line.
                // The quiz header is read now for its count; the questions wait until the line is
                // opened.
                out.push_back(QuestionArea(book, page));
            }));
}

} // namespace booktree
