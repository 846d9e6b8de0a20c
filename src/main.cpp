#include "app/widgets/mainapp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    CChineseSystemLocale locale;
    QApplication app(argc, argv);
    locale.Restore();
    CMainApp theApp;
    if (!theApp.InitInstance(QApplication::arguments()))
        return 1;
    return theApp.ExitInstance(app.exec());
}
