// Closing the main frame: the questions (a running job, the outlines), what
// is stored on the way out, and a close while a real generation of the
// example project runs.

#include "helper_boxup.h"
#include "helper_buttons.h"
#include "helper_framefixture.h"
#include "helper_parts.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/widgets/dictionarydlg.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/packagecontroller.h"
#include "app/widgets/programend.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// A flag a held run reads from its worker thread: shared with the job, so a
// test that ends early (a failed check) leaves no job reading its stack.
using SharedFlag = std::shared_ptr<std::atomic_bool>;

SharedFlag sharedFlag(bool value)
{
    return std::make_shared<std::atomic_bool>(value);
}

// The stop of the run the frame's worker starts next, for a hook that runs
// on the run's thread, where the worker's own calls may not be made: the
// run's own flag, handed over as it starts (null until then), which the run
// keeps while it runs.
using RunStop = std::shared_ptr<std::atomic<const std::atomic_bool *>>;

RunStop stopOfNextRun(CWorker *worker, QObject *context)
{
    const auto stop = std::make_shared<std::atomic<const std::atomic_bool *>>(nullptr);
    QObject::connect(worker, &CWorker::started, context,
        [stop, worker] { stop->store(worker->StopFlag().get()); });
    return stop;
}

bool stopAsked(const RunStop &stop)
{
    const std::atomic_bool *flag = stop->load();
    return flag && flag->load();
}

// Puts a hook of object back as it was when the test ends, early or not, so
// that a hook holding the test's locals goes before they do; an object that
// went first is left alone.
template <typename Object, typename Hook> auto restoreAtEnd(Object *object, Hook Object::*hook)
{
    return qScopeGuard([kept = QPointer<Object>(object), hook, saved = object->*hook]() mutable {
        if (kept)
            (*kept).*hook = std::move(saved);
    });
}

} // namespace

class TestClosing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void storesOnTheWayOut();
    void cancelledOutlineQuestionKeepsFrame();
    void exitToTrayWithoutTrayCloses();
    void closeDuringGeneration_data();
    void closeDuringGeneration();
    void sessionEndAsksAboutUnsavedOutlines_data();
    void sessionEndAsksAboutUnsavedOutlines();
    void trayExitEndsAlsoFromTheTray_data();
    void trayExitEndsAlsoFromTheTray();
    void stopQuestionGoesWhenTheRunEnds_data();
    void stopQuestionGoesWhenTheRunEnds();
    void answerGivenAsTheRunEndsStands_data();
    void answerGivenAsTheRunEndsStands();
    void signalEndsDuringGeneration_data();
    void signalEndsDuringGeneration();
    void signalWhileAQuestionIsUp_data();
    void signalWhileAQuestionIsUp();
    void sessionEndMeetsASignal_data();
    void sessionEndMeetsASignal();
    void logoutDuringRunAsksBothBeforeStopping_data();
    void logoutDuringRunAsksBothBeforeStopping();
    void endDuringAnOpeningAsksNothing();
    void endWithoutQuestionsShowsNoBox();
    void runFinishedInsideAnEndOpensNothing();
    void endWithTheRunsLastQuestionUpOpensNothing_data();
    void endWithTheRunsLastQuestionUpOpensNothing();
    void signalEndWritesDownTheSkippedQuestion();
    void repeatedSignalsAreAbsorbed();
    void jobFinishingUnderAnEndTellsNothing_data();
    void jobFinishingUnderAnEndTellsNothing();

private:
    QStringList leftovers() const;
    // The example project open with a generation of its book held inside
    // the book's head (the book's temporary file open) until the run is
    // told to stop or letGo is set; with askFirst, the run asks the author a
    // question before it waits. With opened, the run's setting opens the
    // folder and the log after it, and each path opened is kept there.
    CGenerateController *holdGeneration(const SharedFlag &inside, const SharedFlag &letGo,
        bool askFirst = false, const std::shared_ptr<QStringList> &opened = nullptr);
    // The example project open with its first pair shown and an edit of it
    // kept only in its recovery copy; the outline file's path, "" on failure.
    QString unsavedEditOnShownPage();
    // Whether the program folder holds what the next run starts from, as
    // the end stores it.
    static bool storedForNextRun();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;
};

void TestClosing::initTestCase()
{
    // A runner that starts the tests in the background may pass SIGINT and
    // SIGHUP on ignored; the tests send them to themselves as a terminal
    // would to the program.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

void TestClosing::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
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
    const auto forgetAsk = restoreAtEnd(m_frame, &CMainFrame::m_askSaveOutlines);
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
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");

    // The run is held inside the book's head, with its temporary file open,
    // until it is told to stop or let go.
    auto *generate = new CGenerateController(*m_frame);
    generate->RegisterCommands(*m_frame);
    generate->m_ask = [](const QString &, unsigned, const QString &) { return IDYES; };
    generate->m_open = [](const QString &) { return true; };
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(false);
    const RunStop runStop = stopOfNextRun(m_frame->Worker(), generate);
    generate->m_adjustSnapshot = [inside, letGo, runStop](GenerationSnapshot &snapshot) {
        snapshot.pickCipherType = [inside, letGo, runStop] {
            *inside = true;
            for (int i = 0; i < 1000 && !stopAsked(runStop) && !*letGo; ++i)
                QThread::msleep(10);
            return 12;
        };
    };
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(*inside);
    QVERIFY(m_frame->Worker()->IsRunning());
    QVERIFY(!leftovers().isEmpty()); // the unfinished book is being written

    QStringList asked;
    const auto forgetAsk = restoreAtEnd(m_frame, &CMainFrame::m_askStopWorker);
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
    *letGo = true;
    QTRY_COMPARE_WITH_TIMEOUT(generated.size(), 1, 30000);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QVERIFY(QFileInfo(book).size() > 0);
    QCOMPARE(leftovers(), QStringList());
    // With nothing running, closing asks nothing more.
    asked.clear();
    QVERIFY(m_frame->close());
    QVERIFY(asked.isEmpty());
}

