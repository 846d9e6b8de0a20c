#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A file grown past the size the system allows this program would end it
    // by a signal, leaving a half-written book; ignored, the write fails and
    // the author is told why.
    std::signal(SIGXFSZ, SIG_IGN);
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
