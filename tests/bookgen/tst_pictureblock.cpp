/*
 * Runs WritePictureBlock on a BlockFixture and reads the resulting bytes back. A test fills the
 * rows, may pad the file so that the block starts past offset zero, calls the writer, then
 * compares the stored positions, the file and the report lines. The layout checked is a 20-byte
 * header, a 32-byte record for each picture item, and the picture data behind the last record.
 * Rows and padding have to be in place before the call, because the block begins where the file
 * ends at that moment.
 */
#include "bookgen/mediascratch.h"
#include "bookgen/pictureblock.h"
#include "bookgen/recordids.h"

#include "helper_blockfixture.h"
#include "helper_nonfiles.h"

#include <QDir>
#include <QTest>

class TestPictureBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutPictures();
    void recordsAndData();
    void pictureThatIsNoFile();
    void stopLeavesNoScratchFile();
    void failedWriteFails();
};

void TestPictureBlock::withoutPictures()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "text" } });
    f.Pad(32);
    // Without pictures the block is its header alone: it starts at 32, its size field at 40 holds
    // 20, its count at 44 is zero, and the file ends at 32 + 20 = 52.
    QVERIFY(WritePictureBlock(*f.ctx, 9));
    QCOMPARE(f.positions.lImage, 32u);
    QCOMPARE(f.positions.lImageLen, 20u);
    QCOMPARE(f.Bytes(36, 4), QByteArray("img\0", 4));
    QCOMPARE(f.U32(40), 20u);
    QCOMPARE(f.U32(44), 0u);
    QCOMPARE(f.U32(48), 0u);
    QVERIFY(f.ChecksumHolds(32, 5));
    QCOMPARE(f.file.End(), 52u);
    QVERIFY(f.report.Has("完成图片块保存!", 9));
}

