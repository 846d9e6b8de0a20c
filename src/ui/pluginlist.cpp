/*
 * Scans a folder tree, tells plug-ins from other files by their metadata, and renders HTML items
 * for them. ScanPluginFolder and InitialisePlugIns share the recursive scanFolder, each giving it
 * a resolved root and a fresh visited set; scanFolder passes files to PluginItemHtml, which
 * applies the probe and adds the description found beside a plug-in. InitialisePlugIns supplies a
 * probe that also collects paths, drops the HTML, and stores the paths in a static list that
 * InstalledPlugIns returns until the next run.
 */
#include "ui/pluginlist.h"

#include "base/helpers.h"
#include "platform/programfolder.h"
#include "ui/htmlconvert.h"
#include "ui/xmldocument.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSet>
#include <QUrl>

namespace {

QStringList &installed()
{
    static QStringList plugins;
    return plugins;
}

bool hasPluginMetadata(const QString &path)
{
    // metaData() reads the file's metadata section without loading the
    // library.
    const QPluginLoader loader(path);
    return !loader.metaData().isEmpty();
}

// A home page is a link only when it is a web address.
QString homePageHtml(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Both texts go into a single arg call on purpose: the encoded URL may contain sequences such
    // as %2F, which a second, chained arg would take for a placeholder.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        return QStringLiteral("<br>主页:<a href='%1'>%2</a>")
            .arg(HtmlEscape(url.toString(QUrl::FullyEncoded)), HtmlEscape(address));
    return QStringLiteral("<br>主页:%1").arg(HtmlEscape(address));
}

// True when path, with its links resolved, lies in the plug-in folder root
// (itself with links resolved). An empty root takes every path.
bool insideRoot(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return true;
    // The canonical path is empty for a missing file or a dangling link, which then counts as
    // outside. The added slash keeps a sibling such as "PlugIns2" from matching the root
    // "PlugIns".
    const QString real = QFileInfo(path).canonicalFilePath();
    return !real.isEmpty() && (real == root || real.startsWith(root + u'/'));
}

int scanFolder(const QString &folder, const QString &root, QStringList &items,
    const PluginProbe &isPlugin, QSet<QString> &visited)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || visited.contains(real) || !insideRoot(folder, root))
        return 0;
    // Recorded before descending, so a link back to this folder or one above it ends at the
    // visited test.
    visited.insert(real);
    int count = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            count += scanFolder(entry.filePath(), root, items, isPlugin, visited);
            continue;
        }
        const QString html = PluginItemHtml(entry.filePath(), isPlugin, root);
        // Description files give an empty text and are not counted, so the count matches the items
        // appended.
        if (html.isEmpty())
            continue;
        items << html;
        ++count;
    }
    return count;
}

// The scan's bounds: the folder it starts from, with its links resolved;
// a folder that is not there holds nothing.
QString pluginRoot(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QStringLiteral("/nonexistent") : real;
}

} // namespace

QString PluginFolder()
{
    return JoinPath(GetProgramFolder(), QStringLiteral("PlugIns"));
}

bool CDLLWrapper::LoadDLL(const QString &path)
{
    // Each call overwrites the state, so a failed load also clears an earlier success.
    m_loaded = QFileInfo(path).isFile() && hasPluginMetadata(path);
    return m_loaded;
}

void CDLLWrapper::FreeDLL()
{
    m_loaded = false;
}

QString PluginDescriptionHtml(const QString &xmlPath, const QString &root)
{
    if (!insideRoot(xmlPath, root))
        return QStringLiteral("<br>没有开发者信息");
    CXmlDocument doc;
    doc.SetText(QString());
    if (!doc.LoadFile(xmlPath))
        return QStringLiteral("<br>没有开发者信息");
    QString html;
    bool entered = false;
    while (doc.FindChild(QStringLiteral("Plugin"))) {
        doc.EnterElement();
        entered = true;
        // Version, author and home page are each optional; one that is not found adds no line.
        if (doc.FindChild(QStringLiteral("Version")))
            html += QStringLiteral("<br>版本:%1").arg(HtmlEscape(doc.GetElementText()));
        if (doc.FindChild(QStringLiteral("Author")))
            html += QStringLiteral("<br>作者:<font color=darkgray>%1</font>")
                        .arg(HtmlEscape(doc.GetElementText()));
        if (doc.FindChild(QStringLiteral("Homepage")))
            html += homePageHtml(doc.GetElementText());
    }
    if (entered)
        doc.LeaveElement();
    return html;
}

QString PluginItemHtml(const QString &path, const PluginProbe &isPlugin, const QString &root)
{
    const QFileInfo info(path);
    CDLLWrapper wrapper;
    // A link that leads out of the plug-in folder is listed, never read: it
    // does not load as a plug-in.
    const bool plugin
        = insideRoot(path, root) && (isPlugin ? isPlugin(path) : wrapper.LoadDLL(path));
    // The suffix is looked at only once the file has failed as a plug-in; other failures are
    // listed in red.
    if (!plugin) {
        if (info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            return QString();
        return QStringLiteral("未知插件:<font color=red>%1</font>")
            .arg(HtmlEscape(info.fileName()));
    }
    const QString name = GetFileNameOfPath(info.fileName(), false);
    // For "demo.so" this is "demo.xml" in the same folder.
    const QString xmlPath = JoinPath(info.path(), name + QStringLiteral(".xml"));
    QString html = QStringLiteral("<h2>%1</h2>").arg(HtmlEscape(name));
    html += PluginDescriptionHtml(xmlPath, root);
    wrapper.FreeDLL();
    return html;
}

int ScanPluginFolder(const QString &folder, QStringList &items, const PluginProbe &isPlugin)
{
    QSet<QString> visited;
    return scanFolder(folder, pluginRoot(folder), items, isPlugin, visited);
}

QStringList InitialisePlugIns(const QString &folder)
{
    QStringList plugins;
    QSet<QString> visited;
    QStringList ignored;
    // Captures plugins by reference, which works because scanFolder finishes before this function
    // returns. PluginItemHtml checks the root before calling the probe, so files outside it are
    // never collected.
    const PluginProbe collect = [&plugins](const QString &path) {
        CDLLWrapper wrapper;
        const bool plugin = wrapper.LoadDLL(path);
        if (plugin)
            plugins << path;
        return plugin;
    };
    scanFolder(folder, pluginRoot(folder), ignored, collect, visited);
    // Replaces the earlier result, so plug-ins since removed from the folder disappear.
    installed() = plugins;
    return plugins;
}

QStringList InstalledPlugIns()
{
    return installed();
}
