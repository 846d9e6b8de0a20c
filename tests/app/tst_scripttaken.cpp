// A script taken by any way in (the opening, 挂钩, F10, 更改), on a real
// frame, is taken as the opening takes it: the file watched for the reload
// question, the read's warnings told by F5, nothing of the script before; so
// F5 makes the same book and build log before and after a reopening. A
// script without data, opened or reloaded, is told as every way in tells it
// and makes no book; the tutoring script's unreadable bytes reach F5's build
// log and the monthly log.

#include "helper_filebytes.h"
#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_scriptframe.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/pagenavigator.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "platform/codec.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"

#include <QAction>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

// What one F5 left: the book's bytes and its build log.
struct Made
{
    QByteArray book;
    QString log;
};

// Bytes of a GB18030 four-byte character: two pairs that are no GBK
// character.
const QByteArray kUnreadable("\x95\x34\xB2\x35");

// The .script bytes with the text cell whose text is text changed by
// change; "" when no row has that text.
QByteArray withText(
    const QByteArray &script, const QByteArray &text, const std::function<QByteArray()> &change)
{
    QByteArray bytes;
    bool found = false;
    ForEachScriptLine(script, [&](qsizetype start, qsizetype end) {
        QList<QByteArray> cells = script.mid(start, end - start).split('\t');
        if (!found && cells.size() > SCRIPT_COL_TEXT && cells.at(SCRIPT_COL_TEXT) == text) {
            cells[SCRIPT_COL_TEXT] = change();
            found = true;
        }
        bytes += cells.join('\t') + "\r\n";
        return true;
    });
    return found ? bytes : QByteArray();
}

// The zero-based row whose text cell is text; -1 when none is.
int rowOfText(const QString &path, const QString &text)
{
    const QList<ScriptRow> rows = CScriptList::ReadScriptFile(path).rows;
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).cells[SCRIPT_COL_TEXT] == text)
            return row;
    }
    return -1;
}

// The file's modification time moved on, as an editor's save moves it.
bool touch(const QString &path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(
            QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
}

// What the monthly log gained since its size was before.
QString monthlyAdded(qint64 before)
{
    QFile log(MonthlyLogPath());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(before))
        return QString();
    return QString::fromUtf8(log.readAll());
}

qint64 monthlySize()
{
    return QFileInfo(MonthlyLogPath()).size();
}

} // namespace

class TestScriptTaken : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void takenAsTheOpeningTakesIt_data();
    void takenAsTheOpeningTakesIt();
    void scriptWithoutDataMakesNoBook_data();
    void scriptWithoutDataMakesNoBook();
    void tutoringScriptsUnreadableBytesAreTold();
    void ownSaveIsNoEditElsewhere();
    void openingLogsEachTutoringWarningOnce_data();
    void openingLogsEachTutoringWarningOnce();

private:
    bool openProject();
    Made generate();
    // The script at path taken by way; false when that way did not take it.
    bool take(const QString &way, const QString &path);
    // The questions that coming back to the program asks.
    QStringList activate();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_folder;
    QString m_answerFile;
    QStringList m_messages;
    // Yes to the reload question, as the author who saved the file answers.
    BoxAnswerer m_boxes { IDYES };
};

void TestScriptTaken::init()
{
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
    m_frame->m_goToPage = [](int, int) {};
    m_boxes.texts.clear();
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
}

void TestScriptTaken::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestScriptTaken::openProject()
{
    return scriptframe::WorkerIdle(*m_frame)
        && m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true)
        && g_projectOpen;
}

Made TestScriptTaken::generate()
{
    Made made;
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    if (result.outcome != GenerationResult::Succeeded)
        return made;
    made.book = readAll(result.bookPath);
    made.log = QString::fromUtf8(readAll(BuildLogPath(m_folder, g_bookInfo.title())));
    return made;
}

