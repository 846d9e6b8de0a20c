#include "platform/savefile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

namespace {

QMutex s_rootMutex;
QString s_root;

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Where a write to path really lands: the deepest part that exists with its
// links resolved, followed by the parts that do not exist yet.
QString resolvedTarget(const QString &path)
{
    QString existing = absoluteClean(path);
    QStringList missing;
    while (!QFileInfo(existing).exists() && !QFileInfo(existing).isSymLink()) {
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

} // namespace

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
    if (root.isEmpty())
        return true;
    const QString named = absoluteClean(path);
    const QString rootNamed = absoluteClean(root);
    if (!isInside(named, rootNamed))
        return true;
    const QString rootReal = QFileInfo(rootNamed).canonicalFilePath();
    const QString target = resolvedTarget(named);
    if (!rootReal.isEmpty() && isInside(target, rootReal) && target != rootReal)
        return true;
    if (error)
        *error = QStringLiteral("拒绝写入%1:它经由链接指向工程文件夹之外(%2)")
                     .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
    return false;
}

bool WriteFileAtomically(
    const QString &path, const QByteArray &bytes, QString *error, QFileDevice::FileError *code)
{
    if (!IsWriteContained(path, WriteRoot(), error)) {
        if (code)
            *code = QFileDevice::PermissionsError;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        if (code)
            *code = file.error();
        return false;
    }
    return true;
}
