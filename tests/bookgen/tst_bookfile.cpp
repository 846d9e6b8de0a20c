#include "bookgen/bookfile.h"
#include "bookgen/mediascratch.h"
#include "bookgen/scrambler.h"

#include "helper_bookreader.h"
#include "helper_filesizelimit.h"
#include "helper_randombytes.h"
#include "helper_threadstarter.h"
#include "platform/savefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The writer's boundaries: files are read in pieces of kReadPiece, and the
// pending bytes go to disk in whole sectors once they reach kWritePiece.
constexpr qint64 kReadPiece = kMiB;
constexpr qint64 kWritePiece = 8 * kMiB;

// OutOfMemoryOnce, armed for a nested thread, with the first thread the
// arming thread starts (the writing thread of the first piece) held back in
// the start until a thread has been started from another thread: the piece
// is then written, and its slices' threads started, by the writing thread
// and not by the test's own, however busy the machine.
struct NestedStartFirst
{
    inline static std::mutex lock;
    inline static std::condition_variable started;
    inline static bool nestedStarted = false;

    static void Arm()
    {
        {
            const std::lock_guard hold(lock);
            nestedStarted = false;
        }
        OutOfMemoryOnce::Arm(true);
    }

    static std::future<void> Starter(std::function<void()> work)
    {
        const bool fromArming = std::this_thread::get_id() == OutOfMemoryOnce::armedBy.load();
        std::future<void> thread = OutOfMemoryOnce::Starter(std::move(work));
        std::unique_lock hold(lock);
        if (fromArming) {
            started.wait_for(hold, std::chrono::minutes(2), [] { return nestedStarted; });
        } else {
            nestedStarted = true;
            started.notify_all();
        }
        return thread;
    }
};

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one enciphering pass over the finished plain bytes gives: the prefix
// as it is, the rest completed to whole sectors with zeros and enciphered.
QByteArray EncipheredCopy(
    QByteArray plain, const BookSectorKeys &keys, unsigned type, qint64 prefix)
{
    const qint64 rest = plain.size() - prefix;
    plain.append(QByteArray((kBookSectorSize - rest % kBookSectorSize) % kBookSectorSize, '\0'));
    EncryptBookSectors(keys, type, plain.data() + prefix, std::size_t(plain.size() - prefix));
    return plain;
}

// Threads as slow as they can be: each piece is written only when the file
// waits for it. What is started and what has run are counted.
std::atomic_int s_started { 0 };
std::atomic_int s_ran { 0 };

std::future<void> LateStarter(std::function<void()> work)
{
    ++s_started;
    return std::async(std::launch::deferred, [work] {
        work();
        ++s_ran;
    });
}

} // namespace

class TestBookFile : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsOneEncipheringPass_data();
    void sameBytesAsOneEncipheringPass();
    void cipherOnlyBeforeBytesGoOut();
    void failedWriteIsReported();
    void closeWaitsForEveryPiece();
    void threadFailureFailsTheClose_data();
    void threadFailureFailsTheClose();
    void leftoversAndLinksAtTheName_data();
    void leftoversAndLinksAtTheName();
    void replaceTakesTheTargetsPlace_data();
    void replaceTakesTheTargetsPlace();
    void longCopiesStopWithinAPiece_data();
    void longCopiesStopWithinAPiece();
};

void TestBookFile::sameBytesAsOneEncipheringPass_data()
{
    QTest::addColumn<bool>("sectored");
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<qint64>("prefix");
    QTest::addColumn<int>("threads");
    QTest::newRow("DES behind the lead-in") << true << 5u << qint64(512) << int(ThreadsGiven);
    QTest::newRow("AES behind the lead-in") << true << 15u << qint64(512) << int(ThreadsGiven);
    QTest::newRow("IDEA behind the lead-in") << true << 25u << qint64(512) << int(ThreadsGiven);
    QTest::newRow("DES behind a prefix of two and a half sectors")
        << true << 3u << qint64(1280) << int(ThreadsGiven);
    QTest::newRow("no cipher, sectors completed")
        << true << 0u << qint64(1280) << int(ThreadsGiven);
    QTest::newRow("a plain file") << false << 0u << qint64(512) << int(ThreadsGiven);
    // The system has no thread to give: every piece is enciphered and
    // written by the writer itself, to the same bytes.
    QTest::newRow("IDEA, no thread to be had")
        << true << 25u << qint64(512) << int(NoThreadToBeHad);
    QTest::newRow("a plain file, no thread to be had")
        << false << 0u << qint64(512) << int(NoThreadToBeHad);
    QTest::newRow("AES, no memory to start a thread")
        << true << 15u << qint64(512) << int(NoMemoryForAThread);
}

