#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/keybindings.h"
#include "app/pagenavigator.h"
#include "app/settings.h"
#include "app/widgets/appicons.h"
#include "app/widgets/frameservices.h"
#include "app/widgets/gridcontroller.h"
#include "app/widgets/logcontroller.h"
#include "app/widgets/playlistcontroller.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "base/settingsstage.h"
#include "pageview/outlinelist.h"
#include "pageview/outlinesaver.h"
#include "pageview/pagestate.h"
#include "pageview/widgets/imageview.h"
#include "pageview/widgets/messageboxprompter.h"
#include "pageview/widgets/outlinelistview.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/terminationsignals.h"
#include "project/bookinfo.h"
#include "script/scriptlist.h"
#include "script/widgets/colorlistctrl.h"
#include "script/widgets/scriptlistview.h"
#include "ui/htmlconvert.h"
#include "ui/progresstext.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"
#include "ui/widgets/webbrowserview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMutex>
#include <QPainter>
#include <QSettings>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("Vodidedu5.1.1.30");
const QString kLayoutKey = QStringLiteral("MultiPaneCtrl/State");

struct PaneInfo
{
    int id;
    const char16_t *caption;
    int image;
};

// The tabs in the order the frame records them.
const PaneInfo kPanes[] = {
    { Pane::OutlineList, u"勾勒数据", 0 },
    { Pane::ScriptList, u"脚本", 1 },
    { Pane::Playlist, u"播放列表", 2 },
    { Pane::PageView, u"书本图片", 3 },
    { Pane::BookTree, u"书本信息", 4 },
    { Pane::NextOutlineLabel, u"下一个勾勒", -1 },
    { Pane::PageView2, u"所见即所得", 3 },
    { Pane::WordList, u"单词列表", 2 },
    { Pane::UnrecognisedList, u"未被识别", 2 },
    { Pane::OutlineTotals, u"勾勒总表", 2 },
    { Pane::ParsedScriptList, u"解析脚本", 5 },
    { Pane::PluginView, u"插件管理", 5 },
    { Pane::TutorList, u"教辅脚本", 5 },
    { Pane::InfoLabel, u"信息", 5 },
    { Pane::WebView, u"浏览器", 5 },
};

QStringList texts(std::initializer_list<const char16_t *> list)
{
    QStringList out;
    for (const char16_t *t : list)
        out << QString::fromUtf16(t);
    return out;
}

QString menuTitle(CommandPlace place)
{
    switch (place) {
    case CommandPlace::FileMenu:
        return QStringLiteral("文件(&F)");
    case CommandPlace::EditMenu:
        return QStringLiteral("勾勒(&O)");
    case CommandPlace::ViewMenu:
        return QStringLiteral("视图(&V)");
    case CommandPlace::ScriptMenu:
        return QStringLiteral("脚本(&S)");
    case CommandPlace::SettingsMenu:
        return QStringLiteral("设置(&E)");
    case CommandPlace::ToolsMenu:
        return QStringLiteral("工具(&T)");
    case CommandPlace::HelpMenu:
        return QStringLiteral("帮助(&H)");
    default:
        return QString();
    }
}

// A status-bar pane 177 pixels wide while the bar has room for it; on a
// narrower window the panes give up width evenly rather than push the window
// wider than the screen.
class StatusPaneLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return { 177, QLabel::sizeHint().height() }; }
    QSize minimumSizeHint() const override { return { 40, QLabel::minimumSizeHint().height() }; }
};

// What each frame has told the author, kept beside the frame: the program
// ini file it cannot use (told once until the file is sane again).
struct FrameNotices
{
    bool iniProblemTold = false;
    QString iniProblemAtStart; // shown once the status bar is there
};
QMutex g_noticesMutex;
QHash<const CMainFrame *, FrameNotices> g_notices;

} // namespace

// Why the program ini file cannot be used, or "" when it can.
QString CMainFrame::ProgramIniProblem()
{
    // A program folder that keeps nothing has been told at the start, and
    // is the one cause of whatever its ini file cannot be.
    if (!ProgramFolderProblem().isEmpty())
        return QString();
    return PrivateProfile::fileProblem(GetProgramIniPath());
}

namespace {

// Keys held down on each frame's windows, other than Shift, Ctrl and Alt
// (user-interface thread only).
QHash<const CMainFrame *, QSet<quint16>> g_heldKeys;

// The key of a key event without what Shift makes of it. On X11 and Wayland
// the key code tells the digit key under a shifted symbol on any layout; the
// rest is left to VirtualKeyFromKeyPress.
int unshiftedQtKey(const QKeyEvent &key)
{
    static const bool xkbKeycodes = QGuiApplication::platformName() == u"xcb"
        || QGuiApplication::platformName().startsWith(u"wayland");
    if (xkbKeycodes && key.modifiers().testFlag(Qt::ShiftModifier)) {
        if (const quint16 digit = DigitRowVirtualKey(key.nativeScanCode()))
            return Qt::Key_0 + (digit - '0');
    }
    return key.key();
}

// A dialog or box that closes with the keyboard gives it back to the window
// it was opened over, as its owner takes it back on other desktops: without
// a window manager, or with one that gives it to no window, the keys of the
// page (A, D, W and S on an outline) would otherwise reach nothing until a
// click. A dialog that closes while another program has the keyboard
// leaves it there.
class KeyboardTakenBack : public QObject
{
public:
    explicit KeyboardTakenBack(QWidget *frame)
        : QObject(frame)
        , m_frame(frame)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Hide || !QGuiApplication::focusWindow())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        QPointer<QWidget> owner = m_frame;
        for (QWidget *above = dialog->parentWidget(); above; above = above->parentWidget()) {
            if (above->window()->isVisible()) {
                owner = above->window();
                break;
            }
        }
        QTimer::singleShot(0, this, [owner] {
            const QWindow *keyboard = QGuiApplication::focusWindow();
            if (owner && (!keyboard || !keyboard->isVisible()) && owner->isVisible()
                && !owner->isMinimized())
                owner->activateWindow();
        });
        return false;
    }

