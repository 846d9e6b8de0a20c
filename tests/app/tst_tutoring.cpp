// The tutoring pane and the script commands on a real main frame: hooking a
// tutoring workbook or .script file (the copy, the project keys, the pane),
// refusals that record nothing, opening a project with a tutoring script,
// F10 on the worker and hooking a point-read script to a page pair, also when
// the author declines to leave the page; the box that names the rows a
// converted copy changed, cut short when there are many.

#include "helper_frame.h"
#include "helper_hookdialog.h"
#include "helper_otherprogram.h"
#include "helper_whenshown.h"

#include "script/helper_scriptkinds.h"
#include "script/helper_tutor.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "pageview/outlinerecord.h"
#include "platform/codec.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "ui/messageboxflags.h"

#include <QAction>
#include <QDirIterator>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestTutoring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void hookWorkbook();
    void hookScriptFile();
    void hookWritesOnlyOverWhatItAskedAbout();
    void hookedWorkbookIsItsCopy();
    void refusalsRecordNothing_data();
    void refusalsRecordNothing();
    void openingFillsThePane();
    void openingTellsWhatItsReadingMet_data();
    void openingTellsWhatItsReadingMet();
    void analyseOnTheWorker();
    void analyseMissingFile();
    void analysisOverTheCopyThisWindowSavedNamesWhatHappened();
    void analysisEndingInAnEndIsNotTakenIn_data();
    void analysisEndingInAnEndIsNotTakenIn();
    void hookScriptNamesTheCopy();
    void manyChangedRowsAreCutShort();
    void declinedHookKeepsThePage();
    void workbookChosenInTheHookDialogIsConverted();
    void unreadableTutorScriptIsLoggedOnce_data();
    void unreadableTutorScriptIsLoggedOnce();

private:
    void openDemo();
    QString tutorKey(const char *section, const char *key) const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    CTutorController *m_tutoring = nullptr;
    QString m_folder;
    QString m_answerFile;
    QStringList m_messages;
    // Answers any box of project opening.
    BoxAnswerer m_boxes;
};

void TestTutoring::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    m_tutoring = m_frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
    QVERIFY(m_tutoring);
    m_messages.clear();
    m_answerFile.clear();
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
    m_tutoring->m_showMessage = [this](const QString &text, unsigned, const QString &) {
        m_messages << text;
        return IDOK;
    };
}

void TestTutoring::cleanup()
{
    if (m_frame)
        m_frame->Worker()->CancelAndWait();
    m_frame.reset();
    ResetApplicationState();
}

// The example project, open as project opening leaves it, with a lesson
// "春晓" (m1,u1,l1) that has a tutoring row.
void TestTutoring::openDemo()
{
    m_folder = m_projects->path() + QStringLiteral("/demo/");
    QVERIFY(CopyDemoProject(m_folder));
    CScriptList script;
    QVERIFY(script.LoadScriptFile(m_folder + "script/demo.script") > 0);
    QList<ScriptRow> rows = script.Rows();
    ScriptRow tutorRow;
    tutorRow.cells[SCRIPT_COL_NUMBER] = QStringLiteral("99");
    tutorRow.cells[SCRIPT_COL_TEXT] = QStringLiteral("1 春晓");
    tutorRow.cells[SCRIPT_COL_ATTR] = QStringLiteral("tutor,m1,u1,l1");
    rows.append(tutorRow);
    script.SetRows(rows);
    QVERIFY(script.SaveScriptFile(m_folder + "script/demo.script"));
    QVERIFY(m_frame->Projects()->OpenProject(m_folder + "demo.zuz", true));
    QVERIFY(g_projectOpen);
    QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
}

QString TestTutoring::tutorKey(const char *section, const char *key) const
{
    return CIniFile(g_projectFile).GetString(QString::fromUtf8(section), QString::fromUtf8(key));
}

