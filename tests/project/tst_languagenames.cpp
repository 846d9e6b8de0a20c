/*
 * Checks how language codes turn into names and back, and how a list of names is kept in names.mln
 * as 256-byte records. One test checks the bytes of a single record; others write and read whole
 * files, including odd, missing, empty and blocked ones. Those that use the disk make a temporary
 * folder of their own, so no test depends on another.
 */
#include "platform/codec.h"
#include "project/languagenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

class TestLanguageNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void codes_data();
    void codes();
    void roundTrip();
    void recordLayout();
    void oddFiles();
    void emptyListLeavesEmptyFile();
    void unwritablePathFails();
};

void TestLanguageNames::codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("storedAs");
    QTest::newRow("english") << 0 << "英语" << 0;
    QTest::newRow("spanish") << 6 << "西班牙语" << 6;
    QTest::newRow("chinese") << 13 << "汉语" << 13;
    // The three codes outside 0 to 13 read as "undefined", and that name is stored as 0, so the
    // number is lost on the way back: 14 gives "undefined", which gives 0, the code of 英语.
    QTest::newRow("too high") << 14 << "undefined" << 0;
    QTest::newRow("code 20") << 20 << "undefined" << 0;
    QTest::newRow("negative") << -1 << "undefined" << 0;
}

void TestLanguageNames::codes()
{
    QFETCH(int, code);
    QFETCH(QString, language);
    QCOMPARE(LanguageNames::LanguageFromCode(code), language);
    QTEST(LanguageNames::CodeFromLanguage(language), "storedAs");
}

void TestLanguageNames::roundTrip()
{
    QTemporaryDir dir;
    // The names/ folder is not made with a project; saving makes it.
    const QString path = LanguageNames::FilePath(dir.path());
    QCOMPARE(path, dir.path() + QStringLiteral("/names/names.mln"));
    const QList<LanguageName> rows {
        { QStringLiteral("西班牙语"), QStringLiteral("libro largo"), QStringLiteral("libro") },
        { QStringLiteral("汉语"), QStringLiteral("中文全称"), QStringLiteral("简称") },
    };
    QString error;
    QVERIFY2(LanguageNames::Write(path, rows, &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), 512);
    QList<LanguageName> back;
    QStringList duplicates;
    QVERIFY(LanguageNames::Read(path, &back, &duplicates, &error));
    QCOMPARE(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(back[i].language, rows[i].language);
        QCOMPARE(back[i].longName, rows[i].longName);
        QCOMPARE(back[i].shortName, rows[i].shortName);
    }
    QVERIFY(duplicates.isEmpty());
}

void TestLanguageNames::recordLayout()
{
    // Both names have 200 letters and fit neither field. The record is 4 bytes of code, 128 of
    // long name and 124 of short name, and a name is cut to leave room for a closing NUL: 127 and
    // 123 letters stay.
    const QByteArray record = LanguageNames::EncodeRecord(
        { QStringLiteral("德语"), QString(200, u'L'), QString(200, u'S') });
    QCOMPARE(record.size(), 256);
    QCOMPARE(qFromLittleEndian<qint32>(record.constData()), 5);
    QCOMPARE(record.mid(4, 128), QByteArray(127, 'L') + '\0');
    QCOMPARE(record.mid(132, 124), QByteArray(123, 'S') + '\0');
}

void TestLanguageNames::oddFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.mln"));
    QByteArray bytes = LanguageNames::EncodeRecord({ QStringLiteral("英语"), "a", "b" });
    QByteArray unknown = LanguageNames::EncodeRecord({ QStringLiteral("英语"), "u", "v" });
    // EncodeRecord gives "undefined" the code 0, so a stored 20 is made by overwriting the first
    // four bytes.
    qToLittleEndian<qint32>(20, unknown.data());
    bytes += unknown;
    bytes += LanguageNames::EncodeRecord({ QStringLiteral("英语"), "dup", "dup" });
    bytes += QByteArray(88, 'x'); // 600 + 256 bytes: the trailing part is ignored
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QList<LanguageName> rows;
    QStringList duplicates;
    QString error;
    QVERIFY(LanguageNames::Read(path, &rows, &duplicates, &error));
    // Of three whole records two become rows: the third repeats 英语, so it is dropped and its
    // language reported, and the first one wins. The record with code 20 does not count as another
    // 英语.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].longName, QStringLiteral("a"));
    QCOMPARE(rows[1].language, QStringLiteral("undefined"));
    QCOMPARE(duplicates, QStringList { QStringLiteral("英语") });
    // Saved back, "undefined" becomes code 0.
    QCOMPARE(qFromLittleEndian<qint32>(LanguageNames::EncodeRecord(rows[1]).constData()), 0);

    // rows still holds two entries here, so the empty list shows that Read clears it. A missing
    // file is no error, and duplicates may be null.
    QVERIFY(
        LanguageNames::Read(dir.filePath(QStringLiteral("missing.mln")), &rows, nullptr, &error));
    QVERIFY(rows.isEmpty());
}

void TestLanguageNames::emptyListLeavesEmptyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.mln"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(512, 'x'));
    old.close();
    QString error;
    QVERIFY(LanguageNames::Write(path, {}, &error));
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestLanguageNames::unwritablePathFails()
{
    QTemporaryDir dir;
    // A plain file takes the folder's name, so names/ cannot be made even by root, whom a
    // write-protected folder would not stop.
    QFile blocker(dir.filePath(QStringLiteral("names")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!LanguageNames::Write(dir.filePath(QStringLiteral("names/names.mln")), {}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("创建语言文件失败!")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestLanguageNames)
#include "tst_languagenames.moc"
