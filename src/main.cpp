#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/programend.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "platform/programfolder.h"
#include "platform/terminationsignals.h"

#include <QApplication>

#include <X11/ICE/ICElib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace {

// The desktop session's manager went away (it crashed, was killed, or its
// connection broke). That is no request to end: the program goes on without
// a session, as desktop programs do. The library's own handler would end the
// program on the spot, storing nothing and leaving a run's files half made.
void onSessionManagerLost(IceConn connection)
{
    static int silenced = -1;
    const int fd = IceConnectionNumber(connection);
    if (fd < 0 || fd == silenced)
        return;
    // The dead connection's socket becomes the read end of a pipe that stays
    // empty: the event loop's watch on it never fires again (a closed socket
    // would wake it for ever), and what is still written to it fails at once.
    // The pipe's write end is left open on purpose for the rest of the run:
    // closed, it would make the read end report its end at every look, and
    // the watch would fire for ever again.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        ::dup2(ends[0], fd);
        ::close(ends[0]);
        silenced = fd;
    }
    WriteMonthlyLog(QStringLiteral("与会话管理器的连接已断开，程序继续运行，不再随会话结束。"));
}

// Qt's display platform ends the process with exit(1) when its connection
// to the display server breaks (the server was killed, a logout took it
// down before its programs, a remote display dropped); the call comes from
// deep inside the library (its event loop), and so does Xlib's handler of a
// broken connection, on whichever thread found the break (another thread's
// exit is below). exit() would store nothing, leave a running F5's
// unfinished book and the run's settings folder behind, and take down the
// objects of static lifetime under a program that still runs.
//
// The objects of thread storage of the thread that calls exit() are
// destroyed first, before anything of static lifetime and before the
// functions given to atexit; of those, the one made last goes first. This
// one is made on the main thread once the frame runs (after the objects of
// thread storage that the program's own code keeps, which its end still
// uses). Destroyed while the program still runs, it takes the program's end
// there, the same end a SIGTERM takes, only without a display; then the
// process ends with the status the library gave (1), leaving nothing more to
// the objects of static lifetime. The end has the time every end has
// (CTerminationSignals): what hangs in it (a write that never returns) is
// cut off then, with the same status.
class ProgramRun
{
public:
    enum class Stage {
        Running, // the event loop runs the frame
        LettingGo, // the frame's end is done; what it held is let go
        Done, // main() ends the process itself
    };

    ~ProgramRun()
    {
        if (stage == Stage::Done)
            return;
        CProgramEnd::EndForLostDisplay(
            stage == Stage::Running && app && *app ? (*app)->MainFrame() : nullptr);
        // The frame and the run's settings folder go as at every end. A
        // window on show (a dialog whose loop found the break) lives further
        // down this thread's stack, not in the frame: the frame must not
        // delete it.
        if (app && *app) {
            if (CMainFrame *frame = (*app)->MainFrame()) {
                const auto widgets = frame->findChildren<QWidget *>();
                for (QWidget *widget : widgets) {
                    if (widget->isWindow())
                        widget->setParent(nullptr);
                }
            }
            app->reset();
        }
        std::fflush(nullptr);
        ::_exit(1);
    }

    // The program, while main() holds it.
    std::unique_ptr<CMainApp> *app = nullptr;
    Stage stage = Stage::Running;
};

thread_local ProgramRun t_run;
pthread_t g_mainThread;
std::atomic_bool g_endedElsewhere { false };

// A library's exit() on another thread runs the functions given to atexit
// there, while the main thread goes on with the program's objects, which
// only it may touch. That thread waits here for good; the main thread is
// asked to end as a SIGTERM asks it, or finds the broken connection itself
// and comes to its own exit(), which ends the process.
void onExitElsewhere()
{
    if (::pthread_equal(::pthread_self(), g_mainThread))
        return;
    g_endedElsewhere = true;
    ::kill(::getpid(), SIGTERM);
    for (;;)
        ::pause();
}

int runProgram(int argc, char *argv[])
{
    CChineseSystemLocale locale;
    // Before Qt starts: its own start looks for folders below the home too,
    // which without $HOME would be in the root folder.
    UseAccountHomeWhereUnset();
    QApplication app(argc, argv);
    locale.Restore();
    auto theApp = std::make_unique<CMainApp>();
    if (!theApp->InitInstance(QApplication::arguments()))
        return 1;
    // Once the frame has ended the program (whichever way), the event loop
    // ends too: a window hidden in the tray closes without Qt noticing that
    // it was the last one.
    QObject::connect(
        theApp->MainFrame(), &CMainFrame::programEnded, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    ProgramRun &run = t_run;
    run.app = &theApp;
    // Given again: what the start made of static lifetime (registered since
    // main() gave it) goes after it too. Objects of static lifetime first
    // made while the program runs are still taken down before it.
    std::atexit(onExitElsewhere);
    const int status = app.exec();
    run.stage = ProgramRun::Stage::LettingGo;
    // Every end includes letting go of everything: the cut-off holds until
    // the process is gone.
    CTerminationSignals::WatchTheWayOut(g_endedElsewhere ? 1 : status);
    const int code = theApp->ExitInstance(status);
    // Reset here, not by leaving the scope: the pointer is null while the
    // program goes, so that an exit() meanwhile finds nothing to end twice.
    theApp.reset();
    run.app = nullptr;
    const int result = g_endedElsewhere ? 1 : code;
    // A job left behind may still run, or wake (a write that returns at
    // last), and go on using what the rest of the way out would take down:
    // the objects of static lifetime, and the leak check of a sanitized
    // build, which would wait for the job's threads. Everything the program
    // keeps is stored by now.
    if (IsJobLeftBehind()) {
        std::fflush(nullptr);
        ::_exit(result);
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // A file grown past the size the system allows this program would end it
    // by a signal, leaving a half-written book; ignored, the write fails and
    // the author is told why.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before anything is made that a library's exit() on another thread could
    // take down under the main thread: the display may break while the
    // program starts.
    g_mainThread = ::pthread_self();
    std::atexit(onExitElsewhere);
    // An end cut off for taking too long names what it was storing in the
    // log too, where that can still be written.
    CTerminationSignals::SetLogWriter([](const QString &line) { WriteMonthlyLog(line); });
    IceSetIOErrorHandler(onSessionManagerLost);
    const int code = runProgram(argc, argv);
    t_run.stage = ProgramRun::Stage::Done;
    return code;
}
