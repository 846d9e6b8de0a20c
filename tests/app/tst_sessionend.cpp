// The program file itself, ended from outside: signals sent by another
// process, a desktop session manager that goes away while the program runs
// under it, and the display server going away under the program.

#include "helper_drivenprogram.h"
#include "helper_frame.h"
#include "helper_owndisplay.h"
#include "helper_parts.h"
#include "helper_stuckfile.h"
#include "helper_xclient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdlib>

#include <sys/socket.h>

class TestSessionEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void signalsFromOutsideEndAndStore_data();
    void signalsFromOutsideEndAndStore();
    void sessionManagerGoesAway();
    void displayGoesAway_data();
    void displayGoesAway();
    void displayGoesAwayWhileTheDictionaryIsWritten_data();
    void displayGoesAwayWhileTheDictionaryIsWritten();
};

namespace {

// Starts the test's own display and makes one run's folders: the display's
// number, "" with the reason in *error when either failed.
QString displayAndFolders(OwnDisplay &display, ProgramRunFolders &run, QString *error)
{
    const QString number = display.start(error);
    if (number.isEmpty() || run.make())
        return number;
    *error = QStringLiteral("the run's folders could not be made");
    return QString();
}

// The program on display :number, driven by steps.
QProcessEnvironment onDisplay(const QString &home, const QString &steps, const QString &number)
{
    QProcessEnvironment environment = drivenEnvironment(home, steps);
    putOnDisplay(environment, number);
    return environment;
}

// A session manager of the test's own, speaking XSMP through libSM: it
// registers the programs that connect and can vanish as a crashed manager
// does, every connection cut at once.
class SessionManager : public QObject
{
public:
    ~SessionManager() override
    {
        vanish();
        if (m_listen)
            IceFreeListenObjs(m_count, m_listen);
    }

    // The value of SESSION_MANAGER for a program to find this manager; ""
    // with the reason in error when it cannot listen.
    QString listen(QString *error)
    {
        char why[256] = {};
        // The test's own end of a broken connection must not end the test.
        IceSetIOErrorHandler([](IceConn) {});
        if (!SmsInitialize("quorvel-test", "1.0", newClient, this, acceptAnyHost, sizeof why, why)
            || !IceListenForConnections(&m_count, &m_listen, sizeof why, why)) {
            *error = QString::fromLocal8Bit(why);
            return QString();
        }
        for (int i = 0; i < m_count; ++i) {
            IceSetHostBasedAuthProc(m_listen[i], acceptAnyHost);
            auto *notifier = new QSocketNotifier(
                IceGetListenConnectionNumber(m_listen[i]), QSocketNotifier::Read, this);
            IceListenObj listener = m_listen[i];
            connect(notifier, &QSocketNotifier::activated, this,
                [this, listener] { accept(listener); });
        }
        char *ids = IceComposeNetworkIdList(m_count, m_listen);
        const QString networkIds = QString::fromLocal8Bit(ids);
        std::free(ids);
        return networkIds;
    }

    // Every connection's socket closes, as when the manager is killed.
    void vanish()
    {
        for (const Client &client : std::as_const(m_clients)) {
            delete client.notifier;
            ::shutdown(IceConnectionNumber(client.connection), SHUT_RDWR);
            if (client.session)
                SmsCleanUp(client.session);
            IceSetShutdownNegotiation(client.connection, False);
            IceCloseConnection(client.connection);
        }
        m_clients.clear();
    }

    int registered = 0;

private:
    struct Client
    {
        IceConn connection = nullptr;
        QSocketNotifier *notifier = nullptr;
        SmsConn session = nullptr;
    };

    void accept(IceListenObj listener)
    {
        IceAcceptStatus status;
        IceConn connection = IceAcceptConnection(listener, &status);
        if (!connection)
            return;
        Client client;
        client.connection = connection;
        client.notifier
            = new QSocketNotifier(IceConnectionNumber(connection), QSocketNotifier::Read, this);
        connect(client.notifier, &QSocketNotifier::activated, this,
            [connection] { IceProcessMessages(connection, nullptr, nullptr); });
        m_clients << client;
    }

