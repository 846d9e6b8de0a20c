#pragma once

// Drawing and editing outlines in the main frame's two page views: each view
// gets an editor whose host is the frame (its message box, the region
// dialog, the status bar, the outline list's selection, the auto-save), the
// view's menu 187 with its commands, and the frame's messages for undoing an
// inserted outline, copying the last one beside itself and tilting the
// current one.

#include <QObject>
#include <QPointer>

#include <memory>

class CMainFrame;
class CImageView;
class COutlineEditor;
class QMenu;

class COutlineEditingController : public QObject
{
    Q_OBJECT
public:
    explicit COutlineEditingController(CMainFrame &frame);
    ~COutlineEditingController() override;

    // Gives both views their editors and connects the commands, messages
    // and list notifications.
    void Connect();

    // Applies an unfinished move or resize of either view to its row.
    void CommitPendingEdits();
    // Both views drop what is being drawn or edited.
    void CancelEdits();

    // Message handlers (results as the key dispatch reads them).
    int OnUndoLastOutline();
    int OnCopyOutlineToNext(int direction);
    int OnRotateOutline(int clockwise, int step);

    // Menu 187 of a view at a screen point (the first popup of the menu bar
    // without an open project). The menu is returned before it is shown, for
    // tests; exec runs it.
    std::unique_ptr<QMenu> BuildViewMenu(CImageView *view);
    void ShowViewMenu(CImageView *view, const QPoint &globalPos);

private:
    class Host;
    void registerCommands();

    CMainFrame &m_frame;
    std::unique_ptr<Host> m_host;
    QPointer<CImageView> m_menuView;
};
