/*
 * Holds the outlines of the shown pages as a table of text cells and turns them into file records
 * and back. A record enters through InsertOutline, which places it by number; edits go through
 * SetItemText, and SaveOutlineFiles builds records from the cells again, sorts them and writes one
 * or two files. The geometry cell is the master copy of a shape, and each row also caches its
 * parsed form, which must be renewed whenever that cell changes. Undo works on row ids rather than
 * row indexes, so it survives insertions and removals in between. Questions to the author go
 * through ask, which has a fixed answer when no prompter is set.
 */
#include "pageview/outlinelist.h"

#include "base/helpers.h"
#include "base/trtext.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlineprompter.h"
#include "script/scriptlist.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Only these six ASCII characters count; other Unicode spaces end a number.
bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The fields a geometry text can hold, by their bit in ParsedShape::fields.
constexpr qint16 ShapeGeometry::*kShapeFields[] = { &ShapeGeometry::nType, &ShapeGeometry::nX1,
    &ShapeGeometry::nY1, &ShapeGeometry::nX2, &ShapeGeometry::nY2, &ShapeGeometry::nX3,
    &ShapeGeometry::nY3, &ShapeGeometry::nLeft, &ShapeGeometry::nTop, &ShapeGeometry::nRight,
    &ShapeGeometry::nBottom, &ShapeGeometry::nX4, &ShapeGeometry::nY4, &ShapeGeometry::nAngle };

// Besides the value, sets the field's bit, so that a field the text gives as 0 can be told from
// one it lacks. The value is cut to 16 bits: 40000 is stored as -25536.
void setField(COutlineList::ParsedShape *parsed, int field, int value)
{
    parsed->shape.*kShapeFields[field] = qint16(value);
    parsed->fields |= quint16(1u << field);
}

// Notes the fields the text holds; none for an empty text.
COutlineList::ParsedShape ParseShape(const QString &text)
{
    COutlineList::ParsedShape parsed;
    if (text.isEmpty())
        return parsed;
    parsed.valid = true;
    // The type is the single character after the opening bracket, so a text needs the form "[t:"
    // with a one-digit type.
    setField(&parsed, 0, text.size() > 1 ? text[1].unicode() - u'0' : 0);
    QString body = text;
    body.remove(u'[').remove(u']');
    // With the brackets gone, the type digit and its colon are the first two characters.
    body.remove(0, 2);
    // The first field of each group of two numbers; -1: the group is skipped.
    constexpr int kPairs[7] = { 1, 3, -1, 5, 7, 9, 11 };
    QStringList groups;
    SplitString(body, u';', groups);
    // For "[1:10,20;30,40;15;50,60]" group 0 fills nX1 and nY1, group 1 nX2 and nY2, group 2 has
    // no comma and becomes nAngle, and group 3 fills nX3 and nY3. Groups 4 to 6 would be left/top,
    // right/bottom and the fourth point.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // A group without a comma is taken as the angle wherever it stands; if there are several,
        // the last one counts.
        if (!groups[i].contains(u',')) {
            setField(&parsed, 13, CellTextToInt(groups[i]));
            continue;
        }
        // This bound must match the size of kPairs. Later pairs, and a pair standing in the
        // angle's place, are ignored.
        if (i >= 7 || kPairs[i] < 0)
            continue;
        QStringList values;
        SplitString(groups[i], u',', values);
        setField(&parsed, kPairs[i], values.size() > 0 ? CellTextToInt(values[0]) : 0);
        // A pair lacking its second number gets 0 there, and the field still counts as given.
        setField(&parsed, kPairs[i] + 1, values.size() > 1 ? CellTextToInt(values[1]) : 0);
    }
    return parsed;
}

} // namespace

// Reads leading spaces, one optional sign and then digits up to the first other character, so "
// -12abc" gives -12 and a text without digits gives 0. It never fails; values out of range stop at
// the int limits.
int CellTextToInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    // Capping at each digit keeps the 64-bit value from overflowing however long the text is. The
    // cap is one above INT_MAX so that INT_MIN can still be reached after the sign is applied.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), qint64(INT_MAX) + 1);
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

COutlineList::COutlineList(QObject *parent)
    : QAbstractTableModel(parent)
{ }

COutlineList::~COutlineList() = default;

// A valid parent has no children, as the model is a flat table.
int COutlineList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int COutlineList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant COutlineList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isRow(index.row()) || index.column() >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows[index.row()].cells[index.column()];
    return QVariant();
}

// Passes through SetItemText so that an edit in a view also renews the cached shape.
bool COutlineList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    return SetItemText(index.row(), index.column(), value.toString());
}

