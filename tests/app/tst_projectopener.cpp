#include "app/projectopener.h"
#include "platform/sinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

class Answers : public ProjectOpenQuestions
{
public:
    int AskConversionKind(const QString &) override
    {
        ++conversionAsked;
        return kind;
    }
    bool AskRenamePictures() override
    {
        ++renameAsked;
        return rename;
    }
    int kind = 3;
    bool rename = true;
    int conversionAsked = 0;
    int renameAsked = 0;
};

// Cancels once the conversion has stepped a given number of times.
class CancellingProgress : public NullProgressSink
{
public:
    explicit CancellingProgress(int after)
        : remaining(after)
    { }
    void step() override
    {
        if (--remaining <= 0)
            cancelled = true;
    }
    int remaining;
};

QString fixture(const QString &name)
{
    return QStringLiteral(QUORVEL_TEST_DATA "/projects/") + name;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the old project fixture (record and old outline folders).
QString copyOldProject(const QString &folder, const QString &fileName = QStringLiteral("Old.myprj"))
{
    QDir().mkpath(folder + QStringLiteral("/myrect"));
    QDir().mkpath(folder + QStringLiteral("/myrect_test"));
    QFile::copy(fixture(QStringLiteral("old/Old.myprj")), folder + u'/' + fileName);
    QFile::copy(fixture(QStringLiteral("old/myrect/p001.rct")),
        folder + QStringLiteral("/myrect/p001.rct"));
    QFile::copy(fixture(QStringLiteral("old/myrect_test/p002.rct")),
        folder + QStringLiteral("/myrect_test/p002.rct"));
    return folder + u'/' + fileName;
}

} // namespace

class TestProjectOpener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensNewProject_data();
    void opensNewProject();
    void failedReadGivesErrorOnly();
    void convertsOldProject();
    void declinedConversionTouchesNothing();
    void conversionNeverOverwrites();
    void cancelStopsConversion();
    void outlineRecordLayout();
    void renamePagePictures_data();
    void renamePagePictures();
    void renameKeepsTakenNames();
    void scriptMovesIntoProject();
    void movedProjectFindsItsScript();
};

void TestProjectOpener::opensNewProject_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("readState");
    QTest::addColumn<int>("kind");
    QTest::newRow("zuz with state") << "Book.zuz" << true << 3;
    QTest::newRow("uvprj without state") << "Book.uvprj" << false << 2;
    QTest::newRow("upper case") << "Book.UVPRJ" << true << 2;
}

void TestProjectOpener::opensNewProject()
{
    QFETCH(QString, fileName);
    QFETCH(bool, readState);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result
        = ProjectOpener::OpenProject({ path, readState }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(answers.conversionAsked, 0);
    QCOMPARE(result.projectKind, kind);
    QCOMPARE(result.projectFile, path);
    QCOMPARE(result.projectFolder, dir.path() + u'/');
    QCOMPARE(result.bookInfo.nDevice, qint16(kind));
    QCOMPARE(result.bookInfo.nTotalPages, 96);
    QCOMPARE(result.stateRead, readState);
    if (readState) {
        QCOMPARE(result.state.lastPage, 12);
        QCOMPARE(result.state.workMode, 1);
        QCOMPARE(result.state.shape, 2);
    }
    // The Windows script path names "script\": it is looked for in this
    // project's own script folder, and no file is copied.
    QCOMPARE(result.scriptPath, dir.path() + QStringLiteral("/script/英语.xls"));
    QVERIFY(!QFileInfo::exists(result.scriptPath));
    // The file still holds the record as it was.
    QCOMPARE(readFile(path), readFile(fixture(QStringLiteral("windows.zuz"))));
}

void TestProjectOpener::failedReadGivesErrorOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("bad_checksum.zuz")), path));
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    QVERIFY(result.error.contains(path));
    QVERIFY(result.projectFile.isEmpty());

    const ProjectOpenResult missing = ProjectOpener::OpenProject(
        { dir.filePath(QStringLiteral("gone/none.uvprj")), true }, answers, progress);
    QVERIFY(!missing.ok);
    QVERIFY(missing.error.contains(QStringLiteral("none.uvprj")));
}

