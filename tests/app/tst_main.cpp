// The program file itself, started as an author starts it.

#include "helper_drivenprogram.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "helper_parts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void fileSizeLimitFailsWritesInsteadOfEndingTheProgram();
    void closingEndsTheProgramCleanly_data();
    void closingEndsTheProgramCleanly();
    void everyWayOutEndsAndStores_data();
    void everyWayOutEndsAndStores();
    void sessionSaveStoresWhileRunning_data();
    void sessionSaveStoresWhileRunning();
    void setAsideFilesToldAtTheStart();
};

namespace {

// One run of the program file, driven from inside by the driver plug-in.
struct DrivenRun
{
    bool ended = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString taken; // the steps, as the driver took them
    QString errors; // standard error without the offscreen platform's notices
    QString what() const
    {
        return QStringLiteral("steps taken:\n%1\nstandard error:\n%2").arg(taken, errors);
    }
};

// A program the test started ends with the test, also when the test is
// killed at its time limit: none is left running on the machine.
void endWithTheTest(QProcess &program)
{
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

DrivenRun runDriven(const QString &home, const QStringList &arguments, const QString &steps)
{
    QProcess program;
    endWithTheTest(program);
    program.setProcessEnvironment(drivenEnvironment(home, steps));
    program.start(programPath(), arguments);
    DrivenRun run;
    if (!program.waitForStarted()) {
        run.errors = program.errorString();
        return run;
    }
    run.ended = program.waitForFinished(180000);
    if (!run.ended) {
        program.kill();
        program.waitForFinished();
    }
    run.exitStatus = program.exitStatus();
    run.exitCode = program.exitCode();
    run.taken = QString::fromUtf8(program.readAllStandardOutput());
    static const QRegularExpression offscreenNotices(
        QStringLiteral("^This plugin does not support \\w+\\(\\)\n"),
        QRegularExpression::MultilineOption);
    run.errors = QString::fromUtf8(program.readAllStandardError()).remove(offscreenNotices);
    return run;
}

} // namespace

void TestMain::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
}

