#pragma once

// One interface to the workbooks authors bring (.xls and .xlsx): list the
// worksheets, pick one by position or by name, and read its cells as typed
// values the way a spreadsheet server's raw values give them: numbers (dates
// included) as doubles, texts, booleans, error codes, empty; formula cells
// give their cached results. Row and column counts are counted from row 1 and
// column A, so that a sheet whose first used cell is C3 still reads from A1.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct CellValue
{
    enum Type { Empty, Number, String, Boolean, Error };
    Type type = Empty;
    // The number, 1/0 for a boolean, the error code for an error (0 #NULL!,
    // 7 #DIV/0!, 15 #VALUE!, 23 #REF!, 29 #NAME?, 36 #NUM!, 42 #N/A, -1 other).
    double number = 0.0;
    // The text of a string, the sheet text of an error ("#DIV/0!").
    QString text;

    static CellValue FromNumber(double value);
    static CellValue FromString(const QString &value);
    static CellValue FromBoolean(bool value);
    static CellValue FromErrorCode(int code);
    static CellValue FromErrorText(const QString &text);
};

// The cells of one worksheet, kept sparse: only cells with a value are stored.
class CWorkbookSheet
{
public:
    QString Name() const { return m_name; }
    // Last used row + 1 and last used column + 1, counted from row 1 / column A.
    int GetRowCount() const { return m_rowCount; }
    int GetColumnCount() const { return m_columnCount; }
    // Zero-based row and column; an empty value outside the used range and
    // before Finish. The reference stays valid until the sheet is built again.
    const CellValue &Value(int row, int column) const;
    int GetCellCount() const { return int(m_cells.size()); }
    // Cells the workbook holds whose value could not be read (a damaged
    // record, a text its string table lacks, a place beyond the grid): they
    // read as empty. A cell that another of the workbook's records gives a
    // value is read and not counted. Known after Finish. UnreadText says so
    // for the author; empty when every cell was read.
    int GetUnreadCount() const { return m_unreadCount; }
    QString UnreadText() const;

    // Building: a later value for the same cell replaces the earlier one.
    void Clear(const QString &name);
    // Room for that many cells, so that a large sheet is not copied while
    // its cells arrive.
    void Reserve(size_t cells);
    void SetValue(int row, int column, CellValue value);
    // A string given by its index in a table read elsewhere, filled in by
    // ResolveSharedStrings; an index beyond the table leaves the cell empty.
    void SetSharedString(int row, int column, int index);
    // A cell that could not be read, or count cells of one row from that
    // column on; row and column -1 where even its place is lost.
    void SetUnread(int row, int column, int count = 1);
    void ResolveSharedStrings(const QStringList &strings);
    // The same with the table in pieces, one after the other.
    void ResolveSharedStrings(const std::vector<QStringList> &pieces);
    void Finish();

private:
    struct Cell
    {
        int row;
        int column;
        CellValue value;
    };
    QString m_name;
    std::vector<Cell> m_cells;
    std::vector<quint32> m_rowStarts; // first cell of each row, and the end
    int m_rowCount = 0;
    int m_columnCount = 0;
    struct UnreadCells
    {
        int row;
        int first;
        int last;
    };
    std::vector<UnreadCells> m_unread; // until Finish
    int m_unplacedUnread = 0;
    int m_unreadCount = 0;
    int m_firstUnreadRow = -1; // the first unread cell with a place
    int m_firstUnreadColumn = -1;
};

class CWorkbook
{
public:
    virtual ~CWorkbook() = default;

    // Opens a workbook by its content (a compound document is .xls, a zip
    // package .xlsx), whatever its extension. Null with *error set on failure.
    // The error names the file once, whatever kind of workbook it is.
    static std::unique_ptr<CWorkbook> Open(const QString &path, QString *error);

    // Worksheets only (chart, macro and dialog sheets are not counted), in
    // the workbook's tab order.
    int GetSheetCount() const { return int(m_sheetNames.size()); }
    QString GetSheetName(int index) const { return m_sheetNames.value(index); }
    // The index of the worksheet with that name, compared without regard to
    // case as a spreadsheet's tabs are; -1 when there is none.
    int FindSheet(const QString &name) const;

    virtual bool LoadSheet(int index, CWorkbookSheet &sheet, QString *error) = 0;

protected:
    QStringList m_sheetNames;
};

// The .xls back end, also usable on a workbook stream already in memory
// (whose errors name no file).
std::unique_ptr<CWorkbook> OpenXlsWorkbook(const QString &path, QString *error);
std::unique_ptr<CWorkbook> OpenXlsWorkbookStream(const QByteArray &stream, QString *error);
