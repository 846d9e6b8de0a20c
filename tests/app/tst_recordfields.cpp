// A text the book record cannot hold whole is refused, never stored cut or
// with a character replaced: a script path too long for the project file or
// with a character it cannot hold, taken in by 挂钩, F10 or "更改" on a real
// frame, gives one box naming the path and why and changes nothing, so F5
// makes the project's own book before and after a reopening; the book
// wizard refuses such a title, publisher, ISBN, about text, company name,
// password or script before anything of it reaches the record.

#include "helper_filebytes.h"
#include "helper_framefixture.h"
#include "helper_hookdialog.h"
#include "helper_longfolder.h"
#include "helper_nonfiles.h"
#include "helper_scriptframe.h"
#include "helper_whenshown.h"

#include "script/helper_scriptkinds.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/bookinfostep1.h"
#include "app/widgets/bookinfostep2.h"
#include "app/widgets/booksheet.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "bookgen/bookgenerator.h"
#include "platform/programfolder.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// What a folder holds, an entry a line: its name and its bytes, or what
// kind it is.
QStringList folderState(const QString &folder)
{
    QStringList state;
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const unsigned type = TypeAt(path);
        const QString what = type == S_IFREG
            ? QString::fromLatin1(
                QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1).toHex())
            : QString::number(type, 8);
        state << QFileInfo(path).fileName() + u' ' + what;
    }
    state.sort();
    return state;
}

QStringList rowTexts(const QList<ScriptRow> &rows)
{
    QStringList texts;
    for (const ScriptRow &row : rows)
        texts << QStringList(row.cells.begin(), row.cells.end()).join(u'|');
    return texts;
}

// The text of the QMessageBox that comes up while call runs, closed with
// OK; "" when none came.
QString boxDuring(const std::function<void()> &call)
{
    QObject context;
    QString text;
    WhenShown(
        &context, [] { return qobject_cast<QMessageBox *>(ActiveModal()); },
        [&text](QWidget *window) {
            auto *box = static_cast<QMessageBox *>(window);
            text = box->text();
            box->accept();
        });
    call();
    return text;
}

} // namespace

class TestRecordFields : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void scriptPathTheRecordCannotHoldIsRefused_data();
    void scriptPathTheRecordCannotHoldIsRefused();
    void wizardRefusesATextTheRecordCannotHold_data();
    void wizardRefusesATextTheRecordCannotHold();

private:
    bool openProject();
    bool analyse();
    QByteArray generate();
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

void TestRecordFields::init()
{
    if (QString(QTest::currentTestFunction()).startsWith(u"wizard"))
        return;
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_tutoring->m_askOpenFile = [this](const QString &, const QString &) { return m_answerFile; };
}

void TestRecordFields::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

bool TestRecordFields::openProject()
{
    return m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true)
        && g_projectOpen && m_frame->m_scriptList->GetItemCount() > 0;
}

bool TestRecordFields::analyse()
{
    return scriptframe::Analyse(*m_frame, *m_tutoring);
}

QByteArray TestRecordFields::generate()
{
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    if (result.outcome != GenerationResult::Succeeded)
        return QByteArray();
    return readAll(result.bookPath);
}

QString TestRecordFields::changeInTheHookDialog(const QString &file)
{
    m_boxes.SetAnswering(false);
    const auto answering = qScopeGuard([this] { m_boxes.SetAnswering(true); });
    return scriptframe::ChangeInHookDialog(*m_frame, file);
}

// The project in a folder of 424 bytes; a script of its own script folder
// whose path takes 539 bytes, of which the record holds 519, and one named
// with a character code page 936 lacks, hooked, analysed (F10) or chosen
// with "更改"; F10 also on a workbook from outside whose .script copy would
// have such a path. One box names the path and why; the list, the current
// script, the record, the status, the project file and the script folder
// stay as they were, and F5 makes the project's own book, before and after
// a reopening.
void TestRecordFields::scriptPathTheRecordCannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("name"); // the script's name, or the workbook's
    QTest::addColumn<QString>("why");
    const QString tooLong = QStringLiteral("脚本路径太长(539字节)，工程文件中最多只能保存519字节");
    const QString lacking = QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\"");
    const QString longName = QString(101, u'o');
    for (const char *way : { "hook", "F10", "change" }) {
        QTest::addRow("%s, too long", way)
            << way << longName + QStringLiteral(".script") << tooLong;
        QTest::addRow("%s, ö", way) << way << QStringLiteral("otherö.script") << lacking;
    }
    QTest::newRow("F10, workbook, too long")
        << "F10" << longName + QStringLiteral(".xlsx") << tooLong;
    QTest::newRow("F10, workbook, ö") << "F10" << QStringLiteral("otherö.xlsx") << lacking;
}

