// F5 on a real main frame: the questions before a run, the run on the
// frame's worker from a copy of the example project, and what the author
// sees after it (status text, folders and logs opened, failure messages).

#include "helper_filebytes.h"
#include "helper_folderentries.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "platform/helper_fulldisk.h"
#include "platform/helper_ordinaryuser.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/logcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagestate.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/progresswnd.h"
#include "ui/widgets/webbrowserview.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(GenerationResult)

namespace {

struct Asked
{
    QString text;
    unsigned type;
    QString caption;
};

} // namespace

class TestGenerateController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void refusesWithoutProject();
    void refusesWhileWorkerRuns();
    void generatesBook_data();
    void generatesBook();
    void declinedConfirmationGeneratesNothing();
    void bookWithoutPagesIsRefused_data();
    void bookWithoutPagesIsRefused();
    void modifiedOutlines_data();
    void modifiedOutlines();
    void quizTypeChangeIsSaved();
    void refusedQuizTypeSaysWhy();
    void missingKeyFileRefuses();
    void unwritableTargetRefusesBeforeAnyQuestion_data();
    void unwritableTargetRefusesBeforeAnyQuestion();
    void unreadableScriptRefusesFirst();
    void certainRefusalComesBeforeAnyQuestion_data();
    void certainRefusalComesBeforeAnyQuestion();
    void cancelLeavesNoBook();
    void failureIsShown();
    void afterRunOpensOnce_data();
    void afterRunOpensOnce();
    void errorsInTheLogAreTold_data();
    void errorsInTheLogAreTold();
    void failedRunIsShownAfterTheBooksLog();
    void unwritableLogIsToldInOneBox_data();
    void unwritableLogIsToldInOneBox();
    void fullLogFolderLeavesTheDayLog();
    void scriptReadWarningsAreCounted();

private:
    void openDemo();
    // F5 as the author gives it, and its result. With jobEndsFirst, the
    // window thread takes in nothing the run posts until the run's thread
    // has ended: all its posts are queued by then.
    GenerationResult runCommand(bool jobEndsFirst = false);
    // F5 with every question answered 是 (any that came would lead on), as
    // the ordinary user where asked: the boxes it showed, "<type> <text>"
    // a line.
    QString generateAnsweringYes(bool asOrdinaryUser);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    CGenerateController *m_controller = nullptr;
    QString m_folder;
    QList<Asked> m_asked;
    QList<int> m_answers;
    QStringList m_opened;
    bool m_openSucceeds = true;
};

void TestGenerateController::init()
{
    qRegisterMetaType<GenerationResult>();
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    qputenv("QUORVEL_HOME", m_home->path().toUtf8());
    ResetProgramFolder();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile->path());
    ResetApplicationState();
    m_frame = std::make_unique<CMainFrame>();
    QVERIFY(m_frame->OnCreate());
    m_controller = new CGenerateController(*m_frame);
    m_controller->RegisterCommands(*m_frame);
    m_asked.clear();
    m_answers.clear();
    m_opened.clear();
    m_openSucceeds = true;
    m_controller->m_ask = [this](const QString &text, unsigned type, const QString &caption) {
        m_asked.append({ text, type, caption });
        return m_answers.isEmpty() ? IDOK : m_answers.takeFirst();
    };
    m_controller->m_open = [this](const QString &path) {
        m_opened << path;
        return m_openSucceeds;
    };
    m_controller->m_adjustSnapshot = [](GenerationSnapshot &snapshot) {
        snapshot.now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        snapshot.adapterAddress = QByteArray(6, '\x11');
        snapshot.pickCipherType = [] { return 12; };
    };
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
}

void TestGenerateController::cleanup()
{
    if (m_frame)
        m_frame->Worker()->CancelAndWait();
    m_frame.reset();
    ResetApplicationState();
}

