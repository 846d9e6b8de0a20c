// The program's end, in the order its steps come: the ways the author ends
// it (the close button, 退出, the tray), the questions, the end without
// questions, the stop of the running job, what is stored for the next run
// and the last steps; the session's save; and the boxes nobody is there to
// answer. The ways it is ended from outside (signals, a quit, the session
// manager, a lost display) come in through CProgramEnd (programend.cpp).

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/settings.h"
#include "app/worker.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "base/settingsstage.h"
#include "pageview/widgets/outlinelistview.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "platform/terminationsignals.h"
#include "script/widgets/scriptlistview.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/unansweredbox.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSplashScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <sys/stat.h>

void CMainFrame::OnTrayExit()
{
    // The tray's 退出 ends the program also when the window is hidden: a
    // close of a hidden window alone would never end the event loop.
    m_bReallyExit = true;
    QMetaObject::invokeMethod(
        this, [this] { EndAndClose(EndQuestions::Ask); }, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (HasEnded()) {
        event->accept();
        return;
    }
    // Only the window's own close button and 退出 come here unended: every
    // other way out ends the program first. Hiding to the tray only when there is a
    // tray to come back from. While the frame is hidden, a box of the
    // program that closes must not end the program.
    if (g_exitToTray && !m_bReallyExit && m_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        AddTrayIcon();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        hide();
        event->ignore();
        return;
    }
    event->setAccepted(EndProgram(EndQuestions::Ask));
}

void CMainFrame::TellStoreProblem(const QStringList &lines)
{
    // Nobody may be there to press a button when a signal or the session
    // ends the program: the box would hold the end for ever.
    if (NobodyToAsk()) {
        SetStatusText(Indicator::Message, lines.join(QStringLiteral(" ")).replace(u'\n', u' '));
        return;
    }
    QStringList shown;
    for (const QString &line : lines)
        shown << HtmlEscape(line).replace(u'\n', QStringLiteral("<br>"));
    // The box is known from the moment it is made, before it comes up: a
    // lost display may end the program while it is on its way to the
    // screen, and the box must still be written down.
    struct FirstMade : QObject
    {
        QPointer<QDialog> &box;
        explicit FirstMade(QPointer<QDialog> &slot)
            : box(slot)
        {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *) override
        {
            // A dialog being made: never shown yet.
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow()
                && !dialog->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                box = dialog;
                dialog->setProperty(CMainFrame::kToldInTheLog, true);
                qApp->removeEventFilter(this);
            }
            return false;
        }
    };
    {
        FirstMade watch(m_storeProblemBox);
        ShowWarning(shown.join(QStringLiteral("<br>")), this);
    }
    m_storeProblemBox = nullptr;
}

bool CMainFrame::AskEndQuestion(const std::function<bool()> &ask, bool outlines)
{
    // The first window shown inside the call is the question's box: nothing
    // else runs between the call and its box going up.
    struct FirstShown : QObject
    {
        QPointer<QDialog> &box;
        explicit FirstShown(QPointer<QDialog> &slot)
            : box(slot)
        {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                auto *dialog = qobject_cast<QDialog *>(watched);
                if (dialog && dialog->isWindow()) {
                    box = dialog;
                    qApp->removeEventFilter(this);
                }
            }
            return false;
        }
    };
    const QPointer<QDialog> outer = m_endQuestion;
    const bool outerIsOutlines = m_endQuestionIsOutlines;
    m_endQuestion = nullptr;
    m_endQuestionIsOutlines = outlines;
    bool answer = false;
    {
        FirstShown watch(m_endQuestion);
        answer = ask();
    }
    m_endQuestion = outer;
    m_endQuestionIsOutlines = outerIsOutlines;
    return answer;
}

bool CMainFrame::AskOutlinesAtEnd(bool *asked)
{
    if (!m_askSaveOutlines)
        return true;
    *asked = true;
    return AskEndQuestion(m_askSaveOutlines, true);
}

