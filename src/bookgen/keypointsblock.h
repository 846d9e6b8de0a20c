#pragma once

// The key and difficult points block (head tag "kkda", directory "KKDa"):
// for each lesson of the book (a change of the lesson code over the "page"
// rows) the knowledge points its rows name with key(n,...), and for each
// knowledge point of the "key" section its kind, explanation and example
// texts and its text items with their voices. Texts and voices are given
// as indexes into the text and voice tables.
//
//   S                    head, 64 bytes
//   S + 64               L lesson entries of 64 bytes
//   then                 the lessons' key-point lists, 32 bytes an entry
//   then                 Kn knowledge-point entries of 128 bytes
//   then                 the knowledge points' items, 64 bytes each
//
// Head +8 counts the key-point lists and head +20 the items, without the
// lesson list and the knowledge-point index they follow; the block length
// in the directory is 64 + both, which is what the device reads.

#include <cstdint>

struct GenerationContext;

inline constexpr int kKeyPointHeadSize = 64;
inline constexpr int kKeyPointLessonSize = 64;
inline constexpr int kKeyPointListEntrySize = 32;
inline constexpr int kKnowledgePointSize = 128;
inline constexpr int kKnowledgeItemSize = 64;

// Appends the block at the end of the file (lKeyPoints) and on success sets
// lKeyPointsLen. A key(n) naming a number the "key" section does not have is
// logged and written all the same. False (logged) when a write fails; false
// without a line when the author stopped the run.
bool WriteKeyPointBlock(GenerationContext &ctx);
