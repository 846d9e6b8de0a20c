/*
 * Runs CProjectController through opening, converting, creating, editing and reopening projects,
 * and checks what it leaves in the g_ globals, in the frame and on disk. FakeFrame records what
 * the controller asks of its window, and Controller answers the controller's boxes and prompts
 * from values the test sets first. The worker is a real CWorker, so after an opening on it a test
 * must wait for the start-page signal or for JobDelivered before it looks at the result;
 * OpenProject and OnNewBook are checked as soon as they return. The globals belong to the process,
 * and init resets them before each test.
 */
#include "helper_folderbytes.h"
#include "helper_lockfailures.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/widgets/booksheet.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "pageview/pagestate.h"
#include "platform/programfolder.h"
#include "platform/projectlock.h"
#include "project/projectfile.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Keeps what the controller tells its frame, so that a test can compare it afterwards. The public
// fields below the overrides are both the record and the settings: saveAnswer, endAskedFor and
// hasFileManager decide what the controller is told.
class FakeFrame : public ProjectFrameServices
{
public:
    QWidget *FrameWindow() override { return nullptr; }
    bool AskSaveOutlines() override
    {
        // Counted even when the answer is no, so a test can tell a question that was declined from
        // one that was not asked.
        ++saveQuestions;
        return saveAnswer;
    }
    // Holds the latest text of each indicator only. A passing text, such as the one shown while a
    // project opens, has to be checked before the event loop runs again.
    void SetStatusText(int indicator, const QString &text) override { status[indicator] = text; }
    void SetFrameTitle(const QString &text) override { title = text; }
    void ShowPaneTab(int id) override { tabs << id; }
    void ResetTotalsPair() override { ++totalsResets; }
    // Only the path is kept; the script's content is dropped here.
    void TakeScriptFile(ScriptFileContent script) override { scripts << script.path; }
    QStringList LoadTutorScript(const QString &path) override
    {
        tutors << path;
        return {};
    }
    void ClearTutorScriptRows() override { ++tutorClears; }
    void LoadBookData(const QString &path) override { bookData << path; }
    bool OpenFolderInFileManager(const QString &folder) override
    {
        folders << folder;
        return hasFileManager;
    }
    bool EndAskedFor() override { return endAskedFor; }

    // False stands for the author's Cancel at the question about unsaved outlines: the controller
    // must then open nothing.
    bool saveAnswer = true;
    bool endAskedFor = false;
    int saveQuestions = 0;
    bool hasFileManager = true;
    QMap<int, QString> status;
    QString title;
    QList<int> tabs;
    int totalsResets = 0;
    QStringList scripts, tutors, bookData, folders;
    int tutorClears = 0;
};

// The frame's command table as the controller fills it.
class Commands : public CommandRegistry
{
public:
    // The last argument is dropped, so a test that calls handlers[id]() runs the command without
    // any check of whether it is enabled. A second handler for the same id would replace the
    // first.
    void SetCommandHandler(int id, std::function<void()> handler, std::function<bool()>) override
    {
        handlers[id] = std::move(handler);
    }
    QMap<int, std::function<void()>> handlers;
};

// Replaces the four places where the controller would wait for a person, so that no test stops at
// a dialog. What is set in answers, promptAnswer and wizard must be there before the call that
// will ask.
class Controller : public CProjectController
{
public:
    using CProjectController::CProjectController;

    // Answers in order; IDOK when none is left.
    QList<int> answers;
    QStringList messages;
    // Gets one entry for each progress window at each message, so two questions asked behind one
    // window give the same caption twice.
    QStringList progressCaptions;
    // Set once and not cleared here: a single message from another thread marks the controller for
    // the rest of the test.
    bool askedOffUiThread = false;
    QString promptAnswer;
    std::function<void(BookWizardBuffer *)> wizard;
    QString languageFolder;

protected:
    int RunBookWizard(BookWizardBuffer *buffer) override
    {
        // The wizard function edits the caller's buffer in place, as the filled-in dialog would.
        // Without one the buffer goes back as it came.
        if (wizard)
            wizard(buffer);
        // Acceptance is read from nState alone. A wizard function that fills in a name but leaves
        // nState at 0 therefore counts as cancelled.
        return buffer->info.nState ? 1 : 0;
    }
    // Gives the same path at each prompt and ignores both arguments. It is empty until a test sets
    // it.
    QString PromptForFilePath(bool, const QString &) override { return promptAnswer; }
    int ShowMessage(
        const QString &html, unsigned, const QString &, const QMap<int, QString> &) override
    {
        // thread() is the thread the controller was made on, here the one that runs the tests. A
        // job that called this directly, without handing the question over, would be caught.
        if (QThread::currentThread() != thread())
            askedOffUiThread = true;
        messages << html;
        // The progress window of the running open, as the author sees it
        // behind the question.
        for (QWidget *widget : QApplication::allWidgets()) {
            // allWidgets also returns hidden windows and those without a parent, so the progress
            // window is found without the controller having to give it out.
            if (auto *progress = qobject_cast<CProgressWnd *>(widget))
                progressCaptions << progress->m_strCaption;
        }
        // Taken from the front: with { IDNO, IDYES } the first message gets IDNO, the second IDYES
        // and a third IDOK. Plain notices use up an answer as well, so the list has to count them.
        return answers.isEmpty() ? IDOK : answers.takeFirst();
    }
    void RunLanguageNamesDialog(const QString &folder) override { languageFolder = folder; }
};

