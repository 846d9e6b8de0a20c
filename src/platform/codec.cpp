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

bool isUtf8Text(QByteArrayView bytes)
{
    if (startsWithUtf8Mark(bytes))
        return true;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    bool wide = false;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length; the second byte's range also
        // shuts out overlong forms, surrogates and values above U+10FFFF.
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
            return false;
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        // Chinese takes three bytes; four-byte characters (emoji and the
        // like) have no code page 936 form and tell nothing.
        wide = wide || length == 3;
        i += length;
    }
    return wide;
}

} // namespace cp936