// Appends, appended files and patches on both sides of the pieces already on
// disk, and reads of what was written, against a copy kept in memory: the
// file ends as one enciphering pass over the finished bytes would leave it.
// The sizes go just past the writer's boundaries: files of a few read
// pieces, and one piece on disk with the bytes of a sector and a bit behind
// it still pending (bench_bookfile writes books of tens of MiB this way).
void TestBookFile::sameBytesAsOneEncipheringPass()
{
    QFETCH(bool, sectored);
    QFETCH(unsigned, type);
    QFETCH(qint64, prefix);
    QFETCH(int, threads);
    std::optional<StarterInPlace> starter;
    PutStarter(starter, threads);
    const BookKeys keys = bookreader::TestKeys();
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media.mp3"));
    const QByteArray mediaBytes = RandomBytes(2 * kReadPiece + 333, 7);
    {
        QFile out(media);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mediaBytes);
    }

    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("book.part")), dir.path()));
    QByteArray model;
    const auto writeAt = [&](qint64 offset, const QByteArray &bytes) {
        QVERIFY(file.WriteAt(offset, bytes));
        if (offset + bytes.size() > model.size())
            model.resize(offset + bytes.size(), '\0');
        model.replace(offset, bytes.size(), bytes);
    };
    const auto append = [&](const QByteArray &bytes) {
        QVERIFY(file.Append(bytes));
        model += bytes;
    };
    const auto readBack = [&](qint64 offset, qint64 size) {
        QByteArray bytes;
        QVERIFY(file.ReadAt(offset, size, &bytes));
        QCOMPARE(bytes, model.mid(offset, size));
    };

    append(RandomBytes(600, 1));
    if (sectored)
        QVERIFY(file.SetSectorCipher(keys.sectors, type, prefix));
    append(RandomBytes(kMiB + 17, 2));
    qint64 appended = 0;
    QVERIFY(file.AppendFile(media, &appended));
    QCOMPARE(appended, qint64(mediaBytes.size()));
    model += mediaBytes;
    // The same file read whole behind the pending bytes, its first bytes
    // left out, as a voice's tag is: with the number of them unknown, told
    // before the reading, and told wrong.
    const QString small = dir.filePath(QStringLiteral("small.mp3"));
    const QByteArray smallBytes = RandomBytes(50 * 1024 + 7, 11);
    {
        QFile out(small);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(smallBytes) == smallBytes.size());
    }
    for (const auto &[path, bytes, expected] :
        { std::tuple(media, mediaBytes, qint64(0)), std::tuple(small, smallBytes, qint64(1000)),
            std::tuple(small, smallBytes, qint64(600)), std::tuple(media, mediaBytes, qint64(1000)),
            std::tuple(small, smallBytes, qint64(2000)) }) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QByteArray shown;
        const bool done = file.AppendDescriptor(
            fd, path,
            [&](const char *data, qint64 size) {
                shown = QByteArray(data, size);
                return qint64(1000);
            },
            &appended, expected);
        ::close(fd);
        QVERIFY2(done, qPrintable(file.ErrorString()));
        QVERIFY(shown == bytes);
        QCOMPARE(appended, qint64(bytes.size()) - 1000);
        model += bytes.mid(1000);
    }
    // Up to a sector and a bit past a piece: a piece goes to disk, and what
    // is no whole sector stays pending.
    QVERIFY(file.Size() < kWritePiece);
    append(RandomBytes(kWritePiece + kBookSectorSize + 5 - file.Size(), 3));
    // Patches into the prefix, across its end, inside the written pieces,
    // across the end of what is on disk, and behind the end.
    writeAt(4, RandomBytes(40, 4));
    writeAt(prefix - 8, RandomBytes(20, 5));
    writeAt(5 * kMiB + 3, RandomBytes(1500, 6));
    writeAt(file.Size() - 700, RandomBytes(1400, 8));
    writeAt(file.Size() + 300, RandomBytes(10, 9));
    append(RandomBytes(77, 10));
    QCOMPARE(file.Size(), qint64(model.size()));
    readBack(0, 1000);
    readBack(prefix - 3, 600);
    readBack(5 * kMiB, 4000);
    readBack(file.Size() - 2000, 2000);
    QByteArray beyond;
    QVERIFY(!file.ReadAt(file.Size() - 10, 11, &beyond));

    QVERIFY2(file.Commit(), qPrintable(file.ErrorString()));
    readBack(5 * kMiB, 4000);
    QVERIFY(file.Close());
    QVERIFY(!file.Append(QByteArray("late")));
    const QByteArray expected
        = sectored ? EncipheredCopy(model, keys.sectors, type, prefix) : model;
    const QByteArray written = ReadFile(dir.filePath(QStringLiteral("book.part")));
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void TestBookFile::cipherOnlyBeforeBytesGoOut()
{
    const BookKeys keys = bookreader::TestKeys();
    QTemporaryDir dir;
    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("book.part")), dir.path()));
    QVERIFY(file.Append(QByteArray(9 * kMiB, 'x')));
    QVERIFY(!file.SetSectorCipher(keys.sectors, 5, 512));
    QVERIFY(file.SetSectorCipher(keys.sectors, 5, 16 * kMiB));
}

