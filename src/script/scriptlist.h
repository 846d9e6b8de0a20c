#pragma once

// The point-read script: one row per script line, nine text cells per row.
// Nothing is parsed into records when a script is loaded; every query reads
// the cell texts again and splits them as it needs. Counts over the rows
// before a row are answered from a prefix index that is rebuilt after any
// change of the rows, and, while a book is generated, from the count caches
// that the block writers fill.

#include "platform/colorref.h"
#include "script/specialdata.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

class WarningSink;
class ProgressSink;

enum ScriptColumn : int {
    SCRIPT_COL_NUMBER = 0,
    SCRIPT_COL_VOICE_ATTR = 1,
    SCRIPT_COL_TEXT = 2,
    SCRIPT_COL_ATTR = 3,
    SCRIPT_COL_VOICE = 4,
    SCRIPT_COL_VIDEO = 5,
    SCRIPT_COL_PICTURE = 6,
    SCRIPT_COL_SPECIAL = 7,
    SCRIPT_COL_LINE = 8,
    SCRIPT_COLUMN_COUNT = 9,
};

// The program's value for "no page".
constexpr int NO_PAGE = int(0xCCCCCCCCu);

// Bytes a cell may hold where the book reads it (a 4096-byte buffer).
constexpr qsizetype SCRIPT_CELL_BYTE_LIMIT = 4095;

struct ScriptRow
{
    std::array<QString, SCRIPT_COLUMN_COUNT> cells;
    bool hasColor = false;
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
};

// A .script file as read off any list, on any thread (the opening's worker):
// taken into a list in one step (CScriptList::TakeScriptFile), so that
// reading and parsing never hold the user-interface thread.
struct ScriptFileContent
{
    QString path;
    // False for a path without the "script" extension: nothing is read and
    // the list keeps its rows.
    bool hasRows = false;
    QList<ScriptRow> rows;
    // Cells of the widest line, those past the ninth too.
    int widestRow = 0;
    // Why nothing is taken from the file, naming it: it could not be read,
    // or it holds no data (ScriptNoDataText); "" when it was read.
    QString loadError;
    // What was read but not as written (a byte pair that is no character,
    // say), one text a place naming its row and column (one of the
    // script's eight: a field past the last is not the script's and is not
    // named); the rows stand.
    QStringList warnings;
    // Invalid when the file could not be looked at.
    QDateTime fileTime;
    // The stop came before the file was read whole: nothing is to be taken.
    bool stopped = false;
};

// Whether rows hold a point-read row: a row other than a section row
// ("page", "quiz", ...) with a cell of the script's eight with more than
// spaces. A file of blank lines (one CR LF is what many editors save for an
// empty file) reads as rows without a cell, one of "page" rows alone as
// sections without content, and a book made of either holds nothing.
bool ScriptRowsHoldData(const QList<ScriptRow> &rows);
// What every way a script comes in says of one without data.
QString ScriptNoDataText(const QString &path);

// Ranges of one group of a row's voice and picture cells; offsets relative to
// the row's first voice or picture record, -1 when absent.
struct ItemRange
{
    std::int32_t nPictureOffset = -1;
    std::int32_t nPictureCount = 0;
    std::int32_t nVoiceOffset = -1;
    std::int32_t nVoiceCount = 0;
};
static_assert(sizeof(ItemRange) == 16);

// The part of a video index record that describes a clip (record bytes 8-23).
struct VideoClipInfo
{
    std::uint32_t dwKind = 0;
    std::int16_t x = -1;
    std::int16_t y = -1;
    std::int16_t nWidth = -1;
    std::int16_t nHeight = -1;
    char szExt[4] = {};
};
static_assert(sizeof(VideoClipInfo) == 16);

// The fields of a contents entry that an outline reference fills.
struct OutlineRef
{
    std::int32_t nReset = 0; // entry offset 0
    std::int16_t nPage = 0; // entry offset 12
    std::int16_t nRecordIndex = 0; // entry offset 14
    std::int16_t nLevel = 0; // entry offset 16
};

