/*
 * Checks how a plug-in folder is turned into a list of HTML items, and how the plug-in view shows
 * them and opens their links. The tests lay out small folders below one temporary directory and
 * scan them, mostly with a probe that goes by file name. Where the system has a real Qt plug-in,
 * the default probe is tried on it as well. The expected HTML is compared literally, so a change
 * in wording, tag order or escaping has to be made here too. Folders persist from test to test,
 * and the view test uses one written earlier.
 */
#include "ui/pluginlist.h"
#include "ui/widgets/htmllistctrl.h"
#include "ui/widgets/pluginmgrview.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestPluginManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void realPluginIsListedWithoutLoading();
    void descriptions_data();
    void descriptions();
    void folderScan();
    void folderOfDescriptionsOnly();
    void linkLoopEnds();
    void linksOutOfTheFolderAreNotRead();
    void viewListsAndOpensWebLinksOnly();

private:
    QString write(const QString &relative, const QByteArray &bytes);
    // Stays empty when none is found; the tests that need it then skip that part.
    QString m_qtPlugin; // a real Qt plug-in of the system
    QTemporaryDir m_dir;
};

// Writes a file below m_dir, creating its folders, and returns the full path, or an empty string
// on failure. An existing file is replaced.
QString TestPluginManager::write(const QString &relative, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// QTest calls this once before the other tests. It takes the first image format library in Qt's
// own plug-in folder, since its metadata is known to be that of a Qt plug-in.
void TestPluginManager::initTestCase()
{
    const QDir formats(
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"));
    const QStringList found = formats.entryList({ QStringLiteral("*.so") }, QDir::Files);
    if (!found.isEmpty())
        m_qtPlugin = formats.filePath(found.first());
}

namespace {

// Is the file mapped into this process as a library?
bool isMapped(const QString &path)
{
    // The kernel lists the mapped files here under their resolved paths, which is why the path is
    // made canonical before the search. Where this file does not exist, the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toUtf8());
}

// Goes by the name alone, so a one-byte file ending in .so counts as a plug-in and no real library
// is needed.
const PluginProbe bySuffix
    = [](const QString &path) { return path.endsWith(QLatin1String(".so")); };

} // namespace

void TestPluginManager::realPluginIsListedWithoutLoading()
{
    if (m_qtPlugin.isEmpty())
        QSKIP("no Qt plug-in on this system");
    const QString folder = m_dir.filePath(QStringLiteral("real"));
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/a.so");
    // A copy has a path of its own. The original may already be mapped because Qt itself uses it,
    // and isMapped() would then prove nothing.
    QVERIFY(QFile::copy(m_qtPlugin, copy));
    write(QStringLiteral("real/a.xml"),
        "<Plugin><Version>1.0</Version><Author>x</Author>"
        "<Homepage>https://h.example/</Homepage></Plugin>");
    write(QStringLiteral("real/readme.txt"), "not a plug-in");

    CDLLWrapper wrapper;
    QVERIFY(wrapper.LoadDLL(copy));
    QVERIFY(!wrapper.LoadDLL(m_dir.filePath(QStringLiteral("real/readme.txt"))));
    QStringList items;
    // Two items for three files: a.xml describes a.so and is not an item of its own, while
    // readme.txt is listed as unknown. No probe is passed, so the default one looks at the real
    // file.
    QCOMPARE(ScanPluginFolder(folder, items), 2);
    QCOMPARE(items.at(0),
        QStringLiteral("<h2>a</h2><br>版本:1.0<br>作者:<font color=darkgray>x</font>"
                       "<br>主页:<a href='https://h.example/'>https://h.example/</a>"));
    QCOMPARE(items.at(1), QStringLiteral("未知插件:<font color=red>readme.txt</font>"));
    // Listing read the metadata only: the library was never loaded.
    QVERIFY(!isMapped(copy));
    // Start-up takes in the library and leaves out the text file, and InstalledPlugIns() then
    // returns the same list. Even this step must not map the library.
    QCOMPARE(InitialisePlugIns(folder), QStringList({ copy }));
    QVERIFY(!isMapped(copy));
    QCOMPARE(InstalledPlugIns(), QStringList({ copy }));
}

void TestPluginManager::descriptions_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("html");
    // Empty bytes mean that no XML file is written at all. A broken one gives the same result,
    // without the parts that could be read before the error.
    QTest::newRow("no description") << QByteArray() << "<br>没有开发者信息";
    QTest::newRow("not well-formed")
        << QByteArray("<Plugin><Version>1</Plugin>") << "<br>没有开发者信息";
    QTest::newRow("root is not Plugin") << QByteArray("<Other><Version>1</Version></Other>") << "";
    // The children are read in the order version, author, home page. An author found before the
    // version is passed over, so just the version appears.
    QTest::newRow("children out of order")
        << QByteArray("<Plugin><Author>a</Author><Version>1</Version></Plugin>") << "<br>版本:1";
    // The XML reader turns &lt;b&gt; into <b>, and the output must escape it again. Otherwise a
    // description could put its own tags into the list.
    QTest::newRow("texts are escaped")
        << QByteArray("<Plugin><Version>&lt;b&gt;1</Version><Author>&lt;img src=x&gt;"
                      "</Author></Plugin>")
        << "<br>版本:&lt;b&gt;1<br>作者:<font color=darkgray>&lt;img src=x&gt;</font>";
    // The &amp; of the XML stands for one &, which is escaped once for HTML. Decoding or escaping
    // twice would change the address.
    QTest::newRow("home page decoded once")
        << QByteArray("<Plugin><Homepage>http://h.example/?a=1&amp;b=2</Homepage></Plugin>")
        << "<br>主页:<a href='http://h.example/?a=1&amp;b=2'>http://h.example/?a=1&amp;b=2</a>";
    QTest::newRow("home page of another kind is no link")
        << QByteArray("<Plugin><Homepage>javascript:alert(1)</Homepage></Plugin>")
        << "<br>主页:javascript:alert(1)";
    // A quote in the address would end the href attribute early and let the rest act as further
    // attributes. Such an address is shown as escaped text.
    QTest::newRow("an address with quotes makes no link")
        << QByteArray("<Plugin><Homepage>http://h.example/' onclick='x</Homepage></Plugin>")
        << "<br>主页:http://h.example/&#39; onclick=&#39;x";
    QTest::newRow("nested Plugin read in turn") << QByteArray(
        "<Plugin><Version>1</Version><Plugin><Version>2</Version></Plugin>"
        "</Plugin>") << "<br>版本:1<br>版本:2";
}

void TestPluginManager::descriptions()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, html);
    // A folder per row, named after the row's tag, keeps the p.xml of one row from being found by
    // another. The tags must therefore be usable as folder names.
    const QString folder = QStringLiteral("desc%1").arg(QTest::currentDataTag()).remove(u' ');
    const QString plugin = write(folder + QStringLiteral("/p.so"), "x");
    if (!xml.isEmpty())
        write(folder + QStringLiteral("/p.xml"), xml);
    QCOMPARE(PluginItemHtml(plugin, bySuffix), QStringLiteral("<h2>p</h2>") + html);
}

