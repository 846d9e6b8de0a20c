/*
 * Checks the audio player's rules (what opens, where playback resumes, when a track counts as
 * finished, how volume maps to percent) without making a sound, then tries the Qt Multimedia
 * device itself. Most tests build a player over a device that writes its calls into a local log.
 * The test sets the log's position or volume to stand for playback moving on, then compares the
 * player's answers and the order of the recorded calls. The device factory is shared by the whole
 * program, so it is cleared before each test and again by the tests that install one.
 */
#include "helper_audiodevice.h"

#include "ui/audioplayer.h"
#include "ui/widgets/audiodevice.h"

#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestAudioPlayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void extensions_data();
    void extensions();
    void openResults();
    void resumesWhereStopped();
    void secondOpenStartsAtBeginning();
    void finishedOnlyWithKnownEnd();
    void volumePercent_data();
    void volumePercent();
    void volumeWithoutDevice();
    void playerUsesInstalledFactory();
    void multimediaDeviceRefuses();
    void multimediaDevicePlaysWave();

private:
    // One folder serves all tests of the run, so a name written by one test is still there in the
    // next. The names meant to be absent (readme, missing.mp3, none.wav) must therefore never be
    // passed to file().
    QTemporaryDir m_dir;
    QString file(const QString &name, const QByteArray &bytes = TinyWave(100));
};

// The content is a wave whatever the extension says, since the test device looks only at the
// file's size: the default 100 ms gives 800 samples plus 44 header bytes, a length of 844. A
// failed write returns an empty path, which the player answers with 1, so a check for 0 catches
// it.
QString TestAudioPlayer::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestAudioPlayer::init()
{
    // QtTest runs this before every test function and every data row. A failed check returns from
    // its test at once and skips the clearing at its end, which would leave a factory holding
    // references to locals that are gone.
    SetAudioDeviceFactory({});
}

void TestAudioPlayer::extensions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<bool>("playable");
    QTest::newRow("upper-case mp3") << "/m/a.MP3"
                                    << "MP3"
                                    << "mpegvideo" << true;
    QTest::newRow("wma") << "a.wma"
                         << "wma"
                         << "mpegvideo" << true;
    // With two dots, the part after the last one counts.
    QTest::newRow("wmv") << "a.b.wmv"
                         << "wmv"
                         << "mpegvideo" << true;
    // The extension keeps the case it was written in, while the device lookup ignores case.
    QTest::newRow("wav") << "x.Wav"
                         << "Wav"
                         << "waveaudio" << true;
    QTest::newRow("midi") << "x.mid"
                          << "mid"
                          << "sequencer" << true;
    // Having a device type and being playable are separate answers, and this row keeps them apart.
    QTest::newRow("rmi opens, is not playable") << "x.rmi"
                                                << "rmi"
                                                << "sequencer" << false;
    QTest::newRow("cd audio") << "t.cad"
                              << "cad"
                              << "CDAudio" << true;
    QTest::newRow("avi") << "v.avi"
                         << "avi"
                         << "" << false;
    QTest::newRow("no dot: the whole path") << "/music/song"
                                            << "/music/song"
                                            << "" << false;
    QTest::newRow("bare extension name") << "mp3"
                                         << "mp3"
                                         << "mpegvideo" << true;
}

void TestAudioPlayer::extensions()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, deviceType);
    QFETCH(bool, playable);
    QCOMPARE(GetExtensionAfterDot(path), extension);
    QCOMPARE(
        AudioDeviceTypeName(AudioDeviceTypeForExtension(GetExtensionAfterDot(path))), deviceType);
    QCOMPARE(IsPlayableAudioFile(path), playable);
}

void TestAudioPlayer::openResults()
{
    // Declared before the player in each test, because the device inside the player keeps a
    // reference to the log and must be destroyed first.
    TestAudioLog log;
    CMciPlayer player(std::make_unique<TestAudioDevice>(log));
    const QString wav = file(QStringLiteral("a.WAV"));

    QCOMPARE(player.Open(wav), 0);
    QVERIFY(player.IsOpen());
    QCOMPARE(log.calls.last(), QStringLiteral("open waveaudio"));

    // An empty path leaves the open file open.
    QCOMPARE(player.Open(QString()), 1);
    QVERIFY(player.IsOpen());
    QCOMPARE(log.openPath, wav);

    // A name without an extension the player knows opens nothing, quietly.
    QCOMPARE(player.Open(m_dir.filePath(QStringLiteral("readme"))), 0);
    // The 0 above does not mean that a file is open: the earlier wave has been closed, and only
    // IsOpen() tells the two cases apart.
    QVERIFY(!player.IsOpen());
    QVERIFY(player.Play() != MCI_OK);

    QCOMPARE(player.Open(m_dir.filePath(QStringLiteral("missing.mp3"))), 2);
    QVERIFY(!player.IsOpen());
    // MIDI and CD audio are accepted but there is no device for them.
    QCOMPARE(player.Open(file(QStringLiteral("tune.mid"))), 2);
    QCOMPARE(player.Open(file(QStringLiteral("x.MP3"))), 0);
    QCOMPARE(player.OpenType(), AudioDeviceType::MpegVideo);

    // No device at all: nothing opens, nothing crashes.
    CMciPlayer silent;
    QCOMPARE(silent.Open(wav), 2);
    QVERIFY(silent.Play() != MCI_OK);
    silent.Stop();
    QCOMPARE(silent.GetLength(), 0u);
}

