/*
 * Checks the helper functions for paths, files, strings, key arguments, character codes, units,
 * key state, adapter address and scrolling. Many tests come in pairs: a slot ending in _data fills
 * a table, and Qt Test runs the matching slot once per row, where QFETCH reads the columns by
 * name. initTestCase runs first and points the program folder at a temporary home, so
 * decodeCustomCharCodes can read the run log back from there. Tests that create data files use
 * temporary folders of their own. The adapter test replaces a process-wide lister and must put the
 * default one back at its end.
 */
#include "base/helpers.h"
#include "platform/programfolder.h"
#include "platform/sinks.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Qt Test finds a table by name, so a _data slot has to be renamed together with its test. Without
// its table, a QFETCH in the test aborts.
class TestHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folderOfPath_data();
    void folderOfPath();
    void fileNameOfPath_data();
    void fileNameOfPath();
    void fileExtension_data();
    void fileExtension();
    void joinPath_data();
    void joinPath();
    void fileAndFolderTests();
    void appendFileData();
    void appendFileDataFailures();
    void findFileUnderFolder();
    void findFileStaysUnderFolder();
    void fileVersionText_data();
    void fileVersionText();
    void splitString_data();
    void splitString();
    void startsAndEndsWith_data();
    void startsAndEndsWith();
    void digits();
    void upperCaseAscii();
    void keyArguments_data();
    void keyArguments();
    void idsAndCounts();
    void extractEnglishText_data();
    void extractEnglishText();
    void decodeCustomCharCodes_data();
    void decodeCustomCharCodes();
    void dateStampAndUnits();
    void isKeyDown_data();
    void isKeyDown();
    void networkAdapterAddress();
    void scrollRange_data();
    void scrollRange();
    void scrollCode_data();
    void scrollCode();

private:
    // Gives the whole log of the current month, or empty text when the file cannot be opened.
    // Callers count messages before and after an action.
    QString runLogText() const;
    // Lives as long as the test object, so the log written by one test row is still there for the
    // next. The folder is deleted with the object.
    QTemporaryDir m_home;
};

void TestHelpers::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The variable has to be set before the reset, so that a program folder worked out afterwards
    // sees the temporary path.
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

QString TestHelpers::runLogText() const
{
    // The month is padded with a space and not a zero: March 2024 gives "2024年 3月log.txt". The
    // name must match the one the log writer uses, or every count read here would be 0.
    QFile file(m_home.filePath(QString::asprintf(
        "%4d年%2d月log.txt", QDate::currentDate().year(), QDate::currentDate().month())));
    // A log that does not exist yet reads as empty text, so counting starts at 0 and the test does
    // not fail.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TestHelpers::folderOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("addSeparator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows path") << "C:\\a\\b.txt" << false << "C:\\a";
    // The added separator is a forward slash even when the path itself uses backslashes.
    QTest::newRow("windows path, separator") << "C:\\a\\b.txt" << true << "C:\\a/";
    QTest::newRow("linux path") << "/home/a/b.txt" << true << "/home/a/";
    // Both kinds of separator count and the last one wins: the backslash before a.xls is the cut,
    // not the slash before script.
    QTest::newRow("mixed: last of either") << "/p/script\\a.xls" << false << "/p/script";
    QTest::newRow("bare name") << "b.txt" << false << "";
    // A bare name has an empty folder, yet the flag still adds the slash. The result "/" therefore
    // does not prove that the path began at the root.
    QTest::newRow("bare name, separator") << "b.txt" << true << "/";
}

void TestHelpers::folderOfPath()
{
    QFETCH(QString, path);
    QFETCH(bool, addSeparator);
    QFETCH(QString, expected);
    QCOMPARE(GetFolderOfPath(path, addSeparator), expected);
}

void TestHelpers::fileNameOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("keepExtension");
    QTest::addColumn<QString>("expected");
    // Only the part from the last dot on is cut, so b.tar.gz keeps its .tar.
    QTest::newRow("last extension cut") << "C:\\a\\b.tar.gz" << false << "b.tar";
    QTest::newRow("kept") << "C:\\a\\b.tar.gz" << true << "b.tar.gz";
    QTest::newRow("slash") << "x/y.txt" << true << "y.txt";
    QTest::newRow("backslash after slash") << "/p/script\\a.xls" << false << "a";
    QTest::newRow("no separator") << "name.mp3" << false << "name";
    // The dot belongs to the folder a.b. The folder has to be ruled out before looking for an
    // extension, or the name c would be lost.
    QTest::newRow("no extension") << "/a.b/c" << false << "c";
}

