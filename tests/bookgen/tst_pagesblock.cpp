/*
 * Runs WritePagesBlock on small made-up books and checks the pages block: its head and index, the
 * 64-byte page and cover entries, the 128-byte outline records and the messages logged on the way.
 * setUpBook fixes the book data and the positions of the other blocks, SetRows gives the script,
 * and putPage adds a picture and outlines for a page; these steps come before the writer. Expected
 * addresses follow from the ids that script rows take in order, so inserting a row shifts the
 * values expected for the rows behind it.
 */
#include "helper_blockfixture.h"

#include "bookgen/pagedetailblock.h"
#include "bookgen/pagesblock.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagegrid.h"
#include "script/helper_tutor.h"
#include "script/tutorlist.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The bases lie 0x1000 apart, so an address in a record shows at once which table it was computed
// from. Nothing but filler is written at these places.
constexpr quint32 kText = 0x1000;
constexpr quint32 kVoice = 0x2000;
constexpr quint32 kImage = 0x3000;
constexpr quint32 kVideo = 0x4000;
constexpr quint32 kSpecial = 0x5000;
constexpr quint32 kPages = 0x6000;

// The default grid origin of 40 and 50 is the base for the border tests, where an edge of 5 turns
// 40 into 45.
OutlineRecord outline(quint32 key, int side = LeftSide, int gridLeft = 40, int gridTop = 50)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nType = ShapeRectangle;
    record.geo.nLeft = 100;
    record.geo.nTop = 200;
    record.geo.nRight = 300;
    record.geo.nBottom = 400;
    record.geo.nX1 = 100;
    record.geo.nY1 = 200;
    record.geo.nX2 = 300;
    record.geo.nY2 = 400;
    record.nSide = side;
    record.nGridLeft = gridLeft;
    record.nGridTop = gridTop;
    return record;
}

quint32 key(int mainNumber, int subNumber = 0)
{
    return OutlineKey::fromParts(mainNumber, subNumber).value;
}

QByteArray shapeBytes(const ShapeGeometry &shape)
{
    QByteArray bytes(ShapeGeometry::Size, '\0');
    shape.toBytes(bytes.data());
    return bytes;
}

// A project with the blocks before the pages at fixed places: a
// book-information block carrying the black borders, then filler up to the
// pages block.
void setUpBook(BlockFixture &f, int device, int totalPages, int leftEdge = 0, int rightEdge = 0)
{
    BookInfo &book = f.snapshot.bookInfo;
    book.nDevice = qint16(device);
    book.nTotalPages = totalPages;
    book.nLayout = 1;
    book.bFirstPageLeft = 1;
    book.setTitle(QStringLiteral("书名"));
    f.Pad(256);
    f.positions.lBookInfo = f.file.End();
    // The borders are put into the bytes of this block and nowhere else in the fixture, so an edge
    // that shows up in an outline record was taken from the file. The block ends at 1280, well
    // before kPages.
    QByteArray info(1024, '\0');
    PutU16(info, 624, std::uint16_t(leftEdge));
    PutU16(info, 626, std::uint16_t(rightEdge));
    f.file.Append(info);
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
    f.positions.lImage = kImage;
    f.positions.lVideo = kVideo;
    f.positions.lSpecial = kSpecial;
    f.Pad(int(kPages));
}

void putPage(BlockFixture &f, int page, const QList<OutlineRecord> &records)
{
    // Picture and outline file share the zero-padded title, p004 for page 4. An empty list leaves
    // the page with a picture and no outline file, which is a case of its own in the tests.
    const QString title = QStringLiteral("p%1").arg(page, 3, 10, QLatin1Char('0'));
    f.Put("picture/" + title + ".jpg", "not decoded");
    if (records.isEmpty())
        return;
    QString error;
    QDir().mkpath(f.folder + "oliFile");
    if (!WriteOutlineFile(f.folder + "oliFile/" + title + ".oli", records, &error))
        qFatal("%s", qPrintable(error));
}

quint32 pageSlot(BlockFixture &f, int slot)
{
    // Behind the 16-byte head lies one absolute position per slot. Covers take slots too, so a
    // slot number equals a page's place in the book just when there is no front cover.
    return f.U32(kPages + 16 + 4 * slot);
}

} // namespace

class TestPagesBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blockLayout();
    void outlineRecordFields_data();
    void outlineRecordFields();
    void regionOfTwoShapesAndGroups();
    void covers_data();
    void covers();
    void pointReadShapesInCells();
    void shapesOnlyARectangleFits_data();
    void shapesOnlyARectangleFits();
    void blackBorders_data();
    void blackBorders();
    void pageWithoutSectionOrOutlines();
    void scriptWithoutPages_data();
    void scriptWithoutPages();
    void course4HasNoOutlineRecords();
    void stopAndFailure();
    void tutoringLessonFlag();
    void scriptPagesOutsideTheBook_data();
    void scriptPagesOutsideTheBook();
};

