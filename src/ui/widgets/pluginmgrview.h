#pragma once

// The plug-in manager pane: one rich-text item per file of the program's
// plug-in folder, filled on request. A plug-in's home page opens in the
// desktop's browser.

#include <QUrl>
#include <QWidget>

#include <functional>

class CHTMLListCtrl;

inline constexpr int IDC_PLUGIN_VIEW = 3007;
inline constexpr int WM_PLUGIN_LINK = 2025;

class CPluginMgrView : public QWidget
{
    Q_OBJECT
public:
    explicit CPluginMgrView(QWidget *parent = nullptr);

    bool CreateList();
    // Lists the plug-in folder anew ("没有插件!" when it holds none) and
    // returns the number of items found.
    int RefreshPluginList();
    int RefreshPluginList(const QString &folder);
    void FitListToParent();
    CHTMLListCtrl *List() const { return m_list; }

    // Opens a web address (replaceable in tests).
    std::function<void(const QUrl &url)> m_openUrl;

private:
    CHTMLListCtrl *m_list = nullptr;
};