CGenerateController *TestClosing::holdGeneration(const SharedFlag &inside, const SharedFlag &letGo,
    bool askFirst, const std::shared_ptr<QStringList> &opened)
{
    m_folder = m_fixture.copyDemo();
    QString error;
    if (m_folder.isEmpty() || !m_fixture.takeDemoAsProject(m_folder, &error))
        return nullptr;
    g_projectKind = kProjectPointReadMachine;
    g_bookInfo.nDevice = kProjectPointReadMachine;
    g_modified = false;
    g_afterGenerate = 2;
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
    auto *generate = new CGenerateController(*m_frame);
    generate->RegisterCommands(*m_frame);
    generate->m_ask = [](const QString &, unsigned, const QString &) { return IDYES; };
    generate->m_open = [opened](const QString &path) {
        if (opened)
            *opened << path;
        return true;
    };
    if (opened)
        g_afterGenerate = 0;
    const RunStop runStop = stopOfNextRun(m_frame->Worker(), generate);
    generate->m_adjustSnapshot = [inside, letGo, runStop, askFirst](GenerationSnapshot &snapshot) {
        snapshot.pickCipherType = [inside, letGo, runStop, askFirst] {
            if (askFirst) {
                CHtmlMessageBox box;
                box.ShowMessage(
                    QStringLiteral("继续吗?"), MB_YESNO, nullptr, QStringLiteral("提示"));
            }
            *inside = true;
            for (int i = 0; i < 1000 && !stopAsked(runStop) && !*letGo; ++i)
                QThread::msleep(10);
            return 12;
        };
    };
    return generate;
}

bool TestClosing::storedForNextRun()
{
    const CIniFile ini;
    return ini.GetString(CSettings::SectionInterface(), QStringLiteral("隐藏工具栏")) == u"No"
        && !ini.GetString(QStringLiteral("State_width_3002"), QStringLiteral("0")).isEmpty()
        && QFileInfo(GetProgramFolder() + QStringLiteral("我的播放列表.kpl")).isFile()
        && CMainFrame::OpenLayoutProfile()->contains(QStringLiteral("MultiPaneCtrl/State"));
}

namespace {

// The session manager as the frame meets it.
struct SessionManagerDouble : SessionEndRequest
{
    bool interaction = false;
    int interactionAsked = 0;
    bool released = false;
    bool cancelled = false;
    bool allowsInteraction() override
    {
        ++interactionAsked;
        return interaction;
    }
    void release() override { released = true; }
    void cancel() override { cancelled = true; }
};

// Filters installed later see an event first: installed before the
// program's end, this one takes the quit away from Qt after it.
struct QuitEater : QObject
{
    bool eaten = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != qApp || event->type() != QEvent::Quit)
            return false;
        eaten = true;
        return true;
    }
};

} // namespace

void TestClosing::sessionEndAsksAboutUnsavedOutlines_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<bool>("hidden"); // hidden in the tray, the setting on
    QTest::addColumn<QList<int>>("answers"); // to the boxes, in turn
    QTest::addColumn<bool>("cancelled"); // the session's end
    QTest::addColumn<bool>("saved"); // the edit is in the outline file
    QTest::newRow("unsaved, 取消")
        << true << true << false << QList<int> { IDCANCEL } << true << false;
    QTest::newRow("unsaved, 是") << true << true << false << QList<int> { IDYES, IDYES } << false
                                 << true;
    QTest::newRow("unsaved, 否") << true << true << false << QList<int> { IDNO } << false << false;
    QTest::newRow("unsaved, hidden in the tray, 是")
        << true << true << true << QList<int> { IDYES, IDYES } << false << true;
    QTest::newRow("unsaved, no questions allowed")
        << true << false << false << QList<int> {} << false << false;
    QTest::newRow("nothing unsaved") << false << true << false << QList<int> {} << false << false;
    QTest::newRow("nothing unsaved, hidden in the tray")
        << false << true << true << QList<int> {} << false << false;
}