// A piece that cannot be written fails the next step of the writer, and
// the commit, with the file's name and the reason.
void TestBookFile::failedWriteIsReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.part"));
    BookFile file;
    QVERIFY(file.Open(path, dir.path()));
    {
        const FileSizeLimit limit(kMiB);
        QVERIFY(limit.IsSet());
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i)
            ok = file.Append(QByteArray(5 * kMiB, 'x'));
        QVERIFY(!ok || !file.Commit());
        QVERIFY(!file.Close());
    }
    QVERIFY(file.Failed());
    QVERIFY2(file.ErrorString().contains(path), qPrintable(file.ErrorString()));
    QVERIFY2(file.ErrorString().contains(SystemErrorText(EFBIG)), qPrintable(file.ErrorString()));

    // A file that could not be opened does not close as a success either.
    BookFile folder;
    QVERIFY(!folder.Open(dir.path(), QString()));
    QVERIFY(!folder.Close());
}

// A piece that fails while the next one is still on its way: the close
// waits for that one too before the descriptor goes, so nothing of this
// book lands in the file opened next under the same number.
void TestBookFile::closeWaitsForEveryPiece()
{
    s_started = 0;
    s_ran = 0;
    const StarterInPlace starter(LateStarter);
    BookKeys keys = bookreader::TestKeys();
    keys.sectors.aes[0] = "short"; // every piece fails to be enciphered
    QTemporaryDir dir;
    BookFile file;
    QVERIFY(file.Open(dir.filePath(QStringLiteral("a.part")), dir.path()));
    QVERIFY(file.SetSectorCipher(keys.sectors, 12, 512));
    QVERIFY(file.Append(QByteArray(8 * kMiB, 'a')));
    QVERIFY(file.Append(QByteArray(8 * kMiB, 'b')));
    QVERIFY(file.Append(QByteArray(100, 'c')));
    QCOMPARE(s_started.load(), 2);
    QVERIFY(!file.Close());
    QVERIFY2(file.ErrorString().contains(QStringLiteral("加密")), qPrintable(file.ErrorString()));
    QCOMPARE(s_ran.load(), s_started.load());

    const QString next = dir.filePath(QStringLiteral("b.part"));
    QVERIFY(file.Open(next, dir.path()));
    QVERIFY(file.Append(QByteArray("the next file")));
    QVERIFY2(file.Close(), qPrintable(file.ErrorString()));
    QCOMPARE(s_ran.load(), s_started.load());
    QCOMPARE(ReadFile(next), QByteArray("the next file"));
}

void TestBookFile::threadFailureFailsTheClose_data()
{
    QTest::addColumn<bool>("nested");
    QTest::addColumn<QString>("step");
    QTest::newRow("a writing thread") << false << QStringLiteral("写入");
    QTest::newRow("a thread enciphering a slice of what is written")
        << true << QStringLiteral("加密");
}

// A thread that runs out of memory on its way (one writing, or one
// enciphering a slice of what is written) fails the file with the step, the
// file and the reason, however late the failure is read: the close fails
// too.
void TestBookFile::threadFailureFailsTheClose()
{
    QFETCH(bool, nested);
    QFETCH(QString, step);
    if (nested && std::thread::hardware_concurrency() < 2)
        QSKIP("one core: no slice goes to a thread of its own");
    const StarterInPlace starter(nested ? NestedStartFirst::Starter : OutOfMemoryOnce::Starter);
    const BookKeys keys = bookreader::TestKeys();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.part"));
    BookFile file;
    QVERIFY(file.Open(path, dir.path()));
    QVERIFY(file.SetSectorCipher(keys.sectors, 15, 512));
    if (nested)
        NestedStartFirst::Arm();
    else
        OutOfMemoryOnce::Arm(false);
    // The appends may or may not see the failure already; the close must.
    for (int i = 0; i < 17; ++i)
        file.Append(QByteArray(kMiB, char('a' + i)));
    const bool closed = file.Close();
    QVERIFY(OutOfMemoryOnce::Spent());
    QVERIFY(!closed);
    const QString error = file.ErrorString();
    QVERIFY2(error.startsWith(step), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("内存不足")), qPrintable(error));
}

