/*
 * Reads an .xls file into tables of cells that can also be changed in memory. Load parses the
 * Workbook stream into m_globals and m_worksheets, refuses damaged data, and has BuildSheets make
 * one CXlsSheet for each worksheet. The sheet's constructor calls Fill, which copies the records
 * through the reader, so these must be in place before a sheet is made. Texts are kept either as
 * cp936 bytes or as wide text, depending on how the record stored them.
 */
#include "script/xlsreader.h"

#include "platform/codec.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// CXlsCell

int CXlsCell::GetInteger() const
{
    if (m_type == XLS_CELL_INT)
        return m_integer;
    // 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647. NaN has to be tested first: it fails
    // both comparisons below and would reach the conversion to int, which is undefined for it.
    if (m_type == XLS_CELL_DOUBLE) {
        // Truncated toward zero; out-of-range values are clamped rather than
        // left undefined.
        if (std::isnan(m_double))
            return 0;
        const double t = std::trunc(m_double);
        if (t >= 2147483647.0)
            return 2147483647;
        // The lowest int is written as a difference because 2147483648 itself does not fit an int.
        if (t <= -2147483648.0)
            return -2147483647 - 1;
        return int(t);
    }
    return 0;
}

double CXlsCell::GetDouble() const
{
    if (m_type == XLS_CELL_DOUBLE)
        return m_double;
    if (m_type == XLS_CELL_INT)
        return double(m_integer);
    return 0.0;
}

// The pointer leads into the cell itself, so it must not be used after the cell is changed or
// moved.
const QByteArray *CXlsCell::GetString() const
{
    return m_type == XLS_CELL_STRING ? &m_text : nullptr;
}

const QString *CXlsCell::GetWString() const
{
    return m_type == XLS_CELL_WSTRING ? &m_wideText : nullptr;
}

bool CXlsCell::CopyString(QByteArray &destination) const
{
    // Only a wide text is refused. An empty cell succeeds and clears the destination.
    if (m_type == XLS_CELL_WSTRING)
        return false;
    destination = m_text;
    return true;
}

bool CXlsCell::CopyWString(QString &destination) const
{
    if (m_type == XLS_CELL_STRING)
        return false;
    destination = m_wideText;
    return true;
}

void CXlsCell::SetInteger(int value)
{
    m_type = XLS_CELL_INT;
    m_integer = value;
}

void CXlsCell::SetDouble(double value)
{
    m_type = XLS_CELL_DOUBLE;
    m_double = value;
}

void CXlsCell::SetString(const QByteArray &text)
{
    // An empty text makes the cell empty, so GetString then gives null and not a pointer to an
    // empty text.
    if (text.isEmpty()) {
        Erase();
        return;
    }
    m_type = XLS_CELL_STRING;
    m_text = text;
    m_wideText.clear();
}

void CXlsCell::SetWString(const QString &text)
{
    m_type = XLS_CELL_WSTRING;
    // The text goes to cp936 and back, so the cell holds what that code page leaves of it.
    m_wideText = cp936::decode(cp936::encode(text));
    m_text.clear();
}

void CXlsCell::Erase()
{
    m_type = XLS_CELL_EMPTY;
    m_text.clear();
    m_wideText.clear();
}

// ---------------------------------------------------------------------------
// CXlsSheet

CXlsSheet::CXlsSheet(CXlsReader *reader, int index)
    : m_reader(reader)
    , m_index(index)
{
    Fill();
}

// Gives the cell and enlarges the table when needed; a place outside the format gives null. In a
// table of 4 rows and 3 columns, row 10 and column 5 make it 11 by 6. Widening can move cells, so
// a pointer from an earlier call must not be kept across this one.
CXlsCell *CXlsSheet::Cell(unsigned row, unsigned column)
{
    if (row > kMaxRow || column >= kMaxColumns)
        return nullptr;
    if (int(column) >= m_columnCount) {
        m_columnCount = int(column) + 1;
        // A row has either no cells at all or exactly m_columnCount of them. Rows not used yet are
        // left out here and get the full width on first use below, so unused rows cost little.
        for (auto &cells : m_rows) {
            if (!cells.empty())
                cells.resize(size_t(m_columnCount));
        }
    }
    if (int(row) >= m_rowCount) {
        m_rowCount = int(row) + 1;
        m_rows.resize(size_t(m_rowCount));
    }
    auto &cells = m_rows[row];
    if (cells.empty())
        cells.resize(size_t(m_columnCount));
    return &cells[column];
}