void TestGenerateController::openDemo()
{
    m_folder = m_projects->path() + QStringLiteral("/demo/");
    QVERIFY(CopyDemoProject(m_folder));
    // The example makes a clean book; this copy has one error and one
    // warning for the build log: no system voice, and an ellipse, which
    // the point-read machine takes as a rectangle.
    QVERIFY(DropDemoSystemVoice(m_folder));
    const QString outlineFile = OutlineFileForPage(m_folder, 1, StudyMode);
    OutlineFileContent outlines;
    QString readError;
    QVERIFY2(ReadOutlineFile(outlineFile, &outlines, &readError), qPrintable(readError));
    QVERIFY(outlines.records.size() == 3);
    outlines.records[2].geo.nType = ShapeEllipse;
    QFile oli(outlineFile);
    QVERIFY(oli.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray bytes = SerializeOutlineRecords(outlines.records);
    QCOMPARE(oli.write(bytes), bytes.size());
    oli.close();
    g_projectFile = m_folder + QStringLiteral("demo.zuz");
    g_projectFolder = m_folder;
    g_projectKind = kProjectPointReadMachine;
    QString error;
    QVERIFY2(ProjectFile(g_projectFile)
                 .ReadBookInfo(&g_bookInfo, &g_tutorScriptPath, &g_tutorSourcePath, &error),
        qPrintable(error));
    g_bookInfo.nDevice = kProjectPointReadMachine;
    g_projectOpen = true;
    g_modified = false;
    m_frame->LoadScriptFile(m_folder + QStringLiteral("script/demo.script"));
    QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
}

QString TestGenerateController::generateAnsweringYes(bool asOrdinaryUser)
{
    m_answers = { IDYES, IDYES, IDYES, IDYES };
    const auto command = [this] {
        m_frame->SendCommand(Cmd::GenerateBook);
        QStringList told;
        for (const Asked &asked : std::as_const(m_asked))
            told << QStringLiteral("%1 %2").arg(asked.type).arg(asked.text);
        return told.join(u'\n');
    };
    return asOrdinaryUser ? RunAsOrdinaryUser(command) : command();
}

GenerationResult TestGenerateController::runCommand(bool jobEndsFirst)
{
    QSignalSpy spy(m_controller, &CGenerateController::bookGenerated);
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    // The result of a run arrives while its thread is still ending; an
    // author's next F5 comes after it has ended, or is told to wait.
    if (!QTest::qWaitFor([this] { return !m_frame->Worker()->IsRunning(); }, 10000))
        return {};
    // F5 as the frame dispatches it. A run that started brings its result
    // through the event loop even when its thread has already ended.
    m_frame->SendCommand(Cmd::GenerateBook);
    if (started.isEmpty() && spy.isEmpty())
        return {};
    if (jobEndsFirst) {
        QDeadlineTimer deadline(60000);
        while (m_frame->Worker()->IsRunning() && !deadline.hasExpired())
            QThread::msleep(1);
    }
    if (spy.isEmpty() && !spy.wait(60000))
        return {};
    return spy.takeFirst().at(0).value<GenerationResult>();
}

void TestGenerateController::refusesWithoutProject()
{
    // The command is greyed and its key does nothing; reached some other way
    // it says why.
    m_frame->SendCommand(Cmd::GenerateBook);
    QVERIFY(m_asked.isEmpty());
    m_controller->OnGenerateBook();
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked.at(0).text, QStringLiteral("生成书本之前，请先打开书本工程!"));
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("提示"));
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->m_pProgress.isNull());
}

void TestGenerateController::refusesWhileWorkerRuns()
{
    openDemo();
    // Shared with the job and stopped by the worker's cancel too, so a check
    // that fails before the job has read the flag neither leaves it reading
    // a dead stack slot nor keeps cleanup waiting.
    const auto release = std::make_shared<std::atomic_bool>(false);
    QVERIFY(m_frame->Worker()->Start(QStringLiteral("busy"), [release](WorkerContext &context) {
        while (!*release && !context.isCancelled())
            QThread::msleep(1);
    }));
    m_frame->SendCommand(Cmd::GenerateBook);
    *release = true;
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked.at(0).text, QStringLiteral("数据在处理中，请稍等片刻再生成书本"));
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("温馨提示"));
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
}

void TestGenerateController::generatesBook_data()
{
    QTest::addColumn<int>("afterGenerate");
    QTest::addColumn<int>("opened");
    // The log the author declined to see is not opened by the setting.
    QTest::newRow("folder and build log, the log declined") << 0 << 1;
    QTest::newRow("folder") << 1 << 1;
    QTest::newRow("nothing") << 2 << 0;
}

void TestGenerateController::generatesBook()
{
    QFETCH(int, afterGenerate);
    QFETCH(int, opened);
    openDemo();
    g_afterGenerate = afterGenerate;
    // Yes to the confirmation, No to the quiz type (0 stays 0), not now to
    // the build log.
    m_answers = { IDYES, IDNO, IDNO };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QCOMPARE(m_asked.at(0).text,
        QStringLiteral("生成书本(路径%1)名为:快乐英语 三年级上册").arg(m_folder));
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("确定"));
    QVERIFY(m_asked.at(1).text.startsWith(
        QStringLiteral("当前书本测验类型为:<font color=red>未指定</font>")));
    // The copy's ellipse and its missing system voice are in the log, and
    // the author is told so.
    const QString logNote = QStringLiteral("书本日志中记录了1个错误、1个警告");
    QCOMPARE(m_asked.size(), 3);
    QVERIFY2(m_asked.at(2).text.contains(logNote), qPrintable(m_asked.at(2).text));
    QCOMPARE(g_bookInfo.nQuizType, 0);

    QVERIFY(QFileInfo(result.bookPath).size() > 0);
    QCOMPARE(result.bookPath, m_folder + QStringLiteral("快乐英语 三年级上册.bin"));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本生成完成，") + logNote);
    QTRY_VERIFY(m_frame->m_pProgress.isNull());
    const QString log = BuildLogPath(m_folder, g_bookInfo.title());
    QVERIFY(QFileInfo::exists(log));
    QCOMPARE(m_opened.size(), opened);
    if (opened >= 1)
        QCOMPARE(m_opened.at(0), m_folder);
    if (opened == 2)
        QCOMPARE(m_opened.at(1), log);
    QVERIFY(QDir(m_folder + "tmp").entryList(QDir::Files).isEmpty());
}

