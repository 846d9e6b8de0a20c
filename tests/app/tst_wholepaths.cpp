// Paths on a real frame: a project copied into a folder the book record
// cannot name (its script's path too long for the record, or with a
// character code page 936 lacks) opens and makes its book from its own
// script, with the record and the project file as they were and the author
// told once why; the recent list leaves such a project out rather than
// storing it with "?"; F8 refuses a tutoring script the project file cannot
// name; and the opening's copy of an outside script never replaces the
// project's own script of the same name.

#include "helper_filebytes.h"
#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_longfolder.h"
#include "helper_nonfiles.h"
#include "helper_scriptframe.h"

#include "script/helper_scriptkinds.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "project/projectfile.h"
#include "project/recentprojects.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

QString plain(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

} // namespace

class TestWholePaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void projectOpensAndBuildsInAnyFolder_data();
    void projectOpensAndBuildsInAnyFolder();
    void tutoringScriptTheProjectFileCannotNameIsRefused();
    void copyOfAnOutsideScriptKeepsTheProjectsOwn();
    void outsideScriptThatIsNoFileIsRefusedInOneBox_data();
    void outsideScriptThatIsNoFileIsRefusedInOneBox();

private:
    bool open(const QString &folder);
    QByteArray generate();
    // The book of the example in an ordinary folder.
    QByteArray ordinaryBook();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_answerFile;
    QStringList m_messages;
    BoxAnswerer m_boxes;
};

void TestWholePaths::init()
{
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
    m_boxes.texts.clear();
    m_boxes.answer = 1;
}

void TestWholePaths::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestWholePaths::open(const QString &folder)
{
    return m_frame->Projects()->OpenProject(folder + QStringLiteral("demo.zuz"), true)
        && g_projectOpen;
}

QByteArray TestWholePaths::generate()
{
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    if (result.outcome != GenerationResult::Succeeded)
        return QByteArray();
    return readAll(result.bookPath);
}

QByteArray TestWholePaths::ordinaryBook()
{
    const QString folder = m_fixture.copyDemo();
    if (folder.isEmpty() || !open(folder))
        return QByteArray();
    return generate();
}

// The example, whose record names its script by a Windows path, copied
// where the record cannot name its script: opened, it reads its own
// script/demo.script, says once why the record was not brought up to date,
// and F5 makes the book an ordinary folder makes, before and after a
// reopening; the project file stays as it was, and "更改" on that script
// is refused with the same reason.
void TestWholePaths::projectOpensAndBuildsInAnyFolder_data()
{
    QTest::addColumn<QString>("folder"); // under the projects' folder; "{520}" of 502 bytes
    QTest::addColumn<QString>("why");
    QTest::newRow("script path of 520 bytes")
        << "{520}" << QStringLiteral("脚本路径太长(520字节)，工程文件中最多只能保存519字节");
    QTest::newRow("folder with ö")
        << "Töne/demo/" << QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\"");
}

