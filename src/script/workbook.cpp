/*
 * Reads workbooks into sheets of typed cells. CWorkbook::Open picks a back end by the file's first
 * bytes; the .xls one parses the whole record stream in Init, and LoadSheet then copies one
 * worksheet into a CWorkbookSheet. A sheet is filled in a fixed order: Clear, then values, shared
 * string indexes and unread places, then ResolveSharedStrings if indexes were stored, and last
 * Finish. Finish sorts the cells and builds the row index that Value searches, and it settles
 * which cells count as unread.
 */
#include "script/workbook.h"

#include "platform/regularfile.h"
#include "script/compoundfile.h"
#include "script/xlsrecords.h"
#include "script/xlsxreader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Pairs an error's code with its sheet text. FromErrorCode searches the table by code and
// FromErrorText by text.
struct ErrorName
{
    int code;
    const char *text;
};
const ErrorName kErrors[] = {
    { 0x00, "#NULL!" },
    { 0x07, "#DIV/0!" },
    { 0x0F, "#VALUE!" },
    { 0x17, "#REF!" },
    { 0x1D, "#NAME?" },
    { 0x24, "#NUM!" },
    { 0x2A, "#N/A" },
};

} // namespace

// ---------------------------------------------------------------------------
// CellValue

CellValue CellValue::FromNumber(double value)
{
    CellValue v;
    v.type = Number;
    v.number = value;
    return v;
}

CellValue CellValue::FromString(const QString &value)
{
    CellValue v;
    v.type = String;
    v.text = value;
    return v;
}

CellValue CellValue::FromBoolean(bool value)
{
    CellValue v;
    v.type = Boolean;
    v.number = value ? 1 : 0;
    return v;
}

// A code outside the table keeps -1 as its number but shows itself in the text: 0x07 gives 7 and
// "#DIV/0!", while 0x2B gives -1 and "#ERR43!".
CellValue CellValue::FromErrorCode(int code)
{
    CellValue v;
    v.type = Error;
    v.number = -1;
    v.text = QStringLiteral("#ERR%1!").arg(code);
    for (const ErrorName &e : kErrors) {
        if (e.code == code) {
            v.number = code;
            v.text = QLatin1String(e.text);
        }
    }
    return v;
}

// The text is kept as given even when the table lacks it; the number then stays -1.
CellValue CellValue::FromErrorText(const QString &text)
{
    CellValue v;
    v.type = Error;
    v.number = -1;
    v.text = text;
    for (const ErrorName &e : kErrors) {
        if (text == QLatin1String(e.text))
            v.number = e.code;
    }
    return v;
}

// ---------------------------------------------------------------------------
// CWorkbookSheet

void CWorkbookSheet::Clear(const QString &name)
{
    m_name = name;
    m_cells.clear();
    m_rowStarts.clear();
    m_rowCount = 0;
    m_columnCount = 0;
    m_unread.clear();
    m_unplacedUnread = 0;
    m_unreadCount = 0;
    m_firstUnreadRow = -1;
    m_firstUnreadColumn = -1;
}

void CWorkbookSheet::SetUnread(int row, int column, int count)
{
    // LoadSheet passes the missing count of each MulRk record without testing it, so a count of
    // zero must add nothing.
    if (count <= 0)
        return;
    // Cells without a place can't be compared with the values that were read, so they are just
    // added up. The others are kept as an inclusive column range: column 3 with count 4 becomes 3
    // to 6.
    if (row < 0 || column < 0)
        m_unplacedUnread += count;
    else
        m_unread.push_back({ row, column, column + (count - 1) });
}

QString CWorkbookSheet::UnreadText() const
{
    if (m_unreadCount == 0)
        return QString();
    QString text = QStringLiteral("工作表\"%1\"中有%2个单元格无法读取，已作为空单元格")
                       .arg(m_name)
                       .arg(m_unreadCount);
    if (m_firstUnreadRow >= 0) {
        QString column;
        // Column letters have no zero digit, hence the c - 1 in both steps. Column 27 starts with
        // c = 28: 27 % 26 gives B, then c becomes 1 and gives A, so the text is "AB".
        for (int c = m_firstUnreadColumn + 1; c > 0; c = (c - 1) / 26)
            column.prepend(QChar(u'A' + (c - 1) % 26));
        text += QStringLiteral("(第一个在第%1行第%2列)").arg(m_firstUnreadRow + 1).arg(column);
    }
    return text;
}

