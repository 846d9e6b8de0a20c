#pragma once

// The markup of a script row's display text and the device bytes it becomes:
// plain characters in code page 936, each marked span framed by control codes
// FF FF xx yy / FF FE xx yy, formatted spans carrying a 32-byte attribute
// block. Markers are recognised at character boundaries only, so a double-
// byte character whose second byte looks like '@' or '&' never opens a span.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

class WarningSink;

struct MarkupPair
{
    const char16_t *szOpen;
    const char16_t *szClose; // nullptr: the marker stands alone
};

// Searched in this order; the index is the pair's code.
extern const std::array<MarkupPair, 6> g_markupPairs;

// Eight little-endian u32 fields emitted inside formatted spans.
struct MarkupAttributes
{
    std::uint32_t dwTextColor = 0;
    std::uint32_t dwBackColor = 0;
    std::uint32_t dwReserved1 = 0;
    std::uint32_t dwFontStyle = 0; // 1 bold, 2 italic, 3 both
    std::uint32_t dwUnderline = 0;
    std::uint32_t dwEmptySpan = 0;
    std::uint32_t dwLineColor = 0;
    std::uint32_t dwReserved2 = 0;

    QByteArray toBytes() const;
};

// Code 0 to 5 of the first pair whose opening marker starts the text, -1.
int FindMarkupPair(QStringView text);

// Appends the device bytes of the text. A polyphone span's body, followed by
// the span's closing code, is put back in front of the rest of the text, so
// markup in the body is compiled and a span opened there may close after the
// polyphone span (its body then holds the closing code). An opening marker
// without its closing marker is reported to the sink (may be null) and copied
// as text.
void CompileMarkupText(QStringView text, QByteArray &bytes, WarningSink *warnings);
