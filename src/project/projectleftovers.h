#pragma once

// What the program itself leaves in a project folder when it is killed, or
// stops half way: the temporary files of its saves, the book generator's
// scratch files in tmp/ ("临时书本.tin", "Temp.~", "data.tmp"), and in the
// project folder unfinished books ("<book>.bin.part" and the like),
// special-data packages ("<name>.spd.part") and dictionaries
// ("<name>.dct.tmp~", or "<name>.tmp~" of one named with an extension of its
// own, told by how it starts), the last two plain copies of what their
// files scramble. They can take twice the size of a book, and none of them
// is ever read again, so they go whenever a project opens (and the next run
// that writes the same file clears its own).
//
// Only names the program makes are touched, never a link, never anything
// behind a link, and never a save of this program that is still under way.
// While another process has the project open (RunIfFolderAlone), all of
// them may be its live files: then nothing is touched.
// The recovery copies of outline files (".tmp~") are no leftovers: they
// hold the author's unsaved outlines until a save or a restore.

#include <QStringList>

// Deletes the leftovers of projectFolder and returns the files deleted. A
// file that cannot be deleted is noted in the monthly run log and stays.
QStringList RemoveProjectLeftovers(const QString &projectFolder);
