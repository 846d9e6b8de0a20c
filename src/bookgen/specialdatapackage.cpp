// The special-data package: one writer per block, each appending at the end
// of the plain temporary file and filling the script list's count caches
// that the later blocks read their ranges from.

#include "bookgen/specialdatapackage.h"

#include "base/helpers.h"
#include "base/runlog.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/mp3frames.h"
#include "bookgen/pictureblock.h"
#include "bookgen/scriptparsing.h"
#include "bookgen/textblock.h"
#include "bookgen/voiceblock.h"
#include "pageview/scriptqueries.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <vector>

namespace {

// Builds the special-data package in a plain work file and then puts a scrambled copy in its
// place. GenerateSpecialDataPackage runs a PackageWriter, whose Write lays down the text, voice,
// picture, name and data blocks in that order. A block reserves a zeroed table, appends its
// payloads and writes the filled table back over the zeros. The BlockTables, the name-record map
// and the script list's count caches carry positions forward to the data block, which turns them
// into file offsets and so must come last. CommitScrambledCopy reads the finished file before the
// writer's destructor discards it.
constexpr std::uint32_t kAttrSong = 0x01;
constexpr std::uint32_t kAttrDrawing = 0x04 | 0x10;
// WriteDataBlock tests the song mask first, then drawing, other and egg, so an attribute with bits
// of two masks takes the earlier branch.
constexpr std::uint32_t kAttrOther = 0xF00 | 0xA8;
// This bit lies inside kAttrOther (0xA8 = 0x80 | 0x20 | 0x08), so it adds fields to the "other"
// record and does not choose a form of its own.
constexpr std::uint32_t kAttrRightPictures = 0x20;
constexpr std::uint32_t kNameRecordKind = 13;

// The values are positions in the index and in kIndexTags at once; reordering one list without the
// other would put a tag on the wrong block.
enum IndexSlot : int { INDEX_TEXT, INDEX_VOICE, INDEX_PICTURE, INDEX_NAME, INDEX_SPD };
const char *const kIndexTags[kPackageIndexCount] = { "text", "voic", "img", "name", "spd" };

// Where a block lies and how many records its table holds.
struct BlockTable
{
    // A file offset, while the offsets handed to Pointer count from here.
    std::uint32_t start = 0;
    int headSize = 0;
    int records = 0;
    int recordSize = 32;

    // The file offset of `count` records from `offset` (a block-relative
    // offset as the script list's range queries give it), or kNoData when
    // that range is not wholly inside the table.
    std::uint32_t Pointer(qint64 offset, qint64 count) const
    {
        // Worked in 64 bits so that large counts cannot wrap. With a head of 20 bytes and 3
        // records of 32 the end is 116: offset 52 with count 2 reaches exactly 116 and is
        // accepted, count 3 reaches 148 and is refused. A count of 0 is checked as if it were 1,
        // so callers that may have an empty range must test the count themselves.
        const qint64 end = headSize + qint64(records) * recordSize;
        if (offset < headSize || (offset - headSize) % recordSize != 0
            || offset + std::max<qint64>(count, 1) * recordSize > end)
            return kNoData;
        return start + std::uint32_t(offset);
    }
};

// Serves one package: the record counts only grow and the index is filled as blocks finish, so a
// second Write on the same object would start from stale numbers. Script, progress and report are
// held by reference and must outlive the writer.
class PackageWriter
{
public:
    PackageWriter(CScriptList &script, const BookInfo &book, ProgressSink &progress,
        GenerationReporter &report)
        : m_script(script)
        , m_parser(script, book, script.ProjectFolder())
        , m_progress(progress)
        , m_report(report)
        , m_warnings(report)
    {
        // Cancel is seen inside a large voice or picture file too.
        m_file.SetStopCheck([this] { return Cancelled(); });
    }
    // The plain file goes with the writer, while it still holds it: never
    // one that another window writes at that name.
    ~PackageWriter() { m_file.Discard(); }

    // Fills total, which counts padding and trailer, only after all blocks are written; on an
    // earlier cancel or failure it is left as the caller set it.
    SpdPackageOutcome Write(
        const QString &plainPath, const QString &root, const QString &name, qint64 *total);
    QString Error() const { return m_error; }
    QStringList Refused() const { return m_refused; }
    // The plain file, written whole once Write has said so.
    BookFile &File() { return m_file; }

private:
    // Returns false once the author has cancelled, so loops can use it as both progress tick and
    // stop test.
    bool Step(const QString &text);
    bool Cancelled() const { return m_progress.isCancelled(); }
    bool Fail(const QString &text);
    // A name that leads out of its folder: logged, and kept for the author.
    void Refuse(const QString &name);
    bool WriteTextBlock();
    bool WriteVoiceBlock();
    bool WritePictureBlock();
    bool WriteNameBlock();
    bool WriteDataBlock();
    // The song and other writers only build bytes in memory, and the caller appends them and
    // stores their offset. WriteEggRecord appends its record itself and sets the entry's offset
    // and size.
    void WriteSongRecord(int row, QByteArray &entry, QByteArray &record) const;
    void WriteOtherRecord(int row, std::uint32_t attr, QByteArray &record) const;
    bool WriteEggRecord(int row, const SpecialData &special, QByteArray &entry);
    std::uint32_t NamePointer(int row) const;
    QStringList VoiceItems(int row) const;
    QStringList PictureItems(int row) const;

