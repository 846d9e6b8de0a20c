#pragma once

// A box nobody is there to answer. While the program ends with nobody at
// the screen (a signal, a quit, a session's end that may not ask), no box
// reaches the screen, and a box already up is answered by the end: what the
// box says goes to the monthly run log with the answer taken in its place.
// That answer is the one that changes nothing: 取消 where the box offers it,
// else 否, else 确定. Every such box is written down here, whichever code
// would have shown it.

#include <QList>
#include <QString>

// The answer taken for a box with these buttons (IDOK, IDNO ...); IDCANCEL
// for a box without buttons of its own (a file dialog, a form).
int UnansweredAnswer(const QList<int> &buttons);
// The same for a message box of type (MB_OK, MB_YESNO ...).
int UnansweredAnswerOfType(unsigned type);

// The run log's line: the box's caption and text (with html, the program's
// HTML dialect, shown as the box shows it) and the answer taken. shown: the
// box was on the screen when the end answered it.
QString UnansweredBoxLine(
    const QString &caption, const QString &text, bool html, int answer, bool shown = false);

// For a message box of type that is not shown: writes its line to the
// monthly run log and returns the answer taken.
int WriteDownUnansweredBox(const QString &caption, const QString &text, bool html, unsigned type);
