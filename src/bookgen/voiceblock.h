#pragma once

// The voice block ("voic"): the system voice as record 0, then every voice
// item of the script in row order (a row with a text and no voice owns one
// record without data), each with its audio data; voices with click modes
// get a 32-byte extension entry.
//
//   block start        head, 20 bytes: checksum, "voic", 3, size, E
//   + 20               E VoiceRecords of 32 bytes (voice id = record index)
//   + 20 + 32 E        C VoiceExtensions of 32 bytes
//   + 20 + 32 (E + C)  the audio data, each file once
//
// The size in the head is 20 + 32 E + the audio bytes (the extension entries
// are not counted). E counts the voice ids the other blocks name: every
// voice item of the script (the system voice included), the tutoring voices,
// and one more on the point-read machine; records no pass fills stay zero.
// C is one entry per click-mode row of the script, or the number of voices
// that carry click modes where that is more, so the entries never reach into
// the audio.

#include <QString>

#include <cstdint>
#include <functional>

class BookFile;
class WarningSink;
struct GenerationContext;
struct ScriptRecordIds;

inline constexpr int kVoiceBlockHeadSize = 20;
inline constexpr int kVoiceRecordSize = 32;
inline constexpr int kVoiceExtensionSize = 32;

// Offsets inside a VoiceRecord.
enum VoiceRecordField : int {
    VOICE_RECORD_OFFSET = 0, // u32 file offset of the audio, 0xFFFFFFFF without data
    VOICE_RECORD_SIZE = 4, // u32
    VOICE_RECORD_ATTR = 8, // u32 voice attribute mask
    VOICE_RECORD_EXT = 12, // char[4] file extension, no terminator at 4 characters
    VOICE_RECORD_TEXT_ID = 16, // u32 text id of the row's text
    VOICE_RECORD_TEXT_COUNT = 20, // u16
    VOICE_RECORD_DELAY = 22, // u16
    VOICE_RECORD_EXTENSION = 24, // u32 offset of the VoiceExtension; 0xFFFFFFFF none; 0 no data
};

// The attribute bit of a voice that has an extension entry.
inline constexpr std::uint32_t kVoiceAttrExtension = 0x200000;

// File offset of a voice record, for the blocks that point at voices.
inline std::uint32_t VoiceRecordFileOffset(std::uint32_t voiceBlock, int voiceId)
{
    return voiceBlock + kVoiceBlockHeadSize
        + std::uint32_t(kVoiceRecordSize) * std::uint32_t(voiceId);
}

// Writes the voice block at ctx.positions.lVoice (the end of the file, set
// by the run) and sets lVoiceLen. MP3 files are stored without their ID3v2
// tag; a file named by several records is stored once. Audio is gathered in
// tmp/"Temp.~" of the project and appended behind the tables; the scratch
// file is removed on every exit. `step` numbers the closing log line.
//
// A missing or empty voice file is logged and its record stays without data;
// failed writes log their line and return false; a stop returns false. On
// success the script list's voice count cache holds, for every row reached,
// the id of the row's first voice (0 for the system-voice row), and ids
// (when given) the same per row.
bool WriteVoiceBlock(GenerationContext &ctx, int step, ScriptRecordIds *ids = nullptr);

// Voice files up to this size are read whole, straight into the file being
// written, and looked at there; larger ones are streamed.
inline constexpr qint64 kWholeVoiceFile = 8 * 1024 * 1024;

// Appends a voice file to the book, package or dictionary being written: an
// MP3 file behind its ID3v2 tag, any other whole. The file is opened once;
// one up to kWholeVoiceFile is read once, straight to its place, and its
// tag and first frame are found in the bytes read. A file that cannot be
// opened (*why, when given, then says what is at the name, or the system's
// reason), or holds nothing behind its tag, appends 0 bytes and is no
// failure: the caller reports the empty voice. False only when reading an
// open file or writing fails (or the file's stop check says stop).
// warnings (may be null) hears of an MP3 file without a plausible first
// frame; stopped (may be empty) ends that search inside a large file.
bool AppendVoiceFile(BookFile &file, const QString &path, WarningSink *warnings, qint64 *appended,
    QString *why = nullptr, const std::function<bool()> &stopped = {});
