/*
 * Holds the single set of program-wide variables for the open project, the pages shown and the
 * display settings, and puts them back to their start values on request. The start values stand
 * twice, once in the definitions and once as assignments in the reset, so a changed default must
 * be changed in both places. Nothing here locks, loads or saves.
 */
#include "app/appstate.h"

#include "platform/savefile.h"

#include <cstring>

BookInfo g_bookInfo;
QString g_projectFolder;

int g_projectKind = kProjectPointReadMachine;
bool g_exitToTray = false;
bool g_modified = false;
bool g_projectOpen = false;
bool g_pageOpen = false;
QString g_projectFile;
int g_lastPage = 0;
// The mark for no page is int(0xCCCCCCCC), which is -858993460 in a 32-bit int. Compare with
// kNoPage, since a test against 0 or -1 would miss it.
int g_leftPage = kNoPage;
int g_rightPage = kNoPage;
bool g_autoTurnToLeft = false;
bool g_quizTwoPages = true;
bool g_invertOnClickOnly = false;
bool g_warnIntersect = true;
bool g_showOutlineInfoBox = true;
int g_shape = 0;
bool g_showLeftPage = false;
bool g_showRightPage = false;
int g_curOutlineRow = -1;
int g_uiStyle = 0;
bool g_hideSingleTab = true;
int g_editOutlineMode = 0;
int g_outlineTextMode = 0;
int g_afterGenerate = 0;
bool g_zShowsGuideLines = true;
QString g_tutorScriptPath;
QString g_tutorSourcePath;
// The empty braces zero the whole record, which selects mode 0 for both habits.
UserCustom g_userCustom {};
QString g_bookKeyFile;

// Zeros here only hold the place until the settings are loaded. Before that, dividing by a cell
// size of 0.0 gives no usable grid position.
bool g_showGrid = false;
bool g_showCells = false;
bool g_showPageFrame = false;
COLORREF g_gridColor = 0;
COLORREF g_cellColor = 0;
COLORREF g_pageFrameColor = 0;
COLORREF g_fillColor = 0;
COLORREF g_penColor = 0;
COLORREF g_hiddenOutlineColor = 0;
COLORREF g_cutOutDoneColor = 0;
bool g_showHiddenOutlines = false;
int g_gridWidthUm = 0;
int g_gridHeightUm = 0;
int g_gridWidth = 0;
int g_gridHeight = 0;
double g_cellWidth = 0.0;
double g_cellHeight = 0.0;
bool g_gridCompensated = false;
int g_gridLineWidth = 0;
int g_cellLineWidth = 0;
int g_pageLineWidth = 0;
int g_leftBaseX = 0;
int g_leftBaseY = 0;
int g_rightBaseX = 0;
int g_rightBaseY = 0;

int g_pageFirstRow = -1;
int g_pageQuizRow = -1;

QList<KeyBinding> g_keyBindings;

// Assigns values without saving anything first: g_modified simply becomes false.
void ResetApplicationState()
{
    g_projectFolder.clear();
    // The write root is set through a call, so clearing the folder string alone would leave it
    // unchanged.
    SetWriteRoot(QString());
    g_projectKind = kProjectPointReadMachine;
    g_exitToTray = false;
    g_modified = false;
    g_projectOpen = false;
    g_pageOpen = false;
    g_projectFile.clear();
    g_lastPage = 0;
    g_leftPage = kNoPage;
    g_rightPage = kNoPage;
    g_autoTurnToLeft = false;
    g_quizTwoPages = true;
    g_invertOnClickOnly = false;
    g_warnIntersect = true;
    g_showOutlineInfoBox = true;
    g_shape = 0;
    g_showLeftPage = false;
    g_showRightPage = false;
    g_curOutlineRow = -1;
    g_uiStyle = 0;
    g_hideSingleTab = true;
    g_editOutlineMode = 0;
    g_outlineTextMode = 0;
    g_afterGenerate = 0;
    g_zShowsGuideLines = true;
    g_tutorScriptPath.clear();
    g_tutorSourcePath.clear();
    // Clearing raw bytes works because the record holds only integers; a QString member would be
    // corrupted by it.
    std::memset(&g_userCustom, 0, sizeof g_userCustom);
    g_bookKeyFile.clear();

    g_showGrid = g_showCells = g_showPageFrame = false;
    g_gridColor = g_cellColor = g_pageFrameColor = g_fillColor = g_penColor = 0;
    g_hiddenOutlineColor = 0;
    g_cutOutDoneColor = 0;
    g_showHiddenOutlines = false;
    g_gridWidthUm = g_gridHeightUm = g_gridWidth = g_gridHeight = 0;
    g_cellWidth = g_cellHeight = 0.0;
    g_gridCompensated = false;
    g_gridLineWidth = g_cellLineWidth = g_pageLineWidth = 0;
    g_leftBaseX = g_leftBaseY = g_rightBaseX = g_rightBaseY = 0;
    g_pageFirstRow = g_pageQuizRow = -1;
    // Leaves no bindings at all, not a default set.
    g_keyBindings.clear();
}
