// Whole runs of the generator on projects made here and on a copy of the
// example: the books read back through the test reader, come out the same
// twice, sit where the frame says; a stop or a failure leaves the previous
// book as it was and no temporary file behind.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"
#include "helper_bytesread.h"
#include "helper_filesizelimit.h"
#include "helper_otherinstance.h"
#include "platform/helper_fulldisk.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "pageview/outlinerecord.h"
#include "platform/savefile.h"
#include "project/projectfile.h"
#include "project/projectleftovers.h"
#include "script/scriptlist.h"
#include "helper_filebytes.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QDateTime kNow(QDate(2024, 6, 1), QTime(8, 30, 0));
const QByteArray kAdapter("\x00\x16\x3E\x01\x02\x03", 6);

QByteArray outlineFile(const QList<QPair<int, ShapeGeometry>> &outlines)
{
    QByteArray bytes;
    for (const auto &[number, shape] : outlines) {
        OutlineRecord record;
        record.nNumber = quint32(number);
        record.geo = shape;
        record.nSide = 1;
        record.nGridLeft = 24;
        record.nGridTop = 16;
        record.bShow = 1;
        QByteArray piece(OutlineRecord::Size, '\0');
        record.toBytes(piece.data());
        bytes += piece;
    }
    return bytes;
}

ShapeGeometry rect(int left, int top, int right, int bottom)
{
    ShapeGeometry shape;
    shape.nLeft = shape.nX1 = qint16(left);
    shape.nTop = shape.nY1 = qint16(top);
    shape.nRight = shape.nX2 = qint16(right);
    shape.nBottom = shape.nY2 = qint16(bottom);
    return shape;
}

// A small project: two pages with pictures and outlines, a script with
// texts, voices, a picture and a game outline; in a folder of its own, or in
// parent (a disk of the test's own, say).
class Project
{
public:
    explicit Project(
        int device = kProjectPointReadMachine, int course = 0, const QString &parent = QString())
    {
        folder = (parent.isEmpty() ? dir.path() : parent) + QStringLiteral("/书/");
        QDir().mkpath(folder);
        projectFile = folder
            + (device == kProjectPointReadMachine ? QStringLiteral("book.zuz")
                                                  : QStringLiteral("book.uvprj"));
        book.nState = 1;
        book.setProjectName(QStringLiteral("book"));
        book.setTitle(QStringLiteral("小书"));
        book.setScriptPath(QStringLiteral("D:\\old\\script\\book.script"));
        book.nTotalPages = 2;
        book.bFirstPageLeft = 1;
        book.nDataVersion = 130;
        book.nCourse = qint16(course);
        book.nLayout = 1;
        book.nWidthMm = 185;
        book.nHeightMm = 260;
        book.nDevice = qint16(device);
        book.setPronunciation(QStringLiteral("us"));

        const QList<QStringList> rows = {
            { "page", "", "", "p1" },
            { "1", "c0", "Hello", "en", "hello", "", "pic.png" },
            { "", "c1", "你好", "cn", "nihao_c" },
            { "2", "c0", "Play", "en,game", "hello" },
            { "page", "", "", "p2" },
            { "1", "c0", "Bye", "en", "bye" },
        };
        QList<ScriptRow> list;
        for (const QStringList &cells : rows) {
            ScriptRow row;
            for (int i = 0; i < cells.size(); ++i)
                row.cells[std::size_t(i)] = cells.at(i);
            list.append(row);
        }
        CScriptList script;
        script.SetRows(list);
        Put("script/book.script", script.SaveScriptData());

        const QByteArray mp3 = Id3Tag(64) + Mp3Frames();
        Put("eng/hello.mp3", mp3);
        Put("eng/bye.mp3", Mp3Frames());
        Put("chn/nihao_c.mp3", mp3);
        PutImage("image/pic.png", 40, 30, "PNG");
        PutImage("picture/p001.jpg", 400, 600, "JPG");
        PutImage("picture/p002.jpg", 400, 600, "JPG");
        Put("oliFile/p001.oli",
            outlineFile({ { 1, rect(40, 40, 200, 120) }, { 2, rect(40, 200, 300, 400) } }));
        Put("oliFile/p002.oli", outlineFile({ { 1, rect(50, 60, 350, 500) } }));
        QDir().mkpath(folder + "tmp");
        QDir().mkpath(folder + "log");
        WriteRecord();
    }

    void WriteRecord() { QVERIFY(ProjectFile(projectFile).WriteBookInfo(book)); }

    void Put(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(folder + relative).path());
        QFile out(folder + relative);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    void PutImage(const QString &relative, int width, int height, const char *format)
    {
        QDir().mkpath(QFileInfo(folder + relative).path());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(folder + relative, format));
    }

    QString bookPath() const { return BookFilePath(book, folder); }

    QTemporaryDir dir;
    QString folder;
    QString projectFile;
    BookInfo book;
};

std::optional<GenerationSnapshot> snapshotOf(const QString &projectFile, int cipherType = 9)
{
    QString error;
    auto snapshot = MakeGenerationSnapshot(projectFile, bookreader::TestKeyFilePath(), &error);
    if (!snapshot) {
        qWarning() << error;
        return snapshot;
    }
    snapshot->now = kNow;
    snapshot->adapterAddress = kAdapter;
    snapshot->pickCipherType = [cipherType] { return cipherType; };
    return snapshot;
}

// A reporter that presses Cancel when the run reaches a given step (logged,
// or only shown as the job status, as the final copy is).
class StoppingReporter : public KeepingReporter
{
public:
    StoppingReporter(std::atomic_bool &stop, const QString &at)
        : m_stop(stop)
        , m_at(at)
    { }
    void Log(const QString &text, int step) override
    {
        KeepingReporter::Log(text, step);
        SetJobStatus(text);
    }
    void SetJobStatus(const QString &text) override
    {
        if (text == m_at)
            m_stop = true;
    }

private:
    std::atomic_bool &m_stop;
    QString m_at;
};

