#pragma once

// Opening a book project, run on the worker thread. It works on a snapshot of
// its inputs and hands back everything the user-interface thread then puts
// into the application state, so a failed or cancelled open leaves the
// previous project exactly as it was. Old ".myprj" / ".myp" projects are
// converted on the way: new outline files, on request front-matter pictures
// under their new names, and last the new project file beside the old one.
// No existing file is ever overwritten by a conversion.
//
// A conversion can be killed at any point and finishes when the old project
// is opened again: every step can be repeated, and a journal beside the old
// project file says how far the renaming of pictures had come, the one step
// that cannot be told from the files alone. The journal is removed once the
// new project file is written. Everything opening writes stays inside the
// project folder: a link there that leads outside refuses the write. An
// opened project is cleared of what a killed run left in it
// (RemoveProjectLeftovers); the files another window is writing there stay.
// A link to the project file opens the project the file lies in.

#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QString>
#include <QStringList>

class ProgressSink;

// The questions opening asks while it runs. Called on the worker thread; the
// user-interface side answers them there (a blocking queued call).
class ProjectOpenQuestions
{
public:
    virtual ~ProjectOpenQuestions() = default;
    // An old project needs converting: 3 point-read machine, 2 learning
    // computer, anything else leaves it unopened.
    virtual int AskConversionKind(const QString &oldProjectPath) = 0;
    // Rename the front-matter pictures and outline files to the new rule?
    virtual bool AskRenamePictures() = 0;
    // The project file names a script outside the project folder: copy it
    // into the project's script folder as copyPath and name the copy in the
    // project file? Declining opens the project with the script where it is
    // and leaves the project file as it was. sameNamed is a script of the
    // same name already in the script folder that holds something else:
    // it stays, and the copy takes the free name copyPath ("" when none).
    virtual bool AskCopyScriptIntoProject(
        const QString &scriptPath, const QString &copyPath, const QString &sameNamed)
    {
        Q_UNUSED(scriptPath);
        Q_UNUSED(copyPath);
        Q_UNUSED(sameNamed);
        return false;
    }
};

struct ProjectOpenRequest
{
    QString path;
    // Read the work state ("工程设置") of the project file.
    bool readState = true;
    // For tests: a conversion stops, as a killed program would, right after
    // its n-th change on disk (0: never).
    int stopAfterChanges = 0;
};

struct ProjectOpenResult
{
    bool ok = false;
    // The author declined the conversion or pressed Cancel: no message due.
    bool cancelled = false;
    QString error; // what to show when neither ok nor cancelled
    QStringList warnings; // things skipped on the way; the open still succeeded

    int projectKind = kProjectPointReadMachine;
    QString projectFile;
    QString projectFolder; // ends with '/'
    BookInfo bookInfo; // nDevice already set to the project kind
    // The script the project reads: where the record's script was found. It
    // differs from the record's own path where the record cannot name the
    // folder the project now lies in; the record keeps what it held then.
    QString scriptPath;
    // The script read and parsed here, off the user-interface thread, for
    // the list to take in one step.
    ScriptFileContent script;
    QString tutorScriptPath;
    QString tutorSourcePath;
    bool stateRead = false;
    ProjectWorkState state;
    bool converted = false;
};

class ProjectOpener
{
public:
    static ProjectOpenResult OpenProject(
        const ProjectOpenRequest &request, ProjectOpenQuestions &questions, ProgressSink &progress);

    // Converts one old outline file (32-byte records) into the project's
    // oliFile/<title>.oli (mode 0) or oliTest/<title>.olit (mode 1); the
    // project folder is the one above the old file's folder. Returns the
    // number of records converted, also when the target already holds
    // exactly this conversion (an earlier, interrupted run wrote it); -1 when
    // nothing was written (*warning says why: unreadable source, a target
    // that holds something else, or a target that leads out of the project).
    static int ConvertOldOutlineFile(const QString &oldFile, int mode, QString *warning);

    // Renames the n front-matter files of a folder from the old naming (f01 is
    // the first page of the book, f<n> page 0) to the new one (p000 is page 0,
    // f01 the page before it). Leaves the folder untouched and warns when a
    // name it needs is taken, or when the folder leads out of the project
    // folder above it.
    static void RenamePagePictures(
        int n, const QString &folder, const QString &extension, QStringList *warnings);

    // How many projects have been opened so far: what is told once per
    // opening is told again when this changes.
    static int Openings();

    // The journal of an interrupted conversion of this old project file.
    static QString ConversionJournalPath(const QString &oldProjectPath);
};
