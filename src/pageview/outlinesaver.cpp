#include "pageview/outlinesaver.h"

#include "base/runlog.h"
#include "base/trtext.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "platform/livefile.h"
#include "platform/savefile.h"
#include "ui/unansweredbox.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Layout 3 (试卷) keeps no outline files.
constexpr int ExamPaperLayout = 3;

bool KeepsOutlineFiles(int bookLayout)
{
    return bookLayout >= 0 && bookLayout < ExamPaperLayout;
}

// The program writes its recovery copies as plain files inside the project.
// Anything else at a copy's name is someone else's: a link, also one to
// another outline file of the project, would make the auto-save write into
// what it names and a restore copy that file's bytes; a pipe, a folder or a
// device is no copy at all. Judged without following a link. "" for a plain
// file or for nothing there; otherwise what is there, for the author.
QString ForeignCopyText(const QString &copy)
{
    struct stat status;
    if (copy.isEmpty() || ::lstat(QFile::encodeName(copy).constData(), &status) != 0
        || S_ISREG(status.st_mode))
        return QString();
    if (!S_ISLNK(status.st_mode))
        return Tr("恢复副本") + NotAFileText(copy, status.st_mode);
    const QString real = RealPlace(copy);
    const QString where = real.isEmpty() ? Tr("链接太多或绕成了圈") : real;
    const QString root = WriteRoot();
    if (!root.isEmpty() && !LiesInside(copy, root))
        return Tr("恢复副本%1经由链接指向工程文件夹之外(%2)").arg(copy, where);
    return Tr("恢复副本%1是一个链接，指向%2").arg(copy, where);
}

// Reads a copy judged to be a plain file by its own name: should a link or
// a pipe have taken its place since, nothing is followed and nothing waits.
bool ReadCopy(const QString &copy, QByteArray *bytes, QString *error)
{
    const int fd = ::open(QFile::encodeName(copy).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        *error = code == ELOOP ? ForeignCopyText(copy) : QString();
        if (error->isEmpty())
            *error = FailedText(Tr("读取%1失败:%2"), copy, code);
        return false;
    }
    struct stat status;
    const bool judged = ::fstat(fd, &status) == 0;
    if (!judged || !S_ISREG(status.st_mode)) {
        *error = judged ? Tr("恢复副本") + NotAFileText(copy, status.st_mode)
                        : FailedText(Tr("读取%1失败:%2"), copy, errno);
        ::close(fd);
        return false;
    }
    // A file's reads wait for the disk as they should.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = Tr("读取%1失败: %2").arg(copy, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = Tr("读取%1失败: %2").arg(copy, file.errorString());
        return false;
    }
    return true;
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

int OutlineSaver::ask(const QString &text, unsigned type, const QString &caption, bool html)
{
    if (m_host.anyoneToAsk())
        return m_host.showMessage(text, type, caption, html);
    // A box nobody answers would hold the end for ever: the text goes to the
    // run log with the answer taken, the one that changes no file.
    const int answer = UnansweredAnswerOfType(type);
    m_host.writeRunLog(UnansweredBoxLine(caption, text, html, answer));
    return answer;
}