// A session's end asks what the close asks, inside the time the manager
// gives for questions, and stores what the close stores; the program goes
// on until the manager ends it.
void TestClosing::sessionEndAsksAboutUnsavedOutlines()
{
    QFETCH(bool, modified);
    QFETCH(bool, interaction);
    QFETCH(bool, hidden);
    QFETCH(QList<int>, answers);
    QFETCH(bool, cancelled);
    QFETCH(bool, saved);
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    QVERIFY(m_frame->GoToPage(1, 2));
    const QString outlineFile = m_folder + QStringLiteral("oliFile/p001.oli");
    const qint64 sizeBefore = QFileInfo(outlineFile).size();
    QVERIFY(sizeBefore > 0);
    if (modified) {
        QVERIFY(m_frame->m_outlineList->DeleteItem(1));
        g_modified = true;
        QVERIFY(m_frame->AutoSaveOutlines(true));
        QVERIFY(QFile::exists(RecoveryCopyPath(outlineFile)));
    }
    if (hidden) {
        g_exitToTray = true;
        m_frame->SendCommand(Cmd::TrayShow);
        QVERIFY(!m_frame->isVisible());
    }
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);

    SessionManagerDouble session;
    session.interaction = interaction;
    ButtonAnswerer author(answers);
    m_frame->CommitSessionData(session);

    // Interaction is asked for only where there is a question.
    QCOMPARE(session.interactionAsked, modified ? 1 : 0);
    QCOMPARE(session.released, modified && interaction && !cancelled);
    QCOMPARE(session.cancelled, cancelled);
    const bool asked = modified && interaction;
    QCOMPARE(author.texts.isEmpty(), !asked);
    if (asked)
        QVERIFY(author.texts.at(0).contains(QStringLiteral("勾勒信息有更改，是否保存?")));
    QCOMPARE(QFileInfo(outlineFile).size() != sizeBefore, saved);
    // Edits not saved stay in their recovery copy; 否 lets them go as the
    // close's 否 does.
    const bool letGo = answers.value(0) == IDNO;
    QCOMPARE(QFile::exists(RecoveryCopyPath(outlineFile)), modified && !saved);
    QCOMPARE(g_modified, modified && !saved && !letGo);
    // Stored unless cancelled, shown or hidden; the program goes on.
    QCOMPARE(storedForNextRun(), !cancelled);
    QCOMPARE(ended.size(), 0);
    QVERIFY(!m_frame->HasEnded());
    QCOMPARE(m_frame->isVisible(), !hidden);

    // The manager's last word ends the program without a question. (The
    // test's own event loops must go on: Qt's handling of the quit is kept
    // from it, after the program's end has seen it.)
    const qsizetype asksBefore = author.texts.size();
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    QVERIFY(keepTestRunning.eaten);
    QCOMPARE(ended.size(), 1);
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->isVisible());
    QCOMPARE(author.texts.size(), asksBefore);
    QVERIFY(storedForNextRun());
    QCOMPARE(QFile::exists(RecoveryCopyPath(outlineFile)), modified && !saved);
    QCOMPARE(QFileInfo(outlineFile).size() != sizeBefore, saved);
}

void TestClosing::trayExitEndsAlsoFromTheTray_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("window shown") << false;
    QTest::newRow("window hidden") << true;
}

void TestClosing::trayExitEndsAlsoFromTheTray()
{
    QFETCH(bool, hidden);
    g_exitToTray = true;
    if (hidden) {
        m_frame->SendCommand(Cmd::TrayShow);
        QVERIFY(!m_frame->isVisible());
    }
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    m_frame->SendCommand(Cmd::TrayExit);
    QVERIFY(ended.wait());
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->isVisible());
    QVERIFY(storedForNextRun());
}

void TestClosing::stopQuestionGoesWhenTheRunEnds_data()
{
    QTest::addColumn<bool>("earlierBoxGoes");
    QTest::newRow("the question alone") << false;
    QTest::newRow("a box shown before it goes meanwhile") << true;
}

// The question whether to stop the run goes by itself when the run ends
// while it is shown, and the close goes on as if nothing ran. The frame
// closes its own question, whatever other boxes come and go meanwhile.
void TestClosing::stopQuestionGoesWhenTheRunEnds()
{
    QFETCH(bool, earlierBoxGoes);
    QPointer<QDialog> earlier;
    if (earlierBoxGoes) {
        earlier = new QDialog(m_frame);
        earlier->setObjectName(QStringLiteral("CHtmlMsgBoxDialog"));
        earlier->show();
    }
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(false);
    CGenerateController *generate = holdGeneration(inside, letGo);
    QVERIFY(generate);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(*inside);
    m_frame->m_askSaveOutlines = [] { return true; };

    // The author looks at the question and answers nothing; the run ends.
    QString question;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->objectName() != u"CHtmlMsgBoxDialog")
            return;
        if (auto *text = box->findChild<QLabel *>(QStringLiteral("text")); question.isEmpty())
            question = text->text();
        delete earlier.data();
        *letGo = true;
    });
    look.start(10);
    // After the run's end has been taken in, a question still up would wait
    // for ever: the test answers it to say so.
    bool stayedUp = false;
    QObject watching; // the connection goes with the test's locals
    connect(
        m_frame->Worker(), &CWorker::finished, &watching,
        [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (box && box->isVisible() && box->objectName() == u"CHtmlMsgBoxDialog") {
                stayedUp = true;
                box->done(IDNO);
            }
        },
        Qt::QueuedConnection);
    const bool closed = m_frame->close();
    look.stop();
    QVERIFY(question.contains(QStringLiteral("“生成书本”还在进行中，要停止它并退出吗?")));
    QVERIFY(!stayedUp);
    QVERIFY(closed);
    QVERIFY(m_frame->HasEnded());
    QCOMPARE(generated.size(), 1);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QVERIFY(QFileInfo(BookFilePath(g_bookInfo, m_folder)).size() > 0);
    QCOMPARE(leftovers(), QStringList());
}

void TestClosing::answerGivenAsTheRunEndsStands_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("否") << int(IDNO) << false;
    QTest::newRow("是") << int(IDYES) << true;
}

