#include "helper_bytesread.h"
#include "bookgen/mp3frames.h"

#include "platform/sinks.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

namespace {

QByteArray HeaderBytes(quint32 header)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(header, bytes.data());
    return bytes;
}

// `count` frames of the header, filled with bytes that hold no sync word.
QByteArray Frames(quint32 header, int count)
{
    QByteArray frame = HeaderBytes(header);
    frame += QByteArray(GetMpegFrameLength(header) - 4, '\x55');
    return frame.repeated(count);
}

// A first frame that carries a VBR tag `offset` bytes after its header.
QByteArray VbrFrame(quint32 header, int offset, const char *tag)
{
    QByteArray frame = Frames(header, 1);
    frame.replace(4 + offset, 4, tag);
    return frame;
}

QByteArray Id3Tag(quint32 syncsafeBytes, int payload)
{
    return QByteArray("ID3\x03\x00\x00", 6) + HeaderBytes(syncsafeBytes)
        + QByteArray(payload, '\0');
}

constexpr quint32 kMpeg1L3_128k = 0xFFFB9000; // 44100 Hz, stereo, 417 bytes
constexpr quint32 kMpeg1L3_64kMono = 0xFFFB50C0; // 44100 Hz, 208 bytes
constexpr quint32 kMpeg1L3_128k48 = 0xFFFB9400; // 48000 Hz, 384 bytes
constexpr quint32 kMpeg1L3_320k = 0xFFFBE400; // 48000 Hz, 960 bytes
constexpr quint32 kMpeg1L1_384k = 0xFFFFC000;

int Find(const QByteArray &data, qint64 start, qint64 length, qint64 *position)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const int result = FindFirstMpegFrame(buffer, start, length);
    *position = buffer.pos();
    return result;
}

} // namespace

class TestMp3Frames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headers_data();
    void headers();
    void firstFrame_data();
    void firstFrame();
    void tagLength_data();
    void tagLength();
    void encodedFiles_data();
    void encodedFiles();
    void stopInsideALargeFile_data();
    void stopInsideALargeFile();
};

void TestMp3Frames::headers_data()
{
    QTest::addColumn<quint32>("header");
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("length");
    QTest::newRow("MPEG-1 III 128k 44100") << kMpeg1L3_128k << 1 << 417;
    QTest::newRow("padded") << 0xFFFB9200u << 1 << 418;
    QTest::newRow("MPEG-1 III 320k 48000") << kMpeg1L3_320k << 1 << 960;
    QTest::newRow("MPEG-1 I 384k 44100") << kMpeg1L1_384k << 1 << 416;
    QTest::newRow("MPEG-1 I 32k 48000") << 0xFFFF1400u << 1 << 32;
    QTest::newRow("MPEG-1 II 192k 48000") << 0xFFFDA400u << 1 << 576;
    QTest::newRow("MPEG-2 III 64k 22050") << 0xFFF38000u << 1 << 208;
    QTest::newRow("MPEG-2 I 256k 16000 padded") << 0xFFF7EA00u << 1 << 772;
    QTest::newRow("MPEG-2.5 III 8k 8000") << 0xFFE31800u << 1 << 72;
    QTest::newRow("MPEG-2.5 II 160k 8000") << 0xFFE5E800u << 1 << 2880;
    QTest::newRow("free format") << 0xFFFB0000u << 0 << 0;
    QTest::newRow("bitrate index 15") << 0xFFFBF000u << 0 << 0;
    QTest::newRow("sample-rate index 3") << 0xFFFB9C00u << 0 << 0;
    QTest::newRow("reserved version") << 0xFFEB9000u << 0 << 0;
    QTest::newRow("reserved layer") << 0xFFF99000u << 0 << 0;
    QTest::newRow("sync bit missing") << 0xFF7B9000u << 0 << 0;
}

void TestMp3Frames::headers()
{
    QFETCH(quint32, header);
    QFETCH(int, valid);
    QFETCH(int, length);
    QCOMPARE(IsValidMpegHeader(header), valid);
    QCOMPARE(GetMpegFrameLength(header), length);
}