    static Bool acceptAnyHost(char *) { return True; }

    static Status newClient(
        SmsConn session, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        auto *self = static_cast<SessionManager *>(data);
        for (Client &client : self->m_clients) {
            if (client.connection == SmsGetIceConnection(session))
                client.session = session;
        }
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
            | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
            | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client.callback = [](SmsConn session, SmPointer data, char *previous) {
            char *id = SmsGenerateClientID(session);
            const Status replied = SmsRegisterClientReply(session, id);
            std::free(id);
            std::free(previous);
            ++static_cast<SessionManager *>(data)->registered;
            return replied;
        };
        callbacks->register_client.manager_data = self;
        callbacks->interact_request.callback = [](SmsConn, SmPointer, int) {};
        callbacks->interact_done.callback = [](SmsConn, SmPointer, Bool) {};
        callbacks->save_yourself_request.callback
            = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
        callbacks->save_yourself_phase2_request.callback = [](SmsConn, SmPointer) {};
        callbacks->save_yourself_done.callback = [](SmsConn, SmPointer, Bool) {};
        callbacks->close_connection.callback
            = [](SmsConn, SmPointer, int count, char **reasons) { SmFreeReasons(count, reasons); };
        callbacks->set_properties.callback
            = [](SmsConn, SmPointer, int count, SmProp **properties) {
                  for (int i = 0; i < count; ++i)
                      SmFreeProperty(properties[i]);
                  std::free(properties);
              };
        callbacks->delete_properties.callback = [](SmsConn, SmPointer, int count, char **names) {
            for (int i = 0; i < count; ++i)
                std::free(names[i]);
            std::free(names);
        };
        callbacks->get_properties.callback
            = [](SmsConn session, SmPointer) { SmsReturnProperties(session, 0, nullptr); };
        return 1;
    }

    int m_count = 0;
    IceListenObj *m_listen = nullptr;
    QList<Client> m_clients;
};

} // namespace

void TestSessionEnd::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
}

void TestSessionEnd::signalsFromOutsideEndAndStore_data()
{
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("apart"); // milliseconds between two signals
    QTest::newRow("SIGHUP") << QList<int> { SIGHUP } << 0;
    QTest::newRow("two SIGTERMs at once") << QList<int> { SIGTERM, SIGTERM } << 0;
    QTest::newRow("two SIGTERMs 50 ms apart") << QList<int> { SIGTERM, SIGTERM } << 50;
    QTest::newRow("SIGHUP, SIGTERM 50 ms later") << QList<int> { SIGHUP, SIGTERM } << 50;
    // A first Ctrl+C after a TERM, wherever the end or the program's way out
    // then is, is taken into the one end.
    for (int apart : { 0, 20, 50, 100, 200, 300 })
        QTest::addRow("SIGTERM, SIGINT %d ms later", apart)
            << QList<int> { SIGTERM, SIGINT } << apart;
}

// A closed terminal (SIGHUP), kill sent twice (to the process group and to
// the process), or a TERM and then a Ctrl+C: the program ends with status 0
// and stores what the next run starts from; the second signal is taken into
// the one end.
void TestSessionEnd::signalsFromOutsideEndAndStore()
{
    QFETCH(QList<int>, sent);
    QFETCH(int, apart);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    TestedProgram program;
    QVERIFY2(program.runUntil(
                 QStringLiteral("ready"), drivenEnvironment(home.path(), QStringLiteral("ready"))),
        qPrintable(program.failure()));
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (i > 0 && apart > 0)
            QThread::msleep(apart); // the spacing is what is tried, not a wait
        ::kill(pid_t(program.processId()), sent.at(i));
    }
    const bool ended = program.waitForFinished(180000);
    if (!ended)
        program.kill();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(storedForNextRun(home.path()));
}

