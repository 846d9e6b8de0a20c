#pragma once

// Tr marks a text an author reads: the interface is Chinese, written in the
// sources as UTF-8, and the program loads no translation of its own texts.
// One definition for every source, so that sources compiled in one batch
// (src/CMakeLists.txt) do not each bring a copy of their own.

#include <QString>

inline QString Tr(const char *text)
{
    return QString::fromUtf8(text);
}
