/*
 * Keeps the playlist rows behind a Qt table model and converts them to and from the .kpl layout.
 * Reading takes the header, the fixed-size index, then the texts by offset, and passes entries
 * through AddPlaylistRow, so loaded entries meet the same playable and duplicate tests as files
 * added from a folder. Writing builds the whole file in memory in PlaylistFileBytes; SavePlaylist
 * hands those bytes to the atomic writer, and MarkStored and IsStored compare them to detect
 * changes. Inserting, removing and clearing rows run between the model's begin and end calls,
 * which keeps attached views in step.
 */
#include "ui/playlist.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "ui/audioplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QtEndian>

#include <cstring>

namespace {

// Longer texts are not paths or titles: reading them would only let a
// damaged file make us allocate without bound.
constexpr qint32 kMaxTextBytes = 32768;

qint32 readInt(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

void putInt(char *p, qint32 value)
{
    qToLittleEndian<qint32>(value, p);
}

// Picks the fields out by fixed offset (0, 4, 36, 40, 44) instead of copying the struct whole, so
// the result does not depend on the host's byte order. The caller must supply all 108 bytes.
PlaylistHeader headerFromBytes(const char *p)
{
    PlaylistHeader h;
    h.nComplete = readInt(p);
    std::memcpy(h.szMagic, p + 4, sizeof h.szMagic);
    h.nVersion = readInt(p + 36);
    h.nCount = readInt(p + 40);
    std::memcpy(h.reserved, p + 44, sizeof h.reserved);
    return h;
}

// The inverse of headerFromBytes; the offsets in both must change together.
QByteArray headerBytes(const PlaylistHeader &h)
{
    QByteArray bytes(int(sizeof(PlaylistHeader)), '\0');
    char *p = bytes.data();
    putInt(p, h.nComplete);
    std::memcpy(p + 4, h.szMagic, sizeof h.szMagic);
    putInt(p + 36, h.nVersion);
    putInt(p + 40, h.nCount);
    std::memcpy(p + 44, h.reserved, sizeof h.reserved);
    return bytes;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The text of an entry when it lies whole inside the file.
bool readText(QFile &file, qint64 fileSize, qint32 offset, qint32 length, QByteArray *out)
{
    // The sum is taken in 64 bits: offset 2147483647 with length 10 compares as 2147483657 instead
    // of wrapping to a negative number that would pass. A length of 0 is accepted and gives an
    // empty text.
    if (offset < 0 || length < 0 || length > kMaxTextBytes || qint64(offset) + length > fileSize)
        return false;
    if (!file.seek(offset))
        return false;
    *out = file.read(length);
    return out->size() == length;
}

} // namespace

void InitPlaylistHeader(PlaylistHeader &header)
{
    // The reset zeroes what the 27 magic bytes leave of the 32-byte field, as well as the reserved
    // area, so equal lists give equal file bytes, which IsStored relies on.
    header = PlaylistHeader();
    std::memcpy(header.szMagic, kPlaylistMagic, sizeof kPlaylistMagic);
    header.nVersion = kPlaylistVersion;
}

bool IsPlaylistHeaderValid(const PlaylistHeader &header)
{
    // The stored text only has to be a beginning of the magic text (an empty
    // one passes), as files of older writers have it.
    const qsizetype n = qstrnlen(header.szMagic, sizeof header.szMagic);
    // The length test comes first so that memcmp stays inside the 26-character constant. "outline"
    // passes with n = 7; a field filled with 32 characters is refused.
    if (n > qsizetype(sizeof kPlaylistMagic) - 1
        || std::memcmp(header.szMagic, kPlaylistMagic, size_t(n)) != 0)
        return false;
    // The bound is exclusive: 0x01000000 is refused, and 0x01000001, the version written here, is
    // the lowest accepted.
    return header.nVersion > 0x01000000;
}

// ---- CPlaylist

CPlaylist::CPlaylist(QObject *parent)
    : QAbstractTableModel(parent)
{ }

int CPlaylist::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CPlaylist::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant CPlaylist::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return GetListCellText(index.row(), index.column());
    if (role == Qt::FontRole && index.row() == m_nHotItem) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return QVariant();
}

QVariant CPlaylist::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TitleColumn:
        return QStringLiteral("歌名");
    case NumberColumn:
        return QStringLiteral("曲目");
    case PathColumn:
        return QStringLiteral("路径");
    default:
        return QVariant();
    }
}

