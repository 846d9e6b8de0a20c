// Every job the frame runs on its worker (F5, the special-data package, the
// dictionary, the opening, the analysis) under every end of the program: the
// close button answered 是, SIGTERM, the session manager's quit, and a
// logout whose questions were answered 是 and that was then cancelled. Each
// job is well inside a large file (or a long script) when the end comes: it
// sees the stop, reads at most the piece it was in, is not left behind, puts
// nothing in place, and its progress window goes. Apart from the cancelled
// logout, the program then ends.
//
// A package left behind by an end (stuck where no stop reaches it, past a
// short limit) with the frame deleted afterwards touches nothing that went
// with the frame when it wakes.

#include "helper_bytesread.h"
#include "helper_framefixture.h"
#include "helper_stuckfile.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/dictionarydlg.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/packagecontroller.h"
#include "app/widgets/programend.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "platform/livefile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/progresswnd.h"

#include <QDirIterator>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

// A sparse file: no room on the disk, and a read that goes on for seconds.
constexpr qint64 kLarge = qint64(2) << 30;
// What a job has read of its large file when the end comes, and more than
// it may read once it has been told to stop.
constexpr qint64 kReadBeforeEnd = 64 << 20;

// A script of rows rows, with one page in forty.
QByteArray scriptOfRows(int rows)
{
    QByteArray data;
    data.reserve(qsizetype(rows) * 100);
    for (int row = 0; row < rows; ++row) {
        if (row % 40 == 0) {
            data += "page\t\t\tp" + QByteArray::number(row / 40 + 1) + "\t\t\t\t\t\r\n";
            continue;
        }
        const QByteArray n = QByteArray::number(row % 40);
        data += n + "\tc0\tthe text of row " + n + "\ten, word\tv" + n + "\t\tp" + n
            + ".png\t\t\r\n";
    }
    return data;
}

// Filters installed later see an event first: installed before the
// program's end, this one takes the quit away from Qt after it.
struct QuitEater : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == qApp && event->type() == QEvent::Quit;
    }
};

// The session manager of a logout that the author cancels after the
// program's questions were answered.
struct CancelledLogout : SessionEndRequest
{
    bool released = false;
    bool allowsInteraction() override { return true; }
    void release() override { released = true; }
    void cancel() override { }
};

} // namespace

class TestJobEnds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyJobStopsAtEveryEnd_data();
    void everyJobStopsAtEveryEnd();
    void packageLeftBehindTouchesNothing();

private:
    // Starts the job; false when it could not be started. *inside tells when
    // the job is where the end is to come.
    bool startJob(const QString &job, std::function<bool()> *inside);
    // Book, package, dictionary and the temporary names the runs write under.
    QStringList written() const;

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
    CScriptList m_words;
    int m_rowsBefore = 0; // the rows of the list the analysis would replace
};

void TestJobEnds::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
}

void TestJobEnds::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

QStringList TestJobEnds::written() const
{
    QStringList found;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next().mid(m_folder.size());
        if (IsWrittenUnderTemporaryName(file) || file.endsWith(QStringLiteral(".spd"))
            || file.endsWith(QStringLiteral(".dct")) || file.startsWith(QStringLiteral("tmp/"))
            || file == QFileInfo(BookFilePath(g_bookInfo, m_folder)).fileName())
            found << file;
    }
    return found;
}

