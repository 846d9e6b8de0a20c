#include "app/widgets/tutorcontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/pagenavigator.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/shownlines.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/diskversion.h"
#include "platform/privateprofile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "platform/writeplace.h"
#include "project/projectfile.h"
#include "script/reasonlines.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <optional>

namespace {

const QString kPrompt = QStringLiteral("提示");
// Every refusal of a script ends so: the author knows what still holds.
const QString kNothingChanged = QStringLiteral("<br>点读脚本列表和书本记录都没有改变。");

// Why a script was not taken, and that nothing changed, for a box: the
// command that converts a refused file is a line of its own, which a triple
// click selects alone.
QString notTakenHtml(const QString &why)
{
    return HtmlEscape(CommandOnItsOwnLine(why)).replace(u'\n', QStringLiteral("<br>"))
        + kNothingChanged;
}

// The folder of a path as the file system names it, so that links and
// spellings of one folder compare equal.
QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

QString projectScriptFolder()
{
    return JoinPath(g_projectFolder, QStringLiteral("script"));
}

// The rows as their copy is to hold them. A cell the reading named for
// bytes that are no character holds one unreadable character for each,
// which the copy writes as '?': named by the reading, the cell is not
// named again as a character GBK lacks.
QList<ScriptRow> namedCellsAsWritten(const QList<ScriptRow> &rows, const QStringList &lost)
{
    if (lost.isEmpty())
        return rows;
    QList<ScriptRow> written = rows;
    for (int row = 0; row < written.size(); ++row) {
        for (int column = 0; column < SCRIPT_COL_LINE; ++column) {
            QString &cell = written[row].cells[size_t(column)];
            if (cell.contains(QChar::ReplacementCharacter)
                && lost.contains(UnreadableBytesWarning(row, column, cell)))
                cell.replace(QChar::ReplacementCharacter, u'?');
        }
    }
    return written;
}

} // namespace

CTutorController::CTutorController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
    , m_tutor(new CTutorList(this))
{
    setObjectName(QStringLiteral("tutoring"));
    m_tutor->m_log = [](const QString &line) { WriteMonthlyLog(line); };
    m_askOpenFile = [this](const QString &folder, const QString &filter) {
        return QFileDialog::getOpenFileName(&m_frame, QString(), folder, filter);
    };
    m_showMessage = [this](const QString &text, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(text, type, &m_frame, caption);
    };
}

CTutorController::~CTutorController() = default;

void CTutorController::RegisterCommands(CommandRegistry &commands)
{
    commands.SetCommandHandler(
        Cmd::AnalyseScript, [this] { OnAnalyseScript(); }, [this] { return CanAnalyseScript(); });
    commands.SetCommandHandler(Cmd::HookScript, [this] { OnHookScript(); });
    commands.SetCommandHandler(
        Cmd::HookTutorScript, [this] { OnHookTutorScript(); }, [] { return g_projectOpen; });
    commands.SetCommandHandler(
        32979, [this] { OnShowTutorList(); }, [this] { return UpdateShowTutorList(); });
}

void CTutorController::setStatus(const QString &text)
{
    m_frame.SetStatusText(Indicator::Message, text);
}

// ---------------------------------------------------------------- tutoring list

QStringList CTutorController::LoadTutorScript(const QString &path)
{
    // The sheet is read into a copy: a file that cannot be read leaves the
    // list on screen as it was, apart from the rows of another project.
    CTutorList copy;
    copy.m_log = m_tutor->m_log;
    if (copy.Load(m_frame.m_scriptList, path) <= 0) {
        // A reason that begins with the tutoring script's name says whose
        // it is already.
        const QString failure = copy.LoadFailure(path);
        const QString why = failure.startsWith(QStringLiteral("教辅脚本"))
            ? failure
            : QStringLiteral("教辅脚本读取失败:") + failure;
        WriteMonthlyLog(why);
        ClearTutorScriptRows();
        return { why };
    }
    // The opening tells what the reading lost in its box of problems, and
    // the monthly log keeps each place, also when the box names only the
    // first ones.
    QStringList told;
    for (const QString &lost : copy.ReadWarnings())
        told << QStringLiteral("教辅脚本%1:%2").arg(QDir::toNativeSeparators(path), lost);
    m_tutor->TakeRows(copy);
    m_tutor->ClearScriptRows();
    const QStringList shown = LinesForABox(told);
    // A box's worth is not in the log yet: a longer list went there whole.
    if (shown == told) {
        for (const QString &line : told)
            WriteMonthlyLog(line);
    }
    return shown;
}