// The session manager dies while the program runs under it: the program
// goes on without a session, and its end later stores everything.
void TestSessionEnd::sessionManagerGoesAway()
{
    if (OwnDisplay::server().isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps.sh installs it): a session needs a display");
    OwnDisplay display;
    QString error;
    const QString number = display.start(&error);
    QVERIFY2(!number.isEmpty(), qPrintable(error));

    SessionManager manager;
    const QString networkIds = manager.listen(&error);
    QVERIFY2(!networkIds.isEmpty(), qPrintable(error));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = onDisplay(home.path(), QStringLiteral("ready"), number);
    environment.insert(QStringLiteral("SESSION_MANAGER"), networkIds);
    TestedProgram program;
    QVERIFY2(program.runUntil(QStringLiteral("ready"), environment), qPrintable(program.failure()));
    QTRY_VERIFY_WITH_TIMEOUT(
        manager.registered > 0 || program.state() == QProcess::NotRunning, 60000);
    QCOMPARE(manager.registered, 1);

    manager.vanish();
    // The program says in its run log that it goes on alone.
    const auto noticed = [&] {
        return monthlyLogs(home.path()).contains(QStringLiteral("与会话管理器的连接已断开"))
            || program.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(noticed(), 60000);
    QVERIFY2(program.state() == QProcess::Running,
        qPrintable(QStringLiteral("the program ended (status %1):\n%2")
                       .arg(program.exitCode())
                       .arg(QString::fromUtf8(program.readAllStandardError()))));

    program.terminate();
    const bool ended = program.waitForFinished(180000);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));
    QVERIFY(storedForNextRun(home.path()));
}

void TestSessionEnd::displayGoesAway_data()
{
    // What F5 is doing when the display goes: "" none; "writing" a book
    // with a voice so large that the run still writes; "stuck" a read of a
    // voice that never returns (a dead network folder); "frozen" the run's
    // threads stopped where they stand while it writes, as stuck as that
    // read but with no right to mount needed; "finished" the run is over
    // and its last question is up.
    QTest::addColumn<QString>("f5");
    // The box on the screen, as the monthly log writes it down: once.
    QTest::addColumn<QString>("box");
    // A SIGTERM ends the program instead, as the display's loss should.
    QTest::addColumn<bool>("term");
    QTest::newRow("at rest") << QString() << QString() << false;
    QTest::newRow("during F5") << QStringLiteral("writing") << QString() << false;
    QTest::newRow("F5 stuck in a read") << QStringLiteral("stuck") << QString() << false;
    QTest::newRow("F5 frozen by ptrace") << QStringLiteral("frozen") << QString() << false;
    QTest::newRow("F5's last question up")
        << QStringLiteral("finished") << QStringLiteral("已显示的提示按“否”处理:温馨提示：")
        << false;
    QTest::newRow("F5's last question up, SIGTERM")
        << QStringLiteral("finished") << QStringLiteral("已显示的提示按“否”处理:温馨提示：")
        << true;
}

