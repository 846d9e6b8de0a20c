#pragma once

// A script's text in the forms other editors save it in, for the tests that
// feed those forms to every reader.

#include <QByteArray>
#include <QString>

// The text as UTF-16 with its byte-order mark, in either byte order.
inline QByteArray Utf16WithMark(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}
