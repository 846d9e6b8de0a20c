#pragma once

// Moving the author from page pair to page pair: checking the pair being
// left, finding the new pair's section in the point-read script, loading its
// pictures and outlines, offering back outlines left by a crash, colouring
// the pair's script rows and remembering the page in the project file. The
// main frame's navigation commands are thin entries into this class.

#include "pageview/outlineprompter.h"

#include <QSet>
#include <QString>

struct BookInfo;
class COutlineList;
class CScriptList;

// What navigation reads and changes of the application state. The main
// frame binds the references to its g_ variables; tests bind them to locals.
struct PageNavigationState
{
    int &leftPage;
    int &rightPage;
    bool &showLeft;
    bool &showRight;
    bool &pageOpen;
    int &workMode; // 0 study, 1 quiz, 2 cut-out
    bool &modified;
    int &lastPage;
    int &pageFirstRow; // script row of the pair's "page" section
    int &pageQuizRow; // script row of the pair's "quiz" section
    const bool &projectOpen;
    const bool &autoTurnToLeft;
    const bool &quizTwoPages;
    const QString &projectFolder; // ends with '/'
    const QString &projectFile;
    const BookInfo &book;
};

// The main frame's side of navigation: its questions, its two page views
// and the commands navigation hands on.
class PageNavigatorHost : public OutlinePrompter
{
public:
    // Offers to save changed outlines: IdYes, IdNo or IdCancel.
    virtual int askSaveOutlines() = 0;
    // Asks for a start page again (WM_CHOOSE_START_PAGE with lParam); must
    // not run the dialog before the current navigation has returned.
    virtual void chooseStartPage(int lParam) = 0;
    // Loads the pair into the page view without and into the compensated
    // view with grid compensation; the first view's result.
    virtual int loadPages(int leftPage, int rightPage) = 0;
    // Both views add the facing page of a single shown page.
    virtual void loadCompanionPages() = 0;
    // pane: an Indicator id of app/commands.h.
    virtual void setStatusText(int pane, const QString &text) = 0;
    virtual QString statusText(int pane) const = 0;
    virtual void removeAllToolTips() { }
    virtual void showNextOutlineInfo() { }
    // Drops the page view's unfinished move or resize.
    virtual void dropPendingEdit() { }
    // A pair has been opened: it is the one on show.
    virtual void pairOpened() { }
    // When the outline file has a recovery copy left by a crash, offers to
    // restore it.
    virtual void recoverOutlineFile(const QString &outlinePath) = 0;
    virtual void openProject() = 0;
    // The hook-page dialog over the script's page range; true when closed
    // with OK, the entered page in page.
    virtual bool runHookPageDialog(int firstPage, int lastPage, int startPage, int *page) = 0;
};

class CPageNavigator
{
public:
    CPageNavigator(CScriptList &script, COutlineList &outlines, PageNavigationState &state,
        PageNavigatorHost &host);

    // Opens the pair; false when refused or not found.
    bool GoToPage(int nLeft, int nRight);
    // Appends the outlines of one page to the outline list; false when the
    // page has no outline file.
    bool LoadPageOutlines(int page, int mode, bool clearFirst);
    // The side of a page: true when its side equals the first page's.
    bool GetPageSide(int page, bool firstPageLeft) const;

    void OnPageBack();
    void OnPageForward();
    void OnGoToPage();
    // Why a page typed as the start of a pair cannot be opened: no "page" or
    // "quiz" section of the script names it, or it lies before the script's
    // first page. "" when it can be.
    QString WhyNoStartPage(int page) const;
    // The page the hook-page dialog offers: the left page (the right one
    // when there is none), else the script's first page.
    int SuggestedStartPage() const;
    // Whether the previous (forward false) or next page command leads
    // anywhere: the commands are disabled at the ends of the book. True
    // without an open project, where they open one.
    bool CanStep(bool forward) const;

    // The page of the next quiz after page's own that way, NO_PAGE when
    // there is none. Front-matter pages are negative, so "no page" is never
    // -1. From NO_PAGE the search takes every quiz.
    int FindNextQuizPage(int page, bool forward) const;
    // The nearest page with cut-outs at page or beyond it that way (every
    // page from NO_PAGE); NO_PAGE when there is none.
    int FindNextCutoutPage(int page, bool forward) const;

    // The last section search named one page only.
    bool IsSinglePageRef() const { return m_bSinglePageRef; }

private:
    bool checkPairBeingLeft();
    // The status text for a page whose picture did not open on its side,
    // naming the file looked for when there is none.
    QString whyNoPicture(int page, bool left) const;
    void colourSectionRows(int sectionRow);
    void step(bool forward);
    // The pair a page turn asks for; false when there is none to ask for.
    bool stepTarget(bool forward, int *left, int *right) const;
    // The pair a page turn opens: the one stepTarget asks for, or when that
    // one cannot be opened, the nearest beyond it that way that can. False
    // when none can; why (may be null) then says why the one asked for is
    // refused ("" when there was none to ask for), and left and right hold
    // it.
    bool openingTarget(bool forward, int *left, int *right, QString *why) const;
    // Where a quiz turn that way starts (exclusive): the page on show; with
    // none on show, before every page forward and at page 1 back, so that a
    // turn back reaches the front matter.
    int quizTurnStart(bool forward) const;
    // The quiz page nearest beyond from (exclusive; every page from "no
    // page") that way that opens; "no page" when none does.
    int nearestOpeningQuizPage(int from, bool forward) const;
    // The nearest page beyond page in that direction that a "page" section
    // of the script names; "no page" when none does.
    int nearestScriptPage(int page, bool forward) const;
    // Why GoToPage would refuse the pair without asking anything ("" when
    // it would open it).
    QString whyNotOpen(int nLeft, int nRight) const;
    int ask(const QString &text, unsigned type, const QString &caption);
    // True the first time a file's problem (a damaged outline file, a
    // project file that refuses the page) is met since the project was
    // opened.
    bool firstReportOfOpening(const QString &path);

    CScriptList &m_script;
    COutlineList &m_outlines;
    PageNavigationState &m_state;
    PageNavigatorHost &m_host;
    bool m_bSinglePageRef = false;
    QSet<QString> m_reportedFiles;
    int m_reportsOpening = -1;
    // The status text last given about pictures that did not open; the next
    // pair that opens takes it away unless another message came since.
    QString m_pictureMessage;
};
