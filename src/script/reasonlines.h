#pragma once

// A script refused for its encoding is told with the shell command that
// converts it (ScriptEncodingRefusal), written into the sentence so that a
// log keeps it on one line. Where the reason is shown for the author to copy
// the command from (a label, a box), the command stands on a line of its
// own: a triple click or a drag then selects it without the words before it.

#include <QString>

// reason with a line break in place of the ": " before the command; reason
// as it is when it holds none.
QString CommandOnItsOwnLine(const QString &reason);
