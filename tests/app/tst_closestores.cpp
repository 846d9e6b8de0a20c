// The program's close with a temporary folder that has (nearly) no room, a
// program folder that has none, or both: the settings files are never
// emptied, every file not stored is told once, in the close's one box (on a
// signal, in the monthly log), each with the folder whose disk was full,
// and the box says that this run's changes to them are lost.

#include "helper_boxup.h"
#include "helper_buttons.h"
#include "helper_frame.h"

#include "app/commands.h"
#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/playlistcontroller.h"
#include "app/widgets/programend.h"
#include "base/runlog.h"
#include "bookgen/helper_syncwatch.h"
#include "platform/helper_fulldisk.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "ui/playlist.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <optional>

namespace {

// Shows one of Qt's file dialogs in folder and accepts it: Qt notes the
// folder in its own settings (QtProject.conf).
bool useFileDialog(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(folder);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    static_cast<QDialog &>(dialog).accept();
    return true;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCloseStores : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void nothingLostWithoutAWord_data();
    void nothingLostWithoutAWord();
    void settingsNotReadOrSpoiledKeepTheirFiles_data();
    void settingsNotReadOrSpoiledKeepTheirFiles();

private:
    CMainFrame *start();
    void end();
    // Makes TMPDIR a small disk of the test's own; "" or why not.
    QString smallTemporaryFolder(const QString &folder);
    // A run before this one, which uses a file dialog in folder and
    // stores: the layout and Qt's dialog history are there. paneMoved: the
    // author has moved a pane, so the layout is not the default one.
    void runBefore(const QString &folder, bool paneMoved = false);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<CMainApp> m_app;
    QByteArray m_temporaryBefore;
    QString m_mounted;
};

void TestCloseStores::initTestCase()
{
    // The test sends SIGTERM to itself as another process would.
    std::signal(SIGTERM, SIG_DFL);
}

void TestCloseStores::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_temporaryBefore = qgetenv("TMPDIR");
}

void TestCloseStores::cleanup()
{
    end();
    qputenv("TMPDIR", m_temporaryBefore);
    if (!m_mounted.isEmpty())
        UnmountSmallDisk(std::exchange(m_mounted, QString()));
    m_home.reset();
    m_profile.reset();
    ResetApplicationState();
}

CMainFrame *TestCloseStores::start()
{
    m_app = std::make_unique<CMainApp>();
    if (!m_app->InitInstance({ QStringLiteral("quorvel") }))
        return nullptr;
    CMainFrame *frame = m_app->MainFrame();
    return QTest::qWaitForWindowExposed(frame) ? frame : nullptr;
}

void TestCloseStores::end()
{
    if (m_app) {
        if (CMainFrame *frame = m_app->MainFrame(); frame && !frame->HasEnded())
            frame->close();
        m_app->ExitInstance(0);
    }
    m_app.reset();
    ResetApplicationState();
}

QString TestCloseStores::smallTemporaryFolder(const QString &folder)
{
    if (const QString why = MountSmallDisk(folder); !why.isEmpty())
        return why;
    m_mounted = folder;
    qputenv("TMPDIR", QFile::encodeName(folder));
    return QString();
}

void TestCloseStores::runBefore(const QString &folder, bool paneMoved)
{
    CMainFrame *frame = start();
    QVERIFY(frame);
    QVERIFY(useFileDialog(frame, folder));
    if (paneMoved)
        frame->resizeDocks({ frame->PaneDock(Pane::OutlineList) }, { 333 }, Qt::Horizontal);
    QVERIFY(frame->close());
    end();
}

