#pragma once

// A script refused for its encoding is told with the shell command that
// converts it (ScriptEncodingRefusal), written into the sentence so that a
// log keeps it on one line. Where the reason is shown for the author to copy
// the command from (a label, a box), the command stands on a line of its
// own: a triple click or a drag then selects it without the words before it.
// A box shows each line as a paragraph of its own (ui/widgets/htmlmessagebox),
// so that a triple click there takes the command alone too.

#include <QString>

// reason with a line break in place of the ": " before each command; reason
// as it is when it holds none.
QString CommandOnItsOwnLine(const QString &reason);
