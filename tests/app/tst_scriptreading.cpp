// One script, one book: a script whose voice, picture, video and attribute
// cells hold spaces and full-width separators makes the same book and the
// same build log whether it reaches F5 through the analysis (F10) or by
// opening the project, from a .script, an .xls or an .xlsx, on a real frame;
// a converted workbook whose cells its .script copy cannot hold as they are
// shows, and makes, what the copy holds; a script whose copy cannot be made
// changes nothing, and a text cell the book holds only the start of is
// named in the build log.

#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_whenshown.h"

#include "script/helper_scriptkinds.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "platform/codec.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(GenerationResult)

namespace {

// What one F5 left: the book's bytes and its build log.
struct Made
{
    QByteArray book;
    QString log;
};

// The example's rows with the cells an author typing with a Chinese input
// method, or putting a space after a comma, would give; each names files
// the example has.
QList<ScriptRow> oddRows(QList<ScriptRow> rows)
{
    int changed = 0;
    for (ScriptRow &row : rows) {
        const QString text = row.cells[SCRIPT_COL_TEXT];
        if (text == u"cat") {
            row.cells[SCRIPT_COL_VOICE] = QStringLiteral("cat, bird");
            row.cells[SCRIPT_COL_ATTR] = QStringLiteral("en， word");
            row.cells[SCRIPT_COL_VOICE_ATTR] = QStringLiteral("c0 ");
            ++changed;
        } else if (text == u"apple") {
            row.cells[SCRIPT_COL_PICTURE] = QStringLiteral("apple.png，apple.png");
            ++changed;
        } else if (text == u"dog") {
            row.cells[SCRIPT_COL_VIDEO] = QStringLiteral(" dog_hl");
            row.cells[SCRIPT_COL_VOICE] = QStringLiteral("dog；bird");
            ++changed;
        }
    }
    return changed == 3 ? rows : QList<ScriptRow>();
}

// The row whose text is text; -1 when none is.
int rowOfText(const QList<ScriptRow> &rows, const QString &text)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].cells[SCRIPT_COL_TEXT] == text)
            return i;
    }
    return -1;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows as text, a row a line, for comparisons that show the difference.
QStringList rowTexts(const QList<ScriptRow> &rows)
{
    QStringList texts;
    for (const ScriptRow &row : rows)
        texts << QStringList(row.cells.begin(), row.cells.end()).join(u'|');
    return texts;
}

} // namespace

class TestScriptReading : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyWayInMakesOneBook_data();
    void everyWayInMakesOneBook();
    void convertedWorkbookIsItsCopy_data();
    void convertedWorkbookIsItsCopy();
    void unreadCellIsToldWithTheCopy_data();
    void unreadCellIsToldWithTheCopy();
    void failedCopyChangesNothing_data();
    void failedCopyChangesNothing();
    void cutCellIsNamedInTheBuildLog();

private:
    bool openProject();
    bool workerIdle();
    bool analyse();
    Made generate();
    // The example copied as the project: its script's rows, none where it
    // could not be copied or read.
    QList<ScriptRow> copyExampleRows();
    // The rows written as an .xlsx beside the project, the project opened
    // and the workbook converted, hooked or analysed (F10): the copy's
    // path, "" where that did not come about.
    QString convertWorkbook(const QList<ScriptRow> &rows, bool hook);
    // The start-page dialog as F5's page question opens it, given file with
    // "更改" and then left: the script path it showed at the end.
    QString changeInTheHookDialog(const QString &file);

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_folder;
    QString m_answerFile;
    QStringList m_messages;
    BoxAnswerer m_boxes;
};

