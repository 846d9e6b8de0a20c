// A project folder is held by one hold at a time: another hold of it, in
// this process or in another, is refused by whatever path it names the
// folder; a hold let go of, or a process killed, keeps nobody out; nothing
// is written into the folder; and a file system without locks holds the
// folder without keeping anyone out.

#include "helper_lockfailures.h"
#include "helper_otherinstance.h"

#include "platform/projectlock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every name in the folder and below it.
QStringList entries(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

} // namespace

class TestProjectLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondHoldIsRefused_data();
    void secondHoldIsRefused();
    void holdLetGoKeepsNobodyOut();
    void anotherProcessIsKeptOutUntilItDies();
    void startedProgramKeepsNoHold();
    void noFolder();
    void fileSystemWithoutLocks_data();
    void fileSystemWithoutLocks();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project; // ends with '/'
};

void TestProjectLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_project = m_dir->filePath(QStringLiteral("书/"));
    QVERIFY(QDir().mkpath(m_project + QStringLiteral("oliFile")));
}

void TestProjectLock::cleanup()
{
    g_lockFailures = LockFailures::None;
    m_dir.reset();
}

void TestProjectLock::secondHoldIsRefused_data()
{
    // How the second hold names the folder the first holds.
    QTest::addColumn<QString>("second");
    QTest::newRow("the same path") << QStringLiteral("书/");
    QTest::newRow("without its slash") << QStringLiteral("书");
    QTest::newRow("through a subfolder and back") << QStringLiteral("书/oliFile/..");
    QTest::newRow("through a link to it") << QStringLiteral("链接");
    QTest::newRow("through a link to the folder above") << QStringLiteral("上层/书");
}

// Two holds in one process are two windows of one program: the lock
// belongs to each hold's own open of the folder.
void TestProjectLock::secondHoldIsRefused()
{
    QFETCH(QString, second);
    QVERIFY(QFile::link(m_project, m_dir->filePath(QStringLiteral("链接"))));
    QVERIFY(QFile::link(m_dir->path(), m_dir->filePath(QStringLiteral("上层"))));
    const QStringList before = entries(m_dir->path());
    ProjectLock first;
    QCOMPARE(first.Take(m_project), ProjectLock::Outcome::Taken);
    QVERIFY(first.IsHeld() && first.IsLocked());
    const QString other = m_dir->filePath(second);
    QVERIFY(first.Holds(other));

    ProjectLock refused;
    QCOMPARE(refused.Take(other), ProjectLock::Outcome::HeldElsewhere);
    QVERIFY(!refused.IsHeld());
    QVERIFY(!refused.Holds(m_project));
    // The refusal takes nothing from the first hold.
    QCOMPARE(refused.Take(m_project), ProjectLock::Outcome::HeldElsewhere);
    QVERIFY(first.IsLocked());
    // No file for anyone to clear.
    QCOMPARE(entries(m_dir->path()), before);
}

void TestProjectLock::holdLetGoKeepsNobodyOut()
{
    ProjectLock other;
    {
        ProjectLock first;
        QCOMPARE(first.Take(m_project), ProjectLock::Outcome::Taken);
        first.Release();
        QVERIFY(!first.IsHeld());
        QCOMPARE(other.Take(m_project), ProjectLock::Outcome::Taken);
        // Taking another folder lets go of the one held.
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("另一本"))));
        QCOMPARE(
            other.Take(m_dir->filePath(QStringLiteral("另一本"))), ProjectLock::Outcome::Taken);
        QCOMPARE(first.Take(m_project), ProjectLock::Outcome::Taken);
        // A hold moved on stays one hold.
        other = std::move(first);
        QVERIFY(other.Holds(m_project));
        QVERIFY(!first.IsHeld());
    }
    QCOMPARE(ProjectLock().Take(m_project), ProjectLock::Outcome::HeldElsewhere);
    other.Release();
    QCOMPARE(ProjectLock().Take(m_project), ProjectLock::Outcome::Taken);
}

// Another program holds the folder until it is killed; then the folder is
// free without anything to clear.
void TestProjectLock::anotherProcessIsKeptOutUntilItDies()
{
    const QStringList before = entries(m_dir->path());
    ProjectLock held;
    OtherInstance other([&](int step) {
        if (step == 1)
            return held.Take(m_project) == ProjectLock::Outcome::Taken;
        return ProjectLock().Take(m_project) == ProjectLock::Outcome::HeldElsewhere;
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));
    ProjectLock mine;
    QCOMPARE(mine.Take(m_project), ProjectLock::Outcome::HeldElsewhere);
    other.kill();
    QCOMPARE(mine.Take(m_project), ProjectLock::Outcome::Taken);
    QCOMPARE(entries(m_dir->path()), before);

    // And the other way round.
    OtherInstance second([&](int step) {
        return step == 2 && ProjectLock().Take(m_project) == ProjectLock::Outcome::HeldElsewhere;
    });
    QVERIFY(second.started());
    QVERIFY(second.run(2));
}

// A program started while the folder is held (a file manager shown the
// folder) does not hold it on after its starter let go or died.
void TestProjectLock::startedProgramKeepsNoHold()
{
    ProjectLock held;
    QCOMPARE(held.Take(m_project), ProjectLock::Outcome::Taken);
    // The pipe's end the child has goes at its exec: the read below ends
    // once the program runs.
    int started[2];
    QVERIFY(::pipe2(started, O_CLOEXEC) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char byte;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) { }
    ::close(started[0]);
    QVERIFY(child > 0);
    held.Release();
    const ProjectLock::Outcome next = ProjectLock().Take(m_project);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(next, ProjectLock::Outcome::Taken);
}

void TestProjectLock::noFolder()
{
    ProjectLock lock;
    int code = 0;
    QCOMPARE(
        lock.Take(m_dir->filePath(QStringLiteral("没有")), &code), ProjectLock::Outcome::NoFolder);
    QCOMPARE(code, ENOENT);
    QFile file(m_dir->filePath(QStringLiteral("文件")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(lock.Take(file.fileName()), ProjectLock::Outcome::NoFolder);
    QVERIFY(!lock.IsHeld());
}

void TestProjectLock::fileSystemWithoutLocks_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("reason");
    QTest::newRow("no locks at all") << int(LockFailures::Always) << ENOLCK;
    QTest::newRow("locks made of byte ranges") << int(LockFailures::ByteRanges) << EBADF;
}

// Nothing is known of other windows: each hold is kept, unlocked, with the
// system's reason, and none is refused; the folder is still known by its
// identity.
void TestProjectLock::fileSystemWithoutLocks()
{
    QFETCH(int, failures);
    QFETCH(int, reason);
    g_lockFailures = LockFailures(failures);
    ProjectLock first;
    int code = 0;
    QCOMPARE(first.Take(m_project, &code), ProjectLock::Outcome::NotLockable);
    QCOMPARE(code, reason);
    QVERIFY(first.IsHeld());
    QVERIFY(!first.IsLocked());
    QCOMPARE(first.NotLockedReason(), reason);
    QVERIFY(first.Holds(m_project + QStringLiteral("oliFile/..")));
    ProjectLock second;
    QCOMPARE(second.Take(m_project), ProjectLock::Outcome::NotLockable);
    first.Release();
    QCOMPARE(first.NotLockedReason(), 0);
}

QTEST_GUILESS_MAIN(TestProjectLock)
#include "tst_projectlock.moc"
