#include "bookgen/mp3frames.h"

#include "base/helpers.h"
#include "platform/sinks.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

enum MpegVersion { Mpeg25 = 0, MpegReserved = 1, Mpeg2 = 2, Mpeg1 = 3 };
enum MpegLayer { LayerReserved = 0, Layer3 = 1, Layer2 = 2, Layer1 = 3 };

// kbit/s by bitrate index; index 0 (free format) and 15 are never used.
constexpr int kBitratesMpeg1[3][16] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 }, // Layer I
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 }, // Layer II
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 }, // Layer III
};
constexpr int kBitratesMpeg2[2][16] = {
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 }, // Layer I
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 }, // Layers II, III
};
constexpr int kSampleRates[4][3] = {
    { 11025, 12000, 8000 }, // MPEG-2.5
    { 0, 0, 0 }, // reserved
    { 22050, 24000, 16000 }, // MPEG-2
    { 44100, 48000, 32000 }, // MPEG-1
};

// Headers of one stream agree in sync, version, layer and sample rate.
constexpr quint32 kStreamMask = 0xFFFE0C00;

// The reader keeps this much before a requested position in its window, so
// that looking one frame ahead and going back costs no further read.
constexpr qint64 kReadBehind = 4096;
constexpr qint64 kWindowSize = 64 * 1024;

int Version(quint32 header)
{
    return (header >> 19) & 3;
}
int Layer(quint32 header)
{
    return (header >> 17) & 3;
}
bool IsMono(quint32 header)
{
    return ((header >> 6) & 3) == 3;
}

int Bitrate(quint32 header)
{
    const int index = (header >> 12) & 15;
    const int layer = Layer(header);
    if (Version(header) == Mpeg1)
        return kBitratesMpeg1[Layer1 - layer][index];
    return kBitratesMpeg2[layer == Layer1 ? 0 : 1][index];
}

int SampleRate(quint32 header)
{
    const int index = (header >> 10) & 3;
    return index < 3 ? kSampleRates[Version(header)][index] : 0;
}

// Where a Xing, Info or VBRI tag would stand in the frame, after the header.
int VbrTagOffset(quint32 header)
{
    switch (Version(header)) {
    case Mpeg1:
        return IsMono(header) ? 17 : 32;
    case Mpeg2:
        return IsMono(header) ? 9 : 17;
    default:
        return 0;
    }
}

// Serves 4-byte big-endian reads at arbitrary positions from a window of the
// device, so that a byte-wise search costs one read per window.
class WindowedReader
{
public:
    explicit WindowedReader(QIODevice &device)
        : m_device(device)
    { }

    bool read32(qint64 position, quint32 *value)
    {
        if (position < 0)
            return false;
        if (!covers(position)) {
            if (m_atEnd && position >= m_windowStart)
                return false;
            load(std::max<qint64>(0, position - kReadBehind));
            if (!covers(position))
                return false;
        }
        *value = qFromBigEndian<quint32>(m_window.constData() + (position - m_windowStart));
        return true;
    }

private:
    bool covers(qint64 position) const
    {
        return m_windowStart >= 0 && position >= m_windowStart
            && position + 4 <= m_windowStart + m_window.size();
    }

    void load(qint64 position)
    {
        m_windowStart = position;
        m_window.clear();
        if (m_device.seek(position))
            m_window = m_device.read(kWindowSize);
        m_atEnd = m_window.size() < kWindowSize;
    }

    QIODevice &m_device;
    QByteArray m_window;
    qint64 m_windowStart = -1;
    bool m_atEnd = false;
};

bool HasVbrTag(WindowedReader &reader, qint64 frame, quint32 header)
{
    quint32 tag = 0;
    if (!reader.read32(frame + 4 + VbrTagOffset(header), &tag))
        return false;
    return tag == 0x58696E67 /* Xing */ || tag == 0x496E666F /* Info */
        || tag == 0x56425249 /* VBRI */;
}