void TestGenerateController::declinedConfirmationGeneratesNothing()
{
    openDemo();
    m_answers = { IDNO };
    m_frame->SendCommand(Cmd::GenerateBook);
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->m_pProgress.isNull());
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
}

void TestGenerateController::bookWithoutPagesIsRefused_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("told");
    const QStringList fillIn { QStringLiteral("修改书本设置"), QStringLiteral("重新打开该工程") };
    QTest::newRow("no total pages") << 0 << 0 << fillIn;
    QTest::newRow("a negative count") << -2 << -2 << fillIn;
    // Ctrl+M stored a page count and was told not to open the project: the
    // program goes on with the record it opened.
    const QStringList reopen { QStringLiteral("工程文件中的书本总页数已改为7"),
        QStringLiteral("请重新打开该工程") };
    QTest::newRow("changed, not opened again") << 0 << 7 << reopen;
}

void TestGenerateController::bookWithoutPagesIsRefused()
{
    // A record made when the wizard took an empty page count: no book is
    // made, and the author learns why and what to do, before any question.
    QFETCH(int, pages);
    QFETCH(int, stored);
    QFETCH(QStringList, told);
    openDemo();
    BookInfo record = g_bookInfo;
    record.nTotalPages = qint16(stored);
    QVERIFY(ProjectFile(g_projectFile).WriteBookInfo(record));
    g_bookInfo.nTotalPages = qint16(pages);
    m_answers = { IDYES, IDYES };
    m_frame->SendCommand(Cmd::GenerateBook);
    QCOMPARE(m_asked.size(), 1);
    QVERIFY2(m_asked.at(0).text.contains(QStringLiteral("书本总页数为%1，无法生成书本").arg(pages)),
        qPrintable(m_asked.at(0).text));
    for (const QString &part : std::as_const(told))
        QVERIFY2(m_asked.at(0).text.contains(part), qPrintable(m_asked.at(0).text));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成"));
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->m_pProgress.isNull());
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
}

void TestGenerateController::modifiedOutlines_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("generated");
    QTest::newRow("cancel") << IDCANCEL << false;
    QTest::newRow("no: generate without saving") << IDNO << true;
}

void TestGenerateController::modifiedOutlines()
{
    QFETCH(int, answer);
    QFETCH(bool, generated);
    openDemo();
    g_afterGenerate = 2;
    g_modified = true;
    m_answers = { answer, IDYES, IDNO };
    const GenerationResult result = runCommand();
    QCOMPARE(m_asked.at(0).text, QStringLiteral("勾勒信息有更改，是否先保存数据再生成书本?"));
    QCOMPARE(m_asked.at(0).type, MB_YESNOCANCEL | MB_ICONQUESTION);
    QCOMPARE(result.outcome == GenerationResult::Succeeded, generated);
    QCOMPARE(QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)), generated);
}

void TestGenerateController::quizTypeChangeIsSaved()
{
    openDemo();
    g_afterGenerate = 2;
    // The book settings were changed (Ctrl+M) and the project not opened
    // again: the file holds a newer record than the program.
    BookInfo edited = g_bookInfo;
    edited.nTotalPages = g_bookInfo.nTotalPages + 3;
    edited.setPublisher(QStringLiteral("新出版社"));
    QVERIFY(ProjectFile(g_projectFile).WriteBookInfo(edited));
    const int pagesOpened = g_bookInfo.nTotalPages;
    m_answers = { IDYES, IDYES };
    QCOMPARE(runCommand().outcome, GenerationResult::Succeeded);
    QCOMPARE(g_bookInfo.nQuizType, 1); // click quiz for grade 2, course 0
    QCOMPARE(g_bookInfo.nTotalPages, pagesOpened);
    BookInfo stored;
    QString tutor, source, error;
    QVERIFY(ProjectFile(g_projectFile).ReadBookInfo(&stored, &tutor, &source, &error));
    QCOMPARE(stored.nQuizType, 1);
    // Only the quiz type changed in the file: the newer record stays.
    QCOMPARE(stored.nTotalPages, edited.nTotalPages);
    QCOMPARE(stored.publisher(), QStringLiteral("新出版社"));
}

