#pragma once

// SIGTERM and SIGINT (logout, systemctl, kill, Ctrl+C in a terminal) as an
// event of the event loop: the handler only writes the signal's number into
// a pipe, which the loop reads, so the program ends through its own close
// and stores what it keeps, instead of being cut off where it stands.

#include <QObject>

class QSocketNotifier;

class CTerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Takes over SIGTERM and SIGINT until destroyed (one object at a time);
    // IsWatching() tells whether it could.
    explicit CTerminationSignals(QObject *parent = nullptr);
    ~CTerminationSignals() override;

    bool IsWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // On the thread that made the object, once per signal received.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
