/*
 * Checks the bytes, positions and report lines that WriteVideoBlock produces from script rows. The
 * layout tests pad the book file to a chosen start, set positions.lVideo to the same value, and
 * read the written block back. The block is a 32-byte head, one 32-byte record per clip named in
 * the script, then the clip data. Record offsets count from the beginning of the book file, not of
 * the block.
 */
#include "bookgen/mediascratch.h"
#include "bookgen/videoblock.h"

#include "helper_blockfixture.h"

#include <QTest>

namespace {

// An uncompressed SWF clip whose frame is 8000 x 6000 twips (400 x 300
// pixels), RECT with 15-bit fields.
QByteArray SwfClip()
{
    // The first five bits, 01111, give the field width 15, so 5 + 4 * 15 = 65 bits take nine
    // bytes. The explicit length keeps the embedded zero bytes, at which a plain C string would
    // end.
    const QByteArray rect("\x78\x00\x03\xE8\x00\x00\x0B\xB8\x00", 9);
    QByteArray clip = QByteArray("FWS\x06", 4) + QByteArray(4, '\0') + rect + QByteArray(7, '\0');
    // The length field at offset 4 covers the whole clip, 4 + 4 + 9 + 7 = 24 bytes, so it is
    // filled in after assembly.
    qToLittleEndian<quint32>(quint32(clip.size()), clip.data() + 4);
    return clip;
}

} // namespace

class TestVideoBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutVideos();
    void clipsAndMissingClips();
    void failedWriteFails();
};

void TestVideoBlock::withoutVideos()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "text" } });
    f.Pad(64);
    f.positions.lVideo = 64;
    QVERIFY(WriteVideoBlock(*f.ctx));
    QCOMPARE(f.file.End(), 96u);
    QCOMPARE(f.Bytes(68, 4), QByteArray("vdeo"));
    QCOMPARE(f.U32(72), 32u);
    QCOMPARE(f.U32(76), 0u);
    QCOMPARE(f.Bytes(80, 16), QByteArray(16, '\0'));
    QVERIFY(f.ChecksumHolds(64, 8));
    QCOMPARE(f.positions.lVideoLen, 32u);
    QVERIFY(f.report.Has("点读脚本中没有视频块", -2));
    QVERIFY(f.report.Has("视频索引数目: 0 ", -1));
}

void TestVideoBlock::clipsAndMissingClips()
{
    BlockFixture f;
    const QByteArray cutout("PNGDATA");
    f.Put("video/a_sg.png", cutout);
    f.Put("video/a_sg.png.ini",
        cp936::encode(QStringLiteral("[抠图]\r\nleft=5\r\ntop=6\r\n宽=7\r\n高=8\r\n")));
    const QByteArray swf = SwfClip();
    f.Put("video/b.swf", swf);
    f.SetRows({
        { "1", "", "", "", "", "a_sg.png" },
        { "2", "", "", "", "", "b.swf,missing.png" },
        { "3", "", "", "", "", "a_sg.png;c_hl" }, // ";" separates clips as "," does
        { "4", "", "", "", "", "gone.png" },
    });
    f.Pad(100);
    f.positions.lVideo = 100;
    QVERIFY(WriteVideoBlock(*f.ctx));

    // The rows name 1 + 2 + 2 + 1 clips; repeated and missing names count too. The data therefore
    // starts at 100 + 32 + 192 = 324.
    const quint32 count = 6;
    QCOMPARE(quint32(f.script->CountVideosBefore(-1)), count);
    const quint32 data = 100 + 32 + 32 * count;
    // The image named by two rows is stored once, so the size is 32 + 192 + 7 + 24 = 255, and both
    // of its records share one offset.
    const quint32 size = 32 + 32 * count + quint32(cutout.size() + swf.size());
    QCOMPARE(f.U32(108), size);
    QCOMPARE(f.U32(112), count);
    QVERIFY(f.ChecksumHolds(100, 8));
    QCOMPARE(f.positions.lVideoLen, size);
    QCOMPARE(f.file.End(), 100 + size);

    struct Expected
    {
        quint32 offset, size, kind;
        qint16 x, y, width, height;
        QByteArray ext;
    };
    const QByteArray none(4, '\0');
    const Expected missing { 0xFFFFFFFF, 0, 0, -1, -1, -1, -1, none };
    const Expected expected[] = {
        { data, quint32(cutout.size()), 16, 5, 6, 7, 8, QByteArray("png\0", 4) },
        { data + quint32(cutout.size()), quint32(swf.size()), 0, -1, -1, 400, 300,
            QByteArray("swf\0", 4) },
        missing, // a missing item of several is recorded as missing
        { data, quint32(cutout.size()), 16, 5, 6, 7, 8, QByteArray("png\0", 4) },
        missing,
        missing,
    };
    for (int i = 0; i < int(count); ++i) {
        const quint32 at = 100 + 32 + 32 * i;
        QCOMPARE(f.U32(at), expected[i].offset);
        QCOMPARE(f.U32(at + 4), expected[i].size);
        QCOMPARE(f.U32(at + 8), expected[i].kind);
        QCOMPARE(f.I16(at + 12), expected[i].x);
        QCOMPARE(f.I16(at + 14), expected[i].y);
        QCOMPARE(f.I16(at + 16), expected[i].width);
        QCOMPARE(f.I16(at + 18), expected[i].height);
        QCOMPARE(f.Bytes(at + 20, 4), expected[i].ext);
        QCOMPARE(f.Bytes(at + 24, 8), QByteArray(8, '\0'));
    }
    QCOMPARE(f.Bytes(data, cutout.size()), cutout);
    QCOMPARE(f.Bytes(data + cutout.size(), swf.size()), swf);
    QVERIFY(f.report.Has("有多个视频文件: b.swf,missing.png ", -1));
    QVERIFY(f.report.Has("视频文件 missing.png 不存在", -2));
    QVERIFY(f.report.Has("视频文件 c_hl 不存在", -2));
    // A missing clip that is alone in its row is reported with its full path, one among several by
    // its name only.
    QVERIFY(
        f.report.Has(QStringLiteral("视频文件: %1video/gone.png 不存在!注意!").arg(f.folder), -2));
    QVERIFY(!f.TmpHolds("Temp.~"));
}

void TestVideoBlock::failedWriteFails()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "", "", "", "a.png" } });
    // With the file closed, writing the head fails, which has to give both a false result and a
    // report line.
    f.file.Close();
    QVERIFY(!WriteVideoBlock(*f.ctx));
    QVERIFY(f.report.Has("视频块头文件写进出错!", -2));
}

QTEST_GUILESS_MAIN(TestVideoBlock)
#include "tst_videoblock.moc"
