/*
 * Checks a most-recent-first list of project paths through its public calls and the ini file
 * behind it. Every test gives the list an ini path in a temporary folder of its own, so no state
 * passes between tests. The add test runs once per data row and compares the order twice, in
 * memory and in a second list loaded from the same file. The other tests cover a repeated add that
 * must leave the file alone, and ini contents whose stated count is too large or negative.
 */
#include "base/inifile.h"
#include "project/recentprojects.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestRecentProjects : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addMovesToFront_data();
    void addMovesToFront();
    void sameFirstPathChangesNothing();
    void loadSaveAndClear();

private:
    static QStringList pathsOf(const CRecentProjectList &list)
    {
        QStringList paths;
        for (int i = 0; i < list.Count(); ++i)
            paths << list.Path(i);
        return paths;
    }
};

void TestRecentProjects::addMovesToFront_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("after");
    const QStringList five { "/p/a", "/p/b", "/p/c", "/p/d", "/p/e" };
    QTest::newRow("into empty") << QStringList() << "/p/a" << QStringList { "/p/a" };
    QTest::newRow("new one") << QStringList { "/p/a", "/p/b" } << "/p/c"
                             << QStringList { "/p/c", "/p/a", "/p/b" };
    QTest::newRow("slot 3 to front, slot 4 stays")
        << five << "/p/d" << QStringList { "/p/d", "/p/a", "/p/b", "/p/c", "/p/e" };
    QTest::newRow("sixth drops the oldest")
        << five << "/p/f" << QStringList { "/p/f", "/p/a", "/p/b", "/p/c", "/p/d" };
    QTest::newRow("case differs, same project")
        << QStringList { "/p/a", "/p/B" } << "/p/b" << QStringList { "/p/b", "/p/a" };
}

void TestRecentProjects::addMovesToFront()
{
    QFETCH(QStringList, before);
    QFETCH(QString, added);
    QTemporaryDir dir;
    CRecentProjectList list(dir.filePath(QStringLiteral("p.ini")));
    // Each add goes to the front, so the paths go in from last to first: for /p/a, /p/b the calls
    // are /p/b, then /p/a, which leaves /p/a at index 0.
    for (auto it = before.crbegin(); it != before.crend(); ++it)
        list.Add(*it);
    QCOMPARE(pathsOf(list), before);
    QVERIFY(list.Add(added));
    QTEST(pathsOf(list), "after");

    // No save is called here, so this second list finds the paths only if Add itself wrote them.
    CRecentProjectList reloaded(dir.filePath(QStringLiteral("p.ini")));
    reloaded.Load();
    QTEST(pathsOf(reloaded), "after");
}

void TestRecentProjects::sameFirstPathChangesNothing()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("p.ini"));
    CRecentProjectList list(ini);
    list.Add(QStringLiteral("/p/a"));
    // With the file removed, another save would show up as the file existing again.
    QFile::remove(ini);
    QVERIFY(!list.Add(QStringLiteral("/P/A")));
    QVERIFY(!QFileInfo::exists(ini)); // not even saved again
}

void TestRecentProjects::loadSaveAndClear()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("p.ini"));
    CIniFile file(ini);
    const QString section = QStringLiteral("最近打开文件");
    file.WriteInt(section, QStringLiteral("文件数"), 9);
    // Keys count from 1 but Path from 0, so index 4 holds entry 5. Six entries under a stated
    // count of 9 must still load as five.
    for (int i = 1; i <= 6; ++i)
        file.WriteString(section, QString::number(i), QStringLiteral("/路径/%1.zuz").arg(i));
    CRecentProjectList list(ini);
    list.Load();
    QCOMPARE(list.Count(), 5);
    QCOMPARE(list.Path(4), QStringLiteral("/路径/5.zuz"));
    QCOMPARE(list.Path(5), QString());

    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(file.GetInt(section, QStringLiteral("文件数"), -1), 0);
    // The old keys stay in the file but are not read any more.
    QCOMPARE(file.GetString(section, QStringLiteral("1")), QStringLiteral("/路径/1.zuz"));
    list.Load();
    QCOMPARE(list.Count(), 0);

    file.WriteInt(section, QStringLiteral("文件数"), -4);
    list.Load();
    QCOMPARE(list.Count(), 0);
}

QTEST_GUILESS_MAIN(TestRecentProjects)
#include "tst_recentprojects.moc"