// The author answers the stop question just as the run ends by itself,
// before the frame has heard of that end: the answer stands. 否 keeps the
// program; only 是 ends it.
void TestClosing::answerGivenAsTheRunEndsStands()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(false);
    CGenerateController *generate = holdGeneration(inside, letGo);
    QVERIFY(generate);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(*inside);
    m_frame->m_askSaveOutlines = [] { return true; };

    bool runEnded = false;
    bool clicked = false;
    WhenBoxUp look(QStringLiteral("还在进行中，要停止它并退出吗?"), [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The run's thread ends while the event loop stands still here, so
        // the click comes first.
        *letGo = true;
        QDeadlineTimer deadline(30000);
        while (m_frame->Worker()->IsRunning() && !deadline.hasExpired())
            QThread::msleep(1);
        runEnded = !m_frame->Worker()->IsRunning();
        if (auto *button = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(answer))) {
            button->click();
            clicked = true;
        } else {
            box->reject();
        }
    });
    const bool closed = m_frame->close();
    QVERIFY(look.happened);
    QVERIFY(runEnded);
    QVERIFY(clicked);
    QCOMPARE(closed, closes);
    QCOMPARE(m_frame->HasEnded(), closes);
    QCOMPARE(m_frame->isVisible(), !closes);
    QTRY_COMPARE(generated.size(), 1);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QCOMPARE(leftovers(), QStringList());
}

void TestClosing::signalEndsDuringGeneration_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// SIGTERM or SIGINT during a run: the run is stopped, its unfinished file
// goes, the book of the run before stays whole, and everything is stored.
void TestClosing::signalEndsDuringGeneration()
{
    QFETCH(int, signalNumber);
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(true);
    CGenerateController *generate = holdGeneration(inside, letGo);
    QVERIFY(generate);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_COMPARE_WITH_TIMEOUT(generated.size(), 1, 30000);
    const QString book = BookFilePath(g_bookInfo, m_folder);
    QFile first(book);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstBook = first.readAll();
    first.close();
    QVERIFY(!firstBook.isEmpty());

    *inside = false;
    *letGo = false;
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(*inside);
    QVERIFY(!leftovers().isEmpty());
    CProgramEnd end(*m_frame);
    QVERIFY(end.WatchesSignals());
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QCOMPARE(::kill(::getpid(), signalNumber), 0);
    QVERIFY(ended.wait());
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->isVisible());
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(generated.size(), 2);
    QCOMPARE(generated.at(1).at(0).value<GenerationResult>().outcome, GenerationResult::Stopped);
    QCOMPARE(leftovers(), QStringList());
    QFile after(book);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == firstBook);
    QVERIFY(storedForNextRun());
}

void TestClosing::signalWhileAQuestionIsUp_data()
{
    QTest::addColumn<bool>("jobAsks"); // else the close asks whether to stop the job
    QTest::addColumn<bool>("byQuit"); // a quit event, else SIGTERM
    QTest::newRow("the running job asks, SIGTERM") << true << false;
    QTest::newRow("the running job asks, a quit event") << true << true;
    QTest::newRow("the close asks, SIGTERM") << false << false;
}

// A signal or a quit that comes while a question is on the screen: the
// question is answered as its 取消 would, the running job (which may be
// waiting for the answer) stops, and the program ends.
void TestClosing::signalWhileAQuestionIsUp()
{
    QFETCH(bool, jobAsks);
    QFETCH(bool, byQuit);
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(false);
    CGenerateController *generate = holdGeneration(inside, letGo, jobAsks);
    QVERIFY(generate);
    m_frame->m_askSaveOutlines = [] { return true; };
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    // The end comes once a question is on the screen.
    QString question;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!question.isEmpty() || !box || !box->isVisible()
            || box->objectName() != u"CHtmlMsgBoxDialog")
            return;
        question = box->findChild<QLabel *>(QStringLiteral("text"))->text();
        if (byQuit) {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        } else {
            ::kill(::getpid(), SIGTERM);
        }
    });
    look.start(10);
    m_frame->SendCommand(Cmd::GenerateBook);
    if (!jobAsks) {
        QTRY_VERIFY(*inside);
        QTimer::singleShot(0, m_frame, [this] { m_frame->close(); });
    }
    QVERIFY(ended.wait(60000));
    look.stop();
    QVERIFY(question.contains(
        jobAsks ? QStringLiteral("继续吗?") : QStringLiteral("还在进行中，要停止它并退出吗?")));
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->isVisible());
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(generated.size(), 1);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Stopped);
    QCOMPARE(leftovers(), QStringList());
    QVERIFY(storedForNextRun());
}

namespace {

// Counts the modal boxes that reach the screen; a box kept off it is not
// counted.
struct BoxesOnScreen : QObject
{
    QStringList texts;
    BoxesOnScreen() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow() && dialog->isModal()
            && !dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
            const auto *label = dialog->findChild<QLabel *>(QStringLiteral("text"));
            texts << (label ? label->text() : dialog->windowTitle());
        }
        return false;
    }
};

// A session manager that lets the program ask only after a wait, during
// which the event loop runs (as Qt's does while the manager serves another
// program); whileWaiting runs in that wait.
struct WaitingSession : SessionEndRequest
{
    std::function<void()> whileWaiting;
    bool released = false;
    bool cancelled = false;
    bool allowsInteraction() override
    {
        if (whileWaiting)
            whileWaiting();
        return true;
    }
    void release() override { released = true; }
    void cancel() override { cancelled = true; }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString monthlyLog()
{
    return QString::fromUtf8(fileBytes(MonthlyLogPath()));
}

void endFromOutside(int signalNumber)
{
    if (signalNumber == 0) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    } else {
        ::kill(::getpid(), signalNumber);
    }
}

} // namespace

