#pragma once

// What the block writers of the generator read of the point-read script and
// the outline files: the parsers of the comma-separated attribute cells, the
// lyric marks, the counters over an outline's block or a section, the search
// data, the page count and the outline-file loaders.
//
// A parser reads one script list (the prepared copy of the snapshot) and the
// project folder; it never reads a global or a widget. Counts over all rows
// above a row are computed once on first use and kept, so make the parser
// after the rows are prepared for the book and do not change them while it
// lives (each writer makes its own, which costs nothing).

#include "pageview/outlinerecord.h"
#include "project/bookinfo.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class CScriptList;
class SectionIndex;
struct GenerationSnapshot;

// An outline as the old-book page info reads it: the key and the shape's
// bounding box. Kept in memory only.
struct OutlineBox
{
    std::uint32_t dwKey = 0;
    std::int32_t nLeft = 0;
    std::int32_t nTop = 0;
    std::int32_t nRight = 0;
    std::int32_t nBottom = 0;
    std::uint8_t bySide = 0; // 1 left, 2 right
    std::int32_t nGridLeft = 0;
    std::int32_t nGridTop = 0;
};

// The text kinds of a text record that an attribute cell combines (left,
// centred, right, line break, flush and the four combinations with the line
// break).
enum TextKindValue : int {
    TEXT_KIND_LEFT = 12,
    TEXT_KIND_CENTRE = 13,
    TEXT_KIND_RIGHT = 14,
    TEXT_KIND_BREAK = 15,
    TEXT_KIND_FLUSH = 17,
    TEXT_KIND_CENTRE_BREAK = 18,
    TEXT_KIND_LEFT_BREAK = 19,
    TEXT_KIND_RIGHT_BREAK = 20,
    TEXT_KIND_FLUSH_BREAK = 21,
};

// Outline-file kinds of CountPageOutlines.
enum OutlineFileKind : int {
    OUTLINE_FILE_STUDY = 0, // oliFile/<title>.oli
    OUTLINE_FILE_QUIZ = 1, // oliTest/<title>.olit
};

// Section kinds of CountSectionOutlines (those of CScriptList::FindSectionRow).
enum SectionKind : int {
    SECTION_KIND_PAGE = 0,
    SECTION_KIND_QUIZ = 1,
};

// Quiz-row modes of CountQuizRows.
enum QuizRowMode : int {
    QUIZ_ROWS_NO_ATTRIBUTE = 0, // numbered rows with an empty attribute cell
    QUIZ_ROWS_SCREEN = 1, // numbered rows whose attribute holds "screen"
    QUIZ_ROWS_ALL = 2, // every numbered row
};

class CScriptRowParser
{
public:
    CScriptRowParser(const CScriptList &script, const BookInfo &book, const QString &projectFolder);
    explicit CScriptRowParser(const GenerationSnapshot &snapshot);

    const CScriptList &Script() const { return m_script; }
    const BookInfo &Book() const { return m_book; }
    QString ProjectFolder() const { return m_projectFolder; }

    // --- attribute parsers -------------------------------------------------

    // The text-attribute mask of an attribute cell for a text of the voice
    // id. textKind, when given, is the text record's kind: it is combined
    // with the kinds of the items (left/centre/right with a line break).
    // The caller stores the result in the record's attribute field.
    static std::uint32_t ParseTextAttributes(
        const QString &attribute, const QString &voiceId, int *textKind = nullptr);
    // The voice-attribute mask of a voice attribute cell. delay, when given,
    // receives the number of a "delay" item (left as it is without one).
    // A learning-computer voice id ending in "c" or "e" sets the Chinese or
    // English bit; an id containing "se" sets 0x100 for every device.
    std::uint32_t ParseVoiceAttributes(
        const QString &attribute, const QString &voiceId, std::uint16_t *delay = nullptr) const;
    static std::uint32_t ParseClickModes(const QString &attribute);
    static std::uint16_t ParseRandomCount(const QString &attribute);
    static std::uint16_t ParseEvaluateValue(const QString &attribute);
    // Overwrites both outputs with the OR of the text-kind table's masks and
    // values of the items. Returns 1.
    static int ParseTextKinds(const QString &attribute, std::uint32_t *mask, std::uint32_t *value);
    // ORs the page kind of the text into flags: "pref" 1, "main" 2, "apdx" 4,
    // "cover" 8, "content" 16, "bp" 64, otherwise 2. Returns 1.
    static int GetPageKindFlag(const QString &text, std::uint32_t *flags);
    // The number behind "page": "page12" gives 12, "page*3" gives -3; 0
    // without "page".
    static int ParsePageAfterKeyword(const QString &attribute);

    // --- lyrics --------------------------------------------------------------

