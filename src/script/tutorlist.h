#pragma once

// The tutoring script: the sheet as the author wrote it (one row per sheet
// row, seven cells) and, after a conversion, the same material as rows of a
// point-read script (m_scriptRows), numbered after the point-read script's
// texts, voices, pictures and videos. The generator, the block writers and
// the page view ask this class for the converted rows, their ids and the
// lessons; the tutoring pane shows the loaded rows.
//
// Text positions are characters, never bytes: a tag or a digit is looked
// for among whole characters, so the trail byte of a code page 936
// character can never be taken for one. Byte limits are counted in code
// page 936 and never split a character.

#include "script/scriptlist.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QPair>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class ProgressSink;
class WarningSink;

enum TutorColumn : int {
    TUTOR_COL_DIRECTORY = 0,
    TUTOR_COL_ROLE = 1,
    TUTOR_COL_TEXT = 2,
    TUTOR_COL_ATTR = 3,
    TUTOR_COL_VOICE = 4,
    TUTOR_COL_PICTURE = 5,
    TUTOR_COL_VIDEO = 6,
    TUTOR_COLUMN_COUNT = 7,
};

struct TutorRow
{
    std::array<QString, TUTOR_COLUMN_COUNT> cells;
};

// Texts of the first cell that tutoring sheets give a meaning to.
namespace tutortag {
inline const QString Lesson = QStringLiteral("&&&&");
inline const QString TextAnalysis = QStringLiteral("####课文解析");
inline const QString Extension = QStringLiteral("####知识拓展");
inline const QString BlockOpen = QStringLiteral("$$##");
inline const QString BlockClose = QStringLiteral("$$**");
inline const QString MeaningGuide = QStringLiteral("意义段导读");
inline const QString LessonText = QStringLiteral("课文");
} // namespace tutortag

// One heading of a tutoring lesson: its section type and level in the
// tutoring block (-1 a sub-heading).
struct TutorHeading
{
    const char16_t *text;
    int nDataType;
    int nLevel;
};
extern const TutorHeading g_tutorHeadings[18];

// Link types of the records inside tutoring texts.
enum TutorLinkType : int {
    TUTOR_LINK_PICTURE = 1,
    TUTOR_LINK_WORD = 5,
    TUTOR_LINK_VIDEO = 13,
    TUTOR_LINK_VOICE = 25,
    TUTOR_LINK_SENTENCE = 27,
    TUTOR_LINK_PARAGRAPH = 28,
    TUTOR_LINK_MEANING = 29,
    TUTOR_LINK_HEADING_PARAGRAPH = 30,
};

// The 32-byte tutoring entry of a special-data payload.
struct TutorEntry
{
    std::int32_t DataType = 0;
    std::uint32_t lTextOffset = 0;
    std::int16_t nTextCount = 0;
    std::int16_t First = 0;
    std::int16_t End = 0;
    std::int16_t DataVersion = 0;
    std::uint32_t TutorAttr = 0;
    std::int16_t LineType = 0;
    char reserved[10] = {};
};
static_assert(sizeof(TutorEntry) == 32);

// What the tutoring block writer needs of a lesson record.
struct TutorLessonRecord
{
    std::int32_t nModule = 0;
    std::int32_t nUnit = 0;
    std::int32_t nLesson = 0;
    std::int32_t nSectionCount = 0;
    std::uint32_t lSectionTable = 0;
};

// A section of the tutoring block: its heading's type and level and its
// ranges of text ids (first id, count).
struct TutorSectionRanges
{
    std::int32_t nDataType = 0;
    std::int16_t nLevel = 0;
    QList<QPair<int, int>> ranges;
};

