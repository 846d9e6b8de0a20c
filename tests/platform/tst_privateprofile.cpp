#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "platform/writeplace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "helper_linkflipper.h"
#include "helper_lockfailures.h"
#include "helper_otherinstance.h"
#include "platform/savefile.h"
#include "testwaits.h"
#include <QThread>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <unistd.h>

namespace PP = PrivateProfile;

// What another program does in a moment of this one's write, when set: run
// once, on the writer's thread, just before it syncs its new file and just
// before it exchanges it for the file at the name.
static std::atomic<void (*)()> g_beforeSync { nullptr };
static std::atomic<void (*)()> g_beforeExchange { nullptr };

static void runOnce(std::atomic<void (*)()> &hook)
{
    if (const auto meanwhile = hook.exchange(nullptr))
        meanwhile();
}

extern "C" int fsync(int fd)
{
    runOnce(g_beforeSync);
    using Fsync = int (*)(int);
    static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

extern "C" int renameat2(
    int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE)
        runOnce(g_beforeExchange);
    using Renameat2 = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto system = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    return system(fromFolder, from, toFolder, to, flags);
}

class TestPrivateProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void reading_data();
    void reading();
    void integers_data();
    void integers();
    void structFormat();
    void structRejected_data();
    void structRejected();
    void writeKeepsEveryOtherLine();
    void writeAddsKeysAndSections();
    void writeFailureLeavesFile();
    void programIniStaysInItsFolder_data();
    void programIniStaysInItsFolder();
    void enumerationAndDeletion();
    void badInput();
    void trailByteNames_data();
    void trailByteNames();
    void trailByteRoundTrip();
    void oversizedFileIsKept();
    void bracketInSectionName();
    void batchWritesOnceAtCommit();
    void batchNestingAndDropping();
    void batchKeepsOtherThreadsWrites();
    void batchCommitFailureKeepsFile();
    void stagedBatchGoesInPlaceOrBack_data();
    void stagedBatchGoesInPlaceOrBack();
    void stagedBatchHoldsUpOnlyItsFile();
    void oneFileByTwoNames_data();
    void unusableFileIsNamed_data();
    void unusableFileIsNamed();
    void oneFileByTwoNames();
    void oneLockWhileTheFolderAppears();
    void aNameThatIsNoFileIsRefused_data();
    void aNameThatIsNoFileIsRefused();
    void oneEditIsOfOneFile();
    void writersInOtherProcesses_data();
    void writersInOtherProcesses();
    void aFilePutThereByARenameIsWrittenOver_data();
    void aFilePutThereByARenameIsWrittenOver();
    void anotherProgramsLockIsWaitedForAWhile();

private:
    QString copyFixture(const QString &name = QStringLiteral("windows.ini"));
    QByteArray readAll(const QString &path);
    QTemporaryDir m_dir;
};

QString TestPrivateProfile::copyFixture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    QFile::copy(QuorvelTest::dataPath(u"/platform/") + name, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QByteArray TestPrivateProfile::readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestPrivateProfile::init()
{
    QVERIFY(m_dir.isValid());
}

void TestPrivateProfile::reading_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QString settings = QString::fromUtf8("设置");
    QTest::newRow("chinese names") << settings << QString::fromUtf8("显示网格") << "y";
    QTest::newRow("trimmed") << settings << QString::fromUtf8("网格颜色") << "15764605";
    QTest::newRow("one pair of quotes stripped") << settings << "title"
                                                 << "  quoted title  ";
    QTest::newRow("single quotes") << settings << "single"
                                   << "x";
    QTest::newRow("ascii case folded") << settings << "TITLE"
                                       << "  quoted title  ";
    QTest::newRow("empty value is not the default") << settings << "Empty"
                                                    << "";
    QTest::newRow("first of duplicate keys") << settings << "dup"
                                             << "first";
    QTest::newRow("line without =") << settings << "NoEquals"
                                    << "";
    QTest::newRow("first of duplicate sections") << settings << "Late"
                                                 << "<default>";
    QTest::newRow("section case folded") << "OTHER"
                                         << "key"
                                         << "other section";
    QTest::newRow("missing section") << "Nowhere"
                                     << "key"
                                     << "<default>";
    QTest::newRow("missing key") << settings << "nokey"
                                 << "<default>";
}

void TestPrivateProfile::reading()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString path = copyFixture();
    QCOMPARE(PP::getString(path, section, key, QStringLiteral("<default>")), expected);
}

void TestPrivateProfile::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "16711680" << 16711680;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("leading digits") << "12abc" << 12;
    QTest::newRow("no digits") << "abc" << 0;
    QTest::newRow("hex") << "0x1F" << 31;
    QTest::newRow("empty gives default") << "" << 77;
    QTest::newRow("wraps at 32 bits") << "4294967295" << -1;
}

void TestPrivateProfile::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    const QString path = m_dir.filePath(QStringLiteral("int.ini"));
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), value));
    QCOMPARE(PP::getInt(path, QStringLiteral("S"), QStringLiteral("K"), 77), expected);
    QCOMPARE(PP::getInt(path, QStringLiteral("S"), QStringLiteral("absent"), 77), 77);
}

void TestPrivateProfile::structFormat()
{
    // Upper-case hex of each byte, then the sum of the bytes mod 256.
    const unsigned char record[] = { 0x01, 0x02, 0xFF, 0xA0 };
    QCOMPARE(PP::encodeStruct(record, sizeof record), QByteArray("0102FFA0A2"));

    const QString path = m_dir.filePath(QStringLiteral("struct.ini"));
    QVERIFY(PP::writeStruct(
        path, QString::fromUtf8("设置"), QString::fromUtf8("书本信息"), record, sizeof record));
    QCOMPARE(readAll(path), cp936::encode(QString::fromUtf8("[设置]\r\n书本信息=0102FFA0A2\r\n")));
    unsigned char back[4] = {};
    QVERIFY(PP::getStruct(
        path, QString::fromUtf8("设置"), QString::fromUtf8("书本信息"), back, sizeof back));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 4),
        QByteArray(reinterpret_cast<const char *>(record), 4));
}

void TestPrivateProfile::structRejected_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("wrong checksum") << "0102FFA0A3";
    QTest::newRow("too short") << "0102FFA2";
    QTest::newRow("too long") << "0102FFA000A2";
    QTest::newRow("not hex") << "01G2FFA0A2";
    QTest::newRow("empty") << "";
}

