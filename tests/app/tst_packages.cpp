// The special-data package and the dictionary from the running frame: the
// script menu's command and the session-bus method (the script question,
// the project folder, refusal while the worker runs, the package beside the
// script folder and the folder shown), and the script dialog's dictionary
// command with dialog 221.

#include "app/widgets/dbusinterface.h"
#include "app/widgets/dictionarydlg.h"
#include "app/widgets/packagecontroller.h"
#include "app/widgets/programend.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "helper_boxup.h"
#include "helper_bytesread.h"
#include "helper_dictionaryproject.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "platform/livefile.h"
#include "script/helper_scriptkinds.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>

#include <unistd.h>

class TestPackages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void withoutProjectAsksForScript();
    void openProjectKeepsItsFolder();
    void refusals_data();
    void refusals();
    void refusedNamesAndLogFailureAreTold();
    void everyKindOfScriptMakesOnePackage();
    void scriptNotReadIsSaidSo_data();
    void scriptNotReadIsSaidSo();
    void goneProjectFolderIsSaidOnce_data();
    void goneProjectFolderIsSaidOnce();
    void laterJobsReplaceThePackagesStatus();
    void logFailureDuringTheEndIsWrittenDown();
    void windowStopsInsideALargeVoice();
    void endWithTheRefusedNamesBoxUpOpensNothing();
    void dictionaryDialog();
    void dictionaryFromScriptDialog_data();
    void dictionaryFromScriptDialog();
    void unreadCellIsSaid();
    void manyUnreadCellsAreCutInTheBox();

private:
    void writeProject(
        bool spd, const QString &voiceCell = QStringLiteral("v1"), bool logFolder = true);
    static QList<ScriptRow> scriptRows(bool spd, const QString &voiceCell);
    bool waitForPackage();

    std::unique_ptr<QTemporaryDir> m_home, m_profile, m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    CPackageController *m_controller = nullptr;
    QString m_folder, m_script;
    QStringList m_asked, m_opened;
    bool m_progressBehindBox = false; // a progress window was up when a box came
    QString m_chosen;
    int m_chosenCount = 0;
};

void TestPackages::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    // After the settings are loaded, which name the key file too.
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
    m_controller = m_frame->Packages();
    QVERIFY(m_controller);
    m_asked.clear();
    m_opened.clear();
    m_chosenCount = 0;
    m_chosen.clear();
    m_progressBehindBox = false;
    m_controller->m_ask = [this](const QString &html, unsigned, const QString &) {
        m_asked << html;
        for (const CProgressWnd *progress : m_frame->findChildren<CProgressWnd *>())
            m_progressBehindBox |= progress->isVisible();
        return IDOK;
    };
    m_controller->m_askScriptPath = [this] {
        ++m_chosenCount;
        return m_chosen;
    };
    m_frame->m_openFolder = [this](const QString &folder) {
        m_opened << folder;
        return true;
    };
    m_folder = m_projects->path() + QStringLiteral("/书本/");
    m_script = m_folder + QStringLiteral("script/点读.script");
}

void TestPackages::cleanup()
{
    endShownFrame(m_frame);
}

void TestPackages::writeProject(bool spd, const QString &voiceCell, bool logFolder)
{
    QDir().mkpath(m_folder + QStringLiteral("script"));
    if (logFolder)
        QDir().mkpath(m_folder + QStringLiteral("log"));
    QDir().mkpath(m_folder + QStringLiteral("eng"));
    QFile voice(m_folder + QStringLiteral("eng/v1.wav"));
    QVERIFY(voice.open(QIODevice::WriteOnly));
    voice.write(QByteArray(50, 'v'));
    voice.close();
    CScriptList list;
    list.SetRows(scriptRows(spd, voiceCell));
    QVERIFY(list.SaveScriptFile(m_script));
}

QList<ScriptRow> TestPackages::scriptRows(bool spd, const QString &voiceCell)
{
    CScriptList list;
    const auto add = [&list](const QStringList &cells) {
        const int row = list.InsertItem(list.GetItemCount(), cells.value(0));
        for (int c = 1; c < cells.size(); ++c)
            list.SetItemText(row, c, cells.at(c));
    };
    add({ "page", "", "", "p1" });
    add({ "1", "", "第一句", spd ? "spd" : "", voiceCell, "", "", "attr=sreg;name=识别" });
    add({ "2", "", "第二句", "", "v1" });
    return list.Rows();
}