void TestPagesBlock::blockLayout()
{
    BlockFixture f;
    setUpBook(f, 2, 2);
    f.SetRows({
        { "page", "", "", "p4-p5" },
        { "1", "", "one" },
        { "2", "", "two" },
    });
    // Outline 3 has no script row; page 5 has no outline file.
    putPage(f, 4, { outline(1), outline(1), outline(3) });
    putPage(f, 5, {});

    std::uint32_t length = 0;
    QVERIFY(WritePagesBlock(*f.ctx, nullptr, &length));
    QCOMPARE(f.positions.lPages, kPages);
    // 64 + 3 * 128 = 448 bytes: the record of outline 3 counts although no row fills it. With the
    // head, two index entries and the bare page 5 the block has 16 + 8 + 448 + 64 = 536 bytes.
    const quint32 page4 = 64 + 3 * 128;
    QCOMPARE(length, 16u + 8 + page4 + 64);
    QCOMPARE(f.file.End(), kPages + length);

    QCOMPARE(f.Bytes(kPages + 4, 4), QByteArray("pags"));
    QCOMPARE(f.U32(kPages + 8), length);
    QCOMPARE(f.U32(kPages + 12), 2u);
    QVERIFY(f.ChecksumHolds(kPages, 4));
    QCOMPARE(pageSlot(f, 0), kPages + 24);
    QCOMPARE(pageSlot(f, 1), kPages + 24 + page4);

    const quint32 at = kPages + 24;
    QCOMPARE(f.Bytes(at, 4), QByteArray("page"));
    QCOMPARE(f.U32(at + 4), page4);
    QCOMPARE(f.U32(at + 8), 4u);
    QCOMPARE(f.U32(at + 24), 2u); // no section word: body
    QCOMPARE(f.U32(at + 28), 3u);
    // Learning computer, a pair: the pages of the reference differ.
    QCOMPARE(f.U32(at + 44), 0x8u);
    QCOMPARE(f.U32(at + 52), 0xFFFFFFFFu);
    QCOMPARE(f.U32(at + 56), 0xFFFFFFFFu);

    const quint32 first = at + 64;
    QCOMPARE(f.Bytes(first, 4), QByteArray("rect"));
    // Word +48 numbers the shapes of one outline from 0 and +52 is the outline's number. Both
    // records belong to outline 1, so +48 alone tells them apart.
    QCOMPARE(f.U32(first + 48), 0u);
    QCOMPARE(f.U32(first + 52), 1u);
    QCOMPARE(f.U32(first + 128 + 48), 1u);
    QCOMPARE(f.U32(first + 128 + 52), 1u);
    // An outline without a script row keeps a zero slot.
    QCOMPARE(f.Bytes(first + 256, 128), QByteArray(128, '\0'));

    const quint32 at5 = pageSlot(f, 1);
    // A page without an outline file still gets a slot and an entry, made of the 64-byte head
    // alone.
    QCOMPARE(f.U32(at5 + 4), 64u);
    QCOMPARE(f.U32(at5 + 8), 5u);
    QCOMPARE(f.U32(at5 + 28), 0u);
    QVERIFY(f.report.Has(QStringLiteral("第 5 页没有勾勒数据!"), -2));
    // No row here has the "game" word, which is what puts an entry into the map.
    QVERIFY(f.ctx->gameMap.isEmpty());
}

void TestPagesBlock::outlineRecordFields_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("value");
    // Record 0 is outline 1 (row 3 and its continuation row 4), record 1
    // outline 2 (row 5), record 2 outline 3 (row 6). Counts before row 3: one text, one voice
    // (after the reserved record 0), one picture, one video and one special-data row.
    QTest::newRow("text kinds") << 0 << 36 << 0x80050u;
    // Bit 0x200 of this word is the video bit; the page head's summary is taken without it.
    QTest::newRow("values, group and video") << 0 << 40 << 0x254u;
    // Row 3 takes two voice records and row 4, a text without voice, takes one, which makes 3. The
    // total stands in the high half and the low half.
    QTest::newRow("voices in both halves") << 0 << 44 << 0x00030003u;
    QTest::newRow("outline number") << 0 << 52 << 1u;
    QTest::newRow("text rows in both halves") << 0 << 56 << 0x00020002u;
    QTest::newRow("page behind the keyword") << 0 << 60 << 12u;
    // pic0.png of row 1 is picture 0, so the block's own pictures start with record 1 behind the
    // 20-byte head.
    QTest::newRow("first picture") << 0 << 64 << kImage + 20 + 32;
    QTest::newRow("first text") << 0 << 68 << kText + 16 + 32;
    QTest::newRow("pictures of the block") << 0 << 72 << 3u;
    QTest::newRow("first voice") << 0 << 76 << kVoice + 20 + 2 * 32;
    QTest::newRow("module of the row") << 0 << 80 << 5u;
    QTest::newRow("unit of the row") << 0 << 84 << 6u;
    QTest::newRow("lesson of the row") << 0 << 88 << 7u;
    QTest::newRow("answer gesture") << 0 << 92 << 1u;
    QTest::newRow("link picture") << 0 << 96 << kImage + 20 + 32;
    QTest::newRow("video records") << 0 << 104 << kVideo + 2 * 32;
    // Row 1 owns special-data entry 0. The entry of outline 1 comes from its continuation row,
    // since row 3 has no special data.
    QTest::newRow("special-data entry") << 0 << 112 << kSpecial + 20 + 32;
    QTest::newRow("member of a group") << 1 << 40 << 0x80004u;
    QTest::newRow("no picture") << 1 << 64 << 0u;
    QTest::newRow("its text") << 1 << 68 << kText + 16 + 3 * 32;
    // Ids 2 and 3 belong to row 3 and id 4 to row 4, so row 5 gets voice 5 although it names no
    // voice.
    QTest::newRow("its voice") << 1 << 76 << kVoice + 20 + 5 * 32;
    // Row 5 has no lesson code and takes the one of row 3 above it, m5, not the m1 of the page
    // row.
    QTest::newRow("lesson code above") << 1 << 80 << 5u;
    QTest::newRow("no gesture") << 1 << 92 << 0xFFFFFFFFu;
    QTest::newRow("no link") << 1 << 96 << 0xFFFFFFFFu;
    QTest::newRow("no videos") << 1 << 104 << 0u;
    QTest::newRow("no special data") << 1 << 112 << 0xFFFFFFFFu;
    // Outline 3 has special data: its own fields give way to the "kok" row's.
    QTest::newRow("special-data flags") << 2 << 60 << 0x1u;
    QTest::newRow("its special-data entry") << 2 << 112 << kSpecial + 20 + 2 * 32;
    QTest::newRow("kok voice") << 2 << 76 << kVoice + 20 + 6 * 32;
    // Its row has one voice record: the record behind it is no voice of the
    // song's, so it names no second one.
    QTest::newRow("kok second voice") << 2 << 92 << 0xFFFFFFFFu;
}

