/*
 * Reads compound files, which hold a tree of directories and streams inside one file, in three
 * layers. CBlockFile delivers fixed-size blocks, the two Parse functions decode the header and
 * directory records, and CCompoundFile follows sector chains through the allocation tables to
 * collect a stream's bytes. Open must succeed first: it loads the tables and the directory tree,
 * on which path lookups and stream reads then depend. Numbers from the file are checked against
 * its real size or the table sizes before they are used as positions, and failures leave their
 * reason in m_error.
 */
#include "script/compoundfile.h"

#include "script/bytefields.h"

#include <algorithm>
#include <cstring>

namespace {

const quint8 kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };

// Empty parts are dropped, so "\A\\B" gives A and B. A leading backslash leaves no trace in the
// result; callers test for it themselves.
QStringList SplitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

} // namespace

// ---------------------------------------------------------------------------
// CBlockFile

bool CBlockFile::Open(const QString &path)
{
    Close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_fileSize = m_file.size();
    // The header must be read before the real sector size is known, so blocks start at 512 bytes
    // and the owner sets the size again later.
    SetBlockSize(512);
    return true;
}

bool CBlockFile::ReadBlock(quint64 number, char *buffer)
{
    return ReadBlocks(number, 1, buffer);
}

// Reads count blocks in one call; buffer must have room for all of them. The range test subtracts
// instead of adding, so a huge count cannot wrap around, and number is known to be below
// m_blockCount by then.
bool CBlockFile::ReadBlocks(quint64 number, quint64 count, char *buffer)
{
    if (!m_file.isOpen() || count == 0 || number >= m_blockCount
        || count > m_blockCount - number)
        return false;
    const qint64 offset = qint64(number * m_blockSize);
    const qint64 length = qint64(count * m_blockSize);
    if (!m_file.seek(offset))
        return false;
    // The last block may be cut short by the end of the file, and its missing part is filled with
    // zeros. With 1300 bytes and 512-byte blocks, block 2 starts at 1024, gets 276 bytes from the
    // file and 236 zeros.
    const qint64 wanted = std::min<qint64>(length, m_fileSize - offset);
    if (m_file.read(buffer, wanted) != wanted)
        return false;
    std::memset(buffer + wanted, 0, size_t(length - wanted));
    return true;
}

void CBlockFile::Close()
{
    m_file.close();
    m_fileSize = 0;
    m_blockSize = 512;
    m_blockCount = 0;
}

void CBlockFile::SetBlockSize(quint32 size)
{
    m_blockSize = size;
    // Rounds up so that a partial last block counts: 1300 bytes make 3 blocks of 512.
    m_blockCount = quint64(m_fileSize + size - 1) / size;
}

// ---------------------------------------------------------------------------
// Records

CompoundHeader CompoundHeader::Parse(const char *p)
{
    // Reads 512 bytes from p, the last being the 109 numbers from offset 76 (76 + 4 * 109 = 512).
    // Fields are taken by offset, so neither struct padding nor the machine's byte order matters.
    // Nothing is validated here.
    CompoundHeader h {};
    std::memcpy(h.signature, p, 8);
    std::memcpy(h.classId, p + 8, 16);
    h.minorVersion = u16At(p + 24);
    h.majorVersion = u16At(p + 26);
    h.byteOrder = u16At(p + 28);
    h.sectorShift = u16At(p + 30);
    h.miniSectorShift = u16At(p + 32);
    std::memcpy(h.reserved, p + 34, 6);
    h.directorySectorCount = u32At(p + 40);
    h.fatSectorCount = u32At(p + 44);
    h.firstDirectorySector = u32At(p + 48);
    h.transactionSignature = u32At(p + 52);
    h.miniStreamCutoff = u32At(p + 56);
    h.firstMiniFatSector = u32At(p + 60);
    h.miniFatSectorCount = u32At(p + 64);
    h.firstDifatSector = u32At(p + 68);
    h.difatSectorCount = u32At(p + 72);
    for (int i = 0; i < 109; ++i)
        h.difat[i] = u32At(p + 76 + 4 * i);
    return h;
}