class CTutorList : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CTutorList(QObject *parent = nullptr);
    ~CTutorList() override;

    // A detached copy of the loaded rows, the column count and what their
    // load met (LastError, ReadWarnings), for a job on the worker; the
    // copy's conversion never touches this list.
    std::unique_ptr<CTutorList> Snapshot() const;
    // Takes over the loaded rows of another list (the worker's copy), on the
    // thread that owns this one.
    void TakeRows(CTutorList &other);

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rows of the loaded sheet.
    int GetItemCount() const { return int(m_rows.size()); }
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString &text);
    int InsertItem(int row, const QString &firstCell);
    bool DeleteItem(int row);
    void DeleteAllItems();
    const QList<TutorRow> &Rows() const { return m_rows; }
    void SetRows(const QList<TutorRow> &rows, int columnCount);
    int ColumnCountRead() const { return m_nColumnCount; }

    // Progress of loading and converting (may be null); its Cancel stops
    // the loop with the rows done so far.
    void SetProgressSink(ProgressSink *progress) { m_progress = progress; }
    // Why the last load found nothing to read ("" when it read).
    QString LastError() const { return m_error; }
    // The last load's failure for a log line: the readers' errors name the
    // file, which is then said once; an error that names no file, or none
    // at all (a script without rows), gets the path.
    QString LoadFailure(const QString &path) const;
    // What the last load read with a loss (cells of a workbook that could
    // not be read, which read as empty; cells of a .script holding bytes
    // that are no character, in UnreadableBytesWarning's words), for the
    // caller to tell.
    QStringList ReadWarnings() const { return m_readWarnings; }

    // --- loading and saving ------------------------------------------------
    // .xls and .xlsx through the workbook readers with the lesson links,
    // .script as text, any other extension through the built-in reader. The
    // number of rows read.
    int Load(const CScriptList *pointRead, const QString &path);
    int LoadExcel(const CScriptList *pointRead, const QString &path);
    // The loaded rows as a .script file, m_nColumnCount cells a row or as
    // many as a row's cells need, written as the point-read script's copy
    // is; what the file cannot hold as the rows have it is told to warnings
    // (may be null).
    bool SaveAsScriptFile(
        const QString &path, QString *error = nullptr, WarningSink *warnings = nullptr) const;
    // The bytes SaveAsScriptFile writes, for a writer of its own; false,
    // with *error, when there are no rows.
    bool ScriptFileBytes(QByteArray *bytes, QString *error, WarningSink *warnings = nullptr) const;

    // --- converted rows ------------------------------------------------------
    const CScriptList &ScriptRows() const { return m_scriptRows; }
    void ClearScriptRows();
    int GetScriptRowCount() const { return m_scriptRows.GetItemCount(); }
    QString GetScriptCellText(int row, int column) const;
    // The converted cell as the book reads it (at most 4095 bytes).
    QString GetScriptBookText(int row, int column) const;

    int GetTextId(int nRow = -1, int nBase = -1);
    int GetVoiceId(int nRow = -1, int nBase = -1);
    int GetPictureId(int nRow = -1, int nBase = -1);
    int GetVideoId(int nRow = -1, int nBase = -1);
    void ClearIdCaches();
    int GetEntryId(int nRow, int nType);
    int TextBase() const { return m_nTextBase; }
    int VoiceBase() const { return m_nVoiceBase; }
    int PictureBase() const { return m_nPictureBase; }
    int VideoBase() const { return m_nVideoBase; }

    bool IsLessonStart(int n) const;
    int GetLessonCount() const;
    int FindLessonStart(int n) const;
    bool HasLesson(int nModule, int nUnit, int nLesson) const;
    bool IsEmptyRow(int n) const;
    static int IsLessonTextRow(const QString &text);
    int SplitCell(int nRow, int nCol, QStringList &items) const;
    int CountCellItems(int nRow, int nCol) const;
    static int GetTextAttr() { return 0x4000; }
    int FindLessonRow(const CScriptList &pointRead, int nRow) const;
    int FillTextAnalysisEntry(const CScriptList &pointRead, int nRow, TutorEntry *entry, int nFirst,
        int nEnd, int nLineType);
    QString BuildViewHtml(const CScriptList &pointRead, int nRow) const;

    // Media of tutoring rows, in the folder of the source spreadsheet.
    static QString GetVoicePath(const QString &folder, const QString &name);
    static QString GetPicturePath(const QString &folder, const QString &name);
    static QString GetVideoPath(const QString &folder, const QString &name);

    // --- conversion and texts ---------------------------------------------
    int ConvertToScript(const CScriptList &pointRead);
    // Appends the bytes of converted row n; the new-character field number
    // (1-8) of the row, else 0. Log lines go to the callback when set.
    int BuildRowText(int nRow, QByteArray &out);
    int m_nLinkBound = 0;
    std::function<void(const QString &)> m_log;

    // --- the tutoring block --------------------------------------------------
    // The section count of the lesson at converted row r (the tag rows
    // count too) and the sections with their text ranges, in row order.
    int CountLessonSections(int r) const;
    void GetLessonCode(int r, int *module, int *unit, int *lesson) const;
    QList<TutorSectionRanges> BuildLessonSections(int r);
    static void LookupHeading(const QString &text, std::int32_t *dataType, std::int16_t *level);

    // --- support operations, public for the tests -----------------------
    static int GetInlineTagIndex(const QString &text, int skip);
    static int FindMatchingClose(const QString &text, const QString &open, const QString &close);
    static int ReadBoundedNumber(const QString &text, int start, int bound, int *length);
    static int ParseLeadingNumber(const QString &text, int start, QChar terminator);
    bool IsAfterLessonHeading(int n) const;
    static QString TakePictureName(const QString &text, int start);
    static int GetAlignment(const QString &attribute, int *value);

    // Lesson links of a freshly read spreadsheet.
    void LinkLessons(const CScriptList &pointRead);
    bool IsSheetLessonRow(int nRow) const;
    int FindNextLessonRow(int nRow) const;
    static int CountDigits(const QString &text, int nPos, bool bBackward);
    static QString TakeToken(const QString &text, int nStart);
    static int FindTokenEnd(const QString &text, int nStart);
    static QString ExtractHanziRun(const QString &text, int nStart);
    static QString LongestFoundPrefix(const QString &hay, const QString &source, int nStart);

private:
    int idCount(std::map<int, int> &cache, int nRow, int (CTutorList::*perRow)(int) const);
    int rowHasText(int r) const;
    int rowVoices(int r) const;
    int rowPictures(int r) const;
    int rowVideos(int r) const;
    int loadScriptText(const QString &path);
    int loadBuiltIn(const QString &path);
    void linkReflectRows(const CScriptList &pointRead);
    void linkMeaningGuides();
    void removeEmptyGuides();
    void log(const QString &text) const;
    bool cancelled() const;
    void appendConverted(const TutorRow &row, bool withRole, bool withText);

    QList<TutorRow> m_rows;
    CScriptList m_scriptRows;
    int m_nColumnCount = 0;
    int m_nPictureBase = 0;
    int m_nVoiceBase = 0;
    int m_nVideoBase = 0;
    int m_nTextBase = 0;
    std::map<int, int> m_textIdCache;
    std::map<int, int> m_voiceIdCache;
    std::map<int, int> m_pictureIdCache;
    std::map<int, int> m_videoIdCache;
    ProgressSink *m_progress = nullptr;
    QString m_error;
    QStringList m_readWarnings;
};

// Counts the items of a cell as the tutoring ids do: "," read as ";", split
// at ";" (an empty rest after the last ";" is no item).
int CountTutorCellItems(const QString &cell, bool lowerCase);