bool TestPackages::waitForPackage()
{
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    return finished.count() > 0 || finished.wait(20000);
}

void TestPackages::withoutProjectAsksForScript()
{
    writeProject(true);
    // Cancelled: the bus answers 1 and nothing is written.
    auto *bus = new CDBusInterface(m_frame.get());
    QCOMPARE(bus->GenerateSpecialData(), 1);
    QCOMPARE(m_chosenCount, 1);

    m_chosen = m_script;
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    QCOMPARE(bus->GenerateSpecialData(), 0);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    const QString package = m_folder + QStringLiteral("点读.spd");
    QCOMPARE(finished.at(0).at(1).toString(), package);
    QVERIFY(QFileInfo(package).size() > 592);
    QCOMPARE(QFileInfo(package).size() % 16, 0);
    QVERIFY(!QFile::exists(UnfinishedPath(package)));
    QCOMPARE(m_frame->m_strScriptPath, m_script);
    QCOMPARE(g_projectFolder, m_folder);
    QCOMPARE(m_opened, QStringList { m_folder });
    QVERIFY2(m_asked.isEmpty(), qPrintable(m_asked.join(u'\n')));
}

void TestPackages::openProjectKeepsItsFolder()
{
    writeProject(true);
    const QString projectFolder = m_projects->path() + QStringLiteral("/other/");
    g_projectOpen = true;
    g_projectFolder = projectFolder;
    m_frame->LoadScriptFile(m_script);
    m_frame->UpdateCommandStates();
    QAction *command = m_frame->Action(CPackageController::kCommandId);
    QVERIFY(command);
    QVERIFY(command->isEnabled());
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    command->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_chosenCount, 0);
    QCOMPARE(g_projectFolder, projectFolder);
    QVERIFY(QFile::exists(m_folder + QStringLiteral("点读.spd")));
}

void TestPackages::refusals_data()
{
    QTest::addColumn<bool>("spd");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<QString>("message");
    QTest::newRow("no spd rows") << false << false << true << QStringLiteral("没有特殊数据");
    QTest::newRow("worker busy") << true << true << true << QStringLiteral("数据在处理中");
    QTest::newRow("no key file") << true << false << false << QStringLiteral("无法生成特殊数据");
}

void TestPackages::refusals()
{
    QFETCH(bool, spd);
    QFETCH(bool, busy);
    QFETCH(bool, keys);
    QFETCH(QString, message);
    writeProject(spd);
    if (!keys)
        g_bookKeyFile = m_projects->path() + QStringLiteral("/none.ini");
    // The job shares its flag with the test: a check that fails returns
    // before the release, and the job stops at cleanup's cancel.
    const auto release = std::make_shared<std::atomic_bool>(false);
    if (busy) {
        QVERIFY(m_frame->Worker()->Start(QStringLiteral("busy"), [release](WorkerContext &context) {
            while (!*release && !context.isCancelled())
                QThread::msleep(1);
        }));
        m_frame->UpdateCommandStates();
        QVERIFY(!m_frame->Action(CPackageController::kCommandId)->isEnabled());
    }
    m_chosen = m_script;
    m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    *release = true;
    m_frame->Worker()->CancelAndWait();
    QCOMPARE(m_asked.size(), 1);
    QVERIFY2(m_asked.first().contains(message), qPrintable(m_asked.first()));
    // A refusal is the last word; the word of a job still running is its own.
    QCOMPARE(m_frame->StatusText(Indicator::Message),
        busy ? QStringLiteral("书本生成完成") : QStringLiteral("特殊数据未生成"));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("点读.spd")));
}