void TestScriptReading::init()
{
    qRegisterMetaType<GenerationResult>();
    QVERIFY(m_fixture.start());
    m_frame = m_fixture.frame.get();
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
    m_tutoring = m_frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
    m_generate = m_frame->findChild<CGenerateController *>();
    QVERIFY(m_tutoring && m_generate);
    m_messages.clear();
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
    m_tutoring->m_showMessage = [this](const QString &text, unsigned, const QString &) {
        m_messages << text;
        return IDOK;
    };
    // F5 is confirmed, its other questions (the example's quiz type) are
    // answered no, and a message that tells of a failure is kept. The
    // clock, adapter and cipher type are fixed, so two runs of one script
    // give the same bytes.
    m_generate->m_ask = [this](const QString &text, unsigned type, const QString &) {
        if ((type & 0xF) != MB_YESNO) {
            m_messages << text;
            return IDOK;
        }
        return text.startsWith(QStringLiteral("生成书本(路径")) ? IDYES : IDNO;
    };
    m_generate->m_open = [](const QString &) { return true; };
    m_generate->m_adjustSnapshot = [](GenerationSnapshot &snapshot) {
        snapshot.now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        snapshot.adapterAddress = QByteArray(6, '\x11');
        snapshot.pickCipherType = [] { return 12; };
    };
}

void TestScriptReading::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestScriptReading::openProject()
{
    return m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true)
        && g_projectOpen && m_frame->m_scriptList->GetItemCount() > 0;
}

// The last job may have posted its end before its worker is idle; F5 and
// F10 are refused until then.
bool TestScriptReading::workerIdle()
{
    return QTest::qWaitFor(
        [this] { return !m_frame->Worker()->IsRunning(); }, QuorvelTest::kWaitLimitMs);
}

// F10 as the author gives it, waiting for the worker's rows to reach the
// frame.
QList<ScriptRow> TestScriptReading::copyExampleRows()
{
    m_folder = m_fixture.copyDemo();
    CScriptList example;
    if (m_folder.isEmpty()
        || example.LoadScriptFile(m_folder + QStringLiteral("script/demo.script")) <= 0)
        return {};
    return example.Rows();
}

QString TestScriptReading::convertWorkbook(const QList<ScriptRow> &rows, bool hook)
{
    const QString file = scriptkinds::Write(
        m_fixture.projects->path() + QStringLiteral("/book"), QStringLiteral("xlsx"), rows);
    if (file.isEmpty() || !openProject())
        return QString();
    if (hook) {
        // Hooked into a project that has a script, the copy takes its name.
        m_frame->m_goToPage = [](int, int) {};
        m_tutoring->HookScript(file, 1, true, false);
        return m_folder + QStringLiteral("script/demo.script");
    }
    m_frame->m_scriptList->DeleteAllItems();
    m_answerFile = file;
    return analyse() ? m_folder + QStringLiteral("script/book.script") : QString();
}

bool TestScriptReading::analyse()
{
    if (!workerIdle())
        return false;
    QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
    if (!m_frame->SendCommand(Cmd::AnalyseScript))
        return false;
    if (finished.isEmpty() && !finished.wait(QuorvelTest::kWaitLimitMs))
        return false;
    return finished.first().first().toBool();
}

Made TestScriptReading::generate()
{
    Made made;
    QSignalSpy generated(m_generate, &CGenerateController::bookGenerated);
    if (!workerIdle())
        return made;
    QSignalSpy started(m_frame->Worker(), &CWorker::started);
    if (!m_frame->SendCommand(Cmd::GenerateBook) || (started.isEmpty() && generated.isEmpty()))
        return made;
    if (generated.isEmpty() && !generated.wait(120000))
        return made;
    const auto result = generated.first().first().value<GenerationResult>();
    if (result.outcome != GenerationResult::Succeeded)
        return made;
    QFile book(result.bookPath);
    if (book.open(QIODevice::ReadOnly))
        made.book = book.readAll();
    QFile log(BuildLogPath(m_folder, g_bookInfo.title()));
    if (log.open(QIODevice::ReadOnly))
        made.log = QString::fromUtf8(log.readAll());
    return made;
}

void TestScriptReading::everyWayInMakesOneBook_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : scriptkinds::Kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

