/*
 * Keeps the rows of a script as a Qt table model, reads and writes them as TAB-separated lines in
 * code page 936, and interprets the numbers written in their cells. Loading has two steps:
 * ReadScriptFile fills a ScriptFileContent without touching a list, and TakeScriptFile then swaps
 * it in between the model's reset signals. Methods that change cell texts or the order of rows
 * call rowsChanged, which marks the running sums behind prefixCount as stale. While
 * m_textSourceRows is not empty it runs parallel to m_rows, so rows must be inserted and removed
 * in both.
 */
#include "script/scriptlist.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/scripttext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace scripttext;

namespace {

// cell() returns a reference, so a cell outside the table needs a string that outlives the call.
const QString &emptyText()
{
    static const QString empty;
    return empty;
}

// The order must follow the SCRIPT_COL_ indexes. headerData decodes these bytes as UTF-8.
const char *const kHeaders[SCRIPT_COLUMN_COUNT] = {
    "序号",
    "语音属性",
    "文本",
    "属性",
    "语音",
    "视频",
    "图片",
    "特殊数据",
    "行号",
};

} // namespace

CScriptList::CScriptList(QObject *parent)
    : QAbstractTableModel(parent)
{ }

CScriptList::~CScriptList() = default;

std::unique_ptr<CScriptList> CScriptList::Snapshot() const
{
    // Copied member by member, so a new member that the generator needs must be added here. The
    // rows are implicitly shared until one side writes. The running sums and the stored counts are
    // not taken along.
    auto copy = std::make_unique<CScriptList>();
    copy->m_rows = m_rows;
    copy->m_projectFolder = m_projectFolder;
    copy->nRowCount = nRowCount;
    copy->nWidestRow = nWidestRow;
    copy->strScriptPath = strScriptPath;
    copy->m_loadError = m_loadError;
    copy->m_loadWarnings = m_loadWarnings;
    copy->ftScriptFile = ftScriptFile;
    copy->m_textSourceRows = m_textSourceRows;
    return copy;
}

void CScriptList::SetProjectFolder(const QString &folder)
{
    m_projectFolder = folder;
    // "D:/book" is kept as "D:/book/", ready for a file name to follow. An empty folder stays
    // empty, since a lone "/" would mean the root.
    if (!m_projectFolder.isEmpty() && !m_projectFolder.endsWith(u'/'))
        m_projectFolder.append(u'/');
}

// --- model ----------------------------------------------------------------

int CScriptList::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a table have no children; Qt expects 0 for them.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CScriptList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : SCRIPT_COLUMN_COUNT;
}

QVariant CScriptList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !validRow(index.row()) || index.column() >= SCRIPT_COLUMN_COUNT)
        return QVariant();
    const ScriptRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.cells[size_t(index.column())];
    case Qt::ForegroundRole:
        // Without hasColor the invalid QVariant leaves the colour to the view. The stored value
        // cannot tell this by itself, because a COLORREF of 0 is black.
        return row.hasColor ? QVariant(colorFromColorRef(row.textColor)) : QVariant();
    case Qt::BackgroundRole:
        return row.hasColor ? QVariant(colorFromColorRef(row.backColor)) : QVariant();
    default:
        return QVariant();
    }
}

bool CScriptList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    // SetItemText checks the range and emits the dataChanged that Qt asks of a successful setData.
    return SetItemText(index.row(), index.column(), value.toString());
}

QVariant CScriptList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < SCRIPT_COLUMN_COUNT)
        return QString::fromUtf8(kHeaders[section]);
    // The header counts from 1, while row arguments in the methods count from 0.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return QVariant();
}

Qt::ItemFlags CScriptList::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The line column stays read-only even in an editable list: SaveScriptData leaves it out, so
    // an edit there would be lost.
    if (m_editable && index.column() != SCRIPT_COL_LINE)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// The reference points into m_rows, so it must not be kept across an insertion, a removal or a
// reload; GetItemText gives a copy for that. Callers may ask beyond the last row, for row + 1 say,
// and get an empty text.
const QString &CScriptList::cell(int row, int column) const
{
    if (!validRow(row) || column < 0 || column >= SCRIPT_COLUMN_COUNT)
        return emptyText();
    return m_rows.at(row).cells[size_t(column)];
}

