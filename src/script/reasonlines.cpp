#include "script/reasonlines.h"

#include <QRegularExpression>

QString CommandOnItsOwnLine(const QString &reason)
{
    // The command begins with iconv, or with the tail that leaves a UTF-8
    // byte-order mark out before it.
    static const QRegularExpression beforeCommand(
        QStringLiteral(":\\s*(?=(?:tail -c \\+4 |iconv -f ))"));
    QString shown = reason;
    const QRegularExpressionMatch match = beforeCommand.match(shown);
    if (match.hasMatch())
        shown.replace(match.capturedStart(), match.capturedLength(), QStringLiteral(":\n"));
    return shown;
}
