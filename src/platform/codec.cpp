#include "platform/codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace cp936 {

namespace {
constexpr const char *kCodecName = "windows-936";

bool isLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

// A place where bytes break UTF-8 outweighs this many telling sequences.
constexpr qsizetype kTellingPerBrokenPlace = 3;

bool isTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Opening a converter costs far more than converting a cell; stateless
// converters can be reused, one per thread.
QStringEncoder &encoder()
{
    thread_local QStringEncoder instance(kCodecName, QStringConverter::Flag::Stateless);
    return instance;
}

QStringDecoder &decoder()
{
    thread_local QStringDecoder instance(kCodecName, QStringConverter::Flag::Stateless);
    return instance;
}
} // namespace

QByteArray encode(const QString &text)
{
    return encoder().encode(text);
}

QString decode(const char *bytes, qsizetype size)
{
    if (size <= 0)
        return QString();
    // The converter takes a lead byte whose partner is no trail byte for an
    // unreadable byte alone and reads the partner again as a character of
    // its own: a four-byte GB18030 character (95 34 B2 35) would come out
    // as "\uFFFD4\uFFFD5". The pair is one character of the text, unreadable
    // here, and so one U+FFFD. A control byte after the lead byte is kept: a
    // TAB or a line end is where the text is cut, never inside a character.
    // A lead byte at the very end has no partner; the converter drops it
    // silently, so it is made visible too.
    QString text;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < size) {
        if (!isLeadByte(static_cast<unsigned char>(bytes[i]))) {
            ++i;
            continue;
        }
        const bool paired = i + 1 < size && static_cast<unsigned char>(bytes[i + 1]) >= 0x20;
        if (paired && isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        text += decoder().decode(QByteArrayView(bytes + runStart, i - runStart));
        text += QChar::ReplacementCharacter;
        i += paired ? 2 : 1;
        runStart = i;
    }
    if (runStart < size)
        text += decoder().decode(QByteArrayView(bytes + runStart, size - runStart));
    return text;
}

QString decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QString decodeField(const char *field, qsizetype fieldSize)
{
    return decode(field, qstrnlen(field, size_t(fieldSize)));
}

void encodeField(const QString &text, char *field, qsizetype fieldSize)
{
    if (fieldSize <= 0)
        return;
    std::fill(field, field + fieldSize, '\0');
    const QByteArray bytes = truncateBytes(encode(text), fieldSize - 1);
    std::copy(bytes.cbegin(), bytes.cend(), field);
}

bool canEncode(const QString &text)
{
    // The encoder substitutes '?' silently; a round trip tells.
    return decode(encode(text)) == text;
}

qsizetype byteLength(const QString &text)
{
    return encode(text).size();
}

QByteArray truncateBytes(const QByteArray &bytes, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return QByteArray();
    if (bytes.size() <= maxBytes)
        return bytes;
    // Walk characters from the start: a trail byte can look like a lead byte,
    // so only a forward scan knows where characters begin.
    qsizetype end = 0;
    while (end < maxBytes) {
        const qsizetype width = isLeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return bytes.left(end);
}

QString truncateToBytes(const QString &text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return QString();
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype units = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const qsizetype width = text.at(i).unicode() < 0x80
            ? 1
            : QByteArray(encoder().encode(QStringView(text).mid(i, units))).size();
        if (used + width > maxBytes)
            break;
        used += width;
        i += units;
    }
    return text.left(i);
}

bool startsWithUtf8Mark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

bool startsWithUtf16Mark(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

namespace {

// One step of a walk over UTF-8: a byte below 0x80, a well-formed sequence,
// or the longest start of one that breaks off (its lead byte and the
// continuation bytes that still fit), which is one unreadable place, as a
// decoder shows it with one replacement character.
struct Utf8Step
{
    qsizetype length = 1;
    int sequence = 0; // bytes of a well-formed sequence, 0 when broken or a byte below 0x80
    bool broken = false;
};

Utf8Step utf8Step(const unsigned char *p, qsizetype size)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {};
    // The lead byte gives the length; the second byte's range also shuts
    // out overlong forms, surrogates and values above U+10FFFF.
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { 1, 0, true };
    }
    qsizetype k = 1;
    while (
        k < length && k < size && p[k] >= (k == 1 ? low : 0x80) && p[k] <= (k == 1 ? high : 0xBF))
        ++k;
    if (k < length)
        return { k, 0, true };
    return { length, int(length), false };
}