QVariant COutlineList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const Headers[ColumnCount]
        = { "序号", "属性", "语音", "勾勒信息", "位置", "显示与否", "文本" };
    return Tr(Headers[section]);
}

QString COutlineList::GetItemText(int row, int column) const
{
    if (!isRow(row) || column < 0 || column >= ColumnCount)
        return QString();
    return m_rows[row].cells[column];
}

// Changes one cell of an existing row and tells the views. The row is not moved when its number
// changes, so the list can be out of order until it is saved; SaveOutlineFiles sorts for that
// reason.
bool COutlineList::SetItemText(int row, int column, const QString &text)
{
    if (!isRow(row) || column < 0 || column >= ColumnCount)
        return false;
    m_rows[row].cells[column] = text;
    // GetRowShape reads this cache and not the cell, so without the renewal painting would go on
    // showing the old shape.
    if (column == GeometryColumn)
        m_rows[row].shape = ParseShape(text);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

// Removes the whole range or, if either end lies outside the list, nothing. Ids of removed rows
// stay in m_insertedIds; the undo methods skip ids that no longer have a row.
bool COutlineList::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count <= 0 || !isRow(row) || !isRow(row + count - 1))
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.remove(row, count);
    endRemoveRows();
    return true;
}

bool COutlineList::DeleteItem(int row)
{
    return removeRows(row, 1);
}

// m_nextId is not reset, so rows added later cannot be mistaken for removed ones still noted for
// undo.
void COutlineList::DeleteAllItems()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Returns the new row's index, or -1 when the author declines a duplicate number. The row is not
// noted for undo here; the caller does that with PushInsertedRow.
int COutlineList::InsertOutline(OutlineKey key, const QString &attribute, const QString &voice,
    const QString &text, const OutlineRecord &record, bool askIfDuplicate)
{
    const int mainNumber = key.mainNumber();
    const int subNumber = key.subNumber();
    int position = 0;
    // Searches from the end for the last row whose number is not greater, and inserts after it.
    // With rows 1-1, 1-2 and 2-1, a new 1-2 or 1-3 goes to index 2; if every row is greater it
    // goes to 0. The search relies on ascending rows.
    for (int row = GetItemCount() - 1; row >= 0; --row) {
        const QString &number = m_rows[row].cells[NumberColumn];
        const int rowMain = ParseOutlineNumberPart(number, true);
        const int rowSub = ParseOutlineNumberPart(number, false);
        if (rowMain == mainNumber && rowSub == subNumber) {
            // Without the question, an equal number is simply added after the existing one.
            if (askIfDuplicate
                && ask(Tr("已经存在勾勒序号为：%1-%2的勾勒区,是否继续?")
                           .arg(mainNumber)
                           .arg(subNumber),
                       OutlinePrompter::YesNo | OutlinePrompter::IconInformation, Tr("提示"))
                    != OutlinePrompter::IdYes)
                return -1;
            position = row + 1;
            break;
        }
        if (rowMain < mainNumber || (rowMain == mainNumber && rowSub < subNumber)) {
            position = row + 1;
            break;
        }
    }

    Row row;
    row.id = m_nextId++;
    // No cell shows the grid corner, so the row carries it until BuildRecord needs it.
    row.gridLeft = record.nGridLeft;
    row.gridTop = record.nGridTop;
    row.cells[NumberColumn] = key.text();
    row.cells[AttributeColumn] = attribute;
    row.cells[VoiceColumn] = voice;
    row.cells[GeometryColumn] = OutlineGeometryText(record.geo);
    // Parsed from the text rather than copied from the record, so the cache holds exactly the
    // fields the cell gives.
    row.shape = ParseShape(row.cells[GeometryColumn]);
    // The low byte is shown as a signed number: 255 appears as "-1", and the mask in BuildRecord
    // turns it back into 255.
    row.cells[SideColumn] = QString::number(qint8(record.nSide & 0xFF));
    row.cells[ShowColumn] = (record.bShow & 0xFF) != 0 ? QStringLiteral("1") : QStringLiteral("0");
    row.cells[TextColumn] = text;
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(position, row);
    endInsertRows();
    return position;
}

