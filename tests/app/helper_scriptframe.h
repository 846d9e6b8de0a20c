#pragma once

// What the tests of scripts on a real frame share: F5 answered as an author
// answers it, with the clock, the adapter and the cipher type fixed so that
// two runs of one script give the same bytes, and F5 waited for to its end.

#include "helper_framefixture.h"
#include "helper_hookdialog.h"

#include "app/commands.h"
#include "app/widgets/generatecontroller.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/tutorcontroller.h"
#include "app/worker.h"
#include "bookgen/bookgenerator.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

Q_DECLARE_METATYPE(GenerationResult)

namespace scriptframe {

// F5 is confirmed, its other questions (the example's quiz type) are
// answered no, and a message that tells of a failure is kept in messages.
inline void AnswerGeneration(CGenerateController &generate, QStringList &messages)
{
    qRegisterMetaType<GenerationResult>();
    generate.m_ask = [&messages](const QString &text, unsigned type, const QString &) {
        if ((type & 0xF) != MB_YESNO) {
            messages << text;
            return IDOK;
        }
        return text.startsWith(QStringLiteral("生成书本(路径")) ? IDYES : IDNO;
    };
    generate.m_open = [](const QString &) { return true; };
    generate.m_adjustSnapshot = [](GenerationSnapshot &snapshot) {
        snapshot.now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        snapshot.adapterAddress = QByteArray(6, '\x11');
        snapshot.pickCipherType = [] { return 12; };
    };
}

// The last job may have posted its end before its worker is idle; F5 and
// F10 are refused until then.
inline bool WorkerIdle(CMainFrame &frame)
{
    return QTest::qWaitFor(
        [&frame] { return !frame.Worker()->IsRunning(); }, QuorvelTest::kWaitLimitMs);
}

// F5 as the author gives it, waited for to its end; a run that did not
// start or end is told as failed.
inline GenerationResult Generate(CMainFrame &frame, CGenerateController &generate)
{
    QSignalSpy generated(&generate, &CGenerateController::bookGenerated);
    if (!WorkerIdle(frame))
        return {};
    QSignalSpy started(frame.Worker(), &CWorker::started);
    if (!frame.SendCommand(Cmd::GenerateBook) || (started.isEmpty() && generated.isEmpty()))
        return {};
    if (generated.isEmpty() && !generated.wait(120000))
        return {};
    return generated.first().first().value<GenerationResult>();
}

// F10 as the author gives it, waited for to its end: whether the analysis
// took the script; false too when it did not start or end.
inline bool Analyse(CMainFrame &frame, CTutorController &tutoring)
{
    if (!WorkerIdle(frame))
        return false;
    QSignalSpy finished(&tutoring, &CTutorController::analysisFinished);
    if (!frame.SendCommand(Cmd::AnalyseScript))
        return false;
    if (finished.isEmpty() && !finished.wait(QuorvelTest::kWaitLimitMs))
        return false;
    return finished.first().first().toBool();
}

// 更改 in the start-page dialog with file chosen, the dialog then left
// without OK; what the dialog's script path showed after the change.
inline QString ChangeInHookDialog(CMainFrame &frame, const QString &file)
{
    QObject call;
    QString shown;
    ChangeScriptInHookDialog(&call, file, &shown, [](QDialog *hook) { hook->reject(); });
    int page = 0;
    frame.RunHookPageDialog(frame.m_scriptList->GetFirstPageRef(),
        frame.m_scriptList->GetLastPageRef(), 1, &page);
    return shown;
}

// The fixture's frame started with the book key file of the tests, its
// tutoring controller's boxes kept in messages (answered OK) and F5 answered
// as AnswerGeneration answers it; false when the frame or its controllers
// are not there.
inline bool Start(FrameFixture &fixture, CMainFrame *&frame, CTutorController *&tutoring,
    CGenerateController *&generate, QStringList &messages)
{
    if (!fixture.start())
        return false;
    frame = fixture.frame.get();
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
    tutoring = frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
    generate = frame->findChild<CGenerateController *>();
    if (!tutoring || !generate)
        return false;
    messages.clear();
    tutoring->m_showMessage = [&messages](const QString &text, unsigned, const QString &) {
        messages << text;
        return IDOK;
    };
    AnswerGeneration(*generate, messages);
    return true;
}

} // namespace scriptframe
