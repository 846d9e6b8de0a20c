#include "helper_filebytes.h"
#include "helper_nonfiles.h"
#include "helper_otherinstance.h"

#include "platform/livefile.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "project/projectleftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(NonFile)

// Called before every exchange of two names, when set: a save that stops
// there, between giving the old file its set-aside name and putting its
// own file in place. Called after the exchange too (after = true).
static std::atomic<void (*)(bool after)> g_atExchange { nullptr };

extern "C" int renameat2(
    int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    using Renameat2 = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto system = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    const auto hook = (flags & RENAME_EXCHANGE) ? g_atExchange.load() : nullptr;
    if (hook)
        hook(false);
    const int result = system(fromFolder, from, toFolder, to, flags);
    if (hook && result == 0)
        hook(true);
    return result;
}

class TestProjectLeftovers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void removesOnlyTheProgramsOwn();
    void keepsWhatLinksLeadTo();
    void keepsASaveUnderWay();
    void leavesLiveFilesAlone();
    void anotherProgramsPartStays();
    void nonFilesNeverBlock_data();
    void nonFilesNeverBlock();
    void whatASaveSetAsideIsToldAndKept_data();
    void whatASaveSetAsideIsToldAndKept();
    void aSaveUnderWayKeepsItsSetAsideName_data();
    void aSaveUnderWayKeepsItsSetAsideName();
    void adviceOnASetAsideMapNeverGuesses_data();
    void adviceOnASetAsideMapNeverGuesses();
    void anOpeningRightAfterASavesExchange_data();
    void anOpeningRightAfterASavesExchange();
    void anOpeningBetweenAMapAndItsBook();

private:
    QString write(const QString &relative, const QByteArray &bytes = "x");
    QStringList files(const QString &folder) const;
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QString m_outside;
};

QString TestProjectLeftovers::write(const QString &relative, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Every file and link under folder, relative to it, sorted.
QStringList TestProjectLeftovers::files(const QString &folder) const
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

void TestProjectLeftovers::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath(QStringLiteral("project"));
    m_outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_project + QStringLiteral("/tmp")));
    QVERIFY(QDir().mkpath(m_outside));
}

void TestProjectLeftovers::removesOnlyTheProgramsOwn()
{
    const QStringList leftovers { "project/oliFile/p001.oli.quorvel-Ab12Cd.tmp",
        "project/Book.zuz.quorvel-000000.tmp", "project/video/sub/w1.png.ini.quorvel-zzZZ99.tmp",
        "project/tmp/临时书本.tin", "project/tmp/Temp.~", "project/tmp/data.tmp",
        "project/tmp/Temp.~.quorvel-a1B2c3.tmp", "project/英语.bin.quorvel-part",
        "project/Book.tia.quorvel-part", "project/点读.spd.quorvel-part",
        "project/词典.dct.quorvel-part", "project/script/点读.spd.quorvel-part",
        "project/英语.bin.quorvel-part.quorvel-Xy12Zz.tmp" };
    for (const QString &name : leftovers)
        QVERIFY(!write(name).isEmpty());
    // The author's files, some with names close to the program's own, and
    // files other programs write under names of their own (a download's
    // ".part"), which no name tells apart from an unfinished book of an
    // earlier version of this program; the recovery copy holds unsaved
    // outlines until a save or a restore.
    QByteArray dictionary("head\0\2\0\0dic\0qzt\0", 16);
    dictionary.append(QByteArray(496, '\0'));
    const QStringList kept { "oliFile/p001.oli", "oliFile/p001.oli.tmp~", "oliFile/p002.oli.backup",
        "oliFile/p002.oli.AbC123", "chn/Temp.~", "chn/data.tmp", "chn/song.mp3.part",
        "tmp/notes.txt", "tmp/sub/Temp.~", "notes.part", "a.quorvel-Ab12Cd.tmp~",
        "a.quorvel-part.txt", ".quorvel-part", "book.bin.part.txt", "点读.spd", "词典.dct",
        "词典.dct.tmp", "script/点读.spd.part", "英语.bin.part", "firmware.bin.part",
        "Book.tia.part", "点读.spd.part", "词典.dct.tmp~", "words.v2.tmp~" };
    for (const QString &name : kept)
        QVERIFY(!write(QStringLiteral("project/") + name,
            name.endsWith(u"tmp~") ? dictionary : QByteArray("x"))
                     .isEmpty());

    QStringList removed = RemoveProjectLeftovers(m_project + u'/');
    removed.sort();
    QStringList expected;
    for (const QString &name : leftovers)
        expected << m_dir->filePath(name);
    expected.sort();
    QCOMPARE(removed, expected);
    QStringList left = kept;
    left.sort();
    QCOMPARE(files(m_project), left);
    // Nothing more to do a second time, and no project is no work.
    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QVERIFY(RemoveProjectLeftovers(QString()).isEmpty());
    QVERIFY(RemoveProjectLeftovers(m_dir->filePath(QStringLiteral("missing"))).isEmpty());
}

