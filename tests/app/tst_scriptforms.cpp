// The project's script as other editors save it, on a real frame. UTF-16
// (either byte order, with its mark or without) and a file holding zero
// bytes (where the first stands is named), opened
// with the project, reloaded after an edit, analysed (F10) or hooked, are
// refused with their reason told once; nothing is built from them and
// neither the project's script nor its project file is written. A script
// whose lines end with a lone CR, or with mixed ends, makes the book the LF
// and CR LF ones make, byte for byte. A byte pair that is no GBK character
// is named once by every way the script comes in.

#include "helper_framefixture.h"
#include "helper_scriptframe.h"

#include "script/helper_scriptforms.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "helper_filebytes.h"
#include "platform/codec.h"
#include "script/reasonlines.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The script's lines ended by ends, taken in turn.
QByteArray withLineEnds(const QByteArray &script, const QList<QByteArray> &ends)
{
    QByteArray bytes;
    int line = 0;
    ForEachScriptLine(script, [&](qsizetype start, qsizetype end) {
        bytes += script.mid(start, end - start) + ends.at(line++ % ends.size());
        return true;
    });
    return bytes;
}

// The example's script (GBK, CR LF) in the form named.
QByteArray scriptInForm(const QByteArray &example, const QString &form)
{
    if (form == u"utf-16le" || form == u"utf-16be")
        return Utf16WithMark(cp936::decode(example), form == u"utf-16le");
    if (form == u"utf-16le, no mark")
        return Utf16WithMark(cp936::decode(example), true).mid(2);
    if (form == u"zero byte") {
        // A tool's slip: one zero byte in the second line's first cell.
        QByteArray bytes = example;
        return bytes.insert(bytes.indexOf('\n') + 1, '\0');
    }
    if (form == u"binary") {
        // A picture renamed: a header with zero bytes, then text.
        return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20) + example;
    }
    if (form == u"lf")
        return withLineEnds(example, { "\n" });
    if (form == u"lone cr")
        return withLineEnds(example, { "\r" });
    if (form == u"mixed")
        return withLineEnds(example, { "\n", "\r", "\r\n" });
    return example;
}

} // namespace

class TestScriptForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void refusedFormChangesNothing_data();
    void refusedFormChangesNothing();
    void lineEndsMakeOneBook();
    void unreadableBytesAreNamedOnce_data();
    void unreadableBytesAreNamedOnce();

private:
    // F5 as the author gives it: the book's bytes when one was made.
    QByteArray generate();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_folder;
    QStringList m_messages;
    BoxAnswerer m_boxes { IDYES };
};

void TestScriptForms::init()
{
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_boxes.texts.clear();
    m_frame->m_goToPage = [](int, int) {};
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
}

void TestScriptForms::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

QByteArray TestScriptForms::generate()
{
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    return result.outcome == GenerationResult::Succeeded ? readAll(result.bookPath) : QByteArray();
}

void TestScriptForms::refusedFormChangesNothing_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("way");
    for (const char *form :
        { "utf-16le", "utf-16be", "utf-16le, no mark", "binary", "zero byte" }) {
        for (const char *way : { "opening", "reload", "analysis", "hook" })
            QTest::addRow("%s, %s", form, way)
                << QString::fromLatin1(form) << QString::fromLatin1(way);
    }
}

