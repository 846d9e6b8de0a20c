#include "app/widgets/mainapp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CMainApp theApp;
    if (!theApp.InitInstance(QApplication::arguments()))
        return 1;
    return theApp.ExitInstance(app.exec());
}
