#include "platform/savefile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex s_rootMutex;
QString s_root;

QMutex s_liveMutex;
QSet<QString> s_liveTemporaries;

const QString kTemporaryMark = QStringLiteral(".quorvel-");
const QString kTemporaryEnd = QStringLiteral(".tmp");

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

bool existsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Where a write to path really lands: the deepest part that exists with its
// links resolved, followed by the parts that do not exist yet.
QString resolvedTarget(const QString &path)
{
    QString existing = absoluteClean(path);
    QStringList missing;
    while (!existsOrLink(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        missing.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    QFileInfo info(existing);
    // A link that points nowhere yet would be created at its target.
    QString real
        = info.isSymLink() ? absoluteClean(info.symLinkTarget()) : info.canonicalFilePath();
    if (real.isEmpty())
        real = existing;
    if (info.isSymLink() && QFileInfo(real).exists())
        real = QFileInfo(real).canonicalFilePath();
    for (const QString &part : std::as_const(missing))
        real += u'/' + part;
    return QDir::cleanPath(real);
}

QString refusal(const QString &what, const QString &path, const QString &target)
{
    return QStringLiteral("拒绝%1%2:它经由链接指向工程文件夹之外(%3)")
        .arg(what, QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
}

// Whether path lies inside root by its name; *named and *rootReal get the
// cleaned path and the root with its links resolved.
bool namedInside(const QString &path, const QString &root, QString *named, QString *rootReal)
{
    if (root.isEmpty())
        return false;
    *named = absoluteClean(path);
    const QString rootNamed = absoluteClean(root);
    if (!isInside(*named, rootNamed))
        return false;
    *rootReal = QFileInfo(rootNamed).canonicalFilePath();
    return true;
}

// The check of a write, a removal or a folder made at path: the path with
// every link resolved must stay inside root and not be root itself.
bool contentContained(const QString &what, const QString &path, const QString &root, QString *error)
{
    QString named, rootReal;
    if (!namedInside(path, root, &named, &rootReal))
        return true;
    const QString target = resolvedTarget(named);
    if (!rootReal.isEmpty() && isInside(target, rootReal) && target != rootReal)
        return true;
    if (error)
        *error = refusal(what, path, target);
    return false;
}

// The check of a name changed at path: only the folder holding it must stay
// inside root, since the file itself (or what a link names) is untouched.
bool entryContained(const QString &what, const QString &path, const QString &root, QString *error)
{
    QString named, rootReal;
    if (!namedInside(path, root, &named, &rootReal))
        return true;
    const QString folder = resolvedTarget(QFileInfo(named).path());
    if (!rootReal.isEmpty() && isInside(folder, rootReal) && named != absoluteClean(root))
        return true;
    if (error)
        *error = refusal(what, path, folder);
    return false;
}

QString randomLetters(int count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return text;
}

// A write to a link goes to the file it names, as an editor would write it.
QString finalTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? absoluteClean(info.symLinkTarget()) : real;
}

QString temporaryPath(const QString &folder, const QString &name)
{
    return folder + u'/' + name + kTemporaryMark + randomLetters(6) + kTemporaryEnd;
}

} // namespace

QString SystemErrorText(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径上有一个文件占着文件夹的位置");
    case EISDIR:
        return QStringLiteral("一个同名的文件夹占着文件的位置");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case ELOOP:
        return QStringLiteral("文件换成了一个链接");
    default:
        return QStringLiteral("系统错误%1").arg(code);
    }
}

void SetWriteRoot(const QString &folder)
{
    QMutexLocker lock(&s_rootMutex);
    s_root = folder;
}

QString WriteRoot()
{
    QMutexLocker lock(&s_rootMutex);
    return s_root;
}

bool IsWriteContained(const QString &path, const QString &root, QString *error)
{
    return contentContained(QStringLiteral("写入"), path, root, error);
}

bool WriteFileAtomically(
    const QString &path, const QByteArray &bytes, QString *error, QFileDevice::FileError *code)
{
    ContainedSaveFile file(path, WriteRoot());
    if (!file.open(error, code))
        return false;
    if (!file.write(bytes)) {
        if (error)
            *error = file.device().errorString();
        if (code)
            *code = QFileDevice::WriteError;
        return false;
    }
    return file.commit(error, code);
}

ContainedSaveFile::ContainedSaveFile(const QString &path, const QString &root)
    : m_path(path)
    , m_root(root)
{ }

ContainedSaveFile::~ContainedSaveFile()
{
    cancel();
}