void TestMp3Frames::firstFrame_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length"); // -1: to the end of the data
    QTest::addColumn<qint64>("frame"); // -1: no frame found

    const QByteArray stream = Frames(kMpeg1L3_128k, 4);
    QTest::newRow("frames from byte 0") << stream << 0ll << -1ll << 0ll;
    QTest::newRow("behind a tag") << Id3Tag(0x00000201, 257) + stream << 0ll << -1ll << 267ll;
    QTest::newRow("tag claims more than the file holds")
        << Id3Tag(0x7F7F7F7F, 0) + stream << 0ll << -1ll << 10ll;
    QTest::newRow("fewer than 4 bytes") << QByteArray("\xFF\xFB\x90") << 0ll << -1ll << -1ll;
    QTest::newRow("320 kbit/s") << Frames(kMpeg1L3_320k, 3) << 0ll << -1ll << 0ll;
    QTest::newRow("Layer I 384 kbit/s") << Frames(kMpeg1L1_384k, 3) << 0ll << -1ll << -1ll;
    QTest::newRow("sample rate changes after the first frame")
        << Frames(kMpeg1L3_128k, 1) + Frames(kMpeg1L3_128k48, 3) << 0ll << -1ll << 417ll;
    QTest::newRow("Xing frame needs no second frame")
        << VbrFrame(kMpeg1L3_128k, 32, "Xing") + QByteArray(600, 'x') << 0ll << -1ll << 0ll;
    QTest::newRow("Info frame, mono")
        << VbrFrame(kMpeg1L3_64kMono, 17, "Info") + QByteArray(600, 'x') << 0ll << -1ll << 0ll;
    QTest::newRow("VBRI frame") << VbrFrame(kMpeg1L3_128k, 32, "VBRI") + QByteArray(600, 'x') << 0ll
                                << -1ll << 0ll;
    QTest::newRow("a single frame is not confirmed")
        << Frames(kMpeg1L3_128k, 1) + QByteArray(600, 'x') << 0ll << -1ll << -1ll;

    // A candidate is confirmed by the next header found behind its frame,
    // wherever that lies: a junk byte between two frames, or a false sync
    // word followed by the stream, does not stop it.
    QTest::newRow("a frame, one junk byte, a frame")
        << Frames(kMpeg1L3_128k, 1) + QByteArray(1, '\0') + Frames(kMpeg1L3_128k, 1) << 0ll << -1ll
        << 0ll;
    const QByteArray junk = HeaderBytes(kMpeg1L3_128k) + QByteArray(60, 'J')
        + HeaderBytes(kMpeg1L3_64kMono) + QByteArray(36, 'j');
    QTest::newRow("false sync word at the tag end")
        << Id3Tag(20, 20) + junk + stream << 0ll << -1ll << 30ll;
    QTest::newRow("false sync word at the start") << junk + stream << 0ll << -1ll << 0ll;
    // Four bytes at the tag's end that are no header: the search goes on
    // behind them, past a frame that starts inside them.
    QTest::newRow("two stray bytes behind the tag")
        << Id3Tag(30, 30) + QByteArray(2, '\0') + stream << 0ll << -1ll << 42ll + 417;
    QTest::newRow("four stray bytes behind the tag")
        << Id3Tag(30, 30) + QByteArray(4, '\0') + stream << 0ll << -1ll << 44ll;

    const QByteArray lead(100, 'x');
    QTest::newRow("range starts inside the data") << lead + stream << 100ll << -1ll << 100ll;
    QTest::newRow("range ends before the frames") << lead + stream << 0ll << 100ll << -1ll;
    QTest::newRow("range cuts the confirming header") << stream << 0ll << 417ll + 3 << -1ll;
    QTest::newRow("sync bytes only") << QByteArray(5000, '\xFF') << 0ll << -1ll << -1ll;
    QTest::newRow("long junk before the frames")
        << QByteArray(300 * 1024, '\0') + stream << 0ll << -1ll << 300 * 1024ll;
    // Headers of two streams by turns, every 4 bytes, whose frame lengths
    // always lead to a header of the other stream: each candidate hands over
    // to the next, none is confirmed, and the search still ends soon.
    QTest::newRow("dense candidates of two streams")
        << (HeaderBytes(kMpeg1L3_128k) + HeaderBytes(kMpeg1L3_128k48 | 0x200)).repeated(25000)
        << 0ll << -1ll << -1ll;
    QTest::newRow("dense candidates of one stream")
        << HeaderBytes(kMpeg1L3_128k).repeated(50000) << 0ll << -1ll << 0ll;
    // The file is read in pieces and skimmed for sync bytes: a header across
    // a piece's end is found, a lone sync byte at its end passed by.
    for (const qint64 piece : { 16 * 1024, 64 * 1024 }) {
        for (const qint64 before : { 1, 2, 3 }) {
            QTest::addRow("frame %lld bytes before %lld", before, piece)
                << QByteArray(piece - before, '\0') + stream << 0ll << -1ll << piece - before;
        }
        QByteArray lone(piece + 10, '\0');
        lone[piece - 1] = '\xFF';
        QTest::addRow("lone sync byte at %lld", piece - 1)
            << lone + stream << 0ll << -1ll << piece + 10;
    }
}

