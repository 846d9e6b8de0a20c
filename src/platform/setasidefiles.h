#pragma once

// What a save set aside ("<name>.quorvel-XXXXXX.old", savefile.h) and a
// program that ended before the save was done with left there. It is no
// leftover: it may hold the only copy of the file's old content, so it is
// never deleted unseen. Only one that holds nothing of its own goes: a
// second name of the very file at the name it was set aside from (the
// program ended just as it was made, or just as it was dropped), or a file
// with the same bytes as that file, and only once the save that set it
// aside is over: while its writer holds its temporary file (livefile.h),
// another program may be between giving the old file its set-aside name and
// the exchange after which that name is all the old content has. Nor is
// one told of while its save is under way: from the exchange on its writer
// holds the new file at the name it was set aside from, until the save is
// done with and the set-aside name gone (a run between its game map and its
// book, a save in the moment after its exchange). Of every other one the
// author is told, each time it is looked at, until it is renamed back or
// deleted. Judged as a project opens and as the program starts.

#include <QList>
#include <QString>
#include <QStringList>

struct SetAsideFile
{
    QString path; // the set-aside file
    QString target; // the file it was set aside from
    bool targetThere = false; // something stands at the target's name
};

struct SetAsideJudgement
{
    QStringList removed; // what held nothing of its own
    QList<SetAsideFile> kept; // what the author is to be told of
    QStringList problems; // why a file could not be looked at or removed, one line each
};

// Judges the set-aside files of folder. With no subfolders named, every
// folder below it is looked at; otherwise the folder's own files and those
// of the named subfolders, which are entered even when they are links of
// the author's (the folders RemoveLeftovers sweeps). Links are never
// followed otherwise, and nothing is opened that is no file. One whose save
// is under way is left to it, neither removed nor kept; the temporary file
// of a dead one goes, into removed.
SetAsideJudgement JudgeSetAsideFiles(const QString &folder, const QStringList &subfolders = {});

// What the author is told of file: what it is, and that it may be renamed
// back or deleted. It does not say why it is there: a save cut short and
// one whose putting back failed leave the same file.
QString SetAsideText(const SetAsideFile &file);
