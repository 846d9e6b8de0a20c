#pragma once

// The settings command (32865): runs the settings sheet and makes what the
// author changed take effect at once: the page views redraw with the new
// colours and widths, the grids follow a new pitch, the pane style and tabs
// change, and OK saves the program ini file. Key bindings act from the
// next key press.

#include "app/widgets/propkeybindpage.h"

#include <QObject>

class CMainFrame;
class CommandRegistry;

class CSettingsSheetController : public QObject
{
    Q_OBJECT
public:
    explicit CSettingsSheetController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnOptions(); // 32865

    // The commands the key-binding page offers to bind: those kept off the
    // menus but meant for keys.
    QList<BindableCommand> OfferedCommands() const;

    // A pane alone in its place shows no tab (title) when the setting asks
    // for it.
    void ApplyHideSingleTab();

private:
    struct GridInputs
    {
        int widthUm, heightUm, width, height;
        bool operator==(const GridInputs &) const = default;
    };
    static GridInputs gridInputs();
    // What the pages wrote takes effect on screen.
    void takeEffect(GridInputs &before);
    void scheduleHideSingleTab();

    CMainFrame &m_frame;
    bool m_hideSingleTabPending = false;
};