void TestPackages::refusedNamesAndLogFailureAreTold()
{
    // A voice named out of its folder, in a folder with a file where the log
    // folder should be.
    writeProject(true, QStringLiteral("v1,../../秘密<1>"), false);
    QFile blocker(m_folder + QStringLiteral("log"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BoxAnswerer boxes;
    m_chosen = m_script;
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));

    // The refusal is told, after the progress window has gone.
    QCOMPARE(m_asked.size(), 1);
    QVERIFY2(m_asked.first().contains(QStringLiteral("没有采用")), qPrintable(m_asked.first()));
    QVERIFY(m_asked.first().contains(QStringLiteral("../../秘密&lt;1&gt;")));
    QVERIFY(!m_progressBehindBox);
    QVERIFY(m_frame->StatusText(Indicator::Message).contains(QStringLiteral("1个文件名未被采用")));
    QCOMPARE(m_opened, QStringList { m_folder });

    // The build log could not be written: told once, while the run went on.
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(
        boxes.texts.first().contains(QStringLiteral("无法写入")), qPrintable(boxes.texts.first()));
    QVERIFY(QFile::exists(m_folder + QStringLiteral("点读.spd")));
}

// Without a project the author may choose a script of any kind: a .script,
// an .xls or an .xlsx is read the one way every script is read (cells with
// full-width separators and spaces alike), and each makes the same package.
void TestPackages::everyKindOfScriptMakesOnePackage()
{
    writeProject(true);
    QFile second(m_folder + QStringLiteral("eng/v2.wav"));
    QVERIFY(second.open(QIODevice::WriteOnly) && second.write(QByteArray(70, 'w')) == 70);
    second.close();
    const QList<ScriptRow> rows = scriptRows(true, QStringLiteral("v1， v2"));
    const QString package = m_folder + QStringLiteral("点读.spd");
    QByteArray first;
    for (const QString &kind : scriptkinds::Kinds()) {
        m_chosen = scriptkinds::Write(m_folder + QStringLiteral("script/点读"), kind, rows);
        QVERIFY(!m_chosen.isEmpty());
        QVERIFY(!QFile::exists(package) || QFile::remove(package));
        // The run before has told its end; its thread may still be ending.
        QTRY_VERIFY(!m_frame->Worker()->IsRunning());
        QSignalSpy finished(m_controller, &CPackageController::packageFinished);
        QCOMPARE(m_controller->GenerateSpecialData(), 0);
        QVERIFY2(finished.wait(20000), qPrintable(kind + u' ' + m_asked.join(u'\n')));
        QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
        QCOMPARE(m_frame->m_strScriptPath, m_chosen);
        QFile written(package);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(bytes.size() > 592);
        if (first.isEmpty())
            first = bytes;
        else
            QVERIFY2(bytes == first, qPrintable(kind));
    }
    QVERIFY2(m_asked.isEmpty(), qPrintable(m_asked.join(u'\n')));
}

// A workbook cell the reader cannot read is empty in the package: the author
// is told so once, naming the workbook, and the package is made.
void TestPackages::unreadCellIsSaid()
{
    writeProject(true);
    QList<ScriptRow> rows = scriptRows(true, QStringLiteral("v1"));
    rows[2].cells[SCRIPT_COL_TEXT] = QStringLiteral("=s9");
    m_chosen = scriptkinds::Write(m_folder + QStringLiteral("script/点读"), "xlsx", rows);
    QVERIFY(!m_chosen.isEmpty());
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QVERIFY2(finished.wait(20000), qPrintable(m_asked.join(u'\n')));
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    QCOMPARE(m_asked,
        QStringList(
            { QStringLiteral("点读脚本%1:<br>工作表&quot;script&quot;中有1个单元格无法读取，"
                             "已作为空单元格(第一个在第3行第C列)")
                    .arg(QDir::toNativeSeparators(m_chosen).toHtmlEscaped()) }));
    QCOMPARE(m_frame->m_scriptList->GetItemText(2, SCRIPT_COL_TEXT), QString());
}

