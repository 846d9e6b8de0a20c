// Settings writes on a real main frame while another program holds the
// file and is stopped there: the write is refused past the wait, and the
// box says why in the words of every refused write, not only which file.

#include "helper_framefixture.h"
#include "helper_otherprogram.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "pageview/pagestate.h"
#include "platform/writeplace.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

// Runs one key press on a demo project while a second process holds a lock on its project file,
// then checks the box text and the bytes on disk. The set-up gives each run a fresh copy of the
// demo, and the shortened lock wait and the work mode outlive the frame, so the clean-up puts both
// back.
class TestRefusedWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void workModeRefusedSaysWhy();

private:
    FrameFixture m_fixture;
};

void TestRefusedWrites::init()
{
    QVERIFY(m_fixture.start());
    const QString folder = m_fixture.copyDemo();
    QVERIFY(!folder.isEmpty());
    QString error;
    QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
    CMainFrame &frame = *m_fixture.frame;
    QVERIFY(frame.m_scriptList->GetItemCount() > 0);
    // Answers the start-page question with page 3 at once, so that no dialog waits for a user.
    frame.m_askStartPage = [](int &page) {
        page = 3;
        return true;
    };
    frame.m_goToPage = [](int, int) {};
    SetLockWaitForTesting(200);
}

void TestRefusedWrites::cleanup()
{
    SetLockWaitForTesting(WriterLock::kLockWaitMs);
    m_fixture.stop();
    g_workMode = StudyMode;
}

void TestRefusedWrites::workModeRefusedSaysWhy()
{
    const QString project = g_projectFile;
    // Read before the other process takes its lock; a failed open gives an empty array.
    const QByteArray before = [&] {
        QFile file(project);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    OtherProgram other(project, QByteArray());
    QVERIFY(other.started());
    QVERIFY(other.step(OtherProgram::Lock));
    QVERIFY(other.stop());
    // Runs on every exit, a failed check included, and before other is destroyed. The stopped
    // process has to go on first, or it could not carry out the LetGo step.
    const auto letGo = qScopeGuard([&] {
        other.goOn();
        other.step(OtherProgram::LetGo);
    });
    BoxAnswerer boxes;
    QVERIFY(m_fixture.frame->DispatchKey(Qt::Key_F3, Qt::NoModifier));
    // The mode in memory changes even though the write is refused.
    QCOMPARE(g_workMode, int(QuizMode));
    // Polls with the event loop running, so the box may come up after DispatchKey has returned.
    QTRY_COMPARE(boxes.texts.size(), 1);
    const QString text = boxes.texts.first();
    // The text names 5 seconds although init set the wait to 200: the wording does not follow the
    // shortened wait.
    QVERIFY2(text.contains(QStringLiteral("保存勾勒模式到工程文件失败"))
            && text.contains(QStringLiteral("正被另一个程序写入，等了5秒仍未写完，这次没有写入")),
        qPrintable(text));
    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(TestRefusedWrites)
#include "tst_refusedwrites.moc"