// The display server goes away under the program (a logout that takes it
// down first, a remote display that drops): the program ends as a signal
// ends it, by an exit status, never by an abort, having stored what it
// keeps across runs, within the time a signal's end has; a running F5 is
// stopped (or, stuck, left behind) and its unfinished book removed, the
// run's settings folder goes, and the box on the screen is written down
// once with the answer taken for it. Rows with a SIGTERM instead show the
// end it is measured against.
void TestSessionEnd::displayGoesAway()
{
    QFETCH(QString, f5);
    QFETCH(QString, box);
    QFETCH(bool, term);
    if (OwnDisplay::server().isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps.sh installs it)");
    OwnDisplay display;
    ProgramRunFolders run;
    QString error;
    const QString number = displayAndFolders(display, run, &error);
    QVERIFY2(!number.isEmpty(), qPrintable(error));
    const QString home = run.home.path();
    const QString &folder = run.project;
    const QString voice = folder + QStringLiteral("eng/apple.mp3");
    // A voice so large that the run still writes when the display goes; a
    // file with a hole, it takes no room.
    if (f5 == u"writing" || f5 == u"frozen")
        QVERIFY(QFile(voice).resize(qint64(3) << 30));
    // The voice is a link to the same bytes on a folder whose reads by the
    // job never return.
    StuckFiles stuck;
    FrozenThreads frozen;
    if (f5 == u"stuck") {
        const StuckFiles::InPlace placed
            = stuck.MountInPlaceOf(voice, run.books.filePath(QStringLiteral("网络文件夹")), &error);
        if (placed == StuckFiles::InPlace::MountRefused)
            QSKIP(qPrintable(QStringLiteral("no folder whose reads never return: ") + error));
        QVERIFY2(placed == StuckFiles::InPlace::Done, qPrintable(error));
    }
    // Without the system voice the book has an error for its log: the run
    // ends asking whether to look at it.
    if (f5 == u"finished")
        QVERIFY(DropDemoSystemVoice(folder));

    QProcessEnvironment environment = onDisplay(home, QStringLiteral("page+ready"), number);
    environment.insert(QStringLiteral("TMPDIR"), run.temporary.path());
    TestedProgram program;
    QVERIFY2(program.runUntil(
                 QStringLiteral("ready"), environment, { folder + QStringLiteral("demo.zuz") }),
        qPrintable(program.failure()));
    stuck.AnswerMainThreadOf(program.processId());

    const auto unfinished = [&folder] {
        return QDir(folder).entryList({ QStringLiteral("*.quorvel-part") }, QDir::Files);
    };
    const auto madeBooks
        = [&folder] { return QDir(folder).entryList({ QStringLiteral("*.bin") }, QDir::Files); };
    // Where F5 is to be when the display goes.
    const auto there = [&] {
        if (f5 == u"writing" || f5 == u"frozen")
            return !unfinished().isEmpty();
        if (f5 == u"stuck")
            return stuck.HeldReads() > 0;
        return !madeBooks().isEmpty();
    };
    if (!f5.isEmpty()) {
        // F5 pressed on the window, and 是 to its questions (Return), up to
        // the run's last question, which stays.
        XClient keyboard;
        QVERIFY2(keyboard.connectTo(number, &error), qPrintable(error));
        const QList<quint32> frame = keyboard.windowsOnShow(
            [](const QString &title) { return title.contains(u"demo.zuz"); });
        QCOMPARE(frame.size(), 1);
        QVERIFY(keyboard.press(XClient::kF5, frame.first()));
        const auto questions = [&keyboard] {
            return keyboard.windowsOnShow(
                [](const QString &title) { return title == u"确定" || title == u"温馨提示"; });
        };
        QList<quint32> asking;
        const auto nextStep = [&] {
            asking = questions();
            return !asking.isEmpty() || there() || program.state() == QProcess::NotRunning;
        };
        for (int answered = 0; !there(); ++answered) {
            QVERIFY2(answered < 3, "F5 asks more than its two questions");
            QTRY_VERIFY(nextStep());
            QVERIFY2(program.state() == QProcess::Running,
                qPrintable(QString::fromUtf8(program.readAllStandardError())));
            // A box that comes once F5 is there is the run's last question.
            if (asking.isEmpty() || there())
                break;
            const quint32 question = asking.first();
            QVERIFY(keyboard.press(XClient::kReturn, question));
            QTRY_VERIFY(!questions().contains(question) || there());
        }
        QTRY_VERIFY(there() || program.state() == QProcess::NotRunning);
        QVERIFY(there());
        if (f5 == u"finished")
            QTRY_VERIFY(!questions().isEmpty() || program.state() == QProcess::NotRunning);
        // The stuck run holds its unfinished book.
        if (f5 == u"stuck")
            QVERIFY(!unfinished().isEmpty());
        if (f5 == u"frozen")
            QVERIFY2(frozen.Freeze(program.processId(), "生成书本", &error), qPrintable(error));
        QVERIFY2(program.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(program.readAllStandardError())));
    }

    if (term)
        program.terminate();
    else
        display.stop(true);
    const bool ended = program.waitForFinished(180000);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == (term ? 0 : 1), qPrintable(errors));
    QVERIFY(storedForNextRun(home));
    const QString log = monthlyLogs(home);
    QCOMPARE(log.count(QStringLiteral("与显示服务器的连接已断开")), term ? 0 : 1);
    // A stuck run is left behind, and the log says so.
    QCOMPARE(log.count(QStringLiteral("不再等待它")), f5 == u"stuck" || f5 == u"frozen" ? 1 : 0);
    // Each box written down once, with the answer taken.
    QCOMPARE(log.count(QStringLiteral("程序结束时无人应答")), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(log.contains(box), qPrintable(log));
    // The run was stopped: no book unless it was finished, and nothing of
    // the run left.
    QCOMPARE(unfinished(), QStringList());
    if (f5 != u"finished")
        QCOMPARE(madeBooks(), QStringList());
    QCOMPARE(run.settingsStages(), QStringList());
}