void TestGenerateController::refusedQuizTypeSaysWhy()
{
    openDemo();
    g_afterGenerate = 2;
    // The project file is a link to a file outside the project.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("demo.zuz"));
    QVERIFY(QFile::rename(g_projectFile, target));
    QVERIFY(QFile::link(target, g_projectFile));
    QFile original(target);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    SetWriteRoot(m_folder);
    const auto unset = qScopeGuard([] { SetWriteRoot(QString()); });
    m_answers = { IDYES, IDYES, IDNO };
    QCOMPARE(runCommand().outcome, GenerationResult::Succeeded);
    QCOMPARE(g_bookInfo.nQuizType, 0); // the book keeps the type it had
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
    // Told once, with the file and the reason, and kept in the run log.
    QStringList told;
    for (const Asked &asked : std::as_const(m_asked)) {
        if (asked.text.startsWith(QStringLiteral("Opps,設置書本測試出錯了")))
            told << asked.text;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(g_projectFile), qPrintable(told.first()));
    QVERIFY2(told.first().contains(QStringLiteral("工程文件夹之外")), qPrintable(told.first()));
    QFile runLog(MonthlyLogPath());
    QVERIFY(runLog.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(runLog.readAll()).contains(QStringLiteral("写入书本信息失败")));
}

void TestGenerateController::missingKeyFileRefuses()
{
    openDemo();
    g_bookKeyFile = m_folder + QStringLiteral("no-keys.ini");
    m_answers = { IDYES, IDNO };
    m_frame->SendCommand(Cmd::GenerateBook);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_asked.last().text.startsWith(QStringLiteral("无法生成书本")));
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
    QVERIFY(m_frame->m_pProgress.isNull());
}

void TestGenerateController::unwritableTargetRefusesBeforeAnyQuestion_data()
{
    QTest::addColumn<QString>("kind");
    // The reason; %1 the name the run would write, %2 where its link leads
    // or the folder it is in, %3 the book file's name.
    QTest::addColumn<QString>("said");
    QTest::newRow("a named pipe at the book's name")
        << "fifo at book"
        << QStringLiteral("%1 是一个命名管道(FIFO)，不是普通文件，不能用文件替换它");
    QTest::newRow("a folder at the game map's name")
        << "folder at map" << QStringLiteral("%1 是一个文件夹，不是普通文件，不能用文件替换它");
    QTest::newRow("a link out of the project at the book's name")
        << "link out at book" << QStringLiteral("拒绝写入%1:它经由链接指向工程文件夹之外(%2)");
    QTest::newRow("a read-only book")
        << "read-only book"
        << QStringLiteral("%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存");
    // Asked as the author, an ordinary user: root may write any folder.
    QTest::newRow("a project folder the author may not write")
        << "no write permission" << QStringLiteral("文件夹%2无法写入(没有写入的权限)，无法保存%3");
}

// What the run would refuse only after the questions (a link out of the
// project), or after the whole run (what is no file at the book's or the
// map's name), is said before the first question: the outlines are not
// saved, nothing is written and no run starts.
void TestGenerateController::unwritableTargetRefusesBeforeAnyQuestion()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    openDemo();
    g_modified = true;
    const QString book = BookFilePath(g_bookInfo, m_folder);
    const QString map = GameMapPath(g_bookInfo, m_folder);
    QString target = kind.endsWith(u"map") ? map : book;
    QTemporaryDir outside;
    QString leadsTo = outside.filePath(QStringLiteral("书本.bin"));
    bool made = true;
    if (kind == u"fifo at book") {
        made = MakeNonFile(NonFile::Fifo, book);
    } else if (kind == u"folder at map") {
        made = QDir().mkpath(map);
    } else if (kind == u"link out at book") {
        QFile file(leadsTo);
        made = file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
        file.close();
        made = made && QFile::link(leadsTo, book);
    } else if (kind == u"read-only book") {
        QFile file(book);
        made = file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
        file.close();
        made = made && file.setPermissions(QFileDevice::ReadOwner);
    } else if (kind == u"no write permission") {
        leadsTo = QDir::cleanPath(m_folder);
        made = GiveToOrdinaryUser(m_projects->path())
            && QFile::setPermissions(m_folder,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
    }
    QVERIFY2(made, strerror(errno));
    const auto entries = [this] { return FolderEntries(m_folder); };
    const QStringList before = entries();
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    const QString told = generateAnsweringYes(kind == u"no write permission");
    QCOMPARE(told,
        QStringLiteral("%1 无法生成书本:<br>").arg(MB_OK | MB_ICONEXCLAMATION)
            + HtmlEscape(QString(said)
                             .replace(QStringLiteral("%1"), target)
                             .replace(QStringLiteral("%2"), leadsTo)
                             .replace(QStringLiteral("%3"), QFileInfo(book).fileName())));
    QCOMPARE(started.size(), 0);
    QVERIFY(m_frame->m_pProgress.isNull());
    QVERIFY(g_modified);
    QCOMPARE(entries(), before);
    if (kind != u"no write permission")
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成"));
    if (kind == u"link out at book") {
        QFile kept(leadsTo);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the author's"));
    }
}