void TestScriptReading::everyWayInMakesOneBook()
{
    QFETCH(QString, kind);
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    CScriptList example;
    QVERIFY(example.LoadScriptFile(m_folder + QStringLiteral("script/demo.script")) > 0);
    const QList<ScriptRow> rows = oddRows(example.Rows());
    QVERIFY(!rows.isEmpty());

    // The book of each way in, the project's opening first.
    QList<QPair<QString, Made>> made;
    QString file;
    if (kind == u"script") {
        // The project's own script: opened then F5, and F10 on it then F5.
        file = scriptkinds::Write(m_folder + QStringLiteral("script/demo"), kind, rows);
        QVERIFY(!file.isEmpty());
        QVERIFY(openProject());
        made.append({ QStringLiteral("opened"), generate() });
        QVERIFY(analyse());
        made.append({ QStringLiteral("analysed"), generate() });
    } else {
        // A workbook reaches F5 through the analysis, which keeps a .script
        // copy in the project; opening the project again reads the copy.
        file = scriptkinds::Write(m_fixture.projects->path() + QStringLiteral("/book"), kind, rows);
        QVERIFY(!file.isEmpty());
        m_answerFile = file;
        QVERIFY(openProject());
        m_frame->m_scriptList->DeleteAllItems();
        QVERIFY(analyse());
        const QString copy = m_folder + QStringLiteral("script/book.script");
        QCOMPARE(m_frame->m_strScriptPath, copy);
        // The copy holds the rows as read.
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        const QString copiedText = cp936::decode(copied.readAll());
        QVERIFY(copiedText.contains(QStringLiteral("\tcat,bird\t")));
        QVERIFY(copiedText.contains(QStringLiteral("\tapple.png,apple.png\t")));
        const Made analysed = generate();
        QVERIFY(openProject());
        QCOMPARE(m_frame->m_strScriptPath, copy);
        made.append({ QStringLiteral("opened"), generate() });
        made.append({ QStringLiteral("analysed"), analysed });
    }
    // Hooking the file to the first pages reads it as the analysis does.
    m_frame->m_goToPage = [](int, int) {};
    m_tutoring->HookScript(file, 1, true, false);
    made.append({ QStringLiteral("hooked"), generate() });

    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    const Made &opened = made.first().second;
    for (const auto &[way, book] : made) {
        QVERIFY2(!book.book.isEmpty() && !book.log.isEmpty(), qPrintable(way));
        // Every file the cells name is there: no log tells of one missing.
        QVERIFY2(!book.log.contains(QStringLiteral("不存在")),
            qPrintable(
                way + u'\n' + book.log.split(u'\n').filter(QStringLiteral("不存在")).join(u'\n')));
        QCOMPARE(book.log.split(u'\n'), opened.log.split(u'\n'));
        QVERIFY2(book.book == opened.book, qPrintable(way));
    }
}

// A workbook whose cells a .script line cannot hold as they are (a line
// break, characters outside GBK), hooked or analysed: the list shows the
// rows of the copy the conversion wrote, so F5 makes the book that F5 makes
// after the project is opened again, and the author is told once which
// rows the copy changed.
void TestScriptReading::convertedWorkbookIsItsCopy_data()
{
    QTest::addColumn<bool>("hook");
    QTest::newRow("hooked") << true;
    QTest::newRow("analysed") << false;
}