// The reverse of InsertOutline: rebuilds a record from the cells, so edits made as text take
// effect. A row outside the list gives a default record.
OutlineRecord COutlineList::BuildRecord(int row, int mode, const PageGrid *grids) const
{
    OutlineRecord record;
    if (!isRow(row))
        return record;
    record.nNumber = GetRowKey(row).value;
    record.geo = ParseShapeText(m_rows[row].cells[GeometryColumn]);
    record.nSide = CellTextToInt(m_rows[row].cells[SideColumn]) & 0xFF;
    record.nGridLeft = m_rows[row].gridLeft;
    record.nGridTop = m_rows[row].gridTop;
    // grids, if given, needs an entry for each of the two sides. The current grid's corner
    // replaces the one the row came with; without a valid grid the old corner stays.
    if (grids && (record.nSide == LeftSide || record.nSide == RightSide)
        && grids[record.nSide - 1].bValid) {
        const PixelRect &grid = grids[record.nSide - 1].rcGrid;
        record.nGridLeft = grid.left;
        record.nGridTop = grid.top;
    }
    record.nMode = mode;
    record.bShow = CellTextToInt(m_rows[row].cells[ShowColumn]) & 0xFF;
    return record;
}

// Works in three steps: decide for each file whether it may be written, assign every row to a
// file, then sort and write. A hidden save asks nothing and checks no version. Returns false when
// a row's file was refused, a write failed, or no row of a filled list reached a file, unless the
// author took a file's outlines instead.
bool COutlineList::SaveOutlineFiles(const QString &leftPath, const QString &rightPath, int mode,
    bool hidden, const PageGrid *grids, QString *error)
{
    if (error)
        error->clear();
    // Cut-out mode has no outline files; writing would only empty them.
    if (mode != 0 && mode != 1)
        return false;

    struct Target
    {
        QString path;
        bool wanted = false; // a path was given
        bool accepted = false; // and may be written
        bool taken = false; // the author took the file's outlines over the list's
        std::optional<DiskVersion> expected; // what the file must still hold
        QList<OutlineRecord> records;
    };
    Target targets[2];
    const QString questions[2] = { Tr("文件已经存在，是否替换?"), Tr("文件已存在，是否替换?") };
    // One picture shown on both sides gives one file for both: writing it
    // twice would keep only the second side's outlines.
    const bool onePath = !leftPath.isEmpty() && leftPath == rightPath;
    const QString paths[2] = { leftPath, onePath ? QString() : rightPath };
    for (int i = 0; i < 2; ++i) {
        Target &target = targets[i];
        // A file that exists in another letter case is the one to replace.
        target.path = paths[i].isEmpty() ? QString() : FindFileNoCase(paths[i]);
        target.wanted = !target.path.isEmpty();
        if (!target.wanted)
            continue;
        if (hidden) {
            target.accepted = true;
            continue;
        }
        // The replace question comes at every save and tells nothing of
        // another window's: a file changed since this list read it is asked
        // about as such.
        DiskVersion now;
        if (m_seenFiles.ChangedSinceSeen(target.path, &now)) {
            const int answer = ask(ChangedElsewhereText(target.path)
                    + Tr("。\n是:用本窗口的勾勒信息替换它，另一方的修改将丢失;\n"
                         "否:放弃本窗口对它的修改，重新显示文件中的勾勒信息;\n"
                         "取消:不保存，文件保持原样。"),
                OutlinePrompter::YesNoCancel | OutlinePrompter::IconExclamation, Tr("请先确定"));
            // Cancel sets neither flag, so rows meant for this file later make the save return
            // false.
            target.accepted = answer == OutlinePrompter::IdYes;
            target.taken = answer == OutlinePrompter::IdNo;
            // The version the author was asked about, so a further change made while the question
            // was open is still noticed at writing.
            if (target.accepted)
                target.expected = now;
            continue;
        }
        target.accepted = !QFileInfo::exists(target.path)
            || ask(target.path + questions[i],
                   OutlinePrompter::YesNo | OutlinePrompter::IconInformation, Tr("请先确定"))
                == OutlinePrompter::IdYes;
        if (target.accepted)
            target.expected = m_seenFiles.Seen(target.path);
    }

    // Quiz outlines, and both sides of a shared picture, go to a single file. The left one is used
    // if accepted or taken, or if it was given and the right one was not accepted; otherwise the
    // right. With left refused and right accepted this gives 1.
    int quizTarget = 1;
    if (targets[0].accepted || targets[0].taken || (targets[0].wanted && !targets[1].accepted))
        quizTarget = 0;
    bool allPlaced = true;
    bool anyPlaced = false;
    int previousTarget = -1;
    qint32 previousSide = 0;
    PixelRect previousGrid;
    for (int row = 0; row < GetItemCount(); ++row) {
        OutlineRecord record = BuildRecord(row, mode, grids);
        int target = -1;
        if (record.nSide == LeftSide || record.nSide == RightSide) {
            // Study outlines go by page side: side 1 to the left file, side 2 to the right.
            target = mode == 0 && !onePath ? record.nSide - 1 : quizTarget;
        } else if (previousTarget >= 0) {
            // A side only a damaged file can give: the row stays with the
            // outline before it, and takes its side too. Written as it
            // stands, the record would be one the reader keeps aside, and
            // the next save would write it twice: kept and from this row.
            target = previousTarget;
            record.nSide = previousSide;
            record.nGridLeft = previousGrid.left;
            record.nGridTop = previousGrid.top;
        }
        if (target < 0)
            continue;
        previousTarget = target;
        previousSide = record.nSide;
        previousGrid = { record.nGridLeft, record.nGridTop, 0, 0 };
        // Only a refused file counts against the result. Rows whose side has no path, or whose
        // file's own outlines were taken, are left out without failure.
        if (targets[target].accepted) {
            targets[target].records.append(record);
            anyPlaced = true;
        } else if (targets[target].wanted && !targets[target].taken)
            allPlaced = false;
    }

    bool allWritten = true;
    QStringList taken;
    for (Target &target : targets) {
        if (target.taken)
            taken << target.path;
        // An accepted file is written even when no row belongs to it, so that deleting the last
        // outline also reaches the disk.
        if (!target.accepted)
            continue;
        // Numbers changed in place are not re-sorted in the list; the files
        // always hold ascending numbers.
        std::stable_sort(target.records.begin(), target.records.end(),
            [](const OutlineRecord &a, const OutlineRecord &b) { return a.key() < b.key(); });
        QString why;
        bool written = false;
        if (!hidden) {
            // Over what this window last saw, or over whatever is there
            // when it never read the file (the author said so): never over
            // a file another program put there meanwhile unseen, nor past
            // the wait for another program's lock.
            DiskVersion version;
            switch (WriteOutlineFileIfUnchanged(
                target.path, target.records, target.expected, &version, &why)) {
            case GuardedWrite::Written:
                written = true;
                // Without noting the new version, the next save would take this window's own write
                // for another's change.
                m_seenFiles.Saw(target.path, version);
                break;
            case GuardedWrite::ChangedMeanwhile:
                why = ChangedElsewhereText(target.path)
                    + Tr("，没有保存，文件保持原样。请再保存一次，决定保留哪一方的修改。");
                break;
            case GuardedWrite::Failed:
                break;
            }
        } else {
            written = WriteOutlineFileKeeping(target.path, target.records, &why);
        }
        if (!written) {
            allWritten = false;
            // The caller tells it, once, with what else failed.
            if (error)
                *error += (error->isEmpty() ? QString() : QStringLiteral("\n")) + why;
        }
    }
    // Sent only after the accepted files are written, since a receiver may reload the list that
    // the records came from.
    if (!taken.isEmpty())
        Q_EMIT outlineFilesTaken(taken);
    if (GetItemCount() > 0 && !anyPlaced && taken.isEmpty())
        return false; // nothing of the list reached a file
    return allPlaced && allWritten;
}

