#pragma once

// The sound output of the running program: Qt Multimedia behind the player's
// device interface. Each device has its own stream and its own volume.

#include "ui/audioplayer.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

class CMultimediaAudioDevice : public CAudioDevice
{
public:
    CMultimediaAudioDevice();
    ~CMultimediaAudioDevice() override;

    bool Open(const QString &path, AudioDeviceType type) override;
    void Close() override;
    bool Seek(quint32 position) override;
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    quint32 Length() const override;
    quint32 Position() const override;
    quint32 VolumeMaximum() const override { return 65535; }
    quint32 VolumeValue() const override;
    bool SetVolumeValue(quint32 value) override;
    // The file could not be read or decoded.
    bool Failed() const override;
    bool HasOutput() const override;

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

// Makes every player without a device of its own play through Qt Multimedia.
void InstallMultimediaAudioDevice();
