#include "bookgen/voiceblock.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/mp3frames.h"
#include "bookgen/recordids.h"
#include "bookgen/scriptparsing.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

static_assert(kVoiceBlockHeadSize == 20 && kVoiceRecordSize == 32 && kVoiceExtensionSize == 32);

namespace {

// One voice record as the pass over the rows decides it, before any data is
// stored.
struct PlannedVoice
{
    // A record no pass reached: it stays all zeros, as devices expect of the
    // table's tail when the rows name fewer voices than the count does.
    bool unfilled = false;
    QString id; // the voice id as the attributes and the logs name it
    QString path; // the file; "" when there is none
    QString attribute; // the row's voice-attribute cell
    int row = -1;
    int textId = -1; // text id to set on the record
    bool textIdIfNew = false; // only when the file is stored here first
    // A tutoring voice: stored once per file name (without folder and
    // extension, in any case), where a script voice is stored once per path.
    bool tutor = false;
    QString storeKey() const { return tutor ? GetFileNameOfPath(path, false).toLower() : path; }
};

class VoicePlanner
{
public:
    VoicePlanner(GenerationContext &ctx, const CScriptRowParser &parser, ScriptRecordIds *ids)
        : m_ctx(ctx)
        , m_script(*ctx.snapshot.script)
        , m_parser(parser)
        , m_ids(ids)
    { }

    // Plans exactly count records (the table size the other blocks count
    // voice ids against); the passes stop when the table is full.
    bool Plan(int count, std::vector<PlannedVoice> &voices);

private:
    QString findVoice(int row, const QString &id) const;
    void planSystemVoice(std::vector<PlannedVoice> &voices);
    void rememberRow(int row, int voiceId);

