#include "helper_blockfixture.h"

#include "bookgen/oldbookblocks.h"

#include <QTest>

namespace {

constexpr quint32 kText = 1000;
constexpr quint32 kVoice = 3000;
constexpr quint32 kStart = 6000;

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Stand-ins for the text and voice blocks: record i starts with the words
// (0x10000 + i, i + 1) in the text table and (0x20000 + i, 100 + i) in the
// voice table, so a copied pair tells which record it came from.
void putTables(BlockFixture &f, int texts, int voices)
{
    f.Pad(int(kText));
    QByteArray text = u32(0) + "text" + u32(0) + u32(quint32(texts));
    for (int i = 0; i < texts; ++i)
        text += u32(0x10000 + i) + u32(i + 1) + QByteArray(24, '\x11');
    f.file.Append(text);
    f.Pad(int(kVoice));
    QByteArray voice = u32(0) + "voic" + u32(3) + u32(0) + u32(quint32(voices));
    for (int i = 0; i < voices; ++i)
        voice += u32(0x20000 + i) + u32(100 + i) + QByteArray(24, '\x22');
    f.file.Append(voice);
    f.Pad(int(kStart));
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
}

// Text ids: rows 1-6 get 0-5, rows 8-9 get 6-7. Voice ids: rows 1-6 get
// 1-6 (row 5 a text without voice), rows 8-9 get 7-8.
void fillScript(BlockFixture &f, int voiceRecords = 9)
{
    f.SetRows({
        { "dic", "", "", "p3-p4" },
        { "", "", "apple", "", "apple" },
        { "", "", "苹果", "", "pingguo_c" },
        { "", "Old_Ignore", "cat", "", "cat" },
        { "", "", "猫", "", "mao_c" },
        { "", "", "bird" },
        { "", "", "鸟", "", "niao_c" },
        { "sys" },
        { "1", "", "welcome", "SysVoice", "system" },
        { "2", "", "bye", "sysvoice", "bye" },
    });
    putTables(f, 8, voiceRecords);
}

} // namespace

class TestOldBookBlocks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void voiceIndexCopiesTheVoiceRecords();
    void vocabularyGroupCount_data();
    void vocabularyGroupCount();
    void vocabularyRecords();
    void vocabularyGroupThatRunsOut();
    void systemVoices();
    void scriptWithoutSystemVoices();
    void failedWritesFailTheBlock();
};

void TestOldBookBlocks::voiceIndexCopiesTheVoiceRecords()
{
    BlockFixture f;
    // The index has one entry per voice record of the script, the system
    // voice counted: 1 + 8 voice items (rows 1-6, 8, 9). Tutoring voices
    // follow in the voice table: 12 records.
    fillScript(f, 12);
    QVERIFY(WriteOldVoiceIndex(*f.ctx));
    QCOMPARE(f.positions.lOldVoiceIndex, kStart);
    // The entries copy the records behind the system voice.
    QCOMPARE(f.Bytes(kStart, 4), QByteArray("voic"));
    QCOMPARE(f.U32(kStart + 4), 12u + 8 * 9);
    QCOMPARE(f.U32(kStart + 8), 9u);
    QCOMPARE(f.file.End(), kStart + 12 + 8 * 9);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(f.U32(kStart + 12 + 8 * i), quint32(0x20000 + i + 1));
        QCOMPARE(f.U32(kStart + 16 + 8 * i), quint32(100 + i + 1));
    }
}

void TestOldBookBlocks::vocabularyGroupCount_data()
{
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("course");
    QTest::addColumn<int>("groups");
    QTest::newRow("grade 2, course 11") << 2 << 11 << 0;
    QTest::newRow("grade 1, course 3") << 1 << 3 << 0;
    QTest::newRow("grade 2, course 0") << 2 << 0 << 1;
    QTest::newRow("grade 3, course 12") << 3 << 12 << 1;
    QTest::newRow("grade 5, course 11") << 5 << 11 << 1;
}

void TestOldBookBlocks::vocabularyGroupCount()
{
    QFETCH(int, grade);
    QFETCH(int, course);
    QFETCH(int, groups);
    BlockFixture f;
    f.snapshot.bookInfo.nGrade = qint16(grade);
    f.snapshot.bookInfo.nCourse = qint16(course);
    fillScript(f);
    QVERIFY(WriteOldVocabulary(*f.ctx));
    QCOMPARE(f.positions.lOldVocabulary, kStart);
    QCOMPARE(f.Bytes(kStart, 4), QByteArray("writ"));
    QCOMPARE(f.U32(kStart + 8), quint32(groups));
    if (groups == 0) {
        QCOMPARE(f.U32(kStart + 4), 16u);
        QCOMPARE(f.file.End(), kStart + 12);
    }
}