void TestScriptForms::refusedFormChangesNothing()
{
    QFETCH(QString, form);
    QFETCH(QString, way);
    const QString script = m_folder + QStringLiteral("script/demo.script");
    const QString project = m_folder + QStringLiteral("demo.zuz");
    const QByteArray example = readAll(script);
    const QByteArray projectBytes = readAll(project);
    QVERIFY(!example.isEmpty() && !projectBytes.isEmpty());
    const QByteArray bytes = scriptInForm(example, form);
    // The project's own script saved in the form before the opening or
    // after it, or an outside one hooked.
    const QString file
        = way == u"hook" ? m_fixture.projects->path() + QStringLiteral("/book.script") : script;
    if (way == u"opening")
        QVERIFY(writeAll(file, bytes));
    QVERIFY(m_frame->Projects()->OpenProject(project, true));
    QVERIFY(g_projectOpen);
    const QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
    const QString refusal = ScriptEncodingRefusal(file, bytes);
    const bool text = form.startsWith(QStringLiteral("utf-16"));
    QVERIFY2(refusal.contains(file)
            && refusal.contains(
                text ? QStringLiteral("UTF-16编码") : QStringLiteral("不是文本文件")),
        qPrintable(refusal));
    if (form == u"zero byte")
        QVERIFY2(refusal.contains(QStringLiteral("(第2行第1列有1处)")), qPrintable(refusal));
    QVERIFY(scriptframe::WorkerIdle(*m_frame));
    if (way != u"opening") {
        QVERIFY(!rows.isEmpty());
        QVERIFY(writeAll(file, bytes));
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    }

    if (way == u"hook") {
        m_tutoring->HookScript(file, 1, true, false);
    } else if (way == u"analysis") {
        QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
        QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
        QVERIFY(!finished.isEmpty() || finished.wait(QuorvelTest::kWaitLimitMs));
        QCOMPARE(finished.first().first().toBool(), false);
    } else if (way == u"reload") {
        Q_EMIT m_frame->frameActivated();
        QTRY_COMPARE(m_boxes.texts, QStringList { CScriptList::ScriptChangedQuestion() });
    }

    if (way == u"opening" || way == u"reload") {
        // Nothing is read, the reason is kept with the list, and F5 tells
        // it, once, and makes no book.
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
        QCOMPARE(m_frame->m_scriptList->LoadError(), refusal);
        QVERIFY(generate().isEmpty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains(HtmlEscape(refusal)), qPrintable(m_messages.first()));
        QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
    } else {
        // One box with the reason, saying that nothing changed; the list and
        // the script path stay.
        QCOMPARE(m_messages,
            QStringList {
                HtmlEscape(CommandOnItsOwnLine(refusal)).replace(u'\n', QStringLiteral("<br>"))
                + QStringLiteral("<br>点读脚本列表和书本记录都没有改变。") });
        QCOMPARE(m_frame->m_scriptList->Rows().size(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY(m_frame->m_scriptList->Rows().at(i).cells == rows.at(i).cells);
        QCOMPARE(m_frame->m_strScriptPath, script);
    }
    // No copy is written over anything, the project file is as it was.
    QCOMPARE(readAll(file), bytes);
    QCOMPARE(readAll(script), way == u"hook" ? example : bytes);
    QCOMPARE(readAll(project), projectBytes);
    QCOMPARE(QDir(m_folder + QStringLiteral("script")).entryList(QDir::Files),
        QStringList { QStringLiteral("demo.script") });
}

void TestScriptForms::lineEndsMakeOneBook()
{
    // The example's script as written (CR LF), then with LF, lone CR and
    // mixed line ends, each opened with the project and built.
    const QString script = m_folder + QStringLiteral("script/demo.script");
    const QByteArray example = readAll(script);
    QVERIFY(example.contains("\r\n"));
    QByteArray first;
    for (const char *form : { "cr lf", "lf", "lone cr", "mixed" }) {
        const QByteArray bytes = scriptInForm(example, QString::fromLatin1(form));
        QVERIFY(writeAll(script, bytes));
        QVERIFY(m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true));
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), CountScriptLines(example));
        const QByteArray book = generate();
        QVERIFY2(!book.isEmpty(), qPrintable(QString::fromLatin1(form) + m_messages.join(u'\n')));
        if (first.isEmpty())
            first = book;
        QVERIFY2(book == first, form);
        QCOMPARE(readAll(script), bytes);
    }
}

// A GB18030 four-byte character in a text cell of the project's script,
// whichever way the script comes in: the cell is named once, where that way
// tells its problems (one cell, one line), and the rest of the script is
// read.
void TestScriptForms::unreadableBytesAreNamedOnce_data()
{
    QTest::addColumn<QString>("way");
    for (const char *way : { "opening", "reload", "analysis", "hook", "F5" })
        QTest::newRow(way) << QString::fromLatin1(way);
}