// The build log, with Cancel pressed when the run reaches a given step,
// status text or job status.
class StoppingLogReporter : public BuildLogReporter
{
public:
    StoppingLogReporter(
        const QString &folder, const QString &title, std::atomic_bool &stop, const QString &at)
        : BuildLogReporter(folder, title)
        , m_stop(stop)
        , m_at(at)
    { }
    void Log(const QString &text, int step) override
    {
        BuildLogReporter::Log(text, step);
        reached(text);
    }
    void SetStatusText(const QString &text) override
    {
        BuildLogReporter::SetStatusText(text);
        reached(text);
    }
    void SetJobStatus(const QString &text) override
    {
        BuildLogReporter::SetJobStatus(text);
        reached(text);
    }

private:
    void reached(const QString &text)
    {
        if (text == m_at)
            m_stop = true;
    }
    std::atomic_bool &m_stop;
    QString m_at;
};

GenerationResult generate(
    const GenerationSnapshot &snapshot, GenerationReporter &report, const std::atomic_bool &stop)
{
    BookGenerator generator(snapshot, report, stop);
    return generator.Run();
}

GenerationResult generate(const GenerationSnapshot &snapshot)
{
    KeepingReporter report;
    std::atomic_bool stop { false };
    return generate(snapshot, report, stop);
}

// Files left in the project's tmp/ folder.
QStringList tmpFiles(const QString &folder)
{
    return QDir(folder + "tmp").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestBookGenerator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pointReadBook();
    void learningComputerBook();
    void sameBytesTwice();
    void cipherTypeIsTheDrawnOne();
    void extensions_data();
    void extensions();
    void stepsAndBuildLog();
    void searchData();
    void scriptPageBeyondTheBook_data();
    void scriptPageBeyondTheBook();
    void scriptWithoutPages_data();
    void scriptWithoutPages();
    void unreadableTutorScriptIsLoggedOnce_data();
    void unreadableTutorScriptIsLoggedOnce();
    void stopLeavesOldBook_data();
    void stopLeavesOldBook();
    void failureLeavesOldBook_data();
    void failureLeavesOldBook();
    void failedWriteSaysWhy();
    void buildLogOfTheBookOnDisk_data();
    void buildLogOfTheBookOnDisk();
    void fullLogFolderKeepsTheDayLog();
    void unfinishedBookGivesTheLogItsRoom();
    void scriptReadWarningsAreCounted();
    void stopInsideALargeFile();
    void linksOutOfTheProject_data();
    void linksOutOfTheProject();
    void leftoversGoFirst();
    void anotherWindowsBookIsLeftAlone();
    void killedRunDoesNotBlock();
    void titles_data();
    void titles();
    void snapshotErrors();
    void unreadableScriptMakesNoBook_data();
    void unreadableScriptMakesNoBook();
    void exampleProject_data();
    void exampleProject();
};

void TestBookGenerator::pointReadBook()
{
    Project project;
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    const GenerationResult result = generate(*snapshot);
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.bookPath, project.folder + QStringLiteral("小书.bin"));

    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    const QStringList problems = bookreader::Check(book);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(book.pointRead);
    QCOMPARE(book.a, 596u);
    QCOMPARE(book.Entry("bkif").offset, 852u);
    QCOMPARE(bookreader::Tag(book.data, 1876 + 4), bookreader::PaddedTag("BIF"));
    QCOMPARE(book.total, result.length);
    QCOMPARE(qint64(book.total), book.raw.size());
    // The lead-in is plain; everything behind it is enciphered.
    QCOMPARE(book.raw.left(512), book.data.left(512));
    QVERIFY(book.raw.mid(596, 16) != book.data.mid(596, 16));
    // Blocks of this book in the directory.
    for (const char *tag : { "text", "voic", "img", "name", "pags", "seif", "abt" })
        QVERIFY2(book.Entry(bookreader::PaddedTag(tag)).length > 0, tag);
    QCOMPARE(book.Entry(bookreader::PaddedTag("ziv")).offset, 0xFFFFFFFFu);
    QCOMPARE(book.Entry(bookreader::PaddedTag("ctnt")).offset, 0xFFFFFFFFu);
    // The head's address record: section heads and the text block + 4.
    QCOMPARE(bookreader::U32(book.data, 512 + 28), book.Entry("text").offset + 4);
    QCOMPARE(bookreader::U32(book.data, 340), 596u);

    // The game outline went into the game map beside the project.
    const CIniFile gameMap(GameMapPath(project.book, project.folder));
    QCOMPARE(gameMap.GetInt(QStringLiteral("游戏映射表"), QStringLiteral("总数"), 0), 1);
    QCOMPARE(gameMap.GetString(QStringLiteral("游戏映射表"), QStringLiteral("小书_1_2.0")),
        QStringLiteral("Play"));
    QCOMPARE(result.gameMapEntries, 1);
    QVERIFY(tmpFiles(project.folder).isEmpty());
    QVERIFY(!QFileInfo::exists(UnfinishedPath(result.bookPath)));
}

void TestBookGenerator::learningComputerBook()
{
    Project project(kProjectLearningComputer);
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->bookInfo.nDevice, qint16(kProjectLearningComputer));
    const GenerationResult result = generate(*snapshot);
    QCOMPARE(result.outcome, GenerationResult::Succeeded);
    QVERIFY(result.bookPath.endsWith(".tia"));

    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    const QStringList problems = bookreader::Check(book);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(!book.pointRead);
    QCOMPARE(book.a, 0u);
    QCOMPARE(book.Entry("bkif").offset, 256u);
    QCOMPARE(bookreader::Tag(book.data, 1280 + 4), bookreader::PaddedTag("BIF"));
    // Plain throughout, 256 bytes longer than its data.
    QCOMPARE(book.raw, book.data);
    QCOMPARE(book.raw.size(), qint64(book.total) + 256);
    QCOMPARE(book.raw.right(256), QByteArray(256, '\0'));
}

void TestBookGenerator::sameBytesTwice()
{
    Project project;
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    QCOMPARE(generate(*snapshot).outcome, GenerationResult::Succeeded);
    const QByteArray first = readAll(project.bookPath());
    const auto again = snapshotOf(project.projectFile);
    QCOMPARE(generate(*again).outcome, GenerationResult::Succeeded);
    QCOMPARE(readAll(project.bookPath()), first);
    QVERIFY(!first.isEmpty());
}

