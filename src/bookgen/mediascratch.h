#pragma once

// What the media blocks (voices, pictures, videos, textbook pictures,
// special data) share: the scratch file in the project's tmp/ folder where a
// block's file data is gathered before it is appended behind the block's
// record table, the record of files already stored in the block, the check
// that a name from the script stays inside its folder, and the warnings of
// helper functions routed into the build log.

#include "platform/sinks.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

class GenerationReporter;
struct GenerationContext;

// The scratch files' names in the project's tmp/ folder: the media blocks
// share one, the special-data block has its own.
inline constexpr char16_t kMediaScratchName[] = u"Temp.~";
inline constexpr char16_t kSpecialDataScratchName[] = u"data.tmp";
// Both scratch files of a project.
QStringList MediaScratchPaths(const QString &projectFolder);

// The scratch file of one block. Open creates or truncates it, after the
// check that its name stays inside the project folder once links are
// resolved; every write is checked; the file is removed when the object goes
// (stop, failure or success alike), so no temporary file outlives the block.
class MediaScratchFile
{
public:
    MediaScratchFile() = default;
    ~MediaScratchFile();
    MediaScratchFile(const MediaScratchFile &) = delete;
    MediaScratchFile &operator=(const MediaScratchFile &) = delete;

    // Creates the project's tmp/ folder when needed and opens
    // tmp/<name> there, empty. A name that a link leads out of the project
    // is refused and left as it is (ErrorString says so).
    bool Open(const QString &projectFolder, const QString &name);
    bool IsOpen() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }

    // Bytes gathered so far.
    std::uint32_t Size() const { return std::uint32_t(m_size); }

    bool Append(const QByteArray &bytes);
    // Streams the file from offset to its end behind the data gathered so
    // far, in pieces. *appended gets the bytes copied. A source that cannot
    // be opened, or holds nothing behind the offset, copies 0 bytes and is
    // no failure (the caller reports the empty voice); false when writing
    // the scratch file, or seeking or reading a source that did open, fails
    // (the item would be cut short).
    bool AppendFile(const QString &path, qint64 offset, qint64 *appended);

    // Closes the file; the data stays for appending to the book.
    bool Close();
    // Removes the file; false when it existed and could not be removed.
    bool Remove();

    QString ErrorString() const { return m_error; }

private:
    bool fail(const QString &what);
    bool readFailure(const QString &path, const QFile &source);

    QFile m_file;
    QString m_path;
    QString m_root;
    qint64 m_size = 0;
    QString m_error;
    QByteArray m_piece; // one copy buffer for all the block's files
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