// Under a file-size limit a write past it must fail and be told, as on a
// full disk, not end the program and leave half a file. The first start
// writes the default data files, some of them past the limit here.
void TestMain::fileSizeLimitFailsWritesInsteadOfEndingTheProgram()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 300;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(programPath(), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    const auto told = [&] {
        for (const QString &name : QDir(home.path()).entryList({ "*log.txt" }, QDir::Files)) {
            QFile log(home.filePath(name));
            if (log.open(QIODevice::ReadOnly)
                && QString::fromUtf8(log.readAll()).contains(u"默认数据文件无法全部写入"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(told() || program.state() == QProcess::NotRunning, 180000);
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    QVERIFY2(running,
        qPrintable(QStringLiteral("the program ended (status %1, signal or code %2)")
                       .arg(int(program.exitStatus()))
                       .arg(program.exitCode())));
    QVERIFY(told());
}

void TestMain::closingEndsTheProgramCleanly_data()
{
    QTest::addColumn<bool>("project");
    // What the author does, in the words of the driver the program loads
    // (tests/programdriver).
    QTest::addColumn<QString>("steps");
    // Named pipes at the names of leftovers (and at those earlier versions
    // looked into) in the program folder, its Config/ and the project: the
    // program starts and opens the project all the same, and leaves them.
    QTest::addColumn<bool>("pipes");
    QTest::newRow("page shown, window closed") << true << "page+window" << false;
    QTest::newRow("no project, window closed") << false << "window" << false;
    QTest::newRow("start page cancelled, window closed") << true << "cancel+window" << false;
    QTest::newRow("page shown, 关闭 on the toolbar") << true << "page+toolbar" << false;
    QTest::newRow("page shown, the session ends") << true << "page+session" << false;
    QTest::newRow("named pipes at leftover names, page shown, window closed")
        << true << "page+window" << true;
}

// Whatever the program holds at its end (the project's folder, the worker,
// the open files) is let go while it still runs: the program ends with
// status 0 and says nothing on standard error, whichever way it was closed.
void TestMain::closingEndsTheProgramCleanly()
{
    QFETCH(bool, project);
    QFETCH(QString, steps);
    QFETCH(bool, pipes);
    QTemporaryDir home;
    QTemporaryDir books;
    QVERIFY(home.isValid() && books.isValid());
    QStringList arguments;
    const QString folder = books.filePath(QStringLiteral("演示/"));
    if (project) {
        QVERIFY(CopyDemoProject(folder));
        arguments << folder + QStringLiteral("demo.zuz");
    }
    QStringList pipeNames;
    if (pipes) {
        for (const char *name :
            { "a.tmp~", "b.quorvel-part", "quorvel.ini.quorvel-Ab12Cd.tmp", "Config/c.tmp~",
                "Config/d.quorvel-part", "Config/keybind.kbd.quorvel-Ab12Cd.tmp" })
            pipeNames << home.filePath(QString::fromUtf8(name));
        for (const char *name : { "书.bin.part", "words.v2.tmp~", "demo.bin.quorvel-part",
                 "tmp/Temp.~", "oliFile/p001.oli.quorvel-Ab12Cd.tmp" })
            pipeNames << folder + QString::fromUtf8(name);
        for (const QString &path : std::as_const(pipeNames))
            QVERIFY(QDir().mkpath(QFileInfo(path).path()) && MakeNonFile(NonFile::Fifo, path));
    }
    QProcess program;
    QProcessEnvironment environment = drivenEnvironment(home.path(), steps);
#ifndef __SANITIZE_ADDRESS__
    // Without the sanitizers, the C library's own checks of the heap: a
    // block freed twice or a pointer into freed memory ends the program at
    // once instead of passing unseen, as it mostly does.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
    environment.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
#endif
    program.setProcessEnvironment(environment);
    endWithTheTest(program);
    program.start(programPath(), arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const bool ended = program.waitForFinished(180000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString taken = QString::fromUtf8(program.readAllStandardOutput());
    // Offscreen windows cannot be sized or raised, and the platform says so
    // each time; a real screen does not.
    static const QRegularExpression offscreenNotices(
        QStringLiteral("^This plugin does not support \\w+\\(\\)\n"),
        QRegularExpression::MultilineOption);
    const QString errors
        = QString::fromUtf8(program.readAllStandardError()).remove(offscreenNotices);
    const QString what = QStringLiteral("steps taken:\n%1\nstandard error:\n%2").arg(taken, errors);
    QVERIFY2(ended, qPrintable(what));
    // The driver names each step as it takes it, and the page it waited for.
    QCOMPARE(taken.split(u'\n', Qt::SkipEmptyParts).join(u'+'),
        QString(steps).replace(QStringLiteral("page"), QStringLiteral("page+shown")));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(what));
    QVERIFY2(program.exitCode() == 0, qPrintable(what));
    QVERIFY2(errors.isEmpty(), qPrintable(what));
    for (const QString &path : std::as_const(pipeNames))
        QVERIFY2(TypeAt(path) == S_IFIFO, qPrintable(path));
}

void TestMain::everyWayOutEndsAndStores_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("tray"); // 退出到系统托盘
    QTest::addColumn<bool>("project");
    // In the words of the driver the program loads (tests/programdriver).
    const QList<std::pair<const char *, const char *>> ways = {
        { "close button", "window" },
        { "tray 退出, window shown", "trayexit" },
        { "tray 退出, window hidden", "hide+trayexit" },
        { "toolbar 关闭", "toolbar" },
        { "quit event", "quit" },
        { "quit event, window hidden", "hide+quit" },
        { "session's end", "session" },
        { "session's end, window hidden", "hide+session" },
        { "SIGTERM", "term" },
        { "SIGTERM, window hidden", "hide+term" },
        { "SIGINT", "int" },
    };
    for (const auto &[name, steps] : ways) {
        for (bool tray : { false, true }) {
            for (bool project : { false, true }) {
                QTest::addRow("%s, tray %s, %s", name, tray ? "on" : "off",
                    project ? "page shown" : "no project")
                    << (project ? QStringLiteral("page+") : QString()) + QLatin1String(steps)
                    << tray << project;
            }
        }
    }
}

// Whichever way the program is ended, with the window on show or hidden and
// whatever the tray setting, it ends with status 0 and stores what the next
// run starts from: the settings and bars, the docking layout, the playlist.
void TestMain::everyWayOutEndsAndStores()
{
    QFETCH(QString, steps);
    QFETCH(bool, tray);
    QFETCH(bool, project);
    QTemporaryDir home;
    QTemporaryDir books;
    QVERIFY(home.isValid() && books.isValid());
    if (tray) {
        QFile ini(home.filePath(QStringLiteral("quorvel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QStringEncoder encode("GB18030");
        QVERIFY(ini.write(encode(QStringLiteral("[设置]\r\n系统托盘=Yes\r\n"))) > 0);
    }
    QStringList arguments;
    if (project) {
        const QString folder = books.filePath(QStringLiteral("演示/"));
        QVERIFY(CopyDemoProject(folder));
        arguments << folder + QStringLiteral("demo.zuz");
    }
    const DrivenRun run = runDriven(home.path(), arguments, steps);
    QVERIFY2(run.ended, qPrintable(run.what()));
    QCOMPARE(run.taken.split(u'\n', Qt::SkipEmptyParts).join(u'+'),
        QString(steps).replace(QStringLiteral("page"), QStringLiteral("page+shown")));
    QVERIFY2(run.exitStatus == QProcess::NormalExit, qPrintable(run.what()));
    QVERIFY2(run.exitCode == 0, qPrintable(run.what()));

    const QString ini = programFile(home.path(), QStringLiteral("quorvel.ini"), true);
    QVERIFY2(ini.contains(QStringLiteral("隐藏工具栏=")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("[State_width_3002]")), qPrintable(ini));
    QVERIFY(ini.contains(tray ? QStringLiteral("系统托盘=Yes") : QStringLiteral("系统托盘=No")));
    QVERIFY(programFile(home.path(), QStringLiteral("Quorvel.conf"), false)
                .contains(QStringLiteral("[MultiPaneCtrl]")));
    QVERIFY(QFileInfo(home.filePath(QStringLiteral("我的播放列表.kpl"))).isFile());
}

void TestMain::sessionSaveStoresWhileRunning_data()
{
    QTest::addColumn<QString>("steps");
    QTest::newRow("window shown") << "commit+saved";
    QTest::newRow("hidden in the tray") << "hide+commit+saved";
}

// When the session manager asks the program to save (a checkpoint, or the
// first half of a logout), the program stores what it keeps across runs, on
// show or hidden in the tray with the setting on, and goes on running; a
// SIGTERM then ends it.
void TestMain::sessionSaveStoresWhileRunning()
{
    QFETCH(QString, steps);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    {
        QFile ini(home.filePath(QStringLiteral("quorvel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QStringEncoder encode("GB18030");
        QVERIFY(ini.write(encode(QStringLiteral("[设置]\r\n系统托盘=Yes\r\n"))) > 0);
    }
    QProcess program;
    QProcessEnvironment environment = drivenEnvironment(home.path(), steps);
    program.setProcessEnvironment(environment);
    endWithTheTest(program);
    program.start(programPath(), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The driver names a step as it takes it: "saved" (a step that does
    // nothing) comes once the save asked for is over.
    QString taken;
    const auto reached = [&] {
        taken += QString::fromUtf8(program.readAllStandardOutput());
        return taken.contains(u"saved\n") || program.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached(), 180000);
    const bool running = program.state() == QProcess::Running;
    const QString ini = programFile(home.path(), QStringLiteral("quorvel.ini"), true);
    const QString layout = programFile(home.path(), QStringLiteral("Quorvel.conf"), false);
    const bool playlist = QFileInfo(home.filePath(QStringLiteral("我的播放列表.kpl"))).isFile();
    program.terminate();
    const bool ended = program.waitForFinished(180000);
    if (!ended)
        program.kill();
    QVERIFY2(running, qPrintable(taken));
    QVERIFY2(ini.contains(QStringLiteral("隐藏工具栏=")), qPrintable(ini));
    QVERIFY(ini.contains(QStringLiteral("[State_width_3002]")));
    QVERIFY(layout.contains(QStringLiteral("[MultiPaneCtrl]")));
    QVERIFY(playlist);
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A program killed while it stored its settings and playlist at its end
// left their old content under set-aside names. The next start names each
// in the monthly log and in one box; a mere second name of a file stays
// unsaid and goes.
void TestMain::setAsideFilesToldAtTheStart()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const auto put = [&home](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(home.filePath(name)).path());
        QFile file(home.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString ini = home.filePath(QStringLiteral("quorvel.ini.quorvel-Ab12Cd.old"));
    const QString playlist = home.filePath(QStringLiteral("我的播放列表.kpl.quorvel-Cd34Ef.old"));
    QVERIFY(put(QStringLiteral("quorvel.ini"), "[设置]\r\n"));
    QVERIFY(put(QFileInfo(ini).fileName(), "[设置]\r\n系统托盘=No\r\n"));
    QVERIFY(put(QStringLiteral("我的播放列表.kpl"), "new"));
    QVERIFY(put(QFileInfo(playlist).fileName(), "old"));
    const QString options = home.filePath(QStringLiteral("zev/书本选项.ini"));
    const QString secondName = options + QStringLiteral(".quorvel-Ef56Gh.old");
    QVERIFY(put(QStringLiteral("zev/书本选项.ini"), "[书本选项]\r\n"));
    QVERIFY(
        ::link(QFile::encodeName(options).constData(), QFile::encodeName(secondName).constData())
        == 0);

    const DrivenRun run = runDriven(home.path(), {}, QStringLiteral("ok+window"));
    QVERIFY2(run.ended, qPrintable(run.what()));
    // One box, answered; then nothing else stood in the way of the close.
    QCOMPARE(run.taken.split(u'\n', Qt::SkipEmptyParts).join(u'+'), QStringLiteral("ok+window"));
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.what()));
    const QString log = monthlyLogs(home.path());
    for (const QString &path : { ini, playlist })
        QVERIFY2(log.count(path) == 1, qPrintable(log));
    QVERIFY2(!log.contains(secondName), qPrintable(log));
    QVERIFY(!QFileInfo::exists(secondName));
    QVERIFY(QFileInfo::exists(ini));
    QFile old(playlist);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestMain)
#include "tst_main.moc"