private:
    QWidget *m_frame;
};

} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("CMainFrame"));
    g_modified = false;
    m_worker = new CWorker(this);
    CHtmlMessageBox::SetMainWindow(this);
    connect(this, &CMainFrame::WM_CHOOSE_START_PAGE, this, &CMainFrame::OnChooseStartPage,
        Qt::QueuedConnection);
    connect(this, &CMainFrame::WM_BOOK_GENERATED, this, &CMainFrame::OnBookGenerated,
        Qt::QueuedConnection);
    WatchReturns();
}

CMainFrame::~CMainFrame()
{
    // A frame destroyed without its close event may still have a job
    // running that calls into it (status texts, log failures): the job ends
    // while the frame is whole, and what it posts back is dropped.
    m_worker->Shutdown();
    {
        QMutexLocker lock(&g_noticesMutex);
        g_notices.remove(this);
    }
    g_heldKeys.remove(this);
    if (QWindow *w = windowHandle())
        w->removeEventFilter(this);
    // The controller and the navigator talk to the adapters below: they go
    // first.
    delete m_projects;
    m_navigator.reset();
    m_saver.reset();
    delete m_pSplash;
    delete m_pProgress.data();
}

// ---------------------------------------------------------------- creation

bool CMainFrame::OnCreate()
{
    if (m_created)
        return true;
    ShowSplash();
    CreateModels();

    // The panes, in the order the Windows program creates them.
    for (int id :
        { Pane::ScriptList, Pane::OutlineList, Pane::Playlist, Pane::BookTree, Pane::TutorList,
            Pane::WordList, Pane::UnrecognisedList, Pane::OutlineTotals, Pane::ParsedScriptList,
            Pane::InfoLabel, Pane::PageView, Pane::PageView2, Pane::NextOutlineLabel }) {
        if (!CreatePane(id))
            return false;
    }
    setWindowIcon(AppIcon());
    setWindowTitle(kTitle);

    LoadSettings();
    LoadKeyBindings(&m_keyBindingError);

    LayoutColumns();
    m_lstOutlines->LoadColumnWidths();
    m_lstScript->LoadColumnWidths();
    CreatePane(Pane::WebView);
    CreatePane(Pane::PluginView);

    BuildDocks();
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();

    const CIniFile ini;
    const bool firstRun = CSettings::IsFirstRun(ini);
    if (firstRun || !RestoreLayout())
        BuildDefaultLayout();
    ApplyPaneStyle(g_uiStyle);

    const QString ui = CSettings::SectionInterface();
    if (ini.GetBool(ui, QStringLiteral("隐藏菜单"), false))
        ShowMenuBar(false);
    ConnectProjectCommands(m_recentMenu);
    if (ini.GetBool(ui, QStringLiteral("隐藏工具栏"), false))
        m_wndToolBar->hide();
    if (ini.GetBool(ui, QStringLiteral("隐藏状态栏"), false))
        statusBar()->hide();

    setAcceptDrops(true);
    m_progressTimer = startTimer(500);
    BuildTray();
    SetStatusText(Indicator::Version,
        QStringLiteral("主程序版本:%1")
            .arg(GetFileVersionText(QCoreApplication::applicationFilePath())));
    if (!m_keyBindingError.isEmpty()) {
        const QString message = m_keyBindingError + QStringLiteral("，已使用默认快捷键");
        SetStatusText(Indicator::Message, message);
        WriteMonthlyLog(message);
    }
    QString iniProblem;
    {
        QMutexLocker lock(&g_noticesMutex);
        iniProblem = std::exchange(g_notices[this].iniProblemAtStart, QString());
    }
    if (!iniProblem.isEmpty())
        SetStatusText(Indicator::Message, iniProblem);

    ConnectOwnCommands();
    ConnectPageCommands();
    ConnectOutlineEditing();
    ConnectOutlineCommands();
    ConnectScriptDialogs();
    ConnectTutoring();
    ConnectBookViewer();
    ConnectMedia();
    ConnectPackages();
    ConnectAbout();
    ConnectSettingsSheet();
    ConnectCutOut();
    ConnectFineOutline();
    ConnectChrome();
    ConnectCheckTools();
    m_askSaveOutlines = [this] { return AskSaveOutlines() != IDCANCEL; };
    UpdateCommandStates();
    create(); // the native window, so that its key events can be watched
    windowHandle()->installEventFilter(this);
    new KeyboardTakenBack(this);
    m_created = true;
    return true;
}

CColorListCtrl *CMainFrame::CreateReportList(int controlId)
{
    auto *list = new CColorListCtrl(controlId, this);
    WireReportList(list);
    return list;
}

void CMainFrame::WireReportList(CColorListCtrl *list)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
        const QModelIndex index = list->indexAt(pos);
        ShowListMenu(list->ControlId(), list->viewport()->mapToGlobal(pos),
            index.isValid() ? index.row() : -1);
    });
    connect(list, &QAbstractItemView::doubleClicked, this, [this, list](const QModelIndex &index) {
        Q_EMIT listRowDoubleClicked(list->ControlId(), index.row());
        if (list->ControlId() == Pane::ScriptList)
            SendCommand(Cmd::ScriptGoToPage);
    });
    if (list->ControlId() == Pane::OutlineList)
        connect(list, &CColorListCtrl::currentRowChanged, this, &CMainFrame::outlineRowChanged);
}