    CScriptList &m_script;
    CScriptRowParser m_parser;
    ProgressSink &m_progress;
    GenerationReporter &m_report;
    BuildLogWarnings m_warnings;
    BookFile m_file;
    QString m_error;
    QStringList m_refused;
    // Goes to disk as zeros to hold its place behind the head, and is written again once the
    // blocks have entered their offsets.
    QByteArray m_index = QByteArray(kPackageIndexEntrySize * kPackageIndexCount, '\0');
    BlockTable m_text, m_voice, m_picture;
    // File offset of the name block, from which NamePointer counts; valid once WriteNameBlock has
    // begun.
    std::uint32_t m_nameBlock = 0;
    std::map<int, int> m_namedRows; // row -> its name record
};

bool PackageWriter::Step(const QString &text)
{
    m_progress.setText(text);
    m_progress.step();
    return !Cancelled();
}

bool PackageWriter::Fail(const QString &text)
{
    // The first message stays, so a later and more general one cannot cover the cause.
    if (m_error.isEmpty())
        m_error = text;
    return false;
}

void PackageWriter::Refuse(const QString &name)
{
    m_report.Log(OutsideFolderMessage(name), -2);
    // Each occurrence is logged, but the author's list names a file once however many rows use it.
    if (!m_refused.contains(name))
        m_refused << name;
}

// Fills one index entry with tag, file offset and length. The length is whatever the block passes:
// the voice and name blocks give their head size alone, the data block its whole extent.
void setIndex(QByteArray &index, IndexSlot slot, std::uint32_t offset, std::uint32_t length)
{
    const int at = slot * kPackageIndexEntrySize;
    PutText(index, at, 4, kIndexTags[slot]);
    PutU32(index, at + 4, offset);
    PutU32(index, at + 8, length);
}

// The one row filter shared by the counting and the filling passes. They have to agree on it, or
// the tables reserved in advance would not fit the records written.
bool isSpdRow(const CScriptList &script, int row)
{
    return script.IsSpdRow(row, false);
}

SpdPackageOutcome PackageWriter::Write(
    const QString &plainPath, const QString &root, const QString &name, qint64 *total)
{
    if (!m_file.Open(plainPath, root)) {
        Fail(m_file.ErrorString());
        return SpdPackageOutcome::Failed;
    }
    // The text, voice and picture passes tick at most once per row: 10 rows give a range of 40, of
    // which these passes use up to 30, leaving the rest for names, groups and the single steps.
    m_progress.setRange(0, 4 * m_script.GetItemCount());
    // Counts left from another run would shift every range the data block asks for.
    m_script.ClearCountCache();

    // A first version that holds the place; the data block's offset, the length and the checksum
    // are known only at the end and are written over it then.
    QByteArray head(kPackageHeadSize, '\0');
    PutText(head, 4, 4, "game");
    PutU32(head, 16, kPackageIndexCount);
    PutText(head, 20, 32, cp936::truncateBytes(cp936::encode(name), 32));
    Step(QStringLiteral("书本头"));
    m_file.Append(head);
    Step(QStringLiteral("索引"));
    m_file.Append(m_index);

    // Asks for a stop before and after a block, and looks at the file's own failure state too,
    // which also covers the two appends above whose results are not tested.
    const auto block = [this](const QString &text, bool (PackageWriter::*writer)()) {
        return Step(text) && (this->*writer)() && !Cancelled() && !m_file.Failed();
    };
    // The order matters: the data block needs the tables, caches and name records of the four
    // before it. The chain ends at the first block that returns false.
    const bool written = block(QStringLiteral("文本"), &PackageWriter::WriteTextBlock)
        && block(QStringLiteral("语音块"), &PackageWriter::WriteVoiceBlock)
        && block(QStringLiteral("图片块"), &PackageWriter::WritePictureBlock)
        && block(QStringLiteral("名称块"), &PackageWriter::WriteNameBlock)
        && block(QStringLiteral("特殊数据块"), &PackageWriter::WriteDataBlock);
    // Tested before failure, because a stop also makes a block return false and would otherwise be
    // reported as an error.
    if (Cancelled())
        return SpdPackageOutcome::Cancelled;
    if (!written || m_file.Failed()) {
        Fail(m_file.ErrorString());
        return SpdPackageOutcome::Failed;
    }

    // Taken before padding and trailer, so the head's length covers the blocks only, while total
    // covers the whole file.
    const std::uint32_t length = m_file.End();
    // Read back from the index entry that WriteDataBlock set, so the head and the index cannot
    // disagree about where the data block starts.
    PutU32(head, 8, GetU32(m_index, INDEX_SPD * kPackageIndexEntrySize + 4));
    PutU32(head, 12, length);
    // Comes after the other head fields are set; a field changed below this line would not be
    // covered by the checksum.
    StoreBlockChecksum(head, kPackageHeadSize / 4);
    m_file.WriteAt(0, head);
    m_file.WriteAt(kPackageHeadSize, m_index);

    Step(QStringLiteral("加密数据"));
    // Brings the blocks to a multiple of 16: a length of 100 leaves 4 over and gets 12 bytes,
    // ending at 112. The outer remainder turns the 16 that a length of 96 would give into 0.
    const std::uint32_t pad = (16 - length % 16) % 16;
    QByteArray trailer(int(pad) + kPackageTrailerSize, '\0');
    *total = qint64(length) + pad + kPackageTrailerSize;
    PutText(trailer, int(pad), 4, "size");
    PutU32(trailer, int(pad) + 4, std::uint32_t(*total));
    PutText(trailer, int(pad) + 8, 8, "The end!");
    m_file.Append(trailer);
    // Commits the plain file before Written is returned, since the scrambled copy is made from it.
    if (!m_file.Commit()) {
        Fail(m_file.ErrorString());
        return SpdPackageOutcome::Failed;
    }
    return SpdPackageOutcome::Written;
}

bool PackageWriter::WriteTextBlock()
{
    m_text.start = m_file.End();
    m_text.headSize = kTextBlockHeadSize;
    m_text.recordSize = kTextRecordSize;
    // The table holds exactly the records the loop fills.
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        // Must stay the same test as in the filling loop below; the raw cell decides in both, so a
        // row keeps its record even if its converted text turns out empty.
        if (isSpdRow(m_script, row) && !m_script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty())
            ++m_text.records;
    }
    // Written as zeros first so that the texts can follow directly behind the table; the real
    // records replace them at the end of the method.
    QByteArray records(qsizetype(m_text.records) * kTextRecordSize, '\0');
    m_file.Append(QByteArray(kTextBlockHeadSize, '\0'));
    m_file.Append(records);
    std::uint32_t textBytes = 0;
    int index = 0;
    for (int row = 0; row < m_script.GetItemCount() && index < m_text.records; ++row) {
        if (!Step(QStringLiteral("文本(%1)").arg(row)))
            return false;
        if (!isSpdRow(m_script, row) || m_script.GetItemText(row, SCRIPT_COL_TEXT).isEmpty())
            continue;
        QString text = m_script.GetBookText(row, SCRIPT_COL_TEXT);
        // Lower-cased so that the attribute marks looked for below match in either case.
        const QString attribute = m_script.GetItemText(row, SCRIPT_COL_ATTR).toLower();
        // Codes are decoded only if the row's attribute asks for it; a plain text that happens to
        // contain 0x stays as typed.
        if ((text.contains(QStringLiteral("0x")) || text.contains(QStringLiteral("0X")))
            && attribute.contains(QStringLiteral("sc")))
            text = DecodeCustomCharCodes(text);
        int kind = 0;
        std::uint32_t attr = CScriptRowParser::ParseTextAttributes(
            attribute, m_script.GetItemText(row, SCRIPT_COL_VOICE), &kind);
        // A song text counts as lyrics only when it has a bracket; the test runs on the decoded
        // text.
        if (attribute.contains(QStringLiteral("sg")) && text.contains(u'['))
            attr |= kTextAttrLyrics;
        const QByteArray bytes = cp936::encode(text);
        const int at = index * kTextRecordSize;
        // The end of the file before the append is where this text will begin, so the offset has
        // to be read before the bytes go out.
        PutU32(records, at + TEXT_RECORD_OFFSET, m_file.End());
        PutU32(records, at + TEXT_RECORD_SIZE, std::uint32_t(bytes.size()));
        PutU32(records, at + TEXT_RECORD_ATTR, attr);
        PutU32(records, at + TEXT_RECORD_KIND, std::uint32_t(kind));
        if (!m_file.Append(bytes))
            return false;
        textBytes += std::uint32_t(bytes.size());
        // Caches the number of text records before this row, so the third row with text caches 2.
        // Rows without text get no entry here.
        m_script.CacheTextCount(row, index++);
    }
    QByteArray head(kTextBlockHeadSize, '\0');
    PutText(head, 4, 4, "text");
    PutU32(head, 8, kTextBlockHeadSize + textBytes);
    PutU32(head, 12, std::uint32_t(m_text.records));
    StoreBlockChecksum(head, kTextBlockHeadSize / 4);
    setIndex(m_index, INDEX_TEXT, m_text.start, kTextBlockHeadSize + textBytes);
    return m_file.WriteAt(m_text.start, head)
        && m_file.WriteAt(m_text.start + kTextBlockHeadSize, records);
}

