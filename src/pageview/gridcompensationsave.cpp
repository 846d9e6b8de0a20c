#include "pageview/gridcompensationsave.h"

#include "pageview/pagegrid.h"
#include "platform/privateprofile.h"
#include "platform/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

bool SaveGridCompensation(
    const QString &iniPath, const GridCompensation &compensation, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString problem = PrivateProfile::fileProblem(iniPath);
    if (!problem.isEmpty())
        return fail(problem);
    // The records are written into a copy of the file; only the finished copy
    // replaces the file.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QStringLiteral("无法建立临时文件夹:%1").arg(scratch.errorString()));
    const QString copy = scratch.filePath(QStringLiteral("grid.ini"));
    if (QFileInfo::exists(iniPath) && !QFile::copy(iniPath, copy))
        return fail(QStringLiteral("无法读取%1").arg(iniPath));
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!WriteGridCompensation(copy, compensation))
        return fail(QStringLiteral("无法写入%1").arg(iniPath));
    QFile written(copy);
    if (!written.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法写入%1").arg(iniPath));
    QString why;
    if (!WriteFileAtomically(iniPath, WriteRoot(), written.readAll(), &why))
        return fail(why);
    return true;
}