QString TestClosing::unsavedEditOnShownPage()
{
    m_folder = m_fixture.copyDemo();
    QString error;
    if (m_folder.isEmpty() || !m_fixture.takeDemoAsProject(m_folder, &error)
        || !m_frame->GoToPage(1, 2))
        return QString();
    const QString outlineFile = m_folder + QStringLiteral("oliFile/p001.oli");
    if (!m_frame->m_outlineList->DeleteItem(1))
        return QString();
    g_modified = true;
    if (!m_frame->AutoSaveOutlines(true) || !QFile::exists(RecoveryCopyPath(outlineFile)))
        return QString();
    return outlineFile;
}

void TestClosing::sessionEndMeetsASignal_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: a quit event
    QTest::addColumn<bool>("questionUp"); // else while waiting for the turn to ask
    QTest::newRow("SIGTERM while waiting for the turn to ask") << int(SIGTERM) << false;
    QTest::newRow("SIGINT while waiting for the turn to ask") << int(SIGINT) << false;
    QTest::newRow("a quit while waiting for the turn to ask") << 0 << false;
    QTest::newRow("SIGTERM while the outline question is up") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP while the outline question is up") << int(SIGHUP) << true;
}

// An end that asks nothing comes while a session's end waits for its turn
// to ask, or while its question is up: nothing is saved that the author did
// not agree to, the edits stay in their recovery copy, everything else is
// stored, and the manager hears that the questions are over (the logout goes
// on), not that the author cancelled it.
void TestClosing::sessionEndMeetsASignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, questionUp);
    const QString outlineFile = unsavedEditOnShownPage();
    QVERIFY(!outlineFile.isEmpty());
    const QByteArray outlinesBefore = fileBytes(outlineFile);
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);

    WaitingSession session;
    // Once the program has ended, Qt answers every later box at once, and
    // the answer reads as 是: a box that still comes is answered so here.
    std::unique_ptr<ButtonAnswerer> yesToAll;
    std::unique_ptr<WhenBoxUp> look;
    if (questionUp) {
        look = std::make_unique<WhenBoxUp>(
            QStringLiteral("勾勒信息有更改"), [signalNumber] { endFromOutside(signalNumber); });
    } else {
        session.whileWaiting = [&] {
            endFromOutside(signalNumber);
            // Should the end not come, the checks below say so.
            (void)QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000);
            yesToAll = std::make_unique<ButtonAnswerer>(QList<int> { IDYES, IDYES, IDYES });
        };
    }
    m_frame->CommitSessionData(session);
    look.reset();

    QVERIFY(m_frame->HasEnded());
    QVERIFY(session.released);
    QVERIFY(!session.cancelled);
    if (yesToAll)
        QCOMPARE(yesToAll->texts, QStringList());
    QCOMPARE(fileBytes(outlineFile), outlinesBefore);
    QVERIFY(QFile::exists(RecoveryCopyPath(outlineFile)));
    QVERIFY(storedForNextRun());
    // The window goes once the question's caller has gone on.
    QTRY_VERIFY(!m_frame->isVisible());
    QCOMPARE(ended.size(), 1);
    // The outline question is written down once, with the answer the end
    // took: answered on the screen, or skipped.
    const QString question = QStringLiteral("勾勒信息有更改，是否保存?");
    const QString log = monthlyLog();
    QCOMPARE(log.count(question), 1);
    QVERIFY2(log.contains(QStringLiteral("程序结束时无人应答，%1的提示按“取消”处理:提示：%2")
                              .arg(questionUp ? QStringLiteral("已显示") : QStringLiteral("未显示"),
                                  question)),
        qPrintable(log));
}

void TestClosing::logoutDuringRunAsksBothBeforeStopping_data()
{
    QTest::addColumn<bool>("stopRun"); // 是 to the run question
    QTest::addColumn<bool>("outlinesGo"); // 是 or 否 to the outline question, not 取消
    QTest::newRow("是, then 取消") << true << false;
    QTest::newRow("是, then 是") << true << true;
    QTest::newRow("否") << false << true;
}

// A logout during F5 asks both questions before it stops anything, as the
// close button does: 取消 to the second keeps the run going and cancels the
// logout.
void TestClosing::logoutDuringRunAsksBothBeforeStopping()
{
    QFETCH(bool, stopRun);
    QFETCH(bool, outlinesGo);
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(false);
    CGenerateController *generate = holdGeneration(inside, letGo);
    QVERIFY(generate);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_VERIFY(*inside);
    QStringList asked;
    bool runningWhenAskedAboutOutlines = false;
    const auto forgetAskStop = restoreAtEnd(m_frame, &CMainFrame::m_askStopWorker);
    const auto forgetAskSave = restoreAtEnd(m_frame, &CMainFrame::m_askSaveOutlines);
    m_frame->m_askStopWorker = [&](const QString &job) {
        asked << job;
        return stopRun;
    };
    m_frame->m_askSaveOutlines = [&] {
        asked << QStringLiteral("勾勒");
        runningWhenAskedAboutOutlines = m_frame->Worker()->IsRunning();
        return outlinesGo;
    };
    SessionManagerDouble session;
    session.interaction = true;
    m_frame->CommitSessionData(session);

    const bool goes = stopRun && outlinesGo;
    const QStringList questions = stopRun
        ? QStringList { QStringLiteral("生成书本"), QStringLiteral("勾勒") }
        : QStringList { QStringLiteral("生成书本") };
    QCOMPARE(asked, questions);
    if (stopRun)
        QVERIFY(runningWhenAskedAboutOutlines);
    QCOMPARE(session.cancelled, !goes);
    QCOMPARE(session.released, goes);
    QVERIFY(!m_frame->HasEnded());
    QCOMPARE(m_frame->Worker()->IsRunning(), !goes);
    if (goes) {
        QCOMPARE(generated.size(), 1);
        QCOMPARE(
            generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Stopped);
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(storedForNextRun());
        return;
    }
    // The run goes on to its book.
    *letGo = true;
    QTRY_COMPARE_WITH_TIMEOUT(generated.size(), 1, 60000);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QVERIFY(QFileInfo(BookFilePath(g_bookInfo, m_folder)).size() > 0);
}