DirectoryEntry DirectoryEntry::Parse(const char *p)
{
    // The caller must provide a whole record; fields are read up to offset 124.
    DirectoryEntry e;
    e.nameSize = u16At(p + 64);
    // The name is zero-terminated within its 32 units whatever the stored size
    // says; a size that lies is not allowed to reach past the field.
    int units = 0;
    while (units < 32 && u16At(p + 2 * units) != 0)
        ++units;
    e.name.resize(units);
    for (int i = 0; i < units; ++i)
        e.name[i] = QChar(u16At(p + 2 * i));
    e.type = quint8(p[66]);
    e.colour = quint8(p[67]);
    e.leftSibling = u32At(p + 68);
    e.rightSibling = u32At(p + 72);
    e.child = u32At(p + 76);
    e.startSector = u32At(p + 116);
    e.size = u32At(p + 120);
    return e;
}

// ---------------------------------------------------------------------------
// CCompoundFile

bool CCompoundFile::Fail(const QString &message)
{
    // Returning false lets callers record the reason and leave in one statement.
    m_error = message;
    return false;
}

bool CCompoundFile::Open(const QString &path)
{
    Close();
    m_error.clear();
    if (OpenTables(path))
        return true;
    // A file that failed half-way is closed: tables half built from a damaged
    // file are of no use to anybody.
    const QString error = m_error;
    Close();
    m_error = error;
    return false;
}

// Does the work of Open and may stop at any point with some members already filled; Open then
// clears them.
bool CCompoundFile::OpenTables(const QString &path)
{
    if (!m_file.Open(path))
        return Fail(QStringLiteral("无法打开文件:%1").arg(m_file.ErrorString()));
    char block[512];
    // ReadBlock pads a short file with zeros and still succeeds, so the size needs a test of its
    // own.
    if (!m_file.ReadBlock(0, block) || m_file.FileSize() < 512)
        return Fail(QStringLiteral("文件太短，不是复合文档"));
    m_header = CompoundHeader::Parse(block);
    if (std::memcmp(m_header.signature, kSignature, 8) != 0)
        return Fail(QStringLiteral("文件不是复合文档(文件标识不对)"));
    // Tested before the shifts below, because shifting by an unchecked number could exceed the
    // width of the type. What passes is 512 or 4096 bytes for sectors and 64 for mini sectors.
    if ((m_header.sectorShift != 9 && m_header.sectorShift != 12) || m_header.miniSectorShift != 6)
        return Fail(QStringLiteral("复合文档头中的扇区大小不受支持"));
    m_sectorSize = 1u << m_header.sectorShift;
    m_miniSectorSize = 1u << m_header.miniSectorShift;
    m_file.SetBlockSize(m_sectorSize);
    // The order matters: the mini FAT and the directory are both chains that are followed through
    // m_fat.
    return BuildFat() && BuildMiniFat() && LoadDirectory();
}

// Also used before each Open, so one object can read several files in turn. m_current points into
// the tree owned by m_root and has to be dropped with it. The error text is left alone.
void CCompoundFile::Close()
{
    m_fat.clear();
    m_miniFat.clear();
    m_entries.clear();
    m_current = nullptr;
    m_root.reset();
    m_miniStream.clear();
    m_miniStreamLoaded = false;
    m_file.Close();
}

bool CCompoundFile::ReadSector(quint32 sector, char *buffer)
{
    // Sector n is block n + 1; the header takes block 0.
    if (quint64(sector) + 1 >= m_file.BlockCount()
        || !m_file.ReadBlock(quint64(sector) + 1, buffer))
        return Fail(QStringLiteral("扇区%1超出文件").arg(sector));
    return true;
}

bool CCompoundFile::ReadSectors(quint32 first, quint32 count, char *buffer)
{
    // The last sector wanted, first + count - 1, is block first + count, which must exist. With 10
    // blocks the sectors are 0 to 8: two sectors from 7 pass, three do not. The 64-bit sum keeps
    // large sector numbers from wrapping.
    if (quint64(first) + count >= m_file.BlockCount()
        || !m_file.ReadBlocks(quint64(first) + 1, count, buffer))
        return Fail(QStringLiteral("扇区%1超出文件").arg(quint64(first) + count - 1));
    return true;
}