QWidget *CMainFrame::CreatePane(int id)
{
    switch (id) {
    case Pane::ScriptList: {
        auto *view = new CScriptListView(this);
        WireReportList(view);
        view->SetScriptList(m_scriptList);
        return m_lstScript = view;
    }
    case Pane::OutlineList: {
        auto *view = new COutlineListView(id, this);
        WireReportList(view);
        view->setModel(m_outlineList);
        connect(view, &COutlineListView::deleteSelectedRequested, this,
            [this] { SendCommand(32855); }); // 删除所选勾勒区
        return m_lstOutlines = view;
    }
    case Pane::Playlist:
        return m_lstPlaylist = CreateReportList(id);
    case Pane::BookTree:
        m_treeBook = new QTreeWidget(this);
        m_treeBook->setObjectName(QStringLiteral("tree3005"));
        m_treeBook->setHeaderHidden(true);
        return m_treeBook;
    case Pane::TutorList:
        return m_lstTutor = CreateReportList(id);
    case Pane::WordList:
        return m_lstWords = CreateReportList(id);
    case Pane::UnrecognisedList:
        return m_lstUnrecognised = CreateReportList(id);
    case Pane::OutlineTotals:
        return m_lstOutlineTotals = CreateReportList(id);
    case Pane::ParsedScriptList:
        return m_lstParsedScript = CreateReportList(id);
    case Pane::InfoLabel:
        m_pInfoLabel = new CHtmlStatic(QStringLiteral("显示信息"), this);
        m_pInfoLabel->setObjectName(QStringLiteral("label3006"));
        m_pInfoLabel->SetBkColor(0xFFFFFF);
        m_pInfoLabel->EnableVScroll(true);
        return m_pInfoLabel;
    case Pane::PageView:
    case Pane::PageView2: {
        // The two views show the same pages: one loader decodes each picture
        // once for both.
        if (!m_pictureLoader)
            m_pictureLoader = std::make_shared<CPictureLoader>();
        auto *view = new CImageView(this, m_pictureLoader);
        view->SetState(m_pageViewState.get());
        view->setObjectName(QStringLiteral("view%1").arg(id));
        (id == Pane::PageView ? m_pView : m_pView2) = view;
        return view;
    }
    case Pane::NextOutlineLabel:
        m_pNextOutlineLabel = new CHtmlStatic(QStringLiteral("下一个勾勒"), this);
        m_pNextOutlineLabel->setObjectName(QStringLiteral("label3008"));
        m_pNextOutlineLabel->SetBkColor(0xFFFFFF);
        m_pNextOutlineLabel->SetWordWrap(true);
        return m_pNextOutlineLabel;
    case Pane::WebView:
        m_pWebView = new CWebBrowserView(this);
        return m_pWebView;
    case Pane::PluginView: {
        auto *view = new QTreeWidget(this);
        view->setObjectName(QStringLiteral("插件管理"));
        view->setHeaderHidden(true);
        m_pPluginView = view;
        return view;
    }
    default:
        return nullptr;
    }
}

void CMainFrame::LayoutColumns()
{
    const int w = 3 * width() / 10;
    m_lstScript->SetColumns(texts({ u"序号", u"语音属性", u"文本", u"属性", u"语音", u"视频",
                                u"图片", u"特殊数据", u"行号" }),
        { w / 10, w / 10, 2 * w / 10, 2 * w / 10, w / 10, 2 * w / 10, 2 * w / 10, 2 * w / 10,
            w / 10 });
    m_lstPlaylist->SetColumns(
        texts({ u"歌名", u"曲目", u"路径" }), { int(w * 0.5), int(w * 0.2), int(w * 0.3) });
    m_lstOutlines->SetColumns(
        texts({ u"序号", u"属性", u"语音", u"勾勒信息", u"位置", u"显示与否", u"文本" }),
        { int(w * 0.2), int(w * 0.1), int(w * 0.2), int(w * 0.3), int(w * 0.1), int(w * 0.1),
            400 });
    const QStringList tutor
        = texts({ u"目录", u"角色(语音属性)", u"内容", u"属性", u"语音", u"图片", u"视频" });
    const QList<int> tutorWidths { 100, 100, 300, 100, 200, 200, 200 };
    m_lstTutor->SetColumns(tutor, tutorWidths);
    m_lstParsedScript->SetColumns(tutor, tutorWidths);
    m_lstWords->SetColumns(
        texts({ u"序号", u"单词", u"位置", u"区域", u"勾勒号" }), { 100, 200, 100, 400, 100 });
    m_lstUnrecognised->SetColumns(
        texts({ u"左右页码", u"勾勒号", u"单词文本", u"信息（供Pictavo使用）" }),
        { 100, 100, 100, 200 });
    m_lstOutlineTotals->SetColumns(
        texts({ u"左右页码", u"勾勒号", u"信息（供Pictavo使用）" }), { 100, 300, 200 });
}

void CMainFrame::BuildDocks()
{
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
        | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    for (const PaneInfo &p : kPanes) {
        auto *dock = new QDockWidget(QString::fromUtf16(p.caption), this);
        dock->setObjectName(QStringLiteral("pane%1").arg(p.id));
        dock->setWidget(PaneWidget(p.id));
        QDockWidget::DockWidgetFeatures features
            = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
        if (p.id != Pane::PageView) // the page view's tab cannot be closed
            features |= QDockWidget::DockWidgetClosable;
        dock->setFeatures(features);
        m_docks.insert(p.id, dock);
        m_tabOrder.append(p.id);
        m_closedTabs.insert(p.id, PaneTabRecord { dock, dock->windowTitle(), p.image });
        // A floating pane is a window of its own; its keys go through the
        // bindings as well.
        connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
            if (floating && dock->windowHandle())
                dock->windowHandle()->installEventFilter(this);
        });
        addDockWidget(Qt::LeftDockWidgetArea, dock);
    }
}