void TestPagesBlock::outlineRecordFields()
{
    QFETCH(int, record);
    QFETCH(int, offset);
    QFETCH(quint32, value);
    // The whole book is built again for each data row, which then checks its one field; the checks
    // below on head, groups and game map repeat with it.
    BlockFixture f;
    setUpBook(f, 2, 1);
    f.SetRows({
        { "sys", "", "", "", "sysvoice" },
        { "9", "", "before", "", "b1", "v0.mp4", "pic0.png", "attr=art;ma=1" },
        { "page", "", "", "p4,m1u2l3,cross" },
        { "1", "", "hello", "wod,sen,tag,page12,gesture,circletag,link,group(1,2),m5u6l7", "a,b",
            "clip.mp4", "pic1.png;pic2.png" },
        { "", "", "more", "", "", "", "pic3.png", "attr=color;ma=2" },
        { "2", "", "two", "game" },
        { "3", "", "sing", "spd", "k1", "", "", "attr=kok" },
    });
    putPage(f, 4, { outline(1, RightSide), outline(2, LeftSide, 3, 4), outline(3) });
    QVERIFY(WritePagesBlock(*f.ctx));

    const quint32 at = kPages + 20;
    const quint32 slot = at + 64 + 128 * record;
    // Outline records follow the 64-byte page head in the order of the outline file, 128 bytes
    // each, which is why the record index can stand for the outline.
    QCOMPARE(f.U32(slot + offset), value);

    // The head: lesson code and flags of the page row, the value words
    // before the video bit, the text kinds.
    QCOMPARE(f.U32(at + 12), 1u);
    QCOMPARE(f.U32(at + 16), 2u);
    QCOMPARE(f.U32(at + 20), 3u);
    QCOMPARE(f.U32(at + 44), 0x4u | 0x1u);
    // Outline 1 gives 0x54 once its video bit is taken away, and outline 2 adds 0x80004. A summary
    // made after the video bit was set would hold 0x200 as well.
    QCOMPARE(f.U32(at + 32), 0x480054u);
    QCOMPARE(f.U32(at + 48), 0x80050u);
    // Learning-computer shapes are the drawn ones; the grid origin is kept.
    QCOMPARE(f.Bytes(slot + 4, 32), shapeBytes(outline(1).geo));
    // The origin stays 40 and 50 because this book has no black borders.
    QCOMPARE(f.U16(at + 64 + 100), quint16(40));
    QCOMPARE(f.U16(at + 64 + 102), quint16(50));
    QCOMPARE(f.U16(at + 64 + 108), quint16(1));
    QCOMPARE(f.U16(at + 64 + 110), quint16(1));
    // group(1,2) stands on row 3 alone, yet the records of both outlines carry group number 1.
    QCOMPARE(f.U16(at + 64 + 116), quint16(1));
    QCOMPARE(f.U16(at + 64 + 128 + 116), quint16(1));
    QCOMPARE(f.Bytes(at + 64 + 118, 10), QByteArray(10, '\0'));

    // The map key is built from title, page and outline number with its sub number, here "2.0",
    // and the value is the row's text. Both are cp936 bytes, so a lookup with UTF-8 bytes would
    // not find the entry.
    QCOMPARE(f.ctx->gameMap.size(), 1);
    QCOMPARE(f.ctx->gameMap.value(cp936::encode(QStringLiteral("书名_4_2.0"))),
        cp936::encode(QStringLiteral("two")));
}