QString fixture(const QString &name)
{
    return QuorvelTest::dataPath(u"/projects/") + name;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the worker's job has ended and what it posted back has been
// delivered: the job posts its result before its thread ends, so once the
// thread is done the result is already queued.
bool JobDelivered(CWorker &worker)
{
    // qWaitFor keeps the event loop turning, so a question that the job hands to this thread can
    // still be answered while the job waits for it. After 30 seconds the result is false, and
    // callers check it with QVERIFY.
    if (!QTest::qWaitFor([&] { return !worker.IsRunning(); }, 30000))
        return false;
    // Delivers only the queued calls addressed to the worker object itself. Without this the
    // thread could be done while its result still sat in the queue, and a check made now would see
    // the old state.
    QCoreApplication::sendPostedEvents(&worker, QEvent::MetaCall);
    return true;
}

} // namespace

class TestProjectController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void openOnWorkerAppliesState();
    void failedOpenKeepsPreviousProject();
    void busyWorkerRefuses();
    void droppedFiles();
    void conversionAsksOnUiThread();
    void jobQuestionsDuringAnEndAreWrittenDown();
    void scriptFromOutsideIsCopiedOnlyWhenAgreed();
    void newBookCreatesAndOpens();
    void newBookCancelledLeavesNothing();
    void editClosedProject();
    void recentMenu();
    void recentItemsAskToSaveOutlines();
    void languageNamesNeedsProject();
    void folderWithoutFileManager();
    void heldProjectIsRefused_data();
    void heldProjectIsRefused();
    void fileSystemWithoutLocksSaysSoOnce();

private:
    // Lives as long as the test object, so the books and the monthly log written under it by one
    // test are still there for the next. That is why the new-book tests use different project
    // names.
    QTemporaryDir m_home;
};

// Runs before each test function and before each row of a data-driven one, so nothing of the
// project opened last is carried over.
void TestProjectController::init()
{
    ResetApplicationState();
    g_workMode = 0;
    g_bookInfo = BookInfo();
    // Set again each time because heldProjectIsRefused points the variable at a folder of its own,
    // which is gone when that row ends. The reset comes after it, so that a folder remembered from
    // before is not used.
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

// The plain case: one project opened on the worker, checked first while it is under way and then
// when its result has been applied to the globals and the frame.
void TestProjectController::openOnWorkerAppliesState()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    // Made before the opening starts, so the signal cannot slip by before anyone listens.
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    // 1 says only that the job was started. Whether the file can be read shows later, as
    // failedOpenKeepsPreviousProject relies on.
    QCOMPARE(controller.OpenProjectAsync(path), 1);
    // Checked before the event loop runs: the same indicator carries the file name once the
    // project is open.
    QCOMPARE(frame.status[59148], QStringLiteral("正在打开工程,请稍等片刻"));
    QVERIFY(startPage.wait());
    QCOMPARE(startPage.first().first().toInt(), 1);
    QVERIFY(g_projectOpen);
    QCOMPARE(g_projectFile, path);
    // The project folder is kept with a closing slash, which QTemporaryDir::path() does not have.
    QCOMPARE(g_projectFolder, dir.path() + u'/');
    QCOMPARE(g_projectKind, 3);
    QCOMPARE(g_bookInfo.nTotalPages, 96);
    QCOMPARE(g_lastPage, 12);
    QCOMPARE(g_leftPage, 12);
    QCOMPARE(g_workMode, 1);
    QCOMPARE(g_shape, 2);
    QVERIFY(!g_pageOpen);
    // The path lies under the temporary copy's folder. The test puts no script there, yet the
    // frame is given the path and no box comes up.
    QCOMPARE(frame.scripts, QStringList { dir.path() + QStringLiteral("/script/英语.xls") });
    QCOMPARE(frame.tutorClears, 1);
    QCOMPARE(frame.status[59145], QStringLiteral("测验模式"));
    QCOMPARE(frame.status[59148], QStringLiteral("Book.zuz"));
    QCOMPARE(frame.title, QStringLiteral("Vodidedu5.1.1.30——Book.zuz(%1)").arg(path));
    QCOMPARE(frame.tabs, QList<int> { 3004 });
    QCOMPARE(frame.totalsResets, 1);
    QCOMPARE(controller.RecentProjects().Path(0), path);
    QVERIFY(controller.messages.isEmpty());
}

