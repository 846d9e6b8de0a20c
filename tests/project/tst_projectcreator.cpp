/*
 * Checks which project names are accepted and what creating a project leaves on disk: a folder
 * under Prj/ with its subfolders, and a project file holding the book's record. The creation tests
 * work under a temporary program folder and read the record back through ProjectFile, so they
 * depend on its reading as well. The refusal tests then look at the disk, or at the earlier
 * record, to see that nothing was added or overwritten.
 */
#include "project/projectcreator.h"
#include "project/projectfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestProjectCreator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkFileName_data();
    void checkFileName();
    void createsFoldersAndRecord_data();
    void createsFoldersAndRecord();
    void refusesToOverwrite();
    void refusesBadNamesWithoutTouchingDisk();
    void existingFoldersAreNoError();
};

void TestProjectCreator::checkFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "NewBook" << true;
    QTest::newRow("chinese with space") << "英语 三年级" << true;
    // Two dots inside a name are harmless, since they do not make it the parent folder; only ".."
    // as a whole name climbs.
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("climb") << "../x" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("colon") << "C:x" << false;
    QTest::newRow("newline") << "a\nb" << false;
    QTest::newRow("not in code page") << "a\U0001F600" << false;
    // 84 characters of three bytes each. With an extension the name grows to 256 bytes (".zuz") or
    // 258 (".uvprj"), more than the 255 that common Linux file systems take.
    QTest::newRow("too long") << QString(84, QChar(0x4E2D)) << false; // 252 UTF-8 bytes
}

void TestProjectCreator::checkFileName()
{
    QFETCH(QString, name);
    QString error;
    QTEST(ProjectCreator::CheckFileName(name, &error), "ok");
}

void TestProjectCreator::createsFoldersAndRecord_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("extension");
    QTest::newRow("learning computer") << 2 << ".uvprj";
    QTest::newRow("point-read machine") << 3 << ".zuz";
    // A device that was not set falls back to the same extension as device 3.
    QTest::newRow("unset device") << 0 << ".zuz";
}

void TestProjectCreator::createsFoldersAndRecord()
{
    QFETCH(int, device);
    QFETCH(QString, extension);
    QTemporaryDir dir;
    // The program folder is passed with its closing slash, as "Prj/" is joined straight to it in
    // the paths expected below.
    const QString program = dir.path() + u'/';
    BookInfo info;
    info.nState = 1;
    info.nDevice = qint16(device);
    info.setProjectName(QStringLiteral("Demo"));
    info.setPassword(QStringLiteral("secret"));
    QString path, error;
    QVERIFY2(ProjectCreator::CreateProject(program, &info, &path, &error), qPrintable(error));
    QCOMPARE(path, program + QStringLiteral("Prj/Demo/Demo") + extension);
    for (const QString &sub : ProjectCreator::ProjectSubFolders())
        QVERIFY2(QFileInfo(program + QStringLiteral("Prj/Demo/") + sub).isDir(), qPrintable(sub));
    QCOMPARE(ProjectCreator::ProjectSubFolders().size(), 12);
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("Prj/Demo/names")));

    BookInfo back;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&back, &error));
    // The test never sets nCreateStamp. The stored record carries the stamp and equals info byte
    // for byte, so info itself must hold it once CreateProject returns.
    QCOMPARE(back.nCreateStamp, BookInfo::kCreateStamp);
    QCOMPARE(back.toBytes(), info.toBytes());
    QCOMPARE(back.password(), QStringLiteral("secret"));
}

void TestProjectCreator::refusesToOverwrite()
{
    QTemporaryDir dir;
    const QString program = dir.path() + u'/';
    BookInfo info;
    info.setProjectName(QStringLiteral("Demo"));
    info.nTotalPages = 10;
    QString path, error;
    QVERIFY(ProjectCreator::CreateProject(program, &info, &path, &error));
    // The device was left unset, so the file is Demo.zuz. Asking for kind 2 looks for Demo.uvprj
    // and finds nothing: the folder Prj/Demo being there does not make the name taken.
    QVERIFY(ProjectCreator::ProjectExists(program, QStringLiteral("Demo"), 3));
    QVERIFY(!ProjectCreator::ProjectExists(program, QStringLiteral("Demo"), 2));

    // Only the page count differs, so reading 10 and not 99 afterwards proves that the first
    // record survived the refused call.
    BookInfo second = info;
    second.nTotalPages = 99;
    QVERIFY(!ProjectCreator::CreateProject(program, &second, &path, &error));
    QVERIFY2(error.contains(QStringLiteral("书本已存在")), qPrintable(error));
    BookInfo back;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&back, &error));
    QCOMPARE(back.nTotalPages, 10);

    // A file where the project folder would go counts as taken too.
    QFile blocker(program + QStringLiteral("Prj/Blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(ProjectCreator::ProjectExists(program, QStringLiteral("Blocked"), 3));
}

void TestProjectCreator::refusesBadNamesWithoutTouchingDisk()
{
    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/program/");
    QVERIFY(QDir().mkpath(program));
    for (const QString &name :
        { QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("a/b"), QString() }) {
        BookInfo info;
        info.setProjectName(name);
        QString path, error;
        QVERIFY(!ProjectCreator::CreateProject(program, &info, &path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(path.isEmpty());
    }
    // Both levels are listed, so that neither a folder beside program/ nor an empty Prj/ inside it
    // goes unnoticed. The name therefore has to be checked before the first folder is made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("program") });
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestProjectCreator::existingFoldersAreNoError()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("p"));
    // Only one of the subfolders exists at first, with a file in it. The first call fills in the
    // rest, the second meets a complete set and a closing slash, and the picture must outlast
    // both.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/picture")));
    QFile kept(folder + QStringLiteral("/picture/p001.jpg"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("x");
    kept.close();
    QString error;
    QVERIFY(ProjectCreator::CreateProjectFolders(folder, &error));
    QVERIFY(ProjectCreator::CreateProjectFolders(folder + u'/', &error));
    QCOMPARE(QFileInfo(folder + QStringLiteral("/picture/p001.jpg")).size(), 1);
}

QTEST_GUILESS_MAIN(TestProjectCreator)
#include "tst_projectcreator.moc"
