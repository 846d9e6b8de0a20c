/*
 * Fills a rich-text list with what ScanPluginFolder() finds and opens the web links clicked in it.
 * The constructor builds the list, which RefreshPluginList() needs; each refresh empties it first.
 * A click comes back as linkMessage with the number given to SetLinkMessage().
 */
#include "ui/widgets/pluginmgrview.h"

#include "ui/pluginlist.h"
#include "ui/widgets/htmllistctrl.h"

#include <QDesktopServices>
#include <QVBoxLayout>

CPluginMgrView::CPluginMgrView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("插件管理"));
    m_openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    CreateList();
}

bool CPluginMgrView::CreateList()
{
    // A second call would otherwise add another list and connection to the pane.
    if (m_list)
        return true;
    m_list = new CHTMLListCtrl(this);
    if (!m_list->Create(this, QRect(0, 0, 100, 300), 1001))
        return false;
    m_list->GetHeaderCtrl()->hide();
    m_list->SetLinkMessage(WM_PLUGIN_LINK, 0);
    // The list fills the pane whatever its size.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(
        m_list, &CHTMLListCtrl::linkMessage, this, [this](int message, int, const QString &href) {
            if (message != WM_PLUGIN_LINK)
                return;
            const QUrl url(href);
            const QString scheme = url.scheme().toLower();
            // Other schemes, and relative links with an empty one, are dropped. Calling an empty
            // std::function would throw, hence the first test.
            if (m_openUrl && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
                m_openUrl(url);
        });
    return true;
}

int CPluginMgrView::RefreshPluginList()
{
    return RefreshPluginList(PluginFolder());
}

int CPluginMgrView::RefreshPluginList(const QString &folder)
{
    m_list->DeleteAllItems();
    QStringList items;
    const int count = ScanPluginFolder(folder, items);
    for (const QString &html : std::as_const(items))
        m_list->InsertItem(html, -1, QString(), 1, 0);
    // The notice is a row but is not counted: a scan that finds 0 leaves one row and returns 0.
    if (count < 1)
        m_list->InsertItem(QStringLiteral("没有插件!"), -1, QString(), 1, 0);
    FitListToParent();
    return count;
}

void CPluginMgrView::FitListToParent()
{
    m_list->setGeometry(rect());
}