void TestHelpers::fileNameOfPath()
{
    QFETCH(QString, path);
    QFETCH(bool, keepExtension);
    QFETCH(QString, expected);
    QCOMPARE(GetFileNameOfPath(path, keepExtension), expected);
}

void TestHelpers::fileExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withDot");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << true << "";
    // A dot counts only after the last separator; otherwise this path would give "b\c" as its
    // extension.
    QTest::newRow("dot in folder name") << "C:\\a.b\\c" << false << "";
    QTest::newRow("dot in linux folder name") << "/a.b/c" << true << "";
    // The extension comes back in its own case, so a caller that compares it with ".xls" has to
    // handle case itself.
    QTest::newRow("case kept, with dot") << "c.XLS" << true << ".XLS";
    QTest::newRow("without dot") << "/p/x.tar.gz" << false << "gz";
}

void TestHelpers::fileExtension()
{
    QFETCH(QString, path);
    QFETCH(bool, withDot);
    QFETCH(QString, expected);
    QCOMPARE(GetFileExtension(path, withDot), expected);
}

void TestHelpers::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // In the escaped literal the folder ends in two backslashes. All of them are dropped and one
    // forward slash takes their place.
    QTest::newRow("trailing backslashes") << "C:\\a\\\\"
                                          << "b.txt"
                                          << "C:\\a/b.txt";
    QTest::newRow("three trailing backslashes") << "C:\\a\\\\\\"
                                                << "b"
                                                << "C:\\a/b";
    // When the name brings its own separator, that one is kept and no slash is added, so the
    // result holds a backslash here.
    QTest::newRow("name starts with separator") << "C:\\a"
                                                << "\\b.txt"
                                                << "C:\\a\\b.txt";
    QTest::newRow("trailing slash") << "x/"
                                    << "y"
                                    << "x/y";
    // Separators on both sides shrink to one: /p// and /y give /p/y, not /p///y.
    QTest::newRow("trailing slashes, name with slash") << "/p//"
                                                       << "/y"
                                                       << "/p/y";
    QTest::newRow("plain") << "/p"
                           << "script/a.xls"
                           << "/p/script/a.xls";
    // An empty folder still gets the slash, which turns the relative name b into the absolute path
    // /b.
    QTest::newRow("empty folder") << ""
                                  << "b"
                                  << "/b";
    // With an empty name the trailing backslash stays and a slash is added behind it, unlike the
    // rows above where trailing separators are dropped.
    QTest::newRow("empty name") << "C:\\a\\"
                                << ""
                                << "C:\\a\\/";
}

void TestHelpers::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(JoinPath(folder, name), expected);
}

// Uses one folder and one file of known size to pin down where the three queries differ on
// folders, trailing separators and missing paths.
void TestHelpers::fileAndFolderTests()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("a.bin");
    {
        // The inner block closes the file, which flushes the 1000 bytes before their length is
        // asked for.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    QVERIFY(FileExists(file));
    // A folder counts as existing here too, but only without a trailing slash, as the next check
    // shows. FolderExists is the one that tells files and folders apart.
    QVERIFY(FileExists(dir.path()));
    QVERIFY(!FileExists(dir.path() + "/"));
    QVERIFY(!FileExists(dir.filePath("missing")));
    QVERIFY(!FileExists(QString()));

    QVERIFY(FolderExists(dir.path()));
    QVERIFY(FolderExists(dir.path() + "/"));
    // A backslash is an ordinary character in Linux file names, so the helper has to treat it as a
    // separator itself for this check to pass there.
    QVERIFY(FolderExists(dir.path() + "\\"));
    QVERIFY(!FolderExists(file));
    QVERIFY(!FolderExists(dir.filePath("missing")));

    QCOMPARE(GetFileLength(file), 1000u);
    QCOMPARE(GetFileLength(dir.filePath("missing")), 0u);
    // A folder gives 0 just like a missing file, so a length of 0 does not show that an empty file
    // exists.
    QCOMPARE(GetFileLength(dir.path()), 0u);
}