bool ContainedSaveFile::open(QString *error, QFileDevice::FileError *code)
{
    const auto fail = [&](const QString &why, QFileDevice::FileError failure) {
        if (error)
            *error = why;
        if (code)
            *code = failure;
        return false;
    };
    cancel();
    QString why;
    if (!IsWriteContained(m_path, m_root, &why))
        return fail(why, QFileDevice::PermissionsError);
    m_target = finalTarget(m_path);
    const QFileInfo target(m_target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString temporary = temporaryPath(target.path(), target.fileName());
        m_file.setFileName(temporary);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_temporary = absoluteClean(temporary);
            {
                QMutexLocker lock(&s_liveMutex);
                s_liveTemporaries.insert(m_temporary);
            }
            // The new file keeps what the old one allowed.
            if (target.exists())
                m_file.setPermissions(QFile::permissions(m_target));
            return true;
        }
        if (!existsOrLink(temporary))
            break;
    }
    const QString reason = m_file.errorString();
    const QFileDevice::FileError failure = m_file.error();
    m_file.setFileName(QString());
    return fail(
        QStringLiteral("无法创建%1的临时文件:%2").arg(QDir::toNativeSeparators(m_path), reason),
        failure);
}

bool ContainedSaveFile::write(const QByteArray &bytes)
{
    return m_file.isOpen() && m_file.write(bytes) == bytes.size();
}

bool ContainedSaveFile::commit(QString *error, QFileDevice::FileError *code)
{
    const auto fail = [&](const QString &why, QFileDevice::FileError failure) {
        if (error)
            *error = why;
        if (code)
            *code = failure;
        cancel();
        return false;
    };
    if (!m_file.isOpen())
        return fail(QStringLiteral("%1没有打开").arg(m_path), QFileDevice::OpenError);
    const bool flushed = m_file.flush() && ::fsync(m_file.handle()) == 0;
    const QString written = m_file.errorString();
    m_file.close();
    if (!flushed || m_file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("写入%1失败:%2").arg(QDir::toNativeSeparators(m_path), written),
            QFileDevice::WriteError);
    if (std::rename(
            QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData())
        != 0)
        return fail(QStringLiteral("写入%1失败:%2")
                        .arg(QDir::toNativeSeparators(m_path), SystemErrorText(errno)),
            QFileDevice::RenameError);
    forget();
    return true;
}

void ContainedSaveFile::cancel()
{
    if (m_temporary.isEmpty())
        return;
    m_file.close();
    QFile::remove(m_temporary);
    forget();
}

void ContainedSaveFile::forget()
{
    QMutexLocker lock(&s_liveMutex);
    s_liveTemporaries.remove(m_temporary);
    m_temporary.clear();
    m_file.setFileName(QString());
}

bool IsSaveTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.quorvel-[A-Za-z0-9]{6}\\.tmp$"));
    return pattern.match(fileName).hasMatch();
}

bool IsSaveTemporaryInUse(const QString &path)
{
    QMutexLocker lock(&s_liveMutex);
    return s_liveTemporaries.contains(absoluteClean(path));
}

bool RemoveFileContained(
    const QString &path, const QString &root, QString *error, QFileDevice::FileError *code)
{
    if (!existsOrLink(path))
        return true;
    QString why;
    QFile file(path);
    if (!contentContained(QStringLiteral("删除"), path, root, &why)) {
        if (code)
            *code = QFileDevice::PermissionsError;
    } else if (file.remove()) {
        return true;
    } else {
        why = QStringLiteral("删除%1失败:%2")
                  .arg(QDir::toNativeSeparators(path), file.errorString());
        if (code)
            *code = file.error();
    }
    if (error)
        *error = why;
    return false;
}

bool RenameFileContained(
    const QString &from, const QString &to, const QString &root, QString *error)
{
    const QString what = QStringLiteral("更改文件名");
    if (!entryContained(what, from, root, error) || !entryContained(what, to, root, error))
        return false;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("更改文件名%1为%2失败:%3")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to),
                         SystemErrorText(errno));
    return false;
}

bool MakePathContained(const QString &folder, const QString &root, QString *error)
{
    // A folder that is there already is not made, wherever a link takes it:
    // a voice folder may well be a link to a library shared by many books.
    if (QFileInfo(folder).isDir())
        return true;
    // The root itself is made by whoever chose it.
    const bool isRoot = !root.isEmpty() && absoluteClean(folder) == absoluteClean(root);
    if (!isRoot && !contentContained(QStringLiteral("创建文件夹"), folder, root, error))
        return false;
    if (QDir().mkpath(folder))
        return true;
    if (error)
        *error = QStringLiteral("创建文件夹失败:%1").arg(QDir::toNativeSeparators(folder));
    return false;
}

bool OpenFileContained(QFile &file, QIODevice::OpenMode mode, const QString &root, QString *error)
{
    if (!IsWriteContained(file.fileName(), root, error))
        return false;
    if (file.open(mode))
        return true;
    if (error)
        *error = QStringLiteral("打开%1失败:%2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    return false;
}

int CreateFileContained(const QString &path, const QString &root, QString *error)
{
    if (!IsWriteContained(path, root, error))
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && error)
        *error = QStringLiteral("创建%1失败:%2")
                     .arg(QDir::toNativeSeparators(path), SystemErrorText(errno));
    return fd;
}
