#pragma once

// The numbers and texts the progress window shows, kept apart from the
// window so that they can be checked without one.

#include <QString>

// Percentage of position p in [lower, upper], rounded half up; 0 when the
// range is empty. Not clamped: a position past the upper bound gives more
// than 100.
int ProgressPercent(int pos, int lower, int upper);

// "%s [%d%%]" of the caption.
QString ProgressCaption(const QString &caption, int percent);

// Whether enough of the range is done, and over enough time, for the
// average speed so far to say how long the rest takes.
bool CanEstimateRemaining(quint64 elapsedMs, int range, int position);

// "估计剩余时间:  ..." for the time the remaining part of the range takes at
// the average speed so far; the label alone until it can be estimated.
QString RemainingTimeText(quint64 elapsedMs, int range, int position, int percent);
QString RemainingTimeTextForSeconds(unsigned seconds);

// "(已用时间:hh : mm : ss)" of the main frame's half-second tick counter.
QString ElapsedTimeText(int halfSecondTicks);
