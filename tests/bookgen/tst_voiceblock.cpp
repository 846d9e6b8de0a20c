#include "bookgen/mediascratch.h"
#include "bookgen/recordids.h"
#include "bookgen/voiceblock.h"

#include "helper_blockfixture.h"
#include "helper_nonfiles.h"

#include <QDir>
#include <QTest>

#include <algorithm>

namespace {

struct VoiceRecord
{
    quint32 offset, size, attr;
    QByteArray ext;
    quint32 textId;
    quint16 textCount, delay;
    quint32 extension;
};

VoiceRecord ReadRecord(BlockFixture &f, quint32 block, int id)
{
    const quint32 at = block + 20 + 32 * id;
    return { f.U32(at), f.U32(at + 4), f.U32(at + 8), f.Bytes(at + 12, 4), f.U32(at + 16),
        f.U16(at + 20), f.U16(at + 22), f.U32(at + 24) };
}

} // namespace

class TestVoiceBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableHoldsWhatIsWritten();
    void withoutSystemVoice();
    void extensionEntries();
    void extensionsOfSeveralVoices();
    void extensionSpace_data();
    void extensionSpace();
    void systemSection_data();
    void systemSection();
    void namesFromTheScript();
    void voiceThatIsNoFile_data();
    void voiceThatIsNoFile();
    void largeVoicesAreStreamed();
    void failedWriteFails();
    void stopLeavesNoScratchFile();
};

void TestVoiceBlock::tableHoldsWhatIsWritten()
{
    BlockFixture f;
    const QByteArray frames = Mp3Frames();
    f.Put("eng/v1.mp3", Id3Tag(1024) + frames);
    const QByteArray wave = "RIFF" + QByteArray(96, '\x11');
    f.Put("eng/v2.wav", wave);
    const QByteArray system(50, '\x22');
    f.Put("eng/sysv.wav", system);
    f.SetRows({
        { "sys" },
        { "", "", "", "", "sysv" },
        { "page", "", "", "p1" },
        { "1", "", "a", "", "v1,v2" },
        { "2", "", "b", "", "" }, // text alone: a record without data
        { "3", "", "", "", "v1" }, // stored once
        { "4", "", "", "", "gone" },
    });
    f.Pad(200);
    f.positions.lVoice = 200;
    ScriptRecordIds ids;
    QVERIFY(WriteVoiceBlock(*f.ctx, 5, &ids));

    // The system voice, then the rows' voices, and one record more: the table
    // counts the script's voice records with the system voice (1 + 6), and
    // the point-read machine's system voice again.
    const quint32 count = 8;
    const quint32 data = 200 + 20 + 32 * count;
    const quint32 audio = 50 + quint32(frames.size()) + 100;
    QCOMPARE(f.Bytes(204, 4), QByteArray("voic"));
    QCOMPARE(f.U32(208), 3u);
    QCOMPARE(f.U32(212), 20 + 32 * count + audio);
    QCOMPARE(f.U32(216), count);
    QVERIFY(f.ChecksumHolds(200, 5));
    QCOMPARE(f.positions.lVoiceLen, 20 + 32 * count + audio);
    QCOMPARE(f.file.End(), data + audio);

    const QByteArray wav("wav\0", 4), mp3("mp3\0", 4), none(4, '\0');
    struct Expected
    {
        quint32 offset, size;
        QByteArray ext;
        quint32 textId;
        quint16 textCount;
        quint32 extension;
    };
    const Expected expected[] = {
        { data, 50, wav, 0, 0, 0xFFFFFFFF },
        { data, 50, wav, 0, 0, 0xFFFFFFFF }, // the system voice again at its row
        { data + 50, quint32(frames.size()), mp3, 1, 1, 0xFFFFFFFF },
        { data + 50 + quint32(frames.size()), 100, wav, 0, 0, 0xFFFFFFFF },
        { 0xFFFFFFFF, 0, none, 0, 0, 0 },
        { data + 50, quint32(frames.size()), mp3, 1, 1, 0xFFFFFFFF },
        { 0xFFFFFFFF, 0, none, 0, 0, 0 },
        { 0, 0, none, 0, 0, 0 }, // no pass fills the last record
    };
    for (int i = 0; i < int(count); ++i) {
        const VoiceRecord r = ReadRecord(f, 200, i);
        QCOMPARE(r.offset, expected[i].offset);
        QCOMPARE(r.size, expected[i].size);
        QCOMPARE(r.ext, expected[i].ext);
        QCOMPARE(r.textId, expected[i].textId);
        QCOMPARE(r.textCount, expected[i].textCount);
        QCOMPARE(r.extension, expected[i].extension);
        QCOMPARE(r.attr, 0u);
    }
    // MP3 data without its tag, other files whole.
    QCOMPARE(f.Bytes(data, 50), system);
    QCOMPARE(f.Bytes(data + 50, frames.size()), frames);
    QCOMPARE(f.Bytes(data + 50 + frames.size(), 100), wave);

    QVERIFY(f.report.Has("语音文件: gone 不存在,第 7 个语音索引,行号: 6 ", -2));
    QVERIFY(f.report.Has("完成语音保存!!!", 5));
    QCOMPARE(ids.voiceId, (std::vector<int> { 0, 1, 2, 2, 4, 5, 6 }));
    QCOMPARE(f.script->CountVoicesBefore(3), 2);
    QCOMPARE(f.script->CountVoicesBefore(0), 0);
    QVERIFY(!f.TmpHolds("Temp.~"));
}