// An opening that fails and one that is declined must both leave the open project as it was:
// globals, record, work mode and the top of the recent list.
void TestProjectController::failedOpenKeepsPreviousProject()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Good.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), good));
    // A .zuz fixture under another extension than the open project's: a kind taken from the name
    // before the file has passed its check would show, as g_projectKind has to stay 3.
    const QString bad = dir.filePath(QStringLiteral("Bad.uvprj"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("bad_checksum.zuz")), bad));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("old"))));
    const QString old = dir.filePath(QStringLiteral("old/Old.myprj"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), old));

    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QVERIFY(controller.OpenProject(good, true));
    // The whole record as bytes, so a change in any field that toBytes writes is noticed, not just
    // in those a test would think to name.
    const QByteArray record = g_bookInfo.toBytes();
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);

    // A failing check in here leaves the lambda only: the test is marked as failed but goes on
    // with the lines after the call.
    const auto unchanged = [&] {
        QCOMPARE(g_projectFile, good);
        QCOMPARE(g_projectKind, 3);
        QCOMPARE(g_projectFolder, dir.path() + u'/');
        QVERIFY(g_projectOpen);
        QCOMPARE(g_bookInfo.toBytes(), record);
        QCOMPARE(g_workMode, 1);
        QCOMPARE(controller.RecentProjects().Path(0), good);
    };
    QCOMPARE(controller.OpenProjectAsync(bad), 1);
    // There is no start-page signal to wait for when an opening fails, so the end of the job is
    // awaited instead.
    QVERIFY(JobDelivered(worker));
    unchanged();
    QCOMPARE(controller.messages.size(), 1);
    QVERIFY(controller.messages.first().contains(QStringLiteral("Bad.uvprj")));
    QCOMPARE(frame.status[59148], QStringLiteral("打开书本失败"));

    // Declining the conversion changes nothing either, not even the kind.
    controller.answers = { IDCANCEL };
    QCOMPARE(controller.OpenProjectAsync(old), 1);
    QVERIFY(JobDelivered(worker));
    unchanged();
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("old/Old.zuz"))));
    // The spy was made after the good project was open, so it covers just the two attempts that
    // must not get as far as a start page.
    QCOMPARE(startPage.size(), 0);
}

// While a job runs, each way to a project is refused with one message and nothing is put off until
// later.
void TestProjectController::busyWorkerRefuses()
{
    // Made before the worker, shared with the job, and the job stops on the
    // worker's cancel too: a check that fails and returns early lets the
    // worker's end cancel the job instead of waiting on it for good.
    const auto release = std::make_shared<std::atomic_bool>(false);
    QTemporaryDir dir;
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QVERIFY(worker.Start(QStringLiteral("busy"), [release](WorkerContext &context) {
        while (!*release && !context.isCancelled())
            QThread::msleep(5);
    }));
    QCOMPARE(controller.OpenProjectAsync(fixture(QStringLiteral("windows.zuz"))), 0);
    QCOMPARE(controller.messages.last(), QStringLiteral("正在处理数据中，请稍候再打开工程"));
    // No such file has to exist: the message about the busy worker is what comes up.
    controller.OnDropFiles({ QStringLiteral("/x/a.zuz") });
    QCOMPARE(controller.messages.last(), QStringLiteral("数据在处理中，请稍等片刻"));
    controller.promptAnswer = fixture(QStringLiteral("windows.zuz"));
    controller.OnOpenProject();
    QCOMPARE(controller.messages.last(), QStringLiteral("有数据在处理中，请稍候打开工程!"));
    controller.OnNewBook();
    // Four ways tried and four messages, so none of them went on to a second box.
    QCOMPARE(controller.messages.size(), 4);
    *release = true;
    // The project must still be closed after the job has ended and its queue is empty: a refused
    // opening was dropped and not kept waiting.
    QVERIFY(JobDelivered(worker));
    QVERIFY(!g_projectOpen);
}

