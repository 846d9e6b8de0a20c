// Saving the book's grid compensation: the three records arrive together,
// and a save that fails leaves the file as it was.

#include "pageview/gridcompensationsave.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"

#include "bookgen/helper_filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("网格补偿");

GridCompensation sample()
{
    GridCompensation c;
    c.offsets = { -3, 7 };
    c.fineTune = { 2, -1 };
    c.locating.nLocateMode = 1;
    for (int i = 0; i < 6; ++i)
        c.locating.byPageNumX[i] = quint8(10 + i);
    c.locating.byReserved[0] = 0xAB;
    c.locating.byReserved[1] = 0xCD;
    return c;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestGridCompensationSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savesThreeRecordsAndKeepsTheRest();
    void failedSaveLeavesEarlierValues();
    void changedSinceReadIsNotWrittenOver();
};

void TestGridCompensationSave::savesThreeRecordsAndKeepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("网格设定.ini"));
    QVERIFY(writeAll(path, cp936::encode(QStringLiteral("; 注释\r\n[网格设定]\r\np001=AB\r\n"))));
    QString error;
    QVERIFY2(SaveGridCompensation(path, sample(), &error), qPrintable(error));
    GridCompensation read;
    ReadGridCompensation(path, &read, nullptr);
    QCOMPARE(read, sample()); // the spare bytes too
    QCOMPARE(PrivateProfile::getString(path, QStringLiteral("网格设定"), QStringLiteral("p001")),
        QStringLiteral("AB"));
    QVERIFY(readAll(path).startsWith(cp936::encode(QStringLiteral("; 注释\r\n"))));

    // A missing file is made.
    const QString fresh = dir.filePath(QStringLiteral("new.ini"));
    QVERIFY(SaveGridCompensation(fresh, sample(), &error));
    ReadGridCompensation(fresh, &read, nullptr);
    QCOMPARE(read, sample());
}

void TestGridCompensationSave::failedSaveLeavesEarlierValues()
{
    // Files may grow only so far that the first record still fits and the
    // second does not: written one by one, the first record would stay
    // without the others. A small file shows it as well as one at the size
    // limit of ini files (bench_gridcompensation takes that one).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("网格设定.ini"));
    const QByteArray bytes
        = cp936::encode(QStringLiteral("; 注释\r\n[网格补偿]\r\n[其他]\r\nk=v\r\n"));
    QVERIFY(writeAll(path, bytes));
    // How much the three records add, from a save that may grow the file.
    const QString whole = dir.filePath(QStringLiteral("whole.ini"));
    QVERIFY(writeAll(whole, bytes));
    QVERIFY(WriteGridCompensation(whole, sample()));
    const qint64 added = QFileInfo(whole).size() - bytes.size();
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    QVERIFY(QFile::copy(path, copy));

    QString error;
    {
        const FileSizeLimit limit(rlim_t(bytes.size() + added / 2));
        QVERIFY(limit.IsSet());
        // Record by record, the first one gets in.
        QVERIFY(!WriteGridCompensation(copy, sample()));
        QVERIFY(!SaveGridCompensation(path, sample(), &error));
    }
    QVERIFY(PrivateProfile::hasKey(copy, kSection, QStringLiteral("水平和垂直网格")));
    QVERIFY(!PrivateProfile::hasKey(copy, kSection, QStringLiteral("垂直网格定位")));

    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(readAll(path), bytes);
    QVERIFY(!PrivateProfile::hasKey(path, kSection, QStringLiteral("水平和垂直网格")));
}

// A window saves what its author made of the values it showed: when another
// window or program saved others meanwhile, nothing is written and the
// author is told why; with the values as shown, the save goes ahead.
void TestGridCompensationSave::changedSinceReadIsNotWrittenOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("网格设定.ini"));
    QString error;
    QVERIFY(SaveGridCompensation(path, sample(), &error));
    GridCompensation shown;
    ReadGridCompensation(path, &shown, nullptr);

    GridCompensation others = sample();
    others.offsets.nVertical = 11;
    QVERIFY(SaveGridCompensation(path, others, &error));
    GridCompensation mine = shown;
    mine.fineTune.nFineHorizontal = 5;
    QVERIFY(!SaveGridCompensationOver(path, shown, mine, &error));
    QVERIFY2(error.contains(QStringLiteral("已被另一个窗口或程序改写")), qPrintable(error));
    GridCompensation now;
    ReadGridCompensation(path, &now, nullptr);
    QCOMPARE(now, others);

    // Shown afresh, the author's values are saved over them.
    mine = now;
    mine.fineTune.nFineHorizontal = 5;
    QVERIFY2(SaveGridCompensationOver(path, now, mine, &error), qPrintable(error));
    ReadGridCompensation(path, &now, nullptr);
    QCOMPARE(now, mine);
}

QTEST_GUILESS_MAIN(TestGridCompensationSave)
#include "tst_gridcompensationsave.moc"