// Loads the FAT, the table that gives for each sector the next one in its chain. It first collects
// the places of the FAT sectors, then copies their contents one after another into m_fat.
bool CCompoundFile::BuildFat()
{
    const quint32 perSector = m_sectorSize / 4;
    const quint64 sectorsInFile = m_file.BlockCount() > 0 ? m_file.BlockCount() - 1 : 0;
    // Checked before memory is reserved, so a false count in the header cannot ask for more
    // sectors than the file has.
    if (m_header.fatSectorCount > sectorsInFile)
        return Fail(QStringLiteral("文件头中有%1个分配表扇区，而文件只有%2个扇区")
                        .arg(m_header.fatSectorCount)
                        .arg(sectorsInFile));

    // Where the FAT sectors lie: 109 numbers in the header, the rest in the
    // DIFAT chain (perSector - 1 numbers and the next DIFAT sector each).
    std::vector<quint32> fatSectors;
    fatSectors.reserve(m_header.fatSectorCount);
    for (quint32 i = 0; i < 109 && fatSectors.size() < m_header.fatSectorCount; ++i)
        fatSectors.push_back(m_header.difat[i]);
    std::vector<char> buffer(m_sectorSize);
    quint32 difat = m_header.firstDifatSector;
    quint64 difatRead = 0;
    while (fatSectors.size() < m_header.fatSectorCount) {
        // The chain must stay inside the file and within the number of sectors the header
        // promises; counting the sectors read also ends a chain that runs in a circle.
        if (difat >= sectorsInFile || difatRead >= sectorsInFile
            || difatRead >= m_header.difatSectorCount)
            return Fail(QStringLiteral("分配表位置链(DIFAT)已损坏"));
        if (!ReadSector(difat, buffer.data()))
            return false;
        ++difatRead;
        for (quint32 i = 0; i + 1 < perSector && fatSectors.size() < m_header.fatSectorCount; ++i)
            fatSectors.push_back(u32At(buffer.data() + 4 * i));
        difat = u32At(buffer.data() + 4 * (perSector - 1));
    }

    // The order of fatSectors decides which sectors a FAT sector describes. With 512-byte sectors
    // each holds 128 entries, so the entry of sector 300 is number 44 in the FAT sector with k =
    // 2.
    m_fat.assign(size_t(fatSectors.size()) * perSector, kFreeSector);
    for (size_t k = 0; k < fatSectors.size(); ++k) {
        if (fatSectors[k] >= sectorsInFile)
            return Fail(QStringLiteral("分配表扇区%1超出文件")
                            .arg(fatSectors[k]));
        if (!ReadSector(fatSectors[k], buffer.data()))
            return false;
        for (quint32 i = 0; i < perSector; ++i)
            m_fat[k * perSector + i] = u32At(buffer.data() + 4 * i);
    }
    return true;
}

bool CCompoundFile::BuildMiniFat()
{
    // A file without small streams needs no mini FAT, so this is success with an empty table.
    if (m_header.miniFatSectorCount == 0 || m_header.firstMiniFatSector == kEndOfChain)
        return true;
    std::vector<quint32> chain;
    if (!FollowChain(m_fat, m_header.firstMiniFatSector, m_header.miniFatSectorCount, chain,
            "小分配表"))
        return false;
    const quint32 perSector = m_sectorSize / 4;
    std::vector<char> buffer(m_sectorSize);
    // Sized by the sectors the chain really gave, which can be fewer than the header's count if
    // the chain ends early.
    m_miniFat.assign(chain.size() * perSector, kFreeSector);
    for (size_t k = 0; k < chain.size(); ++k) {
        if (!ReadSector(chain[k], buffer.data()))
            return false;
        for (quint32 i = 0; i < perSector; ++i)
            m_miniFat[k * perSector + i] = u32At(buffer.data() + 4 * i);
    }
    return true;
}

