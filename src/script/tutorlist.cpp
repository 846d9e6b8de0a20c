/*
 * Holds a tutoring script as a table model, reads it from one of three kinds of source, writes it
 * as script text, and numbers the texts and media of its converted rows. Two row sets live side by
 * side: m_rows, which the model shows and the loaders fill, and m_scriptRows, on which ids and
 * most lesson lookups work. Load picks a reader by file extension; a failed read returns 0 and
 * leaves its reason in m_error. The id getters share per-row memos over m_scriptRows, so
 * ClearIdCaches has to follow a change to those rows.
 */
#include "script/tutorlist.h"

#include "base/helpers.h"
#include "base/stringarrayex.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/cellvaluetext.h"
#include "script/scripttext.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <QFile>

#include <algorithm>
#include <vector>

using scripttext::equalsNoCase;
using scripttext::isDigit;
using scripttext::lowerAscii;

// The last number follows the prefix of the text: 1 for "####", 2 for "****" and -1 for a heading
// without a prefix. The middle number does not follow the order of the table, so an entry's index
// cannot stand in for it.
const TutorHeading g_tutorHeadings[18] = {
    { u"####学习目标", 11, 1 },
    { u"####走进背景林", 12, 1 },
    { u"####字词学习", 13, 1 },
    { u"****生字", 7, 2 },
    { u"****多音字", 10, 2 },
    { u"****近义词", 8, 2 },
    { u"词语辨析", 14, -1 },
    { u"****反义词", 9, 2 },
    { u"####课文解析", 15, 1 },
    { u"####课文结构", 16, 1 },
    { u"####中心思想", 6, 1 },
    { u"####写作手法", 17, 1 },
    { u"####课本习题", 18, 1 },
    { u"问答题", 22, -1 },
    { u"####趣味测验", 23, 1 },
    { u"####知识拓展", 24, 1 },
    { u"####标题导读", 1, 1 },
    { u"意义段导读", 25, -1 },
};

namespace {

// headerData indexes this array by column, so its order has to match the TUTOR_COL_ constants.
const char16_t *const kHeadings[TUTOR_COLUMN_COUNT]
    = { u"目录", u"角色(语音属性)", u"内容", u"属性", u"语音", u"图片", u"视频" };

using namespace tutortag;

// The first cell of a row of the loaded sheet or of the converted rows.
bool startsLesson(const QString &cell)
{
    return cell.startsWith(Lesson);
}

// Module 1, unit 2, lesson 3 give "m1,u2,l3". LoadExcel puts this form into the attribute cell,
// where BuildViewHtml reads it back through ParseLessonCode.
QString lessonCodeText(int module, int unit, int lesson)
{
    return QStringLiteral("m%1,u%2,l%3").arg(module).arg(unit).arg(lesson);
}

} // namespace

// Commas are turned into semicolons first, so a cell may mix both separators: "a,b;c" is split as
// "a;b;c". An empty cell is answered before the split and counts as 0.
int CountTutorCellItems(const QString &cell, bool lowerCase)
{
    if (cell.isEmpty())
        return 0;
    QString text = lowerCase ? lowerAscii(cell) : cell;
    text.replace(u',', u';');
    QStringList items;
    return SplitString(text, u';', items);
}

CTutorList::CTutorList(QObject *parent)
    : QAbstractTableModel(parent)
{ }

CTutorList::~CTutorList() = default;

// The copy carries the loaded rows and the results of reading them, but not the converted rows, id
// bases, id memos, log or progress object. It has no parent; the caller owns it.
std::unique_ptr<CTutorList> CTutorList::Snapshot() const
{
    auto copy = std::make_unique<CTutorList>();
    copy->m_rows = m_rows;
    copy->m_nColumnCount = m_nColumnCount;
    // The rows go with what their reading met, for a run to tell.
    copy->m_error = m_error;
    copy->m_readWarnings = m_readWarnings;
    return copy;
}

