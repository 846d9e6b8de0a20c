#pragma once

// The program's own pictures, drawn in code: the window and tray icon, the
// splash and the toolbar buttons (40 x 40).

#include <QIcon>
#include <QPixmap>

QIcon AppIcon();
QPixmap SplashPixmap();
// The toolbar picture of a command; a null icon when it has none.
QIcon ToolbarIcon(int commandId);
