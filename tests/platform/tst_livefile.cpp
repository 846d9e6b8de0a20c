// Live files and leftovers: a file held by its writer (a real second
// process) is never removed, one nobody holds is; where locks are made of
// byte ranges (NFS) the same holds, and where the system gives no locks
// nothing is removed and nothing is taken for another writer's. What is no
// file is neither opened nor removed. A writer and a clearer that meet in
// the moment between two of their steps each keep to their own file.

#include "helper_lockfailures.h"
#include "helper_lockpause.h"
#include "helper_nonfiles.h"
#include "helper_openwatch.h"
#include "helper_otherinstance.h"

#include "platform/livefile.h"
#include "platform/savefile.h"
#include "helper_filebytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(NonFile)

class TestLiveFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void leftovers_data();
    void leftovers();
    void nonFilesAreLeftAlone_data();
    void nonFilesAreLeftAlone();
    void noFileIsEverOpenedAsALeftover_data();
    void noFileIsEverOpenedAsALeftover();
    void writerAndClearerMeet_data();
    void writerAndClearerMeet();
    void writerKeepsItsOwnName();
    void reasonsInWords();
    void heldFilesOutliveTheProcessTeardown();
};

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestLiveFile::cleanup()
{
    g_lockFailures = LockFailures::None;
}

void TestLiveFile::leftovers_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("what"); // what is at the name
    QTest::addColumn<int>("outcome");
    const int work = int(LockFailures::None);
    const int nfs = int(LockFailures::ByteRanges);
    const int none = int(LockFailures::Always);
    for (const auto &[name, failures] :
        { std::pair { "locks work", work }, { "byte-range locks", nfs }, { "no locks", none } }) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, what)))
                << failures << QString::fromLatin1(what);
        };
        row("a file nobody holds")
            << int(failures == none ? Leftover::Undecided : Leftover::Removed);
        row("a file another process writes")
            << int(failures == none ? Leftover::Undecided : Leftover::Live);
        row("a file a killed process wrote")
            << int(failures == none ? Leftover::Undecided : Leftover::Removed);
        row("nothing") << int(Leftover::Absent);
        row("a link") << int(Leftover::Absent);
        row("a folder") << int(Leftover::NotAFile);
    }
}

// Each kind of thing at a leftover's name, cleared by this process while
// another may hold it.
void TestLiveFile::leftovers()
{
    QFETCH(int, failures);
    QFETCH(QString, what);
    QFETCH(int, outcome);
    g_lockFailures = LockFailures(failures);
    QTemporaryDir dir;
    const QString path = UnfinishedPath(dir.filePath(QStringLiteral("书.bin")));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere, "kept"));
    LiveFile held;
    OtherInstance writer([&](int) {
        QString error;
        return held.Create(path, dir.path(), &error) && ::write(held.Descriptor(), "live", 4) == 4;
    });
    QVERIFY(writer.started());
    if (what == u"a file nobody holds")
        QVERIFY(writeFile(path, "dead"));
    else if (what.startsWith(u"a file"))
        QVERIFY(writer.run(1));
    if (what == u"a file a killed process wrote")
        writer.kill();
    if (what == u"a link")
        QVERIFY(QFile::link(elsewhere, path));
    if (what == u"a folder")
        QVERIFY(QDir().mkpath(path));
    const bool there = what != u"nothing";

    QString error;
    QCOMPARE(int(RemoveLeftover(path, dir.path(), &error)), outcome);
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(),
        there && outcome != int(Leftover::Removed));
    QCOMPARE(readAll(elsewhere), QByteArray("kept"));
    if (what == u"a file another process writes")
        QCOMPARE(readAll(path), QByteArray("live"));
    // The reason, where there is one, in words: the system's, never a
    // number, and never another window where the system gave no lock.
    if (outcome == int(Leftover::Undecided)) {
        QVERIFY2(
            error.contains(path) && error.contains(SystemErrorText(ENOLCK)), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("窗口")), qPrintable(error));
    }
    if (outcome == int(Leftover::NotAFile))
        QCOMPARE(error, path + QStringLiteral(" 是一个文件夹，不是普通文件"));
}

