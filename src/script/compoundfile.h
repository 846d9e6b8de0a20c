#pragma once

// Read side of compound documents (the small file system inside .xls files):
// header, sector allocation tables, mini stream and directory tree. Every
// number read from the file is checked before it is used, so a damaged or
// hostile file gives an error text, never a crash, a hang or an allocation
// larger than the file itself.

#include "platform/regularfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Result codes of the path operations.
enum : int {
    CF_OK = 1,
    CF_DIRECTORY_NOT_FOUND = -2,
    CF_STREAM_NOT_FOUND = -4,
    // The entry exists but its sector chain or size is damaged; ErrorString()
    // says how.
    CF_STREAM_DAMAGED = -5,
};

// A binary file read in fixed-size blocks. Opened read-only: a workbook that
// another program holds open, or that is write-protected, is still readable.
class CBlockFile
{
public:
    bool Open(const QString &path);
    // Reads one block; the last block of a file whose size is not a multiple of
    // the block size is zero-filled past the end of the file.
    bool ReadBlock(quint64 number, char *buffer);
    // Blocks number .. number + count - 1 in one read; the part of the last
    // block beyond the end of the file reads as zeros.
    bool ReadBlocks(quint64 number, quint64 count, char *buffer);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }

    void SetBlockSize(quint32 size);
    quint32 BlockSize() const { return m_blockSize; }
    quint64 BlockCount() const { return m_blockCount; }
    qint64 FileSize() const { return m_fileSize; }
    QString ErrorString() const { return m_file.errorString(); }

private:
    RegularFile m_file;
    qint64 m_fileSize = 0;
    quint32 m_blockSize = 512;
    quint64 m_blockCount = 0;
};

// The first 512 bytes of the file.
struct CompoundHeader
{
    quint8 signature[8];
    quint8 classId[16];
    quint16 minorVersion;
    quint16 majorVersion;
    quint16 byteOrder;
    quint16 sectorShift;
    quint16 miniSectorShift;
    quint8 reserved[6];
    quint32 directorySectorCount;
    quint32 fatSectorCount;
    quint32 firstDirectorySector;
    quint32 transactionSignature;
    quint32 miniStreamCutoff;
    quint32 firstMiniFatSector;
    quint32 miniFatSectorCount;
    quint32 firstDifatSector;
    quint32 difatSectorCount;
    quint32 difat[109];

    static CompoundHeader Parse(const char *bytes);
};
static_assert(sizeof(CompoundHeader) == 512);

// One 128-byte directory entry.
struct DirectoryEntry
{
    QString name;
    quint16 nameSize = 0;
    quint8 type = 0;
    quint8 colour = 0;
    quint32 leftSibling = 0xFFFFFFFF;
    quint32 rightSibling = 0xFFFFFFFF;
    quint32 child = 0xFFFFFFFF;
    quint32 startSector = 0;
    quint32 size = 0;

    static constexpr int kSize = 128;
    static DirectoryEntry Parse(const char *bytes);
    bool IsFree() const { return name.isEmpty(); }
};

struct DirectoryNode
{
    DirectoryNode *parent = nullptr;
    quint32 entryNumber = 0;
    // Ordered by ascending entry number.
    std::vector<std::unique_ptr<DirectoryNode>> children;
};

class CCompoundFile
{
public:
    CCompoundFile() = default;
    ~CCompoundFile() { Close(); }
    CCompoundFile(const CCompoundFile &) = delete;
    CCompoundFile &operator=(const CCompoundFile &) = delete;

    bool Open(const QString &path);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    // Why the last Open or stream read failed, without the file's path.
    QString ErrorString() const { return m_error; }

    // Paths use "\" between names; a leading "\" starts at the root.
    int ChangeDirectory(const QString &path);
    int GetStreamSize(const QString &path, quint32 &size);
    int ReadStream(const QString &path, QByteArray &bytes);

    static constexpr quint32 kEndOfChain = 0xFFFFFFFE;
    static constexpr quint32 kFreeSector = 0xFFFFFFFF;
    static constexpr quint32 kNoEntry = 0xFFFFFFFF;
    static constexpr quint32 kMiniStreamThreshold = 4096;

private:
    bool Fail(const QString &message);
    bool OpenTables(const QString &path);
    bool ReadSector(quint32 sector, char *buffer);
    bool ReadSectors(quint32 first, quint32 count, char *buffer);
    bool BuildFat();
    bool BuildMiniFat();
    bool LoadDirectory();
    // Follows a chain until its end or until `needed` sectors are collected;
    // fails on an out-of-range link or a loop.
    bool FollowChain(const std::vector<quint32> &table, quint32 start, quint64 needed,
        std::vector<quint32> &chain, const char *what);
    bool ReadBigStream(quint32 start, quint64 size, QByteArray &bytes);
    bool ReadMiniStream(quint32 start, quint32 size, QByteArray &bytes);
    DirectoryNode *FindChild(const DirectoryNode *node, const QString &name) const;
    const DirectoryEntry *FindStreamEntry(const QString &path);

    CBlockFile m_file;
    CompoundHeader m_header {};
    quint32 m_sectorSize = 512;
    quint32 m_miniSectorSize = 64;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<DirectoryEntry> m_entries;
    std::unique_ptr<DirectoryNode> m_root;
    DirectoryNode *m_current = nullptr;
    QByteArray m_miniStream;
    bool m_miniStreamLoaded = false;
    QString m_error;
};
