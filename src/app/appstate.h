#pragma once

// Program-wide state of the application: the open project, the pages shown,
// and the display settings loaded from the program ini file at start-up and
// written back at a normal exit. User-interface thread only; code run by the
// worker takes a snapshot of what it needs before it starts.

#include "app/keybindings.h"
#include "platform/colorref.h"
#include "project/bookinfo.h"

#include <QList>
#include <QString>

#include <cstdint>

// g_leftPage / g_rightPage when no page is shown.
inline constexpr int kNoPage = int(0xCCCCCCCC);

// User habits, stored whole as [用户习惯] Custom.
struct UserCustom
{
    std::int32_t nSnapOnEdit; // 0 snap edited outlines to the grid, 1 leave them
    std::int32_t nCopyMode; // 0 the keys J, L, I, K copy the last outline; 1 align by dragging
    std::uint8_t reserved[1020];
};
static_assert(sizeof(UserCustom) == 1028);

// The record of the open project.
extern BookInfo g_bookInfo;

// Folder of the open project, ending with '/'; empty until a project is open.
extern QString g_projectFolder;

extern int g_projectKind;
extern bool g_exitToTray;
extern bool g_modified;
extern bool g_projectOpen;
extern bool g_pageOpen;
extern QString g_projectFile;
extern int g_lastPage;
extern int g_leftPage;
extern int g_rightPage;
extern bool g_autoTurnToLeft;
extern bool g_quizTwoPages;
extern bool g_invertOnClickOnly;
extern bool g_warnIntersect;
extern bool g_showOutlineInfoBox;
extern int g_shape;
extern bool g_showLeftPage;
extern bool g_showRightPage;
extern int g_curOutlineRow;
extern int g_uiStyle;
extern bool g_hideSingleTab;
extern int g_editOutlineMode;
extern int g_outlineTextMode;
extern int g_afterGenerate;
extern bool g_zShowsGuideLines;
extern QString g_tutorScriptPath;
extern QString g_tutorSourcePath;
extern UserCustom g_userCustom;
// The book key file ([设置] 书本密钥文件); empty means the default file in
// the program folder's Config/.
extern QString g_bookKeyFile;

// Display settings (all loaded before use).
extern bool g_showGrid;
extern bool g_showCells;
extern bool g_showPageFrame;
extern COLORREF g_gridColor;
extern COLORREF g_cellColor;
extern COLORREF g_pageFrameColor;
extern COLORREF g_fillColor;
extern COLORREF g_penColor;
extern COLORREF
    g_hiddenOutlineColor; // 0xFFFFFFFF (-1 in the ini file): hidden outlines are not drawn
// Colour of the outlines whose pictures have been cut out.
extern COLORREF g_cutOutDoneColor;
extern bool g_showHiddenOutlines;
extern int g_gridWidthUm; // gives g_cellHeight
extern int g_gridHeightUm; // gives g_cellWidth
extern int g_gridWidth; // rows of the standard grid
extern int g_gridHeight; // columns of the standard grid
extern double g_cellWidth; // pixels per grid column, along x
extern double g_cellHeight; // pixels per grid row, along y
extern bool g_gridCompensated;
extern int g_gridLineWidth;
extern int g_cellLineWidth;
extern int g_pageLineWidth;
extern int g_leftBaseX;
extern int g_leftBaseY;
extern int g_rightBaseX;
extern int g_rightBaseY;

// Script rows of the shown pair's "page" and "quiz" sections; -1 none.
extern int g_pageFirstRow;
extern int g_pageQuizRow;

// Key bindings in file or table order; matching walks them in this order.
extern QList<KeyBinding> g_keyBindings;

// Puts every variable above back to its value before the settings are
// loaded (for tests and for a fresh start inside one process).
void ResetApplicationState();