void TestScriptForms::unreadableBytesAreNamedOnce()
{
    QFETCH(QString, way);
    const QString project = m_folder + QStringLiteral("demo.zuz");
    const QString script = m_folder + QStringLiteral("script/demo.script");
    const QByteArray example = readAll(script);
    // "苹果" and the bytes of "𠮷" after the text of the first row that
    // has one.
    QByteArray bytes;
    int row = -1;
    int line = 0;
    ForEachScriptLine(example, [&](qsizetype start, qsizetype end) {
        QList<QByteArray> cells = example.mid(start, end - start).split('\t');
        if (row < 0 && cells.size() > SCRIPT_COL_TEXT && !cells.at(SCRIPT_COL_TEXT).isEmpty()
            && line > 0) {
            cells[SCRIPT_COL_TEXT] += cp936::encode(QStringLiteral("苹果")) + "\x95\x34\xB2\x35";
            row = line;
        }
        bytes += cells.join('\t') + "\r\n";
        ++line;
        return true;
    });
    QVERIFY(row > 0);
    const QString warning
        = UnreadableBytesWarning(row, SCRIPT_COL_TEXT, QString(2, QChar::ReplacementCharacter));
    QVERIFY(!warning.isEmpty());
    const QString file
        = way == u"hook" ? m_fixture.projects->path() + QStringLiteral("/book.script") : script;
    if (way == u"opening" || way == u"F5" || way == u"hook")
        QVERIFY(writeAll(file, bytes));
    QVERIFY(m_frame->Projects()->OpenProject(project, true));
    QVERIFY(g_projectOpen);
    QVERIFY(scriptframe::WorkerIdle(*m_frame));
    const qsizetype boxesAtOpening = m_boxes.texts.size();
    QFile monthly(MonthlyLogPath());
    const qint64 monthlyBefore = monthly.exists() ? monthly.size() : 0;

    QString told;
    if (way == u"opening") {
        told = m_boxes.texts.join(u'\n');
    } else if (way == u"reload") {
        QVERIFY(writeAll(file, bytes));
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
        Q_EMIT m_frame->frameActivated();
        QTRY_COMPARE(m_boxes.texts.mid(boxesAtOpening),
            QStringList { CScriptList::ScriptChangedQuestion() });
        QVERIFY(m_frame->StatusText(Indicator::Message).contains(warning));
        QVERIFY(monthly.open(QIODevice::ReadOnly) && monthly.seek(monthlyBefore));
        told = QString::fromUtf8(monthly.readAll());
    } else if (way == u"analysis") {
        QVERIFY(writeAll(file, bytes));
        QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
        QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
        QVERIFY(!finished.isEmpty() || finished.wait(QuorvelTest::kWaitLimitMs));
        QCOMPARE(finished.first().first().toBool(), true);
        told = m_messages.join(u'\n');
    } else if (way == u"hook") {
        m_tutoring->HookScript(file, 1, true, false);
        told = m_messages.join(u'\n');
    } else {
        const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
        QCOMPARE(result.outcome, GenerationResult::Succeeded);
        told = QString::fromUtf8(readAll(result.buildLogPath));
        QVERIFY2(told.contains(QStringLiteral("警告:") + warning), qPrintable(told));
    }
    QVERIFY2(told.count(warning) == 1, qPrintable(told));
    // Nor is the cell named again for the copy, which writes what could not
    // be read as it reads.
    QVERIFY2(!told.contains(QStringLiteral("GBK编码以外")), qPrintable(told));
    // The row holds what was read (its copy, hooked, what GBK can hold of
    // it); the rows after it are all there.
    const QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
    QCOMPARE(rows.size(), line);
    const QString unreadable
        = way == u"hook" ? QStringLiteral("??") : QString(2, QChar::ReplacementCharacter);
    QVERIFY2(rows.at(row).cells[SCRIPT_COL_TEXT].endsWith(QStringLiteral("苹果") + unreadable),
        qPrintable(rows.at(row).cells[SCRIPT_COL_TEXT]));
}

QTEST_MAIN(TestScriptForms)
#include "tst_scriptforms.moc"