void TestWholePaths::projectOpensAndBuildsInAnyFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, why);
    const QByteArray ordinary = ordinaryBook();
    QVERIFY(!ordinary.isEmpty());
    CRecentProjectList recentBefore(GetProgramIniPath());
    recentBefore.Load();
    QCOMPARE(recentBefore.Count(), 1);

    folder = folder == u"{520}" ? folderOfBytes(m_fixture.projects->path(), 502)
                                : m_fixture.projects->path() + u'/' + folder;
    QVERIFY(CopyDemoProject(folder));
    const QString script = folder + QStringLiteral("script/demo.script");
    if (!folder.contains(u'ö'))
        QCOMPARE(cp936::byteLength(script), 520);
    const QByteArray projectBefore = readAll(folder + QStringLiteral("demo.zuz"));
    m_boxes.texts.clear();

    for (int opening = 1; opening <= 2; ++opening) {
        QVERIFY(open(folder));
        QCOMPARE(m_frame->m_strScriptPath, script);
        QVERIFY2(m_frame->m_scriptList->LoadError().isEmpty(),
            qPrintable(m_frame->m_scriptList->LoadError()));
        QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
        // Told once an opening, in the opening's box.
        QCOMPARE(m_boxes.texts.size(), opening);
        const QString said = m_boxes.texts.last();
        QVERIFY2(said.contains(why) && said.contains(script)
                && said.contains(QStringLiteral("D:\\Books\\demo\\script\\demo.script")),
            qPrintable(said));
        QCOMPARE(g_bookInfo.scriptPath(), QStringLiteral("D:\\Books\\demo\\script\\demo.script"));
        QVERIFY(generate() == ordinary);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(readAll(folder + QStringLiteral("demo.zuz")) == projectBefore);
    }

    // The recent list leaves out what it cannot hold whole.
    CRecentProjectList recent(GetProgramIniPath());
    recent.Load();
    QCOMPARE(recent.Count(), 1);
    QCOMPARE(recent.Path(0), recentBefore.Path(0));
    QVERIFY(!readAll(GetProgramIniPath()).contains('?'));
    const QString log = QString::fromUtf8(readAll(MonthlyLogPath()));
    QCOMPARE(log.count(QStringLiteral("该工程没有记入最近打开文件。")), 1);

    // "更改" to the project's own script is refused with the reason.
    m_boxes.SetAnswering(false);
    const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
    scriptframe::ChangeInHookDialog(*m_frame, script);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(plain(m_messages.first()).contains(why), qPrintable(m_messages.first()));
    QVERIFY(readAll(folder + QStringLiteral("demo.zuz")) == projectBefore);
    QCOMPARE(m_frame->m_strScriptPath, script);
}

// F8 on a tutoring script whose path the project file cannot hold: one box
// says why, nothing is hooked and the project file stays as it was, so a
// reopening finds what F5 made before.
void TestWholePaths::tutoringScriptTheProjectFileCannotNameIsRefused()
{
    const QString folder = m_fixture.copyDemo();
    QVERIFY(open(folder));
    const QString path = folder + QStringLiteral("script/教辅ö.script");
    QVERIFY(writeAll(
        path, cp936::encode(QStringLiteral("&&&&春晓\t\t\tm1,u1,l1\t\r\n\t旁白\t内容\t\r\n"))));
    const QByteArray before = readAll(g_projectFile);
    m_answerFile = path;
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    QCOMPARE(m_messages.size(), 1);
    const QString said = plain(m_messages.first());
    QVERIFY2(said.startsWith(QStringLiteral("教辅脚本路径含有工程文件无法保存的字符\"ö\""))
            && said.contains(path)
            && said.endsWith(QStringLiteral("教辅脚本没有挂钩，工程文件没有改变。")),
        qPrintable(said));
    QVERIFY(readAll(g_projectFile) == before);
    QVERIFY(g_tutorScriptPath.isEmpty());
    QCOMPARE(m_tutoring->TutorList()->GetItemCount(), 0);
}

