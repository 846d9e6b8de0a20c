#pragma once

// The log commands: show and delete this month's run log, show the open
// book's build log; and what the author is told when a build log cannot be
// written.

#include "base/runlog.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

class CMainFrame;
class CommandRegistry;

class CLogController : public QObject
{
    Q_OBJECT
public:
    explicit CLogController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnViewMonthLog(); // 32896
    void OnDeleteMonthLog(); // 32897
    void OnViewBookLog(); // 32901

    // Shows a log file in the program's own log view (the web-view pane);
    // false when it cannot be read there.
    bool ShowInLogView(const QString &path);
    // The same for a build log, shown from its last run on: after the log of
    // the book on disk, a run that made no book put its lines there, and
    // they are what the author asked to see.
    bool ShowBuildLogInLogView(const QString &path);

    // A build-log line of the project could not be written. Any thread; never
    // waits: the run log, the status bar and a message box hear of it on the
    // user-interface thread, once for each kind of failure in a project;
    // called there, at once, so that it keeps its place among a job's posts.
    // A run that tells of it in its own closing box (toldAtEnd) gets no box
    // here: two boxes would stand one over the other. Once an end of the
    // program has been asked for, the box is written down in the run log in
    // its place (CMainFrame::TellAfterJob): none comes up inside the end.
    void ReportBuildLogFailure(
        const BuildLogStatus &status, const QString &projectFolder, bool toldAtEnd = false);

private:
    CMainFrame &m_frame;
    QMutex m_failuresMutex;
    QString m_failuresProject;
    QSet<int> m_failuresTold;
};