void TestScriptReading::convertedWorkbookIsItsCopy()
{
    QFETCH(bool, hook);
    QList<ScriptRow> rows = copyExampleRows();
    QVERIFY(!rows.isEmpty());
    int foreign = -1;
    int broken = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].cells[SCRIPT_COL_TEXT] == u"Hello!")
            foreign = i;
        else if (rows[i].cells[SCRIPT_COL_TEXT] == u"bird")
            broken = i;
    }
    QVERIFY(foreign >= 0 && broken >= 0);
    rows[foreign].cells[SCRIPT_COL_TEXT] = QStringLiteral("Señor 한국 😀");
    rows[broken].cells[SCRIPT_COL_TEXT] = QStringLiteral("two\nlines");
    const QString copy = convertWorkbook(rows, hook);
    QVERIFY(!copy.isEmpty());
    QCOMPARE(m_frame->m_strScriptPath, copy);
    const QStringList shown = rowTexts(m_frame->m_scriptList->Rows());
    QCOMPARE(
        m_frame->m_scriptList->GetItemText(foreign, SCRIPT_COL_TEXT), QStringLiteral("Se?or ?? ?"));
    QCOMPARE(
        m_frame->m_scriptList->GetItemText(broken, SCRIPT_COL_TEXT), QStringLiteral("two lines"));
    // One box, in the writer's words, a line per change.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().split(QStringLiteral("<br>")).mid(1),
        QStringList({ QStringLiteral("脚本第%1行有GBK编码以外的字符，已写为?").arg(foreign + 1),
            QStringLiteral("脚本第%1行第3列的制表符或换行已换成空格").arg(broken + 1) }));
    // The list knows the copy it shows: coming back to the window does not
    // offer to reload the copy as a change made elsewhere.
    m_boxes.texts.clear();
    Q_EMIT m_frame->frameActivated();
    QCOMPARE(m_boxes.texts, QStringList());
    const Made converted = generate();
    QVERIFY(!converted.book.isEmpty() && !converted.log.isEmpty());

    QVERIFY(openProject());
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QCOMPARE(rowTexts(m_frame->m_scriptList->Rows()), shown);
    const Made reopened = generate();
    QCOMPARE(converted.log.split(u'\n'), reopened.log.split(u'\n'));
    QVERIFY(converted.book == reopened.book);
    // Neither F5 nor the opening tells of the changes again.
    QCOMPARE(m_messages.size(), 1);
}

// A workbook cell the reader cannot read reads as empty: hooked or analysed,
// the author hears of it once, in the box that tells what the copy holds
// otherwise than the workbook.
void TestScriptReading::unreadCellIsToldWithTheCopy_data()
{
    convertedWorkbookIsItsCopy_data();
}

void TestScriptReading::unreadCellIsToldWithTheCopy()
{
    QFETCH(bool, hook);
    QList<ScriptRow> rows = copyExampleRows();
    QVERIFY(rows.size() > 4);
    rows[3].cells[SCRIPT_COL_TEXT] = QStringLiteral("=s9");
    rows[4].cells[SCRIPT_COL_TEXT] = QStringLiteral("two\nlines");
    QVERIFY(!convertWorkbook(rows, hook).isEmpty());
    QCOMPARE(m_frame->m_scriptList->GetItemText(3, SCRIPT_COL_TEXT), QString());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().split(QStringLiteral("<br>")).mid(1),
        QStringList({ QStringLiteral("工作表&quot;script&quot;中有1个单元格无法读取,"
                                     "已作为空单元格(第一个在第4行第C列)"),
            QStringLiteral("脚本第5行第3列的制表符或换行已换成空格") }));
}

QString TestScriptReading::changeInTheHookDialog(const QString &file)
{
    m_boxes.SetAnswering(false);
    const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
    QObject call;
    QString shown;
    ChangeScriptInHookDialog(&call, file, &shown, [](QDialog *hook) { hook->reject(); });
    int page = 0;
    m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
        m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    return shown;
}

// A script hooked, analysed (F10) or chosen with "更改" whose .script copy
// cannot be made, for it has no rows or the copy's file is read-only: one
// box names the file and why; the list, the current script, the book record
// and the status stay as they were, no page opens, and F5 makes the
// project's own book.
void TestScriptReading::failedCopyChangesNothing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("noRows");
    QTest::addColumn<QString>("why");
    QTest::newRow("hooked, no rows") << "hook" << true << QStringLiteral("没有数据");
    QTest::newRow("hooked, the copy read-only") << "hook" << false << QStringLiteral("只读");
    QTest::newRow("analysed, no rows") << "F10" << true << QStringLiteral("没有数据");
    QTest::newRow("更改, the copy read-only") << "change" << false << QStringLiteral("只读");
}

