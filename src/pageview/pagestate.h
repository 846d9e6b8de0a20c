#pragma once

// Program-wide state of the page view and outline editing, used on the
// user-interface thread only. Work handed to the worker takes copies of what
// it needs.

#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"

// The outline being drawn or edited. Its work-mode field is the program's work
// mode itself: the current outline always carries the current mode.
inline OutlineRecord g_curOutline;

// 0 study, 1 quiz, 2 cut-out: chooses between study and quiz outline files and
// the page view's mouse behaviour.
inline qint32 &g_workMode = g_curOutline.nMode;

enum WorkMode : qint32 {
    StudyMode = 0,
    QuizMode = 1,
    CutOutMode = 2,
};

// The grids of the shown pages: left, then right.
inline PageGrid g_pageGrids[2];