// A script with more unreadable cells than a box can show is told as every
// box tells many problems: the first twenty, and how many there are, all of
// them in the monthly log, each after the script it is about.
void TestPackages::manyUnreadCellsAreCutInTheBox()
{
    writeProject(true);
    CScriptList list;
    list.SetRows(scriptRows(true, QStringLiteral("v1")));
    QByteArray bytes = list.SaveScriptData();
    // "𠮷" in GB18030: two byte pairs that are no GBK character.
    for (int i = 3; i <= 62; ++i)
        bytes += QByteArray::number(i) + "\t\t\x95\x34\xB2\x35\r\n";
    QFile script(m_script);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(script.write(bytes) == bytes.size());
    script.close();
    m_chosen = m_script;
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QVERIFY2(finished.count() > 0 || finished.wait(20000), qPrintable(m_asked.join(u'\n')));
    QCOMPARE(m_asked.size(), 1);
    const QStringList lines = m_asked.first().split(QStringLiteral("<br>"));
    QCOMPARE(lines.size(), 22);
    QCOMPARE(lines.first(),
        QStringLiteral("点读脚本%1:").arg(QDir::toNativeSeparators(m_script).toHtmlEscaped()));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("脚本第4行第3列")), qPrintable(lines.at(1)));
    QCOMPARE(lines.last(), QStringLiteral("……等60处，全部写入了运行日志"));
    QFile log(MonthlyLogPath(QDate::currentDate()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    for (int row : { 4, 63 }) {
        const QString place = QStringLiteral("点读脚本%1:脚本第%2行第3列")
                                  .arg(QDir::toNativeSeparators(m_script))
                                  .arg(row);
        QVERIFY2(logged.contains(place.toUtf8()), qPrintable(place));
    }
}

void TestPackages::scriptNotReadIsSaidSo_data()
{
    QTest::addColumn<QString>("name"); // in the script folder
    QTest::addColumn<QByteArray>("bytes"); // null: nothing at the name
    QTest::addColumn<QString>("said");
    QTest::newRow("no .script at the name")
        << QStringLiteral("不在.script") << QByteArray() << QStringLiteral("无法读取点读脚本");
    QTest::newRow("a folder at the name") << QStringLiteral("夹.script") << QByteArray("folder")
                                          << QStringLiteral("无法读取点读脚本");
    QTest::newRow("an .xlsx that is no workbook")
        << QStringLiteral("点读.xlsx") << QByteArray("page\t\t\tp1\r\n")
        << QStringLiteral("无法读取点读脚本");
    QTest::newRow("an .xls that is no workbook")
        << QStringLiteral("点读.xls") << QByteArray("1\t\t\tspd\r\n")
        << QStringLiteral("无法读取点读脚本");
    QTest::newRow("another kind of file")
        << QStringLiteral("点读.txt") << QByteArray("1\t\t\tspd\r\n")
        << QStringLiteral("不是点读脚本");
}

// A file the program did not read is never said to have no special data:
// what kept it from being read is said, naming it, and nothing is written.
void TestPackages::scriptNotReadIsSaidSo()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    writeProject(true);
    m_chosen = m_folder + QStringLiteral("script/") + name;
    if (bytes == "folder") {
        QVERIFY(QDir().mkdir(m_chosen));
    } else if (!bytes.isNull()) {
        QFile file(m_chosen);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const QStringList before = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本未生成"));
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("特殊数据未生成"));
    QCOMPARE(m_asked.size(), 1);
    QVERIFY2(m_asked.first().contains(said), qPrintable(m_asked.first()));
    QVERIFY2(m_asked.first().contains(QDir::toNativeSeparators(m_chosen).toHtmlEscaped()),
        qPrintable(m_asked.first()));
    QVERIFY2(
        !m_asked.first().contains(QStringLiteral("没有特殊数据")), qPrintable(m_asked.first()));
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), before);
    QVERIFY(m_opened.isEmpty());
}

void TestPackages::goneProjectFolderIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    // The reason; %1 the folder, %2 the package, %3 where a link leads.
    QTest::addColumn<QString>("said");
    QTest::newRow("gone") << "gone" << QStringLiteral("工程文件夹%1不存在，无法写入特殊数据包%2");
    // What stands at the folder's name is named, not taken for nothing.
    QTest::newRow("a file in its place")
        << "file" << QStringLiteral("%1 是一个文件，不是文件夹，无法写入特殊数据包%2");
    QTest::newRow("a link to nothing in its place")
        << "dangling" << QStringLiteral("%1 是一个链接，它指向的%3不存在，无法写入特殊数据包%2");
}

