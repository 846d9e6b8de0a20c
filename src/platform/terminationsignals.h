#pragma once

// SIGTERM, SIGHUP and SIGINT (logout, systemctl, kill, a closed terminal,
// Ctrl+C) as an event of the event loop: the handler only writes the
// signal's number into a pipe, which the loop reads, so the program ends
// through its own close and stores what it keeps, instead of being cut off
// where it stands.
//
// A TERM or HUP that comes again while the end is under way is taken in like
// the first (kill run twice, a signal sent to the process group and then to
// the process): the end goes on. A second SIGINT ends the program at once, as
// a second Ctrl+C is meant to; SIGKILL always does. An end that has not
// finished some seconds after its signal (the program stuck in a write that
// never returns) is cut off as the signal would have done it.

#include <QObject>

class QSocketNotifier;

class CTerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Takes over the signals until destroyed (one object at a time), except
    // a SIGINT or SIGHUP that the program was started ignoring (a background
    // job of a shell, nohup): that one stays ignored. IsWatching() tells
    // whether it could.
    explicit CTerminationSignals(QObject *parent = nullptr);
    // Gives each signal back what it had before.
    ~CTerminationSignals() override;

    bool IsWatching() const { return m_notifier != nullptr; }

    // The owner has finished the end a signal asked for: nothing is cut off
    // any more.
    void EndFinished();

    // How long an end may take after its signal before the program is cut
    // off (milliseconds; tests shorten it).
    static void SetEndDeadline(int milliseconds);
    static int EndDeadline();

Q_SIGNALS:
    // On the thread that made the object, once per signal received.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
