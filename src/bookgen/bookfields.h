#pragma once

// Fields of the book record (BookInfo) as the record writers copy them.

#include "bookgen/generation.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

// The bytes of a zero-terminated text field of the book record.
inline QByteArray FieldBytes(const char *field, qsizetype size)
{
    return QByteArray(field, qsizetype(::strnlen(field, size_t(size))));
}

inline void PutI32(QByteArray &record, int offset, qint32 value)
{
    PutU32(record, offset, std::uint32_t(value));
}