// One member of an outline group: the caller's group value (+1 after
// "next:") and the packed outline id.
struct GroupEntry
{
    std::int32_t nValue;
    std::uint32_t dwId;
};
static_assert(sizeof(GroupEntry) == 8);

// Positions of the blocks an outline entry's special data points into, as
// the block writers stored them.
struct SpecialDataBlockPositions
{
    std::int32_t lVoice = 0;
    std::int32_t lPicture = 0;
    std::int32_t lSpecialData = 0;
};

class CScriptList : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CScriptList(QObject *parent = nullptr);
    ~CScriptList() override;

    // A detached copy of the rows, path, widest row and project folder (not
    // the caches): what the generator prepares and reads on its worker while
    // the author's script stays as it is on screen.
    std::unique_ptr<CScriptList> Snapshot() const;

    // The project folder (ending with '/') that voice, picture, video and
    // special-data names are resolved in.
    void SetProjectFolder(const QString &folder);
    QString ProjectFolder() const { return m_projectFolder; }

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Cells a view may edit in place (the script dialog's list); the line
    // column never is.
    void SetEditable(bool editable) { m_editable = editable; }

    // Row and cell operations of the list.
    int GetItemCount() const { return int(m_rows.size()); }
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString &text);
    int InsertItem(int row, const QString &firstCell);
    bool DeleteItem(int row);
    void DeleteAllItems();
    void SetRowColor(int row, COLORREF textColor, COLORREF backColor);
    const QList<ScriptRow> &Rows() const { return m_rows; }
    // Rows given whole (an edit, a workbook read for a package) are what the
    // list holds now: no file is watched for them, and nothing of a read
    // before (its error, its warnings) stays.
    void SetRows(const QList<ScriptRow> &rows);

    // --- file, caches, row kinds -----------------------------------------
    // ReadScriptFile then TakeScriptFile: the number of rows read.
    int LoadScriptFile(const QString &path);
    // Reads and parses without touching any list; a stop (may be null) is
    // looked at between pieces of the file and every few hundred rows.
    // writtenAsGbk: the program has just written the file itself, in GBK, so
    // its bytes are not taken for an editor's UTF-8 however they look.
    static ScriptFileContent ReadScriptFile(
        const QString &path, const ProgressSink *stop = nullptr, bool writtenAsGbk = false);
    // Puts what was read into the list with one reset of the model: its
    // rows, its path and file time (watched from now on), its error and
    // warnings, nothing of the file before. A stopped read changes nothing.
    void TakeScriptFile(ScriptFileContent content);
    bool SaveScriptFile(const QString &path) const;
    // The rows of .script file data; the file form of SaveScriptFile.
    int LoadScriptData(const QByteArray &data);
    QByteArray SaveScriptData() const;
    static bool GetScriptFileTime(const QString &path, QDateTime *time);
    // When the file changed on disk since it was loaded, asks through the
    // callback (the question text is ScriptChangedQuestion()) and reloads on
    // yes; on no the old time is kept, so the next check asks again.
    void CheckFileChanged(const std::function<bool(const QString &question)> &askReload);
    static QString ScriptChangedQuestion();

    void EnableCountCache();
    void ClearCountCache();
    void CacheTextCount(int row, int count);
    void CacheVoiceCount(int row, int count);
    void CachePictureCount(int row, int count);
    void CacheNamedSpdCount(int row, int count);
    bool IsCountCacheEnabled() const { return bCountCache; }

    bool IsSectionRow(int row) const;
    bool IsCellEmpty(int row, int column) const;
    bool HasNoContent(int row) const;
    bool AppendToCell(int row, int column, const QString &text, const QString &separator);

    int RowsRead() const { return nRowCount; }
    // Why nothing was taken from the last .script file (missing, a named
    // pipe, no right to read, no data), naming the file; "" when it was read.
    QString LoadError() const { return m_loadError; }
    // The warnings of the last file taken (ScriptFileContent::warnings).
    QStringList LoadWarnings() const { return m_loadWarnings; }
    int WidestRow() const { return nWidestRow; }
    QString ScriptPath() const { return strScriptPath; }

    // --- special data (attrvocabulary) ----------------------------------
    bool ParseSpecialData(const QString &text, SpecialData *out) const;
    bool GetSpecialDataPos(int row, int *x, int *y, int index) const;
    int CountSpecialDataRows(int n) const;
    int GroupSpecialDataRows(
        std::vector<SpecialDataGroup> &groups, int first, int end, std::uint32_t *attrUnion) const;
    // entry: the 128-byte outline entry of the pages block.
    void FillOutlineSpecialData(
        int row, unsigned char *entry, const SpecialDataBlockPositions &positions) const;
    static std::uint32_t ParsePictureAttributes(const QString &text);
    std::uint32_t GetRowPictureAttributes(int row) const;

    // --- pictures and voices --------------------------------------------
    int CountItemsBefore(int column, int n) const;
    int CountVoicesBefore(int row) const { return CountItemsBefore(SCRIPT_COL_VOICE, row); }
    bool GetVoiceTableEntry(int row, int *offset, int *count) const;
    bool GetBlockVoiceRange(int row, int *offset, int *count) const;
    bool GetGroupItemRanges(int row, ItemRange *range, int group) const;
    int CountContentRows(int n) const;
    int GetVoiceFiles(int row, QStringList &files) const;
    int CountRowVoices(int row) const;
    QString GetFirstVoice(int row, int minimum) const;
    int GetOutlineVoiceIndex(int start, int mainNumber) const;
    bool IsFolderRow(int row) const;
    QString GetVoiceFilePath(const QString &voiceId) const;
    int CountPicturesBefore(int n, bool bNoCheck) const;
    bool GetPictureTableEntry(int row, int *offset, int *count) const;
    bool GetRowPictureTable(
        int row, int *leftOffset, int *leftCount, int *rightOffset, int *rightCount) const;
    int CountBlockPictures(int row) const;
    bool IsLinkPictureRow(int row) const;

    // --- special-data rows ----------------------------------------------
    bool IsSpdRow(int row, bool bDirect) const;
    bool HasSpdRows() const;
    int CountSpdTexts(int n) const;
    int CountSpdVoices(int n) const;
    int CountSpdPictures(int n) const;
    int CountSpdNamedRows(int n) const;
    bool GetSpdTextRange(int row, int *offset, int *count) const;
    bool GetSpdVoiceRange(int row, int *offset, int *count, int group, int groups) const;
    bool GetSpdPictureRange(int row, int *offset, int *rightCount) const;
    bool GetSpdPictureGroupRange(int row, int *offset, int *count, int group, int groups) const;
    int GetSongKind(int row) const;

    // --- navigation ------------------------------------------------------
    int FindSectionRow(int page, int kind, int start, bool *singlePage = nullptr) const;
    int FindOutlineRow(int after, int mainNumber, int subNumber) const;
    int FindRowInSection(int after, const QString &text) const;
    int FindOutlineRowAfter(int after, std::uint32_t id) const;
    int FindOutlineRowWrapped(int after, std::uint32_t id) const;
    int FindNextOutlineRow(int after, std::uint32_t id, QString *number) const;
    int FindNextRowOfOutline(int after, std::uint32_t id, bool bAnySub) const;
    int FindVoiceRow(const QString &voice, int start) const;
    // Asks the views to select the row alone and scroll it into view.
    void SelectRow(int row);
    void ColorBlock(int row, COLORREF textColor);
    QString GetBlockText(int row) const;
    QString GetRowTextHtml(int row, bool bBlock, bool bBreaks) const;
    QString JoinBlockCells(
        int row, int column, const QString &separator, bool bBlock, bool bSep) const;
    QString GetBlockVoices(int row, bool bBlock) const;
    QString GetBlockAttributes(int row, bool bBlock) const;
    QString GetCellItem(int row, int column, int index) const;
    // NO_PAGE when no row names a page.
    int GetFirstPageRef() const;
    int GetLastPageRef() const;
    int CountSectionOutlines(int sectionRow) const;
    int CountSectionRowPairs(int row) const;
    int CountSectionPairsNotIgnored(int row) const;

    // --- quizzes and lessons ---------------------------------------------
    bool IsQuizRow(int row) const;
    int CountBlockTexts(int row, bool bAll) const;
    std::uint32_t GetQuizScreenKind(int row, short *subKind) const;
    int GetQuizTag(int row) const;
    // Changes the attribute cells of the quiz rows and saves the script when
    // anything changed; progress may be null.
    int SetDefaultQuizType(int type, ProgressSink *progress);
    int CountQuizSectionRows(int page, int start, int mode) const;
    int CountClickModeRows() const;
    int CountPageStartRows() const;
    static int ParseLessonCode(const QString &text, int *module, int *unit, int *lesson);
    static int FindKeyWithDigit(const QString &text, const QString &key);
    bool HasLessonCode(int row) const;
    bool GetLessonCodeBefore(int row, int *module, int *unit, int *lesson) const;
    int CountLessons() const;
    int FindTutorRow(const QString &key, int start) const;
    int FindTutorLessonRow(const QString &key, int start) const { return FindTutorRow(key, start); }

    // --- videos ----------------------------------------------------------
    // One rule splits a video cell everywhere (table size, record numbering,
    // block and page counts): items separated by "," or ";".
    static QStringList SplitVideoCell(const QString &cell);
    int CountVideosBefore(int n) const;
    int CountVideoItems(int n) const;
    int GetVideoTableSize(int n) const;
    int CountBlockVideos(int row) const;
    QString GetVideoFilePath(const QString &name) const;
    void GetVideoClipInfo(VideoClipInfo *info, const QString &name) const;
    static std::uint32_t GetVideoKind(const QString &name);

    // --- dictionary and row operations -------------------------------------
    int CountDicRows() const;
    int CountDictionaryKeys() const;
    bool HasDictionaryKey(int number) const;
    int CountKeyRows() const;
    int GetWordKind(int row) const;
    int GetTextKind(int row) const;
    int FindExplanationRows(int row, int *start, int *end) const;
    int FindExampleRows(int row, int *start, int *end) const;
    int FindTextKindRows(int row, int *start, int *end) const;
    int SortRows(int column, int first, int last);
    int PartitionRows(int column, int lo, int hi);
    void CopyRowCells(int destination, int source, int cellCount);
    int CopyCellItemsToList(CScriptList *destination, int destinationColumn, bool clear) const;
    void MergeContinuationRows();
    int CountBlockRows(int row, int column) const;
    int GetColumnTextLength(int column) const;
    int AppendColumnPairs(int columnA, int columnB, QByteArray &buffer) const;
    int FindMatchingRow(const CScriptList &other, int row, int column, int otherColumn) const;

    // --- preparing rows for the book -------------------------------------
    void PrepareRowsForBook();
    int ExpandRewriteRows();
    int CountGroupRows() const;
    static int CountGroupMembers(const QString &attribute);
    static int ParseGroup(int value, const QString &attribute, std::vector<GroupEntry> &entries);

    // --- markup and text records -------------------------------------------
    static int FindMarkupPair(QStringView text);
    // Appends the device bytes of the display text; unclosed markers are
    // reported to the sink (may be null) and copied as plain text.
    int CompileMarkup(
        const QString &text, QByteArray &bytes, int row, WarningSink *warnings = nullptr) const;
    // The cell as the book reads it: at most SCRIPT_CELL_BYTE_LIMIT bytes of
    // code page 936, never half a character. wholeBytes (may be null) gets
    // the cell's own length in bytes when it was cut, else 0.
    QString GetBookText(int row, int column, qsizetype *wholeBytes = nullptr) const;
    // The row of the author's script whose text the row shows: rows the
    // preparation for the book adds or rewrites show another row's text,
    // every other row its own.
    int TextSourceRow(int row) const;
    static std::uint32_t ParseTextAttributes(const QString &attribute);
    bool IsIgnoredTextRow(int row) const;
    std::uint32_t GetSpecialAttr(int row) const;
    int GetTotalTextLength() const;
    int GetVoiceTableOffset(int row) const;
    int GetTextTableOffset(int row) const;

