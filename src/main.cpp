#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "base/runlog.h"

#include <QApplication>

#include <X11/ICE/ICElib.h>

#include <csignal>
#include <fcntl.h>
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
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        ::dup2(ends[0], fd);
        ::close(ends[0]);
        silenced = fd;
    }
    WriteMonthlyLog(QStringLiteral("与会话管理器的连接已断开，程序继续运行，不再随会话结束。"));
}

} // namespace

int main(int argc, char *argv[])
{
    // A file grown past the size the system allows this program would end it
    // by a signal, leaving a half-written book; ignored, the write fails and
    // the author is told why.
    std::signal(SIGXFSZ, SIG_IGN);
    IceSetIOErrorHandler(onSessionManagerLost);
    CChineseSystemLocale locale;
    QApplication app(argc, argv);
    locale.Restore();
    CMainApp theApp;
    if (!theApp.InitInstance(QApplication::arguments()))
        return 1;
    // Once the frame has ended the program (whichever way), the event loop
    // ends too: a window hidden in the tray closes without Qt noticing that
    // it was the last one.
    QObject::connect(
        theApp.MainFrame(), &CMainFrame::programEnded, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    return theApp.ExitInstance(app.exec());
}
