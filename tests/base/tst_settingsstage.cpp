// The stage of the settings files Qt works on: copies in a folder of the
// run, given back the checked way, and what the monthly log says of them.

#include "helper_nonfiles.h"
#include "platform/helper_fulldisk.h"
#include "platform/helper_ordinaryuser.h"

#include "base/runlog.h"
#include "base/settingsstage.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Qt's own settings as the program holds them all the run: the file
// dialogs' settings of "QtProject" on the stage's copy, held by the stage.
struct HeldQtSettings
{
    HeldQtSettings(SettingsStage &stage, const QString &path)
        : copy(stage.Take(path, ProgramWriteFolder()))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, stage.Folder());
        held.emplace(QSettings::UserScope, QStringLiteral("QtProject"));
        held->setFallbacksEnabled(false);
        stage.Hold(copy, &*held);
    }
    ~HeldQtSettings()
    {
        held.reset();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QDir::tempPath());
    }
    QString copy;
    std::optional<QSettings> held;
};

} // namespace

class TestSettingsStage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void failedStoreIsTriedAndToldOnce();
    void fullTemporaryFolderIsToldWithItsReason_data();
    void fullTemporaryFolderIsToldWithItsReason();
    void settingsNeverEmptiedByAFullTemporaryFolder_data();
    void settingsNeverEmptiedByAFullTemporaryFolder();
    void copySpoiledDuringTheRunIsNeverReadAsTheSettings_data();
    void copySpoiledDuringTheRunIsNeverReadAsTheSettings();
    void fileNotReadIsNeverWrittenBackLater();
    void heldSettingsReadBackAsTheyAre();
    void unparseableFileIsToldAndKept_data();
    void unparseableFileIsToldAndKept();
    void unusableTemporaryFolder();
    void unusableTemporaryFolderIsToldOnceInChinese_data();
    void unusableTemporaryFolderIsToldOnceInChinese();
    void refusedFileIsToldOnce();
    void stagesOfEndedRunsAreCleared();
    void stageLockThatIsNoFile_data();
    void stageLockThatIsNoFile();
    void unreadableStageLockIsNamed();
    void stageThatCannotGoWholeIsNamed();

private:
    static QString logged();
    static void write(const QString &path, const QByteArray &bytes);
    static QByteArray read(const QString &path);
    // What a store says of the file whose copy found no room in folder.
    static QString noRoomForCopy(const QString &path, const QString &folder);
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
    SettingsStage::ForgetFilesNotRead();
    m_home.reset();
    ResetProgramFolder();
}

QString TestSettingsStage::logged()
{
    return QString::fromUtf8(read(MonthlyLogPath()));
}

QString TestSettingsStage::noRoomForCopy(const QString &path, const QString &folder)
{
    return QStringLiteral("设置文件%1无法保存:无法在文件夹%2中写入它的副本(%3)")
        .arg(path, folder, SystemErrorText(ENOSPC));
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
// once for what Qt changed, and named once, however often the program
// stores: to the caller that takes the reason, else in the log; what Qt
// changes after that is tried again.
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
    // The caller that took the reason tells it.
    QCOMPARE(logged().count(layout + QStringLiteral("无法保存")), 0);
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

void TestSettingsStage::fullTemporaryFolderIsToldWithItsReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("staged"); // Qt's own settings, taken by the stage alone
    QTest::addColumn<QByteArray>("before"); // the file's bytes; empty: no file
    QTest::newRow("the layout, its copy cannot be made")
        << QStringLiteral("Quorvel.conf") << false << QByteArray("[a]\nx=1\n");
    QTest::newRow("a new layout, Qt cannot write its copy")
        << QStringLiteral("Quorvel.conf") << false << QByteArray();
    QTest::newRow("Qt's own settings, their copy cannot be made")
        << QStringLiteral("QtProject.conf") << true << QByteArray("[a]\nx=1\n");
}

