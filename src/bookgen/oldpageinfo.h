#pragma once

// The old page-info block of point-read-machine books ("pags" at the head's
// old-page-info address): each page again, as older machines read it, with
// its regions as device grid cells and the voices and texts of each region
// inlined as tables.
//
//   position        head, 12 bytes: "pags", length, N
//   + 12            N u32 page positions
//   then per page   48-byte page record, K u32 outline positions, per
//                   outline a 32-byte record, one part-count byte per row of
//                   its block, 8-byte voice pairs and 8-byte text pairs; then
//                   the page's quiz part

#include <cstdint>

struct GenerationContext;
class GridGeneration;

inline constexpr int kOldPageRecordSize = 48;
inline constexpr int kOldOutlineRecordSize = 32;
inline constexpr int kOldQuizRecordSize = 20;
inline constexpr int kOldPairSize = 8;

// The kind word of an old outline record, reduced from the OR of the
// text-kind masks of the outline row's attribute items.
std::uint32_t ReduceOldOutlineKind(std::uint32_t mask);

// Appends the block at the end of the file and stores its position in
// lOldPageInfo. grid may be null (the writer makes its own). False (logged)
// when a write or a read back fails; false without a line when the author
// stopped the run.
bool WriteOldPageInfo(GenerationContext &ctx, GridGeneration *grid = nullptr);