void TestPrivateProfile::structRejected()
{
    QFETCH(QString, stored);
    const QString path = m_dir.filePath(QStringLiteral("bad.ini"));
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), stored));
    unsigned char data[4] = { 9, 9, 9, 9 };
    QVERIFY(!PP::getStruct(path, QStringLiteral("S"), QStringLiteral("K"), data, sizeof data));
    QCOMPARE(data[0], 9); // left unchanged
    QVERIFY(PP::decodeStruct("0102ffa0a2", data, sizeof data)); // lower case is read too
}

void TestPrivateProfile::writeKeepsEveryOtherLine()
{
    const QString path = copyFixture();
    const QByteArray before = readAll(path);
    QVERIFY(PP::writeString(
        path, QString::fromUtf8("设置"), QStringLiteral("TITLE"), QString::fromUtf8("新书")));
    const QByteArray after = readAll(path);
    // Only the one line changed; the key keeps its spelling in the file.
    QByteArray expected = before;
    expected.replace("Title=\"  quoted title  \"", cp936::encode(QString::fromUtf8("Title=新书")));
    QCOMPARE(after, expected);
    QVERIFY(after.contains("Bad=\xff\xfe\x80\x81\r\n"));
    QVERIFY(after.contains("; settings written by hand"));
}

void TestPrivateProfile::writeAddsKeysAndSections()
{
    const QString path = copyFixture();
    QVERIFY(PP::writeString(
        path, QString::fromUtf8("设置"), QStringLiteral("NewKey"), QStringLiteral("1")));
    QVERIFY(
        PP::writeString(path, QStringLiteral("Fresh"), QStringLiteral("A"), QStringLiteral("b")));
    const QByteArray after = readAll(path);
    // Appended after the section's last entry, before the blank line.
    QVERIFY(after.contains("NoEquals\r\nNewKey=1\r\n\r\n[Other]"));
    QVERIFY(after.endsWith("[Fresh]\r\nA=b\r\n"));
    QCOMPARE(
        PP::getString(path, QStringLiteral("fresh"), QStringLiteral("a")), QStringLiteral("b"));
    // No bare LF anywhere.
    QCOMPARE(after.count('\n'), after.count("\r\n"));
}

void TestPrivateProfile::writeFailureLeavesFile()
{
    // The folder of the ini file is a plain file: nothing can be written there.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    QVERIFY(!PP::writeString(blocker + QStringLiteral("/a.ini"), QStringLiteral("S"),
        QStringLiteral("K"), QStringLiteral("1")));
    QCOMPARE(readAll(blocker), QByteArray("keep"));
}

void TestPrivateProfile::programIniStaysInItsFolder_data()
{
    QTest::addColumn<QString>("target"); // where the link at the ini's name leads
    QTest::addColumn<bool>("written");
    QTest::newRow("a file outside") << "outside/x.ini" << false;
    QTest::newRow("a missing name outside") << "outside/new.ini" << false;
    QTest::newRow("a file beside it") << "Config/x.ini" << true;
}

// An ini file of the program's own (no project's) stays in the folder that
// holds it: a link at its name leads to another file there or is refused,
// and one to a missing name outside makes nothing there.
void TestPrivateProfile::programIniStaysInItsFolder()
{
    QFETCH(QString, target);
    QFETCH(bool, written);
    QVERIFY(WriteRoot().isEmpty());
    QTemporaryDir outside, program;
    QVERIFY(outside.isValid() && program.isValid());
    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("Config")));
    const QString real = target.startsWith(u"outside/") ? outside.filePath(target.mid(8))
                                                        : program.filePath(target);
    const QByteArray own = "[a]\r\nk=1\r\n";
    if (!target.endsWith(u"new.ini")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(own) == own.size());
    }
    const QString ini = program.filePath(QStringLiteral("Config/quorvel.ini"));
    QVERIFY(QFile::link(real, ini));
    QCOMPARE(PrivateProfile::writeString(
                 ini, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("2")),
        written);
    QVERIFY(QFileInfo(ini).isSymLink());
    if (written) {
        QCOMPARE(PrivateProfile::getString(real, QStringLiteral("a"), QStringLiteral("k")),
            QStringLiteral("2"));
    } else {
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files),
            target.endsWith(u"new.ini") ? QStringList() : QStringList({ QStringLiteral("x.ini") }));
        if (!target.endsWith(u"new.ini")) {
            QFile file(real);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), own);
        }
    }
}

void TestPrivateProfile::enumerationAndDeletion()
{
    const QString path = copyFixture();
    QCOMPARE(PP::sectionNames(path),
        QStringList({ QString::fromUtf8("设置"), QStringLiteral("Other"), QString::fromUtf8("设置"),
            QStringLiteral("Raw") }));
    QCOMPARE(PP::keyNames(path, QStringLiteral("other")), QStringList(QStringLiteral("Key")));
    QVERIFY(PP::deleteKey(path, QStringLiteral("Other"), QStringLiteral("KEY")));
    QVERIFY(!PP::hasKey(path, QStringLiteral("Other"), QStringLiteral("Key")));
    QVERIFY(PP::deleteSection(path, QStringLiteral("Other")));
    QVERIFY(!PP::sectionNames(path).contains(QStringLiteral("Other")));
    QVERIFY(readAll(path).contains("Bad=\xff\xfe\x80\x81\r\n"));
}

void TestPrivateProfile::badInput()
{
    const QString path = m_dir.filePath(QStringLiteral("odd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray longLine = "Long=" + QByteArray(200000, 'x');
    file.write("[S\nno closing bracket=1\n" + longLine + "\n\xC4\n[\n=\n");
    file.close();
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("no closing bracket")),
        QStringLiteral("1"));
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("long")).size(), 200000);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
    const QByteArray after = readAll(path);
    QVERIFY(after.contains(longLine + "\r\n\xC4\r\nK=v\r\n[\r\n=\r\n"));
    QCOMPARE(PP::getString(m_dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("S"),
                 QStringLiteral("K"), QStringLiteral("d")),
        QStringLiteral("d"));
}

