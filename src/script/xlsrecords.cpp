#include "script/xlsrecords.h"

#include "script/bytefields.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <future>

namespace {

// Code of the record at pos, or 0 when fewer than 4 bytes are left.
quint16 CodeAt(const char *p, quint32 avail)
{
    return avail >= 4 ? u16At(p) : 0;
}

void AppendLatin1(QString &text, const char *p, quint32 count)
{
    text.append(QLatin1String(p, qsizetype(count)));
}

void AppendUtf16(QString &text, const char *p, quint32 count)
{
    const qsizetype start = text.size();
    text.resize(start + qsizetype(count));
    QChar *out = text.data() + start;
    for (quint32 i = 0; i < count; ++i)
        out[i] = QChar(u16At(p + 2 * i));
}

} // namespace

QString BiffDamageText(const BiffDamage &damage)
{
    switch (damage.kind) {
    case BiffDamage::None:
        break;
    case BiffDamage::ZeroBytes:
        return QStringLiteral("数据流第%1字节起是一串零字节，不是记录").arg(damage.offset);
    case BiffDamage::SharedString:
        return QStringLiteral("共享字符串表在数据流第%1字节处(第%2个字符串)已损坏")
            .arg(damage.offset)
            .arg(damage.item + 1);
    case BiffDamage::SheetStart:
        return QStringLiteral("工作表列表说它从数据流第%1字节开始，那里却不是工作表的开头")
            .arg(damage.offset);
    }
    return QString();
}

bool biff::IsCellCode(quint16 code)
{
    switch (code) {
    case Formula:
    case MulRk:
    case MulBlank:
    case LabelSst:
    case Blank:
    case Number:
    case Label:
    case RString:
    case BoolErr:
    case Rk:
        return true;
    default:
        return false;
    }
}

bool HoldsZeroCharacters(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero >= 0 && zero + 1 < text.size();
}

bool RkIsInteger(quint32 rk)
{
    return (rk & 0x03) == 0x02;
}

qint32 RkToInteger(quint32 rk)
{
    return qint32(rk) >> 2;
}

double RkToDouble(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    if (rk & 0x01)
        value /= 100.0;
    return value;
}

// ---------------------------------------------------------------------------
// Framing

quint32 BiffRecord::Read(const char *p, quint32 avail)
{
    m_valid = false;
    m_continueOffsets.clear();
    m_data.clear();
    if (avail < 4)
        return 0;
    m_code = u16At(p);
    const quint32 length = u16At(p + 2);
    if (4 + length > avail)
        return 0;
    m_dataSize = length;
    m_recordSize = length + 4;

    // Most records stand alone: parse them where they lie in the stream and
    // copy nothing. Only a record with CONTINUE records gets a merged copy.
    QByteArray merged;
    quint32 end = m_recordSize;
    while (avail - end >= 4 && u16At(p + end) == biff::Continue) {
        const quint32 more = u16At(p + end + 2);
        if (end + 4 + more > avail)
            break;
        end += 4 + more;
    }
    while (avail - m_recordSize >= 4 && u16At(p + m_recordSize) == biff::Continue) {
        const quint32 more = u16At(p + m_recordSize + 2);
        if (m_recordSize + 4 + more > avail)
            break; // a CONTINUE cut off by the end of the stream is not data
        if (merged.isEmpty()) {
            // Sized once for all its parts: a shared string table of many
            // megabytes is not copied part by part.
            merged.reserve(qsizetype(end - m_recordSize + length));
            merged.append(p + 4, qsizetype(length));
        }
        m_continueOffsets.push_back(m_dataSize);
        merged.append(p + m_recordSize + 4, qsizetype(more));
        m_dataSize += more;
        m_recordSize += more + 4;
    }
    const char *data = merged.isEmpty() ? p + 4 : merged.constData();
    if (KeepsData())
        m_data = merged.isEmpty() ? QByteArray(data, qsizetype(m_dataSize)) : merged;
    m_valid = Parse(data, m_dataSize);
    return m_recordSize;
}

bool BiffRecord::Parse(const char *, quint32)
{
    return true;
}

quint32 SkipRecord(const char *p, quint32 avail)
{
    // The framing of BiffRecord::Read, without copying the data.
    if (avail < 4)
        return 0;
    quint32 size = 4 + u16At(p + 2);
    if (size > avail)
        return 0;
    while (avail - size >= 4 && u16At(p + size) == biff::Continue) {
        const quint32 more = u16At(p + size + 2);
        if (size + 4 + more > avail)
            break;
        size += 4 + more;
    }
    return size;
}

