#include "bookgen/keyfile.h"

#include "platform/programfolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    text += "[scrambler]" + eol + "k0 = 0x01234567" + eol + "k1=89ABCDEF" + eol + "k2 = 0xdeadBEEF"
        + eol + "K3 = 00000000" + eol;
    return text;
}

} // namespace

class TestKeyFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsTheTestKeyFile();
    void loadsValidFile_data();
    void loadsValidFile();
    void refusesBadFile_data();
    void refusesBadFile();
    void missingFile();
    void defaultPath();

private:
    QString write(const QByteArray &contents);
    QTemporaryDir m_dir;
    int m_files = 0;
};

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
                 QStringLiteral(QUORVEL_TEST_DATA "/keys/test-book-keys.ini"), &keys, &error),
        qPrintable(error));
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(keys.sectors.des[i].size(), 32);
        QCOMPARE(keys.sectors.aes[i].size(), 128);
        QCOMPARE(keys.sectors.idea[i].size(), 16);
    }
    QVERIFY(keys.scrambler != ScramblerKey {});
}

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
    auto replaced = [&valid](const QByteArray &from, const QByteArray &to) {
        QByteArray text = valid;
        return text.replace(from, to);
    };
    QTest::newRow("missing entry")
        << replaced("7 = " + secret + "\n", "") << "entry 7 of [des] is missing";
    QTest::newRow("duplicate entry") << replaced("8 = 8", "7 = " + secret + "\n8 = 8")
                                     << "line 11: entry 7 of [des] appears twice";
    QTest::newRow("too short") << replaced(secret, secret.left(31))
                               << "must be 32 characters long; it has 31";
    QTest::newRow("slash in DES") << replaced(secret, secret.left(31) + "/")
                                  << "may only hold letters or digits";
    QTest::newRow("dash in AES") << replaced("9Aes/.", "9Aes-.")
                                 << "entry 9 of [aes] may only hold";
    QTest::newRow("non-ASCII letter")
        << replaced(secret, secret.left(30) + "\xC3\xA9") << "may only hold letters or digits";
    QTest::newRow("unknown section") << replaced("[idea]", "[" + secret + "]") << "unknown section";
    QTest::newRow("unknown entry")
        << replaced("7 = ", secret + " = ") << "unknown entry name in [des]";
    QTest::newRow("entry 10") << replaced("7 = ", "10 = ") << "unknown entry name in [des]";
    QTest::newRow("entry before a section")
        << "x = " + secret + "\n" + valid << "line 1: an entry stands before the first section";
    QTest::newRow("line without =") << replaced("7 = ", "7 ") << "name = value";
    QTest::newRow("seven hex digits") << replaced("0x01234567", "0x0123456")
                                      << "k0 of [scrambler] must be eight hexadecimal digits";
    QTest::newRow("not hexadecimal") << replaced("89ABCDEF", "89ABCDEG") << "k1 of [scrambler]";
    QTest::newRow("missing key word")
        << replaced("k2 = 0xdeadBEEF\n", "") << "k2 of [scrambler] is missing";
    QTest::newRow("k4") << replaced("K3", "k4") << "unknown entry name in [scrambler]";
    QTest::newRow("empty") << QByteArray() << "is missing";
    QTest::newRow("too large") << valid + QByteArray(70000, '#') << "too large";
}

void TestKeyFile::refusesBadFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, errorPart);
    BookKeys keys;
    keys.scrambler = { 1, 2, 3, 4 };
    QString error;
    const QString path = write(contents);
    QVERIFY(!LoadBookKeyFile(path, &keys, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(error.contains(QFileInfo(path).fileName()));
    QVERIFY2(!error.contains(QLatin1String("DesDes")), qPrintable(error));
    // A refused file changes nothing.
    QCOMPARE(keys.scrambler, (ScramblerKey { 1, 2, 3, 4 }));
    QVERIFY(keys.sectors.des[0].isEmpty());
}

void TestKeyFile::missingFile()
{
    BookKeys keys;
    QString error;
    QVERIFY(!LoadBookKeyFile(m_dir.filePath(QStringLiteral("none.ini")), &keys, &error));
    QVERIFY(error.contains(QLatin1String("none.ini")));
}

void TestKeyFile::defaultPath()
{
    QTemporaryDir home;
    qputenv("QUORVEL_HOME", home.path().toLocal8Bit());
    ResetProgramFolder();
    QCOMPARE(DefaultBookKeyFilePath(), home.path() + QStringLiteral("/Config/bookkeys.ini"));
    qunsetenv("QUORVEL_HOME");
    ResetProgramFolder();
}

QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
