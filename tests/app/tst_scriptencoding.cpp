// A script saved as UTF-8 (as text editors save by default; with phonetics
// alone, two-byte characters only; with a byte of another encoding pasted
// in) on a real frame: opened with its project, reloaded after an edit, analysed (F10) or hooked,
// it is refused with its reason, nothing is made from it (F5 makes no book)
// and no file is written over; a GBK script that happens to be well-formed
// UTF-8 opens and makes its book. A script outside the project that the
// opening would copy in is read first, and one in another form is refused
// before anything is written.

#include "helper_framefixture.h"
#include "helper_scriptframe.h"
#include "script/helper_scriptforms.h"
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
#include "helper_filebytes.h"
#include "helper_whenshown.h"
#include "platform/codec.h"
#include "script/reasonlines.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kMark("\xEF\xBB\xBF");

// The GBK script in the form named: UTF-8, with its mark or without; UTF-8
// with phonetics in place of its Chinese (two-byte sequences only); UTF-8
// with one Latin-1 byte pasted in, the first "apple" become "H\xE9llo".
QByteArray inForm(const QByteArray &gbk, const QString &form)
{
    const QString text = cp936::decode(gbk);
    if (form == u"mark")
        return kMark + text.toUtf8();
    if (form == u"phonetics")
        return QString(text)
            .replace(QString::fromUtf8("一学"), QString::fromUtf8("/ˈæpəl/"))
            .toUtf8();
    QByteArray utf8 = text.toUtf8();
    if (form == u"latin-1 byte")
        utf8.replace(utf8.indexOf("apple"), 5, "H\xE9llo");
    return utf8;
}

} // namespace

class TestScriptEncoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void projectScriptByEncoding_data();
    void projectScriptByEncoding();
    void utf8ScriptChangesNothing_data();
    void utf8ScriptChangesNothing();
    void ownCopyReadsAsWritten_data();
    void ownCopyReadsAsWritten();
    void outsideScriptIsReadBeforeItIsCopied_data();
    void outsideScriptIsReadBeforeItIsCopied();
    void pageDialogTellsWhyInOneSentence_data();
    void pageDialogTellsWhyInOneSentence();

private:
    // The example copied as the project, its Chinese cells all "一学": a
    // GBK script that is well-formed UTF-8 throughout. Its bytes, empty when
    // it could not be made.
    QByteArray makeProject();
    // F5 as the author gives it: the book's path when one was made.
    QString generate();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_folder;
    QString m_script;
    QString m_answerFile;
    QStringList m_messages;
    BoxAnswerer m_boxes { IDYES };
};

void TestScriptEncoding::init()
{
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_boxes.texts.clear();
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
    m_frame->m_goToPage = [](int, int) {};
}

void TestScriptEncoding::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

QByteArray TestScriptEncoding::makeProject()
{
    m_folder = m_fixture.copyDemo();
    m_script = m_folder + QStringLiteral("script/demo.script");
    CScriptList list;
    if (m_folder.isEmpty() || list.LoadScriptFile(m_script) <= 0)
        return QByteArray();
    int changed = 0;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        for (int column = 0; column < SCRIPT_COL_LINE; ++column) {
            const QString cell = list.GetItemText(row, column);
            if (cell.toLatin1() != cell.toUtf8()) {
                list.SetItemText(row, column, QString::fromUtf8("一学"));
                ++changed;
            }
        }
    }
    const QByteArray bytes = list.SaveScriptData();
    return changed > 0 && writeAll(m_script, bytes) ? bytes : QByteArray();
}

QString TestScriptEncoding::generate()
{
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    return result.outcome == GenerationResult::Succeeded ? result.bookPath : QString();
}

void TestScriptEncoding::projectScriptByEncoding_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("gbk, valid utf-8 by chance") << "gbk";
    QTest::newRow("utf-8") << "utf-8";
    QTest::newRow("utf-8 with its mark") << "mark";
    QTest::newRow("utf-8 phonetics, two-byte sequences only") << "phonetics";
    QTest::newRow("utf-8 with a latin-1 byte pasted in") << "latin-1 byte";
}

