/*
 * Maps file extensions to device types and runs one player over a replaceable sound device.
 * CMciPlayer owns the device and lends it to its mixer through a callback, so volume and playback
 * act on the same stream and whichever needs it first creates it. Playback requests reach the
 * device only while a file is open. Stop stores the position that Play and Pause seek to, and
 * Close clears it.
 */
#include "ui/audioplayer.h"

#include <QStringList>

namespace {

AudioDeviceFactory &InstalledFactory()
{
    // Built on first use, so a factory can be installed even during static initialisation; it
    // starts empty.
    static AudioDeviceFactory factory;
    return factory;
}

// The one volume kind this player's stream has.
constexpr int kWaveOutKind = 1;

} // namespace

QString AudioDeviceTypeName(AudioDeviceType type)
{
    switch (type) {
    case AudioDeviceType::MpegVideo:
        return QStringLiteral("mpegvideo");
    case AudioDeviceType::WaveAudio:
        return QStringLiteral("waveaudio");
    case AudioDeviceType::Sequencer:
        return QStringLiteral("sequencer");
    case AudioDeviceType::CdAudio:
        return QStringLiteral("CDAudio");
    case AudioDeviceType::None:
        break;
    }
    return QString();
}

AudioDeviceType AudioDeviceTypeForExtension(const QString &extension)
{
    static const QStringList mpeg { "mp3", "aif", "asf", "asx", "wma", "mpeg", "mpg", "snd",
        "wmv" };
    const QString ext = extension.toLower();
    if (mpeg.contains(ext))
        return AudioDeviceType::MpegVideo;
    if (ext == QLatin1String("wav"))
        return AudioDeviceType::WaveAudio;
    if (ext == QLatin1String("mid") || ext == QLatin1String("rmi"))
        return AudioDeviceType::Sequencer;
    if (ext == QLatin1String("cad"))
        return AudioDeviceType::CdAudio;
    return AudioDeviceType::None;
}

QString GetExtensionAfterDot(const QString &path)
{
    // "track.01.MP3" gives "MP3"; a path ending in a dot gives an empty string, which matches no
    // device type.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.mid(dot + 1);
}

bool IsPlayableAudioFile(const QString &path)
{
    const QString ext = GetExtensionAfterDot(path).toLower();
    if (ext == QLatin1String("rmi"))
        return false;
    return AudioDeviceTypeForExtension(ext) != AudioDeviceType::None;
}

void SetAudioDeviceFactory(AudioDeviceFactory factory)
{
    InstalledFactory() = std::move(factory);
}

std::unique_ptr<CAudioDevice> CreateAudioDevice()
{
    const AudioDeviceFactory &factory = InstalledFactory();
    // Calling an empty std::function throws, so the test comes first.
    return factory ? factory() : nullptr;
}

// ---- CMixerVolume

CMixerVolume::CMixerVolume(std::function<CAudioDevice *()> device)
    : m_device(std::move(device))
{ }

// Besides checking the kind, this may create the device through the callback. Requiring a maximum
// above 0 is what lets GetVolume divide by it.
bool CMixerVolume::Open(int kind)
{
    m_kind = kind;
    if (kind != kWaveOutKind || !m_device)
        return false;
    CAudioDevice *device = m_device();
    return device && device->VolumeMaximum() > 0;
}

int CMixerVolume::GetVolume(int kind)
{
    if (!Open(kind))
        return 0;
    const CAudioDevice *device = m_device();
    const quint64 value = device->VolumeValue();
    // Rounds down: with a maximum of 65535, a value of 32767 reads as 49. The 64-bit value keeps
    // the multiplication from overflowing.
    return int(value * 100u / device->VolumeMaximum());
}

