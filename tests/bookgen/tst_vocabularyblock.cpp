/*
 * Checks the block WriteVocabularyBlock appends for the "dic" sections of a script. It consists of
 * a 16-byte head, a 48-byte entry per group, and then a 32-byte entry per word pair, with the
 * pairs of all groups in one run. A pair takes two rows, the word and its translation, and refers
 * to their voice and text records by file position. Those positions are computed from
 * positions.lText and positions.lVoice, so both must be set before the call.
 */
#include "helper_blockfixture.h"

#include "bookgen/vocabularyblock.h"

#include <QTest>

namespace {

// The three starts lie far apart, so a position computed from the wrong block cannot match by
// chance. Nothing is written at the text or voice start; the file holds only padding up to kStart.
constexpr quint32 kText = 1000;
constexpr quint32 kVoice = 5000;
constexpr quint32 kStart = 3000;

// Text ids: rows 1-4 get 0-3, rows 6-7 get 4-5. Voice ids (after record 0):
// rows 1-4 get 1-4 (row 4 a text without voice, one record), rows 6-7 get 5-6.
void fillScript(BlockFixture &f)
{
    f.SetRows({
        { "dic", "", "", "p3-p4,m1,u2,l3" },
        { "", "", "apple", "", "apple" },
        { "", "", "苹果", "", "pingguo_c" },
        { "", "", "cat", "", "cat" },
        { "", "", "猫" },
        { "dic", "", "", "p5" },
        { "", "", "dog", "", "dog" },
        { "", "", "狗", "", "gou_c" },
    });
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
    f.Pad(int(kStart));
}

quint32 voiceAt(int id)
{
    // Voice records follow a 20-byte head, so id 1 lies at 5000 + 20 + 32 = 5052.
    return kVoice + 20 + 32 * quint32(id);
}

quint32 textAt(int id)
{
    // The text head is 16 bytes, four fewer than the voice head, so id 1 lies at 1000 + 16 + 32 =
    // 1048.
    return kText + 16 + 32 * quint32(id);
}

} // namespace

class TestVocabularyBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void head_data();
    void head();
    void groups_data();
    void groups();
    void words_data();
    void words();
    void scriptWithoutDicRows();
    void failedWriteIsReported();
};

void TestVocabularyBlock::head_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("point-read machine") << 3 << QByteArray("writ");
    QTest::newRow("learning computer") << 2 << QByteArray("voca");
}

void TestVocabularyBlock::head()
{
    QFETCH(int, device);
    QFETCH(QByteArray, tag);
    BlockFixture f;
    f.snapshot.bookInfo.nDevice = qint16(device);
    fillScript(f);
    QVERIFY(WriteVocabularyBlock(*f.ctx, 15));
    // Two groups of 48 bytes and three words of 32 behind the 16-byte head.
    const quint32 length = 16 + 2 * 48 + 3 * 32;
    // The test never sets this position: the writer takes it from the end of the file, here the
    // padding's end.
    QCOMPARE(f.positions.lVocabulary, kStart);
    QCOMPARE(f.positions.lVocabularyLen, length);
    QCOMPARE(f.file.End(), kStart + length);
    QCOMPARE(f.Bytes(kStart + 4, 4), tag);
    QCOMPARE(f.U32(kStart + 8), length);
    QCOMPARE(f.U32(kStart + 12), 2u);
    QVERIFY(f.ChecksumHolds(kStart, 4));
    QVERIFY(f.report.Has(QStringLiteral("完成词汇!!!"), 15));
    QCOMPARE(f.report.Count(-2), 0);
}

void TestVocabularyBlock::groups_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<quint32>>("fields"); // +0 .. +28
    // In order: pairs, first page, last page, file position of the words, byte size, then the m, u
    // and l numbers. The size is the group's own 48 bytes plus 32 per pair: 48 + 2 * 32 = 112
    // here, 48 + 32 = 80 for the next group. A single page fills both page fields, and absent m, u
    // and l give 0.
    QTest::newRow("p3-p4, m1 u2 l3, two pairs")
        << 0 << QList<quint32> { 2, 3, 4, kStart + 112, 112, 1, 2, 3 };
    // The second group's words follow the first group's directly.
    QTest::newRow("p5, one pair") << 1
                                  << QList<quint32> { 1, 5, 5, kStart + 112 + 64, 80, 0, 0, 0 };
}

void TestVocabularyBlock::groups()
{
    QFETCH(int, group);
    QFETCH(QList<quint32>, fields);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteVocabularyBlock(*f.ctx, 1));
    const qint64 at = kStart + 16 + 48 * group;
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(f.U32(at + 4 * i), fields.at(i));
    QCOMPARE(f.Bytes(at + 32, 16), QByteArray(16, '\0'));
}

void TestVocabularyBlock::words_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QList<quint32>>("fields"); // +0 .. +12
    QTest::newRow("apple") << 0 << QList<quint32> { voiceAt(1), voiceAt(2), textAt(0), textAt(1) };
    // A translation row without voice has no voice position.
    QTest::newRow("cat, translation without voice")
        << 1 << QList<quint32> { voiceAt(3), 0xFFFFFFFF, textAt(2), textAt(3) };
    // The voiceless translation in row 4 still uses up voice id 4, so this group's voices start at
    // 5.
    QTest::newRow("dog, second group")
        << 2 << QList<quint32> { voiceAt(5), voiceAt(6), textAt(4), textAt(5) };
}

void TestVocabularyBlock::words()
{
    QFETCH(int, word);
    QFETCH(QList<quint32>, fields);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteVocabularyBlock(*f.ctx, 1));
    // Words are indexed across groups: word 2 lies at 3000 + 112 + 64 = 3176, where the second
    // group's position points.
    const qint64 at = kStart + 112 + 32 * word;
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(f.U32(at + 4 * i), fields.at(i));
    QCOMPARE(f.Bytes(at + 16, 16), QByteArray(16, '\0'));
}

void TestVocabularyBlock::scriptWithoutDicRows()
{
    BlockFixture f;
    // Without "dic" rows the block is still written, as a head alone with a group count of 0.
    f.SetRows({ { "page", "", "", "p1" }, { "1", "", "one" } });
    f.Pad(int(kStart));
    QVERIFY(WriteVocabularyBlock(*f.ctx, 1));
    QCOMPARE(f.positions.lVocabularyLen, 16u);
    QCOMPARE(f.file.End(), kStart + 16);
    QCOMPARE(f.U32(kStart + 8), 16u);
    QCOMPARE(f.U32(kStart + 12), 0u);
    QVERIFY(f.ChecksumHolds(kStart, 4));
}

void TestVocabularyBlock::failedWriteIsReported()
{
    BlockFixture f;
    fillScript(f);
    // The file is closed only after fillScript, whose padding goes into it. The length must stay 0
    // when the head cannot be saved.
    f.file.Close();
    QVERIFY(!WriteVocabularyBlock(*f.ctx, 1));
    QVERIFY(f.report.Has(QStringLiteral("保存词汇头出错!"), -2));
    QCOMPARE(f.positions.lVocabularyLen, 0u);
}

QTEST_GUILESS_MAIN(TestVocabularyBlock)
#include "tst_vocabularyblock.moc"
