#pragma once

// The outlines of the page pair on screen, one row per outline in ascending
// (main, sub) order. The seven text cells of a row are the whole state of the
// outline while it is edited; every record written to an outline file is
// rebuilt from them.

#include "pageview/outlinerecord.h"
#include "pageview/pagegrid.h"
#include "platform/diskversion.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <array>

class OutlinePrompter;

// A cell's number as the C library's atoi reads it (leading blanks, an
// optional sign, digits; none gives 0), saturating instead of overflowing.
int CellTextToInt(QStringView text);

class COutlineList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        NumberColumn = 0, // "序号": "%d" or "%d.%d"
        AttributeColumn, // "属性"
        VoiceColumn, // "语音"
        GeometryColumn, // "勾勒信息": OutlineGeometryText
        SideColumn, // "位置": "1" left page, "2" right page
        ShowColumn, // "显示与否": "1" drawn, "0" non-display region
        TextColumn, // "文本"
        ColumnCount
    };

    explicit COutlineList(QObject *parent = nullptr);
    ~COutlineList() override;

    // Asks the duplicate-number and replace-file questions and shows write
    // errors. Without a prompter questions are answered No and errors are
    // only returned.
    void setPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // List-control style row and cell operations.
    int GetItemCount() const { return int(m_rows.size()); }
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString &text);
    bool DeleteItem(int row);
    void DeleteAllItems();

    // Inserts one outline in number order (after rows with the same number)
    // and returns its row, or -1 when the author refused a duplicate number.
    int InsertOutline(OutlineKey key, const QString &attribute, const QString &voice,
        const QString &text, const OutlineRecord &record, bool askIfDuplicate);

    // Writes every row as an OutlineRecord into the outline files of the shown
    // pages, in ascending number order: in study mode (0) side 1 rows to the
    // left file and side 2 rows to the right file, in quiz mode (1) all rows to
    // the left file, or to the right one when there is no left path. The grid
    // origin of each record comes from grids[0] (side 1) or grids[1] (side 2).
    // Without hidden an existing file is replaced only after the author agreed.
    // A file another window or program changed since this list last saw it
    // (SeenOutlineFiles) is never replaced unasked: the author keeps this
    // list's outlines (the file is replaced), takes the file's (it is not
    // written, and outlineFilesTaken names it) or cancels (it is not
    // written). The look and the write are one step under the writers' lock,
    // so a change made after the question is not written over either.
    // Records of the file that the program does not show stay where they
    // were (WriteOutlineFileKeeping); a file that exists in another letter
    // case is the one written. True only when every row meant for a file was
    // written to it and every write succeeded; a refused or failed file keeps
    // its old content, and *error says why each such file was not written
    // (in the system's words; the caller tells it).
    bool SaveOutlineFiles(const QString &leftPath, const QString &rightPath, int mode, bool hidden,
        const PageGrid *grids, QString *error = nullptr);

    // What this list last read or wrote of each outline file, for the save to
    // know a file changed by another window or program: the page loader
    // notes each file as it reads it, the save what it wrote. One per window.
    SeenFiles &SeenOutlineFiles() { return m_seenFiles; }

    // The record a row stands for, as SaveOutlineFiles writes it: with the
    // grid origin of its side's grid, or where that grid is not valid (a page
    // shown without its picture), the origin the outline came with.
    OutlineRecord BuildRecord(int row, int mode, const PageGrid *grids) const;

    // The geometry text of column 3 and its parser.
    static QString OutlineGeometryText(const ShapeGeometry &shape);
    static ShapeGeometry ParseShapeText(const QString &text);

    // Parses column 3 into shape, writing only the fields the text holds.
    // False, leaving shape untouched, when the cell is empty.
    bool GetRowShape(int row, ShapeGeometry *shape) const;
    bool SetRowShape(int row, const ShapeGeometry &shape);

    // The first row with that main number and, when sub > 0, that sub number.
    int FindRow(int mainNumber, int subNumber) const;
    OutlineKey GetRowKey(int row) const;
    int GetRowPageSide(int row) const;

    // The undo stack of inserted outlines. It remembers the outlines
    // themselves, not their row numbers, so a delete or a renumbering in
    // between never makes undo remove another outline.
    void PushInsertedRow(int row);
    // Deletes the most recently inserted outline that still exists and returns
    // the row it had; -1 when none is left.
    int UndoLastInsert();
    void ClearInsertedRows();
    bool GetLastInsertedShape(ShapeGeometry *shape) const;
    OutlineKey GetLastInsertedKey() const; // 0xFFFFFFFF when none
    int GetLastInsertedPageSide() const; // 1 when none

    // Groups of consecutive rows of one side with the same number text.
    int CountSideGroups(int side) const;

    // A geometry text parsed: the fields it holds are marked, in the order
    // of the parser's field table.
    struct ParsedShape
    {
        ShapeGeometry shape;
        quint16 fields = 0;
        bool valid = false; // false for an empty text
    };

Q_SIGNALS:
    // The author chose, at a save, what these outline files hold over the
    // list's rows for them: the pages should be shown again from the files.
    void outlineFilesTaken(const QStringList &paths);

private:
    struct Row
    {
        std::array<QString, ColumnCount> cells;
        ParsedShape shape; // of the geometry cell
        quint64 id = 0;
        // The grid origin the outline came with, kept for a side without a
        // grid of its own.
        qint32 gridLeft = 0;
        qint32 gridTop = 0;
    };

    bool isRow(int row) const { return row >= 0 && row < m_rows.size(); }
    int rowOfId(quint64 id) const;
    int lastInsertedRow() const;
    int ask(const QString &text, unsigned type, const QString &caption) const;

    QList<Row> m_rows;
    QList<quint64> m_insertedIds;
    quint64 m_nextId = 1;
    OutlinePrompter *m_prompter = nullptr;
    SeenFiles m_seenFiles;
};