// Lists the row's sounds, one per voice record. An empty cell gives none, and a cell the script
// list cannot expand counts as a single voice id unless the row is a note row. WriteVoiceBlock
// calls this once to count and again to fill, so both calls have to give the same list.
QStringList PackageWriter::VoiceItems(int row) const
{
    const QString cell = m_script.GetItemText(row, SCRIPT_COL_VOICE);
    if (cell.isEmpty())
        return {};
    QStringList items;
    // A note string without a note lists no sound and the package's voice
    // count gives it none.
    if ((m_script.GetVoiceFiles(row, items) <= 0 || items.isEmpty()) && !m_script.IsFolderRow(row))
        items = QStringList { cell };
    return items;
}

bool PackageWriter::WriteVoiceBlock()
{
    m_voice.start = m_file.End();
    m_voice.headSize = kVoiceBlockHeadSize;
    m_voice.recordSize = kVoiceRecordSize;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (isSpdRow(m_script, row))
            m_voice.records += int(VoiceItems(row).size());
    }
    QByteArray records(qsizetype(m_voice.records) * kVoiceRecordSize, '\0');
    // Nothing in this head depends on the sounds, so it can be finished with its checksum and
    // written once, unlike the text head.
    QByteArray head(kVoiceBlockHeadSize, '\0');
    PutText(head, 4, 4, "voic");
    PutU32(head, 12, kVoiceBlockHeadSize);
    PutU32(head, 16, std::uint32_t(m_voice.records));
    StoreBlockChecksum(head, kVoiceBlockHeadSize / 4);
    if (!m_file.Append(head))
        return false;
    if (!m_file.Append(records)) {
        WriteMonthlyLog(QStringLiteral("写入语音索引出错了\n"));
        return false;
    }
    QStringList stored; // one path per record, so positions match
    int index = 0;
    for (int row = 0; row < m_script.GetItemCount() && index < m_voice.records; ++row) {
        if (!Step(QStringLiteral("语音(%1)").arg(row)))
            return false;
        if (!isSpdRow(m_script, row))
            continue;
        // Set for rows without sounds too, and before the row's own records, so it is the index of
        // the row's first voice record if it has one.
        m_script.CacheVoiceCount(row, index);
        for (const QString &item : VoiceItems(row)) {
            // The items are listed anew here; should the list have grown since the count, this
            // keeps the writes inside the reserved table.
            if (index >= m_voice.records)
                break;
            const int at = index * kVoiceRecordSize;
            // Note rows list their note sounds as files already, inside the
            // project folder; other items are voice ids.
            const bool noteSound = m_script.IsFolderRow(row);
            // Note sounds are spared the test because they come as paths already, which the name
            // rule for voice ids does not fit.
            const bool outside = !noteSound && IsNameOutsideFolder(item);
            const QString path = noteSound ? (QFileInfo(item).isFile() ? item : QString())
                : outside                  ? QString()
                                           : m_script.GetVoiceFilePath(item);
            if (outside)
                Refuse(item);
            if (path.isEmpty()) {
                // The record stays in the table with no data, and the empty string keeps its
                // position in stored. Dropping either would move the records of all later rows.
                PutU32(records, at + VOICE_RECORD_OFFSET, kNoData);
                stored << QString();
                ++index;
                continue;
            }
            // A sound used again is not stored again. If records 2 and 5 share a path, record 5
            // takes the first eight bytes and the extension of record 2, while its attributes and
            // delay are worked out from its own row below.
            const int earlier = int(stored.indexOf(path));
            if (earlier >= 0) {
                records.replace(at, 8, records.mid(earlier * kVoiceRecordSize, 8));
                records.replace(at + VOICE_RECORD_EXT, 4,
                    records.mid(earlier * kVoiceRecordSize + VOICE_RECORD_EXT, 4));
            } else {
                // Read before the append, as the sound begins at the present end of the file.
                const std::uint32_t offset = m_file.End();
                qint64 appended = 0;
                if (!AppendVoiceFile(m_file, path, &m_warnings, &appended, nullptr,
                        [this] { return Cancelled(); }))
                    return false;
                // A missing or empty sound is not a failure: it is logged and its record gets no
                // data. Its path is still stored, so a repeat copies that result without logging
                // again.
                if (appended == 0)
                    m_report.Log(QStringLiteral("语音文件: %1 不存在或为空").arg(item), -2);
                PutU32(records, at + VOICE_RECORD_OFFSET, appended > 0 ? offset : kNoData);
                PutU32(records, at + VOICE_RECORD_SIZE, std::uint32_t(appended));
                PutText(records, at + VOICE_RECORD_EXT, 4,
                    cp936::truncateBytes(cp936::encode(GetFileExtension(path, false)), 4));
            }
            // A note sound's attributes come from the row's notes, as the
            // book takes them, never from the path of the sound, which
            // depends on where the project lies.
            std::uint16_t delay = 0;
            // Runs for shared sounds as well, since two rows may play one file with different
            // attributes or delay.
            PutU32(records, at + VOICE_RECORD_ATTR,
                m_parser.ParseVoiceAttributes(m_script.GetItemText(row, SCRIPT_COL_VOICE_ATTR),
                    noteSound ? m_script.GetItemText(row, SCRIPT_COL_VOICE) : item, &delay));
            PutU16(records, at + VOICE_RECORD_DELAY, delay);
            stored << path;
            ++index;
        }
    }
    setIndex(m_index, INDEX_VOICE, m_voice.start, kVoiceBlockHeadSize);
    // Only now do the zeroed records get their offsets; a return before this line leaves a table
    // without data in the plain file.
    return m_file.WriteAt(m_voice.start + kVoiceBlockHeadSize, records);
}