bool TestScriptTaken::take(const QString &way, const QString &path)
{
    if (!scriptframe::WorkerIdle(*m_frame))
        return false;
    if (way == u"opening") {
        const auto change = [&path](BookInfo &record) { record.setScriptPath(path); };
        QString error;
        if (!ProjectFile(g_projectFile).UpdateBookInfo(g_bookInfo, change, &error))
            return false;
        m_boxes.texts.clear();
        return openProject();
    }
    if (way == u"hook") {
        m_tutoring->HookScript(path, 1, true, false);
    } else if (way == u"F10") {
        // With rows on show F10 analyses the current script; an empty list
        // asks for the file.
        m_frame->m_scriptList->DeleteAllItems();
        m_answerFile = path;
        if (!scriptframe::Analyse(*m_frame, *m_tutoring))
            return false;
    } else {
        // 更改 in the start-page dialog, which is then left.
        m_boxes.SetAnswering(false);
        const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
        if (scriptframe::ChangeInHookDialog(*m_frame, path) != path)
            return false;
    }
    return m_frame->m_strScriptPath == path && g_bookInfo.scriptPath() == path;
}

QStringList TestScriptTaken::activate()
{
    const qsizetype before = m_boxes.texts.size();
    // The question is asked, and answered, before the activation returns.
    Q_EMIT m_frame->frameActivated();
    return m_boxes.texts.mid(before);
}

void TestScriptTaken::takenAsTheOpeningTakesIt_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("change");
    for (const char *way : { "opening", "hook", "F10", "change" }) {
        for (const char *change :
            { "old script edited", "new script edited", "recorded script edited and taken again",
                "unreadable bytes in the old script", "unreadable bytes in the new script" })
            QTest::addRow("%s, %s", way, change)
                << QString::fromLatin1(way) << QString::fromLatin1(change);
    }
}

// Each way takes another .script of the project's own script folder (or
// the recorded one again): the reload question comes for the recorded
// script alone, the list tells that script's read warnings and no other's,
// and F5's book and build log are the ones F5 makes after a reopening.
void TestScriptTaken::takenAsTheOpeningTakesIt()
{
    QFETCH(QString, way);
    QFETCH(QString, change);
    const QString old = m_folder + QStringLiteral("script/demo.script");
    const QString other = m_folder + QStringLiteral("script/other.script");
    const QByteArray example = readAll(old);
    // Another script: the example with one text changed, so that its book
    // is another.
    const QByteArray otherBytes = withText(example, "bird", [] { return QByteArray("robin"); });
    QVERIFY(!otherBytes.isEmpty());
    QVERIFY(writeAll(other, otherBytes));
    const bool again = change == u"recorded script edited and taken again";
    const QString taken = again ? old : other;
    const QString marked = change == u"unreadable bytes in the old script" ? old
        : change == u"unreadable bytes in the new script"                  ? other
                                                                           : QString();
    const int catRow = rowOfText(old, QStringLiteral("cat"));
    QVERIFY(catRow >= 0);
    const QString warning = UnreadableBytesWarning(
        catRow, SCRIPT_COL_TEXT, QStringLiteral("cat") + QString(2, QChar::ReplacementCharacter));
    if (!marked.isEmpty())
        QVERIFY(
            writeAll(marked, withText(readAll(marked), "cat", [] { return "cat" + kUnreadable; })));
    const auto edit = [](const QString &path) {
        return writeAll(
                   path, withText(readAll(path), "dog", [] { return QByteArray("edited dog"); }))
            && touch(path, 10);
    };

    QVERIFY(openProject());
    QVERIFY(scriptframe::WorkerIdle(*m_frame));
    if (again)
        QVERIFY(edit(old));
    QVERIFY(take(way, taken));
    QCOMPARE(m_frame->m_scriptList->ScriptPath(), taken);
    // The list tells the warnings of the file it shows, and of no other.
    QCOMPARE(m_frame->m_scriptList->LoadWarnings(),
        marked == taken ? QStringList { warning } : QStringList());

    if (change == u"old script edited")
        QVERIFY(edit(old));
    if (change == u"new script edited")
        QVERIFY(edit(other));
    QStringList asked = activate();
    if (change == u"new script edited") {
        QCOMPARE(asked, QStringList { CScriptList::ScriptChangedQuestion() });
        // Taken back, the file is asked about no more.
        asked = activate();
    }
    QCOMPARE(asked, QStringList());

    const Made made = generate();
    QVERIFY2(!made.book.isEmpty(), qPrintable(m_messages.join(u'\n')));
    // F5 names the unreadable cell of the script it made the book of.
    QCOMPARE(made.log.count(warning), marked == taken ? 1 : 0);
    QVERIFY(openProject());
    QCOMPARE(m_frame->m_strScriptPath, taken);
    const Made reopened = generate();
    QCOMPARE(made.log.split(u'\n'), reopened.log.split(u'\n'));
    QVERIFY(made.book == reopened.book);
}

