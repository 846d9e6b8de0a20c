#include "script/scriptlist.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/cellvaluetext.h"
#include "script/scripttext.h"
#include "script/workbook.h"

#include <QDir>
#include <QFile>
#include <QStringBuilder>

#include <algorithm>

using namespace scripttext;

namespace {

// Progress texts every so many rows: a text per row would flood the
// user-interface thread on a 65,536-row sheet.
constexpr int ProgressEvery = 512;

bool cancelled(const ProgressSink *progress)
{
    return progress && progress->isCancelled();
}

// The text (a format with one number) is made only for the rows told.
void report(ProgressSink *progress, int row, int total, const QString &format, int number)
{
    if (progress && (row % ProgressEvery == 0 || row + 1 == total))
        progress->setText(format.arg(number));
}

QString cancelledText()
{
    return QStringLiteral("已取消");
}

// A path as a shell word: in single quotes, a quote inside closed, escaped
// and opened again.
QString shellWord(const QString &path)
{
    QString quoted = QDir::toNativeSeparators(path);
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool readWorkbookRows(const QString &path, QList<ScriptRow> &rows, QString *error,
    ProgressSink *progress, WarningSink *warnings)
{
    QString reason;
    std::unique_ptr<CWorkbook> book = CWorkbook::Open(path, &reason);
    if (!book) {
        *error = QStringLiteral("无法打开Excel文件: %1").arg(reason);
        return false;
    }
    const int sheetIndex = book->FindSheet(QStringLiteral("script"));
    if (sheetIndex < 0) {
        *error = QStringLiteral("解析脚本%1出现了错误,excel表中的sheet表名称是否为：script")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    CWorkbookSheet sheet;
    if (!book->LoadSheet(sheetIndex, sheet, &reason)) {
        // The sheet's reason names the part, not the workbook.
        *error
            = QStringLiteral("无法读取Excel文件%1:%2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    // Cells the sheet holds but that could not be read become empty rows'
    // cells; the author hears of them.
    if (const QString unread = sheet.UnreadText(); !unread.isEmpty() && warnings)
        warnings->warn(unread);
    const int total = sheet.GetRowCount();
    rows.reserve(total);
    for (int r = 0; r < total; ++r) {
        if (cancelled(progress)) {
            *error = cancelledText();
            return false;
        }
        report(progress, r, total, QStringLiteral("解析第%1列"), r + 1);
        ScriptRow row;
        // Every column keeps its value by one rule, so a number in column
        // E reads as the same text as one in column A.
        for (int c = 0; c < SCRIPT_COL_LINE; ++c)
            row.cells[size_t(c)] = WorkbookValueText(sheet.Value(r, c));
        row.cells[SCRIPT_COL_LINE] = ScriptRowLabel(r);
        rows.append(std::move(row));
    }
    return true;
}

bool readTextRows(const QString &path, QList<ScriptRow> &rows, QString *error,
    ProgressSink *progress, WarningSink *warnings)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // What stands there (a named pipe, a folder) or the system's reason,
        // in the words the workbook reader gives.
        *error = QStringLiteral("无法打开文件%1:%2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    if (const QString refused = ScriptEncodingRefusal(path, data); !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // Every line gives a row, an empty one too; text after the last line
    // end is a line of its own.
    const int total = CountScriptLines(data);
    rows.reserve(total);
    int i = 0;
    ForEachScriptLine(data, [&](qsizetype start, qsizetype lineEnd) {
        if (cancelled(progress))
            return false;
        report(progress, i, total, QStringLiteral("正在处理第%1行"), i + 1);
        ScriptRow row;
        int column = 0;
        qsizetype cellStart = start;
        // Fields past column 7 are not the script's.
        for (qsizetype p = start; p <= lineEnd && column < SCRIPT_COL_LINE; ++p) {
            if (p == lineEnd || data.at(p) == '\t') {
                QString &cell = row.cells[size_t(column)];
                cell = cp936::decode(data.constData() + cellStart, p - cellStart);
                if (warnings) {
                    if (const QString unreadable = UnreadableBytesWarning(i, column, cell);
                        !unreadable.isEmpty())
                        warnings->warn(unreadable);
                }
                ++column;
                cellStart = p + 1;
            }
        }
        row.cells[SCRIPT_COL_LINE] = ScriptRowLabel(i++);
        rows.append(std::move(row));
        return true;
    });
    if (cancelled(progress)) {
        *error = cancelledText();
        return false;
    }
    return true;
}

} // namespace

QString ScriptRowLabel(int row)
{
    // Made for every row of a script: plain concatenation, no formatting.
    return u"第" % QString::number(row) % u"行";
}

namespace {

// Where a byte of a script stands as an editor shows it: its line (ended as
// ForEachScriptLine ends lines) and its cell (between TABs), both from 1.
struct TextPlace
{
    int line = 1;
    int column = 1;
    bool operator==(const TextPlace &) const = default;
};

TextPlace textPlace(QByteArrayView data, qsizetype offset)
{
    TextPlace place;
    for (qsizetype i = 0; i < offset; ++i) {
        const char c = data[i];
        if (c == '\n' || (c == '\r' && (i + 1 == data.size() || data[i + 1] != '\n'))) {
            ++place.line;
            place.column = 1;
        } else if (c == '\t') {
            ++place.column;
        }
    }
    return place;
}

// "第2行第3列有1处", or "第2行第3列等4处" where the places lie in more
// than one cell.
QString placesText(QByteArrayView data, const QList<qsizetype> &offsets)
{
    const TextPlace first = textPlace(data, offsets.first());
    const bool oneCell = textPlace(data, offsets.last()) == first;
    return QStringLiteral("第%1行第%2列%3%4处")
        .arg(first.line)
        .arg(first.column)
        .arg(oneCell ? QStringLiteral("有") : QStringLiteral("等"))
        .arg(offsets.size());
}

// Whether UTF-8 text, its mark left out, holds what a script of the kind
// holds once converted: data of a point-read script, any cell of a
// tutoring script. Cells are cut where converted ones are, at TABs and
// line ends, and section keywords are ASCII, so the bytes tell.
bool utf8HoldsData(QByteArrayView data, ScriptKind kind)
{
    const QByteArray text = (cp936::startsWithUtf8Mark(data) ? data.sliced(3) : data).toByteArray();
    QList<ScriptRow> rows;
    ForEachScriptLine(text, [&](qsizetype start, qsizetype lineEnd) {
        ScriptRow row;
        const QList<QByteArray> cells = text.mid(start, lineEnd - start).split('\t');
        for (int column = 0; column < SCRIPT_COL_LINE && column < cells.size(); ++column)
            row.cells[size_t(column)] = QString::fromUtf8(cells.at(column));
        rows.append(std::move(row));
        return true;
    });
    if (kind == ScriptKind::PointRead)
        return ScriptRowsHoldData(rows);
    return std::any_of(rows.cbegin(), rows.cend(), [](const ScriptRow &row) {
        return std::any_of(row.cells.cbegin(), row.cells.cbegin() + SCRIPT_COL_LINE,
            [](const QString &cell) { return !cell.trimmed().isEmpty(); });
    });
}

} // namespace

QString ScriptEncodingRefusal(
    const QString &path, QByteArrayView data, ScriptKind kind, bool writtenAsGbk)
{
    const QString what
        = kind == ScriptKind::Tutoring ? QStringLiteral("教辅脚本") : QStringLiteral("点读脚本");
    const QString named = what + QDir::toNativeSeparators(path);
    const bool marked16 = cp936::startsWithUtf16Mark(data);
    const cp936::Utf16Order bare16 = cp936::unmarkedUtf16(data);
    const bool utf16 = marked16 || bare16 != cp936::Utf16Order::None;
    if (!utf16 && data.contains('\0')) {
        // Where the zero stands: one in a text may be a slip of a tool, and
        // is found there.
        QList<qsizetype> zeros;
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (data[i] == '\0')
                zeros << i;
        }
        return QStringLiteral("%1中有零字节(%2)，不是文本文件，没有读取。%3须为GBK编码的文本。")
            .arg(named, placesText(data, zeros), what);
    }
    const bool utf8 = !utf16 && !writtenAsGbk && cp936::isUtf8Text(data);
    if (!utf16 && !utf8)
        return QString();
    // Converted, a UTF-8 file without data (its mark alone, say) makes a
    // script without data: that is what it is told as.
    if (utf8 && !utf8HoldsData(data, kind))
        return ScriptNoDataText(path);
    // iconv takes the UTF-8 byte-order mark for a character GBK lacks and
    // stops: the mark is left out before it; a UTF-16 mark tells it the
    // byte order and is dropped, and without one the order is named. The
    // file keeps its name only once the whole of it has been converted; a
    // stop on a character GBK lacks leaves the file as it was and no
    // half-converted copy beside it.
    const QString file = shellWord(path);
    const QString converted = shellWord(path + QStringLiteral(".gbk"));
    const QString form = utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8");
    QString from = form;
    QString order;
    if (bare16 == cp936::Utf16Order::LittleEndian) {
        from = QStringLiteral("UTF-16LE");
        order = QStringLiteral("(低字节在前，没有字节顺序标记)");
    } else if (bare16 == cp936::Utf16Order::BigEndian) {
        from = QStringLiteral("UTF-16BE");
        order = QStringLiteral("(高字节在前，没有字节顺序标记)");
    }
    const QString source = cp936::startsWithUtf8Mark(data)
        ? QStringLiteral("tail -c +4 %1 | iconv -f UTF-8 -t GBK").arg(file)
        : QStringLiteral("iconv -f %1 -t GBK %2").arg(from, file);
    // Bytes that break the UTF-8 (a character of another encoding pasted
    // in) stop iconv too: where they are is said, to be mended first.
    const QList<qsizetype> broken = utf8 ? cp936::brokenUtf8Places(data) : QList<qsizetype>();
    const QString damage = broken.isEmpty()
        ? QString()
        : QStringLiteral("%1字节不是UTF-8编码的字符，须先改正；").arg(placesText(data, broken));
    return QStringLiteral("%1是%2编码的文本%3，而%4须为GBK编码，没有读取。%5"
                          "其中GBK没有的字符(如表情符号)须先改掉，再用GBK编码另存它，或在终端中转换"
                          "(遇到GBK没有的字符%6时转换停下，文件不变): "
                          "%7 > %8 && mv %8 %9 || { rm -f %8; false; }")
        .arg(named, form, order, what, damage,
            broken.isEmpty() ? QString() : QStringLiteral("或不是UTF-8的字节"), source, converted,
            file);
}

bool IsWorkbookPath(const QString &path)
{
    const QString extension = GetFileExtension(path, false);
    return equalsNoCase(extension, u"xls") || equalsNoCase(extension, u"xlsx");
}

bool ReadScriptRows(const QString &path, QList<ScriptRow> &rows, QString *error,
    ProgressSink *progress, WarningSink *warnings)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    rows.clear();
    if (path.isEmpty())
        return false;
    const bool ok = IsWorkbookPath(path) ? readWorkbookRows(path, rows, error, progress, warnings)
                                         : readTextRows(path, rows, error, progress, warnings);
    if (!ok)
        rows.clear();
    return ok;
}

bool LoadScript(CScriptList &list, const QString &path, QString *error, ProgressSink *progress,
    WarningSink *warnings)
{
    QList<ScriptRow> rows;
    const bool ok = ReadScriptRows(path, rows, error, progress, warnings);
    // The list is what a book is made from: its cells read as opening a
    // project reads them, whatever kind of file they came from.
    for (ScriptRow &row : rows)
        CleanScriptRow(row);
    list.SetRows(rows);
    return ok;
}

namespace {

// The line of AppendScriptLine, built in line, which is kept between the
// rows of a whole file so that its memory is not made anew for every row.
void appendLine(QByteArray &out, QString &line, std::span<const QString> cells, int row,
    WarningSink *warnings, qsizetype byteLimit)
{
    line.clear();
    for (size_t column = 0; column < cells.size(); ++column) {
        const qsizetype cellStart = line.size();
        line += cells[column];
        bool replaced = false;
        for (qsizetype p = cellStart; p < line.size(); ++p) {
            const QChar c = line.at(p);
            if (c == u'\t' || c == u'\r' || c == u'\n') {
                line[p] = u' ';
                replaced = true;
            }
        }
        if (replaced && warnings)
            warnings->warn(QStringLiteral("脚本第%1行第%2列的制表符或换行已换成空格")
                               .arg(row + 1)
                               .arg(column + 1));
        line += u'\t';
    }
    QByteArray bytes = cp936::encode(line);
    if (warnings && bytes.count('?') != line.count(u'?'))
        warnings->warn(QStringLiteral("脚本第%1行有GBK编码以外的字符，已写为?").arg(row + 1));
    if (byteLimit > 0) {
        // A TAB is never part of a double-byte character: the line's bytes
        // part at TABs into its cells.
        QByteArray cut;
        qsizetype start = 0;
        for (size_t column = 0; column < cells.size(); ++column) {
            const qsizetype end = bytes.indexOf('\t', start);
            const QByteArray cell = bytes.mid(start, end - start);
            if (cell.size() > byteLimit && warnings)
                warnings->warn(QStringLiteral("脚本第%1行第%2列超过%3字节，已截断")
                                   .arg(row + 1)
                                   .arg(column + 1)
                                   .arg(byteLimit));
            cut += cp936::truncateBytes(cell, byteLimit);
            cut += '\t';
            start = end + 1;
        }
        bytes = cut;
    }
    out += bytes;
    out += "\r\n";
}

} // namespace

void AppendScriptLine(QByteArray &out, std::span<const QString> cells, int row,
    WarningSink *warnings, qsizetype byteLimit)
{
    QString line;
    appendLine(out, line, cells, row, warnings, byteLimit);
}

QByteArray ScriptFileBytes(
    const QList<ScriptRow> &rows, WarningSink *warnings, ProgressSink *progress)
{
    QByteArray out;
    QString line;
    const int total = int(rows.size());
    for (int i = 0; i < total; ++i) {
        report(progress, i, total, QStringLiteral("保存第%1行"), i);
        const ScriptRow &row = rows.at(i);
        appendLine(out, line, std::span<const QString>(row.cells.data(), size_t(SCRIPT_COL_LINE)),
            i, warnings, 0);
    }
    return out;
}

bool SaveScript(const QList<ScriptRow> &rows, const QString &path, QString *error,
    ProgressSink *progress, WarningSink *warnings)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    if (rows.isEmpty()) {
        *error = QStringLiteral("没有数据，请先解析脚本!");
        return false;
    }
    if (IsWorkbookPath(path)) {
        *error = QStringLiteral("不能写入Excel文件，请另存为.script文件: %1").arg(path);
        return false;
    }
    const QByteArray bytes = ScriptFileBytes(rows, warnings, progress);
    if (cancelled(progress)) {
        *error = cancelledText();
        return false;
    }
    QString reason;
    if (!WriteFileAtomically(path, WriteRoot(), bytes, &reason)) {
        // The write path's reason names the file.
        *error = QStringLiteral("写入文件失败! %1").arg(reason);
        return false;
    }
    return true;
}

bool SaveScript(const CScriptList &list, const QString &path, QString *error,
    ProgressSink *progress, WarningSink *warnings)
{
    return SaveScript(list.Rows(), path, error, progress, warnings);
}