QStringList PackageWriter::PictureItems(int row) const
{
    // The records the script list counts for the row, so that the "other"
    // record's count and every egg group name the row's own pictures.
    return ParsePictureCell(m_script.GetItemText(row, SCRIPT_COL_PICTURE)).items;
}

bool PackageWriter::WritePictureBlock()
{
    m_picture.start = m_file.End();
    m_picture.headSize = kPictureBlockHeadSize;
    m_picture.recordSize = kPictureRecordSize;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        // Counts listed pictures whether or not their files exist, because a missing one keeps a
        // record too.
        if (isSpdRow(m_script, row))
            m_picture.records += int(PictureItems(row).size());
    }
    QByteArray records(qsizetype(m_picture.records) * kPictureRecordSize, '\0');
    // Covers head and table but not the image bytes, so it is known before any picture is read and
    // the head needs no second write.
    const std::uint32_t size = kPictureBlockHeadSize + kPictureRecordSize * m_picture.records;
    QByteArray head(kPictureBlockHeadSize, '\0');
    PutText(head, 4, 4, "img");
    PutU32(head, 8, size);
    PutU32(head, 12, std::uint32_t(m_picture.records));
    StoreBlockChecksum(head, kPictureBlockHeadSize / 4);
    if (!m_file.Append(head) || !m_file.Append(records))
        return false;
    QStringList stored;
    const QString folder = m_script.ProjectFolder();
    int index = 0;
    for (int row = 0; row < m_script.GetItemCount() && index < m_picture.records; ++row) {
        if (!Step(QStringLiteral("图片(%1)").arg(row)))
            return false;
        if (!isSpdRow(m_script, row))
            continue;
        // As with voices, set for each special-data row before its first record, even if it has no
        // pictures.
        m_script.CachePictureCount(row, index);
        const QStringList items = PictureItems(row);
        // The index advances in the loop header, so the continue paths below still move on by one
        // record; each of them must also add one entry to stored.
        for (int k = 0; k < items.size() && index < m_picture.records; ++k, ++index) {
            const QString &item = items.at(k);
            const int at = index * kPictureRecordSize;
            const bool outside = IsNameOutsideFolder(item);
            const QString path = outside ? QString() : GetImageFilePath(folder, item);
            if (outside)
                Refuse(item);
            if (path.isEmpty() || !QFile::exists(path)) {
                PutU32(records, at + PICTURE_RECORD_OFFSET, kNoData);
                // Only a row with a single picture is logged; gaps in a longer list are accepted
                // in silence.
                if (items.size() == 1)
                    m_report.Log(
                        QStringLiteral("图片文件: %1 不存在，行号: %2").arg(item).arg(row), -2);
                // A filler that holds the position in stored; the index in it makes it differ from
                // the other fillers.
                stored << (items.size() == 1 ? QStringLiteral("Empty%1").arg(index)
                                             : QStringLiteral("空图片-%1").arg(index));
                continue;
            }
            const int earlier = int(stored.indexOf(path));
            if (earlier >= 0) {
                // Unlike a repeated sound, a repeated picture takes the whole record of its first
                // use, position and attributes included.
                records.replace(at, kPictureRecordSize,
                    records.mid(earlier * kPictureRecordSize, kPictureRecordSize));
                stored << path;
                continue;
            }
            // Where the picture will begin, hence taken before the append.
            const std::uint32_t offset = m_file.End();
            qint64 appended = 0;
            if (!AppendFileFrom(m_file, path, 0, &appended))
                return false;
            short width = 0, height = 0;
            GetPictureSize(path, &width, &height);
            int x = 0, y = 0;
            // Position k belongs to the k-th picture of the row; without one the picture lies at
            // 0, 0.
            if (!m_script.GetSpecialDataPos(row, &x, &y, k))
                x = y = 0;
            PutU32(records, at + PICTURE_RECORD_OFFSET, appended > 0 ? offset : kNoData);
            PutU32(records, at + PICTURE_RECORD_SIZE, std::uint32_t(appended));
            PutText(records, at + PICTURE_RECORD_EXT, 4,
                cp936::truncateBytes(cp936::encode(GetFileExtension(path, false)), 4));
            PutU16(records, at + PICTURE_RECORD_HEIGHT, std::uint16_t(height));
            PutU16(records, at + PICTURE_RECORD_WIDTH, std::uint16_t(width));
            PutU32(records, at + PICTURE_RECORD_ATTR, m_script.GetRowPictureAttributes(row));
            // Stored as 16 bits, so a negative coordinate keeps its two's complement form: -1
            // becomes 65535.
            PutU16(records, at + PICTURE_RECORD_X, std::uint16_t(x));
            PutU16(records, at + PICTURE_RECORD_Y, std::uint16_t(y));
            stored << path;
        }
    }
    setIndex(m_index, INDEX_PICTURE, m_picture.start, size);
    return m_file.WriteAt(m_picture.start + kPictureBlockHeadSize, records);
}

