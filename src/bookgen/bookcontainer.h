#pragma once

// The frame of the book data file: the standard header, the
// book-information block, the block directory, the about block, the
// section-info block and the trailer, and the sector-aligned reading of a
// finished book. The blocks themselves belong to their writers.
//
// Layout (A = the standard-header position: 596 behind the lead-in of a
// point-read-machine book, 0 for a learning-computer book):
//   A          standard header         256
//   A + 256    book information       1024
//   A + 1280   block directory        1024
//   A + 2304   the blocks, in the order of the run, the pages block last
//   end        trailer                 512 .. 1023, the file ends on 512

#include "bookgen/bookcipher.h"
#include "bookgen/generation.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include <cstdint>

class CScriptList;
struct GridCompensation;

inline constexpr int kStandardHeaderSize = 256;
inline constexpr int kBookInfoBlockSize = 1024;
inline constexpr int kBlockDirectorySize = 1024;
inline constexpr int kAboutBlockSize = 1024;
inline constexpr int kSectionInfoSize = 64;
inline constexpr int kTrailerSize = 512;
inline constexpr int kDirectoryEntries = 17;
// Stored in the directory's count field: the devices read 16 although 17
// entries follow.
inline constexpr int kDirectoryCount = 16;
inline constexpr int kBookSector = 512;

// Directory entries in their fixed order.
enum BlockDirectoryEntryIndex {
    DirBookInfo = 0, // "bkif"
    DirAbout, // "abt"
    DirSectionInfo, // "seif"
    DirFileName, // "name"
    DirText, // "text"
    DirVoice, // "voic"
    DirVocabulary, // "voca"
    DirPicture, // "pic"
    DirSmallPicture, // "spic"
    DirPages, // "pags"
    DirVideo, // "vdeo"
    DirContents, // "ctnt"
    DirSearch, // "ziv"
    DirImage, // "img"
    DirSpecial, // "spd"
    DirTutor, // "tutr"
    DirKeyPoints, // "KKDa"
};
// The four tag bytes of a directory entry (three-letter tags end with 0).
QByteArray DirectoryTag(int entry);

// ---- records ---------------------------------------------------------------

// The packed device code of book information +636: volume in bits 0-1, the
// course code in bits 2-7, the grade code in bits 8-15, the publisher index
// in bits 16-31.
std::uint32_t PackDeviceCode(int volume, int course, int grade, int publisherIndex);

// The 256-byte standard header as written first: checksum over its 64 words,
// length and end mark (+12, +60) still 0.
QByteArray MakeStandardHeader(const BookInfo &book, const QDateTime &now);
// Completes the header at the end of the run: the total length at +12, 13 at
// +60 and the checksum.
void FinishStandardHeader(QByteArray &header, std::uint32_t totalLength);

// The values the book-information block takes from the project's files.
struct BookInfoFiles
{
    // "picture/裁边信息.ini" exists: its black-border values replace the
    // record's.
    bool hasTrimIni = false;
    int blackEdgeLeft = 0; // "黑边" / "左页左边"
    int blackEdgeRight = 0; // "黑边" / "左页右边"
};
BookInfoFiles ReadBookInfoFiles(const QString &projectFolder);

// The 1024-byte book-information block with its checksum. adapter: six
// bytes.
QByteArray MakeBookInfoBlock(const BookInfo &book, const GridCompensation &grid,
    const BookInfoFiles &files, const QByteArray &adapter, const QDateTime &now);

// The 1024-byte about block with its checksum.
QByteArray MakeAboutBlock(const BookInfo &book);

// The 64-byte section-info block with its checksum: the page ranges of the
// "page" rows (column 0 "page", column 3 the reference) by their section
// word (pref, apdx, content, else body). Each range runs from the lowest
// first page to the highest last page of its rows; a range the script does
// not have holds 0xCCCCCCCC twice.
QByteArray FillSectionInfo(const CScriptList &script);

// Lengths of the blocks whose directory entry takes its length from the
// block itself; read from the file by FillBlockDirectory.
struct DirectoryLengths
{
    std::uint32_t fileName = 0; // "name" head +8
    std::uint32_t pages = 0; // "pags" head +8
};
// The 1024-byte directory: 17 entries from the positions, count 16, checksum.
QByteArray MakeBlockDirectory(const BlockPositions &positions, const DirectoryLengths &lengths);
// The directory placeholder: only "BIF" and 1024.
QByteArray MakeBlockDirectoryPlaceholder();

// The trailer behind a file that ends at `end`: zeros up to the next multiple
// of 512, then 496 zeros, "size", the new length, "The end!".
QByteArray MakeBookTrailer(std::uint32_t end);

// ---- block writers of the run ------------------------------------------------

// Standard header: for a point-read-machine book the lead-in first (its
// position A goes into lStandardHeader), then the 256 bytes at A. *header
// keeps the buffer for the rewrite at the end of the run.
bool WriteStandardHeader(GenerationContext &ctx, const GridCompensation &grid, QByteArray *header);
// Appends the book-information block at lBookInfo (the end of the file).
bool WriteBookInfoBlock(GenerationContext &ctx, const GridCompensation &grid);
// Appends the directory placeholder at lDirectory.
bool WriteBlockDirectory(GenerationContext &ctx);
// Appends the about block at lAbout.
bool WriteAboutBlock(GenerationContext &ctx);
// Appends the section-info block at lSectionInfo.
bool WriteTextbookPageRange(GenerationContext &ctx);
// Appends the trailer; the file then ends on a multiple of 512.
bool AppendBookTrailer(GenerationContext &ctx);
// Fills and writes the directory at lDirectory from the positions and the
// length fields of the "name" and "pags" heads in the file.
bool FillBlockDirectory(GenerationContext &ctx);

// ---- reading a finished book -------------------------------------------------

// Reads length bytes at offset into destination through whole 512-byte
// sectors counted from the start of the file, deciphering them with the
// cipher type when decipher is set. False, leaving destination unchanged,
// when the offset lies outside the file, the sectors cannot all be read or
// the cipher fails.
bool ReadBookSpan(QFileDevice &file, qint64 offset, qint64 length, char *destination, bool decipher,
    const BookSectorKeys &keys, unsigned cipherType);
