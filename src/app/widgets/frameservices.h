/*
 * Each class implements an interface that another part of the program calls, so that part can
 * reach the main window's services through virtual methods. Three of them hold a reference to the
 * frame, which must outlive them. The page view state holds no frame and no data of its own: it
 * works directly on the global application state.
 */
#pragma once

// The main frame's side of the project commands, the outline saver and the
// page navigator and the page views: small adapters that turn their questions and requests into
// the frame's panes, dialogs, status bar and commands.

#include "app/pagenavigator.h"
#include "app/widgets/projectcontroller.h"
#include "pageview/outlinesaver.h"
#include "pageview/pageviewstate.h"

// A forward declaration is enough because only references to the frame appear here; the bodies
// that use its members are in the source file.
class CMainFrame;

class FrameProjectServices : public ProjectFrameServices
{
public:
    explicit FrameProjectServices(CMainFrame &frame)
        : m_frame(frame)
    { }

    QWidget *FrameWindow() override;
    // False means the user cancelled and the caller's action should stop.
    bool AskSaveOutlines() override;
    void SetStatusText(int indicator, const QString &text) override;
    void SetFrameTitle(const QString &title) override;
    void ShowPaneTab(int controlId) override;
    void ResetTotalsPair() override;
    void TakeScriptFile(ScriptFileContent script) override;
    QStringList LoadTutorScript(const QString &path) override;
    void ClearTutorScriptRows() override;
    void LoadBookData(const QString &path) override;
    bool OpenFolderInFileManager(const QString &folder) override;
    bool EndAskedFor() override;

private:
    CMainFrame &m_frame;
};

// The saver asks for its context through this class, and the answer is built anew on each call
// from the current mode, pages and view.
class FrameOutlineHost : public OutlineSaveHost
{
public:
    explicit FrameOutlineHost(CMainFrame &frame)
        : m_frame(frame)
    { }

    int showMessage(const QString &text, unsigned type, const QString &caption, bool html) override;
    OutlineSaveContext saveContext() override;
    void commitPendingEdit() override;
    void setStatusText(const QString &text) override;
    bool anyoneToAsk() override;

private:
    CMainFrame &m_frame;
};

class FrameNavigatorHost : public PageNavigatorHost
{
public:
    explicit FrameNavigatorHost(CMainFrame &frame);

    int showMessage(const QString &text, unsigned type, const QString &caption, bool html) override;
    int askSaveOutlines() override;
    void chooseStartPage(int lParam) override;
    // Returns the main view's load code, even when a second view loads too.
    int loadPages(int leftPage, int rightPage) override;
    void loadCompanionPages() override;
    void setStatusText(int pane, const QString &text) override;
    QString statusText(int pane) const override;
    void removeAllToolTips() override;
    void showNextOutlineInfo() override;
    void dropPendingEdit() override;
    void pairOpened() override;
    void recoverOutlineFile(const QString &outlinePath) override;
    void openProject() override;
    bool runHookPageDialog(int firstPage, int lastPage, int startPage, int *page) override;

    // The navigation's view of the application state.
    PageNavigationState &State() { return m_state; }

private:
    CMainFrame &m_frame;
    // State() hands this out as a non-const reference, so callers work on this object and not on a
    // copy. It therefore has to live as long as the navigator that uses it.
    PageNavigationState m_state;
};

// The page views' settings and shown pair, kept in the application state.
class FramePageViewState : public PageViewState
{
public:
    OutlineDisplaySettings DisplaySettings() const override;
    GridBookFields GridBook() const override;
    QString ProjectFolder() const override;
    PagePairState PagePair() const override;
    void SetPagePair(const PagePairState &pair) override;
    int CurrentOutlineRow() const override;
    bool ShowsOutlineTips() const override;
};