bool PackageWriter::WriteNameBlock()
{
    m_nameBlock = m_file.End();
    // Gathered first because the head and the table need the number of names before the first name
    // is written.
    std::vector<std::pair<int, QString>> named;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (!isSpdRow(m_script, row))
            continue;
        SpecialData special;
        m_script.ParseSpecialData(m_script.GetItemText(row, SCRIPT_COL_SPECIAL), &special);
        if (!special.strName.isEmpty())
            named.emplace_back(row, special.strName);
    }
    const int count = int(named.size());
    m_report.Log(QStringLiteral("&游戏名数量:%1").arg(count), -1);
    QByteArray head(kNameBlockHeadSize, '\0');
    PutText(head, 4, 4, "name");
    PutU32(head, 8, kNameBlockHeadSize);
    PutU32(head, 12, std::uint32_t(count));
    StoreBlockChecksum(head, kNameBlockHeadSize / 4);
    QByteArray records(qsizetype(count) * kNameRecordSize, '\0');
    if (!m_file.Append(head) || !m_file.Append(records))
        return false;
    for (int i = 0; i < count; ++i) {
        const auto &[row, name] = named[size_t(i)];
        if (!Step(QStringLiteral("名称(%1)").arg(row)))
            return false;
        // The size stored below counts the closing zero byte. Two Latin letters and one Chinese
        // character take 2 + 2 bytes in this encoding, so the record says 5.
        const QByteArray bytes = cp936::encode(name);
        PutU32(records, i * kNameRecordSize, kNameRecordKind);
        PutU32(records, i * kNameRecordSize + 4, m_file.End());
        PutU32(records, i * kNameRecordSize + 8, std::uint32_t(bytes.size() + 1));
        m_report.Log(QStringLiteral("名字:%1").arg(name), -1);
        if (!m_file.Append(bytes + QByteArray(1, '\0')))
            return false;
        m_script.CacheNamedSpdCount(row, i);
        // NamePointer looks rows up here. The map holds only rows with a name, so the position
        // among the names, not the row number, chooses the record.
        m_namedRows[row] = i;
    }
    setIndex(m_index, INDEX_NAME, m_nameBlock, kNameBlockHeadSize);
    return m_file.WriteAt(m_nameBlock + kNameBlockHeadSize, records);
}

// Gives the file offset of the row's name record, not of the name itself; the record in turn
// points to the bytes. A row without a name gives 0, not kNoData. Valid only after WriteNameBlock;
// name record 2 lies two record sizes behind that block's head.
std::uint32_t PackageWriter::NamePointer(int row) const
{
    const auto found = m_namedRows.find(row);
    if (found == m_namedRows.end())
        return 0;
    return m_nameBlock + kNameBlockHeadSize + std::uint32_t(found->second) * kNameRecordSize;
}

// Fills the record and the entry's size and the field at 8; the caller adds the record's offset
// and the name pointer. A range that cannot be resolved is written as kNoData with a count of 0.
void PackageWriter::WriteSongRecord(int row, QByteArray &entry, QByteArray &record) const
{
    record = QByteArray(kSongRecordSize, '\0');
    int offset = 0, count = 0;
    std::uint32_t text = kNoData;
    if (m_script.GetSpdTextRange(row, &offset, &count))
        text = m_text.Pointer(offset, count);
    PutU32(record, 0, text);
    PutU32(record, 4, text == kNoData ? 0 : std::uint32_t(count));
    // The two voice groups lie one after the other: group 0 has its pointer at 8 and its count at
    // 12, group 1 at 16 and 20.
    for (int group = 0; group < 2; ++group) {
        offset = 0;
        count = 0;
        std::uint32_t voice = kNoData;
        // Pointer checks an empty range as one record and could return a neighbour's voice, so an
        // empty group is held back here.
        if (m_script.GetSpdVoiceRange(row, &offset, &count, group, 2) && count > 0)
            voice = m_voice.Pointer(offset, count);
        PutU32(record, 8 + 8 * group, voice);
        PutU32(record, 12 + 8 * group, voice == kNoData ? 0 : std::uint32_t(count));
    }
    PutU32(record, 32, std::uint32_t(m_script.GetSongKind(row)));
    PutU32(entry, 4, kSongRecordSize);
    PutU32(entry, 8, 1);
}

