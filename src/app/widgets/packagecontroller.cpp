#include "app/widgets/packagecontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/logcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/shownlines.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "bookgen/keyfile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

const QString kBusyMessage = QStringLiteral("数据在处理中，请稍等片刻再生成特殊数据");
const QString kNotMade = QStringLiteral("特殊数据未生成");

// Why the package cannot be written into folder, what stands there named;
// "" while the folder is there. Every file of the run, the build log's too,
// would fail alike: it is said once, before the run.
QString FolderGoneMessage(const QString &folder, const QString &target)
{
    // The folder's own name, without the "/" that would make a file or a
    // link there look like nothing at all.
    const QString clean = QDir::cleanPath(folder);
    const QString shown = QDir::toNativeSeparators(clean);
    QString why;
    if (!DanglingLinkText(clean).isEmpty())
        why = QStringLiteral("%1 是一个链接，它指向的%2不存在")
                  .arg(shown, QDir::toNativeSeparators(RealPlace(clean)));
    else
        why = StandingInstead(clean);
    if (why.isEmpty() && !QFileInfo(clean).isDir())
        why = QStringLiteral("工程文件夹%1不存在").arg(shown);
    if (why.isEmpty())
        return QString();
    return why + QStringLiteral("，无法写入特殊数据包%1").arg(QDir::toNativeSeparators(target));
}

// The names the package at path was written without; a long list is cut
// as every box's lines are.
QString RefusedNamesMessage(const QString &path, const QStringList &names)
{
    const QString whose
        = QStringLiteral("特殊数据包%1没有采用的文件名:").arg(QDir::toNativeSeparators(path));
    QStringList lines;
    for (const QString &name : LinesForABox(names, whose))
        lines << HtmlEscape(name);
    return QStringLiteral("特殊数据已生成，但以下文件名指向所在文件夹之外，没有采用:<br>")
        + lines.join(QStringLiteral("<br>"));
}

} // namespace

CPackageController::CPackageController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    m_askScriptPath = [this] {
        return QFileDialog::getOpenFileName(&m_frame, QString(), GetCurrentFolder(),
            QStringLiteral("脚本文件(*.script *.xls *.xlsx);;所有文件(*)"));
    };
    m_ask = [this](const QString &html, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(html, type, &m_frame, caption);
    };
}

CPackageController::~CPackageController() = default;

void CPackageController::RegisterCommands(CommandRegistry &commands)
{
    commands.SetCommandHandler(
        kCommandId, [this] { GenerateSpecialData(); },
        [this] { return !m_frame.Worker()->IsRunning(); });
}