void TestTutoring::hookWorkbook()
{
    openDemo();
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(32979)->isEnabled());
    QTemporaryDir elsewhere;
    m_answerFile = elsewhere.filePath(QStringLiteral("教辅.xlsx"));
    QVERIFY(tutorworkbook::Write(m_answerFile,
        tutorCells({ "&&&&春晓", "####学习目标", "|旁白|认识生字", "&&&&没有的课", "|旁白|丢" })));
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));

    const QString copy = m_folder + QStringLiteral("script/教辅.script");
    QVERIFY(QFile::exists(copy));
    QCOMPARE(g_tutorScriptPath, copy);
    QCOMPARE(g_tutorSourcePath, m_answerFile);
    QCOMPARE(tutorKey("书本", "教辅脚本"), copy);
    QCOMPARE(tutorKey("教辅", "路径"), m_answerFile);
    QVERIFY(m_messages.isEmpty());

    // The pane shows the linked rows; 32979 brings it to the front.
    auto *pane = qobject_cast<QTableView *>(m_frame->PaneWidget(Pane::TutorList));
    QVERIFY(pane);
    QCOMPARE(pane->model(), m_tutoring->TutorList());
    QCOMPARE(pane->model()->rowCount(), 3);
    QCOMPARE(pane->model()->index(0, 3).data().toString(), QStringLiteral("m1,u1,l1"));
    QCOMPARE(
        pane->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("角色(语音属性)"));
    m_frame->UpdateCommandStates();
    QVERIFY(m_frame->Action(32979)->isEnabled());
    QVERIFY(m_frame->SendCommand(32979));
    QVERIFY(m_frame->IsPaneTabOpen(Pane::TutorList));
    QVERIFY(m_frame->PaneDock(Pane::TutorList)->isVisible());
}

// Another program saves the tutoring copy by a rename after this window
// hooked it, and again while the question about that is up: the author's
// yes was about the first version, so the second stays and 挂钩 says so.
void TestTutoring::hookWritesOnlyOverWhatItAskedAbout()
{
    openDemo();
    QTemporaryDir elsewhere;
    m_answerFile = elsewhere.filePath(QStringLiteral("教辅.xlsx"));
    QVERIFY(tutorworkbook::Write(m_answerFile, tutorCells({ "&&&&春晓", "|旁白|认识生字" })));
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    const QString copy = m_folder + QStringLiteral("script/教辅.script");
    QVERIFY(QFile::exists(copy));
    OtherInstance other([&copy](int step) {
        return PutByRename(copy, "&&&&theirs " + QByteArray::number(step) + "\r\n");
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));
    int questions = 0;
    m_tutoring->m_showMessage = [&](const QString &text, unsigned, const QString &) {
        m_messages << text;
        if (!text.contains(QStringLiteral("另一个窗口或程序改写。")))
            return IDOK;
        ++questions;
        other.run(2);
        return IDYES;
    };
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    QCOMPARE(questions, 1);
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("&&&&theirs 2\r\n"));
    QVERIFY2(m_messages.last().contains(QStringLiteral("没有挂钩，文件保持原样")),
        qPrintable(m_messages.last()));
}

void TestTutoring::hookScriptFile()
{
    openDemo();
    g_tutorSourcePath = QStringLiteral("/kept/source.xls");
    const QString path = m_folder + QStringLiteral("mine.script");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cp936::encode(QStringLiteral("&&&&春晓\t\t\tm1,u1,l1\t\r\n\t旁白\t内容\t\r\n")));
    file.close();
    m_answerFile = path;
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    // A .script file is hooked as it is; the source spreadsheet stays.
    QCOMPARE(g_tutorScriptPath, path);
    QCOMPARE(tutorKey("书本", "教辅脚本"), path);
    QCOMPARE(g_tutorSourcePath, QStringLiteral("/kept/source.xls"));
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("script/教辅.script")));
    QCOMPARE(m_tutoring->TutorList()->GetItemCount(), 2);
}

