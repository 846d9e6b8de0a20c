// Live files and leftovers: a file held by its writer (a real second
// process) is never removed, one nobody holds is; where locks are made of
// byte ranges (NFS) the same holds, and where the system gives no locks
// nothing is removed and nothing is taken for another writer's.

#include "helper_lockfailures.h"
#include "helper_otherinstance.h"

#include "platform/livefile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

class TestLiveFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void leftovers_data();
    void leftovers();
    void writerKeepsItsOwnName();
    void reasonsInWords();
};

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        row("a folder") << int(Leftover::Failed);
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
    const QString path = dir.filePath(QStringLiteral("书.bin.part"));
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
}

// A writer's file goes by its name only while the name leads to it: one
// that another put at the name (a clearer took the writer's, another writer
// made its own) is neither renamed nor removed by the first. Where the
// system gives no lock the writer goes on without one.
void TestLiveFile::writerKeepsItsOwnName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("词典.dct.tmp~"));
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

QTEST_GUILESS_MAIN(TestLiveFile)
#include "tst_livefile.moc"
