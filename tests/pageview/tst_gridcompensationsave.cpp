// Saving the book's grid compensation: the three records arrive together,
// and a save that fails leaves the file as it was.

#include "pageview/gridcompensationsave.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"

#include <QFile>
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
    // A file so close to the size limit of ini files that the first record
    // still fits and the second does not: written one by one, the first
    // record would stay without the others.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("网格设定.ini"));
    const qint64 limit = 64 * 1024 * 1024;
    QByteArray bytes = cp936::encode(QStringLiteral("[网格补偿]\r\n[其他]\r\nk="));
    bytes += QByteArray(limit - 50 - bytes.size() - 2, 'x');
    bytes += "\r\n";
    QVERIFY(writeAll(path, bytes));

    // Record by record, the first one gets in.
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    QVERIFY(QFile::copy(path, copy));
    QVERIFY(!WriteGridCompensation(copy, sample()));
    QVERIFY(PrivateProfile::hasKey(copy, kSection, QStringLiteral("水平和垂直网格")));
    QVERIFY(QFile::remove(copy));

    QString error;
    QVERIFY(!SaveGridCompensation(path, sample(), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), bytes);
    QVERIFY(!PrivateProfile::hasKey(path, kSection, QStringLiteral("水平和垂直网格")));
}

QTEST_GUILESS_MAIN(TestGridCompensationSave)
#include "tst_gridcompensationsave.moc"
