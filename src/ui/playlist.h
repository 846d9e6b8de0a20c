#pragma once

// The playlist of the main frame's player: rows of title, running number and
// path, the path unique ignoring case, and the binary .kpl file they are kept
// in. The list is the model of the playlist pane; nothing else holds the
// playlist.

#include "platform/savefile.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// .kpl header at offset 0, little-endian.
struct PlaylistHeader
{
    qint32 nComplete = 0; // 1 once the file is complete
    char szMagic[32] = {};
    qint32 nVersion = 0;
    qint32 nCount = 0;
    char reserved[64] = {};
};
static_assert(sizeof(PlaylistHeader) == 108);

// One of the 520 index records at offset 108.
struct PlaylistEntry
{
    qint32 bUsed = 0;
    qint32 lPathOffset = 0;
    qint32 lPathLength = 0;
    qint32 lTitleOffset = 0;
    qint32 lTitleLength = 0;
};
static_assert(sizeof(PlaylistEntry) == 20);

inline constexpr int kPlaylistMaxEntries = 520;
inline constexpr int kPlaylistIndexSize = kPlaylistMaxEntries * int(sizeof(PlaylistEntry));
inline constexpr int kPlaylistTextsOffset = int(sizeof(PlaylistHeader)) + kPlaylistIndexSize;
inline constexpr char kPlaylistMagic[] = "outline with playlist 2010";
inline constexpr qint32 kPlaylistVersion = 0x01000001;
// The default playlist in the program folder.
inline constexpr char16_t kDefaultPlaylistName[] = u"我的播放列表.kpl";

void InitPlaylistHeader(PlaylistHeader &header);
bool IsPlaylistHeaderValid(const PlaylistHeader &header);

class CPlaylist : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TitleColumn = 0, NumberColumn = 1, PathColumn = 2 };

    explicit CPlaylist(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    int GetItemCount() const { return int(m_rows.size()); }
    // A negative row reads row 0; "" outside the list.
    QString GetListCellText(int row, int column) const;
    QString Title(int row) const { return GetListCellText(row, TitleColumn); }
    QString Path(int row) const { return GetListCellText(row, PathColumn); }
    bool ContainsPath(const QString &path) const;

    // Appends a row unless the file is not playable or its path is already
    // listed (ignoring case). True when a row was added.
    bool AddPlaylistRow(const QString &title, const QString &path);
    // Adds the files of a folder, titled without extension; sub-folders too
    // when recurse is set (links to folders are not followed, so a link
    // loop cannot run forever). Returns the number of rows added.
    int AddPlaylistFolder(const QString &folder, bool recurse);
    bool DeleteItem(int row);
    void DeleteAllItems();

    // The row being played (the hot item); -1 when none. Follows deletions.
    int HotItem() const { return m_nHotItem; }
    void SetHotItem(int row);

    // The list is as its file was read or written just now. A list that
    // gives the same file bytes as then (IsStored) has nothing to store.
    void MarkStored();
    bool IsStored() const;

private:
    struct Row
    {
        QString title;
        QString number;
        QString path;
    };
    QList<Row> m_rows;
    int m_nHotItem = -1;
    std::optional<QByteArray> m_stored; // the file bytes of the list as last marked
};

enum class PlaylistRead {
    Read, // at least one entry was read whole
    Empty, // a playlist without a readable entry
    Missing, // nothing at the name
    Unreadable, // no file, no right to read it, or no playlist: it must stay as it is
};

// Reads the playlist file and appends its entries (listed paths skipped).
// Anything but a file at path is not even opened; error says why nothing
// was read.
PlaylistRead ReadPlaylist(const QString &path, CPlaylist &list, QString *error = nullptr);
// True when at least one entry could be read whole; a file that cannot be
// read or is not a playlist adds nothing and gives false (error says why).
bool LoadPlaylist(const QString &path, CPlaylist &list, QString *error = nullptr);

// The .kpl bytes of the first 520 rows. Rows whose texts have no code page
// 936 form cannot be kept in the file and are left out (counted in
// *leftOut).
QByteArray PlaylistFileBytes(const CPlaylist &list, int *leftOut = nullptr);
// Writes the file anew, atomically and contained by root (savefile.h:
// what is no file, a read-only file and a link out of root are not
// replaced); false when it cannot be written.
bool SavePlaylist(
    const QString &path, const WriteFolder &root, const CPlaylist &list, QString *error = nullptr);
