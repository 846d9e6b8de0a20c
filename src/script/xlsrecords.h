#pragma once

// The records of a BIFF8 workbook stream: workbook globals (fonts, formats,
// styles, sheet list, shared strings) and, per worksheet, its dimensions,
// index, window settings and cells in row blocks. Only the reading side is
// built. Every length and count is checked against the bytes that are really
// there: a record that runs past the end of the stream ends the reading, and
// what was read before it is kept.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <utility>
#include <vector>

namespace biff {
enum Code : quint16 {
    Formula = 0x0006,
    Eof = 0x000A,
    Continue = 0x003C,
    Window1 = 0x003D,
    Font = 0x0031,
    Table = 0x0036,
    Xf = 0x00E0,
    ShrFmla = 0x00BC,
    MulRk = 0x00BD,
    MulBlank = 0x00BE,
    BoundSheet = 0x0085,
    DbCell = 0x00D7,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    ExtSst = 0x00FF,
    Dimensions = 0x0200,
    Blank = 0x0201,
    Number = 0x0203,
    Label = 0x0204,
    RString = 0x00D6,
    BoolErr = 0x0205,
    String = 0x0207,
    Row = 0x0208,
    Bof = 0x0809,
    Index = 0x020B,
    Array = 0x0221,
    Window2 = 0x023E,
    Rk = 0x027E,
    Style = 0x0293,
    ShrFmla2 = 0x04BC,
};

enum SubstreamType : quint16 {
    GlobalsSubstream = 0x0005,
    VbModuleSubstream = 0x0006,
    WorksheetSubstream = 0x0010,
    ChartSubstream = 0x0020,
    MacroSubstream = 0x0040,
};

// True for the record codes that hold cells.
bool IsCellCode(quint16 code);
} // namespace biff

// The first place where a substream shows damage that the reading cannot
// step over: what follows it is not what it seems, so its cells are not read.
struct BiffDamage
{
    enum Kind {
        None,
        // Zero bytes where a record should stand: no BIFF8 record has code 0.
        ZeroBytes,
        // A shared string that runs into bytes that are no string; the texts
        // from it on are not those that were written.
        SharedString,
        // The sheet list says a worksheet begins here, and none does.
        SheetStart,
    };
    Kind kind = None;
    quint32 offset = 0; // in the workbook stream
    quint32 item = 0; // the shared string's number
    explicit operator bool() const { return kind != None; }
};
// What the damage is and where, for the author.
QString BiffDamageText(const BiffDamage &damage);

// True when zero characters stand inside the text: no program writes them
// into a cell's text, zero bytes written over it do. A last character of zero
// is allowed: some programs count the terminator of their strings.
bool HoldsZeroCharacters(const QString &text);

// RK values: bit 0 divides by 100, bit 1 marks a 30-bit signed integer, else
// the upper 32 bits of a double.
bool RkIsInteger(quint32 rk);
qint32 RkToInteger(quint32 rk);
double RkToDouble(quint32 rk);

class BiffRecord
{
public:
    BiffRecord() = default;
    BiffRecord(const BiffRecord &) = default;
    BiffRecord(BiffRecord &&) noexcept = default;
    BiffRecord &operator=(const BiffRecord &) = default;
    BiffRecord &operator=(BiffRecord &&) noexcept = default;
    virtual ~BiffRecord() = default;
    // Reads the record at p, with avail bytes left in the stream, and the
    // CONTINUE records that follow it. Returns the bytes consumed, 0 when even
    // the record's own header or data runs past the end of the stream. A record
    // whose data is too short for its fields is consumed but not IsValid().
    virtual quint32 Read(const char *p, quint32 avail);
    quint32 GetDataSize() const { return m_dataSize; }
    quint32 GetRecordSize() const { return m_recordSize; }
    bool IsValid() const { return m_valid; }

    quint16 m_code = 0;
    QByteArray m_data; // kept only by the records that need their raw bytes
    quint32 m_dataSize = 0;
    quint32 m_recordSize = 0;
    std::vector<quint32> m_continueOffsets;

protected:
    virtual bool Parse(const char *data, quint32 size);
    virtual bool KeepsData() const { return false; }

private:
    bool m_valid = false;
};

// Steps over one record and its CONTINUE records; 0 when it runs past the end.
quint32 SkipRecord(const char *p, quint32 avail);
// Steps over a whole BOF ... EOF substream, nested ones included; the BOF of
// a worksheet or globals ends it where an EOF is missing, and zero bytes where
// a record should stand end it there.
quint32 SkipSubstream(const char *p, quint32 avail);

// Count byte, option byte, characters.
class BiffShortString
{
public:
    // Returns the bytes consumed, 0 when the string runs past size.
    quint32 Read(const char *data, quint32 size);
    QString m_text;
    quint8 m_options = 0;
};