Q_SIGNALS:
    // SelectRow's request to the views.
    void rowSelectionRequested(int row);

private:
    enum class Prefix {
        Texts, // text records: non-section rows with text or voice
        Voices, // voice records without the reserved record 0
        Pictures, // picture items of non-section rows
        AllPictures, // picture items of all rows
        Videos, // video items of all rows
        SpecialRows, // rows with a special-data cell
        SpdTexts,
        SpdVoices,
        SpdPictures,
        Count
    };

    const QString &cell(int row, int column) const;
    bool validRow(int row) const { return row >= 0 && row < m_rows.size(); }
    int blockEnd(int row) const; // first row after the row's block
    int rowContribution(Prefix kind, int row) const;
    int prefixCount(Prefix kind, int n) const;
    void rowsChanged();
    int sectionEnd(int after) const; // first section row after "after", or the row count
    int findExplanationLike(int row, const char16_t *keyword, int *start, int *end) const;
    int spdCount(Prefix kind, const std::map<int, int> &cache, int n) const;
    bool readQuizRow(int row) const;

    QList<ScriptRow> m_rows;
    QString m_projectFolder;
    bool m_editable = false;

    int nRowCount = 0;
    int nWidestRow = 0;
    QString strScriptPath;
    QString m_loadError;
    QStringList m_loadWarnings;
    bool bCountCache = false;
    std::map<int, int> mapTextCount;
    std::map<int, int> mapVoiceCount;
    std::map<int, int> mapPictureCount;
    std::map<int, int> mapNamedSpdCount;
    QDateTime ftScriptFile;

    mutable std::array<std::vector<int>, size_t(Prefix::Count)> m_prefix;
    mutable std::array<bool, size_t(Prefix::Count)> m_prefixValid {};
    // Per row: whether it is a quiz row, -1 until first asked; forgotten
    // with the prefix index on any change of the rows.
    mutable std::vector<std::int8_t> m_quizRows;
    mutable bool m_quizRowsValid = false;
    // TextSourceRow of every row once the preparation for the book has
    // added or rewritten one; empty while every row shows its own text.
    QList<int> m_textSourceRows;
};

