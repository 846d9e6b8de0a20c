#include "platform/writetarget.h"

#include "platform/livefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// path as the author named it, and where it really is when a link takes it
// elsewhere, as every save names it.
QString shownName(const QString &path, const QString &real)
{
    const QString named = QDir::toNativeSeparators(path);
    if (real.isEmpty() || real == QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
        return named;
    return QStringLiteral("%1(即%2)").arg(named, QDir::toNativeSeparators(real));
}

} // namespace

QString WriteTargetRefusal(const QString &path, const WriteFolder &root)
{
    QString why;
    if (!IsWriteContained(path, root, &why))
        return why;
    const QString real = RealPlace(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) == 0) {
        // What the save's rename would never replace, in its words.
        if (!S_ISREG(status.st_mode))
            return NotAFileText(shownName(path, real), status.st_mode)
                + QStringLiteral("，不能用文件替换它");
        if (IsReadOnlyFile(path, root, &why))
            return why;
    }
    // The new file is made beside the file it replaces, wherever a link
    // takes it. Asked as this user is allowed, not by the mode: root may
    // write a folder of any mode, nobody may write on a read-only disk.
    const QString folder = QFileInfo(real.isEmpty() ? path : real).path();
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return QString();
    const int code = errno;
    if (const QString instead = StandingInstead(folder); !instead.isEmpty())
        return QStringLiteral("无法保存%1:%2").arg(shownName(path, real), instead);
    if (code == ENOENT)
        return QStringLiteral("无法保存%1:文件夹%2不存在")
            .arg(shownName(path, real), QDir::toNativeSeparators(folder));
    // A folder this user may not enter at all (mode 000) is said to be so:
    // its write permission alone would not let the file in.
    if (code == EACCES
        && ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), X_OK, AT_EACCESS) != 0)
        return QStringLiteral("无法保存%1:没有进入文件夹%2的权限")
            .arg(shownName(path, real), QDir::toNativeSeparators(folder));
    return QStringLiteral("文件夹%1无法写入(%2)，无法保存%3")
        .arg(QDir::toNativeSeparators(folder), SystemErrorText(code), QFileInfo(path).fileName());
}
