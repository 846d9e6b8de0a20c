/*
 * Builds small scripts in a BlockFixture, lets WriteSpecialDataBlock write them behind some
 * padding and checks the bytes field by field. A block is a 20-byte head, then a 32-byte entry for
 * each special row, then the payloads the entries point to, so the expected addresses are sums
 * from the block's start. The rows and the positions of the text, voice and picture blocks are set
 * before the write, since payloads hold addresses worked out from them. The report is checked
 * beside the bytes, because problems are told there.
 */
#include "bookgen/mediascratch.h"
#include "bookgen/specialdatablock.h"

#include "helper_blockfixture.h"

#include <QTest>

class TestSpecialDataBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutSpecialData();
    void payloads();
    void failedWriteFails();
};

// Without a special row the block is still a complete head, with count 0 and length 20, from 40
// (the padding) to 60. The call succeeds, and the report carries -2 where a finished block carries
// the step number 12.
void TestSpecialDataBlock::withoutSpecialData()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "text" } });
    f.Pad(40);
    QVERIFY(WriteSpecialDataBlock(*f.ctx, 12));
    QCOMPARE(f.positions.lSpecial, 40u);
    QCOMPARE(f.positions.lSpecialLen, 20u);
    QCOMPARE(f.Bytes(44, 4), QByteArray("game"));
    QCOMPARE(f.U32(48), 0u);
    QCOMPARE(f.U32(52), 20u);
    QCOMPARE(f.U32(56), 0u);
    QVERIFY(f.ChecksumHolds(40, 5));
    QCOMPARE(f.file.End(), 60u);
    QVERIFY(f.report.Has("没有特殊数据", -2));
}

