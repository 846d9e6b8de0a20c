// One script, one book: a script whose voice, picture, video and attribute
// cells hold spaces and full-width separators makes the same book and the
// same build log whether it reaches F5 through the analysis (F10) or by
// opening the project, from a .script, an .xls or an .xlsx, on a real frame;
// a converted workbook whose cells its .script copy cannot hold as they are
// shows, and makes, what the copy holds; a script that fails to come in,
// whichever way and however it fails, changes nothing, and a text cell the
// book holds only the start of is named in the build log.

#include "helper_filebytes.h"
#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_nonfiles.h"
#include "helper_scriptframe.h"
#include "helper_whenshown.h"
#include "platform/helper_ordinaryuser.h"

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
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

// What a folder holds, an entry a line: its name and its bytes, where it
// leads or what kind it is.
QStringList folderState(const QString &folder)
{
    QStringList state;
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        const unsigned type = TypeAt(path);
        QString what = QString::number(type, 8);
        if (type == S_IFLNK)
            what = QStringLiteral("-> ") + info.symLinkTarget();
        else if (type == S_IFREG)
            what = QString::fromLatin1(
                QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1).toHex());
        state << info.fileName() + u' ' + what;
    }
    state.sort();
    return state;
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
    void failedWayInChangesNothing_data();
    void failedWayInChangesNothing();
    void cutCellIsNamedInTheBuildLog();
    void ownFolderScriptIsRecorded_data();
    void ownFolderScriptIsRecorded();

private:
    bool openProject();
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
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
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
    return scriptframe::Analyse(*m_frame, *m_tutoring);
}

Made TestScriptReading::generate()
{
    Made made;
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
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
        QStringList({ QStringLiteral("工作表&quot;script&quot;中有1个单元格无法读取，"
                                     "已作为空单元格(第一个在第4行第C列)"),
            QStringLiteral("脚本第5行第3列的制表符或换行已换成空格") }));
}

QString TestScriptReading::changeInTheHookDialog(const QString &file)
{
    m_boxes.SetAnswering(false);
    const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
    // An empty file answer is the author's Cancel in the file dialog.
    if (!file.isEmpty())
        return scriptframe::ChangeInHookDialog(*m_frame, file);
    QObject call;
    QString shown;
    WhenShown(
        &call, [] { return qobject_cast<QFileDialog *>(ActiveModal()); },
        [](QWidget *window) { QMetaObject::invokeMethod(window, "reject"); });
    WhenShown(
        &call, [] { return qobject_cast<CHookPageDlg *>(ActiveModal()); },
        [&shown](QWidget *hook) {
            hook->findChild<QPushButton *>(QStringLiteral("button1029"))->click();
            shown = hook->findChild<QLineEdit *>(QStringLiteral("edit1028"))->text();
            static_cast<QDialog *>(hook)->reject();
        });
    int page = 0;
    m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
        m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    return shown;
}

// Every way a script comes in (hooked, analysed with F10, chosen with
// "更改"), failing every way it can: Cancel; a script with no data (0 bytes
// or one blank line, outside the project or in its own script folder); a
// workbook without a "script" sheet; a UTF-8 script; a copy that cannot be
// made (its file read-only, a folder, a named pipe, a link to nowhere
// outside); a project file that cannot be written (an ordinary user's
// project folder without write permission). At most one box, which names
// the file and says that nothing changed; the list, the current script,
// the book record, the status, the project file and the script folder
// (the copy and what it would replace) stay as they were, no page opens,
// and F5 makes the project's own book before and after a reopening.
void TestScriptReading::failedWayInChangesNothing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("why"); // in the box; "" for no box at all
    const QString noData = QStringLiteral("没有数据");
    const QString unwritable = QStringLiteral("写入工程文件出错");
    const QStringList ways { "hook", "F10", "change" };
    for (const QString &way : ways) {
        const auto row = [&way](const char *failure, const QString &why) {
            QTest::addRow("%s, %s", qPrintable(way), failure) << way << QString(failure) << why;
        };
        row("cancel", QString());
        row("outside, 0 bytes", noData);
        row("outside, one blank line", noData);
        row("script folder, 0 bytes", noData);
        row("workbook without a script sheet", QStringLiteral("script"));
        row("utf-8", QStringLiteral("UTF-8"));
        row("copy read-only", QStringLiteral("只读"));
        row("project folder not writable", unwritable);
    }
    // F10 names its copy after the workbook, so the copy's place may be
    // anything without the project's own script going.
    const auto f10 = [](const char *failure, const QString &why) {
        QTest::addRow("F10, %s", failure) << QStringLiteral("F10") << QString(failure) << why;
    };
    f10("copy a folder", QStringLiteral("文件夹"));
    f10("copy a named pipe", QStringLiteral("管道"));
    f10("copy a link to nowhere outside", QStringLiteral("工程文件夹"));
}