void CXlsSheet::Fill()
{
    const BiffWorksheet &sheet = m_reader->Worksheet(m_index);
    const BiffDimensions &dimensions = sheet.m_dimensions;
    // Rows before the first used row and columns before the first used column
    // count and stay empty; the table never exceeds what the format can hold.
    m_rowCount = int(std::min<quint32>(dimensions.m_lastRowPlus1, kMaxRow + 1));
    m_columnCount = int(std::min<quint32>(dimensions.m_lastColumnPlus1, kMaxColumns));
    m_rows.assign(size_t(m_rowCount), {});

    const std::vector<BiffLongString> &strings = m_reader->Globals().m_sst.m_strings;
    // A packed number that is an integer stays an integer cell; the others become doubles.
    auto setRk = [](CXlsCell *cell, quint32 rk) {
        if (RkIsInteger(rk))
            cell->SetInteger(RkToInteger(rk));
        else
            cell->SetDouble(RkToDouble(rk));
    };
    for (const BiffRowBlock &block : sheet.m_cells.m_blocks) {
        for (const BiffCellBlock &item : block.m_cells) {
            const BiffRecord *record = item.m_record.get();
            const unsigned row = unsigned(item.GetRow());
            const unsigned column = unsigned(item.GetColumn());
            switch (item.m_kind) {
            case biff::LabelSst: {
                const quint32 index = static_cast<const BiffLabelSst *>(record)->m_index;
                if (index >= strings.size())
                    break; // a string the table does not hold leaves the cell empty
                if (CXlsCell *cell = Cell(row, column)) {
                    const BiffLongString &text = strings[index];
                    if (text.IsWide())
                        cell->SetWString(text.m_text);
                    else
                        cell->SetString(cp936::encode(text.m_text));
                }
                break;
            }
            case biff::Label:
            case biff::RString:
                if (CXlsCell *cell = Cell(row, column)) {
                    const BiffLongString &text = static_cast<const BiffLabel *>(record)->m_text;
                    if (text.IsWide())
                        cell->SetWString(text.m_text);
                    else
                        cell->SetString(cp936::encode(text.m_text));
                }
                break;
            case biff::Number:
                if (CXlsCell *cell = Cell(row, column))
                    cell->SetDouble(static_cast<const BiffNumber *>(record)->m_value);
                break;
            case biff::Rk:
                if (CXlsCell *cell = Cell(row, column))
                    setRk(cell, static_cast<const BiffRk *>(record)->m_rk);
                break;
            case biff::MulRk: {
                const auto *mulRk = static_cast<const BiffMulRk *>(record);
                // The numbers fill neighbouring columns. Cell gives null past the last column, so
                // the rest of such a run is dropped.
                for (size_t i = 0; i < mulRk->m_rks.size(); ++i) {
                    if (CXlsCell *cell = Cell(row, column + unsigned(i)))
                        setRk(cell, mulRk->m_rks[i]);
                }
                break;
            }
            case biff::BoolErr: {
                const auto *boolErr = static_cast<const BiffBoolErr *>(record);
                // Booleans are stored as integers, while an error value leaves the cell empty.
                if (boolErr->m_isError == 0) {
                    if (CXlsCell *cell = Cell(row, column))
                        cell->SetInteger(boolErr->m_value);
                }
                break;
            }
            default:
                // Formulas, blanks: the cell stays empty.
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// CXlsReader

CXlsReader::~CXlsReader()
{
    m_file.Close();
}

bool CXlsReader::Load(const QString &path)
{
    m_error.clear();
    m_file.Close();
    if (!m_file.Open(path)) {
        m_error = m_file.ErrorString();
        return false;
    }
    // Reached only once the file is open: if opening fails, the sheets of the earlier workbook
    // remain, while a failure from here on leaves no sheets.
    m_globals = BiffWorkbookGlobals();
    m_worksheets.clear();
    m_sheets.clear();
    QByteArray stream;
    const int result = m_file.ReadStream(QStringLiteral("Workbook"), stream);
    if (result == CF_STREAM_DAMAGED) {
        m_error = m_file.ErrorString();
        return false;
    }
    ReadWorkbookStream(stream);
    // Damage that the records cannot step over leaves cells missing or
    // others in their place: such a workbook is not read as if whole.
    if (m_globals.m_damage) {
        m_error = QStringLiteral("工作簿已损坏:%1").arg(BiffDamageText(m_globals.m_damage));
        return false;
    }
    // One damaged worksheet refuses the whole workbook, and it is named by its position in the
    // stream, counted from 1.
    for (size_t i = 0; i < m_worksheets.size(); ++i) {
        if (m_worksheets[i]->m_damage) {
            m_error = QStringLiteral("第%1个工作表已损坏:%2")
                          .arg(i + 1)
                          .arg(BiffDamageText(m_worksheets[i]->m_damage));
            return false;
        }
    }
    BuildSheets();
    return true;
}

// The reader keeps ownership; the pointer is valid until the next Load that opens its file, or
// until the reader is destroyed.
CXlsSheet *CXlsReader::GetSheet(int index)
{
    if (index < 0 || size_t(index) >= m_sheets.size())
        return nullptr;
    return m_sheets[size_t(index)].get();
}

quint32 CXlsReader::ReadWorkbookStream(const QByteArray &stream)
{
    return ReadBiffStream(stream, m_globals, m_worksheets);
}

void CXlsReader::BuildSheets()
{
    m_sheets.clear();
    m_sheets.reserve(m_worksheets.size());
    // Sheet i is built from worksheet i, so GetSheet counts in stream order.
    for (size_t i = 0; i < m_worksheets.size(); ++i)
        m_sheets.push_back(std::make_unique<CXlsSheet>(this, int(i)));
}