bool TestJobEnds::startJob(const QString &job, std::function<bool()> *inside)
{
    const qint64 start = BytesReadSoFar();
    *inside = [this, start] {
        return m_frame->Worker()->IsRunning() && BytesReadSoFar() - start >= kReadBeforeEnd;
    };
    QString error;
    if (job == u"opening") {
        // The script's last row runs on for a gigabyte of zeros past the
        // list's columns.
        QFile script(m_folder + QStringLiteral("script/demo.script"));
        const QByteArray rows = scriptOfRows(4000) + QByteArray(SCRIPT_COLUMN_COUNT, '\t');
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || script.write(rows) != rows.size() || !script.resize(rows.size() + (qint64(1) << 30)))
            return false;
        m_frame->m_askStartPage = [](int &) { return false; };
        return m_frame->Projects()->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz")) == 1;
    }
    if (!m_fixture.takeDemoAsProject(m_folder, &error))
        return false;
    g_projectKind = kProjectPointReadMachine;
    g_bookInfo.nDevice = kProjectPointReadMachine;
    g_modified = false;
    m_frame->m_openFolder = [](const QString &) { return true; };
    if (job == u"F5") {
        if (!QFile(m_folder + QStringLiteral("eng/apple.mp3")).resize(kLarge))
            return false;
        g_afterGenerate = 2;
        auto *generate = new CGenerateController(*m_frame);
        generate->RegisterCommands(*m_frame);
        generate->m_ask = [](const QString &, unsigned, const QString &) { return IDYES; };
        generate->m_open = [](const QString &) { return true; };
        m_frame->SendCommand(Cmd::GenerateBook);
        return m_frame->Worker()->IsRunning();
    }
    if (job == u"package") {
        // The voice of the package's row.
        if (!QFile(m_folder + QStringLiteral("eng/book.mp3")).resize(kLarge))
            return false;
        m_frame->Packages()->m_ask
            = [](const QString &, unsigned, const QString &) { return IDOK; };
        m_frame->SendCommand(CPackageController::kCommandId);
        return m_frame->Worker()->IsRunning();
    }
    if (job == u"dictionary") {
        QFile voice(m_folder + QStringLiteral("eng/long.mp3"));
        if (!voice.open(QIODevice::WriteOnly) || !voice.resize(kLarge))
            return false;
        m_words.DeleteAllItems();
        m_words.InsertItem(0, QStringLiteral("apple"));
        m_words.SetItemText(0, SCRIPT_COL_TEXT, QStringLiteral("苹果"));
        m_words.SetItemText(0, SCRIPT_COL_ATTR, QStringLiteral("long"));
        DictionaryCommandHooks hooks;
        hooks.runDialog = [](CDictOptionsDlg &) { return true; };
        hooks.ask = [](const QString &, unsigned, const QString &) { return IDYES; };
        hooks.showFile = [](const QString &) { return true; };
        return MakeDictionaryFromScriptDialog(
            *m_frame, m_frame, m_folder + QStringLiteral("script/demo.script"), m_words, hooks);
    }
    // The analysis reads the whole script at once and stops between its
    // rows: the end comes once the script is read.
    const QString script = m_folder + QStringLiteral("script/long.script");
    const QByteArray rows = scriptOfRows(300000);
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(rows) != rows.size())
        return false;
    file.close();
    *inside = [this, start, size = rows.size()] {
        return m_frame->Worker()->IsRunning() && BytesReadSoFar() - start >= size;
    };
    m_frame->m_strScriptPath = script;
    m_rowsBefore = m_frame->m_scriptList->GetItemCount();
    m_frame->Tutoring()->OnAnalyseScript();
    return m_frame->Worker()->IsRunning();
}

void TestJobEnds::everyJobStopsAtEveryEnd_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("end");
    const QStringList jobs { QStringLiteral("F5"), QStringLiteral("package"),
        QStringLiteral("dictionary"), QStringLiteral("opening"), QStringLiteral("analysis") };
    const QStringList ends { QStringLiteral("close, 是"), QStringLiteral("SIGTERM"),
        QStringLiteral("the session manager's quit"), QStringLiteral("a cancelled logout") };
    for (const QString &job : jobs) {
        for (const QString &end : ends)
            QTest::addRow("%s, %s", qPrintable(job), qPrintable(end)) << job << end;
    }
}

