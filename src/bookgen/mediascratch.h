#pragma once

// What the media blocks (voices, pictures, videos, textbook pictures,
// special data) share: the scratch file in the project's tmp/ folder where a
// block's file data is gathered before it is appended behind the block's
// record table, the record of files already stored in the block, the check
// that a name from the script stays inside its folder, and the warnings of
// helper functions routed into the build log.

#include "platform/livefile.h"
#include "platform/sinks.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

class BookFile;
class GenerationReporter;
struct GenerationContext;

// The scratch file of one block, the run's own: made in the project's tmp/
// (after the check that tmp/ stays inside the project folder once links are
// resolved) under a name of its own that goes at once, so that it is read
// back through its descriptor, no other run (another book of the same
// project generated in another window) ever meets it, and the system frees
// it when the object goes or the program dies. Every write is checked.
class MediaScratchFile
{
public:
    MediaScratchFile() = default;
    ~MediaScratchFile();
    MediaScratchFile(const MediaScratchFile &) = delete;
    MediaScratchFile &operator=(const MediaScratchFile &) = delete;

    // Creates the project's tmp/ folder when needed and a new empty scratch
    // file there (kMediaScratchName or kSpecialDataScratchName of
    // livefile.h); name is what messages call it and what its own name
    // starts with. A tmp/ that a link leads out of the project is refused;
    // a file that cannot be made there is told by tmp/ and the reason
    // (ErrorString says so).
    bool Open(const QString &projectFolder, const QString &name);
    bool IsOpen() const { return m_file.isOpen(); }

    // Bytes gathered so far.
    std::uint32_t Size() const { return std::uint32_t(m_size); }

    bool Append(const QByteArray &bytes);
    // Streams the file from offset to its end behind the data gathered so
    // far, in pieces. *appended gets the bytes copied. A source that cannot
    // be opened, or holds nothing behind the offset, copies 0 bytes and is
    // no failure (the caller reports the empty item, with *why: what is at
    // the name when it is no file, or the system's reason); false when
    // writing the scratch file, or seeking or reading a source that did
    // open, fails (the item would be cut short).
    bool AppendFile(const QString &path, qint64 offset, qint64 *appended, QString *why = nullptr);

    // Hands what was written to the system (a failed write shows now); the
    // file stays open, and the data stays for appending to the book.
    bool Flush();
    // Appends the data gathered to the book, in pieces; *appended gets the
    // bytes copied.
    bool AppendTo(BookFile &book, qint64 *appended);
    // Closes the file; the system then frees its data, which no name leads
    // to.
    void Release();

    QString ErrorString() const { return m_error; }
    // Asked before every piece AppendFile reads: once it says stop, the copy
    // ends there and fails, so a stop takes effect inside a large file too.
    // (AppendTo is stopped by the book's own check.)
    void SetStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }

private:
    bool fail(const QString &what);
    bool readFailure(const QString &path, const QFile &source);

    LiveFile m_live;
    QFile m_file; // on m_live's descriptor
    QString m_path; // what messages call it
    qint64 m_size = 0;
    QString m_error;
    QByteArray m_piece; // one copy buffer for all the block's files
    std::function<bool()> m_stopped;
};

// The files a block has stored so far: the key (a path as the block compares
// it) maps to the index of the record that stored it first.
class StoredFiles
{
public:
    // -1 when the key was not stored yet.
    int Find(const QString &key) const { return m_index.value(key, -1); }
    void Remember(const QString &key, int record) { m_index.insert(key, record); }

private:
    QHash<QString, int> m_index;
};

// True when a name written in the script would leave its folder: an absolute
// path (also "C:..." or "\..."), or one with a ".." part. Such names are
// refused.
bool IsNameOutsideFolder(const QString &name);
// The build-log line for a refused name.
QString OutsideFolderMessage(const QString &name);

// Warnings of helpers such as GetId3TagLength go into the build log as error
// lines (step -2): on the worker there is nobody to show a box to.
class BuildLogWarnings : public WarningSink
{
public:
    explicit BuildLogWarnings(GenerationReporter &report)
        : m_report(report)
    { }
    void warn(const QString &message) override;

private:
    GenerationReporter &m_report;
};
