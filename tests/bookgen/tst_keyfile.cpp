/*
 * Checks how book key files are read and where they are looked for. ValidFile builds a complete
 * file in memory, the data functions damage copies of it, and write() puts each one into a
 * temporary folder for LoadBookKeyFile to read. The tests compare the loaded keys, or for a
 * refused file the error text, which must name the problem without showing key text, and the keys
 * passed in, which must stay unchanged. The last test covers the choice of path from the program
 * folder and the setting.
 */
#include "bookgen/keyfile.h"

#include "platform/programfolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Appends whole copies until the length is reached, then cuts: "Des" to 31 characters is eleven
// copies, 33 characters, less two. The pattern must not be empty, or the loop would not end.
QByteArray Repeat(const char *pattern, int length)
{
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

// A valid key file with recognisable values: entry n of every cipher
// section starts with the digit n.
QByteArray ValidFile(const QByteArray &eol = "\n")
{
    QByteArray text = "# test" + eol;
    const struct
    {
        const char *name;
        int length;
        const char *fill;
    } sections[] = { { "des", 32, "Des" }, { "aes", 128, "Aes/." }, { "idea", 16, "Idea" } };
    for (const auto &section : sections) {
        text += QByteArray("[") + section.name + "]" + eol;
        for (int i = 0; i < 10; ++i)
            text += QByteArray::number(i) + " = " + QByteArray::number(i)
                + Repeat(section.fill, section.length - 1) + eol;
    }
    // The key words differ in spelling, with and without 0x, in spacing and in letter case, even
    // in the name K3; the loader has to accept all of these.
    text += "[scrambler]" + eol + "k0 = 0x01234567" + eol + "k1=89ABCDEF" + eol + "k2 = 0xdeadBEEF"
        + eol + "K3 = 00000000" + eol;
    return text;
}

} // namespace

// Needed to use BookKeyNeed as a column type: test data is stored and fetched through Qt's
// meta-type system.
Q_DECLARE_METATYPE(BookKeyNeed)

class TestKeyFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsTheTestKeyFile();
    void loadsValidFile_data();
    void loadsValidFile();
    void refusesBadFile_data();
    void refusesBadFile();
    void checksOnlyWhatTheUseNeeds_data();
    void checksOnlyWhatTheUseNeeds();
    void missingFile();
    void defaultPath();

private:
    QString write(const QByteArray &contents);
    QTemporaryDir m_dir;
    // Numbers the files, so each call of write() gets a new name and no data row reads the file of
    // another.
    int m_files = 0;
};

// Returns an empty path if the file can't be opened or taken in full. The file is closed when the
// function returns, so its contents are on disk before the loader opens it.
QString TestKeyFile::write(const QByteArray &contents)
{
    const QString path = m_dir.filePath(QStringLiteral("keys%1.ini").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}

void TestKeyFile::loadsTheTestKeyFile()
{
    BookKeys keys;
    QString error;
    QVERIFY2(LoadBookKeyFile(
                 QuorvelTest::dataPath(u"/keys/test-book-keys.ini"), &keys, &error),
        qPrintable(error));
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(keys.sectors.des[i].size(), 32);
        QCOMPARE(keys.sectors.aes[i].size(), 128);
        QCOMPARE(keys.sectors.idea[i].size(), 16);
    }
    QVERIFY(keys.scrambler != ScramblerKey {});
}

// Each variant must give the same keys as the plain file, so one set of expected values serves all
// rows.
void TestKeyFile::loadsValidFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("LF") << ValidFile();
    QTest::newRow("CR LF") << ValidFile("\r\n");
    QTest::newRow("byte-order mark, comments, upper-case section")
        << "\xEF\xBB\xBF; comment\n\n" + ValidFile().replace("[idea]", "[IDEA]");
}

void TestKeyFile::loadsValidFile()
{
    QFETCH(QByteArray, contents);
    BookKeys keys;
    QString error;
    QVERIFY2(LoadBookKeyFile(write(contents), &keys, &error), qPrintable(error));
    QCOMPARE(keys.sectors.des[3], "3" + Repeat("Des", 31));
    QCOMPARE(keys.sectors.aes[9], "9" + Repeat("Aes/.", 127));
    QCOMPARE(keys.sectors.idea[0], "0" + Repeat("Idea", 15));
    // The words are compared as numbers, so the mixed case of 0xdeadBEEF in the file makes no
    // difference.
    const ScramblerKey expected = { 0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0 };
    QCOMPARE(keys.scrambler, expected);
}