// Collects the sector numbers of a chain, up to needed of them. Starting at 5 with table[5] = 6
// and table[6] = 9, needed = 2 gives 5 and 6. A chain that ends early still returns true, so a
// caller that needs the full length must compare chain.size() itself. The what text only names the
// chain in error messages.
bool CCompoundFile::FollowChain(const std::vector<quint32> &table, quint32 start, quint64 needed,
    std::vector<quint32> &chain, const char *what)
{
    chain.clear();
    std::vector<bool> visited(table.size(), false);
    quint32 sector = start;
    while (sector != kEndOfChain && chain.size() < needed) {
        if (sector >= table.size())
            return Fail(QStringLiteral("%1的扇区链指向表外").arg(QString::fromUtf8(what)));
        // Without this mark a circular chain would be taken as valid data until needed was
        // reached.
        if (visited[sector])
            return Fail(
                QStringLiteral("%1的扇区链出现循环").arg(QString::fromUtf8(what)));
        visited[sector] = true;
        chain.push_back(sector);
        sector = table[sector];
    }
    return true;
}

bool CCompoundFile::ReadBigStream(quint32 start, quint64 size, QByteArray &bytes)
{
    // Rounded up to whole sectors: 1000 bytes need 2 sectors of 512. A size of 0 needs none, and
    // start is then never looked at.
    const quint64 needed = (quint64(size) + m_sectorSize - 1) / m_sectorSize;
    std::vector<quint32> chain;
    if (!FollowChain(m_fat, start, needed, chain, "数据流"))
        return false;
    // Compared before the buffer is allocated, so a false size in the directory cannot claim
    // memory beyond what the chain covers.
    if (chain.size() < needed)
        return Fail(QStringLiteral("%1字节的数据流只有%2个扇区")
                        .arg(size)
                        .arg(chain.size()));
    // Whole sectors are read, so the buffer is larger than the stream until it is truncated at the
    // end.
    bytes = QByteArray(qsizetype(chain.size()) * m_sectorSize, Qt::Uninitialized);
    // Sectors that follow each other in the file are read in one go: a
    // workbook of many megabytes is mostly one run.
    for (size_t k = 0; k < chain.size();) {
        size_t run = 1;
        // For the chain 5, 6, 7, 20 the first run is 3 sectors and the second is 1.
        while (k + run < chain.size() && chain[k + run] == chain[k] + run)
            ++run;
        if (!ReadSectors(chain[k], quint32(run), bytes.data() + k * m_sectorSize))
            return false;
        k += run;
    }
    bytes.truncate(size);
    return true;
}

bool CCompoundFile::ReadMiniStream(quint32 start, quint32 size, QByteArray &bytes)
{
    // Small streams lie in 64-byte pieces inside one big stream that belongs to the root entry. It
    // is read at the first need and kept until Close, so later small streams cost no file access.
    if (!m_miniStreamLoaded) {
        const DirectoryEntry &root = m_entries.front();
        if (!ReadBigStream(root.startSector, root.size, m_miniStream))
            return false;
        m_miniStreamLoaded = true;
    }
    const quint64 needed = (quint64(size) + m_miniSectorSize - 1) / m_miniSectorSize;
    std::vector<quint32> chain;
    if (!FollowChain(m_miniFat, start, needed, chain, "小数据流"))
        return false;
    if (chain.size() < needed)
        return Fail(QStringLiteral("%1字节的小数据流只有%2个小扇区")
                        .arg(size)
                        .arg(chain.size()));
    bytes = QByteArray(qsizetype(chain.size()) * m_miniSectorSize, Qt::Uninitialized);
    for (size_t k = 0; k < chain.size(); ++k) {
        const quint64 offset = quint64(chain[k]) * m_miniSectorSize;
        // The chain was checked against the mini FAT only, which may describe more mini sectors
        // than the root's stream holds. Mini sector 3 takes bytes 192 to 255 and needs a stream of
        // at least 256.
        if (offset + m_miniSectorSize > quint64(m_miniStream.size()))
            return Fail(
                QStringLiteral("小扇区%1超出小数据流").arg(chain[k]));
        std::memcpy(bytes.data() + k * m_miniSectorSize, m_miniStream.constData() + offset,
            m_miniSectorSize);
    }
    bytes.truncate(size);
    return true;
}