void TestSessionEnd::displayGoesAwayWhileTheDictionaryIsWritten_data()
{
    // Where the display's loss meets the end varies from run to run: each
    // row is one more try.
    QTest::addColumn<int>("run");
    for (int run = 1; run <= 24; ++run)
        QTest::addRow("run %d", run) << run;
}

// The display server goes away while the script dialog's dictionary is
// written: every time, the dictionary is stopped and its unfinished file
// removed, nothing is put in place, the program stores what it keeps and
// removes the run's settings folder, and ends with the status the library
// gave.
void TestSessionEnd::displayGoesAwayWhileTheDictionaryIsWritten()
{
    if (OwnDisplay::server().isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps.sh installs it)");
    OwnDisplay display;
    ProgramRunFolders run;
    QString error;
    const QString number = displayAndFolders(display, run, &error);
    QVERIFY2(!number.isEmpty(), qPrintable(error));
    const QString home = run.home.path();
    const QString &folder = run.project;
    // A voice of the dictionary so large that it is still written when the
    // display goes; a file with a hole, it takes no room.
    QVERIFY(QFile(folder + QStringLiteral("eng/apple.mp3")).resize(qint64(3) << 30));

    // The script dialog (解析脚本), its 生成词典, and 确定 to its options.
    QProcessEnvironment environment
        = onDisplay(home, QStringLiteral("page+cmd32807+script+ok"), number);
    environment.insert(QStringLiteral("TMPDIR"), run.temporary.path());
    TestedProgram program;
    QVERIFY2(program.runUntil(
                 QStringLiteral("ok"), environment, { folder + QStringLiteral("demo.zuz") }),
        qPrintable(program.failure()));
    const QString unfinished = folder + QStringLiteral("demo.dct.quorvel-part");
    const QString dictionary = folder + QStringLiteral("demo.dct");
    const auto written = [&] {
        return QFileInfo::exists(unfinished) || QFileInfo::exists(dictionary)
            || program.state() == QProcess::NotRunning;
    };
    [[maybe_unused]] const bool done = QTest::qWaitFor(written, 180000);
    QVERIFY2(program.state() == QProcess::Running && QFileInfo::exists(unfinished),
        qPrintable(program.what()));

    display.stop(true);
    const bool ended = program.waitForFinished(180000);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 1, qPrintable(errors));
    const QString log = monthlyLogs(home);
    QVERIFY2(storedForNextRun(home), qPrintable(log + errors));
    QCOMPARE(log.count(QStringLiteral("与显示服务器的连接已断开")), 1);
    QCOMPARE(log.count(QStringLiteral("不再等待它")), 0);
    QVERIFY2(!QFileInfo::exists(unfinished), qPrintable(log + errors));
    QVERIFY(!QFileInfo::exists(dictionary));
    QCOMPARE(run.settingsStages(), QStringList());
}

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