void TestBookGenerator::cipherTypeIsTheDrawnOne()
{
    Project project;
    for (int type : { 2, 13, 31 }) {
        const auto snapshot = snapshotOf(project.projectFile, type);
        QVERIFY(snapshot);
        QCOMPARE(generate(*snapshot).outcome, GenerationResult::Succeeded);
        bookreader::Book book;
        QVERIFY(bookreader::Load(project.bookPath(), bookreader::TestKeys(), &book));
        QCOMPARE(int(book.cipherType), type);
        QVERIFY2(bookreader::Check(book).isEmpty(), qPrintable(bookreader::Check(book).join('\n')));
    }
}

void TestBookGenerator::extensions_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("course");
    QTest::addColumn<QString>("extension");
    QTest::newRow("course 0") << 3 << 0 << ".bin";
    QTest::newRow("course 1") << 3 << 1 << ".cin";
    QTest::newRow("course 11") << 3 << 11 << ".cin";
    QTest::newRow("course 12") << 3 << 12 << ".cin";
    QTest::newRow("course 3") << 3 << 3 << ".min";
    QTest::newRow("course 2") << 3 << 2 << ".bin";
    QTest::newRow("course 9") << 3 << 9 << ".bin";
    QTest::newRow("learning computer") << 2 << 1 << ".tia";
}

void TestBookGenerator::extensions()
{
    QFETCH(int, device);
    QFETCH(int, course);
    QFETCH(QString, extension);
    BookInfo book;
    book.nDevice = qint16(device);
    book.nCourse = qint16(course);
    book.setTitle(QStringLiteral("书"));
    QCOMPARE(BookFileExtension(book), extension);
    QCOMPARE(BookFilePath(book, "/p/"), "/p/书" + extension);
}

void TestBookGenerator::stepsAndBuildLog()
{
    Project project;
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    std::atomic_bool stop { false };
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    // Without search data the section info is step 8.
    const QList<QPair<QString, int>> steps = {
        { "生成书本:小书(工程版本:3)", 0 },
        { "标准头", 1 },
        { "书本信息块", 2 },
        { "数据信息块", 3 },
        { "文本块", 4 },
        { "语音块", 5 },
        { "文件about内容块", 6 },
        { "重难点数据块", 7 },
        { "课本起始结束页块", 8 },
        { "图片块", 9 },
        { "文件名块", 10 },
        { "视频块", 11 },
        { "课本图片块", 12 },
        { "特殊数据块", 13 },
        { "目录信息块", 14 },
        { "词汇块", 15 },
        { "页详细信息块", 16 },
        { "页面块", 17 },
        { "头信息", 18 },
        { "完成了数据的生成!!!", 19 },
    };
    for (const auto &step : steps)
        QVERIFY2(report.Has(step.first, step.second), qPrintable(step.first));
    QVERIFY(report.Has(QStringLiteral("旧书：页信息"), -1));
    QCOMPARE(report.status, QStringLiteral("书本生成完成"));

    // With a real build log.
    BuildLogReporter log(project.folder, project.book.title());
    QCOMPARE(generate(*snapshot, log, stop).outcome, GenerationResult::Succeeded);
    const QString text
        = QString::fromUtf8(readAll(BuildLogPath(project.folder, project.book.title())));
    QVERIFY(text.contains(QStringLiteral("第8步:课本起始结束页块")));
    QVERIFY(text.contains(QStringLiteral("@@@信息@@@：保存标准头完毕!")));
}

void TestBookGenerator::scriptPageBeyondTheBook_data()
{
    QTest::addColumn<int>("device");
    QTest::newRow("point-read machine") << kProjectPointReadMachine;
    QTest::newRow("learning computer") << kProjectLearningComputer;
}

// The script's second page in a book of one page: the run still makes the
// book, and the build log warns of that page once (the old page info of
// point-read-machine books stops at the page count too, and says nothing
// more).
void TestBookGenerator::scriptPageBeyondTheBook()
{
    QFETCH(int, device);
    Project project(device);
    project.book.nTotalPages = 1;
    project.WriteRecord();
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    std::atomic_bool stop { false };
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    QStringList warnings;
    for (const auto &[text, step] : std::as_const(report.lines)) {
        if (ClassifyBuildLogLine(text, step) == BuildLogLineKind::Warning && text.contains("p2"))
            warnings << text;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().contains(QStringLiteral("书本总页数 1")), qPrintable(warnings.first()));
    bookreader::Book book;
    QVERIFY(bookreader::Load(project.bookPath(), bookreader::TestKeys(), &book));
    QVERIFY(bookreader::Check(book).isEmpty());
}

void TestBookGenerator::scriptWithoutPages_data()
{
    QTest::addColumn<int>("device");
    QTest::newRow("point-read machine") << kProjectPointReadMachine;
    QTest::newRow("learning computer") << kProjectLearningComputer;
}