QWidget *CMainFrame::PaneWidget(int id) const
{
    switch (id) {
    case Pane::ScriptList:
        return m_lstScript;
    case Pane::OutlineList:
        return m_lstOutlines;
    case Pane::Playlist:
        return m_lstPlaylist;
    case Pane::PageView:
        return m_pView;
    case Pane::BookTree:
        return m_treeBook;
    case Pane::InfoLabel:
        return m_pInfoLabel;
    case Pane::PluginView:
        return m_pPluginView;
    case Pane::NextOutlineLabel:
        return m_pNextOutlineLabel;
    case Pane::TutorList:
        return m_lstTutor;
    case Pane::WebView:
        return m_pWebView;
    case Pane::PageView2:
        return m_pView2;
    case Pane::WordList:
        return m_lstWords;
    case Pane::UnrecognisedList:
        return m_lstUnrecognised;
    case Pane::OutlineTotals:
        return m_lstOutlineTotals;
    case Pane::ParsedScriptList:
        return m_lstParsedScript;
    default:
        return nullptr;
    }
}

void CMainFrame::ReplacePaneWidget(int id, QWidget *widget)
{
    QDockWidget *dock = m_docks.value(id);
    if (!widget)
        return;
    QWidget *old = PaneWidget(id);
    auto *list = qobject_cast<CColorListCtrl *>(widget);
    if (list)
        WireReportList(list);
    switch (id) {
    case Pane::ScriptList:
        m_lstScript = list ? list : m_lstScript;
        break;
    case Pane::OutlineList:
        m_lstOutlines = list ? list : m_lstOutlines;
        break;
    case Pane::ParsedScriptList:
        m_lstParsedScript = list ? list : m_lstParsedScript;
        break;
    case Pane::TutorList:
        m_lstTutor = list ? list : m_lstTutor;
        break;
    case Pane::PageView:
        if (auto *view = qobject_cast<CImageView *>(widget)) {
            view->SetState(m_pageViewState.get());
            m_pView = view;
        }
        break;
    case Pane::PageView2:
        if (auto *view = qobject_cast<CImageView *>(widget)) {
            view->SetState(m_pageViewState.get());
            m_pView2 = view;
        }
        break;
    case Pane::PluginView:
        m_pPluginView = widget;
        break;
    case Pane::BookTree:
        if (auto *tree = qobject_cast<QTreeView *>(widget))
            m_treeBook = tree;
        break;
    default:
        break;
    }
    if (dock)
        dock->setWidget(widget);
    if (old && old != widget && PaneWidget(id) == widget)
        old->deleteLater();
}

void CMainFrame::BuildDefaultLayout()
{
    for (QDockWidget *dock : std::as_const(m_docks)) {
        dock->setFloating(false);
        removeDockWidget(dock);
    }
    QDockWidget *outline = m_docks.value(Pane::OutlineList);
    QDockWidget *next = m_docks.value(Pane::NextOutlineLabel);
    QDockWidget *page = m_docks.value(Pane::PageView);
    addDockWidget(Qt::LeftDockWidgetArea, outline);
    splitDockWidget(outline, page, Qt::Horizontal);
    splitDockWidget(outline, next, Qt::Vertical);
    tabifyDockWidget(outline, m_docks.value(Pane::ScriptList));
    tabifyDockWidget(outline, m_docks.value(Pane::Playlist));
    for (int id : { Pane::OutlineList, Pane::ScriptList, Pane::Playlist, Pane::NextOutlineLabel,
             Pane::PageView })
        m_docks.value(id)->show();
    // The other tabs are only recorded; they appear through ShowPaneTab.
    for (int id : std::as_const(m_tabOrder)) {
        if (id != Pane::OutlineList && id != Pane::ScriptList && id != Pane::Playlist
            && id != Pane::NextOutlineLabel && id != Pane::PageView) {
            QDockWidget *dock = m_docks.value(id);
            tabifyDockWidget(outline, dock);
            dock->hide();
        }
    }
    outline->raise();
    m_defaultSizesPending = true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    // Deferred: the drop must end before the question boxes of the open.
    QMetaObject::invokeMethod(
        this, [this, paths] { OnDropFiles(paths); }, Qt::QueuedConnection);
}

void CMainFrame::OnDropFiles(const QStringList &paths)
{
    if (m_openDroppedBook && m_openDroppedBook(paths))
        return;
    if (!paths.isEmpty() && AskSaveOutlines() != IDCANCEL)
        m_projects->OnDropFiles(paths);
}

void CMainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    KeepTabCaptionsWhole();
    // A tab brought to the front before the window was first shown (a book
    // named on the command line) is brought there again once its tab bar
    // exists: before that, raising a tabified pane selects nothing.
    if (m_paneToFrontOnShow) {
        QTimer::singleShot(
            0, this, [this, id = std::exchange(m_paneToFrontOnShow, 0)] { ShowPaneTab(id); });
    }
    if (!m_defaultSizesPending)
        return;
    m_defaultSizesPending = false;
    // Shares of the default layout: 15 % / 85 % across, 80 % / 20 % down.
    const int w = qMax(width(), 400);
    const int h = qMax(height(), 300);
    resizeDocks({ m_docks.value(Pane::OutlineList), m_docks.value(Pane::PageView) },
        { w * 15 / 100, w * 85 / 100 }, Qt::Horizontal);
    resizeDocks({ m_docks.value(Pane::OutlineList), m_docks.value(Pane::NextOutlineLabel) },
        { h * 80 / 100, h * 20 / 100 }, Qt::Vertical);
}

