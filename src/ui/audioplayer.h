#pragma once

// The program's sound player: one file at a time, a remembered position for
// resuming after a stop, and the output volume in percent. The player keeps
// the rules (which files open, what the results are, where playback resumes);
// the sound itself goes through a CAudioDevice, so the rules run and can be
// checked without any sound hardware. The user-interface library installs the
// real device (Qt Multimedia) with SetAudioDeviceFactory; until then a player
// without a device of its own opens nothing (Open gives 2) and stays silent.

#include <QString>

#include <functional>
#include <memory>

// Device types chosen from a file's extension.
enum class AudioDeviceType { None, MpegVideo, WaveAudio, Sequencer, CdAudio };

// "mpegvideo", "waveaudio", "sequencer", "CDAudio", or "" for None.
QString AudioDeviceTypeName(AudioDeviceType type);
// The device type for an extension (without the dot, any case).
AudioDeviceType AudioDeviceTypeForExtension(const QString &extension);

// The text after the last "." of the path; the whole path when it has none.
QString GetExtensionAfterDot(const QString &path);
// mp3, aif, asf, asx, wma, mpeg, mpg, snd, wmv, wav, mid and cad (any case);
// unlike the player, rmi is not accepted.
bool IsPlayableAudioFile(const QString &path);

// Result of a request to a device: 0 done, anything else failed.
inline constexpr int MCI_OK = 0;
inline constexpr int MCIERR_INVALID_DEVICE_ID = 257;

// One opened sound file and its output. Times are milliseconds. The volume
// is a raw control value between 0 and VolumeMaximum(); it belongs to this
// device's own stream, not to the whole machine.
class CAudioDevice
{
public:
    virtual ~CAudioDevice() = default;
    // False when the file cannot be opened with that device type.
    virtual bool Open(const QString &path, AudioDeviceType type) = 0;
    virtual void Close() = 0;
    virtual bool Seek(quint32 position) = 0;
    virtual bool Play() = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    // Length while it is still unknown (the file is being read, or could not
    // be decoded): UnknownLength, so that playback never looks finished.
    virtual quint32 Length() const = 0;
    virtual quint32 Position() const = 0;
    virtual quint32 VolumeMaximum() const = 0;
    virtual quint32 VolumeValue() const = 0;
    virtual bool SetVolumeValue(quint32 value) = 0;
    // The open file turned out unplayable after it was opened (it could not
    // be decoded, or its output broke down).
    virtual bool Failed() const { return false; }
    // False when the machine has no sound output to play on.
    virtual bool HasOutput() const { return true; }

    static constexpr quint32 UnknownLength = 0xFFFFFFFFu;
};

using AudioDeviceFactory = std::function<std::unique_ptr<CAudioDevice>()>;
// The device every player makes for itself when it was given none. An empty
// factory leaves players silent.
void SetAudioDeviceFactory(AudioDeviceFactory factory);
std::unique_ptr<CAudioDevice> CreateAudioDevice();

// Volume in percent of the player's output stream. Kind 1 is the wave
// output, the only kind that exists here: every other kind fails.
class CMixerVolume
{
public:
    explicit CMixerVolume(std::function<CAudioDevice *()> device = {});
    virtual ~CMixerVolume() = default;

    bool Open(int kind);
    // value × 100 ÷ maximum; 0 when the control cannot be reached.
    int GetVolume(int kind);
    // Sets maximum × percent ÷ 100; false when the control cannot be reached.
    bool SetVolume(int kind, int percent);

private:
    std::function<CAudioDevice *()> m_device;
    int m_kind = 0;
};

class CMciPlayer
{
public:
    // Without a device the player asks the installed factory for one when it
    // first opens a file.
    explicit CMciPlayer(std::unique_ptr<CAudioDevice> device = nullptr);
    ~CMciPlayer();
    CMciPlayer(const CMciPlayer &) = delete;
    CMciPlayer &operator=(const CMciPlayer &) = delete;

    // 0 opened (or an extension that opens nothing), 1 empty path (the open
    // file stays open), 2 the device could not open the file.
    int Open(const QString &path);
    void Close();
    // Seeks to the remembered position and plays from there.
    int Play();
    // Seeks to the remembered position and pauses there.
    int Pause();
    // Remembers where playback is, then stops.
    void Stop();
    quint32 GetLength() const;
    quint32 GetPosition() const;
    // True when a file is open and its length equals the position; with no
    // file open playback never counts as finished, so the playlist rests.
    bool IsFinished() const;
    // The open file cannot be played after all (see CAudioDevice::Failed).
    bool HasFailed() const;
    // False when there is no device, or it has no sound output.
    bool HasOutput();
    bool SetVolume(int percent);
    // The level last set while the stream still holds the value it was set
    // to: percent and raw value do not map one to one, so reading the value
    // back could give a lower level than the one set.
    int GetVolume();

    bool IsOpen() const { return m_bOpen; }
    AudioDeviceType OpenType() const { return m_openType; }
    quint32 RememberedPosition() const { return m_dwFrom; }
    CAudioDevice *Device() const { return m_device.get(); }

private:
    std::unique_ptr<CAudioDevice> m_device;
    bool m_bOpen = false;
    AudioDeviceType m_openType = AudioDeviceType::None;
    quint32 m_dwFrom = 0; // the remembered position
    CMixerVolume m_mixer;
    int m_volumeSet = -1; // the level last set, -1 none
    quint32 m_volumeValueSet = 0; // the stream's value right after it was set
};