QString CScriptList::GetItemText(int row, int column) const
{
    return cell(row, column);
}

bool CScriptList::SetItemText(int row, int column, const QString &text)
{
    if (!validRow(row) || column < 0 || column >= SCRIPT_COLUMN_COUNT)
        return false;
    QString &target = m_rows[row].cells[size_t(column)];
    // An unchanged text counts as success but keeps the running sums and sends no signal.
    if (target == text)
        return true;
    target = text;
    // Before the signal, since a slot that answers it may ask for a count and must not get one
    // from the old text.
    rowsChanged();
    const QModelIndex at = index(row, column);
    Q_EMIT dataChanged(at, at, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

int CScriptList::InsertItem(int row, const QString &firstCell)
{
    // A row outside 0 to size means the end. The return value is therefore the row really used,
    // not always the one asked for.
    if (row < 0 || row > m_rows.size())
        row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    ScriptRow newRow;
    newRow.cells[SCRIPT_COL_NUMBER] = firstCell;
    m_rows.insert(row, newRow);
    // The new row has no source yet, hence -1; ExpandRewriteRows sets it right after the
    // insertion. An empty list stays empty, as it means that each row is its own source.
    if (!m_textSourceRows.isEmpty())
        m_textSourceRows.insert(row, -1);
    rowsChanged();
    endInsertRows();
    return row;
}

bool CScriptList::DeleteItem(int row)
{
    if (!validRow(row))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    // Left in, the entry would shift the source of each later row by one.
    if (!m_textSourceRows.isEmpty())
        m_textSourceRows.removeAt(row);
    rowsChanged();
    endRemoveRows();
    return true;
}

void CScriptList::DeleteAllItems()
{
    // Only the rows go. The script path, its file time and the load error stay, so
    // CheckFileChanged goes on watching the file, unlike after SetRows.
    beginResetModel();
    m_rows.clear();
    m_textSourceRows.clear();
    rowsChanged();
    endResetModel();
}

void CScriptList::SetRows(const QList<ScriptRow> &rows)
{
    // Left watched, the file read before would offer its edits in place of
    // these rows, and its warnings would be told of them.
    m_loadError.clear();
    m_loadWarnings.clear();
    strScriptPath.clear();
    ftScriptFile = QDateTime();
    beginResetModel();
    m_rows = rows;
    m_textSourceRows.clear();
    rowsChanged();
    endResetModel();
}

void CScriptList::SetRowColor(int row, COLORREF textColor, COLORREF backColor)
{
    if (!validRow(row))
        return;
    ScriptRow &target = m_rows[row];
    target.hasColor = true;
    target.textColor = textColor;
    target.backColor = backColor;
    // Colours enter no count, so rowsChanged is not needed; the signal covers the whole row
    // because the colours apply to all its cells.
    Q_EMIT dataChanged(index(row, 0), index(row, SCRIPT_COLUMN_COUNT - 1),
        { Qt::ForegroundRole, Qt::BackgroundRole });
}

void CScriptList::rowsChanged()
{
    // Only marks the sums as stale; the next prefixCount rebuilds the one kind it is asked for.
    // Many edits in a row therefore cost no recounting in between.
    m_prefixValid.fill(false);
    m_quizRowsValid = false;
}

// --- .script files -----------------------------------------------------------

namespace {

// Rows parsed between two looks at the stop: a few milliseconds.
constexpr int kRowsBetweenStops = 256;
// Bytes read between two looks at the stop.
constexpr qint64 kPieceBytes = 4 << 20;

bool stopRequested(const ProgressSink *stop)
{
    // A null sink means that the work cannot be stopped.
    return stop && stop->isCancelled();
}

// The whole file, a piece at a time; false on a read error or a stop (then
// *stopped is set).
bool readWhole(QFile &file, QByteArray &data, const ProgressSink *stop, bool *stopped)
{
    data.reserve(file.size());
    while (!file.atEnd()) {
        if (stopRequested(stop)) {
            *stopped = true;
            return false;
        }
        // 4 << 20 is 4194304 bytes: a file of 10 MiB takes three reads, with a look at the stop
        // before each.
        const QByteArray piece = file.read(kPieceBytes);
        // Nothing read before the end means an error or a file that has shrunk meanwhile. Without
        // the break the loop might never end; the error state below tells the two apart.
        if (piece.isEmpty())
            break;
        data += piece;
    }
    return file.error() == QFileDevice::NoError;
}

// The rows of .script data; false when the stop came first. Cells with
// bytes that are no character are told to warnings (may be null).
bool parseScriptData(const QByteArray &data, QList<ScriptRow> &rows, int *widestRow,
    const ProgressSink *stop, QStringList *warnings)
{
    // The lines are counted in a pass of their own, so that the list need not grow while it is
    // filled.
    rows.reserve(CountScriptLines(data));
    bool stopped = false;
    ForEachScriptLine(data, [&](qsizetype start, qsizetype lineEnd) {
        // True at rows 0, 256, 512 and so on, so a stop that is already set ends the work before
        // the first row.
        if (rows.size() % kRowsBetweenStops == 0 && stopRequested(stop)) {
            stopped = true;
            return false;
        }
        ScriptRow row;
        int cellCount = 0;
        qsizetype cellStart = start;
        // Cells beyond the last column are counted but not stored, so widestRow can exceed
        // SCRIPT_COLUMN_COUNT.
        auto addCell = [&](qsizetype cellEnd) {
            if (cellCount < SCRIPT_COLUMN_COUNT) {
                QString text = cp936::decode(data.constData() + cellStart, cellEnd - cellStart);
                // What follows the eighth cell's TAB is no cell of the
                // script: the book never reads it, and no reader names it.
                if (warnings && cellCount < SCRIPT_COL_LINE) {
                    // The row is not appended yet, so rows.size() is its own index. The text must
                    // be looked at here, before it is moved into CleanScriptCell.
                    if (const QString unreadable
                        = UnreadableBytesWarning(int(rows.size()), cellCount, text);
                        !unreadable.isEmpty())
                        warnings->append(unreadable);
                }
                row.cells[size_t(cellCount)] = CleanScriptCell(cellCount, std::move(text));
            }
            ++cellCount;
        };
        for (qsizetype i = start; i < lineEnd; ++i) {
            if (data.at(i) == '\t') {
                addCell(i);
                cellStart = i + 1;
            }
        }
        // Bytes after the last TAB form a cell, but a TAB at the very end opens none: "1\tC0" and
        // "1\tC0\t" both have two cells. A blank line becomes a row without cell texts, which
        // keeps row numbers in step with the lines.
        if (cellStart < lineEnd)
            addCell(lineEnd);
        *widestRow = std::max(*widestRow, cellCount);
        rows.append(std::move(row));
        return true;
    });
    return !stopped;
}

} // namespace

QString CleanScriptCell(int column, QString text)
{
    // Lists typed with a Chinese input method, or with a space after a
    // comma, name the same files as plain ones.
    if (column == SCRIPT_COL_VOICE_ATTR || column == SCRIPT_COL_ATTR || column == SCRIPT_COL_VOICE
        || column == SCRIPT_COL_VIDEO || column == SCRIPT_COL_PICTURE) {
        text.replace(QChar(0xFF0C), u','); // "，"
        text.replace(QChar(0xFF1B), u';'); // "；"
        // Spaces inside a name go too: "a 1.jpg, b.jpg" becomes "a1.jpg,b.jpg". Number, text and
        // special cells keep theirs.
        text.remove(u' ');
    }
    return text;
}

void CleanScriptRow(ScriptRow &row)
{
    // Cleaning a row a second time changes nothing, so rows from parseScriptData may pass through
    // here again.
    for (int column = 0; column < SCRIPT_COLUMN_COUNT; ++column)
        row.cells[size_t(column)] = CleanScriptCell(column, std::move(row.cells[size_t(column)]));
}

int CScriptList::LoadScriptFile(const QString &path)
{
    // The result is 0 for a script that could not be read, whose rows are emptied, and also for a
    // path with another extension, where the rows of before stay.
    TakeScriptFile(ReadScriptFile(path));
    return nRowCount;
}

ScriptFileContent CScriptList::ReadScriptFile(
    const QString &path, const ProgressSink *stop, bool writtenAsGbk)
{
    ScriptFileContent content;
    content.path = path;
    if (equalsNoCase(GetFileExtension(path, false), u"script")) {
        content.hasRows = true;
        RegularFile file(path);
        QByteArray data;
        // reason tells of a failed read, refused of a script that was read but is not accepted. At
        // most one of them is filled, and either one empties the rows below.
        QString reason;
        QString refused;
        if (!file.open(QIODevice::ReadOnly))
            reason = file.errorString();
        else if (!readWhole(file, data, stop, &content.stopped))
            reason = content.stopped ? QString() : file.errorString();
        else
            refused = ScriptEncodingRefusal(path, data, ScriptKind::PointRead, writtenAsGbk);
        // parseScriptData fails only on a stop, so its false is not a read error.
        if (reason.isEmpty() && refused.isEmpty() && !content.stopped
            && !parseScriptData(data, content.rows, &content.widestRow, stop, &content.warnings))
            content.stopped = true;
        if (content.stopped) {
            // The rows parsed so far are a fragment of the script and must not pass for the whole.
            content.rows.clear();
            return content;
        }
        // A script without data is refused as one that cannot be read: a
        // book made of it would hold nothing.
        if (reason.isEmpty() && refused.isEmpty() && !ScriptRowsHoldData(content.rows))
            refused = ScriptNoDataText(path);
        // An empty list is what a script that could not be read shows; the
        // reason is kept, so that nothing is made from the list as if the
        // script were empty.
        if (!reason.isEmpty() || !refused.isEmpty()) {
            content.rows.clear();
            // The warnings name cells of rows that are no longer there.
            content.warnings.clear();
            content.widestRow = 0;
            content.loadError = !refused.isEmpty()
                ? refused
                : QStringLiteral("无法读取点读脚本%1:%2")
                      .arg(QDir::toNativeSeparators(path), reason);
        }
    }
    QDateTime time;
    if (GetScriptFileTime(path, &time))
        content.fileTime = time;
    return content;
}

void CScriptList::TakeScriptFile(ScriptFileContent content)
{
    // A stopped read leaves the list as it was, its path and load error included.
    if (content.stopped)
        return;
    if (content.hasRows) {
        // The width never shrinks: a narrower script loaded later keeps the larger value.
        nWidestRow = std::max(nWidestRow, content.widestRow);
        beginResetModel();
        // The rows of before leave with content.
        m_rows.swap(content.rows);
        m_textSourceRows.clear();
        rowsChanged();
        endResetModel();
    }
    m_loadError = content.loadError;
    m_loadWarnings = content.warnings;
    // Must come after the swap, when m_rows holds the new rows and content.rows the old ones.
    nRowCount = int(content.hasRows ? m_rows.size() : 0);
    strScriptPath = content.path;
    // Invalid when the file could not be looked at: one that appears at the
    // name later is a change to offer.
    ftScriptFile = content.fileTime;
}

bool ScriptRowsHoldData(const QList<ScriptRow> &rows)
{
    for (const ScriptRow &row : rows) {
        // Section rows ("page", "quiz", ...) only frame point-read rows.
        if (IsSectionKeyword(row.cells[SCRIPT_COL_NUMBER]))
            continue;
        for (int column = 0; column < SCRIPT_COL_LINE; ++column) {
            // Cells of blanks alone hold no data, and the line column is not looked at. A script
            // of "page" rows and empty lines therefore gives false.
            if (!row.cells[size_t(column)].trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

QString ScriptNoDataText(const QString &path)
{
    return QStringLiteral("脚本%1中没有数据，请检查脚本文件!").arg(path);
}

void ForEachScriptLine(
    const QByteArray &data, const std::function<bool(qsizetype start, qsizetype end)> &line)
{
    // TAB, CR and LF never occur inside a code page 936 character, so the
    // bytes can be cut there before decoding.
    const char *begin = data.constData();
    // The callback gets offsets into data, not pointers, and ends the walk by returning false.
    const char *end = begin + data.size();
    const char *start = begin;
    while (start < end) {
        const char *stop = std::find_if(start, end, [](char c) { return c == '\n' || c == '\r'; });
        const char *next = stop;
        // CR LF counts as one break, a lone CR or LF as one too. "a\r\nb\n" gives the ranges 0-1
        // and 3-4, with no empty line after the last break; "a\n\nb" gives an empty line in the
        // middle.
        if (next < end)
            next += (*next == '\r' && next + 1 < end && next[1] == '\n') ? 2 : 1;
        if (!line(start - begin, stop - begin))
            return;
        start = next;
    }
}

int CountScriptLines(const QByteArray &data)
{
    int lines = 0;
    // Using the same splitter keeps the count equal to the rows parseScriptData makes, blank lines
    // included.
    ForEachScriptLine(data, [&lines](qsizetype, qsizetype) {
        ++lines;
        return true;
    });
    return lines;
}

QString UnreadableBytesWarning(int row, int column, QStringView cell)
{
    // Works on decoded text, in which the decoder has left a replacement character for each
    // unreadable place.
    const qsizetype count = cell.count(QChar::ReplacementCharacter);
    if (count == 0)
        return QString();
    // Row and column come in counted from 0 and are shown from 1: row 0, column 2 reads as row 1,
    // column 3.
    return QStringLiteral("脚本第%1行第%2列有%3处字节不是GBK编码的字符，各读作一个无法识别的字符")
        .arg(row + 1)
        .arg(column + 1)
        .arg(count);
}

int CScriptList::LoadScriptData(const QByteArray &data)
{
    QList<ScriptRow> rows;
    // Without a stop the parse cannot fail, so its result is not looked at. SetRows then drops the
    // script path, as these rows come from no file.
    parseScriptData(data, rows, &nWidestRow, nullptr, nullptr);
    SetRows(rows);
    return int(rows.size());
}

QByteArray CScriptList::SaveScriptData() const
{
    // Eight cells, each followed by a TAB; the line column is never written.
    QByteArray out;
    QString line;
    for (const ScriptRow &row : m_rows) {
        line.clear();
        for (int column = 0; column < SCRIPT_COL_LINE; ++column) {
            line += row.cells[size_t(column)];
            line += u'\t';
        }
        out += cp936::encode(line);
        // The last row ends in a break too; ForEachScriptLine makes no extra row of it on reading
        // back.
        out += "\r\n";
    }
    return out;
}

bool CScriptList::SaveScriptFile(const QString &path) const
{
    // An empty list is not written, so it cannot replace a script on disk with an empty file.
    if (m_rows.isEmpty())
        return false;
    return WriteFileAtomically(path, WriteRoot(), SaveScriptData());
}

bool CScriptList::GetScriptFileTime(const QString &path, QDateTime *time)
{
    const QFileInfo info(path);
    // A folder or an unreadable file gives false and leaves *time untouched. With a null time the
    // call only asks whether the file can be read.
    if (!info.isFile() || !info.isReadable())
        return false;
    if (time)
        *time = info.lastModified();
    return true;
}

QString CScriptList::ScriptChangedQuestion()
{
    return QStringLiteral("点读脚本有更改，是否重新加载");
}

void CScriptList::CheckFileChanged(const std::function<bool(const QString &)> &askReload)
{
    QDateTime time;
    // Any difference counts, not just a later time, so putting back an older copy is noticed. A
    // file that has vanished asks nothing.
    if (!GetScriptFileTime(strScriptPath, &time) || time == ftScriptFile)
        return;
    // When the reload is declined, ftScriptFile keeps the old time, so the next call asks again.
    if (askReload && askReload(ScriptChangedQuestion())) {
        ftScriptFile = time;
        LoadScriptFile(strScriptPath);
    }
}

// --- count caches ------------------------------------------------------------

void CScriptList::EnableCountCache()
{
    // Counts stored by an earlier run (a special-data package, say) belong to
    // other tables; a generation starts from empty caches.
    mapTextCount.clear();
    // These maps are keyed by row number and rowsChanged does not clear them, so the counts fit
    // only while the rows stay where they are.
    mapVoiceCount.clear();
    mapPictureCount.clear();
    mapNamedSpdCount.clear();
    bCountCache = true;
}

void CScriptList::ClearCountCache()
{
    bCountCache = false;
    mapTextCount.clear();
    mapVoiceCount.clear();
    mapPictureCount.clear();
    mapNamedSpdCount.clear();
}

void CScriptList::CacheTextCount(int row, int count)
{
    mapTextCount.emplace(row, count);
}

void CScriptList::CacheVoiceCount(int row, int count)
{
    mapVoiceCount.emplace(row, count);
}

void CScriptList::CachePictureCount(int row, int count)
{
    mapPictureCount.emplace(row, count);
}

void CScriptList::CacheNamedSpdCount(int row, int count)
{
    mapNamedSpdCount.emplace(row, count);
}

// --- prefix index --------------------------------------------------------------

int CScriptList::rowContribution(Prefix kind, int row) const
{
    // One row's share of a running sum; row must be valid. The result may depend only on this
    // row's cells and on what rowsChanged follows, or a sum that is kept would go stale unnoticed.
    const ScriptRow &r = m_rows.at(row);
    const QString &text = r.cells[SCRIPT_COL_TEXT];
    const QString &voice = r.cells[SCRIPT_COL_VOICE];
    const QString &picture = r.cells[SCRIPT_COL_PICTURE];
    switch (kind) {
    case Prefix::Texts:
        return (!IsSectionKeyword(r.cells[SCRIPT_COL_NUMBER])
                   && (!text.isEmpty() || !voice.isEmpty()))
            ? 1
            : 0;
    case Prefix::Voices:
        if (IsSectionKeyword(r.cells[SCRIPT_COL_NUMBER]))
            return 0;
        // A row with text but no voice still takes one place among the voices, while SpdVoices
        // below counts nothing for an empty voice cell.
        if (voice.isEmpty())
            return text.isEmpty() ? 0 : 1;
        return CountVoiceItems(voice, IsFolderRow(row));
    case Prefix::Pictures:
        if (IsSectionKeyword(r.cells[SCRIPT_COL_NUMBER]))
            return 0;
        return countListItems(picture);
    case Prefix::AllPictures:
        // Unlike Pictures, this includes the pictures of section rows.
        return countListItems(picture);
    case Prefix::Videos:
        return int(SplitVideoCell(r.cells[SCRIPT_COL_VIDEO]).size());
    case Prefix::SpecialRows:
        return r.cells[SCRIPT_COL_SPECIAL].isEmpty() ? 0 : 1;
    case Prefix::SpdTexts:
        return (!text.isEmpty() && IsSpdRow(row, true)) ? 1 : 0;
    case Prefix::SpdVoices:
        if (voice.isEmpty() || !IsSpdRow(row, true))
            return 0;
        return CountVoiceItems(voice, IsFolderRow(row));
    case Prefix::SpdPictures:
        return (!picture.isEmpty() && IsSpdRow(row, true)) ? countListItems(picture) : 0;
    case Prefix::Count:
        break;
    }
    return 0;
}

int CScriptList::prefixCount(Prefix kind, int n) const
{
    // prefix[n] is the sum over rows 0 to n - 1, hence one entry more than there are rows. Shares
    // of 1, 0 and 2 give 0, 1, 1, 3, so n = 2 returns 1. The method is const but fills m_prefix,
    // so two threads must not call it on the same list at once; a Snapshot has sums of its own.
    const size_t k = size_t(kind);
    std::vector<int> &prefix = m_prefix[k];
    if (!m_prefixValid[k]) {
        prefix.assign(size_t(m_rows.size()) + 1, 0);
        for (int row = 0; row < m_rows.size(); ++row)
            prefix[size_t(row) + 1] = prefix[size_t(row)] + rowContribution(kind, row);
        m_prefixValid[k] = true;
    }
    // Callers may pass an n beyond either end: below 0 counts nothing, past the end counts all
    // rows.
    n = std::clamp(n, 0, int(m_rows.size()));
    return prefix[size_t(n)];
}

// --- row kinds -------------------------------------------------------------------

bool CScriptList::IsSectionRow(int row) const
{
    return IsSectionKeyword(cell(row, SCRIPT_COL_NUMBER));
}

bool CScriptList::IsCellEmpty(int row, int column) const
{
    // Text and voice stand in for each other: an empty text cell beside a filled voice cell is not
    // reported as empty, nor the other way round.
    if (!removeSpaces(cell(row, column)).isEmpty())
        return false;
    if (column == SCRIPT_COL_TEXT)
        return cell(row, SCRIPT_COL_VOICE).isEmpty();
    if (column == SCRIPT_COL_VOICE)
        return cell(row, SCRIPT_COL_TEXT).isEmpty();
    return true;
}

bool CScriptList::HasNoContent(int row) const
{
    // The exact opposite of the test for Prefix::Texts in rowContribution; the two must change
    // together. A row outside the table has no content.
    return IsSectionRow(row)
        || (cell(row, SCRIPT_COL_TEXT).isEmpty() && cell(row, SCRIPT_COL_VOICE).isEmpty());
}

bool CScriptList::AppendToCell(int row, int column, const QString &text, const QString &separator)
{
    const QString &current = cell(row, column);
    // The separator goes only between entries: appending "a" and then "b" with "," gives "a", then
    // "a,b".
    return SetItemText(row, column, current.isEmpty() ? text : current + separator + text);
}

int CScriptList::blockEnd(int row) const
{
    // A block is a row and the rows below it with an empty number cell. With the number cells "1",
    // "", "", "2", the block of row 0 ends at 3, one past its last row.
    int end = row + 1;
    while (end < m_rows.size() && m_rows.at(end).cells[SCRIPT_COL_NUMBER].isEmpty())
        ++end;
    return std::max(end, 0);
}

int CScriptList::sectionEnd(int after) const
{
    // The search starts below the given row, so passing a section row finds where that section
    // ends; the last section ends at the row count.
    for (int row = std::max(after + 1, 0); row < m_rows.size(); ++row) {
        if (IsSectionRow(row))
            return row;
    }
    return int(m_rows.size());
}

// --- text conventions ------------------------------------------------------------

namespace {

// Whether the text holds the lower-case ASCII keyword in any ASCII letter
// case. The generator asks this of every row many times over, so no folded
// copy of the text is made.
bool containsKeywordNoCase(QStringView text, QStringView keyword)
{
    // Negative when the text is shorter than the keyword, and then the loop does not run.
    const qsizetype last = text.size() - keyword.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype i = 0;
        while (i < keyword.size() && lowerAsciiChar(text[at + i]) == keyword[i])
            ++i;
        if (i == keyword.size())
            return true;
    }
    return false;
}

} // namespace

bool IsSectionKeyword(const QString &text)
{
    // The shortest keywords have three letters, so short row numbers such as "12" leave at once.
    if (text.size() < 3)
        return false;
    // "page_start" contains "page"; it is listed for what it means.
    static constexpr QStringView keywords[]
        = { u"page", u"quiz", u"dic", u"sys", u"content", u"key" };
    for (QStringView keyword : keywords) {
        if (containsKeywordNoCase(text, keyword))
            return true;
    }
    return false;
}

namespace {

// The leading decimal digits of the text after removing every space.
int leadingNumber(const QString &text)
{
    const QString compact = removeSpaces(text);
    int value = 0;
    for (QChar c : compact) {
        if (!isDigit(c))
            break;
        value = value * 10 + (c.unicode() - u'0');
        // Stops before the next step could overflow: a value of at most 0x7FFFFFF, times 10 plus
        // 9, is at most 1342177279 and fits an int.
        if (value > 0x7FFFFFF)
            break;
    }
    return value;
}

} // namespace

int ParsePageNumber(const QString &reference, bool bFirst)
{
    const QString lower = lowerAscii(reference);
    const qsizetype firstP = lower.indexOf(u'p');
    // NO_PAGE keeps a reference without a page apart from page 0.
    if (firstP < 0 || !ContainsDigit(lower))
        return NO_PAGE;
    QString r = lower.mid(firstP);

    if (!r.contains(u'*')) {
        if (r.size() < 2 || !isDigit(r.at(1))) {
            for (qsizetype i = 1; i + 2 < r.size(); ++i) {
                if (r.at(i) == u'p' && isDigit(r.at(i + 1))) {
                    r = r.mid(i);
                    break;
                }
            }
        }
        // Cut before the dash is looked for: in "p3,a1-2" the dash belongs to the second item and
        // would otherwise be taken for a page range.
        const qsizetype comma = r.indexOf(u',');
        if (comma >= 0)
            r = r.left(comma);
        const qsizetype dash = r.indexOf(u'-');
        QString part;
        // For "p3-p5" the dash is at 2: the first page is the "3" between "p" and the dash, the
        // last is the "5" behind "-p", two characters on. A single page answers both questions.
        if (dash >= 0)
            part = bFirst ? r.mid(1, dash - 1) : r.mid(dash + 2);
        else
            part = r.mid(1);
        return leadingNumber(part);
    }

    // Negative pages put the star right behind the "p". For "p*3-p*5" s is "3-p*5": the first page
    // is -3, and skipping the three characters "-p*" gives -5 for the last.
    const qsizetype star = lower.indexOf(u'*');
    if (star < 1 || lower.at(star - 1) != u'p')
        return NO_PAGE;
    const QString s = lower.mid(star + 1);
    const qsizetype dash = s.indexOf(u'-');
    QString part;
    if (dash >= 0) {
        if (bFirst) {
            part = s.left(dash);
        } else {
            part = s.mid(dash + 3);
            const qsizetype comma = part.indexOf(u',');
            if (comma >= 0)
                part = part.left(comma);
        }
    } else {
        part = s;
    }
    return -leadingNumber(part);
}

std::uint32_t ParseOutlineId(const QString &text)
{
    const QString lower = lowerAscii(text);
    const qsizetype dot = lower.indexOf(u'.');
    if (dot < 0)
        return std::uint32_t(atoiText(lower)) & 0xFFFF;
    // "3.2" gives main 3 and sub 2, packed as 0x00020003. The mask keeps a large main number out
    // of the upper half.
    const std::uint32_t main = std::uint32_t(atoiText(QStringView(lower).left(dot))) & 0xFFFF;
    const std::uint32_t sub = std::uint32_t(atoiText(QStringView(lower).mid(dot + 1)));
    return (sub << 16) | main;
}

int ParseOutlineNumberPart(const QString &text, bool bMain)
{
    // -1 means that the part is missing: ".2" has no main part and "3." no sub part. Without a dot
    // the sub part is 0, so "3" gives 3 and 0.
    if (!ContainsDigit(text))
        return -1;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return bMain ? atoiText(text) : 0;
    const QStringView part = bMain ? QStringView(text).left(dot) : QStringView(text).mid(dot + 1);
    return part.isEmpty() ? -1 : atoiText(part);
}

std::uint32_t PackOutlineId(const QString &text)
{
    // A missing part fills its half with ones, where ParseOutlineId does not mark it: "3." gives
    // 0xFFFF0003, and a text without digits 0xFFFFFFFF.
    return (std::uint32_t(ParseOutlineNumberPart(text, false)) << 16)
        | (std::uint32_t(ParseOutlineNumberPart(text, true)) & 0xFFFF);
}

int ParseNumberAfterKey(const QString &text, const QString &key)
{
    // Only the first place of the key counts, and its digits must follow directly: key "b" in
    // "a5,b12" gives 12, key "a" in "ab3,a7" gives 0. A result of 0 does not tell a missing key
    // from a written 0.
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return 0;
    qsizetype end = at + key.size();
    qsizetype digitsEnd = end;
    while (digitsEnd < text.size() && isDigit(text.at(digitsEnd)))
        ++digitsEnd;
    return digitsEnd == end ? 0 : atoiText(QStringView(text).mid(end, digitsEnd - end));
}

bool HasZivSignature(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(128);
    // A shorter file is padded with zeros, so the three bytes at offset 4 can be read whatever its
    // length.
    head.resize(128, '\0');
    return QByteArray(head.constData() + 4, 3).toUpper() == "ZIV";
}

int GetBookFileKind(const QString &path)
{
    const QString suffix = lowerAscii(GetFileExtension(path, false));
    // The position in this table is the code returned, so the order must stay; the loop below has
    // the table's length written out.
    static const char16_t *const kinds[] = { u"bin", u"cin", u"min", u"tia", u"ein" };
    if (suffix.isEmpty())
        return -1;
    for (int i = 0; i < 5; ++i) {
        if (suffix == QStringView(kinds[i]))
            return i;
    }
    return -1;
}

QString OutlineIdText(std::uint32_t id)
{
    // The reverse of ParseOutlineId: 0x00020003 becomes "3.2". A sub number of 0 is not shown, so
    // "3.0" comes back as "3".
    if (id < 0x10000)
        return QString::number(id & 0xFFFF);
    return QStringLiteral("%1.%2").arg(id & 0xFFFF).arg(id >> 16);
}

QString PageFileTitle(int page)
{
    // Page -3 gives "f03" and page 12 "p012"; longer numbers are not cut, so 1234 gives "p1234".
    // The widening to qint64 lets even the smallest int be negated.
    if (page < 0)
        return QStringLiteral("f%1").arg(qAbs(qint64(page)), 2, 10, QLatin1Char('0'));
    return QStringLiteral("p%1").arg(page, 3, 10, QLatin1Char('0'));
}