// The settings file of the docking layout (OpenLayoutProfile).
QString CMainFrame::LayoutProfilePath()
{
    // A program folder named by $QUORVEL_HOME keeps everything of the
    // program, the layout too: nothing goes to the user's own profile then.
    if (IsProgramFolderFromEnvironment())
        return GetProgramFolder() + QStringLiteral("Quorvel.conf");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quorvel/Quorvel.conf");
}

std::unique_ptr<CheckedSettings> CMainFrame::OpenLayoutProfile(bool toStore)
{
    // Qt is given a copy, never the file itself (settingsstage.h).
    const QString path = LayoutProfilePath();
    if (IsProgramFolderFromEnvironment())
        return std::make_unique<CheckedSettings>(path, ProgramWriteFolder(), toStore);
    return std::make_unique<CheckedSettings>(
        path, WriteFolder(QFileInfo(path).path(), QStringLiteral("设置文件夹")), toStore);
}

bool CMainFrame::RestoreLayout()
{
    const QByteArray state = OpenLayoutProfile()->value(kLayoutKey).toByteArray();
    if (state.isEmpty())
        return false;
    if (!restoreState(state))
        return false;
    // A layout must still show the page view; anything else is damaged.
    return !m_docks.value(Pane::PageView)->isHidden();
}

bool CMainFrame::SaveLayout(QString *error)
{
    const std::unique_ptr<CheckedSettings> profile = OpenLayoutProfile(true);
    profile->setValue(kLayoutKey, saveState());
    // Why it could not be stored is the caller's to tell, once.
    return profile->Store(error);
}

void CMainFrame::ShowPaneTab(int id)
{
    QDockWidget *dock = m_docks.value(id);
    if (!dock)
        return;
    if (dock->isHidden()) {
        // Re-inserted beside the first pane that is on show.
        for (int other : std::as_const(m_tabOrder)) {
            QDockWidget *host = m_docks.value(other);
            if (other != id && !host->isHidden() && !host->isFloating()
                && other != Pane::PageView) {
                tabifyDockWidget(host, dock);
                break;
            }
        }
        dock->show();
    }
    // Raising selects a tabbed pane only when it changes the stacking order,
    // so a pane that is topmost already (its tab chosen before, another tab
    // clicked since) is put at the bottom first.
    dock->lower();
    dock->raise();
    if (QWidget *w = dock->widget())
        w->setFocus();
    KeepTabCaptionsWhole();
    if (!isVisible())
        m_paneToFrontOnShow = id;
}

void CMainFrame::KeepTabCaptionsWhole()
{
    // The docks' tab bars are made as tabs are grouped; narrow panes scroll
    // their tabs rather than cut the captions.
    for (QTabBar *bar : findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        bar->setElideMode(Qt::ElideNone);
        bar->setUsesScrollButtons(true);
    }
}

bool CMainFrame::IsPaneTabOpen(int id) const
{
    QDockWidget *dock = m_docks.value(id);
    return dock && !dock->isHidden();
}

void CMainFrame::ApplyPaneStyle(int style)
{
    if (style < 0 || style > 12)
        style = 0;
    // The styles differ in the shape and place of the tabs.
    setTabShape(style % 2 ? QTabWidget::Triangular : QTabWidget::Rounded);
    setTabPosition(
        Qt::AllDockWidgetAreas, style >= 3 && style <= 10 ? QTabWidget::South : QTabWidget::North);
}

// ---------------------------------------------------------------- commands

void CMainFrame::BuildActions()
{
    for (const CommandInfo &c : CommandTable()) {
        auto *action = new QAction(c.text, this);
        action->setObjectName(QStringLiteral("cmd%1").arg(c.id));
        action->setData(c.id);
        action->setEnabled(false);
        const int id = c.id;
        connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
        m_actions.insert(c.id, action);
    }
}

void CMainFrame::BuildMenus()
{
    QMap<CommandPlace, QMenu *> menus;
    QMenu *recent = nullptr;
    for (const CommandInfo &c : CommandTable()) {
        const QString title = menuTitle(c.place);
        if (title.isEmpty())
            continue;
        QMenu *menu = menus.value(c.place);
        if (!menu) {
            menu = menuBar()->addMenu(title);
            menus.insert(c.place, menu);
        }
        QMenu *target = menu;
        if (c.id >= Cmd::RecentFirst && c.id <= Cmd::RecentClear) {
            if (!recent) {
                menu->addSeparator();
                recent = menu->addMenu(QStringLiteral("最近打开文件"));
                m_recentMenu = recent;
            }
            target = recent;
        } else if (c.separatorBefore && !menu->isEmpty()) {
            menu->addSeparator();
        }
        target->addAction(m_actions.value(c.id));
    }
}

void CMainFrame::BuildToolBar()
{
    m_wndToolBar = new QToolBar(QStringLiteral("工具栏"), this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar128"));
    m_wndToolBar->setIconSize(QSize(40, 40));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QFont font(QStringLiteral("华文中宋"));
    font.setPointSize(12);
    m_wndToolBar->setFont(font);
    for (const ToolbarButton &b : ToolbarButtons()) {
        if (b.id == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        auto *action = new QAction(ToolbarIcon(b.id), b.caption, m_wndToolBar);
        action->setObjectName(QStringLiteral("tool%1").arg(b.id));
        const int id = b.id;
        QAction *command = m_actions.value(id);
        action->setToolTip(command ? command->text().section(u'\t', 0, 0).remove(u'&') : b.caption);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
        if (command)
            connect(command, &QAction::enabledChanged, action, &QAction::setEnabled);
        m_wndToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusbar59393"));
    for (const StatusPane &p : StatusPanes()) {
        auto *label = new StatusPaneLabel(p.text, bar);
        label->setObjectName(QStringLiteral("indicator%1").arg(p.id));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        bar->addWidget(label);
        m_statusPanes.insert(p.id, label);
    }
}

void CMainFrame::BuildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(AppIcon(), this);
    m_tray->setToolTip(kTitle);
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_actions.value(Cmd::TrayShow));
    m_trayMenu->addAction(m_actions.value(Cmd::TrayExit));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // No reaction while a modal dialog of the program is open.
        if (QApplication::activeModalWidget())
            return;
        if (r == QSystemTrayIcon::Trigger)
            OnTrayShow();
    });
    m_tray->show();
}

