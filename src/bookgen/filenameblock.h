#pragma once

// The file-name block ("name"): the book's long and short name per language,
// the records of the project's "names/names.mln" copied as they stand behind
// a 16-byte head.

#include "bookgen/generation.h"

#include <QByteArray>
#include <QString>

inline constexpr int kFileNameHeadSize = 16;
inline constexpr int kLanguageNameRecordSize = 256;

// "names/names.mln" of the project folder.
QString LanguageNamesPath(const QString &projectFolder);

// The 16-byte head: checksum over its 4 words, "name", size, count.
QByteArray MakeFileNameHead(std::uint32_t size, std::uint32_t count);

// The default record of a book without a names file: language 13, the title
// as long (128 bytes) and short (124 bytes) name.
QByteArray MakeDefaultLanguageNameRecord(const BookInfo &book);

// Appends the block at lFileName (the end of the file). A GBK book copies
// "names.mln" whole (count = its length / 256); without the file it gets the
// default record and an error line in the build log; a Unicode book gets the
// head alone. False only after a failed write.
bool WriteFileNameBlock(GenerationContext &ctx);