// Code page 936 characters whose second byte is 0x5D (']'): 沒 9B 5D, 慮 91 5D,
// 揮 93 5D, 廬 8F 5D. The fixture is a file as the Windows program writes it.
void TestPrivateProfile::trailByteNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two characters") << QString::fromUtf8("沒有") << "key"
                                    << "one";
    QTest::newRow("key with the trail byte")
        << QString::fromUtf8("沒有") << QString::fromUtf8("沒") << "trail key";
    QTest::newRow("one character") << QString::fromUtf8("慮") << "key"
                                   << "two";
    QTest::newRow("space before the bracket") << QString::fromUtf8("揮手") << "key"
                                              << "three";
    QTest::newRow("text after the bracket") << QString::fromUtf8("廬山") << "key"
                                            << "four";
    QTest::newRow("next section still found") << "plain"
                                              << "key"
                                              << "five";
}

void TestPrivateProfile::trailByteNames()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString path = copyFixture(QStringLiteral("trailbyte.ini"));
    QCOMPARE(PP::getString(path, section, key, QStringLiteral("<default>")), expected);
}

void TestPrivateProfile::trailByteRoundTrip()
{
    const QString path = copyFixture(QStringLiteral("trailbyte.ini"));
    const QString names[] = { QString::fromUtf8("沒有"), QString::fromUtf8("慮"),
        QString::fromUtf8("揮手"), QString::fromUtf8("廬山"), QStringLiteral("Plain") };
    QCOMPARE(PP::sectionNames(path), QStringList(std::begin(names), std::end(names)));

    // A key written into such a section lands in it, not in a second copy.
    const QByteArray before = readAll(path);
    QVERIFY(PP::writeString(
        path, QString::fromUtf8("慮"), QStringLiteral("key"), QString::fromUtf8("改")));
    QVERIFY(PP::writeString(
        path, QString::fromUtf8("慮"), QStringLiteral("added"), QStringLiteral("1")));
    QByteArray expected = before;
    expected.replace(QByteArray("\x91]]\r\nkey=two\r\n"),
        QByteArray("\x91]]\r\nkey=") + cp936::encode(QString::fromUtf8("改")) + "\r\nadded=1\r\n");
    QCOMPARE(readAll(path), expected);

    // A new section whose name ends in such a character, found again after
    // the layer wrote it; a struct value read back through it.
    const QString fresh = QString::fromUtf8("新沒");
    const unsigned char record[] = { 0x5D, 0x9B };
    QVERIFY(PP::writeStruct(path, fresh, QString::fromUtf8("揮"), record, sizeof record));
    QVERIFY(PP::writeString(path, fresh, QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(
        readAll(path).endsWith(cp936::encode(QString::fromUtf8("[新沒]\r\n揮=5D9BF8\r\nk=v\r\n"))));
    unsigned char back[2] = {};
    QVERIFY(PP::getStruct(path, fresh, QString::fromUtf8("揮"), back, sizeof back));
    QCOMPARE(back[1], 0x9B);
    QCOMPARE(
        PP::keyNames(path, fresh), QStringList({ QString::fromUtf8("揮"), QStringLiteral("k") }));
    QVERIFY(PP::deleteSection(path, fresh));
    QVERIFY(PP::deleteKey(path, QString::fromUtf8("慮"), QStringLiteral("added")));
    QVERIFY(PP::writeString(
        path, QString::fromUtf8("慮"), QStringLiteral("key"), QStringLiteral("two")));
    QCOMPARE(readAll(path), before);
}

void TestPrivateProfile::oversizedFileIsKept()
{
    // A 70 MB file (sparse, so the test costs no disk) that starts like an
    // ini file.
    const QString path = m_dir.filePath(QStringLiteral("huge.ini"));
    const QByteArray head = "[S]\r\nK=1\r\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(head);
        QVERIFY(file.resize(70LL * 1024 * 1024));
    }
    auto digest = [&] {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
    };
    const QByteArray before = digest();
    QVERIFY(!before.isEmpty());

    const QString problem = PP::fileProblem(path);
    QVERIFY2(problem.contains(QStringLiteral("huge.ini")) && problem.contains(QStringLiteral("70")),
        qPrintable(problem));

    // Read as empty: every default.
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
        QStringLiteral("d"));
    QCOMPARE(PP::getInt(path, QStringLiteral("S"), QStringLiteral("K"), 7), 7);
    QVERIFY(!PP::hasKey(path, QStringLiteral("S"), QStringLiteral("K")));
    QVERIFY(PP::sectionNames(path).isEmpty());

    // Every write is refused and the file stays byte for byte as it was.
    const unsigned char record[] = { 1, 2 };
    QVERIFY(!PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")));
    QVERIFY(
        !PP::writeString(path, QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("b")));
    QVERIFY(
        !PP::writeStruct(path, QStringLiteral("S"), QStringLiteral("R"), record, sizeof record));
    QVERIFY(!PP::deleteKey(path, QStringLiteral("S"), QStringLiteral("K")));
    QVERIFY(!PP::deleteSection(path, QStringLiteral("S")));
    QCOMPARE(QFileInfo(path).size(), 70LL * 1024 * 1024);
    QCOMPARE(digest(), before);

    // Once the file is sane again, it is read and written as any other.
    QVERIFY(QFile::resize(path, head.size()));
    QCOMPARE(PP::fileProblem(path), QString());
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("1"));
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")));
    QCOMPARE(readAll(path), QByteArray("[S]\r\nK=2\r\n"));

    QCOMPARE(PP::fileProblem(m_dir.filePath(QStringLiteral("missing.ini"))), QString());
}

// Windows reads a section name up to the last ']' of its line, so a name
// holding ']' reads back; writing it again finds the section.
void TestPrivateProfile::bracketInSectionName()
{
    const QString path = m_dir.filePath(QStringLiteral("bracket.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cp936::encode(QString::fromUtf8("[书]签]\r\nk=v\r\n[a]b] c\r\nk=w\r\n")));
    file.close();
    const QString named = QString::fromUtf8("书]签");
    QCOMPARE(PP::sectionNames(path), QStringList({ named, QStringLiteral("a]b") }));
    QCOMPARE(PP::getString(path, named, QStringLiteral("k")), QStringLiteral("v"));
    QCOMPARE(PP::getString(path, QStringLiteral("a]b"), QStringLiteral("k")), QStringLiteral("w"));

    for (const QString &value : { QStringLiteral("1"), QStringLiteral("2") }) {
        QVERIFY(PP::writeString(path, named, QStringLiteral("k"), value));
        QVERIFY(PP::writeString(path, QStringLiteral("x]y"), QStringLiteral("k"), value));
    }
    const QByteArray after = readAll(path);
    QCOMPARE(after.count("[x]y]"), 1);
    QCOMPARE(after.count(cp936::encode(QString::fromUtf8("[书]签]"))), 1);
    QCOMPARE(PP::getString(path, named, QStringLiteral("k")), QStringLiteral("2"));
    QCOMPARE(PP::getString(path, QStringLiteral("x]y"), QStringLiteral("k")), QStringLiteral("2"));
}

