#pragma once

// The built-in reader of .xls workbooks: every worksheet as a table of cells
// holding nothing, an integer, a real number, an 8-bit text (code page 936
// bytes) or a 16-bit text. Tutoring files that are neither .xls, .xlsx nor
// .script are read through it, with its own value-to-text rules
// (BuiltInCellText in cellvaluetext.h).

#include "script/compoundfile.h"
#include "script/xlsrecords.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

enum : int {
    XLS_CELL_EMPTY = 0,
    XLS_CELL_INT = 1,
    XLS_CELL_DOUBLE = 2,
    XLS_CELL_STRING = 3,
    XLS_CELL_WSTRING = 4,
};

class CXlsCell
{
public:
    int GetType() const { return m_type; }
    int GetInteger() const;
    double GetDouble() const;
    // The cell's own text, or null when the cell holds the other kind.
    const QByteArray *GetString() const;
    const QString *GetWString() const;
    bool CopyString(QByteArray &destination) const;
    bool CopyWString(QString &destination) const;

    void SetInteger(int value);
    void SetDouble(double value);
    // Code page 936 bytes; an empty text erases the cell.
    void SetString(const QByteArray &text);
    // Keeps only what code page 936 can express: other characters come back
    // as the code page's replacement character.
    void SetWString(const QString &text);
    void Erase();

private:
    int m_type = XLS_CELL_EMPTY;
    int m_integer = 0;
    double m_double = 0.0;
    QByteArray m_text;
    QString m_wideText;
};

class CXlsReader;

class CXlsSheet
{
public:
    CXlsSheet(CXlsReader *reader, int index);

    int GetRowCount() const { return m_rowCount; }
    int GetColumnCount() const { return m_columnCount; }
    // The cell, growing the table when it lies outside; null when row > 65535
    // or column >= 256. Valid until the table grows again.
    CXlsCell *Cell(unsigned row, unsigned column);

    static constexpr unsigned kMaxRow = 65535;
    static constexpr unsigned kMaxColumns = 256;

private:
    void Fill();

    CXlsReader *m_reader;
    int m_index;
    int m_rowCount = 0;
    int m_columnCount = 0;
    // Rows are materialised when first touched, so a sheet whose dimensions
    // are large but sparse costs only its used rows.
    std::vector<std::vector<CXlsCell>> m_rows;
};

class CXlsReader
{
public:
    CXlsReader() = default;
    ~CXlsReader();
    CXlsReader(const CXlsReader &) = delete;
    CXlsReader &operator=(const CXlsReader &) = delete;

    // False when the file is missing, not a compound document or damaged;
    // ErrorString() then says why. A file without a "Workbook" stream or
    // without worksheets loads with no sheets.
    bool Load(const QString &path);
    QString ErrorString() const { return m_error; }
    CXlsSheet *GetSheet(int index);
    int GetSheetCount() const { return int(m_sheets.size()); }

    // Parses a workbook stream into the globals and worksheets; the bytes
    // consumed.
    quint32 ReadWorkbookStream(const QByteArray &stream);
    void BuildSheets();

    const BiffWorkbookGlobals &Globals() const { return m_globals; }
    const BiffWorksheet &Worksheet(int index) const { return *m_worksheets[size_t(index)]; }

private:
    CCompoundFile m_file;
    BiffWorkbookGlobals m_globals;
    std::vector<std::unique_ptr<BiffWorksheet>> m_worksheets;
    std::vector<std::unique_ptr<CXlsSheet>> m_sheets;
    QString m_error;
};
