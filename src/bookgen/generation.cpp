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

bool BookFile::Open(const QString &path)
{
    m_error.clear();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail(QStringLiteral("打开"));
    return true;
}

void BookFile::Close()
{
    m_file.close();
}

std::uint32_t BookFile::End() const
{
    return std::uint32_t(m_file.size());
}

bool BookFile::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 %2 失败:%3").arg(what, m_file.fileName(), m_file.errorString());
    return false;
}

bool BookFile::Append(const QByteArray &bytes)
{
    return Append(bytes.constData(), bytes.size());
}

bool BookFile::Append(const char *data, qint64 size)
{
    if (!m_file.seek(m_file.size()) || m_file.write(data, size) != size)
        return fail(QStringLiteral("写入"));
    return true;
}

bool BookFile::AppendFile(const QString &path, qint64 *appended)
{
    if (appended)
        *appended = 0;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("读取 %1 失败:%2").arg(path, source.errorString());
        return false;
    }
    return AppendRest(source, path, appended);
}

bool BookFile::AppendRest(QIODevice &source, const QString &name, qint64 *appended)
{
    if (appended)
        *appended = 0;
    constexpr qint64 kPiece = 1 << 20;
    if (m_piece.size() != kPiece)
        m_piece = QByteArray(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(m_piece.data(), kPiece);
        if (got < 0) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("读取 %1 失败:%2").arg(name, source.errorString());
            return false;
        }
        if (got == 0)
            return true;
        if (!Append(m_piece.constData(), got))
            return false;
        if (appended)
            *appended += got;
    }
}

bool BookFile::WriteAt(qint64 offset, const QByteArray &bytes)
{
    if (!m_file.seek(offset) || m_file.write(bytes) != bytes.size())
        return fail(QStringLiteral("写入"));
    return true;
}

bool BookFile::ReadAt(qint64 offset, qint64 size, QByteArray *bytes)
{
    if (!m_file.seek(offset)) // a seek past the end is no failure of the file
        return false;
    *bytes = m_file.read(size);
    return bytes->size() == size;
}
