#pragma once

// The video block ("vdeo"): the clips of the script's video cells in row
// order, each with its kind, placement and extension.
//
//   block start   head, 32 bytes: checksum, "vdeo", size, V, 16 zero bytes
//   + 32          V VideoRecords of 32 bytes (video id = record index)
//   + 32 + 32 V   the clip files, each once
//
// Items are those the script list counts (CScriptList::SplitVideoCell: "," and
// ";"), every item with its own record, so video ids agree with
// CScriptList::CountVideosBefore.

#include <cstdint>

struct GenerationContext;

inline constexpr int kVideoBlockHeadSize = 32;
inline constexpr int kVideoRecordSize = 32;

// Writes the block at ctx.positions.lVideo (the end of the file, set by the
// run) and sets lVideoLen. A clip that is missing (in a cell of one item or
// of several) gets a record without data: offset 0xFFFFFFFF, size 0, kind 0,
// x, y, width and height -1. Data is gathered in tmp/"Temp.~" and appended
// behind the records; the scratch file is removed on every exit. Failed
// writes log their line and return false; a stop returns false.
bool WriteVideoBlock(GenerationContext &ctx);