namespace {

// Where the globals substream at p ends, as BiffWorkbookGlobals::Read finds
// it, without reading its records.
quint32 GlobalsExtent(const char *p, quint32 avail)
{
    quint32 pos = 0;
    bool first = true;
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        if (code == biff::Eof)
            return pos + SkipRecord(p + pos, avail - pos);
        if (code == biff::Bof && !first)
            return pos;
        first = false;
        const quint32 used = SkipRecord(p + pos, avail - pos);
        if (used == 0)
            return avail;
        pos += used;
    }
    return avail;
}

} // namespace

quint32 SkipSubstream(const char *p, quint32 avail)
{
    quint32 pos = 0;
    int depth = 0;
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        const quint32 size = 4 + u16At(p + pos + 2);
        if (code == 0)
            return pos; // zero bytes: the substream around this one tells of them
        if (size > avail - pos)
            return avail;
        if (code == biff::Bof && pos > 0) {
            // Charts nest inside other substreams, worksheets and globals
            // never: such a BOF means a substream before it lost its EOF (as
            // Gnumeric writes a chart sheet), and the skipping ends there.
            const quint16 type = size >= 8 ? u16At(p + pos + 6) : 0;
            if (type == biff::WorksheetSubstream || type == biff::GlobalsSubstream)
                return pos;
        }
        pos += size;
        if (code == biff::Bof)
            ++depth;
        else if (code == biff::Eof && --depth <= 0)
            return pos;
    }
    return avail;
}

// ---------------------------------------------------------------------------
// Strings

quint32 BiffShortString::Read(const char *data, quint32 size)
{
    m_text.clear();
    if (size < 2)
        return 0;
    const quint32 count = quint8(data[0]);
    m_options = quint8(data[1]);
    const quint32 bytes = m_options ? 2 * count : count;
    if (2 + bytes > size)
        return 0;
    if (m_options)
        AppendUtf16(m_text, data + 2, count);
    else
        AppendLatin1(m_text, data + 2, count);
    return 2 + bytes;
}

quint32 BiffLongString::Read(
    const char *data, quint32 size, quint32 offset, const std::vector<quint32> &continueOffsets)
{
    m_text.clear();
    m_runCount = 0;
    m_phoneticSize = 0;
    if (offset + 3 > size)
        return 0;
    quint32 remaining = u16At(data + offset);
    m_options = quint8(data[offset + 2]);
    quint32 pos = offset + 3;
    if (m_options & 0x08) {
        if (pos + 2 > size)
            return 0;
        m_runCount = u16At(data + pos);
        pos += 2;
    }
    if (m_options & 0x04) {
        if (pos + 4 > size)
            return 0;
        m_phoneticSize = u32At(data + pos);
        pos += 4;
    }

    // The first part boundary after the characters begin.
    auto boundary = std::upper_bound(continueOffsets.begin(), continueOffsets.end(), pos - 1);
    bool wide = m_options & 0x01;
    const quint32 firstEnd = boundary == continueOffsets.end() ? size : *boundary;
    if (wide && pos + 2ull * remaining <= firstEnd) {
        // Most strings lie in one part, all 16-bit: decoded in one go.
        m_text.resize(qsizetype(remaining));
        qFromLittleEndian<quint16>(data + pos, qsizetype(remaining), m_text.data());
        pos += 2 * remaining;
        remaining = 0;
    } else {
        m_text.reserve(qsizetype(remaining));
    }
    while (remaining > 0) {
        quint32 partEnd = boundary == continueOffsets.end() ? size : *boundary;
        if (pos >= partEnd) {
            // Characters go on in the next part, which begins with an option
            // byte of its own: the width may change mid-string.
            if (pos >= size)
                return 0;
            wide = quint8(data[pos]) & 0x01;
            // Empty CONTINUE records put several boundaries at one offset:
            // the part ends at the first boundary after the option byte.
            boundary = std::upper_bound(continueOffsets.begin(), continueOffsets.end(), pos);
            ++pos;
            partEnd = boundary == continueOffsets.end() ? size : *boundary;
            if (partEnd < pos)
                return 0;
        }
        const quint32 width = wide ? 2 : 1;
        const quint32 fit = std::min(remaining, (partEnd - pos) / width);
        if (fit == 0)
            return 0; // half a character before a boundary: damaged
        if (wide)
            AppendUtf16(m_text, data + pos, fit);
        else
            AppendLatin1(m_text, data + pos, fit);
        pos += fit * width;
        remaining -= fit;
    }
    // Formatting runs and the phonetic block follow, across boundaries
    // without option bytes.
    const quint64 end = quint64(pos) + 4ull * m_runCount + m_phoneticSize;
    if (end > size)
        return 0;
    return quint32(end);
}