void TestCloseStores::nothingLostWithoutAWord_data()
{
    // Blocks left in the temporary folder once it has filled: -1 for a
    // folder with room.
    QTest::addColumn<int>("temporaryRoom");
    // Every new file of the program folder finds its disk full.
    QTest::addColumn<bool>("programFull");
    // Qt's file dialog is used once the temporary folder has filled.
    QTest::addColumn<bool>("dialogUsed");
    // How the program ends: "close" (the close button), "exit" (文件 >
    // 退出), "SIGTERM", "SIGTERM at the box" (the close's box up).
    QTest::addColumn<QString>("way");
    // The settings files whose copies find no room in the temporary folder,
    // even once Qt has written them again.
    QTest::addColumn<QStringList>("noRoomForCopy");
    // A row is added to the playlist this run; else the close has nothing
    // of it to store, and a full program folder costs it nothing.
    QTest::addColumn<bool>("playlistChanged");
    const QString layout = QStringLiteral("Quorvel.conf");
    const QString qtOwn = QStringLiteral("QtProject.conf");
    // Qt's write of the layout's copy finds no room, empties it, and has
    // room for its second write.
    QTest::newRow("temporary folder two blocks from full, close button")
        << 2 << false << false << "close" << QStringList() << false;
    QTest::newRow("temporary folder two blocks from full, SIGTERM")
        << 2 << false << false << "SIGTERM" << QStringList() << false;
    // Qt's lock file takes the last block: Qt writes nothing.
    QTest::newRow("temporary folder one block from full, close button")
        << 1 << false << false << "close" << QStringList { layout } << false;
    QTest::newRow("temporary folder one block from full, 退出")
        << 1 << false << false << "exit" << QStringList { layout } << false;
    QTest::newRow("temporary folder one block from full, SIGTERM")
        << 1 << false << false << "SIGTERM" << QStringList { layout } << false;
    QTest::newRow("program folder full, close button")
        << -1 << true << false << "close" << QStringList() << false;
    QTest::newRow("program folder full, the playlist changed, close button")
        << -1 << true << false << "close" << QStringList() << true;
    QTest::newRow("both full, close button")
        << 1 << true << false << "close" << QStringList { layout } << false;
    QTest::newRow("both full, SIGTERM")
        << 1 << true << false << "SIGTERM" << QStringList { layout } << false;
    QTest::newRow("both full, SIGTERM at the box")
        << 1 << true << false << "SIGTERM at the box" << QStringList { layout } << false;
    // The dialog's write empties Qt's copy; Qt writes it whole again at
    // once, before another dialog can read it, and takes the room the
    // layout's copy would need at the close.
    QTest::newRow("Qt's dialog history, temporary folder one block from full, close button")
        << 1 << false << true << "close" << QStringList { layout } << false;
    QTest::newRow("Qt's dialog history, temporary folder full, close button")
        << 0 << false << true << "close" << QStringList { layout, qtOwn } << false;
    QTest::newRow("Qt's dialog history, temporary folder full, SIGTERM")
        << 0 << false << true << "SIGTERM" << QStringList { layout, qtOwn } << false;
}