bool CMainFrame::AskStopWorker()
{
    if (!m_worker->IsRunning())
        return true;
    const QString job = m_worker->CurrentJob();
    if (m_askStopWorker)
        return m_askStopWorker(job);
    // A job that ends while the question is up leaves nothing to stop: the
    // question goes by itself and the end goes on as if nothing ran (what
    // the job would have said is written down: EndAskedFor). Only
    // this question's own box is closed, whatever other boxes come and go
    // meanwhile. An answer the author gave first stands: 否 keeps the
    // program, even when the job ends just after it.
    bool wentByItself = false;
    const QMetaObject::Connection ended
        = connect(m_worker, &CWorker::finished, this, [this, &wentByItself] {
              if (m_endQuestion && m_endQuestion->isVisible()) {
                  wentByItself = true;
                  m_endQuestion->done(IDNO);
              }
          });
    const bool stop = AskEndQuestion([this, &job] {
        CHtmlMessageBox box;
        return box.ShowMessage(
                   QStringLiteral("“%1”还在进行中，要停止它并退出吗?").arg(HtmlEscape(job)),
                   MB_YESNO | MB_ICONQUESTION, this, QStringLiteral("提示"))
            == IDYES;
    });
    disconnect(ended);
    return stop || wentByItself;
}

namespace {

// While nobody is there to answer, a box that any code shows never reaches
// the screen: it is written down and answered as nobody's answer goes, so
// that the end goes on.
class UnansweredBoxes : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->isModal()
            || dialog->testAttribute(Qt::WA_DontShowOnScreen))
            return false;
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        const auto *frame = static_cast<const CMainFrame *>(parent());
        CMainFrame::AnswerForNobody(*dialog, false, frame->EndsAnswerTo(*dialog));
        return false;
    }
};

} // namespace

void CMainFrame::AnswerForNobody(QDialog &box, bool shown, int endsAnswer)
{
    // The program's message box names each button by the id it answers.
    QList<int> buttons;
    for (const QAbstractButton *button : box.findChildren<QAbstractButton *>()) {
        bool isId = false;
        const int id = button->property(kButtonIdProperty).toInt(&isId);
        if (isId)
            buttons << id;
    }
    const int answer = endsAnswer != 0 ? endsAnswer : UnansweredAnswer(buttons);
    box.setProperty(kAnsweredByTheEnd, true);
    const auto *label = box.findChild<QLabel *>(QStringLiteral("text"));
    const bool html = label && label->textFormat() != Qt::PlainText;
    if (!box.property(kToldInTheLog).toBool())
        WriteMonthlyLog(UnansweredBoxLine(
            box.windowTitle(), label ? label->text() : QString(), html, answer, shown));
    const QPointer<QDialog> target(&box);
    const auto answerIt = [target, answer, ownButtons = !buttons.isEmpty()] {
        if (!target)
            return;
        if (ownButtons)
            target->done(answer);
        else
            target->reject();
    };
    // A box whose own loop has not started is answered once that loop runs:
    // closed before it, the loop would wait for ever.
    if (shown)
        answerIt();
    else
        QMetaObject::invokeMethod(&box, answerIt, Qt::QueuedConnection);
}

bool CMainFrame::NobodyToAsk() const
{
    switch (m_endStage) {
    case EndStage::Running:
    case EndStage::Asking:
    case EndStage::Ending:
        return false;
    case EndStage::SavingUnasked:
    case EndStage::Coming:
    case EndStage::EndingUnasked:
    case EndStage::Ended:
        break;
    }
    return true;
}

int CMainFrame::EndsAnswerTo(const QDialog &box) const
{
    return &box == m_endQuestion && !m_endQuestionIsOutlines ? IDYES : 0;
}

void CMainFrame::SetEndStage(EndStage stage)
{
    m_endStage = stage;
    // From the moment an end is asked for, its time runs.
    if (stage != EndStage::Running && !m_endTimed) {
        m_endTimed = true;
        Q_EMIT endAskedFor();
    }
    const bool nobody = NobodyToAsk();
    if (nobody && !m_unansweredBoxes) {
        m_unansweredBoxes = new UnansweredBoxes(this);
        qApp->installEventFilter(m_unansweredBoxes);
    } else if (!nobody && m_unansweredBoxes) {
        delete m_unansweredBoxes;
        m_unansweredBoxes = nullptr;
    }
}

