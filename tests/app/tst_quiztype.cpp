// The whole book's quiz type: the quiz rows of the script and the book
// record in the project file change together, and only when a row changed.

#include "app/quiztype.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/helper_scriptrows.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestQuizType : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void setsRowsAndRecord_data();
    void setsRowsAndRecord();
    void unchangedRowsLeaveRecord();
    void recordWriteFailure();
    void scriptSaveFailure();

private:
    QString attr(int row) const { return m_script.GetItemText(row, SCRIPT_COL_ATTR); }
    int storedQuizType() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    CScriptList m_script;
    QString m_projectFile;
    QString m_scriptPath;
};

void TestQuizType::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_projectFile = m_dir->filePath(QStringLiteral("book.zuz"));
    m_scriptPath = m_dir->filePath(QStringLiteral("book.script"));
    CScriptList rows;
    fillScript(rows,
        { "page|||1", "1||text|wod", "quiz|||1", "1||q1", "2||q2|screen", "3||q3|spd", "page|||2",
            "1||x|sen" });
    QVERIFY(rows.SaveScriptFile(m_scriptPath));
    QVERIFY(m_script.LoadScriptFile(m_scriptPath) > 0);
    BookInfo info;
    info.nQuizType = 0;
    QVERIFY(ProjectFile(m_projectFile).WriteBookInfo(info));
}

int TestQuizType::storedQuizType() const
{
    BookInfo stored;
    QString error;
    if (!ProjectFile(m_projectFile).ReadNewBookInfo(&stored, &error))
        return -1;
    return stored.nQuizType;
}

void TestQuizType::setsRowsAndRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("quizType");
    QTest::addColumn<QStringList>("quizAttrs"); // rows 3, 4, 5

    QTest::newRow("screen click") << 1 << 1 << 2 << QStringList { "screen", "screen", "spd" };
    QTest::newRow("book click") << 0 << 1 << 1 << QStringList { "", "", "spd" };
}

void TestQuizType::setsRowsAndRecord()
{
    QFETCH(int, type);
    QFETCH(int, changed);
    QFETCH(int, quizType);
    QFETCH(QStringList, quizAttrs);
    BookInfo info;
    const QuizTypeResult result = SetBookQuizType(m_script, type, m_projectFile, &info);
    QCOMPARE(result.changedRows, changed);
    QVERIFY(result.recordWritten);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(info.nQuizType, quizType);
    QCOMPARE(storedQuizType(), quizType);
    QCOMPARE((QStringList { attr(3), attr(4), attr(5) }), quizAttrs);
    // Rows outside the quiz section keep their attributes, and the script on
    // disk has the change.
    QCOMPARE(attr(1), QStringLiteral("wod"));
    QCOMPARE(attr(7), QStringLiteral("sen"));
    CScriptList reread;
    QVERIFY(reread.LoadScriptFile(m_scriptPath) > 0);
    QCOMPARE(reread.GetItemText(3, SCRIPT_COL_ATTR), quizAttrs.at(0));
    QCOMPARE(reread.GetItemText(4, SCRIPT_COL_ATTR), quizAttrs.at(1));
}

void TestQuizType::unchangedRowsLeaveRecord()
{
    BookInfo info;
    QCOMPARE(SetBookQuizType(m_script, 1, m_projectFile, &info).changedRows, 1);
    // The record is set back by hand: a second screen click changes no row
    // and so does not write the record again.
    BookInfo reset;
    QVERIFY(ProjectFile(m_projectFile).WriteBookInfo(reset));
    info.nQuizType = 0;
    const QuizTypeResult again = SetBookQuizType(m_script, 1, m_projectFile, &info);
    QCOMPARE(again.changedRows, 0);
    QVERIFY(!again.recordWritten);
    QCOMPARE(info.nQuizType, 0);
    QCOMPARE(storedQuizType(), 0);
}

void TestQuizType::recordWriteFailure()
{
    // A project file inside a "folder" that is a file cannot be written.
    QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BookInfo info;
    info.nQuizType = 0;
    const QuizTypeResult result
        = SetBookQuizType(m_script, 1, blocker.fileName() + QStringLiteral("/book.zuz"), &info);
    QCOMPARE(result.changedRows, 1);
    QVERIFY(!result.recordWritten);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(info.nQuizType, 0);
}

void TestQuizType::scriptSaveFailure()
{
    // The script's folder is gone: the rows cannot reach the disk, and the
    // record does not claim a type the script on disk does not have.
    CScriptList rows;
    fillScript(rows, { "quiz|||1", "1||q1" });
    const QString lost = m_dir->filePath(QStringLiteral("gone/book.script"));
    QDir().mkpath(m_dir->filePath(QStringLiteral("gone")));
    QVERIFY(rows.SaveScriptFile(lost));
    CScriptList script;
    QVERIFY(script.LoadScriptFile(lost) > 0);
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("gone"))).removeRecursively());
    QFile blocker(m_dir->filePath(QStringLiteral("gone")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BookInfo info;
    const QuizTypeResult result = SetBookQuizType(script, 1, m_projectFile, &info);
    QCOMPARE(result.changedRows, 1);
    QVERIFY(!result.recordWritten);
    QVERIFY(result.error.contains(lost));
    QCOMPARE(storedQuizType(), 0);
}

QTEST_GUILESS_MAIN(TestQuizType)
#include "tst_quiztype.moc"