void CWorkbookSheet::Reserve(size_t cells)
{
    m_cells.reserve(cells);
}

void CWorkbookSheet::SetValue(int row, int column, CellValue value)
{
    // An Empty value with a negative number would look like a pending shared string to
    // ResolveSharedStrings, so the number is reset.
    if (value.type == CellValue::Empty)
        value.number = 0;
    m_cells.push_back({ row, column, std::move(value) });
}

// A cell whose shared string is still to come holds no value and, as its
// number, -1 - the string's index.
void CWorkbookSheet::SetSharedString(int row, int column, int index)
{
    CellValue pending;
    // The extra one keeps index 0 apart from a plain empty cell, whose number is 0: index 0 is
    // stored as -1 and index 5 as -6.
    pending.number = -1.0 - index;
    m_cells.push_back({ row, column, std::move(pending) });
}

void CWorkbookSheet::ResolveSharedStrings(const QStringList &strings)
{
    ResolveSharedStrings(std::vector<QStringList> { strings });
}

// Has to run before Finish, which drops cells of type Empty, and a pending string still has that
// type.
void CWorkbookSheet::ResolveSharedStrings(const std::vector<QStringList> &pieces)
{
    std::vector<qint64> starts { 0 }; // index of each piece's first string
    for (const QStringList &piece : pieces)
        starts.push_back(starts.back() + piece.size());
    for (Cell &cell : m_cells) {
        if (cell.value.type != CellValue::Empty || cell.value.number >= 0)
            continue;
        const qint64 index = qint64(-1.0 - cell.value.number);
        // Clears the mark first, so that a cell whose index is beyond the table is left as a plain
        // empty one, which Finish removes and counts as unread.
        cell.value.number = 0;
        if (index >= starts.back()) {
            SetUnread(cell.row, cell.column);
            continue;
        }
        // Finds the last piece that starts at or before the index. Pieces of 3 and 2 strings give
        // starts 0, 3, 5; index 4 has its upper bound at position 2, so it is string 1 of piece 1.
        // An empty piece repeats a start and is passed over, because the last of equal starts is
        // taken.
        const size_t piece
            = size_t(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin() - 1);
        cell.value = CellValue::FromString(pieces[piece][qsizetype(index - starts[piece])]);
    }
}