void CMainFrame::SetCommandHandler(
    int id, std::function<void()> handler, std::function<bool()> enabled)
{
    if (IsProjectCommand(id)) // mainframe_chrome.cpp
        enabled = [inner = std::move(enabled)] { return g_projectOpen && (!inner || inner()); };
    m_handlers.insert(id, std::move(handler));
    if (enabled)
        m_enabledTests.insert(id, std::move(enabled));
    else
        m_enabledTests.remove(id);
    if (QAction *a = m_actions.value(id))
        a->setEnabled(!m_menuOnlyDisabled.contains(id)
            && (!m_enabledTests.contains(id) || m_enabledTests.value(id)()));
}

void CMainFrame::SetMenuOnlyDisabled(int id)
{
    m_menuOnlyDisabled.insert(id);
    if (QAction *a = m_actions.value(id))
        a->setEnabled(false);
}

bool CMainFrame::SendCommand(int id)
{
    const auto handler = m_handlers.constFind(id);
    if (handler == m_handlers.constEnd())
        return false;
    const auto test = m_enabledTests.constFind(id);
    if (test != m_enabledTests.constEnd() && !(*test)())
        return false;
    (*handler)();
    return true;
}

void CMainFrame::SetMessageHandler(int message, MessageHandler handler)
{
    m_messageHandlers.insert(message, std::move(handler));
}

int CMainFrame::SendPrivateMessage(int message, int wParam, int lParam)
{
    const auto it = m_messageHandlers.constFind(message);
    return it == m_messageHandlers.constEnd() ? 0 : (*it)(wParam, lParam);
}

void CMainFrame::UpdateCommandStates()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const int id = it.key();
        bool enabled = m_handlers.contains(id) && !m_menuOnlyDisabled.contains(id);
        if (enabled && m_enabledTests.contains(id))
            enabled = m_enabledTests.value(id)();
        it.value()->setEnabled(enabled);
    }
    if (QAction *a = m_actions.value(Cmd::ToggleMenuBar)) {
        a->setCheckable(true);
        a->setChecked(HasMenuBar());
    }
    if (QAction *a = m_actions.value(Cmd::FullScreen)) {
        a->setCheckable(true);
        a->setChecked(m_bFullScreen);
    }
    if (QAction *a = m_actions.value(Cmd::ToggleToolBar)) {
        a->setCheckable(true);
        a->setChecked(m_wndToolBar && m_wndToolBar->isVisible());
    }
    if (QAction *a = m_actions.value(Cmd::ToggleStatusBar)) {
        a->setCheckable(true);
        a->setChecked(statusBar()->isVisible());
    }
    if (QAction *a = m_actions.value(Cmd::ShowNextOutlinePane)) {
        a->setCheckable(true);
        a->setChecked(IsPaneTabOpen(Pane::NextOutlineLabel));
    }
    UpdateZoomCommands();
}

