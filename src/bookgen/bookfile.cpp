#include "bookgen/bookfile.h"

#include "base/runlog.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Pending bytes go to disk in pieces this large: enough for every core to
// take a share of the cipher work, small enough to stay in memory.
constexpr qint64 kWritePiece = 8 * 1024 * 1024;
// Files are appended through a buffer of this size.
constexpr qint64 kReadPiece = 1024 * 1024;
// Pieces on their way to the disk at once.
constexpr std::size_t kPiecesOnTheirWay = 2;
// A file found held at the name is asked this many times, this far apart,
// before it is taken for a live writer's: another window clearing it holds
// it only for the moment that takes.
constexpr int kOpenAttempts = 4;
constexpr useconds_t kLiveRecheckMicroseconds = 20000;

// Positional, so that two pieces can be written at the same time.
bool WriteAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, std::size_t(size), offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= done;
        offset += done;
    }
    return true;
}

bool ReadAll(int fd, char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t done = ::pread(fd, data, std::size_t(size), offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO; // shorter than written
            return false;
        }
        data += done;
        size -= done;
        offset += done;
    }
    return true;
}

} // namespace

void BookFile::Buffer::reserve(qint64 size, qint64 keep)
{
    if (size <= capacity)
        return;
    const qint64 grown = std::max(size, 2 * capacity);
    auto bigger = std::make_unique_for_overwrite<char[]>(std::size_t(grown));
    if (keep > 0)
        std::memcpy(bigger.get(), data.get(), std::size_t(keep));
    data = std::move(bigger);
    capacity = grown;
}

BookFile::~BookFile()
{
    Close();
}

bool BookFile::Open(const QString &path, const QString &root)
{
    Close();
    m_error.clear();
    m_written = 0;
    m_size = 0;
    m_sectored = false;
    m_committed = false;
    m_replaced = false;
    m_type = 0;
    m_plainPrefix = 0;
    m_path = path;
    // Written and read at offsets, in large pieces: no buffer of a library's
    // would save a copy.
    QString error;
    bool created = false;
    for (int attempt = 0; !created && attempt < kOpenAttempts; ++attempt) {
        // A link at the name is nobody's file under way: it goes, unless it
        // leads out (refused, and it stays).
        if (QFileInfo(path).isSymLink() && !RemoveFileContained(path, root, &error))
            return Fail(error);
        switch (RemoveLeftover(path, root, &error)) {
        case Leftover::Failed:
        case Leftover::NotAFile: // not this program's: it stays, and is named
            return Fail(error);
        case Leftover::Live:
            // Held by its writer; or, for a moment, by another window
            // clearing it: asked again before the run is refused.
            if (attempt + 1 < kOpenAttempts) {
                ::usleep(kLiveRecheckMicroseconds);
                continue;
            }
            return Fail(QStringLiteral("%1 正由本程序的另一个窗口写入。请等那个窗口写完，"
                                       "再重新生成。")
                            .arg(path));
        case Leftover::Undecided:
            // What is there cannot be told live or left over: it stays, and
            // this run writes a file of its own beside it.
            WriteMonthlyLog(error);
            if (!m_live.CreateTemporary(path, root, &error))
                return Fail(error);
            created = true;
            break;
        case Leftover::Removed:
        case Leftover::Absent: {
            int code = 0;
            created = m_live.Create(path, root, &error, &code);
            // Another writer may have taken the name in the moment between:
            // it is looked at again.
            if (!created && code != EEXIST)
                return Fail(error);
            break;
        }
        }
    }
    if (!created)
        return Fail(error);
    m_path = m_live.Path();
    m_fd = m_live.Descriptor();
    m_pending.reserve(kWritePiece + kReadPiece + qint64(kBookSectorSize), 0);
    // Settling keeps the written bytes' buffer without asking for memory.
    m_spare.reserve(kPiecesOnTheirWay + 1);
    return true;
}