void TestScriptEncoding::projectScriptByEncoding()
{
    QFETCH(QString, form);
    const QByteArray gbk = makeProject();
    QVERIFY(!gbk.isEmpty());
    QVERIFY(!cp936::decode(gbk).contains(QChar::ReplacementCharacter));
    QCOMPARE(QString::fromUtf8(gbk).toUtf8(), gbk);
    const QByteArray bytes = form == u"gbk" ? gbk : inForm(gbk, form);
    QVERIFY(writeAll(m_script, bytes));

    QVERIFY(m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true));
    QVERIFY(g_projectOpen);
    QCOMPARE(m_frame->m_strScriptPath, m_script);
    if (form == u"gbk") {
        // Read as GBK, byte for byte.
        QCOMPARE(m_frame->m_scriptList->SaveScriptData(), gbk);
        QCOMPARE(m_frame->m_scriptList->GetItemText(3, SCRIPT_COL_TEXT), QString::fromUtf8("一学"));
        const QString made = generate();
        QVERIFY2(!made.isEmpty() && QFileInfo(made).size() > 0, qPrintable(m_messages.join(u'\n')));
        QCOMPARE(readAll(m_script), bytes);
        return;
    }
    // The list is empty and keeps why, which the start-page dialog shows
    // for its missing pages; the monthly log has it.
    const QString refusal = ScriptEncodingRefusal(m_script, bytes);
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
    QCOMPARE(m_frame->m_scriptList->LoadError(), refusal);
    QVERIFY(QString::fromUtf8(readAll(MonthlyLogPath())).contains(refusal));
    // F5 is refused with the reason, and no book is made.
    QVERIFY(generate().isEmpty());
    QVERIFY2(!m_messages.isEmpty() && m_messages.last().contains(HtmlEscape(refusal)),
        qPrintable(m_messages.join(u'\n')));
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
    QCOMPARE(readAll(m_script), bytes);
}

void TestScriptEncoding::utf8ScriptChangesNothing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("form");
    const QString mark = QStringLiteral("mark");
    QTest::newRow("hooked from outside") << QStringLiteral("hook") << mark;
    QTest::newRow("analysed (F10) after an edit")
        << QStringLiteral("analysis") << QStringLiteral("utf-8");
    QTest::newRow("reloaded after an edit") << QStringLiteral("reload") << mark;
    for (const char *form : { "phonetics", "latin-1 byte" }) {
        QTest::addRow("%s, hooked from outside", form) << "hook" << form;
        QTest::addRow("%s, analysed (F10) after an edit", form) << "analysis" << form;
        QTest::addRow("%s, reloaded after an edit", form) << "reload" << form;
    }
}

