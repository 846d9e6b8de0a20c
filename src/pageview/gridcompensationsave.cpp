#include "pageview/gridcompensationsave.h"

#include "pageview/pagegrid.h"
#include "platform/privateprofile.h"

#include <QCoreApplication>
#include <QDir>

bool SaveGridCompensation(
    const QString &iniPath, const GridCompensation &compensation, QString *error)
{
    // The three records go to the file in one write, straight beside it: a
    // program stopped half way leaves neither half a file nor a copy
    // elsewhere.
    return PrivateProfile::writeTogether(
        iniPath, [&] { return WriteGridCompensation(iniPath, compensation); }, error);
}

bool SaveGridCompensationOver(const QString &iniPath, const GridCompensation &seen,
    const GridCompensation &compensation, QString *error)
{
    bool changed = false;
    const bool saved = PrivateProfile::writeTogether(
        iniPath,
        [&] {
            // Read as the batch begins, before any record of this change.
            GridCompensation now;
            ReadGridCompensation(iniPath, &now, nullptr);
            changed = now != seen;
            return !changed && WriteGridCompensation(iniPath, compensation);
        },
        error);
    if (changed && error)
        *error = QCoreApplication::translate("GridCompensationSave",
            "%1中的网格补偿在本窗口读入之后已被另一个窗口或程序改写，没有保存，文件保持原样。"
            "请重新打开“调整书本网格”，看过现在的设置后再设置。")
                     .arg(QDir::toNativeSeparators(iniPath));
    return saved;
}