void TestVoiceBlock::withoutSystemVoice()
{
    BlockFixture f;
    f.Put("eng/v2.wav", "abc");
    f.SetRows({ { "1", "", "a", "", "v2" } });
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));
    QVERIFY(f.report.Has("系统语音不存在!生成书本语音地址会偏移!!!", -2));
    QCOMPARE(f.U32(16), 3u);
    QCOMPARE(ReadRecord(f, 0, 0).offset, 0xFFFFFFFFu);
    QCOMPARE(ReadRecord(f, 0, 0).size, 0u);
    QCOMPARE(ReadRecord(f, 0, 1).offset, 20u + 96);
    QCOMPARE(ReadRecord(f, 0, 1).size, 3u);
    QCOMPARE(ReadRecord(f, 0, 1).textCount, quint16(1));
}

void TestVoiceBlock::extensionEntries()
{
    BlockFixture f;
    f.Put("eng/v.wav", QByteArray(1000, '\x33'));
    f.SetRows({ { "1", "C0_Random=4,C2_Random=2,delay300", "", "", "v" } });
    f.Pad(40);
    f.positions.lVoice = 40;
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));

    // E = 3, one extension entry, 1000 audio bytes: the size leaves the
    // extension entry out.
    QCOMPARE(f.U32(40 + 12), 1116u);
    QCOMPARE(f.file.End() - 40, 1148u);
    const VoiceRecord r = ReadRecord(f, 40, 1);
    const quint32 extension = 40 + 20 + 96;
    QCOMPARE(r.extension, extension);
    QCOMPARE(r.attr & kVoiceAttrExtension, kVoiceAttrExtension);
    QCOMPARE(r.delay, quint16(300));
    QCOMPARE(r.offset, extension + 32);
    QCOMPARE(f.U32(extension), 0x5u);
    QCOMPARE(f.U16(extension + 4), quint16(2));
    QCOMPARE(f.U16(extension + 6), quint16(0));
    QCOMPARE(f.Bytes(extension + 8, 24), QByteArray(24, '\0'));
}