void TestPluginManager::folderScan()
{
    write(QStringLiteral("scan/a.so"), "x");
    write(QStringLiteral("scan/sub/b.so"), "x");
    write(QStringLiteral("scan/sub/b.xml"), "<Plugin><Version>2</Version></Plugin>");
    write(QStringLiteral("scan/readme.txt"), "x");
    // The file name itself looks like a tag, so it has to be escaped in the item as well.
    write(QStringLiteral("scan/<b>.dat"), "x");
    QStringList items;
    // Counts a.so, b.so, readme.txt and <b>.dat, subfolder included; b.xml goes into the item of
    // b. The order is left open, hence contains() below.
    QCOMPARE(ScanPluginFolder(m_dir.filePath(QStringLiteral("scan")), items, bySuffix), 4);
    QVERIFY(items.contains(QStringLiteral("<h2>b</h2><br>版本:2")));
    QVERIFY(items.contains(QStringLiteral("<h2>a</h2><br>没有开发者信息")));
    QVERIFY(items.contains(QStringLiteral("未知插件:<font color=red>readme.txt</font>")));
    QVERIFY(items.contains(QStringLiteral("未知插件:<font color=red>&lt;b&gt;.dat</font>")));
    QCOMPARE(ScanPluginFolder(m_dir.filePath(QStringLiteral("missing")), items, bySuffix), 0);
}

void TestPluginManager::folderOfDescriptionsOnly()
{
    write(QStringLiteral("onlyxml/a.xml"), "<Plugin/>");
    // The suffix in capitals must be recognised too, or the file would be listed as an unknown
    // plug-in.
    write(QStringLiteral("onlyxml/B.XML"), "<Plugin/>");
    QStringList items;
    QCOMPARE(ScanPluginFolder(m_dir.filePath(QStringLiteral("onlyxml")), items, bySuffix), 0);
    QVERIFY(items.isEmpty());
}

void TestPluginManager::linkLoopEnds()
{
    write(QStringLiteral("loop/a.so"), "x");
    const QString folder = m_dir.filePath(QStringLiteral("loop"));
    QVERIFY(QFile::link(folder, folder + QStringLiteral("/again")));
    // With two links back to the folder, a search without a memory of visited folders would not
    // just go deeper but double its paths at each level.
    QVERIFY(QFile::link(folder, folder + QStringLiteral("/sub2")));
    QStringList items;
    QCOMPARE(ScanPluginFolder(folder, items, bySuffix), 1);
}

