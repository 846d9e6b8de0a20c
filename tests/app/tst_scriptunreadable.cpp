// F5 on a real main frame whose hooked script could not be read when the
// project was opened (a named pipe, a folder, a missing file at its name):
// the run is refused, the box names what is there, and no book is made from
// the empty list the frame shows.

#include "helper_frame.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/worker.h"
#include "bookgen/bookgenerator.h"
#include "platform/livefile.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(GenerationResult)

class TestScriptUnreadable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void generationIsRefusedNamingIt_data();
    void generationIsRefusedNamingIt();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    CGenerateController *m_controller = nullptr;
    QStringList m_asked;
    QList<int> m_answers;
};

void TestScriptUnreadable::init()
{
    qRegisterMetaType<GenerationResult>();
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = std::make_unique<CMainFrame>();
    QVERIFY(m_frame->OnCreate());
    m_controller = new CGenerateController(*m_frame);
    m_controller->RegisterCommands(*m_frame);
    m_asked.clear();
    m_answers.clear();
    m_controller->m_ask = [this](const QString &text, unsigned, const QString &) {
        m_asked.append(text);
        return m_answers.isEmpty() ? IDOK : m_answers.takeFirst();
    };
    m_controller->m_open = [](const QString &) { return true; };
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
}

void TestScriptUnreadable::cleanup()
{
    if (m_frame)
        m_frame->Worker()->CancelAndWait();
    m_frame.reset();
    ResetApplicationState();
}

void TestScriptUnreadable::generationIsRefusedNamingIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("named pipe") << "fifo" << QStringLiteral("命名管道");
    QTest::newRow("folder") << "folder" << QStringLiteral("文件夹");
    QTest::newRow("missing") << "missing" << QStringLiteral("不存在");
}

void TestScriptUnreadable::generationIsRefusedNamingIt()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    const QString folder = m_projects->path() + QStringLiteral("/demo/");
    QVERIFY(CopyDemoProject(folder));
    g_projectFile = folder + QStringLiteral("demo.zuz");
    g_projectFolder = folder;
    g_projectKind = kProjectPointReadMachine;
    QString error;
    QVERIFY2(ProjectFile(g_projectFile)
                 .ReadBookInfo(&g_bookInfo, &g_tutorScriptPath, &g_tutorSourcePath, &error),
        qPrintable(error));
    g_bookInfo.nDevice = kProjectPointReadMachine;
    g_projectOpen = true;
    g_modified = false;

    // The hooked script, replaced before the project is opened.
    const QString script = folder + QStringLiteral("script/demo.script");
    QVERIFY(QFile::remove(script));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(script).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(script));
    // Opening loads the script into the frame's list as it does here; the
    // list stays empty and keeps the reason.
    m_frame->LoadScriptFile(script);
    QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);

    QSignalSpy generated(m_controller, &CGenerateController::bookGenerated);
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    m_answers = { IDYES, IDNO, IDNO };
    m_frame->SendCommand(Cmd::GenerateBook);
    // A refusal before the run or a failed run: either way it is told, and
    // the run's result, when there is one, comes through the event loop.
    if (!started.isEmpty() && generated.isEmpty())
        QVERIFY(generated.wait(60000));
    if (!generated.isEmpty()) {
        const auto result = generated.takeFirst().at(0).value<GenerationResult>();
        QCOMPARE(result.outcome, GenerationResult::Failed);
    }
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());

    QVERIFY(!m_asked.isEmpty());
    const QString told = m_asked.last();
    QVERIFY2(told.contains(QStringLiteral("demo.script")) && told.contains(named)
            && told.contains(QStringLiteral("无法读取点读脚本")),
        qPrintable(m_asked.join(u'\n')));
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, folder)));
    QVERIFY(!QFileInfo::exists(UnfinishedPath(BookFilePath(g_bookInfo, folder))));
    // What stands at the script's name is as it was.
    struct stat status;
    const bool present = ::lstat(QFile::encodeName(script).constData(), &status) == 0;
    QCOMPARE(present, kind != u"missing");
    if (kind == u"fifo")
        QVERIFY(S_ISFIFO(status.st_mode));
    else if (kind == u"folder")
        QVERIFY(S_ISDIR(status.st_mode));
}

QTEST_MAIN(TestScriptUnreadable)
#include "tst_scriptunreadable.moc"
