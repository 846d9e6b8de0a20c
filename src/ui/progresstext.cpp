#include "ui/progresstext.h"

#include <cstdlib>

int ProgressPercent(int pos, int lower, int upper)
{
    if (lower >= upper)
        return 0;
    return int(double(qint64(pos) - lower) * 100.0 / double(qint64(upper) - lower) + 0.5);
}

QString ProgressCaption(const QString &caption, int percent)
{
    return QStringLiteral("%1 [%2%]").arg(caption, QString::number(percent));
}

namespace {

const QString kEstimateLabel = QStringLiteral("估计剩余时间:");

// The estimate stretches the time taken so far over the whole range, so any
// error in it grows by range / done. From a twentieth of the range on, that
// factor is at most 20, and after three seconds the average has outlived
// the start of the work (opening files, the first ticks of a timer that
// moves the bar twice a second), which would otherwise set the pace. Before
// both, a figure would be mostly noise: minutes foretold for a run that
// ends in two seconds.
constexpr quint64 kMinEstimateMs = 3000;
constexpr qint64 kMinEstimateShare = 20; // one part in 20 of the range

} // namespace

bool CanEstimateRemaining(quint64 elapsedMs, int range, int position)
{
    return range > 0 && elapsedMs >= kMinEstimateMs
        && std::abs(qint64(position)) * kMinEstimateShare >= qint64(range);
}

QString RemainingTimeTextForSeconds(unsigned seconds)
{
    const QString &label = kEstimateLabel;
    const unsigned hours = seconds > 3600 ? seconds / 3600 : 0;
    const unsigned rest = seconds - hours * 3600;
    const unsigned minutes = rest > 60 ? rest / 60 : 0;
    const unsigned restSeconds = rest - minutes * 60;
    if (hours)
        return QStringLiteral("%1  %2 小时 %3 分钟").arg(label).arg(hours).arg(minutes);
    if (minutes)
        return QStringLiteral("%1  %2 分钟 %3 秒").arg(label).arg(minutes).arg(restSeconds);
    return QStringLiteral("%1  %2 秒").arg(label).arg(seconds);
}

QString RemainingTimeText(quint64 elapsedMs, int range, int position, int percent)
{
    if (!CanEstimateRemaining(elapsedMs, range, position))
        return kEstimateLabel;
    unsigned seconds = 0;
    const qint64 absPos = std::abs(qint64(position));
    if (absPos != 0) {
        const double remaining
            = double(elapsedMs) * double(range) / double(absPos) - double(elapsedMs);
        const double s = remaining * 0.001 + 0.5;
        seconds = s > 0 ? unsigned(s) : 0;
    }
    if (seconds == 0 && percent < 100)
        seconds = 1;
    return RemainingTimeTextForSeconds(seconds);
}

QString ElapsedTimeText(int ticks)
{
    const int s = ticks / 2;
    if (s < 60)
        return QStringLiteral("(已用时间:00 : 00 : %1)").arg(s, 2, 10, QChar(u'0'));
    if (s < 3600)
        return QStringLiteral("(已用时间:00 : %1 : %2)")
            .arg(ticks / 120, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("(已用时间:%1 : %2 : %3)")
        .arg(ticks / 7200, 2, 10, QChar(u'0'))
        .arg((s % 3600) / 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}
