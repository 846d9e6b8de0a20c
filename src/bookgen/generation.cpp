/*
 * Packs little-endian fields into record buffers, sums their words into a checksum and builds the
 * section index on first use. Fields must be filled before the checksum is stored, as a later
 * change would leave word 0 out of date. Bounds are only asserted, so a release build relies on
 * the caller's offsets.
 */
#include "bookgen/generation.h"

#include "bookgen/sectionindex.h"

#include <QtEndian>

#include <algorithm>

const SectionIndex &GenerationContext::Sections()
{
    if (!sections)
        sections = std::make_shared<const SectionIndex>(*snapshot.script);
    return *sections;
}

std::uint32_t ComputeBlockChecksum(const void *record, int words)
{
    const auto *bytes = static_cast<const unsigned char *>(record);
    std::uint32_t sum = 0;
    // Word 0 is skipped, so its old content does not matter. A name head with size 272 and count 1
    // sums to 0x656D616E + 0x110 + 1 = 0x656D627F.
    for (int i = 1; i < words; ++i)
        sum += qFromLittleEndian<std::uint32_t>(bytes + 4 * i);
    return sum;
}

void StoreBlockChecksum(QByteArray &record, int words)
{
    Q_ASSERT(record.size() >= 4 * words);
    PutU32(record, 0, ComputeBlockChecksum(record.constData(), words));
}

void PutU8(QByteArray &record, int offset, std::uint8_t value)
{
    Q_ASSERT(offset + 1 <= record.size());
    record[offset] = char(value);
}

void PutU16(QByteArray &record, int offset, std::uint16_t value)
{
    Q_ASSERT(offset + 2 <= record.size());
    qToLittleEndian(value, record.data() + offset);
}

void PutU32(QByteArray &record, int offset, std::uint32_t value)
{
    Q_ASSERT(offset + 4 <= record.size());
    qToLittleEndian(value, record.data() + offset);
}

void PutText(QByteArray &record, int offset, int size, const QByteArray &text)
{
    Q_ASSERT(offset + size <= record.size());
    std::copy_n(text.constData(), std::min<qsizetype>(size, text.size()), record.data() + offset);
}

std::uint32_t GetU32(const QByteArray &record, int offset)
{
    Q_ASSERT(offset + 4 <= record.size());
    return qFromLittleEndian<std::uint32_t>(record.constData() + offset);
}
