#pragma once

// The device dictionary (".dct"): every word of a dictionary script with its
// word classes, its meaning, up to three voices and, for the newer device
// data structure, the "exin" index of words by class and category.
//
//   0            head, H bytes (H = 288 for model 0, 512 for model 1)
//   H            N word index entries of 24 bytes
//   H + 24 N     the words, each with a zero byte
//   B            the meaning text (column 1 then column 2 of every word row)
//   C            "voic", block length, V, V {offset, length}, the audio
//   (model 1)    the "exin" block
//                the address table, 28 bytes
//                the trailer: p zero bytes, p + 16, total length, "Dic end!"
//
// Everything after byte 512 is scrambled in 16-byte chunks. The dictionary
// is built plain in a file beside the target ("<name>.dct.quorvel-part", live while it
// is written: a second maker of the same dictionary is refused), copied
// scrambled into a temporary file and renamed over the target only when
// complete, so the target is either the old file or the whole new one.

#include "bookgen/scrambler.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>

class CScriptList;
class ProgressSink;

// Device models of the options dialog.
inline constexpr int kDictModelOld = 0; // "K7Q0,K8Q0机型": 288-byte head, no "exin"
inline constexpr int kDictModelNew = 1; // "其他所有机型(新数据结构)"

inline constexpr int kDictHeadSize = 512;
inline constexpr int kDictOldHeadSize = 288;
inline constexpr int kWordIndexEntrySize = 24;
inline constexpr int kWordRecordSize = 64;
inline constexpr int kDictAddressTableSize = 28;

// What the generator needs besides the rows.
struct DictionaryOptions
{
    int nModel = kDictModelNew;
    // Passed on from the options dialog; the device format has no use for it.
    bool bMatchCase = false;
    // A voice id's file (the main script's voice lookup); "" when there is
    // none.
    std::function<QString(const QString &voiceId)> voicePath;
    // The word-category table: <program folder>/zev/词性分类表.ini.
    QString categoryIniPath;
    ScramblerKey key {};
    // The date in the head (today when invalid).
    QDate date;
};

// Writes the dictionary of the script's rows to targetPath. Continuation
// rows are merged into their word's row in a copy; the script is left as it
// is. Returns false with a text for the author when the file cannot be
// written; the target is then untouched. Progress (may be null) gets a step
// per word, per 64 KiB of each voice file (at least one a voice) as the file
// is read and of the scrambled copy as the copy goes, and one for the file
// put in place; the range is set again, exactly, when the copy starts. It is
// asked for Cancel as the run goes: between words and voices, before
// every piece read inside a voice file or the copy, so that a stop takes
// effect inside a large file too, and last when the disk holds the copy,
// just before it goes in place. A stopped run returns false with
// DictionaryStoppedText() and leaves the target and no temporary file
// behind, as a failed one does. Once the dictionary is in place a stop
// changes nothing: the run returns true, or false with the reason when its
// folder could not be synced (the dictionary is new all the same).
bool GenerateDictionary(const QString &targetPath, const CScriptList &script,
    const DictionaryOptions &options, QString *error, ProgressSink *progress = nullptr);
// The same on rows of the caller's own that it gives up: the continuation
// rows are merged in them, with no copy. The progress comes to its end only
// when the dictionary is there. voicesWithoutFile (may be null) gets the
// number of voice ids that options.voicePath found no file for, which the
// dictionary is written without.
bool GenerateDictionaryFromRows(const QString &targetPath, CScriptList &rows,
    const DictionaryOptions &options, QString *error, ProgressSink *progress = nullptr,
    int *voicesWithoutFile = nullptr);

// The error of a stopped run.
QString DictionaryStoppedText();

// The message for a dictionary that could not be written:
// "生成词典文件%s失败" with the target.
QString DictionaryFailedMessage(const QString &targetPath);

// The word-class table: a name's value (case-insensitive, 0 when unknown)
// and the name of the first class with a value ("" when none).
std::uint32_t GetWordClassValue(const QString &name);
QString GetWordClassName(std::uint32_t value);

// The 1-based position of the category among the entries of its class's
// section of the category table (verb kinds count as "v."); 0 when absent.
int FindCategoryNumber(const QString &iniPath, const QString &text, std::uint32_t classValue);
// The name of category number (1-based) of the class; "" when none.
QString GetCategoryName(const QString &iniPath, int number, const QString &className);