bool BookFile::Close()
{
    if (m_fd < 0)
        return m_error.isEmpty(); // an opening that failed is a failure too
    if (!m_committed && m_error.isEmpty())
        Commit();
    // Also after a failure: a piece still being written would go on writing
    // through the descriptor after the close, into the next file opened.
    settle();
    endThreads();
    if (!m_live.Close())
        Fail(systemFailure("关闭"));
    m_fd = -1;
    m_pending = {};
    m_spare.clear();
    return m_error.isEmpty();
}

bool BookFile::Replace(const QString &target, const QString &root, QString *error)
{
    if (m_fd < 0 || !m_committed) {
        *error = QStringLiteral("%1 没有写完").arg(m_path);
        return false;
    }
    // The sync before may have taken seconds: a stop that came meanwhile
    // keeps the old file.
    if (m_stopped && m_stopped()) {
        *error = QStringLiteral("已停止");
        return false;
    }
    m_replaced = RenameHeldFileContained(m_live, target, root, error);
    return m_replaced;
}

bool BookFile::OpenReader(QFile &reader)
{
    const int fd = m_committed ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return Fail(QStringLiteral("读取 %1 失败:%2")
                        .arg(m_path,
                            m_committed ? SystemErrorText(errno) : QStringLiteral("文件没有写完")));
    // The copy shares the file's position, which the file itself never
    // uses: it writes and reads at offsets.
    if (!reader.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || !reader.seek(0)) {
        if (!reader.isOpen())
            ::close(fd);
        return Fail(QStringLiteral("读取 %1 失败:%2").arg(m_path, reader.errorString()));
    }
    return true;
}

void BookFile::Discard()
{
    if (m_fd < 0)
        return;
    settle();
    endThreads();
    // In its target's place, it is the new file: it stays.
    if (!m_replaced)
        m_live.Unlink();
    m_live.Close();
    m_fd = -1;
    m_pending = {};
    m_spare.clear();
}

bool BookFile::SetSectorCipher(const BookSectorKeys &keys, unsigned type, qint64 plainPrefix)
{
    if (!settle() || m_written > plainPrefix)
        return false;
    m_keys = keys;
    m_type = type;
    m_plainPrefix = plainPrefix;
    m_sectored = true;
    return true;
}

