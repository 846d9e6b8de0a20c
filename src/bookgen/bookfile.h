#pragma once

// The file a book (or a dictionary, or a special-data package) is written
// into. The writers append blocks and patch records they wrote before; the
// bytes go to disk in large pieces, each written on a thread while the
// writers go on (two at a time, so that one is enciphered while the other
// is written), by threads kept from the first piece to the close. Set up
// with a sector cipher, the file enciphers every piece on all cores on its
// way to the disk, each core writing the share it enciphered, so the book
// is written once, already enciphered: a patch of an earlier record, and a
// read of one, decipher and re-encipher only the sectors they touch. Every
// write and read is checked, and so is every thread (one that fails, for
// want of memory, fails the file too); the first failure is remembered
// with its reason so the run can fail with it. Closing waits for every
// piece still on its way, whatever failed before, so that no thread writes
// through a descriptor after it has been closed (and handed out again for
// the next file opened).

#include "bookgen/bookcipher.h"
#include "bookgen/workerthreads.h"
#include "platform/livefile.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

class BookFile
{
public:
    BookFile() = default;
    BookFile(const BookFile &) = delete;
    BookFile &operator=(const BookFile &) = delete;
    ~BookFile();

    // Creates the file anew for reading and writing, live while it is open
    // (livefile.h), without following a link. What is at the name goes
    // first when nobody holds it (a killed run's file) or it is a link; a
    // file that another writer holds fails the opening, saying that
    // another window of the program is writing it. Where the system cannot
    // lock what is there, that stays and the file is made under a name of
    // its own beside it (Path() then names that). What is no file (a named
    // pipe, a socket, a device, a folder) stays untouched and fails the
    // opening, ErrorString saying what it is. Everything stays inside
    // root (the project folder): a link there that leads out is refused
    // and stays, and ErrorString says so.
    bool Open(const QString &path, const QString &root);
    // Writes what is pending, waits until the disk holds it and closes the
    // file; false when anything failed since the opening, the sync and the
    // close included. A file set up with a sector cipher ends on a whole
    // sector. The file stays at its name.
    bool Close();
    // After Commit: puts the file in place of target (a link there is
    // followed, inside root) while it is still held, and only when its name
    // still leads to it. The stop check (SetStopCheck) is asked a last
    // time just before: once it says stop, nothing is put in place and
    // *error is "已停止". False with *error.
    bool Replace(const QString &target, const QString &root, QString *error);
    // Opens reader on the bytes written (after Commit), from the start,
    // through the file's own descriptor: never another file at its name.
    bool OpenReader(QFile &reader);
    // Removes the file (unless it was put in place of its target) while it
    // is still held, and closes it; what was written is dropped.
    void Discard();
    bool IsOpen() const { return m_fd >= 0; }
    QString Path() const { return m_path; }

    // From now on every byte at or behind plainPrefix is enciphered with the
    // cipher type (2 .. 31; others leave the bytes as they are) in sectors
    // counted from plainPrefix, and the file is completed with zeros to a
    // whole sector when it is finished. Only while no byte behind
    // plainPrefix has gone to the disk yet: false afterwards.
    bool SetSectorCipher(const BookSectorKeys &keys, unsigned type, qint64 plainPrefix);

    // The current end of the file: where the next block starts.
    std::uint32_t End() const { return std::uint32_t(m_size); }
    // The whole length, also beyond 4 GiB (End() keeps the low 32 bits).
    qint64 Size() const { return m_size; }
    bool Append(const QByteArray &bytes);
    bool Append(const char *data, qint64 size);
    // Appends a whole file in pieces (never read into memory at once);
    // *appended gets the number of bytes.
    bool AppendFile(const QString &path, qint64 *appended = nullptr);
    // Appends what the source holds from its position to its end; name
    // names it in the error text.
    bool AppendRest(QIODevice &source, const QString &name, qint64 *appended = nullptr);
    // Appends what the open descriptor holds from its position to its end,
    // all of it read straight behind the book's bytes before any goes on:
    // for a file that fits in memory (a voice), read with no copy and as few
    // calls to the system as there can be. lead, when given, is shown the
    // bytes read and says how many of the first to leave out (an MP3 file's
    // tag); *appended gets the bytes kept. expectedLead, when the caller
    // can tell it from the file's first bytes, is how many lead will leave
    // out: the file is then read that far in front of the end, over bytes
    // put back afterwards, so that what is kept lands in its place without
    // being moved (a wrong guess only costs the move). name names the file
    // in the error text; the descriptor stays open.
    bool AppendDescriptor(int fd, const QString &name,
        const std::function<qint64(const char *data, qint64 size)> &lead, qint64 *appended,
        qint64 expectedLead = 0);
    // Writes at any offset; a gap behind the end is filled with zeros.
    bool WriteAt(qint64 offset, const QByteArray &bytes);
    // Reads exactly size bytes at offset, as written; false when fewer are
    // there.
    bool ReadAt(qint64 offset, qint64 size, QByteArray *bytes);
    // Writes everything, the closing zeros of a sector cipher included, and
    // waits until the disk holds it (once; again it says how that went).
    // Nothing may be written afterwards.
    bool Commit();