// A script that cannot be read refuses F5 before anything is stored: the
// quiz type question never comes and the project file keeps its bytes.
void TestGenerateController::unreadableScriptRefusesFirst()
{
    openDemo();
    QFile project(g_projectFile);
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QByteArray before = project.readAll();
    project.close();
    const QString script = m_folder + QStringLiteral("script/demo.script");
    QVERIFY(QFile::remove(script));
    m_frame->LoadScriptFile(script);
    QVERIFY(!m_frame->m_scriptList->LoadError().isEmpty());
    m_answers = { IDYES, IDYES, IDOK };
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    m_frame->SendCommand(Cmd::GenerateBook);
    QCOMPARE(started.size(), 0);
    QVERIFY(m_frame->m_pProgress.isNull());
    QCOMPARE(m_asked.size(), 1); // the refusal, before the confirmation
    QVERIFY2(m_asked.last().text.startsWith(QStringLiteral("无法生成书本"))
            && m_asked.last().text.contains(QStringLiteral("无法读取点读脚本")),
        qPrintable(m_asked.last().text));
    QVERIFY(project.open(QIODevice::ReadOnly));
    QCOMPARE(project.readAll(), before);
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
}

void TestGenerateController::certainRefusalComesBeforeAnyQuestion_data()
{
    QTest::addColumn<QString>("kind");
    // What the refusal says, after "无法生成书本:"; %1 the key file.
    QTest::addColumn<QString>("said");
    QTest::newRow("a script that could not be read")
        << "script" << QStringLiteral("无法读取点读脚本");
    QTest::newRow("no key file") << "no keys" << QStringLiteral("无法打开书本密钥文件%1:");
    // Read as the author, an ordinary user: root may read any file.
    QTest::newRow("a key file the author may not read")
        << "unreadable keys" << QStringLiteral("无法打开书本密钥文件%1:");
    QTest::newRow("a title with a path separator")
        << "title" << QStringLiteral("书名“上/下”含有路径分隔符，请在书本信息中修改书名");
    QTest::newRow("an empty title") << "empty title" << QStringLiteral("书名为空");
}

// A refusal that is certain before the run is said before the first
// question, the save question too: the outlines stay unsaved, nothing is
// written and no run starts.
void TestGenerateController::certainRefusalComesBeforeAnyQuestion()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    openDemo();
    g_modified = true;
    QString keyFile;
    bool made = true;
    if (kind == u"script") {
        const QString script = m_folder + QStringLiteral("script/demo.script");
        made = QFile::remove(script);
        m_frame->LoadScriptFile(script);
        made = made && !m_frame->m_scriptList->LoadError().isEmpty();
    } else if (kind == u"no keys") {
        keyFile = m_folder + QStringLiteral("no-keys.ini");
    } else if (kind == u"unreadable keys") {
        keyFile = m_projects->filePath(QStringLiteral("keys.ini"));
        made = QFile::copy(g_bookKeyFile, keyFile) && GiveToOrdinaryUser(m_projects->path())
            && QFile::setPermissions(keyFile, QFileDevice::Permissions());
    } else if (kind == u"title") {
        g_bookInfo.setTitle(QStringLiteral("上/下"));
    } else if (kind == u"empty title") {
        g_bookInfo.setTitle(QStringLiteral("  "));
    }
    QVERIFY2(made, strerror(errno));
    if (!keyFile.isEmpty())
        g_bookKeyFile = keyFile;
    const auto entries = [this] { return FolderEntries(m_folder); };
    const QStringList before = entries();
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    const QString told = generateAnsweringYes(kind == u"unreadable keys");
    const QString start = QStringLiteral("%1 无法生成书本:<br>").arg(MB_OK | MB_ICONEXCLAMATION)
        + HtmlEscape(QString(said).replace(QStringLiteral("%1"), keyFile));
    // One box: the refusal.
    QVERIFY2(told.startsWith(start) && !told.contains(u'\n'), qPrintable(told));
    QCOMPARE(started.size(), 0);
    QVERIFY(m_frame->m_pProgress.isNull());
    QVERIFY(g_modified);
    QCOMPARE(entries(), before);
    if (kind != u"unreadable keys")
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成"));
}