bool CMixerVolume::SetVolume(int kind, int percent)
{
    if (!Open(kind) || percent < 0)
        return false;
    CAudioDevice *device = m_device();
    const quint64 value = quint64(device->VolumeMaximum()) * quint64(percent) / 100u;
    // Too high a level is refused, not clamped: 101 percent of 65535 gives 66190. The check must
    // precede the narrowing to 32 bits.
    if (value > device->VolumeMaximum())
        return false;
    return device->SetVolumeValue(quint32(value));
}

// ---- CMciPlayer

CMciPlayer::CMciPlayer(std::unique_ptr<CAudioDevice> device)
    : m_device(std::move(device))
    , m_mixer([this]() -> CAudioDevice * {
        // Holds this, which stays valid because the player cannot be copied.
        if (!m_device)
            m_device = CreateAudioDevice();
        return m_device.get();
    })
{ }

CMciPlayer::~CMciPlayer()
{
    Close();
}

int CMciPlayer::Open(const QString &path)
{
    if (path.isEmpty())
        return 1;
    // Runs before the extension is looked at, so an unknown extension still closes the previous
    // file; a result of 0 therefore doesn't prove that a file is open.
    Close();
    const AudioDeviceType type = AudioDeviceTypeForExtension(GetExtensionAfterDot(path));
    if (type == AudioDeviceType::None)
        return 0;
    if (!m_device)
        m_device = CreateAudioDevice();
    // After a failure the device is kept for the next Open, while m_bOpen stays false.
    if (!m_device || !m_device->Open(path, type))
        return 2;
    m_bOpen = true;
    m_openType = type;
    return 0;
}

void CMciPlayer::Close()
{
    if (m_bOpen && m_device)
        m_device->Close();
    m_bOpen = false;
    m_openType = AudioDeviceType::None;
    // Without this the next file would start at the old file's position.
    m_dwFrom = 0;
}

int CMciPlayer::Play()
{
    if (!m_bOpen)
        return MCIERR_INVALID_DEVICE_ID;
    m_device->Seek(m_dwFrom);
    return m_device->Play() ? MCI_OK : MCIERR_INVALID_DEVICE_ID;
}

int CMciPlayer::Pause()
{
    if (!m_bOpen)
        return MCIERR_INVALID_DEVICE_ID;
    m_device->Seek(m_dwFrom);
    return m_device->Pause() ? MCI_OK : MCIERR_INVALID_DEVICE_ID;
}

void CMciPlayer::Stop()
{
    if (!m_bOpen)
        return;
    // Read before stopping, since a device may reset its position when it stops.
    m_dwFrom = m_device->Position();
    m_device->Stop();
}

quint32 CMciPlayer::GetLength() const
{
    return m_bOpen ? m_device->Length() : 0;
}

quint32 CMciPlayer::GetPosition() const
{
    return m_bOpen ? m_device->Position() : 0;
}

bool CMciPlayer::IsFinished() const
{
    if (!m_bOpen)
        return false;
    const quint32 length = m_device->Length();
    // A known length is required, or a position equal to the marker value would count as the end.
    return length != CAudioDevice::UnknownLength && length == m_device->Position();
}

bool CMciPlayer::HasFailed() const
{
    return m_bOpen && m_device->Failed();
}

bool CMciPlayer::HasOutput()
{
    if (!m_device)
        m_device = CreateAudioDevice();
    return m_device && m_device->HasOutput();
}

bool CMciPlayer::SetVolume(int percent)
{
    if (!m_mixer.SetVolume(kWaveOutKind, percent))
        return false;
    m_volumeSet = percent;
    // Read back from the device rather than computed, so GetVolume compares with what the stream
    // really holds. The mixer's success guarantees that m_device exists.
    m_volumeValueSet = m_device->VolumeValue();
    return true;
}

int CMciPlayer::GetVolume()
{
    // If the raw value has changed since, the remembered percent is stale and the mixer works it
    // out anew.
    if (m_volumeSet >= 0 && m_device && m_device->VolumeValue() == m_volumeValueSet)
        return m_volumeSet;
    return m_mixer.GetVolume(kWaveOutKind);
}