    GenerationContext &m_ctx;
    CScriptList &m_script;
    const CScriptRowParser &m_parser;
    ScriptRecordIds *m_ids;
    mutable QHash<QString, QString> m_found; // voice id -> its file, or ""
};

// The file of a voice id; "" when it is missing or its name would leave its
// folder (which is logged here).
QString VoicePlanner::findVoice(int row, const QString &id) const
{
    if (id.isEmpty())
        return QString();
    if (m_script.IsFolderRow(row)) {
        // Note rows list their note sounds as files already.
        return QFileInfo(id).isFile() ? id : QString();
    }
    if (IsNameOutsideFolder(id)) {
        m_ctx.report.Log(OutsideFolderMessage(id), -2);
        return QString();
    }
    // A voice is named by many rows: its folder is searched once a run.
    const auto found = m_found.constFind(id);
    if (found != m_found.constEnd())
        return *found;
    return *m_found.insert(id, m_script.GetVoiceFilePath(id));
}

void VoicePlanner::rememberRow(int row, int voiceId)
{
    m_script.CacheVoiceCount(row, voiceId);
    if (m_ids && m_ids->voiceId[std::size_t(row)] < 0)
        m_ids->voiceId[std::size_t(row)] = voiceId;
}

void VoicePlanner::planSystemVoice(std::vector<PlannedVoice> &voices)
{
    PlannedVoice system;
    const int sysRow = m_parser.FindSysRow();
    if (sysRow < 0) {
        m_ctx.report.Log(QStringLiteral("系统语音不存在!生成书本语音地址会偏移!!!"), -2);
        voices.push_back(system);
        return;
    }
    rememberRow(sysRow, 0);
    const int voiceRow = sysRow + 1;
    if (voiceRow >= m_script.GetItemCount()
        || m_script.GetItemText(voiceRow, SCRIPT_COL_VOICE).isEmpty()) {
        m_ctx.report.Log(QStringLiteral("没有书本系统语音>>数据错误!!!"), -2);
        voices.push_back(system);
        return;
    }
    const QString voice = m_script.GetFirstVoice(voiceRow, 0);
    if (voice != QLatin1String("null")) {
        system.id = voice;
        system.row = voiceRow;
        system.path = findVoice(voiceRow, voice);
        if (system.path.isEmpty()) {
            m_ctx.report.Log(
                QStringLiteral("书本语音: %1 不存在(行号: %2 )!!!").arg(voice).arg(sysRow + 2), -2);
        } else {
            system.attribute = m_script.GetItemText(voiceRow, SCRIPT_COL_VOICE_ATTR);
            if (!m_script.GetItemText(sysRow, SCRIPT_COL_TEXT).isEmpty())
                system.textId = m_script.CountItemsBefore(SCRIPT_COL_TEXT, sysRow);
        }
    }
    voices.push_back(system);
}

bool VoicePlanner::Plan(int count, std::vector<PlannedVoice> &voices)
{
    const auto full = [&] { return int(voices.size()) >= count; };
    planSystemVoice(voices);

    const bool learningComputer = m_ctx.snapshot.bookInfo.nDevice == kProjectLearningComputer;
    int textId = 0;
    for (int row = 0; row < m_script.GetItemCount() && !full(); ++row) {
        if (m_ctx.Stopped())
            return false;
        // A learning-computer book keeps its system voices apart: the pass
        // ends at the "sys" section.
        if (learningComputer && m_script.GetItemText(row, SCRIPT_COL_NUMBER).contains(u"sys"))
            break;
        const int voiceId = int(voices.size());
        rememberRow(row, voiceId);
        m_ctx.report.SetStatusText(QStringLiteral("正在处理第 %1 个语音索引").arg(row));
        if (m_script.IsSectionRow(row) || m_script.HasNoContent(row))
            continue;

        const QString attribute = m_script.GetItemText(row, SCRIPT_COL_VOICE_ATTR);
        const QString cell = m_script.GetItemText(row, SCRIPT_COL_VOICE);
        QStringList items;
        const int itemCount = m_script.GetVoiceFiles(row, items);
        if (itemCount == 0) {
            // A note string without a note names no sound; the counts give
            // the row no voice record, so none is planned for it either.
            m_ctx.report.Log(
                QStringLiteral("音符语音: %1 中没有 1 到 7 的音符，此行没有语音，行号: %2 ")
                    .arg(cell)
                    .arg(row),
                -2);
            ++textId;
            continue;
        }
        if (itemCount < 2) {
            PlannedVoice voice;
            voice.row = row;
            voice.id = cell;
            voice.path = cell.isEmpty() ? QString() : findVoice(row, items.value(0));
            if (voice.path.isEmpty()) {
                if (!cell.isEmpty()) {
                    m_ctx.report.Log(
                        QStringLiteral("语音文件: %1 不存在,第 %2 个语音索引,行号: %3 ")
                            .arg(cell)
                            .arg(voiceId + 1)
                            .arg(row),
                        -2);
                }
            } else {
                voice.attribute = attribute;
                voice.textId = textId;
                voice.textIdIfNew = true;
            }
            voices.push_back(voice);
        } else {
            for (int k = 0; k < items.size() && !full(); ++k) {
                PlannedVoice voice;
                voice.row = row;
                // Note sounds are listed as files; their row's voice id is
                // the note string.
                voice.id = m_script.IsFolderRow(row) ? cell : items.at(k);
                voice.path = findVoice(row, items.at(k));
                if (k == 0)
                    voice.textId = textId;
                if (voice.path.isEmpty()) {
                    if (!items.at(k).isEmpty())
                        m_ctx.report.Log(QStringLiteral("语音文件 %1 不存在").arg(items.at(k)), -2);
                } else {
                    voice.attribute = attribute;
                }
                voices.push_back(voice);
            }
        }
        ++textId;
    }
    // The voices of the converted tutoring rows follow the script's, at the
    // ids the tutoring texts name: from the tutoring list's voice base, the
    // first id after all of the script's voices. Where the pass above ended
    // early (a learning computer's "sys" section), the records in between
    // stay zero.
    CTutorList *tutor = m_ctx.tutor;
    PlannedVoice unfilled;
    unfilled.unfilled = true;
    if (tutor && tutor->GetScriptRowCount() > 0) {
        const int base = std::min(tutor->GetVoiceId(0, -1), count);
        if (int(voices.size()) < base)
            voices.resize(std::size_t(base), unfilled);
    }
    for (int t = 0; tutor && t < tutor->GetScriptRowCount() && !full(); ++t) {
        if (m_ctx.Stopped())
            return false;
        m_ctx.report.SetStatusText(QStringLiteral("正在处理第 %1 个教辅语音索引").arg(t));
        QStringList items;
        tutor->SplitCell(t, SCRIPT_COL_VOICE, items);
        for (const QString &item : items) {
            if (full())
                break;
            PlannedVoice voice;
            voice.tutor = true;
            voice.id = item;
            voice.path = CTutorList::GetVoicePath(m_ctx.tutorFolder, item);
            if (voice.path.isEmpty())
                m_ctx.report.Log(QStringLiteral("教辅语音文件: %1 不存在").arg(item), -2);
            else
                voice.attribute = tutor->GetScriptCellText(t, SCRIPT_COL_VOICE_ATTR);
            voices.push_back(voice);
        }
    }
    voices.resize(std::size_t(count), unfilled);
    return true;
}

QByteArray VoiceBlockHead(std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kVoiceBlockHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("voic"));
    PutU32(head, 8, 3);
    PutU32(head, 12, size);
    PutU32(head, 16, count);
    StoreBlockChecksum(head, kVoiceBlockHeadSize / 4);
    return head;
}

} // namespace