void TestVoiceBlock::extensionsOfSeveralVoices()
{
    // Every voice of a click-mode row gets its entry, more entries than
    // click-mode rows: the space for them is counted from the voices.
    BlockFixture f;
    f.Put("eng/a.wav", "aa");
    f.Put("eng/b.wav", "bb");
    f.SetRows({
        { "1", "wreg", "", "", "a,b" }, { "2", "evaluate=80", "", "", "a" },
        { "3", "tip", "t", "", "" }, // a click mode without a voice
    });
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));

    const quint32 count = 6;
    const quint32 extensions = 20 + 32 * count;
    QCOMPARE(f.U32(16), count);
    for (int i = 0; i < 3; ++i) {
        const VoiceRecord r = ReadRecord(f, 0, 1 + i);
        QCOMPARE(r.extension, extensions + 32 * i);
        QCOMPARE(r.attr & kVoiceAttrExtension, kVoiceAttrExtension);
    }
    QCOMPARE(f.U32(extensions), 0x10u);
    QCOMPARE(f.U32(extensions + 32), 0x10u);
    QCOMPARE(f.U32(extensions + 64), 0x200u);
    QCOMPARE(f.U16(extensions + 64 + 6), quint16(80));
    // The stored voice repeated by row 2 keeps the first record's data.
    QCOMPARE(ReadRecord(f, 0, 3).offset, ReadRecord(f, 0, 1).offset);
    const quint32 data = extensions + 3 * 32;
    QCOMPARE(ReadRecord(f, 0, 1).offset, data);
    QCOMPARE(f.U32(12), 20 + 32 * count + 4);
    QCOMPARE(f.file.End(), data + 4);
    QVERIFY(f.report.Has("脚本中有语音属性，但是没有语音，请检查完善脚本之后再打包!", -1));
}

void TestVoiceBlock::extensionSpace_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("entries"); // extension entries reserved
    // Per voice record from 1 on: the index of its extension entry, -1 for
    // a stored voice without one, -2 for a voice without data.
    QTest::addColumn<QList<int>>("extensionOf");
    QTest::addColumn<QList<quint32>>("masks"); // of the entries, in order

    // A click-mode row whose voice is missing keeps its entry (zero), so the
    // audio of every later voice stays where the row count puts it.
    QTest::newRow("click-mode row without its voice")
        << QList<QStringList> { { "1", "c0,C0_Random3", "a", "", "gone" },
               { "2", "wreg", "", "", "a" }, { "3", "", "", "", "b" } }
        << 2 << QList<int> { -2, 0, -1 } << QList<quint32> { 0x10, 0 };
    // One click-mode row of several voices needs more entries than there
    // are click-mode rows: each voice has its own, none in the audio.
    QTest::newRow("several voices of one row")
        << QList<QStringList> { { "1", "wreg", "", "", "a,b" } } << 2 << QList<int> { 0, 1 }
        << QList<quint32> { 0x10, 0x10 };
    QTest::newRow("no click modes") << QList<QStringList> { { "1", "", "", "", "a" } } << 0
                                    << QList<int> { -1 } << QList<quint32> {};
}

void TestVoiceBlock::extensionSpace()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, entries);
    QFETCH(QList<int>, extensionOf);
    QFETCH(QList<quint32>, masks);
    BlockFixture f;
    f.Put("eng/a.wav", "aaa");
    f.Put("eng/b.wav", "bbbbb");
    f.SetRows(rows);
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));

    const quint32 count = f.U32(16);
    QCOMPARE(count, quint32(f.script->CountVoicesBefore(-1) + 1));
    const quint32 extensions = 20 + 32 * count;
    const quint32 data = extensions + 32 * quint32(entries);
    quint32 audio = 0;
    for (int i = 0; i < extensionOf.size(); ++i) {
        const VoiceRecord r = ReadRecord(f, 0, 1 + i);
        if (extensionOf[i] == -2) {
            QCOMPARE(r.offset, 0xFFFFFFFFu);
            QCOMPARE(r.extension, 0u);
            continue;
        }
        QCOMPARE(r.offset, data + audio);
        audio += r.size;
        QCOMPARE(r.extension,
            extensionOf[i] < 0 ? 0xFFFFFFFFu : extensions + 32 * quint32(extensionOf[i]));
    }
    for (int e = 0; e < masks.size(); ++e)
        QCOMPARE(f.U32(extensions + 32 * e), masks[e]);
    QCOMPARE(f.U32(12), 20 + 32 * count + audio);
    QCOMPARE(f.file.End(), data + audio);
}