void TestLiveFile::nonFilesAreLeftAlone_data()
{
    QTest::addColumn<NonFile>("kind");
    QTest::addColumn<int>("failures");
    for (const auto &[name, kind] :
        { std::pair { "a named pipe", NonFile::Fifo }, { "a socket", NonFile::Socket },
            { "a character device", NonFile::CharacterDevice } }) {
        QTest::newRow(name) << kind << int(LockFailures::None);
        QTest::newRow(qPrintable(QStringLiteral("%1, no locks").arg(name)))
            << kind << int(LockFailures::Always);
    }
}

// A named pipe nobody reads would hold an opening for good, and a device
// may act on being opened: whatever is at the name is looked at without
// opening it, stays, and is named for what it is. Each step runs in a
// child, within a limit, so that a step that blocks fails the test.
void TestLiveFile::nonFilesAreLeftAlone()
{
    QFETCH(NonFile, kind);
    QFETCH(int, failures);
    g_lockFailures = LockFailures(failures);
    QTemporaryDir dir;
    const QString path = UnfinishedPath(dir.filePath(QStringLiteral("书.bin")));
    if (!MakeNonFile(kind, path)) {
        if (kind == NonFile::CharacterDevice && errno == EPERM)
            QSKIP("only root makes a device");
        QFAIL(qPrintable(SystemErrorText(errno)));
    }
    const unsigned type = TypeAt(path);

    const auto removal = RunWithin([&] {
        QString error;
        const Leftover outcome = RemoveLeftover(path, dir.path(), &error);
        return QByteArray::number(int(outcome)) + ' ' + error.toUtf8();
    });
    QVERIFY2(removal, "RemoveLeftover did not end");
    const QString said = QString::fromUtf8(*removal);
    QCOMPARE(said.section(u' ', 0, 0).toInt(), int(Leftover::NotAFile));
    QVERIFY2(said.contains(path) && said.contains(NonFileWords(kind))
            && said.endsWith(QStringLiteral("不是普通文件")),
        qPrintable(said));

    const auto writing = RunWithin([&] {
        LiveFile file;
        QString error;
        int code = 0;
        const bool made = file.Create(path, dir.path(), &error, &code);
        return QByteArray::number(made) + ' ' + QByteArray::number(code);
    });
    QVERIFY2(writing, "a writer's creation did not end");
    QCOMPARE(*writing, QByteArray("0 ") + QByteArray::number(EEXIST));

    const auto sweep
        = RunWithin([&] { return RemoveLeftovers(dir.path()).problems.join(u'\n').toUtf8(); });
    QVERIFY2(sweep, "the sweep did not end");
    QCOMPARE(*sweep, QByteArray());
    QCOMPARE(TypeAt(path), type);
}

void TestLiveFile::noFileIsEverOpenedAsALeftover_data()
{
    QTest::addColumn<NonFile>("kind");
    QTest::addColumn<bool>("swapped"); // a file there, swapped for it as it is opened
    for (const auto &[name, kind] : { std::pair { "a named pipe", NonFile::Fifo },
             { "a socket", NonFile::Socket }, { "a character device", NonFile::CharacterDevice } })
        QTest::newRow(name) << kind << false;
    QTest::newRow("a file swapped for a named pipe") << NonFile::Fifo << true;
}