void CMainFrame::TakeEndBack()
{
    if (m_endStage != EndStage::Running || !m_endTimed)
        return;
    m_endTimed = false;
    Q_EMIT endTakenBack();
}

int CMainFrame::TellAfterJob(const QString &caption, const QString &text, bool html, unsigned type,
    const std::function<int()> &show) const
{
    if (EndAskedFor())
        return WriteDownUnansweredBox(caption, text, html, type);
    return show();
}

bool CMainFrame::BeginEndWithoutQuestions()
{
    if (HasEnded())
        return false;
    SetEndStage(EndStage::Coming);
    // The end's own question is answered by the frame that runs it; the
    // caller of the question sees the end coming and goes no further.
    if (!m_endQuestion || !m_endQuestion->isVisible())
        return false;
    AnswerForNobody(*m_endQuestion, true, EndsAnswerTo(*m_endQuestion));
    return true;
}

bool CMainFrame::EndProgram(EndQuestions questions)
{
    if (HasEnded())
        return true;
    if (questions == EndQuestions::None || m_endStage == EndStage::Coming) {
        EndUnasked(false);
        return true;
    }
    // A second way out taken while the questions are up (the close button
    // again, the tray) waits for the answers of the first.
    if (m_endStage == EndStage::Asking)
        return false;
    const EndStage before = m_endStage;
    SetEndStage(EndStage::Asking);
    // A running job is stopped only when the author agrees; then the
    // outlines are asked for. Once m_bReallyExit is set it stays: an end
    // cancelled here asks again next time instead of hiding.
    bool outlinesAsked = false;
    const bool go = AskStopWorker() && !EndIsComing() && AskOutlinesAtEnd(&outlinesAsked);
    // A signal may have come while the questions were up: its end, which
    // asks nothing, goes on from here.
    if (EndIsComing()) {
        if (!HasEnded())
            EndUnasked(outlinesAsked);
        return true;
    }
    if (!go) {
        SetEndStage(before);
        TakeEndBack();
        return false;
    }
    SetEndStage(EndStage::Ending);
    FinishEnd();
    return true;
}

void CMainFrame::EndUnasked(bool outlinesTold)
{
    // Nobody answers a box now: what goes wrong is written down instead.
    // Ended from here on: whatever runs the event loop below (a box kept off
    // the screen) finds the end under way and does not start it again.
    SetEndStage(EndStage::EndingUnasked);
    if (g_modified) {
        // Outline files are replaced only with the author's yes. The
        // question the author would have had goes to the monthly log with
        // the answer taken (取消), unless it was up and the end answered it;
        // the edits are kept in the recovery copies, offered when the pages
        // open next.
        if (!outlinesTold)
            AskSaveOutlines();
        AutoSaveOutlines(true);
    }
    FinishEnd();
}

void CMainFrame::FinishEnd()
{
    // The job ends before anything is stored: what it writes is finished or
    // removed, and its results arrive while the frame is whole.
    m_worker->CancelAndWait();
    RemoveTrayIcon();
    // The layout and the bars are stored as the window shows them outside
    // full screen.
    if (m_bFullScreen)
        OnFullScreen();
    m_endStoring = true;
    StoreForNextRun();
    CompleteEnd();
}

void CMainFrame::CompleteEnd()
{
    // An end held by a box of its store, which could not go back to its
    // event loop, has been completed from there already.
    if (m_endStage == EndStage::Ended)
        return;
    Q_EMIT frameClosing();
    if (m_progressTimer) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
    }
    HideSplash();
    delete m_pProgress.data();
    m_pProgress = nullptr;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    SetEndStage(EndStage::Ended);
    Q_EMIT programEnded();
}

bool CMainFrame::EndAndClose(EndQuestions questions)
{
    if (!EndProgram(questions))
        return false;
    close();
    return true;
}

