// The device dictionary: built in a temporary file beside the target, then
// copied with everything after byte 512 scrambled into a save file that
// replaces the target only when complete.

#include "bookgen/dictionary.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/mp3frames.h"
#include "bookgen/scrambler.h"
#include "bookgen/specialdatapackage.h"
#include "bookgen/voiceblock.h"
#include "platform/codec.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <numeric>
#include <vector>

namespace {

struct WordClass
{
    const char16_t *name;
    std::uint32_t value;
};

// A class name is matched without regard to case; the name of a value is the
// first row that carries it.
constexpr WordClass kWordClasses[] = {
    { u"n.", 0x1 },
    { u"v.", 0x2 },
    { u"vt.", 0x4 },
    { u"vi.", 0x8 },
    { u"modal v.", 0x10 },
    { u"aux. v.", 0x20 },
    { u"adj.", 0x40 },
    { u"a.", 0x40 },
    { u"adv.", 0x80 },
    { u"ad.", 0x80 },
    { u"prep.", 0x100 },
    { u"num.", 0x200 },
    { u"pron.", 0x400 },
    { u"conj.", 0x800 },
    { u"art.", 0x1000 },
    { u"int.", 0x2000 },
    { u"abbr.", 0x4000 },
    { u"det.", 0x8000 },
    { u"ind. det.", 0x10000 },
    { u"indef. det.", 0x20000 },
    { u"pref.", 0x40000 },
    { u"suf.", 0x80000 },
};

constexpr std::uint32_t kVerbKinds = 0x4 | 0x8 | 0x10 | 0x20;
constexpr std::uint32_t kVerb = 0x2;
constexpr int kLetterCount = 26;

// Offsets of the head.
enum HeadField : int {
    HEAD_NAME = 32,
    HEAD_LETTER_OFFSETS = 68,
    HEAD_LETTER_WORDS = 176,
    HEAD_EXIN = 296,
};

// Fields of a word record; the first six are its word index entry.
enum WordField : int {
    WORD_OFFSET = 0,
    WORD_LENGTH = 4,
    WORD_MEANING = 8,
    WORD_MEANING_LENGTH = 12,
    WORD_VOICE_A = 16,
    WORD_VOICE_B = 20,
    WORD_VOICE_C = 24,
    WORD_PRIMARY_CLASS = 32,
    WORD_CLASSES = 36,
    WORD_CATEGORY = 40,
    WORD_NUMBER = 44,
};

constexpr int kExinHeadSize = 32;
constexpr int kExinEntrySize = 32;
constexpr int kClassSectionHeadSize = 32;
constexpr int kClassRecordSize = 64;
constexpr int kCategoryRecordSize = 64;
constexpr int kNameFieldSize = 32;

// The bar's step for large files: the pieces the scrambled copy reads one
// at a time, asking for a stop before each.
constexpr qint64 kProgressPiece = kScrambledCopyBatch;

// The pieces of a copy of total bytes (whole 16-byte chunks), at least one.
qint64 CopySteps(qint64 total)
{
    const qint64 chunks = (std::max<qint64>(total, 0) + 15) / 16 * 16;
    return std::max<qint64>((chunks + kProgressPiece - 1) / kProgressPiece, 1);
}

// The dictionary is built plain beside its target; everything the run
// writes stays in the target's folder.
QString TemporaryPath(const QString &target)
{
    return UnfinishedPath(target);
}

QByteArray fixedName(const QString &text)
{
    return cp936::truncateBytes(cp936::encode(text), kNameFieldSize);
}

QByteArray u32Bytes(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    PutU32(bytes, 0, value);
    return bytes;
}

// A 64-byte class or category record: number, count, name.
QByteArray namedRecord(std::uint32_t number, std::uint32_t count, const QString &name)
{
    QByteArray record(kClassRecordSize, '\0');
    PutU32(record, 0, number);
    PutU32(record, 4, count);
    PutText(record, 8, kNameFieldSize, fixedName(name));
    return record;
}

class DictionaryWriter
{
public:
    DictionaryWriter(
        const QString &target, const DictionaryOptions &options, ProgressSink *progress)
        : m_target(target)
        , m_options(options)
        , m_progress(progress)
        , m_headSize(options.nModel == kDictModelOld ? kDictOldHeadSize : kDictHeadSize)
    {
        // Cancel is seen inside a large voice file too, and the bar moves
        // with the pieces read: the check is asked before each of them.
        m_file.SetStopCheck([this] {
            StepVoiceRead();
            return Stopped();
        });
    }
    // The plain copy goes with the writer, while it still holds it: never
    // one that another maker writes at that name.
    ~DictionaryWriter() { m_file.Discard(); }