void TestProjectOpener::convertsOldProject()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path(), QStringLiteral("Old.MYPRJ"));
    writeFile(dir.filePath(QStringLiteral("picture/f01.jpg")), "first page");
    writeFile(dir.filePath(QStringLiteral("picture/f02.jpg")), "page zero");
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.converted);
    QVERIFY(result.warnings.isEmpty());
    QCOMPARE(answers.conversionAsked, 1);
    QCOMPARE(answers.renameAsked, 1);
    QCOMPARE(result.projectFile, dir.filePath(QStringLiteral("Old.zuz")));
    QVERIFY(QFileInfo::exists(old)); // the old file stays
    QCOMPARE(result.projectKind, 3);
    QCOMPARE(result.bookInfo.nState, 1);
    QCOMPARE(result.bookInfo.nCreateStamp, 0);
    QCOMPARE(result.bookInfo.projectName(), QStringLiteral("旧书"));
    QCOMPARE(result.bookInfo.nPagesBeforeZero, qint16(2));
    QCOMPARE(result.scriptPath, dir.filePath(QStringLiteral("script/旧脚本.xls")));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("smallPic"))).isDir());

    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliFile/p001.oli"))).size(), 3 * 56);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliTest/p002.olit"))).size(), 4 * 56);
    // Front matter under the new rule: old f02 (page 0) is p000, f01 stays f01.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("picture/p000.jpg"))), QByteArray("page zero"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("picture/f01.jpg"))), QByteArray("first page"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("picture/f02.jpg"))));

    // Learning computer: same old project, other kind.
    QTemporaryDir second;
    Answers learning;
    learning.kind = 2;
    learning.rename = false;
    const ProjectOpenResult uv
        = ProjectOpener::OpenProject({ copyOldProject(second.path()), false }, learning, progress);
    QVERIFY2(uv.ok, qPrintable(uv.error));
    QCOMPARE(uv.projectFile, second.filePath(QStringLiteral("Old.uvprj")));
    QCOMPARE(uv.bookInfo.nDevice, qint16(2));
}

void TestProjectOpener::declinedConversionTouchesNothing()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    answers.kind = 0;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase),
        (QStringList { QStringLiteral("myrect"), QStringLiteral("myrect_test"),
            QStringLiteral("Old.myprj") }));
}

void TestProjectOpener::conversionNeverOverwrites()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    NullProgressSink progress;

    // An earlier conversion's project file is refused, not replaced.
    writeFile(dir.filePath(QStringLiteral("Old.zuz")), "mine");
    ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.error.contains(dir.filePath(QStringLiteral("Old.zuz"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Old.zuz"))), QByteArray("mine"));
    QFile::remove(dir.filePath(QStringLiteral("Old.zuz")));

    // An outline file that exists is kept and reported; the rest converts.
    writeFile(dir.filePath(QStringLiteral("oliFile/p001.oli")), "edited");
    result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("oliFile/p001.oli"))), QByteArray("edited"));
    QCOMPARE(result.warnings.size(), 1);
    QVERIFY(result.warnings.first().contains(QStringLiteral("p001.oli")));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliTest/p002.olit"))).size(), 4 * 56);
}

void TestProjectOpener::cancelStopsConversion()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    CancellingProgress progress(1);
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("oliTest/p002.olit"))));
}

