// Instances of the program that have one folder open, and the clearing that
// only one alone with the folder may do: the other instances are real
// processes.

#include "helper_otherinstance.h"

#include "platform/folderlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFolderLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anotherHolderKeepsTheFolder();
    void ownHoldDoesNotCountAndStays();
};

namespace {

bool alone(const QString &folder)
{
    bool ran = false;
    const bool said = RunIfFolderAlone(folder, [&] { ran = true; });
    return said == ran ? said : (qWarning("told %d, ran %d", said, ran), false);
}

} // namespace

void TestFolderLock::anotherHolderKeepsTheFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("project"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(folder, link));
    std::shared_ptr<FolderHold> hold;
    OtherInstance other([&](int step) {
        if (step == 1)
            hold = HoldFolder(link + u'/');
        else
            hold.reset();
        return step != 1 || hold != nullptr;
    });
    QVERIFY(other.started());

    QVERIFY(alone(folder));
    QVERIFY(other.run(1));
    // By either spelling, the folder is not this process's alone.
    QVERIFY(!alone(folder));
    QVERIFY(!alone(link));
    QVERIFY(other.run(2));
    QVERIFY(alone(folder));
    // A killed instance holds nothing.
    QVERIFY(other.run(1));
    QVERIFY(!alone(folder));
    other.kill();
    QVERIFY(alone(folder));
    // Nothing to hold.
    QVERIFY(!HoldFolder(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!alone(dir.filePath(QStringLiteral("missing"))));
}

void TestFolderLock::ownHoldDoesNotCountAndStays()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("project"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(folder, link));
    enum { IsAlone = 1, Hold, Release };
    std::shared_ptr<FolderHold> held;
    OtherInstance other([&](int step) {
        if (step == Hold)
            held = HoldFolder(folder);
        else if (step == Release)
            held.reset();
        return step == IsAlone ? alone(folder) : true;
    });
    QVERIFY(other.started());

    std::shared_ptr<FolderHold> hold = HoldFolder(folder);
    QVERIFY(hold);
    // Two holds of one folder are one.
    QCOMPARE(HoldFolder(link).get(), hold.get());
    QVERIFY(alone(link));
    // Held still after a clearing, and after one refused.
    QVERIFY(!other.run(IsAlone));
    QVERIFY(other.run(Hold));
    QVERIFY(!alone(folder));
    QVERIFY(other.run(Release));
    QVERIFY(!other.run(IsAlone));
    hold.reset();
    QVERIFY(other.run(IsAlone));
}

QTEST_GUILESS_MAIN(TestFolderLock)
#include "tst_folderlock.moc"