// A script without a "page" row (a workbook not yet analysed, say) still
// makes its book; the build log says once, in words, that the script names
// no page, and neither a logged line nor a status names a number no page has.
void TestBookGenerator::scriptWithoutPages()
{
    QFETCH(int, device);
    Project project(device);
    CScriptList script;
    script.LoadScriptFile(project.folder + "script/book.script");
    for (int row = script.GetItemCount() - 1; row >= 0; --row) {
        if (script.GetItemText(row, SCRIPT_COL_NUMBER) == QStringLiteral("page"))
            script.DeleteItem(row);
    }
    project.Put("script/book.script", script.SaveScriptData());
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    QStringList texts;
    report.onStatus = [&](const QString &text) { texts << text; };
    std::atomic_bool stop { false };
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    QStringList logged;
    for (const auto &[text, step] : std::as_const(report.lines))
        logged << text;
    static const QRegularExpression unset(QStringLiteral("第\\s*-\\d+\\s*页|\\d{6,}"));
    for (const QString &text : logged + texts)
        QVERIFY2(!unset.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(logged.count(QStringLiteral(
                 "脚本中没有页(page)行，书本没有页属性，各页的勾勒区和测验没有写入书本，注意!!!")),
        1);
}

void TestBookGenerator::unreadableTutorScriptIsLoggedOnce_data()
{
    QTest::addColumn<QString>("name"); // in script/
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    // The log's line after "教辅脚本没有内容:"; %1 the tutoring script's path.
    QTest::addColumn<QString>("said");
    QTest::newRow("a broken .xls workbook")
        << "tutor.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1").append(504, '\x07')
        << QStringLiteral("解析脚本出现了错误,教辅为第一个表\n"
                          "无法作为.xls工作簿打开%1:复合文档头中的扇区大小不受支持");
    QTest::newRow("a broken .xlsx workbook")
        << "tutor.xlsx" << QByteArray("PK\x03\x04").append(200, '\x07')
        << QStringLiteral("解析脚本出现了错误,教辅为第一个表\n"
                          "无法作为工作簿包打开%1:不是zip压缩文件");
    QTest::newRow("a .script that is not there")
        << "tutor.script" << QByteArray()
        << QStringLiteral("无法打开教辅脚本%1:文件或文件夹不存在");
    // An editor's save as UTF-8: the reader's own words, which name the
    // file and its encoding and show a command ("" here: the line is only
    // looked through).
    QTest::newRow("a .script saved as UTF-8")
        << "tutor.script" << QStringLiteral("page\t\t\tp1\r\n1\tc0\t你好\r\n").toUtf8()
        << QString();
}

// A tutoring script that cannot be read makes a book without tutoring, and
// the one line the log has of it names the file once; it is a warning, which
// the end counts, since the book lacks what the author hooked.
void TestBookGenerator::unreadableTutorScriptIsLoggedOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    Project project;
    const QString path = project.folder + QStringLiteral("script/") + name;
    if (!bytes.isEmpty())
        project.Put(QStringLiteral("script/") + name, bytes);
    auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    snapshot->tutorScriptPath = path;
    KeepingReporter report;
    std::atomic_bool stop { false };
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    QStringList told;
    for (const auto &[text, step] : std::as_const(report.lines)) {
        if (text.contains(name)) {
            told << QStringLiteral("%1 %2").arg(step).arg(text);
            QCOMPARE(ClassifyBuildLogLine(text, step), BuildLogLineKind::Warning);
        }
    }
    const QString line = QStringLiteral("-1 警告:教辅脚本没有内容:");
    if (!said.isEmpty()) {
        QCOMPARE(told, QStringList { line + said.arg(path) });
        return;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(line) && told.first().contains(QStringLiteral("UTF-8"))
            && told.first().contains(QDir::toNativeSeparators(path)),
        qPrintable(told.first()));
}

void TestBookGenerator::searchData()
{
    Project project;
    QByteArray ziv(300, 'z');
    ziv.replace(4, 3, "ZIV");
    project.Put("data/words.ziv", ziv);
    const auto snapshot = snapshotOf(project.projectFile);
    KeepingReporter report;
    std::atomic_bool stop { false };
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    QVERIFY(report.Has(QStringLiteral("搜索数据块"), 8));
    QVERIFY(report.Has(QStringLiteral("课本起始结束页块"), 9));
    bookreader::Book book;
    QVERIFY(bookreader::Load(project.bookPath(), bookreader::TestKeys(), &book));
    QVERIFY(bookreader::Check(book).isEmpty());
    const bookreader::DirectoryEntry entry = book.Entry(bookreader::PaddedTag("ziv"));
    QCOMPARE(entry.length, 300u);
    QCOMPARE(book.data.mid(entry.offset, 300), ziv);
}

void TestBookGenerator::stopLeavesOldBook_data()
{
    QTest::addColumn<QString>("at");
    QTest::newRow("before the first block") << "标准头";
    QTest::newRow("during the pages") << "页面块";
    QTest::newRow("during the final copy") << "书本生成中,请稍等会儿!";
}

void TestBookGenerator::stopLeavesOldBook()
{
    QFETCH(QString, at);
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    const auto snapshot = snapshotOf(project.projectFile);
    std::atomic_bool stop { false };
    StoppingReporter report(stop, at);
    const GenerationResult result = generate(*snapshot, report, stop);
    QCOMPARE(result.outcome, GenerationResult::Stopped);
    QCOMPARE(report.status, QStringLiteral("书本未生成，终止了"));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QVERIFY(!QFileInfo::exists(GameMapPath(project.book, project.folder)));
    QVERIFY(tmpFiles(project.folder).isEmpty());
    QVERIFY(!QFileInfo::exists(UnfinishedPath(project.bookPath())));
    QVERIFY(result.error.isEmpty());
}

void TestBookGenerator::failureLeavesOldBook_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("message");
    // In the build log once the run holds its new book; before, the log
    // may be another run's, and the reason goes to the author alone.
    QTest::addColumn<bool>("logged");
    QTest::newRow("tmp is a file") << "tmp"
                                   << "创建文件夹失败" << true;
    QTest::newRow("the new book cannot be written") << "小书.bin.quorvel-part"
                                                    << "是一个文件夹，不是普通文件" << false;
    // Written after the book is complete and before it replaces the old
    // one: the old book and the old map stay together.
    QTest::newRow("the game map cannot be written") << "小书.ini"
                                                    << "写入游戏映射表出错" << true;
    // The author's read-only book is neither replaced nor made writable.
    QTest::newRow("the book is read-only") << "小书.bin"
                                           << "是只读文件" << false;
}