// Builds the record for the "other" forms, with counts of 16 bits where the song record uses 32.
// As there, a range outside its table loses pointer and count together.
void PackageWriter::WriteOtherRecord(int row, std::uint32_t attr, QByteArray &record) const
{
    record = QByteArray(kOtherRecordSize, '\0');
    int offset = 0, count = 0;
    std::uint32_t text = kNoData;
    if (m_script.GetSpdTextRange(row, &offset, &count))
        text = m_text.Pointer(offset, count);
    PutU32(record, 0, text);
    PutU16(record, 4, text == kNoData ? 0 : std::uint16_t(count));
    offset = count = 0;
    std::uint32_t voice = kNoData;
    // A range of no voices (a note row without a note) names no record.
    if (m_script.GetSpdVoiceRange(row, &offset, &count, 0, 1) && count > 0)
        voice = m_voice.Pointer(offset, count);
    PutU16(record, 6, voice == kNoData ? 0 : std::uint16_t(count));
    PutU32(record, 8, voice);
    offset = count = 0;
    std::uint32_t picture = kNoData;
    if (m_script.GetSpdPictureGroupRange(row, &offset, &count, 0, 1))
        picture = m_picture.Pointer(offset, count);
    // A count without a pointer would send a reader to nowhere, so it falls to 0 with it.
    int pictures = picture == kNoData ? 0 : count;
    std::uint32_t right = kNoData;
    int rightCount = 0;
    // Without this bit the fields from 20 on stay zero rather than kNoData.
    if (attr & kAttrRightPictures) {
        offset = 0;
        if (m_script.GetSpdPictureRange(row, &offset, &rightCount))
            right = m_picture.Pointer(offset, rightCount);
        if (right == kNoData)
            rightCount = 0;
        // The group's range includes the right-hand pictures, so they are taken off its count: 5
        // pictures with 2 on the right leave 3. The count stays at 0 if the right-hand ones are
        // more.
        if (picture != kNoData && right != kNoData)
            pictures = std::max(pictures - rightCount, 0);
        PutU32(record, 20, right);
        PutU16(record, 24, std::uint16_t(rightCount));
    }
    PutU32(record, 12, picture);
    PutU16(record, 16, std::uint16_t(pictures));
}

// Builds a head record followed by one item record per group, appends them in one piece and sets
// the entry's offset and size. The caller fills the entry's attribute and name pointer. Returns
// false only when the append fails.
bool PackageWriter::WriteEggRecord(int row, const SpecialData &special, QByteArray &entry)
{
    // A negative number from the cell would make the record size wrong, so it counts as no items.
    const int items = std::max(special.nMa, 0);
    QByteArray record(kEggHeadRecordSize + kEggItemSize * items, '\0');
    int offset = 0, count = 0;
    std::uint32_t first = kNoData;
    // Only the first picture is wanted, so one record is checked, whatever the count of the range.
    if (m_script.GetSpdPictureGroupRange(row, &offset, &count, 0, 1))
        first = m_picture.Pointer(offset, 1);
    PutU32(record, 0, first);
    PutU32(record, 4, std::uint32_t(items));
    PutU32(record, 8, NamePointer(row));
    // Item ranges count from the row's own first voice and picture.
    const qint64 voiceBase = kVoiceBlockHeadSize + qint64(m_script.CountSpdVoices(row)) * 32;
    // Item offsets are bytes. With 3 picture records before the row and an item offset of 64, the
    // item starts 96 + 64 = 160 bytes behind the head, which is record 5.
    const qint64 pictureBase = kPictureBlockHeadSize + qint64(m_script.CountSpdPictures(row)) * 32;
    for (int i = 0; i < items; ++i) {
        ItemRange range;
        const int at = kEggHeadRecordSize + i * kEggItemSize;
        std::uint32_t picture = kNoData, voice = kNoData;
        // If the group has no ranges, both pointers stay kNoData and both counts become 0; the
        // item keeps its place so that later items do not move up.
        if (m_script.GetGroupItemRanges(row, &range, i)) {
            if (range.nPictureCount > 0)
                picture
                    = m_picture.Pointer(pictureBase + range.nPictureOffset, range.nPictureCount);
            if (range.nVoiceCount > 0)
                voice = m_voice.Pointer(voiceBase + range.nVoiceOffset, range.nVoiceCount);
        }
        PutU32(record, at, picture);
        PutU32(record, at + 4, picture == kNoData ? 0 : std::uint32_t(range.nPictureCount));
        PutU32(record, at + 8, voice);
        PutU32(record, at + 12, voice == kNoData ? 0 : std::uint32_t(range.nVoiceCount));
    }
    // Read before the append, as the record starts at the present end of the file.
    const std::uint32_t offsetInFile = m_file.End();
    if (!m_file.Append(record))
        return false;
    // Without items the entry carries no pointer and a size of 0.
    if (items > 0) {
        PutU32(entry, 0, offsetInFile);
        PutU32(entry, 4, std::uint32_t(record.size()));
    } else {
        PutU32(entry, 0, kNoData);
        PutU32(entry, 4, 0);
    }
    return true;
}