// An end that asks nothing while a project is being opened stops the
// opening: its question (here: copy the script from outside the project?)
// never reaches the screen, and an opening that finishes meanwhile is not
// taken in.
void TestClosing::endDuringAnOpeningAsksNothing()
{
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    const QString projectFile = m_folder + QStringLiteral("demo.zuz");
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString script = outside.filePath(QStringLiteral("demo.script"));
    QVERIFY(QFile::copy(m_folder + QStringLiteral("script/demo.script"), script));
    QVERIFY(QFile::remove(m_folder + QStringLiteral("script/demo.script")));
    BookInfo info;
    QString error;
    QVERIFY2(
        ProjectFile(projectFile).ReadBookInfo(&info, nullptr, nullptr, &error), qPrintable(error));
    info.setScriptPath(script);
    QVERIFY2(ProjectFile(projectFile).WriteBookInfo(info, &error), qPrintable(error));

    BoxesOnScreen boxes;
    ButtonAnswerer author({ IDYES }); // would copy the script
    QCOMPARE(m_frame->Projects()->OpenProjectAsync(projectFile), 1);
    QVERIFY(m_frame->EndAndClose(CMainFrame::EndQuestions::None));
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(!g_projectOpen);
    QVERIFY(g_projectFile.isEmpty());
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("script/demo.script")));
    QVERIFY(storedForNextRun());
    // Nothing comes after the end either.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!g_projectOpen);
    QCOMPARE(boxes.texts, QStringList());
}

// The end that asks nothing cannot write the recovery copy (a folder stands
// at its name): what the program would have said goes to the monthly log,
// no box reaches the screen, and the rest of the end goes on.
void TestClosing::endWithoutQuestionsShowsNoBox()
{
    const QString outlineFile = unsavedEditOnShownPage();
    QVERIFY(!outlineFile.isEmpty());
    const QByteArray outlinesBefore = fileBytes(outlineFile);
    const QString copy = RecoveryCopyPath(outlineFile);
    QVERIFY(QFile::remove(copy));
    QVERIFY(QDir().mkdir(copy));
    QVERIFY(m_frame->m_outlineList->DeleteItem(0));
    g_modified = true;

    BoxesOnScreen boxes;
    // A box that does reach the screen is answered, so that a failure shows
    // as one instead of a wait for ever.
    ButtonAnswerer author;
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QVERIFY(m_frame->EndAndClose(CMainFrame::EndQuestions::None));
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!m_frame->isVisible());
    QVERIFY(storedForNextRun());
    QCOMPARE(fileBytes(outlineFile), outlinesBefore);
    QVERIFY(QFileInfo(copy).isDir());
    QVERIFY2(
        monthlyLog().contains(QStringLiteral("自动保存勾勒信息失败")), qPrintable(monthlyLog()));
}

// A run past its last stop check when the end comes finishes, and its
// result arrives inside the end: nothing is asked and nothing is opened on
// the desktop.
void TestClosing::runFinishedInsideAnEndOpensNothing()
{
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(true);
    const auto opened = std::make_shared<QStringList>();
    CGenerateController *generate = holdGeneration(inside, letGo, false, opened);
    QVERIFY(generate);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    m_frame->SendCommand(Cmd::GenerateBook);
    QVERIFY(m_frame->Worker()->IsRunning());
    QStringList asked;
    const auto forgetAsk = restoreAtEnd(generate, &CGenerateController::m_ask);
    generate->m_ask = [&asked](const QString &html, unsigned, const QString &) {
        asked << html;
        return IDYES;
    };
    // The run ends while the event loop does not run: its result waits to
    // be delivered.
    QDeadlineTimer safety(120000);
    while (m_frame->Worker()->IsRunning() && !safety.hasExpired())
        QThread::msleep(5);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(generated.size(), 0);

    BoxesOnScreen boxes;
    QVERIFY(m_frame->EndAndClose(CMainFrame::EndQuestions::None));
    QCOMPARE(generated.size(), 1);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QCOMPARE(*opened, QStringList());
    QCOMPARE(asked, QStringList());
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(storedForNextRun());
}

void TestClosing::endWithTheRunsLastQuestionUpOpensNothing_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: a quit event
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("a quit") << 0;
}