void TestPictureBlock::recordsAndData()
{
    BlockFixture f;
    const QString png = f.PutImage("image/a.png", 3, 2, "PNG");
    QFile pngFile(png);
    QVERIFY(pngFile.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = pngFile.readAll();
    f.Put("image/b.gif", "GIF89a....");
    f.SetRows({
        { "page", "", "", "p1", "", "", "c.png" }, // section rows have pictures too
        { "1", "", "", "st", "", "", "a.png;b.gif", "pos=(10,20;30,40)" },
        { "2", "", "", "", "", "", "A.PNG" }, // the same file, found without regard to case
        { "3", "", "", "", "", "", "../a.png" },
    });
    f.Pad(300);
    ScriptRecordIds ids;
    QVERIFY(WritePictureBlock(*f.ctx, 9, &ids));

    const quint32 count = 5;
    // Items without usable data still take a record, so the data starts at 300 + 20 + 5 * 32 =
    // 480. Offsets in the records count from the start of the file, not of the block.
    const quint32 data = 300 + 20 + 32 * count;
    // The PNG is counted once although two records point at it; the 10 is the length of b.gif.
    const quint32 size = 20 + 32 * count + quint32(pngBytes.size()) + 10;
    QCOMPARE(f.positions.lImage, 300u);
    QCOMPARE(f.U32(308), size);
    QCOMPARE(f.U32(312), count);
    QVERIFY(f.ChecksumHolds(300, 5));
    QCOMPARE(f.positions.lImageLen, size);
    QCOMPARE(f.file.End(), 300 + size);

    auto record = [&](int id) { return f.Bytes(300 + 20 + 32 * id, 32); };
    auto at = [](int id) { return 300 + 20 + 32 * id; };
    // A missing picture: no data, and the ids of later pictures stay.
    QCOMPARE(f.U32(at(0)), 0xFFFFFFFFu);
    QCOMPARE(f.U32(at(0) + 4), 0u);
    QCOMPARE(record(0).mid(8), QByteArray(24, '\0'));
    QVERIFY(f.report.Has("图片文件: c.png 不存在,第 1 个图片索引,行号: 0 ", -2));

    QCOMPARE(f.U32(at(1)), data);
    QCOMPARE(f.U32(at(1) + 4), quint32(pngBytes.size()));
    QCOMPARE(f.Bytes(at(1) + 8, 4), QByteArray("png\0", 4));
    // The picture is made with 3 and 2, unequal on purpose here: the record holds the 2 first, so
    // swapped fields would show.
    QCOMPARE(f.I16(at(1) + 12), qint16(2));
    QCOMPARE(f.I16(at(1) + 14), qint16(3));
    QCOMPARE(f.U32(at(1) + 16), 0x1u);
    QCOMPARE(f.I16(at(1) + 20), qint16(10));
    QCOMPARE(f.I16(at(1) + 22), qint16(20));

    // The size reader takes no GIF; the second item takes the second "pos".
    QCOMPARE(f.U32(at(2)), data + quint32(pngBytes.size()));
    QCOMPARE(f.U32(at(2) + 4), 10u);
    QCOMPARE(f.Bytes(at(2) + 8, 4), QByteArray("gif\0", 4));
    QCOMPARE(f.U32(at(2) + 12), 0u);
    QCOMPARE(f.I16(at(2) + 20), qint16(30));
    QCOMPARE(f.I16(at(2) + 22), qint16(40));

    // Stored once: the second row's record is the first one's.
    QCOMPARE(record(3), record(1));

    QCOMPARE(f.U32(at(4)), 0xFFFFFFFFu);
    QVERIFY(f.report.Has(OutsideFolderMessage("../a.png"), -2));

    QCOMPARE(f.Bytes(data, pngBytes.size()), pngBytes);
    QCOMPARE(f.Bytes(data + pngBytes.size(), 10), QByteArray("GIF89a...."));
    // One entry for each row, the id of its first picture: the second row holds ids 1 and 2, so
    // the third starts at 3.
    QCOMPARE(ids.pictureId, (std::vector<int> { 0, 1, 3, 4 }));
    QCOMPARE(f.script->CountItemsBefore(SCRIPT_COL_PICTURE, 2), 3);
    QVERIFY(!f.TmpHolds("Temp.~"));
}

// A named pipe at a picture's name is never opened and stays; the picture is
// stored without data, and the line that says so names what is there. The
// picture beside it is stored.
void TestPictureBlock::pictureThatIsNoFile()
{
    BlockFixture f;
    const QString pipe = f.folder + "image/a.png";
    const QString single = f.folder + "image/c.png";
    QVERIFY(QDir().mkpath(f.folder + "image") && MakeNonFile(NonFile::Fifo, pipe)
        && MakeNonFile(NonFile::Fifo, single));
    f.Put("image/b.gif", "GIF89a....");
    f.SetRows({ { "1", "", "", "", "", "", "a.png;b.gif" }, { "2", "", "", "", "", "", "c.png" } });
    QVERIFY(WritePictureBlock(*f.ctx, 9));
    // Nothing was padded, so the block starts at zero and the data at 20 + 96 = 116. The GIF gets
    // that very offset, which shows that the pipe before it added no bytes.
    const quint32 data = 20 + 32 * 3;
    QCOMPARE(f.U32(20 + 4), 0u);
    QCOMPARE(f.U32(20 + 32), data);
    QCOMPARE(f.U32(20 + 32 + 4), 10u);
    const auto reason = [](const QString &path) {
        return QStringLiteral(":%1 是一个命名管道(FIFO)，不是普通文件")
            .arg(QDir::toNativeSeparators(path));
    };
    // The wording and the level depend on the cell: a pipe in a list of pictures is reported at
    // -2, one that stands alone at -1.
    QVERIFY(f.report.Has(QStringLiteral("图片ID为: a.png 的语音为空") + reason(pipe), -2));
    QVERIFY(f.report.Has(QStringLiteral("图片D为: c.png 的语音") + reason(single), -1));
    QCOMPARE(TypeAt(pipe), unsigned(S_IFIFO));
    QCOMPARE(TypeAt(single), unsigned(S_IFIFO));
}

void TestPictureBlock::stopLeavesNoScratchFile()
{
    BlockFixture f;
    f.PutImage("image/a.png", 3, 2, "PNG");
    f.SetRows({ { "1", "", "", "", "", "", "a.png" }, { "2", "", "", "", "", "", "a.png" } });
    // Setting the flag from the status callback stops the writer while it is at the first picture,
    // not before it has begun.
    f.report.onStatus = [&](const QString &text) {
        if (text == QStringLiteral("正在处理第 0 张图片"))
            f.stop = true;
    };
    QVERIFY(!WritePictureBlock(*f.ctx, 9));
    QCOMPARE(f.report.Count(-2), 0);
    QCOMPARE(f.positions.lImageLen, 0u);
    QVERIFY(!f.TmpHolds("Temp.~"));
}

void TestPictureBlock::failedWriteFails()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "", "", "", "", "a.png" } });
    // With the file closed the header is the first write to fail, and the writer has to pass that
    // on as false.
    f.file.Close();
    QVERIFY(!WritePictureBlock(*f.ctx, 9));
    QVERIFY(f.report.Has("写入图片头出错!", -2));
}

QTEST_GUILESS_MAIN(TestPictureBlock)
#include "tst_pictureblock.moc"