// Dropped files and the open command choose by extension what to do with a path.
void TestProjectController::droppedFiles()
{
    QTemporaryDir dir;
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    // The content is an old project that the conversion tests can open, so it is the .myp
    // extension alone that makes the drop do nothing.
    const QString myp = dir.filePath(QStringLiteral("a.myp"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), myp));
    controller.OnDropFiles({ myp });
    QVERIFY(!worker.IsRunning());
    QVERIFY(frame.status.isEmpty());

    // The extension in capitals must be recognised too.
    const QString upper = dir.filePath(QStringLiteral("B.ZUZ"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), upper));
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    // Of two files dropped together the project is opened, and the .myp beside it does not get in
    // the way.
    controller.OnDropFiles({ upper, myp });
    QVERIFY(startPage.wait());
    QCOMPARE(g_projectFile, upper);
    // The start-page message can arrive before the worker has wound down.
    QVERIFY(JobDelivered(worker));

    // A generated book goes to the book tree, no project opens.
    controller.promptAnswer = QStringLiteral("/books/x.TIA");
    controller.OnOpenProject();
    QCOMPARE(frame.bookData, QStringList { QStringLiteral("/books/x.TIA") });
    QCOMPARE(frame.tabs.last(), 3005);
    QCOMPARE(g_projectFile, upper);
    // The path is a good project, so the only thing that can keep the worker idle here is the
    // declined question about the outlines.
    frame.saveAnswer = false;
    controller.promptAnswer = upper;
    controller.OnOpenProject();
    QVERIFY(!worker.IsRunning());
}

// The conversion runs on the worker but has to ask the author twice. The questions must come up on
// the thread that owns the controller, and the job goes on with the answers.
void TestProjectController::conversionAsksOnUiThread()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("picture"))));
    const QString old = dir.filePath(QStringLiteral("Old.myprj"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), old));
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    // IDNO at the first question does not decline the conversion: it leads to an .uvprj of kind 2.
    // Declining is IDCANCEL, as failedOpenKeepsPreviousProject shows.
    controller.answers = { IDNO, IDYES };
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    QCOMPARE(controller.OpenProjectAsync(old), 1);
    QVERIFY(startPage.wait());
    QVERIFY(!controller.askedOffUiThread);
    QCOMPARE(controller.messages.size(), 2);
    QCOMPARE(g_projectKind, 2);
    QCOMPARE(g_projectFile, dir.filePath(QStringLiteral("Old.uvprj")));
    QCOMPARE(g_bookInfo.nDevice, qint16(2));
    // A freshly converted project gives 0 here, where the finished one in openOnWorkerAppliesState
    // gives 1.
    QCOMPARE(startPage.first().first().toInt(), 0);
    QCOMPARE(controller.progressCaptions, QStringList(2, QStringLiteral("转换工程数据")));
}

// An end asked for (its question may be up) when the opening's job asks:
// no box comes up over the end's, the question is written down with the
// answer that changes nothing, and the opening is not taken in. An opening
// of no job, on this thread, asks.
void TestProjectController::jobQuestionsDuringAnEndAreWrittenDown()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("picture"))));
    const QString old = dir.filePath(QStringLiteral("Old.myprj"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), old));
    FakeFrame frame;
    frame.endAskedFor = true;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QSignalSpy opened(&controller, &CProjectController::projectOpened);
    QFile log(MonthlyLogPath());
    // Earlier tests may have written to the same monthly log, so only what is added from here on
    // is read. A log that is not there yet counts as 0 bytes.
    const qint64 logBefore = log.exists() ? log.size() : 0;
    // The job is started even though an end has been asked for; it is the question inside the job
    // that stops it.
    QCOMPARE(controller.OpenProjectAsync(old), 1);
    QVERIFY(JobDelivered(worker));
    QVERIFY2(controller.messages.isEmpty(), qPrintable(controller.messages.join(u'\n')));
    QVERIFY(opened.isEmpty());
    QVERIFY(!g_projectOpen);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.seek(logBefore));
    const QString added = QString::fromUtf8(log.readAll());
    QVERIFY2(added.contains(QStringLiteral("程序结束时无人应答，未显示的提示按“取消”处理:温馨提示："
                                           "打开的旧版本数据需要先转换之后才可使用，是否转换?")),
        qPrintable(added));

    // endAskedFor is still true, so the difference from the first half lies only in the opening
    // running on this thread: its question comes up and takes this answer.
    controller.answers = { IDCANCEL };
    QVERIFY(!controller.OpenProject(old, true));
    QCOMPARE(controller.messages.size(), 1);
    QVERIFY(controller.messages.first().contains(QStringLiteral("是否转换")));
}