void TestProjectLeftovers::keepsWhatLinksLeadTo()
{
    // Names of leftovers, but links, or behind links that lead out: neither
    // the link nor what it names goes.
    const QString victim = write(QStringLiteral("outside/p001.oli.quorvel-Ab12Cd.tmp"), "kept");
    write(QStringLiteral("outside/Temp.~"), "kept");
    write(QStringLiteral("outside/Book.bin.quorvel-part"), "kept");
    QVERIFY(QFile::link(victim, m_project + QStringLiteral("/p002.oli.quorvel-Xy12Zz.tmp")));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/Book.bin.quorvel-part"),
        m_project + QStringLiteral("/Book.bin.quorvel-part")));
    write(QStringLiteral("outside/点读.spd.quorvel-part"), "kept");
    QVERIFY(QFile::link(m_outside + QStringLiteral("/点读.spd.quorvel-part"),
        m_project + QStringLiteral("/点读.spd.quorvel-part")));
    QVERIFY(QFile::link(m_outside, m_project + QStringLiteral("/oliFile")));
    QVERIFY(QFile::link(
        m_outside + QStringLiteral("/Temp.~"), m_project + QStringLiteral("/tmp/data.tmp")));
    const QStringList before = files(m_dir->path());

    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QCOMPARE(files(m_dir->path()), before);
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));

    // A scratch folder that is a link is not the program's either.
    QTemporaryDir other;
    QVERIFY(QFile::link(m_outside, other.filePath(QStringLiteral("tmp"))));
    QVERIFY(RemoveProjectLeftovers(other.path()).isEmpty());
    QVERIFY(QFileInfo::exists(m_outside + QStringLiteral("/Temp.~")));
}

void TestProjectLeftovers::keepsASaveUnderWay()
{
    ContainedSaveFile save(m_project + QStringLiteral("/网格设定.ini"), m_project);
    QVERIFY(save.open());
    QVERIFY(save.write("[网格设定]\r\n"));
    const QString stale = write(QStringLiteral("project/网格设定.ini.quorvel-Old123.tmp"));
    QCOMPARE(RemoveProjectLeftovers(m_project), QStringList({ stale }));
    QCOMPARE(QDir(m_project).entryList({ QStringLiteral("网格设定.ini.quorvel-*.tmp") }).size(), 1);
    QVERIFY(save.commit());
}

// Another instance of the program with the project open: its save and its
// book under way are held by it and stay, while what nobody holds goes,
// though that instance is still there. Killed, it holds nothing.
void TestProjectLeftovers::leavesLiveFilesAlone()
{
    const QString ini = m_project + QStringLiteral("/book.ini");
    const QString part = UnfinishedPath(m_project + QStringLiteral("/英语.bin"));
    enum { Start = 1, Finish };
    std::unique_ptr<ContainedSaveFile> save;
    LiveFile book;
    OtherInstance other([&](int step) {
        if (step == Start) {
            save = std::make_unique<ContainedSaveFile>(ini, m_project);
            return save->open() && save->write("[书本]\r\n")
                && book.Create(part, m_project, nullptr)
                && ::write(book.Descriptor(), "book", 4) == 4;
        }
        return save->commit()
            && RenameFileContained(part, m_project + QStringLiteral("/英语.bin"), m_project);
    });
    QVERIFY(other.started());
    QVERIFY(other.run(Start));
    const QStringList live = files(m_project);
    QCOMPARE(live.size(), 2);
    const QString dead = write(QStringLiteral("project/旧书.bin.quorvel-part"));

    QCOMPARE(RemoveProjectLeftovers(m_project), QStringList({ dead }));
    QCOMPARE(files(m_project), live);
    // Its save and its book then go where they belong.
    QVERIFY(other.run(Finish));
    QCOMPARE(files(m_project), QStringList({ "book.ini", "英语.bin" }));

    // Killed half way, it leaves both to the next opening.
    QVERIFY(other.run(Start));
    other.kill();
    QCOMPARE(RemoveProjectLeftovers(m_project).size(), 2);
    QCOMPARE(files(m_project), QStringList({ "book.ini", "英语.bin" }));
}