void TestScriptEncoding::utf8ScriptChangesNothing()
{
    QFETCH(QString, way);
    QFETCH(QString, form);
    const QByteArray gbk = makeProject();
    QVERIFY(!gbk.isEmpty());
    QVERIFY(m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true));
    const QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
    QVERIFY(!rows.isEmpty());
    const QByteArray utf8 = inForm(gbk, form);
    // The project's own script edited and saved as UTF-8, or an outside one.
    const QString file
        = way == u"hook" ? m_fixture.projects->path() + QStringLiteral("/book.script") : m_script;
    QVERIFY(writeAll(file, utf8));
    if (file == m_script) {
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    }
    const QString refusal = ScriptEncodingRefusal(file, utf8);
    QVERIFY(!refusal.isEmpty());
    QVERIFY(scriptframe::WorkerIdle(*m_frame));

    if (way == u"hook") {
        m_tutoring->HookScript(file, 1, true, false);
    } else if (way == u"analysis") {
        QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
        QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
        QVERIFY(!finished.isEmpty() || finished.wait(QuorvelTest::kWaitLimitMs));
        QCOMPARE(finished.first().first().toBool(), false);
    } else {
        Q_EMIT m_frame->frameActivated();
        QTRY_COMPARE(m_boxes.texts, QStringList { CScriptList::ScriptChangedQuestion() });
    }

    if (way == u"reload") {
        // The file taken back is refused as at the opening.
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
        QCOMPARE(m_frame->StatusText(Indicator::Message), refusal);
        QVERIFY(QString::fromUtf8(readAll(MonthlyLogPath())).contains(refusal));
        QVERIFY(generate().isEmpty());
        QVERIFY2(m_messages.size() == 1 && m_messages.first().contains(HtmlEscape(refusal)),
            qPrintable(m_messages.join(u'\n')));
        QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
    } else {
        // One box with the reason, which the monthly log keeps too; the
        // list and the script path stay.
        QCOMPARE(m_messages,
            QStringList {
                HtmlEscape(CommandOnItsOwnLine(refusal)).replace(u'\n', QStringLiteral("<br>"))
                + QStringLiteral("<br>点读脚本列表和书本记录都没有改变。") });
        QVERIFY(QString::fromUtf8(readAll(MonthlyLogPath())).contains(refusal));
        QCOMPARE(m_frame->m_scriptList->Rows().size(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY(m_frame->m_scriptList->Rows().at(i).cells == rows.at(i).cells);
        QCOMPARE(m_frame->m_strScriptPath, m_script);
        QVERIFY(!m_frame->StatusText(Indicator::Message).contains(QStringLiteral("完成")));
    }
    // No copy is written over anything: the project's script folder holds
    // what it held, the file what it held.
    QCOMPARE(readAll(file), utf8);
    if (file != m_script)
        QCOMPARE(readAll(m_script), gbk);
    QCOMPARE(QDir(m_folder + QStringLiteral("script")).entryList(QDir::Files),
        QStringList { QStringLiteral("demo.script") });
}

void TestScriptEncoding::ownCopyReadsAsWritten_data()
{
    QTest::addColumn<bool>("hook");
    QTest::newRow("hooked") << true;
    QTest::newRow("analysed (F10)") << false;
}

// A workbook whose Chinese is all "涓颁腑": its GBK bytes (e4b8b0 e4b8ad)
// are well-formed UTF-8 for other characters. Hooked or analysed, the copy
// the program writes in GBK is read back as GBK: no box, the list holds
// the workbook's text, the record names the copy and F5 makes its book.
void TestScriptEncoding::ownCopyReadsAsWritten()
{
    QFETCH(bool, hook);
    QVERIFY(!makeProject().isEmpty());
    QVERIFY(m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true));
    QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
    const QString text = QString::fromUtf8("涓颁腑");
    for (ScriptRow &row : rows) {
        for (QString &cell : row.cells) {
            if (cell == QString::fromUtf8("一学"))
                cell = text;
        }
    }
    CScriptList written;
    written.SetRows(rows);
    const QByteArray gbk = written.SaveScriptData();
    QVERIFY(gbk.contains("\xE4\xB8\xB0\xE4\xB8\xAD"));
    QVERIFY(!ScriptEncodingRefusal(m_script, gbk).isEmpty());
    const QString workbook = scriptkinds::Write(
        m_fixture.projects->path() + QStringLiteral("/book"), QStringLiteral("xlsx"), rows);
    QVERIFY(!workbook.isEmpty());

    QString copy = m_script;
    if (hook) {
        m_tutoring->HookScript(workbook, 1, true, false);
    } else {
        copy = m_folder + QStringLiteral("script/book.script");
        m_frame->m_scriptList->DeleteAllItems();
        m_answerFile = workbook;
        QVERIFY(scriptframe::WorkerIdle(*m_frame));
        QSignalSpy finished(m_tutoring, &CTutorController::analysisFinished);
        QVERIFY(m_frame->SendCommand(Cmd::AnalyseScript));
        QVERIFY(!finished.isEmpty() || finished.wait(QuorvelTest::kWaitLimitMs));
    }
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(readAll(copy), gbk);
    QCOMPARE(m_frame->m_strScriptPath, copy);
    QCOMPARE(g_bookInfo.scriptPath(), copy);
    QCOMPARE(m_frame->m_scriptList->GetItemText(3, SCRIPT_COL_TEXT), text);
    QVERIFY(!generate().isEmpty());
}