void TestVoiceBlock::systemSection_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("afterSystem");
    // The table counts every voice item of the script (plus the system voice
    // for the point-read machine). The learning computer keeps its system
    // voices apart: the pass stops at "sys" and the records of the rows
    // behind it stay zero; the point-read machine has the system voice again
    // at its row.
    QTest::newRow("learning computer") << 2 << 4 << -1;
    QTest::newRow("point-read machine") << 3 << 5 << 2;
}

void TestVoiceBlock::systemSection()
{
    QFETCH(int, device);
    QFETCH(int, count);
    QFETCH(int, afterSystem);
    BlockFixture f;
    f.snapshot.bookInfo.nDevice = qint16(device);
    f.Put("eng/v2.wav", "v2");
    f.Put("eng/sysv.wav", "system");
    f.SetRows({
        { "page", "", "", "p1" },
        { "1", "", "", "", "v2" },
        { "sys" },
        { "", "", "", "", "sysv" },
        { "", "", "", "", "v2" },
    });
    ScriptRecordIds ids;
    QVERIFY(WriteVoiceBlock(*f.ctx, 5, &ids));
    QCOMPARE(f.U32(16), quint32(count));
    QCOMPARE(f.U32(12), 20 + 32 * quint32(count) + 8);
    QCOMPARE(ReadRecord(f, 0, 0).size, 6u);
    QCOMPARE(ReadRecord(f, 0, 1).size, 2u);
    QCOMPARE(ids.voiceId[2], 0);
    QCOMPARE(ids.voiceId[3], afterSystem);
    if (device == 3) {
        QCOMPARE(ReadRecord(f, 0, 2).offset, ReadRecord(f, 0, 0).offset);
        QCOMPARE(ReadRecord(f, 0, 3).offset, ReadRecord(f, 0, 1).offset);
    }
    // Records no pass reaches stay zero: behind "sys" on the learning
    // computer, the last one on the point-read machine.
    for (int id = device == 3 ? 4 : 2; id < count; ++id)
        QCOMPARE(f.Bytes(20 + 32 * id, 32), QByteArray(32, '\0'));
    QCOMPARE(f.file.End(), 20 + 32 * quint32(count) + 8);
}

void TestVoiceBlock::namesFromTheScript()
{
    BlockFixture f;
    f.Put("data/clip.flac", "flac data");
    f.Put("data/x.mp3", Id3Tag(20) + Mp3Frames());
    f.Put("secret.mp3", "not for the book");
    f.SetRows({
        { "1", "", "", "", "clip.flac" },
        { "2", "", "", "", "X.MP3" }, // found without regard to case
        { "3", "", "", "", "../secret.mp3" },
        { "4", "", "", "", "/etc/passwd.mp3" },
    });
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));
    QCOMPARE(ReadRecord(f, 0, 1).ext, QByteArray("flac"));
    QCOMPARE(ReadRecord(f, 0, 1).size, 9u);
    QCOMPARE(ReadRecord(f, 0, 2).size, quint32(Mp3Frames().size()));
    for (int id : { 3, 4 }) {
        QCOMPARE(ReadRecord(f, 0, id).offset, 0xFFFFFFFFu);
        QCOMPARE(ReadRecord(f, 0, id).size, 0u);
    }
    QVERIFY(f.report.Has(OutsideFolderMessage("../secret.mp3"), -2));
    QVERIFY(f.report.Has(OutsideFolderMessage("/etc/passwd.mp3"), -2));
}

Q_DECLARE_METATYPE(NonFile)

void TestVoiceBlock::voiceThatIsNoFile_data()
{
    QTest::addColumn<NonFile>("kind");
    QTest::newRow("named pipe") << NonFile::Fifo;
    QTest::newRow("socket") << NonFile::Socket;
}