bool BookFile::Fail(const QString &error)
{
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

QString BookFile::systemFailure(const char *what) const
{
    return QStringLiteral("%1 %2 失败:%3")
        .arg(QString::fromUtf8(what), m_path, SystemErrorText(errno));
}

bool BookFile::writable()
{
    if (m_fd >= 0 && !m_committed)
        return true;
    return Fail(QStringLiteral("写入 %1 失败:文件已关闭").arg(m_path));
}

qint64 BookFile::sectorStart(qint64 offset) const
{
    return m_plainPrefix + (offset - m_plainPrefix) / qint64(kBookSectorSize) * kBookSectorSize;
}

qint64 BookFile::sectorEnd(qint64 end) const
{
    const qint64 sectors = (end - m_plainPrefix + kBookSectorSize - 1) / qint64(kBookSectorSize);
    return m_plainPrefix + sectors * qint64(kBookSectorSize);
}

QString BookFile::threadFailure(const std::exception &failure) const noexcept
{
    const QString reason = ThreadFailureReason(failure);
    try {
        return QStringLiteral("写入 %1 失败:%2").arg(m_path, reason);
    } catch (...) {
        return reason;
    }
}

QString BookFile::writeOut(qint64 offset, char *data, qint64 size)
{
    const qint64 plain = m_sectored ? std::clamp<qint64>(m_plainPrefix - offset, 0, size) : size;
    const auto writeRange = [this](const char *bytes, qint64 count, qint64 at) {
        if (!WriteAll(m_fd, bytes, count, at))
            return false;
        // The disk starts on the range now, so that the sync at the end has
        // little left to wait for.
        ::sync_file_range(m_fd, at, count, SYNC_FILE_RANGE_WRITE);
        return true;
    };
    if (plain > 0 && !writeRange(data, plain, offset))
        return systemFailure("写入");
    if (plain == size)
        return QString();
    // Each slice is written by the thread that enciphered it, while its
    // bytes are still in the cache.
    std::mutex failing;
    QString writeFailure;
    const auto written = [&](const unsigned char *slice, std::size_t at, std::size_t count) {
        if (writeRange(
                reinterpret_cast<const char *>(slice), qint64(count), offset + plain + qint64(at)))
            return true;
        QString failure = systemFailure("写入");
        const std::lock_guard hold(failing);
        if (writeFailure.isEmpty())
            writeFailure = std::move(failure);
        return false;
    };
    QString reason;
    if (EncryptBookSectorsThen(m_keys, m_type, data + plain, std::size_t(size - plain), written,
            &reason, m_slicers.get()))
        return QString();
    const std::lock_guard hold(failing);
    if (!writeFailure.isEmpty())
        return writeFailure;
    return QStringLiteral("加密 %1 失败:%2").arg(m_path, reason);
}

bool BookFile::settleOldest()
{
    Piece &piece = m_inFlight.front();
    QString error;
    if (piece.written) {
        QString failure = m_writers->Wait(piece.written);
        if (failure.isEmpty())
            failure = m_writers->Failure();
        if (!failure.isEmpty())
            error = QStringLiteral("写入 %1 失败:%2").arg(m_path, failure);
    }
    if (!piece.error.isEmpty())
        error = std::move(piece.error);
    m_spare.push_back(std::move(piece.buffer));
    m_inFlight.pop_front();
    return error.isEmpty() || Fail(error);
}

bool BookFile::settle()
{
    bool ok = true;
    while (!m_inFlight.empty())
        ok = settleOldest() && ok;
    return ok;
}

bool BookFile::flush(bool all)
{
    qint64 cut = m_size;
    if (m_sectored && m_size > m_plainPrefix) {
        if (all) {
            // The last sector is completed with zeros.
            cut = sectorEnd(m_size);
            m_pending.reserve(cut - m_written, m_size - m_written);
            std::memset(m_pending.data.get() + (m_size - m_written), 0, std::size_t(cut - m_size));
        } else {
            cut = std::max(m_written, sectorStart(m_size));
        }
    }
    const qint64 count = cut - m_written;
    if (count <= 0)
        return true;
    if (m_inFlight.size() >= kPiecesOnTheirWay && !settleOldest())
        return false;
    // What stays pending is less than a sector; the piece goes as it is.
    const qint64 rest = std::max<qint64>(0, m_size - cut);
    Buffer next;
    if (!m_spare.empty()) {
        next = std::move(m_spare.back());
        m_spare.pop_back();
    }
    next.reserve(std::max(m_pending.capacity, rest), 0);
    std::memcpy(next.data.get(), m_pending.data.get() + count, std::size_t(rest));
    Piece &piece = m_inFlight.emplace_back();
    piece.buffer = std::move(m_pending);
    m_pending = std::move(next);
    const qint64 offset = m_written;
    m_written = cut;
    const auto write = [this, &piece, offset, count] {
        try {
            piece.error = writeOut(offset, piece.buffer.data.get(), count);
        } catch (const std::exception &failure) {
            piece.error = threadFailure(failure);
        }
    };
    if (keepThreads())
        piece.written = m_writers->Submit(write);
    // No memory to hand the bytes over: written here.
    if (!piece.written)
        write();
    return true;
}

bool BookFile::keepThreads()
{
    if (m_writers)
        return true;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    try {
        m_slicers = std::make_unique<WorkerThreads>(cores - 1);
        m_writers = std::make_unique<WorkerThreads>(kPiecesOnTheirWay);
    } catch (const std::exception &) {
        m_slicers.reset();
        return false;
    }
    return true;
}

void BookFile::endThreads()
{
    // The writers first: they hand slices to the others.
    if (m_writers) {
        m_writers->Stop();
        const QString failure = m_writers->Failure();
        if (!failure.isEmpty())
            Fail(QStringLiteral("写入 %1 失败:%2").arg(m_path, failure));
    }
    if (m_slicers) {
        m_slicers->Stop();
        const QString failure = m_slicers->Failure();
        if (!failure.isEmpty())
            Fail(QStringLiteral("加密 %1 失败:%2").arg(m_path, failure));
    }
    m_writers.reset();
    m_slicers.reset();
}

bool BookFile::patchWritten(qint64 offset, const char *data, qint64 size)
{
    if (!settle())
        return false;
    const qint64 end = offset + size;
    const qint64 plainEnd = m_sectored ? std::min(end, m_plainPrefix) : end;
    if (offset < plainEnd) {
        if (!WriteAll(m_fd, data, plainEnd - offset, offset))
            return Fail(systemFailure("写入"));
        if (plainEnd == end)
            return true;
        data += plainEnd - offset;
        offset = plainEnd;
    }
    // The sectors around the patch are deciphered, patched and enciphered
    // again: the cipher works on whole sectors.
    const qint64 start = sectorStart(offset);
    QByteArray sectors(sectorEnd(end) - start, Qt::Uninitialized);
    if (!readWritten(start, sectors.size(), sectors.data()))
        return false;
    std::memcpy(sectors.data() + (offset - start), data, std::size_t(end - offset));
    const QString error = writeOut(start, sectors.data(), sectors.size());
    return error.isEmpty() || Fail(error);
}

bool BookFile::readWritten(qint64 offset, qint64 size, char *destination)
{
    if (!settle())
        return false;
    const qint64 end = offset + size;
    const qint64 plainEnd = m_sectored ? std::min(end, m_plainPrefix) : end;
    if (offset < plainEnd) {
        if (!ReadAll(m_fd, destination, plainEnd - offset, offset))
            return Fail(systemFailure("读取"));
        if (plainEnd == end)
            return true;
        destination += plainEnd - offset;
        offset = plainEnd;
    }
    const qint64 start = sectorStart(offset);
    QByteArray sectors(sectorEnd(end) - start, Qt::Uninitialized);
    if (!ReadAll(m_fd, sectors.data(), sectors.size(), start))
        return Fail(systemFailure("读取"));
    if (!DecryptBookSectors(m_keys, m_type, sectors.data(), std::size_t(sectors.size())))
        return Fail(QStringLiteral("解密书本数据失败:%1").arg(m_path));
    std::memcpy(destination, sectors.constData() + (offset - start), std::size_t(end - offset));
    return true;
}

bool BookFile::write(qint64 offset, const char *data, qint64 size)
{
    if (!writable() || offset < 0 || size < 0)
        return false;
    if (offset < m_written) {
        const qint64 head = std::min(size, m_written - offset);
        if (!patchWritten(offset, data, head))
            return false;
        offset += head;
        data += head;
        size -= head;
        if (size == 0)
            return true;
    }
    const qint64 at = offset - m_written;
    const qint64 pending = m_size - m_written;
    if (at + size > pending) {
        m_pending.reserve(at + size, pending);
        // A write behind the end leaves zeros in the gap, as a file does.
        if (at > pending)
            std::memset(m_pending.data.get() + pending, 0, std::size_t(at - pending));
        m_size = offset + size;
    }
    if (size > 0)
        std::memcpy(m_pending.data.get() + at, data, std::size_t(size));
    return m_size - m_written < kWritePiece || flush(false);
}

bool BookFile::Append(const QByteArray &bytes)
{
    return write(m_size, bytes.constData(), bytes.size());
}

bool BookFile::Append(const char *data, qint64 size)
{
    return write(m_size, data, size);
}

bool BookFile::WriteAt(qint64 offset, const QByteArray &bytes)
{
    return write(offset, bytes.constData(), bytes.size());
}

bool BookFile::AppendFile(const QString &path, qint64 *appended)
{
    if (appended)
        *appended = 0;
    RegularFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("读取 %1 失败:%2").arg(path, source.errorString()));
    return AppendRest(source, path, appended);
}

