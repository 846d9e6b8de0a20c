#pragma once

#include "platform/savefile.h"

#include <QString>
#include <QStringList>

// The folder the program keeps its own files in (Config/, zev/, names/, the
// program ini file, the monthly run logs), always ending with '/':
// $QUORVEL_HOME when set; else the executable's folder when it holds a
// writable Config/; else the per-user data folder, seeded on first use with
// the default data files built into the program.
QString GetProgramFolder();

// Why the program folder cannot keep the program's files, in the author's
// words: the folder named, with what stands in its place or on the way to
// it ("… 是一个文件,不是文件夹", a link to nothing), or that it cannot be
// made or written in. "" when it can. Found with the folder, once; the
// program still runs on it, storing nothing there.
QString ProgramFolderProblem();

// Where $HOME is unset or empty, sets it to the home folder of the user's
// account, as the system's own programs find it: Qt's standard folders
// (the data and settings folders) read $HOME alone and would otherwise be
// made in the root folder. An account that names no home leaves no folder
// to keep anything in: $HOME then names a place below which nothing can be
// made, and ProgramFolderProblem() says that there is no home. False then.
// Called first thing as the program starts.
bool UseAccountHomeWhereUnset();

// True when $QUORVEL_HOME names the program folder: then everything the
// program keeps, its Qt settings files included, stays in that folder.
bool IsProgramFolderFromEnvironment();

// The program folder as the folder the program's own files there must stay
// inside (savefile.h): a link at one of their names may not lead out of it.
WriteFolder ProgramWriteFolder();

// The program ini file in the program folder.
QString GetProgramIniPath();

// Forgets the cached folder, so that tests can switch $QUORVEL_HOME.
void ResetProgramFolder();

// Copies the default data files (resources/defaults/...) into the folder,
// keeping every file that is already there, as the program's own files are
// written (a link that leads out of the folder, or nowhere, is refused).
// Returns false when a file could not be written, or something that is no
// file stands at a default's name; *problems gets why, each once. Start-up
// seeds the program folder wherever it is.
bool SeedProgramFolder(const QString &folder, QStringList *problems = nullptr);

// Seeds the program folder as the program starts (SeedProgramFolder). A
// disk the seeding leaves with no room (a few blocks were left, and the
// defaults that failed found none) makes every write of the start fail for
// one reason: the folder is then one the program cannot keep its files in,
// as on a full disk, and ProgramFolderProblem() says so from then on;
// *problems stays empty, since that one cause is told once. False when a
// default could not be written.
bool SeedProgramFolderAtStart(QStringList *problems);

// Deletes what saves of a killed program left among the program's own files:
// in the folder itself and under Config/ and zev/, also when those are
// links (what RemoveLeftovers lists, and only what no writer holds: a second
// instance starting leaves the first one's saves alone; never a link inside
// them). Projects kept in the folder (Prj/) are not entered: each is cleared
// as it opens. Start-up clears the program folder with it. Returns why each
// file that stayed could not be deleted. What a save set aside there when
// the program ended (the settings, the playlist, zev/ and Config/) is judged
// as in a project (setasidefiles.h): setAside, when given, gets one line for
// the author for each old content kept, naming the file and where its old
// content is.
QStringList RemoveProgramFolderLeftovers(const QString &folder, QStringList *setAside = nullptr);

// Makes the resources of the static core library available; called once by
// main() and by tests that read them.
void InitCoreResources();