// With the temporary folder full the copy Qt works on cannot be made, or Qt
// cannot write it: the store fails, and says so with the system's reason
// and the folder, once, to the caller that takes it, else in the log. The
// file stays as it was.
void TestSettingsStage::fullTemporaryFolderIsToldWithItsReason()
{
    QFETCH(QString, name);
    QFETCH(bool, staged);
    QFETCH(QByteArray, before);
    const QString path = m_home->filePath(name);
    if (!before.isEmpty())
        write(path, before);
    const QString temporary = m_home->filePath(QStringLiteral("tmp"));
    if (const QString why = MountSmallDisk(temporary); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&temporary] { UnmountSmallDisk(temporary); });
    QVERIFY(FillDisk(temporary).isEmpty());
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const QString said = noRoomForCopy(path, temporary);
    // Stores twice, the reason taken by the caller when told is given.
    const auto stores = [&](int value, QStringList *told) {
        QStringList problems;
        if (staged) {
            SettingsStage stage;
            QSettings qtOwn(stage.Take(path, ProgramWriteFolder()), QSettings::IniFormat);
            qtOwn.setValue(QStringLiteral("k"), value);
            qtOwn.sync();
            for (int i = 0; i < 2; ++i)
                QVERIFY(!stage.Store(told ? &problems : nullptr));
        } else {
            CheckedSettings settings(path, ProgramWriteFolder());
            settings.setValue(QStringLiteral("k"), value);
            QString error;
            for (int i = 0; i < 2; ++i) {
                QVERIFY(!settings.Store(told ? &error : nullptr));
                if (!error.isEmpty())
                    problems << std::exchange(error, QString());
            }
        }
        if (told)
            *told = problems;
    };
    QStringList told;
    stores(1, &told);
    QCOMPARE(told, QStringList { said });
    QCOMPARE(logged().count(said), 0);
    stores(2, nullptr);
    QCOMPARE(logged().count(said), 1);
    QCOMPARE(read(path), before);
    QCOMPARE(QFileInfo::exists(path), !before.isEmpty());
}

void TestSettingsStage::settingsNeverEmptiedByAFullTemporaryFolder_data()
{
    QTest::addColumn<QString>("name");
    // Qt's own settings, changed by the file dialog's own QSettings while
    // the program holds them (as it does all the run), else the layout.
    QTest::addColumn<bool>("qtOwn");
    // Room left in the temporary folder, in blocks.
    QTest::addColumn<int>("room");
    // No temporary folder: the copies are made in the program folder, and
    // it is the program folder that has the room left, the file in it.
    QTest::addColumn<bool>("inProgramFolder");
    // Whether Qt's copy can be written at all, and the file with it: else
    // the file stays as it was, and the reason is told.
    QTest::addColumn<bool>("fits");
    for (const bool qtOwn : { false, true }) {
        const QString name
            = qtOwn ? QStringLiteral("QtProject.conf") : QStringLiteral("Quorvel.conf");
        for (const int room : { 1, 2, 3 })
            QTest::addRow("%s, %d blocks left", qPrintable(name), room)
                << name << qtOwn << room << false << (room >= 2);
        // Qt's second write of the copy fits; the file's own new copy does
        // not.
        QTest::addRow(
            "%s, no temporary folder, program folder 2 blocks from full", qPrintable(name))
            << name << qtOwn << 2 << true << false;
    }
}