// The order of groups must match kPairs in ParseShape: points 1 and 2, the angle, point 3, the
// box, and point 4 for polygon types only.
QString COutlineList::OutlineGeometryText(const ShapeGeometry &shape)
{
    QString text = QStringLiteral("[%1:%2,%3;%4,%5;%6;%7,%8;%9,%10;%11,%12")
                       .arg(shape.nType)
                       .arg(shape.nX1)
                       .arg(shape.nY1)
                       .arg(shape.nX2)
                       .arg(shape.nY2)
                       .arg(shape.nAngle)
                       .arg(shape.nX3)
                       .arg(shape.nY3)
                       .arg(shape.nLeft)
                       .arg(shape.nTop)
                       .arg(shape.nRight)
                       .arg(shape.nBottom);
    if (IsPolygonType(shape.nType))
        text += QStringLiteral(";%1,%2").arg(shape.nX4).arg(shape.nY4);
    return text + u']';
}

// Fields the text does not give keep their default values.
ShapeGeometry COutlineList::ParseShapeText(const QString &text)
{
    return ParseShape(text).shape;
}

// Overwrites only the fields the cell's text gives and leaves the others in *shape alone, so the
// caller must initialise it. False, with *shape untouched, for an empty geometry cell.
bool COutlineList::GetRowShape(int row, ShapeGeometry *shape) const
{
    if (!isRow(row) || !shape || !m_rows[row].shape.valid)
        return false;
    // Parsed when the cell was set: painting asks for every shape at every
    // paint.
    const ParsedShape &parsed = m_rows[row].shape;
    for (int field = 0; field < int(std::size(kShapeFields)); ++field) {
        if (parsed.fields & (1u << field))
            shape->*kShapeFields[field] = parsed.shape.*kShapeFields[field];
    }
    return true;
}