void CTutorList::TakeRows(CTutorList &other)
{
    beginResetModel();
    m_rows = std::move(other.m_rows);
    // A moved-from container is only guaranteed to be in a valid state, not an empty one, so it is
    // emptied explicitly.
    other.m_rows.clear();
    m_nColumnCount = other.m_nColumnCount;
    m_error = other.m_error;
    m_readWarnings = other.m_readWarnings;
    endResetModel();
    ClearIdCaches();
}

// ---------------------------------------------------------------- model

int CTutorList::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about children of a cell. A flat table has none, and Qt
    // expects 0 there.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CTutorList::columnCount(const QModelIndex &parent) const
{
    // The model shows the list's fixed columns, whatever width the sheet had; that width is kept
    // apart in m_nColumnCount.
    return parent.isValid() ? 0 : TUTOR_COLUMN_COUNT;
}

QVariant CTutorList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return GetItemText(index.row(), index.column());
}

QVariant CTutorList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= TUTOR_COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf16(kHeadings[section]);
}

QString CTutorList::GetItemText(int row, int column) const
{
    // A row or column out of range reads as an empty string, so code that looks at neighbouring
    // rows needs no bounds check of its own.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= TUTOR_COLUMN_COUNT)
        return QString();
    return m_rows[row].cells[std::size_t(column)];
}

// Changes a loaded row only. The id memos count m_scriptRows, so they stay valid after an edit
// here.
bool CTutorList::SetItemText(int row, int column, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= TUTOR_COLUMN_COUNT)
        return false;
    m_rows[row].cells[std::size_t(column)] = text;
    const QModelIndex at = index(row, column);
    Q_EMIT dataChanged(at, at);
    return true;
}

int CTutorList::InsertItem(int row, const QString &firstCell)
{
    // The row is clamped before beginInsertRows, which must be told the final position: -5 inserts
    // at 0, and anything past the end appends. The return value is the row really used.
    row = std::clamp(row, 0, int(m_rows.size()));
    beginInsertRows(QModelIndex(), row, row);
    TutorRow inserted;
    inserted.cells[TUTOR_COL_DIRECTORY] = firstCell;
    m_rows.insert(row, inserted);
    endInsertRows();
    return row;
}

bool CTutorList::DeleteItem(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return true;
}

void CTutorList::DeleteAllItems()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// columnCount is the width of the source sheet and may differ from TUTOR_COLUMN_COUNT.
// ScriptFileBytes takes it as the least number of cells to write per line.
void CTutorList::SetRows(const QList<TutorRow> &rows, int columnCount)
{
    beginResetModel();
    m_rows = rows;
    m_nColumnCount = columnCount;
    endResetModel();
    ClearIdCaches();
}

void CTutorList::log(const QString &text) const
{
    if (m_log)
        m_log(text);
}

bool CTutorList::cancelled() const
{
    // Without a progress object a load cannot be cancelled.
    return m_progress && m_progress->isCancelled();
}

// ---------------------------------------------------------------- loading

int CTutorList::Load(const CScriptList *pointRead, const QString &path)
{
    const QString extension = lowerAscii(GetFileExtension(path, false));
    // The old rows go before anything is opened, so a failed load leaves an empty list and not the
    // previous script under a new path.
    DeleteAllItems();
    m_error.clear();
    m_readWarnings.clear();
    // Only the Excel reader uses pointRead to choose rows and add lesson codes. The two other
    // readers take the rows as they stand and ignore it.
    if (extension == u"xls" || extension == u"xlsx")
        return LoadExcel(pointRead, path);
    if (m_progress)
        m_progress->setText(QStringLiteral("解析教辅脚本"));
    const int rows = extension == u"script" ? loadScriptText(path) : loadBuiltIn(path);
    ClearIdCaches();
    return rows;
}

