#pragma once

// Text in memory is QString; the files the devices and the Windows program
// share hold code page 936 bytes. Every conversion between the two goes
// through here, and every byte limit of those files is counted here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace cp936 {

// Encodes to code page 936. Characters the code page lacks become '?'.
QByteArray encode(const QString &text);

// Decodes code page 936 bytes. A byte pair that is no character of the code
// page (a lead byte and any byte but a control byte after it: a GB18030
// four-byte character is two such pairs) decodes to one U+FFFD; so does a
// lead byte before a control byte or at the end.
QString decode(const QByteArray &bytes);
QString decode(const char *bytes, qsizetype size);

// Decodes a zero-terminated field of a fixed-size record (stops at the first
// zero byte or at the end of the field).
QString decodeField(const char *field, qsizetype fieldSize);

// Encodes into a fixed-size field, zero-filled, cut so that it never splits a
// character and always leaves room for the terminating zero.
void encodeField(const QString &text, char *field, qsizetype fieldSize);

// True when every character of the text has a code page 936 form.
bool canEncode(const QString &text);

// Number of code page 936 bytes of the text.
qsizetype byteLength(const QString &text);

// The longest start of the text whose encoding takes at most maxBytes bytes;
// a character is kept whole or dropped whole.
QString truncateToBytes(const QString &text, qsizetype maxBytes);

// The same on encoded bytes: cuts at most maxBytes bytes, stepping back over a
// lead byte whose trail byte would be cut off.
QByteArray truncateBytes(const QByteArray &bytes, qsizetype maxBytes);

// True when the bytes are UTF-8 text rather than code page 936: they begin
// with the UTF-8 byte-order mark, or they are well-formed UTF-8 throughout
// and hold at least one three-byte character. Well-formed alone says
// little: code page 936 Chinese often forms two-byte UTF-8 sequences by
// chance ("一学" is D2 BB D1 A7). Chinese in UTF-8 takes three bytes a
// character, a shape code page 936 text gives only around a rare character
// and only when every other byte of the text fits too; its punctuation
// ("，" is A3 AC) never fits.
bool isUtf8Text(QByteArrayView bytes);

// True when the bytes begin with the UTF-8 byte-order mark.
bool startsWithUtf8Mark(QByteArrayView bytes);

// True when the bytes begin with a UTF-16 byte-order mark, either order
// (FF FE or FE FF); neither is code page 936 text, whose lead bytes stop at
// FE and whose trail bytes never are FF.
bool startsWithUtf16Mark(QByteArrayView bytes);

} // namespace cp936