// The project's folder gone (moved away while the project was open), or
// something else in its place: the package cannot be written, and that is
// said once, naming the folder and what stands there, before a run that
// every write of would fail.
void TestPackages::goneProjectFolderIsSaidOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    writeProject(true);
    g_projectOpen = true;
    g_projectFolder = m_folder;
    m_frame->LoadScriptFile(m_script);
    QVERIFY(m_frame->m_scriptList->HasSpdRows());
    QVERIFY(QDir(m_folder).removeRecursively());
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(m_folder));
    const QString leadsTo = m_projects->path() + QStringLiteral("/搬走了/书本");
    if (kind == u"file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(leadsTo, folder));
    }
    const unsigned type = TypeAt(folder);
    BoxAnswerer boxes;
    m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("特殊数据未生成"));
    QCOMPARE(m_asked,
        QStringList { QString(said)
                          .replace(QStringLiteral("%1"), folder)
                          .replace(QStringLiteral("%2"),
                              QDir::toNativeSeparators(m_folder + QStringLiteral("点读.spd")))
                          .replace(QStringLiteral("%3"), leadsTo)
                          .toHtmlEscaped() });
    QCoreApplication::processEvents();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QCOMPARE(TypeAt(folder), type);
    QVERIFY(!QFileInfo::exists(leadsTo));
}

// What the status bar says of a package lasts until the next job starts or
// ends, as every job's word does: a later package's failure, and a
// dictionary's start, replace it.
void TestPackages::laterJobsReplaceThePackagesStatus()
{
    writeProject(true);
    m_chosen = m_script;
    const QString package = m_folder + QStringLiteral("点读.spd");
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    const auto run = [&] {
        finished.clear();
        // The run before has told its end; its thread may still be ending,
        // and a command while it does is refused as busy.
        QTRY_VERIFY(!m_frame->Worker()->IsRunning());
        m_asked.clear();
        QCOMPARE(m_controller->GenerateSpecialData(), 0);
        QVERIFY2(m_asked.isEmpty(), qPrintable(m_asked.join(u'\n')));
        // Started: the last job's word is over.
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("正在生成特殊数据..."));
        QVERIFY(finished.wait(20000));
    };
    run();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    QCOMPARE(
        m_frame->StatusText(Indicator::Message), QStringLiteral("特殊数据已生成: %1").arg(package));

    // A folder where the package goes: the run fails at its end.
    QVERIFY(QFile::remove(package) && QDir().mkdir(package));
    run();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Failed));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("特殊数据未生成"));

    QVERIFY(QDir().rmdir(package));
    run();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());
    CScriptList words;
    SetAppleWord(words);
    DictionaryCommandHooks hooks;
    hooks.runDialog = [](CDictOptionsDlg &) { return true; };
    const auto ended = std::make_shared<QList<int>>();
    hooks.finished = [ended](int written) { *ended << written; };
    hooks.ask = [](const QString &, unsigned, const QString &) { return IDOK; };
    hooks.showFile = [](const QString &) { return true; };
    QVERIFY(MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, words, hooks));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("正在生成词典..."));
    QTRY_COMPARE(*ended, QList<int> { 1 });
    QVERIFY(m_frame->StatusText(Indicator::Message).startsWith(QStringLiteral("词典已生成")));
}

// The close button's 是 while the package runs, its build log not
// writable: the log's failure, which the run posted before the end, comes
// while the end waits for the run, and no box comes up inside the end: it
// is written down in the monthly log.
void TestPackages::logFailureDuringTheEndIsWrittenDown()
{
    // An empty voice (a line for the log) before a long one.
    writeProject(true, QStringLiteral("空,v1"), false);
    QFile empty(m_folder + QStringLiteral("eng/空.wav"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile blocker(m_folder + QStringLiteral("log"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(QFile(m_folder + QStringLiteral("eng/v1.wav")).resize(qint64(2) << 30));
    m_frame->m_askStopWorker = [](const QString &) { return true; };
    m_frame->m_askSaveOutlines = [] { return true; };
    BoxAnswerer boxes;
    QFile log(MonthlyLogPath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    m_chosen = m_script;
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    const qint64 start = BytesReadSoFar();
    QVERIFY(start >= 0);
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    // Inside the long voice, the log's failure posted: no event is handled
    // until the end.
    QDeadlineTimer deadline(60000);
    while (BytesReadSoFar() - start < (16 << 20) && m_frame->Worker()->IsRunning()
        && !deadline.hasExpired())
        QThread::msleep(1);
    QVERIFY(m_frame->Worker()->IsRunning());
    QVERIFY(m_frame->close());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Cancelled));
    QCoreApplication::processEvents();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.seek(logBefore));
    const QString added = QString::fromUtf8(log.readAll());
    QCOMPARE(added.count(QStringLiteral("无人应答")), 1);
    QVERIFY2(
        added.contains(QStringLiteral("程序结束时无人应答，未显示的提示按“确定”处理:温馨提示："))
            && added.contains(QStringLiteral("无法写入")),
        qPrintable(added));
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("点读.spd")));
}