void TestScriptEncoding::outsideScriptIsReadBeforeItIsCopied_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("gbk, copied") << "gbk";
    QTest::newRow("utf-16le with its mark") << "utf-16 mark";
    QTest::newRow("utf-16le without a mark") << "utf-16";
    QTest::newRow("utf-8") << "utf-8";
    QTest::newRow("gbk with a zero byte") << "zero";
}

// The record names a script outside the project (hooked with 更改 from
// there); the file is saved again in another form before the project is
// opened. The opening, which would ask whether to copy it into the project,
// reads it first: one that cannot be taken is refused in one box, with
// neither the project's own script nor the record written; a GBK one is
// copied once the author agrees.
void TestScriptEncoding::outsideScriptIsReadBeforeItIsCopied()
{
    QFETCH(QString, form);
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    m_script = m_folder + QStringLiteral("script/demo.script");
    const QString project = m_folder + QStringLiteral("demo.zuz");
    const QByteArray example = readAll(m_script);
    QVERIFY(!example.isEmpty());
    // Of the same name as the project's own: a copy must not replace it.
    const QString outside = m_fixture.projects->path() + QStringLiteral("/elsewhere/demo.script");
    QVERIFY(QDir().mkpath(QFileInfo(outside).path()));
    QByteArray bytes = example;
    if (form == u"utf-16 mark" || form == u"utf-16") {
        bytes = Utf16WithMark(cp936::decode(example), true);
        if (form == u"utf-16")
            bytes.remove(0, 2);
    } else if (form == u"utf-8") {
        bytes = cp936::decode(example).toUtf8();
    } else if (form == u"zero") {
        bytes.insert(bytes.indexOf('\n') + 3, '\0');
    }
    if (form == u"gbk")
        bytes.replace("apple", "Apple");
    QVERIFY(writeAll(outside, bytes));
    BookInfo info;
    QString error;
    QVERIFY2(ProjectFile(project).ReadBookInfo(&info, nullptr, nullptr, &error), qPrintable(error));
    info.setScriptPath(outside);
    QVERIFY(ProjectFile(project).WriteBookInfo(info, &error));
    const QByteArray record = readAll(project);

    QVERIFY(m_frame->Projects()->OpenProject(project, true));
    QVERIFY(g_projectOpen);
    QVERIFY(!m_boxes.texts.isEmpty());
    QCOMPARE(readAll(outside), bytes);
    if (form == u"gbk") {
        // Copied beside the project's own script of that name, which
        // differs and stays: the copy takes a free name, and the record
        // names it.
        QCOMPARE(m_boxes.texts.size(), 1);
        QVERIFY2(m_boxes.texts.first().startsWith(QStringLiteral("脚本文件不在工程文件夹中")),
            qPrintable(m_boxes.texts.first()));
        const QString copy = m_folder + QStringLiteral("script/demo(2).script");
        QCOMPARE(readAll(copy), bytes);
        QCOMPARE(readAll(m_script), example);
        QCOMPARE(g_bookInfo.scriptPath(), copy);
        QVERIFY(readAll(project) != record);
        QCOMPARE(m_frame->m_scriptList->GetItemCount(), CountScriptLines(example));
        return;
    }
    const QString refusal = ScriptEncodingRefusal(outside, bytes);
    QVERIFY(!refusal.isEmpty());
    // One box, no question about a copy: the reason, and that nothing was
    // copied or recorded; the command on a line of its own.
    QCOMPARE(m_boxes.texts.size(), 1);
    QVERIFY2(m_boxes.texts.last().startsWith(CommandOnItsOwnLine(refusal))
            && m_boxes.texts.last().contains(
                QStringLiteral("脚本没有复制到工程的script文件夹，书本记录没有改变。")),
        qPrintable(m_boxes.texts.last()));
    QCOMPARE(readAll(m_script), example);
    QCOMPARE(readAll(project), record);
    QCOMPARE(QDir(m_folder + QStringLiteral("script")).entryList(QDir::Files),
        QStringList { QStringLiteral("demo.script") });
    // The project is open with the script its record names, refused as any
    // script that cannot be read is: F5 tells why and makes no book.
    QCOMPARE(g_bookInfo.scriptPath(), outside);
    QCOMPARE(m_frame->m_strScriptPath, outside);
    QCOMPARE(m_frame->m_scriptList->GetItemCount(), 0);
    QCOMPARE(m_frame->m_scriptList->LoadError(), refusal);
    QVERIFY(generate().isEmpty());
    QVERIFY2(m_messages.size() == 1 && m_messages.first().contains(HtmlEscape(refusal)),
        qPrintable(m_messages.join(u'\n')));
    QVERIFY(!QFileInfo::exists(BookFilePath(g_bookInfo, m_folder)));
}