void TestPrivateProfile::batchWritesOnceAtCommit()
{
    const QString batched = copyFixture();
    const QString single = m_dir.filePath(QStringLiteral("single.ini"));
    QFile::remove(single);
    QVERIFY(QFile::copy(batched, single));
    const QByteArray before = readAll(batched);
    const QString settings = QString::fromUtf8("设置");
    const unsigned char record[] = { 0x12, 0xAB };
    const auto edit = [&](const QString &path) {
        return PP::writeString(path, settings, QStringLiteral("TITLE"), QString::fromUtf8("新书"))
            && PP::writeString(path, QStringLiteral("Fresh"), QStringLiteral("A"), "1")
            && PP::writeStruct(path, settings, QStringLiteral("R"), record, sizeof record)
            && PP::deleteKey(path, QStringLiteral("Other"), QStringLiteral("Key"))
            && PP::deleteSection(path, QStringLiteral("Raw"))
            && PP::writeString(path, QStringLiteral("Fresh"), QStringLiteral("A"), "2");
    };
    QVERIFY(edit(single));

    PP::Batch batch(batched);
    QVERIFY(edit(batched));
    // Nothing on disk yet; this thread's reads see the changes.
    QCOMPARE(readAll(batched), before);
    QCOMPARE(PP::getString(batched, QStringLiteral("fresh"), QStringLiteral("a")), "2");
    QVERIFY(!PP::hasKey(batched, QStringLiteral("Other"), QStringLiteral("Key")));
    QVERIFY(!PP::sectionNames(batched).contains(QStringLiteral("Raw")));
    unsigned char back[2] = {};
    QVERIFY(PP::getStruct(batched, settings, QStringLiteral("r"), back, sizeof back));
    QCOMPARE(back[1], 0xAB);
    QString error;
    QVERIFY(batch.commit(&error));
    QVERIFY(error.isEmpty());
    // The same file as the writes make one by one, every other line kept.
    QCOMPARE(readAll(batched), readAll(single));
    QVERIFY(readAll(batched).contains("; settings written by hand"));
    // Once committed, writes go to the file at once.
    QVERIFY(PP::writeString(batched, QStringLiteral("Fresh"), QStringLiteral("A"), "3"));
    QVERIFY(readAll(batched).contains("A=3\r\n"));
    // Leftovers of the write: none beside the file.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("windows.ini"),
        QStringList { QStringLiteral("windows.ini") });
}

void TestPrivateProfile::batchNestingAndDropping()
{
    const QString path = copyFixture();
    const QByteArray before = readAll(path);
    {
        PP::Batch dropped(path);
        QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "1"));
    }
    QCOMPARE(readAll(path), before);

    PP::Batch outer(path);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "outer"));
    {
        // The same file by another spelling of its path joins the batch.
        PP::Batch inner(m_dir.path() + QStringLiteral("/./windows.ini"));
        QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("L"), "inner"));
        QVERIFY(inner.commit());
        QCOMPARE(readAll(path), before);
    }
    // A batch on another file is its own.
    const QString other = m_dir.filePath(QStringLiteral("other.ini"));
    QFile::remove(other);
    {
        PP::Batch separate(other);
        QVERIFY(PP::writeString(other, QStringLiteral("S"), QStringLiteral("K"), "v"));
        QVERIFY(separate.commit());
    }
    QCOMPARE(readAll(other), QByteArray("[S]\r\nK=v\r\n"));
    QCOMPARE(readAll(path), before);
    QVERIFY(outer.commit());
    QVERIFY(readAll(path).endsWith("[S]\r\nK=outer\r\nL=inner\r\n"));
    // Nothing to write: the file is not touched.
    const QDateTime written = QFileInfo(path).lastModified();
    PP::Batch empty(path);
    QVERIFY(empty.commit());
    QCOMPARE(QFileInfo(path).lastModified(), written);
}

void TestPrivateProfile::batchKeepsOtherThreadsWrites()
{
    const QString path = copyFixture();
    PP::Batch batch(path);
    QVERIFY(PP::writeString(path, QStringLiteral("Mine"), QStringLiteral("K"), "batch"));
    // The worker writes through at once, and its key survives the commit.
    // Waited for whatever happens: the thread never outlives the test.
    const std::unique_ptr<QThread> worker(QThread::create([path] {
        PP::writeString(path, QStringLiteral("Worker"), QStringLiteral("K"), "thread");
    }));
    worker->start();
    worker->wait();
    QVERIFY(readAll(path).contains("[Worker]\r\nK=thread\r\n"));
    QVERIFY(batch.commit());
    QCOMPARE(PP::getString(path, QStringLiteral("Worker"), QStringLiteral("K")), "thread");
    QCOMPARE(PP::getString(path, QStringLiteral("Mine"), QStringLiteral("K")), "batch");
}

void TestPrivateProfile::batchCommitFailureKeepsFile()
{
    // The file grows past the limit while the batch is open: the commit
    // writes nothing and says why.
    const QString path = m_dir.filePath(QStringLiteral("grows.ini"));
    QFile::remove(path);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "1"));
    PP::Batch batch(path);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "2"));
    QVERIFY(QFile::resize(path, 70LL * 1024 * 1024));
    QString error;
    QVERIFY(!batch.commit(&error));
    QVERIFY2(error.contains(QStringLiteral("grows.ini")), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), 70LL * 1024 * 1024);
    QVERIFY(QFile::resize(path, 10));
    QCOMPARE(readAll(path), QByteArray("[S]\r\nK=1\r\n"));

    // An oversized file at the start: writes into the batch are refused.
    QVERIFY(QFile::resize(path, 70LL * 1024 * 1024));
    {
        PP::Batch refused(path);
        QVERIFY(!PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "3"));
        QVERIFY(refused.commit());
    }
    QCOMPARE(QFileInfo(path).size(), 70LL * 1024 * 1024);

    // A name that goes through a file is no file: refused at once.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker2"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    PP::Batch blocked(blocker + QStringLiteral("/a.ini"));
    QVERIFY(!PP::writeString(blocker + QStringLiteral("/a.ini"), "S", "K", "1"));

    // A file that cannot be written: its folder went before the commit.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    PP::Batch lost(gone + QStringLiteral("/a.ini"));
    QVERIFY(PP::writeString(gone + QStringLiteral("/a.ini"), "S", "K", "1"));
    QVERIFY(QDir().rmdir(gone));
    QVERIFY(!lost.commit(&error));
    QVERIFY(!error.isEmpty());
}