// Writes three levels: a group table, a row table for each group, and the payloads of its rows.
// Each table is reserved as zeros before what it points to and written over afterwards. It has to
// run last, since it resolves ranges in the earlier blocks.
bool PackageWriter::WriteDataBlock()
{
    const std::uint32_t start = m_file.End();
    std::vector<SpecialDataGroup> groups;
    std::uint32_t attrUnion = 0;
    // Gathers the special-data rows by attribute, so one attribute decides the payload form for
    // all rows of a group; the union of the attributes goes into the head.
    m_script.GroupSpecialDataRows(groups, 0, -1, &attrUnion);
    const int groupCount = int(groups.size());
    m_report.Log(QStringLiteral("dataHead.lCount: %1").arg(groupCount), -1);
    m_report.Log(QStringLiteral("dataHead.lCount: %1").arg(groupCount), -1);
    // Laid out differently from the other heads: the tag stands at byte 0 and there is no
    // checksum. The length at 8 stays open until the groups are written.
    QByteArray head(kSpdDataHeadSize, '\0');
    PutText(head, 0, 4, "game");
    PutU32(head, 4, start + kSpdDataHeadSize);
    PutU32(head, 12, attrUnion);
    PutU32(head, 16, std::uint32_t(groupCount));
    QByteArray table(qsizetype(groupCount) * kSpdGroupEntrySize, '\0');
    if (!m_file.Append(head) || !m_file.Append(table))
        return false;

    const QString dataFolder = m_script.ProjectFolder() + QStringLiteral("data/");
    for (int g = 0; g < groupCount; ++g) {
        const SpecialDataGroup &group = groups[size_t(g)];
        const std::uint32_t attr = std::uint32_t(group.nAttr);
        if (!Step(QStringLiteral("特殊数据块(%1)").arg(g)))
            return false;
        // The group begins with its row table, so the group's offset is also the offset of that
        // table and its length covers table and payloads.
        const std::uint32_t groupStart = m_file.End();
        const int rows = int(group.rows.size());
        QByteArray rowTable(qsizetype(rows) * kSpdRowEntrySize, '\0');
        if (!m_file.Append(rowTable))
            return false;
        QStringList storedFiles; // per row entry, for files stored in this group
        for (int i = 0; i < rows; ++i) {
            const int row = group.rows[size_t(i)];
            // Starts as zeros, so a row whose attribute matches none of the branches below leaves
            // an empty entry.
            QByteArray entry(kSpdRowEntrySize, '\0');
            SpecialData special;
            m_script.ParseSpecialData(m_script.GetItemText(row, SCRIPT_COL_SPECIAL), &special);
            QString storedFile;
            // The first matching branch wins: an attribute of 0x21 is written as a song, and its
            // 0x20 bit for right-hand pictures has no effect.
            if (attr & kAttrSong) {
                m_progress.setText(QStringLiteral("K歌(%1)").arg(row));
                QByteArray record;
                WriteSongRecord(row, entry, record);
                // WriteSongRecord has not touched the file, so its end is still where the record
                // will go; this line must stay before the append.
                PutU32(entry, 0, m_file.End());
                PutU32(entry, 12, NamePointer(row));
                if (!m_file.Append(record))
                    return false;
            } else if (attr & kAttrDrawing) {
                m_progress.setText(QStringLiteral("分布画图/填色游戏(%1)").arg(row));
                int x = 0, y = 0;
                // A row may have no position, and its first one is the only one used here.
                if (!special.pPos.isEmpty()) {
                    x = special.pPos.first().x();
                    y = special.pPos.first().y();
                }
                PutU32(entry, 8, attr);
                PutU32(entry, 12, NamePointer(row));
                PutU16(entry, 16, std::uint16_t(x));
                PutU16(entry, 20, std::uint16_t(y));
                // The cell may hold a full path into the data folder. Cutting the folder off
                // leaves the name the outside test is meant for: with the project in P/,
                // P/data/a.bin becomes a.bin.
                const QString name = special.strFile.startsWith(dataFolder)
                    ? special.strFile.mid(dataFolder.size())
                    : special.strFile;
                if (!special.strFile.isEmpty() && IsNameOutsideFolder(name)) {
                    Refuse(name);
                } else if (!special.strFile.isEmpty()) {
                    storedFile = ResolveScriptName(dataFolder, name);
                }
                // Looks only among this group's files, so a file used in two groups is stored once
                // in each.
                const int earlier
                    = storedFile.isEmpty() ? -1 : int(storedFiles.indexOf(storedFile));
                if (storedFile.isEmpty() || !QFile::exists(storedFile)) {
                    // Cleared so that the list gets an empty string for this row and a later row
                    // does not take it for a stored file.
                    storedFile.clear();
                    PutU32(entry, 0, kNoData);
                    PutU32(entry, 4, 0);
                } else if (earlier >= 0) {
                    // Reads the earlier row's entry from the table in memory; on disk it is still
                    // zeros. The new entry points to the same record but keeps its own position
                    // and name.
                    const int from = earlier * kSpdRowEntrySize;
                    PutU32(entry, 0, GetU32(rowTable, from));
                    PutU32(entry, 4, kGameFileRecordSize);
                    PutU32(entry, 8, GetU32(rowTable, from + 8));
                    m_report.Log(
                        QStringLiteral("&&游戏名:%1-->(%2, %3)").arg(special.strName).arg(x).arg(y),
                        -1);
                } else {
                    m_report.Log(
                        QStringLiteral("游戏名:%1-->(%2, %3)").arg(special.strName).arg(x).arg(y),
                        -1);
                    // The record goes in front of the file but needs its size, so its place is
                    // reserved here and filled once the file has been appended.
                    const std::uint32_t recordAt = m_file.End();
                    QByteArray record(kGameFileRecordSize, '\0');
                    if (!m_file.Append(record))
                        return false;
                    qint64 appended = 0;
                    // A file that cannot be opened appends nothing and still returns true; the
                    // record then carries a size of 0.
                    if (!AppendFileFrom(m_file, storedFile, 0, &appended))
                        return false;
                    // The file's bytes follow the record directly, so they start one record size
                    // behind it.
                    PutU32(record, 0, recordAt + kGameFileRecordSize);
                    PutU32(record, 4, std::uint32_t(appended));
                    PutText(record, 8, 4,
                        cp936::truncateBytes(
                            cp936::encode(GetFileExtension(storedFile, false)), 4));
                    PutU16(record, 12, std::uint16_t(x));
                    PutU16(record, 14, std::uint16_t(y));
                    if (!m_file.WriteAt(recordAt, record))
                        return false;
                    PutU32(entry, 0, recordAt);
                    PutU32(entry, 4, kGameFileRecordSize + std::uint32_t(appended));
                }
            } else if (attr & kAttrOther) {
                m_progress.setText(QStringLiteral("其他(%1)").arg(row));
                QByteArray record;
                WriteOtherRecord(row, attr, record);
                PutU32(entry, 0, m_file.End());
                PutU32(entry, 4, kOtherRecordSize);
                PutU32(entry, 8, attr);
                PutU32(entry, 12, NamePointer(row));
                if (!m_file.Append(record))
                    return false;
            } else if (attr & SPECIAL_EGG) {
                m_progress.setText(QStringLiteral("彩蛋(%1)").arg(row));
                PutU32(entry, 8, attr);
                PutU32(entry, 12, NamePointer(row));
                if (!WriteEggRecord(row, special, entry))
                    return false;
            }
            // Must happen for each row before the next one starts, since a shared file is looked
            // up in this table by its row position.
            rowTable.replace(i * kSpdRowEntrySize, kSpdRowEntrySize, entry);
            storedFiles << storedFile;
        }
        if (!m_file.WriteAt(groupStart, rowTable))
            return false;
        const int at = g * kSpdGroupEntrySize;
        PutU32(table, at, groupStart);
        // The end of the file now lies behind the group's last payload, which makes this the full
        // length of the group.
        PutU32(table, at + 4, m_file.End() - groupStart);
        PutU32(table, at + 8, attr);
        PutU32(table, at + 12, std::uint32_t(rows));
    }
    // Taken before the two writes below, which go over reserved space and do not move the end of
    // the file.
    const std::uint32_t length = m_file.End() - start;
    PutU32(head, 8, length);
    setIndex(m_index, INDEX_SPD, start, length);
    return m_file.WriteAt(start, head) && m_file.WriteAt(start + kSpdDataHeadSize, table);
}

} // namespace