// 16-bit count, option flags, optional run count and phonetic size, then the
// characters, which may cross CONTINUE boundaries (each crossing starts with an
// option byte giving the width of the characters after it).
class BiffLongString
{
public:
    // Reads the string at offset; returns the offset after it (runs and
    // phonetic block skipped), 0 when the string runs past size.
    quint32 Read(const char *data, quint32 size, quint32 offset,
        const std::vector<quint32> &continueOffsets);
    // 8-bit characters are the low bytes of UTF-16 units, so a compressed part
    // is Latin-1; a string keeps every character whatever width its parts use.
    QString m_text;
    quint8 m_options = 255; // the flags of the string's first part
    quint16 m_runCount = 0;
    quint32 m_phoneticSize = 0;
    bool IsWide() const { return m_options != 255 && (m_options & 0x01); }
};

class BiffBof : public BiffRecord
{
public:
    quint16 m_version = 1536, m_type = 0, m_buildId = 6560, m_buildYear = 1997;
    quint32 m_history = 49353, m_lowestVersion = 774;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffEof : public BiffRecord
{
};

class BiffWindow1 : public BiffRecord
{
public:
    quint16 m_fields[9] = { 120, 120, 15135, 9300, 56, 0, 0, 1, 600 };

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffFont : public BiffRecord
{
public:
    quint16 m_height = 200, m_options = 0, m_colour = 0x7FFF, m_weight = 400, m_escapement = 0;
    quint8 m_underline = 0, m_family = 0, m_charset = 0;
    BiffShortString m_name;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffXf : public BiffRecord
{
public:
    quint16 m_font = 0, m_format = 0, m_protection = 0x00F5;
    quint8 m_alignment = 0x20, m_rotation = 0, m_textProperties = 0, m_usedAttributes = 0;
    quint32 m_borderLines = 0, m_borderColours = 0;
    quint16 m_background = 0x20C0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffStyle : public BiffRecord
{
public:
    quint16 m_xf = 0x8000;
    quint8 m_styleId = 0, m_level = 255;
    BiffLongString m_name;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffBoundSheet : public BiffRecord
{
public:
    quint32 m_position = 0; // stream offset of the sheet's BOF
    quint8 m_visibility = 0, m_sheetType = 0;
    BiffShortString m_name;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffSst : public BiffRecord
{
public:
    // Where in the record, counted from its first byte, the data byte at
    // that offset of the merged data lies.
    quint32 RecordOffset(quint32 dataOffset) const;

    quint32 m_totalReferences = 0, m_uniqueCount = 0;
    std::vector<BiffLongString> m_strings;
    // The first string that could not be read where more were to come, or
    // the one after the last it counts when bytes are left there, and its
    // data offset; -1 when the table reads to its end.
    qint64 m_damagedString = -1;
    quint32 m_damagedAt = 0;
    // Where each string read begins in the merged data.
    std::vector<quint32> m_starts;
    // The strings, in ascending order, that HoldsZeroCharacters.
    std::vector<quint32> m_zeroStrings;
    bool HoldsZeroCharacters(quint32 index) const;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffExtSst : public BiffRecord
{
};

class BiffIndex : public BiffRecord
{
public:
    quint32 m_firstRow = 0, m_lastRowPlus1 = 0;
    std::vector<quint32> m_dbCellPositions { 0 };

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffDimensions : public BiffRecord
{
public:
    quint32 m_firstRow = 0, m_lastRowPlus1 = 0;
    quint16 m_firstColumn = 0, m_lastColumnPlus1 = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffWindow2 : public BiffRecord
{
public:
    quint16 m_options = 0x06B6, m_firstRow = 0, m_firstColumn = 0, m_gridColour = 64;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffRow : public BiffRecord
{
public:
    quint16 m_row = 0, m_firstColumn = 0, m_lastColumnPlus1 = 0, m_height = 255;
    quint32 m_options = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffDbCell : public BiffRecord
{
public:
    quint32 m_firstRowOffset = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// The common head of the single-cell records.
class BiffCell : public BiffRecord
{
public:
    quint16 m_row = 0, m_column = 0, m_xf = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffBlank : public BiffCell
{
};

class BiffBoolErr : public BiffCell
{
public:
    quint8 m_value = 0, m_isError = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffLabelSst : public BiffCell
{
public:
    quint32 m_index = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// An inline string cell, written by some programs instead of LABELSST.
class BiffLabel : public BiffCell
{
public:
    BiffLongString m_text;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// A string cell with formatting runs, written by some programs instead of
// LABELSST: the string has no run fields of its own, its runs (a 16-bit
// count, 4 bytes each) follow it and are not kept.
class BiffRString : public BiffLabel
{
protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffNumber : public BiffCell
{
public:
    double m_value = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffRk : public BiffCell
{
public:
    quint32 m_rk = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
};

class BiffMulBlank : public BiffRecord
{
public:
    quint16 m_row = 0, m_firstColumn = 0, m_lastColumn = 0;
    std::vector<quint16> m_xfs;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// The values of neighbouring cells of one row. The values are those the
// record holds, whatever its last column says.
class BiffMulRk : public BiffRecord
{
public:
    // Cells the last column names beyond the values held, within a sheet's
    // 256 columns: their values are lost.
    int MissingCount() const;

    quint16 m_row = 0, m_firstColumn = 0, m_lastColumn = 0;
    std::vector<quint32> m_rks;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// Ranges that a formula refers to (ARRAY, SHRFMLA, TABLE): kept, not used.
class BiffFormulaRange : public BiffRecord
{
public:
    quint16 m_firstRow = 0, m_lastRow = 0;
    quint8 m_firstColumn = 0, m_lastColumn = 0;

protected:
    bool Parse(const char *d, quint32 size) override;
    bool KeepsData() const override { return true; }
};
using BiffArray = BiffFormulaRange;
using BiffShrFmla = BiffFormulaRange;
using BiffTable = BiffFormulaRange;

// The cached text result of the formula before it.
class BiffString : public BiffRecord
{
public:
    // Nothing when the record is missing or its string is damaged.
    std::optional<QString> Text() const;

protected:
    bool KeepsData() const override { return true; }
};

class BiffFormula : public BiffCell
{
public:
    quint32 Read(const char *p, quint32 avail) override;

    quint8 m_result[8] = {};
    quint16 m_options = 0;
    QByteArray m_formula;
    std::unique_ptr<BiffFormulaRange> m_companion;
    int m_companionCode = -1;
    BiffString m_string;

protected:
    bool Parse(const char *d, quint32 size) override;
};

// Cell records live in memory of their row block: a large sheet holds
// hundreds of thousands of them, made and let go together.
struct BiffRecordDeleter
{
    void operator()(BiffRecord *record) const { record->~BiffRecord(); }
};
using BiffRecordPtr = std::unique_ptr<BiffRecord, BiffRecordDeleter>;

// One cell record of the kinds above; the kind is its record code.
class BiffCellBlock
{
public:
    // The record is made in memory of arena, which must outlive it.
    quint32 Read(const char *p, quint32 avail, std::pmr::memory_resource &arena);
    int GetRow() const;
    int GetColumn() const;

    int m_kind = -1;
    BiffRecordPtr m_record;
};

class BiffRowBlock
{
public:
    BiffRowBlock() = default;
    BiffRowBlock(BiffRowBlock &&) noexcept = default;
    // Assigning would let the memory of the cells go before the cells.
    BiffRowBlock &operator=(BiffRowBlock &&) = delete;

    quint32 Read(const char *p, quint32 avail);

    // Declared first, so that it goes last.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_arena;
    std::vector<BiffRow> m_rows;
    std::vector<BiffCellBlock> m_cells;
    // Row and column of the cell records holding a value that could not be
    // read (-1, -1 where the record is too short to say).
    std::vector<std::pair<int, int>> m_unread;
    BiffDbCell m_dbCell;
};

class BiffCellTable
{
public:
    quint32 Read(const char *p, quint32 avail);
    std::vector<BiffRowBlock> m_blocks;
};

class BiffWorkbookGlobals
{
public:
    quint32 Read(const char *p, quint32 avail);

    quint32 m_streamOffset = 0; // where its BOF lies in the workbook stream
    BiffDamage m_damage;

    BiffBof m_bof;
    BiffWindow1 m_window1;
    std::vector<BiffFont> m_fonts;
    std::vector<BiffXf> m_xfs;
    std::vector<BiffStyle> m_styles;
    std::vector<BiffBoundSheet> m_sheets;
    BiffSst m_sst;
    BiffExtSst m_extSst;
    BiffEof m_eof;
};

class BiffWorksheet
{
public:
    quint32 Read(const char *p, quint32 avail);

    quint32 m_streamOffset = 0; // where its BOF lies in the workbook stream
    // Where its records stop being records; the cells before it are kept.
    BiffDamage m_damage;
    BiffBof m_bof;
    BiffIndex m_index;
    BiffDimensions m_dimensions;
    BiffCellTable m_cells;
    BiffWindow2 m_window2;
    BiffEof m_eof;
};

// Parses a whole workbook stream into its globals and worksheets; returns the
// bytes consumed. Substreams of other kinds (charts, macro sheets, modules)
// are stepped over and the worksheets after them are still read. A worksheet
// that the sheet list places where the reading in stream order did not meet
// it is read from there; where no worksheet begins at such a place, an empty
// worksheet damaged at its start stands for it.
quint32 ReadBiffStream(const QByteArray &stream, BiffWorkbookGlobals &globals,
    std::vector<std::unique_ptr<BiffWorksheet>> &worksheets);