void TestPrivateProfile::stagedBatchGoesInPlaceOrBack_data()
{
    QTest::addColumn<bool>("oldFile"); // a file is there before
    QTest::addColumn<QString>("end"); // what becomes of the staged batch
    for (const bool oldFile : { true, false }) {
        const char *before = oldFile ? "over a file" : "where none is";
        for (const char *end : { "dropped", "placed", "restored" })
            QTest::addRow("%s, %s", end, before) << oldFile << QString::fromLatin1(end);
    }
}

// A staged batch is on the disk beside the file and nowhere else until it
// is placed; placed, it is the file; restored, the file is what it was (or
// nothing); dropped, it leaves nothing. A write of another thread made
// meanwhile waits, and is kept.
void TestPrivateProfile::stagedBatchGoesInPlaceOrBack()
{
    QFETCH(bool, oldFile);
    QFETCH(QString, end);
    const QString path = m_dir.filePath(QStringLiteral("staged.ini"));
    QFile::remove(path);
    const QByteArray old("[S]\r\nK=old\r\n");
    if (oldFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    std::unique_ptr<QThread> other;
    {
        PP::Batch batch(path);
        QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "new"));
        QString error;
        QVERIFY2(batch.stage(&error), qPrintable(error));
        QCOMPARE(readAll(path), oldFile ? old : QByteArray());
        other.reset(QThread::create(
            [path] { PP::writeString(path, QStringLiteral("Other"), QStringLiteral("K"), "1"); }));
        other->start();
        if (end != u"dropped")
            QVERIFY2(batch.place(&error), qPrintable(error));
        if (end == u"placed")
            QCOMPARE(readAll(path), QByteArray("[S]\r\nK=new\r\n"));
        if (end == u"restored") {
            QVERIFY2(batch.restore(&error), qPrintable(error));
            QCOMPARE(QFileInfo::exists(path), oldFile);
        }
    }
    other->wait();
    const QByteArray kept = end == u"placed" ? QByteArray("[S]\r\nK=new\r\n")
        : oldFile                            ? old
                                             : QByteArray();
    QCOMPARE(readAll(path), kept + "[Other]\r\nK=1\r\n");
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("staged.ini"),
        QStringList { QStringLiteral("staged.ini") });
}

// A staged batch (a job's game map waiting for its book, which may wait on
// a disk for good) holds up writes to its own file only: the program's
// settings are still written meanwhile.
void TestPrivateProfile::stagedBatchHoldsUpOnlyItsFile()
{
    const QString path = m_dir.filePath(QStringLiteral("staged.ini"));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.ini"));
    QFile::remove(path);
    QFile::remove(elsewhere);
    std::unique_ptr<QThread> writer;
    bool writtenMeanwhile = false;
    {
        PP::Batch batch(path);
        QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("K"), "new"));
        QString error;
        QVERIFY2(batch.stage(&error), qPrintable(error));
        writer.reset(QThread::create([elsewhere] {
            PP::writeString(elsewhere, QStringLiteral("S"), QStringLiteral("K"), "1");
        }));
        writer->start();
        // The limit only keeps a failure from hanging: once the batch goes,
        // the write goes on either way.
        writtenMeanwhile = writer->wait(QDeadlineTimer(QuorvelTest::kWaitLimitMs));
    }
    writer->wait();
    QVERIFY(writtenMeanwhile);
    QCOMPARE(readAll(elsewhere), QByteArray("[S]\r\nK=1\r\n"));
}

void TestPrivateProfile::oneFileByTwoNames_data()
{
    // The second name of folder/quorvel.ini, made by the test.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to its folder") << "folder link";
    QTest::newRow("a link to the file") << "file link";
}

// One file is one file however it is named: threads writing to it, half by
// its name and half by another one, lose no key, and a batch open under one
// name takes in the writes made under the other. The file is not there
// when the writes begin.
void TestPrivateProfile::oneFileByTwoNames()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/quorvel.ini");
    QString other;
    if (kind == u"folder link") {
        other = dir.filePath(QStringLiteral("link/quorvel.ini"));
        QVERIFY(QFile::link(folder, dir.filePath(QStringLiteral("link"))));
    } else {
        other = folder + QStringLiteral("/alias.ini");
        QVERIFY(QFile::link(QStringLiteral("quorvel.ini"), other));
    }

    constexpr int kThreads = 8;
    constexpr int kKeys = 60;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        const QString name = t % 2 ? other : path;
        threads.emplace_back(QThread::create([name, t] {
            for (int k = 0; k < kKeys; ++k)
                PP::writeString(name, QStringLiteral("T%1").arg(t), QStringLiteral("K%1").arg(k),
                    QString::number(k));
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();
    QStringList lost;
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            if (!PP::hasKey(path, QStringLiteral("T%1").arg(t), QStringLiteral("K%1").arg(k)))
                lost << QStringLiteral("T%1/K%2").arg(t).arg(k);
        }
    }
    QVERIFY2(lost.isEmpty(),
        qPrintable(QStringLiteral("%1 lost: ").arg(lost.size()) + lost.mid(0, 10).join(u' ')));

    const QByteArray before = readAll(path);
    {
        PP::Batch batch(path);
        QVERIFY(PP::writeString(path, QStringLiteral("Batch"), QStringLiteral("K"), "1"));
        QVERIFY(PP::writeString(other, QStringLiteral("Batch"), QStringLiteral("L"), "2"));
        QCOMPARE(PP::getString(other, QStringLiteral("Batch"), QStringLiteral("K")), "1");
        QCOMPARE(readAll(path), before);
        QVERIFY(batch.commit());
    }
    QVERIFY(readAll(path).endsWith("[Batch]\r\nK=1\r\nL=2\r\n"));
    QVERIFY(
        QFileInfo(kind == u"file link" ? other : dir.filePath(QStringLiteral("link"))).isSymLink());
}