void TestRecordFields::scriptPathTheRecordCannotHoldIsRefused()
{
    QFETCH(QString, way);
    QFETCH(QString, name);
    QFETCH(QString, why);
    m_folder = folderOfBytes(m_fixture.projects->path(), 424);
    QCOMPARE(m_folder.toUtf8().size(), 424);
    QVERIFY(CopyDemoProject(m_folder));
    const QString scriptFolder = m_folder + QStringLiteral("script/");
    CScriptList example;
    QVERIFY(example.LoadScriptFile(scriptFolder + QStringLiteral("demo.script")) > 0);
    QList<ScriptRow> rows = example.Rows();
    QVERIFY(openProject());
    const QByteArray own = generate();
    QVERIFY(!own.isEmpty());

    // A script that reads and makes another book, were it taken.
    for (ScriptRow &row : rows) {
        if (row.cells[SCRIPT_COL_TEXT] == u"bird")
            row.cells[SCRIPT_COL_TEXT] = QStringLiteral("not the project's");
    }
    const bool workbook = name.endsWith(u".xlsx");
    const QString base = (workbook ? m_fixture.projects->path() + u'/' : scriptFolder)
        + QFileInfo(name).completeBaseName();
    const QString chosen = scriptkinds::Write(base, QFileInfo(name).suffix(), rows);
    QVERIFY(!chosen.isEmpty());
    // The path the record would have been given.
    const QString recorded
        = workbook ? scriptFolder + QFileInfo(name).completeBaseName() + ".script" : chosen;
    if (!name.contains(u'ö'))
        QCOMPARE(recorded.toUtf8().size(), 539);
    // F10 analyses the current script while the list shows rows.
    if (way == u"F10")
        m_frame->m_strScriptPath = chosen;

    const QStringList listBefore = rowTexts(m_frame->m_scriptList->Rows());
    const QString pathBefore = m_frame->m_strScriptPath;
    const QString recordBefore = g_bookInfo.scriptPath();
    const QString statusBefore = m_frame->StatusText(Indicator::Message);
    const QByteArray projectBefore = readAll(g_projectFile);
    const QStringList folderBefore = folderState(scriptFolder);
    QList<int> opened;
    m_frame->m_goToPage = [&opened](int left, int) { opened << left; };
    if (way == u"hook")
        m_tutoring->HookScript(chosen, 1, true, false);
    else if (way == u"F10")
        QVERIFY(!analyse());
    else
        QCOMPARE(changeInTheHookDialog(chosen), recordBefore);

    QVERIFY2(m_messages.size() == 1, qPrintable(m_messages.join(u'\n')));
    const QString said = QTextDocumentFragment::fromHtml(m_messages.first()).toPlainText();
    QVERIFY2(said.contains(why) && said.contains(recorded)
            && said.endsWith(QStringLiteral("点读脚本列表和书本记录都没有改变。")),
        qPrintable(said));
    QCOMPARE(rowTexts(m_frame->m_scriptList->Rows()), listBefore);
    QCOMPARE(m_frame->m_strScriptPath, pathBefore);
    QCOMPARE(g_bookInfo.scriptPath(), recordBefore);
    QCOMPARE(m_frame->StatusText(Indicator::Message), statusBefore);
    QVERIFY(opened.isEmpty());
    QVERIFY(readAll(g_projectFile) == projectBefore);
    QCOMPARE(folderState(scriptFolder), folderBefore);
    QVERIFY(generate() == own);
    QVERIFY(openProject());
    QCOMPARE(g_bookInfo.scriptPath(), scriptFolder + QStringLiteral("demo.script"));
    QVERIFY(generate() == own);
    QCOMPARE(m_messages.size(), 1);
}