// Leaves what Value depends on: m_cells sorted by row and column with one entry for each place and
// none of them Empty, and m_rowStarts with m_rowCount + 1 entries.
void CWorkbookSheet::Finish()
{
    // Cells arrive in row order in practice; stable sorting keeps the later of
    // two values for one cell last, and that one wins.
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(m_cells.begin(), m_cells.end(), before))
        std::stable_sort(m_cells.begin(), m_cells.end(), before);
    // In place: of the values of one cell the last is kept, empty cells go.
    m_rowCount = 0;
    m_columnCount = 0;
    auto kept = m_cells.begin();
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it) {
        const auto next = it + 1;
        if (next != m_cells.end() && next->row == it->row && next->column == it->column)
            continue;
        // Comes after the test for duplicates on purpose: an earlier value for the same place has
        // already been passed over, so an Empty value that arrives last leaves the cell without a
        // value.
        if (it->value.type == CellValue::Empty)
            continue;
        // The used range is measured on the kept cells, so empty cells at the edge don't stretch
        // it.
        m_rowCount = std::max(m_rowCount, it->row + 1);
        m_columnCount = std::max(m_columnCount, it->column + 1);
        // A cell that is already in its final position is not moved onto itself.
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    m_cells.erase(kept, m_cells.end());
    // Where each row's cells begin, so that a look-up searches one row only.
    m_rowStarts.assign(size_t(m_rowCount) + 1, 0);
    // Each count goes one slot past its row, so that the running sum turns counts into starts.
    // Rows with 2, 0 and 3 cells give 0, 2, 0, 3 and then 0, 2, 2, 5; the middle row begins and
    // ends at 2 and is therefore empty.
    for (const Cell &cell : m_cells)
        ++m_rowStarts[size_t(cell.row) + 1];
    for (size_t r = 1; r < m_rowStarts.size(); ++r)
        m_rowStarts[r] += m_rowStarts[r - 1];

    // A cell is counted once, however many of its records could not be
    // read, and not at all when another record gave it a value.
    std::sort(m_unread.begin(), m_unread.end(), [](const UnreadCells &a, const UnreadCells &b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    m_unreadCount = m_unplacedUnread;
    m_firstUnreadRow = -1;
    m_firstUnreadColumn = -1;
    for (size_t i = 0; i < m_unread.size();) {
        // The cells of one row that overlapping or adjoining records lost.
        const int row = m_unread[i].row;
        const int first = m_unread[i].first;
        int last = m_unread[i].last;
        // Relies on the sort by row and first column. The + 1 also joins ranges that merely touch:
        // 2 to 4 and 5 to 6 become 2 to 6, and a range inside another changes nothing.
        for (++i; i < m_unread.size() && m_unread[i].row == row && m_unread[i].first <= last + 1;
             ++i)
            last = std::max(last, m_unread[i].last);
        // Of those, the cells with a value were read all the same.
        auto readBegin = m_cells.end();
        auto readEnd = m_cells.end();
        // A row below the last one with a value has no entry in m_rowStarts. Both iterators then
        // stay at the end, and no cell of the range counts as read.
        if (row < m_rowCount) {
            const auto rowBegin = m_cells.begin() + m_rowStarts[size_t(row)];
            const auto rowEnd = m_cells.begin() + m_rowStarts[size_t(row) + 1];
            const auto columnLess = [](const Cell &c, int key) { return c.column < key; };
            readBegin = std::lower_bound(rowBegin, rowEnd, first, columnLess);
            readEnd = std::lower_bound(readBegin, rowEnd, last + 1, columnLess);
        }
        // Each place has at most one kept cell, so the difference is the number of cells with a
        // value. A range from 2 to 6 with values in 3 and 5 has 5 - 2 = 3 lost cells.
        const int lost = (last - first + 1) - int(readEnd - readBegin);
        if (lost > 0 && m_firstUnreadRow < 0) {
            // Steps over the values at the start of the range to reach the first lost cell: in a
            // range from 2 to 6 with values in 2 and 3 it is column 4. Since the ranges are
            // sorted, the first one that lost a cell holds the topmost and leftmost place.
            int column = first;
            for (auto cell = readBegin; cell != readEnd && cell->column == column; ++cell)
                ++column;
            m_firstUnreadRow = row;
            m_firstUnreadColumn = column;
        }
        m_unreadCount += lost;
    }
    m_unread.clear();
    m_unread.shrink_to_fit();
}

const CellValue &CWorkbookSheet::Value(int row, int column) const
{
    // Shared by all sheets, so that the returned reference stays valid when there is no cell to
    // refer to.
    static const CellValue empty;
    if (row < 0 || row >= m_rowCount || m_rowStarts.empty())
        return empty;
    // The entry after the row's own is its end, which is why m_rowStarts has one more entry than
    // there are rows. The column needs no range test: one that isn't stored leads to the row's end
    // or to a cell of another column.
    const auto end = m_cells.begin() + m_rowStarts[size_t(row) + 1];
    auto it = std::lower_bound(m_cells.begin() + m_rowStarts[size_t(row)], end, column,
        [](const Cell &c, int key) { return c.column < key; });
    if (it != end && it->column == column)
        return it->value;
    return empty;
}

// ---------------------------------------------------------------------------
// CWorkbook

int CWorkbook::FindSheet(const QString &name) const
{
    // Should two names differ only in case, the earlier tab is found.
    for (int i = 0; i < m_sheetNames.size(); ++i) {
        if (m_sheetNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// On failure the message is written without testing the pointer, so error must not be null.
std::unique_ptr<CWorkbook> CWorkbook::Open(const QString &path, QString *error)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件%1:%2").arg(path, file.errorString());
        return nullptr;
    }
    // Eight bytes cover the longer of the two signatures. A shorter or empty file matches neither,
    // unless it begins with PK, and gets the message at the end.
    const QByteArray head = file.read(8);
    file.close();
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return OpenXlsWorkbook(path, error);
    if (head.startsWith("PK"))
        return OpenXlsxWorkbook(path, error);
    *error = QStringLiteral("文件%1既不是.xls也不是.xlsx工作簿").arg(path);
    return nullptr;
}

// ---------------------------------------------------------------------------
// .xls back end

namespace {

// Keeps the parsed records for as long as the workbook lives. m_worksheets owns the worksheets and
// m_tabs points into them, so m_worksheets must not change after Init. m_tabs and m_sheetNames
// always grow together, which lets one index serve both.
class CXlsWorkbook : public CWorkbook
{
public:
    bool Init(const QByteArray &stream, QString *error);
    bool LoadSheet(int index, CWorkbookSheet &sheet, QString *error) override;

private:
    // Nothing when the cached result cannot be made out.
    std::optional<CellValue> FormulaValue(const BiffFormula &formula) const;

    BiffWorkbookGlobals m_globals;
    std::vector<std::unique_ptr<BiffWorksheet>> m_worksheets;
    std::vector<const BiffWorksheet *> m_tabs; // worksheet of each name, in tab order
};

bool CXlsWorkbook::Init(const QByteArray &stream, QString *error)
{
    if (ReadBiffStream(stream, m_globals, m_worksheets) == 0) {
        *error = QStringLiteral("工作簿数据流不是以BOF记录开头的");
        return false;
    }
    if (m_globals.m_bof.m_version != 0x0600) {
        *error = QStringLiteral("工作簿不是BIFF8格式");
        return false;
    }
    // The sheet list and the shared strings serve every sheet: read wrong,
    // they would put other texts or other sheets in the cells' place.
    if (m_globals.m_damage) {
        *error = QStringLiteral("工作簿已损坏:%1").arg(BiffDamageText(m_globals.m_damage));
        return false;
    }
    // BOUNDSHEET records give names and tab order and point at each sheet's
    // BOF; a position that matches no worksheet falls back to stream order.
    std::vector<bool> used(m_worksheets.size(), false);
    // Marks the worksheet as taken, so that no two tabs show the same one.
    auto take = [&](const BiffWorksheet *sheet) {
        for (size_t i = 0; i < m_worksheets.size(); ++i) {
            if (m_worksheets[i].get() == sheet)
                used[i] = true;
        }
        return sheet;
    };
    for (const BiffBoundSheet &entry : m_globals.m_sheets) {
        if ((entry.m_sheetType & 0x0F) != 0)
            continue; // chart, macro sheet or module
        const BiffWorksheet *sheet = nullptr;
        for (size_t i = 0; i < m_worksheets.size() && !sheet; ++i) {
            if (!used[i] && m_worksheets[i]->m_streamOffset == entry.m_position)
                sheet = m_worksheets[i].get();
        }
        for (size_t i = 0; i < m_worksheets.size() && !sheet; ++i) {
            if (!used[i])
                sheet = m_worksheets[i].get();
        }
        // There are more names than worksheets; the remaining names get no tab, because a tab must
        // have cells to load.
        if (!sheet)
            break;
        m_tabs.push_back(take(sheet));
        m_sheetNames << entry.m_name.m_text;
    }
    // Worksheets that no name claimed are still offered, after the named ones. The tab is added
    // before its name is made, so after two named tabs the next is called "Sheet3".
    for (size_t i = 0; i < m_worksheets.size(); ++i) {
        if (!used[i]) {
            m_tabs.push_back(m_worksheets[i].get());
            m_sheetNames << QStringLiteral("Sheet%1").arg(m_tabs.size());
        }
    }
    return true;
}

std::optional<CellValue> CXlsWorkbook::FormulaValue(const BiffFormula &formula) const
{
    const quint8 *r = formula.m_result;
    // The eight bytes are a little-endian double unless the top two are both 0xFF. As a double
    // that pattern would be a NaN, so no ordinary number is mistaken for one of the special
    // results below, where byte 0 tells the kind and byte 2 holds the value.
    if (r[6] != 0xFF || r[7] != 0xFF) {
        double value;
        // The bits are put in the machine's byte order first and then copied, since the bytes need
        // not be aligned for a double.
        const quint64 bits = qFromLittleEndian<quint64>(r);
        std::memcpy(&value, &bits, sizeof value);
        return CellValue::FromNumber(value);
    }
    switch (r[0]) {
    case 0:
        // The text is in the STRING record right after the formula.
        if (const std::optional<QString> text = formula.m_string.Text();
            text && !HoldsZeroCharacters(*text))
            return CellValue::FromString(*text);
        // The caller counts the cell as unread rather than showing a wrong or cut text.
        return std::nullopt;
    case 1:
        return CellValue::FromBoolean(r[2] != 0);
    case 2:
        return CellValue::FromErrorCode(r[2]);
    case 3:
        // An empty text is still a String, so Finish keeps the cell and it counts towards the used
        // range.
        return CellValue::FromString(QString());
    default:
        return std::nullopt;
    }
}

// Each failure returns before Clear, so the caller's sheet keeps its earlier contents when this
// gives false.
bool CXlsWorkbook::LoadSheet(int index, CWorkbookSheet &sheet, QString *error)
{
    if (index < 0 || index >= GetSheetCount()) {
        *error = QStringLiteral("工作簿没有第%1个工作表").arg(index + 1);
        return false;
    }
    const BiffWorksheet &worksheet = *m_tabs[size_t(index)];
    const auto &blocks = worksheet.m_cells.m_blocks;
    if (worksheet.m_damage) {
        // The cells lost in the damage and those after it cannot be counted;
        // rows read up to it would make a script with rows missing.
        *error = QStringLiteral("工作表\"%1\"已损坏:%2")
                     .arg(m_sheetNames[index], BiffDamageText(worksheet.m_damage));
        // The last row that was read is the closest known place of the damage. It stays -1 when no
        // cell was read, and the message then names no row.
        int lastRow = -1;
        for (const BiffRowBlock &block : blocks) {
            for (const BiffCellBlock &item : block.m_cells)
                lastRow = std::max(lastRow, item.GetRow());
        }
        if (lastRow >= 0)
            *error += QStringLiteral("(损坏处在第%1行或其后)").arg(lastRow + 1);
        return false;
    }
    sheet.Clear(m_sheetNames[index]);
    size_t cells = 0;
    for (const BiffRowBlock &block : blocks) {
        for (const BiffCellBlock &item : block.m_cells) {
            // A MulRk record stands for as many cells as it has numbers. Records that store no
            // value are counted as well, so the sum may reserve a little more than is used.
            cells += item.m_kind == biff::MulRk
                ? static_cast<const BiffMulRk *>(item.m_record.get())->m_rks.size()
                : 1;
        }
    }
    sheet.Reserve(cells);
    const BiffSst &sst = m_globals.m_sst;
    const std::vector<BiffLongString> &strings = sst.m_strings;
    // Cells beyond the format's 256 columns come only from damaged files.
    auto put = [&sheet](int row, int column, CellValue value) {
        if (column < 256)
            sheet.SetValue(row, column, std::move(value));
        else
            sheet.SetUnread(row, column);
    };
    for (const BiffRowBlock &block : blocks) {
        for (const auto &[row, column] : block.m_unread)
            sheet.SetUnread(row, column);
        for (const BiffCellBlock &item : block.m_cells) {
            const BiffRecord *record = item.m_record.get();
            const int row = item.GetRow();
            const int column = item.GetColumn();
            switch (item.m_kind) {
            case biff::LabelSst: {
                const quint32 i = static_cast<const BiffLabelSst *>(record)->m_index;
                // The index is tested first because the second test and the look-up need a string
                // that exists. A text holding zero characters is treated as unread here, as it is
                // for labels and formula results.
                if (i < strings.size() && !sst.HoldsZeroCharacters(i))
                    put(row, column, CellValue::FromString(strings[i].m_text));
                else
                    sheet.SetUnread(row, column);
                break;
            }
            case biff::Label:
            case biff::RString: {
                const QString &text = static_cast<const BiffLabel *>(record)->m_text.m_text;
                if (!HoldsZeroCharacters(text))
                    put(row, column, CellValue::FromString(text));
                else
                    sheet.SetUnread(row, column);
                break;
            }
            case biff::Number:
                put(row, column,
                    CellValue::FromNumber(static_cast<const BiffNumber *>(record)->m_value));
                break;
            case biff::Rk:
                put(row, column,
                    CellValue::FromNumber(RkToDouble(static_cast<const BiffRk *>(record)->m_rk)));
                break;
            case biff::MulRk: {
                const auto *mulRk = static_cast<const BiffMulRk *>(record);
                const int held = int(mulRk->m_rks.size());
                for (int i = 0; i < held; ++i)
                    put(row, column + i,
                        CellValue::FromNumber(RkToDouble(mulRk->m_rks[size_t(i)])));
                // The numbers that are missing belong to the columns after those held: a record at
                // column 4 with 3 numbers held and 2 missing fills 4 to 6 and marks 7 and 8 as
                // unread.
                sheet.SetUnread(row, column + held, mulRk->MissingCount());
                break;
            }
            case biff::BoolErr: {
                const auto *boolErr = static_cast<const BiffBoolErr *>(record);
                put(row, column,
                    boolErr->m_isError ? CellValue::FromErrorCode(boolErr->m_value)
                                       : CellValue::FromBoolean(boolErr->m_value));
                break;
            }
            case biff::Formula:
                if (std::optional<CellValue> value
                    = FormulaValue(*static_cast<const BiffFormula *>(record)))
                    put(row, column, std::move(*value));
                else
                    sheet.SetUnread(row, column);
                break;
            // Other kinds carry no value to show; they add nothing and are not counted as unread.
            default:
                break;
            }
        }
    }
    sheet.Finish();
    return true;
}

} // namespace

std::unique_ptr<CWorkbook> OpenXlsWorkbookStream(const QByteArray &stream, QString *error)
{
    auto book = std::make_unique<CXlsWorkbook>();
    if (!book->Init(stream, error))
        return nullptr;
    return book;
}

std::unique_ptr<CWorkbook> OpenXlsWorkbook(const QString &path, QString *error)
{
    // The compound document and the stream say what is wrong; the file is
    // named here, once.
    QString reason;
    std::unique_ptr<CWorkbook> book;
    CCompoundFile file;
    QByteArray stream;
    if (!file.Open(path)) {
        reason = file.ErrorString();
    } else if (const int result = file.ReadStream(QStringLiteral("Workbook"), stream);
               result != CF_OK) {
        // The size itself is not needed. The call only tells whether there is a Book stream, which
        // sets an older workbook apart from a file that holds none.
        quint32 size = 0;
        if (result == CF_STREAM_NOT_FOUND
            && file.GetStreamSize(QStringLiteral("Book"), size) == CF_OK)
            reason = QStringLiteral(
                "工作簿的格式比BIFF8旧，无法读取，请用电子表格程序另存为.xls或.xlsx文件");
        else
            reason = file.ErrorString();
    } else {
        book = OpenXlsWorkbookStream(stream, &reason);
    }
    // Both texts go into one arg call, so a percent sign with a digit in the path is not taken for
    // a place to fill.
    if (!book)
        *error = QStringLiteral("无法作为.xls工作簿打开%1:%2").arg(path, reason);
    return book;
}
