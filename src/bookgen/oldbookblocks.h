#pragma once

// The small blocks that point-read-machine books carry for older machines,
// after the page-detail block: the old voice index ("voic"), the old
// vocabulary ("writ") and the system voices ("svoi"). Each starts with a
// 12-byte head {tag, length field, count} and copies what it needs out of
// the text and voice blocks already in the file. Their positions go into the
// head's address record.

#include <QByteArray>

#include <cstdint>
#include <vector>

struct GenerationContext;
class BookFile;

inline constexpr int kOldHeadSize = 12;
inline constexpr int kOldVocabularyGroupSize = 20;
inline constexpr int kOldVocabularyWordSize = 24;

// A table of fixed-size records of a block already written (the text or
// voice records), read from the file once when first asked.
class RecordTable
{
public:
    // count records of recordSize bytes at position.
    RecordTable(BookFile &file, std::uint32_t position, int recordSize, int count);
    // The first `size` bytes of record `index`; zeros (and false from Ok())
    // when the table could not be read or the index lies outside it.
    QByteArray Head(int index, int size);
    bool Ok() const { return m_ok; }
    int Count() const { return m_count; }

private:
    bool load();

    BookFile &m_file;
    std::uint32_t m_position;
    int m_recordSize;
    int m_count;
    bool m_loaded = false;
    bool m_ok = true;
    QByteArray m_bytes;
};

// The record counts of the text block (head +12) and the voice block (head
// +16) in the file; 0 when they cannot be read.
int TextRecordCount(GenerationContext &ctx);
int VoiceRecordCount(GenerationContext &ctx);

// The old vocabulary's group count: the "dic" rows, except for grades 1 to 3
// with a course other than 0 and 12, which have none.
int CountOldVocabularyGroups(const GenerationContext &ctx);

// The system-voice rows: the rows whose attribute cell holds "sysvoice"; *sysRow
// gets the last row whose number cell is exactly "sys" (-1 when none).
int CountSystemVoices(const GenerationContext &ctx, int *sysRow);

// Each appends its block at the end of the file and stores its position
// (lOldVoiceIndex, lOldVocabulary, lSystemVoice). False (logged) when a write
// or a read back fails; false without a line when the author stopped the run.
bool WriteOldVoiceIndex(GenerationContext &ctx);
bool WriteOldVocabulary(GenerationContext &ctx);
bool WriteOldSystemVoice(GenerationContext &ctx);