SpdPackageResult GenerateSpecialDataPackage(const QString &path, CScriptList &script,
    const BookInfo &book, const ScramblerKey &key, ProgressSink &progress,
    GenerationReporter &report)
{
    SpdPackageResult result;
    // Decided before any file is opened, so a script without such rows leaves an existing package
    // untouched.
    if (!script.HasSpdRows()) {
        result.outcome = SpdPackageOutcome::NoSpdRows;
        return result;
    }
    // Everything the run writes lies beside the package: nothing there may
    // lead out of that folder.
    const QString root = GetFolderOfPath(path, false);
    const QString plainPath = UnfinishedPath(path);
    qint64 total = 0;
    {
        // The scope ends only after the scrambled copy is made: the writer's destructor discards
        // the plain file that the copy is read from, and does so for each outcome.
        PackageWriter writer(script, book, progress, report);
        result.outcome = writer.Write(plainPath, root, GetFileNameOfPath(path, false), &total);
        result.error = writer.Error();
        result.refused = writer.Refused();
        bool placed = false;
        // The copy is tried only after a complete plain file, so after a cancel or failure in
        // Write the target is not touched.
        if (result.outcome == SpdPackageOutcome::Written
            && !CommitScrambledCopy(
                writer.File(), path, root, total, kPackageHeadSize, key, &result.error,
                [&progress] { return progress.isCancelled(); }, &placed)) {
            // A package cancelled during its last copy is no failure: the
            // old one stays, as after any cancel. Once the new one is in
            // place, a stop changes nothing, and what fails is said.
            result.outcome = !placed && progress.isCancelled() ? SpdPackageOutcome::Cancelled
                                                               : SpdPackageOutcome::Failed;
        }
    }
    // Done after failure and cancel as well, so that counts of this package are not read by
    // anything that uses the script list next.
    script.ClearCountCache();
    return result;
}

QString NoSpdRowsMessage(const QString &path)
{
    // The name goes into markup, so it is escaped; a file name with & or < would otherwise break
    // the line.
    return QStringLiteral("<font color=red>%1</font>没有特殊数据，不能生成特殊数据块")
        .arg(HtmlEscape(GetFileNameOfPath(path, true)));
}

// Appends the file from byte skip to its end. A file that cannot be opened counts as empty: the
// result is true and appended stays 0, so callers must look at appended to tell. A failed seek or
// append returns false.
bool AppendFileFrom(BookFile &file, const QString &path, qint64 skip, qint64 *appended)
{
    *appended = 0;
    RegularFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return true;
    if (!source.seek(skip))
        return file.Fail(QStringLiteral("读取 %1 失败:%2").arg(path, source.errorString()));
    return file.AppendRest(source, path, appended);
}

// Puts a scrambled copy of the plain file at the target. A true result means that the copy is in
// place and its folder is synced; with false, placed tells whether the target already has the new
// content. The caller may pass null for placed.
bool CommitScrambledCopy(BookFile &plain, const QString &target, const QString &root, qint64 total,
    qint64 plainLength, const ScramblerKey &key, QString *error,
    const std::function<bool()> &stopped, bool *placed)
{
    if (placed)
        *placed = false;
    QFile source;
    // The plain file is committed before it is opened for reading, so the reader gets all that was
    // written.
    if (!plain.Commit() || !plain.OpenReader(source)) {
        *error = plain.ErrorString();
        return false;
    }
    ContainedSaveFile saved(target, root);
    if (!saved.open(error))
        return false;
    // Until the commit below the target keeps its old content, so a failed or stopped copy only
    // has to drop the new file.
    if (!CopyFileScrambled(source, saved.device(), total, plainLength, key, error, stopped)) {
        saved.cancel();
        return false;
    }
    // A stop that comes after the last piece, or while the disk takes the
    // copy, still keeps the file that was there: nothing is put in place
    // once the author asked to stop.
    if (!saved.commit(error, nullptr, stopped))
        return false;
    // Set before the folder is synced, so that the caller can tell a failed sync from a copy that
    // never arrived.
    if (placed)
        *placed = true;
    QString why;
    // A failure here is reported although the new content stands at the target; the message says
    // both, and the caller counts it as failed even if a stop was asked for.
    if (SyncFolderOf(target, &why))
        return true;
    *error = QStringLiteral("%1已是新的内容，但未能确保写入磁盘:%2")
                 .arg(QDir::toNativeSeparators(target), why);
    return false;
}
