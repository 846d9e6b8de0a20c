#pragma once

// Text in memory is QString; the files the devices and the Windows program
// share hold code page 936 bytes. Every conversion between the two goes
// through here, and every byte limit of those files is counted here.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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
// with the UTF-8 byte-order mark, or they hold sequences that code page 936
// text seldom forms and few places that are no UTF-8. Well-formed alone
// says little: code page 936 Chinese often forms two-byte UTF-8 sequences
// by chance ("一学" is D2 BB D1 A7, "café" in UTF-8 reads as "caf茅"), and
// traditional characters do so throughout ("全螢幕模式" reads as "ȫΞĻģʽ").
// What tells is a three-byte sequence (Chinese in UTF-8) not followed at
// once by a byte 40-7E, which code page 936 gives only around a rare
// character, mostly with its next character's second byte read as an ASCII
// letter after it; and a two-byte one whose second byte is 80-A0 decoding
// to a phonetic symbol, a Latin letter with marks or a Greek letter inside
// a word with a Latin letter ("/ˈæpəl/", "nǐ"). A text holding telling
// sequences at least three times as often as places that break UTF-8 is
// UTF-8 with damage (a byte of another encoding pasted in, a character cut
// off): code page 936 Chinese breaks UTF-8 at most of its characters. What
// the bytes cannot tell: UTF-8 without Chinese and without such phonetic
// words ("café", "/ɔː/", Cyrillic) reads as code page 936, and code page 936
// text whose every character happens to form telling sequences is taken for
// UTF-8.
bool isUtf8Text(QByteArrayView bytes);

// Where the bytes break UTF-8: the offset of each place (a byte that begins
// no sequence, or a sequence cut off, one place however many of its bytes
// there are); a leading byte-order mark is no place.
QList<qsizetype> brokenUtf8Places(QByteArrayView bytes);

// The byte order of UTF-16 text without a byte-order mark, None for bytes
// that are not: an even count, a zero byte in the same half of at least a
// quarter of the pairs (every character below U+0100, the TABs and line
// ends among them), no pair 00 00, and read in that order no control
// character (C0 or C1) but TAB and line ends and no half of a surrogate pair alone.
// Code page 936 text holds no zero byte at all.
enum class Utf16Order { None, LittleEndian, BigEndian };
Utf16Order unmarkedUtf16(QByteArrayView bytes);

// True when the bytes begin with the UTF-8 byte-order mark.
bool startsWithUtf8Mark(QByteArrayView bytes);

// True when the bytes begin with a UTF-16 byte-order mark, either order
// (FF FE or FE FF); neither is code page 936 text, whose lead bytes stop at
// FE and whose trail bytes never are FF.
bool startsWithUtf16Mark(QByteArrayView bytes);

} // namespace cp936
