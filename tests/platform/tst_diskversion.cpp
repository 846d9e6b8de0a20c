// What a window last saw of a file, and the write made only over it: a
// change is told by the bytes (also a rewrite that keeps size, inode and
// time), by any name of the file, and a change made between the look and
// the write is never written over.

#include "platform/diskversion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray held(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

class TestDiskVersion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void changesAreToldByTheirBytes_data();
    void changesAreToldByTheirBytes();
    void oneFileByEveryName();
    void writeOnlyOverWhatWasExpected_data();
    void writeOnlyOverWhatWasExpected();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestDiskVersion::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("p001.oli"));
}

void TestDiskVersion::changesAreToldByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("read"); // "<none>": no file when the window read it
    QTest::addColumn<QByteArray>("now"); // "<none>": removed since
    QTest::addColumn<bool>("inPlace"); // rewritten in place: same inode, same size
    QTest::addColumn<bool>("changed");
    QTest::newRow("untouched") << QByteArray("abcd") << QByteArray("abcd") << false << false;
    QTest::newRow("same bytes saved again")
        << QByteArray("abcd") << QByteArray("abcd") << true << false;
    QTest::newRow("one byte, in place") << QByteArray("abcd") << QByteArray("abce") << true << true;
    QTest::newRow("replaced") << QByteArray("abcd") << QByteArray("abcdef") << false << true;
    QTest::newRow("made since") << QByteArray("<none>") << QByteArray("abcd") << false << true;
    QTest::newRow("removed since") << QByteArray("abcd") << QByteArray("<none>") << false << true;
    QTest::newRow("still none") << QByteArray("<none>") << QByteArray("<none>") << false << false;
}

void TestDiskVersion::changesAreToldByTheirBytes()
{
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, now);
    QFETCH(bool, inPlace);
    QFETCH(bool, changed);
    if (read != "<none>")
        QVERIFY(put(m_file, read));
    SeenFiles seen;
    QVERIFY(!seen.Seen(m_file));
    QVERIFY(!seen.ChangedSinceSeen(m_file)); // never read: nothing to tell
    seen.SawNow(m_file);
    QVERIFY(seen.Seen(m_file));
    QCOMPARE(seen.Seen(m_file)->exists, read != "<none>");
    if (now == "<none>") {
        QFile::remove(m_file);
    } else if (inPlace) {
        // Within the same tick of the clock as the read, by the same inode.
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(now), now.size());
    } else if (now != read) {
        QVERIFY(put(m_file + QStringLiteral(".new"), now));
        QFile::remove(m_file);
        QVERIFY(QFile::rename(m_file + QStringLiteral(".new"), m_file));
    }
    DiskVersion current;
    QCOMPARE(seen.ChangedSinceSeen(m_file, &current), changed);
    QCOMPARE(current.exists, now != "<none>");
}

// Two names of one file (a link to its folder) are one entry: a window
// that read it by one name knows it by the other.
void TestDiskVersion::oneFileByEveryName()
{
    QVERIFY(put(m_file, "abcd"));
    const QString linked = m_dir->filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(m_dir->path(), linked));
    SeenFiles seen;
    seen.SawNow(linked + QStringLiteral("/p001.oli"));
    QVERIFY(seen.Seen(m_file));
    QVERIFY(put(m_file, "abce"));
    QVERIFY(seen.ChangedSinceSeen(m_file));
    seen.Forget(m_file);
    QVERIFY(!seen.Seen(linked + QStringLiteral("/p001.oli")));
}

void TestDiskVersion::writeOnlyOverWhatWasExpected_data()
{
    QTest::addColumn<QByteArray>("expected"); // "<none>": no file expected
    QTest::addColumn<QByteArray>("there"); // "<none>": none there
    QTest::addColumn<int>("outcome");
    QTest::newRow("as expected") << QByteArray("old") << QByteArray("old")
                                 << int(GuardedWrite::Written);
    QTest::newRow("new, none there")
        << QByteArray("<none>") << QByteArray("<none>") << int(GuardedWrite::Written);
    QTest::newRow("changed") << QByteArray("old") << QByteArray("other")
                             << int(GuardedWrite::ChangedMeanwhile);
    QTest::newRow("made meanwhile")
        << QByteArray("<none>") << QByteArray("other") << int(GuardedWrite::ChangedMeanwhile);
    QTest::newRow("removed meanwhile")
        << QByteArray("old") << QByteArray("<none>") << int(GuardedWrite::ChangedMeanwhile);
}

void TestDiskVersion::writeOnlyOverWhatWasExpected()
{
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, there);
    QFETCH(int, outcome);
    if (there != "<none>")
        QVERIFY(put(m_file, there));
    const DiskVersion expect
        = expected == "<none>" ? DiskVersion::Missing() : DiskVersion::OfBytes(expected);
    QByteArray given = "<not asked>";
    DiskVersion written;
    QString error;
    const GuardedWrite result = WriteFileIfUnchanged(
        m_file, m_dir->path(), expect,
        [&](const QByteArray &current) {
            given = current;
            return current + "+mine";
        },
        &written, &error);
    QCOMPARE(int(result), outcome);
    if (result == GuardedWrite::Written) {
        QVERIFY(error.isEmpty());
        const QByteArray base = there == "<none>" ? QByteArray() : there;
        QCOMPARE(given, base);
        QCOMPARE(held(m_file), base + "+mine");
        QCOMPARE(written, DiskVersion::OfBytes(base + "+mine"));
    } else {
        QCOMPARE(given, QByteArray("<not asked>"));
        QCOMPARE(held(m_file), there);
    }
}

QTEST_GUILESS_MAIN(TestDiskVersion)
#include "tst_diskversion.moc"
