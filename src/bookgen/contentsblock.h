#pragma once

// The contents block ("ctnt"): the book's table of contents. Directory
// record 0 lists the entries of the script's "content" section (a text, an
// optional voice, the page and outline to jump to, a level and hyperlink
// texts); every further directory record is one unit of the book (a change
// of the first lesson-code number over the "page" rows) and lists the unit's
// "level" rows.
//
//   P                  head, 64 bytes: checksum over 16 words, "ctnt", U, length
//   P + 64             U directory records of 28 bytes
//   P + 64 + 28 U      the contents records of 36 bytes, record 0's first

#include <QByteArray>

#include <cstdint>

struct GenerationContext;
class CScriptList;

inline constexpr int kContentsHeadSize = 64;
inline constexpr int kContentsDirectorySize = 28;
inline constexpr int kContentsRecordSize = 36;

// The "content" section row: the last one of the script; -1 when there is
// none. *notLast (when given) tells whether another section follows it.
int FindContentsSectionRow(const CScriptList &script, bool *notLast = nullptr);

// Writes the block at the end of the file and sets lContents and
// lContentsLen; a script without a "content" section writes nothing and
// leaves -1 and 0 there. A "content" section that other sections follow is
// written all the same, with a warning in the build log. False (logged) when
// a write fails; false without a line when the author stopped the run.
bool WriteContentsBlock(GenerationContext &ctx);
