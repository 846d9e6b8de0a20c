#include "helper_blockfixture.h"

#include "bookgen/keypointsblock.h"

#include <QTest>

namespace {

constexpr quint32 kStart = 4000;

// Text ids: rows 1, 2, 4, 6, 8-12 get 0-8. Voice ids: one per content row
// from 1, so row 9 has 6 and row 10 has 7.
void fillScript(BlockFixture &f)
{
    f.SetRows({
        { "page", "", "", "p1,m1,u1,l1" },
        { "1", "", "text a", "key(3,5)" },
        { "2", "", "text b", "key(3,3)" },
        { "page", "", "", "p2,m1,u1,l1" },
        { "1", "", "text c", "key(7)" },
        { "page", "", "", "p3,m1,u2,l1" },
        { "1", "", "text d" },
        { "key" },
        { "3", "", "three", "k_phs" },
        { "", "", "lead", "kt_lead", "lead" },
        { "", "", "tran", "kt_tran" },
        { "5", "", "five", "k_sen" },
        { "", "", "explained", "k_exp" },
    });
    f.Pad(int(kStart));
}

} // namespace

class TestKeyPointsBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void head();
    void lessons_data();
    void lessons();
    void keyPointLists();
    void knowledgePoints_data();
    void knowledgePoints();
    void scriptWithoutLessonsAndKeys();
    void stopAndFailure();
};

void TestKeyPointsBlock::head()
{
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteKeyPointBlock(*f.ctx));
    QCOMPARE(f.positions.lKeyPoints, kStart);
    QCOMPARE(f.Bytes(kStart, 4), QByteArray("kkda"));
    QCOMPARE(f.U32(kStart + 4), kStart + 64);
    // Lists: 3 entries of 32 for lesson 1, none for lesson 2.
    QCOMPARE(f.U32(kStart + 8), 96u);
    QCOMPARE(f.U32(kStart + 12), 2u);
    QCOMPARE(f.U32(kStart + 16), kStart + 64 + 2 * 64 + 96);
    // Items: one of 64 bytes.
    QCOMPARE(f.U32(kStart + 20), 64u);
    QCOMPARE(f.U32(kStart + 24), 2u);
    QCOMPARE(f.Bytes(kStart + 28, 36), QByteArray(36, '\0'));
    // The device reads the length as the head and the two counted lengths,
    // without the lesson list and the knowledge-point index.
    QCOMPARE(f.positions.lKeyPointsLen, 64u + 96 + 64);
    QCOMPARE(f.file.End(), kStart + 64 + 2 * 64 + 96 + 2 * 128 + 64);
    // Knowledge point 7 is named but not in the key section: logged, kept.
    QVERIFY(f.report.Has(QStringLiteral("知识点 7 不存在,请查看脚本!"), -2));
    QCOMPARE(f.report.Count(-2), 1);
}

void TestKeyPointsBlock::lessons_data()
{
    QTest::addColumn<int>("lesson");
    QTest::addColumn<QList<quint32>>("fields"); // +0 .. +16
    // Two page rows with the same code make one lesson.
    QTest::newRow("m1 u1 l1") << 0 << QList<quint32> { kStart + 192, 3, 1, 1, 1 };
    QTest::newRow("m1 u2 l1") << 1 << QList<quint32> { kStart + 192 + 96, 0, 1, 2, 1 };
}

void TestKeyPointsBlock::lessons()
{
    QFETCH(int, lesson);
    QFETCH(QList<quint32>, fields);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteKeyPointBlock(*f.ctx));
    const qint64 at = kStart + 64 + 64 * lesson;
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(f.U32(at + 4 * i), fields.at(i));
    QCOMPARE(f.Bytes(at + 20, 44), QByteArray(44, '\0'));
}

void TestKeyPointsBlock::keyPointLists()
{
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteKeyPointBlock(*f.ctx));
    // 3 and 5 from row 1 (text 0), 3 again from row 2 is not repeated, 7
    // from row 4 (text 2).
    const QList<QPair<quint32, quint32>> entries { { 3, 0 }, { 5, 0 }, { 7, 2 } };
    for (int i = 0; i < entries.size(); ++i) {
        const qint64 at = kStart + 192 + 32 * i;
        QCOMPARE(f.U32(at), entries.at(i).first);
        QCOMPARE(f.U32(at + 4), entries.at(i).second);
        QCOMPARE(f.Bytes(at + 8, 24), QByteArray(24, '\0'));
    }
}

void TestKeyPointsBlock::knowledgePoints_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QList<quint32>>("fields"); // +0 .. +36
    const quint32 items = kStart + 192 + 96 + 256;
    // Three: a phrase with a lead and a translation row, no explanation.
    QTest::newRow("3") << 0 << QList<quint32> { 1, 0, 0, 0, 0, 0, 0, items, 1, 3 };
    // Five: a sentence with one explanation text (text 8) and no items; its
    // items would start where the last list ended.
    QTest::newRow("5") << 1 << QList<quint32> { 2, 8, 1, 0, 0, 0, 0, items + 64, 0, 5 };
}

void TestKeyPointsBlock::knowledgePoints()
{
    QFETCH(int, point);
    QFETCH(QList<quint32>, fields);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteKeyPointBlock(*f.ctx));
    const qint64 at = kStart + 192 + 96 + 128 * point;
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(f.U32(at + 4 * i), fields.at(i));
    QCOMPARE(f.Bytes(at + 40, 88), QByteArray(88, '\0'));
    if (point == 0) {
        // The item: kt_lead (0), texts 5 and 6, voices 6 and 7.
        const qint64 item = f.U32(at + 28);
        const QList<quint32> expected { 0, 5, 6, 6, 7 };
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(f.U32(item + 4 * i), expected.at(i));
        QCOMPARE(f.Bytes(item + 20, 44), QByteArray(44, '\0'));
    }
}

void TestKeyPointsBlock::scriptWithoutLessonsAndKeys()
{
    BlockFixture f;
    f.SetRows({ { "page", "", "", "p1" }, { "1", "", "one" }, { "2", "", "two" } });
    f.Pad(int(kStart));
    QVERIFY(WriteKeyPointBlock(*f.ctx));
    QCOMPARE(f.file.End(), kStart + 64);
    QCOMPARE(f.U32(kStart + 12), 0u);
    QCOMPARE(f.U32(kStart + 24), 0u);
    QCOMPARE(f.U32(kStart + 16), kStart + 64);
    QCOMPARE(f.positions.lKeyPointsLen, 64u);
}

void TestKeyPointsBlock::stopAndFailure()
{
    {
        BlockFixture f;
        fillScript(f);
        f.stop = true;
        QVERIFY(!WriteKeyPointBlock(*f.ctx));
        QCOMPARE(f.report.Count(-2), 0);
        QCOMPARE(f.positions.lKeyPointsLen, 0u);
    }
    {
        BlockFixture f;
        fillScript(f);
        f.file.Close();
        QVERIFY(!WriteKeyPointBlock(*f.ctx));
        QVERIFY(f.report.Has(QStringLiteral("写入重难点总块头出错!"), -2));
    }
}

QTEST_GUILESS_MAIN(TestKeyPointsBlock)
#include "tst_keypointsblock.moc"