bool OutlineSaver::OnSaveOutlines()
{
    m_host.commitPendingEdit();
    const OutlineSaveContext context = m_host.saveContext();
    if (!KeepsOutlineFiles(context.bookLayout))
        return false;
    QString error;
    if (m_list.SaveOutlineFiles(
            context.leftPath, context.rightPath, context.workMode, false, context.grids, &error)) {
        AutoSaveOutlines(false);
        m_modified = false;
        return true;
    }
    // Nothing failed to write, yet files that are there were not replaced:
    // the replace question was declined (by the author, or by an end that
    // asks nothing). The outlines stay unsaved, and that is what is said.
    QStringList kept;
    for (const QString &file : { context.leftPath, context.rightPath }) {
        if (!file.isEmpty() && !kept.contains(file.toHtmlEscaped()) && ExistsOrLink(file))
            kept << file.toHtmlEscaped();
    }
    if (error.isEmpty() && !kept.isEmpty()) {
        if (context.bookLayout == 1 || context.bookLayout == 2)
            ask(Tr("没有同意替换已有的勾勒文件，勾勒信息没有全部保存:<br>%1")
                    .arg(kept.join(QStringLiteral("<br>"))),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"), true);
        return false;
    }
    // Told once, in every layout that keeps outline files, with why each
    // file was not written.
    QString text = Tr("保存文件%1<br>%2失败")
                       .arg(context.leftPath.toHtmlEscaped(), context.rightPath.toHtmlEscaped());
    if (!error.isEmpty())
        text += QStringLiteral(":<br>")
            + error.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    ask(text, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"), true);
    return false;
}

int OutlineSaver::AskSaveOutlines()
{
    if (!m_modified)
        return OutlinePrompter::IdYes;
    m_host.commitPendingEdit();
    const int answer = ask(Tr("勾勒信息有更改，是否保存?"),
        OutlinePrompter::YesNoCancel | OutlinePrompter::IconInformation, Tr("提示"));
    if (answer == OutlinePrompter::IdNo) {
        m_modified = false;
        return OutlinePrompter::IdNo;
    }
    // Outline files are replaced only on the author's Yes. A box that closed
    // without an answer (the program ending under it) is no Yes.
    if (answer != OutlinePrompter::IdYes)
        return OutlinePrompter::IdCancel;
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
    if (!save) {
        for (const QString &copy : { leftCopy, rightCopy }) {
            if (!copy.isEmpty())
                removeCopy(copy);
        }
        return 0;
    }
    // Nothing is written through what is at a copy's name, or in its place,
    // unless it is a copy of the program's.
    QStringList refused;
    QString writeLeft = leftCopy;
    QString writeRight = rightCopy;
    for (QString *copy : { &writeLeft, &writeRight }) {
        const QString what = ForeignCopyText(*copy);
        if (what.isEmpty())
            continue;
        if (!refused.contains(what))
            refused << what;
        copy->clear();
    }
    // In study mode each side has a file of its own, so the other side's copy
    // is still kept. A quiz's outlines all go to one file, chosen from both
    // sides: without one of them the other would get them all.
    const bool sidesApart = context.workMode == 0 && leftCopy != rightCopy;
    QString error;
    bool saved = false;
    if (refused.isEmpty() || (sidesApart && !(writeLeft.isEmpty() && writeRight.isEmpty())))
        saved = m_list.SaveOutlineFiles(
            writeLeft, writeRight, context.workMode, true, context.grids, &error);
    if (!refused.isEmpty()) {
        saved = false;
        refused << error;
        refused.removeAll(QString());
        error = refused.join(u'\n');
    }
    if (saved) {
        m_autoSaveFailureTold.clear();
        m_host.setStatusText(
            Tr("自动保存勾勒信息到:") + (leftCopy.isEmpty() ? rightCopy : leftCopy));
    } else {
        reportAutoSaveFailure(leftCopy, rightCopy, error);
    }
    return saved ? 1 : 0;
}

bool OutlineSaver::CopySingleFile(const QString &source, const QString &destination, bool ask)
{
    return ::CopySingleFile(source, destination, ask, &m_host);
}

OutlineSaver::Recovery OutlineSaver::RecoverOutlineFile(const QString &outlinePath)
{
    const Recovery recovery = recover(outlinePath);
    // Noted before the loader reads it: should another window write it in
    // between, the save asks rather than writes over the change unseen.
    if (!outlinePath.isEmpty())
        m_list.SeenOutlineFiles().SawNow(outlinePath);
    return recovery;
}

OutlineSaver::Recovery OutlineSaver::recover(const QString &outlinePath)
{
    const QString copy = RecoveryCopyPath(outlinePath);
    if (outlinePath.isEmpty() || !ExistsOrLink(copy))
        return Recovery::NoCopy;
    // Offering what is no copy of the program's would put someone else's
    // bytes in the outline file, or read from a pipe.
    if (const QString what = ForeignCopyText(copy); !what.isEmpty()) {
        if (!m_foreignCopiesTold.contains(copy)) {
            m_foreignCopiesTold.insert(copy);
            ask(what + Tr("，不是本程序保存的副本，不予恢复。请查看后删除它。"),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
        }
        return Recovery::NoCopy;
    }
    if (ask(Tr("有未保存的数据，可能是上次意外终止程序所致,是否恢复?"),
            OutlinePrompter::YesNo | OutlinePrompter::IconExclamation, Tr("提示"))
        != OutlinePrompter::IdYes)
        return Recovery::Declined;
    QString error;
    QByteArray bytes;
    if (!ReadCopy(copy, &bytes, &error)) {
        // Gone or swapped since the question: what is there now stays.
    } else {
        WriteFileAtomically(outlinePath, WriteRoot(), bytes, &error);
    }
    if (!error.isEmpty()) {
        ask(Tr("恢复勾勒文件%1失败，未保存的数据仍在%2中").arg(outlinePath, copy) + u'\n' + error,
            OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
        return Recovery::Failed;
    }
    removeCopy(copy);
    return Recovery::Restored;
}

void OutlineSaver::removeCopy(const QString &copy)
{
    if (!ExistsOrLink(copy))
        return;
    // Judged in the folder it is removed from, without following a link: a
    // pipe, a folder or a link there (and what a link names) stays.
    QString name;
    QString error;
    const int folder = OpenFolderContained(Tr("删除"), copy, WriteRoot(), false, &name, &error);
    if (folder >= 0) {
        const QByteArray encoded = QFile::encodeName(name);
        struct stat status;
        if (::fstatat(folder, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                error = FailedText(Tr("删除%1失败:%2"), copy, errno);
        } else if (!S_ISREG(status.st_mode)) {
            error = ForeignCopyText(copy);
            if (error.isEmpty()) // turned into a file since: the next save takes it
                error = Tr("恢复副本%1刚被替换").arg(copy);
            error += Tr("，不是本程序保存的副本，予以保留");
        } else if (::unlinkat(folder, encoded.constData(), 0) != 0 && errno != ENOENT) {
            error = FailedText(Tr("删除%1失败:%2"), copy, errno);
        }
        ::close(folder);
    }
    if (error.isEmpty())
        return;
    // A copy that stays is offered again when its page opens: the author is
    // told why it is still there.
    m_host.writeRunLog(error);
    m_host.setStatusText(error);
}

void OutlineSaver::reportAutoSaveFailure(
    const QString &leftCopy, const QString &rightCopy, const QString &error)
{
    if (leftCopy.isEmpty() && rightCopy.isEmpty())
        return; // no page shown: there is no copy to keep
    // Auto-save runs after every edit: the failure is told once for the
    // pages shown, or the author would be stopped at every stroke. One box,
    // since the status line is too narrow for the reason. An end with nobody
    // to ask writes it down again: the edits go with the program now.
    const QString pages = leftCopy + u'\n' + rightCopy;
    const bool anyone = m_host.anyoneToAsk();
    if (m_autoSaveFailureTold == pages && anyone)
        return;
    m_autoSaveFailureTold = pages;
    const QString why
        = error.isEmpty() ? Tr("无法写入%1").arg(leftCopy.isEmpty() ? rightCopy : leftCopy) : error;
    const QString text = Tr("自动保存勾勒信息失败，本页的修改没有恢复副本:\n%1\n"
                            "请排除此问题后保存勾勒数据。")
                             .arg(why);
    QString line = text;
    line.replace(u'\n', u' ');
    m_host.setStatusText(line);
    m_host.writeRunLog(line);
    if (anyone)
        m_host.showMessage(
            text, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("温馨提示"));
}