    bool Write(CScriptList &rows, QString *error);
    int VoicesWithoutFile() const { return m_voicesWithoutFile; }

private:
    void BuildHead();
    void ParseWordClasses(const QString &text, QByteArray &record) const;
    void SetWordCategory(const QString &text, QByteArray &record) const;
    bool WriteVoiceBlock(const CScriptList &voices);
    bool WriteDictionaryEntries(const std::vector<QByteArray> &records);
    bool WriteTrailer();
    // For a run the author stopped: false, with the reason.
    bool Cancel(QString *error) const;
    bool Stopped() const { return m_stopped(); }
    void Step(qint64 count = 1)
    {
        for (; m_progress && count > 0; --count) {
            m_progress->step();
            ++m_stepsTaken;
        }
    }
    // The steps of the voice being read for the bytes of it in the file so
    // far: a long recording moves the bar while it is read.
    void StepVoiceRead()
    {
        if (m_readingVoice < 0)
            return;
        const qint64 due = std::min<qint64>(
            (m_file.Size() - m_voiceStart) / kProgressPiece, m_voiceSteps[size_t(m_readingVoice)]);
        Step(due - m_voiceStepsTaken);
        m_voiceStepsTaken = std::max(m_voiceStepsTaken, due);
    }
    // The scrambled copy of the whole file, counted as it goes.
    bool CommitCopy(QString *error, bool *placed);

    QString m_target;
    const DictionaryOptions &m_options;
    ProgressSink *m_progress;
    const std::function<bool()> m_stopped
        = [progress = m_progress] { return progress && progress->isCancelled(); };
    int m_headSize;
    BookFile m_file;
    QByteArray m_head;
    std::uint32_t m_voiceBlock = 0;
    std::uint32_t m_voiceBlockEnd = 0;
    std::uint32_t m_meaning = 0;
    int m_words = 0;
    int m_voices = 0;
    int m_voicesWithoutFile = 0;
    // Steps of the bar per voice: its file's pieces, at least one.
    std::vector<qint64> m_voiceSteps;
    qint64 m_stepsTaken = 0;
    // The voice being read (-1 none), where its bytes start in the file and
    // the steps of it taken so far.
    int m_readingVoice = -1;
    qint64 m_voiceStart = 0;
    qint64 m_voiceStepsTaken = 0;
    std::uint32_t m_total = 0;
};

void DictionaryWriter::BuildHead()
{
    m_head = QByteArray(kDictHeadSize, '\0');
    PutText(m_head, 0, 4, "head");
    PutU32(m_head, 4, kDictHeadSize);
    PutText(m_head, 8, 4, QByteArray("dic", 4));
    PutText(m_head, 12, 4, QByteArray("qzt", 4));
    PutU32(m_head, 16, 0x20000);
    const QDate date = m_options.date.isValid() ? m_options.date : QDate::currentDate();
    PutText(m_head, 20, 8,
        QStringLiteral("%1%2%3")
            .arg(date.year(), 4, 10, QLatin1Char('0'))
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.day(), 2, 10, QLatin1Char('0'))
            .toLatin1());
    PutU32(m_head, 28, 0x12345678);
    QString name = m_target.mid(m_target.lastIndexOf(u'/') + 1);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name.truncate(dot);
    PutText(m_head, HEAD_NAME, kNameFieldSize, fixedName(name));
    for (int i = 0; i <= kLetterCount; ++i) {
        PutU32(m_head, HEAD_LETTER_OFFSETS + 4 * i, kNoData);
        PutU32(m_head, HEAD_LETTER_WORDS + 4 * i, kNoData);
    }
}

void DictionaryWriter::ParseWordClasses(const QString &text, QByteArray &record) const
{
    std::uint32_t all = 0;
    std::uint32_t primary = 0;
    for (const QString &item : text.split(u'&')) {
        const std::uint32_t value = GetWordClassValue(item.left(31));
        all |= value;
        if (primary == 0)
            primary = value;
    }
    PutU32(record, WORD_CLASSES, all);
    PutU32(record, WORD_PRIMARY_CLASS, primary);
}