void TestBookGenerator::failureLeavesOldBook()
{
    QFETCH(QString, broken);
    QFETCH(QString, message);
    QFETCH(bool, logged);
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    const QString path = project.folder + broken;
    if (broken == u"tmp") {
        QDir(path).removeRecursively();
        project.Put(broken, "not a folder");
    } else if (broken == u"小书.bin") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else {
        QDir().mkpath(path + "/inside");
    }
    const auto snapshot = snapshotOf(project.projectFile);
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY(!result.error.isEmpty());
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    QCOMPARE(report.Count(-2) > 0, logged);
    // The reason is the failure's own: the errors the run logged of the
    // book before it failed (the fixture's missing lyrics, say) are no part
    // of it. The failure's own line is the last. The map fails last of all,
    // with the book's own errors logged before it.
    QStringList errors;
    for (const auto &[text, step] : std::as_const(report.lines)) {
        if (step == -2)
            errors << text;
    }
    if (broken == u"小书.ini")
        QVERIFY(errors.size() > 1);
    for (qsizetype i = 0; i + 1 < errors.size(); ++i)
        QVERIFY2(!result.error.contains(errors.at(i)), qPrintable(result.error));
    QCOMPARE(report.status, QStringLiteral("书本生成失败"));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QCOMPARE(bool(QFile::permissions(project.bookPath()) & QFileDevice::WriteOwner),
        broken != u"小书.bin");
    QCOMPARE(QFileInfo(GameMapPath(project.book, project.folder)).isDir(), broken == u"小书.ini");
    if (broken != u"tmp")
        QVERIFY(tmpFiles(project.folder).isEmpty());
}

void TestBookGenerator::buildLogOfTheBookOnDisk_data()
{
    QTest::addColumn<QString>("stopAt"); // "" never
    QTest::addColumn<bool>("mapBroken");
    QTest::addColumn<int>("outcome");
    QTest::newRow("made") << "" << false << int(GenerationResult::Succeeded);
    QTest::newRow("stopped during the voices")
        << "保存点读和教辅语音块" << false << int(GenerationResult::Stopped);
    QTest::newRow("stopped during the pages")
        << "页面块" << false << int(GenerationResult::Stopped);
    QTest::newRow("stopped before the book is put in place")
        << "书本生成中,请稍等会儿!" << false << int(GenerationResult::Stopped);
    QTest::newRow("failed") << "" << true << int(GenerationResult::Failed);
}

// The day's log is the log of the book on disk: a run that makes its book
// takes its place; a run that makes none (stopped or failed) leaves it whole
// and puts its own lines after it, where the author finds what became of
// the run: that it was stopped, or why it failed.
void TestBookGenerator::buildLogOfTheBookOnDisk()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, mapBroken);
    QFETCH(int, outcome);
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    const QString log = BuildLogPath(project.folder, project.book.title());
    const QByteArray oldLog = (BuildLogVersionLine()
        + "\r\n生成书本:the book on disk\r\n第19步:完成了数据的生成!!!\r\n")
                                  .toUtf8();
    project.Put(QFileInfo(log).fileName().prepend("log/"), oldLog);
    if (mapBroken)
        QDir().mkpath(GameMapPath(project.book, project.folder) + "/inside");
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    std::atomic_bool stop { false };
    GenerationResult result;
    {
        StoppingLogReporter report(project.folder, project.book.title(), stop, stopAt);
        result = generate(*snapshot, report, stop);
        // Settled before the run's result goes to the author.
        QCOMPARE(QString::fromUtf8(readAll(log)).count(BuildLogVersionLine()),
            outcome == GenerationResult::Succeeded ? 1 : 2);
    }
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.buildLogPath, log);
    const QByteArray text = readAll(log);
    QStringList runLines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    QVERIFY(runLines.takeLast().isEmpty());
    if (outcome == GenerationResult::Succeeded) {
        QVERIFY(!text.contains("the book on disk"));
        QCOMPARE(runLines.last(), QStringLiteral("第19步:完成了数据的生成!!!"));
        QVERIFY(readAll(project.bookPath()) != oldBook);
    } else {
        QVERIFY2(text.startsWith(oldLog), text.constData());
        runLines = QString::fromUtf8(text.mid(oldLog.size())).split(QStringLiteral("\r\n"));
        runLines.removeLast();
        QCOMPARE(runLines.first(), BuildLogVersionLine());
        QVERIFY(runLines.at(1).startsWith(QStringLiteral("生成书本:小书")));
        QVERIFY(!runLines.contains(QStringLiteral("第19步:完成了数据的生成!!!")));
        QCOMPARE(readAll(project.bookPath()), oldBook);
    }
    // The fixture's own errors aside, what went wrong with the writing.
    QStringList errors;
    for (const QString &line : runLines.filter(QStringLiteral("!!!错误信息!!!:"))) {
        if (line.contains(QStringLiteral("失败")) || line.contains(QStringLiteral("出错")))
            errors << line;
    }
    if (outcome == GenerationResult::Stopped) {
        // The stop is said last, and no write is blamed for it.
        QCOMPARE(runLines.last(), QStringLiteral("@@@信息@@@：书本未生成，终止了"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    }
    if (outcome == GenerationResult::Failed)
        QVERIFY2(errors.join(u'\n').contains(QStringLiteral("写入游戏映射表出错")),
            qPrintable(runLines.join(u'\n')));
    QCOMPARE(QDir(project.folder + "log").entryList(QDir::Files),
        QStringList { QFileInfo(log).fileName() });
    QVERIFY(!QFileInfo::exists(project.bookPath() + ".part"));
    QVERIFY(tmpFiles(project.folder).isEmpty());
}

// The log folder's disk is full (its own small disk here) while today's log
// holds the day's earlier runs: the book is made all the same, the run's
// lines go nowhere and the author is told so, and the day's log keeps its
// earlier lines, whole, though the run's book took the old one's place.
void TestBookGenerator::fullLogFolderKeepsTheDayLog()
{
    Project project;
    const QString logFolder = project.folder + "log";
    if (const QString why = MountSmallDisk(logFolder); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&logFolder] { UnmountSmallDisk(logFolder); });
    const QString log = BuildLogPath(project.folder, project.book.title());
    QByteArray earlier;
    for (int run = 0; earlier.size() < 1800; ++run)
        earlier += (BuildLogVersionLine()
            + QStringLiteral("\r\n生成书本:小书(工程版本:3)\r\n!!!错误信息!!!:语音文件: "
                             "pen%1 不存在\r\n")
                  .arg(run))
                       .toUtf8();
    project.Put(QFileInfo(log).fileName().prepend("log/"), earlier);
    QVERIFY(FillDisk(logFolder).isEmpty());

    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    BuildLogReporter report(project.folder, project.book.title());
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    QVERIFY(QFileInfo(project.bookPath()).size() > 0);
    QCOMPARE(readAll(log), earlier);
    QVERIFY2(report.Summary().logError.contains(log), qPrintable(report.Summary().logError));
    QVERIFY(report.Summary().errors > 0);
    QVERIFY(!report.Summary().unwrittenLines.isEmpty());
    QCOMPARE(QDir(logFolder).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QFileInfo(log).fileName(), QStringLiteral("filler") }));
}

