#include "pageview/outlinesaver.h"

#include "base/runlog.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("OutlineSaver", text);
}

// Layout 3 (试卷) keeps no outline files.
constexpr int ExamPaperLayout = 3;

} // namespace

void OutlineSaveHost::writeRunLog(const QString &line)
{
    WriteMonthlyLog(line);
}

OutlineSaver::OutlineSaver(COutlineList &list, OutlineSaveHost &host, bool &modified)
    : m_list(list)
    , m_host(host)
    , m_modified(modified)
{ }

bool OutlineSaver::OnSaveOutlines()
{
    m_host.commitPendingEdit();
    const OutlineSaveContext context = m_host.saveContext();
    if (context.bookLayout < 0 || context.bookLayout >= ExamPaperLayout)
        return false;
    if (m_list.SaveOutlineFiles(
            context.leftPath, context.rightPath, context.workMode, false, context.grids)) {
        AutoSaveOutlines(false);
        m_modified = false;
        return true;
    }
    if (context.bookLayout == 1 || context.bookLayout == 2) {
        m_host.showMessage(
            Tr("保存文件%1<br>%2失败")
                .arg(context.leftPath.toHtmlEscaped(), context.rightPath.toHtmlEscaped()),
            OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"), true);
    }
    return false;
}

int OutlineSaver::AskSaveOutlines()
{
    if (!m_modified)
        return OutlinePrompter::IdYes;
    m_host.commitPendingEdit();
    const int answer = m_host.showMessage(Tr("勾勒信息有更改，是否保存?"),
        OutlinePrompter::YesNoCancel | OutlinePrompter::IconInformation, Tr("提示"));
    if (answer == OutlinePrompter::IdCancel)
        return OutlinePrompter::IdCancel;
    if (answer == OutlinePrompter::IdNo) {
        m_modified = false;
        return OutlinePrompter::IdNo;
    }
    // A failed save keeps the modified flag, so the question comes again.
    OnSaveOutlines();
    return OutlinePrompter::IdYes;
}

int OutlineSaver::AutoSaveOutlines(bool save)
{
    const OutlineSaveContext context = m_host.saveContext();
    const QString leftCopy
        = context.leftPath.isEmpty() ? QString() : RecoveryCopyPath(context.leftPath);
    const QString rightCopy
        = context.rightPath.isEmpty() ? QString() : RecoveryCopyPath(context.rightPath);
    if (save) {
        const bool saved
            = m_list.SaveOutlineFiles(leftCopy, rightCopy, context.workMode, true, context.grids);
        if (saved)
            m_host.setStatusText(
                Tr("自动保存勾勒信息到:") + (leftCopy.isEmpty() ? rightCopy : leftCopy));
        else
            reportRefusal({ leftCopy, rightCopy });
        return saved ? 1 : 0;
    }
    for (const QString &copy : { leftCopy, rightCopy }) {
        if (!copy.isEmpty() && QFile::exists(copy))
            deleteFileLogged(copy);
    }
    return 0;
}

bool OutlineSaver::CopySingleFile(const QString &source, const QString &destination, bool ask)
{
    return ::CopySingleFile(source, destination, ask, &m_host);
}

OutlineSaver::Recovery OutlineSaver::RecoverOutlineFile(const QString &outlinePath)
{
    const QString copy = RecoveryCopyPath(outlinePath);
    if (outlinePath.isEmpty() || !QFile::exists(copy))
        return Recovery::NoCopy;
    if (m_host.showMessage(Tr("有未保存的数据，可能是上次意外终止程序所致,是否恢复?"),
            OutlinePrompter::YesNo | OutlinePrompter::IconExclamation, Tr("提示"))
        != OutlinePrompter::IdYes)
        return Recovery::Declined;
    QString error;
    if (!::CopySingleFile(copy, outlinePath, false, &m_host, &error)) {
        m_host.showMessage(
            Tr("恢复勾勒文件%1失败,未保存的数据仍在%2中").arg(outlinePath, copy) + u'\n' + error,
            OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
        return Recovery::Failed;
    }
    deleteFileLogged(copy);
    return Recovery::Restored;
}

void OutlineSaver::deleteFileLogged(const QString &path)
{
    QString error;
    QFileDevice::FileError code = QFileDevice::NoError;
    if (RemoveFileContained(path, WriteRoot(), &error, &code))
        return;
    m_host.writeRunLog(Tr("删除文件%1出错(%2)").arg(path).arg(int(code)));
    // A copy behind a link that leads out of the project stays, and so does
    // what the link names: the author is told why.
    if (code == QFileDevice::PermissionsError)
        m_host.setStatusText(error);
}

void OutlineSaver::reportRefusal(const QStringList &paths)
{
    // Auto-save stays quiet about ordinary failures; a copy that may not be
    // written where the author put a link is said, or the author would rely
    // on a recovery copy that is never there.
    for (const QString &path : paths) {
        QString why;
        if (!path.isEmpty() && !IsWriteContained(path, WriteRoot(), &why)) {
            m_host.setStatusText(why);
            return;
        }
    }
}