// A tutoring workbook whose cells a .script line cannot hold as they are (a
// line break, characters outside GBK, more than a book reads of a cell) and
// one cell the reader cannot read: hooked, the pane holds the rows of the
// copy, as the project opened again holds them, and the author is told once
// what the copy holds otherwise than the workbook.
void TestTutoring::hookedWorkbookIsItsCopy()
{
    openDemo();
    QTemporaryDir elsewhere;
    m_answerFile = elsewhere.filePath(QStringLiteral("教辅.xlsx"));
    QList<QStringList> cells = tutorCells(
        { "&&&&春晓", "####学习目标", "|旁白|两\n行", "|旁白|Señor 😀", "|旁白|long", "|旁白|=s9" });
    cells[4][2] = QString(5000, u'长');
    QVERIFY(tutorworkbook::Write(m_answerFile, cells));
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));

    const CTutorList *list = m_tutoring->TutorList();
    QCOMPARE(list->GetItemCount(), 6);
    QCOMPARE(list->GetItemText(0, TUTOR_COL_ATTR), QStringLiteral("m1,u1,l1"));
    QCOMPARE(list->GetItemText(2, TUTOR_COL_TEXT), QStringLiteral("两 行"));
    QCOMPARE(list->GetItemText(3, TUTOR_COL_TEXT), QStringLiteral("Se?or ?"));
    QCOMPARE(list->GetItemText(4, TUTOR_COL_TEXT), QString(2047, u'长'));
    QCOMPARE(list->GetItemText(5, TUTOR_COL_TEXT), QString());
    const auto texts = [list] {
        QStringList rows;
        for (const TutorRow &row : list->Rows())
            rows << QStringList(row.cells.begin(), row.cells.end()).join(u'|');
        return rows;
    };
    const QStringList hooked = texts();
    QCOMPARE(m_messages.size(), 1);
    const QStringList lines = m_messages.first().split(QStringLiteral("<br>"));
    QVERIFY2(
        lines.first().startsWith(QStringLiteral("教辅脚本已转换为")), qPrintable(lines.first()));
    QCOMPARE(lines.mid(1),
        QStringList({ QStringLiteral("工作表&quot;教辅&quot;中有1个单元格无法读取，"
                                     "已作为空单元格(第一个在第6行第C列)"),
            QStringLiteral("脚本第3行第3列的制表符或换行已换成空格"),
            QStringLiteral("脚本第4行有GBK编码以外的字符，已写为?"),
            QStringLiteral("脚本第5行第3列超过4095字节，已截断") }));

    QVERIFY(m_frame->Projects()->OpenProject(g_projectFile, true));
    QCOMPARE(g_tutorScriptPath, m_folder + QStringLiteral("script/教辅.script"));
    QCOMPARE(texts(), hooked);
    QCOMPARE(m_messages.size(), 1);
}

void TestTutoring::refusalsRecordNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file chosen") << "none";
    QTest::newRow("not a workbook") << "garbage";
    QTest::newRow("no linked lesson") << "unlinked";
    QTest::newRow("copy cannot be written") << "blocked";
}

void TestTutoring::refusalsRecordNothing()
{
    QFETCH(QString, kind);
    openDemo();
    fillTutor(*m_tutoring->TutorList(), { "&&&&旧", "|旁白|旧的" });
    QTemporaryDir elsewhere;
    const QString workbook = elsewhere.filePath(QStringLiteral("t.xlsx"));
    if (kind == u"garbage") {
        QFile file(workbook);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no workbook");
    } else if (kind == u"unlinked") {
        QVERIFY(tutorworkbook::Write(workbook, tutorCells({ "&&&&没有的课", "|旁白|丢" })));
    } else if (kind == u"blocked") {
        QVERIFY(tutorworkbook::Write(workbook, tutorCells({ "&&&&春晓", "|旁白|x" })));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("script/教辅.script")));
    }
    m_answerFile = kind == u"none" ? QString() : workbook;
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    QVERIFY(g_tutorScriptPath.isEmpty());
    QCOMPARE(tutorKey("书本", "教辅脚本"), QString());
    QCOMPARE(tutorKey("教辅", "路径"), QString());
    QCOMPARE(m_messages.size(), kind == u"none" ? 0 : 1);
    // The list on show stays as it was.
    QCOMPARE(m_tutoring->TutorList()->GetItemCount(), 2);
    QCOMPARE(m_tutoring->TutorList()->GetItemText(0, 0), QStringLiteral("&&&&旧"));
}