void TestHelpers::appendFileData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The 70000 bytes go past 65536, so a length kept in 16 bits would show. The values repeat
    // only every 256 bytes, so a copy that starts a few bytes off gives different data.
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data.append(char(i * 7));
    const QString source = dir.filePath("source.bin");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QFile destination(dir.filePath("dest.bin"));
    QVERIFY(destination.open(QIODevice::ReadWrite));
    destination.write("HEADER-and-old-tail");
    // Position 6 lies right behind "HEADER". The first copy has to start there and run over the 13
    // bytes of old tail.
    destination.seek(6);
    // The offset 1000 is skipped in the source, not in the destination: 70000 - 1000 = 69000 bytes
    // are copied and returned.
    QCOMPARE(AppendFileData(source, &destination, true, 1000, nullptr), 69000u);
    // Only the last 10 source bytes remain after offset 69990. They land right behind the first
    // copy, where the write position and the end of the file are the same place.
    QCOMPARE(AppendFileData(source, &destination, false, 69990, nullptr), 10u);
    // Offsets at or beyond the end copy nothing.
    QCOMPARE(AppendFileData(source, &destination, false, 70000, nullptr), 0u);
    QCOMPARE(AppendFileData(source, &destination, false, 90000, nullptr), 0u);
    destination.close();

    // Closing and opening again puts the read position at 0, so the comparison covers the whole
    // file: 6 + 69000 + 10 = 69016 bytes.
    QVERIFY(destination.open(QIODevice::ReadOnly));
    QCOMPARE(destination.readAll(), "HEADER" + data.mid(1000) + data.mid(69990));
}

// Every failure returns 0, the same value as an empty copy. Only the warning sink can tell a
// missing source from a source with nothing to copy.
void TestHelpers::appendFileDataFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile destination(dir.filePath("dest.bin"));
    QVERIFY(destination.open(QIODevice::WriteOnly));
    const QString missing = dir.filePath("voice/001.mp3");

    CollectingWarningSink warnings;
    QCOMPARE(AppendFileData(missing, &destination, false, 0, &warnings), 0u);
    QCOMPARE(warnings.messages.size(), 1);
    QVERIFY(warnings.messages.first().startsWith(missing + "\n请检查确定此文件是否存在"));
    // The sink is optional: the same missing source with a null sink still returns 0 and must not
    // crash.
    QCOMPARE(AppendFileData(missing, &destination, false, 0, nullptr), 0u);

    QFile closed(dir.filePath("closed.bin"));
    // A destination that was never opened, and then a null one, give 0 without a message. The
    // count therefore stays at the one warning from the missing source.
    QCOMPARE(AppendFileData(dir.filePath("dest.bin"), &closed, false, 0, &warnings), 0u);
    QCOMPARE(AppendFileData(dir.filePath("dest.bin"), nullptr, false, 0, &warnings), 0u);
    QCOMPARE(warnings.messages.size(), 1);
}

// The old path is matched by its tail: from C:\Old\Mine\script\a.xls the part script\a.xls is
// found below New/Mine, so a project that was moved finds its files again.
void TestHelpers::findFileUnderFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("New/Mine/script"));
    QFile f(dir.filePath("New/Mine/script/a.xls"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    const QString project = dir.filePath("New/Mine");
    const QString expected = dir.filePath("New/Mine/script/a.xls");
    QCOMPARE(FindFileUnderFolder(project, "C:\\Old\\Mine\\script\\a.xls"), expected);
    // A trailing slash on the folder must not show up as a double slash in the result, since the
    // comparison is on the exact text.
    QCOMPARE(FindFileUnderFolder(project + "/", "D:/Other/script/a.xls"), expected);
    // The bare name alone is not searched for.
    QCOMPARE(FindFileUnderFolder(dir.filePath("New/Mine/script"), "C:\\a.xls"), QString());
    QCOMPARE(FindFileUnderFolder(project, "a.xls"), QString());
    // The folder script exists but b.xls does not. Nothing found is reported as an empty string,
    // not as a path that might be created.
    QCOMPARE(FindFileUnderFolder(project, "C:\\Old\\script\\b.xls"), QString());
}

// Places a real file above the search folder and checks that ".." parts in the old path cannot
// lead to it.
void TestHelpers::findFileStaysUnderFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("proj/sub"));
    QFile secret(dir.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();
    // Taken from proj/sub, the tail ..\..\secret.txt names the file that was just created. An
    // existence test alone would accept it, so the empty result depends on the climb itself being
    // refused.
    QCOMPARE(FindFileUnderFolder(dir.filePath("proj/sub"), "x\\..\\..\\secret.txt"), QString());
    QCOMPARE(FindFileUnderFolder(dir.filePath("proj/sub"), "..\\secret.txt"), QString());
}

