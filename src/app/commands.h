#pragma once

// Every command of the main frame, with the number that Config/keybind.kbd
// and the Windows program's resources use, its menu text and where it
// appears. The frame builds one QAction per entry; a command whose handler
// has not been connected stays visible and disabled.

#include <QList>
#include <QString>

enum class CommandPlace {
    FileMenu,
    EditMenu, // outline drawing and editing
    ViewMenu,
    ScriptMenu,
    SettingsMenu,
    ToolsMenu,
    HelpMenu,
    ScriptListPopup, // context menu 186
    OutlineListPopup, // context menu 190
    PlaylistPopup, // context menu 185
    TrayPopup, // context menu 188
    PageViewPopup,
    Hidden, // reached by keys and toolbar only
};

struct CommandInfo
{
    int id;
    QString text; // menu text; "\t" separates the shown key
    CommandPlace place;
    bool separatorBefore = false;
};

// Command ids used by the frame itself.
namespace Cmd {
inline constexpr int FileOpen
    = 32772,
    NewBook = 32776, ModifyBook = 32777, SaveOutlines = 32779, AnalyseScript = 32780,
    GenerateBook = 32781, BrowseProject = 32783, SaveParsedScriptAs = 32784, Exit = 32787,
    ParseScript = 32807,
    ShapeRectangle = 32811, ShapeEllipse = 32812, ShapePolygon = 32813, Help = 32816,
    ShapeTriangle = 32817, ZoomActual = 32833, ZoomIn = 32834, ZoomOut = 32835, HookScript = 32853,
    PagePrev = 32867, PageNext = 32868, PageGoTo = 32869, ScriptGoToPage = 32874, ModeStudy = 32877,
    ModeQuiz = 32878, ViewMonthLog = 32896, DeleteMonthLog = 32897, ViewBookLog = 32901,
    RotateClockwise = 32913, RotateAnticlockwise = 32914, TrayShow = 32933, TrayExit = 32934,
    RecentFirst = 32957, RecentLast = 32961, RecentClear = 32962, ModeCutOut = 32963,
    ShowNextOutlinePane = 32974, ToggleMenuBar = 32976, FullScreen = 32977, HookTutorScript = 32978,
    ToggleToolBar = 59392, ToggleStatusBar = 59393, About = 57664;
}

const QList<CommandInfo> &CommandTable();
const CommandInfo *FindCommand(int id);

// Toolbar 128: command ids in order, 0 for a separator, and the captions.
struct ToolbarButton
{
    int id;
    QString caption;
};
const QList<ToolbarButton> &ToolbarButtons();

// Status-bar indicators in their order, with their first texts.
struct StatusPane
{
    int id;
    QString text;
};
namespace Indicator {
inline constexpr int Project = 59142, Point = 59143, Page = 59144, Mode = 59145, Shape = 59146,
                     Ready = 59147, Message = 59148, Version = 59149, Centre = 59150;
}
const QList<StatusPane> &StatusPanes();
