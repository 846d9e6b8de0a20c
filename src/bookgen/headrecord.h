#pragma once

// The lead-in of point-read-machine books, which older machines read: the
// 512-byte head record, the 36-byte address record and the three section
// heads "pref", "main" and "apdx" with their page ranges. The standard header
// follows at 596. Learning-computer books have no lead-in.

#include "bookgen/generation.h"

#include <QByteArray>

#include <cstdint>

class CScriptList;
struct GridCompensation;

inline constexpr int kHeadRecordSize = 512;
inline constexpr int kAddressRecordSize = 36;
inline constexpr int kSectionHeadSize = 16;
inline constexpr std::uint32_t kPrefHeadPosition = 548;
inline constexpr std::uint32_t kMainHeadPosition = 564;
inline constexpr std::uint32_t kApdxHeadPosition = 580;
// Where the standard header of a point-read-machine book starts.
inline constexpr std::uint32_t kLeadInSize = 596;

// A section's page range; NO_PAGE (0xCCCCCCCC) twice when absent.
struct SectionPageRange
{
    std::int32_t first;
    std::int32_t last;
};

// Gathers one section's range over its rows: the lowest first page and the
// highest last page; a half-known range is no range.
struct SectionRangeBuilder
{
    std::int32_t first = std::int32_t(0xCCCCCCCCu);
    std::int32_t last = std::int32_t(0xCCCCCCCCu);

    void add(int pageFirst, int pageLast);
    SectionPageRange range() const;
};

struct SectionPageRanges
{
    SectionPageRange pref;
    SectionPageRange main;
    SectionPageRange apdx;
    // The sections follow one another without a gap (an absent one always
    // joins).
    bool joined = true;
};

// The ranges of the "page" rows by their section word ("pref" front matter,
// "apdx" appendix, anything else the body): each from the lowest first page
// to the highest last page of its rows.
SectionPageRanges ComputeSectionPageRanges(const CScriptList &script);

// The 16-byte section head: tag, 16, first and last page.
QByteArray MakeSectionHead(const char *tag, const SectionPageRange &range);

// The byte at +136: 1 when the script's first page lies on the right.
std::uint8_t FirstPageOnRightFlag(int firstPageRef, int firstPageLeft);

// The 512-byte head record as the first write puts it (quiz type,
// standard-header position and the final course code are filled at the end
// of the run). cipherType is the drawn sector cipher type.
QByteArray MakeBookHeadRecord(const BookInfo &book, const GridCompensation &grid, int firstPageRef,
    std::uint8_t cipherType, const QByteArray &adapter, const QDateTime &now);

// Writes the lead-in at the start of the empty file: draws the cipher type
// (ctx.cipherType), writes head record, zeroed address record and section
// heads, sets the three head positions and the start page. Returns the
// standard-header position (596), or 0 when a write failed.
std::uint32_t WriteBookHeadRecord(GenerationContext &ctx, const GridCompensation &grid);

// The end of the run: the head record's quiz type (+336), standard-header
// position (+340) and course code (+330), then the nine entries of the
// address record. False after a failed read or write (logged).
bool RewriteBookHeadRecord(GenerationContext &ctx);

// The nine entries of the address record from the block positions.
QByteArray MakeHeadAddressRecord(const BlockPositions &positions);