void TestPrivateProfile::unusableFileIsNamed_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the ini's name
    // %1 the ini, %2 where its link leads.
    QTest::addColumn<QString>("said");
    QTest::newRow("a folder") << "folder" << QStringLiteral("无法读取 %1（%1 是一个文件夹，");
    QTest::newRow("a link to a folder outside")
        << "link to a folder" << QStringLiteral("%1 是一个链接，它指向的%2 是一个文件夹，");
    QTest::newRow("a link to a named pipe outside")
        << "link to a pipe" << QStringLiteral("%1 是一个链接，它指向的%2 是一个命名管道(FIFO)，");
}

// What stands at an ini file's name and is no file is named as what it is,
// a link as a link with where it leads; it is neither read nor written.
void TestPrivateProfile::unusableFileIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir folder, outside;
    QVERIFY(folder.isValid() && outside.isValid());
    const QString ini = folder.filePath(QStringLiteral("quorvel.ini"));
    const QString there = outside.filePath(QStringLiteral("there"));
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(ini));
    } else {
        QVERIFY(kind == u"link to a folder"
                ? QDir().mkdir(there)
                : ::mkfifo(QFile::encodeName(there).constData(), 0600) == 0);
        QVERIFY(QFile::link(there, ini));
    }
    const QString problem = PP::fileProblem(ini);
    const QString expected
        = said.contains(QStringLiteral("%2")) ? said.arg(ini, there) : said.arg(ini);
    QVERIFY2(problem.startsWith(expected), qPrintable(problem));
    QVERIFY(problem.contains(QStringLiteral("文件保持原样")));
    QVERIFY(!PP::writeString(ini, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1")));
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        kind == u"folder" ? QStringList() : QStringList { QStringLiteral("there") });
}

// Two threads write one file while a third makes its folder: each write
// reported as made is in the file, also one that began before the folder
// was there and ended after, and the write each makes once the folder is
// there is made.
void TestPrivateProfile::oneLockWhileTheFolderAppears()
{
    constexpr int kRounds = 200;
    QStringList lost, refused;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("folder"));
        const QString path = folder + QStringLiteral("/quorvel.ini");
        std::atomic_bool made { false };
        bool written[2] = { false, false };
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back(QThread::create([&, t] {
                // Tries until one write is made after the folder came.
                bool wasMade = false;
                while (!written[t] && !wasMade) {
                    wasMade = made;
                    written[t] = PP::writeString(
                        path, QStringLiteral("S"), QStringLiteral("K%1").arg(t), "1");
                }
            }));
        }
        threads.emplace_back(QThread::create([&] {
            QDir().mkdir(folder);
            made = true;
        }));
        for (const auto &thread : threads)
            thread->start();
        for (const auto &thread : threads)
            thread->wait();
        for (int t = 0; t < 2; ++t) {
            if (!written[t])
                refused << QStringLiteral("round %1: K%2").arg(round).arg(t);
            else if (!PP::hasKey(path, QStringLiteral("S"), QStringLiteral("K%1").arg(t)))
                lost << QStringLiteral("round %1: K%2").arg(round).arg(t);
        }
    }
    QVERIFY2(lost.isEmpty(),
        qPrintable(QStringLiteral("%1 lost: ").arg(lost.size()) + lost.mid(0, 10).join(u' ')));
    QVERIFY2(refused.isEmpty(),
        qPrintable(
            QStringLiteral("%1 refused: ").arg(refused.size()) + refused.mid(0, 10).join(u' ')));
}

void TestPrivateProfile::aNameThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("name"); // after the folder
    QTest::addColumn<bool>("fileThere"); // quorvel.ini is a file
    QTest::newRow("a slash after the file") << "quorvel.ini/" << true;
    QTest::newRow("a dot after the file") << "quorvel.ini/." << true;
    QTest::newRow("back out of the file") << "quorvel.ini/../quorvel.ini" << true;
    QTest::newRow("a slash after no file") << "quorvel.ini/" << false;
}

// A name that goes through a file as through a folder, or names a folder,
// is no file, as the system's own opening says: a write by it is refused,
// says why, and the file stays whole; nothing is made where none was.
void TestPrivateProfile::aNameThatIsNoFileIsRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, fileThere);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("quorvel.ini"));
    const QByteArray kept("[S]\r\nKept=1\r\n");
    if (fileThere) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size());
    }
    const QString path = dir.path() + u'/' + name;
    QVERIFY(!PP::writeString(path, QStringLiteral("S"), QStringLiteral("New"), "1"));
    QVERIFY(!PP::deleteKey(path, QStringLiteral("S"), QStringLiteral("Kept")));
    QString error;
    QVERIFY(!PP::writeTogether(
        path,
        [&] { return PP::writeString(path, QStringLiteral("S"), QStringLiteral("New"), "1"); },
        &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(fileThere ? QStringLiteral("不是文件夹") : QStringLiteral("不是文件")),
        qPrintable(error));
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("Kept")), QString());
    QCOMPARE(readAll(file), fileThere ? kept : QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        fileThere ? QStringList { QStringLiteral("quorvel.ini") } : QStringList());
}

