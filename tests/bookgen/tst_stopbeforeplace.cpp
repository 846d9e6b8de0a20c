// A stop that comes while the disk takes the last file of a run (the sync
// of the finished package, dictionary or book, or of the book's game map,
// which may take seconds) keeps what was there: nothing is put in place
// once the author asked to stop. And a book's game map goes in place with
// its book, or not at all. Once the file is in place, a stop changes
// nothing: the run made it, and a failure to sync its folder is said.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"
#include "helper_syncwatch.h"

#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "bookgen/dictionary.h"
#include "bookgen/keyfile.h"
#include "bookgen/specialdatapackage.h"
#include "platform/livefile.h"
#include "platform/sinks.h"
#include "project/projectleftovers.h"
#include "script/scriptlist.h"
#include "helper_filebytes.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <optional>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

// Called before every plain rename of the program, with the name the file
// is to take, when set: a program that ends right there, or a rename that
// fails with the error it gives (0: it goes on).
static std::atomic<int (*)(const char *to)> g_beforeRename { nullptr };
// Called after every plain rename that was made, when set.
static std::atomic<void (*)(const char *to)> g_afterRename { nullptr };

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (const auto before = g_beforeRename.load()) {
        if (const int failure = before(to)) {
            errno = failure;
            return -1;
        }
    }
    using Renameat = int (*)(int, const char *, int, const char *);
    static const auto system = reinterpret_cast<Renameat>(::dlsym(RTLD_NEXT, "renameat"));
    const int result = system(fromFolder, from, toFolder, to);
    if (const auto after = g_afterRename.load(); after && result == 0)
        after(to);
    return result;
}

namespace {

bool put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The book of an earlier run and its game map, as they stand before a run.
const QByteArray kOldBook("the book of yesterday");
const QByteArray kOldMap("[游戏映射表]\r\n总数=0\r\n");

// The program's temporary and unfinished files anywhere below folder.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".quorvel-")))
            found << path;
    }
    return found;
}

// Fills a word list with two words.
void addTwoWords(CScriptList &words)
{
    for (const QStringList &cells :
        { QStringList { "apple", "n.", "苹果" }, QStringList { "cat", "n.", "猫" } }) {
        const int row = words.InsertItem(words.GetItemCount(), cells.at(0));
        for (int c = 1; c < cells.size(); ++c)
            words.SetItemText(row, c, cells.at(c));
    }
}

// The example project, copied into folder.
bool copyExample(const QString &folder)
{
    const QString source = QuorvelTest::sourcePath(u"/examples/demo");
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = folder + file.mid(source.size());
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy))
            return false;
    }
    return true;
}

// The pattern of the temporary file a save of the file name is written in.
QString savedThrough(const QString &name)
{
    return QStringLiteral("/%1\\.quorvel-\\w{6}\\.tmp$").arg(QRegularExpression::escape(name));
}

QString unfinished(const QString &name)
{
    return QStringLiteral("/%1\\.quorvel-part$").arg(QRegularExpression::escape(name));
}

} // namespace

class TestStopBeforePlace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void package_data();
    void package();
    void dictionary_data();
    void dictionary();
    void book_data();
    void book();
    void mapGoesInPlaceWithItsBook_data();
    void mapGoesInPlaceWithItsBook();
    void stopAfterPlacementChangesNothing_data();
    void stopAfterPlacementChangesNothing();
    void anEndBetweenMapAndBookKeepsTheOldMap();
    void whatIsLeftOfAMapIsTold_data();
    void whatIsLeftOfAMapIsTold();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder; // the example project's copy, with a slash
    std::optional<GenerationSnapshot> m_snapshot;
    BookKeys m_keys;
};

void TestStopBeforePlace::initTestCase()
{
    QString error;
    QVERIFY2(LoadBookKeyFile(bookreader::TestKeyFilePath(), &m_keys, &error), qPrintable(error));
}

