// The main frame's about box.

#include "app/widgets/aboutdlg.h"
#include "app/widgets/mainframe.h"

void CMainFrame::ConnectAbout()
{
    SetCommandHandler(Cmd::About, [this] {
        CAboutDlg about(this);
        about.exec();
    });
}