void DictionaryWriter::SetWordCategory(const QString &text, QByteArray &record) const
{
    const QString category = text.section(u'&', 0, 0).left(32);
    PutU32(record, WORD_CATEGORY,
        std::uint32_t(FindCategoryNumber(
            m_options.categoryIniPath, category, GetU32(record, WORD_PRIMARY_CLASS))));
}

bool DictionaryWriter::Write(CScriptList &rows, QString *error)
{
    if (!m_file.Open(TemporaryPath(m_target), GetFolderOfPath(m_target, false))) {
        *error = m_file.ErrorString();
        return false;
    }
    BuildHead();
    m_file.Append(m_head.left(m_headSize));

    // The voice table: every item of the voice, attribute and video cells,
    // sorted, numbered from 1.
    CScriptList voices;
    rows.CopyCellItemsToList(&voices, SCRIPT_COL_NUMBER, true);
    m_voices = voices.GetItemCount();
    voices.SortRows(SCRIPT_COL_NUMBER, 0, m_voices - 1);
    qint64 voiceBytes = 0;
    m_voiceSteps.assign(size_t(std::max(m_voices, 0)), 1);
    for (int v = 0; v < m_voices && m_options.voicePath; ++v) {
        const QString path = m_options.voicePath(voices.GetItemText(v, SCRIPT_COL_NUMBER));
        if (path.isEmpty()) {
            ++m_voicesWithoutFile;
            continue;
        }
        const qint64 size = std::max<qint64>(QFileInfo(path).size(), 0);
        voiceBytes += size;
        m_voiceSteps[size_t(v)] += size / kProgressPiece;
    }
    if (!m_options.voicePath)
        m_voicesWithoutFile = m_voices;

    rows.MergeContinuationRows();
    m_words = rows.GetItemCount();
    QByteArray meaningText;
    rows.AppendColumnPairs(SCRIPT_COL_VOICE_ATTR, SCRIPT_COL_TEXT, meaningText);

    std::vector<QByteArray> words;
    words.reserve(size_t(m_words));
    qint64 wordBytes = 0;
    for (int w = 0; w < m_words; ++w) {
        words.push_back(cp936::encode(rows.GetItemText(w, SCRIPT_COL_NUMBER)));
        wordBytes += words.back().size();
    }
    m_meaning = std::uint32_t(m_headSize + 25 * qint64(m_words) + wordBytes);
    m_voiceBlock = m_meaning + std::uint32_t(meaningText.size());
    m_file.Append(QByteArray(qsizetype(kWordIndexEntrySize) * m_words, '\0'));
    if (m_progress) {
        m_progress->setText(
            QStringLiteral("正在生成词典 %1").arg(GetFileNameOfPath(m_target, true)));
        // A step for every word, a voice's steps for the pieces of its
        // file, as many for the pieces of the scrambled copy (which the
        // voices make most of), and the last one for the file put in place:
        // the bar moves while large files are read and copied, and is full
        // only when the dictionary is there. The copy's size is known only
        // at its start; it is guessed from the voices here.
        const qint64 guessedTotal = m_voiceBlock + voiceBytes
            + (qint64(kWordRecordSize) + 8) * (m_words + m_voices) + kDictHeadSize;
        m_progress->setRange(0,
            int(std::min<qint64>(m_words
                    + std::accumulate(m_voiceSteps.begin(), m_voiceSteps.end(), qint64(0))
                    + CopySteps(guessedTotal) + 1,
                INT_MAX)));
    }

    std::vector<QByteArray> records;
    records.reserve(size_t(m_words));
    QByteArray index;
    for (int w = 0; w < m_words; ++w) {
        // A word's voices are looked up in the whole voice table: a long
        // list takes a while.
        if (Stopped())
            return Cancel(error);
        QByteArray record(kWordRecordSize, '\0');
        const QByteArray &word = words[size_t(w)];
        const std::uint32_t offset = m_file.End();
        m_file.Append(word + QByteArray(1, '\0'));
        PutU32(record, WORD_OFFSET, offset);
        PutU32(record, WORD_LENGTH, std::uint32_t(word.size()));
        if (!word.isEmpty() && word.at(0) >= 'a' && word.at(0) <= 'z') {
            const int letter = word.at(0) - 'a';
            if (GetU32(m_head, HEAD_LETTER_OFFSETS + 4 * letter) == kNoData) {
                PutU32(m_head, HEAD_LETTER_OFFSETS + 4 * letter, offset);
                PutU32(m_head, HEAD_LETTER_WORDS + 4 * letter, std::uint32_t(w));
            }
        }
        QString meaning = rows.GetItemText(w, SCRIPT_COL_TEXT);
        meaning.replace(u'@', u'\r');
        const QByteArray meaningBytes = cp936::encode(meaning);
        PutU32(record, WORD_MEANING,
            m_meaning + std::uint32_t(std::max<qsizetype>(meaningText.indexOf(meaningBytes), 0)));
        PutU32(record, WORD_MEANING_LENGTH, std::uint32_t(meaningBytes.size()));
        PutU32(record, WORD_VOICE_A,
            std::uint32_t(rows.FindMatchingRow(voices, w, SCRIPT_COL_ATTR, SCRIPT_COL_NUMBER)));
        PutU32(record, WORD_VOICE_B,
            std::uint32_t(rows.FindMatchingRow(voices, w, SCRIPT_COL_VOICE, SCRIPT_COL_NUMBER)));
        PutU32(record, WORD_VOICE_C,
            std::uint32_t(rows.FindMatchingRow(voices, w, SCRIPT_COL_VIDEO, SCRIPT_COL_NUMBER)));
        PutU32(record, WORD_NUMBER, std::uint32_t(w));
        ParseWordClasses(rows.GetItemText(w, SCRIPT_COL_VOICE_ATTR), record);
        SetWordCategory(rows.GetItemText(w, SCRIPT_COL_PICTURE), record);
        index += record.left(kWordIndexEntrySize);
        records.push_back(std::move(record));
        Step();
    }
    PutU32(m_head, HEAD_LETTER_OFFSETS + 4 * kLetterCount, m_meaning);
    m_file.WriteAt(m_headSize, index);
    m_file.Append(meaningText);

    bool written = WriteVoiceBlock(voices);
    if (written && m_options.nModel == kDictModelOld) {
        m_file.WriteAt(0, m_head.left(kDictOldHeadSize));
    } else if (written) {
        PutU32(m_head, HEAD_EXIN, m_file.End());
        m_file.WriteAt(0, m_head);
        written = WriteDictionaryEntries(records);
    }
    if (Stopped())
        return Cancel(error);
    if (!written || !WriteTrailer() || m_file.Failed()) {
        *error = m_file.ErrorString();
        return false;
    }
    // Once the dictionary is in place a stop changes nothing: a failure to
    // sync its folder then is said as one.
    bool placed = false;
    if (!CommitCopy(error, &placed))
        return !placed && Stopped() ? Cancel(error) : false;
    Step();
    return true;
}