// The progress window's 取消 while the package reads a long voice: the run
// stops inside the voice, the old package stays as it was, nothing is left
// beside it, and the window goes.
void TestPackages::windowStopsInsideALargeVoice()
{
    writeProject(true);
    QVERIFY(QFile(m_folder + QStringLiteral("eng/v1.wav")).resize(qint64(2) << 30));
    const QString target = m_folder + QStringLiteral("点读.spd");
    const QByteArray old("the package of yesterday");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QStringList before = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    m_chosen = m_script;
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    constexpr qint64 kStopAfter = 64 << 20;
    const qint64 start = BytesReadSoFar();
    QVERIFY(start >= 0);
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(BytesReadSoFar() - start >= kStopAfter || !finished.isEmpty(), 60000);
    QVERIFY(finished.isEmpty());
    CProgressWnd *window = m_frame->findChild<CProgressWnd *>();
    QVERIFY(window);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    const qint64 atStop = BytesReadSoFar();
    QVERIFY(finished.wait(60000));
    const qint64 afterStop = BytesReadSoFar() - atStop;
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Cancelled));
    QVERIFY2(afterStop < kStopAfter, qPrintable(QString::number(afterStop)));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("已取消生成特殊数据"));
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
    QVERIFY(m_asked.isEmpty());
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), before);
}

// TERM while the box of names the package did not take is up: the box is
// answered and written down, and the folder is not opened on the desktop.
void TestPackages::endWithTheRefusedNamesBoxUpOpensNothing()
{
    writeProject(true, QStringLiteral("v1,../../秘密<1>"));
    m_chosen = m_script;
    m_controller->m_ask = [this](const QString &html, unsigned type, const QString &caption) {
        m_asked << html;
        CHtmlMessageBox box;
        return box.ShowMessage(html, type, m_frame.get(), caption);
    };
    CProgramEnd end(*m_frame);
    QVERIFY(end.WatchesSignals());
    QSignalSpy ended(m_frame.get(), &CMainFrame::programEnded);
    QSignalSpy finished(m_controller, &CPackageController::packageFinished);
    WhenBoxUp look(QStringLiteral("没有采用"), [] { ::kill(::getpid(), SIGTERM); });
    QCOMPARE(m_controller->GenerateSpecialData(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QVERIFY(look.happened);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(SpdPackageOutcome::Written));
    QCOMPARE(m_opened, QStringList());
    QFile log(MonthlyLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QVERIFY2(lines.contains(QStringLiteral(
                 "程序结束时无人应答，已显示的提示按“确定”处理:温馨提示：特殊数据已生成")),
        qPrintable(lines));
}

void TestPackages::dictionaryDialog()
{
    CDictOptionsDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("生成词典选项"));
    dialog.SetDictName(QStringLiteral("单词"));
    dialog.SetModel(1);
    dialog.SetMatchCase(true);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("1151"));
    auto *model = dialog.findChild<QComboBox *>(QStringLiteral("1152"));
    auto *matchCase = dialog.findChild<QCheckBox *>(QStringLiteral("1153"));
    QVERIFY(name && model && matchCase);
    QCOMPARE(model->count(), 2);
    QCOMPARE(model->itemText(0), QStringLiteral("K7Q0,K8Q0机型"));
    QCOMPARE(name->text(), QStringLiteral("单词"));
    QVERIFY(matchCase->isChecked());
    name->setText(QStringLiteral("新名"));
    model->setCurrentIndex(0);
    QCOMPARE(dialog.GetDictName(), QStringLiteral("新名"));
    QCOMPARE(dialog.GetModel(), 0);
    QVERIFY(dialog.GetMatchCase());
}