void TestScriptReading::failedWayInChangesNothing()
{
    QFETCH(QString, way);
    QFETCH(QString, failure);
    QFETCH(QString, why);
    QList<ScriptRow> rows = copyExampleRows();
    QVERIFY(!rows.isEmpty());
    QVERIFY(openProject());
    const Made own = generate();
    QVERIFY(!own.book.isEmpty());
    const QString scriptFolder = m_folder + QStringLiteral("script/");
    const QString outside = m_fixture.projects->path() + u'/';
    // A script that reads, unlike the project's own: a workbook where a
    // copy is made, a .script where "更改" takes it as it is.
    const int bird = rowOfText(rows, QStringLiteral("bird"));
    QVERIFY(bird >= 0);
    rows[bird].cells[SCRIPT_COL_TEXT] = QStringLiteral("not in the project");
    const bool copied = failure.startsWith(u"copy") || failure == u"project folder not writable";
    const QString kind = way == u"change" && !failure.startsWith(u"copy") ? "script" : "xlsx";
    QString chosen;
    if (failure == u"outside, 0 bytes") {
        chosen = outside + QStringLiteral("empty.script");
        QVERIFY(writeAll(chosen, QByteArray()));
    } else if (failure == u"outside, one blank line") {
        chosen = outside + QStringLiteral("blank.script");
        QVERIFY(writeAll(chosen, "\r\n"));
    } else if (failure == u"script folder, 0 bytes") {
        chosen = scriptFolder + QStringLiteral("empty.script");
        QVERIFY(writeAll(chosen, QByteArray()));
    } else if (failure == u"workbook without a script sheet") {
        chosen = outside + QStringLiteral("book.xlsx");
        QVERIFY(
            tutorworkbook::Write(chosen, { { "page", "", "", "p1" } }, QStringLiteral("sheet1")));
    } else if (failure == u"utf-8") {
        chosen = outside + QStringLiteral("book.script");
        const QByteArray gbk = readAll(scriptFolder + QStringLiteral("demo.script"));
        QVERIFY(cp936::decode(gbk).toUtf8() != gbk);
        QVERIFY(writeAll(chosen, cp936::decode(gbk).toUtf8()));
    } else if (copied) {
        chosen = scriptkinds::Write(outside + QStringLiteral("book"), kind, rows);
        QVERIFY(!chosen.isEmpty());
    }
    // Hooking and "更改" name the copy after the project's script, F10
    // after the workbook.
    const QString copy = scriptFolder + (way == u"F10" ? "book.script" : "demo.script");
    bool made = true;
    if (failure == u"copy read-only") {
        made = (QFile::exists(copy) || writeAll(copy, "the author's"))
            && QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup);
    } else if (failure == u"copy a folder") {
        made = QDir().mkpath(copy);
    } else if (failure == u"copy a named pipe") {
        made = MakeNonFile(NonFile::Fifo, copy);
    } else if (failure == u"copy a link to nowhere outside") {
        made = QFile::link(outside + QStringLiteral("gone.script"), copy);
    }
    QVERIFY2(made, strerror(errno));
    // F10 analyses the current script while the list shows rows; only an
    // empty list makes it ask for a file.
    if (way == u"F10" && chosen.isEmpty())
        m_frame->m_scriptList->DeleteAllItems();
    else if (way == u"F10")
        m_frame->m_strScriptPath = chosen;

    const QStringList listBefore = rowTexts(m_frame->m_scriptList->Rows());
    const QString pathBefore = m_frame->m_strScriptPath;
    const QString recordBefore = g_bookInfo.scriptPath();
    const QString statusBefore = m_frame->StatusText(Indicator::Message);
    const QByteArray projectBefore = readAll(g_projectFile);
    const QStringList folderBefore = folderState(scriptFolder);
    // What the way in changed of what the program holds, and its boxes,
    // apart by a character no text holds.
    const QChar kApart(0x1E);
    const auto wayIn = [&]() -> QString {
        QList<int> opened;
        m_frame->m_goToPage = [&opened](int left, int) { opened << left; };
        if (way == u"hook" && chosen.isEmpty()) {
            m_answerFile = chosen;
            m_tutoring->OnHookScript();
        } else if (way == u"hook") {
            m_tutoring->HookScript(chosen, 1, true, false);
        } else if (way == u"F10") {
            m_answerFile = chosen;
            if (!chosen.isEmpty() && analyse())
                return QStringLiteral("F10 took the script");
            if (chosen.isEmpty()
                && (!scriptframe::WorkerIdle(*m_frame)
                    || !m_frame->SendCommand(Cmd::AnalyseScript)))
                return QStringLiteral("F10 not given");
        } else if (changeInTheHookDialog(chosen) != recordBefore) {
            return QStringLiteral("the dialog shows another script");
        }
        QStringList changed;
        if (rowTexts(m_frame->m_scriptList->Rows()) != listBefore)
            changed << QStringLiteral("list");
        if (m_frame->m_strScriptPath != pathBefore)
            changed << QStringLiteral("path");
        if (g_bookInfo.scriptPath() != recordBefore)
            changed << QStringLiteral("record");
        if (m_frame->StatusText(Indicator::Message) != statusBefore)
            changed << QStringLiteral("status");
        if (!opened.isEmpty())
            changed << QStringLiteral("page");
        return (changed + m_messages).join(kApart);
    };
    QString outcome;
    if (failure == u"project folder not writable") {
        // The script folder stays the author's to write.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
        QVERIFY(GiveToOrdinaryUser(outside));
        QVERIFY(QFile::setPermissions(m_folder, readOnly));
        // The child has only the thread that forks it: F5's worker, still
        // ending when its book was told, would never end there, and F10
        // would wait for it in vain.
        QVERIFY(scriptframe::WorkerIdle(*m_frame));
        outcome = RunAsOrdinaryUser(wayIn);
        QVERIFY(QFile::setPermissions(m_folder, readOnly | QFile::WriteOwner));
    } else {
        outcome = wayIn();
    }
    const QStringList said = outcome.split(kApart, Qt::SkipEmptyParts);
    if (why.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
    } else {
        QVERIFY2(said.size() == 1, qPrintable(said.join(u'\n')));
        QVERIFY2(said.first().contains(chosen) || failure == u"project folder not writable",
            qPrintable(said.first()));
        QVERIFY2(said.first().contains(why)
                && said.first().endsWith(QStringLiteral("点读脚本列表和书本记录都没有改变。")),
            qPrintable(said.first()));
    }
    QVERIFY(readAll(g_projectFile) == projectBefore);
    QCOMPARE(folderState(scriptFolder), folderBefore);
    // F5 makes the project's own book, and so it does after a reopening.
    if (!listBefore.isEmpty()) {
        const Made after = generate();
        QVERIFY(after.book == own.book);
    }
    QVERIFY(openProject());
    QCOMPARE(g_bookInfo.scriptPath(), m_folder + QStringLiteral("script/demo.script"));
    const Made reopened = generate();
    QVERIFY(reopened.book == own.book);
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