bool DictionaryWriter::CommitCopy(QString *error, bool *placed)
{
    // Now that the size is known the range says what is left exactly.
    const qint64 steps = CopySteps(m_total);
    if (m_progress)
        m_progress->setRange(0, int(std::min<qint64>(m_stepsTaken + steps + 1, INT_MAX)));
    // The copy asks for a stop before every piece it reads: each ask is a
    // piece begun.
    qint64 taken = 0;
    const auto copying = [this, &taken, steps] {
        if (taken < steps) {
            ++taken;
            Step();
        }
        return Stopped();
    };
    if (!CommitScrambledCopy(m_file, m_target, GetFolderOfPath(m_target, false), m_total,
            kDictHeadSize, m_options.key, error, copying, placed))
        return false;
    Step(steps - taken);
    return true;
}

bool DictionaryWriter::Cancel(QString *error) const
{
    *error = DictionaryStoppedText();
    return false;
}

bool DictionaryWriter::WriteVoiceBlock(const CScriptList &voices)
{
    const std::uint32_t tableSize = 12 + 8 * std::uint32_t(m_voices);
    QByteArray head(12, '\0');
    PutText(head, 0, 4, "voic");
    PutU32(head, 8, std::uint32_t(m_voices));
    QByteArray entries(8 * qsizetype(m_voices), '\0');
    if (!m_file.Append(head) || !m_file.Append(entries))
        return false;
    std::uint32_t length = tableSize;
    for (int v = 0; v < m_voices; ++v) {
        if (Stopped())
            return false;
        // Counted as its pieces are read; what is left of its steps once it
        // is in (or found to have no file, or empty).
        m_readingVoice = v;
        m_voiceStart = m_file.Size();
        m_voiceStepsTaken = 0;
        const auto counted = qScopeGuard([this, v] {
            m_readingVoice = -1;
            Step(m_voiceSteps[size_t(v)] - m_voiceStepsTaken);
        });
        const QString id = voices.GetItemText(v, SCRIPT_COL_NUMBER);
        const QString path = m_options.voicePath ? m_options.voicePath(id) : QString();
        if (path.isEmpty())
            continue;
        const std::uint32_t offset = m_file.End();
        qint64 appended = 0;
        // A stop inside the frame search leaves the copy to the file's own
        // check, which fails it at once.
        if (!AppendVoiceFile(m_file, path, nullptr, &appended, nullptr, m_stopped))
            return false;
        if (appended == 0)
            continue;
        PutU32(entries, 8 * v, offset);
        PutU32(entries, 8 * v + 4, std::uint32_t(appended));
        length += std::uint32_t(appended);
    }
    PutU32(head, 4, length);
    m_voiceBlockEnd = m_file.End();
    return m_file.WriteAt(m_voiceBlock, head) && m_file.WriteAt(m_voiceBlock + 12, entries);
}