void TestSpecialDataBlock::payloads()
{
    BlockFixture f;
    f.Put("data/a.bin", "ABCDE");
    f.Put("x.bin", "outside");
    f.SetRows({
        { "page", "", "", "p1" },
        { "1", "", "t1", "", "v1,v2", "", "", "attr=wreg;ma=2;mi=3" },
        { "2", "", "t2", "", "", "", "", "attr=art;file=a.bin" },
        { "3", "", "t3", "", "", "", "", "attr=color;file=A.BIN" },
        { "4", "", "t4", "", "e1,e2;e3", "", "p0;p1,p2;p3", "attr=egg;num=3;ma=7" },
        { "5", "", "t5", "", "", "", "", "attr=tutor;line=0-4" },
        { "6", "", "t6", "t,tutor", "", "", "", "attr=tutor;line=(0-2;5-9)" },
        { "7", "", "t7", "", "", "", "", "attr=choose;ma=4;mi=5" },
        { "8", "", "", "", "", "", "", "attr=ced;text=1;voice=true" },
        { "9", "", "", "", "", "", "", "attr=art;file=../x.bin" },
    });
    // Positions picked by hand for the other three blocks. An expected pointer is the block's
    // position, plus its head (16 bytes for texts, 20 for voices and pictures), plus 32 for each
    // record before the one meant.
    f.positions.lText = 1000;
    f.positions.lVoice = 5000;
    f.positions.lImage = 9000;
    f.Pad(100);
    QVERIFY(WriteSpecialDataBlock(*f.ctx, 12));

    // Nine rows have an "attr"; the page row gets no entry. The payloads add up to 52 + 5 + 128 +
    // 32 + 64 = 281 bytes and start at 100 + 20 + 288 = 408.
    const quint32 count = 9;
    const quint32 data = 100 + 20 + 32 * count;
    const quint32 payloads = 52 + 5 + 128 + 32 + 64;
    QCOMPARE(f.positions.lSpecial, 100u);
    QCOMPARE(f.U32(108), count);
    QCOMPARE(f.U32(112), 20 + 32 * count + payloads);
    QVERIFY(f.ChecksumHolds(100, 5));
    QCOMPARE(f.positions.lSpecialLen, 20 + 32 * count + payloads);
    QCOMPARE(f.file.End(), data + payloads);
    QVERIFY(f.report.Has("完成特殊数据块保存!!!", 12));

    auto entry = [](int i) { return 100 + 20 + 32 * i; };
    // Recognition: two voices, no pictures.
    QCOMPARE(f.U32(entry(0)), data);
    QCOMPARE(f.U32(entry(0) + 4), 52u);
    QCOMPARE(f.U32(entry(0) + 8), 0x80u);
    QCOMPARE(f.U32(entry(0) + 12), 0xFFFFFFFFu);
    QCOMPARE(f.U16(entry(0) + 16), quint16(2));
    QCOMPARE(f.U16(entry(0) + 18), quint16(1));
    QCOMPARE(f.U16(entry(0) + 20), quint16(3));
    QCOMPARE(f.U32(data), 0u);
    QCOMPARE(f.U16(data + 6), quint16(2));
    QCOMPARE(f.U32(data + 8), 5000u + 20 + 32 * 1);
    QCOMPARE(f.U32(data + 12), 0xFFFFFFFFu);
    QCOMPARE(f.U32(data + 16), 0u);
    QCOMPARE(f.Bytes(data + 20, 32), QByteArray(32, '\0'));

    // A data file named by two rows is stored once.
    const quint32 file = data + 52;
    QCOMPARE(f.U32(entry(1)), file);
    QCOMPARE(f.U32(entry(1) + 4), 5u);
    QCOMPARE(f.U32(entry(2)), file);
    QCOMPARE(f.U32(entry(2) + 4), 5u);
    QCOMPARE(f.Bytes(file, 5), QByteArray("ABCDE"));

    // Egg: "num" 3 gives 32 + 3 x 32 bytes; groups of the voice cell and of
    // the picture cell after its first group.
    const quint32 egg = file + 5;
    // Voice record 5: the page row and rows 2 and 3 have empty voice cells and still take one
    // record each, and row 1 takes two. Empty picture cells take none, so p0 is picture record 0.
    const quint32 firstVoice = 5000 + 20 + 32 * 5;
    const quint32 firstPicture = 9000 + 20;
    QCOMPARE(f.U32(entry(3)), egg);
    QCOMPARE(f.U32(entry(3) + 4), 128u);
    QCOMPARE(f.U16(entry(3) + 16), quint16(7));
    QCOMPARE(f.U32(egg), firstPicture);
    QCOMPARE(f.U32(egg + 4), 3u);
    const quint32 groups[3][4] = {
        { firstPicture + 32, 2, firstVoice, 2 },
        { firstPicture + 96, 1, firstVoice + 64, 1 },
        { 0xFFFFFFFF, 0, 0xFFFFFFFF, 0 },
    };
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < 4; ++k)
            QCOMPARE(f.U32(egg + 32 + 32 * g + 4 * k), groups[g][k]);
    }

    // Tutoring: the line map's (0, 4) is a plain range of 4 texts from the
    // row's own text.
    const quint32 tutor = egg + 128;
    QCOMPARE(f.U32(entry(4)), tutor);
    QCOMPARE(f.U32(entry(4) + 4), 32u);
    QCOMPARE(f.U16(entry(4) + 18), quint16(1));
    QCOMPARE(f.U32(tutor), 0u);
    // The page row has no text and takes no text record, so t5 is record 4 and t6 below is record
    // 5.
    QCOMPARE(f.U32(tutor + 4), 1000u + 16 + 32 * 4);
    QCOMPARE(f.U16(tutor + 8), quint16(4));
    QCOMPARE(f.U16(tutor + 10), quint16(0));
    QCOMPARE(f.U16(tutor + 12), quint16(1));
    QCOMPARE(f.U32(tutor + 16), 0u);
    const quint32 tutor2 = tutor + 32;
    QCOMPARE(f.U32(entry(5)), tutor2);
    QCOMPARE(f.U32(entry(5) + 4), 64u);
    QCOMPARE(f.U16(entry(5) + 18), quint16(2));
    QCOMPARE(f.U32(tutor2 + 4), 1000u + 16 + 32 * 5);
    QCOMPARE(f.U16(tutor2 + 8), quint16(2));
    QCOMPARE(f.U32(tutor2 + 16), 1u); // the row's attribute holds "t" and "tutor"
    QCOMPARE(f.Bytes(tutor2 + 32, 32), QByteArray(32, '\0'));

    // No payload, but mask and numbers.
    QCOMPARE(f.U32(entry(6)), 0xFFFFFFFFu);
    QCOMPARE(f.U32(entry(6) + 4), 0u);
    QCOMPARE(f.U32(entry(6) + 8), 0x8000u);
    QCOMPARE(f.U16(entry(6) + 16), quint16(4));
    QCOMPARE(f.U16(entry(6) + 20), quint16(5));
    // "text=1" and "voice=true" both count as set, in either spelling, and give 3 together.
    QCOMPARE(f.U32(entry(7) + 24), 3u);

    // A data file outside data/ is refused.
    QCOMPARE(f.U32(entry(8)), 0xFFFFFFFFu);
    // x.bin does exist beside data/, so the empty entry comes from the path and not from a missing
    // file.
    QCOMPARE(f.U32(entry(8) + 4), 0u);
    QVERIFY(f.report.Has(OutsideFolderMessage("../x.bin"), -2));
    QVERIFY(!f.TmpHolds("data.tmp"));
}

void TestSpecialDataBlock::failedWriteFails()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "", "", "", "", "", "attr=choose" } });
    // Closing the file first makes the write of the head fail, which must reach the caller as
    // false and the report as a message.
    f.file.Close();
    QVERIFY(!WriteSpecialDataBlock(*f.ctx, 12));
    QVERIFY(f.report.Has("写入特殊数据块头出错!", -2));
}

QTEST_GUILESS_MAIN(TestSpecialDataBlock)
#include "tst_specialdatablock.moc"