// The run fills the disk with its unfinished book and fails. That book goes
// before the run's lines join the day's log, so the room it held is theirs:
// the day's log keeps its earlier lines and takes the failed run's after
// them, whole, each on a line of its own.
void TestBookGenerator::unfinishedBookGivesTheLogItsRoom()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString disk = dir.filePath("disk");
    if (const QString why = MountSmallDisk(disk); !why.isEmpty())
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&disk] { UnmountSmallDisk(disk); });
    Project project(kProjectPointReadMachine, 0, disk);
    const QString log = BuildLogPath(project.folder, project.book.title());
    // Nearly a whole block of the disk: the run's lines need another.
    QByteArray earlier = (BuildLogVersionLine() + "\r\n生成书本:小书(工程版本:3)\r\n").toUtf8();
    while (earlier.size() < 4000)
        earlier += "!!!错误信息!!!:earlier\r\n";
    project.Put(QFileInfo(log).fileName().prepend("log/"), earlier);
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    // Room for the run's own lines and less than the book.
    QVERIFY(FillDisk(disk, 2 * 4096).isEmpty());

    BuildLogReporter report(project.folder, project.book.title());
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY2(result.error.contains(SystemErrorText(ENOSPC)), qPrintable(result.error));
    QVERIFY2(report.Summary().logError.isEmpty(), qPrintable(report.Summary().logError));
    const QByteArray text = readAll(log);
    QVERIFY(text.startsWith(earlier));
    QVERIFY(text.endsWith("\r\n"));
    const QStringList run
        = QString::fromUtf8(text.mid(earlier.size())).split(QStringLiteral("\r\n"));
    QCOMPARE(run.first(), BuildLogVersionLine());
    QVERIFY2(
        run.filter(QStringLiteral("!!!错误信息!!!:")).join(u'\n').contains(SystemErrorText(ENOSPC)),
        qPrintable(run.join(u'\n')));
    QVERIFY(!QFileInfo::exists(UnfinishedPath(project.bookPath())));
}

// What the script's reader could not read as written is told in the log, a
// warning for each place, counted at the end with the run's others.
void TestBookGenerator::scriptReadWarningsAreCounted()
{
    Project project;
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    std::atomic_bool stop { false };
    int warningsBefore = 0;
    {
        BuildLogReporter report(project.folder, project.book.title());
        QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
        warningsBefore = report.Summary().warnings;
    }
    const QStringList places { QStringLiteral("点读脚本第2行第3列的字节95 34不是GBK字符,已读为?"),
        QStringLiteral("点读脚本第5行第1列的字节81 30不是GBK字符,已读为?") };
    ScriptFileContent content
        = CScriptList::ReadScriptFile(project.folder + QStringLiteral("script/book.script"));
    QVERIFY(content.loadError.isEmpty());
    content.warnings = places;
    auto script = std::make_shared<CScriptList>();
    script->SetProjectFolder(project.folder);
    script->TakeScriptFile(content);
    PrepareGenerationScript(*script);
    GenerationSnapshot warned = *snapshot;
    warned.script = script;

    BuildLogReporter report(project.folder, project.book.title());
    QCOMPARE(generate(warned, report, stop).outcome, GenerationResult::Succeeded);
    QCOMPARE(report.Summary().warnings, warningsBefore + int(places.size()));
    const QString text
        = QString::fromUtf8(readAll(BuildLogPath(project.folder, project.book.title())));
    for (const QString &place : places)
        QCOMPARE(
            text.count(QStringLiteral("@@@信息@@@：警告:") + place + QStringLiteral("\r\n")), 1);
}

// A stop pressed as a picture far larger than memory starts to be copied
// takes effect there: the run ends stopped before the rest of the file is
// read, the old book whole and nothing left behind.
void TestBookGenerator::stopInsideALargeFile()
{
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    constexpr qint64 kLarge = 256 * 1024 * 1024;
    {
        // Sparse: the size of a long recording, without its room on disk.
        QFile large(project.folder + "image/pic.png");
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(kLarge));
    }
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    std::atomic_bool stop { false };
    StoppingLogReporter report(
        project.folder, project.book.title(), stop, QStringLiteral("正在处理第 0 张图片"));
    const qint64 before = BytesReadSoFar();
    QVERIFY(before >= 0);
    const GenerationResult result = generate(*snapshot, report, stop);
    const qint64 read = BytesReadSoFar() - before;
    QVERIFY(stop);
    QCOMPARE(result.outcome, GenerationResult::Stopped);
    QVERIFY2(read < kLarge / 8, qPrintable(QString::number(read)));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QVERIFY(!QFileInfo::exists(project.bookPath() + ".part"));
    QVERIFY(tmpFiles(project.folder).isEmpty());
    // The copy cut short is no failed write: the log says the run was
    // stopped, and nothing else of it.
    const QString log
        = QString::fromUtf8(readAll(BuildLogPath(project.folder, project.book.title())));
    QVERIFY2(log.endsWith(QStringLiteral("@@@信息@@@：书本未生成，终止了\r\n")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("图片临时文件出错")), qPrintable(log));
}

// The disk fills while the voices go into the book: the run fails with the
// step, the book file and the reason, and the old book stays.
void TestBookGenerator::failedWriteSaysWhy()
{
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    const QByteArray frames = Mp3Frames();
    project.Put(QStringLiteral("eng/bye.mp3"), frames.repeated(12 * 1024 * 1024 / frames.size()));
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    std::atomic_bool stop { false };
    GenerationResult result;
    {
        const FileSizeLimit limit(4 * 1024 * 1024);
        QVERIFY(limit.IsSet());
        result = generate(*snapshot, report, stop);
    }
    QCOMPARE(result.outcome, GenerationResult::Failed);
    for (const QString &part : { QStringLiteral("保存语音块失败!"),
             UnfinishedPath(project.bookPath()), SystemErrorText(EFBIG) })
        QVERIFY2(result.error.contains(part), qPrintable(result.error));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QVERIFY(!QFileInfo::exists(UnfinishedPath(project.bookPath())));
}

