#pragma once

// The ways the program is ended from outside its window, led into the main
// frame's one end (CMainFrame::EndProgram): the desktop session's end, a
// quit event (the session manager's last word, or any sender), SIGTERM,
// SIGHUP and SIGINT.

#include <QObject>

class CMainFrame;
class CTerminationSignals;
class QSessionManager;

class CProgramEnd : public QObject
{
    Q_OBJECT
public:
    // Lives as long as the frame it serves.
    explicit CProgramEnd(CMainFrame &frame);

    // False when the signals could not be taken over (they then end the
    // program as the system does).
    bool WatchesSignals() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnCommitDataRequest(QSessionManager &manager);
    // A signal's end, once no question holds the program.
    void EndWhenFree();

    CMainFrame &m_frame;
    CTerminationSignals *m_signals = nullptr;
};