// --- the script dialog's reader and writer ----------------------------------
// The program's one reader and writer of scripts as the script dialog shows
// them, also used without a window (analysis, hooking). Rows carry columns
// 0-7 as read (ReadScriptRows, for the dialog) or cleaned by CleanScriptRow
// (LoadScript, for the analysis and hooking), and the row label "第%d行"
// (zero-based) in column 8. .xls and .xlsx files are read through the workbook reader
// (sheet "script", sheet columns A-H, every value turned into text by the
// same rules); any other extension as TAB-separated code page 936 text.
// Progress and warnings may be null; a cancelled progress stops the run with
// a failure. A workbook's cells that could not be read (they read as empty)
// are one warning; so is every cell of a text script whose bytes hold a
// pair that is no character (UnreadableBytesWarning). Both run on any
// thread when the list is not shown meanwhile.
QString ScriptRowLabel(int row);
// Calls back with the byte range of every line of .script data (the line
// end, LF, CR LF or a lone CR, left out), text after the last line end
// included; a false answer stops the walk. No script the program writes
// holds a CR inside a cell, and editors of old and some spreadsheets' text
// exports end lines with a CR alone.
void ForEachScriptLine(
    const QByteArray &data, const std::function<bool(qsizetype start, qsizetype end)> &line);