void TestPagesBlock::regionOfTwoShapesAndGroups()
{
    BlockFixture f;
    setUpBook(f, 2, 1);
    f.SetRows({
        { "page", "", "", "p4" },
        { "1", "", "one", "group(1)" },
        { "3", "", "three", "group(3)" },
    });
    OutlineRecord second = outline(1);
    second.geo.nType = ShapeEllipse;
    putPage(f, 4, { outline(1), second, outline(3) });
    QVERIFY(WritePagesBlock(*f.ctx));

    const quint32 first = kPages + 20 + 64;
    QCOMPARE(f.U32(kPages + 20 + 28), 3u);
    // Both shapes of the region carry the same data; the second counts up.
    QCOMPARE(f.Bytes(first + 36, 12), f.Bytes(first + 128 + 36, 12));
    // Compares the rest of the record while leaving out +48, the one word behind the geometry that
    // has to differ between two shapes of an outline.
    QCOMPARE(f.Bytes(first + 52, 76), f.Bytes(first + 128 + 52, 76));
    QCOMPARE(f.U32(first + 48), 0u);
    QCOMPARE(f.U32(first + 128 + 48), 1u);
    QCOMPARE(f.I16(first + 128 + 4), qint16(ShapeEllipse));
    // The group of outline 1 was taken once: outline 3's group is number 2.
    QCOMPARE(f.U16(first + 116), quint16(1));
    QCOMPARE(f.U16(first + 128 + 116), quint16(1));
    // Groups are numbered in the order they are met, not by the outline named in the brackets:
    // group(3) is number 2. Counting per shape instead of per outline would have made it 3.
    QCOMPARE(f.U16(first + 256 + 116), quint16(2));
    QCOMPARE(f.U32(first + 256 + 40), 0x4u);
}

void TestPagesBlock::covers_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("totalPages");
    QTest::addColumn<QStringList>("slotKinds");
    QTest::addColumn<QList<int>>("slotPages");
    // In both rows the back cover's page word equals the number of slots, 4 and 3. The first book
    // holds two pages besides its covers; in the second the total of 3 includes the back cover.
    QTest::newRow("learning computer: both covers")
        << 2 << 2 << QStringList { "covr", "page", "page", "covr" } << QList<int> { 0, 4, 5, 4 };
    QTest::newRow("point-read machine: back cover only")
        << 3 << 3 << QStringList { "page", "page", "covr" } << QList<int> { 4, 5, 3 };
}

void TestPagesBlock::covers()
{
    QFETCH(int, device);
    QFETCH(int, totalPages);
    QFETCH(QStringList, slotKinds);
    QFETCH(QList<int>, slotPages);
    BlockFixture f;
    setUpBook(f, device, totalPages);
    f.Put("picture/封面.jpg", "x");
    f.Put("picture/封底.jpg", "x");
    f.positions.bFrontCover = 1;
    f.positions.bBackCover = 1;
    // The page_start row names page 4, which the learning computer's back cover also has as its
    // number. That clash is what the checks on +56 are about.
    f.SetRows({
        { "page", "", "", "p4-p5" },
        { "page_start", "", "", "p4" },
        { "", "", "welcome" },
    });
    putPage(f, 4, {});
    putPage(f, 5, {});
    // The page-detail block lies before the pages block.
    const quint32 detailAt = f.file.End();
    // Has to run before the pages block, because the page entries store addresses of page-detail
    // entries.
    QVERIFY(WritePageDetailBlock(*f.ctx));
    QCOMPARE(f.positions.lPageDetail, detailAt);
    // The detail block has pushed the end of the file past kPages, so this test counts from the
    // real start of the block.
    const quint32 start = f.file.End();

    std::uint32_t length = 0;
    QVERIFY(WritePagesBlock(*f.ctx, nullptr, &length));
    QCOMPARE(f.U32(start + 12), quint32(slotKinds.size()));
    // Running offset of the next entry. With four slots it begins at 16 + 16 = 32 and goes on to
    // 96, 160 and 224; the block ends at 288.
    quint32 expected = 16 + 4 * quint32(slotKinds.size());
    for (int slot = 0; slot < slotKinds.size(); ++slot) {
        const quint32 at = f.U32(start + 16 + 4 * slot);
        QCOMPARE(at, start + expected);
        QCOMPARE(QString::fromLatin1(f.Bytes(at, 4)), slotKinds.at(slot));
        QCOMPARE(int(f.U32(at + 8)), slotPages.at(slot));
        QCOMPARE(f.U32(at + 4), 64u);
        expected += 64;
        // A front cover can stand in slot 0 alone, and the point-read machine has none, so a cover
        // in a later slot is the back cover.
        const bool front = slotKinds.at(slot) == u"covr" && slot == 0;
        const bool back = slotKinds.at(slot) == u"covr" && slot > 0;
        if (front) {
            QCOMPARE(f.U32(at + 24), 8u);
            QCOMPARE(f.U32(at + 56), 0xFFFFFFFFu); // no page_start row names page 0
            QCOMPARE(f.Bytes(at + 12, 12), QByteArray(12, '\0'));
            QCOMPARE(f.Bytes(at + 28, 28), QByteArray(28, '\0'));
        } else if (back) {
            QCOMPARE(f.U32(at + 24), 32u);
            // The back cover marks its unused words in two ways, some as 0 and others as
            // 0xFFFFFFFF, whereas the unused words of the front cover are 0 except for +56.
            for (int offset : { 28, 32, 44, 48 })
                QCOMPARE(f.U32(at + offset), 0u);
            for (int offset : { 12, 16, 20, 36, 40, 52, 60 })
                QCOMPARE(f.U32(at + offset), 0xFFFFFFFFu);
            // The lookup goes by number: back cover 4 of the learning computer gets the entry of
            // page 4, while back cover 3 of the point-read machine finds no row and gets
            // 0xFFFFFFFF.
            const quint32 named = slotPages.at(slot) == 4 ? detailAt : 0xFFFFFFFFu;
            QCOMPARE(f.U32(at + 56), named);
        } else {
            const quint32 named = slotPages.at(slot) == 4 ? detailAt : 0xFFFFFFFFu;
            QCOMPARE(f.U32(at + 56), named);
        }
    }
    QCOMPARE(length, expected);
    QCOMPARE(f.file.End(), start + expected);
}