void TestHelpers::fileVersionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("four parts") << "5.1.1.0"
                                << "5.1.1.0";
    QTest::newRow("build only") << "5.1.0.30"
                                << "5.1.0.30";
    QTest::newRow("two parts") << "5.1"
                               << "5.1";
    QTest::newRow("patch zero") << "0.1.0"
                                << "0.1";
    // A version of nothing but zeros gives empty text, the same answer as for a file without a
    // version.
    QTest::newRow("all zero") << "0.0.0.0"
                              << "";
}

void TestHelpers::fileVersionText()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    // The application version is shared by the whole process, so it is kept here and put back
    // after the row.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(version);
    QCOMPARE(GetFileVersionText(QCoreApplication::applicationFilePath()), expected);
    // The version set above belongs to the running program only. Another file must give empty text
    // even while it is set.
    QCOMPARE(GetFileVersionText(QuorvelTest::sourcePath(u"/CMakeLists.txt")), QString());
    QCoreApplication::setApplicationVersion(saved);
}

void TestHelpers::splitString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // A separator ends a piece and does not open a new one: "a,,b," gives a, an empty piece and b,
    // with no fourth piece after the last comma.
    QTest::newRow("empty parts kept") << "a,,b," << QStringList { "a", "", "b" };
    QTest::newRow("leading separator") << ",a" << QStringList { "", "a" };
    // One separator closes one empty piece, while the empty text in the next row gives no piece at
    // all.
    QTest::newRow("lone separator") << "," << QStringList { "" };
    QTest::newRow("empty") << "" << QStringList {};
    QTest::newRow("no separator") << "你好" << QStringList { "你好" };
}

void TestHelpers::splitString()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // The list starts with a stale entry to prove that the function replaces its content and does
    // not append to it.
    QStringList pieces { "old" };
    QCOMPARE(SplitString(text, u',', pieces), expected.size());
    QCOMPARE(pieces, expected);
}

void TestHelpers::startsAndEndsWith_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("ends");
    QTest::newRow("empty part") << "abc"
                                << "" << true << true;
    QTest::newRow("longer part") << "ab"
                                 << "abc" << false << false;
    // Trailing blanks are ignored in both arguments of EndsWith: the text loses two spaces and a
    // tab, the part loses one space, and ".mp3" then matches.
    QTest::newRow("trailing spaces dropped") << "a.mp3  \t"
                                             << ".mp3 " << false << true;
    QTest::newRow("case sensitive") << "Page"
                                    << "page" << false << false;
    QTest::newRow("both") << "p1p"
                          << "p" << true << true;
}

void TestHelpers::startsAndEndsWith()
{
    QFETCH(QString, text);
    QFETCH(QString, part);
    QFETCH(bool, starts);
    QFETCH(bool, ends);
    QCOMPARE(StartsWith(text, part), starts);
    QCOMPARE(EndsWith(text, part), ends);
}

void TestHelpers::digits()
{
    QVERIFY(ContainsDigit("p12"));
    QVERIFY(!ContainsDigit("abc"));
    QVERIFY(!ContainsDigit(QString::fromUtf8("１２"))); // full-width digits are not ASCII
    QVERIFY(IsAllDigits("0123"));
    // Empty text is not a number, so a true result also promises at least one digit. It promises
    // nothing about the value fitting an int.
    QVERIFY(!IsAllDigits(""));
    QVERIFY(!IsAllDigits("12a"));
    QVERIFY(!IsAllDigits("-1"));
}

