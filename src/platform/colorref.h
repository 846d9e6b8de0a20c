#pragma once

// Colours are stored in the program's files as Windows COLORREF values:
// 0x00BBGGRR, written as signed 32-bit decimal integers.

#include <QColor>
#include <cstdint>

using COLORREF = std::uint32_t;

inline QColor colorFromColorRef(COLORREF value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

inline COLORREF colorRefFromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return COLORREF(rgb.red()) | (COLORREF(rgb.green()) << 8) | (COLORREF(rgb.blue()) << 16);
}

// The "%d" form the ini files hold (0xFF0000 is written 16711680).
inline int colorRefToInt(COLORREF value)
{
    return static_cast<int>(value);
}

inline COLORREF colorRefFromInt(int value)
{
    return static_cast<COLORREF>(value);
}