QString CPlaylist::GetListCellText(int row, int column) const
{
    if (row < 0)
        row = 0;
    // Tested after the clamp, so a negative row on an empty list becomes 0 and still gives an
    // empty string.
    if (row >= m_rows.size())
        return QString();
    const Row &r = m_rows.at(row);
    switch (column) {
    case TitleColumn:
        return r.title;
    case NumberColumn:
        return r.number;
    case PathColumn:
        return r.path;
    default:
        return QString();
    }
}

bool CPlaylist::ContainsPath(const QString &path) const
{
    for (const Row &r : m_rows) {
        if (r.path.compare(path, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CPlaylist::AddPlaylistRow(const QString &title, const QString &path)
{
    // Refusals return before beginInsertRows, which must be followed by a real insertion and
    // endInsertRows.
    if (!IsPlayableAudioFile(path) || ContainsPath(path))
        return false;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(Row { title, QString::number(row + 1), path });
    endInsertRows();
    return true;
}

void CPlaylist::MarkStored()
{
    m_stored = PlaylistFileBytes(*this);
}

// False until MarkStored has run once, even for an empty list. The hot item is not part of the
// file bytes, so playing another row does not make the list count as changed.
bool CPlaylist::IsStored() const
{
    return m_stored && *m_stored == PlaylistFileBytes(*this);
}

int CPlaylist::AddPlaylistFolder(const QString &folder, bool recurse)
{
    int added = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // isDir follows links, so a linked folder also lands in this branch and is dropped there,
        // not tried as a file. Among the files, a name like ".mp3" has an empty base name and
        // keeps its full name as title.
        if (entry.isDir()) {
            if (recurse && !entry.isSymLink())
                added += AddPlaylistFolder(entry.filePath(), true);
        } else if (AddPlaylistRow(entry.completeBaseName().isEmpty()
                           ? entry.fileName()
                           : GetFileNameOfPath(entry.fileName(), false),
                       entry.filePath())) {
            ++added;
        }
    }
    return added;
}

bool CPlaylist::DeleteItem(int row)
{
    return removeRows(row, 1);
}

bool CPlaylist::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    // Qt takes the last row inclusively: row 2 with count 3 announces rows 2 to 4.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.remove(row, count);
    endRemoveRows();
    // With rows 2 to 4 removed, hot item 7 moves to 4, hot item 3 becomes -1, and hot item 1
    // stays.
    if (m_nHotItem >= row + count)
        m_nHotItem -= count;
    else if (m_nHotItem >= row)
        m_nHotItem = -1;
    return true;
}

void CPlaylist::DeleteAllItems()
{
    beginResetModel();
    m_rows.clear();
    m_nHotItem = -1;
    endResetModel();
}

void CPlaylist::SetHotItem(int row)
{
    const int old = m_nHotItem;
    m_nHotItem = (row >= 0 && row < m_rows.size()) ? row : -1;
    // Both the row losing the bold font and the one gaining it need repainting; -1 is filtered out
    // by the range test.
    for (int r : { old, m_nHotItem }) {
        if (r >= 0 && r < m_rows.size())
            Q_EMIT dataChanged(index(r, 0), index(r, 2));
    }
}

// ---- the .kpl file

PlaylistRead ReadPlaylist(const QString &path, CPlaylist &list, QString *error)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("没有播放列表文件名"));
        return PlaylistRead::Missing;
    }
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return ExistsOrLink(path) ? PlaylistRead::Unreadable : PlaylistRead::Missing;
    }
    const qint64 size = file.size();
    const QByteArray head = file.read(sizeof(PlaylistHeader));
    if (head.size() < qsizetype(sizeof(PlaylistHeader))) {
        setError(error, QStringLiteral("不是播放列表文件"));
        return PlaylistRead::Unreadable;
    }
    const PlaylistHeader header = headerFromBytes(head.constData());
    if (!IsPlaylistHeaderValid(header)) {
        setError(error, QStringLiteral("不是播放列表文件"));
        return PlaylistRead::Unreadable;
    }
    // Tested before the index is read, so a bare header with count 0 is reported as empty, not as
    // incomplete.
    if (header.nCount <= 0) {
        setError(error, QStringLiteral("播放列表是空的"));
        return PlaylistRead::Empty;
    }
    // The index has its full 520 * 20 = 10400 bytes however few entries are used, so even a
    // one-entry file must reach offset 10508.
    const QByteArray index = file.read(kPlaylistIndexSize);
    if (index.size() < kPlaylistIndexSize) {
        setError(error, QStringLiteral("播放列表文件不完整"));
        return PlaylistRead::Unreadable;
    }
    bool any = false;
    // The count comes from the file; the cap keeps e inside the index buffer.
    const int count = qMin(header.nCount, kPlaylistMaxEntries);
    for (int i = 0; i < count; ++i) {
        const char *e = index.constData() + i * int(sizeof(PlaylistEntry));
        QByteArray title;
        QByteArray pathBytes;
        // An entry with a bad offset or length is skipped alone, and the entries after it still
        // load.
        if (!readText(file, size, readInt(e + 12), readInt(e + 16), &title)
            || !readText(file, size, readInt(e + 4), readInt(e + 8), &pathBytes))
            continue;
        // Set before the row is added: a file whose entries are all listed already still gives
        // Read, though the list does not grow.
        any = true;
        // Files of the Windows program hold backslash paths.
        QString entryPath = cp936::decode(pathBytes);
        entryPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        list.AddPlaylistRow(cp936::decode(title), entryPath);
    }
    if (!any)
        setError(error, QStringLiteral("播放列表中没有可读的文件"));
    return any ? PlaylistRead::Read : PlaylistRead::Empty;
}

