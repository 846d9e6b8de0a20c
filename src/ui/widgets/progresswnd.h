#pragma once

// The program's modeless progress pop-up: an optional animation strip, a
// multi-line message, a bar, an optional remaining-time line and Cancel. The
// caption carries the percentage ("%s [%d%%]"). Long loops on the
// user-interface thread drive it directly (SetRange, SetText, StepIt,
// PumpMessages, then read m_bCancelled); work on the worker thread reports
// through CProgressSinkAdapter, which forwards to the window on the
// user-interface thread.

#include "platform/sinks.h"

#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <functional>
#include <vector>

class QProgressBar;
class QPushButton;
class QLabel;

class CProgressWnd : public QWidget
{
    Q_OBJECT
public:
    // owner null: nothing is shown; the operations then only keep their
    // numbers, and pumping still lets events through.
    CProgressWnd(QWidget *owner, const QString &caption, unsigned animationId = 0,
        int animationSize = 50, bool smooth = false);
    ~CProgressWnd() override;

    bool Create(QWidget *owner, const QString &caption, unsigned animationId, bool smooth);
    void SetRange(int lower, int upper, int step = 1);
    int SetPos(int pos);
    // Moves the bar on by times steps; returns the position before.
    int StepIt(int times = 1);
    // The text is taken as it is (callers format it); at most 4,095
    // characters are kept. It is drawn at the next position change.
    void SetText(const QString &text);
    void PumpMessages(bool escCancels = false);
    void Layout(int textLines, int width);
    void Show();
    void Hide();
    void OnCancel();

    // The remaining-time line as it would be drawn now.
    QString EstimateText() const;
    // Counts the elapsed time of the remaining-time line on another steady
    // clock (milliseconds), from now on.
    void SetClock(std::function<qint64()> clock);
    // The message text as it is drawn (the last text set, once shown).
    QString ShownText() const;
    bool IsCreated() const { return m_created; }

    QPointer<QWidget> m_pParent;
    std::atomic_bool m_bCancelled { false };
    bool m_bShowTimeEstimate = false;
    bool m_bFirstShow = true;
    int m_nAnimationSize = 50;
    int m_nPos = 0;
    int m_nPrevPercent = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    int m_nTextLines = 4;
    int m_nPercent = 0;
    QString m_strCaption;
    QString m_strMessage;
    const QString m_strCancel = QStringLiteral("取消 ");
    const QString m_strEstimateLabel = QStringLiteral("估计剩余时间:");

Q_SIGNALS:
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawTexts();

    bool m_created = false;
    bool m_pumpingWithEsc = false;
    std::function<qint64()> m_clock;
    qint64 m_startTick = 0; // on m_clock, at the first show
    QRect m_rcMessage;
    QRect m_rcEstimate;
    QString m_shownText;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_animation = nullptr;
};

// A ProgressSink for work on the worker thread: every call is forwarded to
// the window on the user-interface thread, in the order the calls were made
// (the calls made before the window takes them go together, so a job's many
// steps cost the window little); cancellation is read from an
// atomic flag that the window's Cancel sets. Owned by the code that starts
// the job, so that it outlives the job even when the window goes first.
class CProgressSinkAdapter : public QObject, public ProgressSink
{
    Q_OBJECT
public:
    explicit CProgressSinkAdapter(CProgressWnd *window, QObject *parent = nullptr);
    void setRange(int lower, int upper) override;
    void setText(const QString &text) override;
    void step() override;
    bool isCancelled() const override { return m_cancelled.load(); }
    void cancel() { m_cancelled = true; }

private:
    // A call the window has still to take; steps made one after another are
    // one entry.
    struct Pending
    {
        enum Kind { Range, Text, Steps } kind;
        int first = 0; // the lower bound, or the number of steps
        int second = 0; // the upper bound
        QString text;
    };
    // Queues the call; the first one queued since the window last took
    // them posts the window's take.
    void queue(Pending call);
    void takeQueued();

    QPointer<CProgressWnd> m_window;
    std::atomic_bool m_cancelled { false };
    QMutex m_queueLock;
    std::vector<Pending> m_queued; // in the order they were made
};