void TestPluginManager::linksOutOfTheFolderAreNotRead()
{
    write(QStringLiteral("elsewhere/c.so"), "x");
    write(QStringLiteral("elsewhere/sub/d.so"), "x");
    const QString foreignXml
        = write(QStringLiteral("elsewhere/desc.xml"), "<Plugin><Version>9</Version></Plugin>");
    write(QStringLiteral("bounded/a.so"), "x");
    write(QStringLiteral("bounded/b.so"), "x");
    const QString folder = m_dir.filePath(QStringLiteral("bounded"));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    // Four links: a library outside, a folder outside, a description outside, and a library inside
    // the folder.
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/c.so"), folder + QStringLiteral("/out.so")));
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/sub"), folder + QStringLiteral("/ext")));
    QVERIFY(QFile::link(foreignXml, folder + QStringLiteral("/b.xml")));
    QVERIFY(QFile::link(folder + QStringLiteral("/a.so"), folder + QStringLiteral("/same.so")));
    QStringList probed;
    // Records which files are probed, because probing is what opens a file. The record shows what
    // the item texts alone could not.
    const PluginProbe probe = [&probed](const QString &path) {
        probed << QFileInfo(path).fileName();
        return path.endsWith(QLatin1String(".so"));
    };
    QStringList items;
    // The items are a.so, b.so, out.so and same.so. The link ext and what lies behind it add
    // nothing, and neither does b.xml.
    QCOMPARE(ScanPluginFolder(folder, items, probe), 4);
    // Nothing behind a link that leads out was read: the linked file is an
    // unknown plug-in, the linked folder is not listed, the linked
    // description is missing. A link that stays inside is read as usual.
    probed.sort();
    QCOMPARE(probed, QStringList({ "a.so", "b.so", "same.so" }));
    QVERIFY(items.contains(QStringLiteral("未知插件:<font color=red>out.so</font>")));
    // The linked description holds version 9, so that number would show here if the link had been
    // followed.
    QVERIFY(items.contains(QStringLiteral("<h2>b</h2><br>没有开发者信息")));
    // The heading uses the name of the link, not that of the file it points to.
    QVERIFY(items.contains(QStringLiteral("<h2>same</h2><br>没有开发者信息")));

    // With a real plug-in behind the link: it is not taken in at start-up.
    if (m_qtPlugin.isEmpty())
        QSKIP("no Qt plug-in on this system");
    QVERIFY(QFile::link(m_qtPlugin, folder + QStringLiteral("/qt.so")));
    QVERIFY(!InitialisePlugIns(folder).contains(folder + QStringLiteral("/qt.so")));
    // Emptied so that the entry for qt.so can come from this scan alone.
    items.clear();
    ScanPluginFolder(folder, items);
    QVERIFY(items.contains(QStringLiteral("未知插件:<font color=red>qt.so</font>")));
}

void TestPluginManager::viewListsAndOpensWebLinksOnly()
{
    CPluginMgrView view;
    view.resize(300, 400);
    QList<QUrl> opened;
    // Replaces the call that opens an address, so the test records it and no browser is started.
    view.m_openUrl = [&opened](const QUrl &url) { opened << url; };
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.List()->GetHeaderCtrl()->isHidden());
    QCOMPARE(view.List()->GetItemCount(), 0);

    // This folder was filled by folderOfDescriptionsOnly(), so that test has to run first. The
    // result is 0 plug-ins, yet the list has one row, which says that there are none.
    QCOMPARE(view.RefreshPluginList(m_dir.filePath(QStringLiteral("onlyxml"))), 0);
    QCOMPARE(view.List()->GetItemCount(), 1);
    QCOMPARE(view.List()->Item(0)->text, QStringLiteral("没有插件!"));

    write(QStringLiteral("view/readme.txt"), "x");
    QCOMPARE(view.RefreshPluginList(m_dir.filePath(QStringLiteral("view"))), 1);
    // Still one row: the refresh has replaced the earlier message instead of adding to it.
    QCOMPARE(view.List()->GetItemCount(), 1);
    QCOMPARE(view.List()->geometry(), view.rect());

    // The signals are emitted directly, as if links had been clicked. The local file and the plain
    // word must be dropped, and the web address alone reaches m_openUrl.
    Q_EMIT view.List()->linkMessage(WM_PLUGIN_LINK, 0, QStringLiteral("https://h.example/"));
    Q_EMIT view.List()->linkMessage(WM_PLUGIN_LINK, 0, QStringLiteral("file:///etc/passwd"));
    Q_EMIT view.List()->linkMessage(WM_PLUGIN_LINK, 0, QStringLiteral("delete"));
    QCOMPARE(opened, QList<QUrl>({ QUrl(QStringLiteral("https://h.example/")) }));
}

// The view is a widget, so this test needs a full GUI application.
QTEST_MAIN(TestPluginManager)
#include "tst_pluginmanager.moc"
