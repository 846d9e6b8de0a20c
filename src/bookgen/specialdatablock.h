#pragma once

// The special-data block ("spd", head tag "game"): one 32-byte entry per
// script row with a special-data cell, each pointing at a payload whose form
// the row's special-data attribute chooses: a data file ("art", "color"), a
// recognition record, an egg concert's groups, tutoring entries, or none.
// Payloads point into the text, voice and picture blocks, so this block is
// written after them.
//
//   block start   head, 20 bytes: checksum, "game", H, size, 0
//   + 20          H SpecialDataEntries of 32 bytes
//   + 20 + 32 H   the payloads
//
// The size in the head counts head, entries and payloads.

struct GenerationContext;

inline constexpr int kSpecialDataHeadSize = 20;
inline constexpr int kSpecialDataEntrySize = 32;
inline constexpr int kRecognitionRecordSize = 52;
inline constexpr int kEggHeadSize = 32;
inline constexpr int kItemRangeEntrySize = 32;
inline constexpr int kTutorEntrySize = 32;

// Starts the block at the end of the file and sets lSpecial and lSpecialLen;
// reads lText, lVoice and lImage of the blocks written before. Text and
// voice ids come from the script list's counts (the caches the text and
// voice blocks filled). Payload data is gathered in tmp/"data.tmp" and
// appended behind the entries; the scratch file is removed on every exit.
// A data file ("file=") outside the project's data/ folder is refused with a
// build-log line. Failed writes log their line and return false; a stop
// returns false. `step` numbers the closing log line.
bool WriteSpecialDataBlock(GenerationContext &ctx, int step);