void TestOldBookBlocks::vocabularyRecords()
{
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteOldVocabulary(*f.ctx));
    // The length field is what the machines read: 16 + 48 g + 24 w, not the
    // 12 + 20 g + 24 w bytes of the block.
    QCOMPARE(f.U32(kStart + 4), 16u + 48 + 24 * 2);
    QCOMPARE(f.file.End(), kStart + 12 + 20 + 24 * 2);

    const qint64 group = kStart + 12;
    QCOMPARE(f.U32(group), 2u);
    QCOMPARE(f.U32(group + 4), 3u);
    QCOMPARE(f.U32(group + 8), 4u);
    QCOMPARE(f.U32(group + 12), kStart + 32);
    QCOMPARE(f.U32(group + 16), 48u);

    // apple: voices 1 and 2, texts 0 and 1.
    const QList<quint32> apple { 1, 2, 0x10000, 1, 0x10001, 2 };
    // The pair with old_ignore is skipped; bird has a text and no voice, so
    // it keeps its voice index; its translation's text is record 5.
    const QList<quint32> bird { 5, 6, 0x10004, 5, 0x10005, 6 };
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(f.U32(kStart + 32 + 4 * i), apple.at(i));
        QCOMPARE(f.U32(kStart + 56 + 4 * i), bird.at(i));
    }
}

void TestOldBookBlocks::vocabularyGroupThatRunsOut()
{
    BlockFixture f;
    // Two pairs are counted (four rows without old_ignore), but two of the
    // three pairs start with an ignored word row: the group stores the one
    // word it got, and the length field counts one word.
    f.SetRows({
        { "dic", "", "", "p1" },
        { "", "old_ignore", "a", "", "a" },
        { "", "", "一" },
        { "", "old_ignore", "b" },
        { "", "", "二" },
        { "", "", "c", "", "c" },
        { "", "", "三" },
    });
    putTables(f, 6, 7);
    QVERIFY(WriteOldVocabulary(*f.ctx));
    const qint64 group = kStart + 12;
    QCOMPARE(f.U32(group), 1u);
    QCOMPARE(f.U32(group + 16), 24u);
    QCOMPARE(f.U32(kStart + 4), 16u + 48 + 24);
    QCOMPARE(f.file.End(), kStart + 12 + 20 + 24);
    const QList<quint32> word { 5, 6, 0x10004, 5, 0x10005, 6 };
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.U32(kStart + 32 + 4 * i), word.at(i));
}

void TestOldBookBlocks::systemVoices()
{
    BlockFixture f;
    fillScript(f);
    QVERIFY(WriteOldSystemVoice(*f.ctx));
    QCOMPARE(f.positions.lSystemVoice, kStart);
    QCOMPARE(f.Bytes(kStart, 4), QByteArray("svoi"));
    QCOMPARE(f.U32(kStart + 4), 20u);
    QCOMPARE(f.U32(kStart + 8), 2u);
    QCOMPARE(f.U32(kStart + 12), 7u);
    QCOMPARE(f.U32(kStart + 16), 8u);
    QVERIFY(f.report.Has(QStringLiteral("保存系统语音"), -1));
}

void TestOldBookBlocks::scriptWithoutSystemVoices()
{
    BlockFixture f;
    f.SetRows({ { "page", "", "", "p1" }, { "1", "", "one", "", "one" } });
    putTables(f, 1, 2);
    QVERIFY(WriteOldSystemVoice(*f.ctx));
    QCOMPARE(f.file.End(), kStart + 12);
    QCOMPARE(f.U32(kStart + 4), 12u);
    QCOMPARE(f.U32(kStart + 8), 0u);
    QVERIFY(f.report.Has(QStringLiteral("没有系统语音块"), -2));
}

void TestOldBookBlocks::failedWritesFailTheBlock()
{
    for (const auto writer : { &WriteOldVoiceIndex, &WriteOldVocabulary, &WriteOldSystemVoice }) {
        BlockFixture f;
        fillScript(f);
        f.file.Close();
        QVERIFY(!writer(*f.ctx));
        QCOMPARE(f.report.Count(-2), 1);
    }
}

QTEST_GUILESS_MAIN(TestOldBookBlocks)
#include "tst_oldbookblocks.moc"
