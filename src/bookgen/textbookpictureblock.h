#pragma once

// The textbook picture blocks of a learning-computer book: the scanned pages
// of picture/ in the block "pic" and the small ones of smallPic/ in "spic".
// Each holds the front cover ("封面.jpg"), the front-matter pages, the body
// pages from the script's first page on, and the back cover ("封底.jpg").
//
//   block start   head, 16 bytes: checksum, "pic\0" or "spic", size, C
//   + 16          C TextbookPictureRecords of 32 bytes
//   + 16 + 32 C   the picture files
//
// Point-read-machine books have neither block.

struct GenerationContext;

inline constexpr int kTextbookPictureHeadSize = 16;
inline constexpr int kTextbookPictureRecordSize = 32;

// Writes both blocks at the end of the file and sets lPicture, lPictureLen,
// lSmallPicture, lSmallPictureLen, bFrontCover and bBackCover (a point-read-
// machine book gets 0xFFFFFFFF offsets and 0 lengths, and nothing is
// written). Missing pages and covers are logged and leave their records
// without data. Failed writes log their line and return false; a stop
// returns false. `step` numbers the log lines of the two blocks.
bool WriteTextbookPictureBlock(GenerationContext &ctx, int step);