void TestPagesBlock::pointReadShapesInCells()
{
    BlockFixture f;
    setUpBook(f, 3, 1);
    // A page grid of 25 columns and 70 rows against the standard 27 × 72.
    QVERIFY(WriteGridSetting(GridIniPath(f.folder), 4, PageGridSetting { 500, 900, 25, 70 }));
    f.SetRows({
        { "page", "", "", "p4" },
        { "1", "", "left" },
        { "2", "", "right" },
        { "3.1", "", "sub" },
    });
    // The three outlines have the same drawn geometry, so differences in the result come from the
    // side and from the sub number.
    putPage(f, 4,
        { outline(1, LeftSide, 20, 30), outline(2, RightSide, 20, 30),
            outline(key(3, 1), LeftSide, 20, 30) });
    QVERIFY(WritePagesBlock(*f.ctx));

    const quint32 first = kPages + 20 + 64;
    // Reads 14 signed 16-bit values from +4: the type, the four edges of the box, two points as x
    // and y, and five values that are 0 here.
    const auto shape = [&](int record) {
        QList<int> values;
        for (int i = 0; i < 14; ++i)
            values << f.I16(first + 128 * record + 4 + 2 * i);
        return values;
    };
    // Cells (3, 12)-(10, 26); a left page's outline moves 2 columns right
    // and 2 rows down, a right page's only 2 rows down.
    QCOMPARE(shape(0), (QList<int> { 0, 5, 14, 12, 28, 5, 14, 12, 28, 0, 0, 0, 0, 0 }));
    // The grid lacks 2 of 27 columns and 2 of 72 rows. From cells (3, 12)-(10, 26) the left
    // outline becomes (5, 14)-(12, 28), the right one (3, 14)-(10, 28).
    QCOMPARE(shape(1), (QList<int> { 0, 3, 14, 10, 28, 3, 14, 10, 28, 0, 0, 0, 0, 0 }));
    // A sub-outline: cells in the box, millimetres (21, 43)-(70, 93)
    // shifted by 12 and 7 mm in the points.
    QCOMPARE(shape(2), (QList<int> { 0, 5, 14, 12, 28, 33, 50, 82, 100, 0, 0, 0, 0, 0 }));
    // The grid origin is written as drawn; the shift applies to the shape alone.
    QCOMPARE(f.U16(first + 100), quint16(20));
    QCOMPARE(f.U16(first + 102), quint16(30));
    // Point-read machine, single page reference.
    QCOMPARE(f.U32(kPages + 20 + 44), 0x1u);
}

void TestPagesBlock::shapesOnlyARectangleFits_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("warning");
    // The ending is shared by the warnings; what varies is the name of the shape. An empty string
    // in the table means that no warning may appear.
    const QString tail
        = QStringLiteral("，点读机只按其前两个点取矩形网格区域，点读范围会变小，请改画为矩形");
    QTest::newRow("rectangle") << 3 << int(ShapeRectangle) << QString();
    QTest::newRow("triangle") << 3 << int(ShapeTriangle)
                              << QStringLiteral("警告:第 4 页勾勒号 2 是三角形") + tail;
    QTest::newRow("ellipse") << 3 << int(ShapeEllipse)
                             << QStringLiteral("警告:第 4 页勾勒号 2 是椭圆") + tail;
    QTest::newRow("polygon") << 3 << int(ShapePolygon)
                             << QStringLiteral("警告:第 4 页勾勒号 2 是多边形") + tail;
    // The learning computer keeps the shape in pixels.
    QTest::newRow("learning computer") << 2 << int(ShapeEllipse) << QString();
}