void TestStopBeforePlace::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path() + QStringLiteral("/demo/");
    QVERIFY(copyExample(m_folder));
    QString error;
    m_snapshot = MakeGenerationSnapshot(
        m_folder + QStringLiteral("demo.zuz"), bookreader::TestKeyFilePath(), &error);
    QVERIFY2(m_snapshot, qPrintable(error));
    m_snapshot->pickCipherType = [] { return 9; };
}

void TestStopBeforePlace::package_data()
{
    QTest::addColumn<QString>("synced");
    QTest::newRow("the package") << savedThrough(QStringLiteral("demo.spd"));
    QTest::newRow("its plain copy") << unfinished(QStringLiteral("demo.spd"));
}

void TestStopBeforePlace::package()
{
    QFETCH(QString, synced);
    const QString target = m_folder + QStringLiteral("demo.spd");
    QVERIFY(put(target, "the package of yesterday"));
    NullProgressSink progress;
    const SyncWatch watch(synced, [&progress] { progress.cancelled = true; });
    auto script = m_snapshot->script->Snapshot();
    KeepingReporter report;
    const SpdPackageResult result = GenerateSpecialDataPackage(
        target, *script, m_snapshot->bookInfo, m_keys.scrambler, progress, report);
    QCOMPARE(watch.Matched(), 1);
    QCOMPARE(int(result.outcome), int(SpdPackageOutcome::Cancelled));
    QCOMPARE(readAll(target), QByteArray("the package of yesterday"));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestStopBeforePlace::dictionary_data()
{
    QTest::addColumn<QString>("synced");
    QTest::newRow("the dictionary") << savedThrough(QStringLiteral("demo.dct"));
    QTest::newRow("its plain copy") << unfinished(QStringLiteral("demo.dct"));
}

void TestStopBeforePlace::dictionary()
{
    QFETCH(QString, synced);
    const QString target = m_folder + QStringLiteral("demo.dct");
    QVERIFY(put(target, "the dictionary of yesterday"));
    CScriptList words;
    for (const QStringList &cells :
        { QStringList { "apple", "n.", "苹果" }, QStringList { "cat", "n.", "猫" } }) {
        const int row = words.InsertItem(words.GetItemCount(), cells.at(0));
        for (int c = 1; c < cells.size(); ++c)
            words.SetItemText(row, c, cells.at(c));
    }
    DictionaryOptions options;
    options.key = m_keys.scrambler;
    options.categoryIniPath = m_folder + QStringLiteral("词性分类表.ini");
    NullProgressSink progress;
    const SyncWatch watch(synced, [&progress] { progress.cancelled = true; });
    QString error;
    QVERIFY(!GenerateDictionary(target, words, options, &error, &progress));
    QCOMPARE(watch.Matched(), 1);
    QCOMPARE(readAll(target), QByteArray("the dictionary of yesterday"));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestStopBeforePlace::book_data()
{
    QTest::addColumn<bool>("map"); // the map's sync, or the book's
    QTest::newRow("the book") << false;
    QTest::newRow("its game map") << true;
}

// The old book and its old map stay, and the build log ends saying that
// the run was stopped, not that the book was made.
void TestStopBeforePlace::book()
{
    QFETCH(bool, map);
    const QString bookPath = BookFilePath(m_snapshot->bookInfo, m_folder);
    const QString mapPath = GameMapPath(m_snapshot->bookInfo, m_folder);
    QVERIFY(put(bookPath, kOldBook));
    QVERIFY(put(mapPath, kOldMap));
    std::atomic_bool stop { false };
    const SyncWatch watch(map ? savedThrough(QFileInfo(mapPath).fileName())
                              : unfinished(QFileInfo(bookPath).fileName()),
        [&stop] { stop = true; });
    GenerationResult result;
    {
        BuildLogReporter report(m_folder, m_snapshot->bookInfo.title());
        BookGenerator generator(*m_snapshot, report, stop);
        result = generator.Run();
    }
    QCOMPARE(watch.Matched(), 1);
    QCOMPARE(result.outcome, GenerationResult::Stopped);
    QCOMPARE(readAll(bookPath), kOldBook);
    QCOMPARE(readAll(mapPath), kOldMap);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
    const QString log = QString::fromUtf8(readAll(result.buildLogPath));
    QVERIFY2(log.endsWith(QStringLiteral("@@@信息@@@：书本未生成，终止了\r\n")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("完成了数据的生成")), qPrintable(log));
}

void TestStopBeforePlace::mapGoesInPlaceWithItsBook_data()
{
    QTest::addColumn<bool>("oldMap"); // a map of the old book is there
    QTest::newRow("the old book's map") << true;
    QTest::newRow("no map before") << false;
}

// The new map is on the disk and in place when the book turns out not to
// be able to follow (a folder stands at its name): the old map comes back,
// or none, as before the run, and the author is told only why the book was
// not replaced.
void TestStopBeforePlace::mapGoesInPlaceWithItsBook()
{
    QFETCH(bool, oldMap);
    const QString bookPath = BookFilePath(m_snapshot->bookInfo, m_folder);
    const QString mapPath = GameMapPath(m_snapshot->bookInfo, m_folder);
    const QByteArray map("[游戏映射表]\r\n总数=0\r\n");
    QVERIFY(QDir().mkpath(bookPath + QStringLiteral("/inside")));
    if (oldMap)
        QVERIFY(put(mapPath, map));
    std::atomic_bool stop { false };
    int mapsSynced = 0;
    const SyncWatch watch(
        savedThrough(QFileInfo(mapPath).fileName()), [&mapsSynced] { ++mapsSynced; });
    KeepingReporter report;
    BookGenerator generator(*m_snapshot, report, stop);
    const GenerationResult result = generator.Run();
    QCOMPARE(mapsSynced, 1);
    QCOMPARE(result.outcome, GenerationResult::Failed);
    QVERIFY2(result.error.contains(QStringLiteral("无法替换书本文件")), qPrintable(result.error));
    QVERIFY2(!result.error.contains(QStringLiteral("游戏映射表")), qPrintable(result.error));
    QVERIFY(QFileInfo(bookPath + QStringLiteral("/inside")).isDir());
    QCOMPARE(QFileInfo::exists(mapPath), oldMap);
    if (oldMap)
        QCOMPARE(readAll(mapPath), map);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestStopBeforePlace::stopAfterPlacementChangesNothing_data()
{
    QTest::addColumn<QString>("made"); // "book", "package" or "dictionary"
    QTest::addColumn<bool>("stop"); // pressed while the folder is synced
    QTest::addColumn<bool>("fails"); // and that sync fails
    for (const char *made : { "book", "package", "dictionary" }) {
        QTest::addRow("%s, stopped", made) << made << true << false;
        QTest::addRow("%s, stopped as the sync fails", made) << made << true << true;
        QTest::addRow("%s, the sync fails", made) << made << false << true;
    }
}

// The new file is in place when the stop comes, or the sync of its folder
// fails: the author is told it was made, or that its folder could not be
// synced, never that nothing was made.
void TestStopBeforePlace::stopAfterPlacementChangesNothing()
{
    QFETCH(QString, made);
    QFETCH(bool, stop);
    QFETCH(bool, fails);
    const QString folderSynced
        = QStringLiteral("^%1$").arg(QRegularExpression::escape(QDir(m_folder).canonicalPath()));
    const QByteArray old("what was there yesterday");
    const QString unsynced = QStringLiteral("未能确保写入磁盘");
    std::atomic_bool stopFlag { false };
    NullProgressSink progress;
    const SyncWatch watch(
        folderSynced,
        [&] {
            if (stop) {
                stopFlag = true;
                progress.cancelled = true;
            }
        },
        fails ? EIO : 0);
    QString target;
    if (made == u"book") {
        target = BookFilePath(m_snapshot->bookInfo, m_folder);
        QVERIFY(put(target, old));
        GenerationResult result;
        QString status;
        {
            BuildLogReporter report(m_folder, m_snapshot->bookInfo.title());
            report.onStatusText = [&status](const QString &text) { status = text; };
            BookGenerator generator(*m_snapshot, report, stopFlag);
            result = generator.Run();
        }
        QCOMPARE(result.outcome, fails ? GenerationResult::Failed : GenerationResult::Succeeded);
        QCOMPARE(status, GenerationStatusText(result.outcome));
        QCOMPARE(result.error.contains(unsynced), fails);
        const QString log = QString::fromUtf8(readAll(result.buildLogPath));
        QVERIFY2(!log.contains(GenerationStatusText(GenerationResult::Stopped)), qPrintable(log));
        QVERIFY2(
            log.contains(fails ? unsynced : QStringLiteral("完成了数据的生成")), qPrintable(log));
    } else if (made == u"package") {
        target = m_folder + QStringLiteral("demo.spd");
        QVERIFY(put(target, old));
        auto script = m_snapshot->script->Snapshot();
        KeepingReporter report;
        const SpdPackageResult result = GenerateSpecialDataPackage(
            target, *script, m_snapshot->bookInfo, m_keys.scrambler, progress, report);
        QCOMPARE(int(result.outcome),
            int(fails ? SpdPackageOutcome::Failed : SpdPackageOutcome::Written));
        QVERIFY2(result.error.contains(unsynced) == fails, qPrintable(result.error));
    } else {
        target = m_folder + QStringLiteral("demo.dct");
        QVERIFY(put(target, old));
        DictionaryOptions options;
        options.key = m_keys.scrambler;
        options.categoryIniPath = m_folder + QStringLiteral("词性分类表.ini");
        CScriptList words;
        addTwoWords(words);
        QString error;
        QCOMPARE(GenerateDictionary(target, words, options, &error, &progress), !fails);
        QVERIFY2(error.contains(unsynced) == fails, qPrintable(error));
    }
    QCOMPARE(watch.Matched(), 1);
    const QByteArray now = readAll(target);
    QVERIFY(!now.isEmpty() && now != old);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

// The program ends with the new game map in place and the book about to
// follow, as an end that leaves F5 waiting on a slow disk does: the old
// map, which belongs to the old book, stays, and the next opening keeps it
// and says where it is.
void TestStopBeforePlace::anEndBetweenMapAndBookKeepsTheOldMap()
{
    const QString bookPath = BookFilePath(m_snapshot->bookInfo, m_folder);
    const QString mapPath = GameMapPath(m_snapshot->bookInfo, m_folder);
    QVERIFY(put(bookPath, kOldBook));
    QVERIFY(put(mapPath, kOldMap));
    static QByteArray bookName;
    bookName = QFile::encodeName(QFileInfo(bookPath).fileName());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        g_beforeRename = [](const char *to) {
            if (bookName == to) {
                UnlinkHeldTemporaryFiles();
                ::_exit(0);
            }
            return 0;
        };
        std::atomic_bool stop { false };
        KeepingReporter report;
        BookGenerator(*m_snapshot, report, stop).Run();
        ::_exit(3); // the book was never about to go in place
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readAll(bookPath), kOldBook);
    QVERIFY(readAll(mapPath) != kOldMap);

    QStringList told;
    RemoveProjectLeftovers(m_folder, {}, &told);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.at(0).contains(mapPath), qPrintable(told.at(0)));
    QStringList kept = leftovers(m_dir->path());
    QCOMPARE(kept.size(), 1);
    QVERIFY2(told.at(0).contains(kept.at(0)), qPrintable(told.at(0)));
    QCOMPARE(readAll(kept.at(0)), kOldMap);
    // Told with its book: the old map goes back while the book is the old one.
    RemoveProjectLeftovers(m_folder, {}, &told, { { mapPath, bookPath } });
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.at(0).contains(QStringLiteral("仍是旧的")) && told.at(0).contains(kept.at(0))
            && told.at(0).contains(QStringLiteral("请把它改回原名")),
        qPrintable(told.at(0)));
}

void TestStopBeforePlace::whatIsLeftOfAMapIsTold_data()
{
    // How the run ends: killed once the book took its name; the book's
    // rename failing while another hand deletes the map or puts another
    // file there; or the map failing to go back.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("runSays"); // in the run's failure; none when killed
    QTest::addColumn<QStringList>("openingSays"); // in what the next opening says
    QTest::newRow("killed after the book went in place")
        << "killed after the book" << QStringList()
        << QStringList { "请看过后决定", "可以删除它" };
    QTest::newRow("the map deleted meanwhile")
        << "map deleted" << QStringList { "旧书本未变", "已被删除", "请把它改回原名" }
        << QStringList { "仍是旧的", "现在不存在", "请把它改回原名" };
    QTest::newRow("another file at the map's name")
        << "another map" << QStringList { "旧书本未变", "换成了别的文件", "请看过两者后决定" }
        << QStringList { "请看过后决定" };
    QTest::newRow("the map could not go back")
        << "map stuck" << QStringList { "旧书本未变", "已是新的内容", "请把它改回原名" }
        << QStringList { "仍是旧的", "请把它改回原名" };
}

// The old map a run leaves beside the book is told as what it is: the
// run's failure says what stands at the map's name, and the next opening
// what to do with the old map if the book is still the old one (put it
// back) and if it is the new one (delete it), which no file's times can
// tell. Nothing was interrupted when the run told it.
void TestStopBeforePlace::whatIsLeftOfAMapIsTold()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, runSays);
    QFETCH(QStringList, openingSays);
    const QString bookPath = BookFilePath(m_snapshot->bookInfo, m_folder);
    const QString mapPath = GameMapPath(m_snapshot->bookInfo, m_folder);
    QVERIFY(put(bookPath, kOldBook));
    QVERIFY(put(mapPath, kOldMap));
    static QByteArray bookName, mapName;
    static QString map, how;
    bookName = QFile::encodeName(QFileInfo(bookPath).fileName());
    mapName = QFile::encodeName(QFileInfo(mapPath).fileName());
    map = mapPath;
    how = ending;
    if (ending == u"killed after the book") {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            g_afterRename = [](const char *to) {
                if (bookName == to)
                    ::_exit(0);
            };
            std::atomic_bool stop { false };
            KeepingReporter report;
            BookGenerator(*m_snapshot, report, stop).Run();
            ::_exit(3); // the book never went in place
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(readAll(bookPath) != kOldBook);
    } else {
        g_beforeRename = [](const char *to) {
            if (bookName == to) {
                if (how == u"map deleted" || how == u"another map")
                    QFile::remove(map);
                if (how == u"another map")
                    put(map, "another hand's map");
                return EIO;
            }
            return how == u"map stuck" && mapName == to ? EIO : 0;
        };
        const auto noHook = qScopeGuard([] { g_beforeRename = nullptr; });
        std::atomic_bool stop { false };
        KeepingReporter report;
        const GenerationResult result = BookGenerator(*m_snapshot, report, stop).Run();
        QCOMPARE(result.outcome, GenerationResult::Failed);
        for (const QString &said : std::as_const(runSays))
            QVERIFY2(result.error.contains(said), qPrintable(result.error));
        QVERIFY2(!result.error.contains(QStringLiteral("已是新书本的")), qPrintable(result.error));
        QCOMPARE(readAll(bookPath), kOldBook);
    }
    const QStringList kept = leftovers(m_dir->path());
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(kept.at(0)), kOldMap);
    QStringList told;
    RemoveProjectLeftovers(m_folder, {}, &told, { { mapPath, bookPath } });
    QCOMPARE(told.size(), 1);
    for (const QString &said : std::as_const(openingSays))
        QVERIFY2(told.at(0).contains(said), qPrintable(told.at(0)));
    QVERIFY2(told.at(0).contains(kept.at(0)) && !told.at(0).contains(QStringLiteral("中断了")),
        qPrintable(told.at(0)));
}

QTEST_GUILESS_MAIN(TestStopBeforePlace)
#include "tst_stopbeforeplace.moc"