// A link to the folder is re-pointed between two folders while one thread
// writes through it: each write reads and writes the one file the link
// led to as it began, so neither file ever takes in a key of the other;
// and each is made, key by key and in a batch, since the link leads into
// a folder at every moment.
void TestPrivateProfile::oneEditIsOfOneFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("link"));
    const QString spare = dir.filePath(QStringLiteral("spare"));
    for (const char *folder : { "a", "b" }) {
        QVERIFY(QDir().mkdir(dir.filePath(QString::fromLatin1(folder))));
        QVERIFY(PP::writeString(dir.filePath(QStringLiteral("%1/quorvel.ini").arg(folder)),
            QStringLiteral("Own"), QString::fromLatin1(folder), "1"));
    }
    QVERIFY(QFile::link(QStringLiteral("a"), link));
    LinkFlipper flipper(link, spare, QStringLiteral("a"), QStringLiteral("b"));
    const QString path = link + QStringLiteral("/quorvel.ini");
    QStringList refused;
    for (int k = 0; k < 300; ++k) {
        const QString key = QStringLiteral("K%1").arg(k);
        QString error;
        if (k % 2 == 0 && !PP::writeString(path, QStringLiteral("S"), key, "1"))
            refused << key;
        else if (k % 2 == 1
            && !PP::writeTogether(
                path, [&] { return PP::writeString(path, QStringLiteral("S"), key, "1"); }, &error))
            refused << key + u' ' + error;
    }
    flipper.stop();
    QVERIFY2(refused.isEmpty(),
        qPrintable(
            QStringLiteral("%1 refused: ").arg(refused.size()) + refused.mid(0, 5).join(u'\n')));
    QVERIFY(!PP::hasKey(
        dir.filePath(QStringLiteral("a/quorvel.ini")), QStringLiteral("Own"), QStringLiteral("b")));
    QVERIFY(!PP::hasKey(
        dir.filePath(QStringLiteral("b/quorvel.ini")), QStringLiteral("Own"), QStringLiteral("a")));
}

void TestPrivateProfile::writersInOtherProcesses_data()
{
    QTest::addColumn<bool>("twoNames"); // half of them by a second name
    QTest::addColumn<bool>("moved"); // the folder renamed, its link re-pointed, meanwhile
    QTest::addColumn<int>("failures"); // LockFailures
    const int none = int(LockFailures::None);
    QTest::newRow("by one name") << false << false << none;
    QTest::newRow("by the folder and a link to it") << true << false << none;
    QTest::newRow("while the folder moves and its link follows") << true << true << none;
    // As on NFS: a file is locked only through a descriptor open for writing.
    QTest::newRow("with byte-range locks") << true << false << int(LockFailures::ByteRanges);
}

// Programs (two windows on one project, two programs of one program
// folder) write one ini file at once, each its own keys: every write
// acknowledged is in the file at the end, also where some reach the file
// by a link to its folder, and where the folder is renamed back and forth
// meanwhile, its link re-pointed after it (a write may then be refused
// while the link leads nowhere, and says so), and the others by the
// folder's descriptor, which follows it.
void TestPrivateProfile::writersInOtherProcesses()
{
    QFETCH(bool, twoNames);
    QFETCH(bool, moved);
    QFETCH(int, failures);
    g_lockFailures = LockFailures(failures);
    const auto noFailures = qScopeGuard([] { g_lockFailures = LockFailures::None; });
    // Each writer waits for the others as long as a busy machine keeps it:
    // what a wait that runs out does is another test's.
    SetLockWaitForTesting(120000);
    const auto fullWait = qScopeGuard([] { SetLockWaitForTesting(WriterLock::kLockWaitMs); });
    constexpr int kProcesses = 6;
    constexpr int kKeys = 40;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folders[2]
        = { dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")) };
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkdir(folders[0]));
    QVERIFY(QFile::link(QStringLiteral("a"), link));
    const int held = ::open(QFile::encodeName(folders[0]).constData(), O_PATH | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto closeHeld = qScopeGuard([held] { ::close(held); });
    const QString byDescriptor = QStringLiteral("/proc/self/fd/%1/quorvel.ini").arg(held);
    const QString byLink = link + QStringLiteral("/quorvel.ini");
    const QString byName = moved ? byDescriptor : folders[0] + QStringLiteral("/quorvel.ini");

    struct Writes
    {
        std::atomic_bool made[kProcesses][kKeys];
        char refusal[kProcesses][1024]; // the first, in UTF-8
    };
    SharedWithOthers<Writes> writes;
    // The gate lets them all begin at once; each write made tells the mover
    // to move the folder once more.
    int gate[2], madeOne[2];
    QVERIFY(::pipe(gate) == 0 && ::pipe(madeOne) == 0);
    std::vector<std::unique_ptr<OtherInstance>> writers;
    // Each writer holds the pipes of those forked before it: the last one
    // goes first.
    const auto endWriters = qScopeGuard([&] {
        while (!writers.empty())
            writers.pop_back();
    });
    for (int p = 0; p < kProcesses; ++p) {
        const QString path = twoNames && p % 2 ? byLink : byName;
        writers.push_back(std::make_unique<OtherInstance>([&, p, path](int) {
            ::close(gate[1]);
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) { }
            for (int k = 0; k < kKeys; ++k) {
                const QString key = QStringLiteral("K%1").arg(k);
                QString error;
                writes->made[p][k] = PP::writeTogether(
                    path,
                    [&] { return PP::writeString(path, QStringLiteral("P%1").arg(p), key, "1"); },
                    &error);
                if (!writes->made[p][k] && !writes->refusal[p][0])
                    std::strncpy(writes->refusal[p], error.toUtf8().constData(),
                        sizeof writes->refusal[p] - 1);
                if (moved && writes->made[p][k] && ::write(madeOne[1], &byte, 1) != 1)
                    return false;
            }
            return true;
        }));
        QVERIFY(writers.back()->started());
    }
    ::close(gate[0]);
    const auto closePipes = qScopeGuard([&] {
        for (const int fd : { gate[1], madeOne[0], madeOne[1] })
            ::close(fd);
    });
    std::vector<std::future<bool>> done;
    for (const auto &writer : writers)
        done.push_back(writer->start(1));
    std::atomic_bool writing { true };
    const std::unique_ptr<QThread> mover(QThread::create([&] {
        const QString spare = dir.filePath(QStringLiteral("spare"));
        char byte = 0;
        for (int i = 1; moved && ::read(madeOne[0], &byte, 1) == 1 && writing; ++i) {
            ::rename(QFile::encodeName(folders[(i + 1) % 2]).constData(),
                QFile::encodeName(folders[i % 2]).constData());
            QFile::remove(spare);
            QFile::link(QString::fromLatin1(i % 2 ? "b" : "a"), spare);
            ::rename(QFile::encodeName(spare).constData(), QFile::encodeName(link).constData());
        }
    }));
    mover->start();
    ::close(gate[1]);
    gate[1] = -1;
    bool allEnded = true;
    for (auto &writer : done)
        allEnded = writer.get() && allEnded;
    writing = false;
    const char last = 0;
    QVERIFY(::write(madeOne[1], &last, 1) == 1);
    mover->wait();
    QVERIFY(allEnded);

    QStringList lost, refused;
    for (int p = 0; p < kProcesses; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            if (!writes->made[p][k])
                refused << QStringLiteral("P%1/K%2").arg(p).arg(k);
            else if (!PP::hasKey(
                         byDescriptor, QStringLiteral("P%1").arg(p), QStringLiteral("K%1").arg(k)))
                lost << QStringLiteral("P%1/K%2").arg(p).arg(k);
        }
        // A refusal says what stood there: the link, leading nowhere for the
        // moment between the folder's move and the link's re-pointing, told
        // as a link, or as the file through it that is not there.
        const QString why = QString::fromUtf8(writes->refusal[p]);
        const bool linkLedNowhere = why.contains(QStringLiteral("是一个链接"))
            || (why.contains(link + u'/') && why.contains(QStringLiteral("不存在")));
        QVERIFY2(why.isEmpty() || (moved && linkLedNowhere), qPrintable(why));
    }
    QVERIFY2(lost.isEmpty(),
        qPrintable(QStringLiteral("%1 lost: ").arg(lost.size()) + lost.mid(0, 10).join(u' ')));
    // Most are made even while the folder moves.
    QVERIFY2(refused.size() < (moved ? kProcesses * kKeys / 2 : 1),
        qPrintable(
            QStringLiteral("%1 refused: ").arg(refused.size()) + refused.mid(0, 10).join(u' ')));
}

