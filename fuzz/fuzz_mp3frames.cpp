// Feeds arbitrary bytes to the MP3 frame search, as voice files from an
// author's disk would be: the whole data, and a range starting inside it.
#include "bookgen/mp3frames.h"

#include <QBuffer>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    if (FindFirstMpegFrame(buffer, 0, qint64(size)) == 0 && size > 0) {
        const qint64 frame = buffer.pos();
        if (frame < 0 || frame + 4 > qint64(size))
            __builtin_trap();
        const quint32 header = qFromBigEndian<quint32>(data + frame);
        if (!IsValidMpegHeader(header) || GetMpegFrameLength(header) <= 4)
            __builtin_trap();
    }
    if (size > 0) {
        const qint64 start = data[0] % qint64(size);
        FindFirstMpegFrame(buffer, start, qint64(size) - start);
    }
    if (size >= 4)
        GetMpegFrameLength(qFromBigEndian<quint32>(data));
    return 0;
}