// Goes through the text form, so the fourth point is dropped for types that are not polygons.
bool COutlineList::SetRowShape(int row, const ShapeGeometry &shape)
{
    return SetItemText(row, GeometryColumn, OutlineGeometryText(shape));
}

// Returns the first match from the top. A subNumber of 0 or less matches any: FindRow(3, 0) finds
// the first outline with main number 3.
int COutlineList::FindRow(int mainNumber, int subNumber) const
{
    for (int row = 0; row < GetItemCount(); ++row) {
        const QString &number = m_rows[row].cells[NumberColumn];
        if (ParseOutlineNumberPart(number, true) != mainNumber)
            continue;
        if (subNumber <= 0 || ParseOutlineNumberPart(number, false) == subNumber)
            return row;
    }
    return -1;
}

// Packed from the cell at each call, so a number edited in place counts at once.
OutlineKey COutlineList::GetRowKey(int row) const
{
    return OutlineKey(PackOutlineId(GetItemText(row, NumberColumn)));
}

// A row outside the list gives 0, which is neither side.
int COutlineList::GetRowPageSide(int row) const
{
    return CellTextToInt(GetItemText(row, SideColumn));
}

// Row indexes shift with each insertion or removal above them; ids do not.
int COutlineList::rowOfId(quint64 id) const
{
    for (int row = 0; row < GetItemCount(); ++row) {
        if (m_rows[row].id == id)
            return row;
    }
    return -1;
}

// Call it while the index from InsertOutline is still current, as the id is looked up at once.
void COutlineList::PushInsertedRow(int row)
{
    if (isRow(row))
        m_insertedIds.append(m_rows[row].id);
}

// The newest noted row that still exists; ids of deleted rows are passed over but kept.
int COutlineList::lastInsertedRow() const
{
    for (qsizetype i = m_insertedIds.size() - 1; i >= 0; --i) {
        const int row = rowOfId(m_insertedIds[i]);
        if (row >= 0)
            return row;
    }
    return -1;
}

// Returns the index the removed row had, or -1 when nothing is left to undo. Ids of rows already
// deleted are dropped on the way: with 5, 6 and 7 noted and row 7 gone, this removes row 6.
int COutlineList::UndoLastInsert()
{
    while (!m_insertedIds.isEmpty()) {
        const int row = rowOfId(m_insertedIds.takeLast());
        if (row >= 0) {
            DeleteItem(row);
            return row;
        }
    }
    return -1;
}

// Forgets only what can be undone; the rows stay.
void COutlineList::ClearInsertedRows()
{
    m_insertedIds.clear();
}

bool COutlineList::GetLastInsertedShape(ShapeGeometry *shape) const
{
    const int row = lastInsertedRow();
    return row >= 0 && GetRowShape(row, shape);
}

// 0xFFFFFFFF stands for no inserted row.
OutlineKey COutlineList::GetLastInsertedKey() const
{
    const int row = lastInsertedRow();
    return row >= 0 ? GetRowKey(row) : OutlineKey(0xFFFFFFFF);
}

int COutlineList::GetLastInsertedPageSide() const
{
    const int row = lastInsertedRow();
    return row >= 0 ? GetRowPageSide(row) : 1;
}

// Counts runs of neighbouring rows with the same number text and side. Rows with a side other than
// 1 and 2 count for both sides.
int COutlineList::CountSideGroups(int side) const
{
    QString skippedSide;
    if (side == 1)
        skippedSide = QStringLiteral("2");
    else if (side == 2)
        skippedSide = QStringLiteral("1");
    else
        return 0;
    int groups = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        const auto &cells = m_rows[row].cells;
        if (cells[SideColumn] == skippedSide)
            continue;
        // Compared with the row directly above, even one of the skipped side. For side 1, rows
        // 1-1, 1-1, then 1-2 on side 2, then 1-1 again give 2 groups.
        if (row == 0 || cells[NumberColumn] != m_rows[row - 1].cells[NumberColumn]
            || cells[SideColumn] != m_rows[row - 1].cells[SideColumn])
            ++groups;
    }
    return groups;
}

// Without a prompter every real question is answered No: InsertOutline refuses a duplicate it was
// to ask about, and SaveOutlineFiles does not replace an existing file unless the save is hidden.
int COutlineList::ask(const QString &text, unsigned type, const QString &caption) const
{
    if (!m_prompter)
        return type == OutlinePrompter::Ok ? OutlinePrompter::IdOk : OutlinePrompter::IdNo;
    return m_prompter->showMessage(text, type, caption);
}
