#pragma once

// Little-endian fields of the binary workbook formats (the compound file and
// the records in it), read from bytes the caller has checked are there.

#include <QtEndian>

inline quint16 u16At(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

inline quint32 u32At(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
