#include "app/widgets/generatecontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/logcontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "bookgen/buildlogreporter.h"
#include "bookgen/gridgeneration.h"
#include "bookgen/keyfile.h"
#include "platform/writetarget.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"
#include "ui/htmlconvert.h"
#include "ui/unansweredbox.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <memory>

namespace {

const QString kQuizTypeNames[]
    = { QStringLiteral("未指定"), QStringLiteral("点击书本"), QStringLiteral("屏幕出题") };

} // namespace

CGenerateController::CGenerateController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    m_ask = [this](const QString &html, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(html, type, &m_frame, caption);
    };
    m_open
        = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

void CGenerateController::RegisterCommands(CommandRegistry &commands)
{
    // The frame greys the command while no project is open; the handler
    // still says why when it is reached without one.
    commands.SetCommandHandler(Cmd::GenerateBook, [this] { OnGenerateBook(); });
}

bool CGenerateController::ReconcileQuizType()
{
    const int expected = ExpectedQuizType(g_bookInfo);
    const int current = g_bookInfo.nQuizType;
    if (current == expected || current < 0 || current > 2)
        return true;
    const QString question
        = QStringLiteral("当前书本测验类型为:<font color=red>%1</font>,与应该设置<font "
                         "color=blue>(%2)</font>的不同<br>,是否更改?")
              .arg(kQuizTypeNames[current], kQuizTypeNames[expected]);
    if (m_ask(question, MB_YESNO, kWarmTipCaption) != IDYES)
        return true;
    const auto change = [expected](BookInfo &record) { record.nQuizType = expected; };
    QString error;
    if (!ProjectFile(g_projectFile).UpdateBookInfo(g_bookInfo, change, &error)) {
        // The book is generated with the type it had; the author is told why
        // the change did not stick.
        m_ask(QStringLiteral("Opps,設置書本測試出錯了<br>")
                + HtmlEscape(error).replace(u'\n', QStringLiteral("<br>")),
            MB_OK | MB_ICONWARNING, kWarmTipCaption);
        return false;
    }
    change(g_bookInfo);
    return true;
}

QString CGenerateController::SnapshotRefusal(BookKeys *keys) const
{
    QString why;
    if (!CheckBookTitle(g_bookInfo.title(), &why))
        return why;
    // A script that could not be read leaves the list empty: a book made
    // from it would lack every text and voice.
    if (const QString unread = m_frame.m_scriptList ? m_frame.m_scriptList->LoadError() : QString();
        !unread.isEmpty())
        return unread + QStringLiteral("\n请排除此问题后重新打开工程，再生成书本。");
    if (!LoadBookKeyFile(BookKeyFilePath(g_bookKeyFile), keys, &why, BookKeyNeed::SectorKeys))
        return why;
    return QString();
}