void TestHelpers::upperCaseAscii()
{
    char code[4] = { 'u', 'k', 0, 'x' };
    // Conversion ends at the zero byte even though the given length is 4, so the x behind it stays
    // in lower case.
    UpperCaseAscii(code, 4);
    QCOMPARE(QByteArray(code, 4), QByteArray("UK\0x", 4));

    char partly[] = "abc";
    // The length also limits the work: with 2 only a and b change, and c stays although the text
    // goes on.
    UpperCaseAscii(partly, 2);
    QCOMPARE(QByteArray(partly), QByteArray("ABc"));

    // B0 61 is one double-byte character; its trail byte is no letter.
    char mixed[] = "\xB0\x61"
                   "b";
    // The literal above is split because b is a hex digit and would otherwise join the \x61
    // escape. The length 8 is more than the array holds, so the call relies on stopping at the
    // terminating zero.
    UpperCaseAscii(mixed, 8);
    QCOMPARE(QByteArray(mixed),
        QByteArray("\xB0\x61"
                   "B"));
    // A null pointer is accepted even with a length above 0.
    UpperCaseAscii(nullptr, 4);
}

void TestHelpers::keyArguments_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("count");
    QTest::newRow("two") << "key(a,b)"
                         << "a,b" << 2;
    // The count is one more than the number of commas, so empty brackets give 1. A cell without
    // any key also gives 1, so the count alone does not show whether a key is present.
    QTest::newRow("empty brackets") << "key()"
                                    << "" << 1;
    // The arguments run from the bracket after key to the closing bracket, and the text before and
    // after is ignored.
    QTest::newRow("three, inside other text") << "spd=1;key(3,14,15);x"
                                              << "3,14,15" << 3;
    // Without a closing bracket the arguments reach to the end of the cell and still count as two.
    QTest::newRow("unclosed") << "key(1,2"
                              << "1,2" << 2;
    QTest::newRow("no key") << "spd(1,2)"
                            << "" << 1;
    QTest::newRow("upper case is not key") << "KEY(1,2)"
                                           << "" << 1;
}

void TestHelpers::keyArguments()
{
    QFETCH(QString, cell);
    QFETCH(QString, arguments);
    QFETCH(int, count);
    QCOMPARE(GetKeyArgumentText(cell), arguments);
    QCOMPARE(CountKeyArguments(cell), count);
}

void TestHelpers::idsAndCounts()
{
    const IdValuePair pairs[] = { { 3, 10 }, { 7, 11 }, { 9, 12 } };
    QVERIFY(ContainsId(pairs, 3, 9));
    QVERIFY(!ContainsId(pairs, 2, 9)); // only the first count entries
    QVERIFY(!ContainsId(pairs, 3, 10)); // values are not ids
    // A null table holds no ids whatever the count says, so callers need no check of their own.
    QVERIFY(!ContainsId(nullptr, 3, 3));

    QCOMPARE(CountNonEmptyStrings({ "a", "", "b", "" }), 2);
    QCOMPARE(CountNonEmptyStrings({}), 0);
}

void TestHelpers::extractEnglishText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Hello world!"
                           << "Hello world!";
    // A run of separators gives a single space: both "," and ";" are replaced together.
    QTest::newRow("separators become one space") << "a,;b"
                                                 << "a b";
    // Real spaces are text and are kept, so the comma's one space and the two that follow make
    // three.
    QTest::newRow("comma and two spaces") << "a,  b"
                                          << "a   b";
    QTest::newRow("zero is a separator") << "a0b"
                                         << "a b";
    // A word that directly follows Chinese text is dropped with it. The two spaces in the result
    // are the one that stands for the Chinese run and the real one before def.
    QTest::newRow("word glued to chinese dropped") << "你好abc def"
                                                   << "  def";
    QTest::newRow("chinese between words") << "cat 猫 dog"
                                           << "cat   dog";
    // With no English text at all the result is empty, not the single space that a run of
    // separators gives elsewhere.
    QTest::newRow("chinese only") << "你好"
                                  << "";
}

void TestHelpers::extractEnglishText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExtractEnglishText(text), expected);
    // These checks do not depend on the row. Zero is outside the accepted set while 9 is inside
    // it, which matches the row where a0b is split at the zero.
    QVERIFY(!IsEnglishTextChar(u'0'));
    QVERIFY(IsEnglishTextChar(u'9'));
    QVERIFY(IsEnglishTextChar(u'?'));
    QVERIFY(!IsEnglishTextChar(u'.'));
}