// A temporary folder nearly full (or, without one, the program folder where
// the copies go then): Qt's write of its copy finds no room, puts what it
// wrote in place (an empty file) and says nothing, or cannot write its lock
// file and writes nothing. The file itself is never emptied nor
// left without what the settings hold without a word: it takes the settings
// whole, or stays as it was and the reason names it, the folder whose disk
// is full and why.
void TestSettingsStage::settingsNeverEmptiedByAFullTemporaryFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, qtOwn);
    QFETCH(int, room);
    QFETCH(bool, inProgramFolder);
    QFETCH(bool, fits);
    const QString small = m_home->filePath(QStringLiteral("small"));
    if (const QString why = MountSmallDisk(small); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&small] { UnmountSmallDisk(small); });
    const QString temporary
        = inProgramFolder ? m_home->filePath(QStringLiteral("missing/tmp")) : small;
    if (inProgramFolder) {
        qputenv("QUORVEL_HOME", QFile::encodeName(small));
        ResetProgramFolder();
    }
    const QString path = (inProgramFolder ? small : m_home->path()) + u'/' + name;
    // A real layout's size.
    QByteArray before = "[MultiPaneCtrl]\nState=@ByteArray(";
    before += QByteArray(2013 - before.size() - 2, 'a') + ")\n";
    QCOMPARE(before.size(), 2013);
    write(path, before);
    QVERIFY(FillDisk(small, 4096 * room).isEmpty());
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const QByteArray layout(1500, 'b');
    QStringList told;
    bool stored = false;
    if (qtOwn) {
        SettingsStage stage;
        const HeldQtSettings qtOwnHeld(stage, path);
        QCOMPARE(qtOwnHeld.held->fileName(), qtOwnHeld.copy);
        {
            QSettings dialog(QSettings::UserScope, QStringLiteral("QtProject"));
            dialog.setValue(
                QStringLiteral("FileDialog/history"), QStringList { QString::fromLatin1(layout) });
        }
        stored = stage.Store(&told);
    } else {
        CheckedSettings settings(path, ProgramWriteFolder());
        settings.setValue(QStringLiteral("MultiPaneCtrl/State"), layout);
        QString error;
        stored = settings.Store(&error);
        if (!error.isEmpty())
            told << error;
    }
    QCOMPARE(stored, fits);
    if (fits) {
        QCOMPARE(told, QStringList());
        const QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written
                     .value(qtOwn ? QStringLiteral("FileDialog/history")
                                  : QStringLiteral("MultiPaneCtrl/State"))
                     .toByteArray(),
            layout);
    } else if (inProgramFolder) {
        QCOMPARE(read(path), before);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(path) && told.first().contains(SystemErrorText(ENOSPC)),
            qPrintable(told.first()));
    } else {
        QCOMPARE(read(path), before);
        QCOMPARE(told, QStringList { noRoomForCopy(path, temporary) });
    }
}

void TestSettingsStage::copySpoiledDuringTheRunIsNeverReadAsTheSettings_data()
{
    // Whether the disk has room for Qt's second write once the first has
    // emptied the copy; else it fills meanwhile.
    QTest::addColumn<bool>("roomAfter");
    QTest::newRow("Qt writes the copy once more") << true;
    QTest::newRow("the disk fills meanwhile") << false;
}

// Qt's own settings, held all the run: a file dialog's write finds one block
// free, and Qt puts an empty copy in place. The next dialog's settings would
// read that as all of them, and the close would put them over the file. The
// look in between has Qt write the copy whole again; where there is no room
// for that, the file keeps what it held and the store says why.
void TestSettingsStage::copySpoiledDuringTheRunIsNeverReadAsTheSettings()
{
    QFETCH(bool, roomAfter);
    const QString small = m_home->filePath(QStringLiteral("small"));
    if (const QString why = MountSmallDisk(small); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&small] { UnmountSmallDisk(small); });
    qputenv("TMPDIR", QFile::encodeName(small));
    const QString path = m_home->filePath(QStringLiteral("QtProject.conf"));
    const QByteArray before = "[FileDialog]\nhistory=file:///old\nlastVisited=file:///old\n";
    write(path, before);
    SettingsStage stage;
    const HeldQtSettings qtOwnHeld(stage, path);
    const QString &copy = qtOwnHeld.copy;
    QVERIFY(FillDisk(small, 4096).isEmpty());
    {
        QSettings dialog(QSettings::UserScope, QStringLiteral("QtProject"));
        dialog.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///new"));
    }
    QCOMPARE(read(copy), QByteArray()); // what Qt put in place
    if (!roomAfter)
        QVERIFY(FillDisk(small).isEmpty());
    stage.Check();
    QVERIFY(QFile::remove(small + QStringLiteral("/filler")));
    {
        QSettings next(QSettings::UserScope, QStringLiteral("QtProject"));
        if (roomAfter) {
            QCOMPARE(next.value(QStringLiteral("FileDialog/history")).toString(),
                QStringLiteral("file:///old"));
        }
        next.setValue(QStringLiteral("FileDialog/viewMode"), QStringLiteral("List"));
    }
    QStringList told;
    QCOMPARE(stage.Store(&told), roomAfter);
    if (roomAfter) {
        QCOMPARE(told, QStringList());
        const QSettings stored(path, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("FileDialog/history")).toString(),
            QStringLiteral("file:///old"));
        QCOMPARE(stored.value(QStringLiteral("FileDialog/lastVisited")).toString(),
            QStringLiteral("file:///new"));
        QCOMPARE(
            stored.value(QStringLiteral("FileDialog/viewMode")).toString(), QStringLiteral("List"));
    } else {
        QCOMPARE(read(path), before);
        QCOMPARE(told, QStringList { noRoomForCopy(path, small) });
    }
}