void TestPrivateProfile::aFilePutThereByARenameIsWrittenOver_data()
{
    QTest::addColumn<QString>("how"); // the first write: one key, a batch or a staged batch
    QTest::addColumn<bool>("atExchange"); // else as the new file goes to the disk
    for (const char *how : { "one key", "a batch", "a staged batch" }) {
        QTest::addRow("%s, while the write goes to the disk", how) << how << false;
        QTest::addRow("%s, in the moment before the exchange", how) << how << true;
    }
}

// This program writes a key under the lock of the ini file; meanwhile
// another program saves the file by a rename, the same bytes, taking no
// lock (an editor's save), and a second writer locks the new file and
// writes its key, which it is told is written. The first write goes over
// the second writer's file, not the one it locked: both keys are in the
// file, and nothing of either write is left beside it.
void TestPrivateProfile::aFilePutThereByARenameIsWrittenOver()
{
    QFETCH(QString, how);
    QFETCH(bool, atExchange);
    static QString path;
    path = m_dir.filePath(QStringLiteral("renamed.ini"));
    QFile::remove(path);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("Kept"), "1"));
    static OtherInstance *second;
    OtherInstance other([](int) {
        return PP::writeString(path, QStringLiteral("S"), QStringLiteral("Second"), "1");
    });
    QVERIFY(other.started());
    second = &other;
    static bool secondWrote;
    secondWrote = false;
    (atExchange ? g_beforeExchange : g_beforeSync) = [] {
        const QString copy = path + QStringLiteral(".editor");
        QFile::remove(copy);
        if (!QFile::copy(path, copy)
            || ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData())
                != 0)
            return;
        secondWrote = second->run(1);
    };
    const auto noHooks = qScopeGuard([] {
        g_beforeSync = nullptr;
        g_beforeExchange = nullptr;
    });
    const auto first
        = [] { return PP::writeString(path, QStringLiteral("S"), QStringLiteral("First"), "1"); };
    QString error;
    if (how == u"one key") {
        QVERIFY(first());
    } else if (how == u"a batch") {
        QVERIFY2(PP::writeTogether(path, first, &error), qPrintable(error));
    } else {
        PP::Batch batch(path);
        QVERIFY(first());
        QVERIFY2(batch.stage(&error) && batch.place(&error), qPrintable(error));
    }
    QVERIFY(secondWrote);
    QCOMPARE(PP::sectionLines(path, QStringLiteral("S")),
        QStringList(
            { QStringLiteral("Kept=1"), QStringLiteral("Second=1"), QStringLiteral("First=1") }));
    QCOMPARE(QDir(m_dir.path())
                 .entryList({ QStringLiteral("renamed.ini*") },
                     QDir::AllEntries | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral("renamed.ini") });
}

// Another program holds the ini file's lock and does not let go (stopped
// in a debugger, a network file whose server no longer answers): a write
// waits for it a few seconds, not for ever, and is then refused, saying
// why, the file as it was; once the lock is let go, writes are made again.
void TestPrivateProfile::anotherProgramsLockIsWaitedForAWhile()
{
    const QString path = m_dir.filePath(QStringLiteral("held.ini"));
    QFile::remove(path);
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("Kept"), "1"));
    const QByteArray before = readAll(path);
    // The refusal is what is waited for; the wait's length only makes the
    // test slow.
    SetLockWaitForTesting(200);
    const auto fullWait = qScopeGuard([] { SetLockWaitForTesting(WriterLock::kLockWaitMs); });
    static int held = -1;
    OtherInstance holder([path](int step) {
        if (step == 2)
            return ::close(held) == 0;
        held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        return held >= 0 && ::flock(held, LOCK_EX) == 0;
    });
    QVERIFY(holder.started());
    QVERIFY(holder.run(1));
    bool released = false;
    const auto release = qScopeGuard([&] {
        if (!released)
            holder.run(2);
    });
    QString error;
    std::future<bool> made = std::async(std::launch::async, [&] {
        return PP::writeTogether(
            path,
            [&] { return PP::writeString(path, QStringLiteral("S"), QStringLiteral("New"), "1"); },
            &error);
    });
    // The refusal is the event waited for; the limit only ends a wait that
    // would never end.
    const bool refusedInTime = made.wait_for(std::chrono::milliseconds(QuorvelTest::kWaitLimitMs))
        == std::future_status::ready;
    if (!refusedInTime) {
        released = holder.run(2);
        made.wait();
    }
    QVERIFY(refusedInTime);
    QVERIFY(!made.get());
    QVERIFY2(error.contains(QDir::toNativeSeparators(path))
            && error.contains(QStringLiteral("正被另一个程序写入，等了5秒")),
        qPrintable(error));
    QCOMPARE(readAll(path), before);
    QVERIFY(holder.run(2));
    released = true;
    QVERIFY(PP::writeString(path, QStringLiteral("S"), QStringLiteral("New"), "1"));
    QCOMPARE(PP::getString(path, QStringLiteral("S"), QStringLiteral("New")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "tst_privateprofile.moc"
