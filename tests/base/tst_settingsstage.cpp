// The stage of the settings files Qt works on: copies in a folder of the
// run, given back the checked way, and what the monthly log says of them.

#include "base/runlog.h"
#include "base/settingsstage.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestSettingsStage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void failedStoreIsTriedAndToldOnce();
    void unparseableFileIsToldAndKept();
    void unusableTemporaryFolder();
    void stagesOfEndedRunsAreCleared();

private:
    static QString logged();
    static void write(const QString &path, const QByteArray &bytes);
    static QByteArray read(const QString &path);
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_temporary;
};

void TestSettingsStage::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("QUORVEL_HOME", QFile::encodeName(m_home->path()));
    ResetProgramFolder();
    m_temporary = qgetenv("TMPDIR");
}

void TestSettingsStage::cleanup()
{
    qputenv("TMPDIR", m_temporary);
    m_home.reset();
    ResetProgramFolder();
}

QString TestSettingsStage::logged()
{
    return QString::fromUtf8(read(MonthlyLogPath()));
}

void TestSettingsStage::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray TestSettingsStage::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file that cannot be written back (read-only here) is tried
// once for what Qt changed, and named once in the log, however often the
// program stores; what Qt changes after that is tried again.
void TestSettingsStage::failedStoreIsTriedAndToldOnce()
{
    const QString layout = m_home->filePath(QStringLiteral("Quorvel.conf"));
    const QByteArray own = "[a]\nx=1\n";
    write(layout, own);
    QVERIFY(QFile::setPermissions(layout, QFileDevice::ReadOwner));
    {
        CheckedSettings settings(layout, ProgramWriteFolder());
        settings.setValue(QStringLiteral("k"), 1);
        QString error;
        QVERIFY(!settings.Store(&error));
        QVERIFY2(error.contains(QStringLiteral("只读")), qPrintable(error));
        QVERIFY(!settings.Store());
    } // and once more as it goes
    QCOMPARE(logged().count(layout + QStringLiteral("无法保存")), 1);
    QCOMPARE(read(layout), own);

    const QString qtOwn = m_home->filePath(QStringLiteral("QtProject.conf"));
    write(qtOwn, own);
    QVERIFY(QFile::setPermissions(qtOwn, QFileDevice::ReadOwner));
    SettingsStage stage;
    const QString copy = stage.Take(qtOwn, ProgramWriteFolder());
    write(copy, "[a]\nx=2\n");
    QVERIFY(!stage.Store());
    QVERIFY(!stage.Store());
    QCOMPARE(logged().count(qtOwn + QStringLiteral("无法保存")), 1);
    write(copy, "[a]\nx=3\n");
    QVERIFY(!stage.Store());
    QCOMPARE(logged().count(qtOwn + QStringLiteral("无法保存")), 2);
    QCOMPARE(read(qtOwn), own);
}

// Qt drops what it cannot parse when it writes: such a file is kept as it
// is, and the log says so, once a run.
void TestSettingsStage::unparseableFileIsToldAndKept()
{
    const QString layout = m_home->filePath(QStringLiteral("Quorvel.conf"));
    const QByteArray own = "[MultiPaneCtrl\nState=1\n";
    write(layout, own);
    for (int i = 0; i < 2; ++i) {
        CheckedSettings settings(layout, ProgramWriteFolder());
        settings.setValue(QStringLiteral("MultiPaneCtrl/State"), QByteArray("new"));
        QVERIFY(!settings.Store());
    }
    QCOMPARE(read(layout), own);
    QCOMPARE(logged().count(layout + QStringLiteral("的内容无法解析")), 1);
}