void TestTutoring::openingFillsThePane()
{
    openDemo();
    CTutorList sheet;
    fillTutor(sheet, { "&&&&春晓|||m1,u1,l1", "####学习目标", "|旁白|一" });
    const QString copy = m_folder + QStringLiteral("script/教辅.script");
    QVERIFY(sheet.SaveAsScriptFile(copy));
    QVERIFY(ProjectFile(g_projectFile).WriteTutorPaths(copy, m_folder + "src.xlsx"));
    QVERIFY(m_frame->Projects()->OpenProject(g_projectFile, true));
    QCOMPARE(g_tutorScriptPath, copy);
    QCOMPARE(m_tutoring->TutorList()->GetItemCount(), 3);

    // A project without one shows none.
    QVERIFY(ProjectFile(g_projectFile).WriteTutorPaths(QString(), QString()));
    QVERIFY(m_frame->Projects()->OpenProject(g_projectFile, true));
    QCOMPARE(m_tutoring->TutorList()->GetItemCount(), 0);
    m_frame->UpdateCommandStates();
    QVERIFY(!m_frame->Action(32979)->isEnabled());
}

void TestTutoring::openingTellsWhatItsReadingMet_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("tutoring script saved as UTF-8") << "tutoring";
    QTest::newRow("point-read script with a byte pair of no character") << "point-read";
}

// What the opening's reading of the scripts met is told in the one box of
// the opening's problems: a tutoring script that was refused (by its
// name), a point-read script's places that were read otherwise than
// written (each once).
void TestTutoring::openingTellsWhatItsReadingMet()
{
    QFETCH(QString, which);
    openDemo();
    QStringList expected;
    if (which == u"tutoring") {
        CTutorList sheet;
        fillTutor(sheet, { "&&&&春晓|||m1,u1,l1", "####学习目标", "|旁白|一" });
        const QString copy = m_folder + QStringLiteral("script/教辅.script");
        QVERIFY(sheet.SaveAsScriptFile(copy));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray utf8 = cp936::decode(file.readAll()).toUtf8();
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(utf8), utf8.size());
        file.close();
        QVERIFY(ProjectFile(g_projectFile).WriteTutorPaths(copy, QString()));
        expected << QStringLiteral("教辅脚本") + QDir::toNativeSeparators(copy)
                + QStringLiteral("是UTF-8编码的文本");
    } else {
        // "苹果" and a GB18030 four-byte character, which code page 936
        // does not have.
        const QString script = m_folder + QStringLiteral("script/demo.script");
        QFile file(script);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("100\t\t\xC6\xBB\xB9\xFB\x95\x34\xB2\x35\t\t\t\t\t\t\r\n") > 0);
        file.close();
        expected = CScriptList::ReadScriptFile(script).warnings;
        if (expected.isEmpty())
            QSKIP("the script reader names no place read otherwise than written");
    }
    m_boxes.texts.clear();
    QVERIFY(m_frame->Projects()->OpenProject(g_projectFile, true));
    QVERIFY(g_projectOpen);
    QCOMPARE(m_boxes.texts.size(), 1);
    // Each place once; the tutoring script's reason may name its file more
    // than once (the command that converts it).
    for (const QString &part : std::as_const(expected)) {
        QVERIFY2(m_boxes.texts.first().count(part) == 1
                || (which == u"tutoring" && m_boxes.texts.first().contains(part)),
            qPrintable(m_boxes.texts.first()));
    }
}