// The device's cell box comes from a shape's first two points: any shape
// but a rectangle is written so, and the author is told which outline to
// redraw, once.
void TestPagesBlock::shapesOnlyARectangleFits()
{
    QFETCH(int, device);
    QFETCH(int, type);
    QFETCH(QString, warning);
    BlockFixture f;
    setUpBook(f, device, 1);
    f.SetRows({ { "page", "", "", "p4" }, { "1", "", "box" }, { "2", "", "shape" } });
    // Outline 1 stays a rectangle and serves as the yardstick, since both outlines have the same
    // coordinates.
    OutlineRecord shaped = outline(2);
    shaped.geo.nType = qint16(type);
    // A region of two shapes: one warning for the outline.
    putPage(f, 4, { outline(1), shaped, shaped });
    QVERIFY(WritePagesBlock(*f.ctx));

    // The comparison below starts at +6 to skip the type word at +4, and its 16 bytes cover the
    // box and the first two points.
    const quint32 first = kPages + 20 + 64;
    // The bytes are those of a rectangle over the same two points.
    QCOMPARE(f.Bytes(first + 128 + 6, 16), f.Bytes(first + 6, 16));
    // The full list is collected and compared as a whole, so a second warning for the second shape
    // of outline 2 would fail the test just as a missing one would.
    QStringList warnings;
    for (const auto &line : std::as_const(f.report.lines)) {
        if (line.first.contains(u"改画为矩形")) {
            QCOMPARE(line.second, -1);
            warnings << line.first;
        }
    }
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList { warning });
}

void TestPagesBlock::blackBorders_data()
{
    // Page 4 is a left page and takes the left edge, 40 + 5 = 45; page 5 takes the right edge, 40
    // + 9 = 49. In layout 0 both count as right pages, so page 4 becomes 49 as well. An edge of 0
    // leaves 40.
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("leftEdge");
    QTest::addColumn<int>("rightEdge");
    QTest::addColumn<int>("page4");
    QTest::addColumn<int>("page5");
    QTest::newRow("left page, right page") << 1 << 5 << 9 << 45 << 49;
    QTest::newRow("landscape pages are right pages") << 0 << 5 << 9 << 49 << 49;
    QTest::newRow("no left border") << 1 << 0 << 9 << 40 << 49;
    QTest::newRow("no borders") << 1 << 0 << 0 << 40 << 40;
}

void TestPagesBlock::blackBorders()
{
    QFETCH(int, layout);
    QFETCH(int, leftEdge);
    QFETCH(int, rightEdge);
    QFETCH(int, page4);
    QFETCH(int, page5);
    BlockFixture f;
    setUpBook(f, 2, 2, leftEdge, rightEdge);
    // setUpBook sets layout 1, so the value under test has to be set after it.
    f.snapshot.bookInfo.nLayout = layout;
    f.SetRows({ { "page", "", "", "p4-p5" }, { "1", "", "a" }, { "2", "", "b" } });
    putPage(f, 4, { outline(1) });
    putPage(f, 5, { outline(2) });
    QVERIFY(WritePagesBlock(*f.ctx));
    // Field +100 of the first outline record, behind the 64-byte page head, is the left grid
    // origin with the border added.
    QCOMPARE(int(f.U16(pageSlot(f, 0) + 64 + 100)), page4);
    QCOMPARE(int(f.U16(pageSlot(f, 1) + 64 + 100)), page5);
}

void TestPagesBlock::pageWithoutSectionOrOutlines()
{
    BlockFixture f;
    setUpBook(f, 3, 2);
    f.SetRows({ { "page", "", "", "p4" }, { "1", "", "a" } });
    putPage(f, 4, { outline(1) });
    putPage(f, 5, { outline(1) });
    QVERIFY(WritePagesBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("第 5 页的页属性为空,注意!!!"), -2));
    const quint32 at5 = pageSlot(f, 1);
    // Page 5 falls back to the same value as a body page, although no section describes it.
    QCOMPARE(f.U32(at5 + 24), 2u);
    QCOMPARE(f.U32(at5 + 28), 1u);
    QCOMPARE(f.U32(at5 + 44), 0x2u);
    // The outline is counted and keeps its 128 bytes, but without a section no row can fill them.
    // The block still ends behind this empty record.
    QCOMPARE(f.Bytes(at5 + 64, 128), QByteArray(128, '\0'));
    QCOMPARE(f.file.End(), at5 + 64 + 128);
}

void TestPagesBlock::scriptWithoutPages_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("covers");
    QTest::newRow("point-read machine") << 3 << false;
    QTest::newRow("learning computer") << 2 << false;
    QTest::newRow("learning computer with covers") << 2 << true;
}