// What the system's openings of the name show, as strace would: whatever
// is no file at a leftover's name is looked at and never opened; and where
// another program puts a named pipe in a file's place in the moment
// between the look and the opening, the opening does not wait on it.
void TestLiveFile::noFileIsEverOpenedAsALeftover()
{
    QFETCH(NonFile, kind);
    QFETCH(bool, swapped);
    QTemporaryDir dir;
    const QString path = UnfinishedPath(dir.filePath(QStringLiteral("书.bin")));
    const QString spare = dir.filePath(QStringLiteral("spare"));
    if (!MakeNonFile(kind, swapped ? spare : path)) {
        if (kind == NonFile::CharacterDevice && errno == EPERM)
            QSKIP("only root makes a device");
        QFAIL(qPrintable(SystemErrorText(errno)));
    }
    if (swapped)
        QVERIFY(writeFile(path, "left over"));
    const unsigned kept = swapped ? unsigned(S_IFIFO) : TypeAt(path);

    const auto removal = RunWithin([&] {
        OpenWatch watch(QFile::encodeName(QFileInfo(path).fileName()));
        watch.beforeOpening = [&](int opening) {
            if (swapped && opening == 0)
                ::rename(QFile::encodeName(spare).constData(), QFile::encodeName(path).constData());
        };
        const Leftover outcome = RemoveLeftover(path, dir.path());
        int onNoFile = 0, waiting = 0;
        for (const WatchedOpen &opening : watch.openings()) {
            onNoFile += opening.onNoFile() ? 1 : 0;
            waiting += opening.waits() ? 1 : 0;
        }
        return QStringLiteral("%1 %2 %3").arg(int(outcome)).arg(onNoFile).arg(waiting).toUtf8();
    });
    QVERIFY2(removal, "RemoveLeftover did not end");
    const QList<QByteArray> said = removal->split(' ');
    QCOMPARE(said.size(), 3);
    QCOMPARE(said.at(0).toInt(), int(Leftover::NotAFile));
    QCOMPARE(said.at(2).toInt(), 0); // no opening waited on a named pipe
    if (!swapped)
        QCOMPARE(said.at(1).toInt(), 0); // nothing opened before its type was seen
    QCOMPARE(TypeAt(path), kept);
}

void TestLiveFile::writerAndClearerMeet_data()
{
    QTest::addColumn<bool>("writerStopped");
    // The writer made its file and is about to lock it: a clearer takes it
    // in that moment. The writer must not go on with a file no name leads
    // to.
    QTest::newRow("a clearer between a writer's creation and its lock") << true;
    // A clearer opened a dead file and is about to lock it: meanwhile
    // another clearer removed that file and a writer made its own at the
    // name. The first clearer must not remove the writer's file.
    QTest::newRow("a writer between a clearer's opening and its lock") << false;
}

void TestLiveFile::writerAndClearerMeet()
{
    QFETCH(bool, writerStopped);
    QTemporaryDir dir;
    const QString path = UnfinishedPath(dir.filePath(QStringLiteral("书.bin")));
    LiveFile writer;
    LockPause pause;
    if (writerStopped) {
        QVERIFY(pause.arm(LOCK_EX));
        std::future<bool> created = std::async(std::launch::async, [&] {
            QString error;
            return writer.Create(path, dir.path(), &error);
        });
        // Let on before the future waits for its thread, however the test ends.
        const auto letOn = qScopeGuard([&pause] { pause.go(); });
        QVERIFY(pause.reached());
        QCOMPARE(RemoveLeftover(path, dir.path()), Leftover::Removed);
        pause.go();
        QVERIFY(created.get());
    } else {
        QVERIFY(writeFile(path, "dead"));
        QVERIFY(pause.arm(LOCK_EX | LOCK_NB));
        std::future<Leftover> cleared
            = std::async(std::launch::async, [&] { return RemoveLeftover(path, dir.path()); });
        const auto letOn = qScopeGuard([&pause] { pause.go(); });
        QVERIFY(pause.reached());
        QVERIFY(QFile::remove(path));
        QString error;
        QVERIFY2(writer.Create(path, dir.path(), &error), qPrintable(error));
        pause.go();
        QCOMPARE(cleared.get(), Leftover::Absent);
    }
    // The writer's file is at the name, held, and takes its bytes.
    QVERIFY(writer.IsNamed());
    struct stat held, named;
    QVERIFY(::fstat(writer.Descriptor(), &held) == 0);
    QVERIFY(::stat(QFile::encodeName(path).constData(), &named) == 0);
    QVERIFY(held.st_ino == named.st_ino && held.st_dev == named.st_dev);
    QCOMPARE(::write(writer.Descriptor(), "live", 4), ssize_t(4));
    QCOMPARE(RemoveLeftover(path, dir.path()), Leftover::Live);
    QCOMPARE(readAll(path), QByteArray("live"));
}