int CPackageController::GenerateSpecialData()
{
    CWorker *worker = m_frame.Worker();
    if (worker->IsRunning()) {
        m_ask(kBusyMessage, MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        return 0;
    }
    // A refusal is the command's last word, in the status bar before its
    // box: what an earlier job left there is over.
    const auto refuse = [this](const QString &html, unsigned icon) {
        m_frame.SetStatusText(Indicator::Message, kNotMade);
        m_ask(html, MB_OK | icon, kWarmTipCaption);
        return 0;
    };
    if (!g_projectOpen) {
        const QString path = m_askScriptPath ? m_askScriptPath() : QString();
        if (path.isEmpty())
            return 1;
        if (const QString why = LoadScriptWithoutProject(path); !why.isEmpty())
            return refuse(HtmlEscape(why), MB_ICONEXCLAMATION);
    }
    const QString scriptPath = m_frame.m_strScriptPath;
    if (scriptPath.isEmpty() || !m_frame.m_scriptList)
        return refuse(QStringLiteral("没有可生成特殊数据的脚本"), MB_ICONEXCLAMATION);
    // A script that could not be read has no rows to speak of: what stands
    // at its name is said instead.
    if (const QString why = m_frame.m_scriptList->LoadError(); !why.isEmpty())
        return refuse(HtmlEscape(why), MB_ICONEXCLAMATION);
    // The script lies in the project's script/ folder: the package goes into
    // the folder above it. An open project keeps its own folder.
    const QString folder = GetFolderOfPath(GetFolderOfPath(scriptPath, false), true);
    if (!g_projectOpen)
        g_projectFolder = folder;
    const QString target
        = JoinPath(folder, GetFileNameOfPath(scriptPath, false)) + QStringLiteral(".spd");

    if (!m_frame.m_scriptList->HasSpdRows())
        return refuse(NoSpdRowsMessage(target), MB_ICONEXCLAMATION);
    if (const QString why = FolderGoneMessage(folder, target); !why.isEmpty())
        return refuse(HtmlEscape(why), MB_ICONERROR);
    BookKeys keys;
    QString error;
    const QString keyFile = BookKeyFilePath(g_bookKeyFile);
    if (!LoadBookKeyFile(keyFile, &keys, &error, BookKeyNeed::ScramblerKey))
        return refuse(QStringLiteral("无法生成特殊数据:<br>") + HtmlEscape(error), MB_ICONERROR);

    std::shared_ptr<CScriptList> script(m_frame.m_scriptList->Snapshot());
    script->SetProjectFolder(folder);
    BookInfo book = g_bookInfo;
    book.nDevice = qint16(g_projectKind);

    auto *progress = new CProgressWnd(&m_frame, QStringLiteral("生成特殊数据中"), 196, 64, true);
    progress->SetRange(0, 4 * script->GetItemCount());
    // The worker is idle: the run before has ended or was left behind, and
    // reaches its sink no more, so it can go.
    m_sink = std::make_unique<CProgressSinkAdapter>(progress);
    const QPointer<CProgressWnd> window(progress);
    const QPointer<CPackageController> self(this);
    const ScramblerKey key = keys.scrambler;
    const QString title = GetFileNameOfPath(scriptPath, false);
    const bool started = worker->Start(
        QStringLiteral("生成特殊数据"),
        [self, window, script, book, key, target, folder, title](WorkerContext &ctx) {
            // The run steps and stops through the worker alone, which an end
            // stops too; it reaches the frame only by posts, so a run left
            // behind by an end that could not wait for it touches nothing
            // that may be gone.
            BuildLogReporter report(folder, title);
            report.onLogFailure = [&ctx, self, folder](const BuildLogStatus &status) {
                ctx.post([self, status, folder] {
                    if (!self)
                        return;
                    // Told here, in the order the run made it, ahead of the
                    // run's outcome, which the status bar keeps.
                    self->m_frame.Logs()->ReportBuildLogFailure(status, folder);
                });
            };
            JobProgress progress(ctx);
            const SpdPackageResult result
                = GenerateSpecialDataPackage(target, *script, book, key, progress, report);
            ctx.post([self, window, result, target] {
                // Gone at once: a box shown next must not stand in front of it.
                delete window.data();
                if (self)
                    self->OnPackageWritten(result, target);
            });
        },
        m_sink.get(), progress);
    if (!started) {
        progress->deleteLater();
        m_ask(kBusyMessage, MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        return 0;
    }
    // What an earlier job left in the status bar is over.
    m_frame.SetStatusText(Indicator::Message, QStringLiteral("正在生成特殊数据..."));
    progress->Show();
    m_frame.UpdateCommandStates();
    return 0;
}

QString CPackageController::LoadScriptWithoutProject(const QString &path)
{
    // A workbook is read as the analysis reads it, through the one reading
    // every script gets, so that it gives the package its .script copy
    // gives. Nothing is read of another kind of file.
    // Cells that could not be read as written are in the package as they
    // were read: said, and the package is made of what was read.
    const auto tellLost = [&](const QStringList &lost) {
        if (lost.isEmpty())
            return;
        const QString whose = QStringLiteral("点读脚本%1:").arg(QDir::toNativeSeparators(path));
        QStringList lines { whose };
        lines << LinesForABox(lost, whose);
        for (QString &line : lines)
            line = HtmlEscape(line);
        m_ask(lines.join(QStringLiteral("<br>")), MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
    };
    if (IsWorkbookPath(path)) {
        CScriptList rows;
        QString error;
        CollectingWarningSink lost;
        if (!LoadScript(rows, path, &error, nullptr, &lost))
            return QStringLiteral("无法读取点读脚本%1:%2")
                .arg(QDir::toNativeSeparators(path), error);
        tellLost(lost.messages);
        m_frame.m_scriptList->SetProjectFolder(g_projectFolder);
        m_frame.m_scriptList->SetRows(rows.Rows());
        m_frame.m_strScriptPath = path;
        return QString();
    }
    if (GetFileExtension(path, false).compare(u"script", Qt::CaseInsensitive) != 0)
        return QStringLiteral("%1不是点读脚本(.script、.xls或.xlsx文件)，没有读取")
            .arg(QDir::toNativeSeparators(path));
    m_frame.LoadScriptFile(path);
    tellLost(m_frame.m_scriptList->LoadWarnings());
    return m_frame.m_scriptList->LoadError();
}

void CPackageController::OnPackageWritten(const SpdPackageResult &result, const QString &path)
{
    m_frame.UpdateCommandStates();
    // Once an end has been asked for, what the run says goes to the monthly
    // log.
    const auto tell = [this](const QString &html, unsigned type) {
        m_frame.TellAfterJob(
            kWarmTipCaption, html, true, type, [&] { return m_ask(html, type, kWarmTipCaption); });
    };
    switch (result.outcome) {
    case SpdPackageOutcome::Written:
        if (result.refused.isEmpty()) {
            m_frame.SetStatusText(
                Indicator::Message, QStringLiteral("特殊数据已生成: %1").arg(path));
        } else {
            m_frame.SetStatusText(Indicator::Message,
                QStringLiteral("特殊数据已生成: %1，但有%2个文件名未被采用")
                    .arg(path)
                    .arg(result.refused.size()));
            tell(RefusedNamesMessage(path, result.refused), MB_OK | MB_ICONEXCLAMATION);
        }
        // An end asked for, also while the box above was up, opens nothing
        // on the desktop.
        if (m_frame.m_openFolder && !m_frame.EndAskedFor())
            m_frame.m_openFolder(GetFolderOfPath(path, true));
        break;
    case SpdPackageOutcome::Cancelled:
        m_frame.SetStatusText(Indicator::Message, QStringLiteral("已取消生成特殊数据"));
        break;
    case SpdPackageOutcome::NoSpdRows:
        m_frame.SetStatusText(Indicator::Message, kNotMade);
        tell(NoSpdRowsMessage(path), MB_OK | MB_ICONEXCLAMATION);
        break;
    case SpdPackageOutcome::Failed:
        m_frame.SetStatusText(Indicator::Message, kNotMade);
        tell(QStringLiteral("生成特殊数据%1失败<br>").arg(HtmlEscape(path))
                + HtmlEscape(result.error),
            MB_OK | MB_ICONERROR);
        break;
    }
    Q_EMIT packageFinished(int(result.outcome), path);
}