void TestScriptTaken::scriptWithoutDataMakesNoBook_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("way");
    const QList<QPair<const char *, QByteArray>> contents {
        { "0 bytes", QByteArray() },
        { "one CR LF", "\r\n" },
        { "blank lines and empty cells", "\t\t \t\r\n\r\n\t\r\n" },
        { "page rows alone", "page\t\t\tp1\r\n" },
        { "the utf-8 mark alone", "\xEF\xBB\xBF" },
    };
    for (const auto &[name, bytes] : contents) {
        for (const char *way : { "opened", "reloaded", "hooked" })
            QTest::addRow("%s, %s", name, way) << bytes << QString::fromLatin1(way);
    }
}

// The project's script emptied, before the opening or while it is open: the
// opening (or the reload) says what every other way in says of it, and F5
// refuses it in those words, leaving the book and its map as they were.
// Hooked, such a script is refused in those words and F5 makes the book of
// the project's own script, as before.
void TestScriptTaken::scriptWithoutDataMakesNoBook()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, way);
    const QString script = m_folder + QStringLiteral("script/demo.script");
    QVERIFY(openProject());
    const Made own = generate();
    QVERIFY(!own.book.isEmpty());
    const QString book = BookFilePath(g_bookInfo, m_folder);
    const QString map = GameMapPath(g_bookInfo, m_folder);
    const QByteArray mapBefore = readAll(map);
    const bool mapThere = QFileInfo::exists(map);
    m_messages.clear();

    const qint64 logBefore = monthlySize();
    if (way == u"hooked") {
        const QString other = m_folder + QStringLiteral("script/other.script");
        QVERIFY(writeAll(other, bytes));
        m_tutoring->HookScript(other, 1, true, false);
        const QString noData = ScriptNoDataText(other);
        QVERIFY2(m_messages.size() == 1 && m_messages.first().contains(HtmlEscape(noData)),
            qPrintable(m_messages.join(u'\n')));
        QVERIFY(monthlyAdded(logBefore).contains(noData));
        QCOMPARE(m_frame->m_strScriptPath, script);
        QCOMPARE(g_bookInfo.scriptPath(), script);
        QVERIFY(generate().book == own.book);
    } else {
        QVERIFY(writeAll(script, bytes));
        if (way == u"reloaded") {
            QVERIFY(touch(script, 10));
            QCOMPARE(activate(), QStringList { CScriptList::ScriptChangedQuestion() });
        } else {
            QVERIFY(openProject());
        }
        const QString noData = ScriptNoDataText(script);
        QCOMPARE(m_frame->m_scriptList->LoadError(), noData);
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
        QVERIFY(monthlyAdded(logBefore).contains(noData));
        // The start-page dialog gives the reason for the script's missing pages.
        QVERIFY2(m_frame->Navigator()->WhyNoStartPage(1).contains(noData),
            qPrintable(m_frame->Navigator()->WhyNoStartPage(1)));

        QVERIFY(generate().book.isEmpty());
        QVERIFY2(m_messages.size() == 1 && m_messages.first().contains(HtmlEscape(noData)),
            qPrintable(m_messages.join(u'\n')));
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("书本未生成"));
    }
    QVERIFY(readAll(book) == own.book);
    QCOMPARE(QFileInfo::exists(map), mapThere);
    QVERIFY(readAll(map) == mapBefore);
}

