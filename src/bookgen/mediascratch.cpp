/*
 * Gathers a block's file data in an unnamed temporary file and later copies it into the book. Open
 * must succeed first; Append and AppendFile then add bytes at the end and count them in m_size,
 * and AppendTo rewinds and streams the whole file to the book. m_live owns the descriptor while
 * m_file reads and writes through it, so the two are opened and closed together. m_error holds the
 * first failure until the next Open. The remaining functions judge file names from the script and
 * pass helper warnings to the build log.
 */
#include "bookgen/mediascratch.h"

#include "base/helpers.h"
#include "bookgen/bookfile.h"
#include "bookgen/generation.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

MediaScratchFile::~MediaScratchFile()
{
    Release();
}

// Keeps the first message, as later failures are often only its consequences, and returns false
// for use in a return statement.
bool MediaScratchFile::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 %2 失败:%3").arg(what, m_path, m_file.errorString());
    return false;
}

bool MediaScratchFile::readFailure(const QString &path, const QFile &source)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("读取 %1 失败:%2").arg(path, source.errorString());
    return false;
}

bool MediaScratchFile::Open(const QString &projectFolder, const QString &name)
{
    // Lets one object be opened again: the former file goes, and the error and size start afresh.
    Release();
    m_error.clear();
    m_size = 0;
    const QString folder = JoinPath(projectFolder, QStringLiteral("tmp"));
    m_path = JoinPath(folder, name);
    if (!MakePathContained(folder, projectFolder, &m_error))
        return false;
    // tmp/ itself, held open: the file is made there under a name of its
    // own, and messages name tmp/, since no file is ever called name.
    QString unused;
    const int tmp = OpenFolderContained(
        QStringLiteral("写入"), m_path, projectFolder, false, &unused, &m_error);
    if (tmp < 0)
        return false;
    // Named only for the moment between its creation and its unlinking,
    // and held meanwhile: no clearer takes it.
    int code = 0;
    if (!m_live.CreateTemporary(tmp, name, &code) || !m_live.Unlink(&code))
        m_error = QStringLiteral("无法在 %1 中创建临时文件:%2")
                      .arg(QDir::toNativeSeparators(folder), SystemErrorText(code));
    else if (!m_file.open(m_live.Descriptor(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        fail(QStringLiteral("打开"));
    ::close(tmp);
    // Success is judged by m_error alone, so every failing branch above has to put a text there.
    if (m_error.isEmpty())
        return true;
    Release();
    return false;
}

bool MediaScratchFile::Append(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return fail(QStringLiteral("写入"));
    if (m_file.write(bytes) != bytes.size())
        return fail(QStringLiteral("写入"));
    m_size += bytes.size();
    return true;
}

bool MediaScratchFile::AppendFile(
    const QString &path, qint64 offset, qint64 *appended, QString *why)
{
    *appended = 0;
    if (!m_file.isOpen())
        return fail(QStringLiteral("写入"));
    if (path.isEmpty())
        return true;
    // Opened only where it is a regular file: a named pipe there would
    // never answer.
    RegularFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        if (why)
            *why = source.errorString();
        return true;
    }
    // An offset of 128 in a 100-byte file ends here with nothing copied. With offset 0 an empty
    // file goes on and ends at its first read.
    if (offset > 0 && offset >= source.size())
        return true;
    if (!source.seek(offset))
        return readFailure(path, source);
    // Pieces big enough to keep the copy fast, small enough never to hold a
    // large clip in memory.
    constexpr qint64 kPiece = 1 << 20;
    // Allocated on first use and kept for later files. It needs no clearing, since only the got
    // bytes just read are written out.
    if (m_piece.size() != kPiece)
        m_piece = QByteArray(kPiece, Qt::Uninitialized);
    for (;;) {
        if (m_stopped && m_stopped()) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("已停止");
            return false;
        }
        const qint64 got = source.read(m_piece.data(), kPiece);
        if (got < 0)
            return readFailure(path, source);
        if (got == 0)
            break;
        if (m_file.write(m_piece.constData(), got) != got)
            return fail(QStringLiteral("写入"));
        m_size += got;
        *appended += got;
    }
    return true;
}

bool MediaScratchFile::Flush()
{
    // A file that is not open has nothing to flush and counts as success.
    return !m_file.isOpen() || m_file.flush() || fail(QStringLiteral("写入"));
}

bool MediaScratchFile::AppendTo(BookFile &book, qint64 *appended)
{
    *appended = 0;
    // Checked before the file is touched, so a scratch file that was never opened or filled is no
    // failure.
    if (m_size == 0)
        return true;
    // Writing left the position at the end, so it must go back to the start before the copy.
    if (!m_file.isOpen() || !m_file.seek(0))
        return book.Fail(QStringLiteral("读取 %1 失败:%2").arg(m_path, m_file.errorString()));
    return book.AppendRest(m_file, m_path, appended);
}

void MediaScratchFile::Release()
{
    // m_file closes first, while its descriptor is still valid; opened with DontCloseHandle, it
    // leaves the descriptor for m_live to close.
    m_file.close();
    m_live.Close();
}

bool IsNameOutsideFolder(const QString &name)
{
    QString relative = name.trimmed();
    relative.replace(u'\\', u'/');
    if (relative.startsWith(u'/') || QDir::isAbsolutePath(relative)
        || (relative.size() >= 2 && relative.at(1) == u':'))
        return true;
    // Whole parts are compared, so "a..b.mp3" is accepted, while "x\..\y.mp3" is refused even
    // though it would lead back inside.
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    return parts.contains(QStringLiteral(".."));
}

QString OutsideFolderMessage(const QString &name)
{
    return QStringLiteral("文件名 %1 指向所在文件夹之外，不予采用!").arg(name);
}

void BuildLogWarnings::warn(const QString &message)
{
    m_report.Log(message, -2);
}
