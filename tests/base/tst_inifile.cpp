/*
 * Checks what CIniFile returns for booleans, strings, integers, raw structs and lists of entries
 * and sections, mostly by writing a value and reading it back. The tests share one temporary
 * folder but use separate file names, so values of one test do not show up in another. The
 * default-path test moves the program folder through an environment variable and has to undo that
 * at its end. The failure test builds paths that cannot be written and expects each write to
 * return false.
 */
#include "base/inifile.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void booleans_data();
    void booleans();
    void bufferForm();
    void defaultPathIsTheProgramIniFile();
    void entriesAndSections();
    void structs();
    void writeFailuresReachTheCaller_data();
    void writeFailuresReachTheCaller();

private:
    // One folder serves all tests and rows, so bool.ini survives from row to row and each row
    // overwrites its entry.
    QTemporaryDir m_dir;
};

void TestIniFile::booleans_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("y") << "y" << false << true;
    QTest::newRow("TRUE") << "TRUE" << false << true;
    QTest::newRow("yes") << "yes" << false << true;
    // Text that is present but not accepted as true gives false, even with a default of true. The
    // default is used only for empty or absent entries.
    QTest::newRow("1 is false") << "1" << true << false;
    QTest::newRow("On is false") << "On" << true << false;
    QTest::newRow("empty gives default true") << "" << true << true;
    QTest::newRow("empty gives default false") << "" << false << false;
}

void TestIniFile::booleans()
{
    QFETCH(QString, stored);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    CIniFile ini(m_dir.filePath(QStringLiteral("bool.ini")));
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("B"), stored));
    QCOMPARE(ini.GetBool(QStringLiteral("S"), QStringLiteral("B"), defaultValue), expected);
    QCOMPARE(
        ini.GetBool(QStringLiteral("S"), QStringLiteral("absent"), defaultValue), defaultValue);
    QVERIFY(ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true));
    // The writer stores the word Yes, which the reader accepts. Storing 1 would read back as
    // false.
    QCOMPARE(ini.GetString(QStringLiteral("S"), QStringLiteral("B")), QStringLiteral("Yes"));
}

// This form returns the length of the stored text and fills the output. A return of 0 means that
// the default was copied, not that the output is empty.
void TestIniFile::bufferForm()
{
    CIniFile ini(m_dir.filePath(QStringLiteral("buffer.ini")));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Empty"), QString());
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Full"), QStringLiteral("abc"));
    QString value;
    QCOMPARE(
        ini.GetString(QStringLiteral("S"), QStringLiteral("Empty"), QStringLiteral("d"), &value),
        0);
    QCOMPARE(value, QStringLiteral("d"));
    QCOMPARE(
        ini.GetString(QStringLiteral("S"), QStringLiteral("Absent"), QStringLiteral("d"), &value),
        0);
    QCOMPARE(value, QStringLiteral("d"));
    // A stored value wins over the default, and its length, 3, is returned.
    QCOMPARE(
        ini.GetString(QStringLiteral("S"), QStringLiteral("Full"), QStringLiteral("d"), &value), 3);
    QCOMPARE(value, QStringLiteral("abc"));
    // The string form gives the empty value itself.
    QCOMPARE(ini.GetString(QStringLiteral("S"), QStringLiteral("Empty"), QStringLiteral("d")),
        QString());
}

void TestIniFile::defaultPathIsTheProgramIniFile()
{
    // The folder home is not created here, yet the write below has to succeed.
    qputenv("QUORVEL_HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
    ResetProgramFolder();
    CIniFile ini;
    QCOMPARE(ini.path(), m_dir.filePath(QStringLiteral("home/quorvel.ini")));
    QVERIFY(ini.WriteInt(QStringLiteral("S"), QStringLiteral("I"), -5));
    // A second object on the same path reads -5 back, so the value is tied to the path and not to
    // the first object.
    QCOMPARE(CIniFile(GetProgramIniPath()).GetInt(QStringLiteral("S"), QStringLiteral("I"), 0), -5);
    // The variable is removed before the reset, so that later tests do not get the temporary path.
    qunsetenv("QUORVEL_HOME");
    ResetProgramFolder();
}

void TestIniFile::entriesAndSections()
{
    CIniFile ini(m_dir.filePath(QStringLiteral("entries.ini")));
    // The equals sign inside the value is deliberate: it shows where the entry name is cut.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("x=y"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("z"));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("1"));
    QCOMPARE(ini.GetSectionCount(), 2);
    QCOMPARE(
        ini.GetEntryName(QStringLiteral("A"), 0), QStringLiteral("k1=x")); // cut at the last '='
    QCOMPARE(ini.GetEntryName(QStringLiteral("A"), 1), QStringLiteral("k2"));
    // An index past the last entry gives an empty name, which can end a loop over the entries.
    QCOMPARE(ini.GetEntryName(QStringLiteral("A"), 2), QString());
    QStringList names { QStringLiteral("first") };
    // Names are added behind those already in the list, and the return value is the new list size:
    // 1 + 2 = 3.
    QCOMPARE(ini.GetSectionNames(names), 3);
    QCOMPARE(
        names, QStringList({ QStringLiteral("first"), QStringLiteral("A"), QStringLiteral("B") }));
}

void TestIniFile::structs()
{
    struct Record
    {
        qint32 a;
        qint32 b;
    };
    CIniFile ini(m_dir.filePath(QStringLiteral("struct.ini")));
    const Record written { 1, -2 };
    QVERIFY(ini.WriteStruct(QStringLiteral("S"), QStringLiteral("R"), &written, sizeof written));
    // Starts zeroed, so the -2 checked below can only come from the file.
    Record read {};
    QVERIFY(ini.GetStruct(QStringLiteral("S"), QStringLiteral("R"), &read, sizeof read));
    QCOMPARE(read.b, -2);
    // The stored size has to match: 8 bytes were written, and asking for 7 is refused and not cut
    // short.
    QVERIFY(!ini.GetStruct(QStringLiteral("S"), QStringLiteral("R"), &read, sizeof read - 1));
}

void TestIniFile::writeFailuresReachTheCaller_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a file") << "blocked";
    QTest::newRow("file over the size limit") << "huge";
}

void TestIniFile::writeFailuresReachTheCaller()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == u"blocked") {
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The parent of this path is a file, so the folder for the ini file cannot be made.
        path = blocker + QStringLiteral("/a.ini");
    } else {
        path = m_dir.filePath(QStringLiteral("huge.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[S]\r\nI=1\r\n");
        // The file begins with a valid section and I=1, then grows to 70 MiB. Being sparse, it
        // takes up little real disk space.
        QVERIFY(file.resize(70LL * 1024 * 1024)); // sparse
    }
    CIniFile ini(path);
    const qint32 record = 5;
    QVERIFY(!ini.WriteString(QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("x")));
    QVERIFY(!ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true));
    QVERIFY(!ini.WriteInt(QStringLiteral("S"), QStringLiteral("I"), 2));
    QVERIFY(!ini.WriteStruct(QStringLiteral("S"), QStringLiteral("R"), &record, sizeof record));
    // Nothing was stored anywhere: reads give the defaults.
    QCOMPARE(ini.GetInt(QStringLiteral("S"), QStringLiteral("I"), -1), -1);
    // The huge file does hold a section S, so a count of 0 shows that an oversized file is not
    // read even in part.
    QCOMPARE(ini.GetSectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
