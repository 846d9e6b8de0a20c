/*
 * Runs the script checks behind three menu commands, all through one path: runCheck copies the
 * script list, opens a progress window, runs the check on the calling thread and shows the report,
 * or a message when the report is empty. The progress sink handed to the check pumps messages at
 * each step, so other commands can arrive in the middle of a walk. m_running marks that time, and
 * CanCheck turns it into the refusal of a second check.
 */
#include "app/widgets/checktoolscontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/widgets/mainframe.h"
#include "bookgen/scriptchecks.h"
#include "platform/sinks.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/htmlstatic.h"
#include "ui/widgets/progresswnd.h"

#include <QPointer>

#include <memory>

namespace {

enum : int {
    kCompareOutlineCounts = 32889,
    kFindMissingVoices = 32899,
    kFindUnusedVoiceFiles = 32900,
};

constexpr unsigned kAnimation = 196;

// The progress window of a walk on the user-interface thread: every step
// lets the program's events through, Esc included. A window that is gone
// (the frame closed meanwhile) ends the walk as a cancel does.
class PumpingProgress : public ProgressSink
{
public:
    explicit PumpingProgress(CProgressWnd *window)
        : m_window(window)
    { }
    void setRange(int lower, int upper) override
    {
        if (m_window)
            m_window->SetRange(lower, upper, 1);
    }
    void setText(const QString &text) override
    {
        if (m_window)
            m_window->SetText(text);
    }
    void step() override
    {
        if (!m_window)
            return;
        m_window->StepIt();
        // The pump comes last because an event handled in it may destroy the window; the next call
        // then finds m_window null.
        m_window->PumpMessages(true);
    }
    bool isCancelled() const override { return !m_window || m_window->m_bCancelled; }

private:
    // Becomes null by itself when the window is destroyed, which is what the tests above rely on.
    QPointer<CProgressWnd> m_window;
};

} // namespace

CCheckToolsController::CCheckToolsController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("checkTools"));
    // Set here so that runCheck can call it untested; a replacement must be callable, since
    // calling an empty std::function throws.
    m_showMessage = [this](const QString &text, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(text, type, &m_frame, caption);
    };
}

void CCheckToolsController::RegisterCommands(CommandRegistry &commands)
{
    const auto enabled = [this] { return CanCheck(); };
    commands.SetCommandHandler(
        kCompareOutlineCounts, [this] { OnCompareOutlineCounts(); }, enabled);
    commands.SetCommandHandler(
        kFindMissingVoices, [this] { OnFindMissingVoices(); }, enabled);
    commands.SetCommandHandler(
        kFindUnusedVoiceFiles, [this] { OnFindUnusedVoiceFiles(); }, enabled);
}

bool CCheckToolsController::CanCheck() const
{
    // The list is tested along with the project because runCheck dereferences it right after this
    // answer.
    return g_projectOpen && !m_running && m_frame.m_scriptList;
}

void CCheckToolsController::OnCompareOutlineCounts()
{
    // Copied before the walk: messages handled during it may change the global, and the check must
    // keep to the folder it began with.
    const QString folder = g_projectFolder;
    runCheck(
        QStringLiteral("查找勾勒数"), 0,
        [folder](const CScriptList &script, ProgressSink *progress) {
            return CompareOutlineCounts(script, folder, progress);
        },
        QStringLiteral("书本页与实际页勾勒数相同"));
}

void CCheckToolsController::OnFindMissingVoices()
{
    // This check takes no folder, so the function fits the Check type directly and needs no lambda
    // around it.
    runCheck(QStringLiteral("查找语音ID"), kAnimation, &FindMissingVoices,
        QStringLiteral("所有的语音id都有对应的文件"));
}

void CCheckToolsController::OnFindUnusedVoiceFiles()
{
    const QString folder = g_projectFolder;
    runCheck(
        QStringLiteral("查找语音中"), kAnimation,
        [folder](const CScriptList &script, ProgressSink *progress) {
            return FindUnusedVoiceFiles(script, folder, progress);
        },
        QStringLiteral("所有语音ID都存在于脚本中"));
}

void CCheckToolsController::runCheck(
    const QString &caption, unsigned animationId, const Check &check, const QString &nothingFound)
{
    // A key binding reaches here without the menu's enabled test; a second
    // check started while the first pumps messages would walk beside it.
    if (!CanCheck())
        return;
    // Set before the states are updated, as the commands' enabled test reads it, and before the
    // first message can be pumped.
    m_running = true;
    m_frame.UpdateCommandStates();
    // The walk pumps messages, so the author's list may change under it: it
    // reads a copy.
    const std::unique_ptr<CScriptList> script = m_frame.m_scriptList->Snapshot();
    QPointer<CProgressWnd> window = new CProgressWnd(&m_frame, caption, animationId, 50);
    PumpingProgress progress(window);
    const QString report = check(*script, &progress);
    // Removed before the result is shown, so that it does not stand in front of the message box.
    // If the window is already gone the pointer is null, and deleting null does nothing.
    delete window.data();
    // Cleared before the update below; in the other order the commands would be tested while still
    // marked as running and stay disabled.
    m_running = false;
    m_frame.UpdateCommandStates();

    if (report.isEmpty())
        m_showMessage(nothingFound, MB_OK, QStringLiteral("提示"));
    else
        showReport(report);
}

void CCheckToolsController::showReport(const QString &html)
{
    CHtmlStatic *label = m_frame.m_pInfoLabel;
    if (!label)
        return;
    label->SetHtmlText(html);
    label->SetBkMode(1, false);
    // Brought forward after the text is set, so the pane appears with the new report and not the
    // previous one.
    m_frame.ShowPaneTab(Pane::InfoLabel);
}