// Each text of the wizard that goes into the record, too long for its field
// or with a character code page 936 lacks: page 1 does not go on and says
// why, page 2 does not finish and says so in a box, and a script chosen
// with "指定" is refused with a box; the record stays as it was.
void TestRecordFields::wizardRefusesATextTheRecordCannotHold_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("control"); // object name; "" for "指定"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    const QString zhong(1, QChar(0x4E2D));
    const auto row = [](const char *name, int page, const char *control, const QString &text,
                         const QString &why) {
        QTest::newRow(name) << page << QString::fromLatin1(control) << text << why;
    };
    row("title too long", 0, "1064", zhong.repeated(64),
        QStringLiteral("书名太长(128字节)，工程文件中最多只能保存127字节:\n") + zhong.repeated(64));
    row("publisher too long", 0, "1065", zhong.repeated(128),
        QStringLiteral("出版社名太长(256字节)，工程文件中最多只能保存255字节"));
    row("publisher with ö", 0, "1065", QStringLiteral("Verlag ö"),
        QStringLiteral("出版社名含有工程文件无法保存的字符\"ö\":\nVerlag ö"));
    row("isbn too long", 0, "1068", zhong.repeated(16),
        QStringLiteral("ISBN太长(32字节)，工程文件中最多只能保存31字节"));
    row("isbn with ö", 0, "1068", QStringLiteral("978-ö"),
        QStringLiteral("ISBN含有工程文件无法保存的字符\"ö\""));
    row("about too long", 0, "1080", zhong.repeated(506),
        QStringLiteral("关于书本太长(1012字节)，工程文件中最多只能保存1011字节"));
    // ü is a character of the code page (pinyin), ö is not.
    row("about with ö", 0, "1080", QStringLiteral("über schön"),
        QStringLiteral("关于书本含有工程文件无法保存的字符\"ö\""));
    row("script too long", 0, "", u'/' + QString(519, u'o'),
        QStringLiteral("脚本路径太长(520字节)，工程文件中最多只能保存519字节:\n/ooo"));
    row("script with ö", 0, "", QStringLiteral("/books/otherö.script"),
        QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\":\n/books/otherö.script"));
    row("company too long", 1, "1092", zhong.repeated(8),
        QStringLiteral("公司名太长(16字节)，工程文件中最多只能保存15字节"));
    row("company with ö", 1, "1092", QStringLiteral("Lötd"),
        QStringLiteral("公司名含有工程文件无法保存的字符\"ö\""));
    row("password too long", 1, "1211", zhong.repeated(19),
        QStringLiteral("密码太长(38字节)，工程文件中最多只能保存36字节"));
    row("password with ö", 1, "1211", QStringLiteral("pö"),
        QStringLiteral("密码含有工程文件无法保存的字符\"ö\""));
}

void TestRecordFields::wizardRefusesATextTheRecordCannotHold()
{
    QFETCH(int, page);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, why);
    // The boxes are this test's to answer.
    m_boxes.SetAnswering(false);
    QTemporaryDir dir;
    QVERIFY(SeedProgramFolder(dir.path()));
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = dir.path() + u'/';
    CBookSheet sheet(&buffer);
    sheet.show();
    CBookInfoStep1 *step1 = sheet.step1();
    step1->findChild<QLineEdit *>(QStringLiteral("1065"))->setText(QStringLiteral("出版社"));
    step1->findChild<QLineEdit *>(QStringLiteral("1069"))->setText(QStringLiteral("96"));
    QVERIFY(sheet.button(QWizard::NextButton)->isEnabled());
    if (page == 1) {
        sheet.next();
        QCOMPARE(sheet.currentId(), 1);
    }
    const QByteArray before = buffer.info.toBytes();
    const auto type = [&] {
        QWidget *edit = sheet.currentPage()->findChild<QWidget *>(control);
        QVERIFY(edit);
        if (auto *line = qobject_cast<QLineEdit *>(edit))
            line->setText(text);
        else
            static_cast<QPlainTextEdit *>(edit)->setPlainText(text);
    };

    if (control.isEmpty()) {
        // "指定" on a file the record cannot name.
        QLineEdit *script = step1->findChild<QLineEdit *>(QStringLiteral("1028"));
        bool taken = true;
        const QString box = boxDuring([&] { taken = step1->SetScriptPath(text); });
        QVERIFY(!taken);
        QVERIFY2(box.contains(why) && box.contains(text), qPrintable(box));
        QCOMPARE(script->text(), QString());
        QVERIFY(sheet.button(QWizard::NextButton)->isEnabled());
    } else if (page == 0) {
        type();
        QVERIFY(!sheet.button(QWizard::NextButton)->isEnabled());
        const QString problem = step1->findChild<QLabel *>(QStringLiteral("problem"))->text();
        QVERIFY2(problem.startsWith(why), qPrintable(problem));
        // Next given all the same (its key) is refused with a box.
        const QString box = boxDuring([&] { sheet.next(); });
        QCOMPARE(box, problem);
        QCOMPARE(sheet.currentId(), 0);
    } else {
        type();
        QVERIFY(sheet.button(QWizard::FinishButton)->isEnabled());
        const QString box = boxDuring([&] { sheet.button(QWizard::FinishButton)->click(); });
        QVERIFY2(box.startsWith(why), qPrintable(box));
        // A password is shown nowhere.
        if (control == u"1211")
            QVERIFY(!box.contains(text));
        QCOMPARE(sheet.currentId(), 1);
        QVERIFY(sheet.isVisible());
    }
    QVERIFY(buffer.info.toBytes() == before);
    QCOMPARE(buffer.info.nState, 0);
}

QTEST_MAIN(TestRecordFields)
#include "tst_recordfields.moc"
