#pragma once

// The text block ("text"): every text the device shows, one 32-byte record
// per content row of the script (a row that is no section row and has a text
// or a voice), then the lyric time table of the song rows and the key-point
// lists of the "key" rows.
//
//   block start   head, 16 bytes: checksum, "text", size, N
//   + 16          N TextRecords of 32 bytes (text id = record index)
//   + 16 + 32 N   the text bytes in text-id order, then the lyric table,
//                 then the key-point lists (32-byte head + k ids each)
//
// The size in the head counts the head, the text bytes, the lyric table and
// the key-point lists, not the record table.

#include <cstdint>

struct GenerationContext;
struct ScriptRecordIds;

inline constexpr int kTextBlockHeadSize = 16;
inline constexpr int kTextRecordSize = 32;
inline constexpr int kKeyPointListHeadSize = 32;

// Offsets inside a TextRecord.
enum TextRecordField : int {
    TEXT_RECORD_OFFSET = 0, // u32 file offset of the bytes, 0xFFFFFFFF without text
    TEXT_RECORD_SIZE = 4, // u32
    TEXT_RECORD_ATTR = 8, // u32 attribute mask
    TEXT_RECORD_FIRST_VOICE = 12, // u32 id of the row's first voice record
    TEXT_RECORD_VOICE_COUNT = 16, // u16
    TEXT_RECORD_KIND = 20, // u32 text kind
    TEXT_RECORD_KEY_POINTS = 24, // u32 file offset of the key-point list, 0 without
};

// The attribute bit of a song row's text that holds lyric time marks.
inline constexpr std::uint32_t kTextAttrLyrics = 0x200;

// File offset of a text record, for the blocks that point at texts.
inline std::uint32_t TextRecordFileOffset(std::uint32_t textBlock, int textId)
{
    return textBlock + kTextBlockHeadSize + std::uint32_t(kTextRecordSize) * std::uint32_t(textId);
}

// Writes the text block at ctx.positions.lText (the end of the file, set by
// the run) and sets lTextLen and lLyricTable. Texts are the row's text cell
// as the book reads it (at most 4095 bytes of code page 936, never half a
// character), with self-made glyph codes decoded for "sc" rows, compiled by
// the markup compiler.
//
// Every write is checked: a failure logs its line (step -2) and returns
// false; so does a stop, without a line. On success the script list's text
// count cache holds the text id of every row that got a text, and ids (when
// given) the text id of every row.
bool WriteTextBlock(GenerationContext &ctx, ScriptRecordIds *ids = nullptr);
