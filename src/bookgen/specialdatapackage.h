#pragma once

// The special-data package (".spd"): the script's "spd" rows on their own,
// for the device to load apart from a book.
//
//   0      head, 512 bytes, plain: checksum, "game", special-data block,
//          length before the trailer, 5, the package's name
//   512    index: 5 entries {tag, offset, length, 0}: "text", "voic",
//          "img", "name", "spd"
//   592    the text, voice, picture, name and special-data blocks
//   end    zero bytes to a multiple of 16, then "size", total, "The end!"
//
// Everything from byte 512 on is scrambled in 16-byte chunks. The package is
// written plain into a temporary file beside the target ("<name>.spd.quorvel-part",
// live while it is written: a second window making the same package is
// refused), then copied scrambled into a save file that replaces the target
// only when complete: a failure or Cancel leaves no package and no
// temporary file behind. A link beside the package that leads out of its
// folder is refused.

#include "bookgen/scrambler.h"
#include "project/bookinfo.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class BookFile;
class CScriptList;
class GenerationReporter;
class ProgressSink;

inline constexpr int kPackageHeadSize = 512;
inline constexpr int kPackageIndexEntrySize = 16;
inline constexpr int kPackageIndexCount = 5;
inline constexpr int kPackageTrailerSize = 16;
inline constexpr int kNameBlockHeadSize = 64;
inline constexpr int kNameRecordSize = 32;
inline constexpr int kSpdDataHeadSize = 64;
inline constexpr int kSpdGroupEntrySize = 32;
inline constexpr int kSpdRowEntrySize = 32;
inline constexpr int kSongRecordSize = 48;
inline constexpr int kGameFileRecordSize = 32;
inline constexpr int kOtherRecordSize = 52;
inline constexpr int kEggHeadRecordSize = 32;
inline constexpr int kEggItemSize = 32;

enum class SpdPackageOutcome { Written, NoSpdRows, Cancelled, Failed };

struct SpdPackageResult
{
    SpdPackageOutcome outcome = SpdPackageOutcome::Failed;
    QString error; // why it failed, for the author
    // Names of the script that lead out of their folder: refused, the
    // package was written without them.
    QStringList refused;
};

// Writes the package of the script's "spd" rows at path. The script is the
// caller's copy (its count caches are filled on the way) with its project
// folder set; book gives the device kind the voice attributes depend on.
// Progress gets the steps and is asked for Cancel; report gets the build-log
// lines (-1 information, -2 errors).
SpdPackageResult GenerateSpecialDataPackage(const QString &path, CScriptList &script,
    const BookInfo &book, const ScramblerKey &key, ProgressSink &progress,
    GenerationReporter &report);

// "<font color=red>name.spd</font>没有特殊数据，不能生成特殊数据块", escaped.
QString NoSpdRowsMessage(const QString &path);

// Appends the file from byte `skip` to its end, in pieces. A file that
// cannot be opened appends nothing and is no failure (the caller tells of
// the empty item); a seek, read or write that fails on the way fails the
// file with the source's name and the reason, since the item would be cut
// short.
bool AppendFileFrom(BookFile &file, const QString &path, qint64 skip, qint64 *appended);

// Copies [0, total) of the plain file, written whole and read through its
// own descriptor, into a save file at target with every 16-byte chunk from
// plainLength on scrambled, and replaces the target only when all of it is
// on disk, its folder synced; root is the folder nothing written may lead
// out of. false with the reason otherwise (the target is then as it was),
// also when stopped says stop (asked as the copy goes, and last once the
// disk holds the copy, just before it goes in place). *placed (when given)
// tells a false that came once the copy was in place: its folder could not
// be synced, and the target is new all the same.
bool CommitScrambledCopy(BookFile &plain, const QString &target, const QString &root, qint64 total,
    qint64 plainLength, const ScramblerKey &key, QString *error,
    const std::function<bool()> &stopped = {}, bool *placed = nullptr);