void TestProjectController::scriptFromOutsideIsCopiedOnlyWhenAgreed()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("外面.script"));
    QFile script(outside);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("page\t\t\tp1\r\n1\t\tone\r\n");
    script.close();
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    // QFile::copy takes over the fixture's permissions. The record is about to be rewritten in
    // this copy, so it must be writable even where the fixtures are not.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    BookInfo info;
    QVERIFY(ProjectFile(path).ReadBookInfo(&info, nullptr, nullptr, nullptr));
    // Makes the project point at a script outside its own folder before the controller sees it.
    info.setScriptPath(outside);
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    // Read after the test's own change, so a difference later can only come from the opening.
    const QByteArray before = readFile(path);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("script")));
    const QString copy = dir.filePath(QStringLiteral("script/外面.script"));

    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);

    // Declined: the script is used where it is and nothing is written.
    controller.answers = { IDNO };
    QCOMPARE(controller.OpenProjectAsync(path), 1);
    QVERIFY(startPage.wait());
    QCOMPARE(controller.messages.size(), 1);
    // Messages are HTML, so the path is expected in its escaped form.
    QVERIFY(controller.messages.first().contains(outside.toHtmlEscaped()));
    QVERIFY(!controller.askedOffUiThread);
    QCOMPARE(g_bookInfo.scriptPath(), outside);
    QCOMPARE(frame.scripts.last(), outside);
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(readFile(path), before);
    // The start-page signal can come before the worker's thread has ended, and a worker still
    // running would refuse the second opening below.
    QVERIFY(JobDelivered(worker));

    // Agreed: the copy is hooked, in the record and in the project file.
    controller.answers = { IDYES };
    QCOMPARE(controller.OpenProjectAsync(path), 1);
    QVERIFY(startPage.wait());
    QCOMPARE(controller.messages.size(), 2);
    QVERIFY(QFile::exists(copy));
    QCOMPARE(g_bookInfo.scriptPath(), copy);
    QCOMPARE(frame.scripts.last(), copy);
    BookInfo stored;
    // Read back from disk: g_bookInfo alone would not show that the new path had been stored.
    QVERIFY(ProjectFile(path).ReadBookInfo(&stored, nullptr, nullptr, nullptr));
    QCOMPARE(stored.scriptPath(), copy);
    QVERIFY(JobDelivered(worker));
}

// An accepted wizard makes the folder under Prj, writes the project, opens it and tells the author
// where the pictures go, all before OnNewBook returns.
void TestProjectController::newBookCreatesAndOpens()
{
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, m_home.filePath(QStringLiteral("recent.ini")));
    controller.wizard = [](BookWizardBuffer *buffer) {
        QCOMPARE(buffer->nWizardFlags, BookWizardBuffer::kNewProject);
        buffer->info.setProjectName(QStringLiteral("Demo"));
        buffer->info.setTitle(QStringLiteral("Demo"));
        // A word that occurs nowhere else in the test, so finding it in the log, a message or the
        // title means that the password was passed on.
        buffer->info.setPassword(QStringLiteral("topsecret42"));
        buffer->info.nDevice = 2;
        buffer->info.nState = 1;
    };
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    controller.OnNewBook();
    const QString folder = GetProgramFolder() + QStringLiteral("Prj/Demo/");
    const QString path = folder + QStringLiteral("Demo.uvprj");
    QVERIFY(g_projectOpen);
    QCOMPARE(g_projectFile, path);
    QCOMPARE(g_projectKind, 2);
    QCOMPARE(g_bookInfo.nCreateStamp, BookInfo::kCreateStamp);
    QCOMPARE(frame.folders, QStringList { folder });
    QCOMPARE(controller.messages.size(), 1);
    QVERIFY(controller.messages.first().startsWith(QStringLiteral("复制图片以及语音到以下文件夹")));
    // A learning-computer book carries small page pictures too.
    QVERIFY(controller.messages.first().contains(QStringLiteral("小图:./smallPic/")));
    // A new book does not send the start-page signal, so code that waits for it after OnNewBook
    // would wait in vain.
    QCOMPARE(startPage.size(), 0);
    const QByteArray log = readFile(MonthlyLogPath());
    QVERIFY(QString::fromUtf8(log).contains(QStringLiteral("新建书本工程:") + path));
    // The password stays in the record and nowhere else.
    QVERIFY(!log.contains("topsecret42"));
    for (const QString &message : std::as_const(controller.messages))
        QVERIFY(!message.contains(QStringLiteral("topsecret42")));
    QVERIFY(!frame.title.contains(QStringLiteral("topsecret42")));
    BookInfo stored;
    QString error;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&stored, &error));
    QCOMPARE(stored.password(), QStringLiteral("topsecret42"));
}

void TestProjectController::newBookCancelledLeavesNothing()
{
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, m_home.filePath(QStringLiteral("recent.ini")));
    // The name is filled in but nState is not set, which RunBookWizard reports as a cancelled
    // dialog.
    controller.wizard
        = [](BookWizardBuffer *buffer) { buffer->info.setProjectName(QStringLiteral("Gone")); };
    controller.OnNewBook();
    QVERIFY(!QFileInfo::exists(GetProgramFolder() + QStringLiteral("Prj/Gone")));
    QVERIFY(!g_projectOpen);

    // A name that would leave the Prj folder is refused with a message.
    controller.wizard = [](BookWizardBuffer *buffer) {
        // Joined to the Prj folder, this name would lead to Escape directly under the program
        // folder, which is where the check below looks.
        buffer->info.setProjectName(QStringLiteral("../Escape"));
        buffer->info.nState = 1;
    };
    controller.OnNewBook();
    QVERIFY(!g_projectOpen);
    // The one message belongs to the refused name: the cancelled wizard before it said nothing.
    QCOMPARE(controller.messages.size(), 1);
    QVERIFY(!QFileInfo::exists(GetProgramFolder() + QStringLiteral("Escape")));
}