// The layout read at the start finds the temporary folder full: the run
// goes on without it, and the start's line says it was not read. The
// close's own settings object, with room by then, must not put the run's
// layout (the default one) over the file: it stays, and the store says why.
void TestSettingsStage::fileNotReadIsNeverWrittenBackLater()
{
    const QString small = m_home->filePath(QStringLiteral("small"));
    if (const QString why = MountSmallDisk(small); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&small] { UnmountSmallDisk(small); });
    qputenv("TMPDIR", QFile::encodeName(small));
    const QString path = m_home->filePath(QStringLiteral("Quorvel.conf"));
    QByteArray before = "[MultiPaneCtrl]\nState=@ByteArray(";
    before += QByteArray(2000, 'a') + ")\n";
    write(path, before);
    QVERIFY(FillDisk(small).isEmpty());
    {
        CheckedSettings start(path, ProgramWriteFolder());
        QVERIFY(!start.contains(QStringLiteral("MultiPaneCtrl/State")));
    }
    const QString notRead
        = QStringLiteral("设置文件%1无法读取，程序不会改写它:无法在文件夹%2中写入它的副本(%3)")
              .arg(path, small, SystemErrorText(ENOSPC));
    QCOMPARE(logged().count(notRead), 1);
    QCOMPARE(logged().count(QStringLiteral("无法保存")), 0); // nothing was there to save
    QVERIFY(QFile::remove(small + QStringLiteral("/filler")));
    {
        CheckedSettings close(path, ProgramWriteFolder());
        QCOMPARE(close.value(QStringLiteral("MultiPaneCtrl/State")).toByteArray(),
            QByteArray(2000, 'a'));
        close.setValue(QStringLiteral("MultiPaneCtrl/State"), QByteArray("default"));
        QString error;
        QVERIFY(!close.Store(&error));
        QCOMPARE(error,
            QStringLiteral(
                "设置文件%1无法保存:这次运行没有读到它(无法在文件夹%2中写入它的副本(%3))，"
                "程序不会改写它")
                .arg(path, small, SystemErrorText(ENOSPC)));
    }
    QCOMPARE(read(path), before);
    // A new run reads it afresh, and stores.
    SettingsStage::ForgetFilesNotRead();
    {
        CheckedSettings next(path, ProgramWriteFolder());
        next.setValue(QStringLiteral("MultiPaneCtrl/State"), QByteArray("moved"));
        QVERIFY(next.Store());
    }
    QCOMPARE(QSettings(path, QSettings::IniFormat)
                 .value(QStringLiteral("MultiPaneCtrl/State"))
                 .toByteArray(),
        QByteArray("moved"));
}

