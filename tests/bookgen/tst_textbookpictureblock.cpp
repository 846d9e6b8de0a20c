/*
 * Writes the large and small picture blocks of a textbook and checks them against the image files
 * they were made from. A test puts images and script rows into its own fixture, sets device and
 * page counts, and calls WriteTextbookPictureBlock, which writes the large block and then the
 * small one right behind it. Both have a 16-byte head (tag at +4, length at +8, record count at
 * +12), 32-byte records and then the image data.
 */
#include "bookgen/textbookpictureblock.h"

#include "helper_blockfixture.h"

#include <QTest>

namespace {

// Holds the record fields the tests compare; height is stored before width. The type tag at +8 is
// not read here.
struct Record
{
    quint32 offset, size;
    qint16 height, width;
};

Record ReadRecord(BlockFixture &f, quint32 block, int index)
{
    const quint32 at = block + 16 + 32 * index;
    return { f.U32(at), f.U32(at + 4), f.I16(at + 12), f.I16(at + 14) };
}

qint64 FileSize(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

class TestTextbookPictureBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pointReadMachineHasNone();
    void coversFrontMatterAndPages();
    void firstScriptPageLater();
    void smallPicturesOfTheirOwn();
};

// The fixture's device is left as it is, while the other tests set nDevice to 2. Even with a page
// picture present nothing is written, and both positions become 0xFFFFFFFF.
void TestTextbookPictureBlock::pointReadMachineHasNone()
{
    BlockFixture f;
    f.PutImage("picture/p001.jpg", 4, 3, "JPG");
    f.Pad(10);
    QVERIFY(WriteTextbookPictureBlock(*f.ctx, 11));
    QCOMPARE(f.positions.lPicture, 0xFFFFFFFFu);
    QCOMPARE(f.positions.lSmallPicture, 0xFFFFFFFFu);
    QCOMPARE(f.positions.lPictureLen, 0u);
    QCOMPARE(f.positions.lSmallPictureLen, 0u);
    QCOMPARE(f.file.End(), 10u);
}

// The pages run from -1 to 98, with f01.jpg as page -1. The front cover takes record 0, page p
// takes record p + 2 and the back cover takes 101, so page 98 is in record 100.
void TestTextbookPictureBlock::coversFrontMatterAndPages()
{
    // 100 pages, 2 of them before page 1, both covers: 102 records.
    BlockFixture f;
    f.snapshot.bookInfo.nDevice = 2;
    f.snapshot.bookInfo.nTotalPages = 100;
    f.snapshot.bookInfo.nPagesBeforeZero = 2;
    const QString front = f.PutImage("picture/封面.jpg", 8, 6, "JPG");
    const QString back = f.PutImage("picture/封底.jpg", 8, 5, "JPG");
    const QString minusOne = f.PutImage("picture/f01.jpg", 4, 3, "JPG");
    const QString zero = f.PutImage("picture/p000.jpg", 4, 2, "JPG");
    const QString one = f.PutImage("picture/p001.jpg", 5, 3, "JPG");
    const QString last = f.PutImage("picture/p098.jpg", 2, 7, "JPG");
    f.SetRows({ { "1", "", "no page rows" } });
    f.Pad(50);
    QVERIFY(WriteTextbookPictureBlock(*f.ctx, 11));

    const quint32 count = 102;
    QCOMPARE(f.positions.lPicture, 50u);
    QCOMPARE(f.positions.bFrontCover, 1);
    QCOMPARE(f.positions.bBackCover, 1);
    QCOMPARE(f.Bytes(54, 4), QByteArray("pic\0", 4));
    QCOMPARE(f.U32(62), count);
    QVERIFY(f.ChecksumHolds(50, 4));

    quint32 data = 50 + 16 + 32 * count;
    const struct
    {
        int record;
        QString path;
        qint16 height, width;
    } stored[] = {
        { 0, front, 6, 8 },
        { 1, minusOne, 3, 4 },
        { 2, zero, 2, 4 },
        { 3, one, 3, 5 },
        { 100, last, 7, 2 },
        { 101, back, 5, 8 },
    };
    // Image data lies without gaps in record order, so data moves on by each stored size; pages
    // without a picture take no space.
    for (const auto &s : stored) {
        const Record r = ReadRecord(f, 50, s.record);
        QCOMPARE(r.offset, data);
        QCOMPARE(qint64(r.size), FileSize(s.path));
        QCOMPARE(r.height, s.height);
        QCOMPARE(r.width, s.width);
        QCOMPARE(f.Bytes(50 + 16 + 32 * s.record + 8, 4), QByteArray("jpg\0", 4));
        data += r.size;
    }
    // Unlike in the text block, the length here counts the record table too.
    QCOMPARE(f.U32(58), data - 50);
    QCOMPARE(f.positions.lPictureLen, data - 50);
    // Pages 2 to 97 have no picture.
    for (int record : { 4, 50, 99 }) {
        QCOMPARE(ReadRecord(f, 50, record).offset, 0xFFFFFFFFu);
        QCOMPARE(ReadRecord(f, 50, record).size, 0u);
    }
    QVERIFY(f.report.Has("第 2 页没有相应图片!", -2));
    QVERIFY(f.report.Has("写入大图完成!", 11));

    // Without smallPic/ the small block is a bare head.
    QCOMPARE(f.positions.lSmallPicture, data);
    // The length is noted as 0 although the 16 bytes of the head are in the file, so it can't be
    // used to find the block's end.
    QCOMPARE(f.positions.lSmallPictureLen, 0u);
    QCOMPARE(f.file.End(), data + 16);
    QCOMPARE(f.Bytes(data + 4, 4), QByteArray("spic"));
    QCOMPARE(f.U32(data + 8), 0u);
    QCOMPARE(f.U32(data + 12), 0u);
    QVERIFY(f.ChecksumHolds(data, 4));
    QVERIFY(f.report.Has("小图文件夹不存在,不用写入!", -1));
    QVERIFY(!f.TmpHolds("Temp.~"));
}

// The script starts at page 5, so page p is in record p - 3. The two front matter records stay
// zero even though f01.jpg exists, while the missing page 6 gets offset 0xFFFFFFFF. Missing covers
// are reported but add no records, which leaves the count at 4.
void TestTextbookPictureBlock::firstScriptPageLater()
{
    BlockFixture f;
    f.snapshot.bookInfo.nDevice = 2;
    f.snapshot.bookInfo.nTotalPages = 4;
    f.snapshot.bookInfo.nPagesBeforeZero = 2;
    f.PutImage("picture/f01.jpg", 4, 3, "JPG");
    f.PutImage("picture/p005.jpg", 4, 3, "JPG");
    f.SetRows({ { "page", "", "", "p5-p6" }, { "1", "", "text" } });
    QVERIFY(WriteTextbookPictureBlock(*f.ctx, 11));

    // The front matter is not looked at; record c + F holds page 5.
    QCOMPARE(f.U32(12), 4u);
    QCOMPARE(f.Bytes(16, 64), QByteArray(64, '\0'));
    QCOMPARE(ReadRecord(f, 0, 2).offset, 16u + 4 * 32);
    QCOMPARE(ReadRecord(f, 0, 3).offset, 0xFFFFFFFFu);
    QCOMPARE(f.positions.bFrontCover, 0);
    QVERIFY(f.report.Has("封面页不存在,注意!!!", -2));
    QVERIFY(f.report.Has("封底页面不存在!注意!!!", -2));
    QVERIFY(f.report.Has("第 6 页没有相应图片!", -2));
}

// Two pages and two covers give the large block four records; the small one has just its two
// pages, so page 1 is in record 0.
void TestTextbookPictureBlock::smallPicturesOfTheirOwn()
{
    BlockFixture f;
    f.snapshot.bookInfo.nDevice = 2;
    f.snapshot.bookInfo.nTotalPages = 2;
    f.PutImage("picture/封面.jpg", 8, 6, "JPG");
    f.PutImage("picture/封底.jpg", 8, 6, "JPG");
    const QString small = f.PutImage("smallPic/p001.jpg", 2, 1, "JPG");
    f.SetRows({ { "page", "", "", "p1-p2" } });
    QVERIFY(WriteTextbookPictureBlock(*f.ctx, 11));

    // Covers of picture/ count for the large block only.
    const quint32 block = f.positions.lSmallPicture;
    QCOMPARE(f.U32(12), 4u);
    QCOMPARE(f.U32(block + 12), 2u);
    const Record first = ReadRecord(f, block, 0);
    QCOMPARE(first.offset, block + 16 + 64);
    QCOMPARE(qint64(first.size), FileSize(small));
    QCOMPARE(first.width, qint16(2));
    // A missing small page leaves its record zero.
    QCOMPARE(f.Bytes(block + 16 + 32, 32), QByteArray(32, '\0'));
    // With small pictures present the length does count head and records, here 16 + 64 and the one
    // image.
    QCOMPARE(f.positions.lSmallPictureLen, 16 + 64 + first.size);
    QCOMPARE(f.file.End(), block + f.positions.lSmallPictureLen);
    QCOMPARE(f.positions.bFrontCover, 1);
    QVERIFY(f.report.Has("第 2 页没有相应图片", -2));
    QVERIFY(f.report.Has("保存小图完成!", 11));
}

QTEST_GUILESS_MAIN(TestTextbookPictureBlock)
#include "tst_textbookpictureblock.moc"