// A browser downloading into the project folder writes "<name>.part" and
// never locks it: the project opens (and opens again) while it writes, and
// the download stays whole. One that nobody writes any more stays too: no
// name proves a file is this program's.
void TestProjectLeftovers::anotherProgramsPartStays()
{
    const QString download = m_project + QStringLiteral("/firmware.bin.part");
    const QString stopped = write(QStringLiteral("project/setup.bin.part"), "half");
    enum { Begin = 1, Go, End };
    int fd = -1;
    OtherInstance browser([&](int step) {
        if (step == Begin)
            fd = ::open(QFile::encodeName(download).constData(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (step == End)
            return ::close(fd) == 0;
        return fd >= 0 && ::write(fd, "0123456789", 10) == 10;
    });
    QVERIFY(browser.started());
    QVERIFY(browser.run(Begin));
    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QVERIFY(browser.run(Go));
    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QVERIFY(browser.run(Go));
    QVERIFY(browser.run(End));
    QFile file(download);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("0123456789").repeated(3));
    QCOMPARE(QFileInfo(stopped).size(), 4);
}

void TestProjectLeftovers::nonFilesNeverBlock_data()
{
    QTest::addColumn<NonFile>("kind");
    QTest::addColumn<bool>("programFolder");
    for (const auto &[name, kind] : { std::pair { "named pipes", NonFile::Fifo },
             { "sockets", NonFile::Socket }, { "character devices", NonFile::CharacterDevice } }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 in a project").arg(name))) << kind << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 in the program folder").arg(name)))
            << kind << true;
    }
}

// Something that is no file at every name the sweep looks at (and at the
// names earlier versions used, whose content was once looked at): opening
// a project and starting the program end, within a limit, and leave each
// one as it was, with nothing to report.
void TestProjectLeftovers::nonFilesNeverBlock()
{
    QFETCH(NonFile, kind);
    QFETCH(bool, programFolder);
    const QString folder = programFolder ? m_dir->filePath(QStringLiteral("home")) : m_project;
    const QStringList names = programFolder
        ? QStringList { "quorvel.ini.quorvel-Ab12Cd.tmp", "a.quorvel-part", "words.v2.tmp~",
              "词典.dct.tmp~", "Config/keybind.kbd.quorvel-Ab12Cd.tmp", "Config/b.quorvel-part",
              "Config/c.tmp~", "zev/d.quorvel-Ab12Cd.tmp" }
        : QStringList { "书.bin.quorvel-part", "书.bin.part", "words.v2.tmp~", "词典.dct.tmp~",
              "点读.spd.quorvel-part", "oliFile/p001.oli.quorvel-Ab12Cd.tmp",
              "oliFile/p001.oli.tmp~", "tmp/Temp.~", "tmp/data.tmp", "tmp/临时书本.tin",
              "tmp/Temp.~.quorvel-a1B2c3.tmp" };
    QMap<QString, unsigned> types;
    for (const QString &name : names) {
        const QString path = folder + u'/' + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (!MakeNonFile(kind, path)) {
            if (kind == NonFile::CharacterDevice && errno == EPERM)
                QSKIP("only root makes a device");
            QFAIL(qPrintable(path + u' ' + SystemErrorText(errno)));
        }
        types.insert(path, TypeAt(path));
    }
    const auto swept = RunWithin([&] {
        const QStringList told = programFolder
            ? RemoveProgramFolderLeftovers(folder)
            : RemoveProjectLeftovers(folder) + RemoveLeftovers(folder).problems;
        return told.join(u'\n').toUtf8();
    });
    QVERIFY2(swept, "the sweep did not end");
    QCOMPARE(QString::fromUtf8(*swept), QString());
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        QVERIFY2(TypeAt(it.key()) == it.value(), qPrintable(it.key()));
}