bool CCompoundFile::LoadDirectory()
{
    QByteArray directory;
    std::vector<quint32> chain;
    // The directory's length is found by walking its chain to the end. The limit is one more than
    // the table has entries, which no chain reaches without a repeat, so the walk stops at the end
    // mark or with an error.
    if (!FollowChain(m_fat, m_header.firstDirectorySector, m_fat.size() + 1, chain, "目录"))
        return false;
    if (chain.empty())
        return Fail(QStringLiteral("复合文档没有目录"));
    if (!ReadBigStream(
            m_header.firstDirectorySector, quint64(chain.size()) * m_sectorSize, directory))
        return false;

    const qsizetype count = directory.size() / DirectoryEntry::kSize;
    m_entries.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        m_entries.push_back(
            DirectoryEntry::Parse(directory.constData() + i * DirectoryEntry::kSize));

    m_root = std::make_unique<DirectoryNode>();
    m_root->entryNumber = 0;
    m_current = m_root.get();

    // The siblings of an entry are its parent's children, linked as a binary
    // tree. Walk it with an explicit stack: a hostile file may chain thousands
    // of entries, and an entry met twice means the links form a cycle.
    std::vector<bool> placed(m_entries.size(), false);
    // The root is placed from the start, so a link leading back to it is reported as a cycle.
    placed[0] = true;
    struct Pending
    {
        quint32 entry;
        DirectoryNode *parent;
    };
    std::vector<Pending> pending;
    if (m_entries[0].child != kNoEntry)
        pending.push_back({ m_entries[0].child, m_root.get() });
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        if (item.entry >= m_entries.size())
            return Fail(QStringLiteral("目录链接指向第%1项，而目录只有%2项")
                            .arg(item.entry)
                            .arg(m_entries.size()));
        if (placed[item.entry])
            return Fail(
                QStringLiteral("目录链接在第%1项形成循环").arg(item.entry));
        placed[item.entry] = true;
        const DirectoryEntry &entry = m_entries[item.entry];
        // A free entry gets no node, and its links are not followed either.
        if (entry.IsFree())
            continue;
        auto node = std::make_unique<DirectoryNode>();
        node->parent = item.parent;
        node->entryNumber = item.entry;
        // Nodes are allocated one by one, so this pointer stays valid when the parent's vector of
        // children grows.
        DirectoryNode *raw = node.get();
        item.parent->children.push_back(std::move(node));
        // Siblings go under the same parent as this entry; only the child link leads one level
        // down.
        if (entry.leftSibling != kNoEntry)
            pending.push_back({ entry.leftSibling, item.parent });
        if (entry.rightSibling != kNoEntry)
            pending.push_back({ entry.rightSibling, item.parent });
        if (entry.child != kNoEntry)
            pending.push_back({ entry.child, raw });
    }

    std::vector<DirectoryNode *> nodes { m_root.get() };
    while (!nodes.empty()) {
        DirectoryNode *node = nodes.back();
        nodes.pop_back();
        // The walk meets siblings in an order set by the links, so they are sorted by their place
        // in the directory. This makes FindChild return the lowest entry number when two siblings
        // share a name.
        std::sort(node->children.begin(), node->children.end(),
            [](const auto &a, const auto &b) { return a->entryNumber < b->entryNumber; });
        for (const auto &child : node->children)
            nodes.push_back(child.get());
    }
    return true;
}

DirectoryNode *CCompoundFile::FindChild(const DirectoryNode *node, const QString &name) const
{
    for (const auto &child : node->children) {
        // The comparison is exact, including letter case.
        if (m_entries[child->entryNumber].name == name)
            return child.get();
    }
    return nullptr;
}