bool CGenerateController::TakeSnapshot(GenerationSnapshot *snapshot, QString *error) const
{
    if (const QString refused = SnapshotRefusal(&snapshot->keys); !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    snapshot->bookInfo = g_bookInfo;
    snapshot->bookInfo.nDevice = qint16(g_projectKind);
    snapshot->projectFolder = g_projectFolder;
    snapshot->projectFile = g_projectFile;
    if (m_frame.m_scriptList)
        snapshot->script = std::shared_ptr<CScriptList>(m_frame.m_scriptList->Snapshot());
    else
        snapshot->script = std::make_shared<CScriptList>();
    snapshot->script->SetProjectFolder(g_projectFolder);
    snapshot->tutorScriptPath = g_tutorScriptPath;
    snapshot->tutorSourcePath = g_tutorSourcePath;
    // The run converts the rows the author sees in the tutoring pane; an
    // empty pane leaves the worker to read the hooked file itself.
    const CTutorController *tutoring = m_frame.Tutoring();
    if (!g_tutorScriptPath.isEmpty() && tutoring && tutoring->TutorList()
        && tutoring->TutorList()->GetItemCount() > 0)
        snapshot->tutor = tutoring->TutorList()->Snapshot();
    snapshot->afterGenerate = g_afterGenerate;
    snapshot->grid.cellWidth = g_cellWidth;
    snapshot->grid.cellHeight = g_cellHeight;
    snapshot->grid.gridHeight = g_gridHeight;
    snapshot->grid.gridWidth = g_gridWidth;
    snapshot->grid.bookLayout = g_bookInfo.nLayout;
    snapshot->now = QDateTime::currentDateTime();
    unsigned char adapter[6] = {};
    GetNetworkAdapterAddress(adapter);
    snapshot->adapterAddress = QByteArray(reinterpret_cast<const char *>(adapter), 6);
    snapshot->pickCipherType = [] { return 2 + int(QRandomGenerator::global()->bounded(30)); };
    return true;
}

QString CGenerateController::TargetsRefusal() const
{
    BookInfo book = g_bookInfo;
    book.nDevice = qint16(g_projectKind);
    const WriteFolder root(g_projectFolder);
    QString why;
    // The run's scratch folder is judged as the run judges it: by where it
    // leads; it may well be there already.
    if (!IsWriteContained(g_projectFolder + QStringLiteral("tmp"), root, &why))
        return why;
    for (const QString &path :
        { BookFilePath(book, g_projectFolder), GameMapPath(book, g_projectFolder) }) {
        why = WriteTargetRefusal(path, root);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

void CGenerateController::refuse(const QString &html)
{
    m_frame.SetStatusText(Indicator::Message, QStringLiteral("书本未生成"));
    m_ask(html, MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
}

void CGenerateController::OnGenerateBook()
{
    if (!g_projectOpen) {
        m_ask(QStringLiteral("生成书本之前，请先打开书本工程!"), MB_OK | MB_ICONINFORMATION,
            QStringLiteral("提示"));
        return;
    }
    // Pages are what a book is made of: without a page count none of the
    // outlines drawn would be in it.
    // The program goes on with the record it opened until the project is
    // opened again, also after Ctrl+M stored a new one and was told not to
    // open it: the author is told which of the two is still to be done.
    if (g_bookInfo.nTotalPages <= 0) {
        BookInfo stored;
        QString error;
        const bool changed
            = ProjectFile(g_projectFile).ReadBookInfo(&stored, nullptr, nullptr, &error)
            && stored.nTotalPages > 0;
        refuse(changed ? QStringLiteral(
                   "书本总页数为%1，无法生成书本。<br>"
                   "工程文件中的书本总页数已改为%2，但程序仍在用打开工程时的书本设置。"
                   "<br>请重新打开该工程(文件 > 打开工程)后再生成。")
                             .arg(g_bookInfo.nTotalPages)
                             .arg(stored.nTotalPages)
                       : QStringLiteral("书本总页数为%1，无法生成书本。<br>"
                                        "请用\"修改书本设置\"(Ctrl+M)填写书本总页数，"
                                        "在问\"是否打开该工程?\"时选\"是\"(或之后重新打开该工程)，"
                                        "再生成。")
                             .arg(g_bookInfo.nTotalPages));
        return;
    }
    CWorker *worker = m_frame.Worker();
    if (worker->IsRunning()) {
        m_ask(QStringLiteral("数据在处理中，请稍等片刻再生成书本"), MB_OK, kWarmTipCaption);
        return;
    }
    // What the run would refuse only after the questions, or after the whole
    // run, is said before them: a title that names no book, a script that
    // could not be read, keys that cannot be loaded, targets it may not
    // write. The snapshot checks the first three again, as they are then.
    BookKeys keys;
    QString refused = SnapshotRefusal(&keys);
    if (refused.isEmpty())
        refused = TargetsRefusal();
    if (!refused.isEmpty()) {
        refuse(QStringLiteral("无法生成书本:<br>") + HtmlEscape(refused).replace(u'\n', "<br>"));
        return;
    }
    if (g_modified) {
        const int answer = m_ask(QStringLiteral("勾勒信息有更改，是否先保存数据再生成书本?"),
            MB_YESNOCANCEL | MB_ICONQUESTION, QStringLiteral("提示"));
        if (answer == IDCANCEL)
            return;
        // A book made after a failed save would lack the edits the author
        // asked to keep in it. The save's own boxes say why it failed; this
        // one says what became of the book.
        if (answer == IDYES && !m_frame.OnSaveOutlines()) {
            refuse(QStringLiteral("勾勒信息没有保存成功，书本未生成。<br>"
                                  "请先解决保存的问题，保存勾勒信息后再生成书本。"));
            return;
        }
    }
    const QString confirm = QStringLiteral("生成书本(路径%1)名为:%2")
                                .arg(HtmlEscape(g_projectFolder), HtmlEscape(g_bookInfo.title()));
    if (m_ask(confirm, MB_YESNO, QStringLiteral("确定")) != IDYES)
        return;

    // Whatever refuses the run does so before the quiz type is stored in
    // the project file: a refused F5 changes no file.
    auto snapshot = std::make_shared<GenerationSnapshot>();
    QString error;
    if (!TakeSnapshot(snapshot.get(), &error)) {
        m_ask(QStringLiteral("无法生成书本:<br>") + HtmlEscape(error).replace(u'\n', "<br>"),
            MB_OK | MB_ICONERROR, kWarmTipCaption);
        return;
    }
    ReconcileQuizType();
    snapshot->bookInfo.nQuizType = g_bookInfo.nQuizType;
    if (m_adjustSnapshot)
        m_adjustSnapshot(*snapshot);

    if (!m_frame.m_pProgress) {
        auto *progress
            = new CProgressWnd(&m_frame, QStringLiteral("正在生成书本中"), 196, 64, true);
        m_frame.SetProgressWnd(progress);
        const QRect frame = m_frame.geometry();
        progress->move(frame.center() - progress->rect().center());
    }
    m_frame.m_nElapsedTicks = 0;
    m_frame.SetJobStatus(QString());

    CMainFrame *frame = &m_frame;
    const QPointer<CGenerateController> self(this);
    const bool started = worker->Start(
        QStringLiteral("生成书本"),
        [frame, self, snapshot](WorkerContext &ctx) {
            PrepareGenerationScript(*snapshot->script);
            BuildLogReporter report(snapshot->projectFolder, snapshot->bookInfo.title());
            // The frame is reached only through posts: a job left behind by
            // an end that could not wait for it must not touch a frame that
            // may be gone.
            report.onStatusText = [&ctx, frame](const QString &text) {
                ctx.post([frame, text] { frame->SetStatusText(Indicator::Message, text); });
            };
            report.onJobStatus = [&ctx, frame](const QString &text) {
                ctx.post([frame, text] { frame->SetJobStatus(text); });
            };
            report.onLogFailure
                = [&ctx, frame, folder = snapshot->projectFolder](const BuildLogStatus &status) {
                      // The run's closing box says so, with the lines the
                      // log could not take.
                      ctx.post([frame, status, folder] {
                          frame->Logs()->ReportBuildLogFailure(status, folder, true);
                      });
                  };
            // Stopped by the worker's one cancel flag: the progress window's
            // stop, closing, and the frame going away all set it.
            BookGenerator generator(*snapshot, report, ctx.cancelFlag());
            const GenerationResult result = generator.Run();
            ctx.post([self, result, log = report.Summary(), afterGenerate = snapshot->afterGenerate,
                         folder = snapshot->projectFolder] {
                if (self)
                    self->OnBookGenerated(result, log, afterGenerate, folder);
            });
        },
        nullptr, m_frame.m_pProgress.data());
    if (!started) {
        m_frame.SetProgressWnd(nullptr);
        m_ask(QStringLiteral("数据在处理中，请稍等片刻再生成书本"), MB_OK, kWarmTipCaption);
        return;
    }
    if (CProgressWnd *progress = m_frame.m_pProgress.data()) {
        // The range only sizes the bar, which the frame's timer moves: two
        // steps a converted tutoring row, eight a page and twenty for the rest.
        const CTutorController *tutoring = m_frame.Tutoring();
        const int tutorRows
            = tutoring && tutoring->TutorList() ? tutoring->TutorList()->GetScriptRowCount() : 0;
        progress->SetRange(0, 2 * tutorRows + 8 * std::max(0, g_bookInfo.nTotalPages) + 20);
        progress->m_bShowTimeEstimate = true;
        progress->Layout(progress->m_nTextLines, 390);
        progress->Show();
    }
    m_frame.UpdateCommandStates();
}

void CGenerateController::OnBookGenerated(const GenerationResult &result,
    const BuildLogSummary &log, int afterGenerate, const QString &projectFolder)
{
    const bool stopped = result.outcome == GenerationResult::Stopped;
    const bool failed = result.outcome == GenerationResult::Failed;
    const bool logWritten = log.logError.isEmpty();
    const bool anyProblem = log.errors > 0 || log.warnings > 0;
    // What the run found wrong is said whether or not the log took it.
    QString logNote;
    if (!stopped && anyProblem)
        logNote = (logWritten ? QStringLiteral("书本日志中记录了%1个错误、%2个警告")
                              : QStringLiteral("本次生成有%1个错误、%2个警告"))
                      .arg(log.errors)
                      .arg(log.warnings);
    QString status = GenerationStatusText(result.outcome);
    if (!logNote.isEmpty())
        status += u'，' + logNote;
    if (!stopped && !logWritten)
        status += QStringLiteral("，但书本日志无法写入");
    m_frame.SetStatusText(Indicator::Message, status);
    // The progress window goes before any box, so none stays behind one.
    m_frame.SetProgressWnd(nullptr);
    Q_EMIT m_frame.WM_BOOK_GENERATED();

    // One box tells the run's end: a failure, what the log holds, or, when
    // the log could not be written, why and what it would have held.
    const bool logLost = !stopped && !logWritten;
    QString message;
    if (failed)
        message
            = QStringLiteral("书本生成失败<br>") + HtmlEscape(result.error).replace(u'\n', "<br>");
    else if (!logNote.isEmpty() || logLost)
        message = GenerationStatusText(result.outcome);
    const unsigned icon = failed ? MB_ICONERROR : MB_ICONEXCLAMATION;
    // A run that ends once an end has been asked for (it was past its last
    // stop, or it finished while the end's question was up) tells the
    // monthly log what it would have asked and takes nobody's answer. An end
    // may also come while a box is up: each box looks again.
    const auto ask = [this](const QString &html, unsigned type) {
        return m_frame.TellAfterJob(
            kWarmTipCaption, html, true, type, [&] { return m_ask(html, type, kWarmTipCaption); });
    };
    // A log shown in the pane, or declined with 否, is not opened again by
    // the setting below.
    bool logDone = false;
    if (!logNote.isEmpty() && logWritten && QFileInfo::exists(result.buildLogPath)) {
        message += QStringLiteral("<br>%1。<br>是否查看书本日志?").arg(logNote);
        if (ask(message, MB_YESNO | icon) == IDYES)
            logDone = m_frame.Logs()->ShowBuildLogInLogView(result.buildLogPath);
        else
            logDone = true;
    } else if (logLost) {
        message += QStringLiteral("<br>") + HtmlEscape(log.logError);
        if (!logNote.isEmpty()) {
            // No log to look at: the lines it would hold are shown here.
            QStringList lines;
            for (const QString &line : log.unwrittenLines)
                lines << HtmlEscape(line);
            if (log.errors + log.warnings > log.unwrittenLines.size())
                lines << QStringLiteral("……");
            message
                += QStringLiteral("<br>%1:<br>%2").arg(logNote, lines.join(QStringLiteral("<br>")));
        }
        ask(message, MB_OK | icon);
    } else if (failed || !logNote.isEmpty()) {
        if (!logNote.isEmpty())
            message += QStringLiteral("<br>%1。").arg(logNote);
        ask(message, MB_OK | icon);
    }
    // The setting opens the project folder (and the log) after every run
    // that was not stopped. After a failure the box above has said what went
    // wrong; a folder that cannot be opened then is no news worth a box. An
    // end asked for, also while the box above was up, opens nothing on the
    // desktop.
    if (!stopped && !m_frame.EndAskedFor()) {
        QStringList open;
        if (afterGenerate != 2)
            open << projectFolder;
        // A log that could not take the run's lines is another run's log.
        if (afterGenerate == 0 && !logDone && logWritten && QFileInfo::exists(result.buildLogPath))
            open << result.buildLogPath;
        QStringList unopened;
        for (const QString &path : std::as_const(open)) {
            if (!m_open(path))
                unopened << HtmlEscape(path);
        }
        // A desktop without a program to open them fails for every path
        // alike: one box says so.
        if (!failed && unopened.size() == 1)
            m_ask(QStringLiteral("无法打开%1").arg(unopened.first()), MB_OK, kWarmTipCaption);
        else if (!failed && !unopened.isEmpty())
            m_ask(QStringLiteral("无法打开:<br>") + unopened.join(QStringLiteral("<br>")), MB_OK,
                kWarmTipCaption);
    }
    m_frame.UpdateCommandStates();
    Q_EMIT bookGenerated(result);
}
