#pragma once

// Whether a whole file can be saved at a name, asked before the author is
// asked anything about it and before any work towards it: a refusal that
// would come only once the file is written says nothing the program could
// not have said at once, and a question answered 是 would lead only to it.

#include "platform/savefile.h"

#include <QString>

// Why a file saved at path within root (savefile.h) would be refused, in
// the save's own words, naming what stands there once: a link out of root,
// what is no file (a folder, a named pipe, a socket, a device, a link to
// one), a read-only file, a folder the file cannot be made in (one this user
// may not enter or may not write, a disk that is read-only, something else
// standing in its place). A link is named with where it leads. "" when the
// save may go on: nothing there, or a file that may be replaced.
QString WriteTargetRefusal(const QString &path, const WriteFolder &root);