    bool Failed() const { return !m_error.isEmpty(); }
    QString ErrorString() const { return m_error; }
    // Fails the file with the reason, unless it failed before; false. For
    // the writers' own failures on the way (a source that cannot be read),
    // so that the run fails with the first reason, as with the file's.
    bool Fail(const QString &error);
    // Asked before every piece a whole-file copy reads (AppendFile,
    // AppendRest): once it says stop, the copy ends there and the file
    // fails, so a stop takes effect inside a large file too. Replace asks
    // it too.
    void SetStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }

private:
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        qint64 capacity = 0;
        // Makes room for `size` bytes, keeping the first `keep`.
        void reserve(qint64 size, qint64 keep);
    };

    struct Piece
    {
        Buffer buffer;
        WorkerThreads::JobHandle written; // null when written without a thread
        QString error; // the failure's text, or ""; read once written
    };

    // "<what> <path> 失败:<why>", why from errno.
    QString systemFailure(const char *what) const;
    bool writable();
    bool write(qint64 offset, const char *data, qint64 size);
    // Hands the pending bytes up to the last whole sector, or all of them
    // (with the closing zeros of a sector cipher) when `all` is set, to the
    // writing thread.
    bool flush(bool all);
    // Waits for the pieces on their way to the disk; false when one failed.
    bool settle();
    bool settleOldest();
    // The threads of the file's pieces and their cipher slices, kept from
    // the first piece until the close; false when there is no memory for
    // them (the pieces are then written as they come, on the caller).
    bool keepThreads();
    // Ends them once every piece has settled; a thread of theirs that
    // failed on its way fails the file.
    void endThreads();
    // Enciphers and writes one piece; the failure's text, or "".
    QString writeOut(qint64 offset, char *data, qint64 size);
    // "写入 <path> 失败:<why>" for a failure thrown on a writing thread.
    QString threadFailure(const std::exception &failure) const noexcept;
    bool patchWritten(qint64 offset, const char *data, qint64 size);
    bool readWritten(qint64 offset, qint64 size, char *destination);
    // The sectors around [offset, end), counted from the plain prefix.
    qint64 sectorStart(qint64 offset) const;
    qint64 sectorEnd(qint64 end) const;

    QString m_path;
    QString m_error;
    std::function<bool()> m_stopped;
    LiveFile m_live; // holds m_fd while it is open
    // The bytes from m_written to m_size are held in m_pending; those before
    // m_written are on disk or in a piece on its way there. Behind the plain
    // prefix, m_written falls on a sector boundary.
    Buffer m_pending;
    // The buffers of settled pieces, for the next pieces.
    std::vector<Buffer> m_spare;
    // Pending bytes a file's lead is read over (AppendDescriptor).
    std::vector<char> m_frontBytes;
    int m_fd = -1;
    qint64 m_written = 0;
    qint64 m_size = 0;
    bool m_sectored = false;
    bool m_committed = false;
    bool m_replaced = false; // put in place of its target
    BookSectorKeys m_keys;
    unsigned m_type = 0;
    qint64 m_plainPrefix = 0;
    // Writers of the pieces, and the threads that share each piece's cipher
    // work with its writer.
    std::unique_ptr<WorkerThreads> m_writers;
    std::unique_ptr<WorkerThreads> m_slicers;
    // The pieces being enciphered and written, oldest first (a deque: the
    // writing threads hold references to their pieces). Declared last, so
    // that it goes first, before anything its threads read.
    std::deque<Piece> m_inFlight;
};