std::optional<QString> BiffString::Text() const
{
    if (GetRecordSize() == 0)
        return std::nullopt;
    BiffLongString text;
    // The STRING record's string has no run or phonetic fields; its option
    // byte has them cleared in every well-formed file.
    QByteArray data = m_data;
    if (data.size() >= 3)
        data[2] = char(quint8(data[2]) & 0x01);
    if (text.Read(data.constData(), quint32(data.size()), 0, m_continueOffsets) == 0)
        return std::nullopt;
    return text.m_text;
}

// ---------------------------------------------------------------------------
// Records

bool BiffBof::Parse(const char *d, quint32 size)
{
    if (size < 4)
        return false;
    m_version = u16At(d);
    m_type = u16At(d + 2);
    if (size >= 16) {
        m_buildId = u16At(d + 4);
        m_buildYear = u16At(d + 6);
        m_history = u32At(d + 8);
        m_lowestVersion = u32At(d + 12);
    }
    return true;
}

bool BiffWindow1::Parse(const char *d, quint32 size)
{
    if (size < 18)
        return false;
    for (int i = 0; i < 9; ++i)
        m_fields[i] = u16At(d + 2 * i);
    return true;
}

bool BiffFont::Parse(const char *d, quint32 size)
{
    if (size < 16)
        return false;
    m_height = u16At(d);
    m_options = u16At(d + 2);
    m_colour = u16At(d + 4);
    m_weight = u16At(d + 6);
    m_escapement = u16At(d + 8);
    m_underline = quint8(d[10]);
    m_family = quint8(d[11]);
    m_charset = quint8(d[12]);
    return m_name.Read(d + 14, size - 14) != 0;
}

bool BiffXf::Parse(const char *d, quint32 size)
{
    if (size < 20)
        return false;
    m_font = u16At(d);
    m_format = u16At(d + 2);
    m_protection = u16At(d + 4);
    m_alignment = quint8(d[6]);
    m_rotation = quint8(d[7]);
    m_textProperties = quint8(d[8]);
    m_usedAttributes = quint8(d[9]);
    m_borderLines = u32At(d + 10);
    m_borderColours = u32At(d + 14);
    m_background = u16At(d + 18);
    return true;
}

bool BiffStyle::Parse(const char *d, quint32 size)
{
    if (size < 2)
        return false;
    m_xf = u16At(d);
    if (m_xf & 0x8000) {
        if (size < 4)
            return false;
        m_styleId = quint8(d[2]);
        m_level = quint8(d[3]);
        return true;
    }
    return m_name.Read(d, size, 2, m_continueOffsets) != 0;
}

bool BiffBoundSheet::Parse(const char *d, quint32 size)
{
    if (size < 8)
        return false;
    m_position = u32At(d);
    m_visibility = quint8(d[4]);
    m_sheetType = quint8(d[5]);
    return m_name.Read(d + 6, size - 6) != 0;
}

bool BiffSst::Parse(const char *d, quint32 size)
{
    if (size < 8)
        return false;
    m_totalReferences = u32At(d);
    m_uniqueCount = u32At(d + 4);
    // Every string takes at least 3 bytes: a count that says otherwise is not
    // allowed to size the table.
    m_strings.clear();
    m_strings.reserve(std::min<quint32>(m_uniqueCount, (size - 8) / 3));
    m_damagedString = -1;
    m_zeroStrings.clear();
    m_starts.clear();
    quint32 pos = 8;
    for (quint32 i = 0; i < m_uniqueCount && pos < size; ++i) {
        BiffLongString text;
        const quint32 next = text.Read(d, size, pos, m_continueOffsets);
        if (next == 0) {
            // The strings read before the damage are kept; the table is told
            // damaged from here.
            m_damagedString = i;
            m_damagedAt = pos;
            break;
        }
        if (::HoldsZeroCharacters(text.m_text))
            m_zeroStrings.push_back(i);
        m_starts.push_back(pos);
        m_strings.push_back(std::move(text));
        pos = next;
    }
    // A table that ends before its count was written with too high a count,
    // as some programs do. Bytes after the last string it counts are damage:
    // zero bytes read as many empty strings, which reach the count early.
    if (m_damagedString < 0 && pos < size) {
        m_damagedString = qint64(m_strings.size());
        m_damagedAt = pos;
    }
    return true;
}

bool BiffSst::HoldsZeroCharacters(quint32 index) const
{
    return !m_zeroStrings.empty()
        && std::binary_search(m_zeroStrings.begin(), m_zeroStrings.end(), index);
}