// Moves m_current to path, taken from the root if it begins with a backslash and otherwise from
// the current directory. The words "." and ".." are special only as the whole path; within a
// longer path they are looked up as names. Going up from the root stays there and counts as
// success.
int CCompoundFile::ChangeDirectory(const QString &path)
{
    if (!IsOpen() || !m_root)
        return CF_DIRECTORY_NOT_FOUND;
    if (path == QLatin1String("."))
        return CF_OK;
    if (path == QLatin1String("..")) {
        if (m_current->parent)
            m_current = m_current->parent;
        return CF_OK;
    }
    if (path == QLatin1String("\\")) {
        m_current = m_root.get();
        return CF_OK;
    }
    if (path.isEmpty())
        return CF_DIRECTORY_NOT_FOUND;
    DirectoryNode *node = path.startsWith(QLatin1Char('\\')) ? m_root.get() : m_current;
    for (const QString &segment : SplitPath(path)) {
        node = FindChild(node, segment);
        if (!node)
            return CF_DIRECTORY_NOT_FOUND;
    }
    // Set only after all segments were found, so a failed change leaves the position as it was.
    m_current = node;
    return CF_OK;
}

// Splits path into directory and name, and borrows m_current for the lookup, restoring it before
// returning. The pointer returned leads into m_entries and is dead after Close or another Open.
const DirectoryEntry *CCompoundFile::FindStreamEntry(const QString &path)
{
    if (!IsOpen() || !m_root || path.isEmpty())
        return nullptr;
    DirectoryNode *saved = m_current;
    if (path.startsWith(QLatin1Char('\\')))
        m_current = m_root.get();
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    QString name = path;
    bool found = true;
    // "A\B\Data" is split into "A\B" and "Data". For "\Data" the cut is 0 and m_current is already
    // the root; for plain "Data" it is -1 and the current directory is searched. A path ending in
    // a backslash leaves no name and finds nothing.
    if (cut >= 1) {
        found = ChangeDirectory(path.left(cut)) == CF_OK;
        name = path.mid(cut + 1);
    } else if (cut == 0) {
        name = path.mid(1);
    }
    const DirectoryNode *node = found && !name.isEmpty() ? FindChild(m_current, name) : nullptr;
    m_current = saved;
    return node ? &m_entries[node->entryNumber] : nullptr;
}

int CCompoundFile::GetStreamSize(const QString &path, quint32 &size)
{
    // A single backslash means the root entry, whose stream is the container of the small streams.
    if (IsOpen() && m_root && path == QLatin1String("\\")) {
        size = m_entries.front().size;
        return CF_OK;
    }
    const DirectoryEntry *entry = FindStreamEntry(path);
    if (!entry)
        return CF_STREAM_NOT_FOUND;
    size = entry->size;
    return CF_OK;
}

int CCompoundFile::ReadStream(const QString &path, QByteArray &bytes)
{
    bytes.clear();
    const DirectoryEntry *entry = nullptr;
    if (IsOpen() && m_root && path == QLatin1String("\\"))
        entry = &m_entries.front();
    else
        entry = FindStreamEntry(path);
    if (!entry) {
        m_error = QStringLiteral("复合文档中没有数据流\"%1\"").arg(path);
        return CF_STREAM_NOT_FOUND;
    }
    // The root's stream holds the mini sectors and so must itself be read through the FAT, however
    // small it is. For other entries the size decides, and one exactly at the threshold is big.
    const bool big = entry == &m_entries.front() || entry->size >= kMiniStreamThreshold;
    const bool ok = big ? ReadBigStream(entry->startSector, entry->size, bytes)
                        : ReadMiniStream(entry->startSector, entry->size, bytes);
    if (!ok) {
        // The caller gets either the whole stream or no bytes.
        bytes.clear();
        // Puts the path in front of the inner reason already in m_error. Passing both to one arg
        // call keeps a percent sign in the path from being taken for a placeholder.
        m_error = QStringLiteral("数据流\"%1\"已损坏:%2").arg(path, m_error);
        return CF_STREAM_DAMAGED;
    }
    return CF_OK;
}