void CMainFrame::ConnectOwnCommands()
{
    // 退出 (the menu, toolbar 关闭) closes as the close button does, to the
    // tray too when the author chose it.
    SetCommandHandler(Cmd::Exit, [this] { close(); });
    SetCommandHandler(Cmd::TrayShow, [this] { OnTrayShow(); });
    SetCommandHandler(Cmd::TrayExit, [this] { OnTrayExit(); });
    SetCommandHandler(Cmd::ToggleMenuBar, [this] { ShowMenuBar(false); });
    SetCommandHandler(Cmd::FullScreen, [this] { OnFullScreen(); });
    SetCommandHandler(
        Cmd::ToggleToolBar, [this] { m_wndToolBar->setVisible(!m_wndToolBar->isVisible()); });
    SetCommandHandler(
        Cmd::ToggleStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    SetCommandHandler(Cmd::ShowNextOutlinePane, [this] { ShowPaneTab(Pane::NextOutlineLabel); });
    m_logs = new CLogController(*this);
    m_logs->RegisterCommands(*this);
    // Menus show their checks and enabled states as they open.
    for (QMenu *menu : menuBar()->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

void CMainFrame::ShowListMenu(int controlId, const QPoint &globalPos, int row)
{
    CommandPlace place;
    QSet<int> needRow;
    switch (controlId) {
    case Pane::ScriptList:
        place = CommandPlace::ScriptListPopup;
        if (row < 0 || m_lstScript->model()->rowCount() == 0)
            needRow = { 32872, 32873, 32874 };
        break;
    case Pane::OutlineList:
        place = CommandPlace::OutlineListPopup;
        if (row < 0)
            needRow = { 32855, 32860, 32859, 32818, 32819, 32854 };
        break;
    case Pane::Playlist: {
        // The commands that need rows test for them themselves. Deleting
        // is offered on a row only; play, pause and stop as the playback
        // can take them: resume when paused, pause or stop when playing.
        place = CommandPlace::PlaylistPopup;
        if (row < 0)
            needRow = { 32824 };
        const int playState = m_playlist ? m_playlist->PlayState() : kPlayStateStopped;
        if (playState != kPlayStatePaused)
            needRow += 32830;
        if (playState != kPlayStatePlaying)
            needRow += { 32831, 32832 };
        break;
    }
    default:
        return;
    }
    UpdateCommandStates();
    QMenu menu(this);
    for (const CommandInfo &c : CommandTable()) {
        if (c.place != place)
            continue;
        if (c.separatorBefore)
            menu.addSeparator();
        QAction *a = menu.addAction(c.text);
        a->setEnabled(m_actions.value(c.id)->isEnabled() && !needRow.contains(c.id));
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id] { SendCommand(id); });
    }
    menu.exec(globalPos);
}

// ---------------------------------------------------------------- keys

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int qtKey = unshiftedQtKey(*key);
        // Held from now on, for the bindings that name it as the key to hold
        // (noted first: a command may open a dialog that takes the release).
        if (const quint16 vk = VirtualKeyFromKeyPress(qtKey, key->modifiers()))
            g_heldKeys[this].insert(vk);
        if (DispatchKey(qtKey, key->modifiers()))
            return true;
    } else if (event->type() == QEvent::KeyRelease && qobject_cast<QWindow *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()) {
            const int qtKey = unshiftedQtKey(*key);
            g_heldKeys[this].remove(VirtualKeyFromKeyPress(qtKey, key->modifiers()));
        }
    } else if (event->type() == QEvent::FocusOut && qobject_cast<QWindow *>(watched)) {
        // Releases that happen elsewhere never reach the frame.
        g_heldKeys.remove(this);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::DispatchKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const quint16 vk = VirtualKeyFromKeyPress(qtKey, modifiers);
    HeldModifiers held;
    held.shift = modifiers & Qt::ShiftModifier;
    held.control = modifiers & Qt::ControlModifier;
    held.alt = modifiers & Qt::AltModifier;
    held.keys = g_heldKeys.value(this);
    if (vk != 0 && !(IsTypingKey(vk, held) && FocusWidgetTakesText())) {
        // Handlers may change the list (restoring defaults): walk a copy.
        const QList<KeyBinding> bindings = g_keyBindings;
        for (const KeyBinding &b : bindings) {
            if (!KeyBindingMatches(b, vk, held))
                continue;
            if (b.wParam == 0) {
                const int id = b.nCommand & 0xFFFF;
                if (!m_handlers.contains(id))
                    continue;
                // The key of a command that is greyed now is taken all the
                // same, as a greyed menu item's shortcut is: it reaches no
                // other binding and not the view.
                SendCommand(id);
                if (b.wModifier == 0)
                    return true; // a plain key that ran a command is consumed
                break;
            }
            if (SendPrivateMessage(b.nCommand, b.wParam, 0) != 0)
                break;
        }
    }
    if (vk == VK::Menu && !HasMenuBar())
        ShowMenuBar(true);
    return false;
}

// ---------------------------------------------------------------- settings

void CMainFrame::LoadSettings()
{
    g_workMode = StudyMode;
    g_curOutline.bShow = 1;
    // A file the ini layer cannot use reads as empty: every default. The
    // author hears of it once, without a box in the way of start-up.
    const QString problem = ProgramIniProblem();
    if (!problem.isEmpty()) {
        bool tell = false;
        {
            QMutexLocker lock(&g_noticesMutex);
            FrameNotices &notices = g_notices[this];
            tell = !notices.iniProblemTold;
            notices.iniProblemTold = true;
            if (tell)
                notices.iniProblemAtStart = problem;
        }
        if (tell) {
            SetStatusText(Indicator::Message, problem);
            WriteMonthlyLog(problem);
        }
    }
    CSettings::Load(CIniFile());
    // The left page's grid follows the loaded pitches (nothing to do while
    // no page is shown).
    if (m_grid && m_pView && m_pView->GetImage(LeftSide))
        m_grid->RecomputeGrid(GridLeftSide);
}

void CMainFrame::SaveSettings()
{
    if (const QString problem = StoreSettings(); !problem.isEmpty()) {
        WriteMonthlyLog(problem);
        TellStoreProblem({ problem });
    }
}

QString CMainFrame::StoreSettings()
{
    // The file stays as it is, for the author to look into; a later close
    // saves again once it is usable.
    const QString problem = ProgramIniProblem();
    bool tell = false;
    {
        QMutexLocker lock(&g_noticesMutex);
        FrameNotices &notices = g_notices[this];
        tell = !problem.isEmpty() && !notices.iniProblemTold;
        notices.iniProblemTold = !problem.isEmpty();
    }
    if (!problem.isEmpty())
        return tell ? problem : QString();
    CIniFile ini;
    QString error;
    if (!CSettings::Save(ini, &error))
        return error;
    return QString();
}

// ---------------------------------------------------------------- messages

void CMainFrame::SetStatusText(int indicatorId, const QString &text)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, indicatorId, text] { SetStatusText(indicatorId, text); },
            Qt::QueuedConnection);
        return;
    }
    if (QLabel *label = m_statusPanes.value(indicatorId)) {
        label->setText(text);
        // A pane shows the start of a long text; the whole of it is a hover
        // away.
        label->setToolTip(text);
    }
}

QString CMainFrame::StatusText(int indicatorId) const
{
    QLabel *label = m_statusPanes.value(indicatorId);
    return label ? label->text() : QString();
}

void CMainFrame::SetJobStatus(const QString &text)
{
    QMutexLocker lock(&m_statusMutex);
    m_strStatus = text;
}

QString CMainFrame::JobStatus() const
{
    QMutexLocker lock(&m_statusMutex);
    return m_strStatus;
}

void CMainFrame::SetProgressWnd(CProgressWnd *progress)
{
    delete m_pProgress.data();
    m_pProgress = progress;
    if (progress)
        connect(progress, &CProgressWnd::cancelled, m_worker, &CWorker::Cancel);
}

void CMainFrame::OnBookGenerated()
{
    delete m_pProgress.data();
    m_pProgress = nullptr;
}

