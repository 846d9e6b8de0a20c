// Opening a project whose script has a hundred thousand rows, in the real
// frame: the script is read off the window, which answers meanwhile, and
// the opened project holds what loading the script shows; an end that comes
// while the script is read (SIGTERM, the session manager's quit, the close
// button) stops the read, takes nothing of the project and finishes.

#include "helper_bytesread.h"
#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/programend.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "script/scriptlist.h"
#include "ui/widgets/progresswnd.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPages = 2500;
constexpr int kRowsPerPage = 40;

// About 10 MB: seconds to parse in a Release build.
QByteArray largeScript()
{
    QByteArray data;
    data.reserve(kPages * kRowsPerPage * 100);
    for (int page = 1; page <= kPages; ++page) {
        data += "page\t\t\tp" + QByteArray::number(page) + "\t\t\t\t\t\r\n";
        for (int row = 1; row < kRowsPerPage; ++row) {
            const QByteArray n = QByteArray::number(row);
            data += n + "\tc0\tthe text of row " + n + "\xa3\xac\xd2\xbb\ten, word\tv" + n + "\t\tp"
                + n + ".png\t\t\r\n";
        }
    }
    return data;
}

// Behind the rows, a last row whose cells past the list's columns run on
// for a gigabyte of zeros: a hole in the file that costs the disk nothing,
// and a read that goes on long after an end it does not hear.
constexpr qint64 kTail = qint64(1) << 30;
// What the opening has read when the end comes: all the rows and well into
// the tail, so that the end comes while the script is read.
constexpr qint64 kReadBeforeEnd = 64 << 20;

// Filters installed later see an event first: installed before the
// program's end, this one takes the quit away from Qt after it.
struct QuitEater : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == qApp && event->type() == QEvent::Quit;
    }
};

} // namespace

class TestOpeningEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void scriptIsReadOffTheWindow_data();
    void scriptIsReadOffTheWindow();
    void endWhileTheScriptIsRead_data();
    void endWhileTheScriptIsRead();

private:
    // Opens the copy of the example project and calls whileRead once the
    // progress window says the script is being read and the program has read
    // readFirst bytes since the opening began, or, when the window never got
    // to say so, once the project has opened.
    void openWatchingTheRead(const std::function<void()> &whileRead, qint64 readFirst = 0);

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder, m_script;
    // The progress window said so while the worker still ran.
    bool m_readSeen = false;
};

void TestOpeningEnd::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    m_script = m_folder + QStringLiteral("script/demo.script");
    m_readSeen = false;
}

void TestOpeningEnd::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

void TestOpeningEnd::openWatchingTheRead(const std::function<void()> &whileRead, qint64 readFirst)
{
    const qint64 start = BytesReadSoFar();
    QVERIFY(start >= 0);
    bool called = false;
    const auto callOnce = [&] {
        if (!called) {
            called = true;
            whileRead();
        }
    };
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (const CProgressWnd *window : m_frame->findChildren<CProgressWnd *>()) {
            if (window->m_strMessage.startsWith(QStringLiteral("正在读取脚本"))
                && m_frame->Worker()->IsRunning() && BytesReadSoFar() - start >= readFirst) {
                m_readSeen = true;
                callOnce();
            }
        }
    });
    const QMetaObject::Connection opened
        = connect(m_frame->Projects(), &CProjectController::projectOpened, this, callOnce);
    watch.start(1);
    QCOMPARE(m_frame->Projects()->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz")), 1);
    QTRY_VERIFY(called);
    watch.stop();
    disconnect(opened);
}

void TestOpeningEnd::scriptIsReadOffTheWindow_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("a hundred thousand rows") << true;
    QTest::newRow("a folder at the script's name") << false;
}

void TestOpeningEnd::scriptIsReadOffTheWindow()
{
    QFETCH(bool, large);
    QVERIFY(QFile::remove(m_script));
    if (large) {
        QFile file(m_script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(largeScript()) > 0);
    } else {
        QVERIFY(QDir().mkdir(m_script));
    }
    m_frame->m_askStartPage = [](int &) { return false; };
    QSignalSpy opened(m_frame->Projects(), &CProjectController::projectOpened);
    openWatchingTheRead([] {});
    QTRY_COMPARE(opened.size(), 1);
    // The window answered while the worker read the script.
    if (large)
        QVERIFY(m_readSeen);

    // What loading the script on its own shows, rows and reason alike.
    CScriptList loaded;
    loaded.LoadScriptFile(m_script);
    const CScriptList &shown = *m_frame->m_scriptList;
    QCOMPARE(shown.GetItemCount(), large ? kPages * kRowsPerPage : 0);
    QCOMPARE(shown.GetItemCount(), loaded.GetItemCount());
    QCOMPARE(shown.RowsRead(), loaded.RowsRead());
    QCOMPARE(shown.WidestRow(), loaded.WidestRow());
    QVERIFY(shown.SaveScriptData() == loaded.SaveScriptData());
    QCOMPARE(shown.LoadError(), loaded.LoadError());
    QCOMPARE(shown.ScriptPath(), m_script);
    QCOMPARE(m_frame->m_strScriptPath, m_script);
    QVERIFY(g_projectOpen);
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
}