bool LoadPlaylist(const QString &path, CPlaylist &list, QString *error)
{
    return ReadPlaylist(path, list, error) == PlaylistRead::Read;
}

QByteArray PlaylistFileBytes(const CPlaylist &list, int *leftOut)
{
    PlaylistHeader header;
    InitPlaylistHeader(header);
    // Unused records stay zero and the index keeps its full length, which fixes where the texts
    // begin.
    QByteArray index(kPlaylistIndexSize, '\0');
    QByteArray texts;
    int stored = 0;
    int skipped = 0;
    const int rows = qMin(list.GetItemCount(), kPlaylistMaxEntries);
    for (int row = 0; row < rows; ++row) {
        const QString title = list.Title(row);
        const QString path = list.Path(row);
        if (!cp936::canEncode(title) || !cp936::canEncode(path)) {
            ++skipped;
            continue;
        }
        const QByteArray pathBytes = cp936::encode(path);
        const QByteArray titleBytes = cp936::encode(title);
        // The title follows its path directly. With a 12-byte path and a 4-byte title, the first
        // entry has its path at 10508 and its title at 10520, and the next path starts at 10524.
        const qint32 offset = qint32(kPlaylistTextsOffset + texts.size());
        // Placed by stored, not row: a left-out row leaves no gap, and the first nCount records
        // are exactly the used ones.
        char *e = index.data() + stored * int(sizeof(PlaylistEntry));
        putInt(e, 1);
        putInt(e + 4, offset);
        putInt(e + 8, qint32(pathBytes.size()));
        putInt(e + 12, offset + qint32(pathBytes.size()));
        putInt(e + 16, qint32(titleBytes.size()));
        texts += pathBytes;
        texts += titleBytes;
        ++stored;
    }
    header.nComplete = 1;
    header.nCount = stored;
    if (leftOut)
        *leftOut = skipped;
    return headerBytes(header) + index + texts;
}

bool SavePlaylist(
    const QString &path, const WriteFolder &root, const CPlaylist &list, QString *error)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("没有播放列表文件名"));
        return false;
    }
    return WriteFileAtomically(path, root, PlaylistFileBytes(list), error);
}
