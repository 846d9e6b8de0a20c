#include "bookgen/mp3frames.h"

#include "base/helpers.h"
#include "platform/regularfile.h"
#include "platform/sinks.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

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

// The search moves forward, but looks back a few bytes after checking a
// frame for a VBR tag (a frame can be shorter than the tag's offset); the
// reader keeps this much before a requested position in its window.
constexpr qint64 kReadBehind = 64;
constexpr qint64 kWindowSize = 64 * 1024;

// Every header starts with this byte (the first eight of its sync bits).
constexpr char kSyncByte = char(0xFF);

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

// Serves 4-byte big-endian reads inside [0, end) of the device from one
// window held for the whole search, so that a byte-wise search costs one
// device read per window. A read that would pass `end` or the device's data
// fails. A file without a frame is read to its end, which for a long
// recording takes a while: the stop check is asked before every window
// read, and once it says stop every read fails.
class WindowedReader
{
public:
    WindowedReader(QIODevice &device, qint64 end, const std::function<bool()> &stopped)
        : m_device(&device)
        , m_end(end)
        , m_stopped(stopped)
        , m_buffer(new char[kWindowSize])
        , m_window(m_buffer.get())
    { }
    // Over bytes held in memory: one window of all of them, read in place.
    WindowedReader(const char *data, qint64 size)
        : m_end(size)
        , m_stopped(s_noStop)
        , m_window(data)
        , m_windowStart(0)
        , m_filled(size)
        , m_atEnd(true)
    { }

    bool read32(qint64 position, quint32 *value)
    {
        if (position < 0 || position + 4 > m_end)
            return false;
        if (!covers(position, 4)) {
            if (m_atEnd && position >= m_windowStart)
                return false;
            load(std::max<qint64>(0, position - kReadBehind));
            if (!covers(position, 4))
                return false;
        }
        *value = qFromBigEndian<quint32>(m_window + (position - m_windowStart));
        return true;
    }

    // The first position at or after `position` that can start a header (a
    // sync byte with room for four bytes before the end), or -1. Skips the
    // bytes between sync bytes a window at a time.
    qint64 nextSyncByte(qint64 position)
    {
        for (;;) {
            if (position < 0 || position + 4 > m_end)
                return -1;
            if (!covers(position, 1)) {
                if (m_atEnd && position >= m_windowStart)
                    return -1;
                load(position);
                if (!covers(position, 1))
                    return -1;
            }
            // The last byte a header can start at is end - 4.
            const qint64 stop = std::min(m_windowStart + m_filled, m_end - 3);
            const char *from = m_window + (position - m_windowStart);
            if (const void *found = std::memchr(from, kSyncByte, size_t(stop - position)))
                return position + (static_cast<const char *>(found) - from);
            position = stop;
        }
    }

private:
    bool covers(qint64 position, qint64 bytes) const
    {
        return m_windowStart >= 0 && position >= m_windowStart
            && position + bytes <= m_windowStart + m_filled;
    }

    void load(qint64 position)
    {
        m_windowStart = position;
        m_filled = 0;
        if (m_stopped && m_stopped()) {
            m_atEnd = true;
            return;
        }
        if (m_device->seek(position))
            m_filled = std::max<qint64>(0, m_device->read(m_buffer.get(), kWindowSize));
        m_atEnd = m_filled < kWindowSize;
    }

    inline static const std::function<bool()> s_noStop;
    QIODevice *const m_device = nullptr; // null over memory
    const qint64 m_end;
    const std::function<bool()> &m_stopped;
    const std::unique_ptr<char[]> m_buffer;
    const char *const m_window;
    qint64 m_windowStart = -1;
    qint64 m_filled = 0;
    bool m_atEnd = false;
};

bool IsVbrTag(quint32 tag)
{
    return tag == 0x58696E67 /* Xing */ || tag == 0x496E666F /* Info */
        || tag == 0x56425249 /* VBRI */;
}