void TestScriptReading::failedCopyChangesNothing()
{
    QFETCH(QString, way);
    QFETCH(bool, noRows);
    QFETCH(QString, why);
    QList<ScriptRow> rows = copyExampleRows();
    QVERIFY(!rows.isEmpty());
    QVERIFY(openProject());
    const Made own = generate();
    QVERIFY(!own.book.isEmpty());
    const QString script = m_folder + QStringLiteral("script/demo.script");
    QString chosen;
    if (noRows) {
        chosen = m_fixture.projects->path() + QStringLiteral("/empty.script");
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        const int bird = rowOfText(rows, QStringLiteral("bird"));
        QVERIFY(bird >= 0);
        rows[bird].cells[SCRIPT_COL_TEXT] = QStringLiteral("not in the project");
        chosen = scriptkinds::Write(
            m_fixture.projects->path() + QStringLiteral("/book"), QStringLiteral("xlsx"), rows);
        QVERIFY(!chosen.isEmpty());
        // The copy takes the name of the project's script, read-only here.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::ReadGroup));
    }
    // F10 asks for the file to analyse when the list is empty.
    if (way == u"F10")
        m_frame->m_scriptList->DeleteAllItems();
    const QStringList listBefore = rowTexts(m_frame->m_scriptList->Rows());
    const QString pathBefore = m_frame->m_strScriptPath;
    const QString recordBefore = g_bookInfo.scriptPath();
    const QString statusBefore = m_frame->StatusText(Indicator::Message);
    const QByteArray projectBefore = fileBytes(g_projectFile);
    const QByteArray scriptBefore = fileBytes(script);
    QList<int> opened;
    m_frame->m_goToPage = [&opened](int left, int) { opened << left; };

    if (way == u"hook") {
        m_tutoring->HookScript(chosen, 1, true, false);
    } else if (way == u"F10") {
        m_answerFile = chosen;
        QVERIFY(!analyse());
    } else {
        QCOMPARE(changeInTheHookDialog(chosen), recordBefore);
    }
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(chosen) && m_messages.first().contains(why),
        qPrintable(m_messages.first()));
    QCOMPARE(rowTexts(m_frame->m_scriptList->Rows()), listBefore);
    QCOMPARE(m_frame->m_strScriptPath, pathBefore);
    QCOMPARE(g_bookInfo.scriptPath(), recordBefore);
    QCOMPARE(m_frame->StatusText(Indicator::Message), statusBefore);
    QVERIFY(fileBytes(g_projectFile) == projectBefore);
    QVERIFY(fileBytes(script) == scriptBefore);
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("script/empty.script")));
    QCOMPARE(opened, QList<int>());
    if (way != u"F10") {
        const Made after = generate();
        QVERIFY(!after.book.isEmpty());
        QVERIFY(after.book == own.book);
    }
}

// A text cell longer than the book holds is cut as the book is made: the
// build log names it, as a warning that the end counts, and the book is the
// one the cell's first 4,095 bytes make.
void TestScriptReading::cutCellIsNamedInTheBuildLog()
{
    QList<ScriptRow> rows = copyExampleRows();
    const int bird = rowOfText(rows, QStringLiteral("bird"));
    QVERIFY(bird >= 0);
    const auto made = [&](int bytes) {
        rows[bird].cells[SCRIPT_COL_TEXT] = QString(bytes, u'b');
        if (scriptkinds::Write(
                m_folder + QStringLiteral("script/demo"), QStringLiteral("script"), rows)
                .isEmpty()
            || !openProject())
            return Made();
        return generate();
    };
    const Made cut = made(5000);
    const QString named = QStringLiteral("警告:点读脚本第 %1 行第 3 列有 5000 字节，超过书本能存的 "
                                         "4095 字节，书本中只有它的前 4095 字节；请把它分成几行")
                              .arg(bird + 1);
    QCOMPARE(cut.log.count(named), 1);
    QVERIFY2(m_frame->StatusText(Indicator::Message)
                 .endsWith(QStringLiteral("书本日志中记录了0个错误、1个警告")),
        qPrintable(m_frame->StatusText(Indicator::Message)));
    const Made whole = made(4095);
    QVERIFY(!whole.book.isEmpty());
    QVERIFY2(!whole.log.contains(QStringLiteral("警告")), qPrintable(whole.log));
    QVERIFY(cut.book == whole.book);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

QTEST_MAIN(TestScriptReading)
#include "tst_scriptreading.moc"