    // Number of "[" time marks in a text (one fewer when it ends with "[").
    static int CountLyricTimes(const QString &text);
    // Lyric marks of the text cells of the "sg" rows above the row.
    int CountLyricTimesAbove(int row) const;
    // Byte offset of the row's first entry in the lyric time table.
    int GetLyricTableOffset(int row) const;
    // "m:s.f" packed as ((m << 8 | s) & 0xFFFF) << 16 | (f & 0xFFFF);
    // 0xFF000000 without ":", 0 without "." after it.
    static std::uint32_t ParseLyricTime(const QString &time);

    // --- row counters ----------------------------------------------------------

    // Rows with a text or a voice in the outline's block, (n << 16) | n. The
    // outline's row is looked for from startRow (a section row) to the end of
    // that section; a sub-numbered outline whose row is missing is counted
    // from the row of its first sub number.
    std::uint32_t CountOutlineTextRows(int startRow, std::uint32_t outlineKey) const;
    // Voice items of the outline's block (a text without voice counts one),
    // (n << 16) | n; the row is found as in CountOutlineTextRows.
    std::uint32_t CountOutlineVoices(int startRow, std::uint32_t outlineKey) const;
    // Adds the rows with a text or a voice of the block at startRow to
    // *counter; when there was one, *firstTextOffset becomes the offset of
    // the block's first text record behind the text-block head.
    static bool CountBlockContentRows(
        const CScriptList &list, int startRow, int *firstTextOffset, int *counter);
    // Numbered rows of the section after startRow, by QuizRowMode.
    int CountQuizRows(int startRow, int mode) const;
    // Rows before row n that are no section rows and have a text or a voice.
    int CountContentRowsBefore(int n) const;
    // (sub rows << 16) | main rows of the page's section of the kind.
    std::uint32_t CountSectionOutlines(int page, int kind) const;
    // Sections are found through the index when one is given (it must be
    // of the same script); else by a walk over the script.
    void SetSectionIndex(const SectionIndex *sections) { m_sections = sections; }
    static int CountSameOutlineRows(const CScriptList &list, int row);
    static int CountRowVoiceItems(const CScriptList &list, int row);
    // The first row whose number cell is exactly "sys"; -1 when none.
    int FindSysRow() const;

    // --- files and pages -----------------------------------------------------

    // The last "data/*.ziv" file (in name order) that has the search-data
    // signature; false when none.
    bool FindSearchData(QString *path) const;
    // Total pages plus one for each of "封面.jpg" and "封底.jpg" in picture/
    // (large) or smallPic/.
    int CountBookPages(bool large) const;
    static std::uint32_t OffsetOrNone(std::uint32_t base, std::uint32_t offset);
    // The outline file of a page by its large picture; "" when the page has
    // no picture.
    QString GetPageOutlineFile(int page, int kind) const;
    // With distinct, the distinct outline keys of the two pages' files (one
    // file when the pages are equal); otherwise their records. Files that
    // cannot be read count as empty.
    int CountPageOutlines(int leftPage, int rightPage, int kind, bool distinct) const;
    // Every record of the outline file in file order, the records the
    // program does not show included: the book refers to outlines by their
    // index in the file. A missing file gives no records; false with the
    // reason in error when the file exists but cannot be read. problem (when
    // given) gets the reader's note about records not shown or a short tail.
    static bool ReadAllOutlineRecords(const QString &path, QList<OutlineRecord> *records,
        QString *error = nullptr, QString *problem = nullptr);
    // The first `capacity` records of the file into records (fewer when the
    // file holds fewer; a negative capacity takes all). Returns the number of
    // runs of equal keys among the first capacity + 1 records (a zero key
    // after the first record starts none), 0 for a missing or empty file.
    static int ReadOutlineFile(const QString &path, QList<OutlineRecord> *records, int capacity);
    // The same as boxes; a box whose key equals the box before it gets its
    // sub number raised by 1. Counts runs of main numbers.
    static int ReadOutlineBoxes(const QString &path, std::vector<OutlineBox> *boxes, int capacity);

    // The first page reference of the script (NO_PAGE when none).
    int GetFirstScriptPageRef() const;

private:
    int findOutlineBlockRow(int startRow, std::uint32_t outlineKey) const;
    // The first section row at or after the row; the row count when none.
    int sectionRowFrom(int row) const;
    void buildRowPrefixes() const;

    const CScriptList &m_script;
    BookInfo m_book;
    QString m_projectFolder;
    const SectionIndex *m_sections = nullptr;

    mutable bool m_prefixesBuilt = false;
    // Per row n (0 .. row count): the lyric marks of the "sg" rows before n.
    mutable std::vector<int> m_lyricsBefore;
    // Per row n (0 .. row count): sectionRowFrom(n), once asked.
    mutable std::vector<int> m_sectionRowFrom;
};
