#pragma once

// The ways the program is ended from outside its window, led into the main
// frame's one end (CMainFrame::EndProgram): the desktop session's end, a
// quit event (the session manager's last word, or any sender), SIGTERM,
// SIGHUP and SIGINT.

#include "platform/terminationsignals.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class CMainFrame;
class QDialog;
class QSessionManager;

class CProgramEnd : public QObject
{
    Q_OBJECT
public:
    // Lives as long as the frame it serves. endDeadline: how long an end
    // may take (CTerminationSignals).
    explicit CProgramEnd(
        CMainFrame &frame, std::chrono::milliseconds endDeadline = std::chrono::seconds(30));

    // False when the signals could not be taken over (they then end the
    // program as the system does).
    bool WatchesSignals() const;

    // The end of a program that can no longer go back to its event loop
    // (its display is gone): the same end a signal takes, with every box on
    // the screen answered as nobody's answer goes and written down once,
    // here and now, since the callers of those boxes never go on. Nothing
    // of the end reaches the display (LeaveTheDisplay).
    void EndWhereItStands();

    // The display is gone (main() finds it so): the program ends where it
    // stands, as EndWhereItStands, also when the frame has no CProgramEnd
    // (frame null: there is none, or it has ended already); what the
    // program still holds is then let go without a display.
    static void EndForLostDisplay(CMainFrame *frame);

    // The program's windows leave a display that is gone: what the end still
    // changes on them (a progress window's title as a job's last steps
    // arrive, the cursor put back) then stays in the program. Under Qt's X11
    // platform such a change goes through Xlib, whose handler of the broken
    // connection calls exit() once more; inside the end, which runs inside
    // the exit() of the library that found the break, that second exit
    // would take down what the end uses and end the process before anything
    // is stored. The windows themselves stay until they are deleted.
    static void LeaveTheDisplay();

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
    // A box came up (shown) or went while an end asked for is timed: the
    // end's time stands still while one that waits for the author is up.
    void NoteBox(QDialog *box, bool shown);
    void ForgetBox(const QDialog *box);

    CMainFrame &m_frame;
    CTerminationSignals *m_signals = nullptr;
    // The box answered last, while the end waits for it to go.
    QPointer<QDialog> m_waitingFor;
    QMetaObject::Connection m_boxGone;
    // The boxes up that wait for the author during a timed end.
    QList<const QDialog *> m_awaitingAnswer;
    // From the moment an end is asked for until it is taken back, the
    // stores it means to make: a cut-off names those not made.
    std::unique_ptr<CTerminationSignals::StoresToCome> m_storesToCome;
};