// Fills a separate row list from the file's bytes and installs it in a single model reset at the
// end. An unopened file or a refused encoding returns 0 with m_error set.
int CTutorList::loadScriptText(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("无法打开教辅脚本%1:%2").arg(path, file.errorString());
        return 0;
    }
    const QByteArray data = file.readAll();
    if (const QString refused = ScriptEncodingRefusal(path, data, ScriptKind::Tutoring);
        !refused.isEmpty()) {
        m_error = refused;
        return 0;
    }
    // The lines and cells are cut as the point-read script's are: at TAB and
    // line ends, which never occur inside a code page 936 character, before
    // decoding.
    QList<TutorRow> rows;
    ForEachScriptLine(data, [&](qsizetype start, qsizetype lineEnd) {
        TutorRow row;
        const int rowIndex = int(rows.size());
        qsizetype cellStart = start;
        // The test is <= so that an empty last cell still counts. For "ab" TAB "c" with lineEnd 4,
        // the cells span 0 to 2 and 3 to 4; the next start is 5, which ends the loop. Cells beyond
        // the list's columns are dropped, and missing ones stay empty.
        for (int i = 0; i < TUTOR_COLUMN_COUNT && cellStart <= lineEnd; ++i) {
            const qsizetype cellEnd
                = std::find(data.constData() + cellStart, data.constData() + lineEnd, '\t')
                - data.constData();
            QString cell = cp936::decode(data.constData() + cellStart, cellEnd - cellStart);
            // The decoded text is checked before the clean-up below alters it. An unreadable cell
            // adds a warning but does not stop the load.
            if (const QString unreadable = UnreadableBytesWarning(rowIndex, i, cell);
                !unreadable.isEmpty())
                m_readWarnings << unreadable;
            // From the attribute column on, cells hold separated lists. Full-width commas and
            // semicolons become the ASCII ones that the splitting code looks for, and spaces go.
            // The columns before it hold prose and keep their punctuation.
            if (i >= TUTOR_COL_ATTR) {
                cell.replace(u'，', u',');
                cell.replace(u'；', u';');
                cell.remove(u' ');
            }
            row.cells[std::size_t(i)] = cell;
            cellStart = cellEnd + 1;
        }
        rows.append(row);
        return true;
    });
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return int(m_rows.size());
}