// A tutoring .script holding bytes that are no GBK character: F8 says what
// its reading did not read as written (nothing was converted), the opening
// writes each place to the monthly log, and F5 counts each as a warning of
// its build log, from the tutoring pane's rows as from the file.
void TestScriptTaken::tutoringScriptsUnreadableBytesAreTold()
{
    const QString script = m_folder + QStringLiteral("script/demo.script");
    QByteArray bytes = readAll(script);
    bytes += cp936::encode(QStringLiteral("99\t\t1 春晓\ttutor,m1,u1,l1\t\t\t\t\t\r\n"));
    QVERIFY(writeAll(script, bytes));
    const QString tutor = m_folder + QStringLiteral("script/tutor.script");
    QVERIFY(writeAll(tutor,
        cp936::encode(QStringLiteral("&&&&春晓\t\t\tm1,u1,l1\t\r\n\t旁白\t内容")) + kUnreadable
            + "\t\r\n"));
    const QString warning = UnreadableBytesWarning(
        1, 2, QStringLiteral("内容") + QString(2, QChar::ReplacementCharacter));
    QVERIFY(openProject());

    m_answerFile = tutor;
    QVERIFY(m_frame->SendCommand(Cmd::HookTutorScript));
    QCOMPARE(g_tutorScriptPath, tutor);
    QCOMPARE(m_messages,
        QStringList { HtmlEscape(QStringLiteral("教辅脚本%1中以下内容没有按原样读入:").arg(tutor))
            + QStringLiteral("<br>") + HtmlEscape(warning) });
    m_messages.clear();

    const auto toldAtF5 = [this, &warning] {
        const Made made = generate();
        if (made.book.isEmpty())
            return false;
        return made.log.count(QStringLiteral("警告:教辅") + warning) == 1
            && m_frame->StatusText(Indicator::Message)
                   .endsWith(QStringLiteral("书本日志中记录了0个错误、1个警告"));
    };
    // F5 takes the pane's rows.
    QVERIFY2(toldAtF5(), qPrintable(m_frame->StatusText(Indicator::Message)));

    const qint64 logBefore = monthlySize();
    m_boxes.texts.clear();
    QVERIFY(openProject());
    QVERIFY2(monthlyAdded(logBefore).count(warning) == 1, qPrintable(monthlyAdded(logBefore)));
    QVERIFY2(m_boxes.texts.join(u'\n').count(warning) == 1, qPrintable(m_boxes.texts.join(u'\n')));
    QVERIFY2(toldAtF5(), qPrintable(m_frame->StatusText(Indicator::Message)));
    // The run reads the file itself when the pane shows no rows.
    m_tutoring->TutorList()->DeleteAllItems();
    QVERIFY2(toldAtF5(), qPrintable(m_frame->StatusText(Indicator::Message)));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// 解析脚本另存为 over the script the list shows: the program's own save is
// asked about as no edit made elsewhere, and F5 makes the book a reopening
// makes.
void TestScriptTaken::ownSaveIsNoEditElsewhere()
{
    const QString script = m_folder + QStringLiteral("script/demo.script");
    QVERIFY(openProject());
    m_frame->m_askSaveScriptPath = [&script](const QString &) { return script; };
    // 是 to the question whether to write over the script.
    m_frame->Action(Cmd::SaveParsedScriptAs)->trigger();
    QCOMPARE(
        m_frame->StatusText(Indicator::Message), QStringLiteral("解析脚本已保存: %1").arg(script));
    QCOMPARE(activate(), QStringList());
    const Made saved = generate();
    QVERIFY(!saved.book.isEmpty());
    QVERIFY(openProject());
    const Made reopened = generate();
    QVERIFY(saved.book == reopened.book);
}

void TestScriptTaken::openingLogsEachTutoringWarningOnce_data()
{
    QTest::addColumn<int>("cells");
    QTest::newRow("one") << 1;
    QTest::newRow("more than a box names") << 25;
}

// Each unreadable cell of the tutoring script is in the monthly log once
// after the opening, whether the opening's box names it or not.
void TestScriptTaken::openingLogsEachTutoringWarningOnce()
{
    QFETCH(int, cells);
    const QString tutor = m_folder + QStringLiteral("script/tutor.script");
    QByteArray bytes = cp936::encode(QStringLiteral("&&&&春晓\t\t\tm1,u1,l1\t\r\n"));
    QStringList warnings;
    for (int row = 1; row <= cells; ++row) {
        bytes += cp936::encode(QStringLiteral("\t旁白\t内容")) + kUnreadable + "\t\r\n";
        warnings << UnreadableBytesWarning(
            row, 2, QStringLiteral("内容") + QString(2, QChar::ReplacementCharacter));
    }
    QVERIFY(writeAll(tutor, bytes));
    QVERIFY(ProjectFile(m_folder + QStringLiteral("demo.zuz")).WriteTutorPaths(tutor, QString()));
    const qint64 logBefore = monthlySize();
    QVERIFY(openProject());
    QCOMPARE(g_tutorScriptPath, tutor);
    const QString logged = monthlyAdded(logBefore);
    for (const QString &warning : std::as_const(warnings)) {
        const QString line = QStringLiteral("教辅脚本%1:%2").arg(tutor, warning);
        QVERIFY2(logged.count(line) == 1, qPrintable(line + u'\n' + logged));
    }
}

QTEST_MAIN(TestScriptTaken)
#include "tst_scripttaken.moc"