void TestTutoring::analyseOnTheWorker()
{
    openDemo();
    // A .script outside the project's script folder is analysed on the
    // worker and kept as a copy in the script folder.
    const QString outside = m_projects->path() + QStringLiteral("/other.script");
    QVERIFY(QFile::copy(m_folder + "script/demo.script", outside));
    m_frame->m_scriptList->DeleteAllItems();
    m_answerFile = outside;
    QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
    QVERIFY(m_frame->Action(Cmd::AnalyseScript)->isEnabled());
    QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    const QString copy = m_folder + QStringLiteral("script/other.script");
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QVERIFY(QFile::exists(copy));
    QVERIFY(m_frame->m_scriptList->GetItemCount() > 0);
    QCOMPARE(g_bookInfo.scriptPath(), copy);
    BookInfo stored;
    QString scriptPath, sourcePath, error;
    QVERIFY(ProjectFile(g_projectFile).ReadBookInfo(&stored, &scriptPath, &sourcePath, &error));
    QCOMPARE(stored.scriptPath(), copy);
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("脚本分析完成!"));

    // Analysing the copy in the script folder converts nothing again. The
    // analysis before has told its end; its thread may still be ending.
    const QDateTime written = QFileInfo(copy).lastModified();
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
    QVERIFY(finished.wait(10000));
    QCOMPARE(QFileInfo(copy).lastModified(), written);
}

void TestTutoring::analyseMissingFile()
{
    openDemo();
    m_frame->m_strScriptPath = m_folder + QStringLiteral("script/gone.script");
    QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().contains(QStringLiteral("gone.script")));
}

// F10 of a workbook over the copy into which this window has since saved
// its own script edits asks before replacing it, and the question says
// what happened: the copy holds the script this window shows. No other
// window or program is blamed.
void TestTutoring::analysisOverTheCopyThisWindowSavedNamesWhatHappened()
{
    openDemo();
    const QString workbook = scriptkinds::Write(m_projects->path() + QStringLiteral("/lessons"),
        QStringLiteral("xlsx"), m_frame->m_scriptList->Rows());
    QVERIFY(!workbook.isEmpty());
    QVERIFY(m_tutoring->AnalyseScript(workbook));
    const QString copy = m_folder + QStringLiteral("script/demo.script");
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QVERIFY(m_frame->m_scriptList->SetItemText(0, SCRIPT_COL_TEXT, QStringLiteral("本窗口的修改")));
    QVERIFY(m_frame->m_scriptList->SaveScriptFile(copy));
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray saved = bytesOf(copy);
    m_messages.clear();
    QVERIFY(!m_tutoring->AnalyseScript(workbook));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("中现在是本窗口显示的脚本"))
            && !m_messages.first().contains(QStringLiteral("另一个窗口或程序")),
        qPrintable(m_messages.first()));
    QCOMPARE(bytesOf(copy), saved);
}

// An analysis whose end comes once the program's end has been asked for
// (the close's question may be up) changes nothing: no rows, no copy, no
// box; what it would have said goes to the monthly log.
void TestTutoring::analysisEndingInAnEndIsNotTakenIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logged");
    QFile demo(QuorvelTest::sourcePath(u"/examples/demo/script/demo.script"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QTest::newRow("read") << demo.readAll() << QString();
    QTest::newRow("unreadable") << QByteArray("PK\x03\x04 not a workbook")
                                << QStringLiteral("other.xlsx");
}

void TestTutoring::analysisEndingInAnEndIsNotTakenIn()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logged);
    openDemo();
    const QString name = logged.isEmpty() ? QStringLiteral("other.script") : logged;
    const QString outside = m_projects->path() + QLatin1Char('/') + name;
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // An empty list asks for the script to analyse.
    m_frame->m_scriptList->DeleteAllItems();
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    m_answerFile = outside;
    QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
    QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
    // The job's result is posted to this thread: it cannot come before the
    // end is asked for here, however soon the job's thread is done (a
    // file that cannot be read is done at once). None has come yet: the
    // analysis went to the worker.
    QCOMPARE(finished.count(), 0);
    m_frame->BeginEndWithoutQuestions();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(m_messages, QStringList());
    QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
    QCOMPARE(g_bookInfo.scriptPath(), m_folder + QStringLiteral("script/demo.script"));
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("script/other.script")));
    QString added;
    if (log.open(QIODevice::ReadOnly) && log.seek(logBefore))
        added = QString::fromUtf8(log.readAll());
    if (logged.isEmpty())
        QVERIFY2(!added.contains(QStringLiteral("other")), qPrintable(added));
    else
        QVERIFY2(added.contains(logged), qPrintable(added));
}