// Another .script of the project's own script folder, hooked or analysed,
// is taken as it stands (no copy is made of it), and the book record follows
// it: F5 makes the same book before and after the project is opened again.
void TestScriptReading::ownFolderScriptIsRecorded_data()
{
    QTest::addColumn<bool>("hook");
    QTest::newRow("挂钩") << true;
    QTest::newRow("F10") << false;
}

void TestScriptReading::ownFolderScriptIsRecorded()
{
    QFETCH(bool, hook);
    const QList<ScriptRow> rows = oddRows(copyExampleRows());
    QVERIFY(!rows.isEmpty());
    const QString other = scriptkinds::Write(
        m_folder + QStringLiteral("script/other"), QStringLiteral("script"), rows);
    QVERIFY(!other.isEmpty());
    QVERIFY(openProject());
    const Made example = generate();
    QVERIFY(!example.book.isEmpty());
    if (hook) {
        m_frame->m_goToPage = [](int, int) {};
        m_tutoring->HookScript(other, 1, true, false);
    } else {
        m_frame->m_scriptList->DeleteAllItems();
        m_answerFile = other;
        QVERIFY(analyse());
    }
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(m_frame->m_strScriptPath, other);
    QCOMPARE(g_bookInfo.scriptPath(), other);
    BookInfo stored;
    QString storedScript, source, error;
    QVERIFY2(ProjectFile(m_folder + QStringLiteral("demo.zuz"))
                 .ReadBookInfo(&stored, &storedScript, &source, &error),
        qPrintable(error));
    QCOMPARE(stored.scriptPath(), other);
    const Made hooked = generate();
    QVERIFY(!hooked.book.isEmpty());
    QVERIFY(hooked.book != example.book);
    QVERIFY(openProject());
    QCOMPARE(m_frame->m_strScriptPath, other);
    const Made reopened = generate();
    QVERIFY(reopened.book == hooked.book);
}

QTEST_MAIN(TestScriptReading)
#include "tst_scriptreading.moc"