// The read-back takes what the INI file keeps as the same setting, whatever
// form it reads back in: a file with room is stored, every time.
void TestSettingsStage::heldSettingsReadBackAsTheyAre()
{
    const QString path = m_home->filePath(QStringLiteral("Quorvel.conf"));
    write(path, "[old]\nx=1\n");
    const QVariantMap values {
        { QStringLiteral("bytes"), QByteArray("\0\x01\xff layout", 10) },
        { QStringLiteral("number"), 42 },
        { QStringLiteral("real"), 0.1 },
        { QStringLiteral("yes"), true },
        { QStringLiteral("text"), QStringLiteral("中文, \"引号\" = ;") },
        { QStringLiteral("empty"), QString() },
        { QStringLiteral("list/one"), QStringList { QStringLiteral("a") } },
        { QStringLiteral("list/none"), QStringList() },
        { QStringLiteral("list/two"), QStringList { QStringLiteral("a,b"), QString() } },
        { QStringLiteral("rect"), QRect(1, 2, 3, 4) },
        { QStringLiteral("size"), QSize(5, 6) },
        { QStringLiteral("when"), QDateTime(QDate(2026, 1, 2), QTime(3, 4)) },
        { QStringLiteral("odd key/a b%c"), 1 },
    };
    for (int round = 0; round < 2; ++round) {
        CheckedSettings settings(path, ProgramWriteFolder());
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), round == 0 ? it.value() : QVariant(it.value().toString()));
        QString error;
        QVERIFY2(settings.Store(&error), qPrintable(error));
        QCOMPARE(error, QString());
    }
    QSettings written(path, QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("old/x")).toInt(), 1);
    QCOMPARE(written.value(QStringLiteral("when")).toString(), values.value("when").toString());
}

void TestSettingsStage::unparseableFileIsToldAndKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("staged"); // Qt's own settings, taken by the stage alone
    QTest::newRow("the layout") << QStringLiteral("Quorvel.conf") << false;
    QTest::newRow("Qt's own settings") << QStringLiteral("QtProject.conf") << true;
}

// Qt drops what it cannot parse when it writes: such a file is kept as it
// is, and the log says so, once a run, whether the program's own settings
// or Qt's (its file dialogs) changed the copy.
void TestSettingsStage::unparseableFileIsToldAndKept()
{
    QFETCH(QString, name);
    QFETCH(bool, staged);
    const QString path = m_home->filePath(name);
    const QByteArray own = "[MultiPaneCtrl\nState=1\n";
    write(path, own);
    for (int i = 0; i < 2; ++i) {
        if (staged) {
            SettingsStage stage;
            QSettings qtOwn(stage.Take(path, ProgramWriteFolder()), QSettings::IniFormat);
            qtOwn.setValue(QStringLiteral("FileDialog/lastVisited"), m_home->path());
            qtOwn.sync();
            QVERIFY(!stage.Store());
        } else {
            CheckedSettings settings(path, ProgramWriteFolder());
            settings.setValue(QStringLiteral("MultiPaneCtrl/State"), QByteArray("new"));
            QVERIFY(!settings.Store());
        }
    }
    QCOMPARE(read(path), own);
    QCOMPARE(logged().count(path + QStringLiteral("的内容无法解析")), 1);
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

// A temporary folder that cannot be used is said once a run, however many
// settings files are copied, and in the author's words from the first: the
// first copy is made before the program speaks Chinese.
void TestSettingsStage::unusableTemporaryFolderIsToldOnceInChinese_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ordinary");
    // Why, as the log says it; %1 is the temporary folder.
    QTest::addColumn<QString>("why");
    // A folder no folder can be made in, whoever runs the test.
    QTest::newRow("no folder can be made in it")
        << "proc" << false << QStringLiteral("文件或文件夹不存在");
    QTest::newRow("read-only to an ordinary user")
        << "read-only" << true << QStringLiteral("没有写入的权限");
    // What stands at the name is said, not that nothing is there.
    QTest::newRow("a named pipe") << "fifo" << false
                                  << QStringLiteral("%1 是一个命名管道(FIFO)，不是文件夹");
    QTest::newRow("a file") << "file" << false << QStringLiteral("%1 是一个文件，不是文件夹");
    QTest::newRow("the null device")
        << "null" << false << QStringLiteral("%1 是一个字符设备，不是文件夹");
    QTest::newRow("a link to nothing")
        << "dangling" << false << QStringLiteral("%1 是一个链接，它指向的文件不存在");
    QTest::newRow("nothing") << "missing" << false << QStringLiteral("文件或文件夹不存在");
}

