#pragma once

// The shell command a refused script's reason gives to convert the file,
// as the author takes it from what is shown.

#include <QString>

// Whether text is the command alone: from its first word to its last, no
// sentence before or after it.
inline bool IsCommandAlone(const QString &text)
{
    return (text.startsWith(QStringLiteral("iconv -f "))
               || text.startsWith(QStringLiteral("tail -c +4 ")))
        && text.endsWith(QStringLiteral("; false; }"));
}