// The "exin" block of the newer model: the word records, then one class
// record per distinct primary class with the category of the class's first
// word and that word's number.
bool DictionaryWriter::WriteDictionaryEntries(const std::vector<QByteArray> &records)
{
    struct ClassEntry
    {
        std::uint32_t category = 0;
        QString categoryName;
        QString className;
        std::uint32_t firstWord = 0;
    };
    std::map<std::uint32_t, ClassEntry> classes; // ascending class value
    for (const QByteArray &record : records) {
        const std::uint32_t primary = GetU32(record, WORD_PRIMARY_CLASS);
        if (classes.count(primary))
            continue;
        ClassEntry entry;
        entry.category = GetU32(record, WORD_CATEGORY);
        entry.className = GetWordClassName(primary);
        entry.categoryName
            = GetCategoryName(m_options.categoryIniPath, int(entry.category), entry.className);
        entry.firstWord = GetU32(record, WORD_NUMBER);
        classes.emplace(primary, std::move(entry));
    }

    const std::uint32_t exin = m_file.End();
    QByteArray head(kExinHeadSize, '\0');
    PutText(head, 0, 4, "exin");
    PutU32(head, 4, 2);
    QByteArray directory(2 * kExinEntrySize, '\0');
    m_file.Append(head);
    m_file.Append(directory);
    const QByteArray names[2] = { "ExtWordIndex", "ExtWordClass" };
    for (int i = 0; i < 2; ++i) {
        PutU32(directory, i * kExinEntrySize, m_file.End());
        PutU32(directory, i * kExinEntrySize + 4, std::uint32_t(names[i].size()));
        PutU32(directory, i * kExinEntrySize + 8, 1);
        m_file.Append(names[i]);
    }

    PutU32(directory, 12, m_file.End());
    PutU32(directory, 16, std::uint32_t(kWordRecordSize) * std::uint32_t(records.size()));
    for (const QByteArray &record : records)
        m_file.Append(record);

    const std::uint32_t section = m_file.End();
    const std::uint32_t classCount = std::uint32_t(classes.size());
    QByteArray sectionHead(kClassSectionHeadSize, '\0');
    PutU32(sectionHead, 0, classCount);
    QByteArray classOffsets(4 * qsizetype(classCount), '\0');
    m_file.Append(sectionHead);
    m_file.Append(classOffsets);
    std::vector<std::uint32_t> categorySlots;
    int i = 0;
    for (const auto &[value, entry] : classes) {
        PutU32(classOffsets, 4 * i++, m_file.End());
        m_file.Append(namedRecord(entry.category, 1, entry.className));
        categorySlots.push_back(m_file.End());
        m_file.Append(u32Bytes(0));
    }
    m_file.WriteAt(section + kClassSectionHeadSize, classOffsets);
    i = 0;
    for (const auto &[value, entry] : classes) {
        // Every word of a class is filed under the class's first category,
        // so each list holds the class's first word.
        const std::uint32_t record = m_file.End();
        m_file.Append(namedRecord(entry.category, 1, entry.categoryName));
        m_file.Append(u32Bytes(entry.firstWord));
        m_file.WriteAt(categorySlots[size_t(i++)], u32Bytes(record));
    }
    // The section's size spans everything it holds, category records too.
    PutU32(directory, kExinEntrySize + 12, section);
    PutU32(directory, kExinEntrySize + 16, m_file.End() - section);
    return m_file.WriteAt(exin + kExinHeadSize, directory);
}