void CMainFrame::CommitSessionData(SessionEndRequest &session)
{
    if (HasEnded())
        return;
    // Interaction is asked for only when there is a question to ask: the
    // manager lets one program ask at a time, and everyone waits for it. A
    // question already on the screen (the job may be waiting for its answer)
    // is not joined by more; the end that follows answers it.
    if ((g_modified || m_worker->IsRunning()) && m_endStage == EndStage::Running
        && !QApplication::activeModalWidget() && session.allowsInteraction()) {
        // Waiting for the turn to ask runs the event loop: a signal or a quit
        // may have ended the program meanwhile, and then nothing more is
        // asked or saved. The session goes on to its end, not cancelled.
        bool outlinesAsked = false;
        if (!EndIsComing()) {
            SetEndStage(EndStage::Asking);
            // Both questions come before anything is stopped: 取消 to the
            // second keeps the run going, as the close button's does.
            const bool go = AskStopWorker() && !EndIsComing() && AskOutlinesAtEnd(&outlinesAsked);
            if (!go && !EndIsComing()) {
                SetEndStage(EndStage::Running);
                TakeEndBack();
                // The cancel ends the questions too; the manager hears both
                // at once.
                session.cancel();
                return;
            }
        }
        if (EndIsComing()) {
            if (!HasEnded())
                EndUnasked(outlinesAsked);
        } else {
            // The job's results that arrive while it stops are still those
            // of an end: they ask nothing and open nothing.
            m_worker->CancelAndWait();
            SetEndStage(EndStage::Running);
            StoreForNextRun();
            TakeEndBack();
        }
        // What may fail while storing is told while the author may still
        // look; then the questions are over.
        session.release();
        return;
    }
    if (EndIsComing()) {
        EndUnasked(false);
        return;
    }
    const EndStage before = m_endStage;
    SetEndStage(EndStage::SavingUnasked);
    if (g_modified)
        AutoSaveOutlines(true);
    StoreForNextRun();
    // An end that came meanwhile (a signal during a box kept off the
    // screen) has moved the stage on.
    if (m_endStage == EndStage::SavingUnasked) {
        SetEndStage(before);
        TakeEndBack();
    }
}

void CMainFrame::AddStoreForNextRun(const QString &what, std::function<QString()> store)
{
    m_storesForNextRun.append({ what, std::move(store) });
}

QStringList CMainFrame::StoresForNextRun() const
{
    QStringList stores { LayoutProfilePath() };
    for (const StoreForNextRunOf &store : m_storesForNextRun)
        stores << store.what;
    stores << GetProgramIniPath();
    return stores;
}

namespace {

// What the stores for the next run could not keep, told once they are
// over, in one box while the author is there. A full disk fails every store
// on it for the one reason: that is told once for each disk, naming each
// file it kept out (one file alone keeps its own words). The disk is the
// one whose folder lacked room: for a settings file whose copy could not be
// written, the copy's folder (the temporary folder), else the file's own.
// Any other failure is told with its own reason.
class NextRunProblems
{
public:
    // ending: the program ends after these stores; whatever they could not
    // keep of this run is lost, and never stored by a later end.
    explicit NextRunProblems(bool ending)
        : m_ending(ending)
    { }

    // why: the store's own words, "" when it has nothing to tell.
    void Add(const QString &file, const QString &why)
    {
        if (why.isEmpty())
            return;
        // Every reason the program gives for a write that found no room
        // has the system's word for it.
        if (!why.contains(SystemErrorText(ENOSPC))) {
            m_lines.append(why);
            return;
        }
        const QString copyFolder = SettingsCopyFolderIn(why);
        const QString folder = copyFolder.isEmpty()
            ? QDir::toNativeSeparators(QFileInfo(file).absolutePath())
            : copyFolder;
        const QString disk = diskOf(folder);
        auto full = std::find_if(
            m_full.begin(), m_full.end(), [&disk](const FullDisk &d) { return d.disk == disk; });
        if (full == m_full.end()) {
            m_lines.append(why);
            m_full.append({ disk, folder, int(m_lines.size()) - 1, {} });
            full = std::prev(m_full.end());
        }
        if (const QString shown = QDir::toNativeSeparators(file); !full->files.contains(shown))
            full->files << shown;
    }

