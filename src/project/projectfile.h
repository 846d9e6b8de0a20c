#pragma once

// The project file: an ini file in the project folder holding the book record
// as one struct value, the work state and the tutoring paths. Every write
// replaces the whole record at once; there is no update of single fields.

#include "project/bookinfo.h"

#include <QString>

#include <functional>

// Work state kept in "工程设置".
struct ProjectWorkState
{
    int lastPage = 0;
    int workMode = 0;
    int shape = 0;
};

class ProjectFile
{
public:
    explicit ProjectFile(const QString &path);

    QString path() const { return m_path; }

    // ".myprj" and ".myp", without regard to case.
    static bool IsOldProjectPath(const QString &path);
    // 2 for ".uvprj" (any case), else 3.
    static int ProjectKindOfPath(const QString &path);
    // ".uvprj" for kind 2, else ".zuz".
    static QString ExtensionOfKind(int kind);

    // Reads the record of a project file of either format (an old record is
    // converted, its script named under scriptFolder, and nDevice set to 3).
    // New-format files also give their tutoring paths; a path that no longer
    // exists is looked for again under the project's folder, "" when it is
    // nowhere or is no path (holds a NUL character). On failure the record
    // is unchanged and *error names the file and the reason.
    bool ReadBookInfo(
        BookInfo *info, QString *tutorScriptPath, QString *tutorSourcePath, QString *error) const;
    // The old record alone ("设置" / "我的书本").
    bool ReadOldBookInfo(OldBookInfo *old, QString *error) const;
    // The new record alone ("设置" / "书本信息").
    bool ReadNewBookInfo(BookInfo *info, QString *error) const;
    // The writes below that take an error say on failure why (naming the
    // file), and write the same to the run log.
    bool WriteBookInfo(const BookInfo &info, QString *error = nullptr) const;
    // Changes fields of the record the file holds now and writes it back:
    // the file may hold a record newer than the one the program opened with
    // (the book settings were changed and the project not opened again),
    // and a change of one field must not write the old ones back over it. A
    // file without a readable record takes `opened` as its base. A text the
    // change gives a field that cannot hold it whole (BookInfo's setters)
    // writes nothing: false, and *error says why, naming the field and the
    // text.
    bool UpdateBookInfo(const BookInfo &opened, const std::function<void(BookInfo &)> &change,
        QString *error = nullptr) const;

    ProjectWorkState ReadWorkState() const;
    bool WriteLastPage(int page, QString *error = nullptr) const;
    bool WriteWorkMode(int mode) const;
    // The hooked tutoring script ("书本" / "教辅脚本") and the workbook it was
    // converted from ("教辅" / "路径"), both or neither. A path the file
    // cannot hold whole (see WhyTutorPathsNotStored) writes nothing: false,
    // and *error says why.
    bool WriteTutorPaths(const QString &tutorScriptPath, const QString &tutorSourcePath,
        QString *error = nullptr) const;
    // Why the tutoring paths cannot be stored whole, naming the path; "" when
    // they can. A source path that is empty is not looked at (a hooked
    // .script has none to store).
    static QString WhyTutorPathsNotStored(
        const QString &tutorScriptPath, const QString &tutorSourcePath = QString());

private:
    bool readStruct(const QString &key, QByteArray *bytes, qsizetype size, QString *error) const;

    QString m_path;
};