int CTutorList::loadBuiltIn(const QString &path)
{
    CXlsReader reader;
    if (!reader.Load(path)) {
        m_error = QStringLiteral("无法读取教辅脚本%1:%2").arg(path, reader.ErrorString());
        return 0;
    }
    CXlsSheet *sheet = reader.GetSheet(0);
    if (!sheet) {
        m_error = QStringLiteral("教辅脚本%1中没有工作表").arg(path);
        return 0;
    }
    // The sheet's own width is kept even when it exceeds the list's columns. The surplus cells are
    // walked for the progress text but not stored.
    m_nColumnCount = sheet->GetColumnCount();
    const int rowTotal = sheet->GetRowCount();
    if (m_progress)
        m_progress->setRange(0, rowTotal);
    QList<TutorRow> rows;
    for (int r = 0; r < rowTotal; ++r) {
        TutorRow row;
        for (int c = 0; c < m_nColumnCount; ++c) {
            if (m_progress)
                m_progress->setText(QString::asprintf("解析行=%d;列=%d", r + 1, c + 1));
            const CXlsCell *cell = sheet->Cell(unsigned(r), unsigned(c));
            if (cell && c < TUTOR_COLUMN_COUNT)
                row.cells[std::size_t(c)] = BuiltInCellText(*cell);
        }
        rows.append(row);
        // The test comes after the append, so a cancelled load keeps the row just read along with
        // those before it and sets no error.
        if (cancelled())
            break;
        if (m_progress)
            m_progress->step();
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return int(m_rows.size());
}

int CTutorList::LoadExcel(const CScriptList *pointRead, const QString &path)
{
    // Load has already done this clearing; repeating it lets this method start from a clean state
    // when called directly.
    DeleteAllItems();
    m_error.clear();
    m_readWarnings.clear();
    QString error;
    std::unique_ptr<CWorkbook> book = CWorkbook::Open(path, &error);
    CWorkbookSheet sheet;
    // The order matters: the book must exist before it is asked for its sheets, and the first
    // sheet before it is loaded. The reader's own message, if there is one, goes on a second line.
    if (!book || book->GetSheetCount() < 1 || !book->LoadSheet(0, sheet, &error)) {
        m_error = QStringLiteral("解析脚本出现了错误,教辅为第一个表");
        if (!error.isEmpty())
            m_error += u'\n' + error;
        return 0;
    }
    if (const QString unread = sheet.UnreadText(); !unread.isEmpty())
        m_readWarnings << unread;
    if (m_progress)
        m_progress->setText(QStringLiteral("解析教辅脚本"));
    const int rowTotal = sheet.GetRowCount();
    m_nColumnCount = sheet.GetColumnCount();
    if (m_progress)
        m_progress->setRange(0, rowTotal);

    // Only lessons found in the point-read script are taken. A matching first cell switches linked
    // on, a lesson marker without a match switches it off, and the rows between follow the current
    // state. With no pointRead nothing matches, so no row is taken.
    QList<TutorRow> rows;
    int lastMatched = -1;
    bool linked = false;
    for (int y = 0; y < rowTotal; ++y) {
        if (m_progress) {
            m_progress->setText(QString::asprintf("解析第%d行", y + 1));
            m_progress->step();
        }
        if (cancelled())
            break;
        TutorRow row;
        for (int c = 0; c < m_nColumnCount && c < TUTOR_COLUMN_COUNT; ++c)
            row.cells[std::size_t(c)] = WorkbookValueText(sheet.Value(y, c));
        const QString &first = row.cells[TUTOR_COL_DIRECTORY];
        // The search resumes after the last match, so the lessons have to come in the same order
        // in both scripts, and a repeated title is looked for further down.
        const int matched = pointRead ? pointRead->FindTutorLessonRow(first, lastMatched + 1) : -1;
        if (matched >= 0) {
            linked = true;
            lastMatched = matched;
        } else if (startsLesson(first)) {
            linked = false;
            continue;
        } else if (!linked) {
            continue;
        }
        int module = 0, unit = 0, lesson = 0;
        // matched > 0 also guarantees that pointRead is not null, as matched is -1 without it. The
        // code is appended after a comma: an attribute "x" in module 1, unit 2, lesson 3 becomes
        // "x,m1,u2,l3".
        if (matched > 0 && pointRead->GetLessonCodeBefore(matched + 1, &module, &unit, &lesson)) {
            QString &attr = row.cells[TUTOR_COL_ATTR];
            if (!attr.isEmpty())
                attr += u',';
            attr += lessonCodeText(module, unit, lesson);
        }
        rows.append(row);
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    // Counted before LinkLessons runs, so the result is the number of rows taken from the sheet.
    const int taken = int(m_rows.size());
    if (pointRead)
        LinkLessons(*pointRead);
    ClearIdCaches();
    return taken;
}

bool CTutorList::SaveAsScriptFile(const QString &path, QString *error, WarningSink *warnings) const
{
    QByteArray bytes;
    // The bytes are complete before the file is touched. If building them fails, as for an empty
    // list, the write is skipped and an existing file stays as it was.
    return ScriptFileBytes(&bytes, error, warnings)
        && WriteFileAtomically(path, WriteRoot(), bytes, error);
}

bool CTutorList::ScriptFileBytes(QByteArray *bytes, QString *error, WarningSink *warnings) const
{
    if (m_rows.isEmpty()) {
        if (error)
            *error = QStringLiteral("教辅脚本没有内容");
        return false;
    }
    // The cells of the sheet's used range, those beyond the list's columns
    // empty, and any further cell a row holds: the lesson code a load adds
    // to the attribute cell is kept when the sheet has no such column. Cells
    // are cut to what a book reads of a cell, as the tutoring copy always
    // was.
    int columns = std::max(m_nColumnCount, 0);
    // Each row is scanned from the last column down to the width found so far, so the width can
    // only grow. With a sheet of 3 columns, a row with text in its fourth cell raises it to 4 for
    // the whole file.
    for (const TutorRow &row : m_rows) {
        for (int c = TUTOR_COLUMN_COUNT; c > columns; --c) {
            if (!row.cells[std::size_t(c - 1)].isEmpty()) {
                columns = c;
                break;
            }
        }
    }
    bytes->clear();
    std::vector<QString> cells(static_cast<std::size_t>(columns));
    for (int r = 0; r < m_rows.size(); ++r) {
        // The vector is reused for each row. Cells past TUTOR_COLUMN_COUNT are not assigned here
        // and remain empty, which pads wide sheets to their full width.
        for (std::size_t c = 0; c < cells.size() && c < TUTOR_COLUMN_COUNT; ++c)
            cells[c] = m_rows[r].cells[c];
        AppendScriptLine(*bytes, cells, r, warnings, SCRIPT_CELL_BYTE_LIMIT);
    }
    return true;
}

// ---------------------------------------------------------------- converted rows

void CTutorList::ClearScriptRows()
{
    m_scriptRows.DeleteAllItems();
    ClearIdCaches();
}

QString CTutorList::GetScriptCellText(int row, int column) const
{
    return m_scriptRows.GetItemText(row, column);
}

QString CTutorList::GetScriptBookText(int row, int column) const
{
    // Uses the same byte limit as ScriptFileBytes, counted in code page 936 bytes and not in
    // characters.
    return cp936::truncateToBytes(m_scriptRows.GetItemText(row, column), SCRIPT_CELL_BYTE_LIMIT);
}

int CTutorList::rowHasText(int r) const
{
    // A row takes one text id if its text, voice, video or picture cell is filled, so a row with
    // only a picture takes one too.
    return IsEmptyRow(r) ? 0 : 1;
}

int CTutorList::rowVoices(int r) const
{
    return CountTutorCellItems(m_scriptRows.GetItemText(r, SCRIPT_COL_VOICE), true);
}

int CTutorList::rowPictures(int r) const
{
    return CountTutorCellItems(m_scriptRows.GetItemText(r, SCRIPT_COL_PICTURE), true);
}

int CTutorList::rowVideos(int r) const
{
    return CountTutorCellItems(m_scriptRows.GetItemText(r, SCRIPT_COL_VIDEO), true);
}

// The count before a row, memoised per row. A count is continued from the
// nearest row below it already counted, so that asking for every row in
// turn stays linear; the memo holds while the rows it covers stay as they
// are (every conversion and load empties it).
int CTutorList::idCount(std::map<int, int> &cache, int nRow, int (CTutorList::*perRow)(int) const)
{
    const int rows = GetScriptRowCount();
    // A row outside the list stands for its end, so the answer is then the count over all
    // converted rows.
    if (nRow < 0 || nRow > rows)
        nRow = nRow < 0 ? rows : rows;
    if (auto it = cache.find(nRow); it != cache.end())
        return it->second;
    int from = 0;
    int count = 0;
    // A key k holds the count of rows 0 to k-1. If row 10 is known with 14 items and row 12 is
    // asked for, the entry before lower_bound is 10, and only rows 10 and 11 are added to the 14.
    auto below = cache.lower_bound(nRow);
    if (below != cache.begin()) {
        --below;
        from = below->first;
        count = below->second;
    }
    for (int r = from; r < nRow; ++r)
        count += (this->*perRow)(r);
    cache[nRow] = count;
    return count;
}

// The id is the base plus the number of filled rows before nRow. With base 100 and rows 0 and 2
// filled, row 3 gets 102. A base of -1 selects the member base, so -1 itself cannot be used as
// one.
int CTutorList::GetTextId(int nRow, int nBase)
{
    return (nBase == -1 ? m_nTextBase : nBase)
        + idCount(m_textIdCache, nRow, &CTutorList::rowHasText);
}

int CTutorList::GetVoiceId(int nRow, int nBase)
{
    return (nBase == -1 ? m_nVoiceBase : nBase)
        + idCount(m_voiceIdCache, nRow, &CTutorList::rowVoices);
}

int CTutorList::GetPictureId(int nRow, int nBase)
{
    return (nBase == -1 ? m_nPictureBase : nBase)
        + idCount(m_pictureIdCache, nRow, &CTutorList::rowPictures);
}

int CTutorList::GetVideoId(int nRow, int nBase)
{
    return (nBase == -1 ? m_nVideoBase : nBase)
        + idCount(m_videoIdCache, nRow, &CTutorList::rowVideos);
}

// The four memos are emptied together because they all count the same converted rows.
void CTutorList::ClearIdCaches()
{
    m_textIdCache.clear();
    m_voiceIdCache.clear();
    m_pictureIdCache.clear();
    m_videoIdCache.clear();
}

int CTutorList::GetEntryId(int nRow, int nType)
{
    switch (nType) {
    case TUTOR_LINK_WORD:
    case TUTOR_LINK_SENTENCE:
    case TUTOR_LINK_PARAGRAPH:
    case TUTOR_LINK_MEANING:
    case TUTOR_LINK_HEADING_PARAGRAPH:
        // Counting up to and including nRow gives the id of the next filled row after it, so an
        // entry placed on a heading points at the text that follows.
        return GetTextId(nRow + 1);
    default:
        return -1;
    }
}

bool CTutorList::IsLessonStart(int n) const
{
    return startsLesson(m_scriptRows.GetItemText(n, SCRIPT_COL_NUMBER));
}

int CTutorList::GetLessonCount() const
{
    int count = 0;
    for (int r = 0; r < GetScriptRowCount(); ++r)
        count += IsLessonStart(r) ? 1 : 0;
    return count;
}

int CTutorList::FindLessonStart(int n) const
{
    // A row past the end is pulled back to the last one. The result is also 0 when no lesson
    // starts at or above n, so 0 alone does not prove that row 0 starts a lesson.
    for (int r = std::min(n, GetScriptRowCount() - 1); r >= 0; --r) {
        if (IsLessonStart(r))
            return r;
    }
    return 0;
}

bool CTutorList::HasLesson(int nModule, int nUnit, int nLesson) const
{
    for (int r = 0; r < GetScriptRowCount(); ++r) {
        if (!m_scriptRows.HasLessonCode(r))
            continue;
        // Set to zero for every row, so that numbers from an earlier row cannot carry over into
        // the comparison.
        int m = 0, u = 0, l = 0;
        CScriptList::ParseLessonCode(m_scriptRows.GetItemText(r, SCRIPT_COL_ATTR), &m, &u, &l);
        if (m == nModule && u == nUnit && l == nLesson)
            return true;
    }
    return false;
}

bool CTutorList::IsEmptyRow(int n) const
{
    for (int c : { int(SCRIPT_COL_TEXT), int(SCRIPT_COL_VOICE), int(SCRIPT_COL_VIDEO),
             int(SCRIPT_COL_PICTURE) }) {
        if (!m_scriptRows.GetItemText(n, c).isEmpty())
            return false;
    }
    return true;
}

// A match returns 0 and anything else -1, so the result must be compared with 0 and not used as a
// truth value.
int CTutorList::IsLessonTextRow(const QString &text)
{
    return text == u"课文" ? 0 : -1;
}

int CTutorList::SplitCell(int nRow, int nCol, QStringList &items) const
{
    // Cleared first, so an empty cell leaves the caller with an empty list and not with items from
    // an earlier call.
    items.clear();
    QString cell = m_scriptRows.GetItemText(nRow, nCol);
    if (cell.isEmpty())
        return 0;
    cell.replace(u',', u';');
    return SplitString(cell, u';', items);
}

int CTutorList::CountCellItems(int nRow, int nCol) const
{
    return CountTutorCellItems(m_scriptRows.GetItemText(nRow, nCol), false);
}

// nRow is a row of the point-read script, while the result is a row of the converted rows. The two
// are joined by module, unit and lesson, and -1 means that no lesson start carries that code.
int CTutorList::FindLessonRow(const CScriptList &pointRead, int nRow) const
{
    int module = 0, unit = 0, lesson = 0;
    if (!pointRead.GetLessonCodeBefore(nRow + 1, &module, &unit, &lesson))
        return -1;
    for (int r = 0; r < GetScriptRowCount(); ++r) {
        if (!IsLessonStart(r))
            continue;
        int m = 0, u = 0, l = 0;
        CScriptList::ParseLessonCode(m_scriptRows.GetItemText(r, SCRIPT_COL_ATTR), &m, &u, &l);
        if (m == module && u == unit && l == lesson)
            return r;
    }
    return -1;
}

int CTutorList::FillTextAnalysisEntry(
    const CScriptList &pointRead, int nRow, TutorEntry *entry, int nFirst, int nEnd, int nLineType)
{
    // Finds the lesson's text analysis heading, then returns the id of the first text in the range
    // and adds the number of texts to entry. nTextCount is only increased, so the caller must hand
    // it in at its starting value.
    const int lesson = FindLessonRow(pointRead, nRow);
    if (lesson < 0 || pointRead.GetItemText(nRow, SCRIPT_COL_SPECIAL).isEmpty())
        return -1;
    int heading = -1;
    for (int r = lesson; r < GetScriptRowCount(); ++r) {
        if (equalsNoCase(m_scriptRows.GetItemText(r, SCRIPT_COL_NUMBER), TextAnalysis)) {
            heading = r;
            break;
        }
    }
    if (heading < 0)
        return -1;
    // These fields are set before the texts are looked up, so they are filled even when the result
    // is -1. The range is narrowed to 16 bits and has to fit.
    entry->DataType = 15;
    entry->First = std::int16_t(nFirst);
    entry->End = std::int16_t(nEnd);
    entry->LineType = std::int16_t(nLineType);
    int result = -1;
    if (nLineType == 1) {
        // Here nFirst and nEnd are numbers that open the texts, and the section ends at the next
        // row with a number cell. For 2 to 3 and leading numbers 1, 2, none, 3, 4, the first is
        // passed over, the next three are counted, and 4 ends the loop.
        for (int r = heading + 1;
             r < GetScriptRowCount() && m_scriptRows.GetItemText(r, SCRIPT_COL_NUMBER).isEmpty();
             ++r) {
            const QString text = m_scriptRows.GetItemText(r, SCRIPT_COL_TEXT);
            if (text.isEmpty())
                continue;
            const int number = ParseLeadingNumber(text, 0, u' ');
            if (number == nFirst && number != -1) {
                // Only the first matching row sets the id; a later one with the same number just
                // adds to the count.
                if (result <= 0)
                    result = GetTextId(r);
                ++entry->nTextCount;
            } else if (number > nEnd) {
                break;
            } else if (result > 0) {
                ++entry->nTextCount;
            }
        }
        return result;
    }
    if (nLineType == 2) {
        // Here nFirst and nEnd are row offsets from the heading: with the heading at row 40, 2 to
        // 4 means rows 42 to 44. Rows without text are left out of the count.
        result = GetTextId(heading + nFirst);
        for (int r = heading + nFirst; r <= heading + nEnd && r < GetScriptRowCount(); ++r) {
            if (r >= 0 && !m_scriptRows.GetItemText(r, SCRIPT_COL_TEXT).isEmpty())
                ++entry->nTextCount;
        }
        return result;
    }
    return -1;
}

QString CTutorList::BuildViewHtml(const CScriptList &pointRead, int nRow) const
{
    // Works on the loaded rows and not on the converted ones, so it needs a load but no
    // conversion. An empty string means that this point-read row has no view to show.
    if (!pointRead.GetItemText(nRow, SCRIPT_COL_ATTR).contains(u"spd"))
        return QString();
    int module = 0, unit = 0, lesson = 0;
    if (!pointRead.GetLessonCodeBefore(nRow + 1, &module, &unit, &lesson))
        return QString();
    int lessonRow = -1;
    // Rows with an empty directory cell are skipped, and the loop condition stops the search at
    // the first row with the lesson's code.
    for (int r = 0; r < GetItemCount() && lessonRow < 0; ++r) {
        if (GetItemText(r, TUTOR_COL_DIRECTORY).isEmpty())
            continue;
        int m = 0, u = 0, l = 0;
        CScriptList::ParseLessonCode(GetItemText(r, TUTOR_COL_ATTR), &m, &u, &l);
        if (m == module && u == unit && l == lesson)
            lessonRow = r;
    }
    if (lessonRow < 0)
        return QString();
    SpecialData special;
    pointRead.ParseSpecialData(pointRead.GetItemText(nRow, SCRIPT_COL_SPECIAL), &special);
    if (!(special.dwAttr & 0x1000))
        return QString();
    int heading = -1;
    for (int r = lessonRow; r < GetItemCount() && heading < 0; ++r) {
        if (equalsNoCase(GetItemText(r, TUTOR_COL_DIRECTORY), TextAnalysis))
            heading = r;
    }
    if (heading < 0)
        return QString();
    QString html;
    // A positive first paragraph selects texts by their leading number. Once the first has been
    // found, unnumbered texts are taken as its continuation until a number above nPghLast appears.
    if (special.nPghFirst > 0) {
        bool started = false;
        for (int r = heading + 1;
             r < GetItemCount() && GetItemText(r, TUTOR_COL_DIRECTORY).isEmpty(); ++r) {
            const QString text = GetItemText(r, TUTOR_COL_TEXT);
            if (text.isEmpty())
                continue;
            const int number = ParseLeadingNumber(text, 0, QChar(0xFF));
            if (number == special.nPghFirst) {
                html += QStringLiteral("<br>") + text;
                started = true;
            } else if (number > special.nPghLast) {
                break;
            } else if (started) {
                html += QStringLiteral("<br>") + text;
            }
        }
        return html;
    }
    // Otherwise each pair is a range of row offsets from the heading: with the heading at row 10,
    // key 3 and value 5 show rows 13 to 15. Key 0 is no range; its value is printed as a
    // point-read reference.
    for (const auto &[key, value] : special.mapLines) {
        if (key == 0) {
            html += QStringLiteral("点读脚本=%1").arg(value);
            continue;
        }
        for (int r = heading + key; r <= heading + value && r < GetItemCount(); ++r) {
            const QString text = GetItemText(r, TUTOR_COL_TEXT);
            if (!text.isEmpty())
                html += QStringLiteral("<br>") + text;
        }
    }
    return html;
}

// ---------------------------------------------------------------- media

namespace {

// With ".mp3", "a" becomes "a.mp3" while "a.wav" stays as it is.
QString withDefaultExtension(const QString &path, const QString &extension)
{
    return GetFileExtension(path, false).isEmpty() ? path + extension : path;
}

} // namespace

QString CTutorList::GetVoicePath(const QString &folder, const QString &name)
{
    // Names come from the sheet: one that leaves its folder names no file.
    if (folder.isEmpty())
        return QString();
    const QString file = withDefaultExtension(name, QStringLiteral(".mp3"));
    const QString exported
        = ResolveScriptName(JoinPath(folder, QStringLiteral("XMLDevide/chn")), file);
    // An empty result means the name was refused, and the second folder is not tried for it.
    if (exported.isEmpty() || FileExists(exported))
        return exported;
    // This path is returned without checking that the file exists, so the caller has to do that.
    // GetPicturePath differs: it returns a path only for a file that is there.
    return ResolveScriptName(JoinPath(folder, QStringLiteral("Voice")), file);
}

QString CTutorList::GetPicturePath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    const QString file = withDefaultExtension(name, QStringLiteral(".jpg"));
    const QString path = ResolveScriptName(JoinPath(folder, QStringLiteral("XMLDevide/pic")), file);
    return FileExists(path) ? path : QString();
}

QString CTutorList::GetVideoPath(const QString &, const QString &)
{
    return QString();
}

QString CTutorList::LoadFailure(const QString &path) const
{
    // Some load errors already name the file, and those are returned unchanged so that the path
    // does not appear twice. Others get the path in front, and with no error text the path stands
    // alone.
    if (m_error.contains(path))
        return m_error;
    return m_error.isEmpty() ? path : path + u' ' + m_error;
}
