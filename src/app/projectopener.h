#pragma once

// Opening a book project, run on the worker thread. It works on a snapshot of
// its inputs and hands back everything the user-interface thread then puts
// into the application state, so a failed or cancelled open leaves the
// previous project exactly as it was. Old ".myprj" / ".myp" projects are
// converted on the way: a new project file beside the old one, new outline
// files and, on request, front-matter pictures under their new names. No
// existing file is ever overwritten by a conversion.

#include "project/bookinfo.h"
#include "project/projectfile.h"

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
};

struct ProjectOpenRequest
{
    QString path;
    // Read the work state ("工程设置") of the project file.
    bool readState = true;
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
    QString scriptPath;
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
    // number of records written, -1 when nothing was written (*warning says
    // why: unreadable source, or a target that already exists).
    static int ConvertOldOutlineFile(const QString &oldFile, int mode, QString *warning);

    // Renames the n front-matter files of a folder from the old naming (f01 is
    // the first page of the book, f<n> page 0) to the new one (p000 is page 0,
    // f01 the page before it). Leaves the folder untouched and warns when a
    // name it needs is taken.
    static void RenamePagePictures(
        int n, const QString &folder, const QString &extension, QStringList *warnings);
};