// The record names a script outside the project whose name the project's
// own script has, with other rows: the question names the project's own,
// 是 copies the outside one beside it under a free name, and the book is
// made from the copy; the project's own script is as it was.
void TestWholePaths::copyOfAnOutsideScriptKeepsTheProjectsOwn()
{
    const QString folder = m_fixture.copyDemo();
    const QString own = folder + QStringLiteral("script/demo.script");
    const QByteArray ownBytes = readAll(own);
    CScriptList rows;
    QVERIFY(rows.LoadScriptFile(own) > 0);
    QList<ScriptRow> changed = rows.Rows();
    bool found = false;
    for (ScriptRow &row : changed) {
        if (row.cells[SCRIPT_COL_TEXT] == u"bird") {
            row.cells[SCRIPT_COL_TEXT] = QStringLiteral("elsewhere");
            found = true;
        }
    }
    QVERIFY(found);
    const QString elsewhere = m_fixture.projects->path() + QStringLiteral("/elsewhere/");
    QVERIFY(QDir().mkpath(elsewhere));
    const QString outside
        = scriptkinds::Write(elsewhere + QStringLiteral("demo"), QStringLiteral("script"), changed);
    QCOMPARE(outside, elsewhere + QStringLiteral("demo.script"));
    const auto change = [&](BookInfo &record) { record.setScriptPath(outside); };
    QVERIFY(ProjectFile(folder + QStringLiteral("demo.zuz")).UpdateBookInfo(BookInfo(), change));

    m_boxes.answer = 6; // 是
    QVERIFY(open(folder));
    QCOMPARE(m_boxes.texts.size(), 1);
    const QString asked = m_boxes.texts.first();
    QVERIFY2(asked.startsWith(QStringLiteral("脚本文件不在工程文件夹中"))
            && asked.contains(QStringLiteral("已有内容不同的同名脚本") + own)
            && asked.contains(QStringLiteral("demo(2).script"))
            && asked.endsWith(QStringLiteral("是否复制到工程的script文件夹并改用复制的脚本?")),
        qPrintable(asked));
    const QString copy = folder + QStringLiteral("script/demo(2).script");
    QVERIFY(readAll(own) == ownBytes);
    QVERIFY(readAll(copy) == readAll(outside));
    QCOMPARE(g_bookInfo.scriptPath(), copy);
    QCOMPARE(m_frame->m_strScriptPath, copy);
    BookInfo stored;
    QVERIFY(ProjectFile(g_projectFile).ReadNewBookInfo(&stored, nullptr));
    QCOMPARE(stored.scriptPath(), copy);
    QVERIFY(!generate().isEmpty());
    const QList<ScriptRow> shown = m_frame->m_scriptList->Rows();
    QVERIFY(std::any_of(shown.begin(), shown.end(),
        [](const ScriptRow &row) { return row.cells[SCRIPT_COL_TEXT] == u"elsewhere"; }));
}

// A named pipe or a link to nothing where the record's outside script is:
// the one box of an outside script that cannot be read, no question, and
// the project's own script and file as they were.
void TestWholePaths::outsideScriptThatIsNoFileIsRefusedInOneBox_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("what");
    QTest::newRow("named pipe") << true << NonFileWords(NonFile::Fifo);
    QTest::newRow("link to nothing") << false << QStringLiteral("指向的文件不存在");
}

void TestWholePaths::outsideScriptThatIsNoFileIsRefusedInOneBox()
{
    QFETCH(bool, fifo);
    QFETCH(QString, what);
    const QString folder = m_fixture.copyDemo();
    const QString outside = m_fixture.projects->path() + QStringLiteral("/elsewhere/demo.script");
    QVERIFY(QDir().mkpath(QFileInfo(outside).path()));
    if (fifo)
        QVERIFY(MakeNonFile(NonFile::Fifo, outside));
    else
        QVERIFY(QFile::link(QStringLiteral("/nowhere/demo.script"), outside));
    const auto change = [&](BookInfo &record) { record.setScriptPath(outside); };
    QVERIFY(ProjectFile(folder + QStringLiteral("demo.zuz")).UpdateBookInfo(BookInfo(), change));
    const QByteArray project = readAll(folder + QStringLiteral("demo.zuz"));
    const QByteArray own = readAll(folder + QStringLiteral("script/demo.script"));

    m_boxes.answer = 6;
    QVERIFY(open(folder));
    QCOMPARE(m_boxes.texts.size(), 1);
    const QString said = m_boxes.texts.first();
    QVERIFY2(said.contains(outside) && said.contains(what)
            && said.endsWith(
                QStringLiteral("脚本没有复制到工程的script文件夹，书本记录没有改变。")),
        qPrintable(said));
    QVERIFY(readAll(folder + QStringLiteral("demo.zuz")) == project);
    QVERIFY(readAll(folder + QStringLiteral("script/demo.script")) == own);
    QCOMPARE(QDir(folder + QStringLiteral("script")).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(TestWholePaths)
#include "tst_wholepaths.moc"