// A script without a "page" row names no page: the log says so once, in
// words, and neither the log nor the status names a page by a number, since
// no page has one; a page is known by its place in the book.
void TestPagesBlock::scriptWithoutPages()
{
    QFETCH(int, device);
    QFETCH(bool, covers);
    BlockFixture f;
    setUpBook(f, device, 2);
    if (covers) {
        f.Put("picture/封面.jpg", "x");
        f.Put("picture/封底.jpg", "x");
        f.positions.bFrontCover = 1;
        f.positions.bBackCover = 1;
    }
    f.SetRows({ { "1", "", "one", "en", "one" }, { "2", "", "two" } });
    putPage(f, 1, { outline(1), outline(2) });
    putPage(f, 2, { outline(1) });
    QStringList texts;
    // Status texts and log lines end up in one list, so the check for page numbers covers both.
    f.report.onStatus = [&](const QString &text) { texts << text; };
    QVERIFY(WritePagesBlock(*f.ctx));

    const QString told = QStringLiteral(
        "脚本中没有页(page)行，书本没有页属性，各页的勾勒区和测验没有写入书本，注意!!!");
    QStringList logged;
    for (const auto &[text, step] : std::as_const(f.report.lines)) {
        logged << text;
        texts << text;
    }
    // Matches a numbered page such as "第 4 页" and any number of six or more digits, which would be
    // a placeholder number leaking into a message. "第 1 个页面" passes, because 个 stands between the
    // number and 页.
    static const QRegularExpression numbered(QStringLiteral("第\\s*-?\\d+\\s*页|-?\\d{6,}"));
    for (const QString &text : std::as_const(texts))
        QVERIFY2(!numbered.match(text).hasMatch(), qPrintable(text));
    // The total is checked besides the step, since the message must not come once per page of this
    // two-page book.
    QCOMPARE(logged.count(told), 1);
    QVERIFY(f.report.Has(told, -2));
    QVERIFY(texts.contains(QStringLiteral("正在保存书本第 1 个页面的数据")));
    QVERIFY(texts.contains(QStringLiteral("正在保存书本第 2 个页面的数据")));
}

void TestPagesBlock::course4HasNoOutlineRecords()
{
    BlockFixture f;
    setUpBook(f, 3, 1);
    f.snapshot.bookInfo.nCourse = 4;
    f.SetRows({ { "page", "", "", "p4" }, { "1", "", "a" } });
    putPage(f, 4, { outline(1) });
    std::uint32_t length = 0;
    QVERIFY(WritePagesBlock(*f.ctx, nullptr, &length));
    // Head 16, one index entry 4 and one page head 64, 84 bytes in all: the outline file and its
    // row exist, but course 4 gives them no record.
    QCOMPARE(length, 16u + 4 + 64);
    QCOMPARE(f.U32(kPages + 20 + 4), 64u);
    QCOMPARE(f.U32(kPages + 20 + 28), 0u);
}

void TestPagesBlock::stopAndFailure()
{
    {
        BlockFixture f;
        setUpBook(f, 3, 1);
        f.SetRows({ { "page", "", "", "p4" }, { "1", "", "a" } });
        putPage(f, 4, { outline(1) });
        // A stop makes the writer return false like a failure does, but it logs no line of step
        // -2; that is how the two outcomes can be told apart.
        f.stop = true;
        QVERIFY(!WritePagesBlock(*f.ctx));
        QCOMPARE(f.report.Count(-2), 0);
    }
    {
        BlockFixture f;
        setUpBook(f, 3, 1);
        f.SetRows({ { "page", "", "", "p4" }, { "1", "", "a" } });
        // Closed after the set-up, so the first write of the block fails. One error line is
        // expected, not one per write that follows.
        f.file.Close();
        QVERIFY(!WritePagesBlock(*f.ctx));
        QCOMPARE(f.report.Count(-2), 1);
    }
}

void TestPagesBlock::scriptPagesOutsideTheBook_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("totalPages");
    // The rows of the pages in the book, then those of the pages left out.
    QTest::addColumn<QList<QStringList>>("inBook");
    QTest::addColumn<QList<QStringList>>("leftOut");
    QTest::addColumn<QStringList>("told");

    // Two rows per section, so mid(0, 4) is the first two pages and mid(4) the third one with its
    // "apdx" word.
    const QList<QStringList> threePages = {
        { "page", "", "", "p1" },
        { "1", "", "one" },
        { "page", "", "", "p2" },
        { "1", "", "two" },
        { "page", "", "", "p3,apdx" },
        { "1", "", "three" },
    };
    QTest::newRow("a page beyond the last") << 3 << 3 << threePages
                                            << QList<QStringList> {
                                                   { "page", "", "", "p4" },
                                                   { "1", "c0", "four", "en", "four" },
                                               } << QStringList { "p4" };
    QTest::newRow("every page in the book")
        << 3 << 3 << threePages << QList<QStringList> {} << QStringList {};
    // One page of the pair lies in the book and the other does not: the section counts as outside
    // and is named as the script spells it, capital P included.
    QTest::newRow("a spread half beyond")
        << 3 << 3 << threePages
        << QList<QStringList> { { "page", "", "", "P3-p4" }, { "1", "", "x" } }
        << QStringList { "P3-p4" };
    // The quiz section p3-p3 means the same page as p3, which is already reported in the page
    // section's spelling, so p5-p5 is the one quiz section to add a name.
    QTest::newRow("page and quiz sections of one page, told once")
        << 3 << 2 << threePages.mid(0, 4)
        << QList<QStringList> {
               { "page", "", "", "p3" },
               { "1", "", "x" },
               { "quiz", "", "", "p3-p3" },
               { "1", "", "?" },
               { "quiz", "", "", "p5-p5" },
           }
        << QStringList { "p3", "p5-p5" };
    // "p*1" lies before page 1 and counts as outside like a page beyond the last. The name in the
    // log leaves out the word "pref".
    QTest::newRow("front matter before the first page")
        << 3 << 3 << threePages
        << QList<QStringList> { { "page", "", "", "pref, p*1" }, { "1", "", "x" } }
        << QStringList { "p*1" };
    QTest::newRow("learning computer")
        << 2 << 2 << threePages.mid(0, 4) << threePages.mid(4) << QStringList { "p3" };
}