bool isAsciiLetter(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A two-byte sequence whose second byte is 80-A0 is never a GB2312
// character; in code page 936 it is a character of the traditional area
// (lead bytes C2-DF), so alone it tells nothing. What tells is what it
// decodes to, and where: phonetic symbols, Latin letters with marks and
// Greek letters (U+00C0-U+03FF: ˈ ə ŋ ǎ à π) stand inside words with
// Latin letters ("/ˈæpəl/", "nǐ", "2πr"); traditional characters read as
// such symbols stand among Chinese ("全螢幕模式" is "ȫΞĻģʽ"). C1 controls
// and the letters of Cyrillic, Armenian, Hebrew, Arabic or Syriac ("請"
// is "Ո", "車" "܇") tell nothing of a Chinese book.
bool isPhoneticPair(const unsigned char *p)
{
    if (p[1] > 0xA0)
        return false;
    const unsigned point = unsigned(p[0] & 0x1F) << 6 | unsigned(p[1] & 0x3F);
    return point >= 0xC0 && point <= 0x3FF;
}

} // namespace

bool isUtf8Text(QByteArrayView bytes)
{
    if (startsWithUtf8Mark(bytes))
        return true;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    // Sequences code page 936 text seldom forms, and places that are no
    // UTF-8. A word is a run of Latin letters and bytes above 7F.
    qsizetype telling = 0;
    qsizetype broken = 0;
    qsizetype phoneticInWord = 0;
    bool letterInWord = false;
    for (qsizetype i = 0; i < size;) {
        const Utf8Step step = utf8Step(p + i, size - i);
        if (step.broken) {
            ++broken;
        } else if (step.sequence == 3) {
            // Code page 936 forms one by chance where a character's two
            // bytes and the next one's first fit; that next character's
            // second byte then often falls in 40-7E and reads as an ASCII
            // letter or bracket right after it ("鋼砲" is "䓳h"). UTF-8
            // Chinese is followed by Chinese, punctuation, a TAB.
            if (i + 3 >= size || p[i + 3] < 0x40 || p[i + 3] > 0x7E)
                ++telling;
        } else if (step.sequence == 2 && isPhoneticPair(p + i)) {
            ++phoneticInWord;
        }
        if (step.sequence == 0 && !step.broken && !isAsciiLetter(p[i])) {
            if (letterInWord)
                telling += phoneticInWord;
            phoneticInWord = 0;
            letterInWord = false;
        } else if (isAsciiLetter(p[i])) {
            letterInWord = true;
        }
        i += step.length;
    }
    if (letterInWord)
        telling += phoneticInWord;
    // A few broken places among many telling sequences are damage done to
    // UTF-8 (a byte of another encoding pasted in, a character cut off);
    // code page 936 text breaks UTF-8 at most of its characters.
    return telling > 0 && telling >= kTellingPerBrokenPlace * broken;
}

QList<qsizetype> brokenUtf8Places(QByteArrayView bytes)
{
    QList<qsizetype> places;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = startsWithUtf8Mark(bytes) ? 3 : 0; i < size;) {
        const Utf8Step step = utf8Step(p + i, size - i);
        if (step.broken)
            places << i;
        i += step.length;
    }
    return places;
}

Utf16Order unmarkedUtf16(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    if (size < 2 || size % 2 != 0 || startsWithUtf16Mark(bytes))
        return Utf16Order::None;
    // Every character below U+0100 (the TABs and line ends of every line,
    // Latin letters, digits) has a zero byte, in the same half of its pair.
    qsizetype zeroHigh = 0;
    qsizetype zeroLow = 0;
    for (qsizetype i = 0; i < size; i += 2) {
        const bool first = bytes[i] == '\0';
        const bool second = bytes[i + 1] == '\0';
        if (first && second)
            return Utf16Order::None; // U+0000 is no text
        zeroLow += first ? 1 : 0;
        zeroHigh += second ? 1 : 0;
    }
    const Utf16Order order = zeroHigh >= zeroLow ? Utf16Order::LittleEndian : Utf16Order::BigEndian;
    if (4 * std::max(zeroHigh, zeroLow) < size / 2)
        return Utf16Order::None;
    // Read in that order it is text: no control character but TAB and the
    // line ends, no half of a surrogate pair alone, no noncharacter.
    bool pendingHigh = false;
    for (qsizetype i = 0; i < size; i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const char16_t unit
            = order == Utf16Order::LittleEndian ? char16_t(a | b << 8) : char16_t(b | a << 8);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low != pendingHigh)
            return Utf16Order::None;
        pendingHigh = high;
        const bool control = (unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n')
            || (unit >= 0x7F && unit < 0xA0);
        if (control || unit == 0xFFFE || unit == 0xFFFF)
            return Utf16Order::None;
    }
    return pendingHigh ? Utf16Order::None : order;
}

} // namespace cp936