// An end that comes while the run's last question ("是否查看书本日志?") is
// up answers it, writes it down, and opens nothing on the desktop, though
// the run's setting would open the folder and the log.
void TestClosing::endWithTheRunsLastQuestionUpOpensNothing()
{
    QFETCH(int, signalNumber);
    const auto inside = sharedFlag(false);
    const auto letGo = sharedFlag(true);
    const auto opened = std::make_shared<QStringList>();
    CGenerateController *generate = holdGeneration(inside, letGo, false, opened);
    QVERIFY(generate);
    // A book with something for its log ends with the question about it.
    QVERIFY(DropDemoSystemVoice(m_folder));
    m_frame->LoadScriptFile(m_folder + QStringLiteral("script/demo.script"));
    // The questions before the run get 是; the run's last one comes up.
    generate->m_ask = [this](const QString &html, unsigned type, const QString &caption) {
        if (!html.contains(QStringLiteral("是否查看书本日志")))
            return IDYES;
        CHtmlMessageBox box;
        return box.ShowMessage(html, type, m_frame, caption);
    };
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QSignalSpy generated(generate, &CGenerateController::bookGenerated);
    WhenBoxUp look(
        QStringLiteral("是否查看书本日志"), [signalNumber] { endFromOutside(signalNumber); });
    m_frame->SendCommand(Cmd::GenerateBook);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QVERIFY(look.happened);
    QCOMPARE(generated.size(), 1);
    QCOMPARE(generated.at(0).at(0).value<GenerationResult>().outcome, GenerationResult::Succeeded);
    QCOMPARE(*opened, QStringList());
    QVERIFY(!QApplication::activeModalWidget());
    const QString log = monthlyLog();
    QVERIFY2(log.contains(QStringLiteral("程序结束时无人应答，已显示的提示按“否”处理:温馨提示："))
            && log.contains(QStringLiteral("是否查看书本日志?")),
        qPrintable(log));
    QVERIFY(storedForNextRun());
}

// A signal at rest with unsaved outlines: the outline question is skipped,
// and the monthly log says what it would have asked and the answer taken;
// the edits stay in their recovery copy.
void TestClosing::signalEndWritesDownTheSkippedQuestion()
{
    const QString outlineFile = unsavedEditOnShownPage();
    QVERIFY(!outlineFile.isEmpty());
    const QByteArray outlinesBefore = fileBytes(outlineFile);
    BoxesOnScreen boxes;
    CProgramEnd end(*m_frame);
    QVERIFY(end.WatchesSignals());
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QVERIFY(ended.wait());
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(fileBytes(outlineFile), outlinesBefore);
    QVERIFY(QFile::exists(RecoveryCopyPath(outlineFile)));
    QVERIFY2(monthlyLog().contains(QStringLiteral(
                 "程序结束时无人应答，未显示的提示按“取消”处理:提示：勾勒信息有更改，是否保存?")),
        qPrintable(monthlyLog()));
}

// kill run twice, or a signal sent to the process group and then to the
// process: the second TERM or HUP is taken in like the first, and the one
// end goes on (the system's default would cut it off and store nothing).
void TestClosing::repeatedSignalsAreAbsorbed()
{
    CProgramEnd end(*m_frame);
    QVERIFY(end.WatchesSignals());
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QVERIFY(ended.wait());
    // More while the program is on its way out.
    QCOMPARE(::kill(::getpid(), SIGHUP), 0);
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 1);
    QVERIFY(m_frame->HasEnded());
    QVERIFY(!m_frame->isVisible());
    QVERIFY(storedForNextRun());
}

namespace {

// The jobs that may finish by themselves while an end's question is up.
enum class Job { CleanBook, BookWithReport, Dictionary, Package, Opening };
// How the end is asked for.
enum class End { CloseUnanswered, SessionEnd, YesAsItFinishes };

// Answers every box but the question whether to stop the running job, and
// keeps what each said (its text, or a dialog's caption): a box that stays
// up would hold the end for ever.
struct OtherBoxesAnswered : QObject
{
    QStringList texts;
    QTimer timer;
    OtherBoxesAnswered()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const auto *label = box->findChild<QLabel *>(QStringLiteral("text"));
            const QString said = label ? label->text() : box->windowTitle();
            if (said.contains(QStringLiteral("还在进行中，要停止它并退出吗?")))
                return;
            texts << said;
            box->done(IDNO);
        });
        timer.start(10);
    }
};

// A voice file of the given size whose bytes take no room on the disk.
bool sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

void TestClosing::jobFinishingUnderAnEndTellsNothing_data()
{
    QTest::addColumn<int>("jobNumber"); // a Job
    QTest::addColumn<int>("endNumber"); // an End
    // What the job would have said, in the monthly log; "" for nothing.
    QTest::addColumn<QString>("logged");
    const QString notShown = QStringLiteral("程序结束时无人应答，未显示的提示按“%1”处理:%2");
    const struct
    {
        const char *name;
        Job job;
        QString logged;
    } jobs[] = {
        { "F5", Job::CleanBook, QString() },
        { "F5 with a report", Job::BookWithReport,
            notShown.arg(QStringLiteral("否"), QStringLiteral("温馨提示：")) },
        { "dictionary", Job::Dictionary,
            notShown.arg(QStringLiteral("确定"), QStringLiteral("提示：1个语音在打开的工程")) },
        { "package", Job::Package,
            notShown.arg(QStringLiteral("确定"), QStringLiteral("温馨提示：")) },
        { "opening", Job::Opening, QStringLiteral("已打开完毕，未载入") },
    };
    for (const auto &row : jobs) {
        QTest::addRow("%s, close button left unanswered", row.name)
            << int(row.job) << int(End::CloseUnanswered) << row.logged;
        QTest::addRow("%s, session end", row.name)
            << int(row.job) << int(End::SessionEnd) << row.logged;
    }
    // 是 clicked just as the run has finished: its result comes once the
    // question has gone, while the job is being stopped.
    QTest::newRow("F5 with a report, 是 as it finishes")
        << int(Job::BookWithReport) << int(End::YesAsItFinishes) << jobs[1].logged;
}