quint32 BiffSst::RecordOffset(quint32 dataOffset) const
{
    // Each CONTINUE whose data begins at or before that byte adds its head.
    const auto heads
        = std::upper_bound(m_continueOffsets.begin(), m_continueOffsets.end(), dataOffset)
        - m_continueOffsets.begin();
    return 4 + dataOffset + 4 * quint32(heads);
}

bool BiffIndex::Parse(const char *d, quint32 size)
{
    if (size < 16)
        return false;
    m_firstRow = u32At(d + 4);
    m_lastRowPlus1 = u32At(d + 8);
    // Only the positions really present are kept, whatever the row range says.
    const qint64 rows = qint64(m_lastRowPlus1) - qint64(m_firstRow);
    const quint32 declared = rows > 0 ? quint32((rows - 1) / 32 + 1) : 1;
    const quint32 present = (size - 16) / 4;
    m_dbCellPositions.assign(std::max<quint32>(1, std::min(declared, present)), 0);
    for (quint32 i = 0; i < std::min(declared, present); ++i)
        m_dbCellPositions[i] = u32At(d + 16 + 4 * i);
    return true;
}

bool BiffDimensions::Parse(const char *d, quint32 size)
{
    if (size < 12)
        return false;
    m_firstRow = u32At(d);
    m_lastRowPlus1 = u32At(d + 4);
    m_firstColumn = u16At(d + 8);
    m_lastColumnPlus1 = u16At(d + 10);
    return true;
}

bool BiffWindow2::Parse(const char *d, quint32 size)
{
    if (size < 8)
        return false;
    m_options = u16At(d);
    m_firstRow = u16At(d + 2);
    m_firstColumn = u16At(d + 4);
    m_gridColour = u16At(d + 6);
    return true;
}

bool BiffRow::Parse(const char *d, quint32 size)
{
    if (size < 16)
        return false;
    m_row = u16At(d);
    m_firstColumn = u16At(d + 2);
    m_lastColumnPlus1 = u16At(d + 4);
    m_height = u16At(d + 6);
    m_options = u32At(d + 12);
    return true;
}

bool BiffDbCell::Parse(const char *d, quint32 size)
{
    if (size < 4)
        return false;
    m_firstRowOffset = u32At(d);
    return true;
}

bool BiffCell::Parse(const char *d, quint32 size)
{
    if (size < 6)
        return false;
    m_row = u16At(d);
    m_column = u16At(d + 2);
    m_xf = u16At(d + 4);
    return true;
}

bool BiffBoolErr::Parse(const char *d, quint32 size)
{
    if (size < 8 || !BiffCell::Parse(d, size))
        return false;
    m_value = quint8(d[6]);
    m_isError = quint8(d[7]);
    return true;
}

bool BiffLabelSst::Parse(const char *d, quint32 size)
{
    if (size < 10 || !BiffCell::Parse(d, size))
        return false;
    m_index = u32At(d + 6);
    return true;
}

bool BiffLabel::Parse(const char *d, quint32 size)
{
    if (!BiffCell::Parse(d, size))
        return false;
    return m_text.Read(d, size, 6, m_continueOffsets) != 0;
}

bool BiffRString::Parse(const char *d, quint32 size)
{
    if (size < 9 || !BiffCell::Parse(d, size))
        return false;
    const quint32 count = u16At(d + 6);
    const quint8 width = quint8(d[8]) & 0x01 ? 2 : 1;
    // The string's own flags say nothing of the runs after it.
    m_text.m_options = quint8(d[8]) & 0x01;
    m_text.m_runCount = 0;
    m_text.m_phoneticSize = 0;
    const quint64 charsEnd = 9 + quint64(count) * width;
    // A reading ends cleanly where the record ends, or where the runs after
    // its characters end the record.
    auto endsTheRecord = [&](quint64 end) {
        return end == size || (end + 2 <= size && end + 2 + 4ull * u16At(d + end) == size);
    };
    // A long cell goes on in CONTINUE records. Some writers cut it at any
    // byte, even inside a character, with nothing added; others begin each
    // part of the characters with an option byte, as a string record's
    // parts do. The reading that ends cleanly is the one its writer meant:
    // read as they stand, the characters of the second kind would take an
    // option byte for a character and lose as many at their end. Failing
    // both, the characters as they stand.
    BiffLongString parts;
    quint32 partsEnd = 0;
    if (!m_continueOffsets.empty() && !endsTheRecord(charsEnd)) {
        QByteArray data(d, qsizetype(size));
        data[8] = char(m_text.m_options);
        partsEnd = parts.Read(data.constData(), size, 6, m_continueOffsets);
        if (partsEnd != 0 && endsTheRecord(partsEnd)) {
            m_text = std::move(parts);
            return true;
        }
    }
    if (charsEnd <= size) {
        m_text.m_text.clear();
        if (width == 2)
            AppendUtf16(m_text.m_text, d + 9, count);
        else
            AppendLatin1(m_text.m_text, d + 9, count);
        return true;
    }
    if (partsEnd != 0) {
        m_text = std::move(parts);
        return true;
    }
    return false;
}