// A section of a page the book does not hold is named in the log as a
// warning, once per page, with the book's page count; the block stays as
// the pages in the book make it.
void TestPagesBlock::scriptPagesOutsideTheBook()
{
    QFETCH(int, device);
    QFETCH(int, totalPages);
    QFETCH(QList<QStringList>, inBook);
    QFETCH(QList<QStringList>, leftOut);
    QFETCH(QStringList, told);

    // Indexed by the loop's bool: 0 is the block of the script without the extra sections, 1 the
    // block with them.
    QByteArray blocks[2];
    for (const bool withLeftOut : { false, true }) {
        BlockFixture f;
        setUpBook(f, device, totalPages);
        // The extra rows go to the end. In front they would shift the text and voice ids of the
        // other rows, and the two blocks could not be equal.
        f.SetRows(withLeftOut ? inBook + leftOut : inBook);
        // Pictures and outlines exist for five pages in both runs, so it is the page count of the
        // book that leaves pages out, not a missing file.
        for (int page = 1; page <= 5; ++page)
            putPage(f, page, { outline(1) });
        std::uint32_t length = 0;
        QVERIFY(WritePagesBlock(*f.ctx, nullptr, &length));
        blocks[withLeftOut] = f.Bytes(kPages, length);

        QStringList named;
        // Captures the page as named in the script, the page count and the range in brackets.
        // Lines that do not match belong to other messages and are passed over.
        static const QRegularExpression warning(
            QStringLiteral("^警告:脚本中的页 (.+) 超出书本总页数 (\\d+)\\((.*)\\)，"));
        for (const auto &[text, step] : std::as_const(f.report.lines)) {
            const QRegularExpressionMatch match = warning.match(text);
            if (!match.hasMatch())
                continue;
            QCOMPARE(step, -1);
            QCOMPARE(match.captured(2).toInt(), totalPages);
            QCOMPARE(match.captured(3), QStringLiteral("书本的页为 p1 至 p%1").arg(totalPages));
            named << match.captured(1);
        }
        // The comparison covers order and number, so a page reported twice fails, as does any
        // warning in the run without extra sections.
        QCOMPARE(named, withLeftOut ? told : QStringList());
    }
    // Byte equality includes the length and the absolute positions, which agree because both
    // blocks start at kPages.
    QCOMPARE(blocks[1], blocks[0]);
}

// The member function defined after this point is still a test slot, since its declaration stands
// in the class above.
QTEST_GUILESS_MAIN(TestPagesBlock)
#include "tst_pagesblock.moc"

// An outline whose lesson the converted tutoring rows hold is flagged; one
// of another lesson, and any outline without tutoring rows, is not.
void TestPagesBlock::tutoringLessonFlag()
{
    // Both runs convert the tutoring rows into the script and differ in ctx->tutor alone, so a
    // difference in the flag can come from nothing else.
    for (const bool withTutor : { true, false }) {
        BlockFixture f;
        setUpBook(f, 2, 1);
        f.SetRows({
            { "page", "", "", "p4" },
            { "1", "", "one", "m1u2l3" },
            { "2", "", "two" },
            { "3", "", "three", "m1u2l4" },
        });
        putPage(f, 4, { outline(1), outline(2), outline(3) });
        CTutorList tutor;
        fillTutor(tutor, { "&&&&一|||m1,u2,l3", "|旁白|内容" });
        // Works on the script, so SetRows has to come first; the list must stay alive until the
        // writer has run, because the context holds a pointer to it.
        tutor.ConvertToScript(*f.script);
        if (withTutor)
            f.ctx->tutor = &tutor;
        QVERIFY(WritePagesBlock(*f.ctx));
        const quint32 first = kPages + 20 + 64;
        const auto flagged = [&](int record) {
            // Bit 0x10000000 of the value word at +40 is the tutoring bit.
            return (f.U32(first + 128 * quint32(record) + 40) & 0x10000000u) != 0;
        };
        // Outline 1 has the lesson m1, u2, l3 of the tutoring list. Outline 3 differs in the
        // lesson alone, l4, which is enough to leave it unflagged.
        QCOMPARE(flagged(0), withTutor);
        QCOMPARE(flagged(1), withTutor); // the lesson code above it
        QVERIFY(!flagged(2));
        // The page's summary word is taken before the tutoring bit.
        QCOMPARE(f.U32(kPages + 20 + 32) & 0x10000000u, 0u);
    }
}