// Something that is no file at a voice's name gives a record without data,
// and the line that says the voice is empty says what stands there; it is
// never opened, and stays. The voices around it are stored as always.
void TestVoiceBlock::voiceThatIsNoFile()
{
    QFETCH(NonFile, kind);
    BlockFixture f;
    f.Put("eng/before.wav", "before");
    f.Put("eng/after.wav", "after");
    const QString path = f.folder + "eng/apple.mp3";
    QVERIFY(MakeNonFile(kind, path));
    f.SetRows({
        { "1", "", "", "", "before" },
        { "2", "", "", "", "apple" },
        { "3", "", "", "", "after" },
    });
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));

    QCOMPARE(ReadRecord(f, 0, 2).size, 0u);
    QCOMPARE(ReadRecord(f, 0, 1).size, 6u);
    QCOMPARE(ReadRecord(f, 0, 3).size, 5u);
    QCOMPARE(f.Bytes(ReadRecord(f, 0, 3).offset, 5), QByteArray("after"));
    const QString start = QStringLiteral("语音ID为: apple 的语音为空:");
    const auto said = std::find_if(f.report.lines.cbegin(), f.report.lines.cend(),
        [&](const auto &line) { return line.first.startsWith(start) && line.second == -2; });
    QVERIFY(said != f.report.lines.cend());
    QVERIFY2(said->first.contains(QDir::toNativeSeparators(path))
            && said->first.contains(NonFileWords(kind))
            && said->first.contains(QStringLiteral("不是普通文件")),
        qPrintable(said->first));
    QCOMPARE(TypeAt(path), unsigned(kind == NonFile::Fifo ? S_IFIFO : S_IFSOCK));
}

// Voices too large to be read whole go through the book in pieces, the MP3
// file without its tag, the other whole; a small one between them is read
// whole. Each is stored as it is on disk.
void TestVoiceBlock::largeVoicesAreStreamed()
{
    BlockFixture f;
    const QByteArray frames = Mp3Frames();
    QByteArray longFrames;
    while (longFrames.size() <= 9 * 1024 * 1024)
        longFrames += frames;
    f.Put("eng/long.mp3", Id3Tag(1024) + longFrames);
    QByteArray longWave = "RIFF" + QByteArray(9 * 1024 * 1024, '\x33');
    longWave[5 * 1024 * 1024] = '\x44';
    f.Put("eng/wave.wav", longWave);
    f.Put("eng/short.mp3", Id3Tag(20) + frames);
    f.SetRows({
        { "1", "", "", "", "long" },
        { "2", "", "", "", "short" },
        { "3", "", "", "", "wave" },
    });
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));
    const VoiceRecord first = ReadRecord(f, 0, 1);
    const VoiceRecord second = ReadRecord(f, 0, 2);
    const VoiceRecord third = ReadRecord(f, 0, 3);
    QCOMPARE(first.size, quint32(longFrames.size()));
    QCOMPARE(second.size, quint32(frames.size()));
    QCOMPARE(second.offset, first.offset + first.size);
    QCOMPARE(third.size, quint32(longWave.size()));
    QCOMPARE(third.offset, second.offset + second.size);
    QVERIFY(f.Bytes(first.offset, int(first.size)) == longFrames);
    QVERIFY(f.Bytes(second.offset, int(second.size)) == frames);
    QVERIFY(f.Bytes(third.offset, int(third.size)) == longWave);
    // No file is taken for damaged or empty: the one error is the script's.
    QVERIFY(f.report.Has("系统语音不存在!生成书本语音地址会偏移!!!", -2));
    QCOMPARE(f.report.Count(-2), 1);
}

void TestVoiceBlock::failedWriteFails()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "a", "", "" } });
    f.file.Close();
    QVERIFY(!WriteVoiceBlock(*f.ctx, 5));
    QVERIFY(f.report.Has("写进语音扩展块失败!", -2));
    QCOMPARE(f.positions.lVoiceLen, 0u);
}

void TestVoiceBlock::stopLeavesNoScratchFile()
{
    BlockFixture f;
    f.Put("eng/a.wav", "aa");
    f.SetRows({ { "sys" }, { "", "", "", "", "a" }, { "1", "", "a", "", "a" } });
    f.stop = true;
    QVERIFY(!WriteVoiceBlock(*f.ctx, 5));
    QCOMPARE(f.report.Count(-2), 0);
    QVERIFY(!f.TmpHolds("Temp.~"));
}

QTEST_GUILESS_MAIN(TestVoiceBlock)
#include "tst_voiceblock.moc"
