#include "project/projectleftovers.h"

#include "base/runlog.h"
#include "platform/livefile.h"

#include <QDir>
#include <QFileInfo>

QStringList RemoveProjectLeftovers(const QString &projectFolder, const QStringList &leftToCaller)
{
    if (projectFolder.isEmpty())
        return {};
    const LeftoverSweep sweep = RemoveLeftovers(
        QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath()), {}, leftToCaller);
    for (const QString &problem : sweep.problems)
        WriteMonthlyLog(problem);
    return sweep.removed;
}