bool BiffNumber::Parse(const char *d, quint32 size)
{
    if (size < 14 || !BiffCell::Parse(d, size))
        return false;
    const quint64 bits = qFromLittleEndian<quint64>(d + 6);
    std::memcpy(&m_value, &bits, sizeof m_value);
    return true;
}

bool BiffRk::Parse(const char *d, quint32 size)
{
    if (size < 10 || !BiffCell::Parse(d, size))
        return false;
    m_rk = u32At(d + 6);
    return true;
}

bool BiffMulBlank::Parse(const char *d, quint32 size)
{
    if (size < 6)
        return false;
    m_row = u16At(d);
    m_firstColumn = u16At(d + 2);
    m_lastColumn = u16At(d + size - 2);
    const quint32 count = (size - 6) / 2;
    if (m_lastColumn < m_firstColumn || m_lastColumn - m_firstColumn + 1u != count)
        return false;
    m_xfs.resize(count);
    for (quint32 i = 0; i < count; ++i)
        m_xfs[i] = u16At(d + 4 + 2 * i);
    return true;
}

bool BiffMulRk::Parse(const char *d, quint32 size)
{
    if (size < 6)
        return false;
    m_row = u16At(d);
    m_firstColumn = u16At(d + 2);
    m_lastColumn = u16At(d + size - 2);
    const quint32 count = (size - 6) / 6;
    m_rks.resize(count);
    for (quint32 i = 0; i < count; ++i)
        m_rks[i] = u32At(d + 4 + 6 * i + 2);
    return true;
}

int BiffMulRk::MissingCount() const
{
    const int heldEnd = int(m_firstColumn) + int(m_rks.size());
    const int namedEnd = std::min<int>(m_lastColumn, 255) + 1;
    return std::max(namedEnd - heldEnd, 0);
}

bool BiffFormulaRange::Parse(const char *d, quint32 size)
{
    if (size < 6)
        return false;
    m_firstRow = u16At(d);
    m_lastRow = u16At(d + 2);
    m_firstColumn = quint8(d[4]);
    m_lastColumn = quint8(d[5]);
    return true;
}

bool BiffFormula::Parse(const char *d, quint32 size)
{
    if (size < 16 || !BiffCell::Parse(d, size))
        return false;
    std::memcpy(m_result, d + 6, 8);
    m_options = u16At(d + 14);
    m_formula = size > 18 ? QByteArray(d + 18, qsizetype(size - 18)) : QByteArray();
    return true;
}

quint32 BiffFormula::Read(const char *p, quint32 avail)
{
    quint32 pos = BiffRecord::Read(p, avail);
    if (pos == 0)
        return 0;
    const quint16 next = CodeAt(p + pos, avail - pos);
    if (next == biff::Array || next == biff::ShrFmla || next == biff::ShrFmla2
        || next == biff::Table) {
        auto companion = std::make_unique<BiffFormulaRange>();
        const quint32 used = companion->Read(p + pos, avail - pos);
        if (used != 0) {
            m_companionCode = next;
            m_companion = std::move(companion);
            pos += used;
        }
    }
    if (CodeAt(p + pos, avail - pos) == biff::String)
        pos += m_string.Read(p + pos, avail - pos);
    return pos;
}

// ---------------------------------------------------------------------------
// Containers

namespace {

template <typename T> BiffRecordPtr MakeRecord(std::pmr::memory_resource &arena)
{
    return BiffRecordPtr(new (arena.allocate(sizeof(T), alignof(T))) T());
}

} // namespace