void TestHelpers::decodeCustomCharCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("logged");
    // A code is 0x with exactly four hex digits. The B that follows is also a hex digit but stays
    // plain text.
    QTest::newRow("code inside text") << "A0xB0A1B"
                                      << "A啊B" << false;
    // 0x0041 holds the bytes 00 and 41. The zero byte is skipped, 41 gives A, and the final 0 is a
    // fifth digit and therefore text.
    QTest::newRow("zero byte adds nothing") << "x0x00410"
                                            << "xA0" << false;
    QTest::newRow("code alone") << "0xB0A1"
                                << "啊" << false;
    QTest::newRow("adjacent codes") << "0xB0A10xB0A2"
                                    << "啊阿" << false;
    // The bytes of neighbouring codes are joined before decoding: B0 00 and A1 00 leave B0 A1,
    // which is one character. Decoding each code by itself would break it.
    QTest::newRow("character over two codes") << "0xB0000xA100"
                                              << "啊" << false;
    // AA A1 lies in the user-defined area of the code page and has to map to the first private-use
    // character, U+E000.
    QTest::newRow("lower-case hex, user area") << "0xaaa1" << QString(QChar(0xE000)) << false;
    QTest::newRow("upper X is no code") << "0XB0A1"
                                        << "0XB0A1" << false;
    // A broken code stays in the text unchanged and is reported in the run log, so nothing the
    // user typed disappears.
    QTest::newRow("too short at the end") << "ab0x12"
                                          << "ab0x12" << true;
    QTest::newRow("not hex, later code still decoded") << "0xZZ 0x0041"
                                                       << "0xZZ A" << true;
}

void TestHelpers::decodeCustomCharCodes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, logged);
    // The log is shared by all rows and keeps growing, so the test compares counts before and
    // after the call and not the total.
    const qsizetype before = runLogText().count(QStringLiteral("自造字解析错误!"));
    QCOMPARE(DecodeCustomCharCodes(text), expected);
    // Exactly one message is expected for a bad code, and none for a good one or for text that is
    // no code.
    QCOMPARE(runLogText().count(QStringLiteral("自造字解析错误!")), before + (logged ? 1 : 0));
}

void TestHelpers::dateStampAndUnits()
{
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    const QString date = GetDateStamp(false);
    const QString stamp = GetDateStamp(true);
    // Around midnight the two calls may see different days.
    QVERIFY(date == day || date == QDate::currentDate().addDays(-1).toString("yyyyMMdd"));
    // The long form has 14 digits: the 8 of the date and 6 more behind it.
    QVERIFY(QRegularExpression("^\\d{14}$").match(stamp).hasMatch());
    QVERIFY(stamp.startsWith(GetDateStamp(false)) || stamp.startsWith(day));

    // The factor is the number of inches in a millimetre, 1 / 25.4, so 25.4 mm at 100 dots per
    // inch come to about 100 dots.
    QCOMPARE(MillimetresToDots(25.4, 100), 25.4 * 0.03937007874015748 * 100);
    // The product may miss 300 by a rounding error, so a small tolerance is used. The result is
    // not rounded to whole dots.
    QVERIFY(qAbs(MillimetresToDots(25.4, 300) - 300.0) < 1e-9);
    QCOMPARE(MillimetresToDots(0.0, 600), 0.0);
}

void TestHelpers::isKeyDown_data()
{
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    const int shiftCtrl = int(Qt::ShiftModifier | Qt::ControlModifier);
    // The keys are Windows virtual key codes, and 0x8000 is the bit that platform sets for a held
    // key. Callers written for it can test the result as before.
    QTest::newRow("shift held") << 0x10 << shiftCtrl << 0x8000;
    QTest::newRow("ctrl held") << 0x11 << shiftCtrl << 0x8000;
    QTest::newRow("alt not held") << 0x12 << shiftCtrl << 0;
    QTest::newRow("alt held") << 0x12 << int(Qt::AltModifier) << 0x8000;
    // Only modifier keys can be read from the modifier flags, so 0x41 gives 0 whatever is held.
    QTest::newRow("other key") << 0x41 << shiftCtrl << 0;
}

void TestHelpers::isKeyDown()
{
    QFETCH(int, virtualKey);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    QCOMPARE(IsKeyDown(virtualKey, Qt::KeyboardModifiers(modifiers)), expected);
    // Without a window system nothing is held.
    QCOMPARE(IsKeyDown(virtualKey), 0);
}