    QStringList Lines() const
    {
        QStringList lines = m_lines;
        for (const FullDisk &full : m_full) {
            if (full.files.size() > 1)
                lines[full.line]
                    = QStringLiteral("文件夹%1所在的磁盘空间不足，这些文件没有保存:%2。"
                                     "请腾出磁盘空间")
                          .arg(full.folder, full.files.join(QStringLiteral("、")))
                    + (m_ending ? QString() : QStringLiteral("，程序下次退出时会再保存"));
        }
        return lines;
    }

private:
    // The disk of folder, or of the nearest folder above it that is there.
    static QString diskOf(const QString &folder)
    {
        QString at = QDir::fromNativeSeparators(folder);
        struct stat status;
        while (::stat(QFile::encodeName(at).constData(), &status) != 0) {
            const QString up = QFileInfo(at).path();
            if (up == at)
                return folder;
            at = up;
        }
        return QString::number(qulonglong(status.st_dev));
    }

    struct FullDisk
    {
        QString disk;
        QString folder; // the folder that lacked room, as the first reason names it
        int line; // the line that tells it
        QStringList files;
    };
    bool m_ending;
    QStringList m_lines;
    QList<FullDisk> m_full;
};

} // namespace

void CMainFrame::StoreForNextRun()
{
    // Each store is named while it runs, and its going finishes it among
    // the end's stores to come (CProgramEnd): an end cut off for taking too
    // long names each it did not finish.
    using Storing = CTerminationSignals::Storing;
    NextRunProblems problems(m_endStoring);
    {
        const QString layout = LayoutProfilePath();
        const Storing storing(layout);
        QString error;
        SaveLayout(&error);
        problems.Add(layout, error);
    }
    for (const StoreForNextRunOf &store : QList(m_storesForNextRun)) {
        const Storing storing(store.what);
        problems.Add(store.what, store.store());
    }
    const QString iniPath = GetProgramIniPath();
    const Storing ini(iniPath);
    const bool iniUsable = ProgramIniProblem().isEmpty();
    // Everything stored in the program ini file goes out in one synced
    // write.
    std::optional<PrivateProfile::Batch> iniBatch;
    if (iniUsable) {
        iniBatch.emplace(iniPath);
        m_lstOutlines->SaveColumnWidths();
        m_lstScript->SaveColumnWidths();
    }
    problems.Add(iniPath, StoreSettings());
    if (iniUsable && ProgramIniProblem().isEmpty()) {
        // The bars as the window shows them outside full screen.
        const bool toolBarHidden
            = m_bFullScreen ? !m_barsBeforeFullScreen[0] : m_wndToolBar->isHidden();
        const bool statusBarHidden
            = m_bFullScreen ? !m_barsBeforeFullScreen[1] : statusBar()->isHidden();
        CIniFile ini;
        const QString ui = CSettings::SectionInterface();
        ini.WriteBool(ui, QStringLiteral("隐藏菜单"), m_menuBarHidden);
        ini.WriteBool(ui, QStringLiteral("隐藏工具栏"), toolBarHidden);
        ini.WriteBool(ui, QStringLiteral("隐藏状态栏"), statusBarHidden);
    }
    if (iniBatch) {
        QString error;
        if (!iniBatch->commit(&error))
            problems.Add(iniPath, error);
    }
    // Every store not made is told, whichever it is: the window closes a
    // moment later, and a line in its status bar would go unseen.
    const QStringList lines = problems.Lines();
    for (const QString &line : lines)
        WriteMonthlyLog(line);
    if (lines.isEmpty())
        return;
    // At the end nothing stores them again: the box says what that means.
    if (m_endStoring && !NobodyToAsk())
        TellStoreProblem(
            lines + QStringList { QStringLiteral("程序退出后，这次运行对这些文件的更改将会丢失") });
    else
        TellStoreProblem(lines);
}
