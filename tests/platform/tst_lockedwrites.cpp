// Writes that check what they replace, against another program that holds
// the file's lock, is stopped while it holds it, renames its own file over
// the name, or moves the folder: a write past the wait writes nothing and
// says why, a file put there by a rename is looked at before it is written
// over, and no wait, save or folder move loses a write.

#include "helper_filebytes.h"
#include "helper_otherprogram.h"
#include "platform/diskversion.h"
#include "platform/livefile.h"
#include "platform/privateprofile.h"
#include "platform/savefile.h"
#include "platform/writeplace.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <unistd.h>

namespace PP = PrivateProfile;

namespace {

// A file system without second names (FAT): every hard link is refused.
std::atomic_bool g_noHardLinks { false };
// Called as a save gives what it replaced its set-aside name, with the
// folder and the temporary name that content bears until then.
std::atomic<void (*)(int folder, const char *name)> g_beforeSetAside { nullptr };

} // namespace

extern "C" int linkat(
    int from, const char *fromName, int to, const char *toName, int flags) noexcept
{
    if (g_noHardLinks) {
        errno = EPERM;
        return -1;
    }
    using Link = int (*)(int, const char *, int, const char *, int);
    static const auto system = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "linkat"));
    return system(from, fromName, to, toName, flags);
}

extern "C" int renameat2(
    int from, const char *fromName, int to, const char *toName, unsigned int flags) noexcept
{
    const auto before = g_beforeSetAside.load();
    const size_t size = std::strlen(toName);
    if (before && flags == RENAME_NOREPLACE && size > 4 && !std::strcmp(toName + size - 4, ".old"))
        before(from, fromName);
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto system = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    return system(from, fromName, to, toName, flags);
}

namespace {

QByteArray held(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

enum class Writer { Outlines, PlacedCopy, Settings };

// One checked write of path over `expected`, as the writer makes it: true
// when written, else *error says why.
bool writeAs(Writer writer, const QString &path, const QString &root, const QByteArray &expected,
    const QByteArray &mine, QString *error, const std::function<void()> &beforePlacing = {})
{
    const auto bytes = [&](const QByteArray &) {
        if (beforePlacing)
            beforePlacing();
        return mine;
    };
    switch (writer) {
    case Writer::Outlines:
        return WriteFileIfUnchanged(
                   path, root, DiskVersion::OfBytes(expected), bytes, nullptr, error)
            == GuardedWrite::Written;
    case Writer::PlacedCopy: {
        std::unique_ptr<ContainedSaveFile> placed;
        return WriteFileIfUnchanged(path, root, std::nullopt, bytes, nullptr, error, &placed)
            == GuardedWrite::Written;
    }
    case Writer::Settings:
        if (PP::writeString(
                path, QStringLiteral("S"), QStringLiteral("K"), QString::fromLatin1(mine)))
            return true;
        *error = PP::writeFailure(path);
        return false;
    }
    return false;
}

} // namespace

class TestLockedWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void aWaitThatRunsOutWritesNothing_data();
    void aWaitThatRunsOutWritesNothing();
    void aFileRenamedInBeforeTheExchangeIsLookedAt_data();
    void aFileRenamedInBeforeTheExchangeIsLookedAt();
    void oneWaitIsLeftBehindForAFile();
    void aWaitThatCannotBeginIsARefusal();
    void aSweepLeavesWhatASaveReplacedWithoutASecondName();
    void iniWritesByADescriptorWhileTheFolderMoves();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestLockedWrites::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("p001.oli"));
    // The wait is the event; its length only makes the test slow.
    SetLockWaitForTesting(200);
}

void TestLockedWrites::cleanup()
{
    SetLockWaitForTesting(WriterLock::kLockWaitMs);
    FailLockWaitsForTesting(0);
    g_noHardLinks = false;
    g_beforeSetAside = nullptr;
}