void TestKeyFile::refusesBadFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("errorPart");
    // A value that must never show up in an error text.
    const QByteArray secret = "7" + Repeat("Des", 31);
    const QByteArray valid = ValidFile();
    // Works on a copy, so each row starts from the undamaged file. It replaces every occurrence:
    // "7 = " is found in [des], [aes] and [idea] alike, and the rows expect the error for [des],
    // which comes first.
    auto replaced = [&valid](const QByteArray &from, const QByteArray &to) {
        QByteArray text = valid;
        return text.replace(from, to);
    };
    QTest::newRow("missing entry")
        << replaced("7 = " + secret + "\n", "") << "缺少[des]的条目7";
    QTest::newRow("duplicate entry") << replaced("8 = 8", "7 = " + secret + "\n8 = 8")
                                     << "第11行:[des]的条目7重复出现";
    QTest::newRow("too short") << replaced(secret, secret.left(31))
                               << "[des]的条目7应有32个字符，实有31个";
    // The last character is exchanged, so the length is still 32 and the character itself must be
    // the reason. The same slash is allowed in [aes].
    QTest::newRow("slash in DES") << replaced(secret, secret.left(31) + "/")
                                  << "[des]的条目7只能含有字母或数字";
    QTest::newRow("dash in AES") << replaced("9Aes/.", "9Aes-.")
                                 << "[aes]的条目9只能含有字母、数字、'/'或'.'";
    // The letter takes two bytes in UTF-8; after 30 characters that makes 32 bytes, so the length
    // gives no reason to refuse it.
    QTest::newRow("non-ASCII letter")
        << replaced(secret, secret.left(30) + "\xC3\xA9") << "[des]的条目7只能含有字母或数字";
    // Here and in the next row the key text stands where a name belongs, so an error that quoted
    // the unknown name would give it away.
    QTest::newRow("unknown section") << replaced("[idea]", "[" + secret + "]") << "未知的节";
    QTest::newRow("unknown entry")
        << replaced("7 = ", secret + " = ") << "[des]中的条目名称不对";
    QTest::newRow("entry 10") << replaced("7 = ", "10 = ") << "[des]中的条目名称不对";
    QTest::newRow("entry before a section")
        << "x = " + secret + "\n" + valid << "第1行:第一个节之前不能有条目";
    QTest::newRow("line without =") << replaced("7 = ", "7 ") << "名称 = 值";
    QTest::newRow("seven hex digits") << replaced("0x01234567", "0x0123456")
                                      << "[scrambler]的条目k0应为8位十六进制数字";
    QTest::newRow("not hexadecimal") << replaced("89ABCDEF", "89ABCDEG") << "[scrambler]的条目k1";
    QTest::newRow("missing key word")
        << replaced("k2 = 0xdeadBEEF\n", "") << "缺少[scrambler]的条目k2";
    QTest::newRow("k4") << replaced("K3", "k4") << "[scrambler]中的条目名称不对";
    QTest::newRow("empty") << QByteArray() << "缺少";
    // The addition is a single comment line after a complete file, which leaves the size as the
    // reason to refuse it.
    QTest::newRow("too large") << valid + QByteArray(70000, '#') << "太大";
}