quint32 SyncsafeSize(quint32 bytes)
{
    return ((bytes >> 24) & 0x7F) << 21 | ((bytes >> 16) & 0x7F) << 14 | ((bytes >> 8) & 0x7F) << 7
        | (bytes & 0x7F);
}

bool StartsWithId3(quint32 firstBytes)
{
    return (firstBytes >> 8) == 0x494433; // "ID3"
}

} // namespace

int IsValidMpegHeader(quint32 header)
{
    return (header & 0xFFE00000) == 0xFFE00000 && Version(header) != MpegReserved
        && Layer(header) != LayerReserved && ((header >> 12) & 15) != 0
        && ((header >> 12) & 15) != 15 && ((header >> 10) & 3) != 3;
}

int GetMpegFrameLength(quint32 header)
{
    if (!IsValidMpegHeader(header))
        return 0;
    const int bitrate = Bitrate(header);
    const int rate = SampleRate(header);
    const int padding = (header >> 9) & 1;
    switch (Layer(header)) {
    case Layer1:
        return (12000 * bitrate / rate + padding) * 4;
    case Layer2:
        return 144000 * bitrate / rate + padding;
    default:
        return (Version(header) == Mpeg1 ? 144000 : 72000) * bitrate / rate + padding;
    }
}

int FindFirstMpegFrame(QIODevice &file, qint64 start, qint64 length)
{
    if (start < 0 || length < 0)
        return -1;
    const qint64 end = start + length;
    WindowedReader reader(file);

    quint32 first = 0;
    if (!reader.read32(start, &first))
        return -1;
    qint64 position = start;
    if (StartsWithId3(first)) {
        quint32 sizeBytes = 0;
        if (!reader.read32(start + 6, &sizeBytes))
            return -1;
        const qint64 tagEnd = start + qint64(SyncsafeSize(sizeBytes)) + 10;
        // A tag claiming more than there is cannot be skipped; search
        // behind its header instead.
        position = tagEnd < end ? tagEnd : start + 10;
    }

    // A header found by the search is only a candidate: junk and audio data
    // hold sync words too. It counts when its frame carries a VBR tag or is
    // followed, exactly one frame length later, by a header of the same
    // stream. A following header of another stream becomes the candidate.
    qint64 frame = -1;
    quint32 header = 0;
    for (; position + 4 <= end; ++position) {
        quint32 candidate = 0;
        if (!reader.read32(position, &candidate))
            return -1;
        if (!IsValidMpegHeader(candidate))
            continue;
        qint64 current = position;
        bool accepted = HasVbrTag(reader, current, candidate);
        while (!accepted) {
            const qint64 next = current + GetMpegFrameLength(candidate);
            quint32 following = 0;
            if (next + 4 > end || !reader.read32(next, &following) || !IsValidMpegHeader(following))
                break;
            if (((candidate ^ following) & kStreamMask) == 0)
                accepted = true;
            else {
                current = next;
                candidate = following;
            }
        }
        if (accepted) {
            frame = current;
            header = candidate;
            break;
        }
        position = current;
    }
    if (frame < 0)
        return -1;
    if (Bitrate(header) > 320 || SampleRate(header) > 48000)
        return -1;
    return file.seek(frame) ? 0 : -1;
}

int GetId3TagLength(const QString &path, WarningSink *warnings)
{
    if (GetFileExtension(path, false).compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0)
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return GetId3TagLength(file, path, warnings);
}

int GetId3TagLength(QIODevice &file, const QString &path, WarningSink *warnings)
{
    if (GetFileExtension(path, false).compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0)
        return 0;
    if (FindFirstMpegFrame(file, 0, file.size()) != 0 && warnings)
        warnings->warn(
            QString::fromUtf8("解析此文件时,发现该文件格式出错!\n该文件详细路径:\n") + path);

    if (!file.seek(0))
        return 0;
    const QByteArray head = file.read(10);
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    return int(SyncsafeSize(qFromBigEndian<quint32>(head.constData() + 6))) + 10;
}