void TestGenerateController::cancelLeavesNoBook()
{
    openDemo();
    g_afterGenerate = 0;
    // The progress window's stop pressed while the run draws its cipher
    // type, which waits for it. The hook runs on the run's thread, where
    // the worker's calls may not be made: it reads the run's own flag,
    // handed to it once the run has started. Shared: the job may read and
    // write them after a failed check has ended the test.
    const auto inside = std::make_shared<std::atomic_bool>(false);
    const auto stopFlag = std::make_shared<std::atomic<const std::atomic_bool *>>(nullptr);
    m_controller->m_adjustSnapshot = [stopFlag, inside](GenerationSnapshot &snapshot) {
        snapshot.pickCipherType = [stopFlag, inside] {
            *inside = true;
            for (int i = 0; i < 3000; ++i) {
                // The run keeps its flag while it runs.
                const std::atomic_bool *stopped = stopFlag->load();
                if (stopped && *stopped)
                    break;
                QThread::msleep(10);
            }
            return 5;
        };
    };
    m_answers = { IDYES, IDNO };
    QSignalSpy spy(m_controller, &CGenerateController::bookGenerated);
    QSignalSpy finished(m_frame->Worker(), &CWorker::finished);
    m_frame->SendCommand(Cmd::GenerateBook);
    const std::shared_ptr<const std::atomic_bool> runStop = m_frame->Worker()->StopFlag();
    QVERIFY(runStop);
    stopFlag->store(runStop.get());
    QTRY_VERIFY(*inside);
    QVERIFY(m_frame->m_pProgress);
    auto *stop = m_frame->m_pProgress->findChild<QPushButton *>();
    QVERIFY(stop);
    stop->click();
    QVERIFY(m_frame->Worker()->IsCancelRequested());
    QVERIFY(spy.wait(60000));
    const GenerationResult result = spy.takeFirst().at(0).value<GenerationResult>();
    QVERIFY2(result.outcome == GenerationResult::Stopped, qPrintable(result.error));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成，终止了"));
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_asked.size(), 2);
    QVERIFY(QDir(m_folder + "tmp").entryList(QDir::Files).isEmpty());

    // The stop went with the run: an opening after it (a new book's, on
    // this thread) asks its questions, and none is written down as nobody's.
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!m_frame->Worker()->IsCancelRequested());
    const QString old = m_projects->path() + QStringLiteral("/old/Old.myprj");
    QVERIFY(QDir().mkpath(m_projects->path() + QStringLiteral("/old/picture")));
    QVERIFY(QFile::copy(QuorvelTest::dataPath(u"/projects/old/Old.myprj"), old));
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    BoxAnswerer boxes(IDCANCEL);
    QVERIFY(!m_frame->Projects()->OpenProject(old, true));
    QVERIFY(!boxes.texts.isEmpty());
    QVERIFY2(
        boxes.texts.first().contains(QStringLiteral("是否转换")), qPrintable(boxes.texts.first()));
    if (log.open(QIODevice::ReadOnly)) {
        QVERIFY(log.seek(logBefore));
        const QString added = QString::fromUtf8(log.readAll());
        QVERIFY2(!added.contains(QStringLiteral("无人应答")), qPrintable(added));
    }
}

void TestGenerateController::failureIsShown()
{
    openDemo();
    g_afterGenerate = 1;
    m_openSucceeds = false;
    QDir().mkpath(UnfinishedPath(BookFilePath(g_bookInfo, m_folder)) + QStringLiteral("/x"));
    m_answers = { IDYES, IDNO };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY(m_frame->StatusText(Indicator::Message).startsWith(QStringLiteral("书本生成失败")));
    QVERIFY(m_asked.size() >= 3);
    QVERIFY(m_asked.at(2).text.startsWith(QStringLiteral("书本生成失败<br>")));
    QVERIFY(m_asked.at(2).text.contains(QStringLiteral("写入加密书本出错!")));
    // The after-generation setting still opens the folder; that it could
    // not be opened is no second box after the failure.
    QCOMPARE(m_opened, QStringList { m_folder });
    QCOMPARE(m_asked.size(), 3);
}

void TestGenerateController::afterRunOpensOnce_data()
{
    QTest::addColumn<int>("logAnswer");
    QTest::addColumn<bool>("openSucceeds");
    QTest::addColumn<int>("opened"); // the folder, then the log
    QTest::newRow("log shown in the pane, no launcher") << IDYES << false << 1;
    QTest::newRow("log declined, no launcher") << IDNO << false << 1;
    QTest::newRow("log shown in the pane") << IDYES << true << 1;
}

void TestGenerateController::afterRunOpensOnce()
{
    QFETCH(int, logAnswer);
    QFETCH(bool, openSucceeds);
    QFETCH(int, opened);
    openDemo();
    g_afterGenerate = 0; // the folder and the build log
    m_openSucceeds = openSucceeds;
    m_answers = { IDYES, IDNO, logAnswer };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QVERIFY(m_asked.at(2).text.contains(QStringLiteral("是否查看书本日志")));
    QCOMPARE(m_frame->m_pWebView->toPlainText().contains(QStringLiteral("!!!错误信息!!!")),
        logAnswer == IDYES);
    // A log shown in the pane is not opened again, nor one declined.
    const QStringList expected = QStringList { m_folder, result.buildLogPath }.mid(0, opened);
    QCOMPARE(m_opened, expected);
    // A desktop that opens nothing is told of once, with every path.
    QCOMPARE(m_asked.size(), openSucceeds ? 3 : 4);
    if (!openSucceeds) {
        QVERIFY(m_asked.last().text.startsWith(QStringLiteral("无法打开")));
        for (const QString &path : expected)
            QVERIFY2(m_asked.last().text.contains(path), qPrintable(m_asked.last().text));
    }
}

void TestGenerateController::errorsInTheLogAreTold_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("logFolder");
    QTest::newRow("read it now") << IDYES << true;
    QTest::newRow("not now") << IDNO << true;
    // Tools that drop empty folders leave a project without its log folder.
    QTest::newRow("no log folder yet") << IDYES << false;
}

