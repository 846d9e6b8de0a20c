#pragma once

// SIGTERM, SIGHUP and SIGINT (logout, systemctl, kill, a closed terminal,
// Ctrl+C) as an event of the event loop: the handler only writes the
// signal's number into a pipe, which the loop reads, so the program ends
// through its own close and stores what it keeps, instead of being cut off
// where it stands.
//
// From the first of them until the process is gone, a TERM or HUP that
// comes again (kill run twice, a signal sent to the process group and then
// to the process) is taken into the one end, also once the watching object
// has gone and the program lets go of the rest. A first SIGINT is taken in
// the same way, whatever came before it; a second one ends the program at
// once, as a second Ctrl+C is meant to; SIGKILL always does. An end that has
// not finished some seconds after its signal (the program stuck in a write
// that never returns, or in letting go of what it held) is cut off as the
// signal would have done it. Every other end (the window closed, a quit, the
// session's end) has the same time from the moment it is asked for, its way
// out included, not counting the time a box waits for the author, and is
// cut off with the status the end would have had, its clock running from
// the ask whatever comes after it (a signal included). Every store it had
// not finished then, under way or not yet begun, is named on standard error
// and, where it can still be written, in the log; its unfinished files lose
// their names.

#include <QObject>

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QSocketNotifier;

class CTerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Takes over the signals (one object at a time), except a SIGINT or
    // SIGHUP that the program was started ignoring (a background job of a
    // shell, nohup): that one stays ignored. IsWatching() tells whether it
    // could. endDeadline is how long an end may take after its signal.
    explicit CTerminationSignals(QObject *parent = nullptr,
        std::chrono::milliseconds endDeadline = std::chrono::seconds(30));
    // Gives each signal back what it had before, unless an end is under way
    // (a signal came, or EndFinished was called): then the signals stay taken
    // until the process is gone, as above.
    ~CTerminationSignals() override;

    bool IsWatching() const { return m_notifier != nullptr; }

    // The owner has finished the end (a signal's or its own): its time limit
    // no longer runs, and what comes after is the way out, which has what
    // is left of the end's time (WatchTheWayOut).
    void EndFinished();

    // An end has been asked for (the window closed, a quit, the session's
    // end): its time runs from now, unless an end's time runs already.
    void EndAskedFor();
    // The end asked for has been taken back (the author kept the program,
    // a session's save is over): its time no longer runs. A signal's end is
    // never taken back.
    void EndTakenBack();
    // A box waits for the author during an end asked for: its time stands
    // still until the box has gone. Not after a signal: nobody answers then.
    void WaitForAnswer(bool waiting);

    // Names what the program stores while the object lives, for a cut-off
    // to name it besides the files it is writing (FilesBeingWritten): a
    // store may hang after its file is written (the folder's sync). Its
    // going finishes the store, also one that StoresToCome named.
    class Storing
    {
    public:
        explicit Storing(const QString &what);
        ~Storing();
        Storing(const Storing &) = delete;
        Storing &operator=(const Storing &) = delete;

    private:
        QString m_what;
    };

    // Names, in the order they come, the stores a task means to make before
    // the first of them begins: a cut-off names each that has not finished
    // (its Storing gone), whether under way or not yet begun, after those
    // under way. The object's going drops what is left: the task is over,
    // or taken back.
    class StoresToCome
    {
    public:
        explicit StoresToCome(const QStringList &what);
        ~StoresToCome();
        StoresToCome(const StoresToCome &) = delete;
        StoresToCome &operator=(const StoresToCome &) = delete;
    };

    // Writes a line down where the program keeps its log; given once by the
    // program. Called on the watchdog's thread when an end is cut off, and
    // given a few seconds: the log may hang as the store did.
    static void SetLogWriter(std::function<void(const QString &line)> writer);

    // The process lets go of everything and ends (main() after its event
    // loop), with status: whatever holds it up is cut off once the end's
    // time is up, counted from whichever came first of the end's ask
    // (EndAskedFor, what it spent) and an end signal, whatever came after
    // it; with neither, from now. It is then ended as the first signal
    // would have, or, without one, with status (a signal that comes
    // meanwhile is what it is then ended as). Needs no watcher: a process
    // that never had one is watched with the time a watcher has by
    // default.
    static void WatchTheWayOut(int status = 0);

Q_SIGNALS:
    // On the thread that made the object, once per signal received.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