bool BookFile::AppendRest(QIODevice &source, const QString &name, qint64 *appended)
{
    if (appended)
        *appended = 0;
    if (!writable())
        return false;
    for (;;) {
        if (m_stopped && m_stopped())
            return Fail(QStringLiteral("已停止"));
        // Read straight behind the pending bytes: no copy of its own.
        const qint64 pending = m_size - m_written;
        m_pending.reserve(pending + kReadPiece, pending);
        const qint64 got = source.read(m_pending.data.get() + pending, kReadPiece);
        if (got < 0)
            return Fail(QStringLiteral("读取 %1 失败:%2").arg(name, source.errorString()));
        if (got == 0)
            return true;
        m_size += got;
        if (appended)
            *appended += got;
        if (m_size - m_written >= kWritePiece && !flush(false))
            return false;
    }
}

bool BookFile::AppendDescriptor(int fd, const QString &name,
    const std::function<qint64(const char *, qint64)> &lead, qint64 *appended, qint64 expectedLead)
{
    *appended = 0;
    if (!writable())
        return false;
    const qint64 pending = m_size - m_written;
    // The file goes `front` bytes in front of the end, over pending bytes
    // kept aside meanwhile.
    const qint64 front = lead && expectedLead > 0 && expectedLead <= std::min(pending, kReadPiece)
        ? expectedLead
        : 0;
    const qint64 start = pending - front;
    if (front > 0)
        m_frontBytes.assign(m_pending.data.get() + start, m_pending.data.get() + pending);
    const auto putBack = [&] {
        if (front > 0)
            std::memcpy(m_pending.data.get() + start, m_frontBytes.data(), std::size_t(front));
    };
    qint64 got = 0;
    for (;;) {
        if (m_stopped && m_stopped()) {
            putBack();
            return Fail(QStringLiteral("已停止"));
        }
        m_pending.reserve(start + got + kReadPiece, start + got);
        const ssize_t done = ::read(fd, m_pending.data.get() + start + got, kReadPiece);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            const int code = errno;
            putBack();
            return Fail(QStringLiteral("读取 %1 失败:%2").arg(name, SystemErrorText(code)));
        }
        if (done == 0)
            break;
        got += done;
    }
    char *data = m_pending.data.get();
    const qint64 skip = lead ? std::clamp<qint64>(lead(data + start, got), 0, got) : 0;
    // What is kept goes to the end, unless it was read there already.
    if (start + skip != pending)
        std::memmove(data + pending, data + start + skip, std::size_t(got - skip));
    putBack();
    m_size += got - skip;
    *appended = got - skip;
    return m_size - m_written < kWritePiece || flush(false);
}

bool BookFile::ReadAt(qint64 offset, qint64 size, QByteArray *bytes)
{
    if (offset < 0 || size < 0 || offset + size > m_size)
        return false;
    bytes->resize(size);
    const qint64 head = std::clamp<qint64>(m_written - offset, 0, size);
    if (head > 0 && !readWritten(offset, head, bytes->data()))
        return false;
    if (head < size)
        std::memcpy(bytes->data() + head, m_pending.data.get() + (offset + head - m_written),
            std::size_t(size - head));
    return true;
}

bool BookFile::Commit()
{
    if (m_committed && m_fd >= 0)
        return m_error.isEmpty();
    if (!writable() || !flush(true) || !settle())
        return false;
    m_committed = true;
    if (::fsync(m_fd) != 0)
        return Fail(systemFailure("写入"));
    return true;
}
