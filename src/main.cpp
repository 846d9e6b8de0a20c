#include "platform/programfolder.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    InitCoreResources();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    window.showMaximized();
    return app.exec();
}