void TestHelpers::networkAdapterAddress()
{
    unsigned char buffer[6] = { 1, 2, 3, 4, 5, 6 };
    // The lister is replaced for the whole process, so the result does not depend on the machine's
    // adapters. The first three entries have to be passed over, and the fourth is taken before the
    // fifth.
    SetNetworkAdapterLister([] {
        return QList<NetworkAdapter> { { "00:00:00:00:00:00", true }, { "", false },
            { "00:00:00:00:00:00", false }, { "00:1A:2B:00:4D:5E", false },
            { "AA:BB:CC:DD:EE:FF", false } };
    });
    GetNetworkAdapterAddress(buffer);
    // Each zero byte of the address becomes FF: 00:1A:2B:00:4D:5E gives FF 1A 2B FF 4D 5E. The
    // size is passed because the buffer has no terminating zero.
    QCOMPARE(
        QByteArray(reinterpret_cast<char *>(buffer), 6), QByteArray("\xFF\x1A\x2B\xFF\x4D\x5E"));

    unsigned char untouched[6] = { 1, 2, 3, 4, 5, 6 };
    SetNetworkAdapterLister([] {
        return QList<NetworkAdapter> { { "zz:1A:2B:00:4D:5E", false } };
    });
    // An address that is not hex leaves the buffer as it was, and so does the empty list below.
    // Callers must fill the buffer beforehand, as nothing is returned to tell them.
    GetNetworkAdapterAddress(untouched);
    SetNetworkAdapterLister([] { return QList<NetworkAdapter> {}; });
    GetNetworkAdapterAddress(untouched);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(untouched), 6), QByteArray("\1\2\3\4\5\6"));

    // The system's own list is read without harm, whatever it holds.
    SetNetworkAdapterLister({});
    // The contents are not compared, because the real adapters differ from machine to machine.
    GetNetworkAdapterAddress(untouched);
}

void TestHelpers::scrollRange_data()
{
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("resetPosition");
    // The rows fit steps of 20 for a visible size of 100: 141 - 100 = 41 is two steps and a
    // remainder, so 3, while 40 is exactly 2.
    QTest::newRow("remainder rounds up") << 100 << 141 << 3 << 3 << true;
    QTest::newRow("exact steps") << 100 << 140 << 2 << 2 << true;
    // The maximum stays at 1 even without steps, so it can be larger than the step count.
    QTest::newRow("equal") << 100 << 100 << 0 << 1 << true;
    // The difference is -15, less than one step, and still counts as one. The next row, at -60,
    // gives none.
    QTest::newRow("slightly smaller still one step") << 100 << 85 << 1 << 1 << true;
    QTest::newRow("much smaller") << 100 << 40 << 0 << 1 << true;
    // With no visible area everything is 0 and the scroll position is left alone.
    QTest::newRow("no visible area") << 0 << 500 << 0 << 0 << false;
}

void TestHelpers::scrollRange()
{
    QFETCH(int, visible);
    QFETCH(int, content);
    QFETCH(int, steps);
    QFETCH(int, maximum);
    QFETCH(bool, resetPosition);
    const ScrollRangeSetup setup = UpdateScrollRange(visible, content);
    QCOMPARE(setup.steps, steps);
    QCOMPARE(setup.maximum, maximum);
    QCOMPARE(setup.resetPosition, resetPosition);
}

void TestHelpers::scrollCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");
    // The new position is not limited to the range: one line up from 0 gives -1, so the caller has
    // to clamp it.
    QTest::newRow("line up at 0") << int(ScrollCode::LineUp) << 0 << -1;
    // A page moves by one position, from 4 to 5, not by a larger jump.
    QTest::newRow("page down") << int(ScrollCode::PageDown) << 4 << 5;
    QTest::newRow("thumb track") << int(ScrollCode::ThumbTrack) << 4 << 7;
    QTest::newRow("top") << int(ScrollCode::Top) << 4 << 0;
    QTest::newRow("bottom") << int(ScrollCode::Bottom) << 4 << 9;
    QTest::newRow("end scroll") << int(ScrollCode::EndScroll) << 4 << 4;
}

void TestHelpers::scrollCode()
{
    QFETCH(int, code);
    QFETCH(int, position);
    QFETCH(int, expected);
    // The maximum is 9 and the thumb position is 7: Bottom returns the first, ThumbTrack the
    // second, and the other codes work from the current position.
    QCOMPARE(ApplyScrollCode(ScrollCode(code), position, 9, 7), expected);
}

// Starts a core application without a window system, so the tests run on machines with no display.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