// The first valid header at or after `position`: looked at only where a
// sync byte stands.
bool SearchHeader(WindowedReader &reader, qint64 position, qint64 *found, quint32 *header)
{
    for (;; ++position) {
        position = reader.nextSyncByte(position);
        if (position < 0 || !reader.read32(position, header))
            return false;
        if (IsValidMpegHeader(*header)) {
            *found = position;
            return true;
        }
    }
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

namespace {

// The position of the first audio frame in [start, end) of what the reader
// reads (FindFirstMpegFrame), or -1.
qint64 FindFrame(WindowedReader &reader, qint64 start, qint64 length)
{
    quint32 first = 0;
    if (!reader.read32(start, &first))
        return -1;
    qint64 frame = -1;
    quint32 header = 0;
    qint64 searchFrom = start;
    if (StartsWithId3(first)) {
        quint32 sizeBytes = 0;
        if (!reader.read32(start + 6, &sizeBytes))
            return -1;
        const qint64 tagEnd = start + qint64(SyncsafeSize(sizeBytes)) + 10;
        if (tagEnd < start + length) {
            // The audio normally starts right behind the tag; else the
            // search goes on behind the four bytes looked at.
            quint32 atTagEnd = 0;
            if (!reader.read32(tagEnd, &atTagEnd))
                return -1;
            if (IsValidMpegHeader(atTagEnd)) {
                frame = tagEnd;
                header = atTagEnd;
            }
            searchFrom = tagEnd + 4;
        } else {
            // A tag claiming more than there is cannot be skipped; search
            // behind its header instead.
            searchFrom = start + 10;
        }
    }
    if (frame < 0 && !SearchHeader(reader, searchFrom, &frame, &header))
        return -1;

    // A candidate counts when its frame carries a VBR tag, or when the next
    // header found behind it belongs to the same stream. The next header of
    // another stream becomes the candidate.
    quint32 tag = 0;
    if (!reader.read32(frame + 4 + VbrTagOffset(header), &tag))
        return -1;
    if (!IsVbrTag(tag)) {
        for (;;) {
            qint64 next = -1;
            quint32 following = 0;
            if (!SearchHeader(reader, frame + GetMpegFrameLength(header), &next, &following))
                return -1;
            if (((header ^ following) & kStreamMask) == 0)
                break;
            frame = next;
            header = following;
        }
    }
    if (Bitrate(header) > 320 || SampleRate(header) > 48000)
        return -1;
    return frame;
}

// The warning for a file whose first frame was not found, unless a stop cut
// the search short (it found nothing wrong with the file then).
void WarnNoFrame(const QString &path, WarningSink *warnings, const std::function<bool()> &stopped)
{
    if (warnings && !(stopped && stopped()))
        warnings->warn(
            QString::fromUtf8("解析此文件时,发现该文件格式出错!\n该文件详细路径:\n") + path);
}

bool IsMp3Name(const QString &path)
{
    return GetFileExtension(path, false).compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
}

} // namespace

int FindFirstMpegFrame(
    QIODevice &file, qint64 start, qint64 length, const std::function<bool()> &stopped)
{
    if (start < 0 || length < 0)
        return -1;
    WindowedReader reader(file, start + length, stopped);
    const qint64 frame = FindFrame(reader, start, length);
    return frame >= 0 && file.seek(frame) ? 0 : -1;
}

qint64 Id3TagLengthOfHead(const char *head, qint64 size)
{
    if (size < 10 || !StartsWithId3(qFromBigEndian<quint32>(head)))
        return 0;
    return qint64(SyncsafeSize(qFromBigEndian<quint32>(head + 6))) + 10;
}

int GetId3TagLength(
    const QString &path, WarningSink *warnings, const std::function<bool()> &stopped)
{
    if (!IsMp3Name(path))
        return 0;
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return GetId3TagLength(file, path, warnings, stopped);
}

int GetId3TagLength(QIODevice &file, const QString &path, WarningSink *warnings,
    const std::function<bool()> &stopped)
{
    if (!IsMp3Name(path))
        return 0;
    if (FindFirstMpegFrame(file, 0, file.size(), stopped) != 0)
        WarnNoFrame(path, warnings, stopped);
    if (!file.seek(0))
        return 0;
    const QByteArray head = file.read(10);
    return int(Id3TagLengthOfHead(head.constData(), head.size()));
}

int GetId3TagLength(const char *data, qint64 size, const QString &path, WarningSink *warnings,
    const std::function<bool()> &stopped)
{
    if (!IsMp3Name(path))
        return 0;
    WindowedReader reader(data, size);
    if (FindFrame(reader, 0, size) < 0)
        WarnNoFrame(path, warnings, stopped);
    return int(Id3TagLengthOfHead(data, size));
}
