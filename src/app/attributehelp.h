#pragma once

// The attribute help (32980): every keyword a script cell may carry, with
// its meaning, as one HTML text in the program's dialect.

#include <QString>

QString OutlineAttributesHtml();