void TestBookGenerator::linksOutOfTheProject_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // The scratch files of earlier versions: a link at their names is the
    // author's, which the run neither follows nor removes.
    QTest::newRow("temporary book") << "tmp/临时书本.tin" << false;
    QTest::newRow("media scratch file") << "tmp/Temp.~" << false;
    QTest::newRow("special-data scratch file") << "tmp/data.tmp" << false;
    QTest::newRow("unfinished book") << "小书.bin.quorvel-part" << true;
    QTest::newRow("book") << "小书.bin" << true;
    QTest::newRow("game map") << "小书.ini" << true;
    QTest::newRow("tmp folder") << "tmp" << true;
}

// A link at any name the run writes, renames or deletes, pointing out of
// the project: the run fails naming the file, and the outside file and the
// link stay as they were.
void TestBookGenerator::linksOutOfTheProject()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    Project project;
    QTemporaryDir outside;
    const QByteArray precious("the author's other work");
    QString target = outside.filePath("precious");
    if (name == u"tmp") {
        QDir(project.folder + name).removeRecursively();
        // The outside folder holds files under the run's scratch names.
        for (const char *file : { "临时书本.tin", "Temp.~", "data.tmp" }) {
            QFile out(outside.filePath(QString::fromUtf8(file)));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(precious);
        }
        target = outside.path();
    } else {
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(precious);
    }
    QVERIFY(QFile::link(target, project.folder + name));

    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QCOMPARE(result.outcome, refused ? GenerationResult::Failed : GenerationResult::Succeeded);
    if (refused) {
        QCOMPARE(report.status, QStringLiteral("书本生成失败"));
        QVERIFY2(result.error.contains(QFileInfo(name).fileName()), qPrintable(result.error));
        QVERIFY2(result.error.contains(QStringLiteral("工程文件夹之外")), qPrintable(result.error));
    }
    QVERIFY(QFileInfo(project.folder + name).isSymLink());
    const QStringList outsideFiles = QDir(outside.path()).entryList(QDir::Files);
    for (const QString &file : outsideFiles)
        QCOMPARE(readAll(outside.filePath(file)), precious);
    QCOMPARE(outsideFiles.size(), name == u"tmp" ? 3 : 1);
}

// A killed run leaves the unfinished book (and earlier versions a
// temporary book and scratch files), each as large as the book: the next
// run clears them before it writes anything. The old game map set aside by
// a run that ended before its book followed stays, and the log says where.
void TestBookGenerator::leftoversGoFirst()
{
    Project project;
    const QStringList leftovers { project.folder + "tmp/临时书本.tin",
        UnfinishedPath(project.bookPath()), project.folder + "tmp/Temp.~",
        project.folder + "tmp/data.tmp" };
    for (const QString &path : leftovers)
        project.Put(path.mid(project.folder.size()), QByteArray(4096, 'x'));
    const QString oldMap = QStringLiteral("小书.ini.quorvel-Xy12Zz.old");
    project.Put(oldMap, "[游戏映射表]\r\n总数=0\r\n");

    class Watcher : public KeepingReporter
    {
    public:
        QStringList seen;
        QStringList paths;
        void Log(const QString &text, int step) override
        {
            KeepingReporter::Log(text, step);
            if (text != u"标准头")
                return;
            for (const QString &path : std::as_const(paths)) {
                const QFileInfo info(path);
                // The temporary book is made anew; it starts empty.
                if (info.exists() && info.size() > 0)
                    seen << path;
            }
        }
    } report;
    report.paths = leftovers;
    std::atomic_bool stop { false };
    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    QCOMPARE(generate(*snapshot, report, stop).outcome, GenerationResult::Succeeded);
    QVERIFY2(report.seen.isEmpty(), qPrintable(report.seen.join('\n')));
    for (const QString &path : leftovers)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QCOMPARE(readAll(project.folder + oldMap), QByteArray("[游戏映射表]\r\n总数=0\r\n"));
    int told = 0;
    for (const auto &[text, step] : std::as_const(report.lines))
        told += step == -1 && text.startsWith(u"警告") && text.contains(project.folder + oldMap);
    QCOMPARE(told, 1);
}

// Another window generating the same book holds its unfinished book: this
// run is refused, saying why, before it writes anything, and leaves the
// other run's build log as it was; the other run's book then takes its
// place.
void TestBookGenerator::anotherWindowsBookIsLeftAlone()
{
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    const QString part = UnfinishedPath(project.bookPath());
    const QString log = BuildLogPath(project.folder, project.book.title());
    BookFile file;
    std::unique_ptr<BuildLogReporter> report;
    OtherInstance other([&](int step) {
        if (step == 1) {
            report = std::make_unique<BuildLogReporter>(project.folder, project.book.title());
            report->Log(QStringLiteral("the other run"), 0);
            report->Log(QStringLiteral("its first step"), 1);
            return file.Open(part, project.folder) && file.Append(QByteArray("being written"))
                && file.Commit();
        }
        QString error;
        return file.Commit() && file.Replace(project.bookPath(), project.folder, &error);
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));
    const QByteArray otherLog = readAll(log);

    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    BuildLogReporter mine(project.folder, project.book.title());
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, mine, stop);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    for (const QString &words : { part, QStringLiteral("另一个窗口") })
        QVERIFY2(result.error.contains(words), qPrintable(result.error));
    QVERIFY(result.buildLogPath.isEmpty());
    QCOMPARE(readAll(log), otherLog);
    QCOMPARE(readAll(part), QByteArray("being written"));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QVERIFY(other.run(2));
    QCOMPARE(readAll(project.bookPath()), QByteArray("being written"));
}