void TestPackages::dictionaryFromScriptDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("file"); // "" when nothing is written
    QTest::addColumn<int>("overwrite"); // the answer when the file is there already
    QTest::newRow("script name") << QString() << true << QStringLiteral("点读.dct") << -1;
    QTest::newRow("own extension")
        << QStringLiteral("词.bin") << true << QStringLiteral("词.bin") << -1;
    QTest::newRow("cancelled") << QString() << false << QString() << -1;
    QTest::newRow("leaves the folder") << QStringLiteral("../逃") << true << QString() << -1;
    QTest::newRow("absolute") << QStringLiteral("/tmp/逃") << true << QString() << -1;
    // A name with another extension may name any file, the project's own.
    QTest::newRow("existing file kept")
        << QStringLiteral("demo.zuz") << true << QStringLiteral("demo.zuz") << IDNO;
    QTest::newRow("existing file replaced")
        << QStringLiteral("demo.zuz") << true << QStringLiteral("demo.zuz") << IDYES;
}

void TestPackages::dictionaryFromScriptDialog()
{
    QFETCH(QString, name);
    QFETCH(bool, confirm);
    QFETCH(QString, file);
    QFETCH(int, overwrite);
    writeProject(false);
    const QByteArray before = "[设置]\r\n";
    if (overwrite >= 0) {
        QFile existing(m_folder + file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(before) == before.size());
    }
    CScriptList words;
    words.InsertItem(0, QStringLiteral("apple"));
    words.SetItemText(0, SCRIPT_COL_TEXT, QStringLiteral("苹果"));
    words.InsertItem(1, QString());
    words.SetItemText(1, SCRIPT_COL_TEXT, QStringLiteral("续"));
    DictionaryCommandHooks hooks;
    QString prepared;
    int preparedModel = -1;
    hooks.runDialog = [&](CDictOptionsDlg &dialog) {
        prepared = dialog.GetDictName();
        preparedModel = dialog.GetModel();
        if (!name.isEmpty())
            dialog.SetDictName(name);
        return confirm;
    };
    // What the run's end tells lives on with it: a failed check below may
    // leave the end to be handled at cleanup.
    struct Seen
    {
        QStringList asked, shown;
        QList<unsigned> askedTypes;
        QList<int> finished;
    };
    const auto seen = std::make_shared<Seen>();
    hooks.ask = [seen, overwrite](const QString &html, unsigned type, const QString &) {
        seen->asked << html;
        seen->askedTypes << type;
        return overwrite >= 0 ? overwrite : IDOK;
    };
    hooks.showFile = [seen](const QString &path) {
        seen->shown << path;
        return true;
    };
    hooks.finished = [seen](int written) { seen->finished << written; };
    const bool writes = !file.isEmpty() && overwrite != IDNO;
    QCOMPARE(
        MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, words, hooks), writes);
    // A run that started tells its end once the worker has delivered it.
    if (writes)
        QTRY_COMPARE(seen->finished, QList<int> { 1 });
    else
        QVERIFY(seen->finished.isEmpty());
    const QStringList &asked = seen->asked;
    const QStringList &shown = seen->shown;
    const QList<unsigned> &askedTypes = seen->askedTypes;
    QCOMPARE(prepared, QStringLiteral("点读"));
    QCOMPARE(preparedModel, 1);
    QCOMPARE(words.GetItemCount(), 2);
    const QStringList files = QDir(m_folder).entryList(QDir::Files);
    if (overwrite >= 0) {
        // Asked first, No the default; the file stays unless the answer is Yes.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), QStringLiteral("文件%1已存在，是否覆盖?").arg(m_folder + file));
        QCOMPARE(askedTypes.first(), unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        QCOMPARE(files, QStringList { file });
        QFile kept(m_folder + file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll() == before, overwrite == IDNO);
        QCOMPARE(shown.size(), overwrite == IDYES ? 1 : 0);
        return;
    }
    if (file.isEmpty()) {
        QCOMPARE(files, QStringList());
        QCOMPARE(asked.size(), confirm ? 1 : 0);
        QVERIFY(shown.isEmpty());
        QVERIFY(!QFile::exists(m_projects->path() + QStringLiteral("/逃.dct")));
        return;
    }
    QCOMPARE(files, QStringList { file });
    QCOMPARE(shown, QStringList { m_folder + file });
    QVERIFY(asked.isEmpty());
}

QTEST_MAIN(TestPackages)
#include "tst_packages.moc"