void TestGenerateController::errorsInTheLogAreTold()
{
    QFETCH(int, answer);
    QFETCH(bool, logFolder);
    openDemo();
    g_afterGenerate = 2;
    if (!logFolder)
        QVERIFY(QDir(m_folder + QStringLiteral("log")).removeRecursively());
    // Two voices the script names are gone.
    QVERIFY(QFile::remove(m_folder + QStringLiteral("eng/apple.mp3")));
    QVERIFY(QFile::remove(m_folder + QStringLiteral("eng/cat.mp3")));
    m_answers = { IDYES, IDNO, answer };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Succeeded);

    QFile log(result.buildLogPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const int errors = int(text.count(QStringLiteral("!!!错误信息!!!:")));
    QVERIFY(errors >= 2);
    QCOMPARE(m_asked.size(), 3);
    const QString told = m_asked.at(2).text;
    QVERIFY2(
        told.startsWith(QStringLiteral("书本生成完成<br>书本日志中记录了%1个错误").arg(errors)),
        qPrintable(told));
    QVERIFY(told.contains(QStringLiteral("是否查看书本日志")));
    QCOMPARE(m_asked.at(2).type & MB_YESNO, unsigned(MB_YESNO));
    QVERIFY(m_frame->StatusText(Indicator::Message)
                .startsWith(QStringLiteral("书本生成完成，书本日志中记录了%1个错误").arg(errors)));
    // Asked after the progress window is gone.
    QVERIFY(m_frame->m_pProgress.isNull());
    const bool shown
        = m_frame->m_pWebView->toPlainText().contains(QStringLiteral("!!!错误信息!!!"));
    QVERIFY2(shown == (answer == IDYES),
        qPrintable(text + "\n---\n" + m_frame->m_pWebView->toPlainText()));
}

