#pragma once

// The page-detail block: for every "page_start" row of the script, in
// script order, one 64-byte entry that points to the texts and voices the
// page plays when it is opened. It has no tag and no directory entry; the
// page heads of the pages block point to the entry of their page.

#include "bookgen/generation.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>

class CScriptList;

inline constexpr int kPageDetailEntrySize = 64;

// The 64-byte entry of the "page_start" row: the position of its first text
// record and its text count (1 when the row itself has neither text nor
// voice, plus its continuation rows with a text), the position of its first
// voice record and its voice items.
QByteArray MakePageDetailEntry(const CScriptList &script, int row, const BlockPositions &positions);

// Appends the block at the end of the file and stores its position in
// lPageDetail. A script without "page_start" rows writes nothing and leaves
// the position 0. False (logged) when a write fails.
bool WritePageDetailBlock(GenerationContext &ctx);

// The position of the page's entry: the first "page_start" row whose page
// reference has the page as its first or last page; -1 when none does or
// the block was not written.
std::int32_t FindPageDetailEntry(
    const CScriptList &script, int page, const BlockPositions &positions);

// The same lookup for many pages: the rows are read once.
class PageDetailIndex
{
public:
    PageDetailIndex(const CScriptList &script, const BlockPositions &positions);
    std::int32_t FindPageDetailEntry(int page) const;

private:
    std::uint32_t m_blockPosition = 0;
    QHash<int, int> m_entryOfPage;
};