quint32 BiffCellBlock::Read(const char *p, quint32 avail, std::pmr::memory_resource &arena)
{
    const quint16 code = CodeAt(p, avail);
    BiffRecordPtr record;
    switch (code) {
    case biff::Blank:
        record = MakeRecord<BiffBlank>(arena);
        break;
    case biff::BoolErr:
        record = MakeRecord<BiffBoolErr>(arena);
        break;
    case biff::LabelSst:
        record = MakeRecord<BiffLabelSst>(arena);
        break;
    case biff::Label:
        record = MakeRecord<BiffLabel>(arena);
        break;
    case biff::RString:
        record = MakeRecord<BiffRString>(arena);
        break;
    case biff::MulBlank:
        record = MakeRecord<BiffMulBlank>(arena);
        break;
    case biff::MulRk:
        record = MakeRecord<BiffMulRk>(arena);
        break;
    case biff::Number:
        record = MakeRecord<BiffNumber>(arena);
        break;
    case biff::Rk:
        record = MakeRecord<BiffRk>(arena);
        break;
    case biff::Formula:
        record = MakeRecord<BiffFormula>(arena);
        break;
    default:
        return 0;
    }
    const quint32 used = record->Read(p, avail);
    if (used != 0 && record->IsValid()) {
        m_kind = code;
        m_record = std::move(record);
    }
    return used;
}

int BiffCellBlock::GetRow() const
{
    if (!m_record)
        return -1;
    if (m_kind == biff::MulRk)
        return static_cast<const BiffMulRk *>(m_record.get())->m_row;
    if (m_kind == biff::MulBlank)
        return static_cast<const BiffMulBlank *>(m_record.get())->m_row;
    return static_cast<const BiffCell *>(m_record.get())->m_row;
}

int BiffCellBlock::GetColumn() const
{
    if (!m_record)
        return -1;
    if (m_kind == biff::MulRk)
        return static_cast<const BiffMulRk *>(m_record.get())->m_firstColumn;
    if (m_kind == biff::MulBlank)
        return static_cast<const BiffMulBlank *>(m_record.get())->m_firstColumn;
    return static_cast<const BiffCell *>(m_record.get())->m_column;
}

quint32 BiffRowBlock::Read(const char *p, quint32 avail)
{
    if (m_cells.capacity() == 0)
        m_cells.reserve(1000);
    if (!m_arena)
        m_arena = std::make_unique<std::pmr::monotonic_buffer_resource>(32768);
    quint32 pos = 0;
    // A block ends at its DBCELL; programs that write no DBCELL end it at the
    // end of the cell area (WINDOW2), at an embedded or following substream
    // (BOF), at the sheet's EOF or at the end of the stream, so that the cells
    // of one sheet never run into the next.
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        // Zero bytes are no record: the sheet tells of the damage there.
        if (code == 0 || code == biff::Bof || code == biff::Eof || code == biff::Window2)
            return pos;
        quint32 used = 0;
        if (code == biff::DbCell) {
            used = m_dbCell.Read(p + pos, avail - pos);
            return used == 0 ? avail : pos + used;
        }
        if (code == biff::Row) {
            BiffRow row;
            used = row.Read(p + pos, avail - pos);
            if (used != 0 && row.IsValid())
                m_rows.push_back(row);
        } else if (biff::IsCellCode(code)) {
            BiffCellBlock cell;
            used = cell.Read(p + pos, avail - pos, *m_arena);
            if (cell.m_record) {
                m_cells.push_back(std::move(cell));
            } else if (used != 0 && code != biff::Blank && code != biff::MulBlank) {
                const bool placed = u16At(p + pos + 2) >= 4;
                m_unread.emplace_back(
                    placed ? u16At(p + pos + 4) : -1, placed ? u16At(p + pos + 6) : -1);
            }
        } else {
            used = SkipRecord(p + pos, avail - pos);
        }
        if (used == 0)
            return avail; // cut off by the end of the stream
        pos += used;
    }
    return avail;
}

quint32 BiffCellTable::Read(const char *p, quint32 avail)
{
    if (m_blocks.capacity() == 0)
        m_blocks.reserve(1000);
    quint32 pos = 0;
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        if (code != biff::Row && !biff::IsCellCode(code))
            break;
        BiffRowBlock block;
        const quint32 used = block.Read(p + pos, avail - pos);
        m_blocks.push_back(std::move(block));
        if (used == 0)
            break;
        pos += used;
    }
    return pos;
}