// A run that fails leaves the log of the book on disk whole and puts its
// own lines after it: asked to see the log, the author sees the failed
// run's lines first, and the book's above them.
void TestGenerateController::failedRunIsShownAfterTheBooksLog()
{
    openDemo();
    g_afterGenerate = 2;
    m_answers = { IDYES, IDNO, IDNO };
    QCOMPARE(runCommand().outcome, GenerationResult::Succeeded);
    const QString made = QStringLiteral("完成了数据的生成!!!");

    QVERIFY(QDir(m_folder + QStringLiteral("tmp")).removeRecursively());
    {
        QFile blocker(m_folder + QStringLiteral("tmp"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    m_asked.clear();
    m_answers = { IDYES, IDNO, IDYES };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QCOMPARE(m_asked.size(), 3);
    QVERIFY2(m_asked.at(2).text.contains(QStringLiteral("是否查看书本日志")),
        qPrintable(m_asked.at(2).text));

    const QString shown = m_frame->m_pWebView->toPlainText();
    QCOMPARE(shown.count(BuildLogVersionLine()), 2);
    QVERIFY(shown.contains(made));
    QTextCursor at = m_frame->m_pWebView->textCursor();
    QCOMPARE(at.block().text(), BuildLogVersionLine());
    at.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const QString lastRun = at.selectedText();
    QVERIFY2(lastRun.contains(QStringLiteral("创建文件夹失败")), qPrintable(lastRun));
    QVERIFY2(!lastRun.contains(made), qPrintable(lastRun));
}

void TestGenerateController::unwritableLogIsToldInOneBox_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("the book is made") << false;
    QTest::newRow("the book fails") << true;
}

void TestGenerateController::unwritableLogIsToldInOneBox()
{
    QFETCH(bool, failing);
    openDemo();
    g_afterGenerate = 2;
    // A file where the log folder should be.
    QVERIFY(QDir(m_folder + QStringLiteral("log")).removeRecursively());
    QFile blocker(m_folder + QStringLiteral("log"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder where the game map goes fails the run once the book is
    // written (a run that fails before it holds its book writes no log).
    // Put there while the run writes: one there before is refused before
    // the run.
    if (failing) {
        const QString map = GameMapPath(g_bookInfo, m_folder);
        m_controller->m_adjustSnapshot = [map](GenerationSnapshot &snapshot) {
            snapshot.now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
            snapshot.adapterAddress = QByteArray(6, '\x11');
            snapshot.pickCipherType = [map] {
                QDir().mkpath(map + QStringLiteral("/x"));
                return 12;
            };
        };
    }
    const QString monthLog = MonthlyLogPath();
    const auto monthLogTells = [&monthLog] {
        QFile f(monthLog);
        return f.open(QIODevice::ReadOnly)
            && QString::fromUtf8(f.readAll()).contains(QStringLiteral("无法写入"));
    };

    BoxAnswerer boxes;
    for (int run = 0; run < 2; ++run) {
        if (failing)
            QVERIFY(QDir(GameMapPath(g_bookInfo, m_folder)).removeRecursively());
        m_asked.clear();
        m_answers = { IDYES, IDNO };
        // The run's last post, its outcome, is queued before the window
        // thread hears of the log's failure: what the run told first still
        // comes first.
        const GenerationResult result = runCommand(true);
        QCOMPARE(result.outcome, failing ? GenerationResult::Failed : GenerationResult::Succeeded);
        QCOMPARE(QFileInfo(result.bookPath).size() > 0, !failing);
        // The failure reaches the run log, and no box of its own stands
        // over or under the run's closing box.
        QTRY_VERIFY(monthLogTells());
        QCOMPARE(boxes.texts, QStringList());

        // The run's errors are told all the same: counted in the status,
        // and listed in the one closing box, since no log holds them.
        const QString status = m_frame->StatusText(Indicator::Message);
        const QString counted
            = QRegularExpression(QStringLiteral("本次生成有\\d+个错误、\\d+个警告"))
                  .match(status)
                  .captured();
        QVERIFY2(!counted.isEmpty(), qPrintable(status));
        QVERIFY2(status.endsWith(QStringLiteral("，但书本日志无法写入")), qPrintable(status));
        QStringList asked;
        for (const Asked &box : std::as_const(m_asked))
            asked << box.text;
        QVERIFY2(m_asked.size() == 3,
            qPrintable(QStringLiteral("run %1 asked: %2").arg(run).arg(asked.join(u'|'))));
        const QString told = m_asked.at(2).text;
        QCOMPARE(m_asked.at(2).type & 0xF, unsigned(MB_OK));
        QVERIFY2(told.contains(QStringLiteral("无法写入")), qPrintable(told));
        QVERIFY2(told.contains(BuildLogPath(m_folder, g_bookInfo.title())), qPrintable(told));
        QVERIFY2(told.contains(counted + u':'), qPrintable(told));
        const QStringList parts = told.split(QStringLiteral("<br>"));
        if (failing) {
            // The heading, the failure's own reason (not the copy's
            // unrelated missing voice, logged before), why the log is lost.
            QVERIFY2(told.startsWith(QStringLiteral("书本生成失败<br>")), qPrintable(told));
            QVERIFY2(
                parts.at(1).startsWith(QStringLiteral("写入游戏映射表出错")), qPrintable(told));
            QVERIFY2(parts.at(2).contains(QStringLiteral("无法写入")), qPrintable(told));
        } else {
            QCOMPARE(counted, QStringLiteral("本次生成有1个错误、1个警告"));
            // The heading, why the log is lost, the count, then the two
            // lines themselves.
            QCOMPARE(parts.size(), 3 + 2);
        }
    }
}

// F5 with the log folder's disk full (a small disk of the test's own) and
// the day's log holding earlier runs: the book is made, the closing box says
// the log could not be written and lists what it would hold, the day's log
// keeps its earlier lines, and it is not opened as if it were this run's.
void TestGenerateController::fullLogFolderLeavesTheDayLog()
{
    openDemo();
    g_afterGenerate = 0; // the folder and the build log
    const QString logFolder = m_folder + QStringLiteral("log");
    if (const QString why = MountSmallDisk(logFolder); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&logFolder] { UnmountSmallDisk(logFolder); });
    const QString log = BuildLogPath(m_folder, g_bookInfo.title());
    const QByteArray earlier = (BuildLogVersionLine()
        + QStringLiteral("\r\n生成书本:%1(工程版本:3)\r\n第19步:完成了数据的生成!!!\r\n")
              .arg(g_bookInfo.title()))
                                   .toUtf8();
    QVERIFY(writeAll(log, earlier));
    QVERIFY(FillDisk(logFolder).isEmpty());

    m_answers = { IDYES, IDNO };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QVERIFY(QFileInfo(result.bookPath).size() > 0);
    QCOMPARE(readAll(log), earlier);
    QCOMPARE(m_asked.size(), 3);
    const QString told = m_asked.at(2).text;
    QVERIFY2(told.startsWith(QStringLiteral("书本生成完成<br>")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("无法写入")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("本次生成有1个错误、1个警告:")), qPrintable(told));
    QCOMPARE(m_opened, QStringList { m_folder });
}

// What the reader of the open script could not read as written reaches the
// run's log from the script as the author sees it: a warning for each
// place, counted in the closing box.
void TestGenerateController::scriptReadWarningsAreCounted()
{
    openDemo();
    g_afterGenerate = 2;
    const QString place = QStringLiteral("点读脚本第3行第2列的字节95 34不是GBK字符,已读为?");
    ScriptFileContent content = CScriptList::ReadScriptFile(m_frame->m_scriptList->ScriptPath());
    QVERIFY(content.loadError.isEmpty());
    content.warnings = QStringList { place };
    m_frame->m_scriptList->TakeScriptFile(content);
    m_answers = { IDYES, IDNO, IDNO };
    const GenerationResult result = runCommand();
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QCOMPARE(m_asked.size(), 3);
    QVERIFY2(m_asked.at(2).text.contains(QStringLiteral("书本日志中记录了1个错误、2个警告")),
        qPrintable(m_asked.at(2).text));
    QVERIFY(QString::fromUtf8(readAll(result.buildLogPath))
                .contains(QStringLiteral("@@@信息@@@：警告:") + place + QStringLiteral("\r\n")));
}

QTEST_MAIN(TestGenerateController)
#include "tst_generatecontroller.moc"
