#pragma once

// The user settings of the program ini file: read into the application-state
// variables at start-up and written back at a normal exit, with the sections,
// keys and defaults the Windows program uses (code page 936 names on disk).

class CIniFile;
class QString;

class CSettings
{
public:
    // Reads every setting; absent keys give their defaults. Derives the grid
    // pitches and clears the grid-compensation flag; an outline colour of -1
    // switches the drawing of hidden outlines off. [用户习惯] Custom keeps
    // the record's previous contents when absent or damaged.
    static void Load(const CIniFile &ini);
    // Writes every setting, [设置] First=No and the Custom record, all in
    // one replacement of the file. Returns false, the old file whole and
    // the reason in *error, when the file could not be written. Inside a
    // PrivateProfile::Batch the caller holds on the same file, the writes
    // join it and the caller's commit writes them.
    static bool Save(CIniFile &ini, QString *error = nullptr);

    // g_cellWidth and g_cellHeight from the grid micrometres (at 100 dots
    // per inch); clears the grid compensation.
    static void RecomputeGridPitches();

    // [设置] First: true until the first normal close.
    static bool IsFirstRun(const CIniFile &ini);

    // Keys of the same file kept by the main frame.
    static const QString &SectionSettings(); // "设置"
    static const QString &SectionInterface(); // "界面"
    static const QString &SectionHabits(); // "用户习惯"

private:
    static bool writeAll(CIniFile &ini);
};