// A run before has stored the layout and Qt's dialog history. This run
// ends with disks that lack room: a settings file either takes what the
// settings hold, whole, or stays as it was and is told, with the folder
// whose disk was full, once; never emptied, never lost without a word.
void TestCloseStores::nothingLostWithoutAWord()
{
    QFETCH(int, temporaryRoom);
    QFETCH(bool, programFull);
    QFETCH(bool, dialogUsed);
    QFETCH(QString, way);
    QFETCH(QStringList, noRoomForCopy);
    QFETCH(bool, playlistChanged);
    // The program folder, named with a separator at its end.
    const QString home = GetProgramFolder();
    const QString layout = home + QStringLiteral("Quorvel.conf");
    const QString qtOwn = home + QStringLiteral("QtProject.conf");
    const QString playlist = home + QString::fromUtf16(kDefaultPlaylistName);
    const QString ini = home + QStringLiteral("quorvel.ini");

    // The run before.
    const QString temporary = m_home->filePath(QStringLiteral("tmp"));
    if (temporaryRoom >= 0) {
        if (const QString why = smallTemporaryFolder(temporary); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    runBefore(m_profile->path());
    if (QTest::currentTestFailed())
        return;
    const QByteArray layoutBefore = contents(layout);
    const QByteArray qtOwnBefore = contents(qtOwn);
    const QByteArray playlistBefore = contents(playlist);
    QVERIFY(!layoutBefore.isEmpty() && !qtOwnBefore.isEmpty() && !playlistBefore.isEmpty());
    const qint64 logBefore = QFileInfo(MonthlyLogPath()).size();

    // This run: the disks fill while it runs.
    CMainFrame *frame = start();
    QVERIFY(frame);
    CProgramEnd *programEnd = frame->findChild<CProgramEnd *>();
    QVERIFY(programEnd);
    if (way.startsWith(u"SIGTERM") && !programEnd->WatchesSignals())
        QSKIP("the signals could not be taken over");
    frame->resizeDocks({ frame->PaneDock(Pane::OutlineList) }, { 333 }, Qt::Horizontal);
    if (playlistChanged) {
        QVERIFY(frame->Playlist()->List()->AddPlaylistRow(
            QStringLiteral("a"), m_profile->filePath(QStringLiteral("a.mp3"))));
    }
    if (temporaryRoom >= 0)
        QVERIFY(FillDisk(temporary, 4096 * temporaryRoom).isEmpty());
    if (dialogUsed)
        QVERIFY(useFileDialog(frame, m_home->path()));
    const SyncWatch disk(
        programFull ? QStringLiteral("^%1[^/]+\\.quorvel-\\w{6}\\.tmp$")
                          .arg(QRegularExpression::escape(home))
                    : QStringLiteral("^$"),
        [] {}, ENOSPC);
    // The close's box is answered (OK), but where a signal answers it.
    std::optional<ButtonAnswerer> answerer;
    if (way != u"SIGTERM at the box")
        answerer.emplace();
    QSignalSpy ended(frame, &CMainFrame::programEnded);
    std::unique_ptr<WhenBoxUp> signalAtTheBox;
    if (way == u"close") {
        QVERIFY(frame->close());
    } else if (way == u"exit") {
        QVERIFY(frame->SendCommand(Cmd::Exit));
    } else if (way == u"SIGTERM") {
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    } else {
        // The close's box is up when the signal comes.
        signalAtTheBox = std::make_unique<WhenBoxUp>(
            SystemErrorText(ENOSPC), [] { ::kill(::getpid(), SIGTERM); });
        QTimer::singleShot(0, frame, [frame] { frame->close(); });
    }
    QTRY_COMPARE(ended.size(), 1);
    if (signalAtTheBox)
        QVERIFY(signalAtTheBox->happened);
    end();

    QFile logFile(MonthlyLogPath());
    const QStringList log = logFile.open(QIODevice::ReadOnly) && logFile.seek(logBefore)
        ? QString::fromUtf8(logFile.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")))
        : QStringList();
    // What is told of each file: the files whose disk lacked room, and the
    // folder that lacked it.
    QMap<QString, QString> notStored;
    const QString homeFolder = QDir(home).absolutePath();
    for (const QString &name : noRoomForCopy)
        notStored.insert(home + name, temporary);
    if (programFull) {
        if (!notStored.contains(layout))
            notStored.insert(layout, homeFolder);
        if (playlistChanged)
            notStored.insert(playlist, homeFolder);
        notStored.insert(ini, homeFolder);
    }
    const QString told = answerer ? answerer->texts.join(u'\n') : QString();
    const bool boxShown = (way == u"close" || way == u"exit") && !notStored.isEmpty();
    QVERIFY2((answerer ? answerer->texts.size() : 0) == (boxShown ? 1 : 0), qPrintable(told));
    for (const QString &file : { layout, qtOwn, playlist, ini }) {
        const QString shown = QDir::toNativeSeparators(file);
        QStringList naming;
        for (const QString &line : log) {
            if (line.contains(shown))
                naming << line;
        }
        if (!notStored.contains(file)) {
            QVERIFY2(naming.isEmpty(), qPrintable(naming.join(u'\n')));
            QVERIFY2(!told.contains(shown), qPrintable(told));
            continue;
        }
        // Once in the log, the line that names the folder whose disk was
        // full, and no other.
        QVERIFY2(naming.size() == 1, qPrintable(shown + u'\n' + log.join(u'\n')));
        const QString folder = QDir::toNativeSeparators(notStored.value(file));
        // A file alone on its full disk keeps its own words, which name it
        // in its own folder.
        QVERIFY2((naming.first().contains(QStringLiteral("文件夹") + folder)
                     || notStored.value(file) == homeFolder)
                && naming.first().contains(SystemErrorText(ENOSPC)),
            qPrintable(naming.first()));
        for (const QString &other : { temporary, homeFolder }) {
            if (other != notStored.value(file))
                QVERIFY2(!naming.first().contains(QDir::toNativeSeparators(other) + u'中')
                        && !naming.first().contains(QDir::toNativeSeparators(other) + u'所'),
                    qPrintable(naming.first()));
        }
        if (boxShown)
            QVERIFY2(told.contains(shown), qPrintable(told));
    }
    // The box tells what the close means for them.
    if (boxShown) {
        QVERIFY2(
            told.contains(QStringLiteral("这次运行对这些文件的更改将会丢失")), qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("下次退出时会再保存")), qPrintable(told));
    }
    QCOMPARE(log.filter(QStringLiteral("程序结束时无人应答")), QStringList());

    // Never emptied: the file takes the settings whole, or stays as it was.
    const QByteArray layoutAfter = contents(layout);
    if (notStored.contains(layout)) {
        QCOMPARE(layoutAfter, layoutBefore);
    } else {
        const QSettings stored(layout, QSettings::IniFormat);
        QVERIFY2(!stored.value(QStringLiteral("MultiPaneCtrl/State")).toByteArray().isEmpty(),
            layoutAfter.constData());
    }
    // A playlist that did not change is not written again.
    if (!playlistChanged)
        QCOMPARE(contents(playlist), playlistBefore);
    if (notStored.contains(qtOwn)) {
        QCOMPARE(contents(qtOwn), qtOwnBefore);
    } else {
        // The history of this run's dialog, when it was used.
        const QSettings stored(qtOwn, QSettings::IniFormat);
        const QString visited = stored.value(QStringLiteral("FileDialog/lastVisited")).toString();
        QVERIFY2(visited.endsWith(dialogUsed ? m_home->path() : m_profile->path()),
            contents(qtOwn).constData());
    }
}

void TestCloseStores::settingsNotReadOrSpoiledKeepTheirFiles_data()
{
    // "spoiled": a file dialog's write finds one block free in the
    // temporary folder and empties Qt's copy, and a second dialog follows;
    // "not read": the temporary folder has no room as the program starts,
    // and room again by the close.
    QTest::addColumn<QString>("fault");
    QTest::newRow("Qt's dialog history emptied, a second dialog") << QStringLiteral("spoiled");
    QTest::newRow("temporary folder full at the start") << QStringLiteral("not read");
}

// A settings copy that a full temporary folder spoiled or kept from being
// made is never put over the file: Qt's dialog history is whole for the
// second dialog and at the close, and a layout the start could not read is
// not replaced by the run's default one.
void TestCloseStores::settingsNotReadOrSpoiledKeepTheirFiles()
{
    QFETCH(QString, fault);
    const QString home = GetProgramFolder();
    const QString layout = home + QStringLiteral("Quorvel.conf");
    const QString qtOwn = home + QStringLiteral("QtProject.conf");
    const QString temporary = m_home->filePath(QStringLiteral("tmp"));
    if (const QString why = smallTemporaryFolder(temporary); !why.isEmpty())
        QSKIP(qPrintable(why));
    runBefore(m_profile->path(), true);
    if (QTest::currentTestFailed())
        return;
    const QByteArray layoutBefore = contents(layout);
    const QByteArray qtOwnBefore = contents(qtOwn);
    QVERIFY(!layoutBefore.isEmpty() && !qtOwnBefore.isEmpty());
    const qint64 logBefore = QFileInfo(MonthlyLogPath()).size();
    const QString filler = temporary + QStringLiteral("/filler");

    if (fault == u"not read")
        QVERIFY(FillDisk(temporary).isEmpty());
    CMainFrame *frame = start();
    QVERIFY(frame);
    if (fault == u"spoiled") {
        QVERIFY(FillDisk(temporary, 4096).isEmpty());
        QVERIFY(useFileDialog(frame, m_home->path()));
        QVERIFY(QFile::remove(filler));
        QVERIFY(useFileDialog(frame, temporary));
    } else {
        QVERIFY(QFile::remove(filler));
    }
    ButtonAnswerer answerer;
    QVERIFY(frame->close());
    end();

    QFile logFile(MonthlyLogPath());
    const QString log = logFile.open(QIODevice::ReadOnly) && logFile.seek(logBefore)
        ? QString::fromUtf8(logFile.readAll())
        : QString();
    if (fault == u"spoiled") {
        QCOMPARE(answerer.texts, QStringList());
        const QStringList history = QSettings(qtOwn, QSettings::IniFormat)
                                        .value(QStringLiteral("FileDialog/history"))
                                        .toStringList();
        for (const QString &folder : { m_profile->path(), m_home->path(), temporary })
            QVERIFY2(history.contains(QUrl::fromLocalFile(folder).toString()),
                qPrintable(history.join(u'\n')));
        return;
    }
    // The start says the layout was not read, and why.
    const QString shownLayout = QDir::toNativeSeparators(layout);
    QVERIFY2(log.contains(QStringLiteral(
                 "设置文件%1无法读取，程序不会改写它:无法在文件夹%2中写入它的副本(%3)")
                              .arg(shownLayout, temporary, SystemErrorText(ENOSPC))),
        qPrintable(log));
    QCOMPARE(contents(layout), layoutBefore);
    QCOMPARE(contents(qtOwn), qtOwnBefore);
    // The close tells that this run's layout is not kept, and why.
    QCOMPARE(answerer.texts.size(), 1);
    const QString told = answerer.texts.first();
    QVERIFY2(
        told.contains(shownLayout) && told.contains(QStringLiteral("没有读到")), qPrintable(told));
    QVERIFY2(!told.contains(QDir::toNativeSeparators(qtOwn)), qPrintable(told));
}

QTEST_MAIN(TestCloseStores)
#include "tst_closestores.moc"