void TestAudioPlayer::resumesWhereStopped()
{
    TestAudioLog log;
    CMciPlayer player(std::make_unique<TestAudioDevice>(log));
    QCOMPARE(player.Open(file(QStringLiteral("a.wav"), TinyWave(10000))), 0);
    QCOMPARE(player.Play(), MCI_OK);
    // mid(1) skips the "open waveaudio" entry.
    QCOMPARE(log.calls.mid(1), QStringList({ "seek 0", "play" }));

    log.position = 5000;
    player.Stop();
    // The device's own Stop() sets its position back to 0, so 5000 survives only if the player
    // reads the position before it stops the device.
    QCOMPARE(player.RememberedPosition(), 5000u);
    QVERIFY(!log.playing);
    log.calls.clear();
    QCOMPARE(player.Play(), MCI_OK);
    QCOMPARE(log.calls, QStringList({ "seek 5000", "play" }));

    // Pause goes back to the remembered position and waits there.
    log.position = 7300;
    log.calls.clear();
    QCOMPARE(player.Pause(), MCI_OK);
    QCOMPARE(log.calls, QStringList({ "seek 5000", "pause" }));
    QCOMPARE(log.position, 5000u);
}

void TestAudioPlayer::secondOpenStartsAtBeginning()
{
    TestAudioLog log;
    CMciPlayer player(std::make_unique<TestAudioDevice>(log));
    player.Open(file(QStringLiteral("a.wav")));
    player.Play();
    log.position = 40;
    player.Stop();
    QCOMPARE(player.RememberedPosition(), 40u);

    const QString second = file(QStringLiteral("b.mp3"));
    log.calls.clear();
    QCOMPARE(player.Open(second), 0);
    player.Play();
    // The old file is closed before the new one opens, and the remembered 40 is dropped, otherwise
    // the seek would go there.
    QCOMPARE(log.calls, QStringList({ "close", "open mpegvideo", "seek 0", "play" }));
    QCOMPARE(log.openPath, second);
}

void TestAudioPlayer::finishedOnlyWithKnownEnd()
{
    TestAudioLog log;
    CMciPlayer player(std::make_unique<TestAudioDevice>(log));
    QVERIFY(!player.IsFinished()); // nothing open: the playlist rests
    player.Open(file(QStringLiteral("a.wav")));
    player.Play();
    QVERIFY(!player.IsFinished());
    log.position = log.length;
    QVERIFY(player.IsFinished());
    QCOMPARE(player.GetPosition(), player.GetLength());
    // A length still unknown never looks like the end.
    log.length = CAudioDevice::UnknownLength;
    // Position and length are equal here, as at a real end, so comparing the two alone would
    // report a finished track.
    log.position = CAudioDevice::UnknownLength;
    QVERIFY(!player.IsFinished());
}

void TestAudioPlayer::volumePercent_data()
{
    QTest::addColumn<quint32>("maximum");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("setPercent");
    QTest::addColumn<quint32>("setValue");
    // Both directions round down: 32767 * 100 / 65535 is 49.99 and reads as 49, while 50 percent
    // of 65535 is 32767.5 and is set as 32767.
    QTest::newRow("half, rounded down") << 65535u << 32767u << 49 << 50 << 32767u;
    QTest::newRow("full") << 65535u << 65535u << 100 << 100 << 65535u;
    QTest::newRow("silent") << 65535u << 0u << 0 << 1 << 655u;
    QTest::newRow("small range") << 100u << 37u << 37 << 99 << 99u;
}