// A job that finishes by itself once an end has been asked for (its
// question whether to stop the job is up, and nobody answers it) asks
// nothing and opens nothing on the desktop: the question goes, what the job
// would have said goes to the monthly log, and the end goes on by itself.
void TestClosing::jobFinishingUnderAnEndTellsNothing()
{
    QFETCH(int, jobNumber);
    const auto job = Job(jobNumber);
    QFETCH(int, endNumber);
    const auto endBy = End(endNumber);
    QFETCH(QString, logged);
    const auto opened = std::make_shared<QStringList>();
    const auto forgetOpen = restoreAtEnd(m_frame, &CMainFrame::m_openFolder);
    m_frame->m_openFolder = [opened](const QString &folder) {
        *opened << folder;
        return true;
    };
    const auto letGo = sharedFlag(false);
    const auto inside = sharedFlag(false);
    const bool book = job == Job::CleanBook || job == Job::BookWithReport;
    if (book) {
        CGenerateController *generate = holdGeneration(inside, letGo, false, opened);
        QVERIFY(generate);
        if (job == Job::BookWithReport) {
            QVERIFY(DropDemoSystemVoice(m_folder));
            m_frame->LoadScriptFile(m_folder + QStringLiteral("script/demo.script"));
        }
        m_frame->SendCommand(Cmd::GenerateBook);
        QTRY_VERIFY(*inside);
        // What the run says at its end comes in the program's own box.
        generate->m_ask = [this](const QString &html, unsigned type, const QString &caption) {
            CHtmlMessageBox box;
            return box.ShowMessage(html, type, m_frame, caption);
        };
    } else if (job == Job::Dictionary) {
        m_folder = m_fixture.copyDemo();
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
        g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
        // A voice large enough that the run is still on when the close
        // comes, and one without a file.
        QVERIFY(sparseFile(m_folder + QStringLiteral("eng/large.wav"), 16 * 1024 * 1024));
        CScriptList words;
        words.InsertItem(0, QStringLiteral("apple"));
        words.SetItemText(0, SCRIPT_COL_ATTR, QStringLiteral("large"));
        words.InsertItem(1, QStringLiteral("pear"));
        words.SetItemText(1, SCRIPT_COL_ATTR, QStringLiteral("gone"));
        DictionaryCommandHooks hooks;
        hooks.runDialog = [](CDictOptionsDlg &) { return true; };
        QVERIFY(MakeDictionaryFromScriptDialog(
            *m_frame, m_frame, m_folder + QStringLiteral("script/demo.script"), words, hooks));
    } else if (job == Job::Package) {
        // A script of its own, with a name the package does not take.
        m_folder = m_fixture.projects->path() + QStringLiteral("/书本/");
        const QString script = m_folder + QStringLiteral("script/点读.script");
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("script")));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("eng")));
        QVERIFY(sparseFile(m_folder + QStringLiteral("eng/v1.wav"), 16 * 1024 * 1024));
        CScriptList list;
        list.InsertItem(0, QStringLiteral("page"));
        list.SetItemText(0, 3, QStringLiteral("p1"));
        list.InsertItem(1, QStringLiteral("1"));
        list.SetItemText(1, 2, QStringLiteral("第一句"));
        list.SetItemText(1, 3, QStringLiteral("spd"));
        list.SetItemText(1, 4, QStringLiteral("v1,../../秘密<1>"));
        list.SetItemText(1, 7, QStringLiteral("attr=sreg;name=识别"));
        QVERIFY(list.SaveScriptFile(script));
        g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
        CPackageController *packages = m_frame->Packages();
        const auto forgetScript = restoreAtEnd(packages, &CPackageController::m_askScriptPath);
        packages->m_askScriptPath = [script] { return script; };
        packages->GenerateSpecialData();
    } else {
        m_folder = m_fixture.copyDemo();
        QVERIFY(!m_folder.isEmpty());
        QCOMPARE(m_frame->Projects()->OpenProjectAsync(m_folder + QStringLiteral("demo.zuz")), 1);
    }

    // The job is let go once the question is up; nobody answers it.
    OtherBoxesAnswered boxes;
    CMainFrame *frame = m_frame;
    WhenBoxUp look(QStringLiteral("还在进行中，要停止它并退出吗?"), [letGo, frame, endBy] {
        *letGo = true;
        if (endBy != End::YesAsItFinishes)
            return;
        // The run ends while the event loop does not run; then 是.
        QDeadlineTimer safety(120000);
        while (frame->Worker()->IsRunning() && !safety.hasExpired())
            QThread::msleep(5);
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->done(IDYES);
    });
    QuitEater keepTestRunning;
    qApp->installEventFilter(&keepTestRunning);
    CProgramEnd end(*m_frame);
    QSignalSpy ended(m_frame, &CMainFrame::programEnded);
    if (endBy == End::SessionEnd) {
        SessionManagerDouble session;
        session.interaction = true;
        m_frame->CommitSessionData(session);
        QVERIFY(!session.cancelled);
        // The manager's last word.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    } else {
        QVERIFY(m_frame->close());
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    // The run held inside its book meets the question for sure; the others
    // may be over before it.
    if (book)
        QVERIFY(look.happened);
    QVERIFY(!m_frame->isVisible());
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(*opened, QStringList());
    if (job == Job::Opening) {
        QVERIFY(!g_projectOpen);
        QVERIFY(g_projectFile.isEmpty());
    }
    const QString log = monthlyLog();
    if (logged.isEmpty())
        QVERIFY2(!log.contains(QStringLiteral("无人应答")), qPrintable(log));
    else
        QVERIFY2(log.contains(logged), qPrintable(log));
    QVERIFY(storedForNextRun());
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