void TestProjectOpener::outlineRecordLayout()
{
    QTemporaryDir dir;
    QByteArray old(32, '\0');
    const qint32 fields[] = { 0x00030007, 10, 20, 300, 400, 0x0102, 7, -9 };
    for (int i = 0; i < 8; ++i)
        qToLittleEndian(fields[i], old.data() + 4 * i);
    writeFile(dir.filePath(QStringLiteral("myrect_test/p005.rct")), old + QByteArray(4, '\x05'));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("oliTest"))));
    QString warning;
    QCOMPARE(ProjectOpener::ConvertOldOutlineFile(
                 dir.filePath(QStringLiteral("myrect_test/p005.rct")), 1, &warning),
        2);
    const QByteArray out = readFile(dir.filePath(QStringLiteral("oliTest/p005.olit")));
    QCOMPARE(out.size(), 112);
    const auto i32
        = [&](int offset) { return qFromLittleEndian<qint32>(out.constData() + offset); };
    const auto i16
        = [&](int offset) { return qFromLittleEndian<qint16>(out.constData() + offset); };
    QCOMPARE(quint32(i32(0)), 7u); // main number only
    const qint16 geometry[] = { 0, 10, 20, 300, 400, 10, 20, 300, 400, 0, 0, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 16; ++i)
        QCOMPARE(i16(4 + 2 * i), geometry[i]);
    QCOMPARE(i32(36), 2); // low byte of the side
    QCOMPARE(i32(40), 7);
    QCOMPARE(i32(44), -9);
    QCOMPARE(i32(48), 1);
    QCOMPARE(i32(52), 0);
    // The 4-byte stub became a record of its own.
    QCOMPARE(quint32(i32(56)), 0x0505u);

    QCOMPARE(ProjectOpener::ConvertOldOutlineFile(
                 dir.filePath(QStringLiteral("myrect_test/none.rct")), 1, &warning),
        -1);
    QVERIFY(warning.contains(QStringLiteral("none.rct")));
}

void TestProjectOpener::renamePagePictures_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after"); // new name of each old file, in order
    QTest::newRow("n 5") << 5 << QStringList { "f01", "f02", "f03", "f04", "f05" }
                         << QStringList { "f04", "f03", "f02", "f01", "p000" };
    QTest::newRow("n 1") << 1 << QStringList { "f01" } << QStringList { "p000" };
    QTest::newRow("gaps") << 3 << QStringList { "f01", "f03" } << QStringList { "f02", "p000" };
}

void TestProjectOpener::renamePagePictures()
{
    QFETCH(int, n);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    for (const QString &name : before)
        writeFile(dir.filePath(name + QStringLiteral(".oli")), name.toLatin1());
    QStringList warnings;
    ProjectOpener::RenamePagePictures(n, dir.path(), QStringLiteral(".oli"), &warnings);
    QVERIFY(warnings.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(readFile(dir.filePath(after[i] + QStringLiteral(".oli"))), before[i].toLatin1());
}

void TestProjectOpener::renameKeepsTakenNames()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("f01.jpg")), "f01");
    writeFile(dir.filePath(QStringLiteral("f02.jpg")), "f02");
    writeFile(dir.filePath(QStringLiteral("f02_t.jpg")), "leftover");
    QStringList warnings;
    ProjectOpener::RenamePagePictures(2, dir.path(), QStringLiteral(".jpg"), &warnings);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f01.jpg"))), QByteArray("f01"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f02.jpg"))), QByteArray("f02"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f02_t.jpg"))), QByteArray("leftover"));
}

void TestProjectOpener::scriptMovesIntoProject()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("elsewhere/脚本.xls"));
    writeFile(outside, "script v1");
    const QString path = dir.filePath(QStringLiteral("Book/Book.zuz"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Book/script"))));
    BookInfo info;
    info.setScriptPath(outside);
    QVERIFY(ProjectFile(path).WriteBookInfo(info));

    Answers answers;
    NullProgressSink progress;
    ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QString copy = dir.filePath(QStringLiteral("Book/script/脚本.xls"));
    QCOMPARE(result.scriptPath, copy);
    QCOMPARE(readFile(copy), QByteArray("script v1"));
    BookInfo stored;
    QString error;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&stored, &error));
    QCOMPARE(stored.scriptPath(), copy);

    // Opening again copies nothing: the record names the copy now.
    writeFile(outside, "script v2");
    result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(result.ok);
    QCOMPARE(readFile(copy), QByteArray("script v1"));
}

void TestProjectOpener::movedProjectFindsItsScript()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Moved/Moved.zuz"));
    writeFile(dir.filePath(QStringLiteral("Moved/script/a.xls")), "s");
    BookInfo info;
    info.setScriptPath(QStringLiteral("/old/place/Moved/script/a.xls"));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(result.ok);
    QCOMPARE(result.scriptPath, dir.filePath(QStringLiteral("Moved/script/a.xls")));
    QCOMPARE(readFile(path), before); // only the opened record changes
}

QTEST_GUILESS_MAIN(TestProjectOpener)
#include "tst_projectopener.moc"