bool DictionaryWriter::WriteTrailer()
{
    QByteArray table(kDictAddressTableSize, '\0');
    PutU32(table, 4, std::uint32_t(m_headSize));
    PutU32(table, 8, std::uint32_t(m_headSize + 25 * m_words));
    PutU32(table, 12, m_meaning);
    PutU32(table, 16, m_voiceBlock);
    PutU32(table, 20, m_voiceBlock + 12 + 8 * std::uint32_t(m_voices));
    PutU32(table, 24, m_voiceBlockEnd);
    m_file.Append(table);
    const std::uint32_t length = m_file.End();
    const std::uint32_t pad = 16 - length % 16;
    QByteArray trailer(int(pad) + 16, '\0');
    m_total = length + pad + 16;
    PutU32(trailer, int(pad), pad + 16);
    PutU32(trailer, int(pad) + 4, m_total);
    PutText(trailer, int(pad) + 8, 8, "Dic end!");
    return m_file.Append(trailer);
}

} // namespace

bool GenerateDictionary(const QString &targetPath, const CScriptList &script,
    const DictionaryOptions &options, QString *error, ProgressSink *progress)
{
    // Merging folds continuation rows away: it works on a copy so that the
    // author's list keeps its rows.
    std::unique_ptr<CScriptList> rows = script.Snapshot();
    return GenerateDictionaryFromRows(targetPath, *rows, options, error, progress);
}

bool GenerateDictionaryFromRows(const QString &targetPath, CScriptList &rows,
    const DictionaryOptions &options, QString *error, ProgressSink *progress,
    int *voicesWithoutFile)
{
    QString reason;
    DictionaryWriter writer(targetPath, options, progress);
    const bool written = writer.Write(rows, &reason);
    if (!written && error)
        *error = reason;
    if (voicesWithoutFile)
        *voicesWithoutFile = writer.VoicesWithoutFile();
    return written;
}

QString DictionaryStoppedText()
{
    return QStringLiteral("已取消");
}

QString DictionaryFailedMessage(const QString &targetPath)
{
    return QStringLiteral("生成词典文件%1失败").arg(targetPath);
}

std::uint32_t GetWordClassValue(const QString &name)
{
    for (const WordClass &entry : kWordClasses) {
        if (name.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return 0;
}

QString GetWordClassName(std::uint32_t value)
{
    for (const WordClass &entry : kWordClasses) {
        if (entry.value == value)
            return QString::fromUtf16(entry.name);
    }
    return QString();
}

int FindCategoryNumber(const QString &iniPath, const QString &text, std::uint32_t classValue)
{
    if (classValue != 0 && (classValue & ~kVerbKinds) == 0)
        classValue = kVerb;
    const QString section = GetWordClassName(classValue);
    if (section.isEmpty())
        return 0;
    const CIniFile ini(iniPath);
    for (int n = 0;; ++n) {
        const QString name = ini.GetEntryName(section, n);
        if (name.isEmpty())
            return 0;
        if (name == text)
            return n + 1;
    }
}

QString GetCategoryName(const QString &iniPath, int number, const QString &className)
{
    if (className.isEmpty() || number <= 0)
        return QString();
    QString section = className;
    for (const char16_t *verb : { u"vt.", u"vi.", u"modal v.", u"aux. v." }) {
        if (className.compare(QStringView(verb), Qt::CaseInsensitive) == 0)
            section = QStringLiteral("v.");
    }
    // The number counts from 1; the entries from 0.
    return CIniFile(iniPath).GetEntryName(section, number - 1);
}
