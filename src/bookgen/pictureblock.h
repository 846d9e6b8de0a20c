#pragma once

// The picture block ("img"): the picture items of the script's picture cells
// in row order, section rows included, each file stored as it is on disk.
//
//   block start   head, 20 bytes: checksum, "img\0", size, E, 0
//   + 20          E PictureRecords of 32 bytes (picture id = record index)
//   + 20 + 32 E   the picture files, each once
//
// Items are those the script list counts (CScriptList::CountPicturesBefore):
// the cell split at "," and ";", so picture ids agree with every block that
// refers to them.

#include <cstdint>

struct GenerationContext;
struct ScriptRecordIds;

inline constexpr int kPictureBlockHeadSize = 20;
inline constexpr int kPictureRecordSize = 32;

// Offsets inside a PictureRecord.
enum PictureRecordField : int {
    PICTURE_RECORD_OFFSET = 0, // u32 file offset, 0xFFFFFFFF without data
    PICTURE_RECORD_SIZE = 4, // u32
    PICTURE_RECORD_EXT = 8, // char[4] extension, zero-terminated when shorter
    PICTURE_RECORD_HEIGHT = 12, // i16
    PICTURE_RECORD_WIDTH = 14, // i16
    PICTURE_RECORD_ATTR = 16, // u32 picture attribute flags of the row
    PICTURE_RECORD_X = 20, // i16 position from the row's special data "pos"
    PICTURE_RECORD_Y = 22, // i16
};

inline std::uint32_t PictureRecordFileOffset(std::uint32_t pictureBlock, int pictureId)
{
    return pictureBlock + kPictureBlockHeadSize
        + std::uint32_t(kPictureRecordSize) * std::uint32_t(pictureId);
}

// Starts the block at the end of the file, sets ctx.positions.lImage and, on
// success, lImageLen. Pictures are looked up in the project's image/ folder;
// a missing picture is logged and its record stays without data. Data is
// gathered in tmp/"Temp.~" and appended behind the records; the scratch file
// is removed on every exit. On success the picture count cache holds, for
// every row with pictures, the id of its first picture, and ids (when given)
// the same. Failed writes log their line and return false; a stop returns
// false.
bool WritePictureBlock(GenerationContext &ctx, int step, ScriptRecordIds *ids = nullptr);