void TestTutoring::hookScriptNamesTheCopy()
{
    openDemo();
    // With no current script the copy takes the hooked file's name.
    m_frame->m_strScriptPath.clear();
    QList<QPoint> opened;
    m_frame->m_goToPage = [&opened](int left, int right) { opened.append(QPoint(left, right)); };
    const QString outside = m_projects->path() + QStringLiteral("/book.script");
    QVERIFY(QFile::copy(m_folder + "script/demo.script", outside));
    m_tutoring->HookScript(outside, 1, true, false);
    const QString copy = m_folder + QStringLiteral("script/book.script");
    QVERIFY(QFile::exists(copy));
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("script/.script")));
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QCOMPARE(opened, QList<QPoint>({ QPoint(1, 2) }));
}

// A sheet whose every row the .script copy changes: the box names the first
// rows and says how many there are; the monthly log holds them all.
void TestTutoring::manyChangedRowsAreCutShort()
{
    openDemo();
    QList<ScriptRow> rows;
    for (int i = 0; i < 25; ++i) {
        ScriptRow row;
        row.cells[SCRIPT_COL_NUMBER] = QString::number(i + 1);
        row.cells[SCRIPT_COL_TEXT] = QStringLiteral("two\nlines");
        rows << row;
    }
    const QString file = scriptkinds::Write(
        m_projects->path() + QStringLiteral("/many"), QStringLiteral("xlsx"), rows);
    QVERIFY(!file.isEmpty());
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    m_frame->m_goToPage = [](int, int) {};
    m_tutoring->HookScript(file, 1, true, false);

    const auto changed = [](int row) {
        return QStringLiteral("脚本第%1行第3列的制表符或换行已换成空格").arg(row);
    };
    QCOMPARE(m_messages.size(), 1);
    const QStringList lines = m_messages.first().split(QStringLiteral("<br>"));
    QCOMPARE(lines.size(), 22);
    QCOMPARE(lines.at(1), changed(1));
    QCOMPARE(lines.at(20), changed(20));
    QCOMPARE(lines.at(21), QStringLiteral("……等25处，全部写入了运行日志"));
    QString added;
    if (log.open(QIODevice::ReadOnly) && log.seek(logBefore))
        added = QString::fromUtf8(log.readAll());
    for (int row = 1; row <= 25; ++row)
        QVERIFY2(added.contains(changed(row)), qPrintable(added));
}

void TestTutoring::declinedHookKeepsThePage()
{
    openDemo();
    // Page 3 lacks one of its outlines, so leaving it asks whether to go on.
    QFile outlines(m_folder + QStringLiteral("oliFile/p003.oli"));
    QVERIFY(outlines.open(QIODevice::ReadWrite));
    QVERIFY(outlines.resize(outlines.size() - OutlineRecord::Size));
    outlines.close();
    QVERIFY(m_frame->GoToPage(3, 4));
    QCOMPARE(g_leftPage, 3);

    // Hooking to page 1, answered 否: page 3 stays, and so does all that is
    // derived from it.
    m_boxes.texts.clear();
    m_boxes.answer = IDNO;
    m_tutoring->HookScript(m_folder + QStringLiteral("script/demo.script"), 1, true, false);
    const QString question = QStringLiteral("第3页应勾勒数(3),实际勾勒数(2),是否继续?");
    QCOMPARE(m_boxes.texts, QStringList { question });
    QCOMPARE(g_leftPage, 3);
    m_frame->UpdateCommandStates();
    QVERIFY(m_frame->Action(Cmd::PagePrev)->isEnabled());
    QVERIFY(m_frame->Action(Cmd::PageNext)->isEnabled());

    // Asked again, the question is still page 3's; 是 opens page 1.
    m_boxes.answer = IDYES;
    m_tutoring->HookScript(m_folder + QStringLiteral("script/demo.script"), 1, true, false);
    QCOMPARE(m_boxes.texts, QStringList({ question, question }));
    QCOMPARE(g_leftPage, 1);
    m_boxes.answer = IDOK;
}