void TestProjectLeftovers::whatASaveSetAsideIsToldAndKept_data()
{
    // The file a save replaced is given a set-aside name before the
    // exchange that puts the new file in place, keeps it once the exchange
    // gave it the temporary name, and loses both names when the save is
    // done with. Here the program ended between two of these steps.
    QTest::addColumn<bool>("programFolder"); // the program's own file, or a project's
    QTest::addColumn<QString>("folder"); // where the file is, in the project or program folder
    QTest::addColumn<QString>("at"); // what stands at the file's name then
    QTest::addColumn<QString>("temporary"); // at its temporary name
    QTest::addColumn<QString>("aside"); // at its set-aside name
    QTest::addColumn<bool>("told"); // the author is told where the old content is
    QTest::newRow("ended as the set-aside name was made") << false << ""
                                                          << "old"
                                                          << ""
                                                          << "the old file" << false;
    QTest::newRow("ended after the exchange") << false << "oliFile"
                                              << "new"
                                              << "old"
                                              << "old" << true;
    QTest::newRow("ended after the exchange of the same bytes") << false << ""
                                                                << "same"
                                                                << ""
                                                                << "same" << false;
    QTest::newRow("ended before the save was done with") << false << ""
                                                         << "new"
                                                         << ""
                                                         << "old" << true;
    QTest::newRow("ended once the file at the name was deleted") << false << "oliFile"
                                                                 << ""
                                                                 << ""
                                                                 << "old" << true;
    QTest::newRow("a folder that could not go back") << false << ""
                                                     << "new"
                                                     << ""
                                                     << "folder" << true;
    // The program's settings, its playlist, zev/ and Config/: judged as the
    // program starts.
    QTest::newRow("program folder, ended after the exchange") << true << ""
                                                              << "new"
                                                              << "old"
                                                              << "old" << true;
    QTest::newRow("program folder, the same bytes") << true << ""
                                                    << "same"
                                                    << ""
                                                    << "same" << false;
    QTest::newRow("zev/, ended as the set-aside name was made") << true << "zev"
                                                                << "old"
                                                                << ""
                                                                << "the old file" << false;
    QTest::newRow("Config/, ended before the save was done with") << true << "Config"
                                                                  << "new"
                                                                  << ""
                                                                  << "old" << true;
    QTest::newRow("Config/, the file at the name deleted") << true << "Config"
                                                           << ""
                                                           << ""
                                                           << "old" << true;
}

// The old content a save set aside is the author's: it is never deleted by
// the sweep, and the author is told where it is, until it is renamed back
// or deleted, in a project and in the program folder alike. Only a mere
// second name of the very file at the name, or a copy of its bytes, goes,
// since it holds nothing of its own.
void TestProjectLeftovers::whatASaveSetAsideIsToldAndKept()
{
    QFETCH(bool, programFolder);
    QFETCH(QString, folder);
    QFETCH(QString, at);
    QFETCH(QString, temporary);
    QFETCH(QString, aside);
    QFETCH(bool, told);
    const QString top = programFolder ? QStringLiteral("home") : QStringLiteral("project");
    const QString relative = top + u'/' + (folder.isEmpty() ? "" : folder + u'/');
    const QString fileName
        = programFolder ? QStringLiteral("我的播放列表.kpl") : QStringLiteral("p001.oli");
    const QString target = m_dir->filePath(relative + fileName);
    const QString temporaryPath = target + QStringLiteral(".quorvel-Ab12Cd.tmp");
    const QString asidePath = target + QStringLiteral(".quorvel-Ab12Cd.old");
    if (!at.isEmpty())
        QVERIFY(!write(relative + fileName, at.toUtf8()).isEmpty());
    if (aside == u"the old file")
        QVERIFY(
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(asidePath).constData())
            == 0);
    else if (aside == u"folder")
        QVERIFY(QDir().mkpath(asidePath + QStringLiteral("/inside")));
    else
        QVERIFY(!write(relative + QFileInfo(asidePath).fileName(), aside.toUtf8()).isEmpty());
    if (!temporary.isEmpty())
        QVERIFY(::link(QFile::encodeName(asidePath).constData(),
                    QFile::encodeName(temporaryPath).constData())
            == 0);

    for (int opening = 0; opening < 2; ++opening) {
        QStringList setAside;
        QStringList expected;
        if (opening == 0 && !temporary.isEmpty())
            expected << temporaryPath;
        if (opening == 0 && !told)
            expected << asidePath;
        if (programFolder)
            QCOMPARE(RemoveProgramFolderLeftovers(m_dir->filePath(top), &setAside), QStringList());
        else
            QCOMPARE(RemoveProjectLeftovers(m_project, {}, &setAside), expected);
        if (!told) {
            QCOMPARE(setAside, QStringList());
            continue;
        }
        // Told each time, naming the file and where its old content is.
        QCOMPARE(setAside.size(), 1);
        QVERIFY2(setAside.at(0).contains(target) && setAside.at(0).contains(asidePath)
                && setAside.at(0).contains(u"不存在") == at.isEmpty(),
            qPrintable(setAside.at(0)));
    }
    QCOMPARE(QFileInfo::exists(asidePath), told);
    QVERIFY(!QFileInfo::exists(temporaryPath));
    if (aside == u"folder")
        QVERIFY(QFileInfo(asidePath + QStringLiteral("/inside")).isDir());
    else if (told)
        QCOMPARE(readFile(asidePath), aside.toUtf8());
    if (!at.isEmpty())
        QCOMPARE(readFile(target), at.toUtf8());
}