// A run killed half way leaves its unfinished book while another window has
// the project open, idle: nobody holds it, so the next run clears it and
// makes the book.
void TestBookGenerator::killedRunDoesNotBlock()
{
    Project project;
    const QString part = UnfinishedPath(project.bookPath());
    BookFile file;
    OtherInstance killed([&](int) {
        return file.Open(part, project.folder) && file.Append(QByteArray(100000, 'x'))
            && file.Commit();
    });
    OtherInstance idle([&](int) { return !RemoveProjectLeftovers(project.folder).isEmpty(); });
    QVERIFY(killed.started() && idle.started());
    QVERIFY(killed.run(1));
    QVERIFY(!idle.run(1)); // the live book stays
    killed.kill();
    QVERIFY(QFileInfo::exists(part));

    const auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    const GenerationResult result = generate(*snapshot);
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(part));
    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
}

void TestBookGenerator::titles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "快乐英语 三年级" << true;
    QTest::newRow("dots inside") << "Book...1" << true;
    QTest::newRow("slash") << "../escape" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("empty") << "" << false;
}

void TestBookGenerator::titles()
{
    QFETCH(QString, title);
    QFETCH(bool, accepted);
    QString error;
    QCOMPARE(CheckBookTitle(title, &error), accepted);
    QCOMPARE(error.isEmpty(), accepted);
    if (accepted)
        return;
    // A run with such a title writes nothing outside or inside the project.
    Project project;
    auto snapshot = snapshotOf(project.projectFile);
    snapshot->bookInfo.setTitle(title);
    const QStringList before
        = QDir(project.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const GenerationResult result = generate(*snapshot);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(QDir(project.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(tmpFiles(project.folder).isEmpty());
}

void TestBookGenerator::snapshotErrors()
{
    Project project;
    QString error;
    QVERIFY(!MakeGenerationSnapshot(
        project.folder + "none.zuz", bookreader::TestKeyFilePath(), &error));
    QVERIFY(error.contains("none.zuz"));
    error.clear();
    QVERIFY(!MakeGenerationSnapshot(project.projectFile, project.folder + "nokeys.ini", &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QFile::remove(project.folder + "script/book.script");
    QVERIFY(!MakeGenerationSnapshot(project.projectFile, bookreader::TestKeyFilePath(), &error));
    QVERIFY(error.contains("book.script"));

    // The script is found in the project's script folder whatever folder
    // the record names, and the snapshot's copy is prepared for the book.
    Project other;
    const auto snapshot = snapshotOf(other.projectFile);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->script->GetItemCount(), 6);
    QCOMPARE(snapshot->projectFolder, other.folder);
    QVERIFY(!snapshot->script->IsCountCacheEnabled());
}

void TestBookGenerator::unreadableScriptMakesNoBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("named pipe") << "fifo" << QStringLiteral("命名管道");
    QTest::newRow("missing") << "missing" << QStringLiteral("不存在");
}

void TestBookGenerator::unreadableScriptMakesNoBook()
{
    // The window makes its book from the list it loaded when the project was
    // opened: one that could not read its script is empty, and says why.
    QFETCH(QString, kind);
    QFETCH(QString, named);
    Project project;
    const QByteArray oldBook("the book of yesterday");
    project.Put(QStringLiteral("小书.bin"), oldBook);
    auto snapshot = snapshotOf(project.projectFile);
    QVERIFY(snapshot);
    const QString script = project.folder + QStringLiteral("script/book.script");
    QVERIFY(QFile::remove(script));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(script).constData(), 0600), 0);
    CScriptList shown;
    shown.SetProjectFolder(project.folder);
    shown.LoadScriptFile(script);
    snapshot->script = std::shared_ptr<CScriptList>(shown.Snapshot());
    PrepareGenerationScript(*snapshot->script);

    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY2(result.error.contains(QStringLiteral("无法读取点读脚本") + script)
            && result.error.contains(named),
        qPrintable(result.error));
    QCOMPARE(report.status, QStringLiteral("书本生成失败"));
    QCOMPARE(readAll(project.bookPath()), oldBook);
    QVERIFY(!QFileInfo::exists(UnfinishedPath(project.bookPath())));
    QVERIFY(!QFileInfo::exists(BuildLogPath(project.folder, project.book.title())));
    QVERIFY(tmpFiles(project.folder).isEmpty());
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(script).constData(), &status) == 0, kind == u"fifo");
}

void TestBookGenerator::exampleProject_data()
{
    QTest::addColumn<QString>("projectFile");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QStringList>("warnings");
    // The example has no missing files, and its build log neither errors nor
    // warnings: its script has its system voice, its outlines are
    // rectangles.
    QTest::newRow("point-read machine")
        << "demo.zuz"
        << QStringList { "text", "voic", "img", "pags", "vdeo", "spd", "name", "seif" }
        << QStringList();
    // The learning-computer twin adds the textbook pictures.
    QTest::newRow("learning computer")
        << "demo.uvprj"
        << QStringList { "text", "voic", "img", "pags", "vdeo", "spd", "name", "pic", "spic" }
        << QStringList();
}

void TestBookGenerator::exampleProject()
{
    QFETCH(QString, projectFile);
    QFETCH(QStringList, blocks);
    QFETCH(QStringList, warnings);
    QTemporaryDir dir;
    const QString source = QuorvelTest::sourcePath(u"/examples/demo");
    const QString target = dir.path() + "/demo";
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(source.size());
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(file, copy));
    }
    const auto snapshot = snapshotOf(target + "/" + projectFile);
    QVERIFY(snapshot);
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = generate(*snapshot, report, stop);
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    const QStringList problems = bookreader::Check(book);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    for (const QString &tag : std::as_const(blocks))
        QVERIFY2(book.Entry(bookreader::PaddedTag(qPrintable(tag))).length > 0, qPrintable(tag));
    // Errors and warnings, as the end of a run counts them for the author.
    QStringList told;
    for (const auto &line : std::as_const(report.lines))
        if (line.second == -2 || line.first.startsWith(u"警告"))
            told << line.first;
    QCOMPARE(told, warnings);
    QCOMPARE(result.gameMapEntries, 1);
}

QTEST_GUILESS_MAIN(TestBookGenerator)
#include "tst_bookgenerator.moc"
