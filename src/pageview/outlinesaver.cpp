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

bool KeepsOutlineFiles(int bookLayout)
{
    return bookLayout >= 0 && bookLayout < ExamPaperLayout;
}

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
    if (!KeepsOutlineFiles(context.bookLayout))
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
    return SaveForAction() ? OutlinePrompter::IdYes : OutlinePrompter::IdCancel;
}

bool OutlineSaver::SaveForAction()
{
    // A failed save keeps the modified flag and ends the caller's action as
    // Cancel does: a page turn, another project, the program's end or a book
    // made from the old files would drop edits that are in no file. Layout 3
    // keeps no outline files, so nothing has failed there.
    return OnSaveOutlines() || !KeepsOutlineFiles(m_host.saveContext().bookLayout);
}

int OutlineSaver::AutoSaveOutlines(bool save)
{
    const OutlineSaveContext context = m_host.saveContext();
    const QString leftCopy
        = context.leftPath.isEmpty() ? QString() : RecoveryCopyPath(context.leftPath);
    const QString rightCopy
        = context.rightPath.isEmpty() ? QString() : RecoveryCopyPath(context.rightPath);
    if (save) {
        QString error;
        const bool saved = m_list.SaveOutlineFiles(
            leftCopy, rightCopy, context.workMode, true, context.grids, &error);
        if (saved) {
            m_autoSaveFailureTold.clear();
            m_host.setStatusText(
                Tr("自动保存勾勒信息到:") + (leftCopy.isEmpty() ? rightCopy : leftCopy));
        } else {
            reportAutoSaveFailure(leftCopy, rightCopy, error);
        }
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
    if (outlinePath.isEmpty() || !ExistsOrLink(copy))
        return Recovery::NoCopy;
    // The program writes its copies as plain files inside the project. One
    // that leads out of it is not the program's: restoring it would put
    // someone else's bytes in the outline file.
    const QString root = WriteRoot();
    if (!root.isEmpty() && !LiesInside(copy, root)) {
        if (!m_foreignCopiesTold.contains(copy)) {
            m_foreignCopiesTold.insert(copy);
            const QString real = RealPlace(copy);
            m_host.showMessage(
                Tr("恢复副本%1经由链接指向工程文件夹之外(%2),不是本程序保存的副本,不予恢复。"
                   "请查看后删除它。")
                    .arg(copy, real.isEmpty() ? Tr("链接太多或绕成了圈") : real),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
        }
        return Recovery::NoCopy;
    }
    if (!QFile::exists(copy))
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

void OutlineSaver::reportAutoSaveFailure(
    const QString &leftCopy, const QString &rightCopy, const QString &error)
{
    if (leftCopy.isEmpty() && rightCopy.isEmpty())
        return; // no page shown: there is no copy to keep
    // Auto-save runs after every edit: the failure is told once for the
    // pages shown, or the author would be stopped at every stroke. One box,
    // since the status line is too narrow for the reason.
    const QString pages = leftCopy + u'\n' + rightCopy;
    if (m_autoSaveFailureTold == pages)
        return;
    m_autoSaveFailureTold = pages;
    const QString why
        = error.isEmpty() ? Tr("无法写入%1").arg(leftCopy.isEmpty() ? rightCopy : leftCopy) : error;
    const QString text = Tr("自动保存勾勒信息失败,本页的修改没有恢复副本:\n%1\n"
                            "请排除此问题后保存勾勒数据。")
                             .arg(why);
    QString line = text;
    line.replace(u'\n', u' ');
    m_host.setStatusText(line);
    m_host.writeRunLog(line);
    m_host.showMessage(
        text, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
}