void TestProjectLeftovers::aSaveUnderWayKeepsItsSetAsideName_data()
{
    QTest::addColumn<bool>("programFolder");
    QTest::newRow("a project opens") << false;
    QTest::newRow("the program starts") << true;
}

// Another program saves a file: it has given the old file its set-aside
// name, a second name of the file at the name, and is about to exchange its
// own file in. A project opening or the program starting meanwhile leaves
// that name, which is all the old content keeps once the exchange gave it
// the temporary name and the writer then died: the next opening finds the
// old content there and says where.
void TestProjectLeftovers::aSaveUnderWayKeepsItsSetAsideName()
{
    QFETCH(bool, programFolder);
    const QString root = programFolder ? m_dir->filePath(QStringLiteral("home")) : m_project;
    const QString target = root + QStringLiteral("/Config/keybind.kbd");
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(writeAll(target, "old"));
    static Milestone *between;
    static int go[2];
    Milestone reached;
    between = &reached;
    QVERIFY(::pipe(go) == 0);
    OtherInstance other([&](int) {
        // Let go when the test ends, whatever it saw.
        ::close(go[1]);
        g_atExchange = [](bool after) {
            if (after)
                ::_exit(0); // killed the moment after its exchange
            between->tell();
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(go[0], &byte, 1);
        };
        ContainedSaveFile save(target, root);
        return save.open() && save.write("new") && save.commit();
    });
    std::future<bool> saved;
    // First thing on the way out: the instance goes on, and its answer comes.
    const auto closeGo = qScopeGuard([] {
        ::close(go[0]);
        ::close(go[1]);
    });
    QVERIFY(other.started());
    reached.forked();
    saved = other.start(1);
    QVERIFY(reached.reached());
    const QStringList aside
        = QDir(QFileInfo(target).path()).entryList({ QStringLiteral("*.old") }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    const QString asidePath = QFileInfo(target).path() + u'/' + aside.at(0);

    QStringList told;
    if (programFolder)
        QCOMPARE(RemoveProgramFolderLeftovers(root, &told), QStringList());
    else
        QCOMPARE(RemoveProjectLeftovers(root, {}, &told), QStringList());
    QCOMPARE(told, QStringList());
    QVERIFY(QFileInfo::exists(asidePath));

    const char byte = 1;
    QCOMPARE(::write(go[1], &byte, 1), ssize_t(1));
    QVERIFY(!saved.get()); // it died
    QCOMPARE(readAll(target), QByteArray("new"));
    if (programFolder)
        QVERIFY(RemoveProgramFolderLeftovers(root, &told).isEmpty());
    else
        RemoveProjectLeftovers(root, {}, &told);
    QCOMPARE(readAll(asidePath), QByteArray("old"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.at(0).contains(asidePath), qPrintable(told.at(0)));
}

namespace {

// What a run leaves of a book and its game map when it ends between them.
enum class Ending {
    MapPlaced, // the new map in place, the old book still there
    BothPlaced, // the new book in place after the new map
    MapPlacedThenDeleted, // the map in place, the book not; the map deleted since
    MapPlacedNoBook, // the map in place; no book, before or since
};

// What is done to the project after that.
enum class Afterwards {
    Nothing,
    Touched, // touch(1) of one file
    ModeChanged, // chmod(1) of one file
    CopiedInOrder, // the files copied one by one, in a given order
    CopiedKeepingTimes, // the same, each copy given its original's times
    CpR,
    CpA,
};

struct MapFixture
{
    QString book;
    QString map;
    QString aside;
};

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Afterwards)

namespace {

const QString kBook = QStringLiteral("书.bin");
const QString kMap = QStringLiteral("书.ini");
const QString kAside = QStringLiteral("书.ini.quorvel-Ab12Cd.old");

struct timespec changed(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ctim
                                                                      : timespec {};
}

bool later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Waits until the clock that stamps changes has moved on (probe is a file
// of the test's own, changed until its stamp does), so that whatever is
// done next is stamped later than all that was done before.
void nextTick(const QString &probe)
{
    writeAll(probe, "x");
    const struct timespec last = changed(probe);
    while (!later(changed(probe), last))
        ::utimensat(AT_FDCWD, QFile::encodeName(probe).constData(), nullptr, 0);
}

bool renamed(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Lays the files of ending down in each of folders alike, each step
// stamped later than the one before, as a run and its end leave them.
bool layDown(Ending ending, const QStringList &folders, const QString &probe)
{
    bool done = true;
    const auto each = [&](const std::function<bool(const QString &)> &step) {
        for (const QString &folder : folders)
            done = done && step(folder + u'/');
        nextTick(probe);
    };
    const QString part = kBook + QStringLiteral(".quorvel-part");
    const QString temporary = kMap + QStringLiteral(".quorvel-Ab12Cd.tmp");
    each([&](const QString &f) {
        return (ending == Ending::MapPlacedNoBook || writeAll(f + kBook, "old book"))
            && writeAll(f + kMap, "[游戏映射表]\r\n书_1_1.0=旧\r\n总数=1\r\n");
    });
    each([&](const QString &f) {
        return writeAll(f + part, "new book")
            && writeAll(f + temporary, "[游戏映射表]\r\n书_1_1.0=新\r\n书_2_1.0=新\r\n总数=2\r\n");
    });
    // The map goes in place, the old one keeping its set-aside name.
    each([&](const QString &f) {
        return ::link(QFile::encodeName(f + kMap).constData(),
                   QFile::encodeName(f + kAside).constData())
            == 0
            && renamed(f + temporary, f + kMap);
    });
    if (ending == Ending::BothPlaced)
        each([&](const QString &f) { return renamed(f + part, f + kBook); });
    if (ending == Ending::MapPlacedThenDeleted)
        each([&](const QString &f) { return QFile::remove(f + kMap); });
    return done;
}

QString advice(const QString &folder)
{
    QStringList told;
    RemoveProjectLeftovers(folder, {}, &told, { { folder + u'/' + kMap, folder + u'/' + kBook } });
    return told.join(u'\n').replace(folder, QStringLiteral("<工程>"));
}

} // namespace

void TestProjectLeftovers::adviceOnASetAsideMapNeverGuesses_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("right"); // what to do with the old map: "back", "delete", "" unknown
    QTest::addColumn<Afterwards>("afterwards");
    QTest::addColumn<QStringList>("files"); // touched, or copied in this order
    const QList<std::tuple<const char *, Ending, const char *>> endings {
        { "map placed, book not", Ending::MapPlaced, "back" },
        { "map and book placed", Ending::BothPlaced, "delete" },
        { "map placed, book not, map deleted since", Ending::MapPlacedThenDeleted, "back" },
        { "map placed, no book", Ending::MapPlacedNoBook, "" },
    };
    QList<QStringList> orders;
    QStringList order { kBook, kMap, kAside };
    std::sort(order.begin(), order.end());
    do
        orders << order;
    while (std::next_permutation(order.begin(), order.end()));
    for (const auto &[name, ending, right] : endings) {
        const auto row = [&, name = name, ending = ending, right = right](
                             const QString &what, Afterwards afterwards, const QStringList &files) {
            QTest::newRow(qPrintable(QStringLiteral("%1; %2").arg(name, what)))
                << ending << QString(right) << afterwards << files;
        };
        row(QStringLiteral("untouched"), Afterwards::Nothing, {});
        for (const QString &file : { kBook, kMap, kAside }) {
            if ((ending == Ending::MapPlacedThenDeleted && file == kMap)
                || (ending == Ending::MapPlacedNoBook && file == kBook))
                continue;
            row(QStringLiteral("%1 touched").arg(file), Afterwards::Touched, { file });
            row(QStringLiteral("%1's mode changed").arg(file), Afterwards::ModeChanged, { file });
        }
        for (const QStringList &files : std::as_const(orders)) {
            row(QStringLiteral("copied: %1").arg(files.join(u", ")), Afterwards::CopiedInOrder,
                files);
            row(QStringLiteral("copied keeping times: %1").arg(files.join(u", ")),
                Afterwards::CopiedKeepingTimes, files);
        }
        row(QStringLiteral("cp -r"), Afterwards::CpR, {});
        row(QStringLiteral("cp -a"), Afterwards::CpA, {});
    }
}

// A run of F5 that ended between putting the game map and the book in
// place leaves the old map under its set-aside name. Whether it belongs to
// the book in place cannot be read from the files' times: every copy
// stamps them in the order it writes, touch(1) and chmod(1) stamp them
// now. So what the opening tells is the same whatever was done to them,
// and it is never a wrong certainty: "put it back" where the book in place
// is the new one, or "delete it" where the old map is the only one that
// belongs to the book.
void TestProjectLeftovers::adviceOnASetAsideMapNeverGuesses()
{
    QFETCH(Ending, ending);
    QFETCH(QString, right);
    QFETCH(Afterwards, afterwards);
    QFETCH(QStringList, files);
    const QString reference = m_dir->filePath(QStringLiteral("reference"));
    const QString copy = m_dir->filePath(QStringLiteral("copy"));
    const QString probe = m_dir->filePath(QStringLiteral("probe"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(layDown(ending, { m_project, reference }, probe));
    const QString fileOf = m_project + u'/' + files.value(0);

    QString folder = m_project;
    switch (afterwards) {
    case Afterwards::Nothing:
        break;
    case Afterwards::Touched:
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(fileOf).constData(), nullptr, 0), 0);
        break;
    case Afterwards::ModeChanged:
        QVERIFY(QFile::setPermissions(fileOf, QFile::ReadOwner | QFile::WriteOwner));
        break;
    case Afterwards::CopiedInOrder:
    case Afterwards::CopiedKeepingTimes: {
        folder = copy;
        QVERIFY(QDir().mkpath(copy + QStringLiteral("/tmp")));
        QStringList all = QDir(m_project).entryList(QDir::Files);
        for (const QString &name : files) {
            if (all.contains(name))
                all.move(all.indexOf(name), all.size() - 1);
        }
        for (const QString &name : std::as_const(all)) {
            QVERIFY(QFile::copy(m_project + u'/' + name, copy + u'/' + name));
            if (afterwards == Afterwards::CopiedKeepingTimes) {
                struct stat original;
                QCOMPARE(
                    ::stat(QFile::encodeName(m_project + u'/' + name).constData(), &original), 0);
                const struct timespec times[2] { original.st_atim, original.st_mtim };
                QCOMPARE(::utimensat(
                             AT_FDCWD, QFile::encodeName(copy + u'/' + name).constData(), times, 0),
                    0);
            }
            nextTick(probe);
        }
        break;
    }
    case Afterwards::CpR:
    case Afterwards::CpA:
        folder = copy;
        QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                     { afterwards == Afterwards::CpA ? QStringLiteral("-a") : QStringLiteral("-r"),
                         m_project, copy }),
            0);
        break;
    }

    const QString told = advice(folder);
    QCOMPARE(told.count(u'\n'), 0);
    QVERIFY2(told.contains(QStringLiteral("<工程>/") + kAside)
            && told.contains(QStringLiteral("<工程>/") + kBook),
        qPrintable(told));
    const bool neutral = told.contains(QStringLiteral("请看过后决定"));
    const bool back = told.contains(QStringLiteral("改回原名"))
        && !told.contains(QStringLiteral("不要把它改回原名"));
    const bool drop = told.contains(QStringLiteral("删除"));
    QVERIFY2(neutral ? back && drop
                     : (right == u"back" && back && !drop) || (right == u"delete" && drop && !back),
        qPrintable(told));
    // Nothing in it comes of the times.
    QCOMPARE(told, advice(reference));
    // Told, nothing was lost.
    QCOMPARE(readAll(folder + u'/' + kAside), readAll(reference + u'/' + kAside));
}

void TestProjectLeftovers::anOpeningRightAfterASavesExchange_data()
{
    QTest::addColumn<QString>("end"); // how the save ends
    QTest::newRow("it is done with") << "done";
    QTest::newRow("it is put back") << "restored";
    QTest::newRow("it is put back after another file took the name") << "replaced";
}

// A window opens the project in the moment after another one's save
// exchanged its file in: the old content then bears the save's temporary
// name, unlocked, which the opening's sweep takes, and the set-aside name.
// The opening tells nothing of it, the save being under way; a save done
// with leaves no set-aside name, however the sweep went; one put back puts
// back the old content, or names where it is.
void TestProjectLeftovers::anOpeningRightAfterASavesExchange()
{
    QFETCH(QString, end);
    const QString target = m_project + QStringLiteral("/oliFile/p001.oli");
    QVERIFY(!write(QStringLiteral("project/oliFile/p001.oli"), "old").isEmpty());
    static QString project;
    static QStringList removed, told;
    project = m_project;
    removed.clear();
    told = QStringList { QStringLiteral("not opened") };
    g_atExchange = [](bool after) {
        if (!after)
            return;
        g_atExchange = nullptr;
        removed = RemoveProjectLeftovers(project, {}, &told);
    };
    const auto noHook = qScopeGuard([] { g_atExchange = nullptr; });
    ContainedSaveFile save(target, m_project);
    QString error;
    QVERIFY2(save.open(&error) && save.write("new"), qPrintable(error));
    if (end == u"done") {
        QVERIFY2(save.commit(&error), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("new"));
    } else {
        QVERIFY2(save.place(&error), qPrintable(error));
    }
    QCOMPARE(told, QStringList());
    QCOMPARE(removed.size(), 1);
    QVERIFY2(IsSaveTemporaryName(QFileInfo(removed.at(0)).fileName()), qPrintable(removed.at(0)));
    const QStringList aside = QDir(m_project + QStringLiteral("/oliFile"))
                                  .entryList({ QStringLiteral("p001.oli.*") }, QDir::Files);
    QCOMPARE(aside.size(), end == u"done" ? 0 : 1);
    const QString asidePath = m_project + QStringLiteral("/oliFile/") + aside.value(0);
    if (end == u"restored") {
        QVERIFY2(save.restore(&error), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("old"));
    } else if (end == u"replaced") {
        // Another program saves the file by a rename meanwhile.
        QVERIFY(writeAll(target + QStringLiteral(".other"), "other"));
        QVERIFY(::rename(QFile::encodeName(target + QStringLiteral(".other")).constData(),
                    QFile::encodeName(target).constData())
            == 0);
        QVERIFY(!save.restore(&error));
        QVERIFY2(error.contains(asidePath) && error.contains(QStringLiteral("请看过两者后决定")),
            qPrintable(error));
        QCOMPARE(readFile(asidePath), QByteArray("old"));
        QCOMPARE(readFile(target), QByteArray("other"));
    }
    const QStringList left = QDir(m_project + QStringLiteral("/oliFile"))
                                 .entryList({ QStringLiteral("p001.oli*") }, QDir::Files);
    QCOMPARE(left,
        end == u"replaced" ? QStringList({ QStringLiteral("p001.oli"), aside.value(0) })
                           : QStringList { QStringLiteral("p001.oli") });
    RemoveProjectLeftovers(m_project, {}, &told);
    QCOMPARE(told.size(), end == u"replaced" ? 1 : 0);
}

// A run between its game map's placement and its book's (the map in
// place, its old content set aside, the book being put in place) while a
// second window, another program, opens the project: the opening does not
// tell the author to rename the old map back, which the run drops a moment
// later; once the run is done with, nothing is left to tell.
void TestProjectLeftovers::anOpeningBetweenAMapAndItsBook()
{
    const QString map = m_project + u'/' + kMap;
    const QString book = m_project + u'/' + kBook;
    QVERIFY(
        PrivateProfile::writeString(map, QStringLiteral("游戏映射"), QStringLiteral("总数"), "1"));
    QVERIFY(writeAll(book, "old book"));
    const QByteArray oldMap = readFile(map);
    struct Seen
    {
        char told[4096];
        int removed;
    };
    SharedWithOthers<Seen> seen;
    const QString project = m_project;
    const QList<PlacedTogether> together { { map, book } };
    OtherInstance opening([&](int) {
        QStringList told;
        seen->removed = int(RemoveProjectLeftovers(project, {}, &told, together).size());
        std::strncpy(seen->told, told.join(u'\n').toUtf8().constData(), sizeof seen->told - 1);
        return true;
    });
    QVERIFY(opening.started());
    QString asidePath;
    {
        PrivateProfile::Batch batch(map);
        QVERIFY(PrivateProfile::writeString(
            map, QStringLiteral("游戏映射"), QStringLiteral("总数"), "2"));
        QString error;
        QVERIFY2(batch.stage(&error) && batch.place(&error), qPrintable(error));
        const QStringList aside
            = QDir(m_project).entryList({ kMap + QStringLiteral(".*.old") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        asidePath = m_project + u'/' + aside.at(0);
        QCOMPARE(readFile(asidePath), oldMap);

        QVERIFY(opening.run(1));
        QCOMPARE(QString::fromUtf8(seen->told), QString());
        QCOMPARE(seen->removed, 0);
        QVERIFY(QFileInfo::exists(asidePath));
    }
    QVERIFY(!QFileInfo::exists(asidePath));
    QVERIFY(opening.run(1));
    QCOMPARE(QString::fromUtf8(seen->told), QString());
    QCOMPARE(PrivateProfile::getString(map, QStringLiteral("游戏映射"), QStringLiteral("总数")),
        QStringLiteral("2"));
}

QTEST_GUILESS_MAIN(TestProjectLeftovers)
#include "tst_projectleftovers.moc"