void TestMp3Frames::firstFrame()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(qint64, frame);
    qint64 position = -1;
    const int result = Find(data, start, length < 0 ? data.size() - start : length, &position);
    QCOMPARE(result, frame < 0 ? -1 : 0);
    if (frame >= 0)
        QCOMPARE(position, frame);
    // A whole file held in memory is searched in place, to the same frame:
    // it is warned of exactly when none is found.
    if (start == 0 && length < 0) {
        CollectingWarningSink warnings;
        GetId3TagLength(data.constData(), data.size(), QStringLiteral("voice.mp3"), &warnings);
        QCOMPARE(warnings.messages.size(), frame < 0 ? 1 : 0);
    }
}

void TestMp3Frames::tagLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("tagLength");
    QTest::addColumn<bool>("warned");
    const QByteArray stream = Frames(kMpeg1L3_128k, 4);
    const QByteArray tagged = Id3Tag(0x00000201, 257) + stream;
    QTest::newRow("tagged") << "voice.mp3" << tagged << 267 << false;
    QTest::newRow("upper-case extension") << "VOICE.MP3" << tagged << 267 << false;
    QTest::newRow("no tag") << "voice.mp3" << stream << 0 << false;
    QTest::newRow("not an mp3 file") << "voice.wav" << QByteArray("ID3 junk") << 0 << false;
    QTest::newRow("no extension") << "mp3" << tagged << 0 << false;
    QTest::newRow("bad stream still yields the tag")
        << "bad.mp3" << Id3Tag(0x00000100, 128) + QByteArray(2000, 'x') << 138 << true;
    QTest::newRow("tag longer than the file")
        << "short.mp3" << Id3Tag(0x7F7F7F7F, 0) + stream << 0x0FFFFFFF + 10 << false;
    QTest::newRow("three bytes") << "tiny.mp3" << QByteArray("ID3") << 0 << true;
}

void TestMp3Frames::tagLength()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(int, tagLength);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
    file.close();

    CollectingWarningSink warnings;
    QCOMPARE(GetId3TagLength(path, &warnings), tagLength);
    QCOMPARE(warnings.messages.size(), warned ? 1 : 0);
    if (warned) {
        QVERIFY(warnings.messages.first().startsWith(
            QString::fromUtf8("解析此文件时,发现该文件格式出错!\n该文件详细路径:\n")));
        QVERIFY(warnings.messages.first().endsWith(path));
    }
    QCOMPARE(GetId3TagLength(dir.filePath(QStringLiteral("missing.mp3")), &warnings), 0);
    QCOMPARE(GetId3TagLength(path, nullptr), tagLength);

    // The same file read whole into memory; the tag's head alone.
    CollectingWarningSink inMemory;
    QCOMPARE(GetId3TagLength(contents.constData(), contents.size(), path, &inMemory), tagLength);
    QCOMPARE(inMemory.messages, warnings.messages.mid(0, warned ? 1 : 0));
    if (name.endsWith(u".mp3", Qt::CaseInsensitive))
        QCOMPARE(Id3TagLengthOfHead(contents.constData(), std::min<qint64>(contents.size(), 10)),
            qint64(tagLength));
}

