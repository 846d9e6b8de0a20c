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

private:
    CMainFrame *start();
    void end();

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
    const QString layout = QStringLiteral("Quorvel.conf");
    const QString qtOwn = QStringLiteral("QtProject.conf");
    // Qt's write of the layout's copy finds no room, empties it, and has
    // room for its second write.
    QTest::newRow("temporary folder two blocks from full, close button")
        << 2 << false << false << "close" << QStringList();
    QTest::newRow("temporary folder two blocks from full, SIGTERM")
        << 2 << false << false << "SIGTERM" << QStringList();
    // Qt's lock file takes the last block: Qt writes nothing.
    QTest::newRow("temporary folder one block from full, close button")
        << 1 << false << false << "close" << QStringList { layout };
    QTest::newRow("temporary folder one block from full, 退出")
        << 1 << false << false << "exit" << QStringList { layout };
    QTest::newRow("temporary folder one block from full, SIGTERM")
        << 1 << false << false << "SIGTERM" << QStringList { layout };
    QTest::newRow("program folder full, close button")
        << -1 << true << false << "close" << QStringList();
    QTest::newRow("both full, close button")
        << 1 << true << false << "close" << QStringList { layout };
    QTest::newRow("both full, SIGTERM")
        << 1 << true << false << "SIGTERM" << QStringList { layout };
    QTest::newRow("both full, SIGTERM at the box")
        << 1 << true << false << "SIGTERM at the box" << QStringList { layout };
    // The dialog's write empties Qt's copy and gives back its block: the
    // close's second write has room.
    QTest::newRow("Qt's dialog history, temporary folder one block from full, close button")
        << 1 << false << true << "close" << QStringList();
    QTest::newRow("Qt's dialog history, temporary folder full, close button")
        << 0 << false << true << "close" << QStringList { layout, qtOwn };
    QTest::newRow("Qt's dialog history, temporary folder full, SIGTERM")
        << 0 << false << true << "SIGTERM" << QStringList { layout, qtOwn };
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
    // The program folder, named with a separator at its end.
    const QString home = GetProgramFolder();
    const QString layout = home + QStringLiteral("Quorvel.conf");
    const QString qtOwn = home + QStringLiteral("QtProject.conf");
    const QString playlist = home + QString::fromUtf16(kDefaultPlaylistName);
    const QString ini = home + QStringLiteral("quorvel.ini");

    // The run before.
    const QString temporary = m_home->filePath(QStringLiteral("tmp"));
    if (temporaryRoom >= 0) {
        if (const QString why = MountSmallDisk(temporary); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_mounted = temporary;
        qputenv("TMPDIR", QFile::encodeName(temporary));
    }
    {
        CMainFrame *frame = start();
        QVERIFY(frame);
        QVERIFY(useFileDialog(frame, m_profile->path()));
        QVERIFY(frame->close());
        end();
    }
    const QByteArray layoutBefore = contents(layout);
    const QByteArray qtOwnBefore = contents(qtOwn);
    QVERIFY(!layoutBefore.isEmpty() && !qtOwnBefore.isEmpty());
    const qint64 logBefore = QFileInfo(MonthlyLogPath()).size();

    // This run: the disks fill while it runs.
    CMainFrame *frame = start();
    QVERIFY(frame);
    CProgramEnd *programEnd = frame->findChild<CProgramEnd *>();
    QVERIFY(programEnd);
    if (way.startsWith(u"SIGTERM") && !programEnd->WatchesSignals())
        QSKIP("the signals could not be taken over");
    frame->resizeDocks({ frame->PaneDock(Pane::OutlineList) }, { 333 }, Qt::Horizontal);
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
        notStored.insert(playlist, homeFolder);
        notStored.insert(ini, homeFolder);
    }
    const QString told = answerer ? answerer->texts.join(u'\n') : QString();
    const bool boxShown = (way == u"close" || way == u"exit") && !notStored.isEmpty();
    QCOMPARE(answerer ? answerer->texts.size() : 0, boxShown ? 1 : 0);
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
        QVERIFY2(naming.first().contains(QStringLiteral("文件夹") + folder)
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

QTEST_MAIN(TestCloseStores)
#include "tst_closestores.moc"