// A workbook chosen with "更改" in the start-page dialog is converted as
// hooking converts it: the book's script, in the dialog and in the project
// file, is the .script copy, the rows in use are the copy's, as the project
// opened again has them, and the author is told once what the copy changed.
void TestTutoring::workbookChosenInTheHookDialogIsConverted()
{
    openDemo();
    QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
    int broken = -1;
    for (int i = 0; i < rows.size() && broken < 0; ++i) {
        if (rows[i].cells[SCRIPT_COL_TEXT] == u"bird")
            broken = i;
    }
    QVERIFY(broken >= 0);
    rows[broken].cells[SCRIPT_COL_TEXT] = QStringLiteral("two\nlines");
    const QString file = scriptkinds::Write(
        m_projects->path() + QStringLiteral("/book"), QStringLiteral("xlsx"), rows);
    QVERIFY(!file.isEmpty());

    m_boxes.SetAnswering(false);
    const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
    QObject call;
    QString shown;
    ChangeScriptInHookDialog(&call, file, &shown, [](QDialog *hook) {
        hook->findChild<QLineEdit *>(QStringLiteral("edit1030"))->setText(QStringLiteral("1"));
        hook->findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        // A refused page leaves the dialog up: left, the test fails.
        if (hook->isVisible())
            hook->reject();
    });
    QString refused;
    WhenShown(
        &call,
        [] {
            QWidget *box = ActiveModal();
            return box && box->objectName() == u"CHtmlMsgBoxDialog" ? box : nullptr;
        },
        [&refused](QWidget *box) {
            refused = box->findChild<QLabel *>(QStringLiteral("text"))->text();
            box->findChild<QPushButton *>(QStringLiteral("button1"))->click();
        });
    int page = 0;
    QVERIFY2(m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
                 m_frame->m_scriptList->GetLastPageRef(), 1, &page),
        qPrintable(refused));
    QCOMPARE(page, 1);

    const QString copy = m_folder + QStringLiteral("script/demo.script");
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(g_bookInfo.scriptPath(), shown);
    BookInfo stored;
    QVERIFY(ProjectFile(g_projectFile).ReadBookInfo(&stored, nullptr, nullptr, nullptr));
    QCOMPARE(stored.scriptPath(), shown);
    QCOMPARE(
        m_frame->m_scriptList->GetItemText(broken, SCRIPT_COL_TEXT), QStringLiteral("two lines"));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().endsWith(
                 QStringLiteral("脚本第%1行第3列的制表符或换行已换成空格").arg(broken + 1)),
        qPrintable(m_messages.first()));
    const QList<ScriptRow> hooked = m_frame->m_scriptList->Rows();

    QVERIFY(m_frame->Projects()->OpenProject(g_projectFile, true));
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QCOMPARE(m_frame->m_scriptList->Rows().size(), hooked.size());
    for (int i = 0; i < hooked.size(); ++i)
        QCOMPARE(m_frame->m_scriptList->Rows().at(i).cells, hooked.at(i).cells);
    QCOMPARE(m_messages.size(), 1);
}

// A tutoring script that cannot be read leaves one line in the monthly log,
// naming the file once: the readers' errors name it already.
void TestTutoring::unreadableTutorScriptIsLoggedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("broken .xls") << QStringLiteral("教辅.xls") << QByteArray(600, 'x');
    QTest::newRow("broken .xlsx") << QStringLiteral("教辅.xlsx")
                                  << QByteArray("PK\x03\x04 not a workbook");
}

void TestTutoring::unreadableTutorScriptIsLoggedOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    openDemo();
    const QString path = m_projects->path() + QLatin1Char('/') + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    m_tutoring->LoadTutorScript(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.seek(logBefore));
    const QString added = QString::fromUtf8(log.readAll());
    QVERIFY2(added.contains(QStringLiteral("教辅脚本读取失败:")), qPrintable(added));
    QCOMPARE(added.count(path), 1);
}

QTEST_MAIN(TestTutoring)
#include "tst_tutoring.moc"
