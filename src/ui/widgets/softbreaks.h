#pragma once

// Texts shown in a box or a dialog wrap at the width the screen leaves
// them. A run of characters without a place to break (a folder named with
// one long word) would otherwise run past that width and off the screen:
// such a run gets zero-width break points, where the layout may break it.
// What the author copies from the text is the text itself, without them.

#include <QString>

class QLabel;

inline constexpr char16_t kSoftBreak = 0x200B;

// text with a break point after every character of each run longer than a
// line may hold without a break; other text as it is.
QString WithSoftBreaks(const QString &text);
// The same for rich text: only the text between the tags, never inside a
// tag or an entity, gets break points.
QString HtmlWithSoftBreaks(const QString &html);
// text without the break points WithSoftBreaks put in.
QString WithoutSoftBreaks(QString text);

// While label lives, a copy of its selection (Ctrl+C, its menu, the
// selection the window system pastes with the middle button) holds no break
// point.
void KeepSoftBreaksOutOfCopies(QLabel *label);
