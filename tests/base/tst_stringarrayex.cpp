/*
 * Checks the list lookups, splitting and duplicate-free adding of CStringArrayEx. Searches are
 * expected to give the index of the first match, or -1 when nothing matches or the array is empty.
 * Split and file name lookup are table-driven: a slot ending in _data fills rows, and the slot of
 * the same name runs once per row, fetching the columns by name. Each test builds its own arrays,
 * so the order of the tests doesn't matter.
 */
#include "base/stringarrayex.h"

#include <QTest>

class TestStringArrayEx : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void find();
    void findContaining();
    void split_data();
    void split();
    void addUnique();
    void findByFileName_data();
    void findByFileName();
};

void TestStringArrayEx::find()
{
    CStringArrayEx array;
    QCOMPARE(array.Find("abc", false), -1);
    array << "x"
          << "abc"
          << "ABC"
          << "你好";
    // Without case, "abc" at 1 wins over the exact "ABC" at 2, as the first match counts.
    QCOMPARE(array.Find("ABC", false), 1);
    QCOMPARE(array.Find("ABC", true), 2);
    QCOMPARE(array.Find("Abc", true), -1);
    QCOMPARE(array.Find("你好", false), 3);
    // Part of an element is no match; the whole text must be equal.
    QCOMPARE(array.Find("ab", false), -1);
}

void TestStringArrayEx::findContaining()
{
    const CStringArrayEx array(QStringList { "tag", "spd=2", "spd=3" });
    QCOMPARE(array.FindContaining("spd"), 1);
    QCOMPARE(array.FindContaining("SPD"), -1);
    // Empty text is contained in any element, so index 0 is expected, but an empty array still
    // gives -1.
    QCOMPARE(array.FindContaining(""), 0);
    QCOMPARE(CStringArrayEx().FindContaining(""), -1);
}

void TestStringArrayEx::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("three") << "a,b,c"
                           << "," << QStringList { "a", "b", "c" };
    QTest::newRow("empty inside") << "a,,b"
                                  << "," << QStringList { "a", "", "b" };
    QTest::newRow("trailing dropped") << "a,b,"
                                      << "," << QStringList { "a", "b" };
    // Only the last empty piece goes: "," yields two empty pieces and keeps one.
    QTest::newRow("lone separator") << ","
                                    << "," << QStringList { "" };
    QTest::newRow("empty text") << ""
                                << "," << QStringList {};
    QTest::newRow("tab") << "1\t你好\t"
                         << "\t" << QStringList { "1", "你好" };
}

void TestStringArrayEx::split()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, expected);
    // Old items show that Split replaces the contents instead of appending.
    CStringArrayEx array(QStringList { "stale", "items" });
    // at(0) needs a non-empty separator in every row.
    QCOMPARE(array.Split(text, separator.at(0)), expected.size());
    QCOMPARE(QStringList(array), expected);
}

void TestStringArrayEx::addUnique()
{
    CStringArrayEx array;
    QCOMPARE(array.AddUnique("x"), 0);
    QCOMPARE(array.AddUnique("y"), 1);
    QCOMPARE(array.AddUnique("x"), 0);
    QCOMPARE(array.size(), 2);
    // Case counts here, so "X" is new and lands at index 2.
    QCOMPARE(array.AddUnique("X"), 2);
    QCOMPARE(array.AddUnique("y"), 1);
    QCOMPARE(QStringList(array), QStringList({ "x", "y", "X" }));
}

void TestStringArrayEx::findByFileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keepExtension");
    QTest::addColumn<int>("expected");
    QTest::newRow("title") << "001" << false << 1;
    // With the flag on, "001" is compared with "001.MP3" and fails.
    QTest::newRow("title needs extension flag off") << "001" << true << -1;
    QTest::newRow("name ignoring case") << "001.mp3" << true << 1;
    QTest::newRow("slash path") << "002.WAV" << true << 2;
    QTest::newRow("bare element") << "readme" << false << 3;
    QTest::newRow("none") << "004" << false << -1;
}

void TestStringArrayEx::findByFileName()
{
    QFETCH(QString, text);
    QFETCH(bool, keepExtension);
    QFETCH(int, expected);
    const CStringArrayEx array(QStringList {
        "C:\\book\\data\\010.mp3", "C:\\book\\data\\001.MP3", "/book/data/002.wav", "README.txt" });
    QCOMPARE(array.FindByFileName(text, keepExtension), expected);
    QCOMPARE(CStringArrayEx().FindByFileName(text, keepExtension), -1);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestStringArrayEx)
#include "tst_stringarrayex.moc"
