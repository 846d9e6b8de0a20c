// The program file itself, started as an author starts it.

#include "helper_frame.h"
#include "helper_nonfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileSizeLimitFailsWritesInsteadOfEndingTheProgram();
    void closingEndsTheProgramCleanly_data();
    void closingEndsTheProgramCleanly();
};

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
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 300;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(QStringLiteral(QUORVEL_PROGRAM), {});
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUORVEL_DRIVER_PATH));
    environment.insert(
        QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quorveldriver:") + steps);
#ifndef __SANITIZE_ADDRESS__
    // Without the sanitizers, the C library's own checks of the heap: a
    // block freed twice or a pointer into freed memory ends the program at
    // once instead of passing unseen, as it mostly does.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
    environment.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
#endif
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVEL_PROGRAM), arguments);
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

QTEST_GUILESS_MAIN(TestMain)
#include "tst_main.moc"