void TestKeyFile::refusesBadFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, errorPart);
    BookKeys keys;
    // Recognisable values, so that the comparison at the end can tell untouched keys from
    // overwritten ones.
    keys.scrambler = { 1, 2, 3, 4 };
    QString error;
    const QString path = write(contents);
    QVERIFY(!LoadBookKeyFile(path, &keys, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(error.contains(QFileInfo(path).fileName()));
    // "DesDes" occurs in every [des] value of the test file but not in the section name, so
    // finding it would mean that key text got into the message.
    QVERIFY2(!error.contains(QLatin1String("DesDes")), qPrintable(error));
    // A refused file changes nothing.
    QCOMPARE(keys.scrambler, (ScramblerKey { 1, 2, 3, 4 }));
    QVERIFY(keys.sectors.des[0].isEmpty());
}

void TestKeyFile::checksOnlyWhatTheUseNeeds_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<BookKeyNeed>("need");
    QTest::addColumn<QString>("errorPart"); // empty: loads
    const QByteArray valid = ValidFile();
    QByteArray badWord = valid;
    badWord.replace("89ABCDEF", "89ABCDEZ");
    QByteArray noScrambler = valid.left(valid.indexOf("[scrambler]"));
    QByteArray badSector = valid;
    // Adds a slash to the first [des] key, which makes it 33 characters long. The error expected
    // for it is about the length, not about the slash.
    badSector.replace("[des]\n0 = 0", "[des]\n0 = 0/");
    // Carries the bad key word as well as an unknown section. The viewer accepts the first on its
    // own, so the refusal comes from the section name.
    QByteArray badSection = badWord;
    badSection.replace("[scrambler]", "[scrambled]");

    QTest::newRow("bad key word, viewer") << badWord << BookKeyNeed::SectorKeys << QString();
    QTest::newRow("no scrambler, viewer") << noScrambler << BookKeyNeed::SectorKeys << QString();
    QTest::newRow("bad key word, package")
        << badWord << BookKeyNeed::ScramblerKey << "第37行:[scrambler]的条目k1应为8位十六进制数字";
    QTest::newRow("bad key word, all") << badWord << BookKeyNeed::AllKeys << "[scrambler]的条目k1";
    QTest::newRow("no scrambler, package")
        << noScrambler << BookKeyNeed::ScramblerKey << "缺少[scrambler]的条目k0";
    QTest::newRow("bad sector key, package") << badSector << BookKeyNeed::ScramblerKey << QString();
    QTest::newRow("bad sector key, viewer")
        << badSector << BookKeyNeed::SectorKeys << "[des]的条目0应有32个字符，实有33个";
    // The lines and sections of the whole file are always checked.
    QTest::newRow("unknown section, viewer") << badSection << BookKeyNeed::SectorKeys << "未知的节";
}

void TestKeyFile::checksOnlyWhatTheUseNeeds()
{
    QFETCH(QByteArray, contents);
    QFETCH(BookKeyNeed, need);
    QFETCH(QString, errorPart);
    const ScramblerKey before = { 1, 2, 3, 4 };
    BookKeys keys;
    keys.scrambler = before;
    keys.sectors.des[0] = "old";
    QString error;
    const bool loaded = LoadBookKeyFile(write(contents), &keys, &error, need);
    if (!errorPart.isEmpty()) {
        QVERIFY(!loaded);
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // Covers the damaged key word and the sector keys. The comparison is case-sensitive, so
        // the section name [des] in the message does not count as a match.
        QVERIFY2(!error.contains(QLatin1String("89AB")) && !error.contains(QLatin1String("Des")),
            qPrintable(error));
        QCOMPARE(keys.scrambler, before);
        QCOMPARE(keys.sectors.des[0], QByteArray("old"));
        return;
    }
    QVERIFY2(loaded, qPrintable(error));
    // The part that was needed is taken; the other stays as it was.
    if (need == BookKeyNeed::SectorKeys) {
        QCOMPARE(keys.sectors.des[0], "0" + Repeat("Des", 31));
        QCOMPARE(keys.scrambler, before);
    } else {
        // Rows that need all keys expect an error and have returned above, so this branch is about
        // ScramblerKey. It includes the file whose first [des] key is too long, which is not held
        // against it.
        QCOMPARE(keys.scrambler, (ScramblerKey { 0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0 }));
        QCOMPARE(keys.sectors.des[0], QByteArray("old"));
    }
}

void TestKeyFile::missingFile()
{
    BookKeys keys;
    QString error;
    QVERIFY(!LoadBookKeyFile(m_dir.filePath(QStringLiteral("none.ini")), &keys, &error));
    QVERIFY(error.contains(QLatin1String("none.ini")));
}

// ResetProgramFolder follows each change of QUORVEL_HOME, so that the folder is determined anew:
// first from the temporary folder, at the end without the variable.
void TestKeyFile::defaultPath()
{
    QTemporaryDir home;
    qputenv("QUORVEL_HOME", home.path().toLocal8Bit());
    ResetProgramFolder();
    QCOMPARE(DefaultBookKeyFilePath(), home.path() + QStringLiteral("/Config/bookkeys.ini"));
    // The setting: none, a name within the program folder (not the working
    // folder), a full path.
    QCOMPARE(BookKeyFilePath(QString()), DefaultBookKeyFilePath());
    QCOMPARE(BookKeyFilePath(QStringLiteral("keys/real.ini")),
        home.path() + QStringLiteral("/keys/real.ini"));
    QCOMPARE(BookKeyFilePath(QStringLiteral("/srv/keys/real.ini")), QStringLiteral("/srv/keys/real.ini"));
    qunsetenv("QUORVEL_HOME");
    ResetProgramFolder();
}

QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
