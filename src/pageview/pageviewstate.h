#pragma once

// What a page view draws with and the page pair it shows. The view belongs to
// a window that keeps these as its own settings and state; the view reads them
// at every load and paint and writes back the pair it ends up showing, so it
// never depends on where its owner keeps them.

#include "pageview/outlinepainter.h"
#include "pageview/pagegrid.h"
#include "pageview/pagepictures.h"

#include <QString>

class PageViewState
{
public:
    virtual ~PageViewState() = default;

    // Colours, line widths, display switches, grid pitches and book layout.
    virtual OutlineDisplaySettings DisplaySettings() const = 0;
    // The book fields the grid compensation reads.
    virtual GridBookFields GridBook() const = 0;
    // The open project's folder, ending with '/'; "" when none is open.
    virtual QString ProjectFolder() const = 0;
    virtual PagePairState PagePair() const = 0;
    virtual void SetPagePair(const PagePairState &pair) = 0;
    // The outline list's current row, drawn as the current outline; -1 none.
    virtual int CurrentOutlineRow() const = 0;
    // False when outline texts are shown elsewhere than as a tip in the view.
    virtual bool ShowsOutlineTips() const = 0;
};

// Plain values: the state of a view whose owner gives none.
class PageViewValues : public PageViewState
{
public:
    OutlineDisplaySettings display;
    GridBookFields book;
    QString projectFolder;
    PagePairState pair;
    int curOutlineRow = -1;
    bool showTips = true;

    OutlineDisplaySettings DisplaySettings() const override { return display; }
    GridBookFields GridBook() const override { return book; }
    QString ProjectFolder() const override { return projectFolder; }
    PagePairState PagePair() const override { return pair; }
    void SetPagePair(const PagePairState &value) override { pair = value; }
    int CurrentOutlineRow() const override { return curOutlineRow; }
    bool ShowsOutlineTips() const override { return showTips; }
};