// The number of lines ForEachScriptLine walks.
int CountScriptLines(const QByteArray &data);
// The warning for a cell as decoded (row and column zero-based) whose bytes
// held byte pairs that are no code page 936 character, each read as one
// unreadable character (U+FFFD); "" when it holds none. Every reader of
// script text tells each such cell once.
QString UnreadableBytesWarning(int row, int column, QStringView cell);
bool ReadScriptRows(const QString &path, QList<ScriptRow> &rows, QString *error,
    ProgressSink *progress = nullptr, WarningSink *warnings = nullptr);
// What a script is, for the texts that name it: a point-read script
// ("点读脚本") or a tutoring script ("教辅脚本").
enum class ScriptKind { PointRead, Tutoring };
// Why the bytes of a script file, read from path, are not taken as its rows,
// naming the file, what it is and, where one can, the way to convert it; ""
// when they are. A script is code page 936 text: UTF-16 (with its
// byte-order mark, either order, or without one: cp936::unmarkedUtf16) and
// UTF-8 text (cp936::isUtf8Text, damaged UTF-8 too, whose broken bytes are
// named by row and column) read as such would give other characters for
// every Chinese one, and a zero byte never occurs in it, so a file holding
// one is no text (where the first stands is named).
// writtenAsGbk leaves out only the UTF-8 guess, for a file the program has
// just written itself. Every reader of script text asks this before it
// makes a row.
QString ScriptEncodingRefusal(const QString &path, QByteArrayView data,
    ScriptKind kind = ScriptKind::PointRead, bool writtenAsGbk = false);
