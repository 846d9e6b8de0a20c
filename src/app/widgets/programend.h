#pragma once

// The ways the program is ended from outside its window, led into the main
// frame's one end (CMainFrame::EndProgram): the desktop session's end, a
// quit event (the session manager's last word, or any sender), SIGTERM,
// SIGHUP and SIGINT.

#include <QObject>
#include <QPointer>

class CMainFrame;
class CTerminationSignals;
class QDialog;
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

    // The end of a program that can no longer go back to its event loop
    // (its display is gone): the same end a signal takes, with every box on
    // the screen answered as nobody's answer goes and written down once,
    // here and now, since the callers of those boxes never go on.
    void EndWhereItStands();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnCommitDataRequest(QSessionManager &manager);
    // A signal's end, once no question holds the program.
    void EndWhenFree();
    // EndWhenFree once box has gone (hidden or destroyed).
    void LookAgainWhenGone(QDialog *box);
    // Answers every box on the screen but except as nobody's answer goes.
    void AnswerBoxesOnShow(const QDialog *except);

    CMainFrame &m_frame;
    CTerminationSignals *m_signals = nullptr;
    // The box answered last, while the end waits for it to go.
    QPointer<QDialog> m_waitingFor;
    QMetaObject::Connection m_boxGone;
};