void TestAudioPlayer::volumePercent()
{
    QFETCH(quint32, maximum);
    QFETCH(quint32, value);
    QFETCH(int, percent);
    QFETCH(int, setPercent);
    QFETCH(quint32, setValue);
    TestAudioLog log;
    log.maximum = maximum;
    log.SetValue(value);
    CMciPlayer player(std::make_unique<TestAudioDevice>(log));
    QCOMPARE(player.GetVolume(), percent);
    QVERIFY(player.SetVolume(setPercent));
    QCOMPARE(log.Value(), setValue);
    QVERIFY(!player.SetVolume(101));
    QVERIFY(!player.SetVolume(-1));
    QCOMPARE(log.Value(), setValue);

    // Only the wave output exists here.
    CMixerVolume mixer([&player] { return player.Device(); });
    // The mixer works from the device's value alone: after setting 1 percent the value is 655,
    // which reads here as 0, while the player below still answers 1.
    QCOMPARE(mixer.GetVolume(1), int(quint64(setValue) * 100 / maximum));
    QCOMPARE(mixer.GetVolume(5), 0);
    QVERIFY(!mixer.SetVolume(2, 10));

    // The player reads back the level it set, though the stream's value
    // maps to a lower percent; changed behind its back, the value counts.
    QCOMPARE(player.GetVolume(), setPercent);
    // A quarter of 65535 is 16383, which reads as 24 percent. It differs from the value the player
    // set, so the remembered percent no longer applies.
    log.SetValue(maximum / 4);
    QCOMPARE(player.GetVolume(), int(quint64(log.Value()) * 100 / maximum));
}

void TestAudioPlayer::volumeWithoutDevice()
{
    CMciPlayer player;
    QCOMPARE(player.GetVolume(), 0);
    QVERIFY(!player.SetVolume(50));
}

void TestAudioPlayer::playerUsesInstalledFactory()
{
    TestAudioLog log;
    int made = 0;
    SetAudioDeviceFactory([&log, &made] {
        ++made;
        return std::make_unique<TestAudioDevice>(log);
    });
    CMciPlayer player;
    QCOMPARE(player.Open(file(QStringLiteral("a.wav"))), 0);
    QCOMPARE(player.Open(file(QStringLiteral("b.wav"))), 0);
    // The device is made once and kept for the second file.
    QCOMPARE(made, 1);
    QCOMPARE(log.openPath, m_dir.filePath(QStringLiteral("b.wav")));
    SetAudioDeviceFactory({});
}

void TestAudioPlayer::multimediaDeviceRefuses()
{
    CMultimediaAudioDevice device;
    // The file exists, so the refusal comes from the type and not from a missing file.
    QVERIFY(!device.Open(file(QStringLiteral("tune.mid")), AudioDeviceType::Sequencer));
    QVERIFY(!device.Open(file(QStringLiteral("t.cad")), AudioDeviceType::CdAudio));
    QVERIFY(!device.Open(m_dir.filePath(QStringLiteral("none.wav")), AudioDeviceType::WaveAudio));
    QVERIFY(!device.Open(m_dir.path(), AudioDeviceType::WaveAudio));
    // Before anything is read the end is unknown.
    QCOMPARE(device.Length(), CAudioDevice::UnknownLength);
    // The volume can be set with no file open, and reads back exactly.
    QVERIFY(device.SetVolumeValue(32767));
    QCOMPARE(device.VolumeValue(), 32767u);
}

void TestAudioPlayer::multimediaDevicePlaysWave()
{
    // Reading the file needs the media backend's decoders; without them the
    // device must still behave (length unknown, never finished).
    InstallMultimediaAudioDevice();
    CMciPlayer player;
    const QString wave = file(QStringLiteral("short.wav"), TinyWave(300));
    if (!player.HasOutput()) {
        // Nothing could be heard: the device says so instead of pretending.
        QCOMPARE(player.Open(wave), 2);
        QVERIFY(!player.IsOpen());
        SetAudioDeviceFactory({});
        QSKIP("this machine has no sound output");
    }
    QCOMPARE(player.Open(wave), 0);
    player.Play();
    // Loading goes on while events are handled, so the length arrives late. Failed() ends the wait
    // early when decoding is impossible, instead of using up the whole limit. The cast relies on
    // the device installed above being of this type.
    QTRY_VERIFY(player.GetLength() != CAudioDevice::UnknownLength
        || static_cast<CMultimediaAudioDevice *>(player.Device())->Failed());
    if (player.GetLength() == CAudioDevice::UnknownLength) {
        QVERIFY(!player.IsFinished());
        SetAudioDeviceFactory({});
        QSKIP("the media backend cannot decode wave files here");
    }
    // Decoders may report a slightly different length, so 241 to 359 ms passes. The conversion to
    // int keeps a shorter length from wrapping round in unsigned arithmetic.
    QVERIFY(qAbs(int(player.GetLength()) - 300) < 60);
    QTRY_VERIFY(player.IsFinished());
    SetAudioDeviceFactory({});
}

QTEST_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