// The one reading of a cell that books, packages and every list of the
// frame take: in the voice attribute, attribute, voice, video and picture
// columns "，" becomes ",", "；" becomes ";" and spaces go; other columns
// keep their text. A script then gives the same rows whether it is opened
// with its project, analysed, hooked or read by the generator, and from a
// .script, .xls or .xlsx alike. The script dialog's own list shows cells as
// the file has them (ReadScriptRows); LoadScript fills its list with
// cleaned rows.
QString CleanScriptCell(int column, QString text);
void CleanScriptRow(ScriptRow &row);
// Replaces the list's rows with the file's; on failure the list is emptied.
bool LoadScript(CScriptList &list, const QString &path, QString *error = nullptr,
    ProgressSink *progress = nullptr, WarningSink *warnings = nullptr);
// The .script form: per row the cells of columns 0-7, each followed by a TAB,
// then CR LF; cells are written whole. TAB, CR and LF inside a cell would
// break the line and become spaces, with a warning naming the cell.
QByteArray ScriptFileBytes(const QList<ScriptRow> &rows, WarningSink *warnings = nullptr,
    ProgressSink *progress = nullptr);
// Appends one line of the .script form for the cells of row (zero-based) as
// ScriptFileBytes writes it, with its warnings in the same words. With a
// byte limit above 0 a longer cell is cut to that many bytes, never inside a
// character, with a warning naming the cell.
void AppendScriptLine(QByteArray &out, std::span<const QString> cells, int row,
    WarningSink *warnings = nullptr, qsizetype byteLimit = 0);
// Writes atomically; refuses an empty list and a workbook path (.xls, .xlsx)
// with an error text.
bool SaveScript(const QList<ScriptRow> &rows, const QString &path, QString *error = nullptr,
    ProgressSink *progress = nullptr, WarningSink *warnings = nullptr);
bool SaveScript(const CScriptList &list, const QString &path, QString *error = nullptr,
    ProgressSink *progress = nullptr, WarningSink *warnings = nullptr);
