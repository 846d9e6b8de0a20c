// Closing the main frame: the questions (a running job, the outlines), what
// is stored on the way out, and a close while a real generation of the
// example project runs.

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "bookgen/bookgenerator.h"
#include "platform/livefile.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <atomic>
#include <memory>

class TestClosing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void storesOnTheWayOut();
    void cancelledOutlineQuestionKeepsFrame();
    void exitToTrayWithoutTrayCloses();
    void closeDuringGeneration_data();
    void closeDuringGeneration();

private:
    QStringList leftovers() const;

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
};

void TestClosing::init()
{
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
}

void TestClosing::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

// Book files, their temporary forms and half-written parts in the project.
QStringList TestClosing::leftovers() const
{
    QStringList found;
    QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (IsWrittenUnderTemporaryName(file.mid(m_folder.size()))
            || file.startsWith(m_folder + "tmp/"))
            found << file.mid(m_folder.size());
    }
    return found;
}

void TestClosing::storesOnTheWayOut()
{
    QSignalSpy closing(m_frame, &CMainFrame::frameClosing);
    m_frame->ToolBar()->hide();
    m_frame->SendCommand(Cmd::ToggleMenuBar);
    QVERIFY(m_frame->close());
    QCOMPARE(closing.size(), 1);
    const CIniFile ini;
    const QString ui = CSettings::SectionInterface();
    QVERIFY(ini.GetBool(ui, QStringLiteral("隐藏工具栏"), false));
    QVERIFY(ini.GetBool(ui, QStringLiteral("隐藏菜单"), false));
    QVERIFY(!ini.GetBool(ui, QStringLiteral("隐藏状态栏"), true));

    // The next start hides them again.
    m_fixture.frame = startShownFrame();
    m_frame = m_fixture.frame.get();
    QVERIFY(m_frame);
    QVERIFY(m_frame->ToolBar()->isHidden());
    QVERIFY(!m_frame->HasMenuBar());
    QVERIFY(!m_frame->statusBar()->isHidden());
}

void TestClosing::cancelledOutlineQuestionKeepsFrame()
{
    QSignalSpy closing(m_frame, &CMainFrame::frameClosing);
    int asked = 0;
    m_frame->m_askSaveOutlines = [&asked] { return ++asked > 1; };
    m_frame->m_bReallyExit = true;
    QVERIFY(!m_frame->close());
    QVERIFY(m_frame->isVisible());
    QCOMPARE(closing.size(), 0);
    // The exit stays chosen: the next close asks again.
    QVERIFY(m_frame->m_bReallyExit);
    QVERIFY(m_frame->close());
    QCOMPARE(asked, 2);
    QCOMPARE(closing.size(), 1);
}

void TestClosing::exitToTrayWithoutTrayCloses()
{
    if (m_frame->TrayIcon())
        QSKIP("this desktop has a tray");
    g_exitToTray = true;
    QVERIFY(m_frame->close());
    QVERIFY(!m_frame->isVisible());
}

void TestClosing::closeDuringGeneration_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("destroy"); // the frame goes without its close event
    QTest::newRow("stop and close") << true << false;
    QTest::newRow("keep working") << false << false;
    QTest::newRow("destroyed while running") << true << true;
}

void TestClosing::closeDuringGeneration()
{
    QFETCH(bool, stop);
    QFETCH(bool, destroy);
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    g_projectKind = kProjectPointReadMachine;
    g_bookInfo.nDevice = kProjectPointReadMachine;
    g_modified = false;
    g_afterGenerate = 2;
    g_bookKeyFile = QStringLiteral(QUORVEL_TEST_DATA "/keys/test-book-keys.ini");

    // The run is held inside the book's head, with its temporary file open,
    // until it is told to stop or let go.
    auto *generate = new CGenerateController(*m_frame);
    generate->RegisterCommands(*m_frame);
    generate->m_ask = [](const QString &, unsigned, const QString &) { return IDYES; };
    generate->m_open = [](const QString &) { return true; };
    std::atomic_bool inside { false };
    std::atomic_bool letGo { false };
    CMainFrame *frame = m_frame;
    generate->m_adjustSnapshot = [&, frame](GenerationSnapshot &snapshot) {
        snapshot.pickCipherType = [&, frame] {
            inside = true;
            for (int i = 0; i < 1000 && !frame->Worker()->IsCancelRequested() && !letGo; ++i)
                QThread::msleep(10);
            return 12;
        };
    };
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(inside);
    QVERIFY(m_frame->Worker()->IsRunning());
    QVERIFY(!leftovers().isEmpty()); // the unfinished book is being written

    QStringList asked;
    m_frame->m_askStopWorker = [&](const QString &job) {
        asked << job;
        return stop;
    };
    m_frame->m_askSaveOutlines = [] { return true; };
    const QString book = BookFilePath(g_bookInfo, m_folder);
    if (destroy) {
        // The job still calls into the frame while it stops: the frame waits
        // for it before anything of it goes, and nothing comes back after.
        m_fixture.frame.reset();
        m_frame = nullptr;
        QVERIFY(asked.isEmpty());
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!QFileInfo::exists(book));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(generated.size(), 0);
        return;
    }
    if (stop) {
        QVERIFY(m_frame->close());
        QCOMPARE(asked, QStringList { QStringLiteral("生成书本") });
        QVERIFY(!m_frame->Worker()->IsRunning());
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!QFileInfo::exists(book));
        QCOMPARE(generated.size(), 1);
        QCOMPARE(
            generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Stopped);
        return;
    }
    // Kept: the frame stays and the book is finished.
    QVERIFY(!m_frame->close());
    QVERIFY(m_frame->isVisible());
    QVERIFY(m_frame->Worker()->IsRunning());
    letGo = true;
    QTRY_COMPARE_WITH_TIMEOUT(generated.size(), 1, 30000);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QVERIFY(QFileInfo(book).size() > 0);
    QCOMPARE(leftovers(), QStringList());
    // With nothing running, closing asks nothing more.
    asked.clear();
    QVERIFY(m_frame->close());
    QVERIFY(asked.isEmpty());
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