// With no project open, the settings command takes its file from the path prompt, lets the wizard
// edit the stored record and writes it back without opening the project.
void TestProjectController::editClosedProject()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    controller.promptAnswer = path;
    controller.wizard = [](BookWizardBuffer *buffer) {
        QCOMPARE(buffer->nWizardFlags, BookWizardBuffer::kLoadRecord);
        // Shows that the record was read from the file into the buffer before the wizard ran.
        QCOMPARE(buffer->info.nTotalPages, 96);
        buffer->info.nTotalPages = 100;
        buffer->info.nState = 1;
    };
    // Answers the box that may follow the wizard. The new page count is stored all the same, and
    // no project is opened.
    controller.answers = { IDCANCEL };
    controller.OnEditBook();
    BookInfo stored;
    QString error;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&stored, &error));
    QCOMPARE(stored.nTotalPages, 100);
    QVERIFY(!worker.IsRunning());
    QVERIFY(!g_projectOpen);

    // A cancelled wizard writes nothing.
    const QByteArray before = readFile(path);
    controller.wizard = [](BookWizardBuffer *buffer) { buffer->info.nState = 0; };
    controller.OnEditBook();
    QCOMPARE(readFile(path), before);
}

void TestProjectController::recentMenu()
{
    QTemporaryDir dir;
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QMenu menu;
    // The placeholders belong to the menu's owner: they leave the menu but
    // live on.
    QList<QPointer<QAction>> placeholders;
    // The ids run from 32957 to 32961, and the item that clears the list follows with 32962. A
    // QPointer turns null when its action is deleted, which is how the test sees that the
    // placeholders live on.
    for (int i = 0; i < 5; ++i) {
        placeholders << menu.addAction(QString::number(i + 1));
        placeholders.last()->setData(32957 + i);
    }
    QAction *clear = menu.addAction(QStringLiteral("清除最近打开文件"));
    clear->setData(32962);
    controller.LoadRecentProjects(&menu);
    QCOMPARE(menu.actions(), QList<QAction *> { clear });
    for (const QPointer<QAction> &placeholder : std::as_const(placeholders))
        QVERIFY(placeholder);

    QStringList paths;
    for (const QString &name : { QStringLiteral("A.zuz"), QStringLiteral("B.zuz") }) {
        paths << dir.filePath(name);
        QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), paths.last()));
        QVERIFY(controller.OpenProject(paths.last(), true));
    }
    // Two projects and the clearing item.
    QCOMPARE(menu.actions().size(), 3);
    QCOMPARE(menu.actions()[0]->text(), paths[0]);
    // The menu lists the oldest project first, while ids count from the newest: B was opened last
    // and has 32957, A is one step older and has 32958.
    QCOMPARE(menu.actions()[0]->data().toInt(), 32958);
    QCOMPARE(menu.actions()[1]->text(), paths[1]);
    QCOMPARE(menu.actions()[2], clear);

    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    menu.actions()[0]->trigger();
    QVERIFY(startPage.wait());
    QCOMPARE(g_projectFile, paths[0]);
    // Opening A again makes it the newest, so it moves from the first place to the last one before
    // the clearing item. The actions are read afresh from the menu because the list has changed.
    QCOMPARE(menu.actions()[1]->text(), paths[0]);

    QVERIFY(controller.IsClearRecentFilesEnabled());
    controller.OnClearRecentFiles();
    QCOMPARE(menu.actions(), QList<QAction *> { clear });
    QVERIFY(!controller.IsClearRecentFilesEnabled());
    for (const QPointer<QAction> &placeholder : std::as_const(placeholders))
        QVERIFY(placeholder);
}

