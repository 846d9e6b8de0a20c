#pragma once

// Texts shown in a box or a dialog keep to the screen: they wrap at the
// width the screen leaves them, and scroll when they are taller than it
// leaves them. A run of characters without a place to break (a folder
// named with one long word) would otherwise run past that width and off the
// screen: such a run gets zero-width break points, where the layout may
// break it. What the author copies from the text is the text itself,
// without them.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

// The share of the screen's free area a box or a dialog may take, in
// tenths: the rest is left to the window system's frame and title.
inline constexpr int kScreenTenths = 9;

// Where a window of size, wanted with its top left at wanted, goes to lie
// within free, the free area of its screen: as near as it can be.
QPoint KeptOnScreen(const QPoint &wanted, const QSize &size, const QRect &free);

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

// label in an area of parent that scrolls it up and down, without a frame
// or a background of its own: the label shows as it would alone, and its
// copies hold no break point. The caller gives the area its size.
QScrollArea *ScrollingText(QLabel *label, QWidget *parent);