bool IsWorkbookPath(const QString &path);

// --- text conventions shared with the main frame, page view and generator ---
bool IsSectionKeyword(const QString &text);
int ParsePageNumber(const QString &reference, bool bFirst);
std::uint32_t ParseOutlineId(const QString &text);
int ParseOutlineNumberPart(const QString &text, bool bMain);
std::uint32_t PackOutlineId(const QString &text);
int ParseNumberAfterKey(const QString &text, const QString &key);
bool HasZivSignature(const QString &path);
int GetBookFileKind(const QString &path);
// "%d" of the low 16 bits below 0x10000, else "%d.%d" of low and high.
QString OutlineIdText(std::uint32_t id);
// The page's file title: "p%03d", or "f%02d" of a front-matter page's
// absolute value.
QString PageFileTitle(int page);

// A name from a script cell as a file in the folder: "\" read as a
// separator, found without regard to case; "" for absolute names and names
// that leave the folder. A name that exists in no case is returned joined
// as written. exists (when given) is set when the lookup saw the returned
// file exist; when it stays false the file may still be there.
QString ResolveScriptName(const QString &folder, const QString &name, bool *exists = nullptr);

int CountNoteDigits(const QString &text);
// A ";"-group of a voice cell: its first voice record, counted from the
// row's first, and how many records it names.
struct VoiceGroup
{
    int first = 0;
    int count = 0;
    friend bool operator==(const VoiceGroup &, const VoiceGroup &) = default;
};
// A voice cell as its voice records are taken and numbered, the one reading
// every count of voices goes through (the voice table, the row and group
// ranges, the old page info, the outlines, packages), whichever script kind
// the cell came from: ";" and "；" end a group, "," and "，" end an item,
// and every item between separators, empty or not, takes one record; an
// empty rest after the last separator takes none. A note row without any
// separator takes one record per note digit, all in one group, and each of
// them reads the whole note string as its item.
// Each group names the records of the items that start in it; an empty
// group names none, but its empty item takes one, so the groups after it
// start behind that record.
struct VoiceCell
{
    QStringList items;
    QList<VoiceGroup> groups;
    // No separator in a note row: the records are its note digits.
    bool noteDigits = false;
    int count() const { return int(items.size()); }
};
VoiceCell ParseVoiceCell(const QString &voice, bool noteRow);
// The number of records ParseVoiceCell gives, without building the items.
int CountVoiceItems(const QString &voice, bool noteRow);
// The groups ParseVoiceCell gives.
QList<VoiceGroup> CountVoiceGroupItems(const QString &voice, bool noteRow);
// A picture cell as its picture records are taken and numbered, the one
// reading of it behind the picture table, the counts and every group range
// of books and packages: walked as a voice cell outside note rows, so that
// "p;;s" or "p，q;r" name the same records in every script kind.
VoiceCell ParsePictureCell(const QString &picture);
bool GetPictureSize(const QString &path, short *width, short *height);

int FindPageSectionRow(const CScriptList &list, int page);
int FindOutlineRecordIndex(const QString &projectFolder, int page, std::uint32_t id);
int ParseOutlineReference(const QString &text, OutlineRef *ref, const QString &projectFolder);
int ResolveRowOutlineRef(const CScriptList &list, int row, OutlineRef *ref);
std::int16_t ParseLevelNumber(const QString &text);
int FindLessonCodeNumber(const QString &text, int *kind);

bool IsVideoKindSuffix(const QString &text);
// rect: left, top, right, bottom.
bool ReadSwfFrameSize(const QString &path, int rect[4]);
std::uint32_t ReadBits(const unsigned char *bytes, int bitCount, int lead);
int CountPageVideos(const CScriptList &list, int page);
int CountPageCutoutFiles(const CScriptList &list, int page, const QString &folder);
QString FindMissingVideoName(
    const CScriptList &list, int start, const QString &number, const QString &folder);