void TestProjectController::languageNamesNeedsProject()
{
    QTemporaryDir dir;
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QVERIFY(!controller.IsBrowseProjectFolderEnabled());
    // Without a project the dialog is not run, so languageFolder stays empty, and one message
    // comes up instead.
    controller.OnLanguageNames();
    QCOMPARE(controller.languageFolder, QString());
    QCOMPARE(controller.messages.size(), 1);
    const QString path = dir.filePath(QStringLiteral("A.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    QVERIFY(controller.OpenProject(path, false));
    controller.OnLanguageNames();
    QCOMPARE(controller.languageFolder, dir.path() + u'/');
    QVERIFY(controller.IsBrowseProjectFolderEnabled());
    controller.OnBrowseProjectFolder();
    QCOMPARE(frame.folders, QStringList { dir.path() + u'/' });
}

void TestProjectController::recentItemsAskToSaveOutlines()
{
    QTemporaryDir dir;
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    Commands commands;
    // Fills commands.handlers, through which the command for the newest recent project is called
    // below.
    controller.RegisterCommands(commands);
    QMenu menu;
    QAction *clear = menu.addAction(QStringLiteral("清除最近打开文件"));
    clear->setData(32962);
    controller.LoadRecentProjects(&menu);
    const QString path = dir.filePath(QStringLiteral("A.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    QVERIFY(controller.OpenProject(path, true));
    QCOMPARE(menu.actions().size(), 2);
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);

    // Both ways to a recent project, its menu item and its command (keys,
    // toolbar), ask first; Cancel opens nothing.
    const std::function<void()> ways[]
        = { [&] { menu.actions().first()->trigger(); }, [&] { commands.handlers[32957](); } };
    for (const auto &choose : ways) {
        frame.saveAnswer = false;
        // Counts are compared with this value because the second way starts with the questions of
        // the first already counted.
        const int asked = frame.saveQuestions;
        choose();
        QCOMPARE(frame.saveQuestions, asked + 1);
        QVERIFY(!worker.IsRunning());
        QCOMPARE(startPage.size(), 0);

        frame.saveAnswer = true;
        choose();
        QCOMPARE(frame.saveQuestions, asked + 2);
        QVERIFY(startPage.wait());
        QVERIFY(JobDelivered(worker));
        // Emptied so that the next way can again check that a declined question brought no start
        // page.
        startPage.clear();
    }
}

void TestProjectController::folderWithoutFileManager()
{
    FakeFrame frame;
    frame.hasFileManager = false;
    CWorker worker;
    Controller controller(&frame, &worker, m_home.filePath(QStringLiteral("recent.ini")));
    controller.wizard = [](BookWizardBuffer *buffer) {
        buffer->info.setProjectName(QStringLiteral("Shown"));
        buffer->info.setTitle(QStringLiteral("Shown"));
        buffer->info.nState = 1;
    };
    // After the wizard and with the browse command alike, the author learns
    // that the folder could not be shown, and where it is.
    controller.OnNewBook();
    // The book is made and opened although its folder could not be shown.
    QVERIFY(g_projectOpen);
    controller.OnBrowseProjectFolder();
    const QString folder = GetProgramFolder() + QStringLiteral("Prj/Shown/");
    QCOMPARE(frame.folders, (QStringList { folder, folder }));
    QCOMPARE(controller.messages.size(), 3); // the copy instructions, then two refusals
    for (int i : { 1, 2 }) {
        QVERIFY(controller.messages[i].contains(QStringLiteral("无法用文件管理器打开文件夹")));
        // The folder appears in the platform's own notation and escaped, since the message is
        // HTML.
        QVERIFY(controller.messages[i].contains(QDir::toNativeSeparators(folder).toHtmlEscaped()));
    }

    frame.hasFileManager = true;
    controller.OnBrowseProjectFolder();
    QCOMPARE(controller.messages.size(), 3);
}

void TestProjectController::heldProjectIsRefused_data()
{
    QTest::addColumn<QString>("way");
    // Each text is both the name of the row and the value the test chooses its way by, so a way
    // added here needs a branch in the test as well.
    for (const char *way : { "command line", "打开工程", "dropped", "recent", "new book",
             "book settings", "old project" })
        QTest::newRow(way) << QString::fromUtf8(way);
}

// Another window holds the folder: every way into it is refused with one
// box that names the folder, before anything is written there, and the
// window keeps the project it had open.
void TestProjectController::heldProjectIsRefused()
{
    QFETCH(QString, way);
    QTemporaryDir dir;
    // A program folder for this row alone, so that Prj/Book holds only what is put there below.
    // init sets the variable back for the next test.
    qputenv("QUORVEL_HOME", dir.path().toUtf8());
    ResetProgramFolder();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("own"))));
    const QString own = dir.filePath(QStringLiteral("own/Own.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), own));
    // In the program folder's Prj, where the wizard puts a new book of the
    // name: a project of the other kind is there already.
    const QString folder = GetProgramFolder() + QStringLiteral("Prj/Book/");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("picture")));
    const QString path = folder + QStringLiteral("Book.zuz");
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    QVERIFY(QFile::copy(
        fixture(QStringLiteral("old/Old.myprj")), folder + QStringLiteral("Old.myprj")));
    // Writable files, so that unchanged bytes at the end come from the refusal and not from a
    // write that failed.
    for (const QString &file : QDir(folder).entryList(QDir::Files))
        QFile::setPermissions(folder + file, QFile::ReadOwner | QFile::WriteOwner);

    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    Commands commands;
    controller.RegisterCommands(commands);
    QVERIFY(controller.OpenProject(own, true));
    // Added after the window's own project, which makes it the newest entry and so the one that
    // command 32957 opens.
    controller.RecentProjects().Add(path);
    ProjectLock otherWindow;
    // Held by a second ProjectLock in the same process, which the controller has to treat like any
    // other window's.
    QCOMPARE(otherWindow.Take(folder), ProjectLock::Outcome::Taken);
    // Taken after the lock, so whatever the lock itself leaves in the folder is in both readings.
    const QMap<QString, QByteArray> before = FolderBytes(folder);
    // Whatever would be asked on the way in is agreed to.
    controller.answers = { IDYES, IDYES, IDYES };
    controller.promptAnswer = path;
    controller.wizard = [](BookWizardBuffer *buffer) {
        buffer->info.setProjectName(QStringLiteral("Book"));
        buffer->info.setTitle(QStringLiteral("Book"));
        // Device 2 gives an .uvprj, a file that is not in the folder yet. The refusal must
        // therefore come from the held folder and not from a file of the same name.
        buffer->info.nDevice = 2;
        buffer->info.nTotalPages = 100;
        buffer->info.nState = 1;
    };
    if (way == u"command line")
        QCOMPARE(controller.OpenProjectAsync(path), 0);
    else if (way == u"打开工程")
        controller.OnOpenProject();
    else if (way == u"dropped")
        controller.OnDropFiles({ path });
    else if (way == u"recent")
        commands.handlers[32957]();
    else if (way == u"new book")
        controller.OnNewBook();
    else if (way == u"old project")
        QCOMPARE(controller.OpenProjectAsync(folder + QStringLiteral("Old.myprj")), 0);
    else if (way == u"book settings") {
        // Of a project this window does not have open.
        g_projectOpen = false;
        // With g_projectOpen off for the moment, the command asks for a file and gets the held
        // project. The flag is put back because the window still has its own project open.
        controller.OnEditBook();
        g_projectOpen = true;
    }
    QTRY_COMPARE(controller.messages.size(), 1);
    QVERIFY2(controller.messages[0].contains(QStringLiteral("已在另一个Quorvel窗口中打开"))
            && controller.messages[0].contains(folder),
        qPrintable(controller.messages[0]));
    // An opening that had been started in spite of the box would show here or in the folder's
    // bytes.
    QVERIFY(!worker.IsRunning());
    QCOMPARE(FolderBytes(folder), before);
    QCOMPARE(g_projectFile, own);
    QCOMPARE(frame.title, QStringLiteral("Vodidedu5.1.1.30——Own.zuz(%1)").arg(own));
}