namespace {

// The EXTSST record after a shared string table gives, for every bucket of
// strings, where the bucket's first string begins in the stream. A table
// that ends with fewer strings than it counts was written so, or damage made
// a string swallow others: then where a bucket and the reading part shows
// the damage, at the place of the bucket before it. The record is a look-up
// aid that readers need not trust: it is asked only then, and only when it
// places the first string right.
BiffDamage CheckStringPlaces(const char *extSst, const BiffSst &sst, quint32 sstAt)
{
    const quint32 length = u16At(extSst + 2);
    const char *d = extSst + 4;
    if (length < 10 || sst.m_starts.empty() || sst.m_strings.size() >= sst.m_uniqueCount)
        return {};
    const quint32 perBucket = u16At(d);
    const quint32 buckets = (length - 2) / 8;
    const auto place
        = [&](size_t string) { return sstAt + sst.RecordOffset(sst.m_starts[string]); };
    if (perBucket == 0 || u32At(d + 2) != place(0))
        return {};
    const quint64 tableEnd = quint64(sstAt) + sst.GetRecordSize();
    for (quint32 b = 1; b < buckets; ++b) {
        const quint32 written = u32At(d + 2 + 8 * b);
        if (written >= tableEnd)
            break; // beyond the table: places of strings that were never written
        const quint64 string = quint64(b) * perBucket;
        if (string >= sst.m_starts.size() || place(size_t(string)) != written) {
            const quint32 before = (b - 1) * perBucket;
            return { BiffDamage::SharedString, place(before), before };
        }
    }
    return {};
}

} // namespace

quint32 BiffWorkbookGlobals::Read(const char *p, quint32 avail)
{
    quint32 pos = 0;
    bool first = true;
    qint64 sstAt = -1; // where this substream's shared string table begins
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        const char *at = p + pos;
        const quint32 left = avail - pos;
        quint32 used = 0;
        if (code == biff::Eof)
            return pos + m_eof.Read(at, left);
        if (code == biff::Bof && !first)
            return pos; // the globals lost their EOF: the next substream begins
        if (code == 0) {
            // What follows is not what it seems: the sheet list and the
            // shared strings after it cannot be trusted.
            if (!m_damage)
                m_damage = { BiffDamage::ZeroBytes, m_streamOffset + pos };
            return pos;
        }
        first = false;
        switch (code) {
        case biff::Bof:
            used = m_bof.Read(at, left);
            break;
        case biff::Window1:
            used = m_window1.Read(at, left);
            break;
        case biff::Font:
            used = m_fonts.emplace_back().Read(at, left);
            break;
        case biff::Xf:
            used = m_xfs.emplace_back().Read(at, left);
            break;
        case biff::Style:
            used = m_styles.emplace_back().Read(at, left);
            break;
        case biff::BoundSheet:
            used = m_sheets.emplace_back().Read(at, left);
            if (used == 0 || !m_sheets.back().IsValid())
                m_sheets.pop_back(); // cut off or damaged: no sheet to name
            break;
        case biff::Sst:
            used = m_sst.Read(at, left);
            sstAt = m_streamOffset + pos;
            if (used != 0 && m_sst.m_damagedString >= 0 && !m_damage)
                m_damage = { BiffDamage::SharedString,
                    m_streamOffset + pos + m_sst.RecordOffset(m_sst.m_damagedAt),
                    quint32(m_sst.m_damagedString) };
            break;
        case biff::ExtSst:
            used = SkipRecord(at, left);
            if (used != 0 && sstAt >= 0 && !m_damage)
                m_damage = CheckStringPlaces(at, m_sst, quint32(sstAt));
            break;
        default:
            used = SkipRecord(at, left);
            break;
        }
        if (used == 0)
            return avail;
        pos += used;
    }
    return avail;
}

quint32 BiffWorksheet::Read(const char *p, quint32 avail)
{
    quint32 pos = m_bof.Read(p, avail);
    if (pos == 0)
        return 0;
    while (avail - pos >= 4) {
        const quint16 code = u16At(p + pos);
        const char *at = p + pos;
        const quint32 left = avail - pos;
        quint32 used = 0;
        if (code == biff::Eof)
            return pos + m_eof.Read(at, left);
        if (code == 0) {
            // Zero bytes where a record should stand: the records after them
            // are not what they seem, and the reading stops.
            m_damage = { BiffDamage::ZeroBytes, m_streamOffset + pos };
            return pos;
        }
        if (code == biff::Bof) {
            // A chart embedded in the sheet has its own BOF ... EOF and does
            // not end the sheet; a sheet or globals BOF means this sheet lost
            // its EOF.
            const quint16 type = left >= 8 ? u16At(at + 6) : 0;
            if (type == biff::WorksheetSubstream || type == biff::GlobalsSubstream)
                return pos;
            used = SkipSubstream(at, left);
        } else if (code == biff::Index) {
            used = m_index.Read(at, left);
        } else if (code == biff::Dimensions) {
            used = m_dimensions.Read(at, left);
        } else if (code == biff::Window2) {
            used = m_window2.Read(at, left);
        } else if (code == biff::Row || biff::IsCellCode(code)) {
            used = m_cells.Read(at, left);
        } else {
            used = SkipRecord(at, left);
        }
        if (used == 0)
            return avail;
        pos += used;
    }
    return avail;
}

