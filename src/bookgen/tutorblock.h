#pragma once

// The tutoring block ("tutr"): the book's table of contents of the tutoring
// material. Per lesson its lesson code and its sections in order, and per
// section the ranges of tutoring text ids that make it up; the texts
// themselves lie in the text block.
//
//   S        head, 20 bytes: "tutr", 20 + 32 L, S + 20, L, bytes after the head
//   S + 20   L u32 offsets of the lesson records (0xFFFFFFFF when unfilled)
//   then per lesson: its 28-byte record ("LESN", 28, module, unit, lesson,
//   section count, offset of the section table), its section table (32
//   bytes a section: type, range count, level, offset of the first range)
//   and the 32-byte ranges (first text id, count).

#include <cstdint>

struct GenerationContext;

inline constexpr int kTutorBlockHeadSize = 20;
inline constexpr int kTutorLessonRecordSize = 28;
inline constexpr int kTutorSectionSize = 32;
inline constexpr int kTutorRangeSize = 32;

// Writes the block of the run's converted tutoring rows (ctx.tutor) at the
// end of the file and sets lTutor and lTutorLen. Every write is checked: a
// failure logs its line (step -2) and returns false, and the run fails.
bool WriteTutorBlock(GenerationContext &ctx);