void TestLockedWrites::aWaitThatRunsOutWritesNothing_data()
{
    QTest::addColumn<int>("writer");
    QTest::newRow("outline save") << int(Writer::Outlines);
    QTest::newRow("script copy, placed in steps") << int(Writer::PlacedCopy);
    QTest::newRow("settings") << int(Writer::Settings);
}

// Another program holds the file, is stopped there, and once it goes on
// puts its own version in place: the write refused meanwhile wrote nothing
// and said why, and the other program's version is the one that stays.
void TestLockedWrites::aWaitThatRunsOutWritesNothing()
{
    QFETCH(int, writer);
    const QByteArray before = "[S]\r\nK=old\r\n";
    const QByteArray theirs = "[S]\r\nK=theirs\r\n";
    QVERIFY(writeAll(m_file, before));
    OtherProgram other(m_file, theirs);
    QVERIFY(other.started());
    QVERIFY(other.step(OtherProgram::Lock));
    QVERIFY(other.stop());
    QString error;
    QVERIFY(!writeAs(Writer(writer), m_file, m_dir->path(), before, "mine", &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(m_file))
            && error.contains(QStringLiteral("正被另一个程序写入，等了5秒仍未写完，这次没有写入")),
        qPrintable(error));
    QCOMPARE(held(m_file), before);
    other.goOn();
    QVERIFY(other.step(OtherProgram::PutAndLetGo));
    QCOMPARE(held(m_file), theirs);
}

void TestLockedWrites::aFileRenamedInBeforeTheExchangeIsLookedAt_data()
{
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("another version: it stays")
        << QByteArray("theirs") << false << QByteArray("theirs");
    QTest::newRow("the same bytes: written over")
        << QByteArray("old") << true << QByteArray("mine");
}

// An editor renames its file over the name after the write compared what
// it locked and before it put its own in place: its file is compared in
// turn, never written over unseen.
void TestLockedWrites::aFileRenamedInBeforeTheExchangeIsLookedAt()
{
    QFETCH(QByteArray, theirs);
    QFETCH(bool, written);
    QFETCH(QByteArray, after);
    QVERIFY(writeAll(m_file, "old"));
    OtherProgram other(m_file, theirs);
    QVERIFY(other.started());
    int renames = 0;
    QString error;
    const GuardedWrite result = WriteFileIfUnchanged(
        m_file, m_dir->path(), DiskVersion::OfBytes("old"),
        [&](const QByteArray &) {
            if (renames++ == 0)
                other.step(OtherProgram::Put);
            return QByteArray("mine");
        },
        nullptr, &error);
    QCOMPARE(result, written ? GuardedWrite::Written : GuardedWrite::ChangedMeanwhile);
    QCOMPARE(held(m_file), after);
}

// Writes refused one after another while a stopped program holds the file
// leave one wait for it, not one each; once it lets go, writes go through.
void TestLockedWrites::oneWaitIsLeftBehindForAFile()
{
    QVERIFY(writeAll(m_file, "[S]\r\n"));
    OtherProgram other(m_file, QByteArray());
    QVERIFY(other.started());
    QVERIFY(other.step(OtherProgram::Lock));
    QVERIFY(other.stop());
    QCOMPARE(LockWaitsGoingOn(), 0);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!PP::writeString(m_file, QStringLiteral("S"), QStringLiteral("K"), "1"));
        QString error;
        QVERIFY(!writeAs(Writer::Outlines, m_file, m_dir->path(), "[S]\r\n", "mine", &error));
    }
    QCOMPARE(LockWaitsGoingOn(), 1);
    other.goOn();
    QVERIFY(other.step(OtherProgram::LetGo));
    QTRY_COMPARE(LockWaitsGoingOn(), 0);
    QVERIFY(PP::writeString(m_file, QStringLiteral("S"), QStringLiteral("K"), "1"));
    QCOMPARE(held(m_file), QByteArray("[S]\r\nK=1\r\n"));
}

