#pragma once

// The vocabulary block ("voca", "writ" in point-read-machine books): one
// group per "dic" row of the script (its page range, lesson code and word
// pairs) and one word record per pair of rows behind it (the word row and
// its translation), pointing at the rows' voice and text records.
//
//   P        head, 16 bytes: checksum over 4 words, tag, length, g
//   P + 16   g group records of 48 bytes
//   then     the word records of 32 bytes, group 0 first

#include <QByteArray>

#include <cstdint>

struct GenerationContext;
class CScriptList;
struct BlockPositions;

inline constexpr int kVocabularyHeadSize = 16;
inline constexpr int kVocabularyGroupSize = 48;
inline constexpr int kVocabularyWordSize = 32;

// The 32-byte word record of the pair (word row, translation row): voice
// and text record positions, -1 for an empty cell.
QByteArray MakeVocabularyWord(
    const CScriptList &script, int wordRow, int translationRow, const BlockPositions &positions);

// Appends the block at the end of the file and sets lVocabulary and
// lVocabularyLen. A group whose rows run out before its pairs do stores the
// pairs it got. `step` numbers the closing log line. False (logged) when a
// write fails; false without a line when the author stopped the run.
bool WriteVocabularyBlock(GenerationContext &ctx, int step);
