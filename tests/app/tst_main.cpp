// The program file itself, started as an author starts it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileSizeLimitFailsWritesInsteadOfEndingTheProgram();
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

QTEST_GUILESS_MAIN(TestMain)
#include "tst_main.moc"