void TestBookFile::leftoversAndLinksAtTheName_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a killed run's file") << "file" << true;
    QTest::newRow("a link inside the folder") << "inside link" << true;
    QTest::newRow("a link out of the folder") << "outside link" << false;
    QTest::newRow("a dangling link out of the folder") << "dangling link" << false;
}

// The file is always made anew: what was at the name goes first (never
// through a link that leads out, which stays), and the new file is never
// written through a link.
void TestBookFile::leftoversAndLinksAtTheName()
{
    QFETCH(QString, leftover);
    QFETCH(bool, opens);
    QTemporaryDir dir, outside;
    const QString path = dir.filePath(QStringLiteral("book.part"));
    const QByteArray precious("the author's other work");
    const QString inside = dir.filePath(QStringLiteral("inside.txt"));
    const QString away = outside.filePath(QStringLiteral("precious"));
    for (const QString &file : { inside, away }) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(precious);
    }
    if (leftover == u"file") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(100000, 'x'));
    } else if (leftover == u"inside link") {
        QVERIFY(QFile::link(inside, path));
    } else if (leftover == u"outside link") {
        QVERIFY(QFile::link(away, path));
    } else {
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("missing")), path));
    }

    BookFile file;
    QCOMPARE(file.Open(path, dir.path()), opens);
    if (opens) {
        QVERIFY(file.Append(QByteArray("new")));
        QVERIFY2(file.Close(), qPrintable(file.ErrorString()));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(ReadFile(path), QByteArray("new"));
    } else {
        QVERIFY2(file.ErrorString().contains(path), qPrintable(file.ErrorString()));
        QVERIFY2(file.ErrorString().contains(QStringLiteral("工程文件夹之外")),
            qPrintable(file.ErrorString()));
        QVERIFY(!file.Close());
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("missing"))));
    }
    QCOMPARE(ReadFile(inside), precious);
    QCOMPARE(ReadFile(away), precious);
}

void TestBookFile::replaceTakesTheTargetsPlace_data()
{
    QTest::addColumn<QString>("target"); // what is at the book's name
    QTest::addColumn<QString>("replaced"); // the file given the new bytes, "" when refused
    QTest::addColumn<QString>("told"); // words of the refusal
    QTest::newRow("nothing") << "nothing"
                             << "book.bin" << QString();
    QTest::newRow("the old book") << "old book"
                                  << "book.bin" << QString();
    QTest::newRow("a link to a book in a folder below") << "link below"
                                                        << "books/v1.bin" << QString();
    QTest::newRow("a link out of the folder") << "link out" << QString() << "工程文件夹之外";
    QTest::newRow("a read-only book") << "read-only" << QString() << "只读文件";
    QTest::newRow("another file at the unfinished book's name")
        << "swapped" << QString() << "已被删除或换成了别的文件";
    QTest::newRow("a stop that came during the sync") << "stopped" << QString() << "已停止";
}

