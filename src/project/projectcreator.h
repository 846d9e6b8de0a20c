#pragma once

// Creating a book project on disk: the folder tree and the project file
// holding the book record. Names typed by the author become a folder and a
// file name, so they are checked before anything is created.

#include "project/bookinfo.h"

#include <QString>
#include <QStringList>

class ProjectCreator
{
public:
    // Sub-folders made with every project, in the order they are created.
    static const QStringList &ProjectSubFolders();

    // A project name or title that becomes a file or folder name: not empty,
    // not "." or "..", no path separator, no character that a file name on
    // either system cannot hold, representable in the record's code page and
    // short enough for a file name. *error says what is wrong.
    static bool CheckFileName(const QString &name, QString *error);

    // <programFolder>Prj/<name>/ : where a new project of that name lives.
    static QString NewProjectFolder(const QString &programFolder, const QString &name);
    // <folder><name>.uvprj for kind 2, else <folder><name>.zuz.
    static QString BuildNewProjectPath(const QString &folder, const QString &name, int kind);

    // Makes the folder and each sub-folder; folders that exist are kept.
    static bool CreateProjectFolders(const QString &folder, QString *error);

    // True when a new project of that name would land on an existing file or
    // folder (the project folder may exist; the project file may not).
    static bool ProjectExists(const QString &programFolder, const QString &name, int kind);

    // Creates the project named by info's project name under
    // <programFolder>Prj/: folders, then the project file with the record
    // (nCreateStamp set). Refuses a bad name, a path that would leave the Prj
    // folder and an existing project file; *projectFile gets the new path.
    static bool CreateProject(
        const QString &programFolder, BookInfo *info, QString *projectFile, QString *error);

    // The note that tells the author where pictures and voices go, for a
    // project of that kind (2 learning computer, 3 point-read machine).
    static QString CopyInstructions(const QString &projectFolder, int kind);
};
