#pragma once

// What one book generation shares between the run and its block writers.
// The run works on the worker thread from a snapshot taken before it starts:
// nothing here reads a global of the application or touches a widget. Every
// block writer takes a GenerationContext, appends its block at the end of the
// book file, records where it lies in BlockPositions and returns
// false on a failed write or a stop (after logging why).

#include "bookgen/bookfile.h"
#include "bookgen/keyfile.h"
#include "pageview/pagegrid.h"
#include "project/bookinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CScriptList;
class CTutorList;
class SectionIndex;

// Where each block of the book lies; zeroed at the start of a run.
struct BlockPositions
{
    std::uint32_t lStandardHeader = 0;
    std::uint32_t lDirectory = 0;
    std::uint32_t lFileName = 0;
    std::uint32_t lBookInfo = 0;
    std::uint32_t lAbout = 0;
    std::uint32_t lSectionInfo = 0;
    std::uint32_t lText = 0, lTextLen = 0;
    std::uint32_t lLyricTable = 0;
    std::uint32_t lPages = 0;
    std::uint32_t lVocabulary = 0, lVocabularyLen = 0;
    std::uint32_t lPicture = 0, lPictureLen = 0;
    std::uint32_t lSmallPicture = 0, lSmallPictureLen = 0;
    std::uint32_t lVoice = 0, lVoiceLen = 0;
    std::uint32_t lVideo = 0, lVideoLen = 0;
    std::uint32_t lContents = 0, lContentsLen = 0;
    std::uint32_t lSearch = 0, lSearchLen = 0;
    std::uint32_t lImage = 0, lImageLen = 0;
    std::uint32_t lSpecial = 0, lSpecialLen = 0;
    std::uint32_t lOldVoiceIndexStart = 0;
    std::uint32_t lPrefHead = 0, lMainHead = 0, lApdxHead = 0;
    std::uint32_t lOldPageInfo = 0;
    std::uint32_t lSystemVoice = 0;
    std::uint32_t lOldVoiceIndex = 0;
    std::uint32_t lOldVocabulary = 0;
    std::int32_t nStartPage = 0;
    std::uint32_t lTutor = 0, lTutorLen = 0;
    std::int32_t nOldPageInfoKind = 0;
    std::int32_t bFrontCover = 0, bBackCover = 0;
    std::uint32_t lKeyPoints = 0, lKeyPointsLen = 0;
    std::uint32_t lPageDetail = 0;
};

// Offsets of absent items in block records.
inline constexpr std::uint32_t kNoData = 0xFFFFFFFF;

// The sum modulo 2^32 of the little-endian words 1 .. words-1 of a record;
// the writers store it in word 0.
std::uint32_t ComputeBlockChecksum(const void *record, int words);
// Computes the checksum of a record held in bytes and stores it in word 0.
void StoreBlockChecksum(QByteArray &record, int words);

// Little-endian field writers for record buffers (the buffer must be large
// enough; they never grow it).
void PutU8(QByteArray &record, int offset, std::uint8_t value);
void PutU16(QByteArray &record, int offset, std::uint16_t value);
void PutU32(QByteArray &record, int offset, std::uint32_t value);
// Copies at most size bytes of text into the field; the rest stays as it is
// (zero in a fresh record). No terminator is added when text fills the field.
void PutText(QByteArray &record, int offset, int size, const QByteArray &text);
std::uint32_t GetU32(const QByteArray &record, int offset);

// Everything the run reads of the project and the program, taken on the
// user-interface thread before the worker starts (or from a project file
// alone, for headless runs).
struct GenerationSnapshot
{
    BookInfo bookInfo;
    QString projectFolder; // ends with '/'
    QString projectFile;
    // The point-read script as prepared for the book (a detached copy).
    std::shared_ptr<CScriptList> script;
    QString tutorScriptPath; // "" without a tutoring script
    // The spreadsheet the tutoring script came from: its folder holds the
    // tutoring media ("" reads it from the project file).
    QString tutorSourcePath;
    // A detached copy of the loaded tutoring rows; null loads them from
    // tutorScriptPath on the worker.
    std::shared_ptr<const CTutorList> tutor;
    int afterGenerate = 2; // 0 open folder and build log, 1 folder, 2 nothing
    BookKeys keys;
    // The program's grid pitches and standard counts (the program ini file's
    // grid settings); bookLayout follows the book record.
    GridSettings grid;

    // Injected so that the same project gives the same bytes in tests.
    QDateTime now;
    QByteArray adapterAddress; // 6 bytes
    // Draws the sector cipher type (2 .. 31) of a point-read-machine book.
    std::function<int()> pickCipherType;
};

// Where the run and the writers report: the build log, the status pane
// 59148 and the current step text of the progress window.
class GenerationReporter
{
public:
    virtual ~GenerationReporter() = default;
    // step > 0 a numbered step, 0 starts a new log, -1 information, -2 error.
    virtual void Log(const QString &text, int step) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    virtual void SetJobStatus(const QString &text) = 0;
    // The run that started a log (step 0) has ended; bookInPlace when its
    // book now stands in place of the old one. A reporter that keeps a
    // run's lines apart until then settles them here.
    virtual void RunEnded(bool /*bookInPlace*/) { }
};

// One run's shared state, passed to every block writer.
struct GenerationContext
{
    const GenerationSnapshot &snapshot;
    BookFile &file;
    BlockPositions &positions;
    GenerationReporter &report;
    const std::atomic_bool &stop;

    bool Stopped() const { return stop.load(); }
    // For the files' long copies, which look at it before every piece.
    std::function<bool()> StopCheck() const
    {
        return [&stop = stop] { return stop.load(); };
    }
    // Logs an error line (step -2) and returns false, for `return ctx.Fail(...)`.
    // A writer cut short by a stop has failed at nothing: the log says the
    // run was stopped, not that a write went wrong.
    bool Fail(const QString &text)
    {
        if (!Stopped()) {
            if (failure.isEmpty())
                failure = text;
            report.Log(text, -2);
        }
        return false;
    }

    // The sector cipher type of the book (0 plain).
    std::uint8_t cipherType = 0;
    // Game outlines found by the pages block: key text -> value text, in key
    // order, compared as code page 936 bytes; a repeated key keeps its first
    // value.
    QMap<QByteArray, QByteArray> gameMap;
    // The converted tutoring rows of this run; null without a tutoring
    // script. The block writers append the tutoring items behind the
    // script's.
    CTutorList *tutor = nullptr;
    QString tutorFolder = QString(); // folder of the tutoring media, ending with '/'

    // The script's "page" and "quiz" sections, indexed at the first question:
    // by then the tutoring rows have joined the script, which stays as it is
    // for the rest of the run.
    const SectionIndex &Sections();
    std::shared_ptr<const SectionIndex> sections = nullptr;
    // The first Fail since the run last cleared it (as each step begins):
    // the reason a writer ended the run with, told to the author. Other
    // error lines tell of the book, not of why the run ended.
    QString failure = QString();
};
