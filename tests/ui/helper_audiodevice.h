#pragma once

// The test sound output: opens real files (missing or unreadable ones fail,
// as MIDI and CD audio do), plays nothing, and lets the test move the
// playback position. The length of a file is its size in bytes, read as
// milliseconds, so that every file has a length of its own. The volume is
// kept as a float between 0 and 1, as Qt's audio output keeps it; the test
// can take the sound output away or make the open file fail.

#include "ui/audioplayer.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

struct TestAudioLog
{
    QStringList calls; // "open <type>", "seek <ms>", "play", "pause", "stop", "close"
    QString openPath;
    quint32 position = 0;
    quint32 length = 0;
    float volume = 1.0f;
    quint32 maximum = 65535;
    bool playing = false;
    bool hasOutput = true;
    bool failed = false; // the open file turned out unplayable

    quint32 Value() const { return quint32(std::lround(double(volume) * maximum)); }
    void SetValue(quint32 value) { volume = float(double(qMin(value, maximum)) / maximum); }
};

class TestAudioDevice : public CAudioDevice
{
public:
    explicit TestAudioDevice(TestAudioLog &log)
        : m_log(log)
    { }

    bool Open(const QString &path, AudioDeviceType type) override
    {
        m_log.calls << QStringLiteral("open ") + AudioDeviceTypeName(type);
        const QFileInfo info(path);
        if ((type != AudioDeviceType::MpegVideo && type != AudioDeviceType::WaveAudio)
            || !info.isFile() || !info.isReadable() || !m_log.hasOutput)
            return false;
        m_log.openPath = path;
        m_log.length = quint32(info.size());
        m_log.position = 0;
        return true;
    }
    void Close() override
    {
        m_log.calls << QStringLiteral("close");
        m_log.openPath.clear();
        m_log.playing = false;
    }
    bool Seek(quint32 position) override
    {
        m_log.calls << QStringLiteral("seek %1").arg(position);
        m_log.position = position;
        return true;
    }
    bool Play() override
    {
        m_log.calls << QStringLiteral("play");
        m_log.playing = true;
        return true;
    }
    bool Pause() override
    {
        m_log.calls << QStringLiteral("pause");
        m_log.playing = false;
        return true;
    }
    bool Stop() override
    {
        m_log.calls << QStringLiteral("stop");
        m_log.playing = false;
        m_log.position = 0;
        return true;
    }
    quint32 Length() const override { return m_log.length; }
    quint32 Position() const override { return m_log.position; }
    quint32 VolumeMaximum() const override { return m_log.maximum; }
    quint32 VolumeValue() const override { return m_log.Value(); }
    bool SetVolumeValue(quint32 value) override
    {
        m_log.SetValue(value);
        return true;
    }
    bool Failed() const override { return m_log.failed; }
    bool HasOutput() const override { return m_log.hasOutput; }

private:
    TestAudioLog &m_log;
};

// A PCM wave file of the given length: 8 kHz, 8-bit mono.
inline QByteArray TinyWave(int milliseconds)
{
    const quint32 samples = quint32(8 * milliseconds);
    QByteArray bytes;
    auto u32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&bytes](quint16 v) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    };
    bytes += "RIFF";
    u32(36 + samples);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    bytes += "data";
    u32(samples);
    bytes += QByteArray(int(samples), char(0x80));
    return bytes;
}