void TestScriptEncoding::pageDialogTellsWhyInOneSentence_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    // A refusal is a sentence of its own, or ends with the command that
    // converts the file; "no page numbers" is not.
    QTest::newRow("gbk with a zero byte")
        << QByteArray("page\t\t\tp1\t\r\n1\tc0\ta\0b\t\r\n", 20) << QString();
    QTest::newRow("utf-16") << QByteArray::fromHex("fffe31000900f98cdc670d000a00") << QString();
    QTest::newRow("no page numbers")
        << QByteArray("1\tc0\tapple\t\r\n") << QStringLiteral("脚本中没有页码，");
}

// The start-page dialog of a project whose script has no page to start at
// refuses OK with why, and with what to do, in one sentence each: a
// refusal's reason, and the command that converts the file, each stand on
// a line of their own, never run on with the advice.
void TestScriptEncoding::pageDialogTellsWhyInOneSentence()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    m_script = m_folder + QStringLiteral("script/demo.script");
    QVERIFY(writeAll(m_script, bytes));
    QVERIFY(m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true));
    if (why.isEmpty()) {
        const QString unread = m_frame->m_scriptList->LoadError();
        QVERIFY2(unread.endsWith(u'。') || unread.endsWith(QStringLiteral("false; }")),
            qPrintable(unread));
        why = CommandOnItsOwnLine(unread) + u'\n';
    }
    m_boxes.SetAnswering(false);
    QString told;
    QObject looks;
    WhenShown(
        &looks, [] { return qobject_cast<CHookPageDlg *>(ActiveModal()); },
        [&told, &looks](QWidget *dialog) {
            // The box over the dialog is noted and closed, then the dialog.
            WhenShown(
                &looks,
                [dialog]() -> QWidget * {
                    QWidget *box = ActiveModal();
                    return box != dialog ? box : nullptr;
                },
                [&told, dialog](QWidget *box) {
                    told = ShownBoxText(box->findChild<QLabel *>(QStringLiteral("text")));
                    box->findChild<QPushButton *>(QStringLiteral("button1"))->click();
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                });
            dialog->findChild<QPushButton *>(QStringLiteral("button1027"))->click();
        });
    int page = 0;
    QVERIFY(!m_frame->RunHookPageDialog(kNoPage, kNoPage, 1, &page));
    QCOMPARE(told, why + QStringLiteral("请用\"更改\"指定书本相应的脚本!"));
}

QTEST_MAIN(TestScriptEncoding)
#include "tst_scriptencoding.moc"