void TestMp3Frames::encodedFiles_data()
{
    // Files made by LAME 3.100 and FFmpeg 5.1 (tests/data/bookgen/mp3/
    // make-fixtures.sh) and what ffprobe reports for them: the offset of the
    // first audio packet, the first four packet sizes and the packet count.
    // ffprobe does not count a Xing/Info frame as audio; the search does.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tagLength");
    QTest::addColumn<bool>("vbrFrame");
    QTest::addColumn<int>("firstAudio");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("packets");
    // Where the search stops when that is not the first frame: a frame
    // further on, behind junk at the tag's end.
    QTest::addColumn<int>("found");
    auto row = [](const char *name, int tag, bool vbr, int first, QList<int> sizes, int packets,
                   int found = -1) {
        QTest::newRow(name) << QString::fromLatin1(name) << tag << vbr << first << sizes << packets
                            << found;
    };
    row("mpeg1-cbr128-stereo-id3-info.mp3", 108, true, 525, { 417, 418, 418, 418 }, 13);
    row("mpeg1-cbr64-mono-bare.mp3", 0, false, 0, { 208, 209, 209, 209 }, 13);
    row("mpeg1-vbr-mono-xing.mp3", 0, true, 417, { 731, 104, 104, 104 }, 13);
    row("mpeg2-cbr32-mono-bare.mp3", 0, false, 0, { 144, 144, 144, 144 }, 11);
    row("mpeg2-vbr-stereo-id3-xing.mp3", 108, true, 316, { 522, 417, 78, 52 }, 14);
    row("mpeg25-cbr16-mono-id3.mp3", 108, false, 108, { 144, 144, 144, 144 }, 7);
    row("mpeg25-vbr-mono-xing.mp3", 0, true, 208, { 365, 261, 52, 52 }, 8);
    row("layer2-mpeg1-192k.mp3", 0, false, 0, { 576, 576, 576, 576 }, 13);
    row("junk-false-sync-after-tag.mp3", 30, false, 134, { 208, 209, 209, 209 }, 13,
        134 + 208 + 209 + 209 + 209);
    row("stray-bytes-after-tag.mp3", 40, false, 42, { 208, 209, 209, 209 }, 13, 42 + 208);
}

void TestMp3Frames::encodedFiles()
{
    QFETCH(QString, name);
    QFETCH(int, tagLength);
    QFETCH(bool, vbrFrame);
    QFETCH(int, firstAudio);
    QFETCH(QList<int>, sizes);
    QFETCH(int, packets);
    QFETCH(int, found);
    const QString path = QuorvelTest::dataPath(u"/bookgen/mp3/") + name;

    CollectingWarningSink warnings;
    QCOMPARE(GetId3TagLength(path, &warnings), tagLength);
    QVERIFY(warnings.messages.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QCOMPARE(FindFirstMpegFrame(file, 0, data.size()), 0);
    qint64 frame = file.pos();
    auto headerAt
        = [&data](qint64 position) { return qFromBigEndian<quint32>(data.constData() + position); };
    if (vbrFrame)
        frame += GetMpegFrameLength(headerAt(frame));
    QCOMPARE(frame, qint64(found < 0 ? firstAudio : found));
    frame = firstAudio;

    // Walking the stream by frame length meets every packet ffprobe saw.
    int count = 0;
    while (frame + 4 <= data.size() && IsValidMpegHeader(headerAt(frame))) {
        const int length = GetMpegFrameLength(headerAt(frame));
        if (count < sizes.size())
            QCOMPARE(length, sizes.at(count));
        frame += length;
        ++count;
    }
    QCOMPARE(count, packets);
    QCOMPARE(frame, qint64(data.size()));
}

void TestMp3Frames::stopInsideALargeFile_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("tagLength");
    QTest::newRow("no tag") << QByteArray() << 0;
    QTest::newRow("tagged") << Id3Tag(0x00000201, 257) << 267;
}

// A long recording without an MPEG frame is searched to its end; a stop ends
// the search where it is, the file is not called wrong for it, and the tag
// length is still there for the copy (which the caller's stop ends).
void TestMp3Frames::stopInsideALargeFile()
{
    QFETCH(QByteArray, head);
    QFETCH(int, tagLength);
    constexpr qint64 kLarge = 2ll * 1024 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.mp3"));
    {
        // Sparse: the size of a long recording, without its room on disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(head) == head.size()
            && file.resize(kLarge));
    }
    int asked = 0;
    const std::function<bool()> stopped = [&asked] { return ++asked > 4; };
    CollectingWarningSink warnings;
    const qint64 before = BytesReadSoFar();
    QVERIFY(before >= 0);
    QCOMPARE(GetId3TagLength(path, &warnings, stopped), tagLength);
    const qint64 read = BytesReadSoFar() - before;
    QVERIFY2(read < 16 * 1024 * 1024, qPrintable(QString::number(read)));
    QVERIFY(asked > 4);
    QVERIFY2(warnings.messages.isEmpty(), qPrintable(warnings.messages.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestMp3Frames)
#include "tst_mp3frames.moc"