bool AppendVoiceFile(BookFile &file, const QString &path, WarningSink *warnings, qint64 *appended,
    QString *why, const std::function<bool()> &stopped)
{
    *appended = 0;
    qint64 size = 0;
    const int fd = OpenRegularFileForReading(path, why, &size);
    if (fd < 0)
        return true;
    const bool mp3 = GetFileExtension(path, false).compare(u"mp3", Qt::CaseInsensitive) == 0;
    if (size <= kWholeVoiceFile) {
        // The tag is found in the bytes already in the file's buffer, which
        // then leaves it out: no second read, no seek.
        const auto tag = [&](const char *data, qint64 length) -> qint64 {
            return GetId3TagLength(data, length, path, warnings, stopped);
        };
        // The tag's length as its head gives it, read first, so that the
        // audio is read straight to its place.
        qint64 expected = 0;
        char head[10];
        if (mp3 && ::pread(fd, head, sizeof head, 0) == qint64(sizeof head))
            expected = Id3TagLengthOfHead(head, sizeof head);
        const bool ok = file.AppendDescriptor(fd, path,
            mp3 ? std::function<qint64(const char *, qint64)>(tag) : nullptr, appended, expected);
        ::close(fd);
        return ok;
    }
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = source.errorString();
        return true;
    }
    const qint64 tag = mp3 ? GetId3TagLength(source, path, warnings, stopped) : 0;
    if (tag >= source.size() && tag > 0)
        return true;
    if (!source.seek(tag))
        return true;
    return file.AppendRest(source, path, appended);
}