void CTutorController::ClearTutorScriptRows()
{
    // The rows of the project left must not stay on show either.
    m_tutor->ClearScriptRows();
    m_tutor->DeleteAllItems();
}

void CTutorController::OnHookTutorScript()
{
    const QString path = m_askOpenFile(
        GetFolderOfPath(g_projectFile, true), QStringLiteral(".xls (*.xls *.xlsx);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    CTutorList copy;
    copy.m_log = m_tutor->m_log;
    if (copy.Load(m_frame.m_scriptList, path) <= 0) {
        const QString why = copy.LastError().isEmpty()
            ? QStringLiteral("教辅脚本中没有可挂钩的内容:%1").arg(path)
            : copy.LastError();
        m_showMessage(HtmlEscape(why), MB_OK | MB_ICONINFORMATION, kPrompt);
        return;
    }
    const bool isScript
        = GetFileExtension(path, false).compare(u"script", Qt::CaseInsensitive) == 0;
    QString hooked = path;
    QString error;
    QStringList told = copy.ReadWarnings();
    // Paths the project file cannot hold whole are refused before anything
    // is written: a later opening would find no tutoring script.
    const QString target = JoinPath(projectScriptFolder(), QStringLiteral("教辅.script"));
    if (const QString why = ProjectFile::WhyTutorPathsNotStored(
            isScript ? path : target, isScript ? QString() : path);
        !why.isEmpty()) {
        m_showMessage(HtmlEscape(why + QStringLiteral("\n教辅脚本没有挂钩，工程文件没有改变。"))
                          .replace(u'\n', QStringLiteral("<br>")),
            MB_OK | MB_ICONEXCLAMATION, kPrompt);
        return;
    }
    if (!isScript) {
        // The copy is recorded only once it has been written.
        // Another window of the project may have hooked or saved the copy
        // since this window last did: it is replaced only on the author's
        // word (the copy as it stands can be hooked itself).
        DiskVersion now;
        std::optional<DiskVersion> expected = m_seenCopies.Seen(target);
        if (m_seenCopies.ChangedSinceSeen(target, &now)) {
            if (m_showMessage(HtmlEscape(ChangedElsewhereText(target))
                        + QStringLiteral("。<br>是:用这次挂钩的教辅脚本替换它，另一方的修改将丢失;"
                                         "<br>否:不挂钩，文件保持原样。"),
                    MB_YESNO | MB_ICONEXCLAMATION, kPrompt)
                != IDYES)
                return;
            expected = now;
        }
        CollectingWarningSink changed;
        QByteArray bytes;
        DiskVersion written;
        GuardedWrite result = GuardedWrite::Failed;
        // Written only over what the question was about: a file changed
        // again while it was up stays.
        if (MakePathContained(projectScriptFolder(), WriteRoot(), &error)
            && copy.ScriptFileBytes(&bytes, &error, &changed))
            result = WriteFileIfUnchanged(
                target, WriteRoot(), expected, [&bytes](const QByteArray &) { return bytes; },
                &written, &error);
        if (result == GuardedWrite::ChangedMeanwhile)
            error = ChangedElsewhereText(target)
                + QStringLiteral("，没有挂钩，文件保持原样。请再挂钩一次。");
        if (result != GuardedWrite::Written) {
            m_showMessage(HtmlEscape(QStringLiteral("保存教辅脚本%1失败:%2").arg(target, error)),
                MB_OK | MB_ICONEXCLAMATION, kPrompt);
            return;
        }
        m_seenCopies.Saw(target, written);
        hooked = target;
        told << changed.messages;
        // The copy holds no TAB or line break in a cell, only GBK characters
        // and cells a book can read whole; the rows in use are the copy's, as
        // the next opening of the project reads them. A copy that cannot be
        // read back leaves the rows as the workbook gave them.
        CTutorList back;
        back.m_log = m_tutor->m_log;
        if (back.Load(m_frame.m_scriptList, target) > 0)
            copy.TakeRows(back);
        else
            told << (back.LastError().isEmpty() ? QStringLiteral("教辅脚本%1中没有内容").arg(target)
                                                : back.LastError())
                    + QStringLiteral("，列表中仍是读入的内容。");
    }
    CIniFile ini(g_projectFile);
    if ((!isScript && !ini.WriteString(QStringLiteral("教辅"), QStringLiteral("路径"), path))
        || !ini.WriteString(QStringLiteral("书本"), QStringLiteral("教辅脚本"), hooked)) {
        m_showMessage(
            HtmlEscape(QStringLiteral("写入工程文件%1出错:%2")
                           .arg(g_projectFile, PrivateProfile::writeFailure(g_projectFile))),
            MB_OK | MB_ICONEXCLAMATION, kPrompt);
        return;
    }
    if (!isScript)
        g_tutorSourcePath = path;
    g_tutorScriptPath = hooked;
    m_tutor->TakeRows(copy);
    m_tutor->ClearScriptRows();
    m_frame.UpdateCommandStates();
    // A .script is hooked as it stands: only its reading may differ from it.
    if (!told.isEmpty() && isScript)
        tellRead(QStringLiteral("教辅脚本"), hooked, told);
    else if (!told.isEmpty())
        tellConversion(QStringLiteral("教辅脚本"), hooked, told);
}

void CTutorController::OnShowTutorList()
{
    if (!g_tutorScriptPath.isEmpty())
        m_frame.ShowPaneTab(Pane::TutorList);
}

bool CTutorController::UpdateShowTutorList()
{
    if (QAction *action = m_frame.Action(32979)) {
        action->setCheckable(true);
        action->setChecked(!g_tutorScriptPath.isEmpty() && m_frame.IsPaneTabOpen(Pane::TutorList));
    }
    return !g_tutorScriptPath.isEmpty();
}

// ---------------------------------------------------------------- analysis

bool CTutorController::NeedsConversion(const QString &path)
{
    const bool inScriptFolder
        = canonicalFolder(GetFolderOfPath(path, false)) == canonicalFolder(projectScriptFolder());
    // Only .script files are loaded when a project opens: any other kind is
    // always converted, or the next opening would find no rows in it.
    return !inScriptFolder
        || GetFileExtension(path, false).compare(u"script", Qt::CaseInsensitive) != 0;
}

bool CTutorController::CanAnalyseScript() const
{
    return !m_frame.Worker()->IsRunning();
}

void CTutorController::OnAnalyseScript()
{
    CWorker *worker = m_frame.Worker();
    if (worker->IsRunning()) {
        m_showMessage(
            QStringLiteral("有数据在处理中，请稍等片刻进行脚本分析!"), MB_ICONINFORMATION, kPrompt);
        return;
    }
    QString path = m_frame.m_strScriptPath;
    if (!path.isEmpty() && m_frame.m_scriptList->GetItemCount() > 0) {
        if (!FileExists(path)) {
            m_showMessage(HtmlEscape(QStringLiteral("脚本文件不存在:%1").arg(path)),
                MB_OK | MB_ICONINFORMATION, kPrompt);
            return;
        }
    } else {
        path = m_askOpenFile(projectScriptFolder(),
            QStringLiteral("解析脚本(*dic.script *dic.xls *dic.xlsx *.script *.xls *.xlsx)"));
        if (path.isEmpty())
            return;
    }
    // The file chosen becomes the current script only once its rows are
    // taken in.
    const QString statusBefore = m_frame.StatusText(Indicator::Message);
    setStatus(QStringLiteral("正在分析脚本..."));
    const QString projectFolder = g_projectFolder;
    const bool asItStands = !NeedsConversion(path);
    const QPointer<CTutorController> self(this);
    const bool started = worker->Start(QStringLiteral("分析脚本"),
        [self, path, asItStands, projectFolder, statusBefore](WorkerContext &ctx) {
            // The worker reads into what is its own; the rows reach the list
            // on screen on the user-interface thread. The read stops at the
            // worker's stop, which an end sets.
            if (asItStands) {
                // Read as the opening reads it, to be taken as the opening
                // takes it.
                auto script = std::make_shared<ScriptFileContent>(
                    CScriptList::ReadScriptFile(path, &ctx.progress()));
                ctx.post([self, script, statusBefore] {
                    if (self)
                        self->finishAnalysis(script->stopped, script->loadError, statusBefore, [&] {
                            return self->analysed(
                                self->takeScriptFile(std::move(*script)), statusBefore);
                        });
                });
                return;
            }
            auto rows = std::make_shared<CScriptList>();
            rows->SetProjectFolder(projectFolder);
            QString error;
            CollectingWarningSink lost;
            const bool ok = LoadScript(*rows, path, &error, &ctx.progress(), &lost);
            const bool stopped = !ok && ctx.isCancelled();
            const QString failure = ok ? QString()
                : error.isEmpty()      ? QStringLiteral("脚本分析失败:%1").arg(path)
                                       : error;
            ctx.post([self, path, stopped, failure, rows, lost = lost.messages, statusBefore] {
                if (self)
                    self->finishAnalysis(stopped, failure, statusBefore, [&] {
                        // The file analysed is the current script, or names
                        // its copy.
                        return self->takeAnalysis(path, path, rows->Rows(), lost, statusBefore);
                    });
            });
        });
    if (!started)
        setStatus(statusBefore);
    m_frame.UpdateCommandStates();
}

void CTutorController::finishAnalysis(bool stopped, const QString &failure,
    const QString &statusBefore, const std::function<bool()> &take)
{
    bool ok = false;
    if (stopped) {
        // A stop is no failure to tell of: the list stays as it was.
        setStatus(statusBefore);
    } else if (m_frame.EndAskedFor()) {
        // An analysis that finishes once an end has been asked for is not
        // taken in, as an opening's is not: the end goes on, no copy is
        // written under it, and what it would have said goes to the monthly
        // log.
        setStatus(statusBefore);
        if (!failure.isEmpty())
            tell(notTakenHtml(failure), MB_OK | MB_ICONEXCLAMATION);
    } else if (!failure.isEmpty()) {
        setStatus(statusBefore);
        // The box goes once answered; the monthly log keeps why the file
        // was not taken.
        WriteMonthlyLog(failure);
        m_showMessage(notTakenHtml(failure), MB_OK | MB_ICONEXCLAMATION, kPrompt);
    } else {
        ok = take();
    }
    m_frame.UpdateCommandStates();
    Q_EMIT analysisFinished(ok);
}

bool CTutorController::AnalyseScript(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString statusBefore = m_frame.StatusText(Indicator::Message);
    setStatus(QStringLiteral("正在分析脚本..."));
    if (!NeedsConversion(path))
        return analysed(takeScriptFile(CScriptList::ReadScriptFile(path)), statusBefore);
    QString error;
    CScriptList rows;
    CollectingWarningSink lost;
    if (!LoadScript(rows, path, &error, nullptr, &lost)) {
        setStatus(statusBefore);
        WriteMonthlyLog(error);
        m_showMessage(notTakenHtml(error), MB_OK | MB_ICONEXCLAMATION, kPrompt);
        return false;
    }
    // Without a current script the copy is named after the file analysed.
    const QString namedAfter = m_frame.m_strScriptPath.isEmpty() ? path : m_frame.m_strScriptPath;
    return takeAnalysis(path, namedAfter, rows.Rows(), lost.messages, statusBefore);
}

bool CTutorController::takeAnalysis(const QString &path, const QString &scriptPath,
    const QList<ScriptRow> &rows, const QStringList &lost, const QString &statusBefore)
{
    // A script without data is no script of the book's, wherever it lies:
    // taken in, F5 would make a book of nothing. What the reading lost is
    // told with the copy; only a copy written changes what the project
    // works with, and F5 makes the book of what the project's files hold.
    if (!ScriptRowsHoldData(rows))
        return analysed(refuse(ScriptNoDataText(path)), statusBefore);
    return analysed(ConvertScriptToText(path, scriptPath, rows, lost), statusBefore);
}

bool CTutorController::analysed(bool taken, const QString &statusBefore)
{
    setStatus(taken ? QStringLiteral("脚本分析完成!") : statusBefore);
    return taken;
}

bool CTutorController::takeScriptFile(ScriptFileContent script)
{
    const QString path = script.path;
    if (!script.loadError.isEmpty()) {
        WriteMonthlyLog(script.loadError);
        return refuse(script.loadError);
    }
    // The book record follows the script: the next opening reads the rows
    // the list now shows, so F5 makes one book before and after it.
    if (!recordScript(path))
        return false;
    const QStringList lost = script.warnings;
    m_frame.TakeScriptFile(std::move(script));
    if (!lost.isEmpty())
        tellRead(QStringLiteral("脚本"), path, lost);
    return true;
}

bool CTutorController::refuse(const QString &why)
{
    tell(notTakenHtml(why), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

bool CTutorController::recordScript(const QString &path)
{
    const QString recorded = g_bookInfo.scriptPath();
    if (!g_projectOpen
        || (!recorded.isEmpty()
            && QFileInfo(recorded).canonicalFilePath() == QFileInfo(path).canonicalFilePath()))
        return true;
    const auto change = [&path](BookInfo &record) { record.setScriptPath(path); };
    QString error;
    if (!ProjectFile(g_projectFile).UpdateBookInfo(g_bookInfo, change, &error))
        return refuse(QStringLiteral("写入工程文件出错:%1").arg(error));
    change(g_bookInfo);
    return true;
}

bool CTutorController::ChangeScript(const QString &path)
{
    // A project opening reads only .script files: any other kind is read
    // through its copy, which becomes the book's script, as hooking makes
    // it. The script chosen belongs to the book from now on, also when the
    // dialog is then left without OK.
    if (GetFileExtension(path, false).compare(u"script", Qt::CaseInsensitive) != 0)
        return AnalyseScript(path);
    return takeScriptFile(CScriptList::ReadScriptFile(path));
}

int CTutorController::tell(const QString &html, unsigned type)
{
    return m_frame.TellAfterJob(
        kPrompt, html, true, type, [&] { return m_showMessage(html, type, kPrompt); });
}

bool CTutorController::ConvertScriptToText(const QString &path, const QString &scriptPath,
    const QList<ScriptRow> &rows, const QStringList &lost)
{
    const QString target = JoinPath(
        projectScriptFolder(), GetFileNameOfPath(scriptPath, false) + QStringLiteral(".script"));
    // Nothing is taken in from a file whose copy is not made: the list, the
    // current script and the book record keep naming what the project's
    // files hold.
    if (!ScriptRowsHoldData(rows))
        return refuse(ScriptNoDataText(path));
    QString error;
    CollectingWarningSink changed;
    const QByteArray bytes = ScriptFileBytes(namedCellsAsWritten(rows, lost), &changed);
    const auto notWritten
        = [&] { return refuse(QStringLiteral("脚本%1无法转换为%2:%3").arg(path, target, error)); };
    // Another window of the project may have made the copy anew since this
    // window last did: the author chooses before anything is written.
    DiskVersion now;
    std::optional<DiskVersion> expected = m_seenCopies.Seen(target);
    if (m_seenCopies.ChangedSinceSeen(target, &now)) {
        // The copy may hold the script this window shows, saved there by
        // its own edits since: the question says so, and blames no one.
        const bool shownHere = holdsTheShownScript(target, now);
        const int answer
            = tell(HtmlEscape(shownHere ? QStringLiteral("%1中现在是本窗口显示的脚本，"
                                                         "与本窗口上次分析时写入的不同")
                                              .arg(QDir::toNativeSeparators(target))
                                        : ChangedElsewhereText(target))
                    + (shownHere ? QStringLiteral("。<br>是:用这次转换的结果替换它，"
                                                  "本窗口对脚本的修改将丢失;<br>")
                                 : QStringLiteral("。<br>是:用这次转换的结果替换它，"
                                                  "另一方的修改将丢失;<br>"))
                    + QStringLiteral("否:不转换，改用文件中的脚本;<br>取消:不转换，一切保持原样。"),
                MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (answer == IDNO)
            return ChangeScript(target);
        if (answer != IDYES)
            return false;
        expected = now;
    }
    // The copy is placed with what it replaces kept aside, so that a copy
    // the project cannot take is undone: removed when it is new, the old
    // bytes put back when it replaced a file. It is compared and placed
    // under the writers' lock, let go of before any box: another writer
    // would wait for the answer.
    std::unique_ptr<ContainedSaveFile> placed;
    const GuardedWrite result = MakePathContained(projectScriptFolder(), WriteRoot(), &error)
        ? WriteFileIfUnchanged(
            target, WriteRoot(), expected, [&bytes](const QByteArray &) { return bytes; }, nullptr,
            &error, &placed)
        : GuardedWrite::Failed;
    if (result == GuardedWrite::ChangedMeanwhile)
        return refuse(ChangedElsewhereText(target) + QStringLiteral("，没有转换。请再分析一次。"));
    if (result != GuardedWrite::Written)
        return notWritten();
    ContainedSaveFile &copy = *placed;
    const auto undo = [&](const QString &why) {
        QString notBack;
        // A copy that could not be undone is said where it stands.
        if (!copy.restore(&notBack))
            return refuse(why + QStringLiteral("；") + notBack);
        return refuse(why);
    };
    // A .script line holds no TAB or line break and only GBK characters, so
    // the copy may differ from the rows read. The list takes the copy's rows,
    // as the next opening of the project reads them: the books made before
    // and after are one. The copy is read as the GBK it was written in,
    // however its bytes look; a copy that does not read is not taken.
    ScriptFileContent content = CScriptList::ReadScriptFile(target, nullptr, true);
    if (!content.loadError.isEmpty())
        return undo(content.loadError);
    const auto change = [&target](BookInfo &record) { record.setScriptPath(target); };
    if (!ProjectFile(g_projectFile).UpdateBookInfo(g_bookInfo, change, &error))
        return undo(QStringLiteral("写入工程文件出错:%1").arg(error));
    change(g_bookInfo);
    m_seenCopies.Saw(target, DiskVersion::OfBytes(bytes));
    const QStringList told = lost + changed.messages + content.warnings;
    m_frame.TakeScriptFile(std::move(content));
    if (!told.isEmpty())
        tellConversion(QStringLiteral("脚本%1").arg(QDir::toNativeSeparators(path)), target, told);
    return true;
}

bool CTutorController::holdsTheShownScript(const QString &target, const DiskVersion &now) const
{
    const CScriptList *shown = m_frame.m_scriptList;
    return shown && now.exists && shown->GetItemCount() > 0
        && QFileInfo(shown->ScriptPath()).canonicalFilePath()
        == QFileInfo(target).canonicalFilePath()
        && DiskVersion::OfBytes(shown->SaveScriptData()) == now;
}

void CTutorController::tellConversion(
    const QString &what, const QString &target, const QStringList &changes)
{
    tellLines(QStringLiteral("%1已转换为%2，以下内容与原脚本不同:")
                  .arg(what, QDir::toNativeSeparators(target)),
        changes);
}

void CTutorController::tellRead(const QString &what, const QString &path, const QStringList &lost)
{
    tellLines(
        QStringLiteral("%1%2中以下内容没有按原样读入:").arg(what, QDir::toNativeSeparators(path)),
        lost);
}

void CTutorController::tellLines(const QString &head, const QStringList &lines)
{
    QStringList shown { HtmlEscape(head) };
    for (const QString &line : LinesForABox(lines, head))
        shown << HtmlEscape(line);
    tell(shown.join(QStringLiteral("<br>")), MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------- hooking

void CTutorController::OnHookScript()
{
    const QString path
        = m_askOpenFile(g_projectFolder, QStringLiteral("重新挂钩脚本(*.xls *.xlsx *.script)"));
    if (!path.isEmpty())
        HookScript(path, NO_PAGE, true, false);
}

void CTutorController::HookScript(const QString &path, int page, bool setScriptPath, bool noAsk)
{
    if (m_frame.m_askSaveOutlines && !m_frame.m_askSaveOutlines())
        return;
    // The shown page stays the current one until the hooked page opens: a
    // declined question on the way leaves the pair on screen, and the page
    // commands and the next question, as they were.
    if (noAsk)
        page = 1;
    // The converted copy keeps the name of the script the project already
    // had; only a project without one takes the file's name. A hook that
    // failed has told why and changes nothing, the page on show included.
    if (!path.isEmpty() && !AnalyseScript(path))
        return;
    if ((path.isEmpty() || page == NO_PAGE) && !noAsk) {
        // The dialog offers a page of the script, as the go-to-page command
        // does: a page 0 outside the range would only be refused.
        int entered = 0;
        if (!m_frame.RunHookPageDialog(m_frame.m_scriptList->GetFirstPageRef(),
                m_frame.m_scriptList->GetLastPageRef(), m_frame.Navigator()->SuggestedStartPage(),
                &entered))
            return;
        if (entered == m_hookedPage && !setScriptPath)
            return;
        page = entered;
        m_hookedPage = page;
    }
    if (m_frame.m_goToPage)
        m_frame.m_goToPage(page, page + 1);
}