// A writer's file goes by its name only while the name leads to it: one
// that another put at the name (a clearer took the writer's, another writer
// made its own) is neither renamed nor removed by the first. Where the
// system gives no lock the writer goes on without one.
void TestLiveFile::writerKeepsItsOwnName()
{
    QTemporaryDir dir;
    const QString path = UnfinishedPath(dir.filePath(QStringLiteral("词典.dct")));
    LiveFile first;
    QString error;
    QVERIFY2(first.Create(path, dir.path(), &error), qPrintable(error));
    QVERIFY(first.IsLocked() && first.IsNamed());
    LiveFile again;
    int code = 0;
    QVERIFY(!again.Create(path, dir.path(), &error, &code));
    QCOMPARE(code, EEXIST);

    // Someone else's file now at the name.
    QVERIFY(QFile::remove(path));
    QVERIFY(writeFile(path, "another's"));
    QVERIFY(!first.IsNamed());
    QVERIFY(!first.RenameTo(QStringLiteral("词典.dct"), &code));
    QCOMPARE(code, ENOENT);
    QVERIFY(!first.Unlink());
    QCOMPARE(readAll(path), QByteArray("another's"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("词典.dct"))));
    first.Close();

    g_lockFailures = LockFailures::Always;
    LiveFile unlocked;
    QVERIFY2(unlocked.CreateTemporary(path, dir.path(), &error), qPrintable(error));
    QVERIFY(!unlocked.IsLocked());
    QVERIFY(IsSaveTemporaryName(unlocked.Name()));
    QVERIFY(unlocked.RenameTo(QStringLiteral("词典.dct"), &code));
    QVERIFY(unlocked.IsNamed());
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("词典.dct"))));
}

void TestLiveFile::reasonsInWords()
{
    for (const int code : { EINVAL, ENOLCK, EBADF, EHOSTDOWN, ENOTCONN }) {
        const QString text = SystemErrorText(code);
        QVERIFY2(!text.isEmpty() && !text.contains(QString::number(code))
                && !text.contains(QStringLiteral("系统错误")),
            qPrintable(text));
    }
}

namespace {

// The program of heldFilesOutliveTheProcessTeardown: a job, on a thread of
// its own, holds a few files in folder and makes them anew, one after the
// other, over and over, and goes on doing so while the process ends through
// exit(), as a job left behind may.
[[noreturn]] void runJobThroughTheEnd(const char *folder)
{
    static std::atomic_int rounds { 0 };
    const int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        std::exit(2);
    std::thread([fd] {
        LiveFile files[8];
        for (int round = 0;; ++round) {
            LiveFile &file = files[round % 8];
            int code = 0;
            file.Unlink(&code);
            file.Close();
            file.CreateTemporary(fd, QStringLiteral("job"), &code);
            ++rounds;
        }
    }).detach();
    while (rounds < 100)
        std::this_thread::yield();
    std::exit(0);
}

} // namespace

// exit() takes down the objects of static lifetime while a job left behind
// still runs: what the process keeps of the files it holds must not go with
// them, or the job's next file touches freed memory (which the sanitizer
// reports, ending the process with a failure).
void TestLiveFile::heldFilesOutliveTheProcessTeardown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--job-through-the-end"), dir.path() });
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY(child.waitForFinished(QuorvelTest::kWaitLimitMs));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(child.exitCode() == 0, qPrintable(errors));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--job-through-the-end") == 0)
        runJobThroughTheEnd(argv[2]);
    QCoreApplication app(argc, argv);
    TestLiveFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_livefile.moc"
