#pragma once

// The pages block ("pags"): for every page slot of the book a 64-byte page
// head and one 128-byte record per outline record of the page's outline
// file, in file order. The device finds a touched region through it: each
// record carries the region's shape (in device cells for the point-read
// machine), its grid origin and the positions of its texts, voices,
// pictures, videos and special data in the blocks written before.
//
// Layout at P: head {checksum over 4 words, "pags", block length, N}, the
// page index of N u32 positions, then the page slots one after another.

#include "bookgen/generation.h"

#include <QByteArray>

#include <cstdint>

class GridGeneration;

inline constexpr int kPagesHeadSize = 16;
inline constexpr int kPageHeadSize = 64;
inline constexpr int kPageOutlineRecordSize = 128;

// Page flags (page head +44).
enum PageFlags : std::uint32_t {
    PAGE_FLAG_SINGLE = 0x1,
    PAGE_FLAG_PAIR = 0x2,
    PAGE_FLAG_CROSS = 0x4,
    PAGE_FLAG_SPREAD = 0x8,
    PAGE_FLAG_SIDE = 0xA,
};

// Value-word bits the generator sets (outline record +40).
enum OutlineValueBits : std::uint32_t {
    OUTLINE_VALUE_GROUP = 0x4,
    OUTLINE_VALUE_LINK = 0x40,
    OUTLINE_VALUE_VIDEO = 0x200,
    OUTLINE_VALUE_GAME = 0x80000,
    OUTLINE_VALUE_SPD = 0x400000,
    OUTLINE_VALUE_TUTOR = 0x10000000,
};
inline constexpr std::uint32_t kTextKindGesture = 0x80000; // record +36

// The number of page slots N: the total pages for point-read-machine books;
// for learning-computer books also one per cover picture in picture/.
int CountPageSlots(const GenerationSnapshot &snapshot);

// Writes the block at the end of the file and stores its position in
// lPages; *blockLength (when given) gets the length the directory carries
// (also at head +8). grid converts the shapes of point-read-machine books;
// when null the writer makes its own. Game outlines go into ctx.gameMap.
// False when a write fails (logged) or the author stopped the run (the stop
// flag is tested before every page and every outline).
bool WritePagesBlock(
    GenerationContext &ctx, GridGeneration *grid = nullptr, std::uint32_t *blockLength = nullptr);