// A wait the system gives no thread for refuses the write and says so; the
// program goes on, and writes again once the other program is done.
void TestLockedWrites::aWaitThatCannotBeginIsARefusal()
{
    QVERIFY(writeAll(m_file, "[S]\r\n"));
    OtherProgram other(m_file, QByteArray());
    QVERIFY(other.started());
    QVERIFY(other.step(OtherProgram::Lock));
    FailLockWaitsForTesting(1);
    QString error;
    QVERIFY(!writeAs(Writer::Settings, m_file, m_dir->path(), "", "1", &error));
    QVERIFY2(
        error.contains(QStringLiteral("正被另一个程序写入，无法等它写完(")), qPrintable(error));
    QCOMPARE(held(m_file), QByteArray("[S]\r\n"));
    QVERIFY(other.step(OtherProgram::LetGo));
    QVERIFY(PP::writeString(m_file, QStringLiteral("S"), QStringLiteral("K"), "1"));
}

namespace {
QString g_sweptFolder;
Leftover g_swept = Leftover::Absent;
} // namespace

// Where no second name can be made, what a save replaced bears its
// temporary name alone for a moment after the exchange: a sweep of
// leftovers (another window opening the project) then leaves it, as the
// file of a writer that lives, and the save can still put it back.
void TestLockedWrites::aSweepLeavesWhatASaveReplacedWithoutASecondName()
{
    QVERIFY(writeAll(m_file, "old"));
    g_sweptFolder = m_dir->path();
    g_swept = Leftover::Absent;
    g_noHardLinks = true;
    g_beforeSetAside = [](int, const char *name) {
        g_beforeSetAside = nullptr;
        const QString path = g_sweptFolder + u'/' + QFile::decodeName(name);
        g_swept = RemoveLeftover(path, g_sweptFolder);
    };
    ContainedSaveFile save(m_file, m_dir->path());
    QString error;
    QVERIFY2(save.open(&error) && save.write("new") && save.place(&error), qPrintable(error));
    QCOMPARE(int(g_swept), int(Leftover::Live));
    QCOMPARE(held(m_file), QByteArray("new"));
    QVERIFY2(save.restore(&error), qPrintable(error));
    QCOMPARE(held(m_file), QByteArray("old"));
}

// Ini writes by a descriptor's name of their folder ("/proc/self/fd/7/…")
// while another program renames the folder back and forth all the while:
// the descriptor leads to the folder wherever it is, and no write fails.
void TestLockedWrites::iniWritesByADescriptorWhileTheFolderMoves()
{
    const QString a = m_dir->filePath(QStringLiteral("a"));
    const QString b = m_dir->filePath(QStringLiteral("b"));
    QVERIFY(QDir().mkdir(a));
    const int folder = ::open(QFile::encodeName(a).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    SharedWithOthers<std::atomic_bool> stop;
    OtherInstance mover([&](int) {
        const QByteArray names[2] = { QFile::encodeName(a), QFile::encodeName(b) };
        for (int i = 0; !stop->load(); ++i) {
            if (::rename(names[i % 2].constData(), names[(i + 1) % 2].constData()) != 0)
                return false;
        }
        return true;
    });
    QVERIFY(mover.started());
    std::future<bool> moved = mover.start(1);
    const QString path = QStringLiteral("/proc/self/fd/%1/quorvel.ini").arg(folder);
    QStringList failures;
    for (int k = 0; k < 300 && failures.size() < 3; ++k) {
        if (!PP::writeString(path, QStringLiteral("S"), QStringLiteral("K%1").arg(k), "1"))
            failures << PP::writeFailure(path);
    }
    stop->store(true);
    QVERIFY(moved.get());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QCOMPARE(PP::keyNames(path, QStringLiteral("S")).size(), 300);
}

QTEST_GUILESS_MAIN(TestLockedWrites)
#include "tst_lockedwrites.moc"