void TestOpeningEnd::endWhileTheScriptIsRead_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("SIGTERM") << QStringLiteral("term");
    QTest::newRow("the session manager's quit") << QStringLiteral("quit");
    QTest::newRow("the close button, stopping the opening") << QStringLiteral("close");
}

void TestOpeningEnd::endWhileTheScriptIsRead()
{
    QFETCH(QString, end);
    qint64 scriptSize = 0;
    {
        QFile file(m_script);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray rows = largeScript() + QByteArray(SCRIPT_COLUMN_COUNT, '\t');
        QVERIFY(file.write(rows) == rows.size());
        scriptSize = rows.size() + kTail;
        QVERIFY(file.resize(scriptSize));
    }
    const QString titleBefore = m_frame->windowTitle();
    QStringList stopAsked;
    m_frame->m_askStopWorker = [&stopAsked](const QString &job) {
        stopAsked << job;
        return true;
    };
    m_frame->m_askSaveOutlines = [] { return true; };
    m_frame->m_askStartPage = [](int &) { return false; };
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd programEnd(*m_frame);
    QVERIFY(programEnd.WatchesSignals());
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QSignalSpy opened(m_frame->Projects(), &CProjectController::projectOpened);

    // What is read is counted from the moment the stop is set, not from
    // when the end was asked for: on a busy machine the read goes on
    // meanwhile, as much as the machine lets it. The end waits for the job
    // before it returns; a thread of the test's own sees the stop set, in
    // the job's own flag (the worker belongs to this thread).
    const qint64 start = BytesReadSoFar();
    QVERIFY(start >= 0);
    std::atomic<qint64> atStop { -1 };
    std::atomic_bool watching { true };
    std::thread seeStop;
    const CWorker *worker = m_frame->Worker();
    const auto joinSeeStop = qScopeGuard([&] {
        watching = false;
        if (seeStop.joinable())
            seeStop.join();
    });
    openWatchingTheRead(
        [&] {
            // Null when the opening has ended: no stop comes then.
            seeStop = std::thread([&atStop, &watching, stop = worker->StopFlag()] {
                while (!stop || !*stop) {
                    if (!watching)
                        return;
                    std::this_thread::yield();
                }
                atStop = BytesReadSoFar();
            });
            if (end == u"term") {
                ::kill(::getpid(), SIGTERM);
            } else if (end == u"quit") {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
            } else {
                QTimer::singleShot(0, m_frame, [this] { m_frame->close(); });
            }
        },
        kReadBeforeEnd);
    QTRY_COMPARE(ended.size(), 1);
    const qint64 read = BytesReadSoFar() - start;
    watching = false;
    seeStop.join();
    qApp->removeEventFilter(&keepTestRunning);
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(
        stopAsked, end == u"close" ? QStringList { QStringLiteral("打开工程") } : QStringList());

    // The read ended at the stop, with the piece it was in: not at the end
    // of the script.
    QVERIFY(atStop >= start + kReadBeforeEnd);
    const qint64 afterStop = start + read - atStop;
    QVERIFY2(afterStop < kReadBeforeEnd,
        qPrintable(QStringLiteral("%1 bytes read after the stop, %2 in all, of a script of %3")
                       .arg(afterStop)
                       .arg(read)
                       .arg(scriptSize)));

    // The read was stopped: nothing of the project was taken, then or later.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(opened.size(), 0);
    QVERIFY(!g_projectOpen);
    QVERIFY(g_projectFile.isEmpty());
    QVERIFY(g_projectFolder.isEmpty());
    QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
    QVERIFY(m_frame->m_strScriptPath.isEmpty());
    QCOMPARE(m_frame->windowTitle(), titleBefore);
    QCOMPARE(m_frame->Projects()->RecentProjects().Count(), 0);
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
}

QTEST_MAIN(TestOpeningEnd)
#include "tst_openingend.moc"
