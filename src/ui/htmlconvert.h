#pragma once

// The program's messages and reports are written in a small HTML dialect:
// "<br>", "<font color=0x..>" with Windows COLORREF values (0x00BBGGRR),
// CSS "color:0x..", "<h2>", "<a href>", tables and "<icon ...>". This is the
// one place where that dialect becomes Qt rich text. Anything taken from
// data (file names, script cells) must go through HtmlEscape before it is put
// into such a text.

#include "platform/colorref.h"

#include <QString>

// "#rrggbb" of a COLORREF.
QString HtmlColor(COLORREF value);

// Escapes &, <, >, " and ' so that the text shows as it is.
QString HtmlEscape(const QString &text);

// Converts the dialect to Qt rich text: COLORREF colours in font and style
// attributes become "#rrggbb"; "<icon ...>" becomes an image of the program's
// resources when it names one ("<icon name=warning>"), else it is dropped;
// everything else is kept as Qt understands it.
QString ConvertHtmlDialect(const QString &html);