// With the temporary folder unusable the copies go to the program folder;
// with that unusable too nothing is kept, and Qt writes nothing anywhere:
// not in the working folder, not at the root.
void TestSettingsStage::unusableTemporaryFolder()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    qputenv("TMPDIR", QFile::encodeName(m_home->filePath(QStringLiteral("missing/tmp"))));
    const QString settingsFolder = work.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(settingsFolder));
    const QString layout = settingsFolder + QStringLiteral("/Quorvel.conf");
    {
        CheckedSettings settings(layout, WriteFolder(settingsFolder, QStringLiteral("设置文件夹")));
        settings.setValue(QStringLiteral("k"), 1);
        QVERIFY(settings.Store());
        QVERIFY(QFileInfo(settings.fileName()).path().startsWith(m_home->path()));
    }
    QVERIFY(read(layout).contains("k=1"));
    QVERIFY2(logged().contains(QStringLiteral("临时文件夹")), qPrintable(logged()));
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ QStringLiteral("config") }));

    // The program folder unusable too: as root, which writes anywhere, it
    // cannot be made so.
    const QString locked = work.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFile(locked + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
        QSKIP("this user writes into a read-only folder: run as an ordinary user");
    qputenv("QUORVEL_HOME", QFile::encodeName(locked));
    ResetProgramFolder();
    {
        SettingsStage stage;
        QVERIFY(!stage.IsUsable());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, stage.Folder());
        QSettings qtOwn(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QtProject"));
        qtOwn.setValue(QStringLiteral("k"), 1);
        qtOwn.sync();
        CheckedSettings settings(layout, WriteFolder(settingsFolder, QStringLiteral("设置文件夹")));
        settings.setValue(QStringLiteral("k"), 2);
        QVERIFY(!settings.Store());
    }
    QVERIFY(read(layout).contains("k=1"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/QtProject.conf")));
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ QStringLiteral("config"), QStringLiteral("locked") }));
    QCOMPARE(QDir(settingsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ QStringLiteral("Quorvel.conf") }));
}

// A start clears the folders of runs that are gone, in the temporary folder
// and in the program folder, and nothing else: not a live run's (its lock
// held), not one that has no lock, not a link, not what a link in one
// leads to.
void TestSettingsStage::stagesOfEndedRunsAreCleared()
{
    const QString temporary = QDir::tempPath();
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim"));
    write(victim, "kept");
    const auto makeStage = [&](const QString &folder, bool withLock) {
        QVERIFY(QDir().mkpath(folder));
        write(folder + QStringLiteral("/QtProject.conf"), "[a]\n");
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/Quorvel.conf")));
        if (withLock)
            write(folder + QStringLiteral("/.held"), QByteArray());
    };
    const QString dead = temporary + QStringLiteral("/quorvel-settings-dead01");
    const QString deadInProgram = m_home->filePath(QStringLiteral("quorvel-settings-dead02"));
    const QString live = temporary + QStringLiteral("/quorvel-settings-live01");
    const QString lockless = temporary + QStringLiteral("/quorvel-settings-old001");
    makeStage(dead, true);
    makeStage(deadInProgram, true);
    makeStage(live, true);
    makeStage(lockless, false);
    const QString link = temporary + QStringLiteral("/quorvel-settings-link01");
    const QString linked = outside.filePath(QStringLiteral("stage"));
    makeStage(linked, true);
    QVERIFY(QFile::link(linked, link));
    // Another run holds its lock.
    const int held = ::open(
        QFile::encodeName(live + QStringLiteral("/.held")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
    // This run's own stage.
    SettingsStage own;
    QVERIFY(own.IsUsable());

    QCOMPARE(SettingsStage::RemoveStagesOfEndedRuns(), 2);
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(!QFileInfo::exists(deadInProgram));
    QVERIFY(QFileInfo(live + QStringLiteral("/QtProject.conf")).isFile());
    QVERIFY(QFileInfo(lockless + QStringLiteral("/QtProject.conf")).isFile());
    QVERIFY(QFileInfo(own.Folder()).isDir());
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(linked + QStringLiteral("/QtProject.conf")).isFile());
    QCOMPARE(read(victim), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestSettingsStage)
#include "tst_settingsstage.moc"
