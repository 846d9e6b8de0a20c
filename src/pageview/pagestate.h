#pragma once

// Program-wide state of the page view and outline editing, used on the
// user-interface thread only. Work handed to the worker takes copies of what
// it needs.

#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"

// The outline being drawn or edited.
inline OutlineRecord g_curOutline;

// 0 study, 1 quiz, 2 cut-out: chooses between study and quiz outline files and
// the page view's mouse behaviour. A variable of its own: an outline record
// loaded into g_curOutline (from a list row or a dialog) must never change the
// program's mode. Whoever stores g_curOutline stamps its mode field with
// CurrentOutlineWithMode().
inline qint32 g_workMode = 0;

enum WorkMode : qint32 {
    StudyMode = 0,
    QuizMode = 1,
    CutOutMode = 2,
};

// g_curOutline as it is stored: its work-mode field holds the program's mode.
inline OutlineRecord CurrentOutlineWithMode()
{
    OutlineRecord record = g_curOutline;
    record.nMode = g_workMode;
    return record;
}

// The grids of the shown pages: left, then right.
inline PageGrid g_pageGrids[2];