void TestJobEnds::everyJobStopsAtEveryEnd()
{
    QFETCH(QString, job);
    QFETCH(QString, end);
    const bool ends = end != u"a cancelled logout";
    QStringList stopAsked;
    m_frame->m_askStopWorker = [&stopAsked](const QString &name) {
        stopAsked << name;
        return true;
    };
    m_frame->m_askSaveOutlines = [] { return true; };
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    const auto stopEating
        = qScopeGuard([&keepTestRunning] { qApp->removeEventFilter(&keepTestRunning); });
    CProgramEnd programEnd(*m_frame);
    QVERIFY(programEnd.WatchesSignals());
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QSignalSpy finished(m_frame->Worker(), &CWorker::finished);
    QSignalSpy opened(m_frame->Projects(), &CProjectController::projectOpened);
    QSignalSpy analysed(m_frame->Tutoring(), &CTutorController::analysisFinished);
    const QStringList before = written();
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;

    std::function<bool()> inside;
    QVERIFY(startJob(job, &inside));
    const QString name = m_frame->Worker()->CurrentJob();

    // What is read is counted from the moment the stop is set, not from
    // when the end was asked for: on a busy machine the job reads on
    // meanwhile. A thread of the test's own sees the stop set, in the job's
    // own flag: the worker itself belongs to this thread.
    std::atomic<qint64> atStop { -1 };
    std::atomic_bool watching { true };
    const std::shared_ptr<const std::atomic_bool> stop = m_frame->Worker()->StopFlag();
    QVERIFY(stop);
    std::thread seeStop([&atStop, &watching, stop] {
        while (!*stop) {
            if (!watching)
                return;
            std::this_thread::yield();
        }
        atStop = BytesReadSoFar();
    });
    const auto joinSeeStop = qScopeGuard([&] {
        watching = false;
        if (seeStop.joinable())
            seeStop.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(inside(), 60000);
    const qint64 readAtEnd = BytesReadSoFar();
    CancelledLogout logout;
    if (end == u"close, 是") {
        QTimer::singleShot(0, m_frame, [this] { m_frame->close(); });
    } else if (end == u"SIGTERM") {
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    } else if (end == u"the session manager's quit") {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    } else {
        m_frame->CommitSessionData(logout);
        QVERIFY(logout.released);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    if (ends)
        QTRY_COMPARE(ended.size(), 1);
    const qint64 readInAll = BytesReadSoFar();
    watching = false;
    seeStop.join();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(finished.first().at(0).toString(), name);
    QCOMPARE(finished.first().at(1).toBool(), true);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(m_frame->HasEnded(), ends);
    QCOMPARE(stopAsked,
        end == u"close, 是" || end == u"a cancelled logout" ? QStringList { name } : QStringList());
    // The job saw the stop and read at most the piece it was in.
    QVERIFY(atStop >= readAtEnd);
    if (job != u"analysis") {
        QVERIFY2(readInAll - atStop < kReadBeforeEnd,
            qPrintable(QStringLiteral("%1 bytes read after the stop").arg(readInAll - atStop)));
    }
    // It stopped in time: nothing was left behind.
    QVERIFY(log.open(QIODevice::ReadOnly) || logBefore == 0);
    if (log.isOpen()) {
        QVERIFY(log.seek(logBefore));
        const QString added = QString::fromUtf8(log.readAll());
        QVERIFY2(!added.contains(QStringLiteral("没有停止")), qPrintable(added));
    }
    // Nothing was put in place, nothing unfinished stays, and the window
    // went with the job.
    QCOMPARE(written(), before);
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
    QCOMPARE(opened.size(), 0);
    for (const QList<QVariant> &result : analysed)
        QVERIFY(!result.at(0).toBool());
    if (job == u"analysis")
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), m_rowsBefore);
    if (job == u"opening")
        QVERIFY(!g_projectOpen);
}

// The threads of this process by their names as the system keeps them.
QStringList threadNames()
{
    QStringList names;
    QDirIterator it(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile comm(it.next() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// A package stuck in a read that never returns is left behind by an end
// that cannot wait for it, and the frame then goes. What the package does
// when its read fails at last (steps its progress, tells its result and
// its log's failure) reaches nothing that went with the frame; its window
// is gone at once. Under the address sanitizer any touch of a freed object
// ends the test.
void TestJobEnds::packageLeftBehindTouchesNothing()
{
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    g_projectKind = kProjectPointReadMachine;
    g_bookInfo.nDevice = kProjectPointReadMachine;
    m_frame->Packages()->m_ask = [](const QString &, unsigned, const QString &) { return IDOK; };
    // The package's voice is a link to the same bytes on a folder whose
    // reads by the job never return.
    const QString voice = m_folder + QStringLiteral("eng/book.mp3");
    const QString mount = m_fixture.projects->path() + QStringLiteral("/网络文件夹");
    QVERIFY(QDir().mkpath(mount));
    QFile bytes(voice);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    StuckFiles stuck;
    if (!stuck.Mount(mount, { { "book.mp3", bytes.readAll() } }, &error))
        QSKIP(qPrintable(QStringLiteral("no folder whose reads never return: ") + error));
    bytes.close();
    stuck.AnswerMainThreadOf(::getpid());
    QVERIFY(QFile::remove(voice));
    QVERIFY(QFile::link(mount + QStringLiteral("/book.mp3"), voice));

    m_frame->Worker()->SetStopLimit(std::chrono::milliseconds(500));
    m_frame->SendCommand(CPackageController::kCommandId);
    QVERIFY(m_frame->Worker()->IsRunning());
    const QString name = m_frame->Worker()->CurrentJob();
    QTRY_VERIFY_WITH_TIMEOUT(stuck.HeldReads() > 0, 60000);
    QPointer<CProgressWnd> window = m_frame->findChild<CProgressWnd *>();
    QVERIFY(window);
    QSignalSpy finished(m_frame->Worker(), &CWorker::finished);

    // Left behind by the frame's going, which waits no longer than the
    // limit; its window is gone with it.
    m_frame->Worker()->CancelAndWait();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!window);
    // The system keeps fifteen bytes of a thread's name.
    const QString threadName = QString::fromUtf8(name.toUtf8().left(15));
    QVERIFY(threadNames().contains(threadName));
    m_fixture.frame.reset();
    m_frame = nullptr;

    // The read fails now: the package goes on to its end, and its thread
    // ends.
    stuck.Unmount();
    QTRY_VERIFY_WITH_TIMEOUT(!threadNames().contains(threadName), 60000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("demo.spd")));
}

QTEST_MAIN(TestJobEnds)
#include "tst_jobends.moc"
