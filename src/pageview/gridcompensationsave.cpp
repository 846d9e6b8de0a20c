#include "pageview/gridcompensationsave.h"

#include "pageview/pagegrid.h"
#include "platform/privateprofile.h"

bool SaveGridCompensation(
    const QString &iniPath, const GridCompensation &compensation, QString *error)
{
    // The three records go to the file in one write, straight beside it: a
    // program stopped half way leaves neither half a file nor a copy
    // elsewhere.
    return PrivateProfile::writeTogether(
        iniPath, [&] { return WriteGridCompensation(iniPath, compensation); }, error);
}