// A file system without locks: the opening goes on as ever and says once
// that a second window is not kept out; a second window opens it too.
void TestProjectController::fileSystemWithoutLocksSaysSoOnce()
{
    g_lockFailures = LockFailures::Always;
    // A failed check returns from the test at once. The guard resets the switch then too, so that
    // locks do not go on failing in later tests.
    const auto restore = qScopeGuard([] { g_lockFailures = LockFailures::None; });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    const QString other = dir.filePath(QStringLiteral("Other.zuz"));
    for (const QString &copy : { path, other })
        QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), copy));
    FakeFrame frame;
    CWorker worker;
    Controller controller(&frame, &worker, dir.filePath(QStringLiteral("program.ini")));
    QSignalSpy startPage(&controller, &CProjectController::WM_CHOOSE_START_PAGE);
    const auto openOnWorker = [&] {
        // The order matters: the job has to be started, then its start page awaited, then the
        // worker left idle for the next opening. The first step that fails ends the chain.
        return controller.OpenProjectAsync(path) == 1 && startPage.wait() && JobDelivered(worker);
    };
    QVERIFY(openOnWorker());
    QVERIFY(g_projectOpen);
    QCOMPARE(controller.messages.size(), 1);
    const QString told = QStringLiteral("另一个Quorvel窗口仍可同时打开这个工程");
    QVERIFY2(controller.messages[0].contains(told), qPrintable(controller.messages[0]));
    QVERIFY(QString::fromUtf8(readFile(MonthlyLogPath())).contains(told));

    // Opened again, and by the folder's other project file: nothing more.
    QVERIFY(openOnWorker());
    QVERIFY(controller.OpenProject(other, true));
    QCOMPARE(controller.messages.size(), 1);

    // A second controller says it once for itself, so what has been told is remembered by each
    // controller and not by the whole process.
    FakeFrame secondFrame;
    CWorker secondWorker;
    Controller second(&secondFrame, &secondWorker, dir.filePath(QStringLiteral("program.ini")));
    QVERIFY(second.OpenProject(path, true));
    QCOMPARE(second.messages.size(), 1);
    QVERIFY(second.messages[0].contains(told));
}

// Makes the application object that the menus and the event loop need and runs the slots in the
// order they are declared.
QTEST_MAIN(TestProjectController)
#include "tst_projectcontroller.moc"
