// GBK scripts of traditional Chinese on a real frame: the example's
// Chinese cells set to a traditional word whose GBK bytes are well-formed
// UTF-8 of other letters open as GBK and make their book, and the GBK copy
// the program writes of a workbook reads as GBK at the next opening too.

#include "helper_framefixture.h"
#include "helper_scriptframe.h"
#include "script/helper_scriptkinds.h"

#include "app/appstate.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/projectcontroller.h"
#include "app/widgets/tutorcontroller.h"
#include "helper_filebytes.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QTest>

class TestTraditionalScript : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void traditionalCellsOpenAsGbk_data();
    void traditionalCellsOpenAsGbk();
    void ownCopyOpensAsGbk();

private:
    // The example's rows with every cell holding Chinese set to word.
    QList<ScriptRow> rowsWith(const QString &word);
    bool openProject();
    bool generated();

    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    CTutorController *m_tutoring = nullptr;
    CGenerateController *m_generate = nullptr;
    QString m_folder;
    QString m_script;
    QStringList m_messages;
    BoxAnswerer m_boxes { IDYES };
};

void TestTraditionalScript::init()
{
    QVERIFY(scriptframe::Start(m_fixture, m_frame, m_tutoring, m_generate, m_messages));
    m_frame->m_goToPage = [](int, int) {};
    m_folder = m_fixture.copyDemo();
    QVERIFY(!m_folder.isEmpty());
    m_script = m_folder + QStringLiteral("script/demo.script");
}

void TestTraditionalScript::cleanup()
{
    m_fixture.stop();
    m_frame = nullptr;
}

QList<ScriptRow> TestTraditionalScript::rowsWith(const QString &word)
{
    CScriptList list;
    if (list.LoadScriptFile(m_script) <= 0)
        return {};
    QList<ScriptRow> rows = list.Rows();
    for (ScriptRow &row : rows) {
        for (int column = 0; column < SCRIPT_COL_LINE; ++column) {
            QString &cell = row.cells[size_t(column)];
            if (cell.toLatin1() != cell.toUtf8())
                cell = word;
        }
    }
    return rows;
}

bool TestTraditionalScript::openProject()
{
    return scriptframe::WorkerIdle(*m_frame)
        && m_frame->Projects()->OpenProject(m_folder + QStringLiteral("demo.zuz"), true)
        && g_projectOpen;
}

bool TestTraditionalScript::generated()
{
    const GenerationResult result = scriptframe::Generate(*m_frame, *m_generate);
    return result.outcome == GenerationResult::Succeeded && QFileInfo(result.bookPath).size() > 0;
}

void TestTraditionalScript::traditionalCellsOpenAsGbk_data()
{
    QTest::addColumn<QString>("word");
    // Armenian, Syriac, and Latin and Greek letters with no Latin word
    // around them, read as UTF-8.
    QTest::newRow("請") << QStringLiteral("請");
    QTest::newRow("車") << QStringLiteral("車");
    QTest::newRow("全螢幕模式") << QStringLiteral("全螢幕模式");
}

void TestTraditionalScript::traditionalCellsOpenAsGbk()
{
    QFETCH(QString, word);
    const QList<ScriptRow> rows = rowsWith(word);
    QVERIFY(!rows.isEmpty());
    CScriptList written;
    written.SetRows(rows);
    const QByteArray gbk = written.SaveScriptData();
    QVERIFY(gbk.contains(cp936::encode(word)));
    // Well-formed UTF-8 throughout: nothing but what they decode to tells.
    QVERIFY(cp936::brokenUtf8Places(gbk).isEmpty());
    QVERIFY(writeAll(m_script, gbk));

    QVERIFY(openProject());
    QCOMPARE(m_frame->m_scriptList->LoadError(), QString());
    QCOMPARE(m_frame->m_scriptList->SaveScriptData(), gbk);
    QCOMPARE(m_frame->m_scriptList->GetItemText(3, SCRIPT_COL_TEXT), word);
    QVERIFY2(generated(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(readAll(m_script), gbk);
}

// A workbook whose only Chinese is "車", hooked: the program writes its GBK
// copy and reads it as what it wrote; the next opening cannot tell who
// wrote the file, and reads it as GBK all the same.
void TestTraditionalScript::ownCopyOpensAsGbk()
{
    QVERIFY(openProject());
    const QString word = QStringLiteral("車");
    const QString workbook
        = scriptkinds::Write(m_fixture.projects->path() + QStringLiteral("/book"),
            QStringLiteral("xlsx"), rowsWith(word));
    QVERIFY(!workbook.isEmpty());
    m_tutoring->HookScript(workbook, 1, true, false);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    const QByteArray copy = readAll(m_script);
    QVERIFY(copy.contains(cp936::encode(word)));

    QVERIFY(openProject());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(m_frame->m_scriptList->LoadError(), QString());
    QCOMPARE(m_frame->m_scriptList->GetItemText(3, SCRIPT_COL_TEXT), word);
    QVERIFY2(generated(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(readAll(m_script), copy);
}

QTEST_MAIN(TestTraditionalScript)
#include "tst_traditionalscript.moc"