namespace {

bool IsWorksheetBof(const char *p, quint32 avail)
{
    if (avail < 8 || u16At(p) != biff::Bof)
        return false;
    const quint32 length = u16At(p + 2);
    return length >= 4 && 4 + length <= avail && u16At(p + 6) == biff::WorksheetSubstream;
}

// The sheet list gives where each worksheet begins. Damage before a
// worksheet can make the reading in stream order step over it, and damage at
// its start leaves nothing to meet there: either way it is not lost without
// a word. Some programs leave the places unset, so they are believed only
// when one of them names a worksheet met, or when none was met at all.
void PlaceListedSheets(const char *p, quint32 size, const BiffWorkbookGlobals &globals,
    std::vector<std::unique_ptr<BiffWorksheet>> &worksheets)
{
    // The worksheets met lie in stream order.
    const auto before
        = [](const auto &sheet, quint32 offset) { return sheet->m_streamOffset < offset; };
    const auto met = [&](quint32 offset) {
        const auto it = std::lower_bound(worksheets.begin(), worksheets.end(), offset, before);
        return it != worksheets.end() && (*it)->m_streamOffset == offset;
    };
    bool believed = worksheets.empty();
    std::vector<quint32> missing;
    for (const BiffBoundSheet &entry : globals.m_sheets) {
        if ((entry.m_sheetType & 0x0F) != 0)
            continue; // chart, macro sheet or module
        if (met(entry.m_position))
            believed = true;
        else
            missing.push_back(entry.m_position);
    }
    if (!believed || missing.empty())
        return;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    // A stream made to send every read to its end is read at most twice more.
    quint64 budget = 2ull * size;
    const size_t metCount = worksheets.size();
    for (const quint32 at : missing) {
        // A place beyond the end of a stream cut short holds nothing to tell.
        if (at >= size || SkipRecord(p + at, size - at) == 0)
            continue;
        auto sheet = std::make_unique<BiffWorksheet>();
        sheet->m_streamOffset = at;
        if (!IsWorksheetBof(p + at, size - at)) {
            sheet->m_damage = { BiffDamage::SheetStart, at };
        } else if (budget > 0) {
            budget -= std::min<quint64>(budget, sheet->Read(p + at, size - at));
        } else {
            continue;
        }
        worksheets.push_back(std::move(sheet));
    }
    std::inplace_merge(worksheets.begin(), worksheets.begin() + qsizetype(metCount),
        worksheets.end(),
        [](const auto &a, const auto &b) { return a->m_streamOffset < b->m_streamOffset; });
}

} // namespace

quint32 ReadBiffStream(const QByteArray &stream, BiffWorkbookGlobals &globals,
    std::vector<std::unique_ptr<BiffWorksheet>> &worksheets)
{
    const char *p = stream.constData();
    const quint32 size = quint32(std::min<qsizetype>(stream.size(), 0xFFFFFFFF));
    if (CodeAt(p, size) != biff::Bof)
        return 0;
    // The globals (their shared strings above all) of a large workbook are
    // read on a thread of their own beside the worksheets that follow them.
    constexpr quint32 kLargeSheets = 65536;
    std::future<void> globalsRead;
    quint32 pos = 0;
    while (size - pos >= 4) {
        const char *at = p + pos;
        const quint32 left = size - pos;
        quint32 used = 0;
        if (u16At(at) != biff::Bof) {
            used = SkipRecord(at, left); // padding or stray records between substreams
        } else {
            BiffBof bof;
            if (bof.Read(at, left) == 0)
                break;
            if (bof.m_type == biff::GlobalsSubstream) {
                if (globalsRead.valid())
                    globalsRead.get(); // a second globals substream reads on after the first
                used = GlobalsExtent(at, left);
                globals.m_streamOffset = pos;
                if (left - used >= kLargeSheets)
                    globalsRead = std::async(std::launch::async | std::launch::deferred,
                        [&globals, at, left] { globals.Read(at, left); });
                else
                    globals.Read(at, left);
            } else if (bof.m_type == biff::WorksheetSubstream) {
                auto sheet = std::make_unique<BiffWorksheet>();
                sheet->m_streamOffset = pos;
                used = sheet->Read(at, left);
                worksheets.push_back(std::move(sheet));
            } else {
                used = SkipSubstream(at, left);
            }
        }
        if (used == 0)
            break;
        pos += used;
    }
    if (globalsRead.valid())
        globalsRead.get();
    PlaceListedSheets(p, size, globals, worksheets);
    return pos;
}