void TestSettingsStage::unusableTemporaryFolderIsToldOnceInChinese()
{
    QFETCH(QString, kind);
    QFETCH(bool, ordinary);
    QFETCH(QString, why);
    QString temporary = kind == u"null" ? QStringLiteral("/dev/null") : QStringLiteral("/proc");
    if (ordinary) {
        temporary = m_home->filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        QVERIFY(GiveToOrdinaryUser(m_home->path()));
        QVERIFY(QFile::setPermissions(temporary,
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther));
    } else if (kind == u"fifo" || kind == u"file" || kind == u"dangling" || kind == u"missing") {
        temporary = m_home->filePath(QStringLiteral("tmp"));
        if (kind == u"fifo")
            QVERIFY(MakeNonFile(NonFile::Fifo, temporary));
        else if (kind == u"file")
            write(temporary, "not a folder");
        else if (kind == u"dangling")
            QVERIFY(QFile::link(m_home->filePath(QStringLiteral("gone")), temporary));
    }
    if (why.contains(QStringLiteral("%1")))
        why = why.arg(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto copies = [this] {
        for (int i = 0; i < 3; ++i) {
            CheckedSettings settings(
                m_home->filePath(QStringLiteral("Quorvel.conf")), ProgramWriteFolder());
            if (!QFileInfo(settings.fileName()).path().startsWith(m_home->path()))
                return QStringLiteral("copy at %1").arg(settings.fileName());
        }
        return QStringLiteral("copied");
    };
    QCOMPARE(ordinary ? RunAsOrdinaryUser(copies) : copies(), QStringLiteral("copied"));
    const QString text = logged();
    QCOMPARE(text.count(QStringLiteral("临时文件夹%1无法使用").arg(temporary)), 1);
    QVERIFY2(text.contains(u'(' + why + u')'), qPrintable(text));
}

// A settings file that cannot be taken is named once a run, though the
// program reads it at its start and again at its end.
void TestSettingsStage::refusedFileIsToldOnce()
{
    const QString layout = m_home->filePath(QStringLiteral("Quorvel.conf"));
    QVERIFY(MakeNonFile(NonFile::Fifo, layout));
    for (int i = 0; i < 2; ++i) {
        CheckedSettings settings(layout, ProgramWriteFolder());
        settings.setValue(QStringLiteral("k"), i);
        QVERIFY(!settings.Store());
    }
    QCOMPARE(logged().count(layout + QStringLiteral(" 是一个命名管道")), 1);
    QCOMPARE(TypeAt(layout), unsigned(S_IFIFO));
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

void TestSettingsStage::stageLockThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("命名管道");
    QTest::newRow("device") << QStringLiteral("device") << QStringLiteral("字符设备");
    QTest::newRow("link to a device") << QStringLiteral("link to device") << QStringLiteral("链接");
    QTest::newRow("dangling link") << QStringLiteral("dangling") << QStringLiteral("链接");
    QTest::newRow("link out") << QStringLiteral("link out") << QStringLiteral("链接");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("文件夹");
}

// Something that is no file at the lock of a folder named as a stage (a
// named pipe nobody writes into above all) holds no start: it is looked at,
// never opened, never followed; the folder is no stage of the program and
// stays, and the log names what is there, once.
void TestSettingsStage::stageLockThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir temporary;
    QTemporaryDir outside;
    QVERIFY(temporary.isValid() && outside.isValid());
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const QString folder = temporary.filePath(QStringLiteral("quorvel-settings-odd001"));
    QVERIFY(QDir().mkpath(folder));
    write(folder + QStringLiteral("/QtProject.conf"), "[a]\n");
    const QString held = folder + QStringLiteral("/.held");
    const QString target = outside.filePath(QStringLiteral("lock"));
    bool made = false;
    if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, held);
    } else if (kind == u"device") {
        made = MakeNonFile(NonFile::CharacterDevice, held);
        if (!made && errno == EPERM)
            QSKIP("only root makes a device");
    } else if (kind == u"link to device") {
        made = QFile::link(QStringLiteral("/dev/null"), held);
    } else if (kind == u"dangling") {
        made = QFile::link(target, held);
    } else if (kind == u"link out") {
        write(target, QByteArray());
        made = QFile::link(target, held);
    } else {
        made = QDir().mkdir(held);
    }
    QVERIFY2(made, strerror(errno));
    const unsigned type = TypeAt(held);

    // In a child, which is ended should it wait for ever.
    const std::optional<QByteArray> removed
        = RunWithin([] { return QByteArray::number(SettingsStage::RemoveStagesOfEndedRuns()); });
    QVERIFY2(removed.has_value(), "clearing the stages of ended runs did not return");
    QCOMPARE(*removed, QByteArray("0"));
    QCOMPARE(TypeAt(held), type);
    QVERIFY(QFileInfo(folder + QStringLiteral("/QtProject.conf")).isFile());
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        kind == u"link out" ? QStringList { QStringLiteral("lock") } : QStringList());
    const QString text = logged();
    QCOMPARE(text.count(held + QStringLiteral(" 是")), 1);
    QVERIFY2(text.contains(said), qPrintable(text));
}