void CMainFrame::OnChooseStartPage(int workMode)
{
    int page = 0;
    if (m_askStartPage && m_askStartPage(page)) {
        if (workMode != g_workMode) {
            if (!g_modified)
                m_lstOutlines->DeleteAllItems();
            g_workMode = workMode;
            static const char16_t *const modeNames[] = { u"学习模式", u"测验模式", u"抠图模式" };
            if (workMode >= 0 && workMode <= 2)
                SetStatusText(Indicator::Mode, QString::fromUtf16(modeNames[workMode]));
        }
        if (m_goToPage)
            m_goToPage(page, page + 1);
        return;
    }
    // What is on show and what the page commands act on agree: a pair still
    // valid for the project and mode stays the current one; any other goes,
    // once its unsaved outlines are saved or dropped.
    if (m_pairShown && !m_pairStale && m_pairMode == g_workMode) {
        g_pageOpen = true;
    } else if (m_pairShown) {
        if (AskSaveOutlines() == IDCANCEL) {
            // The outlines stay until the author picks a page or lets them
            // go.
            Q_EMIT WM_CHOOSE_START_PAGE(workMode);
            return;
        }
        ClearShownPair();
    }
    const QString text = QStringLiteral("打开工程:") + g_projectFile;
    SetStatusText(Indicator::Message, text);
    setWindowTitle(text);
    UpdateCommandStates();
}

void CMainFrame::OpenProjectAsync(const QString &path)
{
    if (m_openProjectAsync)
        m_openProjectAsync(path);
}

QString CMainFrame::GetProjectFile() const
{
    return g_projectFile;
}

QString CMainFrame::GetScriptPath() const
{
    return g_bookInfo.scriptPath();
}

void CMainFrame::TurnPage(int direction)
{
    if (direction == -1)
        SendCommand(Cmd::PageNext);
    else if (direction == 1)
        SendCommand(Cmd::PagePrev);
    else
        SendCommand(Cmd::PageGoTo);
}

int CMainFrame::GenerateSpecialData()
{
    return m_generateSpecialData ? m_generateSpecialData() : 0;
}

// ---------------------------------------------------------------- timers

void CMainFrame::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_splashTimer)
        OnTimer(TIMER_SPLASH);
    else if (event->timerId() == m_progressTimer)
        OnTimer(TIMER_GENERATE_PROGRESS);
    else
        QMainWindow::timerEvent(event);
}

void CMainFrame::OnTimer(int timerId)
{
    if (timerId == TIMER_SPLASH) {
        HideSplash();
        return;
    }
    if (timerId == TIMER_PLAYLIST) {
        OnPlaylistTimer(); // mainframe_media.cpp
        return;
    }
    if (timerId != TIMER_GENERATE_PROGRESS)
        return;
    ++m_nElapsedTicks;
    CProgressWnd *progress = m_pProgress.data();
    if (!progress)
        return;
    // The bar shows activity, not the share done: it falls back to half
    // whenever it fills.
    progress->StepIt();
    if (progress->m_nPercent >= 100)
        progress->SetPos(progress->m_nPos / 2);
    progress->SetText(ElapsedTimeText(m_nElapsedTicks) + JobStatus());
    if (progress->m_bCancelled)
        m_worker->Cancel();
}

void CMainFrame::ShowSplash()
{
    if (!m_pSplash) {
        QPixmap pm = SplashPixmap();
        QPainter p(&pm);
        QFont font(QStringLiteral("华文行楷"));
        font.setPointSize(30);
        p.setFont(font);
        p.setPen(QColor(255, 0, 0));
        p.drawText(QRect(QPoint(50, 82), QPoint(350, 182)), Qt::AlignCenter | Qt::TextSingleLine,
            QStringLiteral("Pictavo"));
        p.end();
        m_pSplash = new QSplashScreen(pm);
        m_pSplash->setObjectName(QStringLiteral("splash"));
    }
    m_pSplash->show();
    if (m_splashTimer)
        killTimer(m_splashTimer);
    m_splashTimer = startTimer(1000);
}

void CMainFrame::HideSplash()
{
    if (m_splashTimer) {
        killTimer(m_splashTimer);
        m_splashTimer = 0;
    }
    if (m_pSplash)
        m_pSplash->hide();
}

// ---------------------------------------------------------------- window chrome

bool CMainFrame::HasMenuBar() const
{
    return !m_menuBarHidden;
}

void CMainFrame::ShowMenuBar(bool show)
{
    m_menuBarHidden = !show;
    menuBar()->setVisible(show);
    UpdateCommandStates();
}

void CMainFrame::OnFullScreen()
{
    if (m_bFullScreen) {
        m_bFullScreen = false;
        menuBar()->setVisible(!m_menuBarHidden);
        m_wndToolBar->setVisible(m_barsBeforeFullScreen[0]);
        statusBar()->setVisible(m_barsBeforeFullScreen[1]);
        if (m_stateBeforeFullScreen & Qt::WindowMaximized) {
            showMaximized();
        } else {
            showNormal();
            setGeometry(m_geometryBeforeFullScreen);
        }
        raise();
        activateWindow();
    } else {
        m_stateBeforeFullScreen = windowState();
        m_geometryBeforeFullScreen = normalGeometry();
        // The panes take the whole screen; the bars come back with the
        // window's placement.
        m_barsBeforeFullScreen[0] = !m_wndToolBar->isHidden();
        m_barsBeforeFullScreen[1] = !statusBar()->isHidden();
        menuBar()->hide();
        m_wndToolBar->hide();
        statusBar()->hide();
        m_bFullScreen = true;
        showFullScreen();
    }
    UpdateCommandStates();
}

void CMainFrame::OnTrayShow()
{
    if (isVisible()) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        hide();
    } else {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        show();
        raise();
        activateWindow();
    }
}
