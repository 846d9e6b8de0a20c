#include "ui/widgets/audiodevice.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <cmath>

CMultimediaAudioDevice::CMultimediaAudioDevice()
    : m_output(std::make_unique<QAudioOutput>())
    , m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
}

CMultimediaAudioDevice::~CMultimediaAudioDevice()
{
    // The player lets go of its output before the output goes.
    m_player->stop();
    m_player->setAudioOutput(nullptr);
}

bool CMultimediaAudioDevice::Open(const QString &path, AudioDeviceType type)
{
    // MIDI and CD audio have no output here: they are accepted by the
    // playlist but open nothing, as a missing device would.
    if (type != AudioDeviceType::MpegVideo && type != AudioDeviceType::WaveAudio)
        return false;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || !HasOutput())
        return false;
    // The stream follows the machine's output of the moment.
    m_output->setDevice(QMediaDevices::defaultAudioOutput());
    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    return m_player->error() == QMediaPlayer::NoError;
}

void CMultimediaAudioDevice::Close()
{
    m_player->stop();
    m_player->setSource(QUrl());
}

bool CMultimediaAudioDevice::Seek(quint32 position)
{
    m_player->setPosition(qint64(position));
    return true;
}

bool CMultimediaAudioDevice::Play()
{
    m_player->play();
    return m_player->error() == QMediaPlayer::NoError;
}

bool CMultimediaAudioDevice::Pause()
{
    m_player->pause();
    return m_player->error() == QMediaPlayer::NoError;
}

bool CMultimediaAudioDevice::Stop()
{
    m_player->stop();
    return true;
}

quint32 CMultimediaAudioDevice::Length() const
{
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        break;
    default:
        return UnknownLength;
    }
    const qint64 duration = m_player->duration();
    if (duration <= 0 || duration >= qint64(UnknownLength))
        return UnknownLength;
    return quint32(duration);
}

quint32 CMultimediaAudioDevice::Position() const
{
    // At the end the backend may stop a little short of the duration or jump
    // back to 0; the end is the length.
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia)
        return Length();
    return quint32(qBound<qint64>(0, m_player->position(), qint64(UnknownLength) - 1));
}

quint32 CMultimediaAudioDevice::VolumeValue() const
{
    return quint32(std::lround(double(m_output->volume()) * VolumeMaximum()));
}

bool CMultimediaAudioDevice::SetVolumeValue(quint32 value)
{
    m_output->setVolume(float(double(qMin(value, VolumeMaximum())) / VolumeMaximum()));
    return true;
}

bool CMultimediaAudioDevice::Failed() const
{
    return m_player->error() != QMediaPlayer::NoError
        || m_player->mediaStatus() == QMediaPlayer::InvalidMedia;
}

bool CMultimediaAudioDevice::HasOutput() const
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

void InstallMultimediaAudioDevice()
{
    SetAudioDeviceFactory([] { return std::make_unique<CMultimediaAudioDevice>(); });
}