// A lock the user may not read (mode 000) keeps the folder as it is, and the
// log names the file, not only its folder.
void TestSettingsStage::unreadableStageLockIsNamed()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const QString folder = temporary.filePath(QStringLiteral("quorvel-settings-odd002"));
    QVERIFY(QDir().mkpath(folder));
    write(folder + QStringLiteral("/QtProject.conf"), "[a]\n");
    const QString held = folder + QStringLiteral("/.held");
    write(held, QByteArray());
    QVERIFY(QFile::setPermissions(held, {}));
    QVERIFY(GiveToOrdinaryUser(temporary.path()) && GiveToOrdinaryUser(m_home->path()));

    QCOMPARE(
        RunAsOrdinaryUser([] { return QString::number(SettingsStage::RemoveStagesOfEndedRuns()); }),
        QStringLiteral("0"));
    QVERIFY(QFileInfo(folder + QStringLiteral("/QtProject.conf")).isFile());
    const QString text = logged();
    QCOMPARE(text.count(QStringLiteral("锁文件%1无法读取(没有读取的权限)").arg(held)), 1);
    QVERIFY2(text.contains(QStringLiteral("文件夹%1不是程序留下的").arg(folder)), qPrintable(text));
}

// The stage of an ended run that cannot be removed whole (a read-only folder
// in it) keeps its lock, which goes last: every start tries again and names
// what stays, until it can go.
void TestSettingsStage::stageThatCannotGoWholeIsNamed()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const QString folder = temporary.filePath(QStringLiteral("quorvel-settings-dead03"));
    const QString fixed = folder + QStringLiteral("/fixed");
    QVERIFY(QDir().mkpath(fixed));
    write(folder + QStringLiteral("/QtProject.conf"), "[a]\n");
    write(folder + QStringLiteral("/.held"), QByteArray());
    write(fixed + QStringLiteral("/Quorvel.conf"), "[b]\n");
    QVERIFY(GiveToOrdinaryUser(temporary.path()) && GiveToOrdinaryUser(m_home->path()));
    QVERIFY(QFile::setPermissions(fixed, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Each start a process of its own, as the ordinary user.
    const auto start = [] {
        const std::optional<QByteArray> removed = RunWithin([] {
            return RunAsOrdinaryUser([] {
                return QString::number(SettingsStage::RemoveStagesOfEndedRuns());
            }).toUtf8();
        });
        return removed ? QString::fromUtf8(*removed) : QStringLiteral("no answer");
    };
    const QString stays = QStringLiteral("%1/Quorvel.conf(没有写入的权限)").arg(fixed);

    for (int run = 1; run <= 2; ++run) {
        QCOMPARE(start(), QStringLiteral("0"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/.held")).isFile());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/QtProject.conf")));
        const QString text = logged();
        QCOMPARE(text.count(QStringLiteral("设置副本文件夹%1无法完全删除").arg(folder)), run);
        QCOMPARE(text.count(stays), run);
    }
    QVERIFY(QFile::setPermissions(
        fixed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(start(), QStringLiteral("1"));
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(TestSettingsStage)
#include "tst_settingsstage.moc"
