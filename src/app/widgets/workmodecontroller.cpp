/*
 * Switches between study, quiz and cut-out and stores the result in the project file. Each command
 * needs an open project, then gives the user a chance to cancel over outlines. Study and quiz
 * leave the mode to the start-page dialog, while cut-out sets g_workMode itself. Both paths end in
 * storeMode, which reads that global, so it must be settled by then.
 */
#include "app/widgets/workmodecontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "pageview/outlineprompter.h"
#include "pageview/pagestate.h"
#include "platform/privateprofile.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

CWorkModeController::CWorkModeController(CMainFrame &frame)
    : QObject(&frame)
    , m_frame(frame)
{
    // g_projectFile is read at each call, so the write goes to the project open then, not at
    // construction.
    m_writeMode = [](int mode) { return ProjectFile(g_projectFile).WriteWorkMode(mode); };
}

void CWorkModeController::RegisterCommands(CommandRegistry &commands)
{
    // The handlers capture this, so they must not be run once the controller is gone.
    commands.SetCommandHandler(Cmd::ModeStudy, [this] { OnModeStudy(); });
    commands.SetCommandHandler(Cmd::ModeQuiz, [this] { OnModeQuiz(); });
    commands.SetCommandHandler(Cmd::ModeCutOut, [this] { OnModeCutOut(); });
}

void CWorkModeController::OnModeStudy()
{
    chooseStartPage(StudyMode);
}

void CWorkModeController::OnModeQuiz()
{
    chooseStartPage(QuizMode);
}

void CWorkModeController::chooseStartPage(int mode)
{
    // The mode request is dropped here; it is not taken up again after the opening.
    if (!g_projectOpen) {
        m_frame.SendCommand(Cmd::FileOpen);
        return;
    }
    if (m_frame.AskSaveOutlines() == IDCANCEL)
        return;
    g_pageOpen = false;
    // The start-page dialog runs now, so that the mode stored below is the
    // one it left: a cancelled dialog stores the old mode again.
    m_frame.OnChooseStartPage(mode);
    storeMode();
    m_frame.UpdateCommandStates();
}

void CWorkModeController::OnModeCutOut()
{
    if (!g_projectOpen) {
        m_frame.SendCommand(Cmd::FileOpen);
        return;
    }
    const CScriptList &script = *m_frame.m_scriptList;
    if (script.CountVideosBefore(script.GetItemCount()) <= 0) {
        m_frame.Prompter().showMessage(
            QStringLiteral("书本没有视频数据,无需抠图"), MB_OK, QStringLiteral("提示"));
        return;
    }
    if (m_frame.AskSaveOutlines() == IDCANCEL)
        return;
    // Set only after every early return, so a refusal or cancel leaves the mode untouched.
    g_workMode = CutOutMode;
    m_frame.SetStatusText(Indicator::Mode, QStringLiteral("抠图模式"));
    storeMode();
    m_frame.UpdateCommandStates();
}

void CWorkModeController::storeMode()
{
    // An empty m_writeMode skips the storing silently; calling it would throw.
    if (m_writeMode && !m_writeMode(g_workMode)) {
        // The mode holds for this session; the next opening would start in
        // the one stored before.
        m_frame.Prompter().showMessage(
            QStringLiteral("保存勾勒模式到工程文件失败:\n%1\n%2")
                .arg(g_projectFile, PrivateProfile::writeFailure(g_projectFile)),
            MB_OK | MB_ICONEXCLAMATION, QStringLiteral("提示"));
    }
}
