#pragma once

// What the program itself leaves in a project folder when it is killed, or
// stops half way: the temporary files of its saves, unfinished books,
// special-data packages and plain copies of dictionaries (each bearing the
// program's own mark, ".quorvel-"), and the scratch files of earlier
// versions in tmp/ (the list is RemoveLeftovers'). They can take twice the
// size of a book, and none of them is ever read again, so they go whenever
// a project opens and whenever a book run starts.
//
// Only files that bear the program's mark are touched, never a file that
// merely has a name another program might give it (a download's ".part"),
// never a link, never anything behind a link, never what is no file (a
// named pipe is not even opened), and never a file that its writer still
// holds: another window with the project open may be saving or generating
// right now (livefile.h). The recovery copies of outline files (".tmp~")
// are no leftovers: they hold the author's unsaved outlines until a save or
// a restore.

//
// What a save set aside ("<name>.quorvel-XXXXXX.old", savefile.h) is no
// leftover: a program that ended after a file went in place and before the
// save was done with (killed, or leaving a job that waited on a disk
// between a book's game map and the book) leaves the file's old content
// there, and it may be all the author has of it. It is never deleted
// unseen: the author is told where it is, each time, until it is renamed
// back or deleted. Only one that holds nothing of its own goes: a second
// name of the very file at the name it was set aside from, or the same
// bytes as that file (setasidefiles.h).

#include <QList>
#include <QStringList>

// Two files that go in place one after the other, both or neither: a
// book's game map, then the book. What a save set aside of the first
// belongs to the second as it was before, and no longer once the second
// went in place after it; since nothing a copy of the project keeps tells
// which of the two came about (file times do not), the author is told
// what each asks for and looks at the second.
struct PlacedTogether
{
    QString first; // the game map
    QString then; // the book
};

// Deletes the leftovers of projectFolder and returns the files deleted. A
// file that cannot be deleted, or whose lock the system cannot take, is
// noted in the monthly run log and stays. The files of leftToCaller are
// not looked at: the caller judges them as it opens them. setAside, when
// given, gets one line for the author for each old content a save set
// aside, naming the file, where its old content is, what each of them is
// as far as the program can tell and what to do with it (for the first of
// a pair of together, in each case of the second).
QStringList RemoveProjectLeftovers(const QString &projectFolder,
    const QStringList &leftToCaller = {}, QStringList *setAside = nullptr,
    const QList<PlacedTogether> &together = {});
