#include "script/reasonlines.h"

#include <QRegularExpression>

QString CommandOnItsOwnLine(const QString &reason)
{
    // The command begins with iconv, or with the tail that leaves a UTF-8
    // byte-order mark out before it. Reasons told together each keep theirs
    // on a line of its own.
    static const QRegularExpression beforeCommand(
        QStringLiteral(":\\s*(?=(?:tail -c \\+4 |iconv -f ))"));
    QString shown = reason;
    return shown.replace(beforeCommand, QStringLiteral(":\n"));
}