// A finished book goes in place of its target while it is still held, by
// the one rename of held files: through a link at the target to the file
// it names (in another folder, too), never out of the folder, never over a
// read-only book, never when its own name has come to lead elsewhere, and
// never once a stop came. Put in place, it is the book: dropping the writer
// afterwards keeps it.
void TestBookFile::replaceTakesTheTargetsPlace()
{
    QFETCH(QString, target);
    QFETCH(QString, replaced);
    QFETCH(QString, told);
    QTemporaryDir dir, outside;
    const QString book = dir.filePath(QStringLiteral("book.bin"));
    const QString part = UnfinishedPath(book);
    const QString away = outside.filePath(QStringLiteral("precious"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("books"))));
    for (const QString &path : { away, dir.filePath(QStringLiteral("books/v1.bin")) }) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("old") == 3);
    }
    if (target == u"old book" || target == u"read-only" || target == u"stopped") {
        QFile out(book);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("old") == 3);
        if (target == u"read-only")
            QVERIFY(out.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (target == u"link below") {
        QVERIFY(QFile::link(QStringLiteral("books/v1.bin"), book));
    } else if (target == u"link out") {
        QVERIFY(QFile::link(away, book));
    }

    BookFile file;
    QVERIFY(file.Open(part, dir.path()));
    QVERIFY(file.Append(QByteArray("new")));
    QVERIFY(file.Commit());
    if (target == u"swapped") {
        QVERIFY(QFile::remove(part));
        QFile other(part);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another's") == 9);
    }
    if (target == u"stopped")
        file.SetStopCheck([] { return true; });
    QString error;
    QCOMPARE(file.Replace(book, dir.path(), &error), !replaced.isEmpty());
    file.Discard();
    if (!replaced.isEmpty()) {
        QCOMPARE(ReadFile(dir.filePath(replaced)), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(QFileInfo(book).isSymLink(), target == u"link below");
    } else {
        QVERIFY2(error.contains(told) && (target == u"stopped" || error.contains(book)),
            qPrintable(error));
        QCOMPARE(ReadFile(part), target == u"swapped" ? QByteArray("another's") : QByteArray());
        if (target != u"link out")
            QCOMPARE(ReadFile(book),
                target == u"read-only" || target == u"stopped" ? QByteArray("old") : QByteArray());
    }
    QCOMPARE(ReadFile(away), QByteArray("old"));
}

void TestBookFile::longCopiesStopWithinAPiece_data()
{
    QTest::addColumn<QString>("copy");
    QTest::newRow("a whole file into the book") << "book file";
    QTest::newRow("the rest of an open file into the book") << "book rest";
    QTest::newRow("a file into a scratch file") << "scratch file";
    QTest::newRow("a scratch file into the book") << "scratch to book";
    QTest::newRow("a plain file scrambled into its package") << "scrambled";
}

// A stop asked for after the first piece of a large file (a voice of an
// hour and more) ends the copy there: the rest is never read, and the copy
// fails, so the run stops at once instead of after the whole file.
void TestBookFile::longCopiesStopWithinAPiece()
{
    QFETCH(QString, copy);
    QTemporaryDir dir;
    constexpr qint64 kLarge = 64 * kMiB;
    const QString large = dir.filePath(QStringLiteral("large.wav"));
    {
        QFile file(large);
        // Sparse: as large as a long voice, without its room on the disk.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kLarge));
    }
    int asked = 0;
    const auto stopAfterTheFirstPiece = [&asked] { return ++asked > 1; };
    BookFile book;
    QVERIFY(book.Open(dir.filePath(QStringLiteral("book.part")), dir.path()));
    qint64 copied = 0;
    bool done = true;
    if (copy == u"book file") {
        book.SetStopCheck(stopAfterTheFirstPiece);
        done = book.AppendFile(large, &copied);
    } else if (copy == u"book rest") {
        QFile source(large);
        QVERIFY(source.open(QIODevice::ReadOnly) && source.seek(10));
        book.SetStopCheck(stopAfterTheFirstPiece);
        done = book.AppendRest(source, large, &copied);
        QVERIFY(source.pos() <= 10 + kMiB);
    } else if (copy == u"scratch file") {
        MediaScratchFile scratch;
        QVERIFY2(
            scratch.Open(dir.path(), QStringLiteral("Temp.~")), qPrintable(scratch.ErrorString()));
        scratch.SetStopCheck(stopAfterTheFirstPiece);
        done = scratch.AppendFile(large, 0, &copied);
        QCOMPARE(qint64(scratch.Size()), copied);
    } else if (copy == u"scratch to book") {
        MediaScratchFile scratch;
        QVERIFY2(
            scratch.Open(dir.path(), QStringLiteral("Temp.~")), qPrintable(scratch.ErrorString()));
        qint64 gathered = 0;
        QVERIFY(scratch.AppendFile(large, 0, &gathered) && scratch.Flush());
        QCOMPARE(gathered, kLarge);
        book.SetStopCheck(stopAfterTheFirstPiece);
        done = scratch.AppendTo(book, &copied);
    } else {
        QFile source(large);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile target(dir.filePath(QStringLiteral("package.spd")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QString error;
        done = CopyFileScrambled(source, target, kLarge, 512, ScramblerKey { 1, 2, 3, 4 }, &error,
            stopAfterTheFirstPiece);
        QVERIFY(target.flush());
        copied = target.size();
        QCOMPARE(error, QStringLiteral("已停止"));
    }
    QVERIFY(!done);
    QVERIFY2(copied > 0 && copied <= kMiB, qPrintable(QString::number(copied)));
    QCOMPARE(asked, 2);
    if (copy.startsWith(u"book") || copy == u"scratch to book") {
        // The book fails with it, saying why.
        QVERIFY(book.Failed());
        QCOMPARE(book.ErrorString(), QStringLiteral("已停止"));
    }
}

QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