bool WriteVoiceBlock(GenerationContext &ctx, int step, ScriptRecordIds *ids)
{
    CScriptList &script = *ctx.snapshot.script;
    const CScriptRowParser parser(ctx.snapshot);
    const std::uint32_t blockStart = ctx.positions.lVoice;
    if (ids)
        ids->voiceId.assign(std::size_t(script.GetItemCount()), -1);

    // Every voice id a text record, an outline or another block names is
    // counted from the rows, so the table holds that many records even where
    // a pass ends early (a learning-computer book stops at its "sys" row).
    const int tutorVoices = ctx.tutor ? ctx.tutor->GetVoiceId(-1, 0) : 0;
    const int count = tutorVoices + script.CountVoicesBefore(-1)
        + (ctx.snapshot.bookInfo.nDevice == kProjectPointReadMachine ? 1 : 0);
    std::vector<PlannedVoice> voices;
    if (!VoicePlanner(ctx, parser, ids).Plan(count, voices))
        return false;

    // One extension entry per click-mode row of the script, also for a row
    // whose voice is missing (its entry stays zero): the audio starts behind
    // that many entries on the devices' reckoning. Where the voices that
    // carry click modes need more (a row of several voices, tutoring
    // voices), each still gets its own entry, none inside the audio.
    int voicesWithExtensions = 0;
    for (const PlannedVoice &voice : voices) {
        if (!voice.path.isEmpty() && CScriptRowParser::ParseClickModes(voice.attribute) != 0)
            ++voicesWithExtensions;
    }
    const int clickModeRows = script.CountClickModeRows();
    const int extensions = std::max(clickModeRows, voicesWithExtensions);
    const std::uint32_t tableSize = std::uint32_t(count) * kVoiceRecordSize;
    const std::uint32_t extensionStart = blockStart + kVoiceBlockHeadSize + tableSize;
    const std::uint32_t dataStart
        = extensionStart + std::uint32_t(extensions) * kVoiceExtensionSize;

    // Head, records and extension entries are reserved now and filled in
    // when the data is in place. The data goes straight behind them: the
    // table's size is known before the first file is read, so every voice
    // file is read once and written once.
    if (!ctx.file.WriteAt(blockStart, QByteArray(dataStart - blockStart, '\0')))
        return ctx.Fail(QStringLiteral("写进语音扩展块失败!"));

    QByteArray records(qsizetype(tableSize), '\0');
    QByteArray extensionEntries(qsizetype(extensions) * kVoiceExtensionSize, '\0');
    StoredFiles stored;
    BuildLogWarnings warnings(ctx.report);
    int filledExtensions = 0;
    QSet<int> rowsWithExtensions;
    for (int j = 0; j < count; ++j) {
        if (ctx.Stopped())
            return false;
        const PlannedVoice &voice = voices[std::size_t(j)];
        if (voice.unfilled)
            continue;
        const int at = j * kVoiceRecordSize;
        if (voice.textId >= 0 && !voice.textIdIfNew) {
            PutU32(records, at + VOICE_RECORD_TEXT_ID, std::uint32_t(voice.textId));
            PutU16(records, at + VOICE_RECORD_TEXT_COUNT, 1);
        }
        if (voice.path.isEmpty()) {
            PutU32(records, at + VOICE_RECORD_OFFSET, kNoData);
            PutU32(records, at + VOICE_RECORD_SIZE, 0);
            PutU32(records, at + VOICE_RECORD_ATTR, 0);
            continue;
        }

        std::uint16_t delay = 0;
        const int earlier = stored.Find(voice.storeKey());
        if (earlier >= 0) {
            // The same file again: the earlier record's data, extension,
            // text and delay.
            const int from = earlier * kVoiceRecordSize;
            records.replace(at, VOICE_RECORD_EXTENSION, records.mid(from, VOICE_RECORD_EXTENSION));
        } else {
            const std::uint32_t offset = ctx.file.End();
            qint64 appended = 0;
            QString why;
            if (!AppendVoiceFile(ctx.file, voice.path, &warnings, &appended, &why, ctx.StopCheck()))
                return ctx.Fail(QStringLiteral("写入语音数据出错! ") + ctx.file.ErrorString());
            if (ctx.file.Size() > qint64(0xFFFFFFFFu))
                return ctx.Fail(QStringLiteral("书本数据超过4GB，无法生成!"));
            if (appended == 0) {
                // Said with what stands at the name when it is no file, or
                // why it could not be read.
                QString line = (voice.tutor ? QStringLiteral("教辅语音ID为: %1 的语音为空")
                                            : QStringLiteral("语音ID为: %1 的语音为空"))
                                   .arg(voice.id);
                if (!why.isEmpty())
                    line += QStringLiteral(":%1").arg(why);
                ctx.report.Log(line, -2);
            }
            PutU32(records, at + VOICE_RECORD_OFFSET, offset);
            PutU32(records, at + VOICE_RECORD_SIZE, std::uint32_t(appended));
            PutText(records, at + VOICE_RECORD_EXT, 4,
                cp936::encode(GetFileExtension(voice.path, false)));
            if (voice.textId >= 0 && voice.textIdIfNew) {
                PutU32(records, at + VOICE_RECORD_TEXT_ID, std::uint32_t(voice.textId));
                PutU16(records, at + VOICE_RECORD_TEXT_COUNT, 1);
            }
            stored.Remember(voice.storeKey(), j);
        }

        std::uint32_t attr = parser.ParseVoiceAttributes(
            voice.attribute, voice.id, earlier >= 0 ? nullptr : &delay);
        if (earlier < 0)
            PutU16(records, at + VOICE_RECORD_DELAY, delay);
        const std::uint32_t clickModes = CScriptRowParser::ParseClickModes(voice.attribute);
        if (clickModes != 0 && filledExtensions < extensions) {
            const int e = filledExtensions++ * kVoiceExtensionSize;
            PutU32(extensionEntries, e, clickModes);
            PutU16(extensionEntries, e + 4, CScriptRowParser::ParseRandomCount(voice.attribute));
            PutU16(extensionEntries, e + 6, CScriptRowParser::ParseEvaluateValue(voice.attribute));
            PutU32(records, at + VOICE_RECORD_EXTENSION, extensionStart + std::uint32_t(e));
            attr |= kVoiceAttrExtension;
            rowsWithExtensions.insert(voice.row);
        } else {
            PutU32(records, at + VOICE_RECORD_EXTENSION, kNoData);
        }
        PutU32(records, at + VOICE_RECORD_ATTR, attr);
    }

    const std::uint32_t audio = ctx.file.End() - dataStart;
    if (!ctx.file.WriteAt(blockStart + kVoiceBlockHeadSize, records))
        return ctx.Fail(QStringLiteral("写入语音索引出错了!"));
    // Rows whose click modes found no voice to go with.
    if (rowsWithExtensions.size() < clickModeRows) {
        ctx.report.Log(
            QStringLiteral("脚本中有语音属性，但是没有语音，请检查完善脚本之后再打包!"), -1);
    }
    if (!ctx.file.WriteAt(extensionStart, extensionEntries))
        return ctx.Fail(QStringLiteral("重新保存语音扩展块失败!"));

    const std::uint32_t size = kVoiceBlockHeadSize + tableSize + audio;
    if (!ctx.file.WriteAt(blockStart, VoiceBlockHead(size, std::uint32_t(count))))
        return ctx.Fail(QStringLiteral("重新保存语音头出错!"));
    ctx.report.Log(QStringLiteral("完成语音保存!!!"), step);
    ctx.positions.lVoiceLen = size;
    return true;
}
